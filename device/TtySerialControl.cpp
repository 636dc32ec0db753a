#include "device/TtySerialControl.h"

#include <fcntl.h>
#include <linux/futex.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstddef>
#include <cstring>
#include <ctime>
#include <system_error>

#include "common/Error.h"
#include "platform/PathText.h"
#include "platform/SerialPortMap.h"

namespace {

[[noreturn]] void Raise(long number, const std::string& description) {
    throw VbError(number, description, "TtySerialControl");
}

bool SpeedFor(long baud, speed_t& speed) {
    static const struct { long baud; speed_t speed; } kSpeeds[] = {
        {50, B50},         {75, B75},         {110, B110},       {134, B134},       {150, B150},
        {200, B200},       {300, B300},       {600, B600},       {1200, B1200},     {1800, B1800},
        {2400, B2400},     {4800, B4800},     {9600, B9600},     {19200, B19200},   {38400, B38400},
        {57600, B57600},   {115200, B115200}, {230400, B230400}, {460800, B460800}, {500000, B500000},
        {576000, B576000}, {921600, B921600}, {1000000, B1000000}, {1152000, B1152000},
        {1500000, B1500000}, {2000000, B2000000}, {2500000, B2500000}, {3000000, B3000000},
        {3500000, B3500000}, {4000000, B4000000},
    };
    for (const auto& s : kSpeeds)
        if (s.baud == baud) {
            speed = s.speed;
            return true;
        }
    return false;
}

bool Supported(const CommSettings& s) {
    speed_t sp;
    return SpeedFor(s.baud, sp) && s.dataBits >= 5;
}

// The futex call that reads its time-out as this build's `timespec`. A 32-bit ABI that
// gives time_t 64 bits (_TIME_BITS=64) has a call of its own for it: the old one reads two
// 32-bit longs there, the halves of the seconds, and every pause would be none.
#ifdef SYS_futex_time64
constexpr long kFutexCall = sizeof(time_t) == 8 ? SYS_futex_time64 : SYS_futex;
#else
constexpr long kFutexCall = SYS_futex;
#endif
// The 64-bit call reads 64-bit seconds, the old one seconds as wide as the kernel's long
// (64 bits on x32, whose own long has 32); the nanoseconds follow the seconds.
constexpr size_t kFutexSecondsBytes = kFutexCall == SYS_futex ? sizeof(__kernel_long_t) : 8;
static_assert(sizeof(timespec::tv_sec) == kFutexSecondsBytes && offsetof(timespec, tv_nsec) == kFutexSecondsBytes,
              "the futex wait would read the reader's pause in another form than it is written");

}  // namespace

TtySerialControl::~TtySerialControl() { Close(); }

void TtySerialControl::SetCommPort(int port) {
    if (port < 1 || port > kHighestCommPort) Raise(kCommInvalidPort, "Invalid Port Number");
    if (PortOpen()) Raise(kCommPortAlreadyOpen, "Port already open");
    commPort_ = port;
}

void TtySerialControl::SetSettings(const std::string& text) {
    CommSettings s;
    if (!ParseCommSettings(text, s) || !Supported(s)) Raise(kCommInvalidPropertyValue, "Invalid property value");
    settings_ = text;
    Reap();
    if (fd_ >= 0) ApplyLineSettings();
}

void TtySerialControl::SetHandshaking(int mode) {
    if (mode < 0 || mode > 3) Raise(kCommInvalidPropertyValue, "Invalid property value");
    handshaking_ = mode;
    Reap();
    if (fd_ >= 0) ApplyLineSettings();
}

void TtySerialControl::SetInBufferSize(int size) {
    if (PortOpen()) Raise(kCommPortAlreadyOpen, "Port already open");
    if (size < 0) Raise(kCommInvalidPropertyValue, "Invalid property value");
    inBufferSize_ = size;
}

bool TtySerialControl::PortOpen() const { return fd_ >= 0 && !failed_.load(); }

VbError CommOpenFailure(int err, const std::string& path) {
    switch (err) {
        case EACCES:
        case EPERM:
            return VbError(vbErrPermissionDenied,
                           "Permission denied: this user may not open " + platform::QuotePath(path) +
                               " (install the udev rule of the README's \"Real monitors\" section, then plug the "
                               "monitor in again)",
                           "TtySerialControl");
        case EBUSY: return VbError(kCommPortAlreadyOpen, "Port already open", "TtySerialControl");
        default:
            return VbError(kCommInvalidPort,
                           "Invalid Port Number: " + platform::QuotePath(path) + " (" + std::strerror(err) + ")",
                           "TtySerialControl");
    }
}

