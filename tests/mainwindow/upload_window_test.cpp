// The Upload button and the "Upload DAT File" link of the main window end to end: the
// window on the offscreen platform, its serial layer over a real pseudo-terminal with the
// simulated heart-rate monitor (a release before 4.1, reset by the plain "43"), and the
// service stand-in on loopback. The monitor is reset only after the service took every
// call of the upload; a refusal leaves it and the data file as they were and the window
// idle, so that the next press sends the recording whole.
#include <gtest/gtest.h>

#include <QDir>
#include <QLabel>
#include <QProgressBar>
#include <QTest>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <set>
#include <thread>

#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/UploadAction.h"
#include "tests/exchange/PtyHarness.h"
#include "tests/exchange/UploadFixture.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/RealFileDialog.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

using namespace movanta::sim;
using movanta::test::CountingTty;
using movanta::test::IdleSkippingClock;

namespace {

constexpr int kEpochs = 40;

class UploadWindowTest : public movanta::test::MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        std::filesystem::create_directories(program.fileStr("files"));
        platform::Config::SetForTesting("SysfsRoot", simRoot.str() + "/sys");
        platform::Config::SetForTesting("DevRoot", simRoot.str() + "/dev");
    }
    void TearDown() override {
        window.reset();
        SetMainSerialControl(nullptr);
        sim.reset();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        MainWindowTest::TearDown();
    }

    // Signed in as `account`, the user chosen; the polling runs. The exchanges of the
    // upload go through a control that counts what it carries.
    void StartWith(const char* account, const char* user) {
        SignInAs(account);
        ASSERT_FALSE(Start()) << StartEnd();
        Choose(window->cmbUserName, user);
        ASSERT_EQ(ListText(), user);
        SetMainSerialControl(&comUART);
        ASSERT_TRUE(window->PollingEnabled());
    }
    // The heart-rate monitor of Ann Lee on a release before 4.1, holding one recording;
    // `change` edits its status record.
    void PlugIn(const std::function<void(StatusFields&)>& change = {}) {
        DeviceModel model = SampleModel(2);
        model.status.subjectName = "Lee, Ann";
        if (change) change(model.status);
        model.status.release[0] = 1;
        model.status.release[1] = 2;
        model.status.release[2] = 15;
        std::string bytes;
        for (int e = 0; e < kEpochs * 10; ++e) bytes += static_cast<char>(1 + (e * 7) % 0x50);
        SetLegacyRecordings(model, 3600, {{3600, 3600 + 60 * kEpochs, bytes}}, {{3700, 3900}});
        SimOptions options;
        options.root = simRoot.str();
        sim = std::make_unique<MonitorSimulator>(model, options);
    }
    // A monitor of the first family on current firmware (the bulk download), holding one
    // recording of the user `subject` (code-page text).
    void PlugInBulkMonitor(const std::string& subject) {
        DeviceModel model = SampleModel(1);
        model.status.subjectName = subject;
        model.status.release[0] = 3;
        MakeRecording(model, 1, kEpochs);
        SimOptions options;
        options.type = 1;
        options.root = simRoot.str();
        sim = std::make_unique<MonitorSimulator>(model, options);
    }
    bool Ready() {
        return window->lblRedGreenLight->text() == "Device plugged in and ready for use." &&
               window->btnDownload->isEnabled() && !window->DeviceWork().PortBusy();
    }
    // The polling found the monitor, read it and let its own exchanges end.
    void PlugInAndWaitReady(const std::function<void(StatusFields&)>& change = {}) {
        PlugIn(change);
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
        dialogs.shown.clear();
    }

    // Runs `press` with the clock skipping the line's idle waits and the end screen's
    // "No" pressed, until the exchange window is gone.
    void Exchange(const std::function<void()>& press) {
        IdleSkippingClock clock;
        comUART.written = comUART.read = 0;
        if (sim) comUART.Watch(*sim);
        QTimer skipper;
        skipper.setInterval(20);
        QObject::connect(&skipper, &QTimer::timeout, [&] {
            if (sim && movanta::test::LineQuiet(*sim, comUART)) clock.Skip(1000);
            if (auto* w = frmDeviceCommunication::Loaded(); w && w->findChild<QWidget*>("cmdNo")->isVisibleTo(w))
                w->cmdNo_Click();
        });
        skipper.start();
        press();
        skipper.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    void PressUpload() {
        Exchange([&] { QTest::mouseClick(window->btnDownload, Qt::LeftButton); });
    }

    int EpochsOf(int32_t downloadId) {
        int n = 0;
        for (const auto& e : service.Snapshot().Epochs) n += e.DownloadID == downloadId;
        return n;
    }
    void ExpectIdle() {
        EXPECT_FALSE(window->bUploading);
        EXPECT_FALSE(gDownloading);
        EXPECT_TRUE(window->animTimer1->isActive());
        EXPECT_FALSE(window->tmrFlashingText->isActive());
        EXPECT_FALSE(window->lblRedGreenLight->isHidden());
        EXPECT_EQ(window->lblCurrentStep->text().toStdString(), "Current Step: Idle");
        EXPECT_EQ(window->prgCurrentStep->value(), 0);
        EXPECT_TRUE(window->cmdAction->isEnabled());
        EXPECT_FALSE(comUART.PortOpen());
        EXPECT_FALSE(window->DeviceWork().comUART().PortOpen());
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    }
    // The monitor's thread may still be reading the last command when the client ends.
    uint8_t LastCommand() {
        for (int i = 0; i < 500 && (sim->Commands().empty() || sim->Commands().back() != 0x00); ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return sim->Commands().empty() ? 0xFF : sim->Commands().back();
    }
    std::string CommandList() {
        std::string t;
        for (uint8_t c : sim->Commands()) t += modFunc::StringToHex(std::string(1, static_cast<char>(c))) + " ";
        return t;
    }
    bool Reset() { return sim->Snapshot().values.count("resets") > 0; }
    size_t Count(uint8_t command) {
        size_t n = 0;
        for (uint8_t c : sim->Commands()) n += c == command;
        return n;
    }

    // Generous: the status read alone waits half a second and pauses a second.
    static constexpr int kWaitMs = 30000;
    movanta::test::TempDir simRoot;
    std::unique_ptr<MonitorSimulator> sim;
    CountingTty comUART;
};

}  // namespace

