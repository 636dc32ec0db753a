#include "upgrader/Installation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "platform/FileWrite.h"
#include "upgrader/UpgraderUtil.h"

namespace upgrader {

namespace {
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
// tempPath when one is given), with the given mode; the file stays uncommitted. 0 or errno.
int CopyInto(platform::AtomicFile& file, const std::string& src, const std::string& dst, mode_t mode,
             const std::string& tempPath = "") {
    int err = file.Open(dst, tempPath);
    if (!err) err = file.CopyFrom(src);
    if (!err && ::fchmod(file.Fd(), mode) != 0) err = errno;
    if (err) file.Abandon();
    return err;
}

void SyncDir(const std::string& dir) {
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}
}  // namespace

Installation::Installation(std::string installDir) : dir_(std::move(installDir)) {}

Installation::~Installation() {
    if (finished_) return;
    try {
        RollBack();
    } catch (...) {
        // Nothing can be reported from here; the callers roll back themselves to hear it.
    }
}

void Installation::Replace(const std::string& name, const std::string& stagedPath) {
    const std::string target = dir_ + "/" + name;
    const std::string tmp = dir_ + "/" + NewName(name);
    const std::string old = dir_ + "/" + OldName(name);
    ::unlink(tmp.c_str());

    struct stat st {};
    bool existed = ::lstat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) RaiseError(vbErrPathAccess, "Installation", ErrorDescription(vbErrPathAccess) + ": " + name + " is a folder");
    mode_t mode = existed ? (st.st_mode & 07777) : 0644;
    // A file that is new to the installation takes the permission of its kind: programs
    // and scripts stay runnable.
    if (!existed && LooksExecutable(stagedPath)) mode |= 0111;
    platform::AtomicFile staged;
    if (int e = CopyInto(staged, stagedPath, target, mode, tmp)) FileError(e, name);
    if (existed && S_ISREG(st.st_mode)) {
        if (::fchown(staged.Fd(), st.st_uid, st.st_gid) != 0) { /* keeping the owner is best effort */ }
    }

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
    }
    if (int e = staged.Commit()) {
        if (!kept.empty()) ::unlink(kept.c_str());
        FileError(e, name);
    }
    done_.push_back({target, kept});  // the commit synced the folder
}

std::vector<std::string> Installation::RollBack() {
    std::vector<std::string> failed;
    finished_ = true;
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        const bool ok = it->old.empty() ? ::unlink(it->target.c_str()) == 0 || errno == ENOENT
                                        : ::rename(it->old.c_str(), it->target.c_str()) == 0;
        if (!ok) {
            const int err = errno;
            const std::string name = it->target.substr(dir_.size() + 1);
            failed.push_back(name + " (" + ErrorDescription(ErrnoToVbError(err, vbErrPermissionDenied)) + ")");
        }
    }
    done_.clear();
    SyncDir(dir_);
    return failed;
}

void Installation::Commit() noexcept {
    for (auto& d : done_)
        if (!d.old.empty()) ::unlink(d.old.c_str());
    done_.clear();
    finished_ = true;
}

}  // namespace upgrader
