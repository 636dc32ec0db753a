#pragma once
// The main window's calibration exchanges, each a step machine over the lent link:
// the calibration read ("92": flag word, then the segment record), the standard write
// ("93": the standard value record) and the calibration window's write ("92" with the
// new value record, then the erase "92"). Every wait has a time-out, and every end but
// the one handing the port to the calibration window closes the port.
#include <functional>
#include <string>

#include "mainwindow/CalibrationRecords.h"
#include "mainwindow/LinkMachine.h"

namespace mainwindow {

// Time-outs, in milliseconds.
constexpr uint32_t kCalibrationFlagsTimeoutMs = 2000;
constexpr uint32_t kCalibrationRecordTimeoutMs = 6000;
constexpr uint32_t kStandardReplyTimeoutMs = 2000;
constexpr uint32_t kStandardRecordTimeoutMs = 6000;
constexpr uint32_t kValueWriteTimeoutMs = 2000;
constexpr uint32_t kEraseTimeoutMs = 20000;
// A segment record that stops short is taken after this quiet time.
constexpr uint32_t kRecordSettleMs = 250;

enum class CalibrationReadEnd {
    Running,
    NoData,         // the monitor holds no calibration ("92")
    NoFlags,        // a flag word of 0000: nothing to show
    FlagErrors,     // only error bits: the message lists them
    Segments,       // the segments are stored: the calibration window takes over the port
    NoAnswer,       // another reply, or none within the time-out: ended quietly
    RecordTimeout,  // no segment record: the communication message
    Error,          // a step failed: its error report
};

class CalibrationReadMachine : public LinkMachine {
public:
    explicit CalibrationReadMachine(UARTComm& link) : LinkMachine(link) {}
    exchange::StepOutcome Tick() override;
    CalibrationReadEnd End() const { return end_; }

private:
    exchange::StepOutcome End(CalibrationReadEnd end, exchange::StepState state, std::string message = "");
    CalibrationReadEnd end_ = CalibrationReadEnd::Running;
    std::string reply_;
    uint32_t lastDataTick_ = 0;
};

enum class StandardWriteEnd { Running, NotTaken, Written, TimedOut };

class StandardCalibrationWriteMachine : public LinkMachine {
public:
    // Records the standard set on the service; a failure there does not stop the write.
    using RecordOnService = std::function<void(const calibration::CalibrationValues&)>;
    StandardCalibrationWriteMachine(UARTComm& link, RecordOnService record)
        : LinkMachine(link), record_(std::move(record)) {}
    exchange::StepOutcome Tick() override;
    StandardWriteEnd End() const { return end_; }

private:
    exchange::StepOutcome End(StandardWriteEnd end, exchange::StepState state, std::string message = "");
    RecordOnService record_;
    StandardWriteEnd end_ = StandardWriteEnd::Running;
};

// The calibration window's write: Begin sends "92" and the value record; the ticks wait
// for "92", send the erase "92" and wait for its "92".
class CalibrationValueWriteMachine : public LinkMachine {
public:
    explicit CalibrationValueWriteMachine(UARTComm& link) : LinkMachine(link) { step_ = 0; }
    void Begin(const std::string& valueRecord);
    exchange::StepOutcome Tick() override;
};

}  // namespace mainwindow
