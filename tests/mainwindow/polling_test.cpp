// The polling's scan and tick decisions, the status read's pieces and the association rules.
#include <gtest/gtest.h>

#include <QFile>
#include <map>

#include "common/Utils.h"
#include "device/CP210x.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "mainwindow/DevicePolling.h"
#include "mainwindow/DeviceStatusRead.h"
#include "platform/Config.h"
#include "platform/Locale.h"
#include "tests/support/TempDir.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace mainwindow;

namespace {

// Each test gets a fresh DevicePolling, but the globals it reads and writes are shared by every
// test, so SetUp puts them back first. A status read left true from an earlier test would turn the
// first tick into Ready instead of FirstRead. The release triple is set non-zero so that a later
// test can see an unplug clear it.
class PollingTest : public ::testing::Test {
protected:
    void SetUp() override {
        gDeviceStatusRead = false;
        gStatusReplyOK = true;
        gComPort = 0;
        gDeviceRelease = ReleaseTriple{1, 2, 3};
    }
    DevicePolling polling;
    // A scan that finds one bridge port; Decide turns the name "COM5" into port number 5.
    const std::vector<std::string> one{"COM5"};
};

}  // namespace

// Each case maps registry device names to ports. Ports are ordered by the number in the device
// name, not by the COM number. In the "several" case, slabser1→COM9 comes before silabser2→COM3. A
// name with no digits, a name with trailing letters, or a value that is not a COM port yields
// nothing.
TEST(PortScan, CountsTheBridgePortsOfBothNamesOfAnyNumber) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> map;
        std::vector<std::string> ports;
    } cases[] = {
        {"none", {}, {}},
        {"one slabser", {{"\\device\\slabser0", "COM5"}}, {"COM5"}},
        {"one silabser", {{"\\device\\silabser4", "COM5"}}, {"COM5"}},
        {"several, in number order",
         {{"\\device\\silabser2", "COM3"}, {"\\device\\slabser1", "COM9"}, {"\\device\\silabser16", "COM16"}},
         {"COM9", "COM3", "COM16"}},
        {"a silabser above 16 is counted", {{"\\device\\silabser3", "COM20"}}, {"COM20"}},
        {"a slabser above 16 is counted", {{"\\device\\slabser2", "COM20"}}, {"COM20"}},
        {"the slabser name wins over silabser of one number",
         {{"\\device\\slabser1", "COM2"}, {"\\device\\silabser1", "COM7"}}, {"COM2"}},
        {"numbers above 16 are looked at", {{"\\device\\silabser17", "COM4"}}, {"COM4"}},
        {"any number, in number order",
         {{"\\device\\silabser40", "COM41"}, {"\\device\\silabser9", "COM10"}, {"\\device\\slabser100", "COM101"}},
         {"COM10", "COM41", "COM101"}},
        {"other names and missing values are not ports",
         {{"\\device\\serial0", "COM1"}, {"\\device\\silabser", "COM2"}, {"\\device\\silabser2x", "COM3"},
          {"\\device\\silabser5", "Error"}},
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(ScanBridgePorts(c.map), c.ports);
    }
    // Only the trailing number counts, so a doubled prefix still gives 3. A name with no number
    // gives 0, which Decide reports as an unreadable port (see the COMx test below).
    EXPECT_EQ(ComPortNumber("COM12"), 12);
    EXPECT_EQ(ComPortNumber("COMCOM3"), 3);
    EXPECT_EQ(ComPortNumber("serial"), 0);
}

