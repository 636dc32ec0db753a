// The initialization run by the exchange window's two timers and the calibration write
// between them, against a scripted monitor: every block sent in order, the end screens
// and what they leave for the main window.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "common/HexCodec.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/frmDeviceCommunication.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedMonitor.h"
#include "tests/support/ManualClock.h"

namespace {

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(modFunc::HexPairToByte(hex.substr(i, 2)));
    return out;
}

class InitWindowTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        gDeviceType = 1;
        link = std::make_shared<UARTComm>();
        link->SetComControl(&monitor);
        link->SetPort(1);
        ASSERT_TRUE(link->OpenPort());
        values = std::make_shared<clsInitialize>();
        values->setEpoch(60);
        values->SetStartDate(VbDate::FromQDateTime(QDateTime(clock.Now().date(), QTime(0, 0))));
        values->setSubjectName("Doe, Jane");
        values->setEmergencyContact("5551234567");
    }
    void TearDown() override {
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        ExchangeTest::TearDown();
    }
    // As the main window starts an initialization.
    frmDeviceCommunication* Start() {
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->SetobjReportStatus(std::make_shared<clsReportStatus>());
        w->SetobjUARTComm(link);
        w->tmrDownloadTamber()->stop();
        w->tmrDownloadWexa()->stop();
        w->m_strReplyFromHardware.clear();
        w->tmrWorker()->stop();
        w->SetobjInitialize(values);
        w->tmrInitWorker()->setInterval(1);  // the test need not wait half a second a step
        w->tmrInitWorker()->start();
        return w;
    }
    // Runs the window's timers, moving the manual clock on, until an end screen shows.
    bool RunToEndScreen(frmDeviceCommunication* w, uint32_t stepMs, int rounds) {
        auto* label4 = w->findChild<QLabel*>("Label4");
        for (int i = 0; i < rounds && !label4->isVisibleTo(w); ++i) {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 3) QCoreApplication::processEvents(QEventLoop::AllEvents, 2);
            clock.Advance(stepMs);
        }
        return label4->isVisibleTo(w);
    }
    // No step timer runs while an end screen waits for its button.
    static bool NoStepTimerOn(frmDeviceCommunication* w) {
        for (QTimer* t : {w->tmrInitWorker(), w->tmrInitWaitForReply(), w->tmrHREE(), w->tmrWorker(),
                          w->tmrDownloadWexa(), w->tmrDownloadTamber()})
            if (t->isActive()) return false;
        return true;
    }
    std::vector<std::string> Writes() const {
        std::vector<std::string> out;
        for (const auto& w : monitor.writes) out.push_back(modFunc::StringToHex(w));
        return out;
    }

    movanta::test::ManualClock clock{QDateTime(QDate(2026, 12, 14), QTime(10, 15, 20))};
    movanta::test::ScriptedMonitor monitor;
    std::shared_ptr<UARTComm> link;
    std::shared_ptr<clsInitialize> values;
};

}  // namespace

TEST_F(InitWindowTest, InitializesWritesBothCalibrationsAndEndsOnItsScreen) {
    // The device's answer to each block, in the order the client sends them.
    const std::vector<std::string> answers = {"45", "45", "AA98", "00000005", "", "000001FE", "0A0B0C", "AA", "93"};
    size_t n = 0;
    monitor.respond = [&](const std::string&) {
        if (n < answers.size() && !answers[n].empty()) monitor.Answer(Bytes(answers[n]));
        ++n;
    };
    frmDeviceCommunication* w = Start();
    ASSERT_TRUE(RunToEndScreen(w, 10, 400));

    const auto sent = Writes();
    ASSERT_EQ(sent.size(), 9u);
    EXPECT_EQ(sent[0], "45");
    EXPECT_EQ(sent[1].size(), 76u);  // the record, rebuilt with the new start
    EXPECT_EQ(sent[2], "98");
    EXPECT_EQ(sent[5], "03E8500BB8");
    EXPECT_EQ(sent[7], "93");
    EXPECT_EQ(sent[8], "0000002A0000005AFFFFFCE00000000000000000");
    EXPECT_EQ(w->findChild<QLabel*>("Label4")->text(), "Your device has been initialized");
    EXPECT_TRUE(w->findChild<QPushButton*>("cmdOK")->isVisibleTo(w));
    EXPECT_FALSE(w->findChild<QPushButton*>("cmdSleepLog")->isVisibleTo(w));
    EXPECT_TRUE(w->bolSuccess());
    EXPECT_EQ(gAbortFlag, 0);
    EXPECT_TRUE(NoStepTimerOn(w));
}

TEST_F(InitWindowTest, ADeclinedCalibrationWriteEndsTheInitializationAsInitialized) {
    gSleepMode = true;
    const std::vector<std::string> answers = {"45", "45", "98"};
    size_t n = 0;
    monitor.respond = [&](const std::string&) {
        if (n < answers.size()) monitor.Answer(Bytes(answers[n]));
        ++n;
    };
    frmDeviceCommunication* w = Start();
    ASSERT_TRUE(RunToEndScreen(w, 10, 400));
    EXPECT_EQ(Writes().size(), 3u);  // neither "93" nor the walk and run values
    EXPECT_EQ(w->findChild<QLabel*>("Label4")->text(), "Your device has been initialized");
    EXPECT_TRUE(w->findChild<QPushButton*>("cmdSleepLog")->isVisibleTo(w));
    EXPECT_TRUE(main.polling);
    EXPECT_EQ(gAbortFlag, 0);
}

TEST_F(InitWindowTest, ASilentDeviceEndsOnTheFailureScreenAndStopsTheOtherDevices) {
    gFirmwareUpdateConfirmed = true;
    frmDeviceCommunication* w = Start();
    ASSERT_TRUE(RunToEndScreen(w, 1000, 200));
    EXPECT_EQ(Writes(), std::vector<std::string>{"45"});
    EXPECT_EQ(w->findChild<QLabel*>("Label4")->text(), "There was an error initializing");
    EXPECT_EQ(gAbortFlag, 1);
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_FALSE(w->bolSuccess());
    EXPECT_TRUE(NoStepTimerOn(w));
    gAbortFlag = 0;
}
