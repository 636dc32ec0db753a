#include "upgrader/Installation.h"

#include <cerrno>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <utility>

#include "common/Error.h"
#include "platform/FileWrite.h"
#include "platform/PathText.h"
#include "upgrader/FolderPath.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"
#include "upgrader/UpgraderUtil.h"

namespace upgrader {

namespace {
// A file call failed on name: a file's own name, or a path as QuotePath gives it.
[[noreturn]] void FileError(int err, const std::string& name) {
    long number = ErrnoToVbError(err, vbErrPermissionDenied);
    RaiseError(number, "Installation", ErrorDescription(number) + ": " + name);
}

// Whether the file starts as a program or a script does.
bool LooksExecutable(const std::string& path) {
    char head[4] = {};
    ssize_t n = -1;
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd >= 0) {
        do n = ::read(fd, head, sizeof head);
        while (n < 0 && errno == EINTR);
        ::close(fd);
    }
    return (n >= 4 && std::memcmp(head, "\x7f" "ELF", 4) == 0) || (n >= 2 && head[0] == '#' && head[1] == '!');
}

// Copies src whole into a file written whole or not at all at dst (beside it under
// tempPath when one is given), with the given mode, feeding digest (when given) with the
// bytes copied; the file stays uncommitted. 0 or errno.
int CopyInto(platform::AtomicFile& file, const std::string& src, const std::string& dst, mode_t mode,
             const std::string& tempPath = "", Sha256* digest = nullptr) {
    int err = file.Open(dst, tempPath);
    if (!err && digest) err = file.CopyFrom(src, [digest](std::string_view piece) { digest->Add(piece.data(), piece.size()); });
    else if (!err) err = file.CopyFrom(src);
    if (!err && ::fchmod(file.Fd(), mode) != 0) err = errno;
    if (err) file.Abandon();
    return err;
}

Installation::StepHook& Hook() {
    static Installation::StepHook hook;
    return hook;
}

constexpr std::string_view kJournalHeader = "Movanta Client upgrade journal 1";
constexpr std::string_view kReplaceWord = "Replace ";
constexpr std::string_view kAddWord = "Add ";
constexpr std::string_view kNewSuffix = ".upgrade-new";
constexpr std::string_view kOldSuffix = ".upgrade-old";
constexpr size_t kLargestJournal = 1u << 20;

bool EndsWith(std::string_view s, std::string_view end) {
    return s.size() >= end.size() && s.substr(s.size() - end.size()) == end;
}

// "." name suffix, for a name of at least one character.
bool IsHelperName(std::string_view name, std::string_view suffix) {
    return name.size() > suffix.size() + 1 && name[0] == '.' && EndsWith(name, suffix);
}

// The temporary files of writes cut off in the install folder: the journal's, and a kept
// original's copy (made where the folder takes no second link).
bool IsCutOffWrite(std::string_view name) {
    if (name.size() < 8 || name.substr(0, 2) != "..") return false;
    const std::string_view stem = name.substr(1, name.size() - 8);
    return (stem == Installation::kJournalName || IsHelperName(stem, kOldSuffix)) &&
           platform::IsLeftoverTempName(name, stem);
}

// What a killed run may leave beside the installed files that is never needed again.
bool IsSpareHelper(std::string_view name) { return IsHelperName(name, kNewSuffix) || IsCutOffWrite(name); }

// The upgrader's own files in the install folder, which no release file may replace.
bool IsOwnFileName(std::string_view name) { return name == Installation::kJournalName || name == Installation::kLockName; }

bool IsReleaseText(const std::string& release) {
    if (release.empty()) return false;
    for (unsigned char c : release)
        if (c < 0x20 || c == 0x7F) return false;
    return true;
}

// 0 when the path is gone (or never was), else errno.
int RemoveFile(const std::string& path) { return ::unlink(path.c_str()) == 0 || errno == ENOENT ? 0 : errno; }

// Puts the kept original back over the installed name. Killed between keeping the original
// (a second link to the installed file) and the rename, both names are one file, which a
// rename leaves as they are: then the second name alone goes. 0 or errno.
int PutBack(const std::string& old, const std::string& target) {
    struct stat o {}, t {};
    if (::lstat(old.c_str(), &o) == 0 && ::lstat(target.c_str(), &t) == 0 && o.st_dev == t.st_dev && o.st_ino == t.st_ino)
        return ::unlink(old.c_str()) == 0 ? 0 : errno;
    return ::rename(old.c_str(), target.c_str()) == 0 ? 0 : errno;
}

struct Journal {
    struct Entry {
        bool replaces;  // the file existed when the upgrade began
        std::string name;
    };
    std::string release;
    std::vector<Entry> entries;
};

std::string JournalText(const Journal& j) {
    std::string text = std::string(kJournalHeader) + "\nRelease " + j.release + "\n";
    for (const auto& e : j.entries) text += std::string(e.replaces ? kReplaceWord : kAddWord) + e.name + "\n";
    return text;
}

// The journal in text, or why it cannot be trusted.
bool ParseJournal(const std::string& text, Journal* j, std::string* why) {
    if (text.empty() || text.back() != '\n') {
        *why = "it does not end with a whole line";
        return false;
    }
    std::vector<std::string_view> lines;
    std::string_view rest(text);
    while (!rest.empty()) {
        const size_t end = rest.find('\n');
        lines.push_back(rest.substr(0, end));
        rest.remove_prefix(end + 1);
    }
    if (lines[0] != kJournalHeader) {
        *why = "its first line is not \"" + std::string(kJournalHeader) + "\"";
        return false;
    }
    if (lines.size() < 2 || lines[1].substr(0, 8) != "Release " || !IsReleaseText(std::string(lines[1].substr(8)))) {
        *why = "its second line names no release";
        return false;
    }
    j->release = std::string(lines[1].substr(8));
    for (size_t i = 2; i < lines.size(); ++i) {
        const std::string_view line = lines[i];
        Journal::Entry e;
        if (line.substr(0, kReplaceWord.size()) == kReplaceWord) {
            e.replaces = true;
            e.name = std::string(line.substr(kReplaceWord.size()));
        } else if (line.substr(0, kAddWord.size()) == kAddWord) {
            e.replaces = false;
            e.name = std::string(line.substr(kAddWord.size()));
        } else {
            *why = "line " + std::to_string(i + 1) + " is neither \"Replace\" nor \"Add\" a file";
            return false;
        }
        if (!IsPlainFileName(e.name) || IsOwnFileName(e.name)) {
            *why = "line " + std::to_string(i + 1) + " names no plain file";
            return false;
        }
        j->entries.push_back(std::move(e));
    }
    return true;
}

// Reads the journal at path; why says what is wrong with it otherwise.
bool ReadJournal(const std::string& path, Journal* j, std::string* why) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        *why = "it cannot be read (" + Reason(errno) + ")";
        return false;
    }
    std::string text;
    const int err = platform::ReadOpenFile(fd, kLargestJournal, text);
    ::close(fd);
    if (err == EINVAL || err == EFBIG) {
        *why = "it is no journal file";
        return false;
    }
    if (err) {
        *why = "it cannot be read (" + Reason(err) + ")";
        return false;
    }
    return ParseJournal(text, j, why);
}

