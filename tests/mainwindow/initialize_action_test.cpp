// The main window's Initialize action on a scripted main window: the fields turned into
// the record, the start of recording and its midnight rule, the data-loss question, and
// every way the device part ends, each giving the window back.
#include <gtest/gtest.h>

#include <functional>

#include "common/HexCodec.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "mainwindow/InitializeAction.h"
#include "platform/Locale.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedLink.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/DeviceModel.h"

using mainwindow::InitFocus;
using mainwindow::InitializeAction;
using mainwindow::InitializeFields;
using platform::vbNo;

namespace {

// Fields that FillInitializeRecord accepts; each refusal case changes one of them, and
// ScriptedInitPort hands them out by default.
InitializeFields GoodFields() {
    InitializeFields f;
    f.lastName = "Doe";
    f.firstName = "Jane";
    f.height = "65";
    f.weight = "150";
    f.female = true;
    f.emergencyContact = "555-123-4567";
    f.dateOfBirth = "1/2/1980";
    f.raceIndex = 3;
    return f;
}

// Stands in for the main window: every query answers from a public field set before the action
// runs, and every command only counts or records what it was given, so a test reads back which
// steps the action took and in what state.
class ScriptedInitPort : public mainwindow::InitializeActionPort {
public:
    bool DeviceBusy() const override { return busyElsewhere; }
    bool UnsavedEdits() const override { return unsaved; }
    void SaveEdits() override {
        ++saves;
        if (onSave) onSave();
    }
    bool ValidationFailed() const override { return validationFailed; }
    InitializeFields Fields() const override { return fields; }
    void ShowNames(const std::string& last, const std::string& first) override { shownNames = last + "|" + first; }
    void Focus(InitFocus box) override { focus = box; }
    void CloseMainPort() override { ++portCloses; }
    void ShowDeviceBusy() override { busy = true; }
    void SetInitializing(bool on) override {
        initializing = on;
        if (on) everInitializing = true;
    }
    int CountBridgePorts() override { return ports; }
    // The aliasing constructor returns a pointer to the link inside the scripted device that
    // shares ownership of the whole ScriptedLink, so `dev` stays valid for ExpectGivenBack's port
    // check after the action drops its copy.
    std::shared_ptr<UARTComm> NewLink() override {
        dev = std::make_shared<movanta::test::ScriptedLink>();
        return std::shared_ptr<UARTComm>(dev, &dev->link);
    }
    // The link is ignored: the reply and the success flag come from statusReply and statusOk, and
    // each call is counted.
    bool ReadStatus(UARTComm&, std::string& reply) override {
        ++statusReads;
        reply = statusReply;
        return statusOk;
    }
    // Snapshots polling and initializing at the moment of the call, so a test can prove the
    // polling was stopped and the initializing state set for the exchange; with exchangeThrows it
    // throws, which the action must report as an error and still give the window back.
    void RunInitExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm> link,
                         std::shared_ptr<clsInitialize> values) override {
        ++exchanges;
        exchangeStatus = status;
        exchangeValues = values;
        pollingDuringExchange = polling;
        initializingDuringExchange = initializing;
        EXPECT_TRUE(link);
        if (exchangeThrows) throw std::runtime_error("the window failed");
    }
    void SetPollingEnabled(bool on) override { polling = on; }
    void ChangeCurrentStatus(const std::string& text) override { step = "Current Step: " + text; }

    // The first group sets the answers, the rest record what the action did; polling starts true
    // as the window's polling does, and pollingDuringExchange starts true so that only a real call
    // can turn it false.
    bool busyElsewhere = false, unsaved = false, validationFailed = false, statusOk = true, exchangeThrows = false;
    bool busy = false, initializing = false, everInitializing = false, polling = true;
    bool pollingDuringExchange = true, initializingDuringExchange = false;
    // One bridge port is the only count that goes on; zero or two end in the communication error.
    int saves = 0, portCloses = 0, statusReads = 0, exchanges = 0, ports = 1;
    InitFocus focus = InitFocus::None;
    InitializeFields fields = GoodFields();
    std::string statusReply, step, shownNames;
    std::function<void()> onSave;
    std::shared_ptr<clsReportStatus> exchangeStatus;
    std::shared_ptr<clsInitialize> exchangeValues;
    std::shared_ptr<movanta::test::ScriptedLink> dev;
};

