// Trying an upgrade locally as the README shows it: the release host program serves a
// folder as a new release, and the upgrader, configured by the file it writes, installs it;
// a release signed with the README's OpenSSL lines is installed too.
// Beside it, the default driver for a real release database is installed and used.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <QDir>
#include <QProcess>
#include <clocale>
#include <langinfo.h>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sys/stat.h>
#include <utility>

#include "UpgradeFixture.h"
#include "common/Error.h"
#include "platform/Config.h"
#include "platform/Settings.h"
#include "upgrader/ReleaseDb.h"

using ::testing::HasSubstr;

namespace movanta::test {
namespace {

using ReleaseHostTrial = UpgradeFixture;

TEST_F(ReleaseHostTrial, TheUpgraderInstallsWhatTheReleaseHostServes) {
    const std::string files = dir.str() + "/release";
    QDir().mkpath(QString::fromStdString(files));
    WriteFile(files + "/MovantaClient", "\x7f" "ELF client 2.0.0", 0755);
    WriteFile(files + "/notes.txt", "notes 2.0.0", 0644);
    platform::DeleteSetting("MovantaClient", "App Settings", "Current Version");
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");

    QProcess releaseHost;
    releaseHost.start(QString(MOVANTA_PROGRAM_DIR) + "/movanta-release-host",
                      {"--files", QString::fromStdString(files), "--release", "2.0.0", "--installed", "1.0.0", "--install",
                       QString::fromStdString(install), "--lifetime", "60"});
    ASSERT_TRUE(releaseHost.waitForStarted(10000));
    std::string out;
    while (out.find("Try it:") == std::string::npos && releaseHost.waitForReadyRead(20000))
        out += releaseHost.readAllStandardOutput().toStdString();
    const size_t at = out.find("Configuration: ");
    ASSERT_NE(at, std::string::npos) << out << releaseHost.readAllStandardError().toStdString();
    const std::string conf = out.substr(at + 15, out.find('\n', at) - at - 15);
    EXPECT_THAT(out, HasSubstr("MOVANTA_CONFIG=" + conf));
    EXPECT_EQ(Setting("Install Directory"), install);
    EXPECT_EQ(Setting("Current Version"), "1.0.0");

    setenv("MOVANTA_CONFIG", conf.c_str(), 1);
    platform::Config::Reload();
    overrides = upgrader::UpgraderConfig::FromConfiguration();
    unsetenv("MOVANTA_CONFIG");
    platform::Config::Reload();
    EXPECT_EQ(overrides.downloadScheme, "https");  // the certificate made on the spot is trusted, not skipped
    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_EQ(view.stepText, "    Upgrade Complete");
    EXPECT_EQ(TempDir::read(install + "/MovantaClient"), "\x7f" "ELF client 2.0.0");
    EXPECT_EQ(TempDir::read(install + "/notes.txt"), "notes 2.0.0");
    EXPECT_EQ(Setting("Current Version"), "2.0.0");
    EXPECT_THAT(out, HasSubstr("/downloads/releases/2.0.0.list.sig"));

    releaseHost.terminate();
    EXPECT_TRUE(releaseHost.waitForFinished(10000));
}

// The line to try the upgrader with is read by the shell as the variables and the
// program it names, whatever the temporary folder holds.
TEST_F(ReleaseHostTrial, TheTryItLineIsReadByTheShellAsItsThreeWords) {
    const std::string files = dir.str() + "/release";
    QDir().mkpath(QString::fromStdString(files));
    WriteFile(files + "/notes.txt", "notes 2.0.0", 0644);
    for (const std::string tmp : {"/tmp dir", "/it's tmp", "/a\\b;c,d&e|f\"g"}) {
        SCOPED_TRACE("TMPDIR under" + tmp);
        const std::string folder = dir.str() + tmp;
        QDir().mkpath(QString::fromStdString(folder));
        QProcess releaseHost;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("TMPDIR", QString::fromStdString(folder));
        releaseHost.setProcessEnvironment(env);
        releaseHost.start(QString(MOVANTA_PROGRAM_DIR) + "/movanta-release-host",
                          {"--files", QString::fromStdString(files), "--release", "2.0.0", "--lifetime", "60"});
        ASSERT_TRUE(releaseHost.waitForStarted(10000));
        std::string out;
        while (out.find("Upgrader\n") == std::string::npos && out.find("Upgrader'\n") == std::string::npos &&
               releaseHost.waitForReadyRead(20000))
            out += releaseHost.readAllStandardOutput().toStdString();
        const size_t at = out.find("ODBCSYSINI=");
        ASSERT_NE(at, std::string::npos) << out << releaseHost.readAllStandardError().toStdString();
        const std::string line = out.substr(at, out.find('\n', at) - at);
        // The upgrader reads the paths of the files the host made from its configuration
        // as they are, also where the folder's name holds what that file would read otherwise.
        const size_t c = out.find("Configuration: ");
        ASSERT_NE(c, std::string::npos) << out;
        setenv("MOVANTA_CONFIG", out.substr(c + 15, out.find('\n', c) - c - 15).c_str(), 1);
        platform::Config::Reload();
        EXPECT_EQ(platform::Config::Get().Problem(), "");
        for (const char* key : {"UpgradeCaFile", "UpgradeDbName"}) {
            const std::string path = platform::Config::Get().Value(key);
            EXPECT_EQ(path.rfind(folder + "/", 0), 0u) << key << "=" << path;
            EXPECT_TRUE(std::filesystem::is_regular_file(path)) << key << "=" << path;
        }
        unsetenv("MOVANTA_CONFIG");
        platform::Config::Reload();
        releaseHost.terminate();
        EXPECT_TRUE(releaseHost.waitForFinished(10000));
        QProcess shell;
        shell.start("bash", {"-c", "eval \"set -- $1\" && printf '%s\\n' \"$@\"", "bash", QString::fromStdString(line)});
        ASSERT_TRUE(shell.waitForFinished(30000));
        const QStringList words = QString::fromUtf8(shell.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        ASSERT_EQ(words.size(), 3) << line;
        EXPECT_EQ(words[0].toStdString().rfind("ODBCSYSINI=" + folder + "/", 0), 0u) << line;
        EXPECT_EQ(words[1].toStdString().rfind("MOVANTA_CONFIG=" + folder + "/", 0), 0u) << line;
        EXPECT_EQ(words[2].toStdString(), std::string(MOVANTA_PROGRAM_DIR) + "/Movanta Client Upgrader") << line;
    }
}

// The lines of the README's "How a publisher signs a release", as they stand there.
std::string PublisherCommands() {
    std::ifstream readme(std::string(MOVANTA_SOURCE_DIR) + "/README.md");
    std::string line, commands;
    bool inSection = false;
    while (std::getline(readme, line)) {
        if (line.rfind("#", 0) == 0) inSection = line == "### How a publisher signs a release";
        else if (inSection && line.rfind("    ", 0) == 0) commands += line.substr(4) + "\n";
        else if (inSection && !commands.empty()) break;
    }
    return commands;
}

TEST_F(ReleaseHostTrial, APublisherListMadeWithOpenSslIsAccepted) {
    const std::string commands = PublisherCommands();
    ASSERT_THAT(commands, HasSubstr("openssl pkeyutl -sign"));
    const std::string work = dir.str() + "/publisher";
    const std::map<std::string, std::string> files = {{"MovantaClient", "\x7f" "ELF client 1.1.0"},
                                                      {"Movanta Client Upgrader", "\x7f" "ELF upgrader 1.1.0"},
                                                      {"notes.txt", "notes 1.1.0\n"}};
    QDir().mkpath(QString::fromStdString(work + "/release-1.1.0"));
    for (const auto& [name, body] : files) WriteFile(work + "/release-1.1.0/" + name, body, 0644);

    QProcess shell;
    shell.setWorkingDirectory(QString::fromStdString(work));
    shell.start("/bin/bash", {"-e", "-o", "pipefail", "-c", QString::fromStdString(commands)});
    ASSERT_TRUE(shell.waitForFinished(30000));
    ASSERT_EQ(shell.exitCode(), 0) << shell.readAllStandardError().toStdString();
    const std::string publicKey = shell.readAllStandardOutput().trimmed().toStdString();
    const std::string list = TempDir::read(work + "/1.1.0.list"), sig = TempDir::read(work + "/1.1.0.list.sig");
    EXPECT_EQ(sig.size(), 64u);

    host->Put("/downloads/releases/1.1.0.list", list);
    host->Put("/downloads/releases/1.1.0.list.sig", sig);
    db->AddRelease(2, "1.1.0");
    for (const auto& [name, body] : files) {
        host->Put("/downloads/upgrades/" + name, body);
        db->AddFile(2, name, static_cast<int64_t>(body.size()));
    }
    overrides.publicKey = publicKey;
    ASSERT_FALSE(Run()) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_EQ(TempDir::read(install + "/MovantaClient"), files.at("MovantaClient"));
    EXPECT_EQ(TempDir::read(install + "/notes.txt"), files.at("notes.txt"));
    EXPECT_EQ(TempDir::read(Upgrades() + "/Movanta Client Upgrader"), files.at("Movanta Client Upgrader"));
    EXPECT_EQ(TempDir::read(Upgrades() + "/.upgrade-list"), list);
    EXPECT_EQ(Setting("Current Version"), "1.1.0");
    EXPECT_EQ(host->Count("/downloads/releases/1.1.0.list"), 1);
}

TEST(ReleaseHostProgram, UsageNamesTheWrongOptionAndHelpExitsCleanly) {
    struct Case {
        QStringList args;
        int exitCode;
        const char* says;
    };
    for (const Case& c : {Case{{"--help"}, 0, "usage: movanta-release-host"}, Case{{"--colour", "x"}, 2, "unknown option --colour"},
                          Case{{"--files"}, 2, "--files needs a value"}, Case{{}, 2, "--files is missing"},
                          Case{{"--files", "/", "--port", "70000"}, 2, "--port takes 0 to 65535, not 70000"}}) {
        SCOPED_TRACE(c.says);
        QProcess p;
        p.start(QString(MOVANTA_PROGRAM_DIR) + "/movanta-release-host", c.args);
        ASSERT_TRUE(p.waitForFinished(20000));
        EXPECT_EQ(p.exitCode(), c.exitCode);
        EXPECT_THAT((p.readAllStandardOutput() + p.readAllStandardError()).toStdString(), HasSubstr(c.says));
    }
}

TEST(ReleaseDatabaseDrivers, TheDefaultDriverFreeTdsIsInstalledAndTriesItsServer) {
    ReleaseDatabase::RegisterDriver();
    upgrader::ReleaseDb db;
    const upgrader::DbSettings s{"FreeTDS", "127.0.0.1," + std::to_string(DeadLoopbackPort()), "mvClient", "pw", "movanta",
                                 ""};
    try {
        db.Open(s, 2);
        ADD_FAILURE() << "a server where nothing listens was opened";
    } catch (const VbError& e) {
        // The driver itself answers: it is installed and registered.
        EXPECT_THAT(e.Description(), HasSubstr("[FreeTDS]"));
    }
}

// Starts the program with its temporary folder at tmp, the locale's variables taken out
// of its environment (as from an ssh session) and LC_ALL set to lcAll where it is given;
// returns what it said, its exit status first.
std::pair<int, std::string> RunReleaseHostIn(const std::string& tmp, const std::string& files, const char* lcAll) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* name : {"LANG", "LANGUAGE", "LC_ALL", "LC_CTYPE", "LC_MESSAGES"}) env.remove(name);
    if (lcAll != nullptr) env.insert("LC_ALL", lcAll);
    env.insert("TMPDIR", QString::fromUtf8(tmp.c_str()));
    QProcess p;
    p.setProcessEnvironment(env);
    p.start(QString(MOVANTA_PROGRAM_DIR) + "/movanta-release-host", {"--files", QString::fromStdString(files), "--lifetime", "1"});
    if (!p.waitForFinished(20000)) return {-1, "the release host did not end"};
    return {p.exitCode(), (p.readAllStandardOutput() + p.readAllStandardError()).toStdString()};
}

// Started without LANG and LC_ALL (as from an ssh session) and with its temporary folder
// under "José", the program lays out its release and says where its configuration is.
TEST(ReleaseHostProgram, StartsUnderThePosixLocaleInAFolderNamedOutsideAscii) {
    TempDir dir;
    const std::string tmp = dir.str() + "/Jos\xC3\xA9", files = dir.str() + "/files";
    for (const std::string& folder : {tmp, files}) ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder.c_str())));
    std::ofstream(files + "/notes.txt") << "notes";
    const auto [status, said] = RunReleaseHostIn(tmp, files, nullptr);
    EXPECT_EQ(status, 0) << said;
    EXPECT_THAT(said, HasSubstr("Configuration: " + tmp + "/movanta-release-host-"));
}

