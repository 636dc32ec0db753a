// End to end over a real pseudo-terminal: the client's own code finds the simulated
// monitor through the temporary sysfs tree, opens it through the real serial layer and
// talks to it. Waits use generous time-outs; nothing asserts how fast the line is.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <sys/uio.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <filesystem>
#include <functional>
#include <iterator>
#include <thread>
#include <vector>

#include "common/HexCodec.h"
#include "device/CP210x.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "device/frmCmd42ReportStatus.h"
#include "platform/SerialPortMap.h"
#include "platform/Time.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/support/ErrorOf.h"
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace movanta::sim;

class MonitorTest : public DeviceTest {
protected:
    void PointAt(const MonitorSimulator& sim) {
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
    }
    // Reads through the link until `chars` hex characters arrived or the time-out passed.
    std::string ReadUntil(UARTComm& link, size_t chars, int timeoutMs = 5000) {
        std::string got;
        auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
        while (got.size() < chars && std::chrono::steady_clock::now() < end) {
            got += link.ReadBinaryDataAsHex();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return got;
    }
    // One status read through the report-status window over comUART, as the main window's
    // control, at the port the scan finds; the reply in `result`.
    bool ReadStatus(TtySerialControl& comUART, std::string& result) {
        gComPort = ScanComPort();
        SetMainSerialControl(&comUART);
        UARTComm link;
        link.SetComControl(&comUART);
        link.SetPort(gComPort);
        if (!link.SetPortSettings()) return false;
        frmCmd42ReportStatus window;
        window.SetobjUARTComm(&link);
        window.ShowModal();
        result = window.strResult();
        return window.bolSuccess();
    }
    // The COM number the main window's scan would find: the one bridge port.
    int ScanComPort() {
        auto map = platform::SerialCommMap();
        if (map.size() != 1) return 0;
        return std::stoi(map.begin()->second.substr(3));
    }
};

TEST_F(MonitorTest, FindsReadsAndDecodesTheStatusOfEveryFamily) {
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        SimOptions options;
        options.type = type;
        options.pacing.chunkBytes = type == 2 ? 7 : 0;  // some in chunks with pauses
        options.pacing.chunkDelayMs = 3;
        MonitorSimulator sim(options);
        PointAt(sim);
        gDeviceType = 0;
        TtySerialControl comUART;
        std::string reply;
        ASSERT_TRUE(ReadStatus(comUART, reply));
        ASSERT_EQ(gComPort, 1);
        EXPECT_EQ(gDeviceType, type);
        LineSettings line = sim.ClientLineSettings();
        EXPECT_EQ(line.baud, 115200);
        EXPECT_EQ(line.stopBits, 1);

        clsReportStatus status;
        ASSERT_TRUE(status.ProcessReportData(reply));
        DeviceModel model = sim.Snapshot();
        EXPECT_EQ(status.SubjectName.substr(0, 11), model.status.subjectName);
        EXPECT_EQ(status.ReleaseNumber2, type);
        EXPECT_EQ(status.EpochCount, static_cast<int32_t>(model.status.epochCount));
        EXPECT_EQ(status.StartDate.Date(), QDate(2008, 3, 15));
        if (type == 2) {
            EXPECT_EQ(status.SubjectICE, model.status.ice);
        }
        EXPECT_EQ(sim.Commands(), std::vector<uint8_t>{0x42});

        // The serial number read closes the main window's port first.
        EXPECT_TRUE(comUART.PortOpen());
        EXPECT_EQ(modFunc::ReadDeviceSerial(), model.serial);
        EXPECT_FALSE(comUART.PortOpen());
        SetMainSerialControl(nullptr);
    }
}

// The monitor as the simulator program starts it: without days it holds no recording and
// its status tells of none (no epochs, data pointer 0); with them the status counts what
// it holds.
TEST_F(MonitorTest, TheStatusOfAMonitorStartedOnItsOwnAgreesWithItsRecording) {
    for (int type : {1, 2}) {
        for (int days : {0, 1}) {
            SCOPED_TRACE(std::to_string(type) + ", " + std::to_string(days) + " days");
            DeviceModel model = SampleModel(type);
            MakeDaysOfRecording(model, days);
            SimOptions options;
            options.type = type;
            MonitorSimulator sim(model, options);
            PointAt(sim);
            gDeviceType = 0;
            TtySerialControl comUART;
            std::string reply;
            ASSERT_TRUE(ReadStatus(comUART, reply));
            SetMainSerialControl(nullptr);
            clsReportStatus status;
            ASSERT_TRUE(status.ProcessReportData(reply));
            EXPECT_EQ(status.EpochCount, days * 1440);
            EXPECT_EQ(status.AddressPointer, static_cast<int32_t>(sim.Snapshot().recording.size()));
            EXPECT_EQ(status.AddressPointer == 0, days == 0);
        }
    }
}

