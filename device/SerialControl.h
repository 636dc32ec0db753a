#pragma once
// The serial-port control the link drives: port number, settings text, input as bytes,
// handshaking, receive buffer, open state, bytes waiting, read all, write. Failures are
// raised as VbError with the control's error numbers below.
#include <cstdint>
#include <string>
#include <string_view>

// Error numbers of the control.
enum CommError : long {
    kCommOutOfResources = 7,          // no file handle or thread left for an open port
    kCommInvalidPropertyValue = 380,  // a settings text, handshaking or port number out of range
    kCommInvalidPort = 8002,          // no such port
    kCommPortAlreadyOpen = 8005,      // the port is in use, or a property that needs a closed port
    kCommSetStateFailed = 8015,       // the line settings could not be applied
    kCommPortNotOpen = 8018,          // a write on a closed port
    kCommReadFailed = 8020,           // a read error or hang-up (pulled cable)
    kCommWriteFailed = 8021,          // a write error or a write that could not finish in time
};

// The highest COM number a port can have (the numbers are kept in 16 bits); COM n is the
// n-th port of the bridge chip, however high.
constexpr int kHighestCommPort = 32767;

// The parts of a settings text "115200,N,8,1".
struct CommSettings {
    long baud = 9600;
    char parity = 'N';  // N E O M S
    int dataBits = 8;
    int stopBits = 1;   // 1, 2, or 15 for one and a half
};
// Reads a settings text; false when it is not one (wrong field count, unknown parity
// letter, data bits outside 4..8, stop bits other than 1, 1.5, 2, a baud rate <= 0).
bool ParseCommSettings(std::string_view text, CommSettings& out);

class SerialControl {
public:
    virtual ~SerialControl() = default;

    virtual int CommPort() const = 0;
    // 1 to kHighestCommPort; raises kCommInvalidPort outside, kCommPortAlreadyOpen while open.
    virtual void SetCommPort(int port) = 0;
    virtual std::string Settings() const = 0;
    // Raises kCommInvalidPropertyValue for a text ParseCommSettings refuses; applied at
    // once when the port is open, and at every open.
    virtual void SetSettings(const std::string& text) = 0;
    virtual bool PortOpen() const = 0;
    // True opens <DevRoot>/ttyUSB<CommPort-1> (kCommInvalidPort when it does not exist or
    // is no serial port, vbErrPermissionDenied when this user may not open it,
    // kCommPortAlreadyOpen when another user holds it); False closes.
    virtual void SetPortOpen(bool open) = 0;
    virtual int InputMode() const = 0;
    virtual void SetInputMode(int mode) = 0;
    // 0 none, 1 XON/XOFF, 2 RTS/CTS, 3 both; raises kCommInvalidPropertyValue otherwise.
    virtual int Handshaking() const = 0;
    virtual void SetHandshaking(int mode) = 0;
    // Advisory: no received byte is ever dropped because of it. Raises
    // kCommPortAlreadyOpen while the port is open.
    virtual int InBufferSize() const = 0;
    virtual void SetInBufferSize(int size) = 0;
    // Bytes received and not yet taken.
    virtual int InBufferCount() = 0;
    // Takes all waiting bytes.
    virtual std::string Input() = 0;
    // Writes all bytes before it returns; raises kCommPortNotOpen on a closed port.
    virtual void Output(std::string_view bytes) = 0;
};
