// The one main of every test binary: a QApplication on the offscreen platform,
// with private runtime and config folders so that no test touches the user's own.
#include <QApplication>
#include <QDir>
#include <QTemporaryDir>
#include <cstdlib>
#include <gtest/gtest.h>

#include "platform/QtDialogs.h"

int main(int argc, char** argv) {
    // ctest's ENVIRONMENT property keeps only one variable under gtest discovery: set them here.
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("QT_QPA_FONTDIR", "/usr/share/fonts/truetype", 0);
    QTemporaryDir runtime(QDir::tempPath() + "/movanta-test-XXXXXX");
    runtime.setAutoRemove(true);
    QDir(runtime.path()).mkpath("run");
    QDir(runtime.path()).mkpath("config");
    QFile::setPermissions(runtime.path() + "/run", QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    setenv("XDG_RUNTIME_DIR", (runtime.path() + "/run").toLocal8Bit().constData(), 1);
    setenv("XDG_CONFIG_HOME", (runtime.path() + "/config").toLocal8Bit().constData(), 1);
    setenv("TMPDIR", runtime.path().toLocal8Bit().constData(), 1);

    QApplication app(argc, argv);
    // The programs' own dialogs, where a test does not script them.
    platform::UseQtDialogs();
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
