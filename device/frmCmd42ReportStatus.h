#pragma once
// The report-status exchange: a modal window that is never seen on screen. When it
// loads it decides the device type from the bridge chip's product id; 500 ms after the
// link is set it sends "42", then collects the reply every 10 ms until it is complete
// for the device type (104 or 202 hex characters) or 5 seconds have passed, and unloads.
#include <QDialog>
#include <cstdint>
#include <string>

#include "platform/TimerGuard.h"

class QLabel;
class QProgressBar;
class QTimer;
class UARTComm;

class frmCmd42ReportStatus : public QDialog {
    Q_OBJECT
public:
    // Loading: bolSuccess False, the busy indication, the device type, "Executing command...".
    explicit frmCmd42ReportStatus(QWidget* owner = nullptr);
    ~frmCmd42ReportStatus() override;

    // Sets the link and (re)starts tmrWorker: the command goes out 500 ms later.
    void SetobjUARTComm(UARTComm* link);
    UARTComm* objUARTComm() const { return link_; }
    // Shows the window modally until the exchange ends.
    int ShowModal();
    // Ends the exchange (also the caller may unload it): drops the link.
    void Unload();

    bool bolSuccess() const { return success_; }
    // The reply as hex text; valid only when bolSuccess is True.
    const std::string& strResult() const { return result_; }
    int ProgressValue() const;
    QString StatusText() const;

    // Reply length completing the status reply for a device type (0: never).
    static int CompletionLength(int32_t deviceType);
    // Progress value for the elapsed milliseconds of a time-out.
    static int WaitStatusValue(int32_t timeoutMs, int32_t elapsedMs);

protected:
    void keyPressEvent(QKeyEvent* e) override;
    void closeEvent(QCloseEvent* e) override;
    void reject() override {}

private:
    void tmrWorker_Timer();
    void tmrWaitForReply_Timer();
    void UpdateWaitStatusBar();

    UARTComm* link_ = nullptr;
    bool success_ = false;
    std::string result_;
    std::string reply_;
    int32_t timeout_ = 5000;
    int32_t elapsed_ = 0;
    uint32_t startTick_ = 0;
    bool unloading_ = false;

    QLabel* lblWait_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* prgCurrentStep_ = nullptr;
    QProgressBar* aniWorking_ = nullptr;
    QTimer* tmrWorker_ = nullptr;
    QTimer* tmrWaitForReply_ = nullptr;
    platform::ReentryGuard workerGuard_;
    platform::ReentryGuard waitGuard_;
};
