/*
 * Drives the attached monitor from the main window. Each polling tick scans the bridge ports and
 * lets DevicePolling decide what the tick does. With no device or several, the display is reset. A
 * first read runs the modal status exchange, ties the device to a user, offers firmware and starts
 * the calibration read. A ready tick applies the widget-free control rules. Three timers tick the
 * user-record, calibration-read and standard-write machines, each behind its own reentry guard,
 * and each machine's end closes comUART and lets the polling run again. Every link built here
 * drives the one comUART control, and the first read's progress travels through globals such as
 * gComPort, gDeviceStatusRead, gStatusReplyOK and gFirmwareUpdateConfirmed.
 */
#include "mainwindow/MainDeviceWork.h"

#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>
#include <cmath>

#include "account/Calibration.h"
#include "account/ClickLabel.h"
#include "account/ModalWindow.h"
#include "account/Session.h"
#include "account/frmLogin.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "device/CP210x.h"
#include "device/DataFile.h"
#include "device/DeviceState.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "device/frmCmd42ReportStatus.h"
#include "mainwindow/CalibrationMachines.h"
#include "mainwindow/DeviceStatusRead.h"
#include "mainwindow/DeviceUserRecord.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/frmCalibration.h"
#include "mainwindow/frmMain.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/Shell.h"
#include "platform/Time.h"

using exchange::StepOutcome;
using exchange::StepState;
using platform::FromCp1252;
using platform::ToCp1252;

