/*
 * Runs each device exchange this window shows (bulk or legacy download, initialization,
 * calibration write and firmware flash) by driving step machines from its timers, and turns each
 * machine's end into an end screen, an upload or a hand-back to the main window. SetobjUARTComm
 * applies the start rule, which starts one timer chosen by device type and release. Each timer's
 * handler builds its machine on the first tick, ticks it and, once it stops running, picks the
 * end. Every end goes through GiveBackToMain, whose flags say what the main window and the links
 * get back, and then hides or unloads the window. One instance lives at a time, kept in gInstance,
 * and reentry guards keep a timer's handler from running inside itself.
 */
#include "exchange/frmDeviceCommunication.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QPointer>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>
#include <filesystem>

#include "common/Error.h"
#include "common/WindowStyle.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "account/LoginState.h"
#include "account/Session.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "device/FlashData.h"
#include "exchange/BulkDownload.h"
#include "exchange/FirmwareFile.h"
#include "exchange/FirmwareFlash.h"
#include "exchange/HreeWriteMachine.h"
#include "exchange/InitExchange.h"
#include "exchange/LegacyDownload.h"
#include "exchange/ResetMachine.h"
#include "exchange/SleepLog.h"
#include "exchange/StepMachine.h"
#include "runstate/MainState.h"
#include "runstate/ReportPage.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/Shell.h"
#include "platform/Time.h"

namespace {

// Every geometry below is given in twips and divided by this, so the 5910 by 1650 twip form
// becomes 394 by 110 pixels.
constexpr int kTwips = 15;  // twips per pixel
// The object name that ErrorReport prints beside the procedure and checkpoint of each reported
// error.
constexpr const char* kObject = "Form frmDeviceCommunication";

// A QPointer turns null once the dialog is deleted after Unload's deleteLater, so Load then builds
// a fresh instance.
QPointer<frmDeviceCommunication> gInstance;

// Integer division drops any fraction: Twips(878, 0, 4155, 435) gives the rectangle (58, 0, 277,
// 29).
QRect Twips(int left, int top, int width, int height) {
    return QRect(left / kTwips, top / kTwips, width / kTwips, height / kTwips);
}

// The colour goes in through a style sheet with a transparent background, so the window's grey
// shows behind the text.
QLabel* MakeLabel(QWidget* parent, const char* name, const char* text, double points, const char* colour) {
    auto* l = new QLabel(QString::fromUtf8(text), parent);
    l->setObjectName(name);
    QFont f("Verdana");
    f.setPointSizeF(points);
    l->setFont(f);
    l->setStyleSheet(QString("color: %1; background: transparent;").arg(colour));
    return l;
}

// Auto-default is off, so a focused button never becomes the dialog's default button that Enter
// would press.
QPushButton* MakeButton(QWidget* parent, const char* name, const char* text, QRect place) {
    auto* b = new QPushButton(QString::fromUtf8(text), parent);
    b->setObjectName(name);
    b->setGeometry(place);
    b->setAutoDefault(false);
    return b;
}

}  // namespace

// Reuses the live instance; an instance that is unloaded but still waiting for its deferred
// deletion is replaced by a new one.
frmDeviceCommunication* frmDeviceCommunication::Load() {
    if (!gInstance || gInstance->unloaded_) gInstance = new frmDeviceCommunication();
    return gInstance;
}

// Unlike Load, never creates anything: it gives null both when there is no instance and when the
// instance is already unloaded.
frmDeviceCommunication* frmDeviceCommunication::Loaded() {
    return (gInstance && !gInstance->unloaded_) ? gInstance.data() : nullptr;
}

