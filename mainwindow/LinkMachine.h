#pragma once
// What the main window's device step machines share: the lent serial link, the step, the
// tick of the last send, and an end that always gives the port back.
#include <cstdint>
#include <string>

#include "exchange/StepMachine.h"

class UARTComm;

namespace mainwindow {

// Closes the port of the link's control. A send opens the port behind the link's back,
// so the link's own ClosePort alone may leave it open.
void CloseLinkPort(UARTComm& link);

class LinkMachine : public exchange::StepMachine {
public:
    explicit LinkMachine(UARTComm& link) : link_(link) {}
    int Step() const { return step_; }

protected:
    void Send(const std::string& hex);
    std::string Read();
    void Restart();  // the wait's start is now
    uint32_t Elapsed() const;
    // Ends the machine: step 0, port closed (unless kept for the next owner).
    exchange::StepOutcome Finish(exchange::StepState state, std::string message = "", bool keepPortOpen = false);
    static exchange::StepOutcome Running() { return {}; }

    UARTComm& link_;
    int step_ = 1;
    uint32_t startTick_ = 0;
};

}  // namespace mainwindow