// The same with its temporary folder under "Данные", whose letters are beyond Latin-1,
// under the POSIX locale and under C.UTF-8.
TEST(ReleaseHostProgram, StartsInAFolderNamedOutsideLatin1UnderThePosixAndTheUtf8Locale) {
    TempDir dir;
    const std::string tmp = dir.str() + "/\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5", files = dir.str() + "/files";
    for (const std::string& folder : {tmp, files}) ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder.c_str())));
    std::ofstream(files + "/notes.txt") << "notes";
    for (const char* lcAll : {static_cast<const char*>(nullptr), "C.UTF-8"}) {
        SCOPED_TRACE(lcAll == nullptr ? "POSIX" : lcAll);
        const auto [status, said] = RunReleaseHostIn(tmp, files, lcAll);
        EXPECT_EQ(status, 0) << said;
        EXPECT_THAT(said, HasSubstr("Configuration: " + tmp + "/movanta-release-host-"));
    }
}

// The locale named, for this thread alone (as a program started with it has it), while
// this is held.
class ThreadLocale {
public:
    explicit ThreadLocale(const char* name) : locale_(newlocale(LC_ALL_MASK, name, locale_t{})) {
        if (locale_ != locale_t{}) before_ = uselocale(locale_);
    }
    ~ThreadLocale() {
        if (locale_ == locale_t{}) return;
        uselocale(before_);
        freelocale(locale_);
    }
    ThreadLocale(const ThreadLocale&) = delete;
    ThreadLocale& operator=(const ThreadLocale&) = delete;
    bool Taken() const { return locale_ != locale_t{}; }

private:
    locale_t locale_;
    locale_t before_ = locale_t{};
};

