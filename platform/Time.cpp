/*
 * Routes the platform clock functions through one TimeSource: the real clock by default, or one
 * installed by SetTimeSource, which is not owned.
 */
#include "platform/Time.h"

#include <QCoreApplication>
#include <QThread>
#include <chrono>

namespace platform {
namespace {
class RealTime : public TimeSource {
public:
    uint32_t Tick() override {
        using namespace std::chrono;
        // The count is cut to 32 bits, so the tick wraps about every 49.7 days. TickDiff's
        // unsigned subtraction absorbs the wrap.
        return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
    }
    void Pause(uint32_t ms) override { QThread::msleep(ms); }
    void Yield() override {
        // Without an application object there is no event loop, so nothing is processed.
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    QDateTime Now() override { return QDateTime::currentDateTime(); }
};
RealTime gReal;
TimeSource* gSource = nullptr;
TimeSource& Source() { return gSource ? *gSource : gReal; }
}  // namespace

uint32_t GetTickCount() { return Source().Tick(); }
void Sleep(uint32_t ms) { Source().Pause(ms); }
void DoEvents() { Source().Yield(); }
QDateTime Now() { return Source().Now(); }
void SetTimeSource(TimeSource* source) { gSource = source; }

}  // namespace platform