void TtySerialControl::SetPortOpen(bool open) {
    Reap();
    if (!open) {
        Close();
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.clear();
        failureReported_ = true;
        return;
    }
    if (fd_ >= 0) Raise(kCommPortAlreadyOpen, "Port already open");
    std::string path = platform::ComPortDevice(commPort_);
    int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) throw CommOpenFailure(errno, path);
    if (!isatty(fd)) {
        ::close(fd);
        throw CommOpenFailure(ENOTTY, path);
    }
    if (flock(fd, LOCK_EX | LOCK_NB) != 0) {
        ::close(fd);
        Raise(kCommPortAlreadyOpen, "Port already open");
    }
    fd_ = fd;
    path_ = path;
    try {
        ApplyLineSettings();
    } catch (...) {
        ::close(fd_);
        fd_ = -1;
        path_.clear();
        throw;
    }
    tcflush(fd_, TCIOFLUSH);
    int lines = TIOCM_DTR | TIOCM_RTS;
    (void)ioctl(fd_, TIOCMBIS, &lines);  // fails on a pseudo-terminal: harmless
    {
        std::lock_guard<std::mutex> lock(mutex_);
        buffer_.clear();
        failErrno_ = 0;
        failureReported_ = true;
    }
    failed_ = false;
    StartReader();
}

void TtySerialControl::ApplyLineSettings() {
    CommSettings s;
    speed_t speed;
    if (!ParseCommSettings(settings_, s) || !SpeedFor(s.baud, speed)) Raise(kCommSetStateFailed, "Could not set comm state");
    termios t{};
    if (tcgetattr(fd_, &t) != 0) Raise(kCommSetStateFailed, "Could not set comm state");
    cfmakeraw(&t);
    cfsetispeed(&t, speed);
    cfsetospeed(&t, speed);
    t.c_cflag &= ~(CSIZE | PARENB | PARODD | CMSPAR | CSTOPB | CRTSCTS);
    t.c_cflag |= CLOCAL | CREAD;
    switch (s.dataBits) {
        case 5: t.c_cflag |= CS5; break;
        case 6: t.c_cflag |= CS6; break;
        case 7: t.c_cflag |= CS7; break;
        default: t.c_cflag |= CS8; break;
    }
    switch (s.parity) {
        case 'E': t.c_cflag |= PARENB; break;
        case 'O': t.c_cflag |= PARENB | PARODD; break;
        case 'M': t.c_cflag |= PARENB | CMSPAR | PARODD; break;
        case 'S': t.c_cflag |= PARENB | CMSPAR; break;
        default: break;
    }
    if (s.stopBits != 1) t.c_cflag |= CSTOPB;
    t.c_iflag &= ~(IXON | IXOFF | IXANY);
    if (handshaking_ == 1 || handshaking_ == 3) t.c_iflag |= IXON | IXOFF;
    if (handshaking_ == 2 || handshaking_ == 3) t.c_cflag |= CRTSCTS;
    t.c_cc[VMIN] = 0;
    t.c_cc[VTIME] = 0;
    if (tcsetattr(fd_, TCSANOW, &t) != 0) Raise(kCommSetStateFailed, "Could not set comm state");
}

void TtySerialControl::StartReader() {
    // Without its wake-up handle the reader could never be told to stop, and closing the
    // port would wait for ever: the open fails instead.
    stopWord_.store(0);
    wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    if (wakeFd_ < 0) {
        const int err = errno;
        Close();
        Raise(kCommOutOfResources, std::string("Out of resources: the port's reader cannot be set up (") +
                                       std::strerror(err) + ")");
    }
    CommSettings s;
    ParseCommSettings(settings_, s);
    const long baud = s.baud > 0 ? s.baud : 9600;
    const int gatherMs = GatherPauseMs(baud);
    try {
        reader_ = std::thread([this, gatherMs, baud, limit = receiveLimit_] { ReaderLoop(gatherMs, baud / 10, limit); });
    } catch (const std::system_error& e) {
        Close();
        Raise(kCommOutOfResources, std::string("Out of resources: the port's reader cannot be set up (") + e.what() + ")");
    }
}