// Each test starts with a US English locale, reset in TearDown, device type 2, no abort, and a
// sample type 2 monitor whose battery reading of 2765 passes the battery check and whose address
// pointer of 0 keeps the data-loss question from being asked; its status record is the scripted
// reply.
class InitializeActionTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gDeviceType = 2;
        gAbortFlag = 0;
        model = movanta::sim::SampleModel(2);
        model.status.batteryRaw = 2765;
        model.status.addressPointer = 0;  // nothing recorded since the last initialization
        port.statusReply = Status();
    }
    void TearDown() override {
        platform::ResetLocale();
        ExchangeTest::TearDown();
    }
    // The status reply as the device sends it: the model's status record hex-encoded, rebuilt from
    // the current model on each call.
    std::string Status() const { return modFunc::StringToHex(movanta::sim::BuildStatusRecord(model)); }
    // The polling's last status read, as the data-loss question sees it.
    void PolledStatus(uint32_t addressPointer, const std::string& subject) {
        // A copy, so the fixture's model and the scripted fresh reply stay as they were; only
        // main's polled status changes, and the ASSERT ends just this helper if the record fails
        // to decode.
        movanta::sim::DeviceModel m = model;
        m.status.addressPointer = addressPointer;
        m.status.subjectName = subject;
        main.m_objReportStatus = std::make_shared<clsReportStatus>();
        ASSERT_TRUE(main.m_objReportStatus->ProcessReportData(modFunc::StringToHex(movanta::sim::BuildStatusRecord(m))));
    }
    // Every end of the action gives the window back.
    void ExpectGivenBack() const {
        EXPECT_FALSE(port.initializing);
        EXPECT_TRUE(port.polling);
        EXPECT_EQ(gAbortFlag, 0);
        EXPECT_GE(port.portCloses, 1);
        // `dev` is null when the action never made a link; otherwise its control must show the
        // port closed.
        EXPECT_FALSE(port.dev && port.dev->control.PortOpen());
    }

    // platform::Now() reads this clock: 10:15:20 puts the start at 10:16:00 with a 40 s delay, and
    // 2026-12-14 makes the 1/2/1980 birth date age 46.
    movanta::test::ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 15, 20))};
    movanta::sim::DeviceModel model;
    ScriptedInitPort port;
    // Declared after port, so the port exists when the action is built on it; members are
    // constructed in declaration order.
    InitializeAction action{port};
};

}  // namespace

// The start is the next whole minute when it is at least 20 s away, else the minute after:
// 10:15:40 gives 10:16 with 20 s, 10:15:41 would leave 19 s and so gives 10:17 with 79 s, and
// 23:59:59 skips 0:00 for 0:01, 61 s away. nextDay marks a start that rolled past midnight; a
// start of 0:01 from 0:00:00 is the same day.
TEST(InitializeStartTest, TheNextMinuteOrTheOneAfterAndNeverPastMidnight) {
    struct Case {
        QTime now;
        QTime start;
        int64_t delay;
        bool nextDay;
    } cases[] = {
        {QTime(10, 15, 40), QTime(10, 16), 20, false}, {QTime(10, 15, 41), QTime(10, 17), 79, false},
        {QTime(10, 15, 0), QTime(10, 16), 60, false},  {QTime(23, 58, 40), QTime(23, 59), 20, false},
        {QTime(23, 58, 41), QTime(0, 0), 79, true},    {QTime(23, 59, 0), QTime(0, 0), 60, true},
        {QTime(23, 59, 59), QTime(0, 1), 61, true},    {QTime(0, 0, 0), QTime(0, 1), 60, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.now.toString().toStdString());
        const auto s = mainwindow::StartOfRecording(QDateTime(QDate(2026, 12, 14), c.now));
        EXPECT_EQ(s.start.time(), c.start);
        EXPECT_EQ(s.delaySeconds, c.delay);
        EXPECT_EQ(s.nextDay, c.nextDay);
    }
}

