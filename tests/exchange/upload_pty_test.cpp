// A heart-rate monitor's recording from the device to the service and back to an empty
// monitor, end to end: the exchange window driven as the main window drives it, the
// client's serial layer over a real pseudo-terminal with the simulated monitor, and the
// service stand-in on loopback. The recording leaves the monitor only when the service
// took every call; after a fault a second run sends it whole.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <algorithm>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/Session.h"
#include "common/HexCodec.h"
#include "common/Utils.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/HreeWriteMachine.h"
#include "exchange/frmDeviceCommunication.h"
#include "runstate/ReportPage.h"
#include "platform/Locale.h"
#include "platform/Time.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/PtyHarness.h"
#include "tests/exchange/RefusedAllocations.h"
#include "tests/exchange/UploadFixture.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingShell.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"
#include "tools/service-standin/ServiceStandIn.h"

using namespace movanta::sim;
using movanta::test::CountingTty;
using movanta::test::IdleSkippingClock;
namespace standin = movanta::standin;

namespace {

class UploadPtyTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        service = std::make_unique<standin::ServiceStandIn>(movanta::test::UploadSeed());
        service->Start("127.0.0.1", 0, std::chrono::seconds(120));
        platform::Config::SetForTesting("ServiceScheme", "http");
        platform::Config::SetForTesting("ServiceHost", service->HostAndPort());
        platform::Config::SetForTesting("ServiceNamespace", service->Namespace());
        // Generous: no test here waits one out, and a busy machine may keep the stand-in
        // from answering within a second.
        platform::Config::SetForTesting("ConnectTimeoutSeconds", "10");
        platform::Config::SetForTesting("RequestTimeoutSeconds", "60");
        gSession = std::make_shared<Session>();
        gSession->LoadSession("demo", "demo");
        ASSERT_TRUE(gSession->Valid);
        gCurrentUserID = 101;
        gUserHeight = 65;
        gShortDateFormat = "M/d/yyyy";
        gDeviceType = 2;
        gDeviceRelease = {4, 1, 0};  // the legacy download, and the reset that asks for the clock
    }
    void TearDown() override {
        for (const auto& r : service->ProtocolRefusals()) ADD_FAILURE() << r.Operation << ": " << r.Reason;
        service->Stop();
        gSession.reset();
        platform::ResetLocale();
        ExchangeTest::TearDown();
    }

    // A heart-rate monitor (release 4.1.0 unless given) with one recording of 40 epochs
    // (or as many as given).
    std::unique_ptr<MonitorSimulator> Monitor(ReleaseTriple release = {4, 1, 0}, int epochs = 40) {
        DeviceModel model = SampleModel(2);
        model.status.release[0] = static_cast<uint8_t>(release.R1);
        model.status.release[1] = static_cast<uint8_t>(release.R2);
        model.status.release[2] = static_cast<uint8_t>(release.R3);
        gDeviceRelease = release;
        clsReportStatus probe;
        probe.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model)));
        std::string bytes;
        for (int e = 0; e < epochs * 10; ++e) bytes += static_cast<char>(1 + (e * 7) % 0x50);
        SetLegacyRecordings(model, 3600, {{3600, static_cast<uint32_t>(3600 + 60 * epochs), bytes}}, {{3700, 3900}});
        return Plugged(model);
    }
    // The monitor on its pseudo-terminal, found by the client.
    std::unique_ptr<MonitorSimulator> Plugged(const DeviceModel& model) {
        SimOptions options;
        options.type = model.type;
        auto sim = std::make_unique<MonitorSimulator>(model, options);
        platform::Config::SetForTesting("SysfsRoot", sim->SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim->DevRoot());
        return sim;
    }

    // A monitor of the first family on current firmware (the bulk download) with one
    // recording of 40 epochs.
    std::unique_ptr<MonitorSimulator> WexaMonitor() {
        DeviceModel model = SampleModel(1);
        model.status.release[0] = 3;
        gDeviceType = 1;
        gDeviceRelease = {3, 1, 15};
        MakeRecording(model, 1, 40);
        return Plugged(model);
    }
    size_t NamedCopies() const {
        size_t copies = 0;
        for (const auto& f : std::filesystem::directory_iterator(folder.str() + "/files"))
            copies += f.path().filename().string().rfind("Doe, Jane - 3-14-2026 10.20.00", 0) == 0;
        return copies;
    }

    // The Upload action's side: a fresh status, the port open, the window shown modally
    // until the exchange ends; the end screen's "No" is pressed.
    void Upload(MonitorSimulator& sim) {
        IdleSkippingClock clock;
        CountingTty tty;
        tty.Watch(sim);
        SetMainSerialControl(&tty);
        auto status = std::make_shared<clsReportStatus>();
        ASSERT_TRUE(status->ProcessReportData(modFunc::StringToHex(BuildStatusRecord(sim.Snapshot()))));
        auto link = std::make_shared<UARTComm>();
        link->SetComControl(&tty);
        link->SetPort(sim.ComPort());
        ASSERT_TRUE(link->OpenPort());
        main.UploadPressed();
        main.m_UART = link;
        main.m_objReportStatus = status;
        QTimer skipper;
        skipper.setInterval(20);
        QObject::connect(&skipper, &QTimer::timeout, [&] {
            if (movanta::test::LineQuiet(sim, tty)) clock.Skip(1000);
            // The end screen waits for the user: "No".
            if (auto* w = frmDeviceCommunication::Loaded(); w && w->findChild<QWidget*>("cmdNo")->isVisibleTo(w))
                w->cmdNo_Click();
        });
        skipper.start();
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->m_strReplyFromHardware.clear();
        w->SetobjReportStatus(status);
        w->SetobjUARTComm(link);
        w->ShowModal();
        skipper.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        link->ClosePort();
        SetMainSerialControl(nullptr);
    }

    // Told the exchange is over, not reset (the monitor's thread may still be reading it);
    // the data file kept and the main window idle.
    void ExpectToldTheExchangeIsOver(MonitorSimulator& sim) {
        for (int i = 0; i < 200 && sim.Commands().back() != 0x00; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        EXPECT_EQ(sim.Commands().back(), 0x00);
        EXPECT_TRUE(DataFileExists());
        main.ExpectIdle();
    }

    std::set<int64_t> StoredMinutes() const {
        std::set<int64_t> m;
        for (const auto& e : service->Snapshot().Epochs) m.insert(e.When.Minutes());
        return m;
    }

    std::unique_ptr<standin::ServiceStandIn> service;
};

}  // namespace

