// The device user record, the test that the device holds the user, and the "67" exchange.
#include <gtest/gtest.h>

#include "common/Utils.h"
#include "device/ReportStatus.h"
#include "mainwindow/DeviceUserRecord.h"
#include "platform/Locale.h"
#include "tests/mainwindow/ScriptedLink.h"

using namespace mainwindow;

namespace {

// The date is fixed, so the "born today" and "born tomorrow" cases and the built record do not
// depend on the day the tests run.
const QDate kToday(2026, 3, 14);

// Every field here passes the record's checks, so each table case below changes one field and
// fails or passes on that change alone.
DeviceUserFields JaneDoe() {
    DeviceUserFields f;
    f.firstName = "Jane";
    f.lastName = "Doe";
    f.dateOfBirth = "3/7/1975";
    f.weight = "154";
    f.height = "70";
    f.female = true;
    f.emergencyContact = "555-123-4567";
    f.raceIndex = 3;  // "White / Caucasian"
    return f;
}

// The expected record as hex text. The name fills the first 64 characters (see the check after the
// table), and the weight and height sit at offset 88.
const char* const kJaneDoeRecord =
    "446F652C204A616E65"
    "2020202020202020202020202020202020202020202020"
    "0200"
    "35353531323334353637"
    "009A46030707B7";

// The locale is pinned to US English so that dates such as "3/14/2026" parse month first. TearDown
// puts the locale back so that other suites are unaffected.
class UserRecordTest : public ::testing::Test {
protected:
    void SetUp() override { platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { platform::ResetLocale(); }
};

}  // namespace

TEST_F(UserRecordTest, JaneDoeGivesTheKnownRecord) {
    std::optional<std::string> r = BuildDeviceUserRecord(JaneDoe(), kToday);
    ASSERT_TRUE(r);
    EXPECT_EQ(*r, kJaneDoeRecord);
    // Two hex characters per byte, so 102 characters make a 51-byte record.
    EXPECT_EQ(r->size(), 102u);
}

// 70 kg is about 154.3 lb and 177.8 cm is exactly 70 in. Both round to the same bytes as the
// imperial record.
TEST_F(UserRecordTest, MetricFieldsAreSentInPoundsAndInches) {
    DeviceUserFields f = JaneDoe();
    f.metric = true;
    f.weight = "70";
    f.height = "177.8";
    std::optional<std::string> r = BuildDeviceUserRecord(f, kToday);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->substr(88, 6), "009A46");  // 154 lb, 70 in
}

// Each case holds the limits either side of a boundary. Height must fit one byte, so 255 in is
// sent and 256 in is not; 300 cm is about 118.1 in, so it is sent. Weight must fit two bytes, so
// 65536 lb is refused. The name "Last, First" may reach 32 characters: 24 + 2 + 6 = 32 is sent,
// and 33 is not.
TEST_F(UserRecordTest, EveryFailedConditionSendsNothing) {
    struct Case {
        const char* what;
        void (*change)(DeviceUserFields&);
        bool sent;
    } cases[] = {
        {"height 0", [](DeviceUserFields& f) { f.height = "0"; }, false},
        {"height 301", [](DeviceUserFields& f) { f.height = "301"; }, false},
        {"height 255 in", [](DeviceUserFields& f) { f.height = "255"; }, true},
        {"height 256 in would wrap in its byte", [](DeviceUserFields& f) { f.height = "256"; }, false},
        {"height 300 cm is 118 in", [](DeviceUserFields& f) { f.metric = true; f.height = "300"; f.weight = "70"; }, true},
        {"height not a number", [](DeviceUserFields& f) { f.height = "tall"; }, false},
        {"weight 0.4 rounds to 0", [](DeviceUserFields& f) { f.weight = "0.4"; }, false},
        {"weight 65536 lb would wrap", [](DeviceUserFields& f) { f.weight = "65536"; }, false},
        {"weight empty", [](DeviceUserFields& f) { f.weight = ""; }, false},
        {"name of 32", [](DeviceUserFields& f) { f.lastName = std::string(24, 'L'); f.firstName = "Abcdef"; }, true},
        {"name of 33", [](DeviceUserFields& f) { f.lastName = std::string(25, 'L'); f.firstName = "Abcdef"; }, false},
        {"no gender", [](DeviceUserFields& f) { f.female = false; }, false},
        {"nine digits", [](DeviceUserFields& f) { f.emergencyContact = "555-123-456"; }, false},
        {"eleven digits", [](DeviceUserFields& f) { f.emergencyContact = "1-555-123-4567"; }, false},
        {"no race", [](DeviceUserFields& f) { f.raceIndex = 0; }, false},
        {"born today", [](DeviceUserFields& f) { f.dateOfBirth = "3/14/2026"; }, true},
        {"born tomorrow", [](DeviceUserFields& f) { f.dateOfBirth = "3/15/2026"; }, false},
        {"no date", [](DeviceUserFields& f) { f.dateOfBirth = "soon"; }, false},
    };
    // Each case starts from a fresh copy so that no change carries over. The trace names the case
    // that fails.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceUserFields f = JaneDoe();
        c.change(f);
        EXPECT_EQ(BuildDeviceUserRecord(f, kToday).has_value(), c.sent);
    }
    // A 32-character name fills all 64 hex characters with no padding after it.
    DeviceUserFields f = JaneDoe();
    f.lastName = std::string(24, 'L');
    f.firstName = "Abcdef";
    EXPECT_EQ(BuildDeviceUserRecord(f, kToday)->substr(0, 64), modFunc::StringToHex(std::string(24, 'L') + ", Abcdef"));
}

