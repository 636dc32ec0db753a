/*
 * Tests the platform layer: settings saved per program and section, configuration read from a file
 * named by MOVANTA_CONFIG (with rules for timeouts, plain http and unreadable files), code-page
 * text conversion, wrapping tick arithmetic, a reentry guard, scripted message boxes, locale date
 * patterns, serial ports found in a sysfs tree built in a temporary folder, and files replaced
 * through a temporary file beside them. Several tests change process-wide state (the environment,
 * Config overrides, the locale) and restore it at their end with unsetenv, Config::Reload or
 * ResetLocale, so the tests after them see the defaults again. ScriptedDialogs answers message
 * boxes and ManualClock drives the tick count for as long as each lives.
 */
#include <gtest/gtest.h>

#include <QDir>
#include <QFile>
#include <QProcess>
#include <filesystem>
#include <fstream>
#include <functional>
#include <algorithm>
#include <cerrno>
#include <cstring>

#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "platform/SerialPortMap.h"
#include "platform/Settings.h"
#include "platform/Time.h"
#include "platform/TimerGuard.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace platform;

// A missing key returns the default passed in. All 256 byte values, NUL and line breaks included,
// must survive a save and a read unchanged.
TEST(Settings, ReadsDefaultWritesAndDeletesEveryByte) {
    EXPECT_EQ(GetSetting("MovantaClientTest", "App Settings", "Last User", "none"), "none");
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    SaveSetting("MovantaClientTest", "App Settings", "Last Account", all);
    SaveSetting("MovantaClientTest", "COM Settings", "COM Port", "3");
    EXPECT_EQ(GetSetting("MovantaClientTest", "App Settings", "Last Account"), all);
    EXPECT_EQ(GetSetting("MovantaClientTest", "COM Settings", "COM Port"), "3");
    EXPECT_TRUE(HasSetting("MovantaClientTest", "COM Settings", "COM Port"));
    DeleteSetting("MovantaClientTest", "COM Settings", "COM Port");
    EXPECT_FALSE(HasSetting("MovantaClientTest", "COM Settings", "COM Port"));
    EXPECT_NE(SettingsFilePath("MovantaClientTest").find("MovantaClientTest.ini"), std::string::npos);
}

// Config::Reload reads the file named by MOVANTA_CONFIG. A value containing commas is kept whole,
// and a missing ServiceScheme reads as "https". SetForTesting takes effect without a reload.
TEST(Config, ReadsFileNamedByEnvironmentWithDefaults) {
    movanta::test::TempDir dir;
    std::string path = dir.write("c.conf", "[General]\nServiceHost=127.0.0.1:9\nConnectTimeoutSeconds=3\nX=a,b\n");
    setenv("MOVANTA_CONFIG", path.c_str(), 1);
    Config::Reload();
    EXPECT_EQ(Config::Get().ServiceHost(), "127.0.0.1:9");
    EXPECT_EQ(Config::Get().ConnectTimeoutSeconds(), 3);
    EXPECT_EQ(Config::Get().Value("X"), "a,b");
    EXPECT_EQ(Config::Get().ServiceScheme(), "https");
    Config::SetForTesting("ServiceScheme", "http");
    EXPECT_EQ(Config::Get().ServiceScheme(), "http");
    unsetenv("MOVANTA_CONFIG");
    Config::Reload();
}

// Zero, negative, non-numeric, partly numeric and empty text all fall back to 60. Large values are
// capped, so 999999 reads as 86400. The named getter and the generic TimeoutSeconds follow the
// same rule.
TEST(Config, TimeOutsOfZeroOrLessOrTextTakeTheDefault) {
    const std::pair<const char*, long> cases[] = {{"0", 60}, {"-5", 60}, {"x", 60}, {"7x", 60}, {"", 60},
                                                  {"7", 7},  {"999999", 86400}};
    for (const auto& [text, seconds] : cases) {
        Config::SetForTesting("RequestTimeoutSeconds", text);
        EXPECT_EQ(Config::Get().RequestTimeoutSeconds(), seconds) << text;
        Config::SetForTesting("UpgradeStallTimeoutSeconds", text);
        EXPECT_EQ(Config::Get().TimeoutSeconds("UpgradeStallTimeoutSeconds", 60), seconds) << text;
    }
    Config::SetForTesting("ConnectTimeoutSeconds", "0");
    // ConnectTimeoutSeconds falls back to its own default of 15.
    EXPECT_EQ(Config::Get().ConnectTimeoutSeconds(), 15);
    Config::Reload();
}