// Each wake-up costs tens of microseconds on a virtual machine, so a download pays for
// every one of them: the pause is the longest that still leaves the kernel room for a
// reader kept off the processor. Rounded down, so that a pause never lets more than
// kGatherBytes in.
int TtySerialControl::GatherPauseMs(long baud) {
    if (baud <= 0) return static_cast<int>(kLongestPauseMs);
    return static_cast<int>(std::clamp(kGatherBytes * 10L * 1000L / baud, 1L, kLongestPauseMs));
}

// The first byte after a quiet spell is taken at once. Then the reader pauses after each
// read, 2 ms at first and twice as long (up to the longest pause) after each read that
// found at least half of what the line carries in the pause before it: a download wakes
// it a few dozen times a second instead of once per arriving piece. A read that finds
// less means the burst is over, and the reader waits for the next byte again, so that
// the next reply is taken the moment it starts.
//
// Every wake-up of a download is paid for, so while a burst streams one costs the pause
// and one read: the line is not polled after a pause (the read finds out whether anything
// came), and a read that returns less than the line discipline holds found all the kernel
// had. Only a wait for a quiet line polls it.
void TtySerialControl::ReaderLoop(int longestPauseMs, long bytesPerSecond, size_t limit) {
    std::string chunk(kReadChunk, '\0');
    int pauseMs = 0;  // 0: the line was quiet
    for (;;) {
        const bool quiet = pauseMs == 0;
        bool hungUp = false;
        if (quiet) {
            pollfd fds[2] = {{fd_, POLLIN, 0}, {wakeFd_, POLLIN, 0}};
            int r = poll(fds, 2, -1);
            if (r < 0) {
                if (errno == EINTR) continue;
                std::lock_guard<std::mutex> lock(mutex_);
                MarkFailedLocked(errno);
                return;
            }
            if (fds[1].revents) return;
            if (!fds[0].revents) continue;
            hungUp = (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL)) != 0;
        }
        wakeUps_.fetch_add(1, std::memory_order_relaxed);
        // Read without the lock: a caller taking the buffer never waits for the kernel.
        // Everything the kernel holds is taken before the reader pauses again: one read
        // returns at most what the line discipline holds (4095 bytes), while more may wait
        // behind it in the tty's own buffer. A read that returns that much is followed by
        // another, so that after a spell off the processor the whole backlog goes at once,
        // rather than 4 KB a pause with the line still filling what is left.
        size_t got = 0;
        int err = 0;
        for (;;) {
            if (chunk.size() - got < kReadChunk / 2) chunk.resize(chunk.size() * 2);
            ssize_t n = ::read(fd_, chunk.data() + got, chunk.size() - got);
            if (n > 0) {
                got += static_cast<size_t>(n);
                if (got > limit) break;  // a flood: the check below ends it
                if (static_cast<size_t>(n) >= kFullLineDiscipline) continue;
                break;  // less than the line discipline holds: nothing waited behind it
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK) err = errno;
            break;  // 0 or EAGAIN: the kernel has nothing more
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            if (buffer_.size() + got > limit) {
                // A line that sends more than anyone takes: the read ends with an error
                // rather than eating the memory; what came before stays to be taken.
                const size_t room = limit > buffer_.size() ? limit - buffer_.size() : 0;
                buffer_.append(chunk.data(), room);
                MarkFailedLocked(ENOBUFS);
                return;
            }
            buffer_.append(chunk.data(), got);
            if (err) MarkFailedLocked(err);
            else if (got == 0 && hungUp) MarkFailedLocked(EIO);
            if (failed_) return;
        }
        if (chunk.size() > kReadChunk * 4) chunk.assign(kReadChunk, '\0');  // a burst's growth is not kept
        received_.fetch_add(got, std::memory_order_relaxed);
        if (got == 0) {
            pauseMs = 0;
        } else if (pauseMs == 0) {
            pauseMs = std::min(2, longestPauseMs);
        } else {
            const long carried = bytesPerSecond * pauseMs / 1000;
            pauseMs = static_cast<long>(got) * 2 >= carried ? std::min(pauseMs * 2, longestPauseMs) : 0;
        }
        // The gathering pause (a stop request still ends it at once). A burst's end
        // goes straight back to waiting on the line; but an empty read after the line said
        // "readable", which a raw tty may give, is followed by a short pause, so that a
        // line that keeps saying so does not spin the reader.
        if (pauseMs == 0 && (got > 0 || !quiet)) continue;
        if (PauseReader(pauseMs == 0 ? 1 : pauseMs)) return;
    }
}