// Why other users could change what lies in the folder open at fd ("what" names it), or
// empty: it must be this user's or root's, and neither its group nor others may write to it.
std::string WhyOpenToOthers(int fd, const std::string& what) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return what + " cannot be examined (" + Reason(errno) + ")";
    return WhyOthersMayChange(st, what);
}

constexpr const char* kUnderWay = "another upgrader is at work on it";

std::string LeftThere(const std::string& folder, const std::string& why) {
    return "What earlier upgrades left in " + platform::QuotePath(folder) + " stays there: " + why;
}

bool IsStagingFolderName(std::string_view name) {
    const std::string_view prefix = Installation::kStagingPrefix;
    if (name.size() != prefix.size() + 6 || name.substr(0, prefix.size()) != prefix) return false;
    for (char c : name.substr(prefix.size()))
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'))) return false;
    return true;
}

// Opens the folder "upgrades" at path for the upgrade's files, without following a link;
// -1 when it will not do, with why (empty when there is no such folder).
int OpenUpgradesFolder(const std::string& path, std::string* why) {
    why->clear();
    const int fd = ::open(path.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) {
        const int err = errno;
        struct stat st {};
        if (err == ENOENT) return -1;
        // Where it is missing, the upgrade makes it.
        const std::string remedy = ", and the upgrade makes a folder in its place";
        if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) *why = "it is a symbolic link: remove the link" + remedy;
        else if (err == ENOTDIR || err == ELOOP) *why = "it is not a folder: move it out of the install folder" + remedy;
        else *why = "it cannot be opened (" + Reason(err) + ")";
        return -1;
    }
    *why = WhyOpenToOthers(fd, "it");
    if (why->empty()) return fd;
    ::close(fd);
    return -1;
}