TEST_F(UploadWindowTest, UploadSendsTheRecordingThenTheMonitorIsResetAndCalibrated) {
    StartWith("demo", "Lee, Ann");
    PlugInAndWaitReady();
    PressUpload();
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    const auto snap = service.Snapshot();
    ASSERT_EQ(snap.Downloads.size(), 1u);
    EXPECT_TRUE(snap.Downloads[0].Finished);
    EXPECT_EQ(snap.Downloads[0].UserID, 101);
    EXPECT_EQ(EpochsOf(snap.Downloads[0].DownloadID), kEpochs);
    const DeviceModel m = sim->Snapshot();
    EXPECT_TRUE(m.recording.empty());
    EXPECT_EQ(m.status.addressPointer, 0u);
    EXPECT_EQ(m.values.at("resets"), "1");
    EXPECT_EQ(m.values.count("hree"), 1u);
    EXPECT_TRUE(std::filesystem::exists(program.fileStr("files/temp.dat")));
    ExpectIdle();
    EXPECT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
}

TEST_F(UploadWindowTest, ARefusedUploadLeavesTheMonitorAsItWasAndTheNextPressSendsItWhole) {
    StartWith("demo", "Lee, Ann");
    PlugInAndWaitReady();
    for (const char* op : {"UploadFinished", "CreateDownload"}) {
        SCOPED_TRACE(op);
        dialogs.shown.clear();
        service.InjectFault(op, movanta::standin::Fault::SoapFault500);
        PressUpload();
        ASSERT_FALSE(dialogs.Prompts().empty());
        EXPECT_EQ(dialogs.Prompts()[0].rfind("Data was not succesfully uploaded to the internet\r\n\r\n", 0), 0u)
            << dialogs.Prompts()[0];
        EXPECT_FALSE(sim->Snapshot().recording.empty());
        EXPECT_FALSE(Reset());
        EXPECT_EQ(LastCommand(), 0x00) << CommandList();  // told the exchange is over, not reset
        EXPECT_TRUE(std::filesystem::exists(program.fileStr("files/temp.dat")));
        ExpectIdle();
        ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
    }
    dialogs.shown.clear();
    PressUpload();
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    const auto snap = service.Snapshot();
    ASSERT_FALSE(snap.Downloads.empty());
    EXPECT_TRUE(snap.Downloads.back().Finished);
    // Every minute of the recording on the service once: what the upload whose
    // UploadFinished was refused left there is not sent again.
    std::set<int64_t> minutes;
    for (const auto& e : snap.Epochs) minutes.insert(e.When.Minutes());
    EXPECT_EQ(snap.Epochs.size(), static_cast<size_t>(kEpochs));
    EXPECT_EQ(minutes.size(), static_cast<size_t>(kEpochs));
    EXPECT_TRUE(sim->Snapshot().recording.empty());
    EXPECT_TRUE(Reset());
    ExpectIdle();
}

