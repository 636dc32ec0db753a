/*
 * Connects the program to a serial control. Line settings come from the stored program settings,
 * and the port is either the saved one, if a scan still finds it, or the first port the scan
 * finds. The scan opens COM 1 to 16 in turn. Hex text is sent as bytes and received bytes are read
 * back as hex. SetComControl must come before SetPort and OpenPort: without a control the scan
 * returns "" and SetPortSettings refuses.
 */
#include "device/UARTComm.h"

#include <cmath>
#include <cstdlib>
#include <vector>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/DeviceState.h"
#include "device/SerialControl.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/Time.h"

namespace {

const char kSection[] = "COM Settings";
// The default handed to GetSetting: getting it back means the key is absent, so the member keeps
// its default.
const char kNotFound[] = "REGISTRY_SETTING_NOT_FOUND";
const char kObject[] = "Class Module UARTComm";

// The entries of a comma-separated port list ("1,3,4"), in order.
std::vector<std::string> PortEntries(const std::string& list) {
    std::vector<std::string> entries;
    // An empty list gives no entries; "1,,3" gives "1", "", "3"; a trailing comma adds nothing,
    // since the loop ends when start reaches the size ("1," gives only "1").
    for (size_t start = 0; start < list.size();) {
        const size_t comma = list.find(',', start);
        entries.push_back(list.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return entries;
}

// A stored setting as a 32-bit integer (rounded half to even); error 13 when it is not
// a number, 6 when it does not fit.
int32_t SettingToLong(const std::string& text) {
    // Only spaces and tabs are trimmed; a blank text is a type mismatch.
    size_t b = text.find_first_not_of(" \t");
    size_t e = text.find_last_not_of(" \t");
    if (b == std::string::npos) RaiseError(vbErrTypeMismatch, "UARTComm");
    std::string t = text.substr(b, e - b + 1);
    char* end = nullptr;
    double v = std::strtod(t.c_str(), &end);
    // The whole trimmed text must be consumed; "inf" and "nan" parse but are refused as not
    // finite.
    if (!end || *end != '\0' || !std::isfinite(v)) RaiseError(vbErrTypeMismatch, "UARTComm");
    // Under the default rounding mode "2.5" gives 2 and "3.5" gives 4.
    double r = std::nearbyint(v);
    if (r < -2147483648.0 || r > 2147483647.0) RaiseError(vbErrOverflow, "UARTComm");
    return static_cast<int32_t>(r);
}

void ErrorBox(const std::string& text) { platform::MsgBox(text, platform::vbCritical, "Error"); }

}  // namespace

namespace modFunc {

uint8_t HexPairToByte(std::string_view pair) {
    int value = 0;
    // Reads at most two digits and stops at the first non-hex one: "4G" gives 4 and "" gives 0.
    for (size_t i = 0; i < pair.size() && i < 2; ++i) {
        int d = HexDigitValue(pair[i]);
        if (d < 0) break;
        value = value * 16 + d;
    }
    return static_cast<uint8_t>(value);
}

bool IsHexPairs(std::string_view hex) {
    // An empty text is whole pairs (zero of them) and passes.
    if (hex.size() % 2 != 0) return false;
    for (char c : hex)
        if (HexDigitValue(c) < 0) return false;
    return true;
}

std::string HexLogLayout(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() * 3 / 2 + hex.size() / 32 * 5 + 8);
    for (size_t i = 0; i < hex.size(); i += 2) {
        // Every 32 hex digits (16 bytes) starts a new line indented by three tabs, and every pair
        // is followed by a space: "0A0B" gives "\r\n\t\t\t0A 0B ".
        if (i % 32 == 0) out += "\r\n\t\t\t";
        out += hex.substr(i, 2);
        out += ' ';
    }
    return out;
}

}  // namespace modFunc

// A stored value that is not a number raises out of the constructor through SettingToLong.
UARTComm::UARTComm() : settingsTitle_(platform::AppTitle()) { LoadPortSettings(); }

void UARTComm::LoadPortSettings() {
    auto load = [&](const char* key, int32_t& field) {
        std::string v = platform::GetSetting(settingsTitle_, kSection, key, kNotFound);
        if (v != kNotFound) field = SettingToLong(v);
    };
    load("Baud Rate", baudRate_);
    load("Parity", parity_);
    load("Data Bits", dataBits_);
    load("Stop Bits", stopBits_);
    load("HandShake", handshake_);
}

void UARTComm::SetComControl(SerialControl* control) {
    control_ = control;
    // The port number is taken from gComPort whenever a control is set.
    port_ = gComPort;
}

void UARTComm::SetPort(int32_t port) {
    port_ = port;
    // Port 0 means choose: the saved port is used only if the current scan lists it as the same
    // text, so a stored "03" never matches "3". Otherwise the first port found is used, and it
    // stays 0 when none opens.
    if (port_ == 0) {
        std::string saved = platform::GetSetting(settingsTitle_, kSection, "COM Port", kNotFound);
        if (saved != kNotFound) {
            // The scan closes any open port as a side effect.
            for (const std::string& entry : PortEntries(DetectAvailablePorts()))
                if (entry == saved) {
                    port_ = std::atoi(entry.c_str());
                    break;
                }
        }
        if (port_ == 0 && control_) SelectFirstAvailablePort();
    }
    // Only a chosen positive port is saved; 0 and negative numbers leave the stored port as it
    // was.
    if (port_ > 0) platform::SaveSetting(settingsTitle_, kSection, "COM Port", std::to_string(port_));
}

void UARTComm::SelectFirstAvailablePort() {
    for (const std::string& entry : PortEntries(DetectAvailablePorts()))
        if (!entry.empty()) {
            port_ = std::atoi(entry.c_str());
            return;
        }
}

std::string UARTComm::DetectAvailablePorts() {
    if (!control_) return "";
    // Each step swallows VbError, so a port whose close or setting fails still lets the scan go
    // on.
    try {
        if (control_->PortOpen()) control_->SetPortOpen(false);
    } catch (const VbError&) {
    }
    int savedPort = control_->CommPort();
    std::string savedSettings = control_->Settings();
    std::string list;
    try {
        // The scan probes at 9600,N,8,1 so that a stored setting the control refuses cannot hide a
        // port.
        control_->SetSettings("9600,N,8,1");
    } catch (const VbError&) {
    }
    for (int n = 1; n <= 16; ++n) {
        bool opened = false;
        try {
            control_->SetCommPort(n);
            control_->SetPortOpen(true);
            opened = true;
        } catch (const VbError&) {
        }
        try {
            // Closed after every attempt, failed or not, so that no probe leaves a port open.
            control_->SetPortOpen(false);
        } catch (const VbError&) {
        }
        if (opened) list += std::to_string(n) + ",";
    }
    // Drops the trailing comma: ports 1, 3 and 4 give "1,3,4".
    if (!list.empty()) list.pop_back();
    // The port number and settings are restored, but the open state is not: the port stays closed.
    try {
        control_->SetCommPort(savedPort);
    } catch (const VbError&) {
    }
    try {
        control_->SetSettings(savedSettings);
    } catch (const VbError&) {
    }
    return list;
}

std::string UARTComm::SettingsText() const {
    // Indexes 0..4 and 0..2 map to the letters and stop-bit texts; parity 2 and stop 0 with 9600
    // baud and 8 bits give "9600,O,8,1". An index out of range leaves its field empty.
    static const char* kParity[] = {"N", "E", "O", "M", "S"};
    static const char* kStop[] = {"1", "1.5", "2"};
    std::string text = std::to_string(baudRate_) + ",";
    if (parity_ >= 0 && parity_ <= 4) text += kParity[parity_];
    text += "," + std::to_string(dataBits_) + ",";
    if (stopBits_ >= 0 && stopBits_ <= 2) text += kStop[stopBits_];
    return text;
}

bool UARTComm::SetPortSettings() {
    if (!control_) {
        ErrorBox("No communication object was set.");
        return false;
    }
    // Closed first because the control's SetCommPort raises while the port is open.
    if (control_->PortOpen()) control_->SetPortOpen(false);
    if (port_ == 0) {
        ErrorBox("No port was set.");
        return false;
    }
    // A port number the scan could not read.
    if (gComPort < 0 || gComPort > kHighestCommPort) return false;
    // A VbError from these setters is not caught here or in OpenPort and passes to the caller.
    control_->SetCommPort(port_);
    control_->SetInputMode(inputMode_);
    control_->SetSettings(SettingsText());
    control_->SetHandshaking(handshake_);
    return true;
}

bool UARTComm::OpenPort() {
    if (opened_) {
        // The flag alone is not trusted: the serial number read (or a pulled cable)
        // may have closed the control behind the link's back.
        if (control_ && control_->PortOpen()) {
            ErrorBox("Port already opened. First close the opened Com Port.");
            return false;
        }
        opened_ = false;
    }
    if (!SetPortSettings()) {
        ErrorBox("Unable to set settings for Com Port " + std::to_string(port_));
        return false;
    }
    if (!control_->PortOpen()) {
        try {
            control_->SetPortOpen(true);
        } catch (const VbError&) {
            ErrorBox("Unable to open Com Port " + std::to_string(port_));
            return false;
        }
    }
    opened_ = true;
    return true;
}

void UARTComm::ClosePort() {
    // Does nothing unless this link opened the port; a close error is swallowed and the flag still
    // clears.
    if (!opened_ || !control_) return;
    try {
        if (control_->PortOpen()) control_->SetPortOpen(false);
    } catch (const VbError&) {
    }
    opened_ = false;
}

void UARTComm::SendHexDataAsBinary(const std::string& hex) {
    // line records the step reached and is passed to ErrorReport as the place of a failure.
    int line = 0;
    try {
        line = 10;
        // Refused before anything is logged: the log says "Sent to Device" only for what
        // goes to the device.
        if (!modFunc::IsHexPairs(hex))
            throw VbError(vbErrInvalidCall, "The text to send is not whole pairs of hex digits", "UARTComm");
        const long length = static_cast<long>(hex.size());
        SendProgressSink* sink = GetSendProgressSink();
        if (gShowSendProgress && sink && sink->IsProgressVisible()) {
            sink->SetProgressMax(length);
            sink->SetProgressValue(0);
        }
        line = 20;
        if (gShowSendProgress) {
            // Only moves the progress value, one pair per step, and lets events run every 50
            // pairs; nothing is sent here.
            for (long i = 1; i <= length; i += 2) {
                if ((sink = GetSendProgressSink())) sink->SetProgressValue(i - 1);
                if ((i - 1) % 100 == 0) platform::DoEvents();
            }
        }
        line = 30;
        // Logged before the length check, so an empty text still logs "Sent to Device" with no
        // pairs.
        modFunc::WriteLog("Sent to Device" + modFunc::HexLogLayout(hex));
        if (length == 0) return;
        line = 40;
        if (!control_) RaiseError(vbErrObjectNotSet, "UARTComm");
        auto bytesOf = [&](size_t firstByte, size_t count) {
            std::string bytes(count, '\0');
            for (size_t k = 0; k < count; ++k)
                bytes[k] = static_cast<char>(modFunc::HexPairToByte(std::string_view(hex).substr((firstByte + k) * 2, 2)));
            return bytes;
        };
        const size_t total = hex.size() / 2;
        // length counts hex digits: up to 100 digits (50 bytes) go out in one Output, and this
        // path opens a closed port first.
        if (length <= 100) {
            line = 50;
            std::string bytes = bytesOf(0, total);
            if (!control_->PortOpen()) control_->SetPortOpen(true);
            line = 60;
            control_->Output(bytes);
            return;
        }
        line = 70;
        // Half the bytes, rounded down: 400 digits are 200 bytes, split 100 and 100; 202 digits
        // split 50 and 51.
        const size_t first = static_cast<size_t>(length / 4);
        std::string block1 = bytesOf(0, first);
        platform::DoEvents();
        std::string block2 = bytesOf(first, total - first);
        platform::DoEvents();
        line = 80;
        // This path does not open the port; on a closed port Output raises kCommPortNotOpen, which
        // the handler below reports.
        control_->Output(block1);
        platform::DoEvents();
        line = 90;
        control_->Output(block2);
        platform::DoEvents();
    } catch (const VbError& e) {
        // Failures are logged and shown, never passed on to the caller.
        modFunc::HandleReport(ErrorReport(e, "SendHexDataAsBinary", kObject, line), modFunc::kLog | modFunc::kShow);
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "SendHexDataAsBinary", kObject, line),
                              modFunc::kLog | modFunc::kShow);
    }
}

