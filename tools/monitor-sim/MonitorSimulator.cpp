#include "tools/monitor-sim/MonitorSimulator.h"

#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/ResetAndCalibration.h"
#include "tools/monitor-sim/BulkDownloadHandler.h"
#include "tools/monitor-sim/FirmwareFlashing.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <sched.h>
#include <stdlib.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <stdexcept>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace movanta::sim {

namespace {

// The bridge model: the kernel's line discipline, the room at which it throttles the
// bridge, the count it lets go at, and the chip's own receive buffer.
constexpr size_t kLineDisciplineBytes = 4096;
constexpr size_t kThrottleRoom = 128;
constexpr size_t kUnthrottleBytes = 128;
constexpr size_t kChipBytes = 576;

void WriteFile(const fs::path& p, const std::string& text) {
    std::ofstream out(p, std::ios::binary | std::ios::trunc);
    out << text;
}

void Relink(const fs::path& link, const std::string& target) {
    std::error_code ec;
    fs::path tmp = link;
    tmp += ".new";
    fs::remove(tmp, ec);
    fs::create_symlink(target, tmp);
    fs::rename(tmp, link);
}

long SpeedToBaud(speed_t s) {
    static const struct { speed_t s; long b; } kTable[] = {
        {B1200, 1200},     {B2400, 2400},     {B4800, 4800},     {B9600, 9600},       {B19200, 19200},
        {B38400, 38400},   {B57600, 57600},   {B115200, 115200}, {B230400, 230400},   {B460800, 460800},
        {B921600, 921600}, {B300, 300},       {B600, 600},       {B1000000, 1000000},
    };
    for (const auto& e : kTable)
        if (e.s == s) return e.b;
    return 0;
}

}  // namespace

bool CommandContext::ReadBytes(size_t n, std::string& out, int timeoutMs) {
    auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    // Waiting for the client is idleness: the device has nothing to send meanwhile. Bytes
    // that are here already are not waited for: the handler goes on at once.
    sim_.busy_ = sim_.inbox_.size() >= n;
    sim_.changed_.notify_all();
    lock_.unlock();
    bool ok = true;
    while (sim_.inbox_.size() < n) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) {
            ok = false;
            break;
        }
        sim_.ReadMore(static_cast<int>(left > 50 ? 50 : left));
        std::lock_guard<std::mutex> g(sim_.mutex_);
        if (sim_.stop_ || !sim_.plugged_) {
            ok = false;
            break;
        }
        // Part of the payload came: still waiting for the client's rest.
        if (sim_.inbox_.size() < n) sim_.busy_ = false;
    }
    lock_.lock();
    sim_.busy_ = true;
    if (!ok) return false;
    out = sim_.inbox_.substr(0, n);
    sim_.inbox_.erase(0, n);
    return true;
}

std::string CommandContext::ReadBlock(int firstMs, int quietMs) {
    // Idle only until the block begins: from its first byte on, the monitor answers once
    // the line has been quiet, without a word more from the client.
    sim_.busy_ = !sim_.inbox_.empty();
    sim_.changed_.notify_all();
    lock_.unlock();
    auto deadline = Clock::now() + std::chrono::milliseconds(firstMs);
    size_t seen = sim_.inbox_.size();
    if (seen > 0) deadline = Clock::now() + std::chrono::milliseconds(quietMs);
    for (;;) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        sim_.ReadMore(static_cast<int>(left > 50 ? 50 : left));
        {
            std::lock_guard<std::mutex> g(sim_.mutex_);
            if (sim_.stop_ || !sim_.plugged_) break;
            if (sim_.inbox_.empty()) sim_.busy_ = false;  // a wake-up without the first byte
        }
        if (sim_.inbox_.size() != seen) {
            seen = sim_.inbox_.size();
            deadline = Clock::now() + std::chrono::milliseconds(quietMs);
        }
    }
    lock_.lock();
    sim_.busy_ = true;
    std::string out = std::move(sim_.inbox_);
    sim_.inbox_.clear();
    return out;
}

void CommandContext::Flush() {
    if (reply_.empty()) return;
    std::string reply = std::move(reply_);
    reply_.clear();
    lock_.unlock();
    sim_.SendReply(command_, std::move(reply));
    lock_.lock();
}

MonitorSimulator::MonitorSimulator(Options options) : MonitorSimulator(SampleModel(options.type), options) {}

