#pragma once
// The upgrader's flow (the window frmMain without its widgets): start, upgrade and
// restart. It drives a view, so that it runs the same in the real window and in tests.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/Transfer.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/UpgraderUtil.h"

class VbError;

namespace upgrader {

using platform::FetchBlocks;
using platform::FetchText;
using platform::TransferOptions;
using platform::TransferResult;
using platform::UrlSegment;

class Installation;
class PublicKey;

// What the flow shows; the window implements it with its controls.
class UpgraderView {
public:
    virtual ~UpgraderView() = default;
    virtual void SetUpdateVisible(bool visible) = 0;        // cmdUpdate
    virtual void SetCloseMovantaVisible(bool visible) = 0;  // lblCloseMovanta
    virtual void SetStepVisible(bool visible) = 0;          // lblStep
    virtual void SetStepText(const std::string& text) = 0;
    virtual void SetStepFont(double points, int topTwips) = 0;
    virtual void SetDownloadedVisible(bool visible) = 0;    // lblDownloaded
    virtual void SetDownloadedText(const std::string& text) = 0;
    virtual void SetProgressVisible(bool visible) = 0;      // ProgressBar1
    virtual void SetProgressValue(int percent) = 0;
    virtual void SetCloseVisible(bool visible) = 0;         // cmdClose
    virtual void SetCloseText(const std::string& text) = 0;
    virtual void Beep() = 0;
};

// The upgrader's own configuration, read from the program's configuration file.
struct UpgraderConfig {
    std::string websiteHost;          // serves /downloads/server.txt and /downloads/upgrades/
    std::string downloadScheme;       // "https" (or "http" when configured)
    std::string caFile;
    DbSettings db;                    // server = the default database server
    int dbTimeoutSeconds = 10;
    std::string publicKey;
    std::string defaultInstallDirectory;
    std::string completeInstallAddress;
    long connectTimeoutSeconds = 15;
    long requestTimeoutSeconds = 60;
    long stallTimeoutSeconds = 60;
    long transferTimeoutSeconds = 1800;

    static UpgraderConfig FromConfiguration();
};

class Upgrader {
public:
    explicit Upgrader(UpgraderView& view, UpgraderConfig config = UpgraderConfig::FromConfiguration());

    // Load: reads the settings and makes sure the installation folder is known.
    void FormLoad();
    // The whole upgrade, run once.
    void CmdUpdateClick();
    // Starts the client after a completed upgrade, then ends the program.
    void CmdCloseClick();
    // The window's close box while an upgrade runs: a running download stops and the
    // program ends without replacing anything.
    void RequestCancel() { cancelRequested_ = true; }
    bool Working() const { return working_; }

    const std::string& InstallDirectory() const { return m_sInstallDirectory; }
    const std::string& LatestRelease() const { return m_sLatestRelease; }
    const std::string& DatabaseServer() const { return databaseServer_; }
    bool RestartClient() const { return m_bRestartClient; }
    int64_t BytesDownloaded() const { return m_lBytesDownloaded; }
    int64_t TotalBytes() const { return m_lTotalBytes; }
    const std::vector<std::string>& FilesToFetch() const { return files_; }

private:
    // Downloads url into fileName and returns the SHA-256 of what it wrote; name and
    // listedSize are the release file's, and a body longer than listedSize is refused as
    // it arrives.
    std::string CopyURLToFile(const std::string& url, const std::string& fileName, const std::string& name,
                              int64_t listedSize);
    // Shows the error (and what a roll-back could not put back), then ends the program.
    [[noreturn]] void ReportAndEnd(const VbError& e, const char* procedure, int line,
                                   const std::string& rollBackNote = "");
    // Rolls back a started installation; the sentence for the message when some files
    // could not be put back, else empty.
    std::string RollBack(Installation* install);
    // The sentence for the message of a failed upgrade: what a roll-back could not put
    // back, or that the release is installed when the failure came after its commit.
    std::string FailureNote(Installation* install);
    // "\r\n\r\n" lead, the files, and where the complete install is; empty without files.
    std::string FilesNote(const std::string& lead, const std::vector<std::string>& files) const;
    // Finishes or undoes what a killed upgrade left in the install folder; raises what
    // could not be, with the sentence for the message in note.
    void RecoverUnfinishedUpgrade(std::string* note);
    TransferOptions Options(bool longTransfer) const;
    std::string DownloadUrl(const std::string& path) const;
    // Fetches and checks the signed release list of the newest release, and that it
    // covers every file to fetch with the size the database gives.
    ReleaseList FetchReleaseList(const PublicKey& key, const std::map<std::string, int64_t>& listed);
    // Refuses a downloaded file whose size or SHA-256 (sha256, of the bytes written) is not
    // the one its signed entry gives.
    void VerifyDownload(const ReleaseEntry& signedEntry, const std::string& path, const std::string& sha256) const;
    // Keeps the checked list and its signature in "upgrades", where the client checks the
    // new upgrader against them.
    void KeepReleaseList(const std::string& upgrades) const;
    void ShowProgress();

    UpgraderView& view_;
    UpgraderConfig cfg_;
    std::string m_sCurrentClientVersion;
    std::string m_sInstallDirectory;
    std::string m_sLatestRelease;
    std::string databaseServer_;
    bool m_bRestartClient = false;
    int64_t m_lBytesDownloaded = 0;
    int64_t m_lTotalBytes = 0;
    std::vector<std::string> files_;
    std::string releaseListText_, releaseListSig_;  // as fetched and checked
    bool working_ = false;
    bool started_ = false;
    bool cancelRequested_ = false;
};

}  // namespace upgrader
