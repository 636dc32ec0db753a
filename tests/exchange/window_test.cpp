// The exchange window: its controls, the start rule, the status line and bar, the
// one guard of each timer, and what its ends give back to the main window.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/frmDeviceCommunication.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedMonitor.h"

namespace {

// Each test starts with a link already opened on port 1 over the scripted monitor and a fresh
// status record; the test loads the window itself.
class WindowTest : public movanta::test::ExchangeTest {
protected:
    // ASSERT_TRUE stops the setup if the port will not open, so no test body runs against a closed
    // link.
    void SetUp() override {
        ExchangeTest::SetUp();
        link = std::make_shared<UARTComm>();
        link->SetComControl(&monitor);
        link->SetPort(1);
        ASSERT_TRUE(link->OpenPort());
        status = std::make_shared<clsReportStatus>();
    }
    void TearDown() override {
        // Load hands back the window that is already loaded, so unloading any window a test left
        // open keeps it from carrying into the next test.
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        ExchangeTest::TearDown();
    }
    template <class T>
    T* Child(frmDeviceCommunication* w, const char* name) {
        // Controls are found by object name, which ties these tests to those names; a missing
        // control is reported with its name and comes back null.
        T* c = w->findChild<T*>(name);
        EXPECT_NE(c, nullptr) << name;
        return c;
    }
    // Only running timers whose names start with "tmr" are listed, in findChildren order, so a
    // case that expects exactly one timer also fails when a second one runs.
    std::vector<std::string> ActiveTimers(frmDeviceCommunication* w) {
        std::vector<std::string> on;
        for (QTimer* t : w->findChildren<QTimer*>())
            if (t->isActive() && t->objectName().startsWith("tmr")) on.push_back(t->objectName().toStdString());
        return on;
    }

    movanta::test::ScriptedMonitor monitor;
    std::shared_ptr<UARTComm> link;
    std::shared_ptr<clsReportStatus> status;
};

}  // namespace

TEST_F(WindowTest, LoadsWithItsControlsAsTheExchangeExpectsThem) {
    gCalibrationRatio = 0.25;
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    // A second Load while the window is loaded returns the same object, not a new window.
    EXPECT_EQ(frmDeviceCommunication::Load(), w);  // one instance while loaded
    EXPECT_EQ(w->objectName(), "frmDeviceCommunication");
    EXPECT_EQ(w->windowTitle(), QString(50, ' ') + "Uploading Data");
    // At load only the warning, the status line and the bar are visible; every label and button of
    // the end screens starts hidden.
    for (const char* shown : {"Label1", "lblStatus", "prgCurrentStep"})
        EXPECT_TRUE(Child<QWidget>(w, shown)->isVisibleTo(w)) << shown;
    for (const char* hidden : {"Label2", "Label3", "Label4", "cmdSleepLog", "cmdYes", "cmdNo", "cmdOK"})
        EXPECT_FALSE(Child<QWidget>(w, hidden)->isVisibleTo(w)) << hidden;
    EXPECT_EQ(Child<QLabel>(w, "Label1")->text(), "Do Not Remove Device");
    EXPECT_EQ(Child<QLabel>(w, "lblStatus")->text(), "Downloading...");
    EXPECT_EQ(Child<QPushButton>(w, "cmdOK")->text(), "Continue");
    // No timer runs until a link is given, whatever path it later takes.
    for (const char* t : {"tmrDownloadWexa", "tmrDownloadTamber", "tmrWorker", "tmrInitWorker", "tmrInitWaitForReply",
                          "tmrDownloadReply", "tmrHREE", "tmrFlashWork", "tmrFlashReply", "tmrSendDatFile",
                          "tmrFlashingText"})
        EXPECT_FALSE(Child<QTimer>(w, t)->isActive()) << t;
    EXPECT_FALSE(w->bolSuccess());
    // close() is refused, so the window stays up until one of the ends unloads it.
    EXPECT_FALSE(w->close());  // no close box: only an end closes it
}