// The monitor's idle signal, which tests move their clocks on, holds only while it has
// nothing left to say until the client sends more: not while it waits for the line to be
// quiet before it answers, be the block already here with its command (a record that
// follows "45") or still arriving (a firmware address that follows "4A").
TEST_F(MonitorTest, TheMonitorIsNotIdleWhileAnAnswerIsStillToCome) {
    struct Case {
        const char* name;
        std::string first, then;  // written at once, then after the first answer
        size_t answer;            // bytes of every answer together
    };
    const Case cases[] = {
        {"block with its command", "\xD1" "abc", "", 3},
        {"firmware address", "\x4A", "\xF0\x12", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MonitorSimulator sim;
        sim.SetHandler(0xD1, [](CommandContext& ctx) { ctx.Reply(ctx.ReadBlock(2000, 200)); });
        const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, c.first.data(), c.first.size()), static_cast<ssize_t>(c.first.size()));
        ASSERT_TRUE(sim.WaitForReceived(c.first.size(), 3000));
        if (!c.then.empty()) {
            for (int i = 0; i < 300 && sim.Sent() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
            ASSERT_EQ(::write(fd, c.then.data(), c.then.size()), static_cast<ssize_t>(c.then.size()));
            ASSERT_TRUE(sim.WaitForReceived(c.first.size() + c.then.size(), 3000));
        }
        // From the moment it holds every byte until its answer is out, it is never idle.
        for (int i = 0; i < 500 && sim.Sent() < c.answer; ++i) {
            if (sim.WaitIdle(0)) {
                EXPECT_EQ(sim.Sent(), c.answer) << "idle before its answer was out";
                break;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(sim.Sent(), c.answer);
        ::close(fd);
    }
}

// A client that ended in the middle of an exchange leaves the monitor still streaming:
// the next status read discards what keeps coming in, waits for the line to be quiet, and
// takes only the status record.
TEST_F(MonitorTest, TheStatusReadDiscardsWhatAnEarlierExchangeLeftStreaming) {
    SimOptions options;
    options.pacing.baud = 38400;  // the rest of the stream lasts about a second and a half
    MonitorSimulator sim(options);
    std::string stream;
    for (int i = 0; i < 6000; ++i) stream.push_back(static_cast<char>((i * 13) & 0xFF));
    sim.SetHandler(0xD0, [stream](CommandContext& c) { c.Reply(stream); });
    PointAt(sim);
    {
        // The client that asked for the stream, gone as soon as the monitor started.
        const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\xD0", 1), 1);
        ASSERT_TRUE(sim.WaitForReceived(1, 3000));
        ::close(fd);
    }
    gDeviceType = 0;
    TtySerialControl comUART;
    std::string reply;
    const bool read = ReadStatus(comUART, reply);
    SetMainSerialControl(nullptr);
    ASSERT_TRUE(read);
    EXPECT_EQ(reply, modFunc::StringToHex(BuildStatusRecord(sim.Snapshot())));
    EXPECT_EQ(sim.Commands(), (std::vector<uint8_t>{0xD0, 0x42}));
    EXPECT_NE(Log().find("bytes waiting on the line before the command were discarded"), std::string::npos) << Log();
}

TEST_F(MonitorTest, ResetCountOfBothCommandFamilies) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        SimOptions options;
        options.type = type;
        MonitorSimulator sim(options);
        sim.Update([](DeviceModel& m) { m.resetCount = 0x0012; });
        PointAt(sim);
        TtySerialControl control;
        UARTComm link;
        link.SetComControl(&control);
        link.SetPort(sim.ComPort());
        ASSERT_TRUE(link.OpenPort());
        link.SendHexDataAsBinary(type == 2 ? "94" : "90");
        std::string reply = ReadUntil(link, 4);
        ASSERT_GE(reply.size(), 4u);
        EXPECT_EQ(modFunc::HexToLong(reply.substr(reply.size() - 4)), 18);
        link.SendHexDataAsBinary(type == 2 ? "90" : "94");  // the other family's command: no answer
        ASSERT_TRUE(sim.WaitForReceived(2, 3000));
        ASSERT_TRUE(sim.WaitIdle(3000));
        EXPECT_EQ(ReadUntil(link, 1, 200), "");
        link.ClosePort();
        EXPECT_FALSE(control.PortOpen());
    }
}

TEST_F(MonitorTest, CablePulledInTheMiddleOfAReply) {
    MonitorSimulator sim;  // type 2
    PointAt(sim);
    sim.InjectFault({FaultKind::HangUp, 20, 1, 0x42});
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(sim.ComPort());
    ASSERT_TRUE(link.OpenPort());
    link.SendHexDataAsBinary("42");

    std::string got;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (std::chrono::steady_clock::now() < end && (control.PortOpen() || got.size() < 40)) {
        got += link.ReadBinaryDataAsHex();
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    for (int i = 0; i < 3; ++i) got += link.ReadBinaryDataAsHex();
    EXPECT_FALSE(control.PortOpen());
    // What arrived before the cable went is delivered, and the hang-up is reported once.
    EXPECT_EQ(got, modFunc::StringToHex(BuildStatusRecord(sim.Snapshot()).substr(0, 20)));
    EXPECT_EQ(Count(Log(), "Error 8020 ("), 1u);
    EXPECT_NE(Log().find("in procedure ReadBinaryDataAsHex of Class Module UARTComm"), std::string::npos);
    EXPECT_TRUE(dialogs.shown.empty());

    // A send now fails with a report instead of hanging.
    link.SendHexDataAsBinary("42");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].prompt.find("in procedure SendHexDataAsBinary of Class Module UARTComm"),
              std::string::npos);

    // Plugged in again: the link opens anew although its flag still says opened.
    dialogs.shown.clear();
    sim.Replug();
    EXPECT_TRUE(link.Opened());
    ASSERT_TRUE(link.OpenPort());
    EXPECT_TRUE(dialogs.shown.empty());
    link.SendHexDataAsBinary("42");
    EXPECT_EQ(ReadUntil(link, 202).size(), 202u);
}

