#pragma once
// The harness of the exchanges over a real pseudo-terminal: a clock that is real time
// plus the time skipped while the line is idle (the simulator has answered everything
// the client sent and waits for it), so the protocol's waits cost no real seconds; and
// the client's serial-port control counting what it wrote.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <string_view>

#include "device/TtySerialControl.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "platform/Time.h"

namespace movanta::test {

// "Now" stands still at 14 March 2026, 10:20:00.
class IdleSkippingClock : public platform::TimeSource {
public:
    IdleSkippingClock() {
        real_.start();
        platform::SetTimeSource(this);
    }
    ~IdleSkippingClock() override { platform::SetTimeSource(nullptr); }
    uint32_t Tick() override { return 1000 + static_cast<uint32_t>(real_.elapsed()) + skipped_; }
    void Pause(uint32_t ms) override { skipped_ += ms; }
    void Yield() override { QCoreApplication::processEvents(); }
    QDateTime Now() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0)); }
    void Skip(uint32_t ms) { skipped_ += ms; }

private:
    QElapsedTimer real_;
    uint32_t skipped_ = 0;
};

// The client's serial-port control, counting what the client wrote and read.
class CountingTty : public TtySerialControl {
public:
    void Output(std::string_view bytes) override {
        TtySerialControl::Output(bytes);
        written += bytes.size();
    }
    std::string Input() override {
        std::string in = TtySerialControl::Input();
        read += in.size();
        return in;
    }
    size_t written = 0, read = 0;
};

// How far the clock may skip now: nothing while the monitor still works on what the
// client wrote; a second once the client has also read every answer (it waits for
// silence); a tenth of a second while an answer waits to be read (the client reads it
// at its next tick, which under load may come late: it must not miss its time-out).
// `receivedBefore` and `sentBefore`: what the monitor took and sent before this run.
inline uint32_t SkipWhileIdle(movanta::sim::MonitorSimulator& sim, const CountingTty& tty, size_t receivedBefore,
                              size_t sentBefore) {
    // Everything taken first, idle after: the monitor may take the client's last bytes
    // between the two looks, and found idle only after it holds them, it has answered them.
    if (sim.Received().size() - receivedBefore != tty.written || !sim.WaitIdle(0)) return 0;
    return sim.Sent() - sentBefore == tty.read ? 1000 : 100;
}

}  // namespace movanta::test