// The release host makes the release database in folder, and the upgrader opens it and
// reads back the names in it as they were written.
void ExpectTheUpgraderReadsTheReleasesMadeIn(const std::string& folder) {
    std::unique_ptr<ReleaseDatabase> made;
    ASSERT_NO_THROW(made = std::make_unique<ReleaseDatabase>(folder));
    made->AddRelease(1, "1.0.0");
    made->AddRelease(2, "1.1.0");
    made->AddFile(2, "Zo\xC3\xAB.txt", 3);
    upgrader::ReleaseDb db;
    try {
        db.Open({ReleaseDatabase::Driver(), "", "", "", made->Path(), ReleaseDatabase::Options()}, 5);
    } catch (const VbError& e) {
        FAIL() << e.Description();
    }
    EXPECT_EQ(db.LatestRelease(), "1.1.0");
    EXPECT_EQ(db.FilesAfter(1), std::vector<std::string>{"Zo\xC3\xAB.txt"});
}

// Under the POSIX locale (LANG and LC_ALL unset, as in an ssh session) the SQLite file of
// a folder named outside ASCII opens, for the release host and for the upgrader, and the
// names in it read back as they were written.
TEST(ReleaseDatabaseDrivers, APathOutsideAsciiOpensUnderThePosixLocale) {
    ReleaseDatabase::RegisterDriver();
    TempDir dir;
    const std::string folder = dir.str() + "/Jos\xC3\xA9";
    ASSERT_TRUE(QDir().mkpath(QString::fromUtf8(folder.c_str())));
    const ThreadLocale posix("C");
    ASSERT_TRUE(posix.Taken());
    ASSERT_STREQ(nl_langinfo(CODESET), "ANSI_X3.4-1968");
    ExpectTheUpgraderReadsTheReleasesMadeIn(folder);
    EXPECT_EQ(nl_langinfo(CODESET), std::string("ANSI_X3.4-1968")) << "the thread's locale is as it was";
}

