// The link's rules over a fake control: settings, port selection and probing, the three
// port states, the send split, the log layout and the reads.
#include <gtest/gtest.h>

#include "common/HexCodec.h"
#include "device/UARTComm.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/device/FakeSerialControl.h"

using platform::vbCritical;

// Tests UARTComm against FakeSerialControl, which stands in for the serial control and records
// opens, writes, settings and pending input. The settings stored with Save are read when a
// UARTComm is built and applied on every open. A port number of zero probes for a port, while a
// positive one is stored without probing. A port can be opened by OpenPort, opened by a short send
// without the link owning it, or closed behind the link's back. Sends are checked for whole hex
// pairs, split when long, and logged 16 bytes to a line. Reads return everything waiting and are
// not logged while downloading.
class UARTCommTest : public DeviceTest {
protected:
    // A link on the fake control, on port `port`, settings applied.
    void Prepare(UARTComm& link, int port) {
        link.SetComControl(&control);
        link.SetPort(port);
        ASSERT_TRUE(link.SetPortSettings());
    }
    FakeSerialControl control;
};

TEST_F(UARTCommTest, StoredSettingsAreReadAtCreationAndAppliedAtEveryOpen) {
    UARTComm defaults;
    // With nothing stored, the link uses 115200,N,8,1 and port 0.
    EXPECT_EQ(defaults.SettingsText(), "115200,N,8,1");
    EXPECT_EQ(defaults.Port(), 0);

    Save("Baud Rate", "9600");
    Save("Parity", "2");
    Save("Data Bits", "7");
    Save("Stop Bits", "2");
    Save("HandShake", "2");
    UARTComm link;
    // The stored parity "2" is written as the letter O in the settings text.
    EXPECT_EQ(link.SettingsText(), "9600,O,7,2");
    link.SetComControl(&control);
    link.SetPort(3);
    ASSERT_TRUE(link.OpenPort());
    EXPECT_EQ(control.Settings(), "9600,O,7,2");
    EXPECT_EQ(control.Handshaking(), 2);
    EXPECT_EQ(control.InputMode(), 1);
    link.ClosePort();
    control.SetSettings("300,N,8,1");  // someone changed the control in between
    ASSERT_TRUE(link.OpenPort());
    // The settings are applied again on each open, so a change made to the control in between is
    // overwritten.
    EXPECT_EQ(control.events.back(), "open 3 9600,O,7,2");

    Save("Baud Rate", "fast");
    // An unreadable stored baud rate makes the constructor throw, because settings are read at
    // creation.
    EXPECT_THROW(UARTComm{}, VbError);
    Save("Baud Rate", "9600");
    Save("Parity", "7");  // no letter: the control refuses the text, and the caller sees it
    UARTComm badParity;
    badParity.SetComControl(&control);
    badParity.SetPort(3);
    EXPECT_THROW(badParity.SetPortSettings(), VbError);
}

TEST_F(UARTCommTest, PortZeroSelectsTheRememberedPortWhenItOpensElseTheFirst) {
    struct Case {
        const char* saved;
        std::set<int> free;
        int selected;
        // selected is the port the link ends up with, and stored is the expected "COM Port"
        // setting afterwards.
        const char* stored;
    } cases[] = {
        {"4", {1, 4, 7}, 4, "4"},
        {"9", {1, 4, 7}, 1, "1"},
        {nullptr, {2, 7}, 2, "2"},
        {"4", {}, 0, "4"},
        {nullptr, {}, 0, "none"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.saved ? c.saved : "none saved");
        // The stored port is deleted first so each case starts only from its own saved value.
        platform::DeleteSetting(platform::AppTitle(), "COM Settings", "COM Port");
        if (c.saved) Save("COM Port", c.saved);
        FakeSerialControl fake;
        fake.existing = c.free;
        // The control's port and settings are set to values no case selects, so the checks below
        // can see whether the probe puts them back.
        fake.SetCommPort(12);
        fake.SetSettings("57600,E,7,1");
        UARTComm link;
        link.SetComControl(&fake);
        link.SetPort(0);
        EXPECT_EQ(link.Port(), c.selected);
        // A saved port that is not free is replaced by the first free one. With no free port, the
        // saved value is left as it was.
        EXPECT_EQ(Setting("COM Port"), c.stored);
        // The probe leaves the control as it found it, and every port closed.
        EXPECT_EQ(fake.CommPort(), 12);
        EXPECT_EQ(fake.Settings(), "57600,E,7,1");
        EXPECT_FALSE(fake.PortOpen());
    }
}