// Removes the files earlier runs left in "upgrades" and their staging folders; why the
// folder was left alone, or empty.
std::string RemoveStagedCopies(const std::string& dir) {
    const std::string upgrades = dir + "/upgrades";
    std::string why;
    const int fd = OpenUpgradesFolder(upgrades, &why);
    if (fd < 0) return why;
    platform::RemoveOwnFiles(upgrades, [](std::string_view name) { return !Installation::KeptInUpgrades(name); });
    // The staging folders of earlier runs: only real folders of this user, never a link.
    std::vector<std::string> folders;
    const int listed = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
    DIR* d = listed >= 0 ? ::fdopendir(listed) : nullptr;
    if (!d && listed >= 0) ::close(listed);
    if (d) {
        while (const dirent* e = ::readdir(d)) {
            struct stat st {};
            if (IsStagingFolderName(e->d_name) && ::fstatat(fd, e->d_name, &st, AT_SYMLINK_NOFOLLOW) == 0 &&
                S_ISDIR(st.st_mode) && st.st_uid == ::geteuid())
                folders.push_back(upgrades + "/" + e->d_name);
        }
        ::closedir(d);
    }
    ::close(fd);
    for (const auto& f : folders) Installation::RemoveStagingFolder(f);
    return "";
}

}  // namespace

// Holds the install folder for one upgrade, for the recovery of one or for the client's
// clean-up: a second upgrader started meanwhile (the client hands over when it finds a
// journal) must not undo the files of an upgrade still at work. The lock is taken on a
// file in the folder that only this user can open: a lock can be taken on any descriptor,
// so a folder or a file that others may read would let any of them hold it for ever.
// The system drops the lock with a killed process, whose file the next holder takes
// over; a holder removes the file when it lets go.
class FolderLock {
public:
    enum State {
        Held,
        Busy,        // another upgrader holds it
        Unwritable,  // this user may not write to the folder: there is nothing to hold
        Refused,     // the folder or the lock file will not do (Why)
        NoFolder,    // the folder cannot be reached or opened (Error, and the cause in Why)
    };
    explicit FolderLock(const std::string& dir);
    ~FolderLock();
    FolderLock(const FolderLock&) = delete;
    FolderLock& operator=(const FolderLock&) = delete;
    State Outcome() const { return state_; }
    // Held or Unwritable: the folder the path led to, which no other user can change.
    const std::string& Dir() const { return dir_; }
    const std::string& Why() const { return why_; }
    int Error() const { return err_; }
    // NoFolder: the folder is not there, the way to it followed through folders no one
    // else can change. Nothing lies in it to recover or clean up.
    bool Missing() const { return missing_; }

private:
    // Takes the lock on the lock file, made when missing; false with the state otherwise.
    bool Take(struct stat* taken);
    State Refuse(const std::string& why) {
        why_ = why;
        return state_ = Refused;
    }
    std::string dir_;
    int dirFd_ = -1;
    int fd_ = -1;
    State state_ = Refused;
    std::string why_;
    int err_ = 0;
    bool missing_ = false;
};

