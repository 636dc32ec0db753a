// The calibration records, the calibration read, the standard write and the calibration
// window's write, on a scripted link and a manual clock.
#include <gtest/gtest.h>

#include "mainwindow/CalibrationMachines.h"
#include "tests/mainwindow/ScriptedLink.h"

using namespace mainwindow;
using namespace calibration;
using exchange::StepState;

namespace {
// Walk: 30 s after the start, 1200 s, 2112 steps; run: 0x100 s after, 600 s, 1700 steps;
// slow run and fast run empty.
const char* const kSegments =
    "0000001E" "04B0" "0840"
    "00000100" "0258" "06A4"
    "00000000" "0000" "0000"
    "00000000" "0000" "0000";
}  // namespace

// The standard values give five 8-digit hex fields. WalkSlope 0.00425 scales to 42.5 and rounds to
// 42, which is 0000002A. The third field scales by a thousand, since -0.8 gives FFFFFCE0, which is
// -800. So -0.0015 is -1.5 and rounds to -2, which is FFFFFFFE. A WalkSlope of 300000 scales past
// the int32 range, so no record is made.
TEST(CalibrationRecords, ValueRecordOfTheStandardSetAndItsLimits) {
    EXPECT_EQ(*CalibrationValueRecord(CalibrationValues{}), "0000002A0000005AFFFFFCE00000000000000000");
    CalibrationValues v;
    v.WalkSlope = 0.00425;  // 42.5: a half goes to the even number
    v.RunIntercept = -0.0015;
    EXPECT_EQ(CalibrationValueRecord(v)->substr(0, 8), "0000002A");
    EXPECT_EQ(CalibrationValueRecord(v)->substr(16, 8), "FFFFFFFE");
    v.WalkSlope = 300000;  // 3e9 does not fit
    EXPECT_FALSE(CalibrationValueRecord(v));
}

// Each segment is 16 hex digits (8 for the start, 4 each for the duration and the steps). A
// 20-digit record fills the walk and only the first four digits of the run's start; the run's
// start, its duration and the later segments all read as zero.
TEST(CalibrationRecords, SegmentRecordAndAShortOne) {
    StoreCalibrationSegments(kSegments);
    EXPECT_EQ(gWalkSegment.StartOffset, 30);
    EXPECT_EQ(gWalkSegment.Duration, 1200);
    EXPECT_EQ(gWalkSegment.Steps, 2112);
    EXPECT_EQ(gRunSegment.StartOffset, 256);
    EXPECT_EQ(gRunSegment.Duration, 600);
    EXPECT_EQ(gRunSegment.Steps, 1700);
    EXPECT_EQ(gFastRunSegment.Steps, 0);
    StoreCalibrationSegments(std::string(kSegments).substr(0, 20));  // walk whole, run cut in its start
    EXPECT_EQ(gWalkSegment.Steps, 2112);
    EXPECT_EQ(gRunSegment.StartOffset, 0x0000);
    EXPECT_EQ(gRunSegment.Duration, 0);
    EXPECT_EQ(gSlowRunSegment.Steps, 0);
}