std::string UARTComm::ReadBinaryDataAsHex() {
    std::string result;
    int line = 0;
    try {
        line = 10;
        if (!control_) RaiseError(vbErrObjectNotSet, "UARTComm");
        // A pending read failure raised by InBufferCount is only logged here and gives "".
        if (control_->InBufferCount() == 0) return "";
        line = 20;
        std::string bytes = control_->Input();
        line = 30;
        result = modFunc::StringToHex(bytes);
        line = 40;
        // Received data is not logged while a download runs.
        if (!result.empty() && !gDownloading) modFunc::WriteLog("Received From Device" + modFunc::HexLogLayout(result));
    } catch (const VbError& e) {
        modFunc::WriteLog(ErrorReport(e, "ReadBinaryDataAsHex", kObject, line));
    } catch (const std::exception& e) {
        modFunc::WriteLog(ErrorReport(ToVbError(e), "ReadBinaryDataAsHex", kObject, line));
    }
    return result;
}

bool UARTComm::ReadBufferData(std::string& buffer) {
    int line = 0;
    try {
        line = 10;
        if (!control_) RaiseError(vbErrObjectNotSet, "UARTComm");
        if (control_->InBufferCount() == 0) return false;
        line = 20;
        std::string bytes = control_->Input();
        if (bytes.empty()) return false;
        // The caller's buffer is replaced only when bytes came; its old contents are dropped with
        // the local string.
        buffer.swap(bytes);
        return true;
    } catch (const VbError& e) {
        modFunc::WriteLog(ErrorReport(e, "ReadBufferData", kObject, line));
    } catch (const std::exception& e) {
        modFunc::WriteLog(ErrorReport(ToVbError(e), "ReadBufferData", kObject, line));
    }
    return false;
}

void UARTComm::SetInBufferSize(double size) {
    // Rounded half to even and kept to the 16-bit range; NaN and infinities raise overflow (6). A
    // negative size in range reaches the control, which raises kCommInvalidPropertyValue.
    double r = std::nearbyint(size);
    if (!std::isfinite(r) || r < -32768 || r > 32767) RaiseError(vbErrOverflow, "UARTComm");
    if (!control_) RaiseError(vbErrObjectNotSet, "UARTComm");
    control_->SetInBufferSize(static_cast<int>(r));
}
