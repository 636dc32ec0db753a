#pragma once
// A serial link whose far end answers on the manual clock: a fake serial-port control
// whose replies arrive when the clock reaches them, a piece at a time, and whose writes a
// test can answer as a device would.
#include <deque>
#include <functional>
#include <string>

#include "common/HexCodec.h"
#include "device/UARTComm.h"
#include "platform/Time.h"
#include "tests/device/FakeSerialControl.h"
#include "tests/support/ManualClock.h"

namespace movanta::test {

class TimedControl : public FakeSerialControl {
public:
    TimedControl() {
        onRead = [this] {
            if (!PortOpen()) return due_.clear();  // nothing arrives over a closed or pulled line
            const uint32_t now = platform::GetTickCount();
            while (!due_.empty() && static_cast<int32_t>(now - due_.front().at) >= 0) {
                pending += due_.front().bytes;
                due_.pop_front();
            }
        };
    }
    // Runs at every write with the bytes written.
    std::function<void(const std::string&)> onWrite;

    void Output(std::string_view bytes) override {
        FakeSerialControl::Output(bytes);
        if (onWrite) onWrite(std::string(bytes));
    }
    // Bytes that arrive from `delayMs` on, `chunk` bytes every `everyMs` (0: at once).
    void Arrive(const std::string& bytes, uint32_t delayMs = 0, size_t chunk = 0, uint32_t everyMs = 10) {
        uint32_t at = platform::GetTickCount() + delayMs;
        if (!due_.empty() && static_cast<int32_t>(due_.back().at - at) > 0) at = due_.back().at;
        const size_t step = chunk ? chunk : (bytes.empty() ? 1 : bytes.size());
        for (size_t i = 0; i < bytes.size(); i += step, at += everyMs) due_.push_back({at, bytes.substr(i, step)});
    }
    // The writes as hex text.
    std::vector<std::string> SentHex() const {
        std::vector<std::string> out;
        for (const auto& w : writes) out.push_back(modFunc::StringToHex(w));
        return out;
    }

private:
    struct Due {
        uint32_t at;
        std::string bytes;
    };
    std::deque<Due> due_;
};

// A link over the scripted control on COM1, as the main window lends it.
struct TimedLink {
    TimedLink() {
        link.SetComControl(&control);
        link.SetPort(1);
        link.SetPortSettings();
        link.OpenPort();
    }
    TimedControl control;
    UARTComm link;
};

}  // namespace movanta::test
