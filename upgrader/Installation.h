#pragma once
// Replaces installed files so that an upgrade is never left half done: each new file is
// written beside the installed one and renamed over it (keeping its permission bits),
// the replaced original is kept until the whole upgrade has succeeded, and a failure
// puts every replaced file back.
//
// A run can also be killed half-way (a power loss, SIGKILL). Before the first file is
// replaced, a journal in the install folder names the release and every file in install
// order, and it is removed only once the upgrade is committed or undone. The release is
// committed when "Current Version" names it; the next run then finishes a journal's
// upgrade or undoes it (Recover), and the client records no version while one exists.
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace upgrader {

class FolderLock;

class Installation {
public:
    static constexpr const char* kJournalName = ".upgrade-journal";
    // The file whose lock holds the install folder: this user's alone, mode 0600.
    static constexpr const char* kLockName = ".upgrade-lock";

    explicit Installation(std::string installDir);
    ~Installation();  // rolls back unless committed or rolled back
    Installation(const Installation&) = delete;
    Installation& operator=(const Installation&) = delete;

    // Holds the install folder for this upgrade, from before its first download to its
    // commit or roll-back, so that no second upgrader (the client hands over to one when
    // it finds a journal; a user can start one too) changes what this one checks and
    // installs. The lock is taken on the lock file, which only this user can open, so
    // that no other user who can read the folder can hold it. Raises a VbError when
    // another upgrader holds it, when other users may write to the folder or it belongs
    // to another user, and when the lock file is no file of this user's alone (naming
    // it). A folder this user may not write to is not held: nothing of it can be changed
    // then, and the first write says so. Refused as well where a user other than root and
    // this one could change a folder on the way to the install folder (FollowFolderPath):
    // from here on the installation works on the folder the path led to (Folder()).
    void Hold();
    // The install folder as given, or once held, the folder its path led to.
    const std::string& Folder() const { return dir_; }
    // Writes the journal for the release and the names about to be installed, in that
    // order, whole and synced: each as replacing a file or as added to the folder. What a
    // killed earlier run left beside these names goes first, so that a kept original in
    // the folder is always this run's. Raises a VbError when it cannot.
    void Begin(const std::string& release, const std::vector<std::string>& names);
    // Replaces <installDir>/<name> with the file at stagedPath. Raises a VbError naming
    // the file when it cannot; what was replaced before stays replaced until RollBack.
    // After Begin, only the names it was given. With a sha256 (64 lowercase hex digits),
    // the bytes copied must have it, or nothing is replaced: what is installed is what
    // was checked, whatever happened to the staged file since.
    void Replace(const std::string& name, const std::string& stagedPath, const std::string& sha256 = "");
    // Puts back every file replaced so far and removes the ones that were new. Returns
    // what could not be put back, one "name (reason)" each; such a file's previous
    // version stays beside it under OldName(), and the journal stays for the next run.
    std::vector<std::string> RollBack();
    // Keeps the new files and drops the kept originals, then the journal.
    void Commit() noexcept;

    // Names of the helper files kept beside an installed file while it is replaced.
    static std::string NewName(const std::string& name) { return "." + name + ".upgrade-new"; }
    static std::string OldName(const std::string& name) { return "." + name + ".upgrade-old"; }
    // Files in "upgrades" that stay there for the client's hand-off: the new upgrader and
    // what it is checked against.
    static bool KeptInUpgrades(std::string_view name);
    // Each upgrade fetches its files into a folder of its own in "upgrades", made by
    // MakeStagingFolder with this name and six letters or digits after it.
    static constexpr const char* kStagingPrefix = ".upgrade-staging.";
    // A new staging folder in upgrades (owner-only); 0 or errno.
    static int MakeStagingFolder(const std::string& upgrades, std::string* path);
    // Removes a staging folder and the files in it; 0 or errno.
    static int RemoveStagingFolder(const std::string& path);
    // Removes from "upgrades" what earlier runs left there: every file but the ones kept
    // for the client, and their staging folders. Only for the holder of the folder; an
    // "upgrades" that CheckUpgradesFolder refuses is left alone.
    static void SweepUpgrades(const std::string& dir);
    // True when the upgrade may write and remove files in the folder upgrades: a folder,
    // not a link, of this user's (or root's) that no other user may write to, so that no
    // one else can swap what the upgrade works on for a link to files elsewhere; why
    // says what is wrong otherwise.
    static bool CheckUpgradesFolder(const std::string& upgrades, std::string* why);

    struct RecoverOutcome {
        enum Kind {
            None,        // no journal, or no install folder at the end of a safe way: nothing was cut off
            Finished,    // "Current Version" named the journal's release: it was cleaned up after
            RolledBack,  // the journal's files were put back as they were before that upgrade
            Refused,     // the journal cannot be read, or the folder not held (why); nothing was touched
            Unreachable, // the way to the folder cannot be followed (why, the cause); nothing was touched
        };
        Kind kind = None;
        std::string release;
        // What could not be put back or removed, one "name (reason)" each; the journal
        // then stays for the next run.
        std::vector<std::string> failed;
        std::string why;
    };
    // Finishes or undoes the upgrade a killed run left in dir, by its journal; refused
    // where Hold would be. Works, as Hold does, on the folder the path led to, and on
    // nothing where the path cannot be followed there: whatever it names then is no
    // folder that was checked. Nothing is there to recover where the journal's name is
    // missing by the path as named, or where the install folder itself is missing at the
    // end of a way that no other user could change.
    static RecoverOutcome Recover(const std::string& dir, const std::string& currentVersion);
    // Without a journal: removes what an earlier run left beside the installed files and
    // the staged files in "upgrades" that are not kept there. A kept original is removed,
    // not put back: without a journal nothing tells which release it belongs to. Returns
    // one line for the log per kept original removed. With a journal, or while an
    // upgrader holds the folder (its files are at work), it removes nothing; nor where
    // Hold would refuse the folder, where its path cannot be followed, or from an
    // "upgrades" that CheckUpgradesFolder refuses, each with a line for the log that says why.
    static std::vector<std::string> RemoveLeftovers(const std::string& dir);

    // A seam for tests that stop the program at each step of an upgrade (as a kill
    // would) or act between the steps of a recovery: called with the step and the file's
    // name, if any. Empty in the program.
    using StepHook = std::function<void(std::string_view step, std::string_view name)>;
    static void SetStepHook(StepHook hook);
    static void Reached(std::string_view step, std::string_view name = {});

private:
    struct Done {
        std::string target;
        std::string old;  // empty when the file did not exist before
    };
    std::string dir_;
    std::vector<Done> done_;
    std::vector<std::string> listed_;  // the journal's names, once begun
    bool begun_ = false;
    bool finished_ = false;
    std::unique_ptr<FolderLock> lock_;  // the folder held from Begin to the commit or roll-back
    void Unlock();
};

}  // namespace upgrader