MonitorSimulator::MonitorSimulator(DeviceModel model, Options options)
    : model_(std::move(model)), ttyIndex_(options.ttyIndex), pacing_(options.pacing), bridge_(options.bridge) {
    if (!options.productId.empty()) model_.productId = options.productId;
    if (model_.productId.empty()) model_.productId = ProductIdForType(model_.type);
    if (!options.serial.empty()) model_.serial = options.serial;
    if (options.root.empty()) {
        const char* tmp = std::getenv("TMPDIR");
        std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/movanta-sim-XXXXXX";
        std::vector<char> name(pattern.begin(), pattern.end());
        name.push_back('\0');
        if (!mkdtemp(name.data())) throw std::runtime_error("monitor simulator: cannot make a temporary folder");
        root_ = name.data();
        ownRoot_ = true;
    } else {
        root_ = options.root;
        fs::create_directories(root_);
    }

    handlers_[0x42] = [](CommandContext& c) { c.Reply(BuildStatusRecord(c.Model())); };
    auto reset = [](CommandContext& c) {
        uint16_t n = c.Model().resetCount;
        c.Reply(std::string{static_cast<char>(n >> 8), static_cast<char>(n & 0xFF)});
    };
    if (model_.type == 2) handlers_[0x94] = reset;
    else handlers_[0x90] = reset;
    // Command handlers of their own, one line each.
    InstallLegacyDownload(*this, model_);
    AddUserRecordCommand(handlers_);
    AddCalibrationCommands(handlers_);
    AddInitializeCommand(handlers_);  // before the heart-rate family's own "98"
    InstallResetAndCalibration(*this, model_);
    InstallBulkDownload(*this);
    InstallFirmwareFlashing(*this);

    wake_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    LayOut();
    OpenPty();
    thread_ = std::thread([this] { Run(); });
}

MonitorSimulator::~MonitorSimulator() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        stop_ = true;
    }
    changed_.notify_all();
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    if (thread_.joinable()) thread_.join();
    ClosePty();
    if (wake_ >= 0) close(wake_);
    if (ownRoot_) {
        std::error_code ec;
        fs::remove_all(root_, ec);
    }
}

void AddBridgeTty(const std::string& sysfsRoot, int k, const std::string& productId, const std::string& serial,
                  const std::string& driver) {
    fs::path sys = sysfsRoot;
    fs::path usb = sys / "devices/pci0000:00/0000:00:14.0/usb1" / ("1-" + std::to_string(k + 1));
    fs::path intf = usb / ("1-" + std::to_string(k + 1) + ":1.0");
    fs::path port = intf / ("ttyUSB" + std::to_string(k));
    fs::create_directories(port);
    fs::path drv = sys / "bus/usb-serial/drivers" / driver;
    fs::create_directories(drv);
    std::error_code ec;
    fs::remove(port / "driver", ec);
    fs::create_directory_symlink(drv, port / "driver");
    WriteFile(usb / "idVendor", "10c4\n");
    WriteFile(usb / "idProduct", productId + "\n");
    WriteFile(usb / "serial", serial + "\n");
    WriteFile(usb / "product", "Movanta monitor (simulated)\n");
    fs::path cls = sys / "class/tty" / ("ttyUSB" + std::to_string(k));
    fs::create_directories(cls);
    fs::remove(cls / "device", ec);
    fs::create_directory_symlink(port, cls / "device");
}

void MonitorSimulator::AddSysfsTty(int k, const std::string& productId, const std::string& serial,
                                   const std::string& driver) {
    AddBridgeTty(SysfsRoot(), k, productId, serial, driver);
}

void MonitorSimulator::LayOut() {
    fs::create_directories(SysfsRoot() + "/class/tty");
    fs::create_directories(DevRoot());
    AddSysfsTty(ttyIndex_, model_.productId, model_.serial);
}

