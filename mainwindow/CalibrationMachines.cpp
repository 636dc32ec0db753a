/*
 * Runs three serial exchanges as step machines that the caller ticks until they stop returning
 * Running: the calibration read, the standard-value write and the calibration window's value
 * write. Each Tick switches on step_, sends with Send, collects with Read and times its waits with
 * Restart and Elapsed; every wait ends in a time-out. The read and the standard write keep why
 * they ended in end_ through their private End before calling Finish. The read fills the
 * calibration globals through the calibration functions, and the standard write sets the current
 * values and may report them through record_.
 */
#include "mainwindow/CalibrationMachines.h"

#include "common/Error.h"
#include "runstate/MainState.h"
#include "platform/Time.h"

namespace mainwindow {

using exchange::StepOutcome;
using exchange::StepState;

namespace {
// True only when text begins with prefix, because rfind starting at position 0 can match only
// there: "AA1234" with "AA" gives true, "xAA" false.
bool StartsWith(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
}  // namespace

// Keeps the reason and finishes; Finish gets true as its third argument only for Segments.
StepOutcome CalibrationReadMachine::End(CalibrationReadEnd end, StepState state, std::string message) {
    end_ = end;
    return Finish(state, std::move(message), end == CalibrationReadEnd::Segments);
}

StepOutcome CalibrationReadMachine::Tick() {
    // A tag for the error report, 10 per step, set before any call in the step can throw.
    int line = 0;
    try {
        switch (step_) {
        case 1:
            line = 10;
            Restart();
            reply_.clear();
            Send("92");
            step_ = 2;
            return Running();
        case 2: {
            line = 20;
            reply_ += Read();
            // A "92" echo instead of "AA" ends successfully with NoData, on any tick, late or not.
            if (StartsWith(reply_, "92")) return End(CalibrationReadEnd::NoData, StepState::Succeeded);
            const bool late = Elapsed() > kCalibrationFlagsTimeoutMs;
            if (StartsWith(reply_, "AA")) {
                // The flag word follows in the same answer; a split answer is waited for.
                if (reply_.size() >= 6 || late) step_ = 3;
                return Running();
            }
            // An empty reply within kCalibrationFlagsTimeoutMs (2000 ms) keeps waiting; any other
            // reply, or silence after the time-out, ends with NoAnswer.
            if (reply_.empty() && !late) return Running();
            return End(CalibrationReadEnd::NoAnswer, StepState::Failed);
        }
        case 3: {
            line = 30;
            // The four digits after "AA"; if the wait ran out on a shorter reply, substr returns
            // fewer, e.g. "AA12" gives "12".
            const std::string flags = reply_.substr(2, 4);
            if (flags == "0000") return End(CalibrationReadEnd::NoFlags, StepState::Succeeded);
            calibration::DecodeCalibrationFlags(flags);
            if (calibration::AnySegmentPresent()) {
                step_ = 4;
                return Running();
            }
            // No present bit is set, so only error bits 4 to 15 can be, and the message lists
            // them.
            return End(CalibrationReadEnd::FlagErrors, StepState::Failed, calibration::CalibrationErrorMessage());
        }
        case 4:
            line = 40;
            reply_.clear();
            Send("92");
            step_ = 5;
            Restart();
            // The settle time counts from this request, not from a tick left over from the flag
            // wait.
            lastDataTick_ = platform::GetTickCount();
            return Running();
        case 5: {
            line = 50;
            const std::string more = Read();
            if (!more.empty()) {
                reply_ += more;
                lastDataTick_ = platform::GetTickCount();
            }
            const bool late = Elapsed() > kCalibrationRecordTimeoutMs;
            const bool settled = !reply_.empty() && platform::TicksSince(lastDataTick_) > kRecordSettleMs;
            // The record is taken at 64 hex digits (four 16-digit segments), after kRecordSettleMs
            // (250 ms) of quiet once something arrived, or at the time-out with anything at all.
            if (reply_.size() >= 64 || settled || (late && !reply_.empty())) {
                calibration::StoreCalibrationSegments(reply_);
                return End(CalibrationReadEnd::Segments, StepState::Succeeded);
            }
            if (!late) return Running();
            return End(CalibrationReadEnd::RecordTimeout, StepState::Failed,
                       "Calibration data was found on your device, however an error occured during the "
                       "communication process.");
        }
        default:
            // A step_ outside 1 to 5 fails with no message and leaves end_ as it was.
            return {StepState::Failed, ""};
        }
    } catch (const VbError& e) {
        return End(CalibrationReadEnd::Error, StepState::Failed,
                   ErrorReport(e, "tmrCalibrate_Timer", "Form frmMain", line));
    } catch (const std::exception& e) {
        return End(CalibrationReadEnd::Error, StepState::Failed,
                   ErrorReport(ToVbError(e), "tmrCalibrate_Timer", "Form frmMain", line));
    }
}

StepOutcome StandardCalibrationWriteMachine::End(StandardWriteEnd end, StepState state, std::string message) {
    end_ = end;
    return Finish(state, std::move(message));
}

StepOutcome StandardCalibrationWriteMachine::Tick() {
    const char* const timedOut =
        "Communication failed with the device while resetting its calibration values.\r\n\r\nPlease unplug the "
        "device, plug it in again and retry.";
    try {
        switch (step_) {
        case 1:
            Send("93");
            Restart();
            step_ = 2;
            return Running();
        case 2: {
            const std::string reply = Read();
            // Each tick's Read is compared whole, unlike the read's accumulated reply_: "93" ends
            // with NotTaken, "AA" goes on to send the record.
            if (reply == "93") return End(StandardWriteEnd::NotTaken, StepState::Succeeded);
            if (reply == "AA") {
                step_ = 3;
                return Running();
            }
            if (Elapsed() > kStandardReplyTimeoutMs) return End(StandardWriteEnd::TimedOut, StepState::Failed, timedOut);
            return Running();
        }
        case 3: {
            // A default-built CalibrationValues holds the standard constants; they become the
            // current values before the device confirms anything.
            const calibration::CalibrationValues standard;
            calibration::SetCurrentCalibrationValues(standard);
            // The standard constants scale to small integers (0.0042 x 10000 = 42, -0.8 x 1000 =
            // -800), so the record is built for them.
            Send(*calibration::CalibrationValueRecord(standard));
            Restart();
            step_ = 4;
            // record_ may be empty; it runs after the send, and its exceptions are swallowed so
            // the wait for "93" goes on.
            if (record_) {
                try {
                    record_(standard);
                } catch (...) {
                    // The service keeps the old record; the device still gets the standard set.
                }
            }
            return Running();
        }
        case 4:
            if (Read() == "93") {
                // Only a "93" after the record clears gCustomCalibration.
                gCustomCalibration = false;
                return End(StandardWriteEnd::Written, StepState::Succeeded);
            }
            if (Elapsed() > kStandardRecordTimeoutMs) return End(StandardWriteEnd::TimedOut, StepState::Failed, timedOut);
            return Running();
        default:
            return {StepState::Failed, ""};
        }
    } catch (const std::exception& e) {
        // Every exception ends as TimedOut, tagged step_ x 10, e.g. 30 when the record step
        // throws.
        return End(StandardWriteEnd::TimedOut, StepState::Failed,
                   ErrorReport(ToVbError(e), "tmrSendStandardCal_Timer", "Form frmMain", step_ * 10));
    }
}

// The request and the value record go out together before any tick; the constructor's step_ of 0
// makes a tick before Begin fail without a message.
void CalibrationValueWriteMachine::Begin(const std::string& valueRecord) {
    Send("92");
    Send(valueRecord);
    Restart();
    step_ = 1;
}

StepOutcome CalibrationValueWriteMachine::Tick() {
    const char* const retry = "\r\n\r\nPlease unplug the device, restart the program, and retry the calibration.";
    try {
        switch (step_) {
        case 1:
            if (Read() == "92") {
                step_ = 2;
                return Running();
            }
            if (Elapsed() > kValueWriteTimeoutMs)
                return Finish(StepState::Failed,
                              std::string("Communication failed with the device while updating its calibration "
                                          "values.") + retry);
            return Running();
        case 2:
            Send("92");  // erase the monitor's calibration data
            Restart();
            step_ = 3;
            return Running();
        case 3:
            if (Read() == "92") return Finish(StepState::Succeeded);
            // The erase gets the longest wait, kEraseTimeoutMs (20000 ms).
            if (Elapsed() > kEraseTimeoutMs)
                return Finish(StepState::Failed,
                              std::string("Communication failed with the device while erasing calibration data.") +
                                  retry);
            return Running();
        default:
            return {StepState::Failed, ""};
        }
    } catch (const std::exception& e) {
        return Finish(StepState::Failed, ErrorReport(ToVbError(e), "tmrCalibration_Timer", "Form frmCalibration",
                                                     step_ * 10));
    }
}

}  // namespace mainwindow