// Under the POSIX locale and under C.UTF-8 alike, the SQLite file opens for the release
// host and for the upgrader in a folder named with letters beyond Latin-1, in ones that
// hold the characters a connection string or a URI give a meaning, and in one whose name
// holds a Latin-1 byte, no UTF-8.
TEST(ReleaseDatabaseDrivers, AFolderOfAnyNameOpensUnderThePosixAndTheUtf8Locale) {
    ReleaseDatabase::RegisterDriver();
    const std::string cyrillic = "\xD0\x94\xD0\xB0\xD0\xBD\xD0\xBD\xD1\x8B\xD0\xB5";  // "Данные"
    for (const char* locale : {"C", "C.UTF-8"}) {
        for (const std::string& name : {cyrillic, cyrillic + " ;{x}=%41?#", std::string("a;{b}=c "), std::string("Jos\xE9")}) {
            SCOPED_TRACE(std::string(locale) + ", folder " + name);
            TempDir dir;
            const std::string folder = dir.str() + "/" + name;
            ASSERT_EQ(::mkdir(folder.c_str(), 0700), 0);
            const ThreadLocale inForce(locale);
            ASSERT_TRUE(inForce.Taken());
            ExpectTheUpgraderReadsTheReleasesMadeIn(folder);
            struct stat st {};
            EXPECT_EQ(::stat((folder + "/releases.db").c_str(), &st), 0) << "the file is in the folder named";
        }
    }
}