void MonitorSimulator::OpenPty() {
    int m = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (m < 0 || grantpt(m) != 0 || unlockpt(m) != 0) throw std::runtime_error("monitor simulator: no pseudo-terminal");
    char name[128];
    if (ptsname_r(m, name, sizeof name) != 0) throw std::runtime_error("monitor simulator: no slave name");
    // Keeping a slave open ourselves keeps the master alive while the client closes and
    // reopens its port, and lets us read the line settings the client applied.
    int s = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (s < 0) throw std::runtime_error("monitor simulator: cannot open the slave");
    termios t{};
    tcgetattr(s, &t);
    cfmakeraw(&t);
    cfsetispeed(&t, B9600);
    cfsetospeed(&t, B9600);
    tcsetattr(s, TCSANOW, &t);
    fcntl(m, F_SETFL, fcntl(m, F_GETFL) | O_NONBLOCK);
    {
        std::lock_guard<std::mutex> g(mutex_);
        master_ = m;
        ownSlave_ = s;
        slavePath_ = name;
    }
    // The tty reappears in sysfs and its device file in the dev root, as when plugged in.
    AddSysfsTty(ttyIndex_, model_.productId, model_.serial);
    Relink(fs::path(DevRoot()) / ("ttyUSB" + std::to_string(ttyIndex_)), name);
    // Only now is the monitor plugged in: a waiter woken by any other change must not see
    // it before its device file exists.
    {
        std::lock_guard<std::mutex> g(mutex_);
        plugged_ = true;
    }
    changed_.notify_all();
}

void MonitorSimulator::ClosePty() {
    {
        std::lock_guard<std::mutex> g(mutex_);
        if (master_ >= 0) close(master_);
        if (ownSlave_ >= 0) close(ownSlave_);
        master_ = ownSlave_ = -1;
        plugged_ = false;
    }
    chip_.clear();
    throttled_ = false;
    forwarded_ = 0;
    arrivals_.clear();
    bridgeRead_ = credited_ = seenRead_ = heldBefore_ = 0;
    creditUntil_ = lastLook_ = {};
    losing_ = false;
    std::error_code ec;
    fs::remove(fs::path(DevRoot()) / ("ttyUSB" + std::to_string(ttyIndex_)), ec);
    fs::remove_all(fs::path(SysfsRoot()) / "class/tty" / ("ttyUSB" + std::to_string(ttyIndex_)), ec);
    changed_.notify_all();
}

std::string MonitorSimulator::SlavePath() const {
    std::lock_guard<std::mutex> g(mutex_);
    return slavePath_;
}

bool MonitorSimulator::PluggedIn() const {
    std::lock_guard<std::mutex> g(mutex_);
    return plugged_;
}

void MonitorSimulator::SetHandler(uint8_t command, CommandHandler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    handlers_[command] = std::move(handler);
}

void MonitorSimulator::AddHandlerWhen(uint8_t command, ModelTest when, CommandHandler handler) {
    std::lock_guard<std::mutex> g(mutex_);
    variants_.push_back({command, std::move(when), std::move(handler)});
}

void MonitorSimulator::InjectFault(const Fault& fault) {
    std::lock_guard<std::mutex> g(mutex_);
    faults_.push_back(fault);
}

DeviceModel MonitorSimulator::Snapshot() {
    std::lock_guard<std::mutex> g(mutex_);
    return model_;
}

void MonitorSimulator::Update(const std::function<void(DeviceModel&)>& change) {
    std::lock_guard<std::mutex> g(mutex_);
    change(model_);
}

void MonitorSimulator::HangUp() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (!plugged_) return;
    hangUpRequested_ = true;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !plugged_ || stop_; });
}

void MonitorSimulator::Replug() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (plugged_) return;
    replugRequested_ = true;
    uint64_t one = 1;
    (void)!write(wake_, &one, sizeof one);
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return plugged_ || stop_; });
}

std::string MonitorSimulator::Received() const {
    std::lock_guard<std::mutex> g(mutex_);
    return received_;
}

std::vector<uint8_t> MonitorSimulator::Commands() const {
    std::lock_guard<std::mutex> g(mutex_);
    return commands_;
}

bool MonitorSimulator::WaitForReceived(size_t bytes, int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return received_.size() >= bytes; });
}

bool MonitorSimulator::WaitIdle(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return !busy_; });
}

MonitorSimulator::LineState MonitorSimulator::Line() const {
    std::lock_guard<std::mutex> g(mutex_);
    return {!busy_, plugged_, sent_, received_.size()};
}

