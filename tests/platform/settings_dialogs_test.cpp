// The settings store when its file cannot be written, and the real file dialog's filters.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>

#include "platform/Dialogs.h"
#include "platform/Settings.h"
#include "tests/support/RealFileDialog.h"

using namespace platform;

namespace {

TEST(Settings, AWriteThatDoesNotReachTheFileIsReported) {
    const std::string app = "MovantaClientWriteTest";
    ASSERT_TRUE(SaveSetting(app, "App Settings", "Current Version", "1.0.0"));
    ASSERT_TRUE(SaveSetting(app, "App Settings", "Install Directory", "/opt/x"));
    const QString file = QString::fromStdString(SettingsFilePath(app));
    QFile saved(file);
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    const QByteArray onDisk = saved.readAll();
    saved.close();
    // A folder in the file's place: nothing can be written there, whatever the user's rights.
    ASSERT_TRUE(QFile::rename(file, file + ".saved"));
    ASSERT_TRUE(QDir().mkdir(file));
    EXPECT_FALSE(SaveSetting(app, "App Settings", "Current Version", "1.1.0"));
    EXPECT_FALSE(DeleteSetting(app, "App Settings", "Install Directory"));
    ASSERT_TRUE(QDir().rmdir(file));
    ASSERT_TRUE(QFile::rename(file + ".saved", file));
    ASSERT_TRUE(saved.open(QIODevice::ReadOnly));
    EXPECT_EQ(saved.readAll(), onDisk);
}

// The filters the real file dialog shows for the request's filter text.
QStringList FiltersShownFor(const std::string& filter) {
    FileDialogRequest r;
    r.title = "Pick";
    r.filter = filter;
    std::string chosen = "not asked";
    auto seen = movanta::test::CancelRealFileDialog([&] { chosen = ShowFileDialog(r); });
    EXPECT_TRUE(seen.seen) << "no file dialog was shown";
    EXPECT_EQ(chosen, "");  // cancelled
    return seen.nameFilters;
}

TEST(Dialogs, TheRealFileDialogShowsEachPatternOnce) {
    struct Case {
        std::string filter;
        QStringList shown;
    };
    for (const Case& c : {Case{"Movnta Client (MovantaClient)|MovantaClient", {"Movnta Client (MovantaClient)"}},
                          Case{"Data files (*.dat)|*.dat|All files (*.*)|*.*", {"Data files (*.dat)", "All files (*.*)"}},
                          Case{"Texts|*.txt;*.log", {"Texts (*.txt *.log)"}},
                          Case{"Texts (*.txt;*.log)|*.txt;*.log", {"Texts (*.txt *.log)"}}}) {
        SCOPED_TRACE(c.filter);
        EXPECT_EQ(FiltersShownFor(c.filter), c.shown);
    }
}

}  // namespace
