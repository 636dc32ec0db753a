// The settings store when its file cannot be written, and the real file dialog's filters
// and starting folder.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>

#include "platform/Dialogs.h"
#include "platform/QtDialogs.h"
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

struct FileStamp {
    quint64 inode = 0;
    qint64 modifiedNs = 0;
    bool operator==(const FileStamp&) const = default;
};

FileStamp StampOf(const std::string& path) {
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) return {};
    return {static_cast<quint64>(st.st_ino), static_cast<qint64>(st.st_mtim.tv_sec) * 1000000000LL + st.st_mtim.tv_nsec};
}

// A value the file already holds is not written again; anything else is.
TEST(Settings, OnlyAChangedValueIsWritten) {
    const std::string app = "MovantaClientUnchangedTest";
    const std::string binary("\x01\x02z", 3);
    struct Case {
        const char* what;
        std::string key, value;
        bool written;
    };
    const Case cases[] = {
        {"the same text", "Text", "1.0.0", false},
        {"another text", "Text", "1.0.1", true},
        {"the same bytes", "Bytes", binary, false},
        {"other bytes", "Bytes", std::string("\x01\x02y", 3), true},
        {"a new key", "New", "x", true},
    };
    const std::string file = SettingsFilePath(app);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_TRUE(SaveSetting(app, "S", "Text", "1.0.0"));
        ASSERT_TRUE(SaveSetting(app, "S", "Bytes", binary));
        ASSERT_TRUE(DeleteSetting(app, "S", "New"));
        const FileStamp before = StampOf(file);
        ASSERT_NE(before.inode, 0u);
        EXPECT_TRUE(SaveSetting(app, "S", c.key, c.value));
        EXPECT_EQ(StampOf(file) != before, c.written);
        EXPECT_EQ(GetSetting(app, "S", c.key, "none"), c.value);
    }
    // The same letters stored another way (as bytes written by another program) are
    // written again in the usual form.
    {
        QSettings other(QSettings::IniFormat, QSettings::UserScope, "MovantaClientUnchangedTest");
        other.setValue("S/Text", QByteArray("1.0.0"));
        other.sync();
    }
    const FileStamp before = StampOf(file);
    EXPECT_TRUE(SaveSetting(app, "S", "Text", "1.0.0"));
    EXPECT_NE(StampOf(file), before);
    EXPECT_EQ(QSettings(QSettings::IniFormat, QSettings::UserScope, "MovantaClientUnchangedTest").value("S/Text").metaType(),
              QMetaType::fromType<QString>());
}

// A value another program wrote in between is not taken for the one asked for.
TEST(Settings, AValueChangedOnDiskIsWrittenAgain) {
    const std::string app = "MovantaClientChangedOnDiskTest";
    ASSERT_TRUE(SaveSetting(app, "S", "Version", "1.0.0"));
    const std::string file = SettingsFilePath(app);
    // Another program replaces the file: the same size, a later time.
    std::string text;
    {
        QFile f(QString::fromStdString(file));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        text = f.readAll().toStdString();
    }
    const size_t at = text.find("1.0.0");
    ASSERT_NE(at, std::string::npos);
    text.replace(at, 5, "2.0.0");
    const std::string replacement = file + ".new";
    {
        QFile f(QString::fromStdString(replacement));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(text.data(), static_cast<qint64>(text.size()));
    }
    struct timespec later[2] = {{0, UTIME_OMIT}, {0, 0}};
    later[1].tv_sec = ::time(nullptr) + 5;
    ASSERT_EQ(::utimensat(AT_FDCWD, replacement.c_str(), later, 0), 0);
    ASSERT_EQ(::rename(replacement.c_str(), file.c_str()), 0);
    EXPECT_EQ(GetSetting(app, "S", "Version", ""), "2.0.0");
    EXPECT_TRUE(SaveSetting(app, "S", "Version", "1.0.0"));
    EXPECT_EQ(GetSetting(app, "S", "Version", ""), "1.0.0");
    QFile f(QString::fromStdString(file));
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    EXPECT_NE(f.readAll().indexOf("1.0.0"), -1);
}

int ModeOf(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

// "Last User" can be a patient's name: the settings file is the user's alone, from its
// first write on, and again after a write to a file made open by something else.
TEST(Settings, TheSettingsFileIsTheUsersAlone) {
    const std::string app = "MovantaClientModeTest";
    const std::string path = SettingsFilePath(app);
    ASSERT_FALSE(QFile::exists(QString::fromStdString(path)));
    ASSERT_TRUE(SaveSetting(app, "App Settings", "Last User", "Doe, Jane"));
    EXPECT_EQ(ModeOf(path), 0600);
    ASSERT_TRUE(SaveSetting(app, "App Settings", "Last User", "Roe, Rick"));
    EXPECT_EQ(ModeOf(path), 0600) << "the save through a new file keeps the mode";
    ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
    ASSERT_TRUE(DeleteSetting(app, "App Settings", "Last User"));
    EXPECT_EQ(ModeOf(path), 0600);
    ASSERT_TRUE(SaveSetting(app, "App Settings", "Last User", "Doe, Jane"));
    EXPECT_EQ(ModeOf(path), 0600);
    const QFileInfo file(QString::fromStdString(path));
    EXPECT_EQ(file.dir().entryList({file.fileName() + ".*"}, QDir::Files | QDir::Hidden), QStringList())
        << "no temporary file is left";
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

// The real dialog starts in the request's folder with its proposed name; a proposed name
// that is a whole path of its own starts it in that path's folder instead.
TEST(Dialogs, TheRealFileDialogStartsInTheFolderAsked) {
    QTemporaryDir start, other;
    const std::string folder = start.path().toStdString(), elsewhere = other.path().toStdString();
    struct Case {
        std::string fileName;
        QString directory, shownName;
    };
    for (const Case& c : {Case{"", start.path(), ""}, Case{"patients.bvf", start.path(), "patients.bvf"},
                          Case{elsewhere + "/patients.bvf", other.path(), "patients.bvf"}}) {
        SCOPED_TRACE(c.fileName);
        FileDialogRequest r;
        r.title = "Save HIPAA Data File";
        r.initialDir = folder;
        r.fileName = c.fileName;
        r.save = true;
        const auto seen = movanta::test::CancelRealFileDialog([&] { ShowFileDialog(r); });
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.directory.toStdString(), c.directory.toStdString());
        EXPECT_EQ(seen.fileName.toStdString(), c.shownName.toStdString());
    }
}

// A program that links no widgets shows no box: the message goes to standard error and is
// answered as a box closed with Escape is, so that no question is taken as a Yes.
TEST(Dialogs, WithoutTheWindowLayerAMessageGoesToStandardErrorAndIsCancelled) {
    SetDefaultDialogService(nullptr);
    struct Case {
        int style;
        int answer;
    };
    for (const Case& c : {Case{vbOKOnly, vbOK}, Case{vbYesNo | vbDefaultButton1, vbNo}, Case{vbYesNoCancel, vbCancel},
                          Case{vbOKCancel, vbCancel}, Case{vbRetryCancel, vbCancel}}) {
        testing::internal::CaptureStderr();
        const int answer = MsgBox("Delete the recording?", c.style, "Movanta");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Movanta: Delete the recording?\n");
        EXPECT_EQ(answer, c.answer) << c.style;
    }
    FileDialogRequest open;
    open.title = "Open";
    EXPECT_EQ(ShowFileDialog(open), "");
    UseQtDialogs();
}

}  // namespace
