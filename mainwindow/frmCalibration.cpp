/*
 * Builds the walk and run calibration dialog and fills its two frames from the global calibration
 * flags and segments. Continue checks the entered distances and has ComputeCalibration derive the
 * new values. It then stores them, offers them to the service through the host, and starts the
 * write machine, which a 10 ms timer ticks until it ends. The write ending, a confirmed Cancel,
 * the close box and Escape all reach GiveBack, which sets ended_, closes the link's port and
 * restarts polling; the destructor does the same when none of these ran. Once ended_ is set, a
 * later close passes without asking again.
 */
#include "mainwindow/frmCalibration.h"

#include <QCloseEvent>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>

#include "account/FormLayout.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "mainwindow/CalibrationMachines.h"
#include "runstate/MainState.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"

using accountui::TwRect;
using namespace calibration;

namespace {

// kBack is the window's and frames' background; kBoxBack is the background of the two distance
// boxes.
const QColor kBack(0x4E, 0x4E, 0x4E);
const QColor kBoxBack(0x70, 0x70, 0x71);
const QColor kWhite(255, 255, 255);
const QColor kYellow(255, 255, 0);

// Labels are plain text, so no caption or value is read as rich text. A null name leaves the
// object name unset, as for the frame captions. The single colour goes to SetColours.
QLabel* MakeLabel(QWidget* parent, const char* name, const QString& text, const QRect& at, const QColor& colour,
                  bool bold = false) {
    auto* l = new QLabel(text, parent);
    if (name) l->setObjectName(name);
    l->setTextFormat(Qt::PlainText);
    l->setGeometry(at);
    QFont f = l->font();
    f.setBold(bold);
    l->setFont(f);
    accountui::SetColours(l, colour);
    return l;
}

}  // namespace

// The write machine is made with the same link up front, so Continue can ask it whether a write is
// already under way.
frmCalibration::frmCalibration(UARTComm& link, const clsReportStatus& status, CalibrationWindowHost host,
                               QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint),
      link_(link), status_(status), host_(std::move(host)),
      write_(std::make_unique<mainwindow::CalibrationValueWriteMachine>(link)) {
    setObjectName("frmCalibration");
    setWindowTitle(QString(40, ' ') + "Enter Calibration Information");
    setFixedSize(accountui::Tw(6600), accountui::Tw(5400));
    accountui::SetColours(this, kWhite, kBack);

    MakeLabel(this, "Label1", "Calibration data was found on your Movanta.", TwRect(240, 120, 6120, 255), kYellow,
              true);
    MakeLabel(this, "Label2", "Please enter the distance of your walk/run then", TwRect(240, 400, 6120, 255), kYellow,
              true);
    MakeLabel(this, "Label3", "press \"Continue\" to complete the calibration.", TwRect(240, 680, 6120, 255), kYellow,
              true);

    // Builds one frame and hands its widgets back through the reference parameters into the
    // members. names lists the object names in the order date, time, duration, steps, distance.
    // Only left differs between the two frames: walk at 240, run at 3360, each 3000 wide.
    auto makeFrame = [&](const char* name, const char* caption, int left, QLabel*& date, QLabel*& time,
                         QLabel*& duration, QLabel*& steps, QLineEdit*& distance, const char* names[5]) {
        auto* frame = new QGroupBox(caption, this);
        frame->setObjectName(name);
        frame->setGeometry(TwRect(left, 1080, 3000, 3360));
        accountui::SetColours(frame, kWhite, kBack);
        const char* captions[] = {"Date:", "Time:", "Duration:", "Total Steps:", "Distance (in miles):"};
        // The captions take the width their text needs in the font shown.
        for (int i = 0; i < 5; ++i)
            MakeLabel(frame, nullptr, captions[i], TwRect(120, 360 + i * 560, 1500, 255), kWhite)->adjustSize();
        // The value labels sit to the right of the captions on the same rows: 360, 920, 1480 and
        // 2040 are 360 + i*560 for i = 0 to 3. The distance box goes at 2880, below the fifth
        // caption at 2600.
        date = MakeLabel(frame, names[0], "", TwRect(1560, 360, 1350, 255), kWhite);
        time = MakeLabel(frame, names[1], "", TwRect(1560, 920, 1350, 255), kWhite);
        duration = MakeLabel(frame, names[2], "", TwRect(1560, 1480, 1350, 255), kWhite);
        steps = MakeLabel(frame, names[3], "", TwRect(1560, 2040, 1350, 255), kWhite);
        distance = new QLineEdit(frame);
        distance->setObjectName(names[4]);
        distance->setGeometry(TwRect(120, 2880, 2700, 315));
        accountui::SetColours(distance, kWhite, kBoxBack);
        return frame;
    };
    const char* walkNames[5] = {"lblWalkDate", "lblWalkTime", "lblWalkDuration", "lblWalkSteps", "txtWalkDistance"};
    const char* runNames[5] = {"lblRunDate", "lblRunTime", "lblRunDuration", "lblRunSteps", "txtRunDistance"};
    makeFrame("frmWalk", "Walk Calibration", 240, lblWalkDate, lblWalkTime, lblWalkDuration, lblWalkSteps,
              txtWalkDistance, walkNames);
    makeFrame("frmRun", "Run Calibration", 3360, lblRunDate, lblRunTime, lblRunDuration, lblRunSteps, txtRunDistance,
              runNames);

    cmdContinue = new QPushButton("Continue", this);
    cmdContinue->setObjectName("cmdContinue");
    cmdContinue->setGeometry(TwRect(1800, 4680, 1335, 435));
    cmdContinue->setDefault(true);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setGeometry(TwRect(3480, 4680, 1335, 435));
    connect(cmdContinue, &QPushButton::clicked, this, &frmCalibration::cmdContinue_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmCalibration::cmdCancel_Click);

    // The timer is created stopped; only Continue starts it.
    tmrCalibration = new QTimer(this);
    tmrCalibration->setObjectName("tmrCalibration");
    tmrCalibration->setInterval(10);
    connect(tmrCalibration, &QTimer::timeout, this, &frmCalibration::tmrCalibration_Timer);

    // The segments are loaded before the textChanged connections are made. The error text
    // LoadSegment writes into a box therefore never runs the enabling handlers.
    LoadSegment(gCalibrationFlags[kWalkPresent], gWalkSegment, kWalkErrors, lblWalkDate, lblWalkTime,
                lblWalkDuration, lblWalkSteps, txtWalkDistance);
    LoadSegment(gCalibrationFlags[kRunPresent], gRunSegment, kRunErrors, lblRunDate, lblRunTime, lblRunDuration,
                lblRunSteps, txtRunDistance);
    // Continue stays off until a distance is typed.
    cmdContinue->setEnabled(false);
    connect(txtWalkDistance, &QLineEdit::textChanged, this, &frmCalibration::txtWalkDistance_Change);
    connect(txtRunDistance, &QLineEdit::textChanged, this, &frmCalibration::txtRunDistance_Change);
}