// For the SQLite driver a path outside ASCII, or one that would need braces, is named in
// ASCII; a plain path in ASCII, a URI's form and every other driver's database name stay
// as they are.
TEST(ReleaseDatabaseDrivers, OnlyASqlitePathOutsideAsciiIsNamedAnew) {
    const std::string d = "\xD0\x94";  // "Д"
    struct Case {
        std::string driver, database, value;
    };
    for (const Case& c : {Case{"SQLite3", "/tmp/a b/releases.db", "/tmp/a b/releases.db"},
                          Case{"SQLite3", "/tmp/" + d + " ;%/r.db", "file:///tmp/%D0%94%20%3B%25/r.db"},
                          Case{"SQLite3", "//srv/" + d, "file:////srv/%D0%94"}, Case{"sqlite3", d + "/r.db", "file:%D0%94/r.db"},
                          Case{"/usr/lib/odbc/libsqlite3odbc.so", "/" + d, "file:///%D0%94"},
                          Case{"SQLite3", "/tmp/a;b", "file:///tmp/a%3Bb"}, Case{"SQLite3", "/tmp/a ", "file:///tmp/a%20"},
                          Case{"SQLite3", "File:/x/" + d + ".db?cache=shared", "{File:/x/%D0%94.db?cache=shared}"},
                          Case{"FreeTDS", d, d}}) {
        SCOPED_TRACE(c.driver + " " + c.database);
        EXPECT_THAT(upgrader::ConnectionString({c.driver, "db", "mvClient", "pw", c.database, ""}),
                    ::testing::EndsWith(";Database=" + c.value));
    }
}

}  // namespace
}  // namespace movanta::test