namespace mainwindow {

namespace {

// The object name every error report from this code carries.
const char* const kObject = "Form frmMain";
// The user entry that stands for no saved user. A selection equal to it gets no calibration read
// after the user record and no download button after a standard write.
const char* const kAddNew = "Add New...";
const char* const kReady = "Device plugged in and ready for use.";
const char* const kPlugIn = "Plug in your Device.";

// Windows colour values (0x00BBGGRR).
constexpr uint32_t kWhiteColour = 0x00FFFFFFu;
constexpr uint32_t kBatteryRed = 0x000707B5u;  // RGB (181, 7, 7)

// Converts the exception to a VbError report and only logs it; nothing is shown to the user.
void LogFailure(const std::exception& e, const char* procedure, int line) {
    modFunc::HandleReport(ErrorReport(ToVbError(e), procedure, kObject, line), modFunc::kLog);
}

// Without a session the service calls get an empty token.
std::string Token() { return gSession ? gSession->SessionToken : std::string(); }

// Runs one step of a tick; a step that fails is logged and skipped.
template <typename Step>
void Guarded(const char* what, int line, Step&& step) {
    // Only std::exception is caught, so the tick goes on with its next step; anything else
    // propagates to the caller.
    try {
        step();
    } catch (const std::exception& e) {
        LogFailure(e, what, line);
    }
}

void SetLabelText(QLabel* label, const std::string& text) { SetRuntimeText(label, text); }

}  // namespace

// The text arrives in code page 1252 and is converted for Qt. A wrapping label only grows: if it
// is 20 pixels high and its text needs 40 at its width, it becomes 40 high, and a shorter text
// later leaves it at 40.
void SetRuntimeText(QLabel* label, const std::string& text) {
    label->setText(FromCp1252(text));
    if (label->wordWrap()) {
        const int needed = label->heightForWidth(label->width());
        if (needed > label->height()) label->resize(label->width(), needed);
    } else {
        label->adjustSize();
    }
}

const char* const MainDeviceWork::kFirmwareQuestion =
    "There is newer firmware for this unit.  Would you like to download and install it?";

// The timers are parented to the window and created stopped. Each one starts only when its machine
// exists, at 1 ms for the user record and 10 ms for both calibration machines.
MainDeviceWork::MainDeviceWork(frmMain& window) : QObject(&window), w_(window) {
    auto timer = [this](QTimer*& t, const char* name, int interval) {
        t = new QTimer(&w_);
        t->setObjectName(name);
        t->setInterval(interval);
    };
    timer(tmrUpdateDataWork, "tmrUpdateDataWork", 1);
    timer(tmrCalibrate, "tmrCalibrate", 10);
    timer(tmrSendStandardCal, "tmrSendStandardCal", 10);
    connect(tmrUpdateDataWork, &QTimer::timeout, this, &MainDeviceWork::tmrUpdateDataWork_Timer);
    connect(tmrCalibrate, &QTimer::timeout, this, &MainDeviceWork::tmrCalibrate_Timer);
    connect(tmrSendStandardCal, &QTimer::timeout, this, &MainDeviceWork::tmrSendStandardCal_Timer);
    // comUART_ is registered as the main serial control for as long as this object lives.
    SetMainSerialControl(&comUART_);
}

// The timers stop first so that no machine ticks on a closing port. The registration is cleared
// only if it still points here, which leaves a later registration in place.
MainDeviceWork::~MainDeviceWork() {
    tmrUpdateDataWork->stop();
    tmrCalibrate->stop();
    tmrSendStandardCal->stop();
    if (MainSerialControl() == &comUART_) SetMainSerialControl(nullptr);
    CloseMainPort();
}

// ---- For the actions -----------------------------------------------------------------------

bool MainDeviceWork::DeviceReady() const {
    // True only with exactly one port in the last scan, a first read that happened and was
    // answered, and a known device port (above 0).
    return oneDevice_ && gDeviceStatusRead && gStatusReplyOK && w_.m_iDevicePort > 0;
}

bool MainDeviceWork::PortBusy() const {
    // Any running machine counts as busy even while its port is momentarily closed, so an action
    // cannot start between two of its steps.
    return comUART_.PortOpen() || tmrUpdateDataWork->isActive() || tmrCalibrate->isActive() ||
           tmrSendStandardCal->isActive();
}

// Each link built here drives the same comUART_ control, so at most one port is open at a time,
// whichever link opened it.
std::shared_ptr<UARTComm> MainDeviceWork::NewDeviceLink(int32_t port) {
    auto link = std::make_shared<UARTComm>();
    link->SetComControl(&comUART_);
    link->SetPort(port);
    link->SetPortSettings();
    return link;
}

void MainDeviceWork::CloseMainPort() {
    try {
        if (comUART_.PortOpen()) comUART_.SetPortOpen(false);
    } catch (...) {
        // A port that does not close is closed again by its next open.
    }
}

// The window's current link is reused. DoReportStatus and RefreshStatus replace it with a link on
// their own port, so later operations use the port of the last read.
std::shared_ptr<UARTComm> MainDeviceWork::DeviceLink() {
    if (!w_.m_UART) w_.m_UART = NewDeviceLink(w_.m_iDevicePort);
    return w_.m_UART;
}

bool MainDeviceWork::UserDataRunning() const { return tmrUpdateDataWork->isActive(); }

// ---- The polling ---------------------------------------------------------------------------

void MainDeviceWork::Poll() {
    // The sign-in window keeps the screen to itself.
    if (frmLogin* login = LoginWindow(); login && login->isVisible()) {
        // If the sign-in window refuses to hide, the whole tick is skipped.
        login->hide();
        if (login->isVisible()) return;
    }
    gDevicePortCount = 0;
    // A device operation owns the port.
    if (PortBusy()) return;

    std::vector<std::string> ports;
    // A failed scan is logged and leaves the list empty, so the tick is decided on no ports.
    Guarded("animTimer1_Timer", 10, [&] { ports = ScanBridgePorts(RegistryPortMap()); });
    const PollTick tick = polling_.Decide(ports);
    // Set from the raw scan, whatever step the tick takes.
    oneDevice_ = ports.size() == 1;
    w_.m_bWarnSeveralDevices = polling_.WarnSeveralDevices();

    switch (tick.step) {
    case PollStep::NoDevice:
    case PollStep::SeveralDevices:
        // Losing the single device ends any wait for a busy line, so a new connection measures its
        // own.
        streamingSince_.reset();
        // The several-devices box appears only on the ticks the polling marks for it, not on every
        // tick.
        if (tick.showSeveralDevicesMessage) {
            platform::MsgBox("You can only have one device plugged in.  Please unplug all other Borvane devices "
                             "from your machine to continue.",
                             platform::vbExclamation);
            SetLabelText(w_.lblRedGreenLight, "Unplug all but one Device.");
        } else if (tick.step == PollStep::NoDevice) {
            SetLabelText(w_.lblRedGreenLight, kPlugIn);
        }
        ResetDisplay();
        return;
    default:
        break;
    }

    w_.imgGreenLight->show();
    w_.imgRedLight->hide();
    // An unreadable port goes through FirstRead as well, which explains the problem instead of
    // reading.
    if (tick.step == PollStep::FirstRead || tick.step == PollStep::PortUnreadable)
        FirstRead(tick);
    else
        ReadyTick(tick);
}

void MainDeviceWork::FirstRead(const PollTick& tick) {
    w_.tmrFlashingText->start();
    SetLabelText(w_.lblRedGreenLight, "Device plugged in (do not remove).");

    if (tick.step == PollStep::PortUnreadable) {
        if (platform::MsgBox("Your device is connected to a COM port that the software cannot read.\r\n\r\nWould "
                             "you like to view Borvane's solution to the problem on our website?",
                             platform::vbExclamation | platform::vbYesNo) == platform::vbYes) {
            // The FAQ page is opened on the maker's configured host; if no browser starts, the
            // user is told so.
            if (!platform::Shell().Open("http://" + platform::Config::Get().MakerSiteHost() + "/faqs/comport"))
                platform::MsgBox("Unable to start Web browser !", platform::vbOKOnly);
        }
        SetLabelText(w_.lblRedGreenLight, kPlugIn);
        ResetDisplay();
        return;
    }

    // Fresh initialize and status objects on each first read mean nothing from a previous device
    // survives into this one.
    w_.objInitialize = std::make_shared<clsInitialize>();
    w_.m_objReportStatus = std::make_shared<clsReportStatus>();
    frmMain::SetProgressBackColor(w_.batteryBar, kWhiteColour);
    frmMain::SetProgressBarColor(w_.batteryBar, kBatteryRed);
    SetLabelText(w_.lblCurrentStep, "Current Step: Report Status");
    if (!DoReportStatus()) {
        // The display and the flashing text stay as they are, and the flag is cleared so each busy
        // read sets it anew.
        if (statusLineBusy_) {
            // Still plugged in and busy: the next tick reads again.
            statusLineBusy_ = false;
            return;
        }
        SetLabelText(w_.lblRedGreenLight, kPlugIn);
        ResetDisplay();
        return;
    }
    w_.prgCurrentStep->setValue(0);
    SetLabelText(w_.lblCurrentStep, "Current Step: Idle");
    gDeviceStatusRead = true;
    // The actions that follow need the device's port before anything else.
    w_.m_iDevicePort = static_cast<int16_t>(gComPort);
    // The port is closed before the hook runs, so an action it starts can open it itself.
    CloseMainPort();
    if (afterFirstRead) {
        bool took = false;
        // A hook that throws is logged and counts as not having taken the device, so the tick goes
        // on to the firmware offer.
        Guarded("animTimer1_Timer", 70, [&] { took = afterFirstRead(); });
        if (took) return;
    }

    Guarded("animTimer1_Timer", 90, [&] { OfferFirmware(); });
    w_.m_iDevicePort = static_cast<int16_t>(gComPort);
    // A confirmed update takes the device: the action button stays off and no calibration read
    // starts.
    if (gFirmwareUpdateConfirmed) return;

    w_.cmdAction->setEnabled(true);
    w_.lblCalibrationValues->setVisible(gCustomCalibration);
    // From here the device's port lives only in m_iDevicePort, which DeviceLink uses for the next
    // link.
    gComPort = 0;
    StartCalibrationRead();
}

void MainDeviceWork::OfferFirmware() {
    int32_t kind = FirmwareReleaseKind(gDeviceType);
    // A device already on the latest release for its family gets no question.
    if (modFunc::LatestRelease(kind)) return;
    if (platform::MsgBox(kFirmwareQuestion, platform::vbYesNo) != platform::vbYes) {
        // Declining leaves the Update Firmware link visible, so the update can be started later.
        w_.lblUpdateFirmware->show();
        return;
    }
    if (offerFirmwareUpdate)
        offerFirmwareUpdate();
    else
        emit w_.firmwareUpdateRequested();
    // If the handler or signal did not confirm the update, the link is shown as after a decline.
    if (!gFirmwareUpdateConfirmed) w_.lblUpdateFirmware->show();
}

void MainDeviceWork::StartCalibrationRead() {
    // The interval is reset because the timer may have been set differently by an earlier run.
    tmrCalibrate->setInterval(10);
    if (tmrUpdateDataWork->isActive()) {
        // The read follows the end of the user record's write.
        m_bCalibrateAfterUserData = true;
        return;
    }
    // The read starts only when the selected user is the device's own subject, compared as code
    // page 1252 bytes with the trimmed subject.
    if (ToCp1252(w_.cmbUserName->currentText()) != m_sDeviceSubject) return;
    calibrateLink_ = DeviceLink();
    calibrateRead_ = std::make_unique<CalibrationReadMachine>(*calibrateLink_);
    m_bCalibrateAfterUserData = false;
    tmrCalibrate->start();
}

void MainDeviceWork::ReadyTick(const PollTick& tick) {
    // Only the controls change here; the green light stays as Poll set it.
    if (tick.step == PollStep::ReadFailed) {
        w_.tmrFlashingText->stop();
        SetLabelText(w_.lblRedGreenLight, "Please plug in your device.");
        w_.lblRedGreenLight->show();
        w_.btnDownload->setEnabled(false);
        w_.cmdAction->setEnabled(false);
        w_.lblCalibrationValues->hide();
        return;
    }
    SetLabelText(w_.lblRedGreenLight, kReady);
    w_.lblRedGreenLight->show();
    w_.tmrFlashingText->stop();
    const ReadyControls c = ReadyTickControls(ToCp1252(w_.cmbUserName->currentText()), w_.bUploading,
                                              w_.bInitializing, gCustomCalibration);
    w_.btnDownload->setEnabled(c.download);
    w_.cmdAction->setEnabled(c.action);
    w_.lblCalibrationValues->setVisible(c.calibrationLink);
    // Registering and refreshing are guarded separately, so a failed registration still lets the
    // status refresh run.
    if (tick.registerDevice) Guarded("animTimer1_Timer", 85, [&] { RegisterDevice(); });
    if (tick.refreshStatus) Guarded("animTimer1_Timer", 87, [&] { RefreshStatus(); });
    // A firmware update confirmed while the port was lent starts now that it is free.
    w_.RunPendingFirmwareUpdate();
}

void MainDeviceWork::RegisterDevice() {
    const std::string serial = modFunc::ReadDeviceSerial();
    if (serial.empty()) return;
    const std::string caption = ToCp1252(w_.lblFirmwareVersion->text());
    // The firmware sent is the caption's last 8 characters. For example, the caption "Firmware
    // Version 12.34.56" has 25 characters, and substr(17) gives "12.34.56"; a caption of 8
    // characters or fewer is sent whole.
    const std::string firmware = caption.size() > 8 ? caption.substr(caption.size() - 8) : caption;
    Device::CreateDevice(Token(), serial, firmware, "");
}

void MainDeviceWork::RefreshStatus() {
    // The window's link is replaced by one on the device's port, so later DeviceLink calls reuse
    // it.
    w_.m_UART = NewDeviceLink(w_.m_iDevicePort);
    frmCmd42ReportStatus status(&w_);
    try {
        status.SetobjUARTComm(w_.m_UART.get());
        status.ShowModal();
        // Only a reply that is a full status record for this device type updates the battery, and
        // it does so in refresh mode.
        if (status.bolSuccess() && StatusRecordHolds(status.strResult(), gDeviceType)) {
            clsReportStatus fresh;
            fresh.ProcessReportData(status.strResult());
            ShowBattery(BatteryVoltage(fresh.BatteryLevel), true);
        }
    } catch (...) {
        // The window is unloaded and the port closed on failure too; the rethrow reaches Guarded,
        // which logs it.
        status.Unload();
        CloseMainPort();
        throw;
    }
    status.Unload();
    CloseMainPort();
}

void MainDeviceWork::ResetDisplay() {
    w_.imgGreenLight->hide();
    w_.imgRedLight->show();
    w_.lblRedGreenLight->show();
    w_.tmrFlashingText->stop();
    w_.btnDownload->setEnabled(false);
    w_.cmdAction->setEnabled(false);
    w_.lblCalibrationValues->hide();
    w_.batteryBar->setValue(0);
    SetLabelText(w_.lblBatteryVoltage, "Battery Charge  ");
    SetLabelText(w_.lblFirmwareVersion, "Firmware Version ");
    SetLabelText(w_.lblSerialNumber, "Serial No. ");
    w_.lblUpdateFirmware->hide();
    w_.prgCurrentStep->setValue(0);
    // With the device gone, a firmware update that was waiting for the port is dropped along with
    // its confirmation.
    if (w_.m_bFirmwareUpdatePending) {
        w_.m_bFirmwareUpdatePending = false;
        gFirmwareUpdateConfirmed = false;
    }
}

// ---- The status read -----------------------------------------------------------------------

void MainDeviceWork::ShowBattery(double volts, bool refresh) {
    const float bar = BatteryBarValue(volts, refresh);
    // nearbyint rounds in the current mode, which is to the nearest even by default: 72.5 gives 72
    // and 73.5 gives 74.
    w_.batteryBar->setValue(static_cast<int>(std::nearbyint(bar)));
    SetLabelText(w_.lblBatteryVoltage, BatteryChargeText(bar));
}

bool MainDeviceWork::DoReportStatus() {
    // Records how far the read got, so a logged failure names its stage.
    int line = 0;
    std::unique_ptr<frmCmd42ReportStatus> window;
    try {
        line = 10;
        // The port is closed before the new link so that the status exchange opens it fresh.
        CloseMainPort();
        gAbortFlag = 0;
        line = 20;
        // The first read's link is on the scanned port gComPort, not yet on m_iDevicePort.
        w_.m_UART = NewDeviceLink(gComPort);
        line = 25;
        // A port that cannot be opened has already been reported and the read marked as failed.
        if (!OpenStatusPort()) return false;
        line = 30;
        window = std::make_unique<frmCmd42ReportStatus>(&w_);
        window->SetobjUARTComm(w_.m_UART.get());
        window->ShowModal();
        if (!window->bolSuccess()) {
            line = 40;
            const bool lineBusy = window->LineBusy();
            window->Unload();
            CloseMainPort();
            // A busy line counts as streaming only while the time a whole recording needs has not
            // yet passed. After that, it is reported as an error.
            if (lineBusy && StillStreaming(*w_.m_UART)) {
                // The monitor still streams what a client before this one asked for (a run
                // that was killed in a download): nothing was asked of it, and the next
                // polling tick reads again.
                modFunc::WriteLog("Report Status: the device is still sending; its status is read again");
                statusLineBusy_ = true;
                return false;
            }
            // Marked as read even though it failed, as OpenStatusPort does, so that the next ticks
            // do not ask again; gStatusReplyOK is left unchanged here.
            gDeviceStatusRead = true;
            platform::MsgBox("There was an error communicating with the device.  Please unplug and retry.",
                             platform::vbCritical, "Report Status");
            return false;
        }
        line = 50;
        clsReportStatus& status = *w_.m_objReportStatus;
        // The layout check comes first, so ProcessReportData only sees a reply shaped like a
        // status record.
        if (!StatusRecordHolds(window->strResult(), gDeviceType) || !status.ProcessReportData(window->strResult())) {
            // A reply that is no status record (not hex, short) is no status: nothing is
            // asked from it.
            modFunc::WriteLog("Report Status: the reply is not a status record");
            window->Unload();
            CloseMainPort();
            gDeviceStatusRead = true;
            gStatusReplyOK = false;
            platform::MsgBox("There was an error communicating with the device.  Please unplug and retry.",
                             platform::vbCritical, "Report Status");
            return false;
        }
        // A good reply ends any busy-line window, so a later busy line is timed from its own first
        // read.
        streamingSince_.reset();
        line = 60;
        const std::string serial = modFunc::ReadDeviceSerial();
        SetLabelText(w_.lblSerialNumber, "Serial No. " + serial);
        line = 70;
        ShowBattery(BatteryVoltage(status.BatteryLevel), false);
        line = 80;
        SetLabelText(w_.lblFirmwareVersion,
                     "Firmware Version " +
                         FirmwareVersionText(status.ReleaseNumber, status.ReleaseNumber2, status.ReleaseNumber3));
        // The release numbers are narrowed to 16 bits for the global triple that the firmware
        // check and the user-record rules read.
        gDeviceRelease = ReleaseTriple{static_cast<int16_t>(status.ReleaseNumber),
                                       static_cast<int16_t>(status.ReleaseNumber2),
                                       static_cast<int16_t>(status.ReleaseNumber3)};
        line = 90;
        {
            const std::string& s = status.SubjectName;
            const size_t first = s.find_first_not_of(' ');
            // Leading and trailing spaces are trimmed. For example, in "  ab  " the first
            // non-space is at 2 and the last at 3, so substr(2, 2) is "ab". A subject of only
            // spaces, or an empty one, becomes "".
            m_sDeviceSubject = first == std::string::npos ? "" : s.substr(first, s.find_last_not_of(' ') - first + 1);
        }
        line = 100;
        // The reset count is read on the same open link before it closes.
        ReportResetCount(*w_.m_UART, serial);
        line = 110;
        // Associate may select a user, and that selection sends the user's data to the device.
        Associate(status);
        line = 120;
        window->Unload();
        // The link's own close also closes its control, and CloseMainPort then covers comUART
        // itself.
        CloseLinkPort(*w_.m_UART);
        CloseMainPort();
        return true;
    } catch (const std::exception& e) {
        // The read counts as not done: the next tick reads again.
        LogFailure(e, "DoReportStatus", line);
        if (window) window->Unload();
        CloseMainPort();
        return false;
    }
}

bool MainDeviceWork::StillStreaming(const UARTComm& link) {
    // Only a family with a record layout keeps a recording to stream; a download streams
    // it whole at most, at the line's speed (10 bits a byte).
    if (frmCmd42ReportStatus::CompletionLength(gDeviceType) == 0) return false;
    // A link that reports no rate (0 or less) is treated as 115200 baud.
    const int64_t baud = link.BaudRate() > 0 ? link.BaudRate() : 115200;
    // The window is in milliseconds, 10 bits per byte. For example, if the largest memory were
    // 1,000,000 bytes, at 115200 baud it would be 10,000,000,000 / 115200 = 86805 ms, about 87
    // seconds.
    const uint32_t longest = static_cast<uint32_t>(kLargestMonitorMemoryBytes * 10 * 1000 / baud);
    const uint32_t now = platform::GetTickCount();
    // The window starts at the first busy read of the connection and is cleared by a good reply or
    // by losing the device.
    if (!streamingSince_) streamingSince_ = now;
    return platform::TicksSince(*streamingSince_) <= longest;
}

bool MainDeviceWork::OpenStatusPort() {
    // Only a port the link's settings reached (a refused number leaves the last one).
    if (comUART_.CommPort() != gComPort || comUART_.PortOpen()) return true;
    try {
        comUART_.SetPortOpen(true);
        return true;
    } catch (const VbError& e) {
        // Why it cannot be opened, said once: the read counts as failed until the monitor
        // is unplugged, so the next ticks neither read nor report again.
        modFunc::HandleReport(ErrorReport(e, "DoReportStatus", kObject, 25), modFunc::kLog | modFunc::kShow);
        // The window's status reply flag is cleared as well, so the actions that need a ready
        // device stay off.
        CloseMainPort();
        gDeviceStatusRead = true;
        gStatusReplyOK = false;
        return false;
    }
}

void MainDeviceWork::ReportResetCount(UARTComm& link, const std::string& serial) {
    // The reply is read after a fixed 1000 ms pause, and the calling thread waits through it.
    link.SendHexDataAsBinary(ResetCountCommand(gDeviceType));
    platform::Sleep(1000);
    const int32_t resets = ResetCountFromReply(link.ReadBinaryDataAsHex());
    Device::CreateDeviceReset(Token(), serial, resets);
}

void MainDeviceWork::Associate(const clsReportStatus& status) {
    std::vector<std::string> entries;
    // The entries are compared in code page 1252, the same way the subject is.
    for (int i = 0; i < w_.cmbUserName->count(); ++i) entries.push_back(ToCp1252(w_.cmbUserName->itemText(i)));
    const Association a = AssociateDevice(m_sDeviceSubject, entries);
    switch (a.kind) {
    case AssociationKind::NotInitialized:
        platform::MsgBox("This device is not initialized.  You must initialize prior to using the device");
        return;
    case AssociationKind::Found:
        if (w_.cmbUserName->currentIndex() != a.index)
            w_.cmbUserName->setCurrentIndex(a.index);  // the selection sends the user's data
        else
            SendBioData();
        return;
    case AssociationKind::NotFound:
        break;
    }
    if (platform::MsgBox("This device is not associated with this account.  Create a new user based on unit's "
                         "loaded data?",
                         platform::vbYesNo) != platform::vbYes)
        return;
    // Index 1 of the unit box means metric.
    const bool metric = w_.cmbUnitMeasurement->currentIndex() == 1;
    const NewUserFromDevice u = NewUserFromStatus(status, m_sDeviceSubject, metric);
    // The last entry is the one used to add a user. Setting the same index emits no change, so the
    // click handler is called directly; either way it runs once.
    const int addNew = w_.cmbUserName->count() - 1;
    if (w_.cmbUserName->currentIndex() != addNew)
        w_.cmbUserName->setCurrentIndex(addNew);
    else
        w_.cmbUserName_Click();
    w_.optMale->setChecked(u.male);
    w_.optFemale->setChecked(!u.male);
    w_.txtLastName->setText(FromCp1252(u.lastName));
    w_.txtFirstName->setText(FromCp1252(u.firstName));
    w_.txtEmergencyContact->setText(FromCp1252(u.emergencyContact));
    // Setting the text does not fire the focus-loss handler, so it is called here.
    w_.txtEmergencyContact_LostFocus();
    // A race index the box does not hold falls back to the first entry.
    w_.raceBox->setCurrentIndex(u.raceIndex >= 0 && u.raceIndex < w_.raceBox->count() ? u.raceIndex : 0);
    w_.txtWeight->setText(FromCp1252(u.weight));
    w_.txtSubjectHeight->setText(FromCp1252(u.height));
    gUserHeight = u.userHeight;
    // An invalid date leaves the field empty rather than showing a made-up date.
    w_.txtDateOfBirth->setText(u.dateOfBirth.isValid() ? FromCp1252(platform::ShortDateText(u.dateOfBirth))
                                                       : QString());
    w_.SaveUser();
}

// ---- The device user record ------------------------------------------------------------------

void MainDeviceWork::SendBioData() {
    // With no status read yet, there is nothing to compare the user against.
    if (!w_.m_objReportStatus) return;
    DeviceUserFields f;
    f.firstName = ToCp1252(w_.txtFirstName->text());
    f.lastName = ToCp1252(w_.txtLastName->text());
    f.dateOfBirth = ToCp1252(w_.txtDateOfBirth->text());
    // Nothing is written when the device already holds this user's names and date of birth, as
    // DeviceHoldsUser decides from the status record and release.
    if (!DeviceHoldsUser(gDeviceRelease, *w_.m_objReportStatus, f)) return;
    // The monitor keeps the names in the code page: names it cannot hold unchanged
    // are never written to it.
    if (!w_.ShownNamesFitCodePage()) return;
    UpdateBioMetricData();
}

void MainDeviceWork::UpdateBioMetricData() {
    DeviceUserFields f;
    f.firstName = ToCp1252(w_.txtFirstName->text());
    f.lastName = ToCp1252(w_.txtLastName->text());
    f.dateOfBirth = ToCp1252(w_.txtDateOfBirth->text());
    f.weight = ToCp1252(w_.txtWeight->text());
    f.height = ToCp1252(w_.txtSubjectHeight->text());
    f.metric = w_.cmbUnitMeasurement->currentText() == "Metric";
    f.male = w_.optMale->isChecked();
    f.female = w_.optFemale->isChecked();
    f.emergencyContact = ToCp1252(w_.txtEmergencyContact->text());
    f.raceIndex = w_.raceBox->currentIndex();
    const std::optional<std::string> record = BuildDeviceUserRecord(f, platform::Now().date());
    // Fields that do not give a record leave the device untouched.
    if (!record) return;
    // Another machine owns the port: the record waits for the next selection.
    if (tmrCalibrate->isActive() || tmrSendStandardCal->isActive()) return;
    // The machine keeps its own reference to the link, so replacing the window's link does not cut
    // it off.
    userDataLink_ = DeviceLink();
    userData_ = std::make_unique<UserDataExchange>(*userDataLink_, *record);
    tmrUpdateDataWork->setInterval(1);
    tmrUpdateDataWork->start();
}

void MainDeviceWork::tmrUpdateDataWork_Timer() {
    platform::ReentryGuard::Scope scope(userDataGuard_);
    // Ticks the guard's scope refuses, and ticks after the machine has ended, do nothing.
    if (!scope || !userData_) return;
    const StepOutcome out = userData_->Tick();
    if (out.running()) return;
    tmrUpdateDataWork->stop();
    userData_.reset();
    CloseMainPort();
    ShowDeviceReady();
    // The deferred calibration flag is used up whatever the outcome, so a failed write does not
    // start the read later.
    const bool calibrate = m_bCalibrateAfterUserData;
    m_bCalibrateAfterUserData = false;
    const std::string entry = ToCp1252(w_.cmbUserName->currentText());
    // The read follows only a successful write for a saved user, and only when no firmware update
    // has taken the device.
    if (out.state == StepState::Succeeded && calibrate && entry != kAddNew && !entry.empty() &&
        !gFirmwareUpdateConfirmed) {
        w_.SetPollingEnabled(false);
        // The calibration read goes on with the same link the user record used.
        calibrateLink_ = userDataLink_;
        calibrateRead_ = std::make_unique<CalibrationReadMachine>(*calibrateLink_);
        tmrCalibrate->start();
        return;
    }
    // A silent monitor: the port is closed and the polling runs again.
    if (!w_.PollingEnabled()) w_.SetPollingEnabled(true);
}

void MainDeviceWork::ShowDeviceReady() {
    w_.tmrFlashingText->stop();
    SetLabelText(w_.lblRedGreenLight, kReady);
    w_.lblRedGreenLight->show();
}

// ---- The calibration read --------------------------------------------------------------------

void MainDeviceWork::ReadyEnding() {
    tmrCalibrate->stop();
    if (calibrateLink_) CloseLinkPort(*calibrateLink_);
    CloseMainPort();
    w_.SetPollingEnabled(true);
    ShowDeviceReady();
}

void MainDeviceWork::tmrCalibrate_Timer() {
    platform::ReentryGuard::Scope scope(calibrateGuard_);
    if (!scope || !calibrateRead_) return;
    // The polling is turned off on every tick, so a window that turned it back on cannot run
    // between steps.
    w_.SetPollingEnabled(false);
    const StepOutcome out = calibrateRead_->Tick();
    if (out.running()) return;
    tmrCalibrate->stop();
    const CalibrationReadEnd end = calibrateRead_->End();
    switch (end) {
    case CalibrationReadEnd::NoData:
    case CalibrationReadEnd::NoAnswer:
        // A read with no data or no answer closes the link's port and shows the device as ready.
        ReadyEnding();
        break;
    // Missing or faulty flags close only comUART, without the ready text.
    case CalibrationReadEnd::NoFlags:
        CloseMainPort();
        w_.SetPollingEnabled(true);
        break;
    case CalibrationReadEnd::FlagErrors:
        CloseMainPort();
        platform::MsgBox(out.message, platform::vbExclamation);
        w_.SetPollingEnabled(true);
        break;
    // A timeout is shown to the user, then ends like a silent device.
    case CalibrationReadEnd::RecordTimeout:
        platform::MsgBox(out.message, platform::vbExclamation);
        ReadyEnding();
        break;
    case CalibrationReadEnd::Error:
        // A failure is logged and shown, with the machine's message as the report.
        modFunc::HandleReport(out.message, modFunc::kLog | modFunc::kShow);
        ReadyEnding();
        break;
    case CalibrationReadEnd::Segments: {
        // The calibration window gets back-calls to restart the polling, to show the device as
        // ready, and to record values on the service for the current user.
        CalibrationWindowHost host;
        host.startPolling = [this] { w_.SetPollingEnabled(true); };
        host.deviceReady = [this] { ShowDeviceReady(); };
        host.recordOnService = [](const calibration::CalibrationValues& v, const VbDate& at) {
            Calibration::CreateCalibration(Token(), gCurrentUserID, at, v.WalkSlope, v.RunSlope, v.RunIntercept,
                                           v.JogSlope, v.JogIntercept);
        };
        {
            // However the window ends, it closes the port and restarts the polling.
            frmCalibration window(*calibrateLink_, *w_.m_objReportStatus, std::move(host), &w_);
            // The block ends the window before the port is closed.
            accountui::ShowModal(window);
        }
        CloseMainPort();
        if (!w_.PollingEnabled()) w_.SetPollingEnabled(true);
        break;
    }
    case CalibrationReadEnd::Running:
        break;
    }
    // The machine is dropped after every end, so a late tick finds nothing to run.
    calibrateRead_.reset();
}

// ---- The standard calibration write ------------------------------------------------------------

void MainDeviceWork::lblCalibrationValues_Click() {
    // One port, one machine: the link waits for the calibration read or the user record.
    if (tmrCalibrate->isActive() || tmrSendStandardCal->isActive() || tmrUpdateDataWork->isActive()) return;
    // The buttons are disabled on every tick of the write that follows, and re-enabled when it
    // ends.
    if (platform::MsgBox("This will revert your calibration values back to the standard values that the device "
                         "is shipped with.  Are you sure you want to continue?",
                         platform::vbYesNo | platform::vbExclamation) != platform::vbYes)
        return;
    // Checked again after the answer, because a machine may have started while the question
    // waited.
    if (tmrCalibrate->isActive() || tmrSendStandardCal->isActive() || tmrUpdateDataWork->isActive()) return;
    w_.SetPollingEnabled(false);
    try {
        // If no link can be made, the failure is logged and the polling runs again.
        standardLink_ = DeviceLink();
    } catch (const std::exception& e) {
        LogFailure(e, "lblCalibrationValues_Click", 10);
        w_.SetPollingEnabled(true);
        return;
    }
    standardWrite_ = std::make_unique<StandardCalibrationWriteMachine>(
        *standardLink_, [](const calibration::CalibrationValues& v) {
            Calibration::CreateCalibration(Token(), gCurrentUserID, VbDate::Now(), v.WalkSlope, v.RunSlope,
                                           v.RunIntercept, v.JogSlope, v.JogIntercept);
        });
    tmrSendStandardCal->setInterval(10);
    tmrSendStandardCal->start();
}

void MainDeviceWork::tmrSendStandardCal_Timer() {
    platform::ReentryGuard::Scope scope(standardGuard_);
    if (!scope || !standardWrite_) return;
    // Disabled on every tick, because a polling tick may have enabled them between steps.
    w_.btnDownload->setEnabled(false);
    w_.cmdAction->setEnabled(false);
    const StepOutcome out = standardWrite_->Tick();
    if (out.running()) return;
    tmrSendStandardCal->stop();
    const StandardWriteEnd end = standardWrite_->End();
    // The machine is dropped before the message boxes below, so a tick arriving during one finds
    // nothing to run.
    standardWrite_.reset();
    CloseMainPort();
    const std::string entry = ToCp1252(w_.cmbUserName->currentText());
    switch (end) {
    case StandardWriteEnd::NotTaken:
        // Only the action comes back; the download stays off.
        w_.cmdAction->setEnabled(true);
        break;
    case StandardWriteEnd::Written:
        platform::MsgBox("The calibration values for this device and user have been reset.", platform::vbExclamation);
        w_.lblCalibrationValues->hide();
        // Here an empty entry still enables the download. Only "Add New..." disables it.
        w_.btnDownload->setEnabled(entry != kAddNew);
        w_.cmdAction->setEnabled(true);
        break;
    case StandardWriteEnd::TimedOut:
    case StandardWriteEnd::Running:
        // The buttons come back as they were before the write.
        platform::MsgBox(out.message, platform::vbExclamation);
        w_.btnDownload->setEnabled(entry != kAddNew && !entry.empty());
        w_.cmdAction->setEnabled(entry != kAddNew && !entry.empty());
        break;
    }
    // Whatever the write's end, the polling runs again.
    w_.SetPollingEnabled(true);
}

}  // namespace mainwindow
