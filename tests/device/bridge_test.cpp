// The bridge chip read from a sysfs tree, and the report-status window over a fake
// control on a manual clock.
#include <gtest/gtest.h>

#include <QKeyEvent>
#include <QTimer>
#include <filesystem>

#include "common/HexCodec.h"
#include "device/CP210x.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "device/frmCmd42ReportStatus.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/device/FakeSerialControl.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using movanta::sim::AddBridgeTty;

class BridgeTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        sysfs = folder.str() + "/sys";
        std::filesystem::create_directories(sysfs + "/class/tty");
        platform::Config::SetForTesting("SysfsRoot", sysfs);
    }
    std::string sysfs;
};

TEST_F(BridgeTest, SerialNumberOfTheFirstBridgeWithItsMessages) {
    platform::Config::SetForTesting("SysfsRoot", folder.str() + "/nothing");
    EXPECT_EQ(modFunc::ReadDeviceSerial(), "");
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"CP210x.DLL file not found."});
    EXPECT_EQ(dialogs.shown[0].style, platform::vbCritical);
    EXPECT_EQ(dialogs.shown[0].title, "Error");

    dialogs.shown.clear();
    platform::Config::SetForTesting("SysfsRoot", sysfs);
    EXPECT_EQ(modFunc::ReadDeviceSerial(), "");  // no bridge: no message
    AddBridgeTty(sysfs, 0, "6001", "FTDI1", "ftdi_sio");
    EXPECT_EQ(modFunc::ReadDeviceSerial(), "");
    EXPECT_TRUE(dialogs.shown.empty());

    AddBridgeTty(sysfs, 3, "5a4f", "SECOND");
    AddBridgeTty(sysfs, 1, "5a54", "FIRST\t\x7f\xc3\xa9");  // UTF-8 from the kernel, a tab and DEL
    CP210x chip;
    EXPECT_EQ(chip.GetNumberOfDevices(), 2);
    EXPECT_EQ(modFunc::ReadDeviceSerial(), "FIRST\xe9");

    // It closes the main window's port before it reads the chip.
    FakeSerialControl main;
    main.SetPortOpen(true);
    SetMainSerialControl(&main);
    modFunc::ReadDeviceSerial();
    EXPECT_FALSE(main.PortOpen());
}

TEST_F(BridgeTest, ProductIdDecidesTheDeviceType) {
    CP210x chip;
    EXPECT_EQ(chip.GetDevicePid(), "");
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"ERROR CP1102: No device is opened."});
    EXPECT_FALSE(chip.OpenDevice(0));

    AddBridgeTty(sysfs, 0, "5a4d", "S");
    ASSERT_TRUE(chip.OpenDevice(0));
    EXPECT_FALSE(chip.OpenDevice(0));
    EXPECT_EQ(dialogs.Prompts().back(), "ERROR CP1101: A device is already opened.");
    EXPECT_EQ(chip.GetDevicePid(), "5A4D");
    chip.CloseDevice();

    struct Case {
        const char* pid;
        int32_t before, after;
    } cases[] = {{"EA60", 3, 0}, {"5A52", 0, 1}, {"5A54", 0, 2}, {"5A4D", 0, 3}, {"5A4F", 0, 4},
                 {"5A57", 0, 5}, {"5a54", 3, 3}, {"A54", 3, 3},  {"", 4, 4}};
    for (const auto& c : cases) EXPECT_EQ(DeviceTypeFromPid(c.pid, c.before), c.after) << c.pid;

    gDeviceType = 3;
    AddBridgeTty(sysfs, 0, "0a54", "S");  // leading zero: "A54" matches no row
    DecideDeviceType();
    EXPECT_EQ(gDeviceType, 3);
    AddBridgeTty(sysfs, 0, "5a54", "S");
    DecideDeviceType();
    EXPECT_EQ(gDeviceType, 2);
    std::filesystem::remove_all(sysfs + "/class/tty/ttyUSB0");
    gDeviceType = 4;
    DecideDeviceType();  // no bridge: unchanged
    EXPECT_EQ(gDeviceType, 4);
}

