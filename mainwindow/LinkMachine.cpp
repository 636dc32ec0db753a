/*
 * The shared pieces of the device step machines. Sends and reads pass hex through the lent link
 * unchanged. A wait is timed from the tick of the last Restart. Finish puts the machine back at
 * step 0 and, unless the port is kept, closes it before returning the outcome.
 */
#include "mainwindow/LinkMachine.h"

#include "device/SerialControl.h"
#include "device/UARTComm.h"
#include "platform/Time.h"

namespace mainwindow {

void CloseLinkPort(UARTComm& link) {
    link.ClosePort();
    SerialControl* control = link.comControl();
    if (!control) return;
    try {
        // Only a port still open is closed. An exception from closing is swallowed, so Finish
        // still returns its outcome.
        if (control->PortOpen()) control->SetPortOpen(false);
    } catch (...) {
        // A port that cannot be closed is closed by the next open's own check.
    }
}

void LinkMachine::Send(const std::string& hex) { link_.SendHexDataAsBinary(hex); }

std::string LinkMachine::Read() { return link_.ReadBinaryDataAsHex(); }

void LinkMachine::Restart() { startTick_ = platform::GetTickCount(); }

uint32_t LinkMachine::Elapsed() const { return platform::TicksSince(startTick_); }

exchange::StepOutcome LinkMachine::Finish(exchange::StepState state, std::string message, bool keepPortOpen) {
    step_ = 0;
    if (!keepPortOpen) CloseLinkPort(link_);
    return exchange::StepOutcome{state, std::move(message)};
}

}  // namespace mainwindow