// A temporary sysfs tree is built and SysfsRoot is pointed at it, so RegistryPortMap reads tty
// entries from there. The tty index is one less than the COM number: 4→COM5, 16→COM17, 1→COM2. The
// result comes back sorted even though the entries are added out of order.
TEST(PortScan, FindsTheBridgePortsOfARealSysfsTreeThroughTheRegistryReader) {
    movanta::test::TempDir root;
    const std::string sys = root.str() + "/sys";
    movanta::sim::AddBridgeTty(sys, 4, "5a54", "MV1");
    platform::Config::SetForTesting("SysfsRoot", sys);
    EXPECT_EQ(ScanBridgePorts(RegistryPortMap()), std::vector<std::string>{"COM5"});
    movanta::sim::AddBridgeTty(sys, 16, "5a54", "MV2");  // COM17
    EXPECT_EQ(ScanBridgePorts(RegistryPortMap()), (std::vector<std::string>{"COM5", "COM17"}));
    movanta::sim::AddBridgeTty(sys, 1, "5a52", "MV3");
    EXPECT_EQ(ScanBridgePorts(RegistryPortMap()), (std::vector<std::string>{"COM2", "COM5", "COM17"}));
    // Reload drops the SysfsRoot override so that later tests read the configured tree again.
    platform::Config::Reload();
}

// The test sets gDeviceStatusRead itself, as a successful read by the window would, before the
// next tick can be Ready.
TEST_F(PollingTest, FirstReadThenReadyTicksRegisterAndRefreshEverySeventySeconds) {
    PollTick t = polling.Decide(one);
    EXPECT_EQ(t.step, PollStep::FirstRead);
    EXPECT_EQ(t.comPort, 5);
    EXPECT_EQ(gComPort, 5);
    EXPECT_EQ(gDevicePortCount, 1);
    gDeviceStatusRead = true;  // the read succeeded

    // The counters start at 1 because this first Ready tick has already registered. Expecting
    // registrations to stay 1 means that no tick between here and the refresh registers again.
    t = polling.Decide(one);
    EXPECT_EQ(t.step, PollStep::Ready);
    EXPECT_TRUE(t.registerDevice);
    EXPECT_FALSE(t.refreshStatus);
    int registrations = 1, refreshes = 0, ticks = 1;
    // 140 ready ticks make 70 seconds: the 140th refreshes, the next registers again.
    while (refreshes == 0) {
        t = polling.Decide(one);
        ++ticks;
        registrations += t.registerDevice;
        refreshes += t.refreshStatus;
    }
    EXPECT_EQ(ticks, 140);
    EXPECT_EQ(registrations, 1);
    // After the refresh the cycle starts over with a registering tick.
    t = polling.Decide(one);
    EXPECT_TRUE(t.registerDevice);
    EXPECT_FALSE(t.refreshStatus);
}

// Once the reply is bad, every later tick reports ReadFailed while the port stays. Only an empty
// scan ends the failed state.
TEST_F(PollingTest, AFailedReadStaysFailedUntilUnplugged) {
    polling.Decide(one);
    gDeviceStatusRead = true;
    gStatusReplyOK = false;
    EXPECT_EQ(polling.Decide(one).step, PollStep::ReadFailed);
    EXPECT_EQ(polling.Decide(one).step, PollStep::ReadFailed);
    // Unplugged mid-read: the scan finds nothing, the device state is forgotten.
    EXPECT_EQ(polling.Decide({}).step, PollStep::NoDevice);
    EXPECT_FALSE(gDeviceStatusRead);
    // SetUp put 1 in R1, so 0 here shows that the empty scan cleared the release triple.
    EXPECT_EQ(gDeviceRelease.R1, 0);
    gStatusReplyOK = true;
    // On replug with a good reply, polling starts again from a first read, not from the failed
    // state.
    EXPECT_EQ(polling.Decide(one).step, PollStep::FirstRead);
}

