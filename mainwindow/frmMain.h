#pragma once
// The main window: the program's start-up window and its driver. It lays out the skinned
// window, runs the start-up (single instance, log, upgrade hand-off, sign-in, computer
// settings, published versions, variant, lists, polling, newer client) and the close
// sequence, keeps the account's users (list, selection, editing, validation, saving,
// deleting) and opens the site's pages and the web report.
//
// The files: frmMain.cpp (layout and window events), frmMainStartup.cpp (start-up and
// close), frmMainUsers.cpp (users), frmMainLinks.cpp (links, report page, blinking, key
// shortcut), frmMainDevice.cpp (the call points of the device work), frmMainFirmware.cpp
// (the firmware update entry).
#include <QTimer>
#include <QWidget>
#include <cstdint>
#include <memory>
#include <string>

#include "runstate/MainState.h"
#include "platform/TimerGuard.h"

class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QProgressBar;
class QRadioButton;
class clsInitialize;
class frmFirmwareUpdate;
namespace Tickface {
class Clock;
}
namespace accountui {
class ClickLabel;
}
namespace mainui {
class PictureButton;
}
namespace singleinstance {
class Instance;
}
namespace mainwindow {
class InitializeAction;
class MainDeviceWork;
class UploadAction;
}

class frmMain : public QWidget, public MainWindowPort {
    Q_OBJECT
public:
    // When the window's controls are built. The program has them built while the sign-in
    // window waits for its user, once that window has been drawn, so that it comes up
    // without waiting for them; the start-up has them at the latest when the sign-in
    // returns. Before they are built only the window itself, its timers and its device
    // work stand: nothing of the start-up before the sign-in uses more.
    enum class Controls { WithWindow, DuringSignIn };
    // Builds the window as it stands when it loads; runs nothing.
    explicit frmMain(QWidget* parent = nullptr, Controls controls = Controls::WithWindow);
    // The controls have been built.
    bool ControlsBuilt() const { return m_controlsBuilt; }
    ~frmMain() override;

    // The start-up sequence (the load event). Ends the program where the start-up ends it;
    // a failure is reported and ends the program.
    void Form_Load();

    // ---- Controls (object names as these member names) -----------------------------------
    QComboBox* cmbUserName = nullptr;
    QLabel* Label36 = nullptr;
    mainui::PictureButton* cmdSavePatient = nullptr;
    mainui::PictureButton* cmdDeletePatient = nullptr;
    QLabel* lblHipaa = nullptr;
    QLabel* lblHipaaID = nullptr;
    mainui::PictureButton* cmdMoveHipaa = nullptr;
    QLabel* lblFirstName = nullptr;
    QLineEdit* txtFirstName = nullptr;
    QLabel* lblLastName = nullptr;
    QLineEdit* txtLastName = nullptr;
    QLabel* lblRace = nullptr;
    QComboBox* raceBox = nullptr;
    QLabel* lblSex = nullptr;
    QRadioButton* optMale = nullptr;
    QRadioButton* optFemale = nullptr;
    QLabel* lblEmergencyContact = nullptr;
    QLineEdit* txtEmergencyContact = nullptr;
    QLabel* lblEmergencyFormat = nullptr;
    QLabel* lblWeight = nullptr;
    QLineEdit* txtWeight = nullptr;
    QLabel* lblWeightUnits = nullptr;
    QLabel* lblHeight = nullptr;
    QLineEdit* txtSubjectHeight = nullptr;
    QLabel* lblHeightUnits = nullptr;
    QLabel* lblDateOfBirth = nullptr;
    QLineEdit* txtDateOfBirth = nullptr;
    QLabel* lblDOBFormat = nullptr;
    QLabel* Label5 = nullptr;
    QComboBox* cmbUnitMeasurement = nullptr;
    mainui::PictureButton* cmdAction = nullptr;
    mainui::PictureButton* cmdSleepLog = nullptr;
    mainui::PictureButton* btnDownload = nullptr;
    mainui::PictureButton* btnViewData = nullptr;
    QLabel* lblSerialNumber = nullptr;
    QLabel* lblSoftwareVersion = nullptr;
    QLabel* lblFirmwareVersion = nullptr;
    accountui::ClickLabel* lblUpdateFirmware = nullptr;
    QLabel* lblBatteryVoltage = nullptr;
    QProgressBar* batteryBar = nullptr;
    QFrame* Shape2 = nullptr;
    QFrame* Shape1 = nullptr;
    accountui::ClickLabel* lblUploadDatFile = nullptr;
    accountui::ClickLabel* lblCalibrationValues = nullptr;
    QLabel* imgGreenLight = nullptr;
    QLabel* imgRedLight = nullptr;
    QLabel* lblRedGreenLight = nullptr;
    QLabel* lblCurrentStep = nullptr;
    QProgressBar* prgCurrentStep = nullptr;
    accountui::ClickLabel* lblMovanta = nullptr;
    accountui::ClickLabel* lblManual = nullptr;
    QLabel* Label1 = nullptr;
    accountui::ClickLabel* lblFAQ = nullptr;
    Tickface::Clock* Clock1 = nullptr;
    mainui::PictureButton* cmdMin = nullptr;
    mainui::PictureButton* cmdClose = nullptr;
    // Timers without a place.
    QTimer* animTimer1 = nullptr;       // 500 ms, the device polling
    QTimer* tmrFlashingText = nullptr;  // 250 ms, the blinking status line

