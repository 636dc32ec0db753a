#pragma once
// The exchange window: the small modal window in which every exchange with a monitor
// runs. The main window lends it the serial link and the status record, starts an
// exchange through its properties and timers and shows it modally until it hides or
// unloads. The step machines (exchange/ without widgets) do the talking; this window
// owns their timers, shows what they report and, at every end, gives the main window
// back its idle state.
//
// There is one instance, created and loaded on first use (Load) and reused while it
// stays loaded; an exchange that ends by unloading leaves nothing behind.
#include <QDialog>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "device/DeviceState.h"
#include "exchange/ExchangeView.h"
#include "platform/TimerGuard.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class UARTComm;
class clsInitialize;
class clsReportStatus;

namespace exchange {
class BulkDownload;
class FirmwareFlash;
class HreeWriteMachine;
class InitExchange;
class LegacyDownload;
class ResetMachine;
class StepMachine;
struct UploadOutcome;
struct UploadView;
}  // namespace exchange

class frmDeviceCommunication : public QDialog, public exchange::ExchangeView, public SendProgressSink {
    Q_OBJECT
public:
    // The loaded instance, loading it (Form_Load) when there is none.
    static frmDeviceCommunication* Load();
    // The loaded instance, or null; never loads.
    static frmDeviceCommunication* Loaded();
    ~frmDeviceCommunication() override;

    // Properties. Assigning the link applies the start rule; the window keeps
    // references to what it is lent and owns none of it.
    void SetobjUARTComm(std::shared_ptr<UARTComm> link);
    UARTComm* objUARTComm() const { return link_.get(); }
    void SetobjReportStatus(std::shared_ptr<clsReportStatus> status);
    void SetobjInitialize(std::shared_ptr<clsInitialize> values);
    bool bolSuccess() const { return bolSuccess_; }

    // Public members, set by the main window or read across exchanges.
    std::string m_strReplyFromHardware;
    std::string m_sDATFileName;
    int16_t iStep = 0;

    int32_t InitStep() const { return m_lInitStep; }

    // Shows the window modally until the exchange hides or unloads it; returns at once
    // when no exchange runs.
    int ShowModal();
    bool InModal() const { return modal_; }

    // The status line and the bar.
    void ChangeCurrentStatus(const std::string& text);
    void UpdateCurrentStepStatusBar(int32_t done, int32_t total);

    // End screens (each also sounds the system beep).
    void ShowUploadEndScreen();
    void ShowInitEndScreen();
    void ShowInitFailureScreen();
    void ShowFirmwareEndScreen();

    // The end screens' buttons.
    void cmdNo_Click();
    void cmdYes_Click();
    void cmdOK_Click();
    // The printable sleep log; it needs nothing of the window and changes nothing in it.
    void cmdSleepLog_Click();

    // What an end gives back to the main window.
    enum GiveBack : unsigned {
        kStatusIdle = 1,           // status line "Current Step: Idle", device status shown
        kInitializeEnabled = 2,    // Initialize enabled
        kUploadingCleared = 4,     // the main window's upload flag cleared
        kCalibrationLink = 8,      // calibration link shown as the user's calibration says
        kLinkClosed = 16,          // this window's serial link closed
        kMainLinkClosed = 32,      // the main window's own serial link closed
        kPollingOn = 64,           // the main window's polling on
        kAllButMainLink = kStatusIdle | kInitializeEnabled | kUploadingCleared | kCalibrationLink | kLinkClosed |
                          kPollingOn,
        kAll = kAllButMainLink | kMainLinkClosed,
    };
    void GiveBackToMain(unsigned what);
    // The ends of the downloads.
    void EndFailedHandshake();       // type-2 bulk hand-shake refused: all but the main link, hide
    void EndAttemptsDeclined();      // "No" to more attempts: all but the main link, hide
    void EndLegacyNotProcessed();    // legacy data not processed: all, unload
    void EndDownloadNotUploaded();   // data file written, no upload ran: all, unload
    // The ends of the reset exchange after an upload of device type 2.
    void EndResetTimedOut();         // all but the main link, end-screen controls hidden, hide
    void EndResetDoneSleepMode();    // all but the main link, unload