TEST_F(UARTCommTest, PositivePortIsStoredWithoutProbing) {
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(5);
    EXPECT_EQ(Setting("COM Port"), "5");
    // Zero opens shows the positive port was stored without probing.
    EXPECT_EQ(control.opens, 0);
    control.existing = {1, 4, 7};
    control.inUse = {4};
    // DetectAvailablePorts lists the ports that exist minus those in use, separated by commas.
    EXPECT_EQ(link.DetectAvailablePorts(), "1,7");
    UARTComm noControl;
    EXPECT_EQ(noControl.DetectAvailablePorts(), "");
}

TEST_F(UARTCommTest, SettingsAndOpeningFailuresShowTheirMessages) {
    UARTComm noControl;
    EXPECT_FALSE(noControl.OpenPort());
    // Without a control, OpenPort shows two critical messages: the missing control, then the
    // failed settings for port 0.
    EXPECT_EQ(dialogs.Prompts(), (std::vector<std::string>{"No communication object was set.",
                                                           "Unable to set settings for Com Port 0"}));
    EXPECT_EQ(dialogs.shown[0].style, vbCritical);
    EXPECT_EQ(dialogs.shown[0].title, "Error");

    dialogs.shown.clear();
    UARTComm noPort;
    noPort.SetComControl(&control);
    EXPECT_FALSE(noPort.SetPortSettings());
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"No port was set."});

    dialogs.shown.clear();
    gComPort = 40000;  // a number no port can have
    UARTComm unreadable;
    unreadable.SetComControl(&control);
    // The port is read from the global gComPort at construction.
    EXPECT_EQ(unreadable.Port(), 40000);
    EXPECT_FALSE(unreadable.SetPortSettings());
    // SetPortSettings fails silently here, and only OpenPort reports the failure. No open is
    // attempted.
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_FALSE(unreadable.OpenPort());
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to set settings for Com Port 40000"});
    EXPECT_EQ(control.opens, 0);

    // A port above 16 is set like any other.
    dialogs.shown.clear();
    gComPort = 17;
    UARTComm above16;
    above16.SetComControl(&control);
    EXPECT_TRUE(above16.SetPortSettings());
    EXPECT_EQ(control.CommPort(), 17);
    EXPECT_TRUE(dialogs.shown.empty());

    dialogs.shown.clear();
    gComPort = 0;
    control.existing = {1};
    UARTComm missing;
    missing.SetComControl(&control);
    missing.SetPort(3);
    // Port 3 is not among the existing ports, so the open fails and Opened stays false.
    EXPECT_FALSE(missing.OpenPort());
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to open Com Port 3"});
    EXPECT_FALSE(missing.Opened());
}

