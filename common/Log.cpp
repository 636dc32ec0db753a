#include "common/Log.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace modFunc {
namespace {

constexpr long kRotateAbove = 1000000;
// The log carries personal data: owner-only.
constexpr mode_t kLogMode = 0600;

// Set while the log writer measures its own log, so that a failed measurement is not
// written back into the log being measured.
bool gMeasuringLog = false;

class Fd {
public:
    explicit Fd(int fd = -1) : fd_(fd) {}
    ~Fd() { Close(); }
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    int get() const { return fd_; }
    bool ok() const { return fd_ >= 0; }
    bool Close() {
        if (fd_ < 0) return true;
        int r = ::close(fd_);
        fd_ = -1;
        return r == 0;
    }
    void Reset(int fd) {
        Close();
        fd_ = fd;
    }

private:
    int fd_;
};

int OpenForAppend(const std::string& path) {
    return ::open(path.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, kLogMode);
}

// Copies the log whole over the previous log: into a new owner-only file beside it,
// renamed over the previous log only when complete, so a failed copy keeps the old one.
bool CopyOverPrevious(const std::string& from, const std::string& to) {
    platform::AtomicFile out;
    return out.Open(to) == 0 && out.CopyFrom(from) == 0 && out.Commit() == 0;
}

std::string PreviousLogPath() { return platform::AppPath() + "/" + platform::AppExeName() + ".old.log"; }

// Local date and time in whole seconds, as the runtime's clock gives them.
std::string TimeStamp() {
    QDateTime now = platform::Now();
    const QTime t = now.time();
    now.setTime(QTime(t.hour(), t.minute(), t.second()));
    return platform::GeneralDateText(now);
}

long ErrnoToErrorNumber(int err) {
    switch (err) {
        case EACCES:
        case EPERM: return vbErrPermissionDenied;
        case ENAMETOOLONG:
        case EINVAL: return vbErrBadFileName;
        case ELOOP: return vbErrPathAccess;
        case ENOMEM: return vbErrOutOfMemory;
        default: return vbErrDeviceIO;
    }
}

}  // namespace

std::string LogFilePath() { return platform::AppPath() + "/" + platform::AppExeName() + ".log"; }

long GetLogSize(const std::string& path) {
    long number = 0;
    try {
        // A path with a NUL in it names no file the system can look up.
        if (path.find('\0') != std::string::npos) RaiseError(vbErrBadFileName, "GetLogSize");
        struct stat st {};
        if (::stat(path.c_str(), &st) != 0) {
            if (errno == ENOENT || errno == ENOTDIR) return -1;
            number = ErrnoToErrorNumber(errno);
            RaiseError(number, "GetLogSize");
        }
        if (S_ISDIR(st.st_mode)) return -1;
        // A file beyond the 32-bit size still reads as larger than any limit it is tested against.
        if (st.st_size > static_cast<off_t>(INT32_MAX)) return INT32_MAX;
        return static_cast<long>(st.st_size);
    } catch (const VbError& e) {
        const std::string report = ErrorReport(e, "GetLogSize", "Form modFunc", 0, false);
        if (!gMeasuringLog) WriteLog(report);
        platform::MsgBox(report, platform::vbOKOnly);
        return 0;
    }
}

void WriteLog(const std::string& text) {
    const std::string path = LogFilePath();
    Fd fd(OpenForAppend(path));
    if (!fd.ok()) return;

    gMeasuringLog = true;
    const long size = GetLogSize(path);
    gMeasuringLog = false;
    if (size > kRotateAbove) {
        if (!CopyOverPrevious(path, PreviousLogPath())) return;
        fd.Close();
        if (::unlink(path.c_str()) != 0) return;
        fd.Reset(OpenForAppend(path));
        if (!fd.ok()) return;
    }

    // A path quoted in the text goes in as its bytes, the marks around it dropped.
    const std::string entry = TimeStamp() + "\t" + platform::MessageBytes(text) + "\r\n";
    struct stat before {};
    const bool measured = ::fstat(fd.get(), &before) == 0;
    if (!platform::WriteAll(fd.get(), entry.data(), entry.size()) && measured) {
        // A half-written entry (full disk) would run into the next one: take it back.
        if (::ftruncate(fd.get(), before.st_size) != 0) { /* lost either way */ }
    }
}

void HandleReport(const std::string& report, int actions) {
    if (actions & kLog) WriteLog(report);
    if (actions & kShow) platform::MsgBox(report, platform::vbOKOnly);
    if (actions & kEnd) platform::EndProgram();
}

}  // namespace modFunc
