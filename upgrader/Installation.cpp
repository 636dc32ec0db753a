#include "upgrader/Installation.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "upgrader/UpgraderUtil.h"

namespace upgrader {

namespace {
[[noreturn]] void FileError(int err, const std::string& name) {
    long number = ErrnoToVbError(err, vbErrPermissionDenied);
    RaiseError(number, "Installation", ErrorDescription(number) + ": " + name);
}

bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, p, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// Copies src to a new file dst (which must not exist) with the given mode; 0 or errno.
int CopyFile(const std::string& src, const std::string& dst, mode_t mode, bool* looksExecutable) {
    int in = ::open(src.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int out = ::open(dst.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (out < 0) {
        int e = errno;
        ::close(in);
        return e;
    }
    int err = 0;
    char buf[65536];
    bool first = true;
    for (;;) {
        ssize_t r = ::read(in, buf, sizeof buf);
        if (r < 0) {
            if (errno == EINTR) continue;
            err = errno;
            break;
        }
        if (r == 0) break;
        if (first && looksExecutable) {
            *looksExecutable = (r >= 4 && std::memcmp(buf, "\x7f" "ELF", 4) == 0) || (r >= 2 && buf[0] == '#' && buf[1] == '!');
            first = false;
        }
        if (!WriteAll(out, buf, static_cast<size_t>(r))) {
            err = errno;
            break;
        }
    }
    if (!err && ::fsync(out) != 0) err = errno;
    if (!err && ::fchmod(out, mode) != 0) err = errno;
    if (::close(out) != 0 && !err) err = errno;
    ::close(in);
    if (err) ::unlink(dst.c_str());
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
    if (!finished_) RollBack();
}

void Installation::Replace(const std::string& name, const std::string& stagedPath) {
    const std::string target = dir_ + "/" + name;
    const std::string tmp = dir_ + "/" + NewName(name);
    const std::string old = dir_ + "/" + OldName(name);
    ::unlink(tmp.c_str());

    struct stat st {};
    bool existed = ::lstat(target.c_str(), &st) == 0;
    if (existed && S_ISDIR(st.st_mode)) RaiseError(vbErrPathAccess, "Installation", ErrorDescription(vbErrPathAccess) + ": " + name + " is a folder");
    bool exec = false;
    mode_t mode = existed ? (st.st_mode & 07777) : 0644;
    // A file that is new to the installation takes the permission of its kind: programs
    // and scripts stay runnable.
    if (int e = CopyFile(stagedPath, tmp, existed ? mode : 0600, existed ? nullptr : &exec)) FileError(e, name);
    if (!existed && exec) mode |= 0111;
    if (!existed && ::chmod(tmp.c_str(), mode) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        FileError(e, name);
    }
    if (existed && S_ISREG(st.st_mode)) {
        if (::fchownat(AT_FDCWD, tmp.c_str(), st.st_uid, st.st_gid, 0) != 0) { /* keeping the owner is best effort */ }
    }

    std::string kept;
    if (existed) {
        ::unlink(old.c_str());
        // Keep the original under a second name; the installed name never disappears.
        if (::link(target.c_str(), old.c_str()) != 0) {
            int e = errno;
            if (int c = CopyFile(target, old, mode, nullptr)) {
                ::unlink(tmp.c_str());
                FileError(c ? c : e, name);
            }
        }
        kept = old;
    }
    if (::rename(tmp.c_str(), target.c_str()) != 0) {
        int e = errno;
        ::unlink(tmp.c_str());
        if (!kept.empty()) ::unlink(kept.c_str());
        FileError(e, name);
    }
    done_.push_back({target, kept});
    SyncDir(dir_);
}

void Installation::RollBack() noexcept {
    for (auto it = done_.rbegin(); it != done_.rend(); ++it) {
        if (it->old.empty())
            ::unlink(it->target.c_str());
        else
            ::rename(it->old.c_str(), it->target.c_str());
    }
    done_.clear();
    SyncDir(dir_);
    finished_ = true;
}

void Installation::Commit() noexcept {
    for (auto& d : done_)
        if (!d.old.empty()) ::unlink(d.old.c_str());
    done_.clear();
    finished_ = true;
}

}  // namespace upgrader
