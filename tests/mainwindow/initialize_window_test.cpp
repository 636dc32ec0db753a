// The Initialize action end to end: the main window on the offscreen platform, signed in
// to the service stand-in, finds the simulated monitor on its pseudo-terminal, and its
// Initialize button runs the status read and the exchange window against it. Every end
// leaves the window with its buttons, port and polling back, and a monitor that was not
// initialized keeps its recording.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <thread>

#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/PictureButton.h"
#include "platform/Time.h"
#include "tests/mainwindow/MonitorWindowFixture.h"
#include "tools/monitor-sim/Commands.h"

using namespace movanta::sim;

namespace movanta::test {
namespace {

constexpr int kWaitMs = 30000;
constexpr uint32_t kRecorded = 0x001F40;  // the sample monitor's data pointer

// The clock while an Initialize runs: the real ticks and pauses, plus the time skipped
// while the monitor answers nothing more; the time of day starts at 10:20:00.
class ActionClock : public platform::TimeSource {
public:
    ActionClock() : base_(platform::GetTickCount()) {
        real_.start();
        platform::SetTimeSource(this);
    }
    ~ActionClock() override { platform::SetTimeSource(nullptr); }
    uint32_t Tick() override { return base_ + Elapsed(); }
    void Pause(uint32_t ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
    void Yield() override { QCoreApplication::processEvents(); }
    QDateTime Now() override { return QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0)).addMSecs(Elapsed()); }
    void Skip(uint32_t ms) { skipped_ += ms; }

private:
    uint32_t Elapsed() const { return static_cast<uint32_t>(real_.elapsed()) + skipped_; }
    uint32_t base_;
    QElapsedTimer real_;
    uint32_t skipped_ = 0;
};

class InitializeWindowTest : public MonitorWindowTest {
protected:
    // A heart-rate monitor holding a recording of the demo account's "Lee, Ann".
    static DeviceModel LeeAnnsMonitor() {
        DeviceModel m = SampleModel(2);
        m.status.subjectName = "Lee, Ann";
        m.status.birthMonth = 1;
        m.status.birthDay = 5;
        m.status.birthYear = 1970;
        return m;
    }
    // Plugged in, read, tied to its user; the polling's own work on it done.
    void PlugInReady(DeviceModel model) {
        sim.reset();
        if (window->lblSerialNumber->text() != "Serial No. ") {
            ASSERT_TRUE(QTest::qWaitFor([&] { return Status() == "Plug in your Device."; }, kWaitMs));
        }
        PlugIn(std::move(model));
        ASSERT_TRUE(QTest::qWaitFor(
            [&] {
                return ListText() == "Lee, Ann" && window->cmdAction->isEnabled() && GivenBack() &&
                       Status() == "Device plugged in and ready for use.";
            },
            kWaitMs));
    }
    bool Sent45() {
        for (uint8_t c : sim->Commands())
            if (c == 0x45) return true;
        return false;
    }
    // Presses Initialize and leaves the exchange window's end screen with Continue; the
    // end screen's text ("" when the exchange window never ended on one). With
    // `skipWaits`, once the monitor has had "45" and answers nothing more, the clock skips
    // the client's wait for it.
    std::string PressInitialize(bool skipWaits = false) {
        ActionClock clock;
        std::string ended;
        QTimer presser;
        presser.setInterval(20);
        QObject::connect(&presser, &QTimer::timeout, [&] {
            if (skipWaits && Sent45() && sim->WaitIdle(0)) clock.Skip(1000);
            frmDeviceCommunication* w = frmDeviceCommunication::Loaded();
            if (!w) return;
            auto* ok = w->findChild<QPushButton*>("cmdOK");
            if (!ok->isVisibleTo(w)) return;
            ended = w->findChild<QLabel*>("Label4")->text().toStdString();
            QTest::mouseClick(ok, Qt::LeftButton);
        });
        presser.start();
        dialogs.shown.clear();
        QTest::mouseClick(window->cmdAction, Qt::LeftButton);
        presser.stop();
        return ended;
    }
    // What every end leaves: the buttons, the port and the polling back, nothing running.
    void ExpectWindowBack() {
        EXPECT_TRUE(GivenBack());
        EXPECT_TRUE(window->cmdAction->isEnabled());
        EXPECT_FALSE(window->bInitializing);
        EXPECT_FALSE(window->tmrFlashingText->isActive());
        EXPECT_EQ(Status(), "Device plugged in and ready for use.");
        EXPECT_EQ(gAbortFlag, 0);
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    }
};

TEST_F(InitializeWindowTest, TheMonitorIsInitializedForTheUserShown) {
    PlugInReady(LeeAnnsMonitor());
    EXPECT_EQ(PressInitialize(), "Your device has been initialized");
    // The recording was not uploaded: asked first, and Yes went on.
    ASSERT_FALSE(dialogs.Prompts().empty());
    EXPECT_EQ(dialogs.Prompts()[0], "Initializing the device will delete any data that has not been uploaded.  Continue?");
    const DeviceModel m = sim->Snapshot();
    EXPECT_EQ(m.values.count(kInitRefusedKey), 0u);
    EXPECT_EQ(m.values.at(kInitCountKey), "1");
    EXPECT_EQ(m.status.addressPointer, 0u);
    EXPECT_EQ(m.status.subjectName, "Lee, Ann" + std::string(24, ' '));
    EXPECT_EQ(m.status.subjectMass, 150);  // 150.5 pounds, halves to the even neighbour
    EXPECT_EQ(m.status.stride, 66);
    EXPECT_EQ(m.status.ice, "5551234567");
    EXPECT_EQ(m.status.birthYear, 1970);
    EXPECT_EQ(m.status.startHour, 10);
    EXPECT_EQ(m.status.startMinute, 21);
    EXPECT_EQ(m.values.at("hree"), "03E8500BB8");
    EXPECT_EQ(m.values.at(kCalibrationValuesKey), "0000002A0000005AFFFFFCE00000000000000000");
    ExpectWindowBack();
    EXPECT_EQ(window->lblCurrentStep->text().toStdString(), "Current Step: Idle");
}

TEST_F(InitializeWindowTest, ASilentMonitorOrALowBatteryStopsBeforeTheMonitorIsTouched) {
    PlugInReady(LeeAnnsMonitor());
    Fault silence;
    silence.kind = FaultKind::Silence;
    silence.replies = -1;
    sim->InjectFault(silence);
    EXPECT_EQ(PressInitialize(), "");
    EXPECT_EQ(dialogs.Prompts().back(), "There was an error communicating with the device.  Please unplug and retry.");
    EXPECT_FALSE(Sent45());
    EXPECT_EQ(sim->Snapshot().status.addressPointer, kRecorded);
    ExpectWindowBack();

    DeviceModel low = LeeAnnsMonitor();
    low.status.batteryRaw = 2320;
    PlugInReady(low);
    EXPECT_EQ(PressInitialize(), "");
    EXPECT_EQ(dialogs.Prompts().back(),
              "The battery for this device is below acceptable levels and must be charged. Intitialization is canceled");
    EXPECT_FALSE(Sent45());
    EXPECT_EQ(sim->Snapshot().status.addressPointer, kRecorded);
    ExpectWindowBack();
}

TEST_F(InitializeWindowTest, AFaultAtTheAttentionEndsOnTheFailureScreenWithTheRecordingKept) {
    struct Case {
        const char* name;
        FaultKind kind;
    } cases[] = {{"silence", FaultKind::Silence}, {"garbage", FaultKind::Garbage}, {"pulled cable", FaultKind::HangUp}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        PlugInReady(LeeAnnsMonitor());
        Fault fault;
        fault.kind = c.kind;
        fault.command = 0x45;
        sim->InjectFault(fault);
        EXPECT_EQ(PressInitialize(true), "There was an error initializing");
        EXPECT_TRUE(Sent45());
        const DeviceModel m = sim->Snapshot();
        EXPECT_EQ(m.status.addressPointer, kRecorded);
        EXPECT_EQ(m.values.count(kInitRecordKey), 0u);
        ExpectWindowBack();
    }
}

}  // namespace
}  // namespace movanta::test