// The recording is placed where the status record's decoders put its start: a field past
// its range carries over into the next hour, day or year as they read it, and the download
// record's start date and every epoch on the service follow. Only a start that is no
// possible recording (a byte the monitor never wrote, a year past 99) or none at all (the
// start date "000000" of a recording that was never started) is refused, with a message,
// and that recording stays on the monitor.
TEST_F(UploadWindowTest, TheUploadPlacesTheRecordingAtTheStartTheDecodersRead) {
    using movanta::standin::Stamp;
    struct Case {
        const char* what;
        uint8_t hour, minute, month, day, year;
        bool refused;
        const char* startDate;  // the download record's
        Stamp start;
    };
    // The recording's first record lies Int(3600 / 60) + 1 minutes after its start (the
    // monitor's first start is 3600).
    constexpr int64_t kFirstRecord = 61;
    const Case cases[] = {
        // In the order of their starts: the service is not sent again what it holds up
        // to its last epoch.
        {"month 0", 14, 5, 0, 15, 8, false, "12/15/2007", {2007, 12, 15, 14, 5}},
        {"minute 60", 14, 60, 3, 15, 8, false, "3/15/2008", {2008, 3, 15, 15, 0}},
        {"hour 24 on the last day of the year", 24, 5, 12, 31, 8, false, "1/1/2009", {2009, 1, 1, 0, 5}},
        {"30 February", 14, 5, 2, 30, 9, false, "3/2/2009", {2009, 3, 2, 14, 5}},
        {"day never written", 14, 5, 3, 0xFF, 8, true, "", {}},
        {"year 100", 14, 5, 3, 15, 100, true, "", {}},
        // The recording holds data but no start: its start fields keep zero.
        {"not started (date 000000)", 14, 5, 0, 0, 0, true, "", {}},
    };
    StartWith("demo", "Lee, Ann");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const size_t downloadsBefore = service.Snapshot().Downloads.size();
        PlugInAndWaitReady([&](StatusFields& s) {
            s.startHour = c.hour, s.startMinute = c.minute;
            s.startMonth = c.month, s.startDay = c.day, s.startYear = c.year;
        });
        PressUpload();
        const auto snap = service.Snapshot();
        if (c.refused) {
            EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{
                                             "The recording on the device has no valid start date and time, so it "
                                             "cannot be uploaded.  The recording stays on the device."});
            EXPECT_EQ(snap.Downloads.size(), downloadsBefore);
            EXPECT_FALSE(sim->Snapshot().recording.empty());
            EXPECT_FALSE(Reset());
            EXPECT_EQ(LastCommand(), 0x00) << CommandList();
            // The polling gives the actions back at its next read.
            EXPECT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
        } else {
            EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
            ASSERT_EQ(snap.Downloads.size(), downloadsBefore + 1);
            const auto& download = snap.Downloads.back();
            EXPECT_TRUE(download.Finished);
            EXPECT_EQ(download.Fields.at("StartDate"), c.startDate);
            std::vector<int64_t> minutes;
            for (const auto& e : snap.Epochs)
                if (e.DownloadID == download.DownloadID) minutes.push_back(e.When.Minutes());
            ASSERT_EQ(minutes.size(), static_cast<size_t>(kEpochs));
            for (size_t k = 0; k < minutes.size(); ++k)
                EXPECT_EQ(minutes[k], c.start.Minutes() + kFirstRecord + static_cast<int64_t>(k)) << "epoch " << k;
            EXPECT_TRUE(sim->Snapshot().recording.empty());
        }
        ExpectIdle();
        sim->HangUp();
        ASSERT_TRUE(QTest::qWaitFor([&] { return window->lblRedGreenLight->text() == "Plug in your Device."; }, kWaitMs));
        sim.reset();
    }
}

