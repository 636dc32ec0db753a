// The walk and run calibration window on the offscreen platform, over a scripted link.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QAbstractButton>
#include <QPushButton>

#include "account/frmAddHipaaNames.h"
#include "account/frmLogin.h"
#include "device/ReportStatus.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/CalibrationMachines.h"
#include "mainwindow/frmCalibration.h"
#include "mainwindow/frmFirmwareUpdate.h"
#include "platform/Locale.h"
#include "tests/mainwindow/ScriptedLink.h"
#include "tests/support/DisabledLook.h"

using namespace calibration;

namespace {

// Fixture for the calibration window over the scripted link; it counts each host callback, so a
// test can check that the port and the polling are given back exactly once.
class CalibrationWindowTest : public LinkTest {
protected:
    void SetUp() override {
        LinkTest::SetUp();
        // Dates and times are checked as US English text, such as "3/1/2026" and "8:01:30 AM", so
        // the locale is fixed before any window formats them.
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        // Clears the calibration globals left by an earlier test, so its flags and values do not
        // leak into this one.
        ClearCalibrationResults();
        status.StartDate = VbDate::DateSerial(2026, 3, 1);
        status.startTime = VbDate::TimeSerial(8, 0, 0);
        // A height of 66 is the one the continue test's expected walk slope divides by; the "no
        // height" refusal sets it to 0.
        gUserHeight = 66;
        // Each callback only counts or keeps its call, so a test can check how often the window
        // gave the port back and whether it recorded anything.
        host.startPolling = [this] { ++pollingStarts; };
        host.deviceReady = [this] { ++readyShown; };
        host.recordOnService = [this](const CalibrationValues& v, const VbDate&) { recorded.push_back(v); };
        // The read left the port open.
        port.SetPortOpen(true);
    }
    void TearDown() override {
        platform::ResetLocale();
        LinkTest::TearDown();
    }
    // Fields run as start offset in seconds, duration in seconds, then steps: the walk starts 90 s
    // after 8:00:00, which gives "8:01:30 AM", and lasts 1200 s, which gives "20 min 0 sec"; the
    // run lasts 330 s, which gives "5 min 30 sec".
    void Present(bool walk, bool run) {
        gCalibrationFlags[kWalkPresent] = walk;
        gCalibrationFlags[kRunPresent] = run;
        gWalkSegment = {90, 20 * 60, 2112};
        gRunSegment = {3000, 330, 1700};
    }
    // Returned as an owner, so destroying it without an end still runs the window's give-back, as
    // the dropped-window test checks.
    std::unique_ptr<frmCalibration> Open() {
        auto w = std::make_unique<frmCalibration>(*uart, status, host);
        w->show();
        return w;
    }
    // Lets the window's timer run until the window closes.
    void RunUntilClosed(frmCalibration& w) {
        // The 5 s real-time cap makes a window that never closes fail the test instead of hanging
        // it.
        QElapsedTimer t;
        t.start();
        while (w.isVisible() && t.elapsed() < 5000) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }

    clsReportStatus status;
    CalibrationWindowHost host;
    int pollingStarts = 0, readyShown = 0;
    std::vector<CalibrationValues> recorded;
};

}  // namespace

