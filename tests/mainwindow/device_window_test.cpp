// The main window's device work end to end: the window on the offscreen platform, signed
// in to the service stand-in, finds the simulated monitor on its pseudo-terminal through
// the sysfs tree, reads it, ties it to a user, writes the user record, reads and writes
// the calibration, and gives the port and the polling back at every end.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QTest>
#include <algorithm>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "account/ClickLabel.h"
#include "device/SerialControl.h"
#include "device/TtySerialControl.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/frmCalibration.h"
#include "platform/Time.h"
#include "tests/mainwindow/MonitorWindowFixture.h"
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace movanta::sim;

namespace movanta::test {
namespace {

// Generous: the status read alone waits half a second and pauses a second.
constexpr int kWaitMs = 30000;

class DeviceWindowTest : public MonitorWindowTest {
protected:
    void BeforeStart() override {
        // A user whose first name the service holds with a letter the code page lacks.
        service.WithStore([](standin::Store& s) {
            standin::User u = MakeUser(103, 57, "Nowak", "\xC5\x81ucja", "");
            u.Race = "Other";
            s.Users.push_back(u);
        });
    }
    // A heart-rate monitor that holds the user "Lee, Ann" of the demo account, on a
    // firmware that keeps the user record.
    static DeviceModel MonitorOf(const char* subject) {
        DeviceModel m = SampleModel(2);
        m.status.subjectName = subject;
        m.status.release[0] = 3;
        m.status.release[1] = 1;
        m.status.release[2] = 0;
        m.status.birthMonth = 1;
        m.status.birthDay = 5;
        m.status.birthYear = 1970;
        m.resetCount = 0x12;
        return m;
    }
    bool WaitFor(const std::function<bool()>& done, int ms = kWaitMs) { return QTest::qWaitFor(done, ms); }
    bool Shown(const std::string& prompt) {
        for (const std::string& p : dialogs.Prompts())
            if (p.find(prompt) != std::string::npos) return true;
        return false;
    }
    int Count(const std::string& operation) {
        int n = 0;
        for (const auto& r : service.Requests()) n += r.Operation == operation;
        return n;
    }
    // Each label that shows a device value holds its whole text.
    void ExpectLabelsFit() {
        for (QLabel* l : {window->lblSerialNumber, window->lblFirmwareVersion, window->lblRedGreenLight,
                          window->lblCurrentStep}) {
            EXPECT_GE(l->contentsRect().width(), l->fontMetrics().horizontalAdvance(l->text()))
                << l->objectName().toStdString();
        }
        QLabel* battery = window->lblBatteryVoltage;
        const QRect needed = battery->fontMetrics().boundingRect(battery->contentsRect(),
                                                                 Qt::TextWordWrap | Qt::AlignHCenter, battery->text());
        EXPECT_GE(battery->contentsRect().height(), needed.height());
    }
};

TEST_F(DeviceWindowTest, PlugInShowsTiesWritesCalibratesAndUnplugs) {
    EXPECT_TRUE(window->PollingEnabled());
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));

    DeviceModel model = MonitorOf("Lee, Ann");
    SetCalibrationData(model, 0x0003,
                       std::string("0000001E" "04B0" "0840" "00000800" "0258" "06A4") + std::string(32, '0'));
    std::string calibrationWindowProblems;
    onModal = [&, login = onModal](QDialog& w) {
        auto* cal = qobject_cast<frmCalibration*>(&w);
        if (!cal) return login(w);
        cal->show();
        for (QLabel* l : cal->findChildren<QLabel*>())
            if (l->contentsRect().width() < l->fontMetrics().horizontalAdvance(l->text()))
                calibrationWindowProblems += l->text().toStdString() + "; ";
        Type(cal->txtWalkDistance, "1");
        Type(cal->txtRunDistance, "0.5");
        QTest::mouseClick(cal->cmdContinue, Qt::LeftButton);
        if (!QTest::qWaitFor([&] { return !cal->isVisible(); }, kWaitMs)) ADD_FAILURE() << "the write did not end";
        return cal->result();
    };
    PlugIn(model);

