/*
 * POSIX file helpers. WriteAll and ReadOpenFile move whole buffers through descriptors. AtomicFile
 * writes into a temporary file beside the target, and only Commit's rename replaces the target.
 * Write, CopyFrom and Commit need a successful Open and give EBADF otherwise. A failed write,
 * sync, close or rename goes through Fail, which abandons the temporary file and records the step.
 * The leftover-name test and RemoveOwnFiles clear the temporary files an interrupted write left
 * behind.
 */
#include "platform/FileWrite.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdio>
#include <filesystem>

namespace platform {

bool WriteAll(int fd, const char* data, size_t n) {
    while (n > 0) {
        ssize_t w = ::write(fd, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        // A write that accepts nothing would loop for ever; it becomes EIO instead.
        if (w == 0) {
            errno = EIO;
            return false;
        }
        data += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

int ReadOpenFile(int fd, size_t maxBytes, std::string& out) {
    struct stat st {};
    if (::fstat(fd, &st) != 0) return errno;
    if (!S_ISREG(st.st_mode)) return EINVAL;
    // The size comes from fstat before anything is allocated, so an oversized file costs no
    // memory.
    if (st.st_size < 0 || static_cast<uint64_t>(st.st_size) > maxBytes) return EFBIG;
    out.assign(static_cast<size_t>(st.st_size), '\0');
    size_t got = 0;
    while (got < out.size()) {
        const ssize_t n = ::read(fd, out.data() + got, out.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return errno;
        if (n == 0) break;  // shorter now than when it was opened
        got += static_cast<size_t>(n);
    }
    // A file that shrank is cut to what was read; one that grew is read only up to its size at the
    // fstat.
    out.resize(got);
    return 0;
}

void SyncFolder(const std::string& folder) {
    const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
    }
}

namespace {

constexpr size_t kBufferSize = 1u << 16;

std::string FolderOf(const std::string& path) {
    std::filesystem::path p(path);
    // A bare name has no parent path, so its temporary file goes into the current folder.
    return p.has_parent_path() ? p.parent_path().string() : ".";
}

// The temporary file's name beside the target: "." name "." and mkostemp's six characters.
std::string TempTemplate(const std::string& folder, const std::string& name) {
    return folder + "/." + name + ".XXXXXX";
}

// A target whose name is at the folder's limit on a name (255 bytes on the usual file
// systems) leaves no room for the eight characters the temporary file adds: its temporary
// name takes the target's name cut short, between two letters, still in the target's
// folder so that the rename stays one step. Empty where the cut would not help.
std::string ShorterTempTemplate(const std::string& folder, const std::string& name) {
    const long max = ::pathconf(folder.c_str(), _PC_NAME_MAX);
    // pathconf gives -1 when the folder reports no limit; NAME_MAX is the fallback.
    const size_t limit = max > 0 ? static_cast<size_t>(max) : NAME_MAX;
    constexpr size_t added = 8;  // "." before the name, "." and six characters after it
    // With a limit of 255 and a 250-byte name, 258 exceeds 255 and keep becomes 247. A name that
    // already fits gives empty, because the long-name failure has some other cause.
    if (limit <= added || name.size() + added <= limit) return "";
    // name[keep] is the first byte dropped. Stepping back past UTF-8 continuation bytes (10xxxxxx)
    // makes the cut fall at the start of a character.
    size_t keep = limit - added;
    while (keep > 0 && (static_cast<unsigned char>(name[keep]) & 0xC0) == 0x80) --keep;
    return keep > 0 ? TempTemplate(folder, name.substr(0, keep)) : "";
}

}  // namespace

AtomicFile::~AtomicFile() { Abandon(); }

int AtomicFile::Open(const std::string& target, const std::string& tempPath) {
    // Reopening discards any temporary file still held from before.
    Abandon();
    failedStep_ = "";
    int fd = -1;
    std::string name;
    if (tempPath.empty()) {
        const std::string folder = FolderOf(target);
        const std::string targetName = std::filesystem::path(target).filename().string();
        name = TempTemplate(folder, targetName);
        // mkostemp fills in the XXXXXX inside name's own buffer, so name then holds the real path.
        fd = ::mkostemp(name.data(), O_CLOEXEC);  // created 0600
        if (fd < 0 && errno == ENAMETOOLONG) {
            std::string shorter = ShorterTempTemplate(folder, targetName);
            if (!shorter.empty()) {
                name = std::move(shorter);
                fd = ::mkostemp(name.data(), O_CLOEXEC);
            } else {
                // pathconf may have changed errno, so the failure below is made to report the
                // original ENAMETOOLONG.
                errno = ENAMETOOLONG;
            }
        }
    } else {
        name = tempPath;
        // O_EXCL makes an existing tempPath fail with EEXIST instead of being overwritten.
        fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    }
    if (fd < 0) {
        failedStep_ = "creating";
        return errno;
    }
    fd_ = fd;
    target_ = target;
    tempPath_ = std::move(name);
    return 0;
}

int AtomicFile::Fail(int err, const char* step) {
    Abandon();
    failedStep_ = step;
    // A failure never returns 0, even when errno was left at 0.
    return err ? err : EIO;
}

int AtomicFile::Flush() {
    if (!buffer_.empty() && !WriteAll(fd_, buffer_.data(), buffer_.size())) return Fail(errno, "writing");
    buffer_.clear();
    return 0;
}

int AtomicFile::Write(std::string_view bytes) {
    if (fd_ < 0) return EBADF;
    // A large block (a picture's samples) goes to the file as it is, not copied through
    // the buffer first.
    if (bytes.size() >= kBufferSize) {
        // Flushing first keeps the byte order, since the buffered smaller pieces come before the
        // large block.
        if (int err = Flush()) return err;
        return WriteAll(fd_, bytes.data(), bytes.size()) ? 0 : Fail(errno, "writing");
    }
    buffer_.append(bytes);
    return buffer_.size() >= kBufferSize ? Flush() : 0;
}

int AtomicFile::CopyFrom(const std::string& source, const std::function<void(std::string_view)>& seen) {
    if (fd_ < 0) return EBADF;
    const int in = ::open(source.c_str(), O_RDONLY | O_CLOEXEC);
    if (in < 0) return errno;
    int err = 0;
    char buf[65536];
    for (;;) {
        const ssize_t n = ::read(in, buf, sizeof buf);
        if (n < 0 && errno == EINTR) continue;
        // A read error ends the loop but leaves the file open; only a failed Write abandons it.
        if (n < 0) err = errno;
        if (n <= 0) break;
        const std::string_view piece(buf, static_cast<size_t>(n));
        // seen gets each piece before it is written, including a piece whose write then fails.
        if (seen) seen(piece);
        if ((err = Write(piece))) break;
    }
    ::close(in);
    return err;
}

int AtomicFile::Commit() {
    if (fd_ < 0) return EBADF;
    if (int err = Flush()) return err;
    if (::fsync(fd_) != 0) return Fail(errno, "syncing");
    const int fd = fd_;
    // fd_ is cleared before close, so that a failing close or rename does not close the descriptor
    // again in Abandon. tempPath_ is kept so that Abandon still unlinks the temporary file.
    fd_ = -1;
    if (::close(fd) != 0) return Fail(errno, "closing");
    if (::rename(tempPath_.c_str(), target_.c_str()) != 0) return Fail(errno, "renaming");
    // Cleared once renamed, so that Abandon and the destructor do not unlink the file now at the
    // target's name.
    tempPath_.clear();
    // The commit has already succeeded; the folder sync's outcome is not reported.
    SyncFolder(FolderOf(target_));
    return 0;
}

void AtomicFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    buffer_.clear();
}

namespace {

// mkostemp's six characters.
bool IsUniqueSuffix(std::string_view s) {
    if (s.size() != 6) return false;
    for (char c : s)
        if (!((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9'))) return false;
    return true;
}

}  // namespace

bool IsLeftoverTempName(std::string_view name, std::string_view stem, bool plainForm) {
    if (stem.empty()) return false;
    auto ofStem = [&](std::string_view rest) {
        // rest must be exactly stem, ".", and six letters or digits. For stem "a.dat",
        // ".a.dat.Ab3xYz" matches, and with plainForm so does "a.dat.Ab3xYz".
        return rest.size() == stem.size() + 7 && rest.substr(0, stem.size()) == stem && rest[stem.size()] == '.' &&
               IsUniqueSuffix(rest.substr(stem.size() + 1));
    };
    if (!name.empty() && name[0] == '.' && ofStem(name.substr(1))) return true;
    return plainForm && ofStem(name);
}

int RemoveOwnFiles(const std::string& folder, const std::function<bool(std::string_view)>& match,
                   std::vector<std::string>* removed) {
    // O_NOFOLLOW refuses a folder that is a symbolic link; a folder that cannot be opened counts
    // as nothing removed.
    const int dirFd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NOFOLLOW);
    if (dirFd < 0) return 0;
    DIR* dir = ::fdopendir(dirFd);
    if (!dir) {
        ::close(dirFd);
        return 0;
    }
    std::vector<std::string> names;
    // Names are gathered first and removed afterwards, so the folder does not change while readdir
    // walks it.
    while (dirent* e = ::readdir(dir)) {
        const std::string_view name(e->d_name);
        if (name != "." && name != ".." && match(name)) names.emplace_back(name);
    }
    int count = 0;
    for (const std::string& name : names) {
        struct stat st {};
        // The entry is checked by its own type, not by a link's target; an entry that vanished
        // meanwhile is skipped.
        if (::fstatat(dirFd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
        // Only regular files owned by the effective user are removed.
        if (!S_ISREG(st.st_mode) || st.st_uid != ::geteuid()) continue;
        if (::unlinkat(dirFd, name.c_str(), 0) != 0) continue;
        ++count;
        if (removed) removed->push_back(name);
    }
    ::closedir(dir);
    return count;
}

int RemoveLeftoverTemps(const std::string& folder, const std::vector<std::string>& stems, bool plainForm) {
    // A name that matches any one of the stems is removed.
    return RemoveOwnFiles(folder, [&](std::string_view name) {
        for (const std::string& stem : stems)
            if (IsLeftoverTempName(name, stem, plainForm)) return true;
        return false;
    });
}

}  // namespace platform
