// The main window's side of the Initialize action: the action's port over the window's
// controls, its device work (comUART, the device's port) and the exchange window.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QRadioButton>
#include <QTimer>

#include "account/ClickLabel.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "device/frmCmd42ReportStatus.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/DevicePolling.h"
#include "mainwindow/InitializeAction.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/frmMain.h"
#include "platform/Cp1252.h"
#include "platform/Time.h"

namespace {

using mainwindow::InitFocus;

// Adapts the main window to the Initialize action's port: each member reads or sets the window's
// controls and flags, or runs one device exchange through a modal window, so the action never
// touches the controls itself.
class InitializePort : public mainwindow::InitializeActionPort {
public:
    explicit InitializePort(frmMain& w) : w_(w) {}

    bool DeviceBusy() const override { return w_.DeviceWork().PortBusy(); }
    // The save button's enabled state stands for unsaved edits to the user shown.
    bool UnsavedEdits() const override { return w_.cmdSavePatient->isEnabled(); }
    void SaveEdits() override { w_.cmdSavePatient_Click(); }
    bool ValidationFailed() const override { return w_.m_bValidationFailed; }
    mainwindow::InitializeFields Fields() const override {
        mainwindow::InitializeFields f;
        // The single & converts both names even when the last name already fails, so both fields
        // are filled; namesFit is true only when both convert exactly.
        f.namesFit = platform::ToCp1252Exact(w_.txtLastName->text(), f.lastName) &
                     platform::ToCp1252Exact(w_.txtFirstName->text(), f.firstName);
        f.height = platform::ToCp1252(w_.txtSubjectHeight->text());
        f.weight = platform::ToCp1252(w_.txtWeight->text());
        // Index 1 of the units list is metric; any other index, including -1 for no selection,
        // counts as not metric.
        f.metric = w_.cmbUnitMeasurement->currentIndex() == 1;
        f.male = w_.optMale->isChecked();
        f.female = w_.optFemale->isChecked();
        f.emergencyContact = platform::ToCp1252(w_.txtEmergencyContact->text());
        f.dateOfBirth = platform::ToCp1252(w_.txtDateOfBirth->text());
        f.raceIndex = w_.raceBox->currentIndex();
        return f;
    }
    void ShowNames(const std::string& lastName, const std::string& firstName) override {
        w_.txtLastName->setText(platform::FromCp1252(lastName));
        w_.txtFirstName->setText(platform::FromCp1252(firstName));
    }
    void Focus(InitFocus box) override {
        switch (box) {
            case InitFocus::LastName: w_.FocusSelect(w_.txtLastName); break;
            case InitFocus::Height: w_.FocusSelect(w_.txtSubjectHeight); break;
            case InitFocus::Weight: w_.FocusSelect(w_.txtWeight); break;
            case InitFocus::EmergencyContact: w_.FocusSelect(w_.txtEmergencyContact); break;
            case InitFocus::DateOfBirth: w_.FocusSelect(w_.txtDateOfBirth); break;
            // The race box is a list, so it takes the focus without any text being selected.
            case InitFocus::Race: w_.raceBox->setFocus(Qt::OtherFocusReason); break;
            case InitFocus::None: break;
        }
    }
    void CloseMainPort() override { w_.DeviceWork().CloseMainPort(); }
    void ShowDeviceBusy() override {
        w_.tmrFlashingText->start();
        w_.SetDeviceStatusText("Device plugged in (do not remove).");
    }
    // Turning on disables both device buttons and hides the calibration link; turning off restores
    // the ready status, stops the blinking and shows the calibration link again only when
    // gCustomCalibration is set.
    void SetInitializing(bool on) override {
        if (on) {
            w_.bInitializing = true;
            w_.btnDownload->setEnabled(false);
            w_.cmdAction->setEnabled(false);
            w_.lblCalibrationValues->hide();
            return;
        }
        w_.SetDeviceStatusText("Device plugged in and ready for use.");
        w_.lblRedGreenLight->show();
        w_.tmrFlashingText->stop();
        w_.bInitializing = false;
        w_.cmdAction->setEnabled(true);
        w_.lblCalibrationValues->setVisible(gCustomCalibration);
    }
    int CountBridgePorts() override {
        return static_cast<int>(mainwindow::ScanBridgePorts(mainwindow::RegistryPortMap()).size());
    }
    // The new link is made for the port recorded at the device's first read.
    std::shared_ptr<UARTComm> NewLink() override { return w_.DeviceWork().NewDeviceLink(w_.m_iDevicePort); }
    // The status window runs its exchange modally; reply is written only on success and left as it
    // was on failure.
    bool ReadStatus(UARTComm& link, std::string& reply) override {
        frmCmd42ReportStatus status(&w_);
        status.SetobjUARTComm(&link);
        status.ShowModal();
        if (!status.bolSuccess()) return false;
        reply = status.strResult();
        return true;
    }
    // The download timers and the worker are stopped and the old reply cleared before the init
    // worker starts, so that only the initialization runs. ShowModal waits until the exchange
    // ends, after which the progress bar is reset and any exchange window still loaded is
    // unloaded.
    void RunInitExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm> link,
                         std::shared_ptr<clsInitialize> values) override {
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->SetobjReportStatus(std::move(status));
        // Setting the link arms a download: the initialization keeps it from starting.
        w->SetobjUARTComm(std::move(link));
        w->tmrDownloadTamber()->stop();
        w->tmrDownloadWexa()->stop();
        w->m_strReplyFromHardware.clear();
        w->tmrWorker()->stop();
        w->SetStatus("Initializing...");
        w->SetobjInitialize(std::move(values));
        // Queued events run here, after the window has its values and before the init worker's
        // timer starts.
        platform::DoEvents();
        w->tmrInitWorker()->start();
        w->setWindowTitle(QString(46, ' ') + "Initializing Device");
        w->ShowModal();
        w_.prgCurrentStep->setValue(0);
        if (frmDeviceCommunication* left = frmDeviceCommunication::Loaded()) left->Unload();
    }
    void SetPollingEnabled(bool on) override { w_.SetPollingEnabled(on); }
    void ChangeCurrentStatus(const std::string& text) override { w_.ChangeCurrentStatus(text); }

private:
    frmMain& w_;
};

// The action with the port it talks through.
struct InitializeWork {
    explicit InitializeWork(frmMain& w) : port(w) {}
    InitializePort port;
    mainwindow::InitializeAction action{port};
};

}  // namespace

mainwindow::InitializeAction& frmMain::InitializeWork() {
    if (!m_initialize) {
        auto work = std::make_shared<::InitializeWork>(*this);
        // The aliasing shared_ptr owns the whole InitializeWork but points at its action, so the
        // port lives exactly as long as the action. It is made once, on first use.
        m_initialize = std::shared_ptr<mainwindow::InitializeAction>(work, &work->action);
    }
    return *m_initialize;
}

// After the action runs, its initialization values are kept on the window as objInitialize.
void frmMain::cmdAction_Click() {
    InitializeWork().cmdAction_Click();
    objInitialize = InitializeWork().objInitialize();
}

// For example, "Writing" becomes "Current Step: Writing".
void frmMain::ChangeCurrentStatus(const std::string& text) { SetCurrentStep("Current Step: " + text); }