frmDeviceCommunication::frmDeviceCommunication()
    : QDialog(nullptr, Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                           Qt::MSWindowsFixedSizeDialogHint) {
    setObjectName("frmDeviceCommunication");
    setModal(true);
    // Changed to the firmware title with a shorter run of blanks by BeginFirmwareUpdate.
    setWindowTitle(QString(50, ' ') + "Uploading Data");
    // Fixed size with no close box: the window only goes away through its own ends.
    setFixedSize(5910 / kTwips, 1650 / kTwips);
    setStyleSheet("frmDeviceCommunication { background-color: rgb(78, 78, 78); }");
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QColor(78, 78, 78));
    setPalette(pal);
    QFont font("Verdana");
    font.setPointSizeF(8.25);
    setFont(font);

    Label1_ = MakeLabel(this, "Label1", "Do Not Remove Device", 18, "#FF0000");
    Label1_->setGeometry(Twips(878, 0, 4155, 435));
    Label2_ = MakeLabel(this, "Label2", "Data was successfully uploaded.", 14.25, "#FFFFFF");
    Label2_->setGeometry(Twips(615, 120, 4680, 345));
    Label4_ = MakeLabel(this, "Label4", "Your firmware has been updated", 14.25, "#FFFFFF");
    Label4_->setGeometry(Twips(608, 240, 4695, 345));
    Label3_ = MakeLabel(this, "Label3", "Do you want to view it?", 14.25, "#FFFFFF");
    Label3_->setGeometry(Twips(1238, 480, 3435, 345));
    lblStatus_ = MakeLabel(this, "lblStatus", "Current Step:", 9.75, "#FFFFFF");
    lblStatus_->setGeometry(Twips(435, 600, 5490 - 435, 255));
    prgCurrentStep_ = new QProgressBar(this);
    prgCurrentStep_->setObjectName("prgCurrentStep");
    prgCurrentStep_->setGeometry(Twips(428, 1080, 5483 - 428, 375));
    prgCurrentStep_->setRange(0, 100);
    prgCurrentStep_->setValue(0);
    prgCurrentStep_->setTextVisible(false);
    // The four buttons share the progress bar's row and overlap each other; EndScreen hides the
    // bar and shows only the buttons that one end screen needs.
    cmdSleepLog_ = MakeButton(this, "cmdSleepLog", "View Printable Sleep Log", Twips(840, 1080, 2895, 375));
    cmdYes_ = MakeButton(this, "cmdYes", "Yes", Twips(1388, 1080, 1215, 375));
    cmdNo_ = MakeButton(this, "cmdNo", "No", Twips(3308, 1080, 1215, 375));
    cmdOK_ = MakeButton(this, "cmdOK", "Continue", Twips(3840, 1080, 1215, 375));
    connect(cmdSleepLog_, &QPushButton::clicked, this, [this] { cmdSleepLog_Click(); });
    connect(cmdYes_, &QPushButton::clicked, this, [this] { cmdYes_Click(); });
    connect(cmdNo_, &QPushButton::clicked, this, [this] { cmdNo_Click(); });
    connect(cmdOK_, &QPushButton::clicked, this, [this] { cmdOK_Click(); });

    // Each timer is a child of the window, which lets Unload find every one with findChildren and
    // stop it. None is started here; the start rule or another entry point starts the one it
    // needs.
    auto timer = [this](const char* name, int interval, void (frmDeviceCommunication::*handler)()) {
        auto* t = new QTimer(this);
        t->setObjectName(name);
        t->setInterval(interval);
        connect(t, &QTimer::timeout, this, handler);
        return t;
    };
    tmrDownloadWexa_ = timer("tmrDownloadWexa", 10, &frmDeviceCommunication::tmrDownloadWexa_Timer);
    tmrDownloadTamber_ = timer("tmrDownloadTamber", 10, &frmDeviceCommunication::tmrDownloadTamber_Timer);
    // A bulk download sets each next tick to the moment it waits for (the end of a reply's
    // pause, the end of the recording): a coarse timer would fire up to a twentieth early
    // or late.
    tmrDownloadWexa_->setTimerType(Qt::PreciseTimer);
    tmrDownloadTamber_->setTimerType(Qt::PreciseTimer);
    // 500 ms only for the first tick: the legacy download drops this timer to 10 ms once its
    // machine is built.
    tmrWorker_ = timer("tmrWorker", 500, &frmDeviceCommunication::tmrWorker_Timer);
    tmrInitWorker_ = timer("tmrInitWorker", 500, &frmDeviceCommunication::tmrInitWorker_Timer);
    tmrInitWaitForReply_ = timer("tmrInitWaitForReply", 10, &frmDeviceCommunication::tmrInitWaitForReply_Timer);
    tmrDownloadReply_ = timer("tmrDownloadReply", 10, &frmDeviceCommunication::tmrDownloadReply_Timer);
    tmrHREE_ = timer("tmrHREE", 10, &frmDeviceCommunication::tmrHREE_Timer);
    // A 1 ms interval makes the next sending step follow the reply side almost at once.
    tmrFlashWork_ = timer("tmrFlashWork", 1, &frmDeviceCommunication::tmrFlashWork_Timer);
    tmrFlashReply_ = timer("tmrFlashReply", 10, &frmDeviceCommunication::tmrFlashReply_Timer);
    tmrSendDatFile_ = timer("tmrSendDatFile", 1000, &frmDeviceCommunication::tmrSendDatFile_Timer);
    // Blinks the warning label, four changes a second, while it runs.
    tmrFlashingText_ = timer("tmrFlashingText", 250, &frmDeviceCommunication::tmrFlashingText_Timer);

    Form_Load();
}

frmDeviceCommunication::~frmDeviceCommunication() {
    if (GetSendProgressSink() == this) SetSendProgressSink(nullptr);
}

void frmDeviceCommunication::Form_Load() {
    int line = 0;
    try {
        line = 10;
        modCloseBtn::EnableCloseButton(this, false);
        cmdNo_->hide();
        cmdOK_->hide();
        cmdYes_->hide();
        Label1_->show();
        Label2_->hide();
        Label3_->hide();
        Label4_->hide();
        cmdSleepLog_->hide();
        lblStatus_->show();
        prgCurrentStep_->show();
        line = 20;
        m_bDataUploaded = false;
        m_bHREEInInit = false;
        // StartHree writes these members, not the globals, so the values read here are the ones
        // the calibration write sends.
        m_dCalibrationRatio = gCalibrationRatio;
        m_dBaselineHR = gBaselineHR;
        m_dMaxAct = gMaxAct;
        bolSuccess_ = false;
        lblStatus_->setText("Downloading...");
        line = 30;
        // The bar is red while an exchange runs.
        prgCurrentStep_->setStyleSheet("QProgressBar::chunk { background-color: rgb(255, 0, 0); }");
        // Routes send progress to this window; Unload and the destructor clear the sink only while
        // it still points here.
        SetSendProgressSink(this);
    } catch (const std::exception& e) {
        Report(e, "Form_Load", line);
    }
}

void frmDeviceCommunication::Form_Unload() {
    // Only this window's share of the link and the status is dropped; any other owner keeps them
    // alive.
    link_.reset();
    status_.reset();
}

void frmDeviceCommunication::Report(const std::exception& e, const char* procedure, int line) {
    // A VbError is reported as it stands; any other exception is first turned into one, so every
    // message box has the same form.
    const auto* vb = dynamic_cast<const VbError*>(&e);
    platform::MsgBox(vb ? ErrorReport(*vb, procedure, kObject, line)
                        : ErrorReport(ToVbError(e), procedure, kObject, line));
}

// ---- properties and the start rule ----

void frmDeviceCommunication::SetobjReportStatus(std::shared_ptr<clsReportStatus> status) {
    // Must be set before SetobjUARTComm: the start rule that runs there raises vbErrObjectNotSet
    // when no status is held.
    status_ = std::move(status);
}

