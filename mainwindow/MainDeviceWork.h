#pragma once
// The main window's device work: the 500 ms polling of the attached monitor, its status
// read and its tie to a user, the user record written to it, and the calibration read
// and standard write. It owns the window's serial-port control and the step machines,
// and applies to the window's controls what the widget-free rules decide. Every device
// operation started here gives the port back and lets the polling run again at its end,
// whichever way it ends.
#include <QObject>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "device/TtySerialControl.h"
#include "mainwindow/DevicePolling.h"
#include "platform/TimerGuard.h"

class QLabel;
class QTimer;
class UARTComm;
class clsReportStatus;
class frmMain;

namespace mainwindow {

class UserDataExchange;
class CalibrationReadMachine;
class StandardCalibrationWriteMachine;

// A label whose text changes at run time grows with it: a width fixed by the first text
// cuts the later ones off. A wrapping label keeps its width and grows in height.
void SetRuntimeText(QLabel* label, const std::string& text);

class MainDeviceWork : public QObject {
    Q_OBJECT
public:
    explicit MainDeviceWork(frmMain& window);
    ~MainDeviceWork() override;

    // comUART: the window's one serial-port control (also the one the serial number
    // read closes before it reads the bridge chip).
    SerialControl& comUART() { return comUART_; }

    // One polling tick (animTimer1).
    void Poll();
    // The first read of a connection: status, serial number, battery, firmware, reset
    // count, the tie to a user. True when the status was read.
    bool DoReportStatus();
    // Opens the status read's port; a port that cannot be opened is reported (the true
    // cause) and ends the read as failed.
    bool OpenStatusPort();
    // Offers the selected user's data to the attached device when it holds that user.
    void SendBioData();
    // The link "Use standard calibration values".
    void lblCalibrationValues_Click();

    // ---- For the actions that take the device (Upload, Initialize, firmware) ---------
    // One device attached, its first read done and answered: the actions may run.
    bool DeviceReady() const;
    // The port is open or one of the machines here runs: another action must not take it.
    bool PortBusy() const;
    // A new link on comUART for the port, its settings applied.
    std::shared_ptr<UARTComm> NewDeviceLink(int32_t port);
    // Closes comUART when it is open.
    void CloseMainPort();

    // Called after a successful first read, once the port is closed again and the
    // device's port is known (m_iDevicePort). True when it ran an action with the
    // device: the rest of that tick (firmware offer, calibration read) is then skipped.
    // Empty: nothing runs.
    std::function<bool()> afterFirstRead;
    // Yes to the offer of newer firmware: the confirmation and the update. Without one,
    // the window's firmwareUpdateRequested signal is emitted (the same as the
    // "Update Firmware" link). gFirmwareUpdateConfirmed tells what became of it.
    std::function<void()> offerFirmwareUpdate;
    // The firmware offer's question, asked when the device's firmware is older than
    // the published one for its family.
    static const char* const kFirmwareQuestion;

    // State, for the window and its tests.
    bool UserDataRunning() const;
    DevicePolling& Polling() { return polling_; }

    QTimer* tmrUpdateDataWork = nullptr;   // the "67" exchange, 1 ms a step
    QTimer* tmrCalibrate = nullptr;        // the calibration read, 10 ms a step
    QTimer* tmrSendStandardCal = nullptr;  // the standard calibration write, 10 ms a step

private:
    // The polling's pieces.
    void FirstRead(const PollTick& tick);
    void ReadyTick(const PollTick& tick);
    void RegisterDevice();
    void RefreshStatus();
    void ResetDisplay();
    void OfferFirmware();
    void StartCalibrationRead();
    // The status read's pieces.
    void ShowBattery(double volts, bool refresh);
    void ReportResetCount(UARTComm& link, const std::string& serial);
    // After a read that found the line still busy: true while the monitor may still be
    // streaming a download nobody reads any more (a whole recording at the line's speed,
    // counted from the first such read of the connection).
    bool StillStreaming(const UARTComm& link);
    void Associate(const clsReportStatus& status);
    // The machines' ticks and ends.
    void UpdateBioMetricData();
    void tmrUpdateDataWork_Timer();
    void tmrCalibrate_Timer();
    void tmrSendStandardCal_Timer();
    void ReadyEnding();
    void ShowDeviceReady();
    // The link of the device operations; a new one when there is none.
    std::shared_ptr<UARTComm> DeviceLink();

    frmMain& w_;
    TtySerialControl comUART_;
    DevicePolling polling_;
    std::string m_sDeviceSubject;
    bool m_bCalibrateAfterUserData = false;
    bool oneDevice_ = false;  // the last scan found exactly one port
    // The first read of the connection that found the line still busy, and whether the
    // last read did.
    std::optional<uint32_t> streamingSince_;
    bool statusLineBusy_ = false;
    std::unique_ptr<UserDataExchange> userData_;
    std::unique_ptr<CalibrationReadMachine> calibrateRead_;
    std::unique_ptr<StandardCalibrationWriteMachine> standardWrite_;
    // The link the running machine drives (kept while it runs).
    std::shared_ptr<UARTComm> userDataLink_, calibrateLink_, standardLink_;
    platform::ReentryGuard userDataGuard_, calibrateGuard_, standardGuard_;
};

}  // namespace mainwindow