TEST_F(CalibrationWindowTest, ShowsThePresentSegmentAndTheErrorOfTheAbsentOne) {
    Present(true, false);
    // With the run absent, each of its labels and its distance box shows this error text in place
    // of a value.
    gCalibrationFlags[kRunErrors] = true;  // run: steps per minute
    gCalibrationFlags[kRunErrors + 1] = true;
    auto w = Open();
    // The title is padded with 40 spaces before its text.
    EXPECT_EQ(w->windowTitle(), QString(40, ' ') + "Enter Calibration Information");
    EXPECT_EQ(w->lblWalkDuration->text(), "20 min 0 sec");
    EXPECT_EQ(w->lblWalkSteps->text(), "2112 steps");
    EXPECT_EQ(w->lblWalkDate->text(), "3/1/2026");
    EXPECT_EQ(w->lblWalkTime->text(), "8:01:30 AM");
    for (QLabel* l : {w->lblRunDate, w->lblRunTime, w->lblRunDuration, w->lblRunSteps}) EXPECT_EQ(l->text(), "Step Error");
    EXPECT_EQ(w->txtRunDistance->text(), "Step Error");
    // The absent segment's box is disabled, so Continue depends only on the walk distance.
    EXPECT_FALSE(w->txtRunDistance->isEnabled());
    EXPECT_FALSE(w->cmdContinue->isEnabled());
    // Continue follows the text: any non-empty walk distance turns it on and clearing the box
    // turns it off again; the value itself is checked only on click.
    w->txtWalkDistance->setText("1");
    EXPECT_TRUE(w->cmdContinue->isEnabled());
    w->txtWalkDistance->setText("");
    EXPECT_FALSE(w->cmdContinue->isEnabled());
}

