// The main window's sleep-log button: the same print as the exchange window's button,
// from the fields as they stand; the exchange window is neither loaded nor shown.
#include "exchange/SleepLog.h"
#include "mainwindow/frmMain.h"

void frmMain::cmdSleepLog_Click() { exchange::PrintSleepLog(this); }