// This covers a window destroyed without GiveBack ever running; after GiveBack, ended_ keeps the
// port from being closed twice.
frmCalibration::~frmCalibration() {
    // However the window goes, the port and the polling go back to the main window.
    if (!ended_) {
        tmrCalibration->stop();
        mainwindow::CloseLinkPort(link_);
        if (host_.startPolling) host_.startPolling();
    }
}


// For a present segment, Duration is split into minutes and seconds; for example, 125 gives "2 min
// 5 sec". Otherwise the three flag bits from firstErrorBit are tried in turn (step, pace, time).
// The first set one names the error, or "N/A" is shown when none is set. That text fills every
// label and the box, and the box is disabled.
void frmCalibration::LoadSegment(bool present, const CalibrationSegment& s, int firstErrorBit, QLabel* date,
                                 QLabel* time, QLabel* duration, QLabel* steps, QLineEdit* distance) {
    if (present) {
        distance->setEnabled(true);
        duration->setText(QString::number(s.Duration / 60) + " min " + QString::number(s.Duration % 60) + " sec");
        steps->setText(QString::number(s.Steps) + " steps");
        // The segment's time is the recording's start, from the status record, moved on by the
        // segment's StartOffset in seconds.
        const QDateTime at = (status_.StartDate + status_.startTime).AddSeconds(s.StartOffset).ToQDateTime();
        // The short date comes back as CP1252 text and is converted before display; the time uses
        // the current locale with the Windows time pattern turned into a Qt one.
        date->setText(platform::FromCp1252(platform::ShortDateText(at.date())));
        time->setText(platform::CurrentLocale().toString(at.time(), platform::WindowsToQtPattern(platform::TimePattern())));
        for (QLabel* l : {date, time, duration, steps}) l->adjustSize();
        return;
    }
    QString error = "N/A";
    if (gCalibrationFlags[firstErrorBit]) error = "Step Error";
    else if (gCalibrationFlags[firstErrorBit + 1]) error = "Pace Error";
    else if (gCalibrationFlags[firstErrorBit + 2]) error = "Time Error";
    for (QLabel* l : {date, time, duration, steps}) {
        l->setText(error);
        l->adjustSize();
    }
    distance->setText(error);
    distance->setEnabled(false);
}

// Continue needs this box filled and, only when the run segment is present, the run box filled
// too. An absent segment's box holds error text and is disabled, so its flag alone decides.
void frmCalibration::txtWalkDistance_Change() {
    cmdContinue->setEnabled(!txtWalkDistance->text().isEmpty() &&
                            !(gCalibrationFlags[kRunPresent] && txtRunDistance->text().isEmpty()));
}

// The mirror of the walk check. An absent walk segment is not consulted.
void frmCalibration::txtRunDistance_Change() {
    cmdContinue->setEnabled(!txtRunDistance->text().isEmpty() &&
                            !(gCalibrationFlags[kWalkPresent] && txtWalkDistance->text().isEmpty()));
}