class ReportStatusTest : public BridgeTest {
protected:
    // Runs one status read against the fake control; each read of waiting bytes moves the
    // manual clock by `stepMs` and hands over the next piece of the reply.
    void Run(const std::string& pid, std::vector<std::string> pieces, uint32_t stepMs) {
        AddBridgeTty(sysfs, 0, pid, "S");
        control.onRead = [this, pieces, stepMs, i = size_t{0}]() mutable {
            clock.Advance(stepMs);
            // The reply follows the command: a look at the line before it finds it quiet.
            if (control.writes.empty()) return;
            if (i < pieces.size()) control.pending += pieces[i++];
        };
        Exchange();
    }
    // The status read against the control as the test has scripted it.
    void Exchange() {
        UARTComm link;
        link.SetComControl(&control);
        link.SetPort(1);
        ASSERT_TRUE(link.SetPortSettings());
        frmCmd42ReportStatus window;
        window.SetobjUARTComm(&link);
        QTimer::singleShot(100, &window, [&] {
            QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
            QCoreApplication::sendEvent(&window, &esc);  // offers no way out
            window.close();
        });
        window.ShowModal();
        success = window.bolSuccess();
        result = window.strResult();
        progress = window.ProgressValue();
        EXPECT_EQ(window.objUARTComm(), nullptr);
        ASSERT_FALSE(control.writes.empty());
        EXPECT_EQ(control.writes[0], "\x42");
    }
    movanta::test::ManualClock clock;
    FakeSerialControl control;
    bool success = false;
    std::string result;
    int progress = -1;
};

TEST_F(ReportStatusTest, CompleteReplyOfAType1Monitor) {
    Run("5a52", {std::string(20, 'A'), "", std::string(35, 'B')}, 10);
    EXPECT_TRUE(success);
    EXPECT_EQ(result.size(), 110u);  // all of it, beyond the 104 that complete it
    EXPECT_EQ(gDeviceType, 1);
    EXPECT_TRUE(gStatusReplyOK);
    EXPECT_EQ(gAbortFlag, 0);
    EXPECT_EQ(progress, 100);
}

TEST_F(ReportStatusTest, ShortReplyTimesOutAfterFiveSeconds) {
    gStatusReplyOK = true;
    Run("5a54", {std::string(52, 'A')}, 700);  // type 2 needs 202 characters
    EXPECT_FALSE(success);
    EXPECT_EQ(gDeviceType, 2);
    EXPECT_FALSE(gStatusReplyOK);
    EXPECT_EQ(gAbortFlag, 1);
    EXPECT_GT(clock.Tick() - 1000u, 5000u);
}

TEST_F(ReportStatusTest, TypesWithoutALayoutAlwaysTimeOut) {
    for (const char* pid : {"ea60", "5a57"}) {
        SCOPED_TRACE(pid);
        control.writes.clear();
        gAbortFlag = 0;
        Run(pid, {std::string(101, 'A')}, 1000);
        EXPECT_FALSE(success);
        EXPECT_EQ(gAbortFlag, 1);
    }
}

// A serial reader hands a streaming line's bytes on in gathered bursts, up to its longest
// pause apart: what an earlier exchange left streaming in that way keeps the command back
// until the last burst is past, and the reply is the status record alone.
TEST_F(ReportStatusTest, StaleBytesInBurstsTheReaderGathersKeepTheCommandBack) {
    AddBridgeTty(sysfs, 0, "5a52", "S");
    const std::string record(52, 'R');
    const int burstEvery = static_cast<int>(TtySerialControl::kLongestPauseMs / 10);  // reads, 10 ms each
    const int lastBurst = burstEvery * 12;                                             // three seconds
    int reads = 0, readsAtCommand = -1;
    control.pending = std::string(2880, 'S');  // waiting when the port opens
    control.onRead = [&] {
        clock.Advance(10);
        ++reads;
        if (control.writes.empty()) {
            if (reads % burstEvery == 0 && reads <= lastBurst) control.pending += std::string(2880, 'S');
            return;
        }
        if (readsAtCommand < 0) {
            readsAtCommand = reads;
            control.pending += record;
        }
    };
    Exchange();
    EXPECT_TRUE(success);
    EXPECT_EQ(result, modFunc::StringToHex(record));
    EXPECT_GT(readsAtCommand, lastBurst);
}

TEST(ReportStatusBar, StartsNearNineAndEndsAtTheTimeOut) {
    EXPECT_EQ(frmCmd42ReportStatus::WaitStatusValue(5000, 0), 9);
    EXPECT_EQ(frmCmd42ReportStatus::WaitStatusValue(5000, 2500), 55);
    EXPECT_EQ(frmCmd42ReportStatus::WaitStatusValue(5000, 5000), 100);
    EXPECT_EQ(frmCmd42ReportStatus::WaitStatusValue(5000, 9000), 100);
    EXPECT_EQ(frmCmd42ReportStatus::CompletionLength(3), 104);
    EXPECT_EQ(frmCmd42ReportStatus::CompletionLength(2), 202);
    EXPECT_EQ(frmCmd42ReportStatus::CompletionLength(5), 0);
}