// A birth date that is no date fails the press before the status read: the monitor still
// hears that the exchange is over, the blinking stops and the bar goes back to 0.
TEST_F(UploadWindowTest, ABirthDateThatIsNoDateTellsTheMonitorAndEndsTheUploadingLook) {
    StartWith("demo", "Lee, Ann");
    PlugInAndWaitReady();
    {
        const QSignalBlocker quiet(window->txtDateOfBirth);
        window->txtDateOfBirth->setText("xyz");
    }
    window->tmrFlashingText->start();
    window->prgCurrentStep->setValue(50);
    const size_t commands = sim->Commands().size();
    QTest::mouseClick(window->btnDownload, Qt::LeftButton);
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0].rfind("Data was not succesfully uploaded to the internet\r\n\r\n", 0), 0u)
        << dialogs.Prompts()[0];
    EXPECT_EQ(LastCommand(), 0x00) << CommandList();
    EXPECT_EQ(sim->Commands().size(), commands + 1) << CommandList();
    EXPECT_FALSE(sim->Snapshot().recording.empty());
    ExpectIdle();
}

// The press saves unsaved edits first and goes on whatever the save did: a refused save
// leaves no entry to come back to, so the next choice in the list shows the user chosen.
TEST_F(UploadWindowTest, ASaveRefusedByThePressDoesNotSteerTheNextChoice) {
    StartWith("demo", "Lee, Ann");
    PlugInAndWaitReady();
    Type(window->txtWeight, "");
    ASSERT_TRUE(window->cmdSavePatient->isEnabled());
    const size_t commands = sim->Commands().size();
    QTest::mouseClick(window->btnDownload, Qt::LeftButton);
    ASSERT_FALSE(dialogs.Prompts().empty());
    EXPECT_EQ(dialogs.Prompts().back(), "You must enter all user information to continue.");
    EXPECT_EQ(sim->Commands().size(), commands) << CommandList();
    ASSERT_TRUE(window->cmdSavePatient->isEnabled());
    const int at = window->cmbUserName->currentIndex();
    const QString other = window->cmbUserName->itemText(at > 0 ? at - 1 : at + 1);
    ASSERT_NE(other, "Add New...");
    dialogs.shown.clear();
    dialogs.Answer(platform::vbNo);  // not saving the edits
    Choose(window->cmbUserName, other);
    EXPECT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(window->cmbUserName->currentText(), other);
    EXPECT_EQ(window->txtLastName->text() + ", " + window->txtFirstName->text(), other);
    EXPECT_FALSE(window->cmdSavePatient->isEnabled());
}

TEST_F(UploadWindowTest, AnOkToThePlugInPromptResumesTheUploadOnceAfterTheFirstRead) {
    StartWith("demo", "Lee, Ann");
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lblRedGreenLight->text() == "Plug in your Device."; }, kWaitMs));
    window->btnDownload->setEnabled(true);  // as a press while the polling has not yet caught up
    for (int answer : {platform::vbCancel, platform::vbOK}) {
        dialogs.Answer(answer);
        QTest::mouseClick(window->btnDownload, Qt::LeftButton);
        EXPECT_TRUE(window->PollingEnabled());
    }
    ASSERT_EQ(dialogs.Prompts(), (std::vector<std::string>{"Please plug in your device to continue!",
                                                           "Please plug in your device to continue!"}));
    EXPECT_EQ(dialogs.shown[0].title, "Attention!");
    // The monitor is plugged in: the Upload runs after its first read.
    dialogs.shown.clear();
    PlugIn();
    Exchange([&] {
        EXPECT_TRUE(QTest::qWaitFor([&] { return !service.Snapshot().Downloads.empty(); }, kWaitMs));
        EXPECT_TRUE(QTest::qWaitFor([&] { return frmDeviceCommunication::Loaded() == nullptr; }, kWaitMs));
    });
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    ASSERT_EQ(service.Snapshot().Downloads.size(), 1u);
    EXPECT_TRUE(service.Snapshot().Downloads[0].Finished);
    EXPECT_TRUE(Reset());
    EXPECT_EQ(Count(0x45), 0u);  // never an Initialize
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
    ExpectIdle();
    // The answer is used up: the next connection's first read runs nothing.
    sim->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lblRedGreenLight->text() == "Plug in your Device."; }, kWaitMs));
    sim->Replug();
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs));
    EXPECT_EQ(Count(0x59), 1u);
    EXPECT_EQ(service.Snapshot().Downloads.size(), 1u);
}

