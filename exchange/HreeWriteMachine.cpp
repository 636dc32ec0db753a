/*
 * Writes the heart-rate energy calibration values over the UART link as a tick-by-tick exchange.
 * Start sets step 1. Each Tick either sends a block or collects hex replies into reply_, moving
 * step_ from 1 to 8, and Finish records, logs and reports the end. One time-out limit applies
 * throughout, but Restart resets its clock when the request is sent and when the request and the
 * length are acknowledged. BuildPayload packs the three clamped values into hex with an 8-digit
 * sum that the device must send back.
 */
#include "exchange/HreeWriteMachine.h"

#include <charconv>
#include <cmath>

#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/UARTComm.h"
#include "platform/Time.h"

namespace exchange {

// Each end has one fixed text, used both in the log and as the failure message; None gives "not
// ended".
const char* HreeEndText(HreeEnd end) {
    switch (end) {
        case HreeEnd::Completed: return "the device took the values";
        case HreeEnd::HandedBack: return "the device took the values; the initialization goes on";
        case HreeEnd::Declined: return "the device declined the write";
        case HreeEnd::Refused: return "the device refused the payload length";
        case HreeEnd::WrongCheck: return "the device returned a wrong check value";
        case HreeEnd::TimedOut: return "the device did not answer in time";
        case HreeEnd::None: break;
    }
    return "not ended";
}

namespace {

std::string Number(double v) {
    char buf[32];
    const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 10);
    return std::string(buf, r.ptr);
}

// A value rounded as a number formatted without decimals reads (a half away from zero),
// held to 0..max.
int32_t Field(double value, int32_t max, const char* name, std::vector<std::string>& clamped) {
    // NaN and infinities become 0 with a note. A ratio of 7 gives 70000, above 0xFFFF, so 65535 is
    // written and noted. A baseline of 255.5 rounds to 256 and is held to 255. A baseline of -0.4
    // rounds to -0, which is not below 0, so it is written as 0 with no note.
    const double r = std::isfinite(value) ? std::round(value) : 0;
    int32_t v = 0;
    if (!std::isfinite(value) || r < 0 || r > max) {
        v = !std::isfinite(value) || r < 0 ? 0 : max;
        clamped.push_back(std::string(name) + " " + Number(value) + " does not fit the device's field; " +
                          std::to_string(v) + " is written");
    } else {
        v = static_cast<int32_t>(r);
    }
    return v;
}

}  // namespace

HreeWriteMachine::Payload HreeWriteMachine::BuildPayload(const HreeValues& values) {
    Payload p;
    const int32_t ratio = Field(values.ratio * 10000.0, 0xFFFF, "The calibration ratio x 10000", p.clamped);
    const int32_t baseline = Field(values.baselineHR, 0xFF, "The baseline heart rate", p.clamped);
    const int32_t maxAct = Field(values.maxAct, 0xFFFF, "The maximum activity", p.clamped);
    // Fields in order ratio (4 digits), baseline (2), maximum activity (4); the defaults give
    // field values 1000, 80 and 3000.
    p.hex = modFunc::LongToHex4(ratio) + modFunc::LongToHex2(baseline) + modFunc::LongToHex4(maxAct);
    // The value the device must send back at step 6.
    p.checkSum = modFunc::GetHexSum8(p.hex);
    return p;
}

// The clock starts here, and step 1's send starts it again.
void HreeWriteMachine::Start(const HreeValues& values, uint32_t timeoutMs, bool inInitialization) {
    values_ = values;
    timeoutMs_ = timeoutMs;
    inInit_ = inInitialization;
    reply_.clear();
    checkSum_.clear();
    end_ = HreeEnd::None;
    step_ = 1;
    startTick_ = platform::GetTickCount();
    elapsed_ = 0;
}

void HreeWriteMachine::Restart() {
    elapsed_ = 0;
    startTick_ = platform::GetTickCount();
}

StepOutcome HreeWriteMachine::Finish(HreeEnd end) {
    end_ = end;
    step_ = 0;
    reply_.clear();
    // Every end passes through here once, because step_ 0 afterwards makes Tick only repeat the
    // stored end.
    modFunc::WriteLog(std::string("Heart-rate energy calibration write: ") + HreeEndText(end));
    StepOutcome out;
    if (end == HreeEnd::Completed || end == HreeEnd::HandedBack) {
        out.state = StepState::Succeeded;
    } else {
        out.state = StepState::Failed;
        out.message = HreeEndText(end);
    }
    return out;
}

StepOutcome HreeWriteMachine::Tick() {
    // Before any Start, or after the end, nothing is sent. A machine that never started reports
    // Failed with "not started".
    if (step_ == 0) {
        StepOutcome out;
        out.state = end_ == HreeEnd::Completed || end_ == HreeEnd::HandedBack ? StepState::Succeeded
                                                                               : StepState::Failed;
        out.message = end_ == HreeEnd::None ? "not started" : HreeEndText(end_);
        return out;
    }
    // Taken before the step runs; a step that calls Restart sets it back to 0 for this tick's
    // check.
    elapsed_ = platform::TicksSince(startTick_);
    auto collect = [&] { reply_ += link_.ReadBinaryDataAsHex(); };
    switch (step_) {
        case 1:
            // The request byte: the device accepts with "AA98" and declines with a bare "98".
            link_.SendHexDataAsBinary("98");
            reply_.clear();
            Restart();
            step_ = 2;
            break;
        case 2:
            collect();
            // Replies are compared whole: a partial "AA" waits for more, while any other text
            // never matches and the time-out ends the write.
            if (reply_ == "98") return Finish(HreeEnd::Declined);
            if (reply_ == "AA98") {
                reply_.clear();
                Restart();
                step_ = 3;
            }
            break;
        case 3:
            // The payload length, 5, as four bytes; the device must echo it exactly.
            link_.SendHexDataAsBinary("00000005");
            step_ = 4;
            break;
        case 4:
            collect();
            // Eight hex digits are four bytes; a wrong echo is answered with "55" before the write
            // fails.
            if (reply_.size() >= 8) {
                if (reply_ != "00000005") {
                    link_.SendHexDataAsBinary("55");
                    return Finish(HreeEnd::Refused);
                }
                reply_.clear();
                Restart();
                step_ = 5;
            }
            break;
        case 5: {
            const Payload p = BuildPayload(values_);
            for (const auto& c : p.clamped) modFunc::WriteLog("Heart-rate energy calibration write: " + c);
            // "AA" precedes the ten-digit payload; the clamp notes are logged before the send.
            link_.SendHexDataAsBinary("AA");
            link_.SendHexDataAsBinary(p.hex);
            checkSum_ = p.checkSum;
            step_ = 6;
            break;
        }
        case 6:
            collect();
            if (reply_.size() >= 8) {
                if (reply_ != checkSum_) {
                    link_.SendHexDataAsBinary("55");
                    return Finish(HreeEnd::WrongCheck);
                }
                reply_.clear();
                // No Restart here, so the confirmation and the closing reply share the payload's
                // time-out.
                step_ = 7;
            }
            break;
        case 7:
            link_.SendHexDataAsBinary("AA");
            step_ = 8;
            break;
        case 8:
            collect();
            // Any three bytes end the write; their content is not checked.
            if (reply_.size() >= 6) return Finish(inInit_ ? HreeEnd::HandedBack : HreeEnd::Completed);
            break;
    }
    // Checked after every running step, including one that has just sent.
    if (elapsed_ > timeoutMs_) return Finish(HreeEnd::TimedOut);
    return StepOutcome{};
}

}  // namespace exchange