TEST_F(UARTCommTest, ThreePortStates) {
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(2);
    ASSERT_TRUE(link.OpenPort());
    // A second OpenPort while the link owns the open port is refused with a message, and the port
    // stays open.
    EXPECT_FALSE(link.OpenPort());
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Port already opened. First close the opened Com Port."});
    EXPECT_TRUE(control.PortOpen());
    link.ClosePort();
    EXPECT_FALSE(control.PortOpen());

    // Opened by a short send: not owned, so ClosePort leaves it open.
    UARTComm sender;
    Prepare(sender, 2);
    sender.SendHexDataAsBinary("42");
    EXPECT_TRUE(control.PortOpen());
    EXPECT_FALSE(sender.Opened());
    sender.ClosePort();
    // The link does not own a port opened by a send, so ClosePort leaves it open. The test closes
    // it by hand.
    EXPECT_TRUE(control.PortOpen());
    control.SetPortOpen(false);

    // Closed behind the link's back (the serial number read does this): the next
    // OpenPort opens again instead of refusing with "Port already opened".
    dialogs.shown.clear();
    UARTComm owner;
    owner.SetComControl(&control);
    owner.SetPort(2);
    ASSERT_TRUE(owner.OpenPort());
    control.CloseBehindBack();
    // The control is closed even though the link still thinks it owns the port. OpenPort then
    // opens it again with no message.
    EXPECT_TRUE(owner.OpenPort());
    EXPECT_TRUE(control.PortOpen());
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UARTCommTest, SendSplitsLongBlocksAndOpensOnlyForShortOnes) {
    // Builds hex text of the bytes 00, 01, 02 and so on, cut to the given number of characters.
    auto hex = [](size_t chars) {
        std::string s;
        for (size_t i = 0; s.size() < chars; ++i) s += modFunc::StringToHex(std::string(1, static_cast<char>(i)));
        return s.substr(0, chars);
    };
    UARTComm link;
    Prepare(link, 1);
    link.SendHexDataAsBinary(hex(100));  // closed port: opened by the send, one write
    ASSERT_EQ(control.writes.size(), 1u);
    // 100 hex characters are 50 bytes, sent in one write whose last byte is 49.
    EXPECT_EQ(control.writes[0].size(), 50u);
    EXPECT_EQ(static_cast<unsigned char>(control.writes[0][49]), 49);
    EXPECT_TRUE(control.PortOpen());

    control.writes.clear();
    link.SendHexDataAsBinary(hex(102));
    link.SendHexDataAsBinary(hex(104));
    ASSERT_EQ(control.writes.size(), 4u);
    // Above 50 bytes the block is split in two halves: 51 bytes gives 25 and 26, and 52 bytes
    // gives 26 and 26.
    EXPECT_EQ(control.writes[0].size(), 25u);
    EXPECT_EQ(control.writes[1].size(), 26u);
    EXPECT_EQ(control.writes[2].size(), 26u);
    EXPECT_EQ(control.writes[3].size(), 26u);
    std::string joined = control.writes[0] + control.writes[1];
    EXPECT_EQ(modFunc::StringToHex(joined), hex(102));

    // The long path never opens the port: on a closed port the write fails and is reported.
    control.SetPortOpen(false);
    control.writes.clear();
    dialogs.shown.clear();
    // The split path on a closed port writes nothing and reports error 8018 in a dialog and in the
    // log.
    link.SendHexDataAsBinary(hex(102));
    EXPECT_TRUE(control.writes.empty());
    EXPECT_FALSE(control.PortOpen());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt.rfind("Error 8018 (Operation valid only when the port is open) in procedure "
                                            "SendHexDataAsBinary of Class Module UARTComm Line: ", 0), 0u);
    EXPECT_NE(Log().find("in procedure SendHexDataAsBinary of Class Module UARTComm"), std::string::npos);
}

TEST_F(UARTCommTest, SendLogsEveryBlockSixteenBytesALineAndRefusesMalformedText) {
    UARTComm link;
    Prepare(link, 1);
    // An empty send writes nothing but still logs the header.
    link.SendHexDataAsBinary("");
    EXPECT_TRUE(control.writes.empty());
    EXPECT_NE(Log().find("\tSent to Device\r\n"), std::string::npos);

    std::string twenty = "000102030405060708090A0B0C0D0E0F10111213";
    link.SendHexDataAsBinary(twenty);
    // Each logged byte is followed by a space, with 16 bytes to a line behind three tabs, so 20
    // bytes take two lines.
    EXPECT_NE(Log().find("Sent to Device\r\n\t\t\t00 01 02 03 04 05 06 07 08 09 0A 0B 0C 0D 0E 0F \r\n\t\t\t10 11 12 13 \r\n"),
              std::string::npos);
    ASSERT_EQ(control.writes.size(), 1u);
    EXPECT_EQ(control.writes[0].size(), 20u);

    // Half a byte or a stray character would reach the device as a wrong value: refused,
    // and nothing is logged as sent.
    for (const char* bad : {"421", "4G", "42 43"}) {
        SCOPED_TRACE(bad);
        dialogs.shown.clear();
        control.writes.clear();
        const size_t sentBefore = Count(Log(), "Sent to Device");
        link.SendHexDataAsBinary(bad);
        EXPECT_TRUE(control.writes.empty());
        EXPECT_EQ(Count(Log(), "Sent to Device"), sentBefore);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].prompt.find("Error 5 (The text to send is not whole pairs of hex digits) in "
                                               "procedure SendHexDataAsBinary of Class Module UARTComm"),
                  std::string::npos);
    }
    // HexPairToByte on its own reads leading hex digits and stops at the first bad one, so "4G"
    // gives 4 and "G4" gives 0 without complaint.
    EXPECT_EQ(modFunc::HexPairToByte("4G"), 4);
    EXPECT_EQ(modFunc::HexPairToByte("G4"), 0);
    EXPECT_EQ(modFunc::HexPairToByte("ff"), 255);
}

