// The main window's start-up sequence and its close sequence.
#include <QApplication>
#include <QComboBox>
#include <QFile>
#include <QLabel>
#include <QProgressBar>
#include <QSysInfo>
#include <filesystem>

#include "account/Calibration.h"
#include "account/ClickLabel.h"
#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/Session.h"
#include "account/frmLogin.h"
#include "clock/Clock.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "device/DeviceState.h"
#include "device/Initialize.h"
#include "mainwindow/DevicePolling.h"
#include "mainwindow/Leftovers.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/MainLook.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/UpgradeHandOff.h"
#include "mainwindow/WinVersion.h"
#include "mainwindow/frmMain.h"
#include "runstate/ReportPage.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"

#ifndef MOVANTA_VERSION_MAJOR
// Only the major number is tested, so a build that defines the major number must define the minor
// and patch numbers too. Otherwise the version is 1.0.0.
#define MOVANTA_VERSION_MAJOR 1
#define MOVANTA_VERSION_MINOR 0
#define MOVANTA_VERSION_PATCH 0
#endif

namespace {

// Every setting this file reads or writes lives under the program title in this section.
const char* const kSection = "App Settings";
const char* const kObject = "Form frmMain";
// This list entry is never saved as the last user and is never reselected.
const char* const kAddNew = "Add New...";

// A missing key reads as an empty string, which callers treat as unset.
std::string Setting(const std::string& key) { return platform::GetSetting(platform::AppTitle(), kSection, key, ""); }
void Save(const std::string& key, const std::string& value) {
    platform::SaveSetting(platform::AppTitle(), kSection, key, value);
}

// A file that cannot be opened yields an empty string, the same as an empty file. The caller then
// tries the next path.
std::string ReadFileText(const char* path) {
    QFile f(QString::fromLatin1(path));
    if (!f.open(QIODevice::ReadOnly)) return {};
    return f.readAll().toStdString();
}

// The colour is read as 0x00BBGGRR, with red in the low byte: 0x00FF00 gives rgb(0, 255, 0). The
// part "::chunk" styles the filled part, and an empty part styles the bar itself.
QString BarColourSheet(uint32_t colour, const char* part) {
    return QString("QProgressBar%1 { background: rgb(%2, %3, %4); }")
        .arg(QString::fromLatin1(part))
        .arg(colour & 0xFF)
        .arg((colour >> 8) & 0xFF)
        .arg((colour >> 16) & 0xFF);
}

}  // namespace

std::string frmMain::ClientVersionText() {
    return std::to_string(MOVANTA_VERSION_MAJOR) + "." + std::to_string(MOVANTA_VERSION_MINOR) + "." +
           std::to_string(MOVANTA_VERSION_PATCH);
}

// /etc/os-release is tried first and /usr/lib/os-release second. A failure while filling is logged
// and shown, and the text is still built from whatever the info holds.
std::string frmMain::SystemVersionText() {
    WinVersionInfo info;
    try {
        std::string osRelease = ReadFileText("/etc/os-release");
        if (osRelease.empty()) osRelease = ReadFileText("/usr/lib/os-release");
        winversion::FillFromLinux(info, osRelease, QSysInfo::kernelVersion().toStdString());
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "GetWinVersion", kObject, 10),
                              modFunc::kLog | modFunc::kShow);
    }
    return winversion::VersionText(info);
}

void frmMain::SetProgressBarColor(QProgressBar* bar, uint32_t colour) {
    if (!bar) return;
    // The rule is appended to the existing sheet, so each call adds a rule, and the later rule for
    // the same selector wins.
    bar->setStyleSheet(bar->styleSheet() + BarColourSheet(colour, "::chunk"));
}

void frmMain::SetProgressBackColor(QProgressBar* bar, uint32_t colour) {
    if (!bar) return;
    bar->setStyleSheet(bar->styleSheet() + BarColourSheet(colour, ""));
}