void frmDeviceCommunication::SetobjInitialize(std::shared_ptr<clsInitialize> values) {
    init_ = std::move(values);
}

// Setting the link is what starts an exchange, through the start rule.
void frmDeviceCommunication::SetobjUARTComm(std::shared_ptr<UARTComm> link) {
    link_ = std::move(link);
    ApplyStartRule();
}

void frmDeviceCommunication::ApplyStartRule() {
    int line = 0;
    try {
        line = 10;
        // Every start clears the initialization's step and machine and puts back the default
        // intervals of the timers that earlier runs may have changed.
        m_lInitStep = 1;
        initEx_.reset();
        tmrWorker_->setInterval(500);
        tmrInitWaitForReply_->setInterval(10);
        tmrInitWorker_->setInterval(500);
        line = 20;
        if (!status_) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
        const int32_t R = status_->ReleaseNumber;
        const int32_t T = gDeviceType;
        line = 30;
        // Device type 1 from release 3, or type 3 or 4 at any release, takes the Wexa bulk
        // download; type 2 from release 5 takes the Tamber one; anything else, such as type 2 at
        // release 4 or type 1 at release 2, falls to the legacy download.
        if ((R >= 3 && T == 1) || T == 4 || T == 3) {
            tmrDownloadWexa_->setInterval(10);
            tmrDownloadWexa_->start();
            iStep = 1;
            // Makes the next bulk tick build a new machine even when one from an earlier exchange
            // is still held.
            bulkRestart_ = true;
        } else if (R >= 5 && T == 2) {
            tmrDownloadTamber_->setInterval(10);
            tmrDownloadTamber_->start();
            iStep = 1;
            bulkRestart_ = true;
        } else {
            // The legacy machine starts afresh at its next tick.
            legacyRestart_ = true;
            tmrWorker_->start();
        }
    } catch (const std::exception& e) {
        Report(e, "objUARTComm", line);
    }
}

std::string frmDeviceCommunication::DataFilePath() { return platform::ProgramFilesFolder() + "/temp.dat"; }

// ---- showing, hiding, unloading ----

int frmDeviceCommunication::ShowModal() {
    // An exchange that has already ended, or never started, leaves nothing to wait for, so the
    // dialog is not shown and its last result is returned.
    if (unloaded_ || !ExchangeRunning()) return result();
    modal_ = true;
    int r = exec();
    modal_ = false;
    return r;
}

bool frmDeviceCommunication::ExchangeRunning() const {
    // The blinking-text timer is left out: it runs beside an exchange but is not one.
    for (QTimer* t : {tmrDownloadWexa_, tmrDownloadTamber_, tmrWorker_, tmrInitWorker_, tmrInitWaitForReply_,
                      tmrDownloadReply_, tmrHREE_, tmrFlashWork_, tmrFlashReply_, tmrSendDatFile_})
        if (t->isActive()) return true;
    // An end screen waits for its button.
    return cmdYes_->isVisibleTo(this) || cmdOK_->isVisibleTo(this);
}

void frmDeviceCommunication::HideWindow() {
    // Inside exec, done() ends the modal loop with Rejected; a plain hide would leave ShowModal
    // waiting.
    if (modal_) done(QDialog::Rejected);
    else hide();
}

void frmDeviceCommunication::Unload() {
    if (unloaded_) return;
    // Stopping every timer first keeps any machine from ticking again once the link is gone.
    for (QTimer* t : findChildren<QTimer*>()) t->stop();
    Form_Unload();
    // Marked before the window hides, so Loaded and Load already treat the instance as gone while
    // its deletion waits.
    unloaded_ = true;
    if (GetSendProgressSink() == this) SetSendProgressSink(nullptr);
    HideWindow();
    // The machines may be inside their tick right now: the instance goes once it returns.
    deleteLater();
}

void frmDeviceCommunication::closeEvent(QCloseEvent* e) {
    // No close box: an exchange ends only through its own ends.
    e->ignore();
}

// ---- status line, bar, end screens ----

void frmDeviceCommunication::ChangeCurrentStatus(const std::string& text) { SetStatus("Current Step: " + text); }

void frmDeviceCommunication::UpdateCurrentStepStatusBar(int32_t done, int32_t total) {
    try {
        // Any error is reported under checkpoint 10 and the bar keeps its earlier value.
        prgCurrentStep_->setValue(exchange::StepStatusBarValue(done, total));
    } catch (const std::exception& e) {
        Report(e, "UpdateCurrentStepStatusBar", 10);
    }
}

void frmDeviceCommunication::SetStatus(const std::string& text) { lblStatus_->setText(QString::fromStdString(text)); }

void frmDeviceCommunication::SetProgressMax(int32_t max) {
    // A negative maximum becomes 0; in Qt a range of 0 to 0 shows a busy bar instead of a filled
    // one.
    prgCurrentStep_->setMaximum(max < 0 ? 0 : max);
}

int32_t frmDeviceCommunication::ProgressMax() const { return prgCurrentStep_->maximum(); }

void frmDeviceCommunication::SetProgressValue(int32_t value) {
    // QProgressBar ignores a value outside its range, so the value is clamped instead: with a
    // maximum of 100, 150 shows as 100 and -3 as 0.
    if (value > prgCurrentStep_->maximum()) value = prgCurrentStep_->maximum();
    if (value < 0) value = 0;
    prgCurrentStep_->setValue(value);
}

void frmDeviceCommunication::ShowProcessing() {
    lblStatus_->setText("Processing data...");
    // A modal window that is hidden at this point is shown again; the repaint and DoEvents then
    // put the new text on screen before the long work that follows.
    if (!isVisible() && modal_) show();
    repaint();
    platform::DoEvents();
}

bool frmDeviceCommunication::IsProgressVisible() const { return isVisible(); }

