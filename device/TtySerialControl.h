#pragma once
// The serial-port control over a Linux tty (termios). COM n is <DevRoot>/ttyUSB<n-1>.
//
// A reader thread moves received bytes from the kernel into a buffer as they arrive, so
// that no pause of the user-interface thread (a Sleep, a modal message box, a long send)
// can let the kernel's buffer overflow. It takes the first byte after a quiet spell at
// once and then, while a burst goes on, lets the line fill for longer and longer pauses
// (up to the line time of 1 KB: 88 ms at 115200 baud) before it reads again, so that a
// download wakes it about a dozen times a second rather than once per arriving piece;
// when the burst ends it takes the next byte at once again. Each turn takes everything
// the kernel holds, so that a reader kept off the processor for a while catches up at its
// next turn; while a burst streams a turn is the pause and one read. InBufferCount and Input only look at its buffer and make no system call. Output
// returns only when the kernel has taken every byte (bounded by a time-out derived from
// the baud rate).
//
// The buffer holds at most ReceiveLimit() bytes: a line that floods past it ends the
// read as a failure (below), its first ReceiveLimit() bytes still to be taken.
//
// A read error, an overflowing buffer or a hang-up (a pulled cable) closes the port: PortOpen turns False at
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

#include "common/Error.h"
#include "device/SerialControl.h"

// What an open of the device file that failed with errno `err` raises: permission denied
// (70) names the file and the README's section that lets the user open it, a port in use
// is kCommPortAlreadyOpen, and anything else kCommInvalidPort with the file and the
// system's reason.
VbError CommOpenFailure(int err, const std::string& path);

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
    // Bytes the receive buffer holds at most: many times the largest recording a monitor
    // keeps, so that only a runaway line reaches it. Takes effect at the next open.
    static constexpr size_t kDefaultReceiveLimit = 16u << 20;
    size_t ReceiveLimit() const { return receiveLimit_; }
    void SetReceiveLimit(size_t bytes) { receiveLimit_ = bytes; }
    // The longest the reader lets a streaming line fill before it hands the bytes on, at
    // any baud rate: a line that keeps streaming may look silent to the caller for this long.
    static constexpr long kLongestPauseMs = 250;
    // The most the reader lets pile up unread while a burst streams in: a quarter of the
    // 4 KB the kernel's line discipline holds. Once that is full the kernel takes nothing
    // more, and a bridge without flow control drops what overflows its own small buffer,
    // so the rest is the room left for a reader kept off the processor (about 66 ms at
    // 460800 baud).
    static constexpr long kGatherBytes = 1024;
    // The reader's longest pause between two reads at `baud`: the line time of
    // kGatherBytes (10 bits a byte), at least 1 ms and at most kLongestPauseMs.
    static int GatherPauseMs(long baud);
    // Bytes the reader has taken from the device since this control was made (for a
    // harness that must know the client holds all a peer sent).
    size_t BytesReceived() const { return received_.load(std::memory_order_relaxed); }
    // Times the reader has woken to read the line since this control was made (for a
    // harness that counts what each wake-up costs).
    size_t ReaderWakeUps() const { return wakeUps_.load(std::memory_order_relaxed); }

private:
    void ApplyLineSettings();  // raises kCommSetStateFailed
    void StartReader();  // raises kCommOutOfResources (the port closed again)
    void ReaderLoop(int longestPauseMs, long bytesPerSecond, size_t limit);
    void StopReader();
    void Close();
    // Joins the reader after a hang-up and closes the file; true when that happened now.
    void Reap();
    void MarkFailedLocked(int err);
    [[noreturn]] void RaisePendingFailure();

    int commPort_ = 1;
    std::string settings_ = "9600,N,8,1";
    int inputMode_ = 0;
    int handshaking_ = 0;
    int inBufferSize_ = 1024;
    std::string path_;
    size_t receiveLimit_ = kDefaultReceiveLimit;
    // Larger than the line discipline holds, so that a read which fills it shows that more
    // may wait behind it.
    static constexpr size_t kReadChunk = 8192;
    // The most the kernel's line discipline hands over in one read: its 4 KB less one.
    static constexpr size_t kFullLineDiscipline = 4095;

    int fd_ = -1;
    int wakeFd_ = -1;
    // Set to 1 to stop the reader: its gathering pause is a futex wait on this word, which
    // costs a wake-up less than a poll of wakeFd_ (that the wait on a quiet line uses).
    std::atomic<uint32_t> stopWord_{0};
    static_assert(sizeof(std::atomic<uint32_t>) == 4 && std::atomic<uint32_t>::is_always_lock_free);
    bool PauseReader(int ms);  // true: the reader is to stop
    std::thread reader_;
    std::mutex mutex_;
    std::string buffer_;           // received, not yet taken (guarded by mutex_)
    std::atomic<bool> failed_{false};
    std::atomic<size_t> received_{0};
    std::atomic<size_t> wakeUps_{0};
    int failErrno_ = 0;            // guarded by mutex_
    bool failureReported_ = true;  // a hang-up not yet raised to a caller
};