void frmMain::Form_Load() {
    // The line value marks the last step reached, and the error report names it.
    int line = 0;
    try {
        line = 10;
        // One client per user: a second start brings the first forward and ends, silently.
        m_instance = new singleinstance::Instance(platform::AppTitle(), this);
        // If another instance is running, the callback raises this one's front window. The
        // duplicate then renames its title and ends with exit code 0 before any other start-up
        // step runs.
        if (m_instance->AnotherRunning([this] { RaiseFromAnotherStart(); })) {
            platform::SetAppTitle("Duplicate_" + platform::AppTitle());
            platform::EndProgram(0);
        }

        line = 20;
        gWebsite = platform::Config::Get().WebsiteHost();
        line = 30;
        m_sVersionText = ClientVersionText();
        modFunc::WriteLog("Movanta Client v" + m_sVersionText + " loaded");
        line = 40;
        LogComputerSettings();
        line = 45;
        // What the single-instance check found about its folder, and what only the
        // instance that runs clears of a killed run's leftovers: lines that follow the
        // run's first ones.
        for (const std::string& note : m_instance->TakeNotes()) modFunc::WriteLog(note);
        startup::RemoveLeftovers();

        line = 50;
        gAppName = platform::AppTitle();
        // An upgrade that was cut off may have left files of two releases: this program's
        // version is then no release, and the upgrader finishes or undoes it first.
        const bool unfinished = handoff::UpgradeUnfinished();
        // After a cut-off upgrade the version is not recorded; the install folder is recorded in
        // both cases.
        if (!unfinished) Save("Current Version", m_sVersionText);
        Save("Install Directory", platform::AppPath());
        gEncryptUsers = Setting("Encrypt Users");
        if (unfinished) {
            modFunc::WriteLog("The last upgrade did not finish; the upgrader is started to finish or undo it");
            platform::MsgBox("The last upgrade of the Movanta Client did not finish. The upgrader will now finish or undo it.",
                             platform::vbExclamation);
            // A required start ends the program even when the upgrader cannot be started.
            StartUpgraderAndEnd(true);
        }

        line = 60;
        handoff::RunUpgradeScript();
        // "update.exe" stays: the close sequence and the sign-in window delete it.

        line = 80;
        // The global run state is set to idle before the sign-in.
        gFirmwareUpdateConfirmed = false;
        bZQ5PDownload = false;
        m_bValidationFailed = false;
        bInitializing = false;
        bUploading = false;
        tmrFlashingText->stop();
        gDeviceStatusRead = false;
        gStatusReplyOK = true;
        gShowSendProgress = false;
        gHipaaCount = 0;
        gHipaaTable.clear();
        gSleepMode = false;

        line = 90;
        BuildControlsWhenSignInShown();
        // The full window controls are built only after the sign-in returns.
        SignInOrEnd(this);
        BuildWindowControls();

        line = 100;
        cmdMoveHipaa->setVisible(gUseHipaa);
        lblHipaaID->setVisible(gUseHipaa);
        lblHipaa->setVisible(gUseHipaa);

        line = 110;
        // The session token exists only after the sign-in; the locale fields come from
        // LogComputerSettings earlier in this sequence.
        Settings::CreateSettings(gSession->SessionToken, m_sWindowsText, m_sLanguage, m_sCountry, m_sDateFormat,
                                 m_sTimeFormat, m_sUnits, m_sVersionText);

        line = 120;
        gClientRelease = ReleaseTriple{MOVANTA_VERSION_MAJOR, MOVANTA_VERSION_MINOR, MOVANTA_VERSION_PATCH};

        line = 130;
        // An existing version object is reused and only reloaded.
        if (!gVersion) gVersion = std::make_shared<Version>();
        gVersion->LoadVersion(*gSession);
        // Only a plain host name replaces the configured one.
        gWebsite = gVersion->WebsiteHost(gWebsite);
        gMustHaveSoftware = gVersion->MustHaveSoftware;
        const ReleaseTriple required = startup::ReadVersionTriple(gMustHaveSoftware);
        // The client's release is compared with the minimum release the version data requires.
        const bool outdated = startup::IsOutdated(gClientRelease, required);

        line = 140;
        handoff::MoveNewUpgrader();

        line = 150;
        if (outdated) {
            platform::MsgBox("Your version of the Movanta Client is outdated.\r\n"
                             "You must download and install the latest version.\r\n\r\n"
                             "You will now be upgraded to the latest version",
                             platform::vbExclamation);
            // An outdated client never runs on: the program ends even if the upgrader fails to
            // start.
            StartUpgraderAndEnd(true);
        }

        line = 160;
        // Each version string is kept together with its parsed triple.
        gWexaFirmwareVersion = gVersion->WexaFirmwareVersion;
        gWexaFirmwareRelease = startup::ReadVersionTriple(gWexaFirmwareVersion);
        gDorvelFirmwareVersion = gVersion->DorvelFirmwareVersion;
        gDorvelFirmwareRelease = startup::ReadVersionTriple(gDorvelFirmwareVersion);
        gNibbetFirmwareVersion = gVersion->NibbetFirmwareVersion;
        gNibbetFirmwareRelease = startup::ReadVersionTriple(gNibbetFirmwareVersion);
        gFirmwareVersion = gVersion->FirmwareVersion;
        gFirmwareRelease = startup::ReadVersionTriple(gFirmwareVersion);
        gSoftwareVersion = gVersion->SoftwareVersion;
        gSoftwareRelease = startup::ReadVersionTriple(gSoftwareVersion);

        line = 170;
        // With no subscription plan, sleep mode stays false. ApplyVariant and LoadSkin choose
        // their files from this flag, so they must come after it.
        gSleepMode = gSubscriptionPlan && gSubscriptionPlan->GroupID == startup::kSleepGroup;
        ApplyVariant();
        line = 180;
        LoadSkin();
        line = 190;
        // 0x00FF00 gives a green chunk; see BarColourSheet.
        SetProgressBarColor(prgCurrentStep, 0x00FF00u);
        line = 200;
        PatientEnable(false);
        line = 210;
        // The links' designed colours, from the look: outside the sleep variant the data-file
        // link is disabled by now, and its palette would give its faded colour.
        m_UploadDatFileRest = mainui::kLinkTeal;
        m_ManualRest = mainui::kWhite;

        line = 220;
        {
            // The blockers keep the refills from firing the lists' change handlers. Index -1
            // leaves each list with nothing selected.
            const QSignalBlocker b1(raceBox), b2(cmbUnitMeasurement);
            raceBox->clear();
            for (const char* race : {"", "Asian / Pacific Islander", "Black / African American", "White / Caucasian",
                                     "Latino / Hispanic", "Native American", "Other"})
                raceBox->addItem(QString::fromLatin1(race));
            raceBox->setCurrentIndex(-1);
            cmbUnitMeasurement->clear();
            cmbUnitMeasurement->addItem("English");
            cmbUnitMeasurement->addItem("Metric");
            cmbUnitMeasurement->setCurrentIndex(-1);
        }

        line = 230;
        // The first ten characters of the short date pattern are uppercased: "dd/MM/yyyy" is shown
        // as "DD/MM/YYYY".
        lblDOBFormat->setText(platform::FromCp1252(platform::ShortDatePattern().substr(0, 10)).toUpper());

        line = 240;
        SelectUnitsAtStart();

        line = 250;
        FillUserList();
        ReselectAtStart();

        line = 260;
        animTimer1->start();
        line = 270;
        lblSoftwareVersion->setText(platform::FromCp1252("Software Version " + m_sVersionText));
        lblSoftwareVersion->adjustSize();

        line = 280;
        // The client value is passed by reference to LatestRelease. A false result offers the
        // optional upgrade. Declining, or an upgrader that cannot be started, keeps the client
        // running.
        int32_t client = 2;
        if (!modFunc::LatestRelease(client) &&
            platform::MsgBox("There is an updated client available for download.  Would you like to update your "
                             "version?",
                             platform::vbYesNo) == platform::vbYes)
            StartUpgraderAndEnd(false);

        line = 290;
        // EndOnSignal checks this flag to choose the full close over the short one.
        m_bLoaded = true;
        DeviceWork().Polling().AllowSeveralDevicesMessage();
        m_bWarnSeveralDevices = true;
        m_reportPageSweep->start();
        // The timeout arrives through the event loop, so connecting after start still catches the
        // first tick. Each tick deletes report pages older than the page lifetime.
        connect(m_reportPageSweep, &QTimer::timeout, this,
                [] { reportpage::DeletePages(std::chrono::duration_cast<std::chrono::milliseconds>(
                         reportpage::kPageLifetime)); });
    } catch (const std::exception& e) {
        // The start-up never goes on half done: the report, then the end.
        modFunc::HandleReport(ErrorReport(ToVbError(e), "Form_Load", kObject, line),
                              modFunc::kLog | modFunc::kShow | modFunc::kEnd);
    }
}

