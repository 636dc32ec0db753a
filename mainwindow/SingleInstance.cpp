#include "mainwindow/SingleInstance.h"

#include <QDir>
#include <QSocketNotifier>
#include <QStandardPaths>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

namespace singleinstance {
namespace {

constexpr char kRaise[] = "raise\n";
constexpr int kWaitMs = 1000;

// A real folder (no link) of this user's own that no one else may enter. An open folder
// is not closed here: others may have put entries into it already.
bool IsOwnClosedFolder(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode) && st.st_uid == ::geteuid() &&
           (st.st_mode & 077) == 0;
}

struct Candidate {
    std::string folder;
    bool make;  // made here when missing; the runtime folder is the system's to make
};

// The folders the socket may live in, in order: the user's runtime folder, a folder of
// the user's in the temporary folder, and one in the user's configuration folder. The
// last is the fallback for a temporary folder that someone else took first, so that the
// check still runs; its place does not change from one start to the next.
std::vector<Candidate> Candidates() {
    std::vector<Candidate> folders;
    const std::string own = "movanta-" + std::to_string(::geteuid());
    if (const char* run = std::getenv("XDG_RUNTIME_DIR"); run && *run) folders.push_back({run, false});
    std::string base = QDir::tempPath().toStdString();
    if (base.empty()) base = "/tmp";
    folders.push_back({base + "/" + own, true});
    const std::string config = QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString();
    if (!config.empty()) {
        ::mkdir(config.c_str(), 0700);
        folders.push_back({config + "/" + own, true});
    }
    return folders;
}

// The first usable folder for the socket of that name, or empty; each folder passed over
// is named in `refused` with its reason.
std::string PrivateFolder(const std::string& name, std::vector<std::string>* refused = nullptr) {
    for (const Candidate& c : Candidates()) {
        if (c.make) ::mkdir(c.folder.c_str(), 0700);
        sockaddr_un addr{};
        // The longest name the socket takes: its temporary one.
        const std::string longest = c.folder + "/" + name + ".instance.4294967295.tmp";
        if (!IsOwnClosedFolder(c.folder)) {
            if (refused) refused->push_back(c.folder + " is not this user's own or is open to other users");
        } else if (longest.size() >= sizeof addr.sun_path) {
            if (refused) refused->push_back(c.folder + " is too long a path for a local socket");
        } else {
            return c.folder;
        }
    }
    return {};
}

std::string Joined(const std::vector<std::string>& items) {
    std::string text;
    for (const std::string& item : items) text += (text.empty() ? "" : "; ") + item;
    return text;
}

bool Address(const std::string& path, sockaddr_un& addr) {
    std::memset(&addr, 0, sizeof addr);
    addr.sun_family = AF_UNIX;
    if (path.size() >= sizeof addr.sun_path) return false;
    std::memcpy(addr.sun_path, path.data(), path.size());
    return true;
}

// Connects to the instance listening on path and asks it to come forward. False when no
// instance of this user answers within the wait.
bool AskToComeForward(const std::string& path) {
    sockaddr_un addr{};
    if (!Address(path, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(kWaitMs);
    bool connected = false;
    for (;;) {
        if (::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
            // Only an instance of this user's may make this start end.
            connected = PeerIsSameUser(fd);
            break;
        }
        // A full queue of the listener: it is there but busy, so it is waited for.
        if (errno != EAGAIN && errno != EINTR) break;
        if (std::chrono::steady_clock::now() >= deadline) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    if (connected) {
        size_t sent = 0;
        while (sent < sizeof kRaise - 1) {
            const ssize_t n = ::send(fd, kRaise + sent, sizeof kRaise - 1 - sent, MSG_NOSIGNAL);
            if (n > 0) {
                sent += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            if (n < 0 && errno == EAGAIN) {
                pollfd p{fd, POLLOUT, 0};
                const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline + std::chrono::milliseconds(kWaitMs) - std::chrono::steady_clock::now());
                if (left.count() > 0 && ::poll(&p, 1, static_cast<int>(left.count())) > 0) continue;
            }
            break;
        }
        ::shutdown(fd, SHUT_WR);
    }
    ::close(fd);
    return connected;
}

}  // namespace

std::string SocketPath(const std::string& name) {
    const std::string folder = PrivateFolder(name);
    return folder.empty() ? std::string() : folder + "/" + name + ".instance";
}

bool PeerIsSameUser(int fd) {
    struct ucred cred {};
    socklen_t len = sizeof cred;
    if (::getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &cred, &len) != 0) return false;
    return cred.uid == ::geteuid();
}

Instance::Instance(std::string name, QObject* parent) : QObject(parent), name_(std::move(name)) {}

Instance::~Instance() {
    for (auto& [fd, peer] : peers_) ::close(fd);
    if (listenFd_ >= 0) {
        ::close(listenFd_);
        // The socket file goes with the instance, unless a later instance has replaced it.
        struct stat st {};
        if (::lstat(path_.c_str(), &st) == 0 && st.st_ino == inode_) ::unlink(path_.c_str());
    }
}

bool Instance::AnotherRunning(std::function<void()> raise) {
    std::vector<std::string> refused;
    const std::string folder = PrivateFolder(name_, &refused);
    notes_.clear();
    if (folder.empty()) {
        // No folder of our own: no channel to share, and this instance runs alone.
        notes_.push_back("No check for another running client: " + Joined(refused));
        return false;
    }
    if (!refused.empty())
        notes_.push_back("The check for another running client uses " + folder + ": " + Joined(refused));
    const std::string path = folder + "/" + name_ + ".instance";
    if (AskToComeForward(path)) return true;
    // No one answers: a socket left by an instance that ended is removed.
    ::unlink(path.c_str());
    raise_ = std::move(raise);
    // The socket is made under a name of its own, given its user's rights only, and then
    // renamed into place, so that it is never reachable with wider rights.
    const std::string temporary = path + "." + std::to_string(::getpid()) + ".tmp";
    sockaddr_un addr{};
    if (!Address(temporary, addr)) return false;
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) return false;
    ::unlink(temporary.c_str());
    struct stat st {};
    if (::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) != 0 ||
        ::chmod(temporary.c_str(), S_IRWXU) != 0 || ::listen(fd, 8) != 0 || ::lstat(temporary.c_str(), &st) != 0 ||
        ::rename(temporary.c_str(), path.c_str()) != 0) {
        ::close(fd);
        ::unlink(temporary.c_str());
        return false;
    }
    listenFd_ = fd;
    path_ = path;
    inode_ = st.st_ino;
    auto* notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    connect(notifier, &QSocketNotifier::activated, this, &Instance::OnConnection);
    return false;
}