// Each case changes one field of GoodFields; an empty prompt means the record is accepted. The
// name limit counts last name, ", " and first name together: 10 + 2 + 4 is 16, the type 1 maximum,
// and 20 + 2 + 10 is 32 for type 2. A height of 300 is accepted in centimetres but refused in
// inches, with a message of its own.
TEST_F(InitializeActionTest, EachRefusedFieldHasItsMessageAndFocus) {
    struct Case {
        const char* name;
        int deviceType;
        std::function<void(InitializeFields&)> change;
        const char* prompt;  // "" passes
        InitFocus focus;
    } cases[] = {
        {"height 1", 2, [](InitializeFields& f) { f.height = "1"; }, "", InitFocus::None},
        {"height 300", 2, [](InitializeFields& f) { f.height = "300"; f.metric = true; }, "", InitFocus::None},
        {"height 0.9", 2, [](InitializeFields& f) { f.height = "0.9"; }, "Please enter Valid Height.", InitFocus::Height},
        {"height 300.5", 2, [](InitializeFields& f) { f.height = "300.5"; }, "Please enter Valid Height.",
         InitFocus::Height},
        {"height no number", 2, [](InitializeFields& f) { f.height = "tall"; }, "Please enter Valid Height.",
         InitFocus::Height},
        {"height 300 inches is no stride", 2, [](InitializeFields& f) { f.height = "300"; },
         "Please enter valid Subject Height.", InitFocus::Height},
        {"weight 0.4", 2, [](InitializeFields& f) { f.weight = "0.4"; }, "Please enter Valid Subject Weight.",
         InitFocus::Weight},
        {"weight 0.6", 2, [](InitializeFields& f) { f.weight = "0.6"; }, "", InitFocus::None},
        {"weight over 1000 pounds", 2, [](InitializeFields& f) { f.weight = "1001"; },
         "Please enter valid Subject Weight.", InitFocus::Weight},
        {"type 1 name of 16", 1, [](InitializeFields& f) { f.lastName = "Abcdefghij"; f.firstName = "Abcd"; }, "",
         InitFocus::None},
        {"type 1 name of 17", 1, [](InitializeFields& f) { f.lastName = "Abcdefghijk"; f.firstName = "Abcd"; },
         "Maximum size of Subject Name is 16 characters.", InitFocus::LastName},
        {"type 2 name of 32", 2,
         [](InitializeFields& f) { f.lastName = std::string(20, 'a'); f.firstName = std::string(10, 'b'); }, "",
         InitFocus::None},
        {"type 2 name of 33", 2,
         [](InitializeFields& f) { f.lastName = std::string(21, 'a'); f.firstName = std::string(10, 'b'); },
         "Maximum size of Subject Name is 32 characters.", InitFocus::LastName},
        {"a letter the code page lacks", 2, [](InitializeFields& f) { f.namesFit = false; },
         "The name holds letters the device cannot store.", InitFocus::LastName},
        {"no gender", 2, [](InitializeFields& f) { f.female = false; }, "Please select a gender.", InitFocus::None},
        {"contact with brackets", 2, [](InitializeFields& f) { f.emergencyContact = "(555) 123-4567"; }, "",
         InitFocus::None},
        {"contact of 7 digits", 2, [](InitializeFields& f) { f.emergencyContact = "123-4567"; },
         "Please enter a 10 digit emergency contact phone number.", InitFocus::EmergencyContact},
        {"no birth date", 2, [](InitializeFields& f) { f.dateOfBirth.clear(); }, "Please enter a valid birth date.",
         InitFocus::DateOfBirth},
        {"born in the future", 2, [](InitializeFields& f) { f.dateOfBirth = "1/2/2030"; },
         "Please enter a valid birth date.", InitFocus::DateOfBirth},
        {"empty race entry", 2, [](InitializeFields& f) { f.raceIndex = 0; }, "Please select a race for this user.",
         InitFocus::Race},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // gDeviceType is global and set per case, since the name limit depends on it.
        gDeviceType = c.deviceType;
        dialogs.shown.clear();
        InitializeFields f = GoodFields();
        c.change(f);
        clsInitialize values;
        values.setEpoch(60);
        // Returns nothing when the record is filled, or a refusal holding the prompt, title, style
        // and field to focus; platform::Now() is the fixture's clock, against which a 2030 birth
        // date lies in the future.
        const auto refusal = mainwindow::FillInitializeRecord(values, f, platform::Now());
        if (std::string(c.prompt).empty()) {
            // The streamed prompt is only evaluated when the expectation fails, which is exactly
            // when a refusal exists to dereference.
            EXPECT_FALSE(refusal) << refusal->prompt;
            continue;
        }
        ASSERT_TRUE(refusal);
        EXPECT_EQ(refusal->prompt, c.prompt);
        EXPECT_EQ(refusal->focus, c.focus);
        EXPECT_FALSE(refusal->silent);
        // Only the name-limit prompts start with "Maximum"; they use the application title and OK
        // only, every other refusal "Invalid Input" with an exclamation.
        const bool nameLimit = std::string(c.prompt).rfind("Maximum", 0) == 0;
        EXPECT_EQ(refusal->title, nameLimit ? platform::AppTitle() : "Invalid Input");
        EXPECT_EQ(refusal->style, nameLimit ? platform::vbOKOnly : platform::vbExclamation);
    }
}