TEST_F(MonitorTest, RepliesWithFaults) {
    MonitorSimulator sim;
    PointAt(sim);
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(1);
    ASSERT_TRUE(link.OpenPort());
    gDeviceType = 2;

    sim.InjectFault({FaultKind::Silence, 0, 1, -1});
    link.SendHexDataAsBinary("42");
    ASSERT_TRUE(sim.WaitForReceived(1, 3000));
    ASSERT_TRUE(sim.WaitIdle(3000));
    EXPECT_EQ(ReadUntil(link, 1, 200), "");

    sim.InjectFault({FaultKind::ShortReply, 30, 1, -1});
    link.SendHexDataAsBinary("42");
    ASSERT_TRUE(sim.WaitForReceived(2, 3000));
    std::string shortReply = ReadUntil(link, 60);
    ASSERT_TRUE(sim.WaitIdle(3000));
    shortReply += ReadUntil(link, 1, 200);
    EXPECT_EQ(shortReply.size(), 60u);

    sim.InjectFault({FaultKind::Garbage, 0, 1, -1});
    link.SendHexDataAsBinary("42");
    std::string garbage = ReadUntil(link, 202);
    ASSERT_EQ(garbage.size(), 202u);
    clsReportStatus status;
    EXPECT_TRUE(status.ProcessReportData(garbage));  // nonsense values, no crash
    EXPECT_NE(garbage, modFunc::StringToHex(BuildStatusRecord(sim.Snapshot())));
}

TEST_F(MonitorTest, PortAboveSixteenIsRead) {
    SimOptions options;
    options.ttyIndex = 16;
    MonitorSimulator sim(options);
    PointAt(sim);
    EXPECT_EQ(platform::SerialCommMap().at("\\device\\silabser16"), "COM17");
    gComPort = ScanComPort();
    ASSERT_EQ(gComPort, 17);

    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    EXPECT_EQ(link.DetectAvailablePorts(), "");  // the probe reaches COM1 to COM16 only
    ASSERT_TRUE(link.OpenPort());
    EXPECT_TRUE(dialogs.Prompts().empty());
    EXPECT_TRUE(control.PortOpen());
    EXPECT_EQ(control.CommPort(), 17);
    control.Output("\x42");
    EXPECT_TRUE(sim.WaitForReceived(1, 3000));
}

// A port that cannot be opened says why.
TEST(CommOpen, EachFailureGivesItsTrueCause) {
    struct Case {
        int err;
        long number;
        std::vector<std::string> says;
    } cases[] = {
        {EACCES, vbErrPermissionDenied, {"Permission denied", "/dev/ttyUSB3", "\"Real monitors\"", "udev rule"}},
        {EPERM, vbErrPermissionDenied, {"Permission denied", "/dev/ttyUSB3", "\"Real monitors\""}},
        {EBUSY, kCommPortAlreadyOpen, {"Port already open"}},
        {ENOENT, kCommInvalidPort, {"Invalid Port Number", "/dev/ttyUSB3", std::strerror(ENOENT)}},
        {ENXIO, kCommInvalidPort, {"Invalid Port Number", "/dev/ttyUSB3"}},
        {ENOTTY, kCommInvalidPort, {"Invalid Port Number", "/dev/ttyUSB3"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.err);
        const VbError e = CommOpenFailure(c.err, "/dev/ttyUSB3");
        EXPECT_EQ(e.Number(), c.number);
        for (const std::string& part : c.says) EXPECT_NE(e.Description().find(part), std::string::npos) << e.Description();
    }
}

// A device file this user may not open for writing: a read-only sysfs attribute refuses
// even root, which the tests run as.
TEST_F(MonitorTest, APortWithoutPermissionIsRefusedWithItsCause) {
    SimOptions options;
    MonitorSimulator sim(options);
    PointAt(sim);
    const std::string dev = platform::ComPortDevice(sim.ComPort());
    std::filesystem::remove(dev);
    std::filesystem::create_symlink("/sys/devices/system/cpu/online", dev);
    if (const int fd = ::open(dev.c_str(), O_RDWR); fd >= 0 || errno != EACCES) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no file here refuses an open";
    }
    TtySerialControl control;
    control.SetCommPort(sim.ComPort());
    try {
        control.SetPortOpen(true);
        ADD_FAILURE() << "opened";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), vbErrPermissionDenied);
        EXPECT_NE(e.Description().find(dev), std::string::npos) << e.Description();
    }
    EXPECT_FALSE(control.PortOpen());
}

TEST_F(MonitorTest, SettingsApplyAtOpenAndAPortIsHeldExclusively) {
    Save("Baud Rate", "9600");
    Save("Parity", "1");
    Save("Data Bits", "7");
    Save("Stop Bits", "2");
    MonitorSimulator sim;
    PointAt(sim);
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(0);  // nothing remembered: the first port that opens
    EXPECT_EQ(link.Port(), 1);
    EXPECT_EQ(Setting("COM Port"), "1");
    ASSERT_TRUE(link.OpenPort());
    // A pseudo-terminal keeps 8 data bits without parity whatever is asked: the baud rate
    // and stop bits show that the settings text was applied.
    LineSettings line = sim.ClientLineSettings();
    EXPECT_EQ(line.baud, 9600);
    EXPECT_EQ(line.stopBits, 2);
    EXPECT_EQ(control.Settings(), "9600,E,7,2");

    TtySerialControl other;
    UARTComm second;
    second.SetComControl(&other);
    EXPECT_EQ(second.DetectAvailablePorts(), "");  // in use
    second.SetPort(1);
    EXPECT_FALSE(second.OpenPort());
    EXPECT_EQ(dialogs.Prompts().back(), "Unable to open Com Port 1");
    link.ClosePort();
    EXPECT_EQ(second.DetectAvailablePorts(), "1");
}