bool TtySerialControl::PauseReader(int ms) {
    // The wait sleeps only while the word is still 0, so a stop asked just before it is
    // never missed; an early return (a signal) only shortens the pause.
    timespec pause{ms / 1000, (ms % 1000) * 1000000L};
    syscall(kFutexCall, reinterpret_cast<uint32_t*>(&stopWord_), FUTEX_WAIT_PRIVATE, 0u, &pause, nullptr, 0);
    return stopWord_.load() != 0;
}

void TtySerialControl::StopReader() {
    if (reader_.joinable()) {
        stopWord_.store(1);
        syscall(SYS_futex, reinterpret_cast<uint32_t*>(&stopWord_), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
        uint64_t one = 1;
        (void)!write(wakeFd_, &one, sizeof one);
        reader_.join();
    }
    if (wakeFd_ >= 0) ::close(wakeFd_);
    wakeFd_ = -1;
}

void TtySerialControl::Close() {
    StopReader();
    if (fd_ >= 0) ::close(fd_);
    fd_ = -1;
    path_.clear();
    failed_ = false;
}

void TtySerialControl::Reap() {
    if (fd_ >= 0 && failed_) {
        Close();  // keeps the buffer and the unreported failure
    }
}

void TtySerialControl::MarkFailedLocked(int err) {
    if (failed_) return;
    failErrno_ = err;
    failureReported_ = false;
    failed_ = true;
}

void TtySerialControl::RaisePendingFailure() {
    int err;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        failureReported_ = true;
        err = failErrno_;
    }
    if (err == ENOBUFS)
        Raise(kCommReadFailed, "Error reading comm device (receive buffer overflow: more than " +
                                   std::to_string(receiveLimit_) + " bytes waiting): the port was closed");
    Raise(kCommReadFailed, std::string("Error reading comm device (") + std::strerror(err ? err : EIO) +
                               "): the port was closed");
}

int TtySerialControl::InBufferCount() {
    size_t count;
    bool report;
    {
        // The reader has moved what arrived: no system call here, which every idle tick
        // of a download would pay.
        std::lock_guard<std::mutex> lock(mutex_);
        count = buffer_.size();
        report = count == 0 && !failureReported_ && (failed_ || fd_ < 0);
    }
    Reap();
    if (report) RaisePendingFailure();
    return static_cast<int>(count > 0x7FFFFFFF ? 0x7FFFFFFF : count);
}

std::string TtySerialControl::Input() {
    std::string out;
    bool report;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        out.swap(buffer_);
        report = out.empty() && !failureReported_ && (failed_ || fd_ < 0);
    }
    Reap();
    if (report) RaisePendingFailure();
    return out;
}

void TtySerialControl::Output(std::string_view bytes) {
    Reap();
    bool unreported;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        unreported = !failureReported_;
    }
    if (fd_ < 0) {
        if (unreported) RaisePendingFailure();
        Raise(kCommPortNotOpen, "Operation valid only when the port is open");
    }
    CommSettings s;
    ParseCommSettings(settings_, s);
    // Twice the line time plus two seconds: a stalled line (flow control, a dead
    // bridge) ends with an error instead of holding the program.
    auto lineMs = static_cast<long long>(bytes.size()) * 11 * 1000 / (s.baud > 0 ? s.baud : 9600);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(2000 + 2 * lineMs);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t n = ::write(fd_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<size_t>(n);
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count();
            if (left <= 0) Raise(kCommWriteFailed, "Error writing comm device: the write timed out");
            pollfd p{fd_, POLLOUT, 0};
            int r = poll(&p, 1, static_cast<int>(left > 100 ? 100 : left));
            if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL))) {
                std::lock_guard<std::mutex> lock(mutex_);
                MarkFailedLocked(EIO);
                break;
            }
            continue;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        MarkFailedLocked(n < 0 ? errno : EIO);
        break;
    }
    if (done < bytes.size()) {
        Reap();
        RaisePendingFailure();
    }
}
