#pragma once
// The report-status exchange: a modal window that is never seen on screen. When it
// loads it decides the device type from the bridge chip's product id; 500 ms after the
// link is set it sends "42", then collects the reply every 10 ms until it is complete
// for the device type (104 or 202 hex characters) or 5 seconds have passed, and unloads.
// The port opens with the link: whatever is still streaming in from an earlier exchange
// (a client that ended in the middle of a download) is discarded before the command goes
// out, and while it keeps coming the command waits for the line to be quiet.
#include <QDialog>
#include <cstdint>
#include <string>

#include "device/TtySerialControl.h"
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

    // Sets the link, opens its port and (re)starts tmrWorker: the command goes out 500 ms
    // later, or once the line has been quiet for kQuietMs.
    void SetobjUARTComm(UARTComm* link);
    UARTComm* objUARTComm() const { return link_; }
    // Shows the window modally until the exchange ends.
    int ShowModal();
    // Ends the exchange (also the caller may unload it): drops the link.
    void Unload();

    bool bolSuccess() const { return success_; }
    // The exchange ended because the line never went quiet (something kept streaming in
    // for the whole time-out): "42" was not sent, nothing was asked of the device.
    bool LineBusy() const { return lineBusy_; }
    // The reply as hex text; valid only when bolSuccess is True.
    const std::string& strResult() const { return result_; }
    int ProgressValue() const;

    // How long the line must stay silent before the command goes out after stale bytes:
    // longer than the serial reader may hold a streaming line's bytes back, or a gap
    // between two of its hand-overs would pass for the end of the stream.
    static constexpr uint32_t kQuietMs = 2 * TtySerialControl::kLongestPauseMs;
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
    // Takes what waits on the line; true while the command must still wait for quiet.
    bool DiscardStale();
    void Fail();

    UARTComm* link_ = nullptr;
    bool success_ = false;
    std::string result_;
    std::string reply_;
    int32_t timeout_ = 5000;
    int32_t elapsed_ = 0;
    uint32_t startTick_ = 0;
    bool unloading_ = false;
    bool draining_ = false;
    bool lineBusy_ = false;
    uint32_t drainStart_ = 0, lastStale_ = 0;
    size_t discarded_ = 0;

    QLabel* lblWait_ = nullptr;
    QLabel* lblStatus_ = nullptr;
    QProgressBar* prgCurrentStep_ = nullptr;
    QProgressBar* aniWorking_ = nullptr;
    QTimer* tmrWorker_ = nullptr;
    QTimer* tmrWaitForReply_ = nullptr;
    platform::ReentryGuard workerGuard_;
    platform::ReentryGuard waitGuard_;
};