// Metric input is converted to the record's pounds and inches and rounded: 70 kg is 154.3 pounds,
// stored as 154, and 180 cm is 70.9 inches, stored as a stride of 71.
TEST_F(InitializeActionTest, TheRecordCarriesTheUserTheStartAndTheFamilysModes) {
    InitializeFields f = GoodFields();
    f.metric = true;
    f.weight = "70";
    f.height = "180";
    f.male = true;
    f.female = false;
    f.lastName = "O'Neil";
    clsInitialize values;
    values.setEpoch(60);
    ASSERT_FALSE(mainwindow::FillInitializeRecord(values, f, platform::Now()));
    EXPECT_EQ(values.Mass(), 154);   // 154.3 pounds
    EXPECT_EQ(values.Stride(), 71);  // 70.9 inches
    // f is taken by reference and rewritten with the apostrophe removed, so the box can show the
    // name the record holds.
    EXPECT_EQ(f.lastName, "ONeil");  // the box shows the cleaned name
    // The name is "Last, First" padded with spaces to 32 characters, the type 2 limit: 11
    // characters plus 21 spaces.
    EXPECT_EQ(values.SubjectName(), "ONeil, Jane" + std::string(21, ' '));
    EXPECT_EQ(values.EmergencyContact(), "5551234567");
    EXPECT_EQ(values.SubjectAge(), 46);
    EXPECT_EQ(values.DelayBeforeStart(), 40);  // 10:15:20 to 10:16:00
    EXPECT_EQ(values.StartDate().ToQDateTime().date(), QDate(2026, 12, 14));
    values.SetStartTime(10, 16);
    const std::string hex = values.GetInitializeDataInHex();
    // 154 hex characters, 77 bytes, for type 2; types 1, 3 and 4 give 76 characters.
    ASSERT_EQ(hex.size(), 154u);
    // Epoch, delay, activity, steps, heart rate, display; gender male; birth 1/2/1980; race 2.
    EXPECT_EQ(hex.substr(0, 16), "3C00002801010101");
    EXPECT_EQ(hex.substr(120, 2), "01");
    EXPECT_EQ(hex.substr(144, 10), "010207BC02");

    // Light for the sleep monitor, neither light nor heart rate for types 1 and 4.
    for (int type : {1, 3, 4}) {
        SCOPED_TRACE(type);
        gDeviceType = type;
        InitializeFields g = GoodFields();
        clsInitialize v;
        v.setEpoch(60);
        ASSERT_FALSE(mainwindow::FillInitializeRecord(v, g, platform::Now()));
        const std::string r = v.GetInitializeDataInHex();
        ASSERT_EQ(r.size(), 76u);
        EXPECT_EQ(r.substr(8, 8), type == 3 ? "01010002" : "01010000");
    }
}

// Unsaved edits are saved once first, and "Doe!" is shown as "Doe"; the exchange gets the action's
// own record and the status from the fresh read (battery 2765), and main's link is the action's
// link.
TEST_F(InitializeActionTest, AGoodActionHandsTheRecordAndTheFreshStatusToTheExchangeWindow) {
    port.unsaved = true;
    port.fields.lastName = "Doe!";
    action.cmdAction_Click();
    // The streamed first prompt is only evaluated on failure, when the list is not empty.
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    EXPECT_EQ(port.saves, 1);
    EXPECT_EQ(port.shownNames, "Doe|Jane");
    ASSERT_EQ(port.exchanges, 1);
    EXPECT_EQ(port.exchangeValues, action.objInitialize());
    EXPECT_EQ(port.exchangeStatus->BatteryLevel, 2765);
    EXPECT_EQ(main.m_UART, action.Link());
    EXPECT_FALSE(port.pollingDuringExchange);
    EXPECT_TRUE(port.initializingDuringExchange);
    EXPECT_EQ(port.step, "Current Step: Idle");
    ExpectGivenBack();
}