FolderLock::FolderLock(const std::string& dir) {
    // Whoever else may change a folder on the way could swap the install folder for one
    // of their own, or re-point a link to it, while the upgrade works on it by its path.
    const FolderWay way = FollowFolderPath(dir, "the install folder");
    if (way.kind == FolderWay::Open) {
        Refuse(way.why);
        return;
    }
    if (way.kind == FolderWay::Lost) {
        err_ = way.error;
        why_ = way.why;
        missing_ = way.missing;
        state_ = NoFolder;
        return;
    }
    dir_ = way.folder;
    dirFd_ = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (dirFd_ < 0) {
        err_ = errno;
        // Gone since it was followed: as if it had not been there.
        missing_ = err_ == ENOENT;
        why_ = platform::QuotePath(dir_) + (missing_ ? " does not exist" : " cannot be opened (" + Reason(err_) + ")");
        state_ = NoFolder;
        return;
    }
    // Whoever else may write to the folder could swap any file of it for a link.
    if (std::string why = WhyOpenToOthers(dirFd_, "the install folder"); !why.empty()) {
        Refuse(why);
        return;
    }
    // A holder that lets go removes the file: a lock taken on the file it removed holds
    // nothing, and is taken again on the file now under the name.
    for (int round = 0; round < 8; ++round) {
        struct stat taken {};
        if (!Take(&taken)) return;
        struct stat now {};
        if (::fstatat(dirFd_, Installation::kLockName, &now, AT_SYMLINK_NOFOLLOW) == 0 && now.st_dev == taken.st_dev &&
            now.st_ino == taken.st_ino) {
            state_ = Held;
            return;
        }
        ::close(fd_);
        fd_ = -1;
    }
    state_ = Busy;
}

bool FolderLock::Take(struct stat* taken) {
    const std::string lockFile = std::string("the lock file ") + Installation::kLockName;
    // Never through a link, and never waiting for the reader of a named pipe.
    fd_ = ::openat(dirFd_, Installation::kLockName, O_WRONLY | O_CREAT | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC, 0600);
    struct stat st {};
    if (fd_ < 0) {
        const int err = errno;
        const bool there = ::fstatat(dirFd_, Installation::kLockName, &st, AT_SYMLINK_NOFOLLOW) == 0;
        if (!there && (err == EACCES || err == EPERM || err == EROFS)) state_ = Unwritable;
        else if (there && S_ISLNK(st.st_mode)) Refuse(lockFile + " is a symbolic link");
        else if (there && !S_ISREG(st.st_mode)) Refuse(lockFile + " is not a regular file");
        else if (there && st.st_uid != ::geteuid()) Refuse(lockFile + " belongs to another user");
        else Refuse(lockFile + " cannot be opened (" + Reason(err) + ")");
        return false;
    }
    if (::fstat(fd_, &st) != 0) Refuse(lockFile + " cannot be examined (" + Reason(errno) + ")");
    else if (!S_ISREG(st.st_mode)) Refuse(lockFile + " is not a regular file");
    else if (st.st_uid != ::geteuid()) Refuse(lockFile + " belongs to another user");
    // Whoever can open it at all can take the lock.
    else if (st.st_mode & (S_IRWXG | S_IRWXO)) Refuse("other users may open " + lockFile);
    else if (::flock(fd_, LOCK_EX | LOCK_NB) != 0) {
        if (errno == EWOULDBLOCK) state_ = Busy;
        else Refuse(lockFile + " cannot be locked (" + Reason(errno) + ")");
    } else {
        *taken = st;
        return true;
    }
    ::close(fd_);
    fd_ = -1;
    return false;
}

FolderLock::~FolderLock() {
    if (fd_ >= 0) {
        struct stat mine {}, now {};
        if (::fstat(fd_, &mine) == 0 && ::fstatat(dirFd_, Installation::kLockName, &now, AT_SYMLINK_NOFOLLOW) == 0 &&
            mine.st_dev == now.st_dev && mine.st_ino == now.st_ino)
            ::unlinkat(dirFd_, Installation::kLockName, 0);
        ::close(fd_);
    }
    if (dirFd_ >= 0) ::close(dirFd_);
}

Installation::Installation(std::string installDir) : dir_(std::move(installDir)) {}

void Installation::Unlock() { lock_.reset(); }

