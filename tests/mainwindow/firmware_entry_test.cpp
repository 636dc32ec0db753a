// The firmware update entry of the signed-in main window on the offscreen platform: the
// shortcut and the link do nothing before a ready device's first read; a cancelled
// confirmation changes nothing; a confirmed update flashes the simulated monitor over a
// pseudo-terminal from a loopback https host; a preparation that fails (here the file
// host answers with an error page) leaves the device untouched and the main window as
// it was, with the confirmation cleared and the polling running again.
#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <algorithm>

#include "account/LoginState.h"
#include "account/Session.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/DevicePolling.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/frmFirmwareUpdate.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "exchange/FirmwareFlash.h"
#include "mainwindow/MainDeviceWork.h"
#include "tests/exchange/PtyHarness.h"
#include "tools/monitor-sim/FirmwareFlashing.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/release-host/UpgradeHost.h"

using namespace movanta::sim;
using movanta::releasehost::HostKeys;
using movanta::releasehost::UpgradeHost;

namespace {

// Runs the flash's closing wait without real time and presses "Continue" on its end
// screen; `also` runs first at each of its ticks.
struct FlashDriver {
    FlashDriver(movanta::test::IdleSkippingClock& clock, std::function<void()> also = {}) {
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [this, &clock, also] {
            if (also) also();
            auto* w = frmDeviceCommunication::Loaded();
            if (w && w->Flash() && w->Flash()->State() == 6) clock.Skip(500);
            if (w && w->findChild<QWidget*>("cmdOK")->isVisibleTo(w)) {
                endScreen = true;
                w->cmdOK_Click();
            }
        });
        timer.start();
    }
    QTimer timer;
    bool endScreen = false;
};

class FirmwareEntryTest : public movanta::test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        ASSERT_FALSE(Start()) << StartEnd();
        // The device state is the test's own: the polling does not scan meanwhile.
        window->SetPollingEnabled(false);
        gDevicePortCount = 0;
        gDeviceStatusRead = false;
        gStatusReplyOK = false;
    }
    void TearDown() override {
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gDevicePortCount = 0;
        gDeviceStatusRead = false;
        gStatusReplyOK = false;
        gFirmwareUpdateConfirmed = false;
        MainWindowTest::TearDown();
    }
    // As the polling leaves a ready device after its first read.
    void DeviceReady() {
        gDevicePortCount = 1;
        gDeviceStatusRead = true;
        gStatusReplyOK = true;
        gDeviceType = 2;
        window->m_objReportStatus = std::make_shared<clsReportStatus>();
        window->m_UART = std::make_shared<UARTComm>();
        window->m_iDevicePort = 1;
    }
    // The confirmation, answered once it shows: the word typed and `button` pressed.
    void AnswerConfirmation(bool update) {
        auto* poll = new QTimer(window.get());
        poll->setInterval(10);
        QObject::connect(poll, &QTimer::timeout, window.get(), [this, poll, update] {
            frmFirmwareUpdate* c = window->FirmwareConfirmation();
            if (!c || !c->isVisible()) return;
            poll->stop();
            poll->deleteLater();
            shownConfirmation = true;
            QTest::keyClicks(c->txtUpdate, "UPGRADE");
            QTest::mouseClick(update ? c->cmdUpdate : c->cmdCancel, Qt::LeftButton);
        });
        poll->start();
    }
    void PressCtrlAltF() {
        QWidget* box = window->txtFirstName;
        box->setFocus();
        QTest::keyPress(box, Qt::Key_Control, Qt::ControlModifier);
        QTest::keyPress(box, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
        QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    }

    bool shownConfirmation = false;
};

}  // namespace