    // Shown, and tied to the user the monitor holds.
    ASSERT_TRUE(WaitFor([&] { return window->lblSerialNumber->text() == "Serial No. MV20004711"; }));
    EXPECT_EQ(window->lblFirmwareVersion->text().toStdString(), "Firmware Version 03.01.00");
    EXPECT_EQ(window->lblBatteryVoltage->text().toStdString(), "Battery Charge  83%");
    EXPECT_EQ(window->batteryBar->value(), 83);
    EXPECT_EQ(ListText(), "Lee, Ann");
    ExpectLabelsFit();

    // The user record, then the calibration read and its window's write.
    ASSERT_TRUE(WaitFor([&] { return Shown("Calibration was successfully completed"); }));
    EXPECT_EQ(calibrationWindowProblems, "");
    DeviceModel now = sim->Snapshot();
    EXPECT_EQ(now.values[kUserRecordKey].substr(0, 16), "4C65652C20416E6E");  // "Lee, Ann"
    EXPECT_FALSE(now.values[kCalibrationValuesKey].empty());
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }));
    ASSERT_TRUE(WaitFor([&] { return window->btnDownload->isEnabled(); }));
    EXPECT_TRUE(window->cmdAction->isEnabled());
    EXPECT_TRUE(Work().DeviceReady());
    EXPECT_EQ(window->m_iDevicePort, sim->ComPort());

    // The service heard of the resets, the device and the new calibration.
    ASSERT_TRUE(WaitFor([&] { return !service.Snapshot().Devices.empty(); }));
    const standin::Store stored = service.Snapshot();
    ASSERT_EQ(stored.DeviceResets.size(), 1u);
    EXPECT_EQ(stored.DeviceResets[0].SerialNumber, "MV20004711");
    EXPECT_EQ(stored.DeviceResets[0].NumResets, 18);
    EXPECT_EQ(stored.Devices[0].SerialNumber, "MV20004711");
    EXPECT_EQ(stored.Devices[0].Firmware, "03.01.00");
    ASSERT_EQ(stored.Calibrations.size(), 2u);  // Kim, Bo's and the new one
    EXPECT_EQ(stored.Calibrations[1].UserID, 101);

    // Unplugged: the display is reset and the polling goes on.
    sim->HangUp();
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    EXPECT_EQ(window->lblSerialNumber->text().toStdString(), "Serial No. ");
    EXPECT_FALSE(window->cmdAction->isEnabled());
    EXPECT_FALSE(Work().DeviceReady());
    EXPECT_TRUE(GivenBack());
}

// The bridge chip's seventeenth port and above are read like the first.
TEST_F(DeviceWindowTest, AMonitorOnTtyUSB16IsRead) {
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    PlugIn(MonitorOf("Lee, Ann"), 16);
    ASSERT_EQ(sim->ComPort(), 17);
    ASSERT_TRUE(WaitFor([&] { return window->lblSerialNumber->text() == "Serial No. MV20004711"; }));
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }));
    EXPECT_EQ(window->m_iDevicePort, 17);
    EXPECT_FALSE(Shown("cannot read"));
}

// A monitor whose device file this user may not open: one report that says so, naming the
// file and the README's section, and no other message until it is plugged in again.
TEST_F(DeviceWindowTest, APortWithoutPermissionSaysSoOncePerPlugIn) {
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    const std::string sys = simRoot.str() + "/sys", dev = simRoot.str() + "/dev/ttyUSB0";
    std::filesystem::create_directories(simRoot.str() + "/dev");
    // A read-only sysfs attribute refuses an open for writing even to root.
    std::filesystem::create_symlink("/sys/devices/system/cpu/online", dev);
    if (const int fd = ::open(dev.c_str(), O_RDWR); fd >= 0 || errno != EACCES) {
        if (fd >= 0) ::close(fd);
        GTEST_SKIP() << "no file here refuses an open";
    }
    auto refusals = [&] {
        int n = 0;
        for (const std::string& p : dialogs.Prompts()) n += p.find("Error 70 (Permission denied") != std::string::npos;
        return n;
    };
    for (int plugIn = 1; plugIn <= 2; ++plugIn) {
        SCOPED_TRACE(plugIn);
        movanta::sim::AddBridgeTty(sys, 0, "5a54", "MV1");
        ASSERT_TRUE(WaitFor([&] { return refusals() == plugIn; }));
        ASSERT_TRUE(WaitFor([&] { return Status() == "Please plug in your device."; }));
        QTest::qWait(2000);  // several more ticks
        EXPECT_EQ(refusals(), plugIn);
        EXPECT_TRUE(GivenBack());
        // Unplugged.
        std::filesystem::remove_all(sys + "/class/tty/ttyUSB0");
        ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    }
    std::string refusal;
    for (const std::string& p : dialogs.Prompts())
        if (p.find("Error 70") != std::string::npos) refusal = p;
    EXPECT_NE(refusal.find(dev), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("\"Real monitors\""), std::string::npos) << refusal;
    EXPECT_NE(refusal.find("DoReportStatus"), std::string::npos) << refusal;
    EXPECT_FALSE(Shown("There was an error communicating"));
    EXPECT_FALSE(Shown("8002"));
}