// A disabled box (an absent segment) passes and leaves miles untouched. Otherwise the text must
// parse as a number greater than zero: "0" and "-1" are refused, and "1.5" sets miles to 1.5. The
// test !(*n > 0) also refuses a NaN.
bool frmCalibration::CheckDistance(QLineEdit* box, const char* what, double& miles) {
    if (!box->isEnabled()) return true;
    const std::string text = platform::ToCp1252(box->text());
    if (text.empty()) {
        platform::MsgBox(std::string("You must enter a ") + what + " distance to calculate the calibration values.",
                         platform::vbExclamation);
        return false;
    }
    std::optional<double> n = NumericTextValue(text);
    if (!n || !(*n > 0)) {
        platform::MsgBox(std::string("You must enter a valid ") + what +
                             " distance to calculate the calibration values.",
                         platform::vbExclamation);
        return false;
    }
    miles = *n;
    return true;
}

void frmCalibration::cmdContinue_Click() {
    if (write_->Step() != 0) return;  // the write runs
    CalibrationInput in;
    in.walkPresent = gCalibrationFlags[kWalkPresent];
    in.runPresent = gCalibrationFlags[kRunPresent];
    in.walk = gWalkSegment;
    in.run = gRunSegment;
    in.userHeight = gUserHeight;
    // The walk box is checked first; if it is refused, only its message shows and the run box is
    // not checked.
    if (!CheckDistance(txtWalkDistance, "walk", in.walkMiles) || !CheckDistance(txtRunDistance, "run", in.runMiles))
        return;
    // A segment without steps or time, or no height, would divide by zero: refused
    // before anything is written.
    const CalibrationResult result = ComputeCalibration(in, CurrentCalibrationValues());
    // A non-empty refusal means nothing has been stored or written yet.
    if (!result.refusal.empty()) {
        platform::MsgBox(result.refusal, platform::vbExclamation);
        return;
    }
    // Only a Yes goes on; any other answer leaves the values and device untouched.
    if (platform::MsgBox("Are you sure you want to continue using the entered distance?  This cannot be undone.",
                         platform::vbYesNo | platform::vbExclamation) != platform::vbYes)
        return;
    // The values are stored locally first, so they are in place whether or not the service call
    // below succeeds.
    SetCurrentCalibrationValues(result.values);
    if (host_.recordOnService) {
        try {
            host_.recordOnService(result.values, VbDate::Now());
        } catch (...) {
            // The service keeps its old record; the device still gets the new values.
        }
    }
    // The custom flag is set before the write begins, and the write's outcome does not change it.
    gCustomCalibration = true;
    // Continue goes off so the write cannot be started twice while the timer runs.
    cmdContinue->setEnabled(false);
    write_->Begin(*CalibrationValueRecord(result.values));
    tmrCalibration->start(10);
}

void frmCalibration::tmrCalibration_Timer() {
    // A tick that arrives while an earlier one is still inside, for example during a message box,
    // returns at once.
    platform::ReentryGuard::Scope scope(timerGuard_);
    if (!scope) return;
    const exchange::StepOutcome outcome = write_->Tick();
    if (outcome.running()) return;
    tmrCalibration->stop();
    // On success the port and polling are given back, and the device shown ready, before the
    // message appears. On failure the message shows first, and the port is then given back without
    // the ready state.
    if (outcome.state == exchange::StepState::Succeeded) {
        GiveBack(true);
        platform::MsgBox("Calibration was successfully completed", platform::vbInformation);
    } else {
        platform::MsgBox(outcome.message, platform::vbExclamation);
        GiveBack(false);
    }
    // The dialog closes as Accepted whatever the outcome.
    done(QDialog::Accepted);
}

bool frmCalibration::AskCancel() {
    return platform::MsgBox("Are you sure you want to cancel this process?\r\n\r\nCancelling will not remove the "
                            "calibration data from the device.",
                            platform::vbYesNo | platform::vbExclamation) == platform::vbYes;
}

// Does nothing once the window has ended or when the user declines. Otherwise the timer stops,
// "00" is sent on the link, and the port is given back with the device shown ready.
void frmCalibration::cmdCancel_Click() {
    if (ended_ || !AskCancel()) return;
    tmrCalibration->stop();
    link_.SendHexDataAsBinary("00");
    GiveBack(true);
    done(QDialog::Accepted);
}

// ended_ is set first, so the destructor and later closes know the port has been handed back.
void frmCalibration::GiveBack(bool showReady) {
    ended_ = true;
    mainwindow::CloseLinkPort(link_);
    if (host_.startPolling) host_.startPolling();
    if (showReady && host_.deviceReady) host_.deviceReady();
}

// Before the end, the close box is refused and turned into Cancel. If the user confirms, done
// closes the dialog, and by then ended_ lets the close through.
void frmCalibration::closeEvent(QCloseEvent* e) {
    if (ended_) {
        e->accept();
        return;
    }
    e->ignore();
    cmdCancel_Click();
}

// Escape asks as the close box does.
void frmCalibration::reject() {
    // After the end, the base reject closes as usual; before it, the user is asked as with Cancel.
    if (ended_) {
        QDialog::reject();
        return;
    }
    cmdCancel_Click();
}