TEST_F(FirmwareEntryTest, NeitherTheShortcutNorTheLinkRunsBeforeAReadyDevicesFirstRead) {
    struct Case {
        const char* name;
        int16_t ports;
        bool read, answered;
    } cases[] = {{"no device", 0, false, false},
                 {"first read not done", 1, false, false},
                 {"first read failed", 1, true, false},
                 {"two devices", 2, true, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        DeviceReady();
        gDevicePortCount = c.ports;
        gDeviceStatusRead = c.read;
        gStatusReplyOK = c.answered;
        PressCtrlAltF();
        window->lblUpdateFirmware_Click();
        EXPECT_EQ(window->FirmwareConfirmation(), nullptr);
        EXPECT_TRUE(dialogs.Prompts().empty());
    }
}

TEST_F(FirmwareEntryTest, ACancelledConfirmationLeavesEverythingAsItWas) {
    DeviceReady();
    window->cmdAction->setEnabled(true);
    const bool polling = window->animTimer1->isActive();
    AnswerConfirmation(false);
    PressCtrlAltF();
    EXPECT_TRUE(shownConfirmation);
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_TRUE(window->cmdAction->isEnabled());
    EXPECT_EQ(window->animTimer1->isActive(), polling);
}

TEST_F(FirmwareEntryTest, AFailedPreparationGivesTheMainWindowBackAndClearsTheConfirmation) {
    UpgradeHost host(0, 60);
    host.Put("/downloads/Tamber 1.2.3.txt", "<html>Not here</html>", 404);
    gWebsite = host.Host();
    gFirmwareVersion = "1.2.3";
    platform::Config::SetForTesting("FirmwareCaFile", HostKeys::Get().certFile);
    DeviceReady();
    window->SetPollingEnabled(false);
    AnswerConfirmation(true);
    window->lblUpdateFirmware_Click();
    ASSERT_TRUE(shownConfirmation);
    EXPECT_EQ(host.Count("/downloads/Tamber 1.2.3.txt"), 1);
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_NE(dialogs.Prompts()[0].find("HTTP 404"), std::string::npos) << dialogs.Prompts()[0];
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_FALSE(window->m_UART->Opened());
    EXPECT_TRUE(window->animTimer1->isActive());
    EXPECT_TRUE(window->lblUpdateFirmware->isVisibleTo(window.get()));
    EXPECT_TRUE(window->cmdAction->isEnabled());
    EXPECT_FALSE(std::filesystem::exists(frmDeviceCommunication::FirmwareFilePath()));
}

TEST_F(FirmwareEntryTest, AConfirmedUpdateFlashesTheMonitorAndGivesThePollingBack) {
    UpgradeHost host(0, 60);
    host.Put("/downloads/Tamber 1.2.3.txt", "@F000\r\n3A 4B 00 2C\r\nq\r\n");
    gWebsite = host.Host();
    gFirmwareVersion = "1.2.3";
    gFirmwareRelease = {1, 2, 3};
    platform::Config::SetForTesting("FirmwareCaFile", HostKeys::Get().certFile);
    movanta::sim::SimOptions options;
    options.type = 2;
    movanta::sim::MonitorSimulator sim(movanta::sim::SampleModel(2), options);
    platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
    platform::Config::SetForTesting("DevRoot", sim.DevRoot());
    movanta::test::IdleSkippingClock clock;
    DeviceReady();
    window->m_iDevicePort = static_cast<int16_t>(sim.ComPort());
    FlashDriver driver(clock);
    AnswerConfirmation(true);
    window->lblUpdateFirmware_Click();
    driver.timer.stop();
    const bool pollingBack = window->animTimer1->isActive();
    window->SetPollingEnabled(false);  // the checks below are of the update's end
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    EXPECT_TRUE(driver.endScreen);
    for (int i = 0; i < 500 && !sim.Snapshot().values.count(movanta::sim::kFlashCompleteKey); ++i)
        QTest::qWait(10);
    EXPECT_EQ(sim.Snapshot().values[movanta::sim::kFlashSectionsKey], "F000:3A4B002C\n");
    EXPECT_EQ(window->lblFirmwareVersion->text().toStdString(), "Firmware Version 01.02.03");
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_FALSE(window->DeviceWork().comUART().PortOpen());
    EXPECT_TRUE(pollingBack);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    gFirmwareRelease = {};
}

// A click while the standard calibration write holds the port: the confirmation is asked
// at once, the flashing waits until the write has ended (here by its time-out, the monitor
// silent to it) and then runs once.
TEST_F(FirmwareEntryTest, AClickWhileTheCalibrationWriteHoldsThePortFlashesOnceItEnds) {
    UpgradeHost host(0, 60);
    host.Put("/downloads/Tamber 1.2.3.txt", "@F000\r\n3A 4B 00 2C\r\nq\r\n");
    gWebsite = host.Host();
    gFirmwareVersion = "1.2.3";
    gFirmwareRelease = {1, 2, 3};
    platform::Config::SetForTesting("FirmwareCaFile", HostKeys::Get().certFile);
    movanta::sim::SimOptions options;
    options.type = 2;
    movanta::sim::MonitorSimulator sim(movanta::sim::SampleModel(2), options);
    movanta::sim::Fault silent;
    silent.kind = movanta::sim::FaultKind::Silence;
    silent.command = 0x93;
    sim.InjectFault(silent);
    platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
    platform::Config::SetForTesting("DevRoot", sim.DevRoot());
    movanta::test::IdleSkippingClock clock;
    DeviceReady();
    window->m_iDevicePort = static_cast<int16_t>(sim.ComPort());
    window->m_UART->SetComControl(&window->DeviceWork().comUART());
    window->m_UART->SetPort(sim.ComPort());
    window->DeviceWork().lblCalibrationValues_Click();  // Yes to its question
    ASSERT_TRUE(window->DeviceWork().tmrSendStandardCal->isActive());
    bool flashedDuringWrite = false;
    FlashDriver driver(clock, [&] {
        if (window->DeviceWork().tmrSendStandardCal->isActive() && frmDeviceCommunication::Loaded())
            flashedDuringWrite = true;
    });
    AnswerConfirmation(true);
    window->lblUpdateFirmware_Click();
    EXPECT_TRUE(shownConfirmation);
    EXPECT_TRUE(gFirmwareUpdateConfirmed);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    window->lblUpdateFirmware_Click();  // a second click while it waits adds nothing
    ASSERT_TRUE(QTest::qWaitFor([&] { return driver.endScreen; }, 60000));
    driver.timer.stop();
    window->SetPollingEnabled(false);
    for (int i = 0; i < 500 && !sim.Snapshot().values.count(movanta::sim::kFlashCompleteKey); ++i)
        QTest::qWait(10);
    EXPECT_FALSE(flashedDuringWrite);
    EXPECT_EQ(sim.Snapshot().values[movanta::sim::kFlashSectionsKey], "F000:3A4B002C\n");
    const auto commands = sim.Commands();
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x4A), 1);
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_FALSE(window->m_bFirmwareUpdatePending);
    // The write's time-out was told; nothing else was asked.
    EXPECT_EQ(dialogs.Prompts().size(), 2u) << ::testing::PrintToString(dialogs.Prompts());
    gFirmwareRelease = {};
}

