/*
 * Scans the sysfs tty class for ttyUSB<k> entries whose device is bound to the cp210x driver,
 * records each one with its USB device folder, and returns them sorted by k. SerialCommMap builds
 * the serial-port map from that list. ComPortDevice goes the other way, from a COM number to a
 * device file. Both use COM n = ttyUSB n-1.
 */
#include "platform/SerialPortMap.h"

#include <algorithm>
#include <filesystem>

#include "platform/Config.h"

namespace fs = std::filesystem;

namespace platform {

std::vector<BridgePort> ListBridgePorts() {
    std::vector<BridgePort> ports;
    std::error_code ec;
    fs::path ttys = fs::path(Config::Get().SysfsRoot()) / "class" / "tty";
    // An error while reading the tty folder ends the scan, keeping the ports found so far.
    for (fs::directory_iterator it(ttys, ec), end; !ec && it != end; it.increment(ec)) {
        std::string name = it->path().filename().string();
        if (name.rfind("ttyUSB", 0) != 0 || name.size() == 6) continue;
        std::string digits = name.substr(6);
        // Only ttyUSB followed by one to six digits passes, so std::stoi below cannot overflow.
        if (digits.size() > 6 || !std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }))
            continue;
        std::error_code e2;
        fs::path device = fs::canonical(it->path() / "device", e2);
        if (e2) continue;
        fs::path driver = fs::canonical(device / "driver", e2);
        if (e2 || driver.filename() != "cp210x") continue;
        // The USB device folder (with idProduct and serial) lies above the interface folder.
        fs::path usb = device;
        // Climbs at most four folders from the interface; when none holds idProduct the path is
        // left empty.
        for (int up = 0; up < 4 && !fs::exists(usb / "idProduct", e2); ++up) usb = usb.parent_path();
        BridgePort p;
        p.index = std::stoi(digits);
        p.ttyName = name;
        p.usbDevicePath = fs::exists(usb / "idProduct", e2) ? usb.string() : std::string();
        ports.push_back(p);
    }
    // Directory order is unspecified; sorting on the number puts ttyUSB10 after ttyUSB2.
    std::sort(ports.begin(), ports.end(), [](const BridgePort& a, const BridgePort& b) { return a.index < b.index; });
    return ports;
}

std::map<std::string, std::string> SerialCommMap() {
    std::map<std::string, std::string> map;
    for (const auto& p : ListBridgePorts())
        map["\\device\\silabser" + std::to_string(p.index)] = "COM" + std::to_string(p.index + 1);
    return map;
}

// COM3 maps to <dev root>/ttyUSB2.
std::string ComPortDevice(int comPort) {
    return Config::Get().DevRoot() + "/ttyUSB" + std::to_string(comPort - 1);
}

}  // namespace platform
