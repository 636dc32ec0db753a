#pragma once
// The main window's device polling without its widgets: the scan of the serial-port map
// for the bridge chip's ports, and what each 500 ms tick does with it (reset the
// display, warn once about several devices, ask about a port whose number cannot be
// read, run the first read,
// show the device ready, register it on the first ready tick and refresh its status
// every 70 seconds). The window applies the decision and runs the reads.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

// Bridge ports found by the last scan.
extern int16_t gDevicePortCount;
// The first status read of the current connection has been done (well or not).
extern bool gDeviceStatusRead;

namespace mainwindow {

// Milliseconds a ready tick counts towards the next status refresh, and the refresh period.
constexpr int32_t kPollIntervalMs = 500;
constexpr int32_t kRefreshPeriodMs = 70000;

// The serial-port map: value name -> port text.
using PortMap = std::map<std::string, std::string>;
// The serial-port map of the bridge chip's ports, read once.
PortMap RegistryPortMap();

// The port texts of "\device\slabser<i>" or else "\device\silabser<i>", in the order of
// i, for every i the map holds: a port is counted however high its number (the limit of
// 16 belongs to another system's serial control, the Linux port has none).
std::vector<std::string> ScanBridgePorts(const PortMap& map);
// The number of a port text: every "COM" removed, the rest read as a number (0 when it is none).
int16_t ComPortNumber(const std::string& portText);

enum class PollStep {
    NoDevice,        // red, "Plug in your Device."
    SeveralDevices,  // red; the message once an episode
    PortUnreadable,  // the question about a port whose number cannot be read, then "Plug in your Device."
    FirstRead,       // "Device plugged in (do not remove)." and the status read
    ReadFailed,      // "Please plug in your device.", actions off
    Ready,           // "Device plugged in and ready for use."
};

struct PollTick {
    PollStep step = PollStep::NoDevice;
    bool showSeveralDevicesMessage = false;
    int16_t comPort = 0;          // FirstRead, PortUnreadable: the port's number
    bool registerDevice = false;  // Ready: report the device to the service
    bool refreshStatus = false;   // Ready: read the status again for the battery charge
};

class DevicePolling {
public:
    // One tick over the ports of this tick's scan (sets gDevicePortCount and, for one
    // port not yet read, gComPort).
    PollTick Decide(const std::vector<std::string>& ports);
    // No device or several: the device's release, the refresh count and the first read
    // are forgotten.
    void ResetDeviceState();

    bool WarnSeveralDevices() const { return warnSeveralDevices_; }
    // The start-up's last step: from here on the several-devices message may show. The
    // polling already runs while the start-up's questions are open, and no tick before
    // this one turns the message on.
    void AllowSeveralDevicesMessage() {
        startupEnded_ = true;
        warnSeveralDevices_ = true;
    }
    int32_t RefreshMs() const { return refreshMs_; }

private:
    bool startupEnded_ = false;
    bool warnSeveralDevices_ = false;  // m_bWarnSeveralDevices
    int32_t refreshMs_ = 0;           // m_lRefreshMs
};

// What a ready tick enables for the selected entry.
struct ReadyControls {
    bool download = false;          // btnDownload
    bool action = false;            // cmdAction
    bool calibrationLink = false;   // lblCalibrationValues
};
ReadyControls ReadyTickControls(const std::string& userNameText, bool uploading, bool initializing,
                                bool customCalibration);

}  // namespace mainwindow
