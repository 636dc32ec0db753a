#include "platform/ProcessGuard.h"

#include <QSocketNotifier>
#include <cerrno>
#include <fcntl.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <unistd.h>

namespace platform {
namespace {

constexpr int kSignals[3] = {SIGTERM, SIGINT, SIGHUP};
// One notifier at a time; the handler reaches its pipe through this descriptor.
volatile sig_atomic_t gWriteEnd = -1;
int gReadEnd = -1;

extern "C" void OnTerminationSignal(int signo) {
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(signo);
    const int fd = gWriteEnd;
    if (fd >= 0) (void)!::write(fd, &byte, 1);  // a full pipe already holds a request
    errno = saved;
}

}  // namespace

void DisableCoreDumps() {
    const rlimit none{0, 0};
    ::setrlimit(RLIMIT_CORE, &none);
    ::prctl(PR_SET_DUMPABLE, 0, 0, 0, 0);
}

TerminationNotifier::TerminationNotifier(QObject* parent) : QObject(parent) {
    int fds[2];
    if (gWriteEnd >= 0 || ::pipe2(fds, O_CLOEXEC | O_NONBLOCK) != 0) return;
    gReadEnd = fds[0];
    gWriteEnd = fds[1];
    notifier_ = new QSocketNotifier(gReadEnd, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] { Drain(); });
    struct sigaction action {};
    action.sa_handler = OnTerminationSignal;
    sigemptyset(&action.sa_mask);
    // Restarted calls: a blocking transfer or serial read is not broken off by the signal.
    action.sa_flags = SA_RESTART;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &action, &previous_[i]);
}

TerminationNotifier::~TerminationNotifier() {
    if (!notifier_) return;
    for (int i = 0; i < 3; ++i) ::sigaction(kSignals[i], &previous_[i], nullptr);
    const int writeEnd = gWriteEnd;
    gWriteEnd = -1;
    ::close(writeEnd);
    ::close(gReadEnd);
    gReadEnd = -1;
}

void TerminationNotifier::Drain() {
    unsigned char bytes[16];
    int first = 0;
    ssize_t n;
    while ((n = ::read(gReadEnd, bytes, sizeof bytes)) > 0)
        if (!first) first = bytes[0];
    if (first == 0 || emitted_) return;
    emitted_ = true;
    emit terminationRequested(first);
}

}  // namespace platform