// The initialization writes every field of the record anew: whatever the old ones hold (a
// field the monitor never wrote reads FF, a start month 13), the fresh status is taken and
// the record reaches the exchange window.
TEST_F(InitializeActionTest, OldFieldsOfAnyValueDoNotStopTheInitialization) {
    model.status.calMonth = model.status.calDay = model.status.calYear = 0xFF;
    model.status.stopHour = model.status.stopMinute = 0xFF;
    model.status.startMonth = 13;
    model.status.birthMonth = 0xFF;
    // The reply is rebuilt because SetUp built it from the model before these fields changed.
    port.statusReply = Status();
    action.cmdAction_Click();
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    ASSERT_EQ(port.exchanges, 1);
    EXPECT_EQ(port.exchangeStatus->BatteryLevel, 2765);
    ExpectGivenBack();
}

// A No answer leaves every counter at zero, so the question comes before saving, closing the port
// or reading the status.
TEST_F(InitializeActionTest, TheDataLossQuestionGuardsAnUnsentRecording) {
    // Data on the device: asked, and No leaves everything as it was.
    PolledStatus(4096, "Doe, Jane");
    dialogs.Answer(vbNo);
    action.cmdAction_Click();
    ASSERT_EQ(dialogs.Prompts(),
              std::vector<std::string>{"Initializing the device will delete any data that has not been uploaded.  Continue?"});
    EXPECT_EQ(dialogs.shown[0].style, platform::vbYesNo);
    EXPECT_EQ(port.saves + port.portCloses + port.statusReads + port.exchanges, 0);
    EXPECT_FALSE(port.busy);
    EXPECT_FALSE(action.objInitialize());

    // Nothing recorded, or never initialized: not asked.
    for (auto [pointer, subject] : {std::pair<uint32_t, const char*>{0, "Doe, Jane"}, {4096, "Not Initialized"}}) {
        dialogs.shown.clear();
        PolledStatus(pointer, subject);
        action.cmdAction_Click();
        EXPECT_TRUE(dialogs.Prompts().empty());
    }
    EXPECT_EQ(port.exchanges, 2);

    // Just uploaded: skipped once, and the flag is used up even when the action ends early.
    PolledStatus(4096, "Doe, Jane");
    // bZQ5PDownload marks a just-finished upload: the question is skipped and the flag cleared,
    // here even though the validation failure stops the action before any exchange.
    main.bZQ5PDownload = true;
    port.validationFailed = true;
    dialogs.shown.clear();
    action.cmdAction_Click();
    EXPECT_TRUE(dialogs.Prompts().empty());
    EXPECT_FALSE(main.bZQ5PDownload);
    EXPECT_EQ(port.exchanges, 2);
}

// The polled status alone would not ask, since its pointer is 0; the question comes after the
// fresh read shows 2048, so the port was already used and must be given back.
TEST_F(InitializeActionTest, ARecordingTheFreshStatusShowsIsAskedAboutToo) {
    // The polling's status is older than the recording on the device now.
    PolledStatus(0, "Doe, Jane");
    model.status.addressPointer = 2048;
    model.status.subjectName = "Doe, Jane";
    port.statusReply = Status();
    dialogs.Answer(vbNo);
    action.cmdAction_Click();
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0].rfind("Initializing the device will delete any data", 0), 0u);
    EXPECT_EQ(port.exchanges, 0);
    ExpectGivenBack();
}

// An operation that owns the port ends the action before anything else, without the busy message;
// polling is left running.
TEST_F(InitializeActionTest, WhileAnotherOperationOwnsThePortNothingHappens) {
    PolledStatus(4096, "Doe, Jane");
    port.busyElsewhere = true;
    action.cmdAction_Click();
    EXPECT_TRUE(dialogs.Prompts().empty());
    EXPECT_EQ(port.saves + port.portCloses + port.statusReads + port.exchanges, 0);
    EXPECT_FALSE(port.busy);
    EXPECT_TRUE(port.polling);
}

// 23:59:10 would start at 0:01 the next day, so the refusal comes before the question and leaves
// the upload flag unused.
TEST_F(InitializeActionTest, NearMidnightNothingIsTouched) {
    clock.SetNow(QDateTime(QDate(2026, 12, 14), QTime(23, 59, 10)));
    PolledStatus(4096, "Doe, Jane");
    main.bZQ5PDownload = true;
    action.cmdAction_Click();
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0], mainwindow::MidnightRefusal().prompt);
    EXPECT_TRUE(main.bZQ5PDownload);
    EXPECT_EQ(port.saves + port.portCloses + port.statusReads + port.exchanges, 0);
    EXPECT_FALSE(port.busy);
    EXPECT_FALSE(action.objInitialize());

    // Pressed in time, but the save's questions took the clock past 23:58:40.
    main.bZQ5PDownload = false;
    dialogs.shown.clear();
    clock.SetNow(QDateTime(QDate(2026, 12, 14), QTime(23, 58, 30)));
    port.unsaved = true;
    // The save takes 15 s, to 23:58:45, where the next minute is 15 s away, so the start falls on
    // 0:00 the next day; the time is checked again after saving and refused before the status
    // read.
    port.onSave = [this] { clock.Advance(15000); };
    action.cmdAction_Click();
    ASSERT_EQ(dialogs.Prompts().size(), 2u);  // the data-loss question, then the refusal
    EXPECT_EQ(dialogs.Prompts()[1], mainwindow::MidnightRefusal().prompt);
    EXPECT_EQ(port.statusReads + port.exchanges, 0);
    EXPECT_FALSE(port.everInitializing);
}