TEST_F(MonitorTest, NothingIsLostWhileTheUserInterfaceIsBusy) {
    Save("Baud Rate", "460800");
    SimOptions options;
    options.pacing.baud = 460800;
    MonitorSimulator sim(options);
    // Twice what the pseudo-terminal holds.
    std::string stream;
    for (int i = 0; i < 40960; ++i) stream.push_back(static_cast<char>((i * 7 + i / 256) & 0xFF));
    sim.SetHandler(0xD0, [stream](CommandContext& c) { c.Reply(stream); });
    PointAt(sim);
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(1);
    ASSERT_TRUE(link.OpenPort());
    link.SendHexDataAsBinary("D0");
    // The user-interface thread is held, taking nothing from the link, until the monitor
    // has written the whole stream and the serial reader has taken all of it off the line:
    // more than the line can hold, so only the reader can have moved it meanwhile.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while ((sim.Sent() < stream.size() || control.BytesReceived() < sim.Sent()) &&
           std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(sim.Sent(), stream.size());
    ASSERT_EQ(control.BytesReceived(), stream.size());
    std::string got;
    for (std::string part; link.ReadBufferData(part);) got += part;
    EXPECT_EQ(got.size(), stream.size());
    EXPECT_TRUE(got == stream);
    // The line never backed up: a real bridge would have dropped those bytes.
    EXPECT_EQ(sim.Overruns(), 0u);
}

// A reader that was off the processor while the line filled takes the whole backlog at its
// next turn, not just the part one read of the line discipline hands over: a backlog that
// lingered would leave a busy machine's next stall less room before the line overflows.
// The whole process is stopped while the monitor's side writes more than one such read
// gives; once it runs again, the reader's first turn takes all of it.
TEST_F(MonitorTest, AReaderBackFromAStallTakesTheWholeBacklogAtOnce) {
    const int master = ::posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    ASSERT_GE(master, 0);
    char slave[128];
    ASSERT_EQ(::grantpt(master), 0);
    ASSERT_EQ(::unlockpt(master), 0);
    ASSERT_EQ(::ptsname_r(master, slave, sizeof slave), 0);
    movanta::test::TempDir dev;
    std::filesystem::create_symlink(slave, dev.fileStr("ttyUSB0"));
    platform::Config::SetForTesting("DevRoot", dev.str());
    TtySerialControl control;
    control.SetCommPort(1);
    control.SetSettings("460800,N,8,1");
    control.SetPortOpen(true);
    ASSERT_TRUE(control.PortOpen());
    // Well within what the pseudo-terminal holds, and twice what one read gives.
    std::string backlog;
    for (int i = 0; i < 8000; ++i) backlog.push_back(static_cast<char>((i * 11 + i / 256) & 0xFF));

    // The threads to wait for, named before the fork: the child may only make system calls.
    std::vector<std::string> stats;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task"))
        stats.push_back("/proc/" + std::to_string(::getpid()) + "/task/" + e.path().filename().string() + "/stat");
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Waits until every thread of the test is stopped (state T), writes the backlog and
        // lets the test run on; at most 30 s, then it lets it run on regardless.
        const pid_t parent = ::getppid();
        bool stopped = false;
        for (int tries = 0; tries < 30000 && !stopped; ++tries) {
            stopped = true;
            for (const std::string& path : stats) {
                char text[512];
                const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
                const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
                if (fd >= 0) ::close(fd);
                if (n <= 0) continue;  // a thread that has ended
                text[n] = '\0';
                const char* close = std::strrchr(text, ')');
                if (!close || close[1] != ' ' || close[2] != 'T') stopped = false;
            }
            if (!stopped) ::usleep(1000);
        }
        const bool written = stopped && ::write(master, backlog.data(), backlog.size()) ==
                                            static_cast<ssize_t>(backlog.size());
        ::kill(parent, SIGCONT);
        ::_exit(written ? 0 : 1);
    }
    ::raise(SIGSTOP);
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the backlog was not written while the test stood";
    // The reader counts what it took once a turn: its first count is the whole backlog.
    size_t first = 0;
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         (first = control.BytesReceived()) == 0 && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::microseconds(200));
    EXPECT_EQ(first, backlog.size());
    for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
         control.BytesReceived() < backlog.size() && std::chrono::steady_clock::now() < end;)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(control.Input() == backlog);
    control.SetPortOpen(false);
    ::close(master);
}

// The kernel's line discipline holds 4 KB; once it is full a bridge without flow control
// drops bytes. The reader's longest pause lets at most 1 KB in, the line time of those
// bytes, whatever the baud rate, so that three quarters of the room stay for a reader
// kept off the processor; only at slow rates does the upper bound of the pause come first.
TEST(ReaderPause, IsTheLineTimeOfOneKilobyteAtMost) {
    constexpr long kMostUnread = 1024;
    const struct {
        long baud;
        int pauseMs;
    } cases[] = {{50, 250},     {9600, 250},    {57600, 177},   {115200, 88},
                 {230400, 44},  {460800, 22},   {921600, 11},   {4000000, 2}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.baud);
        const int pauseMs = TtySerialControl::GatherPauseMs(c.baud);
        EXPECT_EQ(pauseMs, c.pauseMs);
        EXPECT_LE(pauseMs * c.baud / 10 / 1000, kMostUnread);
        // Nor much less: a millisecond more would let more than 1 KB in, or the pause is
        // at its upper bound.
        EXPECT_TRUE((pauseMs + 1) * c.baud / 10 / 1000 > kMostUnread || pauseMs == TtySerialControl::kLongestPauseMs);
    }
}

