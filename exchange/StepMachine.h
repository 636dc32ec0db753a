#pragma once
// The shape every step machine of the exchange window has: the window's timer calls
// Tick(), which reads what arrived on the lent serial link, decides, sends, and says
// whether the machine still runs, has succeeded or has failed. A machine owns no widget
// and no timer: it reports, through its outcome and the hooks it is given, what the
// window shows. Time comes from platform::Time (a manual clock in tests).
#include <string>

namespace exchange {

enum class StepState { Running, Succeeded, Failed };

struct StepOutcome {
    StepState state = StepState::Running;
    std::string message;  // the failure's text for the user; empty while running
    bool running() const { return state == StepState::Running; }
};

class StepMachine {
public:
    virtual ~StepMachine() = default;
    // One tick of the window's timer. Never throws: an error inside a step ends the
    // machine through its failure end.
    virtual StepOutcome Tick() = 0;
    // The milliseconds the window's timer should wait before the next tick; the window
    // sets its timer's interval to it after every tick. A machine that only collects a
    // long stream asks for fewer ticks: every tick wakes the thread, and on these
    // machines a wake-up costs more than the reading it does.
    virtual int TickIntervalMs() const { return 10; }
};

}  // namespace exchange
