// The firmware update entry: the typed confirmation, then the flashing in the exchange
// window over the link of the last status read.
#include <QTimer>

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

bool frmMain::FirmwareDeviceReady() const {
    // The first read of the one attached device is done and found it ready.
    if (gDevicePortCount != 1 || !gDeviceStatusRead || !gStatusReplyOK) return false;
    if (!m_objReportStatus || !m_UART || m_iDevicePort <= 0) return false;
    // No upload, initialization or exchange window has the device.
    if (bUploading || bInitializing) return false;
    const frmDeviceCommunication* w = frmDeviceCommunication::Loaded();
    return !(w && w->InModal());
}

bool frmMain::FirmwareEntryReady() const {
    // Nor does the user record, the calibration read or the calibration write hold the port.
    return FirmwareDeviceReady() && !(m_device && m_device->PortBusy());
}

void frmMain::lblUpdateFirmware_Click() {
    if (m_bFirmwareUpdatePending || !FirmwareDeviceReady()) return;
    if (!m_firmwareConfirmation) m_firmwareConfirmation = new frmFirmwareUpdate(this);
    if (!m_firmwareConfirmation->Confirm()) return;
    btnDownload->setEnabled(false);
    cmdAction->setEnabled(false);
    lblCalibrationValues->hide();
    lblUpdateFirmware->hide();
    // The port is lent to one of the device's own operations: the update starts once it
    // is given back, at the polling's next ready tick.
    if (!FirmwareEntryReady()) {
        m_bFirmwareUpdatePending = true;
        return;
    }
    UpdateFirmware();
}

void frmMain::RunPendingFirmwareUpdate() {
    if (!m_bFirmwareUpdatePending) return;
    m_bFirmwareUpdatePending = false;
    // Outside the polling's tick, which the flashing would otherwise hold for its whole run.
    QTimer::singleShot(0, this, [this] {
        if (FirmwareEntryReady()) {
            UpdateFirmware();
            return;
        }
        // Something else took the device meanwhile: the update may be asked for again.
        gFirmwareUpdateConfirmed = false;
        lblUpdateFirmware->show();
    });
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