    // ---- Members ------------------------------------------------------------------------
    int32_t PatientID = 0;  // user id of the user shown; 0 for a new user
    bool LoadingCmbUserName = false;
    std::string SavedCmbUserName;
    bool UsingSavedCmbUserName = false;
    int32_t m_LastUserIndex = 0;
    int32_t m_HipaaCtr = -1;
    bool bEnglish = true;
    bool m_bValidationFailed = false;
    bool bInitializing = false;
    bool m_bWarnSeveralDevices = false;  // the polling may show its several-devices message
    std::shared_ptr<clsInitialize> objInitialize;
    // The computer settings kept from the start until they are sent.
    std::string m_sWindowsText, m_sLanguage, m_sCountry, m_sDateFormat, m_sTimeFormat, m_sUnits, m_sVersionText;

    // ---- Start-up and shutdown -------------------------------------------------------------
    // The close sequence; false when a refused save keeps the window open.
    bool CloseSequence();
    // The end on SIGTERM, SIGINT or SIGHUP: the close without its questions (the port
    // closed, the last user and the units kept, the report pages removed), then the
    // program ends with 128 + the signal's number.
    void EndOnSignal(int signo);
    // The client's version text, major.minor.revision.
    static std::string ClientVersionText();
    // The system's version text (the Linux counterpart of the Windows version).
    static std::string SystemVersionText();
    // A progress bar's bar and background colours (Windows colour values).
    static void SetProgressBarColor(QProgressBar* bar, uint32_t colour);
    static void SetProgressBackColor(QProgressBar* bar, uint32_t colour);

    // ---- Users ------------------------------------------------------------------------------
    void FillUserList();
    void Form_ReLoad();
    void cmbUserName_Click();
    void PatientAdd();
    void PatientEnable(bool flag);
    void PatientDeleteEnable(bool flag);
    void PatientSaveEnable(bool flag);
    std::string ValidateUserInfo();
    bool SaveUser();
    void FocusSelect(QLineEdit* box);
    void txtDateOfBirth_LostFocus();
    void txtEmergencyContact_LostFocus();

    // ---- Device work (mainwindow/MainDeviceWork, frmMainDevice.cpp) ----------------------
    // One tick of animTimer1 (guarded); runs PollDevices.
    void animTimer1_Timer();
    // The device polling's work for one tick.
    void PollDevices();
    // Offers the selected user's data to an attached device.
    void SendBioData();
    // The link "Use standard calibration values".
    void lblCalibrationValues_Click();
    // The polling, its machines and comUART. The actions that take the device use its
    // DeviceReady, PortBusy, NewDeviceLink and CloseMainPort, stop and restart the
    // polling with SetPollingEnabled, and fill its call points afterFirstRead and
    // offerFirmwareUpdate.
    mainwindow::MainDeviceWork& DeviceWork() { return *m_device; }
    // The port of the attached device, recorded after its first read.
    int16_t m_iDevicePort = 0;
    // The names of the user shown can be kept in the code page unchanged: typed ones,
    // and the service's record of them.
    bool ShownNamesFitCodePage() const;
    // The service's record of the user shown arrived without a lost letter.
    bool ShownRecordFitsCodePage() const;
    // The typed names can be kept in the code page (in patient-ID mode, in the patient
    // file); when not, the refusal is shown and the result is false.
    bool TypedNamesFitCodePage();
    // "Do you want to save the changes to '<first> <last>'?" with the names as typed.
    std::string SaveQuestion() const;

    // ---- Initialize action (mainwindow/InitializeAction, frmMainInitialize.cpp) ------------
    // The click of cmdAction: the whole action.
    void cmdAction_Click();
    // lblCurrentStep: "Current Step: " and the text.
    void ChangeCurrentStatus(const std::string& text);
    mainwindow::InitializeAction& InitializeWork();
    std::shared_ptr<mainwindow::InitializeAction> m_initialize;

