#pragma once
// One guard per timer: its handler is never entered again while an earlier run of it
// still runs, yields to the user interface or waits in a modal window (Qt fires timers
// inside nested event loops).
//
//   void Form::tmrWorker_Timer() {
//       platform::ReentryGuard::Scope scope(m_tmrWorkerGuard);
//       if (!scope) return;
//       ...
//   }
namespace platform {

class ReentryGuard {
public:
    class Scope {
    public:
        explicit Scope(ReentryGuard& g) : guard_(g), entered_(!g.busy_) {
            if (entered_) guard_.busy_ = true;
        }
        ~Scope() {
            if (entered_) guard_.busy_ = false;
        }
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;
        explicit operator bool() const { return entered_; }

    private:
        ReentryGuard& guard_;
        bool entered_;
    };
    bool Busy() const { return busy_; }

private:
    bool busy_ = false;
};

}  // namespace platform
