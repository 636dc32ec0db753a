// The settings store when its file cannot be written and when it holds a path, the real
// file dialog's filters and starting folder, and paths in the real dialogs and boxes.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QSettings>
#include <QTemporaryDir>
#include <fcntl.h>
#include <sys/stat.h>
#include <ctime>
#include <filesystem>
#include <cstdlib>

#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "platform/PathText.h"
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

// A setting that holds a path reads back as the file system's bytes: stored by this
// program, or written as text by another one (an edited settings file).
TEST(Settings, AStoredPathReadsBackTheSame) {
    const std::string app = "MovantaClientPathTest";
    struct Case {
        const char* what;
        std::string path;
        bool asText;
    };
    const Case cases[] = {
        {"ASCII", "/opt/Borvane/Movanta", false},
        {"a folder named outside ASCII", "/home/Jos\xC3\xA9/Programm\xC3\xA9", false},
        {"the same written as text", "/home/Jos\xC3\xA9/Programm\xC3\xA9", true},
        {"letters the code page lacks, as text", "/home/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD/Movanta", true},
        {"bytes that are no UTF-8", "/srv/Programm\xE9", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.asText) {
            QSettings other(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(app));
            other.setValue("App Settings/Install Directory",
                           QString::fromUtf8(c.path.data(), qsizetype(c.path.size())));
            other.sync();
            ASSERT_EQ(other.status(), QSettings::NoError);
        } else {
            ASSERT_TRUE(SaveSetting(app, "App Settings", "Install Directory", c.path));
        }
        EXPECT_EQ(GetPathSetting(app, "App Settings", "Install Directory", "none"), c.path);
    }
    EXPECT_EQ(GetPathSetting(app, "App Settings", "HIPAA Filename", "none"), "none");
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

// A folder named outside ASCII, as the file system names it (UTF-8), in the real dialog:
// a proposed whole path starts it in that folder with that name, a proposed name in the
// request's folder; and the path it gives back is the file system's name of the file.
TEST(Dialogs, TheRealFileDialogTakesAndGivesPathsAsTheFileSystemNamesThem) {
    QTemporaryDir top;
    const std::string base = top.path().toStdString();
    const std::string programme = base + "/Programm\xC3\xA9", russian = base + "/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD";
    for (const std::string& folder : {programme, russian}) ASSERT_TRUE(std::filesystem::create_directory(folder));
    struct Case {
        std::string initialDir, fileName, directory;
        QString shownName;
    };
    for (const Case& c : {Case{base, programme + "/hipaaids7.bvf", programme, "hipaaids7.bvf"},
                          Case{programme, "hipaaids7.bvf", programme, "hipaaids7.bvf"},
                          Case{base, russian + "/Zo\xC3\xAB.bvf", russian, QString::fromUtf8("Zo\xC3\xAB.bvf")},
                          Case{russian, "", russian, ""}}) {
        SCOPED_TRACE(c.initialDir + " " + c.fileName);
        FileDialogRequest r;
        r.title = "Save HIPAA Data File";
        r.initialDir = c.initialDir;
        r.fileName = c.fileName;
        r.save = true;
        const auto seen = movanta::test::CancelRealFileDialog([&] { ShowFileDialog(r); });
        ASSERT_TRUE(seen.seen);
        EXPECT_EQ(seen.directory.toStdString(), c.directory);
        EXPECT_EQ(seen.fileName.toStdString(), c.shownName.toStdString());
    }
    FileDialogRequest r;
    r.title = "Save HIPAA Data File";
    r.fileName = programme + "/hipaaids7.bvf";
    r.save = true;
    const std::string chosen = russian + "/Zo\xC3\xAB.bvf";
    std::string returned;
    movanta::test::CancelRealFileDialog([&] { returned = ShowFileDialog(r); }, QString::fromUtf8(chosen.c_str()));
    EXPECT_EQ(returned, chosen);
}

// A message is code-page text that may quote paths: the real box shows the text as the
// code page and each quoted path as the file system names it, side by side in one
// message too; without the window layer standard error gets the bytes of both. A typed
// name is quoted the same way only where the code page lacks one of its letters.
TEST(Dialogs, AMessageShowsTheQuotedPathAsTheFileSystemNamesIt) {
    const std::string folder = "/tmp/Programm\xC3\xA9";
    const std::string russian = "/home/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD/files";
    const QString folderShown = QString::fromUtf8("/tmp/Programm\xC3\xA9");
    const QString russianShown = QString::fromUtf8("/home/\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD/files");
    struct Case {
        const char* what;
        std::string prompt, title;
        QString text, shownTitle;
        std::string bytes;  // on standard error
    };
    const Case cases[] = {
        {"a folder in the code page's letters", "ERROR 4202: Error opening file: " + QuotePath(folder + "/a.dat"),
         "Error", "ERROR 4202: Error opening file: " + folderShown + "/a.dat", "Error",
         "ERROR 4202: Error opening file: " + folder + "/a.dat"},
        {"beside a name of the code page", "There is already data for M\xFCller in " + QuotePath(folder) + ".", "",
         QString::fromUtf8("There is already data for M\xC3\xBCller in ") + folderShown + ".", "MovantaClient",
         "There is already data for M\xFCller in " + folder + "."},
        {"two paths, one of letters the code page lacks",
         "Copy " + QuotePath(russian) + "\r\nto " + QuotePath(folder) + "?", "Copy",
         "Copy " + russianShown + "\r\nto " + folderShown + "?", "Copy", "Copy " + russian + "\r\nto " + folder + "?"},
        {"a title quoting a path", "Choose a file.", "Files in " + QuotePath(folder), "Choose a file.",
         "Files in " + folderShown, "Choose a file."},
        {"a path of ASCII alone", "Error opening file: " + QuotePath("/tmp/a.dat"), "Error",
         "Error opening file: /tmp/a.dat", "Error", "Error opening file: /tmp/a.dat"},
        {"a path holding the marks' control bytes itself",
         "Error opening file: " + QuotePath("/tmp/a\x0E\xC3\xA9\x10\x0F.dat"), "Error",
         QString::fromUtf8("Error opening file: /tmp/a\x0E\xC3\xA9\x10\x0F.dat"), "Error",
         "Error opening file: /tmp/a\x0E\xC3\xA9\x10\x0F.dat"},
        {"such a path of ASCII alone", "Error opening file: " + QuotePath("/tmp/a\x0E\x0F.dat"), "Error",
         "Error opening file: /tmp/a\x0E\x0F.dat", "Error", "Error opening file: /tmp/a\x0E\x0F.dat"},
        {"typed names, one of letters the code page lacks",
         "Save '" + QuoteTyped(QString::fromUtf8("\xC5\x81ucja")) + " " + QuoteTyped(QString::fromUtf8("M\xC3\xBCller")) +
             "'?",
         "", QString::fromUtf8("Save '\xC5\x81ucja M\xC3\xBCller'?"), "MovantaClient", "Save '\xC5\x81ucja M\xFCller'?"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const auto seen = movanta::test::CloseRealMessageBoxes([&] { MsgBox(c.prompt, vbOKOnly, c.title); });
        ASSERT_EQ(seen.size(), 1u);
        EXPECT_EQ(seen[0].text.toStdString(), c.text.toStdString());
        EXPECT_EQ(seen[0].title.toStdString(), c.shownTitle.toStdString());
    }
    SetDefaultDialogService(nullptr);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        testing::internal::CaptureStderr();
        MsgBox(c.prompt, vbOKOnly, "Movanta");
        EXPECT_EQ(testing::internal::GetCapturedStderr(), "Movanta: " + c.bytes + "\n");
    }
    UseQtDialogs();

    // The configuration file a program cannot start without, in such a folder: shown in
    // the box, and printed (twice without the window layer: the line, then the box's text).
    const std::string config = folder + "/missing.conf";
    const std::string problem =
        "The configuration file \"" + config + "\" named by MOVANTA_CONFIG cannot be read: it does not exist.";
    setenv("MOVANTA_CONFIG", config.c_str(), 1);
    Config::Reload();
    bool accepted = true;
    const auto seen = movanta::test::CloseRealMessageBoxes([&] { accepted = CheckConfigAtStart(); });
    EXPECT_FALSE(accepted);
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].text.toStdString(), problem + "\r\nThe program ends.");
    SetDefaultDialogService(nullptr);
    testing::internal::CaptureStderr();
    CheckConfigAtStart();
    EXPECT_EQ(testing::internal::GetCapturedStderr(), problem + "\nError: " + problem + "\r\nThe program ends.\n");
    UseQtDialogs();
    unsetenv("MOVANTA_CONFIG");
    Config::Reload();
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
