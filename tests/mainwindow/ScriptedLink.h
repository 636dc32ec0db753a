#pragma once
// A serial link over a scripted port: each request the client writes gets the reply the
// test queued for it (in order), and the test's manual clock stands in for time.
#include <deque>
#include <map>
#include <memory>
#include <string>

#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "device/UARTComm.h"
#include "exchange/StepMachine.h"
#include "runstate/MainState.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/device/FakeSerialControl.h"
#include "tests/support/ManualClock.h"

class ScriptedPort : public FakeSerialControl {
public:
    // The next write of exactly `requestHex` (also when the link splits it into several
    // writes) makes `replyHex` arrive.
    void On(const std::string& requestHex, const std::string& replyHex) { script_[requestHex].push_back(replyHex); }
    void Output(std::string_view bytes) override {
        FakeSerialControl::Output(bytes);
        partial_ += modFunc::StringToHex(bytes);
        auto it = script_.find(partial_);
        if (it != script_.end()) {
            if (!it->second.empty()) {
                Arrive(it->second.front());
                it->second.pop_front();
            }
        } else {
            for (const auto& [request, replies] : script_)
                if (request.rfind(partial_, 0) == 0) return;  // more of it to come
        }
        sent.push_back(partial_);
        partial_.clear();
    }
    void Arrive(const std::string& hex) {
        for (size_t i = 0; i + 1 < hex.size(); i += 2) pending += static_cast<char>(modFunc::HexPairToByte(hex.substr(i, 2)));
    }
    // Forgets the script, what waits and what was sent; the port closes.
    void Reset() {
        script_.clear();
        pending.clear();
        sent.clear();
        partial_.clear();
        SetPortOpen(false);
    }
    std::vector<std::string> sent;  // every request as hex

private:
    std::map<std::string, std::deque<std::string>> script_;
    std::string partial_;
};

class LinkTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetMainState();
        port.existing = {3};
        uart = std::make_unique<UARTComm>();  // reads the test's own settings
        uart->SetComControl(&port);
        uart->SetPort(3);
        uart->SetPortSettings();
    }
    // Ticks the machine every 10 ms of the manual clock until it ends (or the limit passes).
    template <class Machine>
    exchange::StepOutcome Run(Machine& m, uint32_t limitMs = 60000) {
        exchange::StepOutcome out;
        for (uint32_t t = 0; t <= limitMs; t += 10) {
            out = m.Tick();
            if (!out.running()) return out;
            clock.Advance(10);
        }
        return out;
    }

    movanta::test::ManualClock clock;
    ScriptedPort port;
    std::unique_ptr<UARTComm> uart;
};
