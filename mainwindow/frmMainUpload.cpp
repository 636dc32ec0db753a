// The main window's side of the Upload action and of the data-file upload: the port the
// widget-free UploadAction runs against (the user's fields as shown, the serial-port
// control, the report-status window, the exchange window shown modally), the wiring of
// btnDownload and lblUploadDatFile, and the plug-in prompt's answer used by the polling.
//
// Whatever way an exchange ends, the main window comes back idle from it: the upload
// flag and the download flag cleared, the status line idle, Initialize and the
// calibration link given back, the port closed and the polling on. A recording leaves
// the monitor only through the exchange window's reset, which runs only after the
// service took every call of the upload; nothing here touches the recording.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QTimer>

#include "account/ClickLabel.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/SerialControl.h"
#include "device/UARTComm.h"
#include "device/frmCmd42ReportStatus.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/MainDeviceWork.h"
#include "runstate/MainState.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/UploadAction.h"
#include "mainwindow/frmMain.h"
#include "platform/Cp1252.h"

using platform::ToCp1252;

class frmMain::UploadWiring : public mainwindow::UploadActionPort {
public:
    explicit UploadWiring(frmMain& window) : w(window), action(*this) {}

    bool PortBusy() const override {
        if (w.bUploading || w.bInitializing) return true;
        // A polling tick reads the device; only the Upload it resumes itself goes on.
        if (w.m_animTimer1Guard.Busy() && !resuming) return true;
        if (w.DeviceWork().PortBusy()) return true;
        if (const SerialControl* comUART = MainSerialControl(); comUART && comUART->PortOpen()) return true;
        const frmDeviceCommunication* exchange = frmDeviceCommunication::Loaded();
        return exchange && (exchange->InModal() || exchange->ExchangeRunning());
    }
    bool DeviceReady() const override { return !(!w.imgRedLight->isHidden() && w.imgGreenLight->isHidden()); }
    bool UnsavedEdits() const override { return w.cmdSavePatient->isEnabled(); }
    void SaveEdits() override {
        w.SavedCmbUserName = w.UserNameText();
        w.cmdSavePatient_Click();
        // A save that ran came back to the entry and emptied it; one refused or declined
        // leaves no entry to come back to, which must not steer the next choice.
        w.SavedCmbUserName.clear();
    }
    mainwindow::UploadFields Fields() const override {
        mainwindow::UploadFields f;
        f.lastName = w.LastNameText();
        f.firstName = w.FirstNameText();
        f.race = ToCp1252(w.raceBox->currentText());
        f.dateOfBirth = w.DateOfBirthText();
        f.male = w.MaleSelected();
        f.female = w.FemaleSelected();
        f.weight = w.WeightText();
        f.height = w.HeightText();
        f.emergencyContact = ToCp1252(w.txtEmergencyContact->text());
        return f;
    }
    void CloseMainPort() override {
        w.DeviceWork().CloseMainPort();
        try {
            if (SerialControl* comUART = MainSerialControl(); comUART && comUART->PortOpen())
                comUART->SetPortOpen(false);
        } catch (...) {
            // A port that does not close is closed again by its next open.
        }
    }
    void ShowUploading() override {
        w.btnDownload->setEnabled(false);
        w.cmdAction->setEnabled(false);
        w.lblCalibrationValues->hide();
        w.tmrFlashingText->start();
        w.SetDeviceStatusText("Device plugged in (do not remove).");
        w.SetCurrentStep("Current Step: Retrieving data from Device...");
    }
    void EndUploadingLook() override {
        w.tmrFlashingText->stop();
        w.prgCurrentStep->setValue(0);
    }
    bool ReadStatus(UARTComm& link, std::string& reply) override {
        frmCmd42ReportStatus status(&w);
        status.SetobjUARTComm(&link);
        status.ShowModal();
        const bool ok = status.bolSuccess();
        if (ok) reply = status.strResult();
        status.Unload();
        return ok;
    }
    std::shared_ptr<UARTComm> NewLink() override {
        auto link = std::make_shared<UARTComm>();
        SerialControl* comUART = MainSerialControl();
        link->SetComControl(comUART ? comUART : &w.DeviceWork().comUART());
        link->SetPort(w.m_iDevicePort);
        link->SetPortSettings();
        w.m_UART = link;
        return link;
    }
    void RunDownloadExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm> link) override {
        frmDeviceCommunication* exchange = frmDeviceCommunication::Load();
        exchange->m_strReplyFromHardware.clear();
        exchange->SetobjReportStatus(std::move(status));
        exchange->SetobjUARTComm(std::move(link));
        exchange->ShowModal();
        GiveBackAfterDownload();
    }
    // The window's upload reads the file's epochs itself; the count served the checks before.
    void RunFileExchange(const std::string& path, double) override {
        frmDeviceCommunication* exchange = frmDeviceCommunication::Load();
        exchange->m_sDATFileName = path;
        exchange->tmrSendDatFile()->start();
        exchange->ShowModal();
        if (frmDeviceCommunication* still = frmDeviceCommunication::Loaded()) still->Unload();
    }
    void SetPollingEnabled(bool on) override { w.SetPollingEnabled(on); }
    void SetCurrentStep(const std::string& text) override { w.SetCurrentStep(text); }

    // Every end of a download exchange, also one that never started (a start rule that
    // failed) or one whose end kept a flag: the window is idle again, the recording
    // wherever the exchange left it.
    void GiveBackAfterDownload() {
        gDownloading = false;
        w.bUploading = false;
        w.tmrFlashingText->stop();
        w.ShowDeviceStatus();
        w.prgCurrentStep->setValue(0);
        w.SetCurrentStep("Current Step: Idle");
        w.SetInitializeEnabled(true);
        w.SetCalibrationLinkVisible(gCustomCalibration);
    }

    frmMain& w;
    mainwindow::UploadAction action;
    bool resuming = false;
};

mainwindow::UploadAction& frmMain::UploadWork() {
    if (!m_uploadWiring) m_uploadWiring = std::make_shared<UploadWiring>(*this);
    return m_uploadWiring->action;
}

void frmMain::ConnectUploadEvents() {
    connect(btnDownload, &QAbstractButton::clicked, this, &frmMain::btnDownload_Click);
    connect(lblUploadDatFile, &accountui::ClickLabel::clicked, this, &frmMain::lblUploadDatFile_Click);
    DeviceWork().afterFirstRead = [this] { return ResumeUploadAfterFirstRead(); };
}

void frmMain::btnDownload_Click() { UploadWork().btnDownload_Click(); }

void frmMain::lblUploadDatFile_Click() { UploadWork().lblUploadDatFile_Click(); }

bool frmMain::ResumeUploadAfterFirstRead() {
    if (!UploadWork().ConsumePlugInAnswer()) return false;
    // Inside the polling's tick: the port is closed again and the device's port known.
    m_uploadWiring->resuming = true;
    btnDownload_Click();
    m_uploadWiring->resuming = false;
    return true;
}