// Accepted hosts are 127.x.y.z, [::1] and localhost in any case, each with an optional numeric
// port. Rejected are added suffixes, paths, queries, user parts, bare ::1, octets with leading
// zeros or above 255, empty or non-numeric ports, and the empty string.
TEST(Config, OnlyHostsOnThisComputerAreLoopback) {
    for (const char* host : {"127.0.0.1", "127.0.0.1:8780", "127.1.2.3:9", "[::1]", "[::1]:9", "localhost",
                             "LocalHost:80"})
        EXPECT_TRUE(IsLoopbackHost(host)) << host;
    for (const char* host : {"localhost.evil.example", "127.0.0.1.evil", "0.0.0.0", "::1", "user@127.0.0.1",
                             "127.0.0.1/x", "127.0.0.1:80/x", "127.0.0.1?x", "127.0.0.256", "127.0.0", "128.0.0.1",
                             "127.0.0.1:", "127.0.0.1:x", "[::1]x", "site.movanta.example", "127.08.0.1", "127.0.0.01", ""})
        EXPECT_FALSE(IsLoopbackHost(host)) << host;
}

// Plain http would send the password in clear: refused at start unless the host is on this computer.
TEST(Config, PlainHttpToAnotherComputerIsRefusedAtStart) {
    // Each case names the scheme key and the host key it sets, since UpgradeDownloadScheme is
    // judged against WebsiteHost.
    struct Case {
        const char *schemeKey, *scheme, *hostKey, *host;
        bool accepted;
    };
    const Case cases[] = {
        {"ServiceScheme", "http", "ServiceHost", "service.example", false},
        {"ServiceScheme", "http", "ServiceHost", "127.0.0.1:8780", true},
        {"ServiceScheme", "http", "ServiceHost", "[::1]:9", true},
        {"ServiceScheme", "HTTP", "ServiceHost", "localhost", true},
        {"ServiceScheme", "https", "ServiceHost", "service.example", true},
        {"ServiceScheme", "ftp", "ServiceHost", "127.0.0.1", false},
        {"WebsiteScheme", "http", "WebsiteHost", "www.movanta.example", false},
        {"WebsiteScheme", "http", "WebsiteHost", "127.0.0.1:8780", true},
        {"UpgradeDownloadScheme", "http", "WebsiteHost", "www.movanta.example", false},
        {"UpgradeDownloadScheme", "HTTP", "WebsiteHost", "www.movanta.example", false},
        {"UpgradeDownloadScheme", "http", "WebsiteHost", "127.0.0.2:8781", true},
        {"UpgradeDownloadScheme", "https", "WebsiteHost", "www.movanta.example", true},
    };
    for (const Case& c : cases) {
        // The reload drops the overrides of the previous case before this case sets its own.
        Config::Reload();
        Config::SetForTesting(c.schemeKey, c.scheme);
        Config::SetForTesting(c.hostKey, c.host);
        const std::string problem = Config::Get().Problem();
        EXPECT_EQ(problem.empty(), c.accepted) << c.scheme << " " << c.host << ": " << problem;
        // The exact message is checked only for lowercase "http". The rejections of "ftp" and
        // "HTTP" only have to produce some problem.
        if (!c.accepted && std::string(c.scheme) == "http") {
            EXPECT_EQ(problem, std::string(c.schemeKey) +
                                   "=http is allowed only for a host on this computer (127.0.0.1, [::1] or "
                                   "localhost): " + c.hostKey + " " + c.host + " needs https.");
        }
    }
    Config::Reload();
}