// Walk: 1 mile over 2112 steps is 63360/2112 = 30 inch strides, and 2112 steps in 20 minutes is
// 105.6 per minute, so the slope is 30 / 66 / 105.6. Run: 1700 steps in 10 minutes is 170 per
// minute; the intercept is stride/height minus cadence times RunSlope, and RunSlope keeps its
// default 0.009.
TEST(CalibrationRecords, TheWalkArithmeticAndItsRefusals) {
    CalibrationInput in;
    in.walkPresent = true;
    in.walk = {0, 20 * 60, 2112};
    in.walkMiles = 1;
    in.userHeight = 66;
    CalibrationResult r = ComputeCalibration(in, CalibrationValues{});
    EXPECT_TRUE(r.refusal.empty());
    EXPECT_DOUBLE_EQ(r.values.WalkSlope, 30.0 / 66 / 105.6);
    EXPECT_DOUBLE_EQ(r.values.RunIntercept, -0.8);  // no run: unchanged
    in.runPresent = true;
    in.run = {0, 600, 1700};
    in.runMiles = 1.5;
    r = ComputeCalibration(in, CalibrationValues{});
    const double stride = 1.5 * 5280 * 12 / 1700, cadence = 1700 / 10.0;
    EXPECT_DOUBLE_EQ(r.values.RunIntercept, stride / 66 - cadence * 0.009);
    EXPECT_DOUBLE_EQ(r.values.RunSlope, 0.009);

    struct Case {
        const char* what;
        void (*change)(CalibrationInput&);
    } refused[] = {
        {"walk without steps", [](CalibrationInput& i) { i.walk.Steps = 0; }},
        {"walk without time", [](CalibrationInput& i) { i.walk.Duration = 0; }},
        {"run without steps", [](CalibrationInput& i) { i.run.Steps = 0; }},
        {"no height", [](CalibrationInput& i) { i.userHeight = 0; }},
        {"values out of the record's range", [](CalibrationInput& i) { i.walkMiles = 1e9; }},
    };
    // Each refused input leaves the result at the values passed in, so WalkSlope stays at its
    // default 0.0042.
    for (const Case& c : refused) {
        SCOPED_TRACE(c.what);
        CalibrationInput bad = in;
        c.change(bad);
        r = ComputeCalibration(bad, CalibrationValues{});
        EXPECT_FALSE(r.refusal.empty());
        EXPECT_DOUBLE_EQ(r.values.WalkSlope, 0.0042);
    }
    // An absent segment's zeros do not matter.
    in.runPresent = false;
    in.run = {};
    EXPECT_TRUE(ComputeCalibration(in, CalibrationValues{}).refusal.empty());
}

class CalibrationReadTest : public LinkTest {};

// The reply to the first "92" decides the end. Only "AA0003" leads to a second "92", which takes
// the queued segment record, and only that end leaves the port open. port.Reset empties the queue
// and closes the port before each case.
TEST_F(CalibrationReadTest, RepliesToTheFirstRead) {
    struct Case {
        const char* reply;
        CalibrationReadEnd end;
        StepState state;
        bool portOpen;
    } cases[] = {
        {"92", CalibrationReadEnd::NoData, StepState::Succeeded, false},
        {"AA0000", CalibrationReadEnd::NoFlags, StepState::Succeeded, false},
        {"AA0070", CalibrationReadEnd::FlagErrors, StepState::Failed, false},
        {"55", CalibrationReadEnd::NoAnswer, StepState::Failed, false},
        {"AA0003", CalibrationReadEnd::Segments, StepState::Succeeded, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.reply);
        port.Reset();
        port.On("92", c.reply);
        port.On("92", kSegments);
        CalibrationReadMachine m(*uart);
        exchange::StepOutcome out = Run(m);
        EXPECT_EQ(m.End(), c.end);
        EXPECT_EQ(out.state, c.state);
        EXPECT_EQ(port.PortOpen(), c.portOpen);
    }
}

// Flag errors end the read after the single "92", and the message lists one line per reported
// error.
TEST_F(CalibrationReadTest, TheErrorListNamesTheSetBitsInOrder) {
    port.On("92", "AA0070");
    CalibrationReadMachine m(*uart);
    exchange::StepOutcome out = Run(m);
    EXPECT_EQ(out.message,
              "Calibration data was found on your device, \r\nhowever at least one error occured during calibration "
              "process.\r\n\r\nError(s) found:\r\n\r\n"
              "The number of steps per minute during the walk calibration was not sufficient.\r\n"
              "The pace during the walk calibration not withing range.\r\n"
              "The time of the walk calibration not long enough.\r\n");
    EXPECT_EQ(port.sent, std::vector<std::string>{"92"});
}

// Flags "AA0003" mark the walk and the run present, which matches kSegments, where the slow run is
// all zeros.
TEST_F(CalibrationReadTest, SegmentsArriveAfterTheSecondRead) {
    port.On("92", "AA0003");
    port.On("92", kSegments);
    CalibrationReadMachine m(*uart);
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    EXPECT_EQ(m.End(), CalibrationReadEnd::Segments);
    EXPECT_TRUE(gCalibrationFlags[kWalkPresent]);
    EXPECT_TRUE(gCalibrationFlags[kRunPresent]);
    EXPECT_FALSE(gCalibrationFlags[kSlowRunPresent]);
    EXPECT_EQ(gWalkSegment.Steps, 2112);
    EXPECT_EQ(gRunSegment.Duration, 600);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"92", "92"}));
}