#ifdef SYS_poll
namespace {

std::vector<std::string> TaskIds() {
    std::vector<std::string> ids;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/task")) ids.push_back(e.path().filename().string());
    std::sort(ids.begin(), ids.end());
    return ids;
}

// Opens the control at `baud` and names the one thread the open started, its reader ("" when
// the open started another number of threads).
std::string OpenAndNameTheReader(TtySerialControl& control, int comPort, long baud) {
    const std::vector<std::string> before = TaskIds();
    control.SetCommPort(comPort);
    control.SetSettings(std::to_string(baud) + ",N,8,1");
    control.SetPortOpen(true);
    const std::vector<std::string> after = TaskIds();
    std::vector<std::string> started;
    std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(started));
    return started.size() == 1 ? started[0] : std::string();
}

std::string ReadProcFile(const std::string& path) {
    char text[1024];
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    const ssize_t n = fd >= 0 ? ::read(fd, text, sizeof text - 1) : -1;
    if (fd >= 0) ::close(fd);
    return n > 0 ? std::string(text, static_cast<size_t>(n)) : std::string();
}

// The system call the thread waits in, as the kernel shows it: "<number> <first argument>
// <second> <third> ..." (no number while it runs).
struct WaitingIn {
    long number = -1;
    unsigned long long args[4] = {};
    bool operator==(const WaitingIn&) const = default;
};
WaitingIn SystemCallOf(const std::string& task) {
    const std::string text = ReadProcFile("/proc/self/task/" + task + "/syscall");
    WaitingIn w;
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return w;
    char* at = const_cast<char*>(text.c_str());
    w.number = std::strtol(at, &at, 10);
    for (auto& a : w.args) a = std::strtoull(at, &at, 0);
    return w;
}

// The time span at `address` in milliseconds, read as the kernel reads a futex's time-out:
// seconds and nanoseconds of type `Field` each (the nanoseconds cut to a long, as a 32-bit
// kernel takes them).
template <typename Field>
bool KernelTimeSpanMs(unsigned long long address, long& ms) {
    Field span[2] = {};
    iovec to{span, sizeof span}, from{reinterpret_cast<void*>(static_cast<uintptr_t>(address)), sizeof span};
    if (process_vm_readv(getpid(), &to, 1, &from, 1, 0) != static_cast<ssize_t>(sizeof span)) return false;
    ms = static_cast<long>(span[0] * 1000 + static_cast<long>(span[1]) / 1000000);
    return true;
}

// The read calls the thread has made (the kernel counts each one, whatever it returned).
long ReadCallsOf(const std::string& task) {
    const std::string text = ReadProcFile("/proc/self/task/" + task + "/io");
    const size_t at = text.find("syscr:");
    return at == std::string::npos ? -1 : std::atol(text.c_str() + at + 6);
}

SimOptions At(long baud) {
    SimOptions options;
    options.pacing.baud = baud;
    return options;
}

// A monitor that answers the command D0 with two seconds of line at `baud`, and the
// client's port opened on it at that baud, its reader thread named.
struct TwoSecondBurst {
    explicit TwoSecondBurst(long baud) : sim(At(baud)), stream(static_cast<size_t>(baud / 10 * 2), '\0') {
        for (size_t i = 0; i < stream.size(); ++i) stream[i] = static_cast<char>((i * 13 + i / 256) & 0xFF);
        sim.SetHandler(0xD0, [copy = stream](CommandContext& c) { c.Reply(copy); });
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
        reader = OpenAndNameTheReader(control, sim.ComPort(), baud);
    }
    // The port is open and its reader named.
    bool Opened() const { return control.PortOpen() && !reader.empty(); }
    // Asks for the burst and takes it all (or what came within a minute), `look` called
    // between two takes.
    std::string TakeAll(const std::function<void()>& look) {
        control.Output("\xD0");
        std::string got;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
             got.size() < stream.size() && std::chrono::steady_clock::now() < end;) {
            look();
            got += control.Input();
            std::this_thread::sleep_for(std::chrono::microseconds(500));
        }
        return got;
    }
    MonitorSimulator sim;
    std::string stream;
    TtySerialControl control;
    std::string reader;  // "" when the open started another number of threads
};

}  // namespace
#endif

