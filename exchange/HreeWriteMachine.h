#pragma once
// Writes three of the user's heart-rate energy calibration values into a heart-rate
// monitor: the ratio, the baseline heart rate and the maximum activity, five bytes
// guarded by a check value the device sends back.
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/StepMachine.h"

class UARTComm;

namespace exchange {

struct HreeValues {
    double ratio = 0.1, baselineHR = 80, maxAct = 3000;
};

// How a write ended.
enum class HreeEnd {
    None,        // still running (or never started)
    Completed,   // the device took the values
    HandedBack,  // inside an initialization: its worker goes on
    Declined,    // the device answered "98"
    Refused,     // the acknowledgement of the length was wrong
    WrongCheck,  // the check value was wrong
    TimedOut,
};
const char* HreeEndText(HreeEnd end);

class HreeWriteMachine : public StepMachine {
public:
    static constexpr uint32_t kInitTimeoutMs = 20000;
    static constexpr uint32_t kUploadTimeoutMs = 80000;

    struct Payload {
        std::string hex;       // 10 hex digits
        std::string checkSum;  // 8 hex digits
        std::vector<std::string> clamped;  // what did not fit its field, for the log
    };
    // Ratio x 10000 in two bytes, the baseline in one, the maximum activity in two; each
    // rounded (a half away from zero) and held to its field's range, never wrapped.
    static Payload BuildPayload(const HreeValues& values);

    explicit HreeWriteMachine(UARTComm& link) : link_(link) {}

    // Step 1 at the next tick; the limit counts anew for the request, the length and the
    // payload. Inside an initialization the write hands back instead of ending.
    void Start(const HreeValues& values, uint32_t timeoutMs, bool inInitialization);
    // Running until the write ends. Succeeded when the device took the values (or, in an
    // initialization, at the hand-back); Failed for a decline, a refusal, a wrong check
    // value or the time-out, with the reason as the message. Each end is reached once
    // and logged.
    StepOutcome Tick() override;

    HreeEnd End() const { return end_; }
    int Step() const { return step_; }

private:
    StepOutcome Finish(HreeEnd end);
    void Restart();

    UARTComm& link_;
    HreeValues values_;
    uint32_t timeoutMs_ = kUploadTimeoutMs;
    uint32_t startTick_ = 0;
    uint32_t elapsed_ = 0;
    int step_ = 0;  // 0: not running
    bool inInit_ = false;
    std::string reply_;
    std::string checkSum_;
    HreeEnd end_ = HreeEnd::None;
};

}  // namespace exchange