TEST_F(UploadPtyTest, TheRecordingReachesTheServiceThenTheMonitorIsResetAndCalibrated) {
    // From release 4.1 the reset asks for the clock; before it the plain "43" resets.
    const struct {
        ReleaseTriple release;
        const char* clockFrame;
    } cases[] = {{{4, 1, 0}, "0A15030E1A00003C0A1400"}, {{1, 2, 15}, nullptr}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.release.R1 * 100 + c.release.R2);
        service->WithStore([](standin::Store& s) {
            s.Epochs.clear();
            s.Downloads.clear();
            s.Workouts.clear();
        });
        auto sim = Monitor(c.release);
        Upload(*sim);
        EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
        const auto snap = service->Snapshot();
        ASSERT_EQ(snap.Downloads.size(), 1u);
        EXPECT_TRUE(snap.Downloads[0].Finished);
        EXPECT_EQ(StoredMinutes().size(), 40u);
        EXPECT_EQ(snap.Workouts.size(), 1u);
        // Reset (with the clock set at 10:20:00 for 10:21, 60 s), then the calibration written.
        const DeviceModel m = sim->Snapshot();
        EXPECT_EQ(m.status.addressPointer, 0u);
        EXPECT_TRUE(m.recording.empty());
        EXPECT_EQ(m.values.at("resets"), "1");
        if (c.clockFrame) EXPECT_EQ(m.values.at("clockFrame"), c.clockFrame);
        else EXPECT_EQ(m.values.count("clockFrame"), 0u);
        EXPECT_EQ(m.values.at("hree"),
                  exchange::HreeWriteMachine::BuildPayload({gCalibrationRatio, gBaselineHR, gMaxAct}).hex);
        // No named copy of a heart-rate monitor's recording: the service holds it.
        EXPECT_EQ(NamedCopies(), 0u);
        EXPECT_TRUE(DataFileExists());
        EXPECT_FALSE(main.bUploading);
        EXPECT_TRUE(main.polling);
    }
}

