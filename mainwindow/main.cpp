// MovantaClient: the main window is the start-up window and drives the whole run.
#include <QApplication>

#include "mainwindow/frmMain.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"

int main(int argc, char** argv) {
    // The program's path before anything can replace the executable.
    platform::AppPath();
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the close sequence ends the program
    platform::SetAppTitle("MovantaClient");
    if (!platform::CheckConfigAtStart()) return 1;
    frmMain window;
    window.Form_Load();
    window.show();
    return app.exec();
}
