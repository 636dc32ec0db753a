#pragma once
// The serial ports behind the USB bridge chip, found in the sysfs tree: every tty
// ttyUSB<k> bound to the bridge chip's kernel driver (cp210x). Stands in for the
// system's serial-port map: value "\device\silabser<k>" with data "COM<k+1>"; COM n is
// the device <dev root>/ttyUSB<n-1>. Roots from configuration (SysfsRoot, DevRoot).
#include <map>
#include <string>
#include <vector>

namespace platform {

struct BridgePort {
    int index = 0;              // k of ttyUSB<k>
    std::string ttyName;        // "ttyUSB<k>"
    std::string usbDevicePath;  // sysfs folder of the USB device (holds idProduct, serial)
};

// Ports bound to the bridge chip's driver, in the order of k.
std::vector<BridgePort> ListBridgePorts();
// The serial-port map: value name -> port name ("\device\silabser0" -> "COM1").
std::map<std::string, std::string> SerialCommMap();
// The device file of COM n: <dev root>/ttyUSB<n-1>.
std::string ComPortDevice(int comPort);

}  // namespace platform