void frmDeviceCommunication::EndScreen(QLabel* text, const char* caption, bool ok, bool yesNo, bool sleepLog) {
    Label1_->hide();
    lblStatus_->hide();
    prgCurrentStep_->hide();
    // A null caption keeps the label's current text.
    if (caption) text->setText(caption);
    text->show();
    cmdOK_->setVisible(ok);
    cmdYes_->setVisible(yesNo);
    cmdNo_->setVisible(yesNo);
    // Whether the Yes or OK button is visible also decides whether ExchangeRunning still counts
    // the window as busy.
    cmdSleepLog_->setVisible(sleepLog);
    QApplication::beep();
}

void frmDeviceCommunication::ShowUploadEndScreen() {
    Label2_->setText("Data was successfully uploaded.");
    Label3_->setText("Do you want to view it?");
    Label3_->show();
    EndScreen(Label2_, nullptr, false, true, false);
}

void frmDeviceCommunication::ShowInitEndScreen() {
    // The printable sleep-log button is offered only in sleep mode.
    EndScreen(Label4_, "Your device has been initialized", true, false, gSleepMode);
    gFirmwareUpdateConfirmed = false;
}

void frmDeviceCommunication::ShowInitFailureScreen() {
    EndScreen(Label4_, "There was an error initializing", true, false, false);
    gFirmwareUpdateConfirmed = false;
}

void frmDeviceCommunication::ShowFirmwareEndScreen() {
    EndScreen(Label4_, "Your firmware has been updated", true, false, false);
    gFirmwareUpdateConfirmed = false;
}

// ---- what each end gives back ----

void frmDeviceCommunication::GiveBackToMain(unsigned what) {
    MainWindowPort* main = MainWindow();
    if (main) {
        // Each bit of what names one thing to give back; the main window's parts are skipped when
        // there is no main window, but the window's own link is still closed.
        if (what & kStatusIdle) {
            main->ShowDeviceStatus();
            main->SetCurrentStep("Current Step: Idle");
        }
        if (what & kInitializeEnabled) main->SetInitializeEnabled(true);
        if (what & kUploadingCleared) main->bUploading = false;
        if (what & kCalibrationLink) main->SetCalibrationLinkVisible(gCustomCalibration);
    }
    // A download's flag never outlives its exchange.
    gDownloading = false;
    // Closes the link this window was lent; kMainLinkClosed closes the main window's link, which
    // may be a different object.
    if ((what & kLinkClosed) && link_) link_->ClosePort();
    if ((what & kMainLinkClosed) && main && main->m_UART) main->m_UART->ClosePort();
    if ((what & kPollingOn) && main) main->SetPollingEnabled(true);
}

void frmDeviceCommunication::EndFailedHandshake() {
    tmrFlashingText_->stop();
    Label1_->show();
    // The window is hidden but not unloaded, so the instance stays loaded and Loaded still returns
    // it.
    GiveBackToMain(kAllButMainLink);
    HideWindow();
}

void frmDeviceCommunication::EndAttemptsDeclined() {
    bolSuccess_ = false;
    tmrFlashingText_->stop();
    Label1_->show();
    GiveBackToMain(kAllButMainLink);
    HideWindow();
}

void frmDeviceCommunication::EndLegacyNotProcessed() {
    tmrWorker_->stop();
    GiveBackToMain(kAll);
    Unload();
}

void frmDeviceCommunication::EndDownloadNotUploaded() {
    tmrWorker_->stop();
    GiveBackToMain(kAll);
    Unload();
}

void frmDeviceCommunication::EndResetTimedOut() {
    for (QWidget* c : {static_cast<QWidget*>(cmdNo_), static_cast<QWidget*>(cmdOK_), static_cast<QWidget*>(cmdYes_),
                       static_cast<QWidget*>(Label2_), static_cast<QWidget*>(Label3_),
                       static_cast<QWidget*>(Label4_), static_cast<QWidget*>(cmdSleepLog_)})
        c->hide();
    tmrDownloadReply_->stop();
    tmrFlashingText_->stop();
    Label1_->show();
    GiveBackToMain(kAllButMainLink);
    HideWindow();
}

void frmDeviceCommunication::EndResetDoneSleepMode() {
    tmrFlashingText_->stop();
    tmrDownloadReply_->stop();
    GiveBackToMain(kAllButMainLink);
    Unload();
}

void frmDeviceCommunication::cmdNo_Click() {
    prgCurrentStep_->setValue(0);
    GiveBackToMain(kInitializeEnabled | kUploadingCleared | kCalibrationLink);
    tmrFlashingText_->stop();
    Label1_->show();
    try {
        // Any failure while closing is swallowed, so Unload always runs and the exchange always
        // ends.
        if (link_) link_->ClosePort();
        tmrDownloadReply_->stop();
    } catch (...) {
    }
    Unload();
}

// The web report: the site's sign-in page, through a page that posts the sign-in (and in
// patient-ID mode the patients), then the end "No" gives. A page that cannot be written
// keeps the end screen, so that "No" still ends the exchange.
void frmDeviceCommunication::cmdYes_Click() {
    int line = 0;
    try {
        // The sign-in page carries no query here; the list gives the checkpoints the page builder
        // uses, and it sets line as it goes.
        const std::string html = reportpage::SignInPageHtml("", {30, 40, 100}, line);
        line = 110;
        const std::string tmp = reportpage::NamePage();
        line = 120;
        reportpage::WritePageFile(tmp, html);
        line = 160;
        const std::string page = reportpage::MovePage(tmp);
        line = 190;
        // A browser that does not start is reported but still counts as done: the end that "No"
        // gives follows.
        if (!platform::Shell().Open(page))
            platform::MsgBox("Unable to start Web browser !", platform::vbOKOnly, platform::AppTitle());
    } catch (const std::exception& e) {
        Report(e, "cmdYes_Click", line);
        return;
    }
    cmdNo_Click();
}

