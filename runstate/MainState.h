#pragma once
// What the main window owns and the exchange window reads or sets: the run state of the
// selected user and device, and the few controls of the main window that an exchange
// gives back at its ends. No widgets here, so the exchange machines and the exchange
// window can be tested against a scripted main window.
//
// Run state already kept by lower layers: gDeviceType, gDataMode, gDownloading,
// gAbortFlag, gFlashLineIndex, gFlashLineCount (device/DeviceState.h); gDeviceRelease and
// the published firmware releases (common/Utils.h); gVersion (account/Session.h);
// gUserName, gPassword, gUseHipaa, gWebsite (account/LoginState.h).
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class UARTComm;
class clsReportStatus;

// The account runs the sleep-monitor variant.
extern bool gSleepMode;
// The selected user, as the service knows it.
extern int32_t gCurrentUserID;
// The selected user's walk and run calibration differs from the standard set.
extern bool gCustomCalibration;
// A confirmed firmware update is under way.
extern bool gFirmwareUpdateConfirmed;
// The selected user's walk and run calibration (standard set 0.0042, 0.009, -0.8, 0, 0).
extern double gWalkSlope, gRunSlope, gRunIntercept, gJogSlope, gJogIntercept;
// The selected user's height in inches.
extern double gUserHeight;
// The selected user's heart-rate energy calibration (without a valid record:
// 0.1, 80, 0, 0, 80, 100, 80, 1951, 3000).
extern double gCalibrationRatio, gBaselineHR, gAvgWorkHR, gAvgWorkCalories, gLowHR, gLowAct, gMidHR,
    gMidAct, gMaxAct;
// Latest published firmware versions "a.b.c" for device types 2, 1, 4, 3.
extern std::string gFirmwareVersion, gWexaFirmwareVersion, gDorvelFirmwareVersion, gNibbetFirmwareVersion;
// The user locale's short date pattern, read at start-up.
extern std::string gShortDateFormat;
// Date texts of the epochs sent by the latest upload, one entry each time the date changes.
extern std::vector<std::string> gUploadedDates;
// The application title, as start-up found it.
extern std::string gAppName;
// The published minimum client version and the latest client version, "a.b.c".
extern std::string gMustHaveSoftware, gSoftwareVersion;

// Puts every value above back to its start-up value (tests, and a new sign-in).
void ResetMainState();
// The heart-rate energy calibration of a user without a valid record.
void ResetHeartRateCalibration();

namespace modFunc {
// Feet covered in one minute of `steps` steps, by the selected user's calibration.
double GetFeetPerMinute(double steps);
}  // namespace modFunc

// The main window as the exchange window sees it. frmMain implements it; tests script it.
class MainWindowPort {
public:
    virtual ~MainWindowPort() = default;

    // animTimer1, the 500 ms device polling.
    virtual void SetPollingEnabled(bool on) = 0;
    virtual bool PollingEnabled() const = 0;
    // btnDownload (Upload) and cmdAction (Initialize).
    virtual void SetUploadEnabled(bool on) = 0;
    virtual void SetInitializeEnabled(bool on) = 0;
    // lblCalibrationValues, the link "Use standard calibration values".
    virtual void SetCalibrationLinkVisible(bool on) = 0;
    // lblRedGreenLight: shown again (S of the end table), or given a text.
    virtual void ShowDeviceStatus() = 0;
    virtual void SetDeviceStatusText(const std::string& text) = 0;
    // lblCurrentStep, the status line.
    virtual void SetCurrentStep(const std::string& text) = 0;
    // lblFirmwareVersion.
    virtual void SetFirmwareVersionText(const std::string& text) = 0;

    // What the selected user's fields show, unsaved edits included.
    virtual std::string UserNameText() const = 0;       // cmbUserName
    virtual std::string FirstNameText() const = 0;      // txtFirstName
    virtual std::string LastNameText() const = 0;       // txtLastName
    virtual std::string DateOfBirthText() const = 0;    // txtDateOfBirth
    virtual bool MaleSelected() const = 0;              // optMale
    virtual bool FemaleSelected() const = 0;            // optFemale
    virtual std::string WeightText() const = 0;         // txtWeight
    virtual std::string HeightText() const = 0;         // txtSubjectHeight
    virtual int UnitIndex() const = 0;                  // cmbUnitMeasurement: 0 English, 1 Metric
    virtual std::string HipaaIDText() const = 0;        // lblHipaaID
    virtual std::string SerialNumberText() const = 0;   // lblSerialNumber

    // Members of frmMain the exchange reads or sets.
    bool bUploading = false;                    // an upload runs
    bool bZQ5PDownload = false;                 // next Initialize skips its data-loss question once
    std::shared_ptr<UARTComm> m_UART;           // the link lent for the current device operation
    std::shared_ptr<clsReportStatus> m_objReportStatus;  // latest status read
    std::string strDownloadedFileName;          // full path of the last download's data file
};

// The one main window of the run (null before it loads; tests set their own).
void SetMainWindowPort(MainWindowPort* port);
MainWindowPort* MainWindow();
