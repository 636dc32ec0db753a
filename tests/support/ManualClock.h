#pragma once
// A clock that moves only when the test says so. Sleep advances it; DoEvents runs the
// Qt events once. Installed for the lifetime of the object.
#include <QCoreApplication>
#include <QDateTime>

#include "platform/Time.h"

namespace movanta::test {

class ManualClock : public platform::TimeSource {
public:
    explicit ManualClock(QDateTime start = QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30)), uint32_t tick = 1000)
        : start_(start), tick_(tick), startTick_(tick) {
        platform::SetTimeSource(this);
    }
    ~ManualClock() override { platform::SetTimeSource(nullptr); }

    void Advance(uint32_t ms) { tick_ += ms; }
    void SetTick(uint32_t t) { tick_ = t; startTick_ = t; }
    void SetNow(const QDateTime& now) { start_ = now; startTick_ = tick_; }

    uint32_t Tick() override { return tick_; }
    void Pause(uint32_t ms) override { tick_ += ms; pausedMs += ms; }
    void Yield() override {
        ++yields;
        if (QCoreApplication::instance()) QCoreApplication::processEvents();
    }
    QDateTime Now() override { return start_.addMSecs(static_cast<qint64>(tick_ - startTick_)); }

    uint64_t pausedMs = 0;
    int yields = 0;

private:
    QDateTime start_;
    uint32_t tick_;
    uint32_t startTick_;
};

}  // namespace movanta::test
