// The two machines that follow the upload of a heart-rate monitor's recording: the reset
// with its clock frame, and the calibration write; on a manual clock and a scripted link.
#include <gtest/gtest.h>

#include "common/HexCodec.h"
#include "common/Log.h"
#include "exchange/HreeWriteMachine.h"
#include "exchange/ResetMachine.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/ScriptedLink.h"
#include "tests/support/ManualClock.h"

using exchange::HreeEnd;
using exchange::HreeValues;
using exchange::HreeWriteMachine;
using exchange::ResetMachine;
using exchange::StepState;
using movanta::test::ManualClock;
using movanta::test::ScriptedLink;

// Fixture for the machine tests. The machines' time limits follow clock, as the timeout tests show
// by moving it with Advance. dev is the scripted device whose link each machine is built on.
class MachineTest : public DeviceTest {
protected:
    // Ticks every 10 ms until the machine ends or `maxMs` have passed.
    template <class M>
    exchange::StepOutcome RunFor(M& m, uint32_t maxMs) {
        // Ticks at elapsed 0, 10, ... up to maxMs and advances the clock only after each tick, so
        // a limit of 25000 gives 2501 ticks, the last one at exactly 25000 ms. It returns the
        // first outcome that is no longer running; if none stops, it returns the last running one.
        exchange::StepOutcome out;
        for (uint32_t t = 0; t <= maxMs; t += 10) {
            out = m.Tick();
            if (!out.running()) return out;
            clock.Advance(10);
        }
        return out;
    }
    // Starts at the now of the ResetClockFrame case with 40 s. A reset started before the clock
    // moves a whole second therefore sends that case's frame.
    ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(14, 5, 20))};
    ScriptedLink dev;
};

// Going by the cases, releases from 4.1.0 up send AA and ask for the clock, and earlier ones send
// 43. The third number does not lift 4.0.9 over that line, and 6.0.0 shows there is no upper end.
TEST(ResetCommand, NewerFirmwareAsksForTheClock) {
    struct Case {
        ReleaseTriple r;
        const char* command;
    } cases[] = {{{4, 0, 9}, "43"}, {{4, 1, 0}, "AA"}, {{5, 0, 0}, "AA"}, {{3, 9, 9}, "43"}, {{6, 0, 0}, "AA"}};
    for (const auto& c : cases) EXPECT_EQ(ResetMachine::ResetCommand(c.r), c.command) << c.r.R1 << "." << c.r.R2;
}

// Each case pairs a local time with the frame the machine sends. The start is the next full minute
// unless fewer than 10 s would remain. Second 50 leaves exactly 10 s and keeps the next minute,
// while second 51 would leave 9 s and moves on to the minute after, 69 s away.
TEST(ResetClockFrame, StartsAtTheNextFullMinuteWithTenSecondsAtLeast) {
    struct Case {
        QDateTime now;
        const char* frame;
    } cases[] = {
        // start 14:06, 14 Dec 26, 40 s, now 14:05:20
        {QDateTime(QDate(2026, 12, 14), QTime(14, 5, 20)), "0E060C0E1A0000280E0514"},
        // second 51: the minute after next, 69 s
        {QDateTime(QDate(2026, 12, 14), QTime(14, 5, 51)), "0E070C0E1A0000450E0533"},
        // second 50: still the next minute, 10 s
        {QDateTime(QDate(2026, 12, 14), QTime(14, 5, 50)), "0E060C0E1A00000A0E0532"},
        // the start falls on the next day; the date stays today's
        {QDateTime(QDate(2026, 12, 31), QTime(23, 59, 30)), "00000C1F1A00001E173B1E"},
        // milliseconds do not count
        {QDateTime(QDate(2026, 12, 14), QTime(14, 5, 0, 999)), "0E060C0E1A00003C0E0500"},
    };
    for (const auto& c : cases) EXPECT_EQ(ResetMachine::ClockFrame(c.now), c.frame) << c.now.toString().toStdString();
}

TEST_F(MachineTest, ResetAnswersTheClockRequestAndEndsOnTheConfirmation) {
    ResetMachine m(dev.link);
    m.Start({5, 0, 0});
    EXPECT_EQ(dev.LastSent(), "AA");
    EXPECT_TRUE(m.Tick().running());
    // The device echoes AA as its clock request. On the next tick the machine answers with the
    // frame for the current time, still within second 20.
    dev.Arrive("AA");
    clock.Advance(10);
    EXPECT_TRUE(m.Tick().running());
    EXPECT_EQ(dev.LastSent(), "0E060C0E1A0000280E0514");
    // The confirmation in two reads.
    dev.Arrive("43");
    clock.Advance(10);
    // A 43 after the frame is the confirmation: it ends the reset with one frame counted.
    EXPECT_EQ(m.Tick().state, StepState::Succeeded);
    EXPECT_EQ(m.ClockFrames(), 1);
}

