/*
 * Runs the report-status exchange inside a hidden modal dialog. SetobjUARTComm opens the link's
 * port and starts tmrWorker. The worker first drains bytes already waiting on the line, then sends
 * "42" once and hands over to tmrWaitForReply. That timer gathers the hex reply until it is
 * complete for gDeviceType or the time-out passes. Either end goes through Unload, which stops
 * both timers, drops the link and ends exec; gStatusReplyOK and gAbortFlag carry the outcome to
 * other code.
 */
#include "device/frmCmd42ReportStatus.h"

#include <QCloseEvent>
#include <QFile>
#include <QGroupBox>
#include <QKeyEvent>
#include <QLabel>
#include <QProgressBar>
#include <QTimer>
#include <QVBoxLayout>
#include <cmath>

#include "common/Log.h"
#include "device/CP210x.h"
#include "device/DeviceState.h"
#include "device/SerialControl.h"
#include "device/UARTComm.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace {
// Converts the window geometry given in twips: 4695 / 15 gives 313 pixels wide and 2430 / 15 gives
// 162 high.
constexpr int kTwipsPerPixel = 15;
}

frmCmd42ReportStatus::frmCmd42ReportStatus(QWidget* owner)
    : QDialog(owner, Qt::Dialog | Qt::Tool | Qt::CustomizeWindowHint | Qt::WindowTitleHint |
                         Qt::MSWindowsFixedSizeDialogHint) {
    setWindowTitle("Report Status");
    setModal(true);
    QFont font("Verdana");
    font.setPointSizeF(8.25);
    setFont(font);
    // Placed outside the visible desktop, and never mapped at all: the window only
    // carries the exchange's timers while the caller waits modally.
    setAttribute(Qt::WA_DontShowOnScreen, true);
    setFixedSize(4695 / kTwipsPerPixel, 2430 / kTwipsPerPixel);
    move(-9960 / kTwipsPerPixel, -9570 / kTwipsPerPixel);

    auto* layout = new QVBoxLayout(this);
    aniWorking_ = new QProgressBar(this);
    aniWorking_->setRange(0, 0);  // a busy indication in place of the clip
    aniWorking_->setTextVisible(false);
    lblWait_ = new QLabel("Working. Please Wait...", this);
    QFont big("Verdana");
    big.setPointSize(18);
    lblWait_->setFont(big);
    lblWait_->setAlignment(Qt::AlignCenter);
    lblWait_->hide();
    layout->addWidget(aniWorking_);
    layout->addWidget(lblWait_);
    auto* fraStatus = new QGroupBox("Status", this);
    auto* inner = new QVBoxLayout(fraStatus);
    auto* lblTitleStatus = new QLabel("Status:", fraStatus);
    lblStatus_ = new QLabel(fraStatus);
    prgCurrentStep_ = new QProgressBar(fraStatus);
    prgCurrentStep_->setRange(0, 100);
    prgCurrentStep_->setValue(0);
    inner->addWidget(lblTitleStatus);
    inner->addWidget(lblStatus_);
    inner->addWidget(prgCurrentStep_);
    layout->addWidget(fraStatus);

    tmrWorker_ = new QTimer(this);
    tmrWaitForReply_ = new QTimer(this);
    connect(tmrWorker_, &QTimer::timeout, this, &frmCmd42ReportStatus::tmrWorker_Timer);
    connect(tmrWaitForReply_, &QTimer::timeout, this, &frmCmd42ReportStatus::tmrWaitForReply_Timer);

    // Load.
    success_ = false;
    // Shows the busy bar only when Server.avi exists in the program folder; otherwise the large
    // "Working. Please Wait..." label is shown instead.
    if (QFile::exists(QString::fromStdString(platform::AppPath() + "/Server.avi"))) {
        aniWorking_->show();
    } else {
        aniWorking_->hide();
        lblWait_->show();
    }
    DecideDeviceType();
    lblStatus_->setText("Executing command...");
}

frmCmd42ReportStatus::~frmCmd42ReportStatus() = default;

void frmCmd42ReportStatus::SetobjUARTComm(UARTComm* link) {
    link_ = link;
    // Opened quietly: a port that does not open is reported by the send, as before.
    if (SerialControl* control = link_ ? link_->comControl() : nullptr) {
        try {
            // Failures to open are swallowed here, so a closed port only surfaces later through
            // the send.
            if (!control->PortOpen()) control->SetPortOpen(true);
        } catch (const std::exception&) {
        }
    }
    // Resets the drain state, so each new link starts its own count of discarded bytes and a fresh
    // 500 ms delay.
    draining_ = false;
    lineBusy_ = false;
    discarded_ = 0;
    tmrWorker_->setInterval(500);
    tmrWorker_->start();
}

int frmCmd42ReportStatus::ShowModal() {
    unloading_ = false;
    // When neither timer runs, nothing would ever call done, so the result already set by Unload
    // is returned without entering exec.
    if (!tmrWorker_->isActive() && !tmrWaitForReply_->isActive()) return result();
    return exec();
}