bool Instance::Listening() const { return listenFd_ >= 0; }

std::vector<std::string> Instance::TakeNotes() { return std::exchange(notes_, {}); }

void Instance::OnConnection() {
    for (;;) {
        const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK);
        if (fd < 0) {
            if (errno == EINTR) continue;
            return;  // EAGAIN: every waiting connection is taken
        }
        if (!PeerIsSameUser(fd)) {
            ::close(fd);
            continue;
        }
        Peer& peer = peers_[fd];
        peer.notifier = new QSocketNotifier(fd, QSocketNotifier::Read, this);
        connect(peer.notifier, &QSocketNotifier::activated, this, [this, fd] { OnReadable(fd); });
    }
}

void Instance::OnReadable(int fd) {
    auto it = peers_.find(fd);
    if (it == peers_.end()) return;
    bool ended = false;
    char buf[256];
    for (;;) {
        const ssize_t n = ::recv(fd, buf, sizeof buf, 0);
        if (n > 0) {
            it->second.received.append(buf, static_cast<size_t>(n));
            if (it->second.received.size() > 4096) ended = true;  // no request is that long
            if (!ended) continue;
        } else if (n < 0 && errno == EINTR) {
            continue;
        } else if (n < 0 && errno == EAGAIN) {
            break;
        } else {
            ended = true;  // the peer closed its end, or the connection failed
        }
        break;
    }
    const bool asked = it->second.received.find("raise") != std::string::npos;
    if (asked || ended) {
        // One request a connection: it is closed before the window comes forward.
        it->second.notifier->setEnabled(false);
        it->second.notifier->deleteLater();
        ::close(fd);
        peers_.erase(it);
    }
    if (asked && raise_) raise_();
}

}  // namespace singleinstance