// The request arrives 15 s after Start and the frame goes out then, yet the limit stays at 20 s
// from Start. The machine is still running at 20000 ms and fails at 20001. Counted from the
// request, it would have run to 35 s.
TEST_F(MachineTest, ResetLimitCountsFromTheCommandNotFromTheClockRequest) {
    ResetMachine m(dev.link);
    m.Start({4, 1, 0});
    clock.Advance(15000);
    dev.Arrive("AA");
    EXPECT_TRUE(m.Tick().running());  // frame sent at 15 s
    clock.Advance(5000);
    EXPECT_TRUE(m.Tick().running());  // exactly 20 s: not yet over
    clock.Advance(1);
    auto out = m.Tick();
    EXPECT_EQ(out.state, StepState::Failed);
    EXPECT_EQ(out.message, "There was an error resetting the downloaded data");
    EXPECT_NE(Log().find("did not confirm the reset"), std::string::npos);
}

// Two confirmations read together as 4343 never match. Release 4.0.0 asks for no clock, so it runs
// past its 20 s limit within the 25 s of RunFor and fails with no frame sent.
TEST_F(MachineTest, ResetNeverMatchesTwoRepliesReadTogether) {
    ResetMachine m(dev.link);
    m.Start({4, 0, 0});
    EXPECT_EQ(dev.LastSent(), "43");
    dev.Arrive("4343");
    auto out = RunFor(m, 25000);
    EXPECT_EQ(out.state, StepState::Failed);
    EXPECT_EQ(m.ClockFrames(), 0);
}

// The payload is the ratio, baseline and maximum activity written in hex. Its check value is the
// eight-digit sum that GetHexSum8 gives for that hex, which each case below checks.
TEST(HreePayload, RatioBaselineAndMaximumActivityWithTheirCheckValue) {
    auto p = HreeWriteMachine::BuildPayload({0.1, 80, 3000});
    EXPECT_EQ(p.hex, "03E8500BB8");
    EXPECT_EQ(p.checkSum, "000001FE");
    EXPECT_TRUE(p.clamped.empty());
    // Values beyond their fields are held at the field's end, never wrapped, and said.
    struct Case {
        HreeValues v;
        const char* hex;
        size_t clamped;
    } cases[] = {
        {{6.5536, 80, 3000}, "FFFF500BB8", 1},
        {{-0.2, 300, 70000}, "0000FFFFFF", 3},
        {{0.00005, 79.5, 2999.5}, "0001500BB8", 0},  // halves away from zero
        {{std::nan(""), 80, 3000}, "0000500BB8", 1},
    };
    // The ratio field has four hex digits in steps of 0.0001, so 6.5536 is 65536, one over FFFF,
    // and is held at FFFF. -0.2 is held at 0000, and NaN gives 0000 and counts as clamped. 0.00005
    // is exactly half a step and rounds up to 0001 without being clamped.
    for (const auto& c : cases) {
        auto q = HreeWriteMachine::BuildPayload(c.v);
        EXPECT_EQ(q.hex, c.hex);
        EXPECT_EQ(q.clamped.size(), c.clamped) << c.hex;
        EXPECT_EQ(q.checkSum, modFunc::GetHexSum8(q.hex));
    }
}

// Runs the handshake to its end. 98 goes out and AA98 comes back in two reads; the length 00000005
// goes out and is echoed; AA and the payload go out and its check value comes back; AA goes out
// and six characters come back.
TEST_F(MachineTest, HreeWriteRunsItsEightSteps) {
    HreeWriteMachine m(dev.link);
    m.Start({0.1, 80, 3000}, HreeWriteMachine::kUploadTimeoutMs, false);
    EXPECT_TRUE(m.Tick().running());
    EXPECT_EQ(dev.LastSent(), "98");
    dev.Arrive("AA");
    EXPECT_TRUE(m.Tick().running());
    dev.Arrive("98");  // "AA" and "98" in two reads make "AA98"
    EXPECT_TRUE(m.Tick().running());
    // A further tick passes before the length goes out.
    EXPECT_TRUE(m.Tick().running());
    EXPECT_EQ(dev.LastSent(), "00000005");
    // The length is five: the bytes in the payload's ten hex digits.
    dev.Arrive("00000005");
    EXPECT_TRUE(m.Tick().running());
    EXPECT_TRUE(m.Tick().running());
    auto sent = dev.Sent();
    ASSERT_GE(sent.size(), 2u);
    EXPECT_EQ(sent[sent.size() - 2], "AA");
    EXPECT_EQ(sent.back(), "03E8500BB8");
    dev.Arrive("000001FE");
    EXPECT_TRUE(m.Tick().running());
    EXPECT_TRUE(m.Tick().running());
    EXPECT_EQ(dev.LastSent(), "AA");
    dev.Arrive("123456");  // any six characters
    EXPECT_EQ(m.Tick().state, StepState::Succeeded);
    EXPECT_EQ(m.End(), HreeEnd::Completed);
    EXPECT_NE(Log().find("Heart-rate energy calibration write: the device took the values"), std::string::npos);
}

