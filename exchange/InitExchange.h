#pragma once
// Prepares the attached monitor for a new recording: "45" to get its attention, the
// initialization record, the heart-rate energy calibration write (run by its own
// machine), then "93" and the walk and run calibration values. Two of the window's
// timers drive it: the worker sends the step's command and arms the wait; the waiter
// collects the reply and says what comes next.
#include <QDateTime>
#include <cstdint>
#include <string>

class UARTComm;
class clsInitialize;

namespace exchange {

class ExchangeView;

class InitExchange {
public:
    // What the window does after a waiter tick.
    enum class Next {
        Wait,           // keep the waiter on
        Worker,         // waiter off, worker on: the next step is sent
        StartHree,      // waiter off: the calibration write runs inside the initialization
        EndScreen,      // "Your device has been initialized"
        FailureScreen,  // "There was an error initializing"
    };
    static constexpr uint32_t kAttentionTimeoutMs = 50000;
    static constexpr uint32_t kRecordTimeoutMs = 10000;
    static constexpr uint32_t kHreeTimeoutMs = 20000;
    static constexpr uint32_t kCalibrationTimeoutMs = 6000;

    InitExchange(UARTComm& link, ExchangeView& view) : link_(link), view_(view) {}

    // Step 1 at the next worker tick; the record values are lent, not owned.
    void Start(clsInitialize* values);
    // One worker tick: sends the current step and arms the wait.
    void WorkerTick();
    // One waiter tick.
    Next WaiterTick();
    // The calibration write inside the initialization completed: step 3 at the next
    // worker tick.
    void HreeHandedBack();

    int32_t Step() const { return step_; }
    const std::string& Reply() const { return reply_; }
    const std::string& InitRecord() const { return record_; }
    uint32_t Timeout() const { return timeoutMs_; }

    // The start of recording for a record sent at `now`: the next minute, or the one
    // after when more than 50 seconds of this one have passed; seconds dropped. It may
    // fall on the next day.
    static QDateTime StartFor(const QDateTime& now);
    // The 20-byte walk and run calibration record from the selected user's values,
    // five signed 32-bit fields; false when a scaled value does not fit its field.
    static bool CalibrationRecord(std::string& hex);
    // The bar during a step: starts at 9 and reaches 100 at the time-out.
    static int32_t BarValue(uint32_t elapsedMs, uint32_t timeoutMs);

private:
    void Arm(const std::string& expected, uint32_t timeoutMs);
    void SendRecord();

    UARTComm& link_;
    ExchangeView& view_;
    clsInitialize* values_ = nullptr;
    int32_t step_ = 0;
    std::string reply_;
    std::string expected_;
    std::string record_;
    uint32_t startTick_ = 0;
    uint32_t elapsed_ = 0;
    uint32_t timeoutMs_ = 0;
};

}  // namespace exchange
