// The exchange window's side of the uploads and of what follows them: the upload of the
// recording a download just wrote, the heart-rate monitor's reset and clock exchange on
// tmrDownloadReply (which hands over to the calibration write on tmrHREE), and the
// upload of a chosen data file on tmrSendDatFile. The work itself is done by the machines and the upload without
// widgets; this file shows what they report and gives the main window back its state.
//
// A recording leaves the monitor only after the service took every call of its upload:
// the reset is sent only from a successful upload, and every failure sends "00" instead.
#include <QApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTimer>

#include "account/Session.h"
#include "common/Error.h"
#include "common/Log.h"
#include "device/UARTComm.h"
#include "exchange/RecordingUpload.h"
#include "exchange/ResetMachine.h"
#include "exchange/frmDeviceCommunication.h"
#include "runstate/MainState.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace {
constexpr const char* kObject = "Form frmDeviceCommunication";

std::string Token() { return gSession ? gSession->SessionToken : std::string(); }
}  // namespace

exchange::UploadView frmDeviceCommunication::UploadProgress() {
    exchange::UploadView v;
    v.status = [this](const std::string& text) { ChangeCurrentStatus(text); };
    v.progressMax = [this](long n) { SetProgressMax(static_cast<int32_t>(n)); };
    v.progressValue = [this](long n) { SetProgressValue(static_cast<int32_t>(n)); };
    v.yield = [] { platform::DoEvents(); };
    return v;
}

bool frmDeviceCommunication::SendDataToWebsite() {
    // Without a signed-in session nothing can be uploaded: the download ends with its file.
    if (!gSession || !gSession->Valid) return false;
    exchange::UploadOutcome out;
    int line = 0;
    try {
        line = 10;
        MainWindowPort* main = MainWindow();
        if (!main || !gSession) RaiseError(vbErrObjectNotSet, "SendDataToWebsite");
        exchange::RecordingUploadRequest rq;
        rq.dataFile = main->strDownloadedFileName;
        rq.deviceType = gDeviceType;
        rq.firstStart = gFirstStart;
        rq.workoutStarts = arrWorkoutStartTime_;
        rq.workoutStops = arrWorkoutStopTime_;
        rq.firstName = main->FirstNameText();
        rq.lastName = main->LastNameText();
        line = 20;
        rq.body = exchange::ReadBodyData(*main);
        rq.calibration = exchange::CurrentCalibration();
        rq.token = Token();
        rq.userId = gCurrentUserID;
        m_dBaselineHR = gBaselineHR;
        m_dCalibrationRatio = gCalibrationRatio;
        m_dMaxAct = gMaxAct;
        line = 30;
        out = exchange::UploadRecording(rq, UploadProgress());
    } catch (const std::exception& e) {
        const VbError vb = ToVbError(e);
        out.ok = false;
        out.errorDescription = vb.Description();
        out.errorReport = ErrorReport(vb, "SendDataToWebsite", kObject, line);
    }
    if (!out.ok) {
        EndUploadFailed(out);
        return true;
    }
    if (out.nothingNew) {
        EndUploadKeptOnDevice(out);
        return true;
    }
    // Only the ratio and the baseline come from this recording; the maximum activity the
    // calibration write puts on the monitor stays as the upload copied it at its start,
    // whatever the reload has since put in the user's threshold.
    m_dCalibrationRatio = out.windowRatio;
    m_dBaselineHR = out.windowBaseline;
    m_bDataUploaded = out.dataUploaded;
    tmrFlashingText_->start();

    MainWindowPort* main = MainWindow();
    if (gDeviceType == 2) {
        // Every call was taken: only now may the monitor clear its recording.
        reset_ = std::make_unique<exchange::ResetMachine>(*link_);
        reset_->Start(gDeviceRelease);
        m_strReplyFromHardware.clear();
        tmrDownloadReply_->setInterval(10);
        tmrDownloadReply_->start();
    } else if (gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4) {
        if (main) main->bZQ5PDownload = true;
        prgCurrentStep_->setValue(0);
        GiveBackToMain(kInitializeEnabled | kUploadingCleared | kLinkClosed);
        tmrFlashingText_->stop();
        Label1_->show();
        if (gSleepMode) {
            QApplication::beep();
            OpenSleepLog();
            tmrDownloadReply_->stop();
            GiveBackToMain(kPollingOn);
            Unload();
        } else {
            ShowUploadEndScreen();
            tmrDownloadReply_->stop();
            GiveBackToMain(kPollingOn);
        }
    }
    return true;
}

