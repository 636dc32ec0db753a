/*
 * Turns the serial-port map into this scan's bridge ports and decides, tick by tick, what the main
 * window shows and does. ScanBridgePorts picks the ports, ComPortNumber reads a port's number, and
 * Decide combines the port count with gDeviceStatusRead and gStatusReplyOK to choose a PollStep,
 * keeping a several-devices warning latch and a refresh counter between ticks. ReadyTickControls
 * maps the selected entry and the busy states to the enabled controls.
 */
#include "mainwindow/DevicePolling.h"

#include <charconv>

#include "common/Utils.h"
#include "device/DeviceState.h"
#include "platform/SerialPortMap.h"

int16_t gDevicePortCount = 0;
bool gDeviceStatusRead = false;

namespace mainwindow {

namespace {
constexpr const char* kAddNew = "Add New...";
}  // namespace

PortMap RegistryPortMap() { return platform::SerialCommMap(); }

std::vector<std::string> ScanBridgePorts(const PortMap& map) {
    // i -> the port text of each name.
    std::map<long, std::string> slabser, silabser;
    // Only prefix plus a nonnegative decimal with nothing after it counts: "\device\slabser3"
    // gives 3, while "\device\slabser" or "\device\slabser3a" is skipped; the prefix match is
    // case-sensitive.
    auto index = [](const std::string& name, const std::string& prefix, long& out) {
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) return false;
        const char* first = name.data() + prefix.size();
        const char* last = name.data() + name.size();
        const auto r = std::from_chars(first, last, out);
        return r.ec == std::errc() && r.ptr == last && out >= 0;
    };
    for (const auto& [name, text] : map) {
        if (text == "Error") continue;
        long i = 0;
        if (index(name, "\\device\\slabser", i)) slabser[i] = text;
        else if (index(name, "\\device\\silabser", i)) silabser[i] = text;
    }
    // emplace keeps an existing key, so a slabser entry wins over a silabser one with the same i;
    // the map yields ascending i.
    for (const auto& [i, text] : silabser) slabser.emplace(i, text);  // the slabser name wins
    std::vector<std::string> ports;
    for (const auto& [i, text] : slabser) ports.push_back(text);
    return ports;
}

int16_t ComPortNumber(const std::string& portText) {
    std::string rest = portText;
    // Every "COM" is removed, so "COM12" reads 12; text with no number, or above 32767, gives 0.
    for (size_t at; (at = rest.find("COM")) != std::string::npos;) rest.erase(at, 3);
    const size_t first = rest.find_first_not_of(' ');
    if (first == std::string::npos) return 0;
    int value = 0;
    auto r = std::from_chars(rest.data() + first, rest.data() + rest.size(), value);
    if (r.ec != std::errc() || value < 0 || value > 32767) return 0;
    return static_cast<int16_t>(value);
}

PollTick DevicePolling::Decide(const std::vector<std::string>& ports) {
    PollTick tick;
    gDevicePortCount = static_cast<int16_t>(ports.size());
    // No port arms the warning; several ports show it only after start-up with the latch armed,
    // then disarm it until a tick with none or one port.
    if (ports.size() != 1) {
        if (ports.empty()) {
            warnSeveralDevices_ = true;
            tick.step = PollStep::NoDevice;
        } else {
            tick.step = PollStep::SeveralDevices;
            tick.showSeveralDevicesMessage = startupEnded_ && warnSeveralDevices_;
            warnSeveralDevices_ = false;
        }
        ResetDeviceState();
        return tick;
    }
    if (!gDeviceStatusRead) {
        warnSeveralDevices_ = true;
        tick.comPort = ComPortNumber(ports.front());
        gComPort = tick.comPort;
        // A number below 1, the result for unreadable text, gives PortUnreadable.
        tick.step = tick.comPort < 1 ? PollStep::PortUnreadable : PollStep::FirstRead;
        return tick;
    }
    if (!gStatusReplyOK) {
        tick.step = PollStep::ReadFailed;
        return tick;
    }
    tick.step = PollStep::Ready;
    // refreshMs_ of 0 marks the first ready tick; at 500 per tick, the 140th ready tick reaches
    // 70000 ms, asks for a refresh and resets the count.
    tick.registerDevice = refreshMs_ == 0;
    refreshMs_ += kPollIntervalMs;
    if (refreshMs_ >= kRefreshPeriodMs) {
        tick.refreshStatus = true;
        refreshMs_ = 0;  // the next ready tick registers the device again
    }
    return tick;
}

void DevicePolling::ResetDeviceState() {
    gDeviceRelease = ReleaseTriple{};
    refreshMs_ = 0;
    gDeviceStatusRead = false;
}

ReadyControls ReadyTickControls(const std::string& userNameText, bool uploading, bool initializing,
                                bool customCalibration) {
    ReadyControls c;
    const bool idle = !uploading && !initializing;
    // "Add New..." or a running upload or initialization disables both; the action also needs a
    // nonempty name, the calibration link also custom calibration.
    c.download = userNameText != kAddNew && idle;
    c.action = userNameText != kAddNew && !userNameText.empty() && idle;
    c.calibrationLink = c.action && customCalibration;
    return c;
}

}  // namespace mainwindow
