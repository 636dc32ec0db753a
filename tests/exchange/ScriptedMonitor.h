#pragma once
// A scripted monitor behind a fake serial-port control: each write the client makes is
// answered by the test's responder, and an answer becomes readable only once the manual
// clock has reached the moment the responder gave it.
#include <deque>
#include <functional>
#include <string>

#include "platform/Time.h"
#include "tests/device/FakeSerialControl.h"

namespace movanta::test {

class ScriptedMonitor : public FakeSerialControl {
public:
    // Gets the bytes written; queues answers with Answer().
    std::function<void(const std::string& bytes)> respond;

    ScriptedMonitor() {
        onRead = [this] {
            while (!queue_.empty() && static_cast<int32_t>(platform::GetTickCount() - queue_.front().at) >= 0) {
                pending += queue_.front().bytes;
                queue_.pop_front();
            }
        };
    }
    void Output(std::string_view bytes) override {
        FakeSerialControl::Output(bytes);
        if (respond) respond(std::string(bytes));
    }
    // Readable `delayMs` after now (after the previous answer when it is later).
    void Answer(const std::string& bytes, uint32_t delayMs = 0) {
        uint32_t at = platform::GetTickCount() + delayMs;
        if (!queue_.empty() && static_cast<int32_t>(queue_.back().at - at) > 0) at = queue_.back().at;
        queue_.push_back({at, bytes});
    }
    void Unplug() { CloseBehindBack(); }
    std::string Written() const {
        std::string all;
        for (const auto& w : writes) all += w;
        return all;
    }

private:
    struct Item {
        uint32_t at;
        std::string bytes;
    };
    std::deque<Item> queue_;
};

}  // namespace movanta::test