// Ticking by hand: the first Tick sends "92", and each reply is delivered in two pieces. The
// machine keeps running after the first piece of each and only decodes once the whole reply has
// arrived.
TEST_F(CalibrationReadTest, ASplitAnswerIsWaitedForAndJoined) {
    CalibrationReadMachine m(*uart);
    m.Tick();  // "92"
    port.Arrive("AA");
    clock.Advance(10);
    EXPECT_TRUE(m.Tick().running());
    port.Arrive("0001");
    clock.Advance(10);
    m.Tick();
    clock.Advance(10);
    m.Tick();  // flags decoded
    clock.Advance(10);
    m.Tick();  // second "92"
    port.Arrive(std::string(kSegments).substr(0, 30));
    clock.Advance(10);
    EXPECT_TRUE(m.Tick().running());
    port.Arrive(std::string(kSegments).substr(30));
    clock.Advance(10);
    EXPECT_FALSE(m.Tick().running());
    EXPECT_EQ(m.End(), CalibrationReadEnd::Segments);
    EXPECT_EQ(gRunSegment.Steps, 1700);
}

// Run ticks in 10 ms steps, so each end lands after its timeout and less than 100 ms past it. With
// no answer at all the read ends without a message; with the flags answered but no record after
// the second "92", it ends with the communication message.
TEST_F(CalibrationReadTest, TimeOutsOfBothReads) {
    {
        CalibrationReadMachine m(*uart);  // nothing at all: ended quietly after 2 s
        const uint32_t start = clock.Tick();
        exchange::StepOutcome out = Run(m);
        EXPECT_EQ(m.End(), CalibrationReadEnd::NoAnswer);
        EXPECT_TRUE(out.message.empty());
        EXPECT_GT(clock.Tick() - start, kCalibrationFlagsTimeoutMs);
        EXPECT_LT(clock.Tick() - start, kCalibrationFlagsTimeoutMs + 100);
        EXPECT_FALSE(port.PortOpen());
    }
    port.On("92", "AA0001");
    CalibrationReadMachine m(*uart);  // no record after the second "92": the message once
    const uint32_t start = clock.Tick();
    exchange::StepOutcome out = Run(m);
    EXPECT_EQ(m.End(), CalibrationReadEnd::RecordTimeout);
    EXPECT_EQ(out.message,
              "Calibration data was found on your device, however an error occured during the communication process.");
    EXPECT_GT(clock.Tick() - start, kCalibrationRecordTimeoutMs);
    EXPECT_LT(clock.Tick() - start, kCalibrationRecordTimeoutMs + 100);
    EXPECT_FALSE(port.PortOpen());
}

// The fixture records each value set the machine hands to its callback, so tests can see what was
// passed on.
class StandardWriteTest : public LinkTest {
protected:
    std::vector<CalibrationValues> recorded;
    StandardCalibrationWriteMachine Machine() {
        return StandardCalibrationWriteMachine(*uart, [this](const CalibrationValues& v) { recorded.push_back(v); });
    }
};

// "93" is answered "AA", the standard record goes out, and its "93" reply confirms it. The globals
// are reset to the standard values, the custom flag is cleared, the callback gets the set once,
// and the port ends closed.
TEST_F(StandardWriteTest, WritesTheStandardSetAndClearsTheCustomFlag) {
    gCustomCalibration = true;
    gWalkSlope = 0.005;
    gRunIntercept = -0.5;
    port.On("93", "AA");
    port.On("0000002A0000005AFFFFFCE00000000000000000", "93");
    StandardCalibrationWriteMachine m = Machine();
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    EXPECT_EQ(m.End(), StandardWriteEnd::Written);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"93", "0000002A0000005AFFFFFCE00000000000000000"}));
    EXPECT_FALSE(gCustomCalibration);
    EXPECT_DOUBLE_EQ(gWalkSlope, 0.0042);
    EXPECT_DOUBLE_EQ(gRunIntercept, -0.8);
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_DOUBLE_EQ(recorded[0].RunSlope, 0.009);
    EXPECT_FALSE(port.PortOpen());
}