// The reload after the upload may replace the user's maximum activity (with the default
// 3000 when the service has no record, or with the service's own threshold), but the
// calibration write puts on the monitor the maximum activity the upload started with.
TEST_F(UploadPtyTest, TheCalibrationWriteCarriesTheMaximumActivityTheUploadStartedWith) {
    const struct {
        const char* what;
        std::optional<int32_t> storedMaxAct;  // the service's record; none: the reload finds nothing
    } cases[] = {{"the reload finds no record", std::nullopt}, {"the service holds another MaxAct", 4000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        service->WithStore([&](standin::Store& s) {
            s.Epochs.clear();
            s.HREESlopes.clear();
            if (c.storedMaxAct) {
                standin::HREESlope h;
                h.UserID = 101;
                h.CalibrationRatio = 0.2;
                h.BaselineHR = 70;
                h.AvgWorkHR = 120;
                h.AvgWorkCalories = 6;
                h.lowHR = 0;
                h.LowAct = 100;
                h.MidHR = 100000;
                h.MidAct = 1951;
                h.MaxAct = *c.storedMaxAct;
                s.HREESlopes = {h};
            }
        });
        // Thresholds that no epoch meets: the recording yields no calibration of its own,
        // so that the reload reads exactly the service's record (or none).
        gLowHR = 0;
        gMidHR = 100000;
        gCalibrationRatio = 0.125;
        gBaselineHR = 72;
        gMaxAct = 2500;
        auto sim = Monitor();
        Upload(*sim);
        EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
        EXPECT_TRUE(sim->Snapshot().recording.empty());
        // The reload did replace the user's threshold ...
        EXPECT_EQ(gMaxAct, c.storedMaxAct.value_or(3000));
        // ... and the monitor got the one from before the upload: 2500 is 09C4.
        const DeviceModel m = sim->Snapshot();
        ASSERT_EQ(m.values.count("hree"), 1u);
        EXPECT_EQ(m.values.at("hree"), exchange::HreeWriteMachine::BuildPayload({0.125, 72, 2500}).hex);
        EXPECT_EQ(m.values.at("hree").substr(6), "09C4");
    }
}

TEST_F(UploadPtyTest, AServiceFaultLeavesTheRecordingOnTheMonitorAndTheNextUploadSendsIt) {
    const struct {
        const char* op;
        int skip;    // requests of it let through first
        int epochs;  // of the recording
    } cases[] = {
        {"CreateDownload", 0, 40}, {"UploadData", 0, 40}, {"UploadFinished", 0, 40},
        {"UploadData", 1, 600},  // the second batch: the first is on the service
    };
    for (const auto& c : cases) {
        const char* op = c.op;
        SCOPED_TRACE(std::string(op) + " " + std::to_string(c.skip));
        dialogs.shown.clear();
        service->WithStore([](standin::Store& s) { s.Epochs.clear(); });
        auto sim = Monitor({4, 1, 0}, c.epochs);
        service->InjectFault(op, standin::Fault::SoapFault500, 1, c.skip);
        Upload(*sim);
        ASSERT_FALSE(dialogs.Prompts().empty());
        EXPECT_EQ(dialogs.Prompts()[0].rfind("Data was not succesfully uploaded to the internet\r\n\r\n", 0), 0u);
        DeviceModel m = sim->Snapshot();
        EXPECT_FALSE(m.recording.empty());
        EXPECT_EQ(m.values.count("clockFrame"), 0u);
        ExpectToldTheExchangeIsOver(*sim);

        dialogs.shown.clear();
        Upload(*sim);
        EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
        EXPECT_EQ(StoredMinutes().size(), static_cast<size_t>(c.epochs));
        EXPECT_EQ(service->Snapshot().Epochs.size(), static_cast<size_t>(c.epochs));  // none twice
        EXPECT_TRUE(service->Snapshot().Downloads.back().Finished);
        EXPECT_TRUE(sim->Snapshot().recording.empty());
    }
}

TEST_F(UploadPtyTest, TheSleepVariantOpensTheWebSleepLogOfTheUploadedDaysOnceTheMonitorIsReset) {
    gSleepMode = true;
    gUserName = "demo";
    gPassword = "demo";
    movanta::test::RecordingShell shell;
    auto sim = Monitor();
    Upload(*sim);
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    EXPECT_TRUE(sim->Snapshot().recording.empty());
    ASSERT_FALSE(gUploadedDates.empty());
    ASSERT_EQ(shell.opened.size(), 1u);
    const std::string html = movanta::test::TempDir::read(shell.opened[0]);
    EXPECT_NE(html.find("/logIn.asp?LoginID=demo&amp;Password=demo&amp;excludeDays=true&amp;EnterDays=" +
                        reportpage::DayList(gUploadedDates) + "\""),
              std::string::npos)
        << html;
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_FALSE(main.bUploading);
    EXPECT_TRUE(main.polling);
    reportpage::DeletePages();
    gUserName.clear();
    gPassword.clear();
}


TEST_F(UploadPtyTest, ABulkDownloadStampsItsEpochsFromTheHeaderWhateverAnEarlierLegacyDownloadLeft) {
    auto sim = WexaMonitor();
    gFirstStart = 3600;  // as a legacy download earlier in the run leaves it
    Upload(*sim);
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    // The header's start is 15 March 2008 14:05: epoch k is stamped k + 1 minutes later.
    std::set<int64_t> expected;
    const auto values = RecordingValues(sim->Snapshot());
    for (size_t k = 0; k < values.size(); ++k)
        if (std::any_of(values[k].begin(), values[k].end(), [](int32_t v) { return v != 0; }))
            expected.insert(standin::Stamp{2008, 3, 15, 14, 6 + static_cast<int>(k)}.Minutes());
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(StoredMinutes(), expected);
    EXPECT_EQ(NamedCopies(), 1u);
    EXPECT_TRUE(service->Snapshot().Downloads.at(0).Finished);
    EXPECT_FALSE(main.bUploading);
    EXPECT_TRUE(main.polling);
}

TEST_F(UploadPtyTest, WhenTheServiceHoldsLaterEpochsThanTheWholeRecordingTheMonitorKeepsIt) {
    service->WithStore([](standin::Store& s) {
        standin::Epoch e;
        e.UserID = 101;
        e.When = standin::Stamp{2030, 1, 2, 8, 30};  // from a monitor whose clock was once wrong
        e.Line = "1/2/2030 8:30,1,0,0,0,0,0,0,0,0,0,0,0";
        s.Epochs = {e};
    });
    auto sim = Monitor();
    const DeviceModel before = sim->Snapshot();
    Upload(*sim);
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0],
              "No data of this recording was uploaded: the online account already holds data of this user up to "
              "1/2/2030 8:30:00 AM, later than the whole recording. The recording is still on the device.");
    EXPECT_EQ(service->Snapshot().Epochs.size(), 1u);
    const DeviceModel m = sim->Snapshot();
    EXPECT_EQ(m.recording, before.recording);
    EXPECT_EQ(m.status.addressPointer, before.status.addressPointer);
    EXPECT_EQ(m.values.count("resets"), 0u);
    EXPECT_EQ(m.values.count("clockFrame"), 0u);
    ExpectToldTheExchangeIsOver(*sim);
}