// The polling's own offer: a monitor on older firmware than the service publishes is
// read, the offer is answered Yes, the word typed, and the monitor is flashed.
class FirmwareOfferTest : public movanta::test::MainWindowTest {
protected:
    // The window started while the service publishes `version` for the heart-rate monitor
    // and the loopback host serves its file.
    void StartPublishing(const std::string& version) {
        host = std::make_unique<UpgradeHost>(0, 60);
        host->Put("/downloads/Tamber " + version + ".txt", "@F000\r\n3A 4B 00 2C\r\nq\r\n");
        platform::Config::SetForTesting("SysfsRoot", simRoot.str() + "/sys");
        platform::Config::SetForTesting("DevRoot", simRoot.str() + "/dev");
        platform::Config::SetForTesting("FirmwareCaFile", HostKeys::Get().certFile);
        service.WithStore([&](movanta::standin::Store& st) {
            for (auto& [k, v] : st.Versions)
                if (k == "FirmwareVersion") v = version;
        });
        ASSERT_FALSE(Start()) << StartEnd();
        gWebsite = host->Host();  // the published host, as the service would name it
    }
    // Plugs the monitor in and answers the confirmation with the word; true once the
    // update reached its end screen and the monitor took the whole flash.
    bool PlugInAndFlash(const DeviceModel& model) {
        movanta::test::IdleSkippingClock clock;
        FlashDriver driver(clock, [&] {
            if (frmFirmwareUpdate* c = window->FirmwareConfirmation(); c && c->isVisible()) {
                QTest::keyClicks(c->txtUpdate, "UPGRADE");
                QTest::mouseClick(c->cmdUpdate, Qt::LeftButton);
            }
        });
        SimOptions o;
        o.type = 2;
        o.root = simRoot.str();
        sim = std::make_unique<MonitorSimulator>(model, o);
        const bool flashed =
            QTest::qWaitFor([&] { return driver.endScreen; }, 60000) &&
            QTest::qWaitFor([&] { return sim->Snapshot().values.count(kFlashCompleteKey) == 1; }, 5000);
        driver.timer.stop();
        return flashed;
    }
    static DeviceModel OnRelease(DeviceModel model, uint8_t r1, uint8_t r2, uint8_t r3) {
        model.status.release[0] = r1;
        model.status.release[1] = r2;
        model.status.release[2] = r3;
        return model;
    }