// Type 1 stays on the worker at release 2 and starts tmrDownloadWexa at release 3; type 2 splits
// the same way between releases 4 and 5, with tmrDownloadTamber; types 3 and 4 start
// tmrDownloadWexa at release 0; types 0 and 5 go to the worker.
TEST_F(WindowTest, StartRuleChoosesTheDownloadByFamilyAndRelease) {
    struct Case {
        int32_t type, release;
        const char* timer;
    } cases[] = {
        {1, 2, "tmrWorker"},         {1, 3, "tmrDownloadWexa"}, {2, 4, "tmrWorker"},       {2, 5, "tmrDownloadTamber"},
        {3, 0, "tmrDownloadWexa"},   {4, 0, "tmrDownloadWexa"}, {0, 9, "tmrWorker"},       {5, 9, "tmrWorker"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.type) + " release " + std::to_string(c.release));
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        // Presetting iStep to 7 shows which path ran: starting a download timer sets it to 1, and
        // the worker path leaves it at 7.
        w->iStep = 7;
        gDeviceType = c.type;
        status->ReleaseNumber = c.release;
        // The status record goes in before the link, because a link given without a record only
        // reports an error, as the next test shows.
        w->SetobjReportStatus(status);
        w->SetobjUARTComm(link);
        EXPECT_EQ(ActiveTimers(w), std::vector<std::string>{c.timer});
        EXPECT_EQ(w->iStep, std::string(c.timer) == "tmrWorker" ? 7 : 1);
        // InitStep and the three intervals (500, 500 and 10 ms) are the same on every path.
        EXPECT_EQ(w->InitStep(), 1);
        EXPECT_EQ(w->tmrWorker()->interval(), 500);
        EXPECT_EQ(w->tmrInitWorker()->interval(), 500);
        EXPECT_EQ(w->tmrInitWaitForReply()->interval(), 10);
        w->Unload();
        // Processing deferred deletions destroys the unloaded window before the next case loads a
        // fresh one.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }
    // None of the eight starts shows a message.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(WindowTest, LinkWithoutStatusRecordIsReportedAndStartsNothing) {
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    w->SetobjUARTComm(link);
    EXPECT_TRUE(ActiveTimers(w).empty());
    // The link is kept even though nothing was started.
    EXPECT_EQ(w->objUARTComm(), link.get());
    EXPECT_EQ(w->InitStep(), 1);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // The error text names the procedure and the form it came from.
    EXPECT_NE(dialogs.shown[0].prompt.find("in procedure objUARTComm of Form frmDeviceCommunication"),
              std::string::npos)
        << dialogs.shown[0].prompt;
}

TEST_F(WindowTest, StatusLineAndBar) {
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    auto* bar = Child<QProgressBar>(w, "prgCurrentStep");
    struct Case {
        int32_t done, total, value;
    } cases[] = {{5, 4, 100}, {1, 3, 33}, {1, 8, 12}, {3, 8, 38}, {-5, 10, 0}, {0, 10, 0}};
    for (const auto& c : cases) {
        w->UpdateCurrentStepStatusBar(c.done, c.total);
        EXPECT_EQ(bar->value(), c.value) << c.done << "/" << c.total;
    }
    EXPECT_EQ(bar->maximum(), 100);
    // The prefix is written even when the step text is empty.
    w->ChangeCurrentStatus("");
    EXPECT_EQ(Child<QLabel>(w, "lblStatus")->text(), "Current Step: ");
    w->ChangeCurrentStatus("Uploading");
    EXPECT_EQ(Child<QLabel>(w, "lblStatus")->text(), "Current Step: Uploading");
}

TEST_F(WindowTest, EndScreensShowTheirButtonsInPlaceOfTheBar) {
    // ShowInitEndScreen clears gFirmwareUpdateConfirmed, and with gSleepMode set, cmdSleepLog is
    // shown beside cmdOK.
    gFirmwareUpdateConfirmed = true;
    gSleepMode = true;
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    w->ShowInitEndScreen();
    EXPECT_EQ(Child<QLabel>(w, "Label4")->text(), "Your device has been initialized");
    for (const char* shown : {"Label4", "cmdOK", "cmdSleepLog"}) EXPECT_TRUE(Child<QWidget>(w, shown)->isVisibleTo(w));
    for (const char* hidden : {"Label1", "lblStatus", "prgCurrentStep", "cmdYes", "cmdNo"})
        EXPECT_FALSE(Child<QWidget>(w, hidden)->isVisibleTo(w)) << hidden;
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    // The upload end screen shows the question labels and Yes/No, and hides cmdOK.
    w->ShowUploadEndScreen();
    for (const char* shown : {"Label2", "Label3", "cmdYes", "cmdNo"}) EXPECT_TRUE(Child<QWidget>(w, shown)->isVisibleTo(w));
    EXPECT_FALSE(Child<QWidget>(w, "cmdOK")->isVisibleTo(w));
}

