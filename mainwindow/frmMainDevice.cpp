// The main window's device work: the polling of the attached monitor, its status read,
// the user data offered to it and the standard calibration link, run by MainDeviceWork.
#include "mainwindow/MainDeviceWork.h"
#include "mainwindow/frmMain.h"

void frmMain::PollDevices() { m_device->Poll(); }

void frmMain::SendBioData() { m_device->SendBioData(); }

void frmMain::lblCalibrationValues_Click() { m_device->lblCalibrationValues_Click(); }