TEST_F(DeviceWindowTest, TheStandardLinkWritesTheStandardSet) {
    // Kim, Bo's calibration on the service differs from the standard set.
    DeviceModel model = MonitorOf("Kim, Bo");
    model.status.gender = 1;
    PlugIn(model);
    ASSERT_TRUE(WaitFor([&] { return ListText() == "Kim, Bo" && GivenBack() && window->lblCalibrationValues->isVisible(); }));
    EXPECT_FALSE(Shown("Calibration data was found"));

    QTest::mouseClick(window->lblCalibrationValues, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Shown("The calibration values for this device and user have been reset."); }));
    EXPECT_EQ(sim->Snapshot().values[kCalibrationValuesKey], "0000002A0000005AFFFFFCE00000000000000000");
    EXPECT_FALSE(window->lblCalibrationValues->isVisible());
    EXPECT_FALSE(gCustomCalibration);
    EXPECT_EQ(Count("CreateCalibration"), 1);
    ASSERT_TRUE(WaitFor([&] { return GivenBack(); }));

    // A monitor gone silent: the write gives up with its warning, and hands everything back.
    gCustomCalibration = true;
    window->lblCalibrationValues->show();
    Fault silence;
    silence.kind = FaultKind::Silence;
    silence.replies = -1;
    sim->InjectFault(silence);
    QTest::mouseClick(window->lblCalibrationValues, Qt::LeftButton);
    ASSERT_TRUE(WaitFor([&] { return Shown("Communication failed with the device while resetting"); }));
    EXPECT_TRUE(GivenBack());
}

// A monitor that stays silent at the status read, and one pulled out during the user
// record: each ends with the port closed and the polling running.
TEST_F(DeviceWindowTest, ASilentOrPulledMonitorGivesEverythingBack) {
    {
        DeviceModel model = MonitorOf("Lee, Ann");
        PlugIn(model);
        Fault silence;
        silence.kind = FaultKind::Silence;
        silence.replies = -1;
        sim->InjectFault(silence);
        ASSERT_TRUE(WaitFor([&] { return Shown("There was an error communicating with the device."); }));
        ASSERT_TRUE(WaitFor([&] { return Status() == "Please plug in your device."; }));
        EXPECT_TRUE(GivenBack());
        EXPECT_FALSE(window->cmdAction->isEnabled());
        EXPECT_FALSE(Work().DeviceReady());
        sim->HangUp();
        ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
        sim.reset();
    }
    DeviceModel model = MonitorOf("Lee, Ann");
    PlugIn(model);
    Fault pulled;
    pulled.kind = FaultKind::HangUp;
    pulled.command = 0x67;
    sim->InjectFault(pulled);
    ASSERT_TRUE(WaitFor([&] { return window->lblSerialNumber->text() == "Serial No. MV20004711"; }));
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    EXPECT_TRUE(GivenBack());
    EXPECT_EQ(window->lblSerialNumber->text().toStdString(), "Serial No. ");
}