// The web sleep log of the days the latest upload sent; nothing when it sent no epoch.
// The caller ends the exchange whatever happens here.
void frmDeviceCommunication::OpenSleepLog() {
    // The flag is cleared when the window loads, so a window with no upload behind it opens
    // nothing.
    if (!m_bDataUploaded) return;
    int line = 0;
    try {
        line = 30;
        const std::string query = reportpage::SleepLogQuery(gUploadedDates);
        // The page's template has its own line with and without the patients' field.
        const std::string html = reportpage::SignInPageHtml(query, {gUseHipaa ? 100 : 190, 110, 170}, line);
        line = 210;
        const std::string tmp = reportpage::NamePage();
        line = 220;
        reportpage::WritePageFile(tmp, html);
        line = 260;
        const std::string page = reportpage::MovePage(tmp);
        line = 290;
        if (!platform::Shell().Open(page))
            platform::MsgBox("Unable to start Web browser !", platform::vbOKOnly, platform::AppTitle());
    } catch (const std::exception& e) {
        Report(e, "OpenSleepLog", line);
    }
}

void frmDeviceCommunication::cmdOK_Click() {
    int line = 0;
    try {
        line = 10;
        // The end after initialization or a flash: the main window's link is closed and its
        // polling turned back on, but Initialize and the uploading flag are left alone.
        GiveBackToMain(kCalibrationLink | kMainLinkClosed | kPollingOn);
        tmrFlashingText_->stop();
        Label1_->show();
        line = 20;
        Unload();
    } catch (const std::exception& e) {
        Report(e, "cmdOK_Click", line);
    }
}

// With no main window the sleep log is printed from empty fields.
void frmDeviceCommunication::cmdSleepLog_Click() { exchange::PrintSleepLog(MainWindow()); }

// ---- the timers ----

void frmDeviceCommunication::tmrWorker_Timer() {
    platform::ReentryGuard::Scope scope(gWorker_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        // A machine is built on the first tick and again after each start, because the start rule
        // sets legacyRestart_.
        if (legacyRestart_ || !legacy_) {
            legacyRestart_ = false;
            if (!link_ || !status_) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
            const clsReportStatus* record = status_.get();
            // The main window's report status is preferred as the record when it has one;
            // otherwise the window's own is used.
            if (MainWindowPort* main = MainWindow(); main && main->m_objReportStatus) record = main->m_objReportStatus.get();
            // Every run starts with empty workout lists.
            arrWorkoutStartTime_.clear();
            arrWorkoutStopTime_.clear();
            // Nothing of an earlier download's first start may carry over: the "59" reply sets it.
            gFirstStart = 0;
            legacy_ = std::make_unique<exchange::LegacyDownload>(*link_, *status_, *record, *this, DataFilePath(),
                                                                 bolSuccess_);
            // The download's first tick came after the start rule's 500 ms; it reads from now on.
            tmrWorker_->setInterval(10);
        }
        line = 20;
        // The success flag is copied on every tick, so the window holds the machine's latest value
        // even while it runs.
        exchange::StepOutcome outcome = legacy_->Tick();
        bolSuccess_ = legacy_->bolSuccess();
        if (outcome.running()) return;
        line = 30;
        tmrWorker_->stop();
        // The workout times are taken from the parse whether the download succeeded or failed.
        const exchange::LegacyParse& parse = legacy_->Parse();
        arrWorkoutStartTime_ = parse.workoutStarts;
        arrWorkoutStopTime_ = parse.workoutStops;
        if (outcome.state == exchange::StepState::Failed) {
            EndLegacyNotProcessed();
            return;
        }
        line = 40;
        // A successful download is uploaded at once; only an upload that returns false ends the
        // exchange here, and any other end is left to SendDataToWebsite.
        if (!SendDataToWebsite()) EndDownloadNotUploaded();
    } catch (const std::exception& e) {
        // An error the machine did not end itself ends the exchange here.
        tmrWorker_->stop();
        Report(e, "tmrWorker_Timer", line);
        EndLegacyNotProcessed();
    }
}

void frmDeviceCommunication::BulkTick(QTimer* timer, const char* procedure) {
    int line = 0;
    try {
        line = 10;
        if (bulkRestart_ || !bulk_) {
            bulkRestart_ = false;
            if (!link_ || !status_) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
            // A type and release that have no bulk family raise, and the catch below ends the
            // exchange as a failed hand-shake.
            const exchange::BulkFamily* family = exchange::BulkFamilyFor(gDeviceType, status_->ReleaseNumber);
            if (!family) RaiseError(vbErrInvalidCall, "frmDeviceCommunication", "The device takes no bulk download");
            exchange::BulkDownload::Hooks hooks;
            hooks.status = [this](const std::string& text) { SetStatus(text); };
            // The machine's progress comes as long values and is narrowed to the bar's int32_t,
            // then clamped by SetProgressMax and SetProgressValue.
            hooks.progress = [this](long max, long value) {
                SetProgressMax(static_cast<int32_t>(max));
                SetProgressValue(static_cast<int32_t>(value));
            };
            arrWorkoutStartTime_.clear();
            arrWorkoutStopTime_.clear();
            // A bulk download counts its epochs from the device's second 0 (types 1, 3, 4),
            // never from the first start of a legacy download earlier in the run.
            gFirstStart = 0;
            bulk_ = std::make_unique<exchange::BulkDownload>(*family, *link_, *status_, hooks);
        }
        line = 20;
        exchange::StepOutcome outcome = bulk_->Tick();
        // The step and success flag are copied on every tick, so the window always shows the
        // machine's state.
        iStep = bulk_->iStep();
        bolSuccess_ = bulk_->Success();
        if (outcome.running()) {
            // The machine sets its own pace: 10 ms by default, and fewer ticks while it only
            // collects a long stream.
            timer->setInterval(bulk_->TickIntervalMs());
            return;
        }
        line = 30;
        timer->stop();
        arrWorkoutStartTime_ = bulk_->WorkoutStartTimes();
        arrWorkoutStopTime_ = bulk_->WorkoutStopTimes();
        // Downloaded goes on to the upload; GaveUp ends with the success flag cleared; every other
        // end is a failed hand-shake.
        switch (bulk_->End()) {
            case exchange::BulkEnd::Downloaded:
                line = 40;
                if (!SendDataToWebsite()) EndDownloadNotUploaded();
                break;
            case exchange::BulkEnd::GaveUp: EndAttemptsDeclined(); break;
            // A refused hand-shake, a lost line, an error inside a step, a data file not
            // written whole: the machine showed why; nothing is uploaded.
            default: EndFailedHandshake(); break;
        }
    } catch (const std::exception& e) {
        timer->stop();
        Report(e, procedure, line);
        EndFailedHandshake();
    }
}

