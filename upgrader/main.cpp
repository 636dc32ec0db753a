// Movanta Client Upgrader: brings the installed client up to the latest release.
#include <QApplication>

#include "platform/Config.h"
#include "platform/QtDialogs.h"
#include "upgrader/Upgrader.h"
#include "upgrader/UpgraderWindow.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    platform::UseQtDialogs();
    if (!platform::CheckConfigAtStart()) return 1;
    upgrader::UpgraderWindow window;
    upgrader::Upgrader flow(window);
    window.Bind(&flow);
    flow.FormLoad();
    window.show();
    return app.exec();
}