void frmDeviceCommunication::EndUploadFailed(const exchange::UploadOutcome& out) {
    modFunc::WriteLog("An error occurred while uploading. " + out.errorDescription);
    platform::MsgBox("Data was not succesfully uploaded to the internet\r\n\r\n" + out.errorReport,
                     platform::vbOKOnly, "Error");
    EndUploadRecordingKept();
    modFunc::WriteLog(out.errorReport);
    Unload();
}

void frmDeviceCommunication::EndUploadKeptOnDevice(const exchange::UploadOutcome& out) {
    const std::string until = platform::GeneralDateText(out.lastEpoch.ToQDateTime());
    modFunc::WriteLog("Upload: none of the recording's " + std::to_string(out.nonEmptyEpochs) +
                      " epochs with data was sent, the service holds epochs of the user up to " + until +
                      "; the recording stays on the device");
    platform::MsgBox("No data of this recording was uploaded: the online account already holds data of this user "
                     "up to " + until + ", later than the whole recording. The recording is still on the device.",
                     platform::vbExclamation, platform::AppTitle());
    EndUploadRecordingKept();
    Unload();
}

void frmDeviceCommunication::EndUploadRecordingKept() {
    // The device is told the exchange is over; its recording stays for the next upload.
    if (link_) link_->SendHexDataAsBinary("00");
    tmrFlashingText_->stop();
    prgCurrentStep_->setValue(0);
    Label1_->show();
    if (MainWindowPort* main = MainWindow()) main->SetUploadEnabled(true);
    GiveBackToMain(kAll);
}

// The reset and clock exchange after an upload of device type 2.
void frmDeviceCommunication::tmrDownloadReply_Timer() {
    platform::ReentryGuard::Scope scope(gDownloadReply_);
    if (!scope) return;
    int line = 0;
    try {
        line = 10;
        if (!reset_) {
            tmrDownloadReply_->stop();
            return;
        }
        const exchange::StepOutcome out = reset_->Tick();
        m_strReplyFromHardware = reset_->Reply();
        if (out.running()) return;
        line = 20;
        tmrDownloadReply_->stop();
        if (out.state == exchange::StepState::Succeeded) {
            tmrFlashingText_->stop();
            if (gSleepMode) {
                if (m_bDataUploaded)
                    OpenSleepLog();
                else
                    platform::MsgBox("There was no new data to upload.", platform::vbExclamation, platform::AppTitle());
                EndResetDoneSleepMode();
                return;
            }
            m_strReplyFromHardware.clear();
            StartHree(false);
            return;
        }
        line = 30;
        platform::MsgBox(out.message, platform::vbOKOnly, platform::AppTitle());
        EndResetTimedOut();
    } catch (const std::exception& e) {
        Report(e, "tmrDownloadReply_Timer", line);
    }
}

// The upload of a data file the user chose: once per showing of the window.
void frmDeviceCommunication::tmrSendDatFile_Timer() {
    platform::ReentryGuard::Scope scope(gSendDatFile_);
    if (!scope) return;
    tmrSendDatFile_->stop();
    exchange::UploadOutcome out;
    int line = 0;
    try {
        line = 10;
        MainWindowPort* main = MainWindow();
        if (!main || !gSession) RaiseError(vbErrObjectNotSet, "SendDataToWebsiteFromDATFile");
        exchange::ChosenFileUploadRequest rq;
        rq.dataFile = m_sDATFileName;
        rq.body = exchange::ReadBodyData(*main);
        rq.calibration = exchange::CurrentCalibration();
        rq.token = Token();
        rq.userId = gCurrentUserID;
        line = 20;
        out = exchange::UploadChosenFile(rq, UploadProgress());
    } catch (const std::exception& e) {
        const VbError vb = ToVbError(e);
        out.ok = false;
        out.errorReport = ErrorReport(vb, "SendDataToWebsiteFromDATFile", kObject, line);
    }
    m_bDataUploaded = out.dataUploaded;
    if (!out.ok) {
        // The window has no button at this point: it closes after the message.
        platform::MsgBox(out.refused ? out.refusal : out.errorReport, platform::vbOKOnly, platform::AppTitle());
        Unload();
        return;
    }
    prgCurrentStep_->setValue(0);
    ShowUploadEndScreen();
}