// CheckConfigAtStart must accept a readable file silently. A missing file or a folder must be
// refused with one critical "Error" dialog whose text is the problem followed by a line saying the
// program ends.
TEST(Config, ANamedFileThatCannotBeReadIsRefusedAtStart) {
    movanta::test::TempDir dir;
    dir.write("good.conf", "[General]\nServiceHost=127.0.0.1:9\n");
    // A folder named like a configuration file gives the "it is a folder" case.
    QDir(dir.path()).mkdir("folder.conf");
    struct Case {
        std::string name;
        std::string problem;  // empty: accepted
    } cases[] = {
        {"good.conf", ""},
        {"missing.conf", "it does not exist"},
        {"folder.conf", "it is a folder"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string path = dir.fileStr(c.name);
        setenv("MOVANTA_CONFIG", path.c_str(), 1);
        Config::Reload();
        movanta::test::ScriptedDialogs dialogs;
        const bool accepted = CheckConfigAtStart();
        EXPECT_EQ(accepted, c.problem.empty());
        if (c.problem.empty()) {
            EXPECT_EQ(Config::Get().Problem(), "");
            EXPECT_TRUE(dialogs.shown.empty());
            EXPECT_EQ(Config::Get().ServiceHost(), "127.0.0.1:9");
            continue;
        }
        EXPECT_EQ(Config::Get().Problem(), "The configuration file \"" + path + "\" named by MOVANTA_CONFIG cannot be read: " +
                                               c.problem + ".");
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, Config::Get().Problem() + "\r\nThe program ends.");
        EXPECT_EQ(dialogs.shown[0].style, vbCritical);
        EXPECT_EQ(dialogs.shown[0].title, "Error");
    }
    unsetenv("MOVANTA_CONFIG");
    Config::Reload();
}

TEST(Cp1252, RoundTripsEveryDefinedByteAndReplacesOthers) {
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    // Converting to text and back must return every one of the 256 bytes unchanged.
    EXPECT_EQ(ToCp1252(FromCp1252(all)), all);
    EXPECT_EQ(FromCp1252("\x80"), QString(QChar(0x20AC)));
    // 0x80 maps to the euro sign both ways. A character the code page lacks becomes "?".
    EXPECT_EQ(ToCp1252(QString::fromUtf8("a\xE2\x82\xAC\xE4\xB8\xAD")), "a\x80?");
}

// ToCp1252Exact returns false and leaves out untouched when any character has no byte in the code
// page; "Ł" has none.
TEST(Cp1252, ExactConversionRefusesWhatTheCodePageLacks) {
    std::string out = "kept";
    EXPECT_TRUE(ToCp1252Exact(QString::fromUtf8("Wr\xC3\xB3""bel \xE2\x82\xAC"), out));
    EXPECT_EQ(out, "Wr\xF3""bel \x80");
    out = "kept";
    EXPECT_FALSE(ToCp1252Exact(QString::fromUtf8("\xC5\x81ucja"), out));  // "Łucja"
    EXPECT_EQ(out, "kept");
}

// Text that fits the code page is stored in it. Other text is stored as UTF-8, and both read back
// to the same text. The empty string is one of the cases.
TEST(Cp1252, StoredTextKeepsTheCodePageAndCarriesOtherLettersAsUtf8) {
    const QString cases[] = {
        "ann", QString::fromUtf8("M\xC3\xBCller"),                        // code-page letters
        QString::fromUtf8("\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1"),  // "Пароль-1"
        QString::fromUtf8("\xC5\x81ucja W\xC3\xB3""bel"),                 // mixed
        "",
    };
    for (const QString& text : cases) {
        SCOPED_TRACE(text.toStdString());
        const std::string stored = ToStoredText(text);
        std::string cp;
        if (ToCp1252Exact(text, cp)) EXPECT_EQ(stored, cp);  // what older releases wrote
        else EXPECT_EQ(stored, text.toUtf8().toStdString());
        EXPECT_EQ(FromStoredText(stored), text);
    }
    // Bytes an older release wrote are read in the code page, also when they happen to be
    // valid UTF-8 of code-page letters ("\xC3\xBC" is "Ã¼", not "ü").
    EXPECT_EQ(FromStoredText("M\xFCller"), QString::fromUtf8("M\xC3\xBCller"));
    EXPECT_EQ(FromStoredText("\xC3\xBC"), QString::fromUtf8("\xC3\x83\xC2\xBC"));
}

