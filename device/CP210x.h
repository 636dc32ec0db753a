#pragma once
// The bridge chip itself, read from the sysfs tree: how many chips are attached, and the
// USB product id and serial number of one of them. Stands in for the chip maker's
// library; every use makes its own object and closes what it opened.
#include <cstdint>
#include <string>

class CP210x {
public:
    CP210x() = default;
    ~CP210x();
    CP210x(const CP210x&) = delete;
    CP210x& operator=(const CP210x&) = delete;

    // True when the tree the chips are read from (<SysfsRoot>/class/tty) is there.
    bool IsDLLFound();
    // Bridge chips attached (ports of one USB device count once); 0 on failure.
    int32_t GetNumberOfDevices();
    bool IsWexaDetected();
    // Opens chip n (0 the first, in port order). "ERROR CP1101: A device is already
    // opened." when this object holds one; false without a message when n is absent.
    bool OpenDevice(int32_t deviceNumber);
    void CloseDevice();
    bool IsOpened() const { return opened_; }
    // Upper-case hex without leading zeros ("5A54"); "" when it cannot be read;
    // "ERROR CP1102: No device is opened." without an open chip.
    std::string GetDevicePid();
    // The serial number in the code page, control characters dropped; "" when it
    // cannot be read.
    std::string GetDeviceSerialNumber();

private:
    bool opened_ = false;
    std::string usbPath_;
};

namespace modFunc {
// Closes the main window's serial port when it is open, then reads the serial number of
// the first bridge chip: "" when there is none ("CP210x.DLL file not found." when the
// tree is missing, "Unable to open first available device." when it does not open).
std::string ReadDeviceSerial();
}  // namespace modFunc

// The device type of a product id text: "EA60" 0, "5A52" 1, "5A54" 2, "5A4D" 3, "5A4F" 4,
// "5A57" 5 (exact, case-sensitive); any other text gives `current`.
int32_t DeviceTypeFromPid(const std::string& pid, int32_t current);
// Reads the first chip's product id and sets gDeviceType from it; without a chip, or
// when it does not open or its id matches none, gDeviceType stays. Shows nothing.
void DecideDeviceType();