// The locale values are logged as one entry and kept in members for CreateSettings; the short date
// also goes to the global format.
void frmMain::LogComputerSettings() {
    using namespace platform;
    startup::ComputerSettings s;
    s.windowsText = SystemVersionText();
    s.language = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_SENGLANGUAGE);
    s.country = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_SENGCOUNTRY);
    s.shortDate = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_SSHORTDATE);
    gShortDateFormat = s.shortDate;
    s.timePattern = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_STIMEFORMAT);
    s.thousands = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_STHOUSAND);
    s.decimal = modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL);
    s.units = startup::UnitsForMeasure(modFunc::GetLocale(LOCALE_USER_DEFAULT, LOCALE_IMEASURE));
    m_sWindowsText = s.windowsText;
    m_sLanguage = s.language;
    m_sCountry = s.country;
    m_sDateFormat = s.shortDate;
    m_sTimeFormat = s.timePattern;
    m_sUnits = s.units;
    modFunc::WriteLog(startup::ComputerSettingsEntry(s));
}

void frmMain::ApplyVariant() {
    const startup::Variant v = startup::VariantFor(gSleepMode);
    Clock1->SetBackColor(v.clockBackColor);
    // The picture files are chosen by variant. A null entry leaves that button's picture as it is.
    const std::pair<mainui::PictureButton*, const char*> pictures[] = {
        {cmdDeletePatient, v.pictures[0]}, {cmdSavePatient, v.pictures[1]}, {cmdAction, v.pictures[2]},
        {btnDownload, v.pictures[3]},      {btnViewData, v.pictures[4]},    {cmdClose, v.closePicture}};
    for (const auto& [button, picture] : pictures) {
        if (!picture) continue;
        const std::string path = platform::AppPath() + "/" + picture;
        // A missing picture raises file-not-found with the quoted path, and Form_Load's handler
        // then reports it and ends the program.
        if (!button->LoadPicture(QString::fromStdString(path)))
            RaiseError(vbErrFileNotFound, "", ErrorDescription(vbErrFileNotFound) + ": " + platform::QuotePath(path));
    }
    // The sleep log button and the data-file link are shown and enabled together, so a hidden one
    // cannot be clicked.
    cmdSleepLog->setVisible(v.sleepLogShown);
    cmdSleepLog->setEnabled(v.sleepLogShown);
    lblUploadDatFile->setVisible(v.uploadDatFileShown);
    lblUploadDatFile->setEnabled(v.uploadDatFileShown);
}