TEST_F(UARTCommTest, ReadsTakeEverythingWaitingAndLogOutsideDownloads) {
    UARTComm link;
    Prepare(link, 1);
    // An empty read returns "" and logs nothing.
    EXPECT_EQ(link.ReadBinaryDataAsHex(), "");
    EXPECT_EQ(Log().find("Received From Device"), std::string::npos);
    control.pending = std::string("\x0A\xFF", 2);
    EXPECT_EQ(link.ReadBinaryDataAsHex(), "0AFF");
    EXPECT_NE(Log().find("Received From Device\r\n\t\t\t0A FF \r\n"), std::string::npos);

    gDownloading = true;
    control.pending = "\x01";
    EXPECT_EQ(link.ReadBinaryDataAsHex(), "01");
    // While gDownloading is set, reads are not logged, so the count stays at the single earlier
    // entry.
    EXPECT_EQ(Count(Log(), "Received From Device"), 1u);

    std::string raw = "untouched";
    // With nothing waiting, ReadBufferData returns false and leaves its argument as it was.
    EXPECT_FALSE(link.ReadBufferData(raw));
    EXPECT_EQ(raw, "untouched");
    control.pending = std::string("\x00\x80", 2);
    EXPECT_TRUE(link.ReadBufferData(raw));
    // The raw read keeps NUL bytes, because the expected string is built with an explicit length
    // of 2.
    EXPECT_EQ(raw, std::string("\x00\x80", 2));

    // Without a control the reads log their report and give what they have.
    UARTComm none;
    EXPECT_EQ(none.ReadBinaryDataAsHex(), "");
    // Without a control, the error 91 report goes to the log only, and no dialog is shown.
    EXPECT_NE(Log().find("Error 91 (Object variable or With block variable not set) in procedure "
                         "ReadBinaryDataAsHex of Class Module UARTComm Line: "),
              std::string::npos);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(UARTCommTest, ReceiveBufferSizeIsSetWithThePortClosed) {
    UARTComm link;
    Prepare(link, 1);
    link.SetInBufferSize(14400);
    EXPECT_EQ(control.InBufferSize(), 14400);
    link.SetInBufferSize(99.5);
    // 99.5 rounds to the even neighbour, 100.
    EXPECT_EQ(control.InBufferSize(), 100);
    EXPECT_THROW(link.SetInBufferSize(40000), VbError);
    ASSERT_TRUE(link.OpenPort());
    // A size out of range, or any size once the port is open, throws VbError.
    EXPECT_THROW(link.SetInBufferSize(14400), VbError);
}

namespace {
// Records the progress calls a send makes, so they can be checked afterwards.
struct Bar : SendProgressSink {
    bool visible = true;
    long max = -1;
    std::vector<long> values;
    bool IsProgressVisible() const override { return visible; }
    void SetProgressMax(long m) override { max = m; }
    void SetProgressValue(long v) override { values.push_back(v); }
};
}  // namespace

TEST_F(UARTCommTest, SendDrivesTheProgressBarOnlyWhenAsked) {
    Bar bar;
    SetSendProgressSink(&bar);
    UARTComm link;
    Prepare(link, 1);
    link.SendHexDataAsBinary("010203");
    // With gShowSendProgress off, the sink is never called.
    EXPECT_EQ(bar.max, -1);
    EXPECT_TRUE(bar.values.empty());
    gShowSendProgress = true;
    link.SendHexDataAsBinary("010203");
    EXPECT_EQ(bar.max, 6);
    // The maximum is the hex text length, 6. The values start at 0 and then step by one hex pair,
    // that is 2 characters.
    EXPECT_EQ(bar.values, (std::vector<long>{0, 0, 2, 4}));
}
