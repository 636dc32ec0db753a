/*
 * Runs a caller-given deed in a forked child that has dropped to a fixed unprivileged uid and gid,
 * once per request. The test writes a single byte over a Unix socket pair and reads the answer
 * back up to a newline. Closing the test's end makes the child's read return zero, so it exits;
 * for that reason the destructor closes before it waits.
 */
#include "OtherUser.h"

#include <grp.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace movanta::test {

bool OtherUser::Possible(std::string* why) {
    if (::geteuid() == 0) return true;
    if (why) *why = "only root can act as another user here, and the tests run as uid " + std::to_string(::geteuid());
    return false;
}

namespace {
// Sends the whole text without a SIGPIPE when the other end is gone; false then.
bool SendAll(int fd, const std::string& text) {
    for (size_t at = 0; at < text.size();) {
        const ssize_t n = ::send(fd, text.data() + at, text.size() - at, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        at += static_cast<size_t>(n);
    }
    return true;
}
}  // namespace

OtherUser::OtherUser(std::function<std::string()> deed) {
    int ends[2];
    // CLOEXEC keeps both ends out of any program either process starts.
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) return;
    pid_ = ::fork();
    if (pid_ == 0) {
        ::close(ends[0]);
        ::alarm(600);  // never outlives a test that hangs
        std::string unable;
        // Groups and gid are dropped before the uid because after setuid the process can no longer
        // change them; if any step fails, every answer is that error text instead of the deed.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kGid) != 0 || ::setuid(kUid) != 0 || ::geteuid() != kUid)
            unable = std::string("cannot become another user (") + std::strerror(errno) + ")";
        for (;;) {
            char c = 0;
            const ssize_t n = ::read(ends[1], &c, 1);
            if (n < 0 && errno == EINTR) continue;
            // _exit leaves the copies of the test process's static objects and atexit handlers
            // alone.
            if (n <= 0) ::_exit(0);  // let go
            // The deed runs in the child's own copy of memory, so what it changes, such as
            // descriptors it keeps open, lasts from one Ask to the next but is never seen by the
            // test.
            if (!SendAll(ends[1], (unable.empty() ? deed() : unable) + "\n")) ::_exit(0);
        }
    }
    ::close(ends[1]);
    // A failed fork leaves fd_ at -1, so Ask answers "ended: never started".
    if (pid_ < 0) {
        ::close(ends[0]);
        return;
    }
    fd_ = ends[0];
}

OtherUser::~OtherUser() {
    if (fd_ >= 0) ::close(fd_);
    if (pid_ > 0) {
        int status = 0;
        // Waiting is retried only when a signal interrupts it.
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
}

std::string OtherUser::Ask() {
    if (fd_ < 0) return "ended: never started";
    if (!SendAll(fd_, "?")) return "ended: gone";
    std::string line;
    for (;;) {
        char c = 0;
        const ssize_t n = ::read(fd_, &c, 1);
        if (n < 0 && errno == EINTR) continue;
        // A closed socket or a read error returns whatever part of the line came before it.
        if (n <= 0) return "ended: " + line;
        if (c == '\n') return line;
        line += c;
    }
}

}  // namespace movanta::test