bool MonitorSimulator::WaitTaken(int timeoutMs) {
    const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (!busy_) {
                if (master_ < 0) return true;
                // A look at the line also moves what the kernel still holds for it.
                pollfd p{master_, POLLIN, 0};
                if (poll(&p, 1, 0) == 0) return true;
            }
        }
        if (Clock::now() >= end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

size_t MonitorSimulator::ReceivedCount() const {
    std::lock_guard<std::mutex> g(mutex_);
    return received_.size();
}

size_t MonitorSimulator::Sent() const {
    std::lock_guard<std::mutex> g(mutex_);
    return sent_;
}

size_t MonitorSimulator::Overruns() const {
    std::lock_guard<std::mutex> g(mutex_);
    return overruns_;
}

LineSettings MonitorSimulator::ClientLineSettings() const {
    std::lock_guard<std::mutex> g(mutex_);
    LineSettings ls;
    termios t{};
    if (ownSlave_ < 0 || tcgetattr(ownSlave_, &t) != 0) return ls;
    ls.baud = SpeedToBaud(cfgetospeed(&t));
    switch (t.c_cflag & CSIZE) {
        case CS5: ls.dataBits = 5; break;
        case CS6: ls.dataBits = 6; break;
        case CS7: ls.dataBits = 7; break;
        default: ls.dataBits = 8; break;
    }
    if (!(t.c_cflag & PARENB)) ls.parity = 'N';
    else if (t.c_cflag & CMSPAR) ls.parity = (t.c_cflag & PARODD) ? 'M' : 'S';
    else ls.parity = (t.c_cflag & PARODD) ? 'O' : 'E';
    ls.stopBits = (t.c_cflag & CSTOPB) ? 2 : 1;
    return ls;
}

bool MonitorSimulator::SleepMs(long ms) {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return stop_; });
    return !stop_;
}

int MonitorSimulator::HeldForClient() const {
    std::lock_guard<std::mutex> g(mutex_);
    int waiting = 0;
    if (ownSlave_ < 0 || ioctl(ownSlave_, FIONREAD, &waiting) != 0) return -1;
    return waiting;
}

bool MonitorSimulator::LineEmpty() const { return HeldForClient() <= 0; }

size_t MonitorSimulator::BridgeLost() const {
    std::lock_guard<std::mutex> g(mutex_);
    return bridgeLost_;
}

long MonitorSimulator::LongestReadWaitUs() const {
    std::lock_guard<std::mutex> g(mutex_);
    return longestWaitUs_;
}

long MonitorSimulator::LongestHoldOffUs() const {
    std::lock_guard<std::mutex> g(mutex_);
    return longestHoldOffUs_;
}

std::vector<MonitorSimulator::BridgeLoss> MonitorSimulator::BridgeLosses() const {
    std::lock_guard<std::mutex> g(mutex_);
    return losses_;
}

void MonitorSimulator::HoldLine(size_t atByte, int ms) {
    std::lock_guard<std::mutex> g(mutex_);
    holdAt_ = atByte;
    holdMs_ = ms;
}

bool MonitorSimulator::WaitLineHeld(int timeoutMs) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::milliseconds(timeoutMs), [&] { return holding_; });
}

void MonitorSimulator::ReleaseLine() {
    std::unique_lock<std::mutex> lock(mutex_);
    released_ = true;
    changed_.notify_all();
    changed_.wait_for(lock, std::chrono::seconds(10), [&] { return !holding_ || stop_; });
}

bool MonitorSimulator::HoldLineHere(size_t sent) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (holdAt_ == static_cast<size_t>(-1) || sent < holdAt_) return !stop_;
    const auto until = Clock::now() + std::chrono::milliseconds(holdMs_);
    holdAt_ = static_cast<size_t>(-1);
    holding_ = true;
    released_ = false;
    changed_.notify_all();
    changed_.wait_until(lock, until, [&] { return stop_; });
    changed_.wait(lock, [&] { return released_ || stop_; });
    holding_ = false;
    changed_.notify_all();
    return !stop_;
}

