/*
 * Hands a pending upgrade over at start. A signed upgrade script is copied, verified and run with
 * the shell. A new upgrader waiting in "upgrades" is installed only after a signed kept release
 * list vouches for its size and SHA-256. Each step first checks that the program folder, and where
 * needed "upgrades", is closed to others. Whatever is refused is logged with a reason built from
 * the first check that failed. The upgrader can then be started, and an upgrade journal under its
 * name marks an upgrade as unfinished.
 */
#include "mainwindow/UpgradeHandOff.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Log.h"
#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "platform/FileWrite.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "upgrader/FolderPath.h"
#include "upgrader/Installation.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"

namespace fs = std::filesystem;

namespace handoff {
namespace {

// Every path here is built under the program folder that platform::AppPath gives.
std::string InFolder(const std::string& name) { return platform::AppPath() + "/" + name; }

constexpr const char* kProgramFolder = "the program folder";

// stat follows links and accepts any kind of entry, so a folder or a link to a file counts too.
bool Exists(const std::string& path) {
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// At most limit + 1 bytes are read. Reaching the end of the file sets only failbit, so a short
// file still gives ok true; ok is false when the file cannot be opened or the read fails outright.
std::string ReadSmall(const std::string& path, size_t limit, bool* ok) {
    std::ifstream in(path, std::ios::binary);
    std::string data;
    *ok = false;
    if (!in) return data;
    data.resize(limit + 1);
    in.read(data.data(), static_cast<std::streamsize>(data.size()));
    data.resize(static_cast<size_t>(in.gcount()));
    *ok = !in.bad();
    return data;
}

// Copies the file whole to target (a temporary file beside it, then rename) with mode.
bool CopyWhole(const std::string& from, const std::string& target, mode_t mode, std::string* why) {
    platform::AtomicFile copy;
    // Each step runs only while err is still 0. The mode is set on the open copy before Commit, so
    // the file under target's name has it as soon as it appears.
    int err = copy.Open(target);
    if (err == 0) err = copy.CopyFrom(from);
    if (err == 0 && ::fchmod(copy.Fd(), mode) != 0) err = errno;
    if (err == 0) err = copy.Commit();
    if (err != 0) {
        if (why) *why = std::string("it could not be copied (") + std::strerror(err) + ")";
        return false;
    }
    return true;
}

void Refuse(const std::string& what, const std::string& why, bool tell) {
    // Every refusal is logged; a dialog shows only when tell is true.
    const std::string text = what + " was not used because " + why + ".";
    modFunc::WriteLog(text);
    if (tell) platform::MsgBox("The Pacewell Client cannot finish the upgrade process: " + text, platform::vbExclamation);
}

}  // namespace

bool FolderSafe(const std::string& folder, const std::string& what, std::string* why) {
    const upgrader::FolderWay way = upgrader::FollowFolderPath(folder, what);
    // Only a Closed way is accepted. An Open way's reason is passed on as it stands, and any other
    // kind is wrapped as unreachable.
    if (way.kind == upgrader::FolderWay::Closed) return true;
    if (why) *why = way.kind == upgrader::FolderWay::Open ? way.why : what + " cannot be reached (" + way.why + ")";
    return false;
}

namespace {
// The publisher's key from the configuration, or null with the reason.
std::unique_ptr<upgrader::PublicKey> PublisherKey(std::string* why) {
    std::string unloaded;
    // Signature checking must be available before the key from the configuration entry
    // "UpgradePublicKey" is even parsed.
    if (!upgrader::SignatureChecksAvailable(&unloaded)) {
        if (why) *why = "its signature could not be checked (" + unloaded + ")";
        return nullptr;
    }
    auto key = upgrader::PublicKey::Parse(platform::Config::Get().Value("UpgradePublicKey", ""));
    if (!key && why) *why = "no publisher's key is configured";
    return key;
}

// True when the kept release list in "upgrades" is signed by the publisher and names the
// new upgrader with its very size and SHA-256.
bool InKeptList(const std::string& fresh, std::string* why) {
    auto fail = [why](const std::string& reason) {
        if (why) *why = reason;
        return false;
    };
    const auto key = PublisherKey(why);
    if (!key) return false;
    bool listRead = false, sigRead = false;
    // The list is read up to 4u << 20 bytes (4,194,304) and its signature up to 64.
    const std::string text = ReadSmall(InFolder(std::string("upgrades/") + upgrader::kKeptListName), 4u << 20, &listRead);
    const std::string sig = ReadSmall(InFolder(std::string("upgrades/") + upgrader::kKeptListSigName), 64, &sigRead);
    if (!listRead || !sigRead) return fail("it has no signed release list");
    upgrader::ReleaseList list;
    std::string reason;
    if (!upgrader::VerifyReleaseList(text, sig, *key, &list, &reason)) return fail("its release list was refused: " + reason);
    const upgrader::ReleaseEntry* entry = list.Find(kUpgrader);
    if (!entry) return fail("the release list of " + list.release + " does not name it");
    struct stat st {};
    // Size is compared first, so a file of the wrong size is turned away without being hashed.
    if (::stat(fresh.c_str(), &st) != 0 || static_cast<int64_t>(st.st_size) != entry->size)
        return fail("its size is not the one the release list of " + list.release + " signs");
    if (upgrader::FileSha256(fresh) != entry->sha256)
        return fail("its content is not the one the release list of " + list.release + " signs");
    return true;
}
}  // namespace

bool SignedByPublisher(const std::string& path, std::string* why) {
    const auto key = PublisherKey(why);
    if (!key) return false;
    bool ok = false;
    // The detached signature is looked for at the file's own path with ".sig" added.
    const std::string sig = ReadSmall(path + ".sig", 64, &ok);
    if (!ok) {
        if (why) *why = "it has no signature";
        return false;
    }
    return upgrader::VerifyFileSignature(path, sig, *key, why);
}

ScriptOutcome RunUpgradeScript() {
    const std::string script = InFolder(kUpdateScript);
    // Nothing is to be done unless both the script and the unzip helper are in the program folder.
    if (!Exists(script) || !Exists(InFolder(kUnzip))) return ScriptOutcome::None;
    std::string why;
    if (!FolderSafe(platform::AppPath(), kProgramFolder, &why)) {
        Refuse("The upgrade script", why, true);
        return ScriptOutcome::Refused;
    }
    platform::MsgBox("The Pacewell Client needs to finish the upgrade process.  Please be patient",
                     platform::vbExclamation);
    // The copy is checked, not the original: what runs is what was verified.
    const std::string copy = InFolder(kScriptCopy);
    std::error_code ec;
    // Any signature left beside an earlier copy is removed before the new pair is copied.
    fs::remove(copy + ".sig", ec);
    // The checks run in order and stop at the first failure, whose reason stays in why. The script
    // copy is made 0700 so it can be run, and its signature copy 0600.
    if (!CopyWhole(script, copy, 0700, &why) || !CopyWhole(script + ".sig", copy + ".sig", 0600, &why) ||
        !SignedByPublisher(copy, &why)) {
        fs::remove(copy, ec);
        fs::remove(copy + ".sig", ec);
        Refuse("The upgrade script", why, true);
        return ScriptOutcome::Refused;
    }
    // The script's result is not examined: the setting is saved and Ran returned once the shell
    // has ended.
    platform::Shell().StartAndWait("/bin/sh", {copy}, platform::AppPath());
    platform::SaveSetting(platform::AppTitle(), "App Settings", "AllDriversInstalled", "1");
    platform::MsgBox("The Pacewell Client has finished the upgrade process.  Thank you", platform::vbExclamation);
    return ScriptOutcome::Ran;
}

MoveOutcome MoveNewUpgrader() {
    const std::string fresh = InFolder(std::string("upgrades/") + kUpgrader);
    if (!Exists(fresh)) return MoveOutcome::None;
    std::string why;
    // The same order as for the script applies, with "upgrades" checked as well. The upgrader is
    // installed 0755 in the program folder, and a refusal is only logged.
    if (!FolderSafe(platform::AppPath(), kProgramFolder, &why) ||
        !FolderSafe(InFolder("upgrades"), "the folder upgrades", &why) || !InKeptList(fresh, &why) ||
        !CopyWhole(fresh, InFolder(kUpgrader), 0755, &why)) {
        Refuse("The new upgrader", why, false);
        return MoveOutcome::Refused;
    }
    std::error_code ec;
    // After a successful move, the staged upgrader and its kept list are removed; failures to
    // remove are ignored through ec.
    fs::remove(fresh, ec);
    fs::remove(InFolder(std::string("upgrades/") + upgrader::kKeptListName), ec);
    fs::remove(InFolder(std::string("upgrades/") + upgrader::kKeptListSigName), ec);
    return MoveOutcome::Moved;
}

// The upgrader is started with no arguments in the program folder, without waiting for it.
bool StartUpgrader() { return platform::Shell().Start(InFolder(kUpgrader), {}, platform::AppPath()); }

bool UpgradeUnfinished() {
    struct stat st {};
    // Whatever stands under the journal's name, or a folder that cannot be looked into,
    // is left to the upgrader to judge.
    return ::lstat(InFolder(upgrader::Installation::kJournalName).c_str(), &st) == 0 || errno != ENOENT;
}

}  // namespace handoff
