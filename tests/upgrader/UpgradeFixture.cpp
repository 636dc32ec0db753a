/*
 * Sets up each upgrade test: an installation of release 1.0.0 with the client's settings pointing
 * at it, a release database and a download host, plus an UpgraderConfig aimed at them that a test
 * may change in overrides before running. Run and RunAsFound build an Upgrader, load its form and
 * click upgrade, reporting whether the program ended. Snapshot records the modes and contents of a
 * folder so a test can compare it before and after.
 */
#include "UpgradeFixture.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <arpa/inet.h>
#include <cstdlib>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include "platform/Settings.h"

namespace movanta::test {

// Binding port 0 lets the kernel pick a free loopback port; the socket is closed without ever
// listening, so connections to that port are refused.
int DeadLoopbackPort() {
    int fd = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
    socklen_t len = sizeof a;
    ::getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
    ::close(fd);
    return ntohs(a.sin_port);
}

void UpgradeFixture::SetUpTestSuite() {
    // Loopback only, whatever proxy the environment names.
    setenv("no_proxy", "127.0.0.1,localhost", 1);
    setenv("NO_PROXY", "127.0.0.1,localhost", 1);
    // Registering here sets the ODBC environment before any test builds a database.
    ReleaseDatabase::RegisterDriver();
}

void UpgradeFixture::SetUp() {
    install = dir.str() + "/install";
    QDir().mkpath(QString::fromStdString(install));
    // The sizes listed below must match these contents: the client text is 17 bytes with its
    // leading 0x7f, the library 13; readme.txt stays out of the release list.
    WriteFile(install + "/MovantaClient", "\x7f" "ELF client 1.0.0", 0755);
    WriteFile(install + "/libmovanta.so", "library 1.0.0", 0644);
    WriteFile(install + "/readme.txt", "read me 1.0.0", 0640);
    db = std::make_unique<ReleaseDatabase>(dir.str());
    db->AddRelease(1, "1.0.0");
    db->AddFile(1, "MovantaClient", 17);
    db->AddFile(1, "libmovanta.so", 13);
    host = std::make_unique<UpgradeHost>();
    host->Put("/downloads/server.txt", "127.0.0.1");
    platform::SaveSetting("MovantaClient", "App Settings", "Current Version", "1.0.0");
    platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", install);
    // Config reads host->Host() and db->Path(), so it must come after both exist.
    overrides = Config();
}

void UpgradeFixture::TearDown() {
    // The upgrader goes first, so nothing still uses the settings and folders removed below.
    up.reset();
    platform::DeleteSetting("MovantaClient", "App Settings", "Current Version");
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");
    // The modes are set back because a folder a test made unwritable would stop its entries from
    // being removed.
    chmod(install.c_str(), 0755);
    chmod(Upgrades().c_str(), 0755);
    QDir(QString::fromStdString(install)).removeRecursively();
}

upgrader::UpgraderConfig UpgradeFixture::Config() const {
    upgrader::UpgraderConfig c;
    c.websiteHost = host->Host();
    c.downloadScheme = "https";
    c.caFile = TestKeys::Get().certFile;
    c.db.driver = ReleaseDatabase::Driver();
    c.db.server = "db.default.example";
    c.db.login = "mvClient";
    c.db.password = "pw-Secret-123";
    c.db.database = db->Path();
    c.db.extraOptions = ReleaseDatabase::Options();
    c.dbTimeoutSeconds = 10;
    c.publicKey = TestKeys::Get().publicKeyBase64;
    c.defaultInstallDirectory = dir.str() + "/no-default-install";
    c.completeInstallAddress = "https://www.movanta.example/";
    c.connectTimeoutSeconds = 10;
    c.requestTimeoutSeconds = 20;
    c.stallTimeoutSeconds = 20;
    c.transferTimeoutSeconds = 30;
    return c;
}

bool UpgradeFixture::Run(upgrader::UpgraderView* v) {
    before = Snapshot(install);
    return RunAsFound(v);
}

bool UpgradeFixture::RunAsFound(upgrader::UpgraderView* v) {
    // A null view means the fixture's own RecordingView.
    up = std::make_unique<upgrader::Upgrader>(v ? *v : view, overrides);
    try {
        up->FormLoad();
        up->CmdUpdateClick();
    } catch (const platform::ProgramEnded&) {
        return true;
    }
    return false;
}

bool UpgradeFixture::Close() {
    try {
        up->CmdCloseClick();
    } catch (const platform::ProgramEnded&) {
        return true;
    }
    return false;
}

std::map<std::string, std::string> UpgradeFixture::Snapshot(const std::string& folder) {
    std::map<std::string, std::string> m;
    QDirIterator it(QString::fromStdString(folder), QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QString p = it.next();
        // Keys are relative to folder: for /t/install, the entry /t/install/upgrades/x becomes
        // upgrades/x.
        std::string rel = p.mid(static_cast<qsizetype>(folder.size()) + 1).toStdString();
        struct stat st {};
        ::lstat(p.toLocal8Bit().constData(), &st);
        if (S_ISDIR(st.st_mode)) {
            m[rel] = "<dir>";
            continue;
        }
        char mode[8];
        // E.g. mode 0755 gives "0755 " followed by the file's bytes; the buffer holds four octal
        // digits, a space and the terminator.
        std::snprintf(mode, sizeof mode, "%04o ", static_cast<unsigned>(st.st_mode & 07777));
        m[rel] = mode + TempDir::read(p.toStdString());
    }
    return m;
}

// chmod runs after the write so the file gets exactly the given mode whatever the umask did at
// creation; a failed open ends only this helper, not the calling test.
void UpgradeFixture::WriteFile(const std::string& path, const std::string& content, unsigned mode) {
    QFile f(QString::fromStdString(path));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(content.data(), static_cast<qint64>(content.size()));
    f.close();
    ::chmod(path.c_str(), mode);
}

std::string UpgradeFixture::Setting(const std::string& key) {
    // "<missing>" as the default lets a test tell an absent setting from an empty one.
    return platform::GetSetting("MovantaClient", "App Settings", key, "<missing>");
}

void UpgradeFixture::Publish(int releaseId, const std::string& name, const std::string& body) {
    // The size recorded is the body's byte count, so the database agrees with what the host
    // serves.
    host->PutSigned(name, body);
    db->AddFile(releaseId, name, static_cast<int64_t>(body.size()));
}

}  // namespace movanta::test