TEST_F(PollingTest, SeveralDevicesWarnOncePerEpisode) {
    const std::vector<std::string> two{"COM3", "COM4"};
    // Before the start-up's last step no tick shows the message, not even after an
    // unplugged tick or a first read.
    EXPECT_FALSE(polling.Decide(two).showSeveralDevicesMessage);
    polling.Decide({});
    EXPECT_FALSE(polling.Decide(two).showSeveralDevicesMessage);
    polling.Decide(one);
    EXPECT_FALSE(polling.Decide(two).showSeveralDevicesMessage);
    // Once the message is allowed, it shows on the first two-port tick of an episode only. Later
    // ticks still report SeveralDevices, and the port count follows the scan.
    polling.AllowSeveralDevicesMessage();
    EXPECT_TRUE(polling.Decide(two).showSeveralDevicesMessage);
    EXPECT_FALSE(polling.Decide(two).showSeveralDevicesMessage);
    EXPECT_EQ(polling.Decide(two).step, PollStep::SeveralDevices);
    EXPECT_EQ(gDevicePortCount, 2);
    polling.Decide({});  // both unplugged
    // An empty scan ends the episode, so the next two-port tick warns again.
    EXPECT_TRUE(polling.Decide(two).showSeveralDevicesMessage);
    // A first read also allows the message again.
    polling.Decide(one);
    EXPECT_TRUE(polling.Decide(two).showSeveralDevicesMessage);
}

// A port name without a number is refused on each tick with comPort 0. It never advances to a
// first read.
TEST_F(PollingTest, AnUnreadablePortIsRefusedAtEveryTickAndTheRefreshCountRestartsAfterAReset) {
    const std::vector<std::string> unreadable{"COMx"};
    for (int i = 0; i < 3; ++i) {
        PollTick t = polling.Decide(unreadable);
        EXPECT_EQ(t.step, PollStep::PortUnreadable);
        EXPECT_EQ(t.comPort, 0);
    }
    // A port above 16 is read like any other.
    PollTick high = polling.Decide({"COM20"});
    EXPECT_EQ(high.step, PollStep::FirstRead);
    EXPECT_EQ(high.comPort, 20);
    // COM5 gets a first read, then ten Ready ticks follow. At 500 ms a tick (140 ticks = 70 s
    // above), that makes 5000 ms. An empty scan resets the count to 0.
    polling.Decide(one);
    gDeviceStatusRead = true;
    for (int i = 0; i < 10; ++i) polling.Decide(one);
    EXPECT_EQ(polling.RefreshMs(), 5000);
    polling.Decide({});
    EXPECT_EQ(polling.RefreshMs(), 0);
}

// Download and the action button need a real entry and no upload or initialization running. "Add
// New..." enables nothing. An empty user name enables only download. The calibration link also
// needs the custom flag.
TEST(ReadyTick, ActionsFollowTheSelectedEntryAndTheRunningActions) {
    struct Case {
        const char* user;
        bool uploading, initializing, custom;
        ReadyControls want;
    } cases[] = {
        {"Doe, Jane", false, false, true, {true, true, true}},
        {"Doe, Jane", false, false, false, {true, true, false}},
        {"Add New...", false, false, true, {false, false, false}},
        {"", false, false, true, {true, false, false}},
        {"Doe, Jane", true, false, true, {false, false, false}},
        {"Doe, Jane", false, true, false, {false, false, false}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.user);
        ReadyControls got = ReadyTickControls(c.user, c.uploading, c.initializing, c.custom);
        EXPECT_EQ(got.download, c.want.download);
        EXPECT_EQ(got.action, c.want.action);
        EXPECT_EQ(got.calibrationLink, c.want.calibrationLink);
    }
}

