#pragma once
// The harness of the exchanges over a real pseudo-terminal: the client's serial-port control
// counting what crosses the line, the one test of whether anything is still on its way
// between the client and the simulated monitor, and clocks that move over the protocol's
// waits only when nothing is, so that the waits cost no real seconds and a thread that is
// off the processor for a while changes no outcome.
#include <QCoreApplication>
#include <QElapsedTimer>
#include <atomic>
#include <string_view>

#include "device/TtySerialControl.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "platform/Time.h"

namespace movanta::test {

// How often the client has read a harness clock (LineClock, IdleSkippingClock): each read
// is a turn the client had to act on what its reader holds.
inline std::atomic<uint64_t>& ClockReads() {
    static std::atomic<uint64_t> reads{0};
    return reads;
}

// The client's serial-port control, counting what the client wrote and read. Watching a
// monitor, it also keeps what it needs to tell whether the line is quiet (LineQuiet):
// what the monitor had sent when the port was last opened (an open discards what waits
// on the line), how much of what its reader took the client has looked at, and when the
// reader last took more.
class CountingTty : public TtySerialControl {
public:
    void Output(std::string_view bytes) override {
        TtySerialControl::Output(bytes);
        written += bytes.size();
    }
    std::string Input() override {
        Look();
        std::string in = TtySerialControl::Input();
        read += in.size();
        return in;
    }
    int InBufferCount() override {
        Look();
        return TtySerialControl::InBufferCount();
    }
    void SetPortOpen(bool open) override {
        // Taken before the open: what the monitor sent before it is either read already or
        // discarded by the open.
        const size_t sentBefore = peer_ ? peer_->Sent() : 0;
        TtySerialControl::SetPortOpen(open);
        if (open && peer_) Baseline(sentBefore);
    }
    // The monitor on the other end, watched from now on: call it while the line is quiet.
    void Watch(const movanta::sim::MonitorSimulator& sim) {
        peer_ = &sim;
        Baseline(sim.Sent());
    }
    bool Watching() const { return peer_ != nullptr; }

    size_t written = 0, read = 0;

private:
    friend bool LineQuiet(const movanta::sim::MonitorSimulator& sim, const CountingTty& tty);
    // Read before the buffer is looked at: the reader counts a piece only after it is in
    // the buffer, so the client has seen at least this much.
    void Look() { looked_ = BytesReceived(); }
    void Baseline(size_t peerSent) {
        peerSentAtOpen_ = peerSent;
        receivedAtOpen_ = BytesReceived();
        peerReceivedAtOpen_ = peer_->ReceivedCount();
        writtenAtOpen_ = written;
    }
    const movanta::sim::MonitorSimulator* peer_ = nullptr;
    size_t peerSentAtOpen_ = 0, receivedAtOpen_ = 0, peerReceivedAtOpen_ = 0, writtenAtOpen_ = 0;
    std::atomic<size_t> looked_{0};
    mutable size_t lastTaken_ = 0;       // what the reader held at the last LineQuiet
    mutable uint64_t readsAtArrival_ = 0;  // ClockReads() when LineQuiet first saw it
};

// Nothing is on its way between the two ends, so that moving the clock now cannot make the
// client judge an answer still in transit: the monitor has taken every byte the client
// wrote and has written all it will write until it hears from the client again, the
// client's reader has taken all of it off the line, and the client has looked at what its
// reader holds or, leaving it there (a client that reads only after a pause), has read the
// clock since it arrived. A pulled cable counts as quiet only once the client has noticed
// it (its port closed), a closed port as long as the monitor awaits the client.
inline bool LineQuiet(const movanta::sim::MonitorSimulator& sim, const CountingTty& tty) {
    const movanta::sim::MonitorSimulator::LineState line = sim.Line();
    if (!line.awaitsClient) return false;
    if (!line.plugged) return !tty.PortOpen();
    if (!tty.peer_) return false;
    // What the client wrote before it closed and reopened may reach the monitor after the
    // open: it then has taken more than the client wrote since.
    if (line.received - tty.peerReceivedAtOpen_ < tty.written - tty.writtenAtOpen_) return false;
    if (!tty.PortOpen()) return true;
    const size_t taken = tty.BytesReceived();
    if (taken != tty.lastTaken_) {
        tty.lastTaken_ = taken;
        tty.readsAtArrival_ = ClockReads();
    }
    if (taken - tty.receivedAtOpen_ < line.sent - tty.peerSentAtOpen_) return false;
    return tty.looked_ == taken || ClockReads() > tty.readsAtArrival_;
}

// A clock that moves only when a test moves it: the line's own pace and the threads'
// scheduling can then not let a wait of the protocol pass. Pause and Yield move it only as
// the client asks; "now" stands still at 14 March 2026, 10:20:00.
class LineClock : public platform::TimeSource {
public:
    LineClock() { platform::SetTimeSource(this); }
    ~LineClock() override { platform::SetTimeSource(nullptr); }
    uint32_t Tick() override {
        ++ClockReads();
        return now_;
    }
    void Pause(uint32_t ms) override { now_ += ms; }
    void Yield() override { QCoreApplication::processEvents(); }
    QDateTime Now() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0)); }
    void Skip(uint32_t ms) { now_ += ms; }

private:
    uint32_t now_ = 1000;
};

// Real time plus the time skipped while the line is quiet, for tests in which windows and
// their timers run on real time too; "now" stands still at 14 March 2026, 10:20:00.
class IdleSkippingClock : public platform::TimeSource {
public:
    IdleSkippingClock() {
        real_.start();
        platform::SetTimeSource(this);
    }
    ~IdleSkippingClock() override { platform::SetTimeSource(nullptr); }
    uint32_t Tick() override {
        ++ClockReads();
        return 1000 + static_cast<uint32_t>(real_.elapsed()) + skipped_;
    }
    void Pause(uint32_t ms) override { skipped_ += ms; }
    void Yield() override { QCoreApplication::processEvents(); }
    QDateTime Now() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0)); }
    void Skip(uint32_t ms) { skipped_ += ms; }

private:
    QElapsedTimer real_;
    uint32_t skipped_ = 0;
};

// How far the clock may skip now: a second while the line is quiet, else nothing. The
// counts before this run are taken care of by the control's watch, begun here when the
// test has not begun it.
inline uint32_t SkipWhileIdle(movanta::sim::MonitorSimulator& sim, CountingTty& tty, size_t /*receivedBefore*/,
                              size_t /*sentBefore*/) {
    if (!tty.Watching()) tty.Watch(sim);
    return LineQuiet(sim, tty) ? 1000 : 0;
}

}  // namespace movanta::test