// What the client has read is not visible to the simulator, and the pseudo-terminal does
// not make it measurable exactly: FIONREAD on the slave counts what its line discipline
// holds, but a kernel worker moves each write on the master into the line discipline a
// moment later (milliseconds on a loaded machine), and nothing from user space makes it
// finish while the line discipline holds bytes (TIOCOUTQ on the master reads 0 for a
// pseudo-terminal; a drain, a zero-length read or a look at the master do not move them).
// Only when the line discipline is empty does a poll of the slave wait for the worker to
// finish. So the client's read count is taken as the bytes handed on minus what FIONREAD
// counts: exact when it counts none (after that poll); otherwise the bytes the worker has
// yet to move count as read until it moves them, which is how the kernel of a real bridge
// judges its throttle too (its driver's bytes wait in the same kind of buffer before the
// line discipline, uncounted). A line discipline at its end (4095 bytes) tells nothing of
// reads: what is behind it is unknown, and the count stays.
//
// The looks are the only times the simulator sees the client's reads, and each read is
// taken to have come at the latest moment it can have: the look that saw it. A read that
// emptied the line discipline took every byte there was; on a line it would also have
// taken every byte due by then, so the pieces due by that look that a held-off sender has
// yet to hand on count as read as they go (the client is taken to have read what it could
// have: only what a line could lose is counted).
int MonitorSimulator::BridgeLook(Clock::time_point now) {
    int count = HeldForClient();
    if (count == 0) {
        int slave;
        {
            std::lock_guard<std::mutex> g(mutex_);
            slave = ownSlave_;
        }
        pollfd p{slave, POLLIN, 0};
        (void)poll(&p, 1, 0);
        count = HeldForClient();
    }
    if (count < 0) return -1;
    const size_t held = static_cast<size_t>(count);
    size_t seen = seenRead_;
    if (held == 0) seen = forwarded_;
    else if (held < kLineDisciplineBytes - 1) seen = forwarded_ - std::min(held, forwarded_);
    const bool emptied = held == 0 && forwarded_ > seenRead_;
    if (emptied) {
        creditUntil_ = now;
        credited_ = forwarded_;
    }
    // A read for certain: the line discipline emptied, or it holds less than at the last
    // look (the worker only adds to it).
    if (emptied || held < heldBefore_) {
        std::lock_guard<std::mutex> g(mutex_);
        lastReadUs_ = static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now - started_).count());
    }
    heldBefore_ = held;
    seenRead_ = seen;
    bridgeRead_ = std::max(credited_, seen);
    lastLook_ = now;
    // The client has taken every byte handed on but those the line discipline still holds:
    // the oldest of those has waited since its piece was due.
    while (!arrivals_.empty() && arrivals_.front().first <= bridgeRead_) arrivals_.pop_front();
    if (!arrivals_.empty()) {
        const long waitedUs = static_cast<long>(
            std::chrono::duration_cast<std::chrono::microseconds>(now - arrivals_.front().second).count());
        std::lock_guard<std::mutex> g(mutex_);
        longestWaitUs_ = std::max(longestWaitUs_, waitedUs);
    }
    return count;
}

bool MonitorSimulator::BridgeCarry(const char* data, size_t n, Clock::time_point due) {
    const auto now = Clock::now();
    const long lateUs =
        std::max<long>(0, static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(now - due).count()));
    {
        std::lock_guard<std::mutex> g(mutex_);
        longestHoldOffUs_ = std::max(longestHoldOffUs_, lateUs);
    }
    // A look costs the client too (it takes the tty's locks beside the client's reads):
    // while what the line discipline can hold at most (as last seen, and everything handed
    // on since) is short of the throttle, one every 2 ms does; a throttled or late line
    // looks at every piece.
    const size_t mostHeld = forwarded_ - std::min(bridgeRead_, forwarded_) + chip_.size() + n;
    if (throttled_ || lateUs >= 1000 || mostHeld + kThrottleRoom >= kLineDisciplineBytes ||
        now - lastLook_ >= std::chrono::milliseconds(2)) {
        if (BridgeLook(now) < 0) return false;
    }
    // The kernel's throttle as the line discipline stood at the piece's due time, then the
    // piece into the chip.
    const size_t held = forwarded_ - std::min(bridgeRead_, forwarded_);
    if (throttled_ ? held <= kUnthrottleBytes : held + kThrottleRoom >= kLineDisciplineBytes) throttled_ = !throttled_;
    const size_t kept = throttled_ ? std::min(n, kChipBytes - std::min(kChipBytes, chip_.size())) : n;
    chip_.append(data, kept);
    if (kept < n) {
        std::lock_guard<std::mutex> g(mutex_);
        bridgeLost_ += n - kept;
        if (losing_ && !losses_.empty()) losses_.back().bytes += n - kept;
        else if (losses_.size() < 64)
            losses_.push_back({static_cast<long>(std::chrono::duration_cast<std::chrono::microseconds>(due - started_).count()),
                               n - kept, held, lastReadUs_, lateUs});
        losing_ = true;
    }
    return BridgePass(due);
}

