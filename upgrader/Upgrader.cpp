#include "upgrader/Upgrader.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <fcntl.h>
#include <limits>
#include <map>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "platform/FileWrite.h"
#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/PathText.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Time.h"
#include "upgrader/Installation.h"
#include "upgrader/ReleaseDb.h"
#include "upgrader/Signature.h"

namespace upgrader {

namespace {
const char* const kObject = "Form frmMain";

// A failure that CopyURLToFile has already cleaned up after and put into words; the
// upgrade shows it once everything it staged is gone, then ends the program.
struct ReportedFailure {
    std::string prompt;  // empty: end without a message (the user closed the window)
    int style;
};

// This run's own folder in "upgrades", where nothing else writes: every file is fetched
// and checked there and installed from there. It goes with the run, whatever its end.
class StagingFolder {
public:
    ~StagingFolder() {
        if (!path_.empty()) Installation::RemoveStagingFolder(path_);
    }
    int Make(const std::string& upgrades) { return Installation::MakeStagingFolder(upgrades, &path_); }
    const std::string& Path() const { return path_; }
    // Removes the folder now; 0 or errno.
    int Remove() {
        const int err = Installation::RemoveStagingFolder(path_);
        if (!err) path_.clear();
        return err;
    }

private:
    std::string path_;
};

// Files this run hands over in "upgrades" (the new upgrader and its list); removed again
// unless the upgrade completes, so that nothing unchecked is left for the client to pick up.
class StagedFiles {
public:
    ~StagedFiles() {
        if (!keep_)
            for (auto& p : paths_) ::unlink(p.c_str());
    }
    void Add(const std::string& p) { paths_.push_back(p); }
    void Keep() { keep_ = true; }

private:
    std::vector<std::string> paths_;
    bool keep_ = false;
};

std::string Decimal(int64_t n) { return std::to_string(n); }

// What a file that cannot be written in the install folder is reported as.
ReportedFailure PermissionFailure(const std::string& installDirectory, const std::string& completeInstallAddress) {
    return ReportedFailure{
        "You do not have appropriate permissions to download and install files to this location.\r\n\r\n"
        "Ask your system administrator for write access to the folder " +
            platform::QuotePath(installDirectory) + ".\r\n\r\n" +
            "You can always download the latest complete install at: " + completeInstallAddress,
        platform::vbExclamation};
}

// True when the installed file of the entry's name already holds the signed bytes.
bool InstalledAsSigned(const std::string& installDirectory, const ReleaseEntry& entry) {
    const std::string path = installDirectory + "/" + entry.name;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && static_cast<int64_t>(st.st_size) == entry.size &&
           FileSha256(path) == entry.sha256;
}
}  // namespace

UpgraderConfig UpgraderConfig::FromConfiguration() {
    const auto& c = platform::Config::Get();
    UpgraderConfig u;
    u.websiteHost = c.WebsiteHost();
    u.downloadScheme = c.Value("UpgradeDownloadScheme", "https");
    for (char& ch : u.downloadScheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    u.caFile = c.Value("UpgradeCaFile", "");
    u.db.driver = c.Value("UpgradeDbDriver", "FreeTDS");
    u.db.server = c.Value("UpgradeDbServer", "db.movanta.example");
    u.db.login = c.Value("UpgradeDbLogin", "mvClient");
    u.db.password = c.Value("UpgradeDbPassword", "");
    u.db.database = c.Value("UpgradeDbName", "movanta");
    u.db.extraOptions = c.Value("UpgradeDbOptions", "");
    // A time-out of 0 (or less) would mean waiting for ever on a silent host or
    // database: such a value gives the default instead, as for the service client.
    auto seconds = [&c](const char* key, long fallback) { return c.TimeoutSeconds(key, fallback); };
    u.dbTimeoutSeconds = static_cast<int>(std::min<long>(seconds("UpgradeDbTimeoutSeconds", 10), 3600));
    u.publicKey = c.Value("UpgradePublicKey", "");
    u.defaultInstallDirectory = c.Value("DefaultInstallDirectory", "/opt/Borvane/Movanta");
    u.completeInstallAddress = c.Value("UpgradeInstallAddress", "https://" + u.websiteHost + "/");
    u.connectTimeoutSeconds = seconds("ConnectTimeoutSeconds", 15);
    u.requestTimeoutSeconds = seconds("RequestTimeoutSeconds", 60);
    u.stallTimeoutSeconds = seconds("UpgradeStallTimeoutSeconds", 60);
    u.transferTimeoutSeconds = seconds("UpgradeTransferTimeoutSeconds", 1800);
    return u;
}

Upgrader::Upgrader(UpgraderView& view, UpgraderConfig config) : view_(view), cfg_(std::move(config)) {}

void Upgrader::ReportAndEnd(const VbError& e, const char* procedure, int line, const std::string& rollBackNote) {
    platform::MsgBox(ErrorReport(e, procedure, kObject, line) + rollBackNote, platform::vbOKOnly, kTitle);
    platform::EndProgram(1);
}

std::string Upgrader::RollBack(Installation* install) {
    if (!install) return "";
    return FilesNote("These files of the installation could not be put back as they were: ", install->RollBack());
}

std::string Upgrader::FilesNote(const std::string& lead, const std::vector<std::string>& files) const {
    if (files.empty()) return "";
    std::string list;
    for (const auto& f : files) list += (list.empty() ? "" : ", ") + f;
    return "\r\n\r\n" + lead + list + ".\r\n\r\nYou can always download the latest complete install at: " +
           cfg_.completeInstallAddress;
}

void Upgrader::RecoverUnfinishedUpgrade(std::string* note) {
    using Outcome = Installation::RecoverOutcome;
    const Outcome r = Installation::Recover(m_sInstallDirectory, m_sCurrentClientVersion);
    if (r.kind == Outcome::Refused || r.kind == Outcome::Unreachable) {
        *note = "\r\n\r\nYou can always download the latest complete install at: " + cfg_.completeInstallAddress;
        const std::string journal = m_sInstallDirectory + "/" + Installation::kJournalName;
        const std::string what = r.kind == Outcome::Unreachable
                                     ? "the install folder " + platform::QuotePath(m_sInstallDirectory) + " cannot be reached"
                                     : "the journal " + platform::QuotePath(journal) +
                                           " of an upgrade that did not finish cannot be used";
        RaiseError(vbErrPathAccess, "", ErrorDescription(vbErrPathAccess) + ": " + what + " (" + r.why + "); nothing was changed");
    }
    if (r.failed.empty()) return;  // a cut-off upgrade finished or undone; "Update" fetches it again
    const bool finishing = r.kind == Outcome::Finished;
    *note = FilesNote(finishing ? "These files of the upgrade could not be removed: "
                                : "These files of the installation could not be put back as they were: ",
                      r.failed);
    RaiseError(vbErrPathAccess, "", ErrorDescription(vbErrPathAccess) + ": the upgrade to release " + r.release +
                                        " that did not finish could not be " + (finishing ? "completed" : "undone"));
}

std::string Upgrader::FailureNote(Installation* install) {
    if (m_bRestartClient) return "\r\n\r\nRelease " + m_sLatestRelease + " is installed all the same.";
    return RollBack(install);
}

TransferOptions Upgrader::Options(bool longTransfer) const {
    TransferOptions o;
    o.userAgent = kTitle;  // the program's name without extension
    o.caFile = cfg_.caFile;
    o.allowPlainHttp = cfg_.downloadScheme == "http";
    o.connectTimeoutSeconds = cfg_.connectTimeoutSeconds;
    o.stallTimeoutSeconds = cfg_.stallTimeoutSeconds;
    o.totalTimeoutSeconds = longTransfer ? cfg_.transferTimeoutSeconds : cfg_.requestTimeoutSeconds;
    return o;
}

std::string Upgrader::DownloadUrl(const std::string& path) const {
    std::string scheme = cfg_.downloadScheme == "http" ? "http" : "https";
    return scheme + "://" + cfg_.websiteHost + path;
}

void Upgrader::FormLoad() {
    int line = 0;
    std::string note;
    try {
        line = 20;
        m_sCurrentClientVersion = platform::GetSetting(kSettingsApp, kSettingsSection, "Current Version", "");
        line = 30;
        m_sInstallDirectory = platform::GetPathSetting(kSettingsApp, kSettingsSection, "Install Directory", "");
        m_lBytesDownloaded = 0;
        m_bRestartClient = false;
        line = 40;
        if (m_sInstallDirectory.empty()) {
            line = 50;
            if (PathExists(cfg_.defaultInstallDirectory)) {
                m_sInstallDirectory = cfg_.defaultInstallDirectory;
                line = 220;
                platform::SaveSetting(kSettingsApp, kSettingsSection, "Install Directory", m_sInstallDirectory);
            } else {
                line = 100;
                platform::FileDialogRequest r;
                r.filter = "Movnta Client (MovantaClient)|MovantaClient";
                r.title = "Select MovantaClient Executable";
                std::string chosen = platform::ShowFileDialog(r);
                if (!chosen.empty()) {
                    line = 140;
                    int pos = FindLast(chosen, "/", 1);
                    m_sInstallDirectory = pos > 0 ? chosen.substr(0, static_cast<size_t>(pos - 1)) : std::string();
                    platform::SaveSetting(kSettingsApp, kSettingsSection, "Install Directory", m_sInstallDirectory);
                } else {
                    line = 160;
                    view_.SetStepText("You must select the correct file");
                    view_.SetStepVisible(true);
                    view_.SetUpdateVisible(false);
                    view_.SetCloseVisible(true);
                }
            }
        }
        // What a killed upgrade left is finished or undone before anything else.
        if (!m_sInstallDirectory.empty()) {
            line = 170;
            RecoverUnfinishedUpgrade(&note);
        }
    } catch (const VbError& e) {
        ReportAndEnd(e, "Form_Load", line, note);
    } catch (const std::exception& e) {
        ReportAndEnd(ToVbError(e), "Form_Load", line);
    }
}

void Upgrader::ShowProgress() {
    view_.SetProgressValue(ProgressPercent(m_lBytesDownloaded, m_lTotalBytes));
    view_.SetDownloadedText("Downloaded " + Decimal(m_lBytesDownloaded) + " of " + Decimal(m_lTotalBytes) + " bytes");
}

void Upgrader::CmdUpdateClick() {
    if (started_) return;  // an upgrade runs at most once per start
    started_ = true;
    working_ = true;
    int line = 0;
    // Lives outside the try: a failure rolls it back before the message, so that the
    // message can say what could not be put back.
    std::unique_ptr<Installation> install;
    try {
        StagedFiles staged;
        line = 10;
        view_.SetCloseMovantaVisible(false);
        view_.SetUpdateVisible(false);
        line = 20;
        view_.SetStepText("Current Step: Getting upgrade information");
        view_.SetStepVisible(true);

        // The install folder is this run's from here to the commit: no second upgrader
        // fetches, checks or installs beside it. What the load read may be out of date by
        // now (another upgrader may have finished meanwhile), so it is read again.
        line = 30;
        install = std::make_unique<Installation>(m_sInstallDirectory);
        install->Hold();
        // Only root and this user can change the way there: the rest of the run works on
        // the folder it led to, never through a link again.
        m_sInstallDirectory = install->Folder();
        m_sCurrentClientVersion = platform::GetSetting(kSettingsApp, kSettingsSection, "Current Version", "");

        // The download host names the database server; only a host (and port) is taken.
        line = 60;
        std::string serverText;
        bool tooLong = false;
        TransferResult r = FetchText(DownloadUrl("/downloads/server.txt"), Options(false), 4096, serverText, &tooLong);
        if (!r.ok && !tooLong)
            RaiseError(kTransferErrorNumber, "", "/downloads/server.txt could not be fetched: " + r.error);
        line = 70;
        databaseServer_ = tooLong ? cfg_.db.server : ServerFromText(serverText, cfg_.db.server);
        DbSettings db = cfg_.db;
        db.server = databaseServer_;

        line = 160;
        ReleaseDb releases;
        releases.Open(db, cfg_.dbTimeoutSeconds);

        // The newest release is the one with the greatest id (text order would put
        // 1.9.0 above 1.10.0).
        line = 190;
        m_sLatestRelease = releases.LatestRelease().value_or("");
        line = 250;
        int32_t installedId = releases.ReleaseIdOf(m_sCurrentClientVersion);
        line = 340;
        files_ = releases.FilesAfter(installedId);
        if (files_.empty()) {
            line = 350;
            view_.Beep();
            view_.SetStepFont(18, 180);
            view_.SetStepText("  No Upgrade Necessary");
            view_.SetCloseVisible(true);
            working_ = false;
            return;
        }
        line = 400;
        for (const auto& name : files_) {
            if (!IsPlainFileName(name))
                RaiseError(vbErrBadFileName, "", ErrorDescription(vbErrBadFileName) + ": the release file name \"" +
                                                     std::string(name.c_str()) + "\" is not a plain file name");
            if (IsReservedName(name))
                RaiseError(vbErrBadFileName, "", ErrorDescription(vbErrBadFileName) + ": the release file name \"" + name +
                                                     "\" is one the upgrader keeps for its own files");
        }

        line = 420;
        std::map<std::string, int64_t> listed;
        m_lTotalBytes = 0;
        for (const auto& name : files_) {
            int64_t size = releases.LatestSize(name);
            if (size > std::numeric_limits<int64_t>::max() - m_lTotalBytes) RaiseError(vbErrOverflow);
            listed[name] = size;
            m_lTotalBytes += size;
        }

        line = 430;
        std::string unchecked;
        if (!SignatureChecksAvailable(&unchecked))
            RaiseError(kVerifyErrorNumber, "", "The upgrade files cannot be checked: " + unchecked);
        std::unique_ptr<PublicKey> key = PublicKey::Parse(cfg_.publicKey);
        if (!key)
            RaiseError(kVerifyErrorNumber, "",
                       "No valid public key is configured to check the upgrade files (UpgradePublicKey)");

        // Only the key is trusted: the release database and server.txt come from the same
        // host as the files. So the signed list decides what is fetched and accepted.
        line = 440;
        const ReleaseList signedList = FetchReleaseList(*key, listed);

        // The list names every file of the release, the database only what it takes for
        // changed: a file it leaves out is fetched too, unless the installed copy already
        // has the signed bytes, so that the release is never recorded over old files.
        line = 450;
        for (const ReleaseEntry& entry : signedList.files) {
            if (listed.count(entry.name) || InstalledAsSigned(m_sInstallDirectory, entry)) continue;
            if (entry.size > std::numeric_limits<int64_t>::max() - m_lTotalBytes) RaiseError(vbErrOverflow);
            files_.push_back(entry.name);
            listed[entry.name] = entry.size;
            m_lTotalBytes += entry.size;
        }

        line = 500;
        view_.SetStepText("Current Step: Downloading files");
        view_.SetProgressVisible(true);
        view_.SetDownloadedText("Downloaded 0 of " + Decimal(m_lTotalBytes) + " bytes");
        view_.SetDownloadedVisible(true);
        const std::string upgrades = m_sInstallDirectory + "/upgrades";
        line = 570;
        struct stat st {};
        if (::lstat(upgrades.c_str(), &st) != 0 && errno == ENOENT && ::mkdir(upgrades.c_str(), 0755) != 0) {
            long n = ErrnoToVbError(errno, vbErrPathAccess);
            RaiseError(n, "", ErrorDescription(n) + ": " + platform::QuotePath(upgrades));
        }
        // Whoever else may write to it could swap the staging folder for a link, and have
        // this run write, and then remove, files of that name wherever the link points.
        if (std::string why; !Installation::CheckUpgradesFolder(upgrades, &why))
            RaiseError(vbErrPathAccess, "",
                       ErrorDescription(vbErrPathAccess) + ": " + platform::QuotePath(upgrades) + " (" + why + ")");
        // What killed runs left in "upgrades" goes; this run stages in a folder of its own.
        line = 580;
        Installation::SweepUpgrades(m_sInstallDirectory);
        StagingFolder staging;
        if (const int err = staging.Make(upgrades)) {
            const long n = ErrnoToVbError(err, vbErrPathAccess);
            if (n == vbErrPathAccess) throw PermissionFailure(m_sInstallDirectory, cfg_.completeInstallAddress);
            RaiseError(n, "", ErrorDescription(n) + ": " + platform::QuotePath(upgrades));
        }

        // Every file is fetched and checked before any installed file is touched.
        bool newUpgrader = false;
        for (const auto& name : files_) {
            line = 600;
            const std::string path = staging.Path() + "/" + name;
            const ReleaseEntry& entry = *signedList.Find(name);
            const std::string sha256 =
                CopyURLToFile(DownloadUrl("/downloads/upgrades/" + UrlSegment(name)), path, name, entry.size);
            line = 610;
            VerifyDownload(entry, path, sha256);
            if (name == kUpgraderFileName) newUpgrader = true;
        }

        // Each file is installed from the staging folder, its digest checked again as it
        // is copied in: what is installed is exactly what was checked.
        line = 620;
        std::vector<std::string> installed;
        for (const auto& name : files_)
            if (name != kUpgraderFileName) installed.push_back(name);
        install->Begin(m_sLatestRelease, installed);
        for (const auto& name : installed) install->Replace(name, staging.Path() + "/" + name, signedList.Find(name)->sha256);

        // The client checks the new upgrader against the list before it moves it into place.
        if (newUpgrader) {
            line = 630;
            staged.Add(upgrades + "/" + kKeptListName);
            staged.Add(upgrades + "/" + kKeptListSigName);
            KeepReleaseList(upgrades);
            staged.Add(upgrades + "/" + kUpgraderFileName);
            if (::rename((staging.Path() + "/" + kUpgraderFileName).c_str(), (upgrades + "/" + kUpgraderFileName).c_str()) != 0) {
                long n = ErrnoToVbError(errno, vbErrPermissionDenied);
                RaiseError(n, "", ErrorDescription(n) + ": upgrades/" + kUpgraderFileName);
            }
        }

        line = 680;
        view_.SetStepText("Current Step: Deleting temporary files");
        // The recorded version is the commit point: from here on the release counts as
        // installed, also for a run killed before the rest is cleaned up. New files under
        // the old version number would send the client back here at every start.
        line = 710;
        if (!platform::SaveSetting(kSettingsApp, kSettingsSection, "Current Version", m_sLatestRelease))
            RaiseError(vbErrPathAccess, "", ErrorDescription(vbErrPathAccess) + ": the setting \"Current Version\" could not be written to " +
                                                platform::QuotePath(platform::SettingsFilePath(kSettingsApp)));
        Installation::Reached("version saved");
        // The staged copies go while the journal still covers them; a copy that cannot be
        // removed is reported once the release is committed.
        line = 715;
        long unremoved = 0;
        std::string unremovedName;
        for (const auto& name : installed) {
            const std::string path = staging.Path() + "/" + name;
            if (::unlink(path.c_str()) != 0 && errno != ENOENT && !unremoved) {
                unremoved = ErrnoToVbError(errno, vbErrPermissionDenied);
                unremovedName = name;
            }
            Installation::Reached("staged removed", name);
        }
        if (const int err = staging.Remove(); err && !unremoved) {
            unremoved = ErrnoToVbError(err, vbErrPermissionDenied);
            unremovedName = staging.Path().substr(upgrades.size() + 1);
        }
        install->Commit();
        install.reset();  // a failure after this point is reported, never rolled back
        staged.Keep();    // the upgrader's own new file stays, for the client to move
        m_bRestartClient = true;
        if (unremoved) RaiseError(unremoved, "", ErrorDescription(unremoved) + ": upgrades/" + unremovedName);

        line = 720;
        view_.Beep();
        view_.SetStepFont(18, 180);
        view_.SetStepText("    Upgrade Complete");
        view_.SetProgressVisible(false);
        view_.SetDownloadedVisible(false);
        view_.SetCloseText("Restart Movanta");
        view_.SetCloseVisible(true);
        working_ = false;
    } catch (const ReportedFailure& f) {
        RollBack(install.get());
        if (!f.prompt.empty()) platform::MsgBox(f.prompt, f.style, kTitle);
        platform::EndProgram(1);
    } catch (const VbError& e) {
        ReportAndEnd(e, "cmdUpdate_Click", line, FailureNote(install.get()));
    } catch (const std::exception& e) {
        ReportAndEnd(ToVbError(e), "cmdUpdate_Click", line, FailureNote(install.get()));
    }
}

ReleaseList Upgrader::FetchReleaseList(const PublicKey& key, const std::map<std::string, int64_t>& listed) {
    const std::string release = m_sLatestRelease;
    const std::string path = "/downloads/releases/" + UrlSegment(release) + ".list";
    auto fetch = [&](const std::string& what, const std::string& url, size_t cap) {
        std::string body;
        TransferResult r = FetchText(DownloadUrl(url), Options(false), cap, body);
        if (!r.ok) RaiseError(kVerifyErrorNumber, "", what + " of " + release + " could not be fetched (" + r.error + ")");
        return body;
    };
    releaseListText_ = fetch("The release list", path, 4u << 20);
    releaseListSig_ = fetch("The signature of the release list", path + ".sig", 1024);
    auto refuse = [&](const std::string& why) {
        RaiseError(kVerifyErrorNumber, "", "The release list of " + release + " was refused: " + why);
    };
    ReleaseList list;
    std::string why;
    if (!VerifyReleaseList(releaseListText_, releaseListSig_, key, &list, &why)) refuse(why);
    // A genuine list of another release, served in place of this one's.
    if (list.release != release) refuse("it is the list of release " + list.release);
    // A genuine older release, offered as the newest.
    if (IsOlderRelease(release, m_sCurrentClientVersion))
        RaiseError(kVerifyErrorNumber, "", "The newest release offered, " + release +
                                               ", is older than the installed release " + m_sCurrentClientVersion);
    for (const auto& name : files_) {
        const ReleaseEntry* entry = list.Find(name);
        if (!entry)
            RaiseError(kVerifyErrorNumber, "", "The release file " + name + " is not in the signed release list of " + release);
        // The total shown, and the cap of each download, are the signed sizes.
        if (entry->size != listed.at(name))
            RaiseError(kVerifyErrorNumber, "", "The release file " + name + " is listed with " + Decimal(listed.at(name)) +
                                                   " bytes, not the signed " + Decimal(entry->size) + " bytes");
    }
    return list;
}

void Upgrader::VerifyDownload(const ReleaseEntry& signedEntry, const std::string& path, const std::string& sha256) const {
    auto refuse = [&](const std::string& why) {
        RaiseError(kVerifyErrorNumber, "", "The downloaded file " + signedEntry.name + " was refused: " + why);
    };
    struct stat st {};
    if (::stat(path.c_str(), &st) != 0) refuse("it cannot be read back");
    if (static_cast<int64_t>(st.st_size) != signedEntry.size)
        refuse("its size is " + Decimal(st.st_size) + " bytes, not the signed " + Decimal(signedEntry.size) + " bytes");
    if (sha256 != signedEntry.sha256) refuse("its content is not the one the release list of " + m_sLatestRelease + " signs");
}

void Upgrader::KeepReleaseList(const std::string& upgrades) const {
    for (const auto& [name, bytes] : {std::pair{kKeptListName, releaseListText_}, {kKeptListSigName, releaseListSig_}}) {
        platform::AtomicFile file;
        int err = file.Open(upgrades + "/" + name);
        if (err == 0) err = file.Write(bytes);
        if (err == 0) err = file.Commit();
        if (err != 0) {
            long n = ErrnoToVbError(err, vbErrPermissionDenied);
            RaiseError(n, "", ErrorDescription(n) + ": upgrades/" + name);
        }
    }
}

std::string Upgrader::CopyURLToFile(const std::string& url, const std::string& fileName, const std::string& name,
                                    int64_t listedSize) {
    int line = 0;
    Sha256 digest;  // of the bytes as they are written, so that the file is not read twice
    int fd = -1;
    bool created = false;
    auto cleanUp = [&]() {
        if (fd >= 0) ::close(fd);
        fd = -1;
        // A file that did not arrive whole is never left behind as if it were finished.
        if (created) ::unlink(fileName.c_str());
    };
    try {
        line = 20;
        if (url.empty() || fileName.empty()) RaiseError(vbErrInvalidCall);

        int writeErr = 0;
        bool createFailed = false;
        auto create = [&]() -> bool {
            ::unlink(fileName.c_str());
            // A new file, never one reached through a link.
            fd = ::open(fileName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
            if (fd < 0) {
                writeErr = errno;
                createFailed = true;
                return false;
            }
            created = true;
            return true;
        };
        std::function<bool(const char*, size_t)> onBlock = [&](const char* data, size_t n) -> bool {
            if (fd < 0 && !create()) return false;
            m_lBytesDownloaded += static_cast<int64_t>(n);
            ShowProgress();
            platform::DoEvents();
            if (cancelRequested_) return false;
            digest.Add(data, n);
            const char* p = data;
            size_t left = n;
            while (left > 0) {
                ssize_t w = ::write(fd, p, left);
                if (w < 0) {
                    if (errno == EINTR) continue;
                    writeErr = errno;
                    return false;
                }
                p += w;
                left -= static_cast<size_t>(w);
            }
            return true;
        };

        line = 60;
        TransferOptions options = Options(true);
        // A host that sends more than the release lists is stopped at once: it must not
        // fill the disk until the transfer's time-out.
        options.maxBytes = listedSize;
        TransferResult r = FetchBlocks(url, options, onBlock);
        if (cancelRequested_) {
            cleanUp();
            throw ReportedFailure{"", 0};
        }
        if (createFailed) {
            line = 110;
            long n = ErrnoToVbError(writeErr, vbErrPathAccess);
            RaiseError(n, "", ErrorDescription(n));
        }
        if (writeErr) {
            line = 130;
            long n = ErrnoToVbError(writeErr, vbErrPathAccess);
            RaiseError(n, "", ErrorDescription(n));
        }
        // An address that gives no file fails as such, whatever the size of its error page.
        if (r.connected && !(r.httpStatus >= 200 && r.httpStatus < 300))
            RaiseError(kTransferErrorNumber, "", "An error occurred calling InternetOpenUrl function");
        if (r.tooLarge) {
            line = 130;
            RaiseError(kVerifyErrorNumber, "", "The downloaded file " + name + " was refused: it is longer than the listed " +
                                                   Decimal(listedSize) + " bytes");
        }
        if (!r.ok) {
            line = r.connected && r.httpStatus >= 200 && r.httpStatus < 300 ? 130 : 60;
            // An address that gives no file keeps the one fixed description; a transfer
            // that broke off says how.
            if (line == 60) RaiseError(kTransferErrorNumber, "", "An error occurred calling InternetOpenUrl function");
            RaiseError(kTransferErrorNumber, "", "An error occurred calling InternetReadFile function: " + r.error);
        }
        line = 110;
        if (fd < 0 && !create()) {
            long n = ErrnoToVbError(writeErr, vbErrPathAccess);
            RaiseError(n, "", ErrorDescription(n));
        }
        line = 140;
        ShowProgress();  // the last read, which returned no bytes
        platform::DoEvents();
        if (cancelRequested_) {  // closed while the last progress was shown
            cleanUp();
            throw ReportedFailure{"", 0};
        }
        line = 150;
        int closing = fd;
        fd = -1;
        if (::close(closing) != 0) {
            long n = ErrnoToVbError(errno, vbErrPathAccess);
            RaiseError(n, "", ErrorDescription(n));
        }
        return digest.Hex();
    } catch (const ReportedFailure&) {
        throw;
    } catch (const VbError& e) {
        cleanUp();
        if (e.Number() == vbErrPathAccess) throw PermissionFailure(m_sInstallDirectory, cfg_.completeInstallAddress);
        throw ReportedFailure{ErrorReport(e, "CopyURLToFile", kObject, line), platform::vbOKOnly};
    } catch (const std::exception& e) {
        cleanUp();
        throw ReportedFailure{ErrorReport(ToVbError(e), "CopyURLToFile", kObject, line), platform::vbOKOnly};
    }
}

void Upgrader::CmdCloseClick() {
    if (m_bRestartClient) {
        const std::string client = m_sInstallDirectory + "/" + kClientFileName;
        if (!platform::Shell().Start(client, {}, m_sInstallDirectory))
            platform::MsgBox("The Movanta Client could not be started from " + platform::QuotePath(client) + ".",
                             platform::vbExclamation, kTitle);
    }
    platform::EndProgram(0);
}

}  // namespace upgrader
