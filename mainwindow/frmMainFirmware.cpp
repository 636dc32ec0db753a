// The firmware update entry: the typed confirmation, then the flashing in the exchange
// window over the link of the last status read.
#include "account/ClickLabel.h"
#include "common/Error.h"
#include "common/Log.h"
#include "device/DeviceState.h"
#include "device/UARTComm.h"
#include "exchange/frmDeviceCommunication.h"
#include "mainwindow/DevicePolling.h"
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/frmFirmwareUpdate.h"
#include "mainwindow/frmMain.h"

bool frmMain::FirmwareEntryReady() const {
    // The first read of the one attached device is done and found it ready.
    if (gDevicePortCount != 1 || !gDeviceStatusRead || !gStatusReplyOK) return false;
    if (!m_objReportStatus || !m_UART || m_iDevicePort <= 0) return false;
    // No other device operation holds the port.
    if (bUploading || bInitializing || (m_device && m_device->PortBusy())) return false;
    const frmDeviceCommunication* w = frmDeviceCommunication::Loaded();
    return !(w && w->InModal());
}

void frmMain::lblUpdateFirmware_Click() {
    if (!FirmwareEntryReady()) return;
    if (!m_firmwareConfirmation) m_firmwareConfirmation = new frmFirmwareUpdate(this);
    if (!m_firmwareConfirmation->Confirm()) return;
    btnDownload->setEnabled(false);
    cmdAction->setEnabled(false);
    lblCalibrationValues->hide();
    lblUpdateFirmware->hide();
    UpdateFirmware();
}

// The device is as it was: the update may be asked for again, and the main window is as
// before it.
void frmMain::RestoreAfterFailedUpdate() {
    gFirmwareUpdateConfirmed = false;
    if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
    if (m_UART) m_UART->ClosePort();
    lblUpdateFirmware->show();
    SetCalibrationLinkVisible(gCustomCalibration);
    SetInitializeEnabled(!bUploading && !bInitializing);
    SetPollingEnabled(true);
}

bool frmMain::UpdateFirmware() {
    int line = 0;
    try {
        line = 10;
        SetPollingEnabled(false);
        tmrFlashingText->stop();
        line = 20;
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        line = 30;
        // The link of the last status read, on the window's control and the device's port.
        if (!m_UART) RaiseError(vbErrObjectNotSet, "frmMain");
        m_UART->SetComControl(&DeviceWork().comUART());
        m_UART->SetPort(m_iDevicePort);
        line = 40;
        if (!w->BeginFirmwareUpdate(m_UART, m_objReportStatus)) {
            RestoreAfterFailedUpdate();
            return false;
        }
        line = 50;
        w->ShowModal();
        return true;
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "UpdateFirmware", "Form frmMain", line),
                              modFunc::kLog | modFunc::kShow);
        RestoreAfterFailedUpdate();
        return false;
    }
}
