// The initialization exchange on a manual clock and a scripted link: the steps and their
// replies, the hand-over to the calibration write, each time-out, the start of recording
// and the calibration record.
#include <gtest/gtest.h>

#include "device/Initialize.h"
#include "exchange/InitExchange.h"
#include "runstate/MainState.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedLink.h"
#include "tests/support/ManualClock.h"

using exchange::InitExchange;
using Next = exchange::InitExchange::Next;
using movanta::test::ManualClock;
using movanta::test::RecordingView;
using movanta::test::ScriptedLink;

// StartFor gives the next whole minute up to second 50 and the minute after it from second 51,
// with the date moving on when that minute falls past midnight: 10:15:51 gives 10:17, and 23:58:51
// gives 00:00 of the next day.
TEST(InitStart, NextMinuteOrTheOneAfterPastSecondFifty) {
    struct Case {
        QTime now, start;
        // Days added to the fixed date to get the expected start; it is 1 only in the two cases
        // that roll past midnight.
        int dayShift;
    } cases[] = {
        {QTime(10, 15, 50), QTime(10, 16), 0},
        {QTime(10, 15, 51), QTime(10, 17), 0},
        {QTime(10, 15, 0), QTime(10, 16), 0},
        {QTime(23, 58, 51), QTime(0, 0), 1},
        {QTime(23, 59, 10), QTime(0, 0), 1},
    };
    const QDate day(2026, 12, 14);
    for (const auto& c : cases) {
        const QDateTime s = InitExchange::StartFor(QDateTime(day, c.now));
        EXPECT_EQ(s, QDateTime(day.addDays(c.dayShift), c.start)) << c.now.toString().toStdString();
    }
}

// The four cases fit a straight rise from 9 to 100 over the time-out, with 3000 of 6000 ms landing
// on 55; any time at or past the time-out stays at 100.
TEST(InitBar, StartsAtNineAndReachesHundredAtTheTimeOut) {
    EXPECT_EQ(InitExchange::BarValue(0, 6000), 9);
    EXPECT_EQ(InitExchange::BarValue(3000, 6000), 55);
    EXPECT_EQ(InitExchange::BarValue(6000, 6000), 100);
    EXPECT_EQ(InitExchange::BarValue(90000, 6000), 100);
}

// The record is five 32-bit words written as 40 hex digits. The checks below show that the first
// word comes from gWalkSlope and the third from gRunIntercept. The negative standard intercept
// shows as FFFFFCE0 in two's complement.
TEST(InitCalibrationRecord, StandardSetAndValuesThatDoNotFit) {
    ResetMainState();
    std::string hex;
    ASSERT_TRUE(InitExchange::CalibrationRecord(hex));
    EXPECT_EQ(hex, "0000002A0000005AFFFFFCE00000000000000000");
    gRunIntercept = -0.00049;  // rounds to 0, a half would go away from zero
    gWalkSlope = 0.00425;      // 42.5 -> 43
    ASSERT_TRUE(InitExchange::CalibrationRecord(hex));
    EXPECT_EQ(hex.substr(0, 8), "0000002B");
    EXPECT_EQ(hex.substr(16, 8), "00000000");
    gJogSlope = 1e9;  // 1e13 does not fit 32 bits
    // A scaled value too large for 32 bits makes CalibrationRecord return false.
    EXPECT_FALSE(InitExchange::CalibrationRecord(hex));
    // The globals are shared by every test, so the standard set is restored before leaving.
    ResetMainState();
}

// The clock stands at second 51 of 10:15, so every rebuilt start falls two minutes on, at 10:17,
// unless a test moves the clock.
class InitExchangeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetMainState();
        gDeviceType = 1;
        values.setEpoch(60);
        // The start date is midnight of the clock's own day, so any later move of the date comes
        // from the exchange.
        values.SetStartDate(VbDate::FromQDateTime(QDateTime(clock.Now().date(), QTime(0, 0))));
        values.SetDelayBeforeStart(60);
        values.setSubjectName("Doe, Jane");
        values.setMass(150);
        values.setStride(65);
        values.setSubjectAge(46);
        values.setEmergencyContact("5551234567");
        init.Start(&values);
    }
    // Waiter ticks every 10 ms until something other than Wait comes, or `maxMs` pass.
    Next WaitFor(uint32_t maxMs) {
        // Each pass advances the clock before it ticks, so the waiter always sees time move. The
        // bound lets two ticks past maxMs run before the loop gives up with Wait.
        for (uint32_t t = 0; t <= maxMs + 20; t += 10) {
            clock.Advance(10);
            const Next n = init.WaiterTick();
            if (n != Next::Wait) return n;
        }
        return Next::Wait;
    }
    // Sends the step, lets the device answer, and returns what the waiter says.
    Next Step(const std::string& answer) {
        init.WorkerTick();
        // An empty answer leaves the device silent, which the time-out cases use.
        if (!answer.empty()) dev.Arrive(answer);
        // 100 ms lies far below the time-outs used here, so a matching answer is seen long before
        // any failure.
        return WaitFor(100);
    }

    ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 15, 51))};
    ScriptedLink dev;
    RecordingView view;
    clsInitialize values;
    InitExchange init{dev.link, view};
};