TEST_F(WindowTest, EachEndGivesTheMainWindowBackItsState) {
    gCustomCalibration = true;
    auto mainLink = std::make_shared<UARTComm>();
    movanta::test::ScriptedMonitor mainMonitor;
    mainLink->SetComControl(&mainMonitor);
    mainLink->SetPort(2);
    // Per end: whether the window unloads, whether the main status line goes back to "Current
    // Step: Idle", whether polling runs again, and whether the main window's own link ends up
    // closed.
    struct Case {
        const char* name;
        std::function<void(frmDeviceCommunication*)> end;
        bool unloads, idleLine, polling, mainLinkClosed;
    } cases[] = {
        {"legacy data not processed", [](frmDeviceCommunication* w) { w->EndLegacyNotProcessed(); }, true, true, true,
         true},
        {"data file written, no upload", [](frmDeviceCommunication* w) { w->EndDownloadNotUploaded(); }, true, true,
         true, true},
        {"type-2 hand-shake refused", [](frmDeviceCommunication* w) { w->EndFailedHandshake(); }, false, true, true,
         false},
        {"no more attempts", [](frmDeviceCommunication* w) { w->EndAttemptsDeclined(); }, false, true, true, false},
        {"reset timed out", [](frmDeviceCommunication* w) { w->EndResetTimedOut(); }, false, true, true, false},
        {"reset done, sleep variant", [](frmDeviceCommunication* w) { w->EndResetDoneSleepMode(); }, true, true,
         true, false},
        {"No on the upload end screen", [](frmDeviceCommunication* w) { w->cmdNo_Click(); }, true, false, false,
         false},
        {"Continue", [](frmDeviceCommunication* w) { w->cmdOK_Click(); }, true, false, true, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The main link is opened fresh each case, because some ends close it and every case
        // closes it at its end.
        ASSERT_TRUE(mainLink->OpenPort());
        // The window's link is reopened if an earlier end closed it.
        if (!link->Opened()) {
            ASSERT_TRUE(link->OpenPort());
        }
        main.m_UART = mainLink;
        // The main window is put into its upload state and gDownloading is set, so each end has to
        // clear both.
        main.UploadPressed();
        gDownloading = true;
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->SetobjReportStatus(status);
        // The flashing timer is started so that the ends which keep the window can be seen to stop
        // it.
        w->tmrFlashingText()->start();
        c.end(w);
        EXPECT_EQ(frmDeviceCommunication::Loaded() == nullptr, c.unloads);
        // "Continue" ends an initialization or a firmware update, which set no upload flag.
        EXPECT_EQ(main.bUploading, std::string(c.name) == "Continue");
        EXPECT_FALSE(gDownloading);
        EXPECT_TRUE(main.calibrationLink);
        EXPECT_EQ(main.polling, c.polling);
        EXPECT_EQ(main.currentStep == "Current Step: Idle", c.idleLine);
        EXPECT_EQ(!mainLink->Opened(), c.mainLinkClosed);
        // An end that keeps the window loaded must stop the blinking and leave Label1 shown; the
        // test then unloads it.
        if (!c.unloads) {
            EXPECT_FALSE(w->tmrFlashingText()->isActive());
            EXPECT_TRUE(w->findChild<QLabel*>("Label1")->isVisibleTo(w));
            w->Unload();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        mainLink->ClosePort();
    }
}

// tmrWorker fires every millisecond while the message box spins the event loop for 150 ms, so an
// unguarded handler would run again and show a second message; exactly one prompt shows the guard
// holds.
TEST_F(WindowTest, ATimerIsNotEnteredAgainWhileItsMessageWaits) {
    // A message box that keeps the event loop turning, as a real one does.
    class SpinningDialogs : public movanta::test::ScriptedDialogs {
    public:
        int MessageBox(const std::string& prompt, int style, const std::string& title) override {
            QElapsedTimer t;
            t.start();
            while (t.elapsed() < 150) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
            return ScriptedDialogs::MessageBox(prompt, style, title);
        }
    } spinning;
    // Type 5 takes the worker path under the start rule.
    gDeviceType = 5;
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    w->SetobjReportStatus(status);
    w->SetobjUARTComm(link);
    w->tmrWorker()->setInterval(1);
    w->ShowModal();
    EXPECT_EQ(spinning.Prompts(), std::vector<std::string>{"Download failed."});
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    EXPECT_TRUE(monitor.writes.empty());  // nothing was sent to a device without a record layout
    main.ExpectIdle();
}

// The timer runs at 1 ms and the loop waits up to 2 s to see Label1 hidden at least once.
TEST_F(WindowTest, BlinkingInvertsTheWarning) {
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    auto* label = Child<QLabel>(w, "Label1");
    w->tmrFlashingText()->setInterval(1);
    w->tmrFlashingText()->start();
    bool seenHidden = false;
    QElapsedTimer t;
    t.start();
    while (!seenHidden && t.elapsed() < 2000) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
        seenHidden = !label->isVisibleTo(w);
    }
    EXPECT_TRUE(seenHidden);
}