void frmDeviceCommunication::tmrDownloadWexa_Timer() {
    platform::ReentryGuard::Scope scope(gDownloadWexa_);
    if (!scope) return;
    BulkTick(tmrDownloadWexa_, "tmrDownloadWexa_Timer");
}

void frmDeviceCommunication::tmrDownloadTamber_Timer() {
    platform::ReentryGuard::Scope scope(gDownloadTamber_);
    if (!scope) return;
    BulkTick(tmrDownloadTamber_, "tmrDownloadTamber_Timer");
}

// The heart-rate energy calibration write.
void frmDeviceCommunication::StartHree(bool inInitialization) {
    // An error numbered 91 is raised, which every caller reports like any other VbError.
    if (!link_) throw VbError(91, "Object variable or With block variable not set");
    // The write machine is kept between writes and rebuilt only when the window's link is a
    // different object.
    if (!hree_ || hreeLink_ != link_.get()) {
        hree_ = std::make_unique<exchange::HreeWriteMachine>(*link_);
        hreeLink_ = link_.get();
    }
    // A write after an upload clears the reply buffer; inside initialization it is kept.
    if (!inInitialization) m_strReplyFromHardware.clear();
    // Once a write inside initialization sets this flag, a later write after an upload does not
    // clear it.
    m_bHREEInInit = inInitialization ? true : m_bHREEInInit;
    m_bHREEAfterUpload = !inInitialization;
    exchange::HreeValues values;
    values.ratio = m_dCalibrationRatio;
    values.baselineHR = m_dBaselineHR;
    values.maxAct = m_dMaxAct;
    // Initialization and a write after an upload have different timeouts, and the flag tells the
    // machine which of the two exchanges it belongs to.
    hree_->Start(values,
                 inInitialization ? exchange::HreeWriteMachine::kInitTimeoutMs
                                  : exchange::HreeWriteMachine::kUploadTimeoutMs,
                 inInitialization);
    tmrHREE_->start(10);
}

// Every end of the write but the hand-back inside an initialization shows the end
// screen of the exchange it belongs to and gives the polling back.
void frmDeviceCommunication::EndHree() {
    tmrHREE_->stop();
    bolSuccess_ = true;
    m_strReplyFromHardware.clear();
    // A write after an upload leads to the Yes/No question about viewing the data; every other
    // write leads to the initialization's end screen.
    if (m_bHREEAfterUpload)
        ShowUploadEndScreen();
    else
        ShowInitEndScreen();
    if (MainWindowPort* main = MainWindow()) main->SetPollingEnabled(true);
}

void frmDeviceCommunication::tmrHREE_Timer() {
    platform::ReentryGuard::Scope scope(gHREE_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        if (!hree_) throw VbError(91, "Object variable or With block variable not set");
        const exchange::StepOutcome out = hree_->Tick();
        if (out.running()) return;
        line = 20;
        // Inside initialization the machine can hand control back: the initialization machine then
        // takes its next step, and its sending side starts again.
        if (hree_->End() == exchange::HreeEnd::HandedBack && initEx_) {
            tmrHREE_->stop();
            initEx_->HreeHandedBack();
            m_lInitStep = initEx_->Step();
            tmrInitWorker_->start();
            return;
        }
        line = 30;
        EndHree();
    } catch (const std::exception& e) {
        // The write ends here rather than running the failing step again at every tick.
        Report(e, "tmrHREE_Timer", line);
        EndHree();
    }
}

// The initialization: its sending side and its reply side. Any error inside a step ends
// the initialization on its failure screen, so the window never waits on a dead machine.
void frmDeviceCommunication::InitFailed(const std::exception& e, const char* procedure, int line) {
    // Both sides of the initialization stop, so neither ticks again on the failed machine.
    tmrInitWorker_->stop();
    tmrInitWaitForReply_->stop();
    Report(e, procedure, line);
    gAbortFlag = 1;
    ShowInitFailureScreen();
}

void frmDeviceCommunication::tmrInitWorker_Timer() {
    platform::ReentryGuard::Scope scope(gInitWorker_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        // The sending side runs once per start: it stops itself at once, and the reply side starts
        // it again when a new step has to be sent.
        tmrInitWorker_->stop();
        if (!link_) throw VbError(91, "Object variable or With block variable not set");
        line = 20;
        // The initialization machine is built once per exchange; the start rule clears it, so the
        // next exchange builds a new one. A missing set of values reaches Start as null.
        if (!initEx_) {
            initEx_ = std::make_unique<exchange::InitExchange>(*link_, *this);
            initEx_->Start(init_.get());
        }
        line = 30;
        initEx_->WorkerTick();
        m_lInitStep = initEx_->Step();
        line = 40;
        // After each send the reply side polls every 10 ms.
        tmrInitWaitForReply_->start(10);
    } catch (const std::exception& e) {
        InitFailed(e, "tmrInitWorker_Timer", line);
    }
}

