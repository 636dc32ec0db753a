#pragma once
// What the sign-in window needs first and would otherwise wait for, set up on threads of
// their own while the start-up goes on.
#include <condition_variable>
#include <functional>
#include <mutex>
#include <pthread.h>
#include <sched.h>

namespace startup {

// A thread that starts on another processor than the one that starts it, where the
// machine has more than one. The kernel otherwise puts a new thread on its parent's
// processor and moves it only later; on an otherwise idle machine that can be after the
// whole start-up, so that the two take turns instead of running side by side. Once
// running, the thread may go wherever the process may.
class BesideThread {
public:
    explicit BesideThread(std::function<void()> work);
    ~BesideThread();  // waits for the work
    BesideThread(const BesideThread&) = delete;
    BesideThread& operator=(const BesideThread&) = delete;
    // Waits until the work is done. Safe to call more than once.
    void Join();
    // Waits until the work is done, from any thread; Join still ends the thread.
    void WaitUntilDone();
    // The processor the thread began on; -1 when unknown. Read it after Join.
    int FirstProcessor() const { return firstProcessor_; }

private:
    static void* Run(void* self);
    void Work();
    std::function<void()> work_;
    cpu_set_t allowed_{};  // where the caller may run: the thread's own once it runs
    bool spread_ = false;   // started on the other processors only
    pthread_t thread_{};
    bool running_ = false;
    int firstProcessor_ = -1;
    std::mutex doneMutex_;
    std::condition_variable doneChanged_;
    bool done_ = false;
};

// Starts connecting to the desktop's session bus (the accessibility bridge and the secret
// store wait for it; without a bus the bus library first tries to start one) and loading
// the font database, once `fontConfig` has read the font configuration (read twice at
// once, it costs twice). Call it once, after the application object is set up;
// `fontConfig` must outlive EndWarmUp. The real end of the program waits for both threads.
void BeginWarmUp(BesideThread& fontConfig);
// Waits until both are done. Safe to call more than once, and without a warm-up.
void EndWarmUp();

}  // namespace startup