Installation::~Installation() {
    if (!finished_) {
        try {
            RollBack();
        } catch (...) {
            // Nothing can be reported from here; the callers roll back themselves to hear it.
        }
    }
    Unlock();
}

void Installation::SetStepHook(StepHook hook) { Hook() = std::move(hook); }

void Installation::Reached(std::string_view step, std::string_view name) {
    if (Hook()) Hook()(step, name);
}

bool Installation::KeptInUpgrades(std::string_view name) {
    return name == kUpgraderFileName || name == kKeptListName || name == kKeptListSigName;
}

int Installation::MakeStagingFolder(const std::string& upgrades, std::string* path) {
    std::string pattern = upgrades + "/" + kStagingPrefix + "XXXXXX";
    if (!::mkdtemp(pattern.data())) return errno;  // made owner-only
    *path = pattern;
    return 0;
}

int Installation::RemoveStagingFolder(const std::string& path) {
    platform::RemoveOwnFiles(path, [](std::string_view) { return true; });
    return ::rmdir(path.c_str()) == 0 || errno == ENOENT ? 0 : errno;
}

void Installation::SweepUpgrades(const std::string& dir) { RemoveStagedCopies(dir); }

bool Installation::CheckUpgradesFolder(const std::string& upgrades, std::string* why) {
    const int fd = OpenUpgradesFolder(upgrades, why);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (why->empty()) *why = "it cannot be opened (" + Reason(ENOENT) + ")";
    return false;
}

void Installation::Hold() {
    if (lock_) return;
    auto lock = std::make_unique<FolderLock>(dir_);
    switch (lock->Outcome()) {
        case FolderLock::Held:
            dir_ = lock->Dir();
            lock_ = std::move(lock);
            return;
        case FolderLock::Unwritable:  // the first write into the folder fails and says so
            dir_ = lock->Dir();
            return;
        case FolderLock::NoFolder: FileError(lock->Error(), platform::QuotePath(dir_));
        case FolderLock::Busy:
        case FolderLock::Refused: break;
    }
    const std::string why = lock->Outcome() == FolderLock::Busy ? std::string(kUnderWay) : lock->Why();
    RaiseError(vbErrPathAccess, "Installation",
               ErrorDescription(vbErrPathAccess) + ": " + platform::QuotePath(dir_) + " (" + why + ")");
}

void Installation::Begin(const std::string& release, const std::vector<std::string>& names) {
    if (begun_ || !done_.empty() || !IsReleaseText(release)) RaiseError(vbErrInvalidCall, "Installation");
    const bool held = lock_ != nullptr;
    Hold();
    const std::string journal = dir_ + "/" + kJournalName;
    // Refused before the journal: the folder is held only as long as the caller held it.
    struct DropUnlessBegun {
        Installation* self;
        bool keep;
        ~DropUnlessBegun() {
            if (!keep && !self->begun_) self->Unlock();
        }
    } drop{this, held};
    struct stat st {};
    if (::lstat(journal.c_str(), &st) == 0)
        RaiseError(vbErrFileExists, "Installation", ErrorDescription(vbErrFileExists) + ": " + kJournalName);
    for (const auto& name : names)
        if (!IsPlainFileName(name) || IsOwnFileName(name))
            RaiseError(vbErrBadFileName, "Installation", ErrorDescription(vbErrBadFileName) + ": " + name);
    Journal j{release, {}};
    for (const auto& name : names) {
        // A helper file that outlived an earlier run must not pass for this run's.
        for (const std::string& helper : {NewName(name), OldName(name)})
            if (int e = RemoveFile(dir_ + "/" + helper)) FileError(e, helper);
        j.entries.push_back({::lstat((dir_ + "/" + name).c_str(), &st) == 0, name});
    }
    platform::RemoveOwnFiles(dir_, IsCutOffWrite);
    platform::AtomicFile file;
    int err = file.Open(journal);
    if (!err) err = file.Write(JournalText(j));
    if (!err) err = file.Commit();  // synced, and the folder too
    if (err) FileError(err, kJournalName);
    listed_ = names;
    begun_ = true;
    Reached("journal");
}