// The same over a real line: while a long reply streams in at the port's baud rate, the
// reader's pauses grow to the line time of 1 KB and no further. The pauses are read from
// the reader thread's own system call as the kernel shows it (a futex wait, its time-out
// the time span its fourth argument points to, read through the kernel too), so nothing
// here depends on how fast this machine runs the threads. A time-out is taken only when
// the reader was seen in the same wait before and after it was read, with no wake-up
// between.
TEST_F(MonitorTest, AStreamingLineIsNeverLeftToFillPastOneKilobyte) {
#if !defined(SYS_poll) || !defined(SYS_futex)
    GTEST_SKIP() << "the reader's pause is read from a futex system call beside a poll, which this processor lacks";
#else
    constexpr long kMostUnread = 1024;
    for (long baud : {115200L, 460800L}) {
        SCOPED_TRACE(baud);
        TwoSecondBurst line(baud);
        ASSERT_TRUE(line.Opened()) << "the port did not open, or its reader is not the only thread it started";
        long longestMs = 0;
        ASSERT_TRUE(line.TakeAll([&] {
            const size_t wakeUps = line.control.ReaderWakeUps();
            const WaitingIn w = SystemCallOf(line.reader);
            if ((w.args[1] & FUTEX_CMD_MASK) != FUTEX_WAIT || w.args[3] == 0) return;
            long pauseMs = 0;
            if (w.number == SYS_futex) {
                if (!KernelTimeSpanMs<__kernel_long_t>(w.args[3], pauseMs)) return;
#ifdef SYS_futex_time64
            } else if (w.number == SYS_futex_time64) {
                if (!KernelTimeSpanMs<int64_t>(w.args[3], pauseMs)) return;
#endif
            } else {
                return;
            }
            if (!(SystemCallOf(line.reader) == w) || line.control.ReaderWakeUps() != wakeUps) return;
            longestMs = std::max(longestMs, pauseMs);
        }) == line.stream);
        EXPECT_LE(longestMs * baud / 10 / 1000, kMostUnread) << "a pause of " << longestMs << " ms";
        // The pauses did grow: the reader was seen at its longest.
        EXPECT_EQ(longestMs, TtySerialControl::GatherPauseMs(baud));
    }
#endif
}

// What a wake-up costs while a burst streams in: one read, without a look at the line
// before it or a second read that finds the kernel empty. Only a read that found the line
// discipline full (a reader kept off the processor) is followed by another, so beyond one
// read a wake-up there are at most as many reads as the burst could fill the line
// discipline (4095 bytes). The reads are the kernel's count of the reader thread's read
// calls, the wake-ups the reader's own; both are taken once the reader waits for a quiet
// line again, so nothing here depends on how fast this machine runs the threads.
TEST_F(MonitorTest, EachWakeUpOfTheReaderReadsOnceWhileABurstStreams) {
#ifndef SYS_poll
    GTEST_SKIP() << "the reader's wait for a quiet line is read from a poll system call, which this processor lacks";
#else
    constexpr size_t kFullLineDiscipline = 4095;
    for (long baud : {115200L, 460800L}) {
        SCOPED_TRACE(baud);
        TwoSecondBurst line(baud);
        ASSERT_TRUE(line.Opened()) << "the port did not open, or its reader is not the only thread it started";
        // Waiting for the line (a poll of two records without a time-out): every read of
        // a wake-up counted is done.
        auto waitForQuiet = [&] {
            for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
                 std::chrono::steady_clock::now() < end;) {
                const WaitingIn w = SystemCallOf(line.reader);
                if (w.number == SYS_poll && w.args[1] == 2 && static_cast<int>(w.args[2]) == -1) return true;
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
            }
            return false;
        };
        ASSERT_TRUE(waitForQuiet());
        const long reads0 = ReadCallsOf(line.reader);
        const size_t wakeUps0 = line.control.ReaderWakeUps();
        ASSERT_GE(reads0, 0) << "the kernel does not count this thread's reads";

        ASSERT_TRUE(line.TakeAll([] {}) == line.stream);
        ASSERT_TRUE(waitForQuiet());
        const long reads = ReadCallsOf(line.reader) - reads0;
        const long wakeUps = static_cast<long>(line.control.ReaderWakeUps() - wakeUps0);
        // The burst took many wake-ups: the pauses, not one read at its end.
        const auto mostFull = static_cast<long>(line.stream.size() / kFullLineDiscipline);
        EXPECT_GE(wakeUps, mostFull);
        EXPECT_GE(reads, wakeUps);
        EXPECT_LE(reads - wakeUps, mostFull) << reads << " reads in " << wakeUps << " wake-ups";
    }
#endif
}

// The simulator's model of a bridge without flow control, which the benchmarks count lost
// bytes with: a client that reads nothing while a burst comes has the line discipline
// throttle the bridge with 3968 bytes or a few more held; the chip keeps the next 576 and
// drops the rest. Once the client reads, the held bytes and then the chip's come through:
// the burst's beginning, unbroken, and every other byte counted as lost. Through the
// client's reader nothing is lost.
TEST_F(MonitorTest, TheBridgeModelLosesWhatOverflowsTheChipOfAThrottledLine) {
    constexpr size_t kThrottledAt = 4096 - 128, kChip = 576;
    std::string burst(12000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    SimOptions options;
    options.pacing.baud = 460800;
    options.bridge = true;
    {
        SCOPED_TRACE("a client that reads late");
        MonitorSimulator sim(options);
        sim.SetHandler(0xD0, [burst](CommandContext& c) { c.Reply(burst); });
        const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\xD0", 1), 1);
        // The whole burst has either reached the line or been lost, but for what the chip
        // holds.
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             sim.Sent() + sim.BridgeLost() + kChip < burst.size() && std::chrono::steady_clock::now() < end;)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_EQ(sim.Sent() + sim.BridgeLost() + kChip, burst.size());
        std::string got;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             got.size() + sim.BridgeLost() < burst.size() && std::chrono::steady_clock::now() < end;) {
            char buf[8192];
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<size_t>(n));
            }
        }
        EXPECT_EQ(got.size() + sim.BridgeLost(), burst.size());
        EXPECT_GE(got.size(), kThrottledAt + kChip);
        EXPECT_TRUE(got == burst.substr(0, got.size()));
        // One run of losses, with the line discipline full and no read of the client's.
        const auto losses = sim.BridgeLosses();
        ASSERT_EQ(losses.size(), 1u);
        EXPECT_EQ(losses[0].bytes, sim.BridgeLost());
        EXPECT_GE(losses[0].held, kThrottledAt);
        EXPECT_EQ(losses[0].lastReadUs, -1);
        ::close(fd);
    }
    {
        SCOPED_TRACE("the client's reader");
        // The simulator's line keeps real time in the real-time class, and this process's
        // reader shares the processors with everything else: at 115200 it has 394 ms of
        // room, more than a busy machine holds a thread off.
        SimOptions slower = options;
        slower.pacing.baud = 115200;
        MonitorSimulator sim(slower);
        sim.SetHandler(0xD0, [burst](CommandContext& c) { c.Reply(burst); });
        PointAt(sim);
        TtySerialControl control;
        control.SetCommPort(sim.ComPort());
        control.SetSettings("115200,N,8,1");
        control.SetPortOpen(true);
        ASSERT_TRUE(control.PortOpen());
        control.Output("\xD0");
        std::string got;
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             got.size() < burst.size() && std::chrono::steady_clock::now() < end;) {
            got += control.Input();
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        EXPECT_TRUE(got == burst);
        EXPECT_EQ(sim.BridgeLost(), 0u);
        EXPECT_GT(sim.LongestReadWaitUs(), 0);
        control.SetPortOpen(false);
    }
}