void frmDeviceCommunication::tmrInitWaitForReply_Timer() {
    platform::ReentryGuard::Scope scope(gInitWaitForReply_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        if (!initEx_) throw VbError(91, "Object variable or With block variable not set");
        using Next = exchange::InitExchange::Next;
        const Next next = initEx_->WaiterTick();
        m_lInitStep = initEx_->Step();
        m_strReplyFromHardware = initEx_->Reply();
        line = 20;
        // Each answer of the initialization machine sets the next timer: keep waiting, send again,
        // start the calibration write, or show the success or failure screen.
        switch (next) {
            case Next::Wait: return;
            case Next::Worker:
                tmrInitWaitForReply_->stop();
                tmrInitWorker_->start();
                return;
            case Next::StartHree:
                tmrInitWaitForReply_->stop();
                line = 30;
                StartHree(true);
                return;
            case Next::EndScreen:
                tmrInitWaitForReply_->stop();
                InitSucceeded();
                return;
            case Next::FailureScreen:
                tmrInitWaitForReply_->stop();
                gAbortFlag = 1;
                ShowInitFailureScreen();
                return;
        }
    } catch (const std::exception& e) {
        InitFailed(e, "tmrInitWaitForReply_Timer", line);
    }
}

void frmDeviceCommunication::InitSucceeded() {
    bolSuccess_ = true;
    m_strReplyFromHardware.clear();
    ShowInitEndScreen();
}

// The firmware flashing: the preparation, its sending side and its reply side.
std::string frmDeviceCommunication::FirmwareFilePath() { return platform::ProgramFilesFolder() + "/flash.txt"; }

// The main window's link is preferred when it has one; otherwise the link this window was lent is
// used.
UARTComm* frmDeviceCommunication::FlashLink() const {
    MainWindowPort* main = MainWindow();
    if (main && main->m_UART) return main->m_UART.get();
    return link_.get();
}

bool frmDeviceCommunication::PrepareFirmwareUpgrade() {
    int line = 0;
    try {
        line = 10;
        const std::string target = FirmwareFilePath();
        std::filesystem::create_directories(std::filesystem::path(target).parent_path());
        std::error_code ec;
        // The error_code form lets a file that is not there simply be skipped rather than raise.
        std::filesystem::remove(target, ec);
        line = 20;
        std::string problem;
        const std::string url = exchange::FirmwareSourceUrl(gDeviceType, gVersion.get(), modFunc::WebsiteHostInUse(),
                                                            problem);
        if (url.empty()) RaiseError(vbErrInvalidCall, "frmDeviceCommunication", "No firmware file to fetch: " + problem);
        line = 30;
        // The wait cursor covers only the fetch; the catch below restores it too if the fetch
        // raises.
        QApplication::setOverrideCursor(Qt::WaitCursor);
        platform::DoEvents();
        std::string error;
        const bool fetched = exchange::FetchFirmwareFile(url, target, error);
        QApplication::restoreOverrideCursor();
        modFunc::WriteLog(fetched ? "Firmware file fetched from " + url
                                  : "Firmware file not fetched from " + url + ": " + error);
        if (!fetched) RaiseError(vbErrTransport, "frmDeviceCommunication", "The firmware file could not be fetched: " + error);
        line = 40;
        // Any firmware loaded earlier in the run is dropped before the new file is loaded into a
        // new object.
        if (gFlashData) gFlashData->UnloadDataFromMemory();
        gFlashData = std::make_shared<cFlashData>();
        if (!gFlashData->LoadDataToMemory(target)) {
            platform::MsgBox("Unable to flash unit.", platform::vbCritical, "Error");
            return false;
        }
        line = 50;
        if (!modFlashFunc::IsFirmwareFileValid(*gFlashData)) {
            modFunc::WriteLog("Firmware file refused: " + modFlashFunc::FirmwareFileProblem(*gFlashData));
            platform::MsgBox("Unable to flash unit because the firmware file is invalid.", platform::vbCritical, "Error");
            return false;
        }
        // Content after the firmware's end is not flashed; it is only written to the log.
        if (const std::string after = modFlashFunc::FirmwareFileAfterEnd(*gFlashData); !after.empty())
            modFunc::WriteLog("Firmware file: not flashed: " + after);
        line = 60;
        gFlashLineIndex = 0;
        m_lLineCount = gFlashData->CountLines();
        SetProgressValue(0);
        SetProgressMax(m_lLineCount);
        line = 70;
        UARTComm* port = FlashLink();
        if (!port) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
        // A port that does not open puts the bar back to 0 of 100 and ends the preparation without
        // a message box.
        if (!port->OpenPort()) {
            SetProgressMax(100);
            SetProgressValue(0);
            return false;
        }
        line = 80;
        flash_ = std::make_unique<exchange::FirmwareFlash>(*port, *this);
        flash_->Start(m_lLineCount);
        return true;
    } catch (const std::exception& e) {
        if (QApplication::overrideCursor()) QApplication::restoreOverrideCursor();
        Report(e, "PrepareFirmwareUpgrade", line);
        return false;
    }
}