void frmMain::LoadSkin() {
    // The skin file is chosen by the same sleep-mode variant as the pictures.
    const std::string path = platform::AppPath() + "/" + startup::VariantFor(gSleepMode).skinFile;
    QPixmap skin;
    if (!skin.load(QString::fromStdString(path)))
        RaiseError(vbErrFileNotFound, "", ErrorDescription(vbErrFileNotFound) + ": " + platform::QuotePath(path));
    m_skin = skin;
    // Asks Qt to repaint the window with the new skin.
    update();
}

void frmMain::SelectUnitsAtStart() {
    const std::string units = Setting("Units of Measurement");
    // A stored "Metric" selects metric, and any other stored value selects English. With nothing
    // stored, locale measure "1" (the US system) selects English, anything else selects metric,
    // and the choice is saved.
    if (units == "Metric") {
        ShowUnits(1);
        bEnglish = false;
    } else if (!units.empty()) {
        ShowUnits(0);
        bEnglish = true;
    } else if (modFunc::GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_IMEASURE) == "1") {
        ShowUnits(0);
        bEnglish = true;
        Save("Units of Measurement", "English");
    } else {
        ShowUnits(1);
        bEnglish = false;
        Save("Units of Measurement", "Metric");
    }
}

void frmMain::ReselectAtStart() {
    const std::string last = Setting("Last User");
    // The match is exact and made on the Cp1252-decoded name; an empty setting never matches.
    const int matched = last.empty() ? -1 : cmbUserName->findText(platform::FromCp1252(last), Qt::MatchExactly);
    if (matched >= 0 && last != kAddNew) {
        cmbUserName->setCurrentIndex(matched);
        // Already selected: the list raises no event, so the selection runs here.
        if (m_shownIndex != matched) cmbUserName_Click();
        return;
    }
    PatientSaveEnable(false);
    // Selecting index 0 when it is already current emits no change, so the handler is called
    // directly.
    if (cmbUserName->currentIndex() == 0)
        cmbUserName_Click();
    else
        cmbUserName->setCurrentIndex(0);
}