bool MonitorSimulator::BridgePass(Clock::time_point due) {
    if (throttled_ || chip_.empty()) return true;
    if (!WriteAll(chip_.data(), chip_.size())) return false;
    forwarded_ += chip_.size();
    if (due <= creditUntil_) credited_ = forwarded_;
    else arrivals_.emplace_back(forwarded_, due);
    chip_.clear();
    losing_ = false;
    return true;
}

bool MonitorSimulator::BridgeDrain() {
    // The chip's rest goes on once the kernel lets go of the throttle; the last bytes'
    // wait counts until the client has read them (at most 10 s, for a client that no
    // longer reads).
    const auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (!chip_.empty() || !arrivals_.empty()) {
        const auto now = Clock::now();
        const int held = BridgeLook(now);
        if (held < 0) return false;
        const size_t holds = forwarded_ - std::min(bridgeRead_, forwarded_);
        if (throttled_ && holds <= kUnthrottleBytes) throttled_ = false;
        if (!BridgePass(now)) return false;
        if (chip_.empty() && held == 0) break;
        if (Clock::now() > giveUp || !SleepMs(1)) return false;
    }
    arrivals_.clear();
    return true;
}

bool MonitorSimulator::ReadMore(int timeoutMs) {
    int m;
    {
        std::lock_guard<std::mutex> g(mutex_);
        m = master_;
    }
    if (m < 0) {
        pollfd w{wake_, POLLIN, 0};
        poll(&w, 1, timeoutMs);
        return false;
    }
    pollfd fds[2] = {{m, POLLIN, 0}, {wake_, POLLIN, 0}};
    int r = poll(fds, 2, timeoutMs);
    if (r <= 0) return false;
    if (fds[1].revents) {
        uint64_t v;
        (void)!read(wake_, &v, sizeof v);
    }
    if (!(fds[0].revents & POLLIN)) return false;
    {
        // Busy from before the read: a look at the flag and the line together (WaitTaken)
        // never finds the client's bytes neither waiting on the line nor taken.
        std::lock_guard<std::mutex> g(mutex_);
        busy_ = true;
    }
    char buf[4096];
    ssize_t n = read(m, buf, sizeof buf);
    if (n <= 0) return false;
    {
        std::lock_guard<std::mutex> g(mutex_);
        received_.append(buf, static_cast<size_t>(n));
    }
    inbox_.append(buf, static_cast<size_t>(n));
    changed_.notify_all();
    return true;
}

void MonitorSimulator::Run() {
    if (bridge_) {
        // The line keeps its own time as a bridge's chip does: the real-time class where the
        // system grants it (the lowest priority of it), the normal one otherwise.
        sched_param param{};
        param.sched_priority = sched_get_priority_min(SCHED_FIFO);
        (void)pthread_setschedparam(pthread_self(), SCHED_FIFO, &param);
    }
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            if (stop_) return;
            bool hang = hangUpRequested_, replug = replugRequested_;
            hangUpRequested_ = replugRequested_ = false;
            lock.unlock();
            if (hang) {
                ClosePty();
                inbox_.clear();
            }
            if (replug) OpenPty();
        }
        if (inbox_.empty()) {
            {
                std::lock_guard<std::mutex> g(mutex_);
                busy_ = false;
            }
            changed_.notify_all();
            ReadMore(50);
            continue;
        }
        uint8_t command = static_cast<uint8_t>(inbox_[0]);
        inbox_.erase(0, 1);
        {
            std::lock_guard<std::mutex> g(mutex_);
            commands_.push_back(command);
        }
        Dispatch(command);
    }
}

void MonitorSimulator::Dispatch(uint8_t command) {
    std::unique_lock<std::mutex> lock(mutex_);
    CommandHandler handler;
    for (const auto& v : variants_)
        if (v.command == command && v.when(model_)) {
            handler = v.handler;
            break;
        }
    if (!handler) {
        auto it = handlers_.find(command);
        if (it == handlers_.end()) return;  // unknown commands get no answer
        handler = it->second;
    }
    // What a confirmed download left counts for the one command straight after it.
    model_.downloadConfirmed = false;
    CommandContext ctx(*this, command, model_, lock);
    handler(ctx);
    std::string reply = std::move(ctx.reply_);
    lock.unlock();
    if (!reply.empty()) SendReply(command, std::move(reply));
}