TEST_F(InitExchangeTest, RunsEveryStepAndSendsTheCalibrationValuesLast) {
    EXPECT_EQ(Step("45"), Next::Worker);
    EXPECT_EQ(dev.LastSent(), "45");
    EXPECT_EQ(view.statuses.front(), "Initializing...");

    // A 45 reply to the record hands over to the calibration write instead of going on to the
    // worker.
    EXPECT_EQ(Step("45"), Next::StartHree);
    // The record was rebuilt with the start two minutes on (second 51).
    EXPECT_EQ(dev.LastSent(), init.InitRecord());
    EXPECT_EQ(init.InitRecord().size(), 76u);
    EXPECT_EQ(values.startTime().ToQDateTime().time(), QTime(10, 17));
    // Whole seconds: the clock moved 10 ms while step 1 was answered.
    EXPECT_EQ(values.DelayBeforeStart(), 68);

    // The exchange goes on only after the calibration write hands back. Step three then sends 93,
    // and an AA reply accepts the values.
    init.HreeHandedBack();
    EXPECT_EQ(Step("AA"), Next::Worker);
    EXPECT_EQ(dev.LastSent(), "93");
    EXPECT_EQ(view.statuses.back(), "Sending Calibration Data...");

    // The record is sent last; its 93 reply ends on the end screen with the bar full.
    EXPECT_EQ(Step("93"), Next::EndScreen);
    EXPECT_EQ(dev.LastSent(), "0000002A0000005AFFFFFCE00000000000000000");
    EXPECT_EQ(view.value, 100);
}

TEST_F(InitExchangeTest, DeclinedCalibrationValuesEndInitializedWithoutTheRecord) {
    Step("45");
    Step("45");
    init.HreeHandedBack();
    const size_t sends = dev.Sent().size();
    // A 93 reply to step three, in place of AA, declines the values and goes straight to the end
    // screen.
    EXPECT_EQ(Step("93"), Next::EndScreen);
    EXPECT_EQ(dev.Sent().size(), sends + 1);  // only "93"
}

TEST_F(InitExchangeTest, EachStepFailsOnlyAfterItsOwnTimeOut) {
    struct Case {
        int answered;  // steps answered before the silent one
        uint32_t timeout;
    } cases[] = {{0, 50000}, {1, 10000}, {3, 6000}};
    for (const auto& c : cases) {
        init.Start(&values);
        const char* answers[] = {"45", "45", "AA"};
        for (int i = 0; i < c.answered; ++i) {
            if (i == 2) init.HreeHandedBack();
            Step(answers[i]);
        }
        if (c.answered == 2 || c.answered == 3) init.HreeHandedBack();
        init.WorkerTick();
        // Silent until just at the limit: still waiting.
        clock.Advance(c.timeout);
        EXPECT_EQ(init.WaiterTick(), Next::Wait) << c.timeout;
        clock.Advance(1);
        EXPECT_EQ(init.WaiterTick(), Next::FailureScreen) << c.timeout;
    }
}

// A doubled echo is not taken as the single reply, so the step runs out its time-out.
TEST_F(InitExchangeTest, ARepeatedOrLongerReplyNeverMatches) {
    init.WorkerTick();
    dev.Arrive("4545");
    clock.Advance(InitExchange::kAttentionTimeoutMs + 1);
    EXPECT_EQ(init.WaiterTick(), Next::FailureScreen);
}

TEST_F(InitExchangeTest, StepFourKeepsTheTimeOutOfStepThreeFromItsOwnSend) {
    Step("45");
    Step("45");
    init.HreeHandedBack();
    Step("AA");
    init.WorkerTick();  // the calibration record
    // The record's send keeps kCalibrationTimeoutMs, timed from that send and not from step
    // three's.
    EXPECT_EQ(init.Timeout(), InitExchange::kCalibrationTimeoutMs);
    clock.Advance(InitExchange::kCalibrationTimeoutMs);
    EXPECT_EQ(init.WaiterTick(), Next::Wait);
    clock.Advance(1);
    EXPECT_EQ(init.WaiterTick(), Next::FailureScreen);
}

TEST_F(InitExchangeTest, ALateDeclineIsATimeOutOnly) {
    Step("45");
    Step("45");
    init.HreeHandedBack();
    init.WorkerTick();
    clock.Advance(InitExchange::kCalibrationTimeoutMs + 1);
    // The decline lands only after the limit has passed, so the tick reports failure rather than
    // the end screen.
    dev.Arrive("93");
    EXPECT_EQ(init.WaiterTick(), Next::FailureScreen);
}

TEST_F(InitExchangeTest, AStartPastMidnightMovesTheStartDate) {
    clock.SetNow(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 20)));
    values.SetStartDate(VbDate::FromQDateTime(QDateTime(QDate(2026, 12, 14), QTime(0, 0))));
    Step("45");
    Step("45");
    EXPECT_EQ(values.StartDate().ToQDateTime().date(), QDate(2026, 12, 15));
    EXPECT_EQ(values.startTime().ToQDateTime().time(), QTime(0, 0));
    // 00:00 of the next day less 23:59:20.01 is 39.99 s, cut to whole seconds in the same way as
    // the 68 above.
    EXPECT_EQ(values.DelayBeforeStart(), 39);  // 39.99 s
}
