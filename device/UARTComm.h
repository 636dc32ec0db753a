#pragma once
// The serial link to the monitor: sends hex text as the bytes it spells, reads waiting
// bytes back as hex text, logs both directions, finds the ports that open, and keeps its
// port settings in the per-user section "COM Settings". It drives a serial-port control
// it does not own; the main window creates a fresh link for each device operation.
#include <cstdint>
#include <string>
#include <string_view>

class SerialControl;

class UARTComm {
public:
    // Defaults (115200 baud, no parity, 8 data bits, one stop bit, no handshaking, input
    // as bytes, no port), then LoadPortSettings. A stored setting that is not a number
    // raises error 13.
    UARTComm();

    // comControl Set: keeps the control and takes gComPort as the port, without probing
    // and without storing it.
    void SetComControl(SerialControl* control);
    SerialControl* comControl() const { return control_; }

    // Port Let: a positive number is taken and remembered as "COM Port"; 0 selects the
    // remembered port when it opens now, else the first port that opens.
    void SetPort(int32_t port);
    int32_t Port() const { return port_; }

    // Probes COM1 to COM16: "1,4,7", or "" when none opens (or no control is set).
    std::string DetectAvailablePorts();
    bool SetPortSettings();
    bool OpenPort();
    void ClosePort();
    // Upper- or lower-case hex digits, two per byte. Never raises: a failure is logged
    // and shown. A text that is not whole hex pairs is refused whole (nothing is sent).
    void SendHexDataAsBinary(const std::string& hex);
    // All waiting bytes as upper-case hex text ("" when none); never waits.
    std::string ReadBinaryDataAsHex();
    // All waiting bytes, unconverted and unlogged; false (buffer untouched) when none.
    bool ReadBufferData(std::string& buffer);
    // The control's receive buffer size (the nearest 16-bit integer); port closed.
    void SetInBufferSize(double size);

    // Fields, for the callers that show or test them.
    bool Opened() const { return opened_; }
    int32_t BaudRate() const { return baudRate_; }
    int32_t Parity() const { return parity_; }
    int32_t DataBits() const { return dataBits_; }
    int32_t StopBits() const { return stopBits_; }
    int32_t Handshake() const { return handshake_; }
    // The settings text SetPortSettings applies ("115200,N,8,1").
    std::string SettingsText() const;

private:
    void LoadPortSettings();
    void SelectFirstAvailablePort();

    int32_t baudRate_ = 115200;
    int32_t parity_ = 0;
    int32_t dataBits_ = 8;
    int32_t stopBits_ = 0;
    int32_t handshake_ = 0;
    int32_t inputMode_ = 1;
    int32_t port_ = 0;
    bool opened_ = false;
    SerialControl* control_ = nullptr;
    std::string settingsTitle_;
};

namespace modFunc {
// A pair of hex digits as a byte: reading stops at the first character that is not a
// hex digit (so a malformed pair gives its leading digit's value, or 0).
uint8_t HexPairToByte(std::string_view pair);
// True when the text is whole pairs of hex digits (either case).
bool IsHexPairs(std::string_view hex);
// The log layout of a block: a CR LF and three tabs before every 16 bytes, each pair
// followed by a blank.
std::string HexLogLayout(std::string_view hex);
}  // namespace modFunc