    movanta::test::TempDir simRoot;
    std::unique_ptr<UpgradeHost> host;
    std::unique_ptr<MonitorSimulator> sim;
};

TEST_F(FirmwareOfferTest, TheOfferAfterTheFirstReadFlashesTheMonitor) {
    StartPublishing("1.2.3");
    DeviceModel model = SampleModel(2);
    model.status.subjectName = "Not Initialized";
    ASSERT_TRUE(PlugInAndFlash(OnRelease(model, 1, 0, 0)));
    EXPECT_EQ(sim->Snapshot().values[kFlashSectionsKey], "F000:3A4B002C\n");
    const auto prompts = dialogs.Prompts();
    EXPECT_NE(std::find(prompts.begin(), prompts.end(), mainwindow::MainDeviceWork::kFirmwareQuestion),
              prompts.end());
    EXPECT_EQ(window->lblFirmwareVersion->text().toStdString(), "Firmware Version 01.02.03");
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_TRUE(window->PollingEnabled());
    window.reset();
}

// The same offer to a monitor whose first read also writes the user record (the selected
// user is its subject, on a firmware that keeps the record): the Yes comes while the
// record is being written, and the monitor is flashed once all the same.
TEST_F(FirmwareOfferTest, AYesWhileTheUserRecordIsWrittenFlashesTheMonitorOnce) {
    StartPublishing("3.2.0");
    ASSERT_EQ(ListText(), "Lee, Ann");
    // Notes whether the record is being written when the offer is answered Yes.
    struct OfferDialogs : movanta::test::ScriptedDialogs {
        int MessageBox(const std::string& prompt, int style, const std::string& title) override {
            if (prompt == mainwindow::MainDeviceWork::kFirmwareQuestion && recordRunning)
                recordRunningAtYes = recordRunning();
            return ScriptedDialogs::MessageBox(prompt, style, title);
        }
        std::function<bool()> recordRunning;
        bool recordRunningAtYes = false;
    } offer;
    offer.recordRunning = [&] { return window->DeviceWork().UserDataRunning(); };
    DeviceModel model = SampleModel(2);
    model.status.subjectName = "Lee, Ann";
    model.status.birthMonth = 1;
    model.status.birthDay = 5;
    model.status.birthYear = 1970;
    ASSERT_TRUE(PlugInAndFlash(OnRelease(model, 3, 1, 0)));
    EXPECT_TRUE(offer.recordRunningAtYes);
    EXPECT_EQ(offer.Prompts(), std::vector<std::string>{mainwindow::MainDeviceWork::kFirmwareQuestion});
    EXPECT_EQ(sim->Snapshot().values[kFlashSectionsKey], "F000:3A4B002C\n");
    const auto commands = sim->Commands();
    const auto record = std::find(commands.begin(), commands.end(), 0x67);
    ASSERT_NE(record, commands.end());
    EXPECT_EQ(std::count(commands.begin(), commands.end(), 0x4A), 1);
    EXPECT_LT(record - commands.begin(), std::find(commands.begin(), commands.end(), 0x4A) - commands.begin());
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_TRUE(window->PollingEnabled());
    window.reset();
}
