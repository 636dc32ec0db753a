#include "mainwindow/DevicePolling.h"

#include <charconv>

#include "common/RegFuncs.h"
#include "common/Utils.h"
#include "device/DeviceState.h"

int16_t gDevicePortCount = 0;
bool gDeviceStatusRead = false;

namespace mainwindow {

namespace {
constexpr const char* kSerialComm = "HKEY_LOCAL_MACHINE\\Hardware\\devicemap\\serialcomm";
constexpr const char* kAddNew = "Add New...";
}  // namespace

PortLookup RegistryPortLookup() {
    return [](const std::string& valueName) {
        RegFuncs reg;
        return reg.GetStringValue(kSerialComm, valueName);
    };
}

std::vector<std::string> ScanBridgePorts(const PortLookup& lookup) {
    std::vector<std::string> ports;
    auto found = [](const std::optional<std::string>& v) { return v && *v != "Error"; };
    for (int i = 0; i <= kHighestComPort; ++i) {
        std::optional<std::string> v = lookup("\\device\\slabser" + std::to_string(i));
        if (found(v)) {
            ports.push_back(*v);
            continue;
        }
        v = lookup("\\device\\silabser" + std::to_string(i));
        if (found(v) && ComPortNumber(*v) <= kHighestComPort) ports.push_back(*v);
    }
    return ports;
}

int16_t ComPortNumber(const std::string& portText) {
    std::string rest = portText;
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
    if (ports.size() != 1) {
        if (ports.empty()) {
            warnSeveralDevices_ = true;
            tick.step = PollStep::NoDevice;
        } else {
            tick.step = PollStep::SeveralDevices;
            tick.showSeveralDevicesMessage = warnSeveralDevices_;
            warnSeveralDevices_ = false;
        }
        ResetDeviceState();
        return tick;
    }
    if (!gDeviceStatusRead) {
        warnSeveralDevices_ = true;
        tick.comPort = ComPortNumber(ports.front());
        gComPort = tick.comPort;
        tick.step = tick.comPort > kHighestComPort ? PollStep::PortUnreadable : PollStep::FirstRead;
        return tick;
    }
    if (!gStatusReplyOK) {
        tick.step = PollStep::ReadFailed;
        return tick;
    }
    tick.step = PollStep::Ready;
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
    c.download = userNameText != kAddNew && idle;
    c.action = userNameText != kAddNew && !userNameText.empty() && idle;
    c.calibrationLink = c.action && customCalibration;
    return c;
}

}  // namespace mainwindow