// A sleep log page that cannot be made (plain http to a web site elsewhere) names the
// template's step: line 100 with the patients' field, 190 without it. The exchange ends all
// the same, and no page is written.
TEST_F(UploadPtyTest, ASleepLogPageThatCannotBeMadeReportsTheTemplatesLine) {
    gSleepMode = true;
    gUserName = "demo";
    gPassword = "demo";
    gWebsite = "site.movanta.example";
    platform::Config::SetForTesting("WebsiteScheme", "http");
    movanta::test::RecordingShell shell;
    for (const auto& [hipaa, line] : {std::pair{false, "Line: 190"}, std::pair{true, "Line: 100"}}) {
        SCOPED_TRACE(hipaa ? "patient-ID mode" : "outside patient-ID mode");
        gUseHipaa = hipaa;
        dialogs.shown.clear();
        service->WithStore([](standin::Store& s) { s.Epochs.clear(); });  // the same recording again
        auto sim = Monitor();
        Upload(*sim);
        EXPECT_TRUE(sim->Snapshot().recording.empty());
        const auto prompts = dialogs.Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].find(std::string("in procedure OpenSleepLog of Form frmDeviceCommunication ") + line),
                  std::string::npos)
            << prompts[0];
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        EXPECT_FALSE(main.bUploading);
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    gUseHipaa = false;
    gWebsite.clear();
    gUserName.clear();
    gPassword.clear();
}

