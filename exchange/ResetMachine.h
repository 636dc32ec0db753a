#pragma once
// After a heart-rate monitor's recording is on the service, the monitor is told its data
// has been taken: it clears the recording for the next one and, with newer firmware,
// asks for the time of day and the moment to start recording again.
#include <QDateTime>
#include <cstdint>
#include <string>

#include "common/Utils.h"
#include "exchange/StepMachine.h"

class UARTComm;

namespace exchange {

class ResetMachine : public StepMachine {
public:
    static constexpr uint32_t kTimeoutMs = 20000;

    explicit ResetMachine(UARTComm& link) : link_(link) {}

    // "AA" for release 4.1 and later (the device asks for the clock), "43" before.
    static std::string ResetCommand(const ReleaseTriple& release);
    // The clock frame for the moment `now` (whole seconds, local time): the start hour
    // and minute, today's date, the delay until the start in seconds (3 bytes) and the
    // time of day. The start is the next minute, or the one after when fewer than ten
    // seconds are left.
    static std::string ClockFrame(const QDateTime& now);

    // Sends the reset command and starts the 20-second limit. The limit is not restarted
    // by the clock request.
    void Start(const ReleaseTriple& release);
    // Running while waiting; Succeeded when the device has cleared its data ("43");
    // Failed after 20 s without it.
    StepOutcome Tick() override;

    int ClockFrames() const { return clockFrames_; }
    const std::string& Reply() const { return reply_; }

private:
    UARTComm& link_;
    std::string reply_;
    uint32_t startTick_ = 0;
    bool started_ = false;
    int clockFrames_ = 0;
};

}  // namespace exchange