// A logout (SIGTERM) while the polling has the port open for a status read: the port is
// closed on the way out and nothing more goes to the monitor.
TEST_F(DeviceWindowTest, ASignalWhileThePollingHoldsThePortClosesIt) {
    ASSERT_TRUE(WaitFor([&] { return Status() == "Plug in your Device."; }));
    PlugIn(MonitorOf("Lee, Ann"));
    int exitCode = -1;
    size_t commandsAtTheEnd = 0;
    const bool ended = WaitFor([&] {
        if (!Work().comUART().PortOpen()) return false;
        try {
            window->EndOnSignal(SIGTERM);
            ADD_FAILURE() << "the program goes on";
        } catch (const platform::ProgramEnded& e) {
            exitCode = e.exitCode;
        }
        return true;
    });
    ASSERT_TRUE(ended) << "the polling never opened the port";
    // What the client wrote before its end may still be on its way to the monitor.
    ASSERT_TRUE(sim->WaitTaken(5000));
    commandsAtTheEnd = sim->Commands().size();
    EXPECT_EQ(exitCode, 128 + SIGTERM);
    EXPECT_FALSE(Work().comUART().PortOpen());
    EXPECT_FALSE(window->PollingEnabled());
    QTest::qWait(1500);  // what a polling tick would still send
    EXPECT_EQ(sim->Commands().size(), commandsAtTheEnd);
    EXPECT_NE(Log().find("Movanta Client closed"), std::string::npos);
}

// The monitor keeps the names in the code page: a user whose name lost a letter there is
// tied to it, but never written to it.
TEST_F(DeviceWindowTest, ANameTheMonitorCannotKeepIsNotWritten) {
    PlugIn(MonitorOf("Nowak, ?ucja"));
    ASSERT_TRUE(WaitFor([&] { return ListText() == "Nowak, ?ucja" && GivenBack() &&
                                     Status() == "Device plugged in and ready for use."; }));
    const std::vector<uint8_t> commands = sim->Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x67), 0);
    EXPECT_TRUE(sim->Snapshot().values[kUserRecordKey].empty());
}

// Older firmware than the family's published release is offered for update once a
// connection; No leaves the "Update Firmware" link and the device ready.
TEST_F(DeviceWindowTest, OlderFirmwareIsOfferedAndNoShowsTheLink) {
    DeviceModel model = MonitorOf("Lee, Ann");
    model.status.release[0] = 1;
    model.status.release[1] = 2;
    model.status.release[2] = 2;  // published: 1.2.3
    dialogs.Answer(platform::vbNo);
    PlugIn(model);
    ASSERT_TRUE(WaitFor([&] { return Shown(mainwindow::MainDeviceWork::kFirmwareQuestion); }));
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }));
    EXPECT_TRUE(window->lblUpdateFirmware->isVisible());
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_TRUE(Work().DeviceReady());
    const auto prompts = dialogs.Prompts();
    EXPECT_EQ(std::count(prompts.begin(), prompts.end(), mainwindow::MainDeviceWork::kFirmwareQuestion), 1);
}

// A monitor with a subject the account does not have: Yes creates the user from what the
// monitor holds; a subject without "," is the last name alone.
TEST_F(DeviceWindowTest, AnUnknownSubjectBecomesANewUser) {
    DeviceModel model = MonitorOf("Moss");
    model.status.gender = 0;
    model.status.race = 3;
    PlugIn(model);
    ASSERT_TRUE(WaitFor([&] { return Shown("This device is not associated with this account."); }));
    // Without a first name the new user fails the field check, and nothing is created.
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }));
    EXPECT_EQ(window->txtLastName->text().toStdString(), "Moss");
    EXPECT_EQ(window->txtFirstName->text().toStdString(), "");
    EXPECT_TRUE(window->optFemale->isChecked());
    EXPECT_EQ(window->raceBox->currentText().toStdString(), "Latino / Hispanic");
    EXPECT_EQ(Count("CreateUser"), 0);
}

// Started again while the monitor still streams the rest of a download the killed client
// asked for: the first read discards that rest, reads the real status, and asks nothing
// from the stream.
TEST_F(DeviceWindowTest, AFirstReadIntoTheRestOfAnOldExchangeAsksNothingFromIt) {
    window->SetPollingEnabled(false);
    SimOptions o;
    o.type = 2;
    o.root = simRoot.str();
    o.pacing.baud = 38400;  // the rest lasts about a second and a half
    sim = std::make_unique<MonitorSimulator>(MonitorOf("Lee, Ann"), o);
    std::string rest;
    for (int i = 0; i < 6000; ++i) rest.push_back(static_cast<char>((i * 13) & 0xFF));
    sim->SetHandler(0xD0, [rest](CommandContext& c) { c.Reply(rest); });
    {
        const int fd = ::open(sim->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\xD0", 1), 1);
        ASSERT_TRUE(sim->WaitForReceived(1, 3000));
        ::close(fd);
    }
    window->SetPollingEnabled(true);
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }));
    EXPECT_FALSE(Shown("This device is not associated with this account."));
    EXPECT_FALSE(Shown("There was an error communicating with the device."));
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_EQ(window->lblSerialNumber->text().toStdString(), "Serial No. MV20004711");
    EXPECT_EQ(Count("CreateUser"), 0);
}