void Installation::Replace(const std::string& name, const std::string& stagedPath, const std::string& sha256) {
    // The journal must name every file an upgrade touches, or the next run could not undo it.
    if (begun_ && std::find(listed_.begin(), listed_.end(), name) == listed_.end())
        RaiseError(vbErrInvalidCall, "Installation", ErrorDescription(vbErrInvalidCall) + ": " + name + " is not in the journal");
    const std::string target = dir_ + "/" + name;
    const std::string tmp = dir_ + "/" + NewName(name);
    const std::string old = dir_ + "/" + OldName(name);
    ::unlink(tmp.c_str());

    struct stat st {};
    bool existed = ::lstat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) RaiseError(vbErrPathAccess, "Installation", ErrorDescription(vbErrPathAccess) + ": " + name + " is a folder");
    // A link's own mode (0777) says nothing: the file takes the mode of what the link
    // points to, or of its kind when it points nowhere, as a file new to the installation
    // does (programs and scripts stay runnable).
    struct stat pointed {};
    const bool link = existed && S_ISLNK(st.st_mode);
    mode_t mode = 0644;
    if (existed && !link) mode = st.st_mode & 07777;
    else if (link && ::stat(target.c_str(), &pointed) == 0 && S_ISREG(pointed.st_mode)) mode = pointed.st_mode & 07777;
    else if (LooksExecutable(stagedPath)) mode |= 0111;
    platform::AtomicFile staged;
    Sha256 digest;
    if (int e = CopyInto(staged, stagedPath, target, mode, tmp, sha256.empty() ? nullptr : &digest)) FileError(e, name);
    if (!sha256.empty() && digest.Hex() != sha256) {
        staged.Abandon();
        RaiseError(kVerifyErrorNumber, "Installation",
                   "The staged copy of " + name + " is not the file that was checked: it changed before it was installed");
    }
    if (existed && S_ISREG(st.st_mode)) {
        if (::fchown(staged.Fd(), st.st_uid, st.st_gid) != 0) { /* keeping the owner is best effort */ }
    }
    Reached("new written", name);

    std::string kept;
    if (existed) {
        ::unlink(old.c_str());
        // Keep the original under a second name; the installed name never disappears.
        if (::link(target.c_str(), old.c_str()) != 0) {
            platform::AtomicFile copy;
            int e = CopyInto(copy, target, old, mode);
            if (!e) e = copy.Commit();
            if (e) FileError(e, name);
        }
        kept = old;
        Reached("old kept", name);
    }
    if (int e = staged.Commit()) {
        if (!kept.empty()) ::unlink(kept.c_str());
        FileError(e, name);
    }
    done_.push_back({target, kept});  // the commit synced the folder
    Reached("replaced", name);
}

std::vector<std::string> Installation::RollBack() {
    std::vector<std::string> failed;
    finished_ = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        const int err = it->old.empty() ? RemoveFile(it->target) : PutBack(it->old, it->target);
        if (err) failed.push_back(it->target.substr(dir_.size() + 1) + " (" + Reason(err) + ")");
    }
    done_.clear();
    // What could not be put back keeps the journal, so that the next run tries again and
    // the client does not take the mix for a release.
    if (begun_ && failed.empty()) ::unlink((dir_ + "/" + kJournalName).c_str());
    begun_ = false;
    platform::SyncFolder(dir_);
    Unlock();
    return failed;
}

void Installation::Commit() noexcept {
    for (auto& d : done_) {
        if (d.old.empty()) continue;
        ::unlink(d.old.c_str());
        Reached("old removed", d.target.substr(dir_.size() + 1));
    }
    done_.clear();
    // A journal that cannot be removed here is finished by the next run: the release is recorded.
    if (begun_) ::unlink((dir_ + "/" + kJournalName).c_str());
    begun_ = false;
    finished_ = true;
    platform::SyncFolder(dir_);
    Unlock();
    Reached("committed");
}

