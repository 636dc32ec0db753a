#include "device/AtomicFile.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <vector>

#include "common/Error.h"

AtomicTextFile::AtomicTextFile(std::string path) : path_(std::move(path)) {}

AtomicTextFile::~AtomicTextFile() { Abandon(); }

bool AtomicTextFile::Open() {
    Abandon();
    std::filesystem::path target(path_);
    std::string folder = target.has_parent_path() ? target.parent_path().string() : ".";
    std::string pattern = folder + "/." + target.filename().string() + ".XXXXXX";
    std::vector<char> name(pattern.begin(), pattern.end());
    name.push_back('\0');
    int fd = mkostemp(name.data(), O_CLOEXEC);
    if (fd < 0) return false;
    fchmod(fd, S_IRUSR | S_IWUSR);
    fd_ = fd;
    tempPath_ = name.data();
    buffer_.clear();
    return true;
}

void AtomicTextFile::Fail(int err, const char* what) {
    Abandon();
    long number = (err == ENOSPC || err == EDQUOT || err == EFBIG) ? vbErrDiskFull : vbErrDeviceIO;
    throw VbError(number, ErrorDescription(number) + " (" + what + ": " + std::strerror(err) + ")", "AtomicTextFile");
}

void AtomicTextFile::Flush() {
    size_t done = 0;
    while (done < buffer_.size()) {
        ssize_t n = ::write(fd_, buffer_.data() + done, buffer_.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) Fail(n < 0 ? errno : EIO, "writing");
        done += static_cast<size_t>(n);
    }
    buffer_.clear();
}

void AtomicTextFile::Write(std::string_view text) {
    if (fd_ < 0) throw VbError(vbErrBadFileName, ErrorDescription(vbErrBadFileName), "AtomicTextFile");
    buffer_.append(text);
    if (buffer_.size() >= (1u << 16)) Flush();
}

void AtomicTextFile::PrintLine(std::string_view line) {
    Write(line);
    Write("\r\n");
}

void AtomicTextFile::Commit() {
    if (fd_ < 0) throw VbError(vbErrBadFileName, ErrorDescription(vbErrBadFileName), "AtomicTextFile");
    Flush();
    if (fsync(fd_) != 0) Fail(errno, "syncing");
    int fd = fd_;
    fd_ = -1;
    if (::close(fd) != 0) {
        int err = errno;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        Fail(err, "closing");
    }
    if (std::rename(tempPath_.c_str(), path_.c_str()) != 0) {
        int err = errno;
        ::unlink(tempPath_.c_str());
        tempPath_.clear();
        Fail(err, "renaming");
    }
    tempPath_.clear();
    std::filesystem::path target(path_);
    int dir = ::open(target.has_parent_path() ? target.parent_path().c_str() : ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dir >= 0) {
        fsync(dir);
        ::close(dir);
    }
}

void AtomicTextFile::Abandon() {
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    if (!tempPath_.empty()) ::unlink(tempPath_.c_str());
    tempPath_.clear();
    buffer_.clear();
}