// The two tables differ only at the top. 4.05 V reads 83% on the first read but 100% on a refresh;
// from 4.0 V down both give the same step.
TEST(StatusRead, BatteryChargeTableForTheFirstReadAndTheRefresh) {
    struct Case {
        double volts;
        const char* first;
        const char* refresh;
    } cases[] = {
        {4.2, "100%", "100%"}, {4.1, "100%", "100%"}, {4.05, "83%", "100%"}, {4.0, "83%", "83%"},
        {3.91, "67%", "67%"},  {3.8, "50%", "50%"},   {3.76, "33%", "33%"},  {3.71, "33%", "33%"},
        {3.5, "17%", "17%"},   {3.4, "0%", "0%"},     {0, "0%", "0%"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.volts);
        EXPECT_EQ(BatteryChargeText(BatteryBarValue(c.volts, false)), std::string("Battery Charge  ") + c.first);
        EXPECT_EQ(BatteryChargeText(BatteryBarValue(c.volts, true)), std::string("Battery Charge  ") + c.refresh);
    }
    // The raw count is scaled as count/4096·6, so 2764 gives about 4.049 V. That falls between 4.0
    // and 4.1 V, which is exactly where the first-read and refresh tables disagree.
    EXPECT_DOUBLE_EQ(BatteryVoltage(2764), 2764 / 4096.0 * 6);  // 4.049 V
    EXPECT_EQ(BatteryChargeText(BatteryBarValue(BatteryVoltage(2764), false)), "Battery Charge  83%");
    EXPECT_EQ(BatteryChargeText(BatteryBarValue(BatteryVoltage(2764), true)), "Battery Charge  100%");
}

// Each version part is printed as two digits, and 123 keeps only "23". Kinds 1, 3 and 4 use
// command "90"; any other uses "94". Replies are read as hexadecimal: "94000012" gives the same 18
// as "0012", and an empty reply gives 0.
TEST(StatusRead, FirmwareTextResetCountAndReleaseKind) {
    EXPECT_EQ(FirmwareVersionText(1, 2, 15), "01.02.15");
    EXPECT_EQ(FirmwareVersionText(0, 123, 7), "00.23.07");
    EXPECT_EQ(ResetCountCommand(1), "90");
    EXPECT_EQ(ResetCountCommand(3), "90");
    EXPECT_EQ(ResetCountCommand(4), "90");
    EXPECT_EQ(ResetCountCommand(2), "94");
    EXPECT_EQ(ResetCountCommand(0), "94");
    EXPECT_EQ(ResetCountFromReply("94000012"), 18);
    EXPECT_EQ(ResetCountFromReply("0012"), 18);
    EXPECT_EQ(ResetCountFromReply("1F"), 31);
    EXPECT_EQ(ResetCountFromReply(""), 0);
    EXPECT_EQ(FirmwareReleaseKind(1), 1);
    EXPECT_EQ(FirmwareReleaseKind(4), 3);
    EXPECT_EQ(FirmwareReleaseKind(3), 4);
    EXPECT_EQ(FirmwareReleaseKind(2), 0);
}