TEST_F(UploadWindowTest, AnUploadPressedWhileAnotherExchangeOwnsThePortDoesNothing) {
    StartWith("demo", "Lee, Ann");
    PlugInAndWaitReady();
    const size_t commands = sim->Commands().size();
    comUART.SetCommPort(sim->ComPort());
    comUART.SetPortOpen(true);
    window->bInitializing = true;
    QTest::mouseClick(window->btnDownload, Qt::LeftButton);
    EXPECT_TRUE(comUART.PortOpen());
    EXPECT_EQ(comUART.written, 0u);
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    EXPECT_FALSE(window->bUploading);
    window->bInitializing = false;
    comUART.SetPortOpen(false);
    EXPECT_EQ(sim->Commands().size(), commands);
}

// The bulk writer's header fixes the recording's length: the memory it took ("Current
// Memory Address") in records of the header's layout. A chosen file that holds fewer
// epochs is refused before the service is asked anything, cut at a line end as much as
// inside a line or a field; the file stays. A whole file uploads, and so does a legacy
// file, whose one block holds several recordings and the gaps between them.
TEST_F(UploadWindowTest, AChosenFileShortOfTheLengthItsHeaderNamesIsRefused) {
    StartWith("sleepy", "Sun, Sue");
    const std::string golden = MOVANTA_EXCHANGE_GOLDEN;
    // The heart-rate family's: 11 header lines, then 120 records of 5 values, one a line.
    const std::string bulk = movanta::test::TempDir::read(golden + "/bulk-type2.dat");
    size_t cut = 0;  // where the 60th record's line begins
    for (int line = 0; line < 11 + 59; ++line) cut = bulk.find('\n', cut) + 1;
    int bulkEpochs = 0;  // records with a value: the others add no line
    size_t at = 0;
    for (int line = 0; line < 11; ++line) at = bulk.find('\n', at) + 1;
    for (; at < bulk.size(); at = bulk.find('\n', at) + 1)
        bulkEpochs += bulk.substr(at, bulk.find('\r', at) - at).find_first_not_of(" 0") != std::string::npos;
    const std::string refused = "The selected file cannot be used: ";
    const struct {
        const char* what;
        std::string text;
        std::string refusal;  // empty: uploaded
    } cases[] = {
        {"cut at a line end", bulk.substr(0, cut),
         refused + "Input past end of file: the data file is cut short (59 of 120 epochs)"},
        {"cut between two fields of a line", bulk.substr(0, cut + 16),
         refused + "Input past end of file: the data file is cut short (59 of 120 epochs)"},
        {"cut between two fields of the last line", bulk.substr(0, bulk.size() - (5 * 8 + 2) + 16),
         refused + "Input past end of file: the data file is cut short (119 of 120 epochs)"},
        {"cut inside a field", bulk.substr(0, cut + 13),
         refused + "Input past end of file: the data file is cut short (59 of 120 epochs)"},
        {"whole", bulk, ""},
        {"legacy, two recordings in one block", movanta::test::TempDir::read(golden + "/legacy_type2.dat"), ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        dialogs.shown.clear();
        service.WithStore([](movanta::standin::Store& s) { s.Epochs.clear(); });
        service.ClearRequests();
        const size_t downloadsBefore = service.Snapshot().Downloads.size();
        const std::string path = program.fileStr("files/chosen.dat");
        {
            std::ofstream out(path, std::ios::binary | std::ios::trunc);
            out << c.text;
        }
        dialogs.ChoosePath(path);
        Exchange([&] { QTest::mouseClick(window->lblUploadDatFile, Qt::LeftButton); });
        const auto snap = service.Snapshot();
        if (!c.refusal.empty()) {
            EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{c.refusal});
            EXPECT_TRUE(service.Requests().empty()) << service.Requests().front().Operation;
            EXPECT_EQ(snap.Downloads.size(), downloadsBefore);
        } else {
            EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
            ASSERT_EQ(snap.Downloads.size(), downloadsBefore + 1);
            EXPECT_TRUE(snap.Downloads.back().Finished);
            if (c.text == bulk) EXPECT_EQ(EpochsOf(snap.Downloads.back().DownloadID), bulkEpochs);
            else EXPECT_GT(EpochsOf(snap.Downloads.back().DownloadID), 0);
        }
        EXPECT_EQ(movanta::test::TempDir::read(path), c.text);
        EXPECT_TRUE(window->PollingEnabled());
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    }
}

