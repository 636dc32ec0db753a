// MovantaClient: the main window is the start-up window and drives the whole run.
#include <QApplication>

#include "mainwindow/frmMain.h"
#include "platform/ProgramFolder.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);  // the close sequence ends the program
    platform::SetAppTitle("MovantaClient");
    frmMain window;
    window.Form_Load();
    window.show();
    return app.exec();
}