    // ---- Upload action and data-file upload (frmMainUpload.cpp) --------------------------
    // btnDownload's click: the Upload action. Does nothing while another device exchange
    // owns the serial port.
    void btnDownload_Click();
    // The link "Upload DAT File": a chosen data file to the service.
    void lblUploadDatFile_Click();
    // The polling's call after a successful first read (its afterFirstRead): an OK to the
    // plug-in prompt is used up here and runs the interrupted Upload, never an
    // Initialize. True when the Upload ran.
    bool ResumeUploadAfterFirstRead();
    // The Upload action's own state (its plug-in answer), for the polling and tests.
    mainwindow::UploadAction& UploadWork();

private:
    class UploadWiring;
    void ConnectUploadEvents();
    std::shared_ptr<UploadWiring> m_uploadWiring;

public:
    // ---- MainWindowPort ------------------------------------------------------------------
    void SetPollingEnabled(bool on) override;
    bool PollingEnabled() const override;
    void SetUploadEnabled(bool on) override;
    void SetInitializeEnabled(bool on) override;
    void SetCalibrationLinkVisible(bool on) override;
    void ShowDeviceStatus() override;
    void SetDeviceStatusText(const std::string& text) override;
    void SetCurrentStep(const std::string& text) override;
    void SetFirmwareVersionText(const std::string& text) override;
    std::string UserNameText() const override;
    std::string FirstNameText() const override;
    std::string LastNameText() const override;
    std::string DateOfBirthText() const override;
    bool MaleSelected() const override;
    bool FemaleSelected() const override;
    std::string WeightText() const override;
    std::string HeightText() const override;
    int UnitIndex() const override;
    std::string HipaaIDText() const override;
    std::string SerialNumberText() const override;

    // ---- Firmware update ------------------------------------------------------------------
    // The Click of lblUpdateFirmware, also run by Ctrl+Alt+F and by the polling's offer of
    // newer firmware (firmwareUpdateRequested): the typed confirmation, then UpdateFirmware.
    // It does nothing until the first read of the one attached device has found it ready,
    // nor while another device operation holds the port.
    void lblUpdateFirmware_Click();
    // Lends the link of the last status read to the exchange window and shows it flashing;
    // true when the window was shown. A failed preparation leaves the main window as it was
    // before the update, with the polling running again.
    bool UpdateFirmware();
    bool FirmwareEntryReady() const;
    frmFirmwareUpdate* FirmwareConfirmation() const { return m_firmwareConfirmation; }
    // A confirmed update that waits for the port; forgotten when the device goes.
    bool m_bFirmwareUpdatePending = false;
    // Starts the waiting update (once), when the device is still ready for it.
    void RunPendingFirmwareUpdate();

signals:
    // Ctrl+Alt+F and the "Update Firmware" link: the firmware update entry.
    void firmwareUpdateRequested();

public slots:
    void cmdClose_Click();
    void cmdMin_Click();
    void cmdSavePatient_Click();
    void cmdDeletePatient_Click();
    void cmbUnitMeasurement_Click();
    void btnViewData_Click();
    void lblMovanta_Click();
    void lblFAQ_Click();
    void lblManual_Click();
    void cmdMoveHipaa_Click();
    void tmrFlashingText_Timer();
    // The printable sleep log of the user shown (frmMainSleepLog.cpp).
    void cmdSleepLog_Click();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void BuildTimers();
    // The controls, their designed pictures and their events; once.
    void BuildWindowControls();
    // Has BuildWindowControls run once the sign-in window has been drawn.
    void BuildControlsWhenSignInShown();
    void BuildControls();
    void ConnectEvents();
    void LoadDesignedPictures();
    bool m_controlsBuilt = false;
    QObject* m_controlsWatch = nullptr;
    // Start-up steps.
    void LogComputerSettings();
    void ApplyVariant();
    void LoadSkin();
    void SelectUnitsAtStart();
    void ReselectAtStart();
    // Starts the upgrader and ends; when it does not start, says so and ends only when required.
    void StartUpgraderAndEnd(bool required);
    // The close's steps from the last user on (line: the step reached, for the report).
    void FinishClose(int& line);
    void RaiseFromAnotherStart();
    // Users.
    void MarkChanged();
    void LoadSelectedUser(const std::string& entryText);
    void LoadCalibrations(int32_t userID);
    void ShowUnits(int index);
    // Links.
    void OpenAddress(const std::string& address);
    // True when the object is a link that lights up.
    bool HoverLink(QObject* watched);
    void RestLinkColours();
    bool HandleShortcutKey(QKeyEvent* event, bool down);

    QPixmap m_skin;
    QColor m_UploadDatFileRest, m_ManualRest;
    bool m_bCtrlDown = false, m_bAltDown = false;
    bool m_bClosing = false;
    bool m_bLoaded = false;  // the start-up has run through
    // The entry whose user the fields show (the list reports only the new selection).
    std::string m_shownEntry;
    int m_shownIndex = -1;
    platform::ReentryGuard m_animTimer1Guard, m_tmrFlashingTextGuard;
    QTimer* m_reportPageSweep = nullptr;
    singleinstance::Instance* m_instance = nullptr;
    // The firmware update's confirmation: made at its first showing, hidden between showings.
    frmFirmwareUpdate* m_firmwareConfirmation = nullptr;
    void RestoreAfterFailedUpdate();
    bool FirmwareDeviceReady() const;
    mainwindow::MainDeviceWork* m_device = nullptr;
};