// A line held off the processor sends what it owes at once; the bridge model judges each
// owed piece at the time it was due, so a client that reads within the room loses nothing
// by it. The client here reads only while the line stands: held off 40 ms at byte 2000
// (it reads the 2000), then stopped at byte 7456 (it reads what came), and at the end.
// 5456 bytes, more than the line discipline and the chip hold, lie between its first two
// reads on the wire, but 40 ms of them were due while it read: on a line it had read
// them then.
TEST_F(MonitorTest, TheBridgeModelLosesNothingByAHoldOffOfItsOwnLine) {
    constexpr size_t kFirstHold = 2000, kSecondHold = 7456;
    std::string burst(kSecondHold + 2000, '\0');
    for (size_t i = 0; i < burst.size(); ++i) burst[i] = static_cast<char>((i * 7 + i / 256) & 0xFF);
    SimOptions options;
    options.pacing.baud = 460800;
    options.bridge = true;
    MonitorSimulator sim(options);
    sim.SetHandler(0xD0, [burst](CommandContext& c) { c.Reply(burst); });
    const int fd = ::open(sim.SlavePath().c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    std::string got;
    // Reads until the client has `bytes` (or 30 s have gone).
    auto readTo = [&](size_t bytes) {
        for (auto end = std::chrono::steady_clock::now() + std::chrono::seconds(30);
             got.size() < bytes && std::chrono::steady_clock::now() < end;) {
            char buf[8192];
            pollfd p{fd, POLLIN, 0};
            if (::poll(&p, 1, 10) > 0) {
                const ssize_t n = ::read(fd, buf, sizeof buf);
                if (n > 0) got.append(buf, static_cast<size_t>(n));
            }
        }
    };
    sim.HoldLine(kFirstHold, 40);
    ASSERT_EQ(::write(fd, "\xD0", 1), 1);
    ASSERT_TRUE(sim.WaitLineHeld(30000));
    readTo(sim.Sent());
    EXPECT_EQ(got.size(), kFirstHold);
    sim.HoldLine(kSecondHold, 0);
    sim.ReleaseLine();
    ASSERT_TRUE(sim.WaitLineHeld(30000));
    readTo(sim.Sent());
    sim.ReleaseLine();
    readTo(burst.size());
    EXPECT_TRUE(got == burst) << got.size() << " bytes of " << burst.size();
    EXPECT_EQ(sim.BridgeLost(), 0u);
    EXPECT_TRUE(sim.BridgeLosses().empty());
    EXPECT_GE(sim.LongestHoldOffUs(), 40000);
    ::close(fd);
}

TEST_F(MonitorTest, AFloodingLineEndsTheReadWithAnErrorTheCallerSees) {
    Save("Baud Rate", "460800");
    SimOptions options;
    options.pacing.baud = 460800;
    MonitorSimulator sim(options);
    const std::string flood(40960, '\x55');
    sim.SetHandler(0xD0, [flood](CommandContext& c) { c.Reply(flood); });
    PointAt(sim);
    TtySerialControl control;
    control.SetReceiveLimit(4096);
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(1);
    ASSERT_TRUE(link.OpenPort());
    link.SendHexDataAsBinary("D0");
    // Nobody takes the bytes: the buffer fills to its limit and the port closes.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (control.PortOpen() && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    EXPECT_FALSE(control.PortOpen());
    // What fitted is delivered, then the read fails once, saying why.
    EXPECT_EQ(control.Input(), flood.substr(0, 4096));
    try {
        control.InBufferCount();
        ADD_FAILURE() << "no error";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), kCommReadFailed);
        EXPECT_NE(e.Description().find("receive buffer overflow"), std::string::npos);
    }
    EXPECT_EQ(control.InBufferCount(), 0);
}

