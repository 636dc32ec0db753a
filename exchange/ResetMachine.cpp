/*
 * Drives the monitor's reset. Start sends the reset command chosen by firmware release, and Tick
 * must be called repeatedly after it. Each Tick reads what has arrived, answers every "AA" clock
 * request with a clock frame, and ends on "43" or once the time limit has passed. A Tick without a
 * prior Start fails at once.
 */
#include "exchange/ResetMachine.h"

#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/UARTComm.h"
#include "platform/Time.h"

namespace exchange {

std::string ResetMachine::ResetCommand(const ReleaseTriple& r) {
    // Release 4.1 onward and every release 5 or later get "AA"; for example, 4.0 and 3.9 get "43".
    return (r.R1 == 4 && r.R2 >= 1) || r.R1 >= 5 ? "AA" : "43";
}

std::string ResetMachine::ClockFrame(const QDateTime& at) {
    const QDateTime now(at.date(), QTime(at.time().hour(), at.time().minute(), at.time().second()));
    const int second = now.time().second();
    // The start moment: the beginning of the next minute, or of the one after it.
    const int toStart = (60 - second) + (second > 50 ? 60 : 0);
    // Example: at 10:00:55, toStart is 5 + 60 = 65 and the start is 10:02:00; at 10:00:20, toStart
    // is 40 and the start is 10:01:00.
    const QDateTime start = now.addSecs(toStart);
    // This gives eight hex digits, and dropping the first two leaves the three low bytes.
    const std::string delay = modFunc::LongToHex8(toStart);
    return modFunc::HourMinuteToHex(start.time().hour(), start.time().minute()) +
           modFunc::DateToHex(VbDate::FromQDate(now.date())) + modFunc::KeepHexOrder(delay.substr(2)) +
           modFunc::TimeToHex(now.time().hour(), now.time().minute(), now.time().second());
}

void ResetMachine::Start(const ReleaseTriple& release) {
    link_.SendHexDataAsBinary(ResetCommand(release));
    reply_.clear();
    startTick_ = platform::GetTickCount();
    started_ = true;
    clockFrames_ = 0;
}

StepOutcome ResetMachine::Tick() {
    StepOutcome out;
    if (!started_) {
        out.state = StepState::Failed;
        out.message = "There was an error resetting the downloaded data";
        return out;
    }
    const uint32_t elapsed = platform::TicksSince(startTick_);
    reply_ += link_.ReadBinaryDataAsHex();
    // Replies accumulate across ticks, so a reply split between reads still matches. Clearing it
    // after a clock request lets a later "43" match on its own.
    if (reply_ == "AA") {
        link_.SendHexDataAsBinary(ClockFrame(platform::Now()));
        ++clockFrames_;
        reply_.clear();
    } else if (reply_ == "43") {
        started_ = false;
        out.state = StepState::Succeeded;
        return out;
    }
    if (elapsed > kTimeoutMs) {
        started_ = false;
        modFunc::WriteLog("The device did not confirm the reset of its downloaded data within 20 seconds");
        out.state = StepState::Failed;
        out.message = "There was an error resetting the downloaded data";
    }
    return out;
}

}  // namespace exchange
