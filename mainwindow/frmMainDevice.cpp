// The main window's device work: the polling of the attached monitor and the user data
// offered to it. The device link's windows fill these in; until then the polling finds
// nothing to do and the action buttons stay disabled.
#include "mainwindow/frmMain.h"

void frmMain::PollDevices() {}

void frmMain::SendBioData() {}
