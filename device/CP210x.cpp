/*
 * Reads the bridge chips from sysfs. BridgeDevices folds the ports of platform::ListBridgePorts
 * into one entry per USB device path, and OpenDevice only remembers the path of the chosen entry.
 * GetDevicePid and GetDeviceSerialNumber read the idProduct and serial files under that path.
 * ReadDeviceSerial and DecideDeviceType each make a local CP210x, open chip 0, read from it and
 * close it.
 */
#include "device/CP210x.h"

#include <QString>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <vector>

#include "common/Error.h"
#include "device/DeviceState.h"
#include "device/SerialControl.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/SerialPortMap.h"

namespace fs = std::filesystem;

namespace {

void ErrorBox(const std::string& text) { platform::MsgBox(text, platform::vbCritical, "Error"); }

// One entry per USB device, in the order of its first port.
std::vector<std::string> BridgeDevices() {
    std::vector<std::string> devices;
    for (const auto& p : platform::ListBridgePorts()) {
        bool seen = false;
        // A port with an empty device path never counts as seen, so each such port adds its own
        // entry. Opening that entry leaves usbPath_ empty, and both reads then give "".
        for (const auto& d : devices) seen = seen || (!p.usbDevicePath.empty() && d == p.usbDevicePath);
        if (!seen) devices.push_back(p.usbDevicePath);
    }
    return devices;
}

// Reads at most limit bytes, so a longer file is cut at limit, and gcount gives the count actually
// read. False only when the file does not open.
bool ReadSmallFile(const std::string& path, std::string& out, size_t limit) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return false;
    std::string data(limit, '\0');
    in.read(data.data(), static_cast<std::streamsize>(limit));
    data.resize(static_cast<size_t>(in.gcount()));
    out = data;
    return true;
}

}  // namespace

CP210x::~CP210x() {
    if (opened_) CloseDevice();
}

bool CP210x::IsDLLFound() {
    std::error_code ec;
    // The error_code form makes a missing or unreadable root give false instead of throwing.
    return fs::is_directory(fs::path(platform::Config::Get().SysfsRoot()) / "class" / "tty", ec);
}

int32_t CP210x::GetNumberOfDevices() { return static_cast<int32_t>(BridgeDevices().size()); }

bool CP210x::IsWexaDetected() { return GetNumberOfDevices() > 0; }

bool CP210x::OpenDevice(int32_t deviceNumber) {
    if (opened_) {
        ErrorBox("ERROR CP1101: A device is already opened.");
        return false;
    }
    // The list is built afresh on every call, so the number refers to the port order at this
    // moment. A number outside it gives false without a message.
    auto devices = BridgeDevices();
    if (deviceNumber < 0 || static_cast<size_t>(deviceNumber) >= devices.size()) return false;
    usbPath_ = devices[static_cast<size_t>(deviceNumber)];
    // Nothing is opened at the system level; later reads go straight to files under this path.
    opened_ = true;
    return true;
}

void CP210x::CloseDevice() {
    if (!opened_) return;
    opened_ = false;
    usbPath_.clear();
}

std::string CP210x::GetDevicePid() {
    if (!opened_) {
        ErrorBox("ERROR CP1102: No device is opened.");
        return "";
    }
    std::string text;
    if (usbPath_.empty() || !ReadSmallFile(usbPath_ + "/idProduct", text, 32)) return "";
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' ')) text.pop_back();
    unsigned value = 0;
    // The whole trimmed text must be hex, and values above 0xFFFF are refused. For example
    // "5a54\n" trims to "5a54", reads as 0x5A54 and comes out as "5A54"; "0403" comes out as
    // "403".
    auto r = std::from_chars(text.data(), text.data() + text.size(), value, 16);
    if (text.empty() || r.ec != std::errc() || r.ptr != text.data() + text.size() || value > 0xFFFF) return "";
    char buf[8];
    // Eight bytes hold the at most four hex digits of a value up to 0xFFFF.
    auto w = std::to_chars(buf, buf + sizeof buf, value, 16);
    std::string pid(buf, w.ptr);
    for (char& c : pid)
        if (c >= 'a' && c <= 'f') c = static_cast<char>(c - 'a' + 'A');
    return pid;
}

std::string CP210x::GetDeviceSerialNumber() {
    if (!opened_) {
        ErrorBox("ERROR CP1102: No device is opened.");
        return "";
    }
    std::string raw;
    if (usbPath_.empty() || !ReadSmallFile(usbPath_ + "/serial", raw, 256)) return "";
    // The kernel gives the USB string as UTF-8; the program holds code-page bytes. The
    // number goes into file lines and labels: no control character may pass.
    std::string text = platform::ToCp1252(QString::fromUtf8(raw.data(), static_cast<qsizetype>(raw.size())));
    // Bytes below 0x20 and 0x7F are dropped, while code-page bytes of 0x80 and above are kept. The
    // result is capped at 63 bytes.
    std::string out;
    for (char c : text) {
        unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F) continue;
        out.push_back(c);
    }
    if (out.size() > 63) out.resize(63);
    return out;
}

namespace modFunc {

std::string ReadDeviceSerial() {
    if (SerialControl* main = MainSerialControl()) {
        try {
            // Errors while closing the port are swallowed, so the serial number is still read.
            if (main->PortOpen()) main->SetPortOpen(false);
        } catch (const VbError&) {
        }
    }
    CP210x chip;
    if (!chip.IsDLLFound()) {
        ErrorBox("CP210x.DLL file not found.");
        return "";
    }
    // No chip attached gives "" without a message, unlike the other failures.
    if (!chip.IsWexaDetected()) return "";
    if (!chip.OpenDevice(0)) {
        ErrorBox("Unable to open first available device.");
        return "";
    }
    std::string serial = chip.GetDeviceSerialNumber();
    chip.CloseDevice();
    return serial;
}

}  // namespace modFunc

int32_t DeviceTypeFromPid(const std::string& pid, int32_t current) {
    // Matching is exact. GetDevicePid yields upper case, so its text can match these rows.
    static const struct { const char* pid; int32_t type; } kTable[] = {
        {"EA60", 0}, {"5A52", 1}, {"5A54", 2}, {"5A4D", 3}, {"5A4F", 4}, {"5A57", 5},
    };
    for (const auto& row : kTable)
        if (pid == row.pid) return row.type;
    return current;
}

void DecideDeviceType() {
    CP210x chip;
    // The && chain opens chip 0 only when the tree exists and a chip is attached. A pid of "" from
    // a failed read matches no row and leaves gDeviceType as it was.
    if (chip.IsDLLFound() && chip.IsWexaDetected() && chip.OpenDevice(0)) {
        std::string pid = chip.GetDevicePid();
        gDeviceType = DeviceTypeFromPid(pid, gDeviceType);
        chip.CloseDevice();
    }
}