// A monitor whose record holds fields it never wrote (flash reads FF) or one out of its
// range is read and shown like any other: its status is no error, and the actions are on.
TEST_F(DeviceWindowTest, FieldsTheMonitorNeverWroteDoNotLockItOut) {
    DeviceModel model = MonitorOf("Lee, Ann");
    model.status.calMonth = model.status.calDay = model.status.calYear = 0xFF;
    model.status.stopHour = model.status.stopMinute = 0xFF;
    model.status.startMonth = 13;
    PlugIn(model);
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; })) << Status();
    EXPECT_FALSE(Shown("There was an error communicating with the device."));
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_TRUE(Work().DeviceReady());
    EXPECT_TRUE(window->cmdAction->isEnabled());
}

// The clock of a test over a line that keeps streaming, moved only on what the simulator
// and the client's serial reader show, never on real-time quiet: while the monitor streams,
// by kStreamStep each time the reader has taken more bytes (so no stretch of time passes
// in which nothing arrives, however late the threads run); once the monitor waits for the
// client and the line holds nothing the reader has not taken, with real time, at most
// kQuietStep a look (never faster than the monitor can answer what the client sends).
class StreamingLineClock : public platform::TimeSource {
public:
    static constexpr uint32_t kStreamStep = 50, kQuietStep = 10;
    StreamingLineClock(MonitorSimulator& sim, const TtySerialControl& reader) : sim_(sim), reader_(reader) {
        real_.start();
        // A look at the line without reading from it: poll() also waits for bytes still
        // on their way into the line's buffer.
        probe_ = ::open(sim.SlavePath().c_str(), O_RDONLY | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
        platform::SetTimeSource(this);
    }
    ~StreamingLineClock() override {
        platform::SetTimeSource(nullptr);
        if (probe_ >= 0) ::close(probe_);
    }
    bool Probing() const { return probe_ >= 0; }
    uint32_t Tick() override {
        const size_t taken = reader_.BytesReceived();
        const qint64 real = real_.elapsed();
        const uint32_t passed = static_cast<uint32_t>(std::min<qint64>(real - lastReal_, kQuietStep));
        lastReal_ = real;
        if (!sim_.WaitIdle(0)) {
            if (taken != taken_) tick_ += kStreamStep;
        } else if (!LineHoldsBytes()) {
            tick_ += passed;
        }
        taken_ = taken;
        return tick_;
    }
    // A real pause: the monitor's answer arrives meanwhile.
    void Pause(uint32_t ms) override {
        std::this_thread::sleep_for(std::chrono::milliseconds(ms));
        tick_ += ms;
    }
    void Yield() override { QCoreApplication::processEvents(); }
    QDateTime Now() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0)); }

private:
    bool LineHoldsBytes() {
        pollfd p{probe_, POLLIN, 0};
        return ::poll(&p, 1, 0) > 0 && (p.revents & POLLIN);
    }
    MonitorSimulator& sim_;
    const TtySerialControl& reader_;
    int probe_ = -1;
    QElapsedTimer real_;
    qint64 lastReal_ = 0;
    uint32_t tick_ = 1000;
    size_t taken_ = 0;
};