Installation::RecoverOutcome Installation::Recover(const std::string& named, const std::string& currentVersion) {
    RecoverOutcome out;
    struct stat st {};
    if (::lstat((named + "/" + kJournalName).c_str(), &st) != 0 && errno == ENOENT) return out;
    const FolderLock lock(named);
    Reached("folder checked");
    if (lock.Outcome() == FolderLock::Busy || lock.Outcome() == FolderLock::Refused) {
        out.kind = RecoverOutcome::Refused;
        out.why = lock.Outcome() == FolderLock::Busy ? std::string(kUnderWay) : lock.Why();
        return out;
    }
    // Whatever the path names now, it is not the folder that was checked: never by the path.
    if (lock.Outcome() == FolderLock::NoFolder) {
        if (!lock.Missing()) {
            out.kind = RecoverOutcome::Unreachable;
            out.why = lock.Why();
        }
        return out;
    }
    // From here on by the folder the path led to, never by the path again.
    const std::string dir = lock.Dir();
    const std::string path = dir + "/" + kJournalName;
    Journal j;
    if (!ReadJournal(path, &j, &out.why)) {
        out.kind = RecoverOutcome::Refused;
        return out;
    }
    out.release = j.release;
    auto note = [&out](const std::string& name, int err) {
        if (err) out.failed.push_back(name + " (" + Reason(err) + ")");
    };
    if (j.release == currentVersion) {
        // Killed after the release was recorded: every file is in place, only the
        // originals kept beside them are left to drop.
        for (const auto& e : j.entries) note(e.name, RemoveFile(dir + "/" + OldName(e.name)));
        out.kind = RecoverOutcome::Finished;
    } else {
        for (auto it = j.entries.rbegin(); it != j.entries.rend(); ++it) {
            const std::string target = dir + "/" + it->name;
            if (it->replaces) {
                const std::string old = dir + "/" + OldName(it->name);
                // Without a kept original the installed file was never touched.
                if (::lstat(old.c_str(), &st) == 0) note(it->name, PutBack(old, target));
            } else if (::lstat(target.c_str(), &st) == 0 && S_ISREG(st.st_mode)) {
                note(it->name, RemoveFile(target));  // new to the installation: ours
            }
        }
        out.kind = RecoverOutcome::RolledBack;
    }
    platform::RemoveOwnFiles(dir, IsSpareHelper);
    for (const auto& e : j.entries) note(NewName(e.name), RemoveFile(dir + "/" + NewName(e.name)));
    RemoveStagedCopies(dir);
    if (out.failed.empty()) note(kJournalName, RemoveFile(path));
    platform::SyncFolder(dir);
    return out;
}

std::vector<std::string> Installation::RemoveLeftovers(const std::string& named) {
    std::vector<std::string> lines;
    struct stat st {};
    if (::lstat((named + "/" + kJournalName).c_str(), &st) == 0 || errno != ENOENT) return lines;
    const FolderLock lock(named);
    if (lock.Outcome() == FolderLock::Busy) {
        lines.push_back("An upgrader is at work on " + platform::QuotePath(named) +
                        ": what earlier upgrades left there stays for now");
        return lines;
    }
    if (lock.Outcome() == FolderLock::Refused) {
        lines.push_back(LeftThere(named, lock.Why()));
        return lines;
    }
    if (lock.Outcome() == FolderLock::NoFolder) {
        if (!lock.Missing()) lines.push_back(LeftThere(named, "the install folder cannot be reached (" + lock.Why() + ")"));
        return lines;
    }
    const std::string dir = lock.Dir();
    platform::RemoveOwnFiles(dir, IsSpareHelper);
    std::vector<std::string> olds;
    platform::RemoveOwnFiles(dir, [](std::string_view name) { return IsHelperName(name, kOldSuffix); }, &olds);
    for (const auto& old : olds) {
        const std::string name = old.substr(1, old.size() - 1 - kOldSuffix.size());
        lines.push_back("Removed " + old + ", the copy of " + name + " an earlier upgrade kept; the installed " + name +
                        " stays as it is");
    }
    if (const std::string why = RemoveStagedCopies(dir); !why.empty()) lines.push_back(LeftThere(dir + "/upgrades", why));
    if (!olds.empty()) platform::SyncFolder(dir);
    return lines;
}

}  // namespace upgrader