// A program whose executable is replaced while it runs (as an update does) keeps the path
// it started with: its log does not move to "<name> (deleted).log".
TEST(ProgramFolder, ReadOnceAtStartAndKeptWhenTheExecutableIsReplaced) {
    movanta::test::TempDir folder;
    const std::string copy = folder.fileStr("MovantaClient");
    // The probe is copied into a temporary folder and run from there. Both lines it prints must
    // equal the copy's canonical path, so a symlinked temporary folder still compares equal.
    std::filesystem::copy_file(MOVANTA_PATH_PROBE, copy);
    // The owner gets read, write and execute rights, so the copy can be started.
    std::filesystem::permissions(copy, std::filesystem::perms::owner_all);
    QProcess probe;
    probe.start(QString::fromStdString(copy), {});
    ASSERT_TRUE(probe.waitForFinished(30000));
    ASSERT_EQ(probe.exitCode(), 0) << probe.readAllStandardError().toStdString();
    const QStringList lines = QString::fromLocal8Bit(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
    ASSERT_EQ(lines.size(), 2);
    const std::string expected = std::filesystem::canonical(folder.str()).string() + "/MovantaClient";
    EXPECT_EQ(lines[0].toStdString(), expected);
    EXPECT_EQ(lines[1].toStdString(), expected);
}

TEST(Time, TickDifferencesSurviveTheWrap) {
    // Unsigned 32-bit subtraction wraps: 5 - 0xFFFFFFFB is 10 modulo 2^32.
    EXPECT_EQ(TickDiff(5u, 0xFFFFFFFBu), 10u);
    movanta::test::ManualClock clock;
    uint32_t t0 = GetTickCount();
    // Sleep advances the manual clock by exactly 250 ticks, so the difference is exact.
    Sleep(250);
    EXPECT_EQ(TicksSince(t0), 250u);
    clock.SetTick(0xFFFFFF00u);
    t0 = GetTickCount();
    // Advancing from 0xFFFFFF00 by 0x200 crosses zero to 0x100, and TicksSince still gives 0x200.
    clock.Advance(0x200);
    EXPECT_EQ(TicksSince(t0), 0x200u);
}

// A Scope converts to false while the guard is busy. The nested call therefore returns at once,
// runs counts only the two outer calls, and the guard is free again afterwards.
TEST(TimerGuard, RefusesReentryUntilTheRunEnds) {
    ReentryGuard g;
    int runs = 0;
    std::function<void()> handler = [&] {
        ReentryGuard::Scope s(g);
        if (!s) return;
        ++runs;
        handler();  // a nested event loop firing the same timer
    };
    handler();
    handler();
    EXPECT_EQ(runs, 2);
    EXPECT_FALSE(g.Busy());
}

TEST(Dialogs, ScriptedAnswersAndTheApplicationTitle) {
    movanta::test::ScriptedDialogs dialogs;
    dialogs.Answer(vbNo);
    // The scripted vbNo answers the first box. The second box has no scripted answer and must
    // return vbOK.
    EXPECT_EQ(MsgBox("Save?", vbYesNo + vbQuestion), vbNo);
    EXPECT_EQ(MsgBox("Done", vbOKOnly, "Error"), vbOK);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    // A box shown without a title gets the program's name.
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    EXPECT_EQ(dialogs.shown[1].title, "Error");
}

TEST(Locale, WindowsPatternsFromQtPatterns) {
    // Qt's "yy" widens to "yyyy", and "AP t" becomes "tt". The reverse maps "tt" to "AP".
    EXPECT_EQ(QtToWindowsPattern("M/d/yy"), "M/d/yyyy");
    EXPECT_EQ(QtToWindowsPattern("h:mm:ss AP t"), "h:mm:ss tt");
    EXPECT_EQ(WindowsToQtPattern("h:mm:ss tt"), "h:mm:ss AP");
    SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    std::string dec;
    ASSERT_TRUE(GetLocaleItem(LOCALE_USER_DEFAULT, LOCALE_SDECIMAL, dec));
    EXPECT_EQ(dec, ",");
    EXPECT_EQ(ShortDateText(QDate(2008, 1, 15)), "15.01.2008");
    // Under the German locale the date is written as dd.MM.yyyy, and the two-digit year 08 is read
    // as 2008.
    EXPECT_EQ(ParseShortDate("15.01.08"), QDate(2008, 1, 15));
    // A midnight time is left out of the general date text.
    EXPECT_EQ(GeneralDateText(QDateTime(QDate(2008, 1, 15), QTime(0, 0))), "15.01.2008");
    SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(ShortDateText(QDate(2008, 1, 15)), "1/15/2008");
    EXPECT_EQ(GeneralDateText(QDateTime(QDate(2008, 1, 15), QTime(13, 5, 7))), "1/15/2008 1:05:07 PM");
    ASSERT_TRUE(GetLocaleItem(LOCALE_USER_DEFAULT, LOCALE_IMEASURE, dec));
    EXPECT_EQ(dec, "1");
    ResetLocale();
}

// Of the two bridge ports and one plain ttyS0, only the cp210x port at index 2 must be listed. It
// maps to COM3 (index + 1), and COM17 maps back to ttyUSB16 under DevRoot.
TEST(SerialPortMap, FindsOnlyBridgeChipPortsInSysfs) {
    namespace fs = std::filesystem;
    movanta::test::TempDir dir;
    fs::path root = dir.str();
    movanta::sim::AddBridgeTty(root.string(), 2, "5a54", "", "cp210x");
    movanta::sim::AddBridgeTty(root.string(), 0, "5a54", "", "ftdi_sio");
    fs::create_directories(root / "class/tty/ttyS0");
    Config::SetForTesting("SysfsRoot", root.string());
    auto ports = ListBridgePorts();
    ASSERT_EQ(ports.size(), 1u);
    EXPECT_EQ(ports[0].index, 2);
    EXPECT_EQ(ports[0].usbDevicePath, (root / "devices/pci0000:00/0000:00:14.0/usb1/1-3").string());
    auto map = SerialCommMap();
    EXPECT_EQ(map.at("\\device\\silabser2"), "COM3");
    Config::SetForTesting("DevRoot", "/tmp/dev");
    EXPECT_EQ(ComPortDevice(17), "/tmp/dev/ttyUSB16");
    Config::Reload();
}

namespace {
// The names are sorted so a whole folder listing can be compared with a fixed list, showing that
// no temporary file is left.
std::vector<std::string> FolderEntries(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(folder)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}
}  // namespace

// Writes go to a temporary file beside the target, and the target changes only at Commit. Dropping
// the file without Commit removes the temporary file.
TEST(AtomicFile, ReplacesTheTargetOnlyWhenCommitted) {
    movanta::test::TempDir dir;
    const std::string target = dir.write("data.txt", "old");
    const std::string source = dir.write("source.txt", std::string(200000, 'x'));
    {
        AtomicFile file;
        ASSERT_EQ(file.Open(target), 0);
        EXPECT_EQ(file.Write("new"), 0);
        EXPECT_EQ(movanta::test::TempDir::read(target), "old");
        // Abandoned by the destructor: the target stays, nothing is left beside it.
    }
    EXPECT_EQ(movanta::test::TempDir::read(target), "old");
    EXPECT_EQ(FolderEntries(dir.str()), (std::vector<std::string>{"data.txt", "source.txt"}));

    AtomicFile file;
    ASSERT_EQ(file.Open(target), 0);
    // The temporary file is readable and writable by its owner only.
    EXPECT_EQ(std::filesystem::status(file.TempPath()).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    EXPECT_EQ(file.Write("head:"), 0);
    EXPECT_EQ(file.CopyFrom(source), 0);
    // A missing source returns ENOENT but keeps what was already written, and the following Commit
    // still succeeds.
    EXPECT_EQ(file.CopyFrom(dir.fileStr("missing")), ENOENT);
    EXPECT_TRUE(file.IsOpen()) << "an unreadable source leaves the file open";
    ASSERT_EQ(file.Commit(), 0);
    EXPECT_EQ(movanta::test::TempDir::read(target), "head:" + std::string(200000, 'x'));
    EXPECT_EQ(FolderEntries(dir.str()), (std::vector<std::string>{"data.txt", "source.txt"}));

    // A given temporary name must be free.
    const std::string taken = dir.write(".data.txt.new", "");
    // A temporary name that already exists gives EEXIST and leaves nothing open, so Commit returns
    // EBADF.
    EXPECT_EQ(file.Open(target, taken), EEXIST);
    EXPECT_EQ(file.Commit(), EBADF);
}

TEST(AtomicFile, AFailedWriteRemovesTheTemporaryFileAndKeepsTheTarget) {
    movanta::test::TempDir dir;
    const std::string target = dir.write("data.txt", "old");
    AtomicFile file;
    int error = 0;
    {
        // The 4096-byte file-size limit makes the 100000-byte write fail with EFBIG.
        movanta::test::FileSizeLimit full(4096);
        ASSERT_TRUE(full.IsSet());
        error = file.Open(target);
        // Each step runs only if the steps before it succeeded, so error holds the first failure.
        if (!error) error = file.Write(std::string(100000, 'y'));
        if (!error) error = file.Commit();
    }
    EXPECT_EQ(error, EFBIG);
    // After the failed write the file is closed, the temporary file is gone, and the target is
    // unchanged.
    EXPECT_STREQ(file.FailedStep(), "writing");
    EXPECT_FALSE(file.IsOpen());
    EXPECT_EQ(movanta::test::TempDir::read(target), "old");
    EXPECT_EQ(FolderEntries(dir.str()), std::vector<std::string>{"data.txt"});
}

// A target whose name is at the file-name limit leaves no room for ".name.XXXXXX": the
// temporary file then holds only as much of the name as fits, cut between two letters, in
// the target's own folder. A name with room keeps the whole name in its temporary file.
TEST(AtomicFile, ATargetNamedAtTheLimitIsWrittenWhole) {
    std::string letters;
    // 125 two-byte letters make 250 bytes; with ".dat" the name has 254.
    for (int i = 0; i < 125; ++i) letters += "\xC3\xBC";
    const struct {
        const char* what;
        std::string name;
    } cases[] = {
        {"room for the temporary name", std::string(243, 'a') + ".dat"},
        {"one byte past that room", std::string(244, 'a') + ".dat"},
        {"at the limit", std::string(251, 'a') + ".dat"},
        {"letters of two bytes, the room ending inside one", letters + ".dat"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        ASSERT_LE(c.name.size(), 255u);
        movanta::test::TempDir dir;
        const std::string target = dir.str() + "/" + c.name;
        AtomicFile file;
        ASSERT_EQ(file.Open(target), 0) << std::strerror(errno);
        const std::filesystem::path temp(file.TempPath());
        EXPECT_EQ(temp.parent_path(), std::filesystem::path(dir.str()));
        const std::string tempName = temp.filename().string();
        ASSERT_GT(tempName.size(), 8u);
        EXPECT_LE(tempName.size(), 255u);
        // "." stem "." and six characters, the stem the target's name or its head.
        const std::string stem = tempName.substr(1, tempName.size() - 8);
        EXPECT_EQ(tempName[0], '.');
        EXPECT_EQ(tempName[tempName.size() - 7], '.');
        EXPECT_TRUE(IsLeftoverTempName(tempName, stem));
        // 243 + 4 + 8 = 255 keeps the whole name. 244 + 4 + 8 = 256 is too long, so the stem is
        // cut to at most 247 bytes.
        if (c.name.size() + 8 <= 255) EXPECT_EQ(stem, c.name);
        else EXPECT_GE(stem.size(), 246u);
        EXPECT_EQ(c.name.rfind(stem, 0), 0u) << stem;
        // The byte after the stem must not be a UTF-8 continuation byte. In the letters case 247
        // bytes would end inside a letter, so the stem is 246.
        EXPECT_NE(static_cast<unsigned char>(c.name[stem.size()]) & 0xC0, 0x80) << "cut inside a letter";
        ASSERT_EQ(file.Write("whole"), 0);
        ASSERT_EQ(file.Commit(), 0);
        EXPECT_EQ(movanta::test::TempDir::read(target), "whole");
        // After the commit only the target is left in the folder.
        EXPECT_EQ(FolderEntries(dir.str()), std::vector<std::string>{c.name});
    }
}
