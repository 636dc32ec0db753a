#pragma once
// A serial-port control without a port behind it: which COM numbers exist and which are
// in use is scripted, every open, close and write is recorded, and received bytes are
// queued by the test.
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "common/Error.h"
#include "device/SerialControl.h"

class FakeSerialControl : public SerialControl {
public:
    std::set<int> existing{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    std::set<int> inUse;
    std::vector<std::string> writes;
    std::vector<std::string> events;  // "open 3", "close 3", "settings ...", "write n"
    std::string pending;              // bytes waiting to be read
    std::function<void()> onRead;     // runs at every InBufferCount (a clock may move)
    bool failWrites = false;
    int opens = 0;

    int CommPort() const override { return port_; }
    void SetCommPort(int port) override {
        if (port < 1 || port > kHighestCommPort) throw VbError(kCommInvalidPort, "Invalid Port Number");
        if (open_) throw VbError(kCommPortAlreadyOpen, "Port already open");
        port_ = port;
    }
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& text) override {
        CommSettings s;
        if (!ParseCommSettings(text, s)) throw VbError(kCommInvalidPropertyValue, "Invalid property value");
        settings_ = text;
        events.push_back("settings " + text);
    }
    bool PortOpen() const override { return open_; }
    void SetPortOpen(bool open) override {
        if (!open) {
            if (open_) events.push_back("close " + std::to_string(port_));
            open_ = false;
            return;
        }
        if (open_) throw VbError(kCommPortAlreadyOpen, "Port already open");
        if (!existing.count(port_)) throw VbError(kCommInvalidPort, "Invalid Port Number");
        if (inUse.count(port_)) throw VbError(kCommPortAlreadyOpen, "Port already open");
        open_ = true;
        ++opens;
        events.push_back("open " + std::to_string(port_) + " " + settings_);
    }
    int InputMode() const override { return inputMode_; }
    void SetInputMode(int mode) override { inputMode_ = mode; }
    int Handshaking() const override { return handshaking_; }
    void SetHandshaking(int mode) override {
        if (mode < 0 || mode > 3) throw VbError(kCommInvalidPropertyValue, "Invalid property value");
        handshaking_ = mode;
    }
    int InBufferSize() const override { return inBufferSize_; }
    void SetInBufferSize(int size) override {
        if (open_) throw VbError(kCommPortAlreadyOpen, "Port already open");
        inBufferSize_ = size;
    }
    int InBufferCount() override {
        if (onRead) onRead();
        return static_cast<int>(pending.size());
    }
    std::string Input() override {
        std::string out;
        out.swap(pending);
        return out;
    }
    void Output(std::string_view bytes) override {
        if (!open_) throw VbError(kCommPortNotOpen, "Operation valid only when the port is open");
        if (failWrites) throw VbError(kCommWriteFailed, "Error writing comm device");
        writes.emplace_back(bytes);
        events.push_back("write " + std::to_string(bytes.size()));
    }
    // Closes the port behind the link's back (as the serial number read does).
    void CloseBehindBack() { open_ = false; }

private:
    int port_ = 1;
    std::string settings_ = "9600,N,8,1";
    int inputMode_ = 0;
    int handshaking_ = 0;
    int inBufferSize_ = 1024;
    bool open_ = false;
};