TEST_F(UserRecordTest, TheDeviceHoldsTheUserOnlyWithAKeepingFirmwareAndTheSameNameAndBirth) {
    clsReportStatus s;
    // The stored name is padded with spaces, yet it still matches "Doe, Jane" for the releases
    // that hold it.
    s.SubjectName = "  Doe, Jane      ";
    s.SubjectBirthMonth = 3;
    s.SubjectBirthDay = 7;
    s.SubjectBirthYear = 1975;
    struct Case {
        ReleaseTriple release;
        bool holds;
    } cases[] = {{{2, 9, 0}, false}, {{3, 0, 5}, false}, {{4, 0, 0}, false}, {{3, 1, 0}, true}, {{5, 2, 1}, true}};
    for (const Case& c : cases) {
        // The trace shows the release as digits, for example {3, 1, 0} as 310.
        SCOPED_TRACE(c.release.R1 * 100 + c.release.R2 * 10 + c.release.R3);
        EXPECT_EQ(DeviceHoldsUser(c.release, s, JaneDoe()), c.holds);
    }
    // With a release that holds, each of these makes the result false: an empty birth date, a
    // first name differing only in case, and a different birth day.
    const ReleaseTriple keeps{3, 1, 0};
    DeviceUserFields f = JaneDoe();
    f.dateOfBirth = "";
    EXPECT_FALSE(DeviceHoldsUser(keeps, s, f));
    f = JaneDoe();
    f.firstName = "jane";
    EXPECT_FALSE(DeviceHoldsUser(keeps, s, f));
    s.SubjectBirthDay = 8;
    EXPECT_FALSE(DeviceHoldsUser(keeps, s, JaneDoe()));
}

class UserDataExchangeTest : public LinkTest {};

// "67" is sent and echoed, then the record is sent and answered by a second "67". After that the
// port must be closed.
TEST_F(UserDataExchangeTest, SendsTheRecordBetweenTheTwoEchoesAndClosesThePort) {
    port.On("67", "67");
    port.On(kJaneDoeRecord, "67");
    UserDataExchange m(*uart, kJaneDoeRecord);
    EXPECT_EQ(Run(m).state, exchange::StepState::Succeeded);
    EXPECT_EQ(port.sent, (std::vector<std::string>{"67", kJaneDoeRecord}));
    EXPECT_FALSE(port.PortOpen());
}

// With no echo at all, only "67" goes out and the reply timeout ends the wait. With the command
// echoed but the record unanswered, both go out and the record timeout ends it. In both cases the
// exchange fails with no message.
TEST_F(UserDataExchangeTest, ASilentMonitorEndsEachWaitAfterItsTimeOut) {
    struct Case {
        bool echoesCommand;
        uint32_t timeoutMs;
        std::string sent;
    } cases[] = {{false, kUserDataReplyTimeoutMs, "67"},
                 {true, kUserDataRecordTimeoutMs, std::string("67") + kJaneDoeRecord}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.timeoutMs);
        port.Reset();
        if (c.echoesCommand) port.On("67", "67");
        UserDataExchange m(*uart, kJaneDoeRecord);
        const uint32_t start = clock.Tick();
        exchange::StepOutcome out = Run(m);
        EXPECT_EQ(out.state, exchange::StepState::Failed);
        EXPECT_TRUE(out.message.empty());  // silent
        // The elapsed time must pass the timeout but stay within 100 ms of it, so the wait ends
        // neither early nor long after.
        EXPECT_GT(clock.Tick() - start, c.timeoutMs);
        EXPECT_LT(clock.Tick() - start, c.timeoutMs + 100);
        std::string sent;
        for (const std::string& s : port.sent) sent += s;
        EXPECT_EQ(sent, c.sent);
        EXPECT_FALSE(port.PortOpen());
    }
}

// A reply other than "67" neither fails nor advances the exchange. The late "67" moves it on to
// step 3 while it keeps running.
TEST_F(UserDataExchangeTest, AnotherReplyKeepsItWaiting) {
    port.On("67", "AA");
    UserDataExchange m(*uart, kJaneDoeRecord);
    m.Tick();
    clock.Advance(10);
    EXPECT_TRUE(m.Tick().running());
    port.Arrive("67");
    clock.Advance(10);
    EXPECT_TRUE(m.Tick().running());
    EXPECT_EQ(m.Step(), 3);
}