    // Hides the window (the exchange ends; the window stays loaded as it is).
    void HideWindow();
    // Form_Unload: drops what the window was lent; the instance goes away.
    void Unload();

    // Call points of the exchanges that follow a download.
    // The upload of the recording just written; false when no upload ran. It goes on
    // to the reset exchange (device type 2) or ends on the upload end screen; a failure
    // ends it with the device keeping its recording.
    bool SendDataToWebsite();

    // The firmware update: fetches the family's firmware file into "files/flash.txt",
    // loads it into gFlashData, checks it whole and opens the main window's port; true
    // when all of that succeeded and the flash machine waits for tmrFlashWork. Every
    // failure has shown its message.
    bool PrepareFirmwareUpgrade();
    // The window's side of a firmware update, as the main window starts it on the loaded
    // window: the caption, the bar, the lent record and link (the armed download timers
    // stopped again), the flashing timers' intervals, then the preparation. Prepared, the
    // flash machine's timer is on and the window waits to be shown. A failed preparation
    // has touched nothing of the device: it unloads the window, closes the port, clears
    // the confirmation and gives the polling back.
    bool BeginFirmwareUpdate(std::shared_ptr<UARTComm> link, std::shared_ptr<clsReportStatus> status);
    // The path of the fetched firmware file.
    static std::string FirmwareFilePath();
    const exchange::FirmwareFlash* Flash() const { return flash_.get(); }

    // Timers, for the main window's side and for tests.
    QTimer* tmrDownloadWexa() const { return tmrDownloadWexa_; }
    QTimer* tmrDownloadTamber() const { return tmrDownloadTamber_; }
    QTimer* tmrWorker() const { return tmrWorker_; }
    QTimer* tmrInitWorker() const { return tmrInitWorker_; }
    QTimer* tmrInitWaitForReply() const { return tmrInitWaitForReply_; }
    QTimer* tmrHREE() const { return tmrHREE_; }
    QTimer* tmrSendDatFile() const { return tmrSendDatFile_; }
    QTimer* tmrFlashingText() const { return tmrFlashingText_; }
    // True while any exchange timer is on.
    bool ExchangeRunning() const;

    // ExchangeView.
    void SetStatus(const std::string& text) override;
    void SetProgressMax(int32_t max) override;
    int32_t ProgressMax() const override;
    void SetProgressValue(int32_t value) override;
    void ShowProcessing() override;
    // SendProgressSink.
    bool IsProgressVisible() const override;
    void SetProgressMax(long max) override { SetProgressMax(static_cast<int32_t>(max)); }
    void SetProgressValue(long value) override { SetProgressValue(static_cast<int32_t>(value)); }

    // The working data file of a download.
    static std::string DataFilePath();

protected:
    frmDeviceCommunication();
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}