TEST_F(CalibrationWindowTest, AbsentSegmentsNameTheirFirstErrorOrNone) {
    struct Case {
        int bit;
        const char* text;
    } cases[] = {{kWalkErrors + 1, "Pace Error"}, {kWalkErrors + 2, "Time Error"}, {-1, "N/A"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        // Clears each case's flag, so it cannot carry into the next case.
        ClearCalibrationResults();
        Present(false, true);
        if (c.bit >= 0) gCalibrationFlags[c.bit] = true;
        auto w = Open();
        EXPECT_EQ(w->lblWalkSteps->text(), c.text);
        EXPECT_EQ(w->lblRunDuration->text(), "5 min 30 sec");
    }
}

TEST_F(CalibrationWindowTest, BothPresentNeedBothDistances) {
    Present(true, true);
    auto w = Open();
    w->txtWalkDistance->setText("1");
    // With both segments present, one distance alone keeps Continue off.
    EXPECT_FALSE(w->cmdContinue->isEnabled());
    w->txtRunDistance->setText("1.5");
    EXPECT_TRUE(w->cmdContinue->isEnabled());
    w->txtWalkDistance->setText("");
    EXPECT_FALSE(w->cmdContinue->isEnabled());
}

TEST_F(CalibrationWindowTest, RefusalsKeepTheWindowOpenAndWriteNothing) {
    struct Case {
        const char* what;
        const char* walk;
        const char* run;
        void (*setup)();
        const char* message;
    } cases[] = {
        {"no walk distance", "", "1", [] {}, "You must enter a walk distance to calculate the calibration values."},
        {"walk not a number", "far", "1", [] {}, "You must enter a valid walk distance to calculate the calibration values."},
        {"walk of 0", "0", "1", [] {}, "You must enter a valid walk distance to calculate the calibration values."},
        {"negative run", "1", "-2", [] {}, "You must enter a valid run distance to calculate the calibration values."},
        {"no run distance", "1", "", [] {}, "You must enter a run distance to calculate the calibration values."},
        {"walk without steps", "1", "1", [] { gWalkSegment.Steps = 0; }, "The walk calibration on your device holds no steps or no time and cannot be used."},
        {"run without time", "1", "1", [] { gRunSegment.Duration = 0; }, "The run calibration on your device holds no steps or no time and cannot be used."},
        {"no height", "1", "1", [] { gUserHeight = 0; }, "The user's height must be entered and saved to calculate the calibration values."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Present runs again for each case, which restores the steps and duration an earlier setup
        // set to 0.
        Present(true, true);
        // Restores the height that the "no height" case sets to 0.
        gUserHeight = 66;
        c.setup();
        dialogs.shown.clear();
        port.sent.clear();
        auto w = Open();
        w->txtWalkDistance->setText(c.walk);
        w->txtRunDistance->setText(c.run);
        w->cmdContinue_Click();
        // Exactly one prompt is shown, and it is the refusal; no confirmation question comes
        // before it.
        ASSERT_EQ(dialogs.Prompts(), std::vector<std::string>{c.message});
        EXPECT_TRUE(w->isVisible());
        EXPECT_TRUE(port.sent.empty());
        EXPECT_TRUE(recorded.empty());
        // The slope still holds 0.0042 and the custom flag stays off, so a refusal writes no
        // calibration value.
        EXPECT_DOUBLE_EQ(gWalkSlope, 0.0042);
        EXPECT_FALSE(gCustomCalibration);
    }
}

TEST_F(CalibrationWindowTest, ContinueRecordsWritesErasesAndGivesThePortBack) {
    Present(true, false);
    auto w = Open();
    w->txtWalkDistance->setText("1");
    // Expected record for a walk slope of 30.0 / 66 / 105.6, with 66 the height set in SetUp, a
    // run intercept of -0.8 and the rest 0.009 and zeros.
    const std::string record = *CalibrationValueRecord({30.0 / 66 / 105.6, 0.009, -0.8, 0, 0});
    // Scripted replies for the three commands the write sends, in the order the sent-list check at
    // the end expects.
    port.On("92", "");
    port.On(record, "92");
    port.On("92", "92");
    w->cmdContinue_Click();
    // The values are worked out and recorded as soon as Yes is answered; the device write runs
    // later on the window's timer, so its success message is not shown yet.
    ASSERT_EQ(dialogs.shown.size(), 1u);  // the question, answered Yes
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Are you sure you want to continue using the entered distance?  This cannot be undone.");
    EXPECT_DOUBLE_EQ(gWalkSlope, 30.0 / 66 / 105.6);
    EXPECT_DOUBLE_EQ(gRunIntercept, -0.8);
    EXPECT_TRUE(gCustomCalibration);
    ASSERT_EQ(recorded.size(), 1u);
    // The write to the device only goes on while events are processed, so the port is checked
    // after the window has closed.
    RunUntilClosed(*w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(port.sent, (std::vector<std::string>{"92", record, "92"}));
    EXPECT_EQ(dialogs.Prompts().back(), "Calibration was successfully completed");
    EXPECT_EQ(dialogs.shown.back().style, platform::vbInformation);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(pollingStarts, 1);
    EXPECT_EQ(readyShown, 1);
    // Destroying a window that has already ended does not give the port back a second time.
    w.reset();
    EXPECT_EQ(pollingStarts, 1);  // given back once
}

TEST_F(CalibrationWindowTest, ASilentMonitorEndsTheWriteWithThePortClosed) {
    Present(true, false);
    auto w = Open();
    w->txtWalkDistance->setText("1");
    w->cmdContinue_Click();
    // No replies are scripted, so the write can only end by passing its time-out.
    clock.Advance(mainwindow::kValueWriteTimeoutMs + 1);
    RunUntilClosed(*w);
    EXPECT_FALSE(w->isVisible());
    EXPECT_NE(dialogs.Prompts().back().find("Communication failed with the device while updating its calibration values."),
              std::string::npos);
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(pollingStarts, 1);
    // A failed write starts the polling again but never reports the device as ready.
    EXPECT_EQ(readyShown, 0);
}

TEST_F(CalibrationWindowTest, NoToTheQuestionsLeavesTheWindowAsItWas) {
    Present(true, false);
    auto w = Open();
    w->txtWalkDistance->setText("1");
    dialogs.Answer(platform::vbNo);
    w->cmdContinue_Click();
    dialogs.Answer(platform::vbNo);
    w->cmdCancel_Click();
    dialogs.Answer(platform::vbNo);
    // The close box asks the same cancel question as the Cancel button, so three No answers mean
    // three prompts and no change.
    w->close();  // the close box asks the same
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(port.sent.empty());
    EXPECT_TRUE(port.PortOpen());
    EXPECT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[2].prompt,
              "Are you sure you want to cancel this process?\r\n\r\nCancelling will not remove the calibration data "
              "from the device.");
    EXPECT_EQ(pollingStarts, 0);

    // With no scripted No left, the question is answered Yes: one "00" goes out, and the port and
    // polling are given back.
    w->close();  // Yes
    EXPECT_FALSE(w->isVisible());
    EXPECT_EQ(port.sent, std::vector<std::string>{"00"});
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(pollingStarts, 1);
    EXPECT_EQ(readyShown, 1);
}

TEST_F(CalibrationWindowTest, AWindowDroppedWithoutAnEndStillGivesThePortBack) {
    Present(true, false);
    // Destroyed at once, without Continue or Cancel.
    Open().reset();
    EXPECT_FALSE(port.PortOpen());
    EXPECT_EQ(pollingStarts, 1);
}

// Every caption and value, absent segments' errors included, fits its label in the font
// it is shown in, and no label runs past its frame.
TEST_F(CalibrationWindowTest, EveryLabelHoldsItsWholeText) {
    for (const auto& [walk, run] : {std::pair{true, true}, std::pair{true, false}}) {
        Present(walk, run);
        // Sets the run error flag only when the run is absent.
        gCalibrationFlags[kRunErrors + 1] = !run;  // "Pace Error"
        // The widest walk values, 59 min 59 sec and 65535 steps, are the ones most likely to
        // overflow a label.
        gWalkSegment = {90, 59 * 60 + 59, 65535};
        auto w = Open();
        for (QLabel* l : w->findChildren<QLabel*>()) {
            const int needed = l->fontMetrics().horizontalAdvance(l->text());
            EXPECT_GE(l->contentsRect().width(), needed) << l->text().toStdString();
            // A label that sits in a frame below the window must also end inside that frame's
            // contents.
            if (QWidget* frame = l->parentWidget(); frame != w.get()) {
                EXPECT_LE(l->geometry().right(), frame->contentsRect().right()) << l->text().toStdString();
            }
        }
    }
}

// The disabled "Continue" does not look like the enabled "Cancel".
TEST_F(CalibrationWindowTest, TheDisabledContinueLooksDisabled) {
    Present(true, false);
    auto w = Open();
    ASSERT_FALSE(w->cmdContinue->isEnabled());
    ASSERT_TRUE(w->cmdCancel->isEnabled());
    // Grabs the disabled look first, then enables the button and compares, so the difference can
    // only come from the enabled state.
    const QImage disabled = w->cmdContinue->grab().toImage();
    w->cmdContinue->setEnabled(true);
    EXPECT_NE(w->cmdContinue->grab().toImage(), disabled);
    // A disabled text colour equal to Cancel's active one would make the two buttons read alike.
    EXPECT_NE(w->cmdContinue->palette().color(QPalette::Disabled, QPalette::ButtonText),
              w->cmdCancel->palette().color(QPalette::Active, QPalette::ButtonText));
}

// Every button of every window looks different when it is disabled.
TEST_F(CalibrationWindowTest, DisabledButtonsLookDisabledInEveryWindow) {
    Present(true, true);
    std::vector<std::unique_ptr<QWidget>> windows;
    windows.push_back(Open());
    windows.push_back(std::make_unique<frmFirmwareUpdate>(nullptr));
    windows.push_back(std::make_unique<frmLogin>());
    windows.push_back(std::make_unique<frmAddHipaaNames>());
    for (auto& w : windows) w->show();
    std::vector<QWidget*> all;
    for (auto& w : windows) all.push_back(w.get());
    // The communication window is loaded through its own loader rather than owned here, so it is
    // unloaded at the end.
    frmDeviceCommunication* exchange = frmDeviceCommunication::Load();
    ASSERT_NE(exchange, nullptr);
    exchange->show();
    all.push_back(exchange);
    int checked = 0;
    for (QWidget* w : all) {
        for (QAbstractButton* b : w->findChildren<QAbstractButton*>()) {
            // A button that has no size is not laid out and shows nothing, so it is skipped.
            if (b->size().isEmpty()) continue;
            SCOPED_TRACE(w->metaObject()->className() + std::string(" ") + b->text().toStdString());
            movanta::test::ExpectDisabledLooksDifferent(b);
            ++checked;
        }
    }
    // A floor on the count, so the loop cannot pass by finding no buttons.
    EXPECT_GE(checked, 6);
    exchange->Unload();
}
