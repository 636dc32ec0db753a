// movanta-release-host: a local release host for trying the upgrader without the real
// servers. It serves the files of a folder as a new release over HTTPS on 127.0.0.1
// (/downloads/server.txt, /downloads/upgrades/ and the release's signed list under
// /downloads/releases/), keeps the release database in SQLite, makes the signing key and
// the certificate on the spot,
// and writes the upgrader's configuration for all of it. With --firmware it also serves a
// firmware file under /downloads/ for the client's firmware update. Stops by itself.
//
//   movanta-release-host --files DIR [--release 1.1.0] [--installed 1.0.0] [--install DIR]
//                        [--firmware FILE] [--port N] [--lifetime SECONDS]
#include <QCoreApplication>
#include <QDir>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/Settings.h"
#include "platform/Transfer.h"
#include "tools/CommandLine.h"
#include "tools/release-host/ReleaseDatabase.h"
#include "tools/release-host/UpgradeHost.h"

namespace fs = std::filesystem;
using namespace movanta::releasehost;

namespace {

// Set by the signal handler and polled by main's wait loop; sig_atomic_t is the type a handler may
// write.
volatile std::sig_atomic_t gStopRequested = 0;
void OnSignal(int) { gStopRequested = 1; }

const char* const kUsage =
    "usage: movanta-release-host --files DIR [--release 1.1.0] [--installed 1.0.0] [--install DIR]\n"
    "                            [--firmware FILE] [--port N] [--lifetime SECONDS]\n"
    "  --files DIR      the files of the new release (every regular file of the folder; may be left\n"
    "                   out with --firmware)\n"
    "  --release NUM    its release number (default 1.1.0)\n"
    "  --installed NUM  the release taken as installed (default 1.0.0)\n"
    "  --install DIR    also record DIR and the installed release in the client's settings\n"
    "  --firmware FILE  also serve FILE as /downloads/<its name> for the client's firmware update\n"
    "  --port N         port on 127.0.0.1 (default: any free one)\n"
    "  --lifetime S     stop after S seconds (default 3600)\n";

// Command-line errors exit with status 2, while failures during setup exit with 1.
int Usage(const std::string& problem) {
    std::cerr << "movanta-release-host: " << problem << "\n" << kUsage;
    return 2;
}

std::string ProgramFolder() {
    char buf[4096];
    // readlink adds no NUL, so the length n is used and one byte is kept spare. On failure the
    // current folder is returned.
    const ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    return fs::path(std::string(buf, static_cast<size_t>(n))).parent_path().string();
}

std::string ReadFile(const fs::path& p) {
    // Binary mode keeps the bytes unchanged, so the sizes in the database and in the signed list
    // match the file.
    std::ifstream in(p, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

}  // namespace

int main(int argc, char** argv) {
    // QSqlDatabase needs an application instance to load the QODBC driver plugin.
    QCoreApplication app(argc, argv);
    std::string files, release = "1.1.0", installed = "1.0.0", install, firmware;
    long port = 0, lifetime = 3600;
    // Every option except --help takes the next argument as its value, and a repeated option keeps
    // its last value.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a != "--files" && a != "--release" && a != "--installed" && a != "--install" && a != "--firmware" &&
            a != "--port" && a != "--lifetime")
            return Usage("unknown option " + a);
        if (i + 1 >= argc) return Usage(a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--files") files = v;
        else if (a == "--release") release = v;
        else if (a == "--installed") installed = v;
        else if (a == "--install") install = v;
        else if (a == "--firmware") firmware = v;
        else if (a == "--port" && !movanta::tools::ParseWhole(v, 0, 65535, port))
            return Usage("--port takes 0 to 65535, not " + v);
        else if (a == "--lifetime" && !movanta::tools::ParseWhole(v, 1, 7 * 86400, lifetime))
            return Usage("--lifetime takes 1 to 604800 seconds, not " + v);
    }
    // A firmware file alone is enough; in that case no release list is published.
    if (files.empty() && firmware.empty()) return Usage("--files is missing");
    std::error_code ec;
    if (!files.empty() && !fs::is_directory(files, ec)) return Usage("--files names no folder: " + files);
    if (release == installed) return Usage("--release and --installed are the same");
    if (!firmware.empty() && !fs::is_regular_file(firmware, ec)) return Usage("--firmware names no file: " + firmware);

    try {
        // This folder is removed, with everything in it, when the try block ends. host and db are
        // declared later, so they are destroyed before it.
        QTemporaryDir state(QDir::tempPath() + "/movanta-release-host-XXXXXX");
        if (!state.isValid()) throw std::runtime_error("no temporary folder for the release host");
        const std::string dir = state.path().toStdString();

        ReleaseDatabase db(dir);
        // The installed release gets ReleaseID 1 and the new release gets 2, the id its files are
        // recorded under below.
        db.AddRelease(1, installed);
        db.AddRelease(2, release);
        // Declared after db, so the server stops before the database object is destroyed.
        UpgradeHost host(static_cast<int>(port), static_cast<int>(lifetime));
        host.Put("/downloads/server.txt", "127.0.0.1");
        std::vector<fs::path> entries;
        if (!files.empty())
            for (const auto& e : fs::directory_iterator(files))
                if (e.is_regular_file()) entries.push_back(e.path());
        // directory_iterator gives no fixed order; sorting fixes the order of the database rows.
        std::sort(entries.begin(), entries.end());
        std::map<std::string, std::string> bodies;
        for (const fs::path& p : entries) {
            const std::string body = ReadFile(p);
            // Only the folder's own regular files are taken, keyed by file name; subfolders are
            // skipped.
            bodies[p.filename().string()] = body;
            db.AddFile(2, p.filename().string(), static_cast<int64_t>(body.size()));
        }
        // Without files no release is published, so the list URLs below are not printed either.
        if (!bodies.empty()) host.PublishRelease(release, bodies);

        const HostKeys& keys = HostKeys::Get();
        // Built from the port the host actually bound, which differs from --port when that was 0.
        const std::string address = "127.0.0.1:" + std::to_string(host.Port());
        std::string firmwarePath;
        if (!firmware.empty()) {
            firmwarePath = "/downloads/" + fs::path(firmware).filename().string();
            host.Put(firmwarePath, ReadFile(firmware));
        }
        const std::string conf = dir + "/MovantaClient.conf";
        // The temporary stream is closed at the end of this statement, so the later append sees
        // the whole file.
        std::ofstream(conf) << "[General]\n"
                            << "WebsiteHost=" << address << "\n"
                            << "UpgradeDownloadScheme=https\n"
                            << "UpgradeCaFile=" << movanta::tools::ConfigFileValue(keys.certFile) << "\n"
                            << "UpgradeDbDriver=" << ReleaseDatabase::Driver() << "\n"
                            << "UpgradeDbName=" << movanta::tools::ConfigFileValue(db.Path()) << "\n"
                            << "UpgradeDbOptions=" << ReleaseDatabase::Options() << "\n"
                            << "UpgradePublicKey=" << keys.publicKeyBase64 << "\n"
                            << "UpgradeInstallAddress=https://" << address << "/\n";
        if (!firmwarePath.empty()) {
            // The client trusts the host's certificate for its firmware file.
            std::ofstream(conf, std::ios::app) << "FirmwareCaFile=" << movanta::tools::ConfigFileValue(keys.certFile) << "\n";
            std::cout << "Firmware file: https://" << address << firmwarePath
                      << " (publish it as the family's firmware location)\n"
                      << "Add to the client's configuration: FirmwareCaFile=" << keys.certFile << "\n";
        }
        if (!install.empty()) {
            // Made absolute so the setting does not depend on the client's working folder.
            const std::string folder = fs::absolute(install).lexically_normal().string();
            if (!platform::SaveSetting("MovantaClient", "App Settings", "Install Directory", folder) ||
                !platform::SaveSetting("MovantaClient", "App Settings", "Current Version", installed))
                throw std::runtime_error("the client's settings could not be written to " +
                                         platform::SettingsFilePath("MovantaClient"));
            std::cout << "Settings: \"Install Directory\" " << folder << ", \"Current Version\" " << installed << "\n";
        }

        std::cout << "Release " << release << " (" << entries.size() << " files) over release " << installed
                  << " on https://" << address << "/downloads/ for " << lifetime << " s (Ctrl-C stops it)\n";
        if (!bodies.empty()) {
            // The release number is escaped as a URL path segment; the host matches the decoded
            // path (Request.path is decoded), so the escaped URL reaches the same entry.
            const std::string list = "https://" + address + "/downloads/releases/" + platform::UrlSegment(release) + ".list";
            std::cout << "Signed release list: " << list << " and " << list << ".sig\n";
        }
        std::cout
                  << "Configuration: " << conf << "\n"
                  << "Try it:\n  ODBCSYSINI=" << movanta::tools::ShellWord(ReleaseDatabase::DriverFolder())
                  << " MOVANTA_CONFIG=" << movanta::tools::ShellWord(conf) << " "
                  << movanta::tools::ShellWord(ProgramFolder() + "/Movanta Client Upgrader") << std::endl;

        // The handlers are installed only after setup, so a signal during setup still ends the
        // program in the default way.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(lifetime);
        // Polls every 100 ms until a signal arrives or the lifetime ends; the host's own watchdog
        // uses the same lifetime.
        while (!gStopRequested && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
    } catch (const std::exception& e) {
        // Any setup failure, such as a missing ODBC driver or a port that cannot be bound, ends
        // with status 1.
        std::cerr << "movanta-release-host: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