// Started again while the monitor still streams the download of the killed run, and goes
// on streaming past the status read's whole wait for a quiet line: the read asks nothing of
// the monitor and shows no error; once the monitor has gone quiet, a later polling tick
// reads the status and the monitor is ready, without being unplugged.
TEST_F(DeviceWindowTest, AMonitorThatStreamsPastTheFirstReadIsReadOnceItGoesQuiet) {
    window->SetPollingEnabled(false);
    SimOptions o;
    o.type = 2;
    o.root = simRoot.str();
    o.pacing.baud = 38400;  // the client's reader takes each piece as it comes
    sim = std::make_unique<MonitorSimulator>(MonitorOf("Lee, Ann"), o);
    // The rest of the download streams until the test says it has ended.
    auto ended = std::make_shared<std::atomic<bool>>(false);
    struct EndsTheStream {
        std::shared_ptr<std::atomic<bool>> ended;
        ~EndsTheStream() { *ended = true; }
    } endsTheStream{ended};
    sim->SetHandler(0xD0, [ended](CommandContext& c) {
        std::string rest(512, '\0');
        for (size_t i = 0; i < rest.size(); ++i) rest[i] = static_cast<char>((i * 13) & 0xFF);
        while (!*ended) {
            c.Reply(rest);
            c.Flush();
        }
    });
    {
        const int fd = ::open(sim->SlavePath().c_str(), O_RDWR | O_NOCTTY);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(::write(fd, "\xD0", 1), 1);
        ASSERT_TRUE(sim->WaitForReceived(1, 3000));
        ::close(fd);
    }
    StreamingLineClock clock(*sim, static_cast<TtySerialControl&>(Work().comUART()));
    ASSERT_TRUE(clock.Probing());
    window->SetPollingEnabled(true);
    // The first read waits its whole time for a quiet line while the stream goes on.
    ASSERT_TRUE(WaitFor([&] { return Log().find("the line did not go quiet") != std::string::npos; })) << Log();
    *ended = true;
    ASSERT_TRUE(WaitFor([&] { return GivenBack() && Status() == "Device plugged in and ready for use."; }))
        << Status() << "\n" << Log();
    EXPECT_FALSE(Shown("There was an error communicating with the device."));
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_EQ(window->lblSerialNumber->text().toStdString(), "Serial No. MV20004711");
    // Nothing was asked of the monitor while it streamed.
    const std::vector<uint8_t> commands = sim->Commands();
    ASSERT_GE(commands.size(), 3u);
    EXPECT_EQ(std::vector<uint8_t>(commands.begin(), commands.begin() + 3), (std::vector<uint8_t>{0xD0, 0x42, 0x94}));
}

// Two monitors plugged in while the start-up asks about the newer client: the polling
// already runs under that question, but its several-devices message waits for the
// start-up's last step, and then shows once.
class SeveralDevicesAtStartUpTest : public MonitorWindowTest {
protected:
    // Holds the newer-client question open until the polling has seen both ports, and
    // keeps every message shown meanwhile.
    class QuestionHeldOpen : public ScriptedDialogs {
    public:
        int MessageBox(const std::string& prompt, int style, const std::string& title) override {
            if (open) duringQuestion.push_back(prompt);
            const int answer = ScriptedDialogs::MessageBox(prompt, style, title);
            if (prompt.rfind("There is an updated client available", 0) != 0) return answer;
            open = true;
            questionSawBothPorts = QTest::qWaitFor([] { return gDevicePortCount == 2; }, kWaitMs);
            open = false;
            return platform::vbNo;
        }
        bool open = false;
        bool questionSawBothPorts = false;
        std::vector<std::string> duringQuestion;
    };

    void BeforeStart() override {
        AddBridgeTty(simRoot.str() + "/sys", 2, "5a54", "MV1");
        AddBridgeTty(simRoot.str() + "/sys", 3, "5a54", "MV2");
        service.WithStore([](standin::Store& s) {
            for (auto& [k, v] : s.Versions)
                if (k == "SoftwareVersion") v = "1.2.0";
        });
    }
    int SeveralDevicesMessages() {
        const auto prompts = held.Prompts();
        return static_cast<int>(std::count_if(prompts.begin(), prompts.end(), [](const std::string& p) {
            return p.rfind("You can only have one device plugged in.", 0) == 0;
        }));
    }

    QuestionHeldOpen held;
};

TEST_F(SeveralDevicesAtStartUpTest, TheMessageWaitsForTheStartUpsLastStep) {
    ASSERT_TRUE(held.questionSawBothPorts);
    EXPECT_TRUE(held.duringQuestion.empty()) << held.duringQuestion.front();
    ASSERT_TRUE(QTest::qWaitFor([&] { return SeveralDevicesMessages() > 0; }, kWaitMs));
    QTest::qWait(1200);  // a few more ticks of the same episode
    EXPECT_EQ(SeveralDevicesMessages(), 1);
    EXPECT_EQ(Status(), "Unplug all but one Device.");
}

}  // namespace
}  // namespace movanta::test
