// The registry reader over the serial-port map made from a fake sysfs tree.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "common/RegFuncs.h"
#include "platform/Config.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace fs = std::filesystem;

namespace {
// The only key that is backed by data.
const std::string kSerialComm = "HKEY_LOCAL_MACHINE\\Hardware\\devicemap\\serialcomm";

// SetUp creates two bridge ttys in a temporary sysfs tree and points SysfsRoot at it; TearDown
// reloads the configuration.
class RegFuncsTest : public ::testing::Test {
protected:
    void SetUp() override {
        // tty index 2 with driver cp210x; the one after it is index 0 with ftdi_sio.
        movanta::sim::AddBridgeTty(dir.str(), 2, "5a54", "", "cp210x");
        movanta::sim::AddBridgeTty(dir.str(), 0, "5a54", "", "ftdi_sio");
        platform::Config::SetForTesting("SysfsRoot", dir.str());
    }
    void TearDown() override { platform::Config::Reload(); }
    movanta::test::TempDir dir;
    movanta::test::ScriptedDialogs dialogs;
    RegFuncs reg;
};
}  // namespace

TEST_F(RegFuncsTest, ReadsTheSerialPortMap) {
    // The cp210x tty at index 2 maps to COM3, one above its index.
    EXPECT_EQ(reg.GetStringValue(kSerialComm, "\\device\\silabser2"), "COM3");
    // Key and value names are compared as the registry does, without letter case.
    EXPECT_EQ(reg.GetStringValue("HKEY_LOCAL_MACHINE\\HARDWARE\\DEVICEMAP\\SERIALCOMM", "\\Device\\Silabser2"), "COM3");
    // Index 0 uses another driver, so it has no silabser name.
    EXPECT_EQ(reg.GetStringValue(kSerialComm, "\\device\\silabser0"), "Error");  // not the bridge chip's driver
    EXPECT_EQ(reg.GetStringValue(kSerialComm, "\\device\\slabser2"), "Error");
    // A missing value gives the text "Error", not nullopt.
    EXPECT_EQ(reg.GetStringValue(kSerialComm, ""), "Error");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RegFuncsTest, EveryOtherKeyReadsAsMissing) {
    EXPECT_EQ(reg.GetStringValue("HKEY_CURRENT_USER\\Hardware\\devicemap\\serialcomm", "\\device\\silabser2"), "Error");
    EXPECT_EQ(reg.GetStringValue("HKEY_LOCAL_MACHINE\\Software", "x"), "Error");
    EXPECT_EQ(reg.GetStringValue("HKEY_LOCAL_MACHINE", "x"), "Error");
    EXPECT_EQ(reg.GetStringValue(kSerialComm + "\\sub", "\\device\\silabser2"), "Error");
    // Lookups repeated over indices 3 to 19 stay missing and show nothing.
    for (int i = 0; i < 1000; ++i) EXPECT_EQ(reg.GetStringValue(kSerialComm, "\\device\\silabser" + std::to_string(i % 17 + 3)), "Error");
    // A sysfs root that does not exist reads as a map with no ports.
    platform::Config::SetForTesting("SysfsRoot", dir.fileStr("nothing-here"));
    EXPECT_EQ(reg.GetStringValue(kSerialComm, "\\device\\silabser2"), "Error");
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(RegFuncsTest, MalformedPathsShowTheirMessageAndGiveNoValue) {
    // Each of these shows one "Incorrect Format" box and returns nullopt: a trailing backslash, a
    // short root name, an empty path or a lowercase root.
    for (const std::string& bad : {kSerialComm + "\\", std::string("HKLM\\Hardware\\devicemap\\serialcomm"), std::string(""),
                                   std::string("hkey_local_machine\\x")}) {
        dialogs.shown.clear();
        EXPECT_EQ(reg.GetStringValue(bad, "\\device\\silabser2"), std::nullopt) << bad;
        ASSERT_EQ(dialogs.shown.size(), 1u) << bad;
        EXPECT_EQ(dialogs.shown[0].prompt, "Incorrect Format: \n\n" + bad);
        EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
        EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    }
    // An unknown root name gives no value and no message.
    dialogs.shown.clear();
    // A root that merely starts like a known one is silently unknown.
    EXPECT_EQ(reg.GetStringValue("HKEY_LOCAL_MACHINES\\Hardware", "x"), std::nullopt);
    EXPECT_EQ(reg.GetStringValue("HKEY_", "x"), std::nullopt);
    EXPECT_TRUE(dialogs.shown.empty());
}
