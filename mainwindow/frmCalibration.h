#pragma once
// The walk and run calibration window: shows the segments the monitor measured, takes
// the distances covered, turns them into the user's walk slope and run intercept,
// records them on the service and writes them to the monitor ("92" with the value
// record, then the erase "92"). Created afresh for each calibration read; whatever ends
// it gives the port back and starts the main window's polling again.
#include <QDialog>
#include <functional>
#include <memory>

#include "common/VbDate.h"
#include "mainwindow/CalibrationRecords.h"
#include "platform/TimerGuard.h"

class QLabel;
class QLineEdit;
class QPushButton;
class QTimer;
class UARTComm;
class clsReportStatus;

namespace mainwindow {
class CalibrationValueWriteMachine;
}

// What the window gives back to, and asks of, the main window.
struct CalibrationWindowHost {
    std::function<void()> startPolling;  // animTimer1 on
    std::function<void()> deviceReady;   // blinking off, "Device plugged in and ready for use." shown
    // Calibration.CreateCalibration for the current user; failures are the caller's to swallow.
    std::function<void(const calibration::CalibrationValues&, const VbDate&)> recordOnService;
};

class frmCalibration : public QDialog {
    Q_OBJECT
public:
    // The link's port is open (the calibration read hands it over); the status record
    // gives the recording's start.
    frmCalibration(UARTComm& link, const clsReportStatus& status, CalibrationWindowHost host,
                   QWidget* owner = nullptr);
    ~frmCalibration() override;

    QLabel *lblWalkDate = nullptr, *lblWalkTime = nullptr, *lblWalkDuration = nullptr, *lblWalkSteps = nullptr;
    QLabel *lblRunDate = nullptr, *lblRunTime = nullptr, *lblRunDuration = nullptr, *lblRunSteps = nullptr;
    QLineEdit *txtWalkDistance = nullptr, *txtRunDistance = nullptr;
    QPushButton *cmdContinue = nullptr, *cmdCancel = nullptr;
    QTimer* tmrCalibration = nullptr;

public slots:
    void cmdContinue_Click();
    void cmdCancel_Click();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;

private:
    void LoadSegment(bool present, const CalibrationSegment& segment, int firstErrorBit, QLabel* date,
                     QLabel* time, QLabel* duration, QLabel* steps, QLineEdit* distance);
    void txtWalkDistance_Change();
    void txtRunDistance_Change();
    bool CheckDistance(QLineEdit* box, const char* what, double& miles);
    void tmrCalibration_Timer();
    bool AskCancel();
    // Gives the port back and restarts the polling (and shows the device ready).
    void GiveBack(bool showReady);

    UARTComm& link_;
    const clsReportStatus& status_;
    CalibrationWindowHost host_;
    std::unique_ptr<mainwindow::CalibrationValueWriteMachine> write_;
    platform::ReentryGuard timerGuard_;
    bool ended_ = false;
};