bool MonitorSimulator::WriteAll(const char* data, size_t n) {
    size_t done = 0;
    bool counted = false;
    auto giveUp = Clock::now() + std::chrono::seconds(10);
    while (done < n) {
        int m;
        {
            std::lock_guard<std::mutex> g(mutex_);
            if (stop_) return false;
            m = master_;
        }
        if (m < 0) return false;
        ssize_t w = write(m, data + done, n - done);
        if (w > 0) {
            done += static_cast<size_t>(w);
            std::lock_guard<std::mutex> g(mutex_);
            sent_ += static_cast<size_t>(w);
            continue;
        }
        if (w < 0 && errno == EINTR) continue;
        if (w < 0 && errno == EAGAIN) {
            // The client is not taking what arrives: a real bridge would lose bytes here.
            if (!counted) {
                std::lock_guard<std::mutex> g(mutex_);
                ++overruns_;
                counted = true;
            }
            if (Clock::now() > giveUp) return false;
            pollfd p{m, POLLOUT, 0};
            poll(&p, 1, 20);
            continue;
        }
        return false;
    }
    return true;
}

void MonitorSimulator::SendReply(uint8_t command, std::string reply) {
    Fault fault;
    Pacing pacing;
    {
        std::lock_guard<std::mutex> g(mutex_);
        pacing = pacing_;
        for (size_t i = 0; i < faults_.size(); ++i) {
            Fault& f = faults_[i];
            if (f.replies == 0 || (f.command >= 0 && f.command != command)) continue;
            if (f.skip > 0) {
                --f.skip;
                break;
            }
            fault = f;
            if (f.replies > 0 && --f.replies == 0) faults_.erase(faults_.begin() + static_cast<long>(i));
            break;
        }
    }
    size_t hangAt = std::string::npos;
    switch (fault.kind) {
        case FaultKind::Silence: return;
        case FaultKind::ShortReply: reply.resize(std::min(fault.bytes, reply.size())); break;
        case FaultKind::Garbage: {
            size_t len = fault.bytes ? fault.bytes : reply.size();
            uint32_t x = 0x2545F491u ^ command;
            reply.assign(len, '\0');
            for (auto& c : reply) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x & 0xFF);
            }
            break;
        }
        case FaultKind::FlipByte:
            if (fault.bytes < reply.size()) reply[fault.bytes] = static_cast<char>(reply[fault.bytes] ^ 0x01);
            break;
        case FaultKind::HangUp: hangAt = std::min(fault.bytes, reply.size()); break;
        default: break;
    }
    if (pacing.replyDelayMs > 0 && !SleepMs(pacing.replyDelayMs)) return;
    const size_t limit = hangAt == std::string::npos ? reply.size() : hangAt;
    const size_t chunk = pacing.chunkBytes ? pacing.chunkBytes : reply.size();
    const long baud = pacing.baud > 0 ? pacing.baud : 115200;
    auto next = Clock::now();
    size_t sent = 0;
    while (sent < limit) {
        size_t chunkEnd = std::min(limit, (sent / chunk + 1) * chunk);
        while (sent < chunkEnd) {
            size_t piece = std::min<size_t>(16, chunkEnd - sent);
            {
                std::unique_lock<std::mutex> lock(mutex_);
                changed_.wait_until(lock, next, [&] { return stop_; });
                if (stop_) return;
            }
            if (!HoldLineHere(sent)) return;
            if (!(bridge_ ? BridgeCarry(reply.data() + sent, piece, next) : WriteAll(reply.data() + sent, piece))) return;
            sent += piece;
            next += std::chrono::microseconds(static_cast<long long>(piece) * 10 * 1000000 / baud);
            // Through the bridge a late sender's pieces stay due when the line would have
            // carried them (the model judges each at its time); else the line goes on from
            // now.
            if (!bridge_ && Clock::now() > next + std::chrono::milliseconds(50)) next = Clock::now();
        }
        if (sent < limit && pacing.chunkDelayMs > 0) {
            if (!SleepMs(pacing.chunkDelayMs)) return;
            next = Clock::now();
        }
    }
    if (bridge_ && !BridgeDrain()) return;
    if (hangAt != std::string::npos) {
        // Let the bytes reach the client before the line drops (a hang-up discards what
        // the client has yet to read): until its side of the line is empty, or at most 2 s
        // for a client that has closed its port.
        SleepMs(20);
        for (int waited = 20; waited < 2000 && !LineEmpty(); waited += 5)
            if (!SleepMs(5)) return;
        ClosePty();
        inbox_.clear();
    }
}

}  // namespace movanta::sim