// Matching is exact and case-sensitive, so a trailing blank or different case gives NotFound. With
// the duplicate "Smith, Anna" the first index, 1, is returned. "Not Initialized" anywhere in the
// subject, in exactly that case, is reported before any lookup.
TEST(Association, SubjectAgainstTheUserList) {
    const std::vector<std::string> entries{"Lee, Ann", "Smith, Anna", "Smith, Anna", "Add New..."};
    struct Case {
        const char* subject;
        AssociationKind kind;
        int index;
    } cases[] = {
        {"Smith, Anna", AssociationKind::Found, 1},
        {"smith, anna", AssociationKind::NotFound, -1},
        {"Not Initialized", AssociationKind::NotInitialized, -1},
        {"Smith, Not Initialized", AssociationKind::NotInitialized, -1},
        {"not initialized", AssociationKind::NotFound, -1},
        {"Lee, Ann ", AssociationKind::NotFound, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        Association a = AssociateDevice(c.subject, entries);
        EXPECT_EQ(a.kind, c.kind);
        EXPECT_EQ(a.index, c.index);
    }
}

// Nothing after the comma gives an empty first name, and an empty subject gives two empty names.
TEST(Association, SubjectNamesSplitAtTheFirstComma) {
    struct Case {
        const char* subject;
        const char* last;
        const char* first;
    } cases[] = {
        {"Smith, Anna", "Smith", "Anna"},
        {"Smith,Anna", "Smith", "nna"},  // the character after "," is taken as its blank
        {"Smith, Anna, Jr", "Smith", "Anna, Jr"},
        {"Smith,", "Smith", ""},
        {"  Madonna  ", "Madonna", ""},  // no ",": the whole subject is the last name
        {"", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.subject);
        SubjectNames n = SplitDeviceSubject(c.subject);
        EXPECT_EQ(n.last, c.last);
        EXPECT_EQ(n.first, c.first);
    }
}

// The German locale makes the metric texts use a decimal comma. 154 lb becomes 69,9 kg, and the
// stride length of 70 in becomes 177,8 cm. The height text is taken from strideLength, not from a
// separate height field. Gender 1 is male and 0 is not. Race 2 becomes list index 3. The locale is
// reset at the end so that later tests parse with their own.
TEST(Association, NewUserFromWhatTheMonitorHolds) {
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    clsReportStatus s;
    s.SubjectGender = 1;
    s.SubjectICE = "5551234567";
    s.SubjectRace = 2;
    s.SubjectMass = 154;
    s.strideLength = 70;
    s.SubjectBirthYear = 1975;
    s.SubjectBirthMonth = 3;
    s.SubjectBirthDay = 7;
    NewUserFromDevice u = NewUserFromStatus(s, "Doe, John", false);
    EXPECT_TRUE(u.male);
    EXPECT_EQ(u.lastName, "Doe");
    EXPECT_EQ(u.firstName, "John");
    EXPECT_EQ(u.raceIndex, 3);
    EXPECT_EQ(u.weight, "154");
    EXPECT_EQ(u.height, "70");
    EXPECT_EQ(u.userHeight, 70);
    EXPECT_EQ(u.dateOfBirth, QDate(1975, 3, 7));
    u = NewUserFromStatus(s, "Doe, John", true);
    EXPECT_EQ(u.weight, "69,9");  // the locale's number form
    EXPECT_EQ(u.height, "177,8");
    s.SubjectGender = 0;
    EXPECT_FALSE(NewUserFromStatus(s, "Doe, John", true).male);
    platform::ResetLocale();
}

// The rule file is read from the source tree. The last line starting with the usb or the tty
// subsystem match is kept for each. For every product id the client maps to a device type, the
// lowercase id must appear on the tty line, which grants user access through uaccess. The usb
// line, which writes new_id for the cp210x driver, must carry every id except ea60.
TEST(UdevRule, GivesEveryKnownProductIdToTheUserAndTheFamiliesToTheDriver) {
    QFile f(QString(MOVANTA_SOURCE_DIR) + "/tools/udev/60-movanta-monitor.rules");
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    std::string usbLine, ttyLine;
    for (const QByteArray& raw : f.readAll().split('\n')) {
        const std::string line = raw.toStdString();
        if (line.rfind("SUBSYSTEM==\"usb\"", 0) == 0) usbLine = line;
        if (line.rfind("SUBSYSTEM==\"tty\"", 0) == 0) ttyLine = line;
    }
    ASSERT_FALSE(usbLine.empty());
    ASSERT_FALSE(ttyLine.empty());
    EXPECT_NE(ttyLine.find("TAG+=\"uaccess\""), std::string::npos);
    EXPECT_NE(usbLine.find("/sys/bus/usb-serial/drivers/cp210x/new_id"), std::string::npos);
    for (const char* pid : {"EA60", "5A52", "5A54", "5A4D", "5A4F", "5A57"}) {
        SCOPED_TRACE(pid);
        const int32_t type = DeviceTypeFromPid(pid, -1);
        ASSERT_NE(type, -1);  // a product id the client knows
        const std::string lower = QString(pid).toLower().toStdString();
        EXPECT_NE(ttyLine.find(lower), std::string::npos);
        // The driver knows the chip maker's default id itself.
        EXPECT_EQ(usbLine.find(lower) != std::string::npos, lower != "ea60");
    }
}