TEST_F(MonitorTest, APortWhoseReaderCannotBeSetUpDoesNotOpen) {
#if defined(__SANITIZE_ADDRESS__)
    // The sanitizers' runtime needs file handles of its own (its checks read the process's
    // maps): with every handle taken it reports on itself, not on the client.
    GTEST_SKIP() << "needs the file handles a sanitizer build keeps for itself";
#endif
    MonitorSimulator sim;
    PointAt(sim);
    TtySerialControl control;
    control.SetCommPort(sim.ComPort());
    // Every file handle but one taken: the device file gets it, the reader's wake-up
    // handle none.
    rlimit saved{};
    ASSERT_EQ(getrlimit(RLIMIT_NOFILE, &saved), 0);
    int highest = 0;
    for (const auto& e : std::filesystem::directory_iterator("/proc/self/fd"))
        highest = std::max(highest, std::atoi(e.path().filename().c_str()));
    rlimit low = saved;
    low.rlim_cur = static_cast<rlim_t>(highest + 16);
    ASSERT_EQ(setrlimit(RLIMIT_NOFILE, &low), 0);
    std::vector<int> taken;
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken.push_back(fd);
    ASSERT_FALSE(taken.empty());
    ::close(taken.back());
    taken.pop_back();
    const long refused = movanta::test::ErrorOf([&] { control.SetPortOpen(true); });
    for (int fd : taken) ::close(fd);
    setrlimit(RLIMIT_NOFILE, &saved);
    EXPECT_EQ(refused, kCommOutOfResources);
    EXPECT_FALSE(control.PortOpen());
    // With handles to spare it opens, and closes without waiting for ever.
    control.SetPortOpen(true);
    EXPECT_TRUE(control.PortOpen());
    control.SetPortOpen(false);
}

TEST_F(MonitorTest, TheInitializationRecordIsKeptOnlyWhenWhole) {
    MonitorSimulator sim;  // the heart-rate family, holding a recording
    PointAt(sim);
    gDeviceType = 2;
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(sim.ComPort());
    ASSERT_TRUE(link.OpenPort());

    // The record as the client builds it, starting at the minute after the next.
    const QDateTime now = platform::Now();
    const QDateTime start = QDateTime(now.date(), QTime(now.time().hour(), now.time().minute())).addSecs(120);
    clsInitialize v;
    v.setEpoch(60);
    v.setMass(154);
    v.setStride(70);
    v.SetStartDate(VbDate::FromQDateTime(QDateTime(start.date(), QTime(0, 0))));
    v.SetStartTime(start.time().hour(), start.time().minute());
    v.SetDelayBeforeStart(static_cast<double>(now.secsTo(start)));
    v.setSubjectName("Doe, Jane");
    v.setEmergencyContact("5551234567");
    v.setSubjectAge(start.date().year() - 1980 - (start.date() < QDate(start.date().year(), 6, 2) ? 1 : 0));
    v.SubjectBirthMonth(6);
    v.SubjectBirthDay(2);
    v.SubjectBirthYear(1980);
    v.ActivityMode(true);
    v.StepCountMode(true);
    v.HeartRateMode(true);
    v.LCDon(true);
    const std::string good = v.GetInitializeDataInHex();
    ASSERT_EQ(good.size(), 154u);

    auto changed = [&](size_t offset, const std::string& hex) {
        std::string r = good;
        r.replace(offset * 2, hex.size(), hex);
        return r;
    };
    struct Case {
        const char* name;
        std::string record;
        const char* why;
    } refused[] = {
        {"one byte short", good.substr(0, 152), "a record of 76 bytes, not 77"},
        {"one byte more", good + "00", "a record of 78 bytes, not 77"},
        {"stop date", changed(19, "0C1E62"), "a stop date other than 12/30/99"},
        {"contact", changed(62, "41"), "an emergency contact that is not 10 digits"},
        {"delay a minute off", changed(1, modFunc::LongToHex8(static_cast<int32_t>(now.secsTo(start) + 60)).substr(2)),
         "a delay that does not lead from the clock to the start"},
        {"age", changed(61, "05"), "an age that does not go with the birth date"},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        link.SendHexDataAsBinary("45");
        ASSERT_EQ(ReadUntil(link, 2), "45");
        link.SendHexDataAsBinary(c.record);
        EXPECT_EQ(ReadUntil(link, 2), "00");
        const DeviceModel m = sim.Snapshot();
        EXPECT_EQ(m.values.at(kInitRefusedKey), c.why);
        EXPECT_EQ(m.status.addressPointer, 0x001F40u);  // the recording stays
        EXPECT_EQ(m.values.count(kInitRecordKey), 0u);
    }

    link.SendHexDataAsBinary("45");
    ASSERT_EQ(ReadUntil(link, 2), "45");
    link.SendHexDataAsBinary(good);
    EXPECT_EQ(ReadUntil(link, 2), "45");
    const DeviceModel m = sim.Snapshot();
    EXPECT_EQ(m.values.at(kInitRecordKey), good);
    EXPECT_EQ(m.values.count(kInitRefusedKey), 0u);
    EXPECT_EQ(m.status.addressPointer, 0u);
    EXPECT_EQ(m.status.subjectName, "Doe, Jane" + std::string(23, ' '));
    EXPECT_EQ(m.status.modeWord, 0x4418);  // heart rate, display, activity, steps
    EXPECT_EQ(m.status.startHour, start.time().hour());
    EXPECT_EQ(m.status.birthYear, 1980);
    // The status now says so.
    link.SendHexDataAsBinary("42");
    clsReportStatus status;
    ASSERT_TRUE(status.ProcessReportData(ReadUntil(link, 202)));
    EXPECT_EQ(status.AddressPointer, 0);
    EXPECT_EQ(status.SubjectICE, "5551234567");
}