// Replies are handed in only at steps 2, 4 and 6, and only once nothing is pending, so each one is
// read by the step that judges it. A decline after the first step sends no 55. Refusals after the
// length or the check value end with 55.
TEST_F(MachineTest, HreeWriteEndsOnceForEachRefusal) {
    struct Case {
        const char* name;
        std::vector<std::string> replies;  // one per judged step
        HreeEnd end;
        bool sends55;
    } cases[] = {
        {"declined", {"98"}, HreeEnd::Declined, false},
        {"length acknowledged with one byte more", {"AA98", "0000000500"}, HreeEnd::Refused, true},
        {"wrong check value", {"AA98", "00000005", "000001FF"}, HreeEnd::WrongCheck, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ScriptedLink d;
        HreeWriteMachine m(d.link);
        m.Start({0.1, 80, 3000}, HreeWriteMachine::kUploadTimeoutMs, false);
        size_t next = 0;
        exchange::StepOutcome out;
        for (int i = 0; i < 20 && (out = m.Tick()).running(); ++i) {
            if (next < c.replies.size() && (m.Step() == 2 || m.Step() == 4 || m.Step() == 6) &&
                d.control.pending.empty())
                d.Arrive(c.replies[next++]);
            clock.Advance(10);
        }
        EXPECT_EQ(out.state, StepState::Failed);
        EXPECT_EQ(m.End(), c.end);
        EXPECT_EQ(d.LastSent() == "55", c.sends55);
        // Ended once: a further tick sends nothing and logs nothing.
        const size_t writes = d.control.writes.size();
        const std::string log = Log();
        // Moving far past any limit checks that a timeout cannot end the machine a second time.
        clock.Advance(100000);
        EXPECT_FALSE(m.Tick().running());
        EXPECT_EQ(d.control.writes.size(), writes);
        EXPECT_EQ(Count(Log(), "Heart-rate energy calibration write: "), Count(log, "Heart-rate energy calibration write: "));
    }
}

// The limit restarts when 98 is sent. At exactly 80000 ms later, the upload limit here, the
// machine still runs; 10 ms after that it ends TimedOut with one log line.
TEST_F(MachineTest, HreeWriteTimesOutAfterItsLimitInEachStage) {
    HreeWriteMachine m(dev.link);
    m.Start({0.1, 80, 3000}, HreeWriteMachine::kUploadTimeoutMs, false);
    EXPECT_TRUE(m.Tick().running());  // "98" sent, clock restarted
    clock.Advance(80000);
    EXPECT_TRUE(m.Tick().running());  // exactly the limit
    clock.Advance(10);
    auto out = m.Tick();
    EXPECT_EQ(out.state, StepState::Failed);
    EXPECT_EQ(m.End(), HreeEnd::TimedOut);
    EXPECT_EQ(Count(Log(), "the device did not answer in time"), 1u);
}

TEST_F(MachineTest, HreeWriteInsideAnInitializationHandsBack) {
    HreeWriteMachine m(dev.link);
    // With the initialization limit and the last flag set, a fourth reply at step 8 ends the
    // machine HandedBack instead of Completed. The clock never moves in this loop, so no limit is
    // reached.
    m.Start({0.1, 80, 3000}, HreeWriteMachine::kInitTimeoutMs, true);
    const char* replies[] = {"AA98", "00000005", "000001FE", "AABBCC"};
    size_t next = 0;
    exchange::StepOutcome out;
    for (int i = 0; i < 20 && (out = m.Tick()).running(); ++i)
        if (next < 4 && (m.Step() == 2 || m.Step() == 4 || m.Step() == 6 || m.Step() == 8) && dev.control.pending.empty())
            dev.Arrive(replies[next++]);
    EXPECT_EQ(out.state, StepState::Succeeded);
    EXPECT_EQ(m.End(), HreeEnd::HandedBack);
}
