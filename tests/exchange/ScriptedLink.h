#pragma once
// A serial link whose far end is a script: every block the client writes is recorded as
// hex text, and a responder may queue the device's answer to it. The link is the real
// UARTComm over a fake control, so sends and reads go through the client's own code.
#include <functional>
#include <string>
#include <vector>

#include "common/HexCodec.h"
#include "device/UARTComm.h"
#include "tests/device/FakeSerialControl.h"

namespace movanta::test {

class ScriptedLink {
public:
    ScriptedLink() {
        link.SetComControl(&control);
        link.SetPort(1);
        link.SetPortSettings();
    }
    // Every write so far as hex text, one entry a write.
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& w : control.writes) out.push_back(modFunc::StringToHex(w));
        return out;
    }
    std::string LastSent() const { return control.writes.empty() ? "" : modFunc::StringToHex(control.writes.back()); }
    // The device's bytes, given as hex text, wait to be read.
    void Arrive(const std::string& hex) {
        for (size_t i = 0; i + 1 < hex.size(); i += 2) control.pending += static_cast<char>(modFunc::HexPairToByte(hex.substr(i, 2)));
    }

    FakeSerialControl control;
    UARTComm link;
};

}  // namespace movanta::test