void frmCmd42ReportStatus::Unload() {
    tmrWorker_->stop();
    tmrWaitForReply_->stop();
    link_ = nullptr;
    unloading_ = true;
    // During exec, done ends the modal loop; before exec only the result is stored, which
    // ShowModal then returns.
    if (isVisible()) done(success_ ? QDialog::Accepted : QDialog::Rejected);
    else setResult(success_ ? QDialog::Accepted : QDialog::Rejected);
}

int frmCmd42ReportStatus::ProgressValue() const { return prgCurrentStep_->value(); }

int frmCmd42ReportStatus::CompletionLength(int32_t deviceType) {
    // Lengths are in hex characters: 104 is 52 bytes and 202 is 101. Any other type gets 0, so its
    // exchange can only end through the time-out.
    if (deviceType == 1 || deviceType == 3 || deviceType == 4) return 104;
    if (deviceType == 2) return 202;
    return 0;
}

int frmCmd42ReportStatus::WaitStatusValue(int32_t timeoutMs, int32_t elapsedMs) {
    // The bar starts at a 10 % lead. With a 5000 ms time-out the lead is 500: 0 ms gives 500 /
    // 5500 = 9, 2000 ms gives 45, and 5000 ms gives 100.
    double lead = timeoutMs * 10.0 / 100.0;
    double value = std::nearbyint((lead + elapsedMs) / (lead + timeoutMs) * 100.0);
    if (value > 100) value = 100;
    if (value < 0) value = 0;
    return static_cast<int>(value);
}

bool frmCmd42ReportStatus::DiscardStale() {
    if (!link_) return false;
    std::string stale;
    const uint32_t now = platform::GetTickCount();
    // The first stale read switches the worker to 10 ms polling and records when draining began.
    // Every later read moves lastStale_, which restarts the quiet period.
    if (link_->ReadBufferData(stale)) {
        if (!draining_) {
            draining_ = true;
            drainStart_ = now;
            tmrWorker_->setInterval(10);
        }
        discarded_ += stale.size();
        lastStale_ = now;
    }
    if (!draining_) return false;
    // If nothing was waiting on the first tick, draining never starts and the command goes out at
    // once without a log line.
    if (platform::TicksSince(lastStale_) < kQuietMs) return true;
    draining_ = false;
    modFunc::WriteLog("Report Status: " + std::to_string(discarded_) +
                      " bytes waiting on the line before the command were discarded");
    return false;
}

void frmCmd42ReportStatus::Fail() {
    // Clears the partial reply; gStatusReplyOK is set false after Unload.
    gAbortFlag = 1;
    reply_.clear();
    tmrWaitForReply_->stop();
    Unload();
    gStatusReplyOK = false;
}

void frmCmd42ReportStatus::tmrWorker_Timer() {
    // A tick that arrives while the previous one is still running returns immediately.
    platform::ReentryGuard::Scope scope(workerGuard_);
    if (!scope) return;
    if (DiscardStale()) {
        // A line that never goes quiet is no device to read.
        if (platform::TicksSince(drainStart_) > static_cast<uint32_t>(timeout_)) {
            modFunc::WriteLog("Report Status: the line did not go quiet; " + std::to_string(discarded_) +
                              " bytes were discarded and the command was not sent");
            tmrWorker_->stop();
            lineBusy_ = true;
            Fail();
        }
        return;
    }
    // The worker is stopped before the send, so "42" goes out only once.
    tmrWorker_->stop();
    lblStatus_->setText("Sending command...");
    if (link_) link_->SendHexDataAsBinary("42");
    timeout_ = 5000;
    lblStatus_->setText("Waiting for reply from hardware...");
    tmrWaitForReply_->setInterval(10);
    elapsed_ = 0;
    reply_.clear();
    startTick_ = platform::GetTickCount();
    tmrWaitForReply_->start();
}

void frmCmd42ReportStatus::UpdateWaitStatusBar() { prgCurrentStep_->setValue(WaitStatusValue(timeout_, elapsed_)); }

void frmCmd42ReportStatus::tmrWaitForReply_Timer() {
    platform::ReentryGuard::Scope scope(waitGuard_);
    // A tick queued just before the timer was stopped is ignored.
    if (!scope || !tmrWaitForReply_->isActive()) return;
    elapsed_ = static_cast<int32_t>(platform::TicksSince(startTick_));
    UpdateWaitStatusBar();
    if (link_) reply_ += link_->ReadBinaryDataAsHex();
    const int complete = CompletionLength(gDeviceType);
    if (complete > 0 && static_cast<int>(reply_.size()) >= complete) {
        prgCurrentStep_->setValue(prgCurrentStep_->maximum());
        tmrWaitForReply_->stop();
        gStatusReplyOK = true;
        success_ = true;
        result_ = reply_;
        reply_.clear();
        Unload();
        return;
    }
    // This check comes after the completion test, so a reply that completes on the first tick past
    // the limit still succeeds.
    if (elapsed_ > timeout_) Fail();
}

void frmCmd42ReportStatus::keyPressEvent(QKeyEvent* e) {
    // Escape, the empty reject and the refused close together leave Unload as the only way to end
    // the window.
    if (e->key() == Qt::Key_Escape) {
        e->ignore();
        return;
    }
    QDialog::keyPressEvent(e);
}

void frmCmd42ReportStatus::closeEvent(QCloseEvent* e) {
    if (unloading_) e->accept();
    else e->ignore();
}