// Each case uses its own port, model and action, so no case inherits another's counters;
// gAbortFlag starts at 1 and every end must clear it. A battery reading of 2320 is refused, while
// 2321 goes on to the exchange.
TEST_F(InitializeActionTest, EveryFailureOfTheDevicePartGivesTheWindowBack) {
    struct Case {
        const char* name;
        std::function<void(ScriptedInitPort&, movanta::sim::DeviceModel&)> change;
        const char* prompt;
        int exchanges;
    } cases[] = {
        {"status read failed", [](ScriptedInitPort& p, movanta::sim::DeviceModel&) { p.statusOk = false; },
         "There was an error communicating with the device.  Please unplug and retry.", 0},
        {"status that does not decode", [](ScriptedInitPort& p, movanta::sim::DeviceModel&) { p.statusReply = std::string(202, 'Z'); },
         "There was an error communicating with the device.  Please unplug and retry.", 0},
        {"no port counted", [](ScriptedInitPort& p, movanta::sim::DeviceModel&) { p.ports = 0; },
         "There was an error communicating with the device.  Please unplug and retry.", 0},
        {"two ports counted", [](ScriptedInitPort& p, movanta::sim::DeviceModel&) { p.ports = 2; },
         "There was an error communicating with the device.  Please unplug and retry.", 0},
        {"battery 2320", [](ScriptedInitPort&, movanta::sim::DeviceModel& m) { m.status.batteryRaw = 2320; },
         "The battery for this device is below acceptable levels and must be charged. Intitialization is canceled", 0},
        {"battery 2321", [](ScriptedInitPort&, movanta::sim::DeviceModel& m) { m.status.batteryRaw = 2321; }, "", 1},
        {"the window failed", [](ScriptedInitPort& p, movanta::sim::DeviceModel&) { p.exchangeThrows = true; },
         "Error 5 (the window failed) in procedure DoInitialize of Form frmMain Line: 60", 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        movanta::sim::DeviceModel m = model;
        ScriptedInitPort p;
        c.change(p, m);
        // An empty reply means the case scripted none, so the status is built from its changed
        // model; the undecodable case keeps its own.
        if (p.statusReply.empty()) p.statusReply = modFunc::StringToHex(movanta::sim::BuildStatusRecord(m));
        gAbortFlag = 1;  // as a timed-out status read leaves it
        InitializeAction a(p);
        a.cmdAction_Click();
        EXPECT_EQ(p.exchanges, c.exchanges);
        if (std::string(c.prompt).empty()) {
            EXPECT_TRUE(dialogs.Prompts().empty());
        } else {
            ASSERT_EQ(dialogs.Prompts().size(), 1u);
            EXPECT_EQ(dialogs.Prompts()[0], c.prompt);
        }
        // Every case reached the device part, so initializing was set and then cleared.
        EXPECT_TRUE(p.everInitializing);
        EXPECT_FALSE(p.initializing);
        EXPECT_TRUE(p.polling);
        EXPECT_EQ(gAbortFlag, 0);
        EXPECT_GE(p.portCloses, 1);
    }
}

// A date that is no calendar date is reported as a type mismatch error of cmdAction_Click rather
// than as the "valid birth date" refusal, and the action stops before the status read with polling
// untouched.
TEST_F(InitializeActionTest, ABirthDateThatIsNoDateIsReportedAndChangesNothing) {
    port.fields.dateOfBirth = "2/30/1980";
    action.cmdAction_Click();
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0].rfind("Error 13 (Type mismatch) in procedure cmdAction_Click of Form frmMain", 0), 0u)
        << dialogs.Prompts()[0];
    EXPECT_EQ(port.statusReads, 0);
    EXPECT_FALSE(port.everInitializing);
    EXPECT_TRUE(port.polling);
}
