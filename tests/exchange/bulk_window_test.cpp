// The bulk downloads run by the exchange window as the main window starts them, over the
// pseudo-terminal: the start rule arms the family's timer, the timer drives the machine
// at the interval it asks for, and each end gives the main window back its idle state.
#include <gtest/gtest.h>

#include <QTimer>
#include <filesystem>

#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/BulkDownload.h"
#include "exchange/frmDeviceCommunication.h"
#include "platform/Locale.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/PtyHarness.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

using namespace movanta::sim;

namespace {

class BulkWindowTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gShortDateFormat = "M/d/yyyy";
    }
    void TearDown() override {
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        platform::ResetLocale();
        ExchangeTest::TearDown();
    }
    // The Upload action's hand-over: a fresh status record, the link with its port open.
    frmDeviceCommunication* Start(MonitorSimulator& sim, const DeviceModel& model, TtySerialControl& control) {
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
        gDeviceType = model.type;
        auto status = std::make_shared<clsReportStatus>();
        status->ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model)));
        auto link = std::make_shared<UARTComm>();
        link->SetComControl(&control);
        link->SetPort(sim.ComPort());
        EXPECT_TRUE(link->OpenPort());
        SetMainSerialControl(&control);
        main.m_UART = link;
        main.UploadPressed();
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->SetobjReportStatus(status);
        w->SetobjUARTComm(link);
        return w;
    }
};

TEST_F(BulkWindowTest, EachFamilyDownloadsIntoItsDataFileAndTheMainWindowIsIdleAgain) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        DeviceModel model = SampleModel(type);
        model.status.release[0] = type == 2 ? 5 : 3;
        MakeRecording(model, 2, 30, 70000);
        MonitorSimulator sim(model);
        movanta::test::CountingTty control;
        control.Watch(sim);
        // A legacy download earlier in the run left its first start: a bulk download has none.
        gFirstStart = 3600;
        // The hand-shake's pauses pass at once while the line is idle.
        movanta::test::IdleSkippingClock clock;
        frmDeviceCommunication* w = Start(sim, model, control);
        QTimer* timer = type == 2 ? w->tmrDownloadTamber() : w->tmrDownloadWexa();
        EXPECT_TRUE(timer->isActive());
        EXPECT_EQ(w->iStep, 1);
        QTimer skipper;
        skipper.setInterval(20);
        QObject::connect(&skipper, &QTimer::timeout, [&] {
            if (movanta::test::LineQuiet(sim, control)) clock.Skip(1000);
        });
        skipper.start();
        w->ShowModal();
        skipper.stop();
        EXPECT_EQ(gFirstStart, 0);
        ASSERT_TRUE(DataFileExists());
        EXPECT_EQ(main.strDownloadedFileName, DataFile());
        // Until the upload is wired in, a written file ends the exchange there.
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        main.ExpectIdle();
        EXPECT_FALSE(control.PortOpen());
        EXPECT_TRUE(dialogs.shown.empty());
        std::filesystem::remove(DataFile());
        SetMainSerialControl(nullptr);
        main.m_UART.reset();
    }
}

TEST_F(BulkWindowTest, APulledCableEndsWithItsMessageTheWindowHiddenAndNothingWritten) {
    DeviceModel model = SampleModel(2);
    model.status.release[0] = 5;
    MakeRecording(model, 2, 30);
    MonitorSimulator sim(model);
    sim.InjectFault({FaultKind::HangUp, 100, 1, 0x43});
    TtySerialControl control;
    frmDeviceCommunication* w = Start(sim, model, control);
    w->ShowModal();
    EXPECT_FALSE(DataFileExists());
    ASSERT_NE(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_FALSE(w->isVisible());
    EXPECT_FALSE(w->ExchangeRunning());
    EXPECT_FALSE(w->bolSuccess());
    main.ExpectIdle();
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().prompt, exchange::BulkDownload::kLineLost);
    SetMainSerialControl(nullptr);
}

}  // namespace