// A patient named outside ASCII: the named copy of the download is named in the file
// system's text, so that the "Upload DAT File" dialog lists it in files/, and chosen there
// it uploads again (after the question whether to replace what the first upload stored).
TEST_F(UploadWindowTest, ANamedCopyOfANameOutsideAsciiIsListedByTheDialogAndUploadsAgain) {
    service.WithStore([](movanta::standin::Store& s) {
        for (auto& u : s.Users)
            if (u.UserID == 301) u.LastName = "M\xC3\xBCller", u.FirstName = "Zo\xC3\xAB";
    });
    StartWith("sleepy", "M\xC3\xBCller, Zo\xC3\xAB");
    PlugInBulkMonitor("M\xFCller, Zo\xEB");
    ASSERT_TRUE(QTest::qWaitFor([&] { return Ready(); }, kWaitMs)) << dialogs.Prompts().size();
    dialogs.shown.clear();
    PressUpload();
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    auto snap = service.Snapshot();
    ASSERT_EQ(snap.Downloads.size(), 1u);
    EXPECT_TRUE(snap.Downloads[0].Finished);
    const int uploaded = EpochsOf(snap.Downloads[0].DownloadID);
    EXPECT_GT(uploaded, 0);
    std::vector<std::string> copies;
    for (const auto& f : std::filesystem::directory_iterator(program.fileStr("files")))
        if (f.path().filename() != "temp.dat") copies.push_back(f.path().filename().string());
    ASSERT_EQ(copies.size(), 1u);
    EXPECT_EQ(copies[0].rfind("M\xC3\xBCller, Zo\xC3\xAB - ", 0), 0u) << copies[0];
    sim->HangUp();
    ASSERT_TRUE(QTest::qWaitFor([&] { return window->lblRedGreenLight->text() == "Plug in your Device."; }, kWaitMs));

    dialogs.shown.clear();
    movanta::test::ListedFileDialog chosen;
    Exchange([&] {
        chosen = movanta::test::ChooseListedInRealFileDialog(
            [&] { QTest::mouseClick(window->lblUploadDatFile, Qt::LeftButton); }, QString::fromUtf8(copies[0]));
    });
    EXPECT_EQ(chosen.seen.directory, QDir(program.file("files")).absolutePath());
    ASSERT_TRUE(chosen.listed) << copies[0];
    // The service holds the first upload's epochs for that time: Yes replaces them.
    ASSERT_EQ(dialogs.Prompts().size(), 1u);
    EXPECT_EQ(dialogs.Prompts()[0].rfind("There is already data for Zo\xEB M\xFCller at the time period", 0), 0u)
        << dialogs.Prompts()[0];
    snap = service.Snapshot();
    ASSERT_EQ(snap.Downloads.size(), 2u);
    EXPECT_TRUE(snap.Downloads[1].Finished);
    EXPECT_EQ(snap.Downloads[1].UserID, 301);
    EXPECT_EQ(EpochsOf(snap.Downloads[1].DownloadID), uploaded);
    EXPECT_EQ(snap.Epochs.size(), static_cast<size_t>(uploaded));
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
}

TEST_F(UploadWindowTest, AChosenDataFileGoesToTheServiceFromTheLink) {
    StartWith("sleepy", "Sun, Sue");
    ASSERT_TRUE(gSleepMode);
    ASSERT_TRUE(window->lblUploadDatFile->isVisibleTo(window.get()));
    ASSERT_TRUE(window->lblUploadDatFile->isEnabled());
    movanta::test::DataFileContent content;
    content.Fill(12, 30, 20, 70);
    const std::string path = program.fileStr("files/chosen.dat");
    {
        std::ofstream out(path, std::ios::binary);
        out << content.Text();
    }
    dialogs.ChoosePath(path);
    Exchange([&] { QTest::mouseClick(window->lblUploadDatFile, Qt::LeftButton); });
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    const auto snap = service.Snapshot();
    ASSERT_EQ(snap.Downloads.size(), 1u);
    EXPECT_TRUE(snap.Downloads[0].Finished);
    EXPECT_EQ(snap.Downloads[0].UserID, 301);
    EXPECT_EQ(EpochsOf(snap.Downloads[0].DownloadID), 12);
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_TRUE(window->PollingEnabled());
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
}