// In patient-ID mode the patient list and the patients put in place of the page's
// placeholder are steps of their own, each named by its own line: a machine without the
// memory for the list reports the list's line, one without it for the names escaped for
// the page the placeholder's. The exchange ends all the same, and no page is written.
TEST_F(UploadPtyTest, ASleepLogPageWhosePatientsCannotBePutInReportsTheirStep) {
    gSleepMode = true;
    gUserName = "demo";
    gPassword = "demo";
    gUseHipaa = true;
    movanta::test::RecordingShell shell;
    for (const auto& c : movanta::test::PatientPageSteps(110, 170)) {
        SCOPED_TRACE(c.step);
        gHipaaTable = {{101, c.firstName, "Lee", "P101"}};
        gHipaaCount = 1;
        dialogs.shown.clear();
        service->WithStore([](standin::Store& s) { s.Epochs.clear(); });  // the same recording again
        auto sim = Monitor();
        {
            movanta::test::RefuseLargeAllocations full(movanta::test::kPatientPageRefusal);
            Upload(*sim);
            EXPECT_GT(full.Refused(), 0u);
        }
        EXPECT_TRUE(sim->Snapshot().recording.empty());
        const auto prompts = dialogs.Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].find(std::string("Error 7 (Out of memory) in procedure OpenSleepLog of Form "
                                              "frmDeviceCommunication ") + c.line),
                  std::string::npos)
            << prompts[0].substr(0, 200);
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        EXPECT_FALSE(main.bUploading);
        EXPECT_TRUE(main.polling);
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    gUseHipaa = false;
    gHipaaTable.clear();
    gHipaaCount = 0;
    gUserName.clear();
    gPassword.clear();
}

// A sleep log page that cannot be written (a disk that takes the recording's files but not
// the long page) is reported with the write's own line; the monitor was reset all the same,
// since the service had every epoch, and no file of the page is left behind.
TEST_F(UploadPtyTest, ASleepLogPageThatCannotBeWrittenReportsItsStep) {
    gSleepMode = true;
    gUserName = "demo";
    gPassword = std::string(400000, 'p');  // a page far larger than the recording's files
    movanta::test::RecordingShell shell;
    auto sim = Monitor();
    {
        movanta::test::FileSizeLimit full(200000);
        ASSERT_TRUE(full.IsSet());
        Upload(*sim);
    }
    EXPECT_TRUE(sim->Snapshot().recording.empty());
    EXPECT_TRUE(service->Snapshot().Downloads.back().Finished);
    EXPECT_TRUE(shell.opened.empty());
    const auto prompts = dialogs.Prompts();
    ASSERT_EQ(prompts.size(), 1u);
    EXPECT_NE(prompts[0].find("in procedure OpenSleepLog of Form frmDeviceCommunication Line: 220"), std::string::npos)
        << prompts[0];
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    for (const auto& e : std::filesystem::directory_iterator(modFunc::PrivateTempFolder()))
        EXPECT_NE(e.path().filename().string().rfind("Mov", 0), 0u) << e.path();
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_FALSE(main.bUploading);
    EXPECT_TRUE(main.polling);
    gUserName.clear();
    gPassword.clear();
}
