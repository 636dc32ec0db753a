// MovantaClient: the main window is the start-up window and drives the whole run.
#include <fontconfig/fontconfig.h>

#include <QApplication>

#include "mainwindow/StartupWarmUp.h"
#include "mainwindow/frmMain.h"
#include "platform/Config.h"
#include "platform/ProcessGuard.h"
#include "platform/ProgramFolder.h"
#include "platform/QtDialogs.h"

int main(int argc, char** argv) {
    // The process holds the password and patients' data: no core dump of it.
    platform::DisableCoreDumps();
    // The program's path before anything can replace the executable.
    platform::AppPath();
    // The font configuration (dozens of files) is read while the application object is
    // set up: the first text of the sign-in window needs it, and Qt's own FcInit then finds
    // it loaded. This thread must not touch Qt: the first thread that does becomes Qt's
    // main thread.
    startup::BesideThread fontSetUp([] { FcInit(); });
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the close sequence ends the program
    startup::BeginWarmUp(fontSetUp);
    platform::UseQtDialogs();
    platform::SetAppTitle("MovantaClient");
    const bool configured = platform::CheckConfigAtStart();
    fontSetUp.Join();
    if (!configured) {
        startup::EndWarmUp();
        return 1;
    }
    // The sign-in window comes first: the main window's controls are built while it waits.
    frmMain window(nullptr, frmMain::Controls::DuringSignIn);
    // A logout or kill ends the run as a close does, also during the sign-in.
    platform::TerminationNotifier termination;
    QObject::connect(&termination, &platform::TerminationNotifier::terminationRequested, &window,
                     &frmMain::EndOnSignal);
    window.Form_Load();
    window.show();
    const int code = app.exec();
    startup::EndWarmUp();
    return code;
}
