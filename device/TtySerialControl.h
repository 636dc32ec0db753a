#pragma once
// The serial-port control over a Linux tty (termios). COM n is <DevRoot>/ttyUSB<n-1>.
//
// A reader thread moves received bytes from the kernel into an unbounded buffer as soon
// as they arrive, so that no pause of the user-interface thread (a Sleep, a modal
// message box, a long send) can let the kernel's buffer overflow; InBufferCount and
// Input also drain the device themselves before they answer. Output returns only when
// the kernel has taken every byte (bounded by a time-out derived from the baud rate).
//
// A read error or hang-up (a pulled cable) closes the port: PortOpen turns False at
// once, the bytes received before it stay available to InBufferCount and Input, and the
// next InBufferCount, Input or Output that finds nothing left to deliver raises
// kCommReadFailed once. On a closed port InBufferCount and Input answer from what is
// left (0 and ""); Output raises kCommPortNotOpen.
//
// Opening takes an advisory exclusive lock on the device, so a second open (by this or
// another program) fails as "in use"; the DTR and RTS lines are raised where the device
// supports it (a pseudo-terminal does not: ignored).
#include <atomic>
#include <mutex>
#include <string>
#include <thread>

#include "device/SerialControl.h"

class TtySerialControl : public SerialControl {
public:
    TtySerialControl() = default;
    ~TtySerialControl() override;
    TtySerialControl(const TtySerialControl&) = delete;
    TtySerialControl& operator=(const TtySerialControl&) = delete;

    int CommPort() const override { return commPort_; }
    void SetCommPort(int port) override;
    std::string Settings() const override { return settings_; }
    void SetSettings(const std::string& text) override;
    bool PortOpen() const override;
    void SetPortOpen(bool open) override;
    int InputMode() const override { return inputMode_; }
    void SetInputMode(int mode) override { inputMode_ = mode; }
    int Handshaking() const override { return handshaking_; }
    void SetHandshaking(int mode) override;
    int InBufferSize() const override { return inBufferSize_; }
    void SetInBufferSize(int size) override;
    int InBufferCount() override;
    std::string Input() override;
    void Output(std::string_view bytes) override;

    // Device file of the open port ("" when closed).
    std::string DevicePath() const { return path_; }

private:
    void ApplyLineSettings();  // raises kCommSetStateFailed
    void StartReader();
    void StopReader();
    void Close();
    // Joins the reader after a hang-up and closes the file; true when that happened now.
    void Reap();
    // Non-blocking read of what the kernel holds, under the lock; marks a hang-up.
    void DrainLocked();
    void MarkFailedLocked(int err);
    [[noreturn]] void RaisePendingFailure();

    int commPort_ = 1;
    std::string settings_ = "9600,N,8,1";
    int inputMode_ = 0;
    int handshaking_ = 0;
    int inBufferSize_ = 1024;
    std::string path_;

    int fd_ = -1;
    int wakeFd_ = -1;
    std::thread reader_;
    std::mutex mutex_;
    std::string buffer_;           // received, not yet taken (guarded by mutex_)
    std::atomic<bool> failed_{false};
    int failErrno_ = 0;            // guarded by mutex_
    bool failureReported_ = true;  // a hang-up not yet raised to a caller
};