// If the upgrader cannot be started, the failure is logged and shown. An optional upgrade then
// returns and the client stays open; a required one ends with exit code 0 anyway.
void frmMain::StartUpgraderAndEnd(bool required) {
    if (!handoff::StartUpgrader()) {
        modFunc::WriteLog("The upgrader could not be started");
        platform::MsgBox("The Movanta Client Upgrader could not be started.", platform::vbExclamation);
        if (!required) return;
    }
    platform::EndProgram(0);
}

void frmMain::RaiseFromAnotherStart() {
    // The front window is chosen in order: the active modal window, then this window if visible,
    // then the sign-in window if visible. If none is found, nothing is raised.
    QWidget* front = QApplication::activeModalWidget();
    if (!front) front = isVisible() ? this : nullptr;
    if (!front) {
        if (frmLogin* login = LoginWindow(); login && login->isVisible()) front = login;
    }
    if (!front) return;
    // A minimized window is restored first, since raising alone leaves it minimized.
    if (front->isMinimized()) front->showNormal();
    front->raise();
    front->activateWindow();
}

bool frmMain::CloseSequence() {
    int line = 0;
    try {
        line = 10;
        if (cmdSavePatient->isEnabled()) {
            // No closes without saving, also edits the save would refuse.
            if (platform::MsgBox(SaveQuestion(), platform::vbYesNo) == platform::vbYes) {
                SavedCmbUserName = UserNameText();
                // A refused save keeps the window open with nothing else changed: the
                // entry to come back to is not used, and must not steer a later choice.
                if (!SaveUser()) {
                    SavedCmbUserName.clear();
                    return false;
                }
            }
        }
        line = 20;
        // Only now that the close goes on is a running device operation told to stop.
        objInitialize.reset();
        gAbortFlag = 1;
        FinishClose(line);
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "cmdClose_Click", kObject, line),
                              modFunc::kLog | modFunc::kShow);
        // An exception keeps the window open after it is logged and shown.
        return false;
    }
    platform::EndProgram(0);
}

// The line is passed by reference so the caller's report names the step that failed.
void frmMain::FinishClose(int& line) {
    line = 30;
    const std::string entry = UserNameText();
    if (entry != kAddNew) Save("Last User", entry);
    line = 40;
    // Index 1 is saved as Metric, and any other index, including -1, is saved as English.
    Save("Units of Measurement", cmbUnitMeasurement->currentIndex() == 1 ? "Metric" : "English");
    line = 50;
    std::error_code ec;
    // The error_code overload does not throw, so a script that is already gone is no error.
    std::filesystem::remove(platform::AppPath() + "/" + handoff::kUpdateScript, ec);
    reportpage::DeletePages();
    line = 60;
    modFunc::WriteLog("Movanta Client closed");
    m_bClosing = true;
}

// The exit code is 128 plus the signal number: SIGTERM (15) ends with 143.
void frmMain::EndOnSignal(int signo) {
    // No one is there to answer a question: unsaved edits of the user shown are dropped.
    m_bClosing = true;
    objInitialize.reset();
    gAbortFlag = 1;
    // The timers are stopped first, so no polling or flashing tick runs during the close.
    animTimer1->stop();
    tmrFlashingText->stop();
    int line = 0;
    try {
        line = 10;
        // The exchange windows only ever hold the link they were lent on this port.
        if (m_device) DeviceWork().CloseMainPort();
        line = 20;
        if (m_bLoaded) {
            FinishClose(line);
        } else {
            // Still starting (the sign-in may be open): no user or units chosen to keep.
            reportpage::DeletePages();
            modFunc::WriteLog("Movanta Client closed");
        }
    } catch (const std::exception& e) {
        // Report pages are deleted even after a failure. The error is only logged, because no one
        // is there to see a message.
        reportpage::DeletePages();
        modFunc::HandleReport(ErrorReport(ToVbError(e), "EndOnSignal", kObject, line), modFunc::kLog);
    }
    platform::EndProgram(128 + signo);
}

