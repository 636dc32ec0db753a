// The program log, its rotation and the ways a report is handled.
#include <gtest/gtest.h>

#include <filesystem>
#include <sys/stat.h>

#include "common/Log.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "tests/support/EndCatcher.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using namespace modFunc;
using movanta::test::TempDir;

namespace {

// SetUp points the program folder at a temporary folder and fixes a US English locale; TearDown
// clears both, so later tests start from the defaults.
class LogTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetAppPathForTesting(dir.str(), "MovantaClient");
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        platform::SetAppPathForTesting("", "");
        platform::ResetLocale();
    }
    // The log is named after the program name in the program folder, and rotation keeps one
    // ".old.log" beside it.
    std::string logPath() const { return dir.fileStr("MovantaClient.log"); }
    std::string oldPath() const { return dir.fileStr("MovantaClient.old.log"); }
    // Keeps only the permission bits; a failed stat leaves the zeroed struct and gives 0.
    static mode_t Mode(const std::string& p) {
        struct stat st {};
        ::stat(p.c_str(), &st);
        return st.st_mode & 0777;
    }

    TempDir dir;
    // A fixed clock makes every stamp predictable.
    movanta::test::ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30))};
    movanta::test::ScriptedDialogs dialogs;
};

}  // namespace

TEST_F(LogTest, FirstEntryCreatesAnOwnerOnlyLogOfStampedCrLfLines) {
    EXPECT_EQ(LogFilePath(), logPath());
    WriteLog("Client started");
    // Embedded CR LF and tabs are written as given, not escaped.
    WriteLog("Locale\r\n\t\t\tDecimal: .");
    // Each entry is the local stamp, a tab, the text and CR LF.
    EXPECT_EQ(TempDir::read(logPath()),
              "3/14/2026 10:20:30 AM\tClient started\r\n"
              "3/14/2026 10:20:30 AM\tLocale\r\n\t\t\tDecimal: .\r\n");
    // A new log is readable and writable by its owner only.
    EXPECT_EQ(Mode(logPath()), 0600u);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LogTest, StampFollowsTheLocaleAndIsTheDateAloneAtMidnight) {
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    // The milliseconds are dropped. At 00:00:00 the stamp is the date alone, while one second
    // later the German time is added.
    clock.SetNow(QDateTime(QDate(2026, 3, 14), QTime(0, 0, 0, 400)));
    WriteLog("a");
    clock.Advance(1000);
    WriteLog("b");
    EXPECT_EQ(TempDir::read(logPath()), "14.03.2026\ta\r\n14.03.2026 00:00:01\tb\r\n");
}

TEST_F(LogTest, RotatesOnlyAboveOneMillionBytesAndKeepsOneGeneration) {
    // Exactly 1,000,000 bytes is not over the limit, so no rotation happens.
    const std::string exact(1000000, 'x');
    dir.write("MovantaClient.log", exact);
    WriteLog("kept");
    EXPECT_FALSE(std::filesystem::exists(oldPath()));
    EXPECT_EQ(TempDir::read(logPath()), exact + "3/14/2026 10:20:30 AM\tkept\r\n");

    // Now above the limit: the next entry first moves the log aside.
    const std::string before = TempDir::read(logPath());
    // Rotation moves the whole previous log aside before this entry starts the new one.
    WriteLog("first of the new log");
    EXPECT_EQ(TempDir::read(oldPath()), before);
    EXPECT_EQ(TempDir::read(logPath()), "3/14/2026 10:20:30 AM\tfirst of the new log\r\n");
    EXPECT_EQ(Mode(oldPath()), 0600u);
    EXPECT_EQ(Mode(logPath()), 0600u);

    // A second rotation replaces the old generation.
    const std::string second(1000001, 'y');
    dir.write("MovantaClient.log", second);
    WriteLog("again");
    EXPECT_EQ(TempDir::read(oldPath()), second);
    EXPECT_EQ(TempDir::read(logPath()), "3/14/2026 10:20:30 AM\tagain\r\n");
    // No stray copies are left beside the logs.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.str()), std::filesystem::directory_iterator()), 2);
}

TEST_F(LogTest, ALogThatCannotBeWrittenLosesTheEntrySilently) {
    // Write failures are swallowed, with no message and no exception.
    std::filesystem::create_directory(logPath());  // the log's name is taken by a folder
    EXPECT_NO_THROW(WriteLog("lost"));
    platform::SetAppPathForTesting(dir.fileStr("missing/folder"), "MovantaClient");
    EXPECT_NO_THROW(WriteLog("lost too"));
    EXPECT_TRUE(dialogs.shown.empty());
    // A missing program folder is not created.
    EXPECT_FALSE(std::filesystem::exists(dir.fileStr("missing")));
}

TEST_F(LogTest, GetLogSizeMeasuresOrReports) {
    // A missing file and a folder both give -1 with no message.
    EXPECT_EQ(GetLogSize(dir.fileStr("none")), -1);
    EXPECT_EQ(GetLogSize(dir.write("empty", "")), 0);
    EXPECT_EQ(GetLogSize(dir.write("five", "12345")), 5);
    EXPECT_EQ(GetLogSize(dir.str()), -1);  // a folder is no file
    EXPECT_TRUE(dialogs.shown.empty());

    // A path the system cannot look up: the report ends right after the object name.
    EXPECT_EQ(GetLogSize(std::string("bad\0name", 8)), 0);
    const std::string report = "Error 52 (Bad file name or number) in procedure GetLogSize of Form modFunc";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, report);
    EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    EXPECT_EQ(TempDir::read(logPath()), "3/14/2026 10:20:30 AM\t" + report + "\r\n");
}

TEST_F(LogTest, HandleReportLogsShowsAndEnds) {
    // kLog only writes the log, and kShow only shows the box.
    HandleReport("r1", kLog);
    HandleReport("r2", kShow);
    EXPECT_EQ(TempDir::read(logPath()), "3/14/2026 10:20:30 AM\tr1\r\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "r2");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");

    movanta::test::EndCatcher end;
    // The combined flags log and show before ProgramEnded is thrown, as the counts below it show.
    EXPECT_THROW(HandleReport("r3", kLog | kShow | kEnd), platform::ProgramEnded);
    EXPECT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(TempDir::read(logPath()), "3/14/2026 10:20:30 AM\tr1\r\n3/14/2026 10:20:30 AM\tr3\r\n");
}

// A report that quotes a path, logged and shown: the log, in a program folder named
// outside ASCII, holds the path's bytes beside the code page's text, and the box is given
// the report with the path as the file system names it.
TEST_F(LogTest, AReportQuotingAPathKeepsThePathsBytesInTheLog) {
    const std::string folder = dir.fileStr("Programm\xC3\xA9");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    platform::SetAppPathForTesting(folder, "MovantaClient");
    const std::string path = folder + "/files/Zo\xC3\xAB.dat";
    HandleReport("Error 53 (File not found: " + platform::QuotePath(path) + ") for M\xFCller", kLog | kShow);
    EXPECT_EQ(TempDir::read(folder + "/MovantaClient.log"),
              "3/14/2026 10:20:30 AM\tError 53 (File not found: " + path + ") for M\xFCller\r\n");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // MessageToQt turns the shown prompt into the file system's text: the path's UTF-8 bytes stay,
    // and the code page byte comes back in its UTF-8 form.
    EXPECT_EQ(platform::MessageToQt(dialogs.shown[0].prompt).toStdString(),
              "Error 53 (File not found: " + path + ") for M\xC3\xBCller");
}
