#include "mainwindow/StartupWarmUp.h"

#include <QDBusConnection>
#include <QFontMetricsF>
#include <mutex>

#include "account/FormLayout.h"
#include "platform/EndProgram.h"

namespace startup {

BesideThread::BesideThread(std::function<void()> work) : work_(std::move(work)) {
    const int here = ::sched_getcpu();
    bool placed = here >= 0 && ::sched_getaffinity(0, sizeof allowed_, &allowed_) == 0;
    cpu_set_t others = allowed_;
    if (placed) {
        CPU_CLR(here, &others);
        placed = CPU_COUNT(&others) > 0;
    }
    pthread_attr_t attr;
    if (placed && ::pthread_attr_init(&attr) == 0) {
        spread_ = ::pthread_attr_setaffinity_np(&attr, sizeof others, &others) == 0;
        running_ = spread_ && ::pthread_create(&thread_, &attr, &BesideThread::Run, this) == 0;
        ::pthread_attr_destroy(&attr);
    }
    if (!running_) {
        spread_ = false;
        running_ = ::pthread_create(&thread_, nullptr, &BesideThread::Run, this) == 0;
    }
    // Without a thread the work is done here: it is only ever done sooner on one.
    if (!running_) Work();
}

BesideThread::~BesideThread() { Join(); }

void BesideThread::Join() {
    if (!running_) return;
    ::pthread_join(thread_, nullptr);
    running_ = false;
}

void BesideThread::WaitUntilDone() {
    std::unique_lock<std::mutex> lock(doneMutex_);
    doneChanged_.wait(lock, [this] { return done_; });
}

void BesideThread::Work() {
    work_();
    std::lock_guard<std::mutex> lock(doneMutex_);
    done_ = true;
    doneChanged_.notify_all();
}

void* BesideThread::Run(void* self) {
    auto* t = static_cast<BesideThread*>(self);
    t->firstProcessor_ = ::sched_getcpu();
    if (t->spread_) ::pthread_setaffinity_np(::pthread_self(), sizeof t->allowed_, &t->allowed_);
    t->Work();
    return nullptr;
}

namespace {

std::mutex gMutex;
// Never destroyed: an end that skips EndWarmUp must not tear down a thread object that
// may still run.
BesideThread* gBus = nullptr;
BesideThread* gFonts = nullptr;

}  // namespace

void BeginWarmUp(BesideThread& fontConfig) {
    std::lock_guard<std::mutex> lock(gMutex);
    if (gBus) return;
    // Both are safe from any thread: the bus manager and the font database lock for
    // themselves, and whichever thread comes second finds the work done.
    gBus = new BesideThread([] { QDBusConnection::sessionBus(); });
    // The sign-in window's font: the database read and the search for a stand-in when the
    // family is not installed are shared by every thread.
    gFonts = new BesideThread([&fontConfig] {
        fontConfig.WaitUntilDone();
        QFontMetricsF(accountui::DesignFont("Verdana", 9.75)).height();
    });
    // An end within the first milliseconds (a second start of the client ends at once)
    // must not tear the libraries down under the threads.
    platform::AddWaitBeforeEnd(EndWarmUp);
}

void EndWarmUp() {
    std::lock_guard<std::mutex> lock(gMutex);
    for (BesideThread* t : {gBus, gFonts})
        if (t) t->Join();
}

}  // namespace startup