// Status is set before the link so that the start rule does not raise. The start rule then starts
// a download timer, which is stopped right after, before the preparation runs, so no download tick
// can run during it.
bool frmDeviceCommunication::BeginFirmwareUpdate(std::shared_ptr<UARTComm> link,
                                                 std::shared_ptr<clsReportStatus> status) {
    m_strReplyFromHardware.clear();
    setWindowTitle(QString(46, ' ') + "Upgrading Firmware");
    gFlashLineIndex = 0;
    SetProgressValue(0);
    SetobjReportStatus(std::move(status));
    SetobjUARTComm(link);
    for (QTimer* t : {tmrDownloadTamber_, tmrDownloadWexa_, tmrWorker_, tmrInitWorker_}) t->stop();
    tmrFlashReply_->setInterval(10);
    tmrFlashWork_->setInterval(1);
    // On failure both the lent link and the flash link are closed, the confirmation is cleared and
    // polling is turned back on before the window unloads.
    if (!PrepareFirmwareUpgrade()) {
        if (link) link->ClosePort();
        if (UARTComm* port = FlashLink()) port->ClosePort();
        gFirmwareUpdateConfirmed = false;
        if (MainWindowPort* main = MainWindow()) main->SetPollingEnabled(true);
        Unload();
        return false;
    }
    // The line count is published globally and sets the bar's maximum again after the preparation.
    gFlashLineCount = gFlashData->CountLines();
    SetProgressMax(gFlashLineCount);
    tmrFlashWork_->start();
    return true;
}

void frmDeviceCommunication::FlashSucceeded() {
    tmrFlashWork_->stop();
    tmrFlashReply_->stop();
    const ReleaseTriple* published = nullptr;
    // A device type not listed here leaves the version text on the main window as it was.
    switch (gDeviceType) {
        case 2: published = &gFirmwareRelease; break;
        case 1: published = &gWexaFirmwareRelease; break;
        case 4: published = &gDorvelFirmwareRelease; break;
        case 3: published = &gNibbetFirmwareRelease; break;
        default: break;
    }
    Label4_->setText("Your firmware has been updated");
    if (MainWindowPort* main = MainWindow(); main && published) {
        // Pads each part to two digits: "00" followed by 7 gives "007", whose last two characters
        // give "07"; so 1, 12 and 3 print as "Firmware Version 01.12.03".
        auto two = [](int16_t n) {
            std::string s = "00" + std::to_string(n);
            return s.substr(s.size() - 2);
        };
        main->SetFirmwareVersionText("Firmware Version " + two(published->R1) + "." + two(published->R2) + "." +
                                     two(published->R3));
    }
    ShowFirmwareEndScreen();
    // The flash link is closed only after the end screen is up; the bar is then put back to 0 of
    // 100.
    if (UARTComm* port = FlashLink()) port->ClosePort();
    ChangeCurrentStatus("Idle");
    SetProgressValue(0);
    SetProgressMax(100);
    modFunc::WriteLog("Firmware flashed");
}

// Stops all three flash timers, logs the problem, tells the user, closes the flash link, turns
// polling back on and unloads the window.
void frmDeviceCommunication::FlashFailed(const std::string& problem) {
    tmrFlashWork_->stop();
    tmrFlashReply_->stop();
    tmrFlashingText_->stop();
    modFunc::WriteLog("Firmware flash failed: " + problem);
    platform::MsgBox("Flash unsuccessful. Aborting.", platform::vbCritical, "Flash unsuccessful");
    if (UARTComm* port = FlashLink()) port->ClosePort();
    // Kept set, the confirmation would hold off the calibration read for the rest of the run.
    gFirmwareUpdateConfirmed = false;
    if (MainWindowPort* main = MainWindow()) main->SetPollingEnabled(true);
    Unload();
}

// A tick that cannot go on ends the flash: nothing else would end it. The flashing's
// error reports also go to the log.
void frmDeviceCommunication::FlashTickFailed(const std::exception& e, const char* procedure, int line) {
    const auto* vb = dynamic_cast<const VbError*>(&e);
    const std::string report = ErrorReport(vb ? *vb : ToVbError(e), procedure, kObject, line);
    modFunc::WriteLog(report);
    platform::MsgBox(report);
    FlashFailed(report);
}

void frmDeviceCommunication::tmrFlashWork_Timer() {
    platform::ReentryGuard::Scope scope(gFlashWork_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        platform::DoEvents();
        // One send per start: the timer stops itself, and the reply side starts it again when the
        // next line is due.
        tmrFlashWork_->stop();
        if (!flash_) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
        line = 20;
        const exchange::FirmwareFlash::Next next = flash_->WorkTick();
        if (next == exchange::FirmwareFlash::Next::Failed) {
            FlashFailed(flash_->Problem());
            return;
        }
        line = 30;
        m_strReplyFromHardware.clear();
        // The reply buffer is cleared just before polling starts, so a reply from the step before
        // cannot be read as the answer to this one.
        tmrFlashReply_->start();
    } catch (const std::exception& e) {
        FlashTickFailed(e, "tmrFlashWork_Timer", line);
    }
}

void frmDeviceCommunication::tmrFlashReply_Timer() {
    platform::ReentryGuard::Scope scope(gFlashReply_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        if (!flash_) RaiseError(vbErrObjectNotSet, "frmDeviceCommunication");
        using Next = exchange::FirmwareFlash::Next;
        const Next next = flash_->ReplyTick();
        m_strReplyFromHardware = flash_->Reply();
        line = 20;
        // Work sends the next line, Success ends the flash, and any other answer ends it as a
        // failure.
        switch (next) {
            case Next::Wait: return;
            case Next::Work:
                tmrFlashReply_->stop();
                tmrFlashWork_->start();
                return;
            case Next::Success:
                FlashSucceeded();
                return;
            default:
                FlashFailed(flash_->Problem());
                return;
        }
    } catch (const std::exception& e) {
        FlashTickFailed(e, "tmrFlashReply_Timer", line);
    }
}

void frmDeviceCommunication::tmrFlashingText_Timer() {
    platform::ReentryGuard::Scope scope(gFlashingText_);
    if (!scope) return;
    // isVisibleTo keeps the label blinking even while the window itself is hidden.
    Label1_->setVisible(!Label1_->isVisibleTo(this));
}