// A "93" echoed in place of "AA" means the monitor takes no values: the run succeeds as NotTaken,
// the custom flag stays set, and no set is recorded. A callback that throws VbError does not
// change the Written end.
TEST_F(StandardWriteTest, AMonitorThatTakesNoValuesAndAFailingServiceRecord) {
    gCustomCalibration = true;
    port.On("93", "93");
    StandardCalibrationWriteMachine m = Machine();
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    EXPECT_EQ(m.End(), StandardWriteEnd::NotTaken);
    EXPECT_TRUE(gCustomCalibration);
    EXPECT_TRUE(recorded.empty());

    port.On("93", "AA");
    port.On("0000002A0000005AFFFFFCE00000000000000000", "93");
    StandardCalibrationWriteMachine failing(*uart, [](const CalibrationValues&) { throw VbError(vbErrTransport); });
    EXPECT_EQ(Run(failing).state, StepState::Succeeded);
    EXPECT_EQ(failing.End(), StandardWriteEnd::Written);
}

// First the command goes unanswered, then the command is answered but the record is not. Each case
// waits out its own timeout, fails with the warning, keeps the custom flag, and closes the port.
TEST_F(StandardWriteTest, ASilentMonitorTimesOutWithAWarningAndThePortClosed) {
    struct Case {
        bool answersCommand;
        uint32_t timeoutMs;
    } cases[] = {{false, kStandardReplyTimeoutMs}, {true, kStandardRecordTimeoutMs}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        gCustomCalibration = true;
        if (c.answersCommand) port.On("93", "AA");
        StandardCalibrationWriteMachine m = Machine();
        const uint32_t start = clock.Tick();
        exchange::StepOutcome out = Run(m);
        EXPECT_EQ(out.state, StepState::Failed);
        EXPECT_EQ(m.End(), StandardWriteEnd::TimedOut);
        EXPECT_NE(out.message.find("Communication failed"), std::string::npos);
        EXPECT_GT(clock.Tick() - start, c.timeoutMs);
        EXPECT_LT(clock.Tick() - start, c.timeoutMs + 100);
        EXPECT_TRUE(gCustomCalibration);
        EXPECT_FALSE(port.PortOpen());
    }
}

class ValueWriteTest : public LinkTest {};

// The writes go in order: the opening "92", the value record, then "92" for the erase. Queued
// replies to "92" are used in turn.
TEST_F(ValueWriteTest, WritesTheValuesThenErases) {
    port.On("92", "92");
    port.On("0000002A0000005AFFFFFCE00000000000000000", "");
    CalibrationValueWriteMachine m(*uart);
    m.Begin(*CalibrationValueRecord(CalibrationValues{}));
    port.On("92", "92");
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"92", "0000002A0000005AFFFFFCE00000000000000000", "92"}));
    EXPECT_FALSE(port.PortOpen());
}

// With nothing arriving, the value-write wait runs out. When "92" is already waiting, the write
// counts as answered and the erase wait runs out instead. Both messages end with the same advice
// to unplug, restart and retry.
TEST_F(ValueWriteTest, BothWaitsTimeOutWithThePortClosed) {
    struct Case {
        bool answersWrite;
        uint32_t timeoutMs;
        const char* text;
    } cases[] = {{false, kValueWriteTimeoutMs, "while updating its calibration values."},
                 {true, kEraseTimeoutMs, "while erasing calibration data."}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        CalibrationValueWriteMachine m(*uart);
        m.Begin(*CalibrationValueRecord(CalibrationValues{}));
        if (c.answersWrite) port.Arrive("92");
        const uint32_t start = clock.Tick();
        exchange::StepOutcome out = Run(m);
        EXPECT_EQ(out.state, StepState::Failed);
        EXPECT_NE(out.message.find(c.text), std::string::npos);
        EXPECT_NE(out.message.find("Please unplug the device, restart the program, and retry the calibration."),
                  std::string::npos);
        EXPECT_GT(clock.Tick() - start, c.timeoutMs);
        EXPECT_LT(clock.Tick() - start, c.timeoutMs + 100);
        EXPECT_FALSE(port.PortOpen());
    }
}