private:
    void Form_Load();
    void Form_Unload();
    void ApplyStartRule();
    void Report(const std::exception& e, const char* procedure, int line);
    void EndScreen(QLabel* text, const char* caption, bool ok, bool yesNo, bool sleepLog);
    // The web sleep log after an upload in the sleep-monitor variant.
    void OpenSleepLog();

    void tmrDownloadWexa_Timer();
    void tmrDownloadTamber_Timer();
    void tmrWorker_Timer();
    void tmrInitWorker_Timer();
    void tmrInitWaitForReply_Timer();
    void tmrDownloadReply_Timer();
    void tmrHREE_Timer();
    void tmrFlashWork_Timer();
    void tmrFlashReply_Timer();
    void tmrSendDatFile_Timer();
    void tmrFlashingText_Timer();
    // A bulk machine's tick on its timer (the machine that the start rule chose).
    void BulkTick(QTimer* timer, const char* procedure);
    // The initialization's ends.
    void InitFailed(const std::exception& e, const char* procedure, int line);
    void InitSucceeded();
    // Starts the heart-rate energy calibration write, inside an initialization or after
    // an upload, and ends it.
    void StartHree(bool inInitialization);
    void EndHree();
    // The flashing's ends: the end screen, or the failure message and unload.
    void FlashSucceeded();
    void FlashFailed(const std::string& problem);
    void FlashTickFailed(const std::exception& e, const char* procedure, int line);
    // The link the flashing talks over: the main window's, which the preparation opened.
    UARTComm* FlashLink() const;
    // The uploads' view of the status line and the bar.
    exchange::UploadView UploadProgress();
    // The upload's failure end: the device keeps its recording.
    void EndUploadFailed(const exchange::UploadOutcome& outcome);
    // The end of an upload that sent none of the recording's data, the service holding
    // later epochs of the user: the device keeps its recording, and the user is told why.
    void EndUploadKeptOnDevice(const exchange::UploadOutcome& outcome);
    // What both ends share: "00" to the device, the window's look back to rest and the
    // main window to idle.
    void EndUploadRecordingKept();

    std::shared_ptr<UARTComm> link_;
    std::shared_ptr<clsReportStatus> status_;
    std::shared_ptr<clsInitialize> init_;
    bool bolSuccess_ = false;
    int32_t m_lInitStep = 0;
    bool m_bDataUploaded = false;
    bool m_bHREEInInit = false;
    bool m_bHREEAfterUpload = false;
    double m_dCalibrationRatio = 0, m_dBaselineHR = 0, m_dMaxAct = 0;
    // The workout times of the latest download, for its upload.
    std::vector<std::string> arrWorkoutStartTime_, arrWorkoutStopTime_;

    std::unique_ptr<exchange::LegacyDownload> legacy_;
    bool legacyRestart_ = false;
    std::unique_ptr<exchange::BulkDownload> bulk_;
    std::unique_ptr<exchange::InitExchange> initEx_;
    std::unique_ptr<exchange::HreeWriteMachine> hree_;
    const UARTComm* hreeLink_ = nullptr;
    std::unique_ptr<exchange::ResetMachine> reset_;
    std::unique_ptr<exchange::FirmwareFlash> flash_;
    int32_t m_lLineCount = 0;
    bool bulkRestart_ = false;
    bool modal_ = false;
    bool unloaded_ = false;

    QLabel* Label1_ = nullptr;
    QLabel* Label2_ = nullptr;
    QLabel* Label3_ = nullptr;
    QLabel* Label4_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* prgCurrentStep_ = nullptr;
    QPushButton* cmdSleepLog_ = nullptr;
    QPushButton* cmdYes_ = nullptr;
    QPushButton* cmdNo_ = nullptr;
    QPushButton* cmdOK_ = nullptr;

    QTimer* tmrDownloadWexa_ = nullptr;
    QTimer* tmrDownloadTamber_ = nullptr;
    QTimer* tmrWorker_ = nullptr;
    QTimer* tmrInitWorker_ = nullptr;
    QTimer* tmrInitWaitForReply_ = nullptr;
    QTimer* tmrDownloadReply_ = nullptr;
    QTimer* tmrHREE_ = nullptr;
    QTimer* tmrFlashWork_ = nullptr;
    QTimer* tmrFlashReply_ = nullptr;
    QTimer* tmrSendDatFile_ = nullptr;
    QTimer* tmrFlashingText_ = nullptr;
    platform::ReentryGuard gDownloadWexa_, gDownloadTamber_, gWorker_, gInitWorker_, gInitWaitForReply_,
        gDownloadReply_, gHREE_, gFlashWork_, gFlashReply_, gSendDatFile_, gFlashingText_;
};
