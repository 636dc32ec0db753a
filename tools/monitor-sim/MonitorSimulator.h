#pragma once
// A simulated monitor on a real pseudo-terminal, found by the client's own code: it lays
// out a temporary sysfs tree (a tty ttyUSB<k> bound to the cp210x driver, under a USB
// device with the family's idProduct and the serial number) and a dev root whose
// ttyUSB<k> links to the pseudo-terminal's slave. Point SysfsRoot and DevRoot at them.
//
// A thread answers the one-byte commands from a table of handlers over a device model
// (built in: "42" status, "90" reset count for types 1, 3, 4 and "94" for type 2). Replies
// are paced at the configured baud rate, optionally in chunks with delays between them,
// and faults can be injected: silence, a short reply, garbage, one wrong byte, a hang-up
// (pulled cable).
// When the client lets the line back up (the pseudo-terminal's buffer is full) that is
// counted as an overrun: a real bridge would drop those bytes.
//
// Bridge mode (SimOptions::bridge, off by default, for benchmarks) puts a model of a USB
// bridge without flow control between the monitor and the client, as the client's kernel
// drives it: the monitor's bytes enter the chip's 576-byte buffer at the line's pace, and
// the chip hands them on to the kernel unless the kernel has throttled it. The kernel
// throttles it once its line discipline (4096 bytes) has less than 128 bytes of room left,
// and lets go once the client has read it down to 128 bytes; meanwhile the chip's buffer
// fills, and a byte that finds it full is lost. The model runs on the line's clock: each
// piece of a reply is due when the line would have carried it, and a sender that was held
// off the processor sends what it owes at once, but each owed piece is judged against the
// line discipline as it stood at its due time, so that only what the chip would have
// overflowed at the line's pace counts as lost (MonitorSimulator.cpp says how the model
// knows what the client has read). In this mode the simulator's thread asks for the
// real-time class where the system allows it. BridgeLost() counts the bytes lost and
// BridgeLosses() says when and how each run of them was lost; LongestReadWaitUs() is the
// longest a byte waited in the line discipline for the client's read: with 3968 bytes of
// the line discipline and the chip's 576 behind it, a wait longer than the line time of
// 4544 bytes loses bytes. LongestHoldOffUs() is the longest the simulator itself fell
// behind the line's clock: held off longer than that room, its own stall may be what lost
// bytes.
//
// Choices about the device's side where the client's protocol leaves it open:
// - Legacy download ("59", and "43" for family 1 before release 3 and family 2 before
//   release 5, LegacyDownload.cpp): "59" answers the first start as 3 bytes. Families 1,
//   3 and 4 answer "43" with the data part, then the start count (2 bytes), the starts (3
//   bytes each), the stop count and the stops, in one reply. Family 2 answers with the
//   data part and a 4-byte tail (the data's byte sum); it then waits up to 30 s for each
//   of the client's three sums: a data sum that differs from its own is refused with
//   the single byte 00; the sums of the two index replies are taken as sent. Each index
//   reply is a lead byte 01, two counted lists and a 4-byte tail (the sum of the lists).
//   After the third sum it answers 43; it keeps its data either way.
// - "43" of current firmware (BulkDownloadHandler.h): types 1, 3, 4 send the recording and
//   the trailer 00 01, first start, 00 01, last stop (3 bytes each); type 2 sends the
//   recording and the 32-bit sum of its bytes, then answers the client's sum with the
//   recording list (lead byte 01), its echo with the workout list (lead 02), that echo
//   with 43; a wrong sum or echo gets 00, "FFFFFFFF" ends the download without a word;
//   each list reply ends in a 4-byte tail, the sum of its bytes after the lead byte.
//   A download
//   erases nothing.
// - "4A" firmware flashing with its echoes, and "71" at its end (FirmwareFlashing.h):
//   each section's address and byte count are echoed, its bytes answered with their
//   3-byte sum, the client's sum gets no answer; the sections are kept, the release
//   reported stays the old one.
// - "45", the initialization (InitializeCommand.cpp): echoes "45", then takes every byte
//   that follows until the line is quiet for 200 ms (waiting up to 12 s for the first) as
//   the record, and answers "45" only when it is whole: 38 bytes for families 1, 3 and 4,
//   77 for family 2; epoch not 0; each mode byte one of its values (activity 00/01/02,
//   light 00/02, the others 00/01); a start time and date that exist; stop count and
//   time zero and the stop date 12/30/99; a name without control characters; for family
//   2 a mass up to 1000, a clock that is a time of day, the clock plus the delay on the
//   start's minute (within 2 s), gender 00/01, age up to 140 and as old as the birth date
//   makes the subject on the start date, ten digits of emergency contact, a birth date
//   that exists and lies before the start. The record carries no sum of its own: the
//   "45" is the device's word that it took it. A refused record gets the single byte 00
//   (the client then runs into its time-out) and leaves the recording as it was; a kept
//   one erases the recording and becomes the status. No record at all changes nothing.
// - "98" for families 1, 3 and 4: declined at once with "98" (they keep no heart-rate
//   energy calibration), so their initialization ends without the walk and run values.
// - The recordings of the bulk download (Recording.h): back to back in memory, each from a start to a stop on
//   the device's clock in seconds, epoch records coded from the mode word.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "tools/monitor-sim/DeviceModel.h"

namespace movanta::sim {

struct Pacing {
    long baud = 115200;      // 10 bits a byte on the line
    size_t chunkBytes = 0;   // 0: the reply as one chunk
    int chunkDelayMs = 0;    // pause between chunks
    int replyDelayMs = 0;    // pause before the reply starts
};

enum class FaultKind { None, Silence, ShortReply, Garbage, HangUp, FlipByte };
struct Fault {
    FaultKind kind = FaultKind::None;
    // ShortReply: bytes kept; HangUp: bytes sent before; Garbage: length (0 same);
    // FlipByte: the offset of the byte whose lowest bit is flipped (none past the end)
    size_t bytes = 0;
    int replies = 1;    // replies affected; -1 every reply
    int command = -1;   // only replies to this command byte; -1 any
    int skip = 0;       // matching replies let through before the fault applies
};

struct SimOptions {
    int type = 2;
    int ttyIndex = 0;          // k of ttyUSB<k>: COM k+1
    std::string productId;     // "" the family's
    std::string serial;        // "" the model's
    Pacing pacing;
    std::string root;          // "" a new temporary folder, removed at the end
    bool bridge = false;       // the line through the model of a bridge (above)
};

// Lays out one tty ttyUSB<k> of a bridge chip in a sysfs tree: the USB device with its
// idProduct and serial, the interface, the driver link and the class/tty entry.
void AddBridgeTty(const std::string& sysfsRoot, int ttyIndex, const std::string& productId,
                  const std::string& serial, const std::string& driver = "cp210x");

class CommandContext;
using CommandHandler = std::function<void(CommandContext&)>;

class CommandContext {
public:
    DeviceModel& Model() { return *model_; }
    // Reads the next n bytes the client sends (the command's payload); false when they
    // do not arrive within the time-out.
    bool ReadBytes(size_t n, std::string& out, int timeoutMs = 2000);
    // Reads a block of unknown length: every byte the client sends until the line has been
    // quiet for `quietMs`, waiting at most `firstMs` for the first one ("" when none came).
    std::string ReadBlock(int firstMs, int quietMs);
    // Queues the reply (sent, paced, when the handler returns).
    void Reply(const std::string& bytes) { reply_ += bytes; }
    // Sends what is queued now, as one reply, before the handler reads on.
    void Flush();

private:
    friend class MonitorSimulator;
    CommandContext(class MonitorSimulator& sim, uint8_t command, DeviceModel& model,
                   std::unique_lock<std::mutex>& lock)
        : sim_(sim), command_(command), model_(&model), lock_(lock) {}
    MonitorSimulator& sim_;
    uint8_t command_;
    DeviceModel* model_;
    std::unique_lock<std::mutex>& lock_;
    std::string reply_;
};

// Line settings the client applied to the port.
struct LineSettings {
    long baud = 0;
    char parity = 'N';
    int dataBits = 0;
    int stopBits = 0;
};

class MonitorSimulator {
public:
    using Options = SimOptions;
    MonitorSimulator() : MonitorSimulator(Options{}) {}
    explicit MonitorSimulator(Options options);
    MonitorSimulator(DeviceModel model, Options options);
    explicit MonitorSimulator(DeviceModel model) : MonitorSimulator(std::move(model), Options{}) {}
    ~MonitorSimulator();
    MonitorSimulator(const MonitorSimulator&) = delete;
    MonitorSimulator& operator=(const MonitorSimulator&) = delete;

    // Roots to point the configuration at, and the device's place in them.
    std::string Root() const { return root_; }
    std::string SysfsRoot() const { return root_ + "/sys"; }
    std::string DevRoot() const { return root_ + "/dev"; }
    int TtyIndex() const { return ttyIndex_; }
    int ComPort() const { return ttyIndex_ + 1; }
    std::string SlavePath() const;
    // Another bridge tty in the same tree (no pseudo-terminal behind it).
    void AddSysfsTty(int ttyIndex, const std::string& productId, const std::string& serial,
                     const std::string& driver = "cp210x");

    void SetHandler(uint8_t command, CommandHandler handler);
    // A handler for the command that answers only while `when` holds for the model (one
    // firmware's variant of a command); the first that holds wins over SetHandler's.
    using ModelTest = std::function<bool(const DeviceModel&)>;
    void AddHandlerWhen(uint8_t command, ModelTest when, CommandHandler handler);
    void InjectFault(const Fault& fault);

    // Reads or changes the model (under the simulator's lock).
    DeviceModel Snapshot();
    void Update(const std::function<void(DeviceModel&)>& change);

    // Pulls the cable now: the client's port hangs up. Replug makes a new
    // pseudo-terminal and points ttyUSB<k> at it.
    void HangUp();
    void Replug();
    bool PluggedIn() const;

    // Every byte received so far, and the command bytes in order.
    std::string Received() const;
    std::vector<uint8_t> Commands() const;
    bool WaitForReceived(size_t bytes, int timeoutMs);
    // Waits until every queued reply has been written and the simulator only waits for
    // the client (also a handler waiting for the client's next bytes).
    bool WaitIdle(int timeoutMs);
    // The monitor's side of the line in one look, for a harness that moves a test's clock:
    // `awaitsClient` says it has written everything it will write until it receives more
    // from the client (no command waiting or being answered, no reply on its way, no
    // handler that answers once the line has been quiet); `sent` and `received` count
    // the bytes written to and taken from the line so far. The line is drained when the
    // client's side has taken `sent` bytes.
    struct LineState {
        bool awaitsClient = false;
        bool plugged = false;
        size_t sent = 0;
        size_t received = 0;
    };
    LineState Line() const;
    // Waits until every byte the client has written is taken off the line and handled, the
    // monitor awaiting the client: Received() and Commands() then hold all of it. False
    // when that does not come within the time-out.
    bool WaitTaken(int timeoutMs);
    size_t ReceivedCount() const;
    size_t Overruns() const;
    // Bridge mode: the bytes the chip dropped, and the longest a byte waited in the line
    // discipline before the client read it (microseconds), both since the simulator started.
    size_t BridgeLost() const;
    long LongestReadWaitUs() const;
    // Bridge mode: the longest the line fell behind its clock (microseconds), and a record
    // of each run of lost bytes (the first 64), its times in microseconds since the
    // simulator started.
    long LongestHoldOffUs() const;
    struct BridgeLoss {
        long atUs = 0;         // when the first of them was due on the line
        size_t bytes = 0;      // how many were lost in a row
        size_t held = 0;       // what the line discipline held then
        long lastReadUs = -1;  // when the client was last seen to read; -1 never
        long lateUs = 0;       // how far the line was then behind its clock
    };
    std::vector<BridgeLoss> BridgeLosses() const;
    // Test hook: the line stops before byte `atByte` of the next reply that reaches it, for
    // `ms` milliseconds and then until ReleaseLine(), as a sender held off the processor
    // (through the bridge the line's clock runs on meanwhile). WaitLineHeld says when the
    // line has stopped; ReleaseLine returns once it goes on.
    void HoldLine(size_t atByte, int ms);
    bool WaitLineHeld(int timeoutMs);
    void ReleaseLine();
    // Bytes written to the client so far.
    size_t Sent() const;
    LineSettings ClientLineSettings() const;

private:
    friend class CommandContext;
    void LayOut();
    void OpenPty();
    void ClosePty();
    void Run();
    void Dispatch(uint8_t command);
    void SendReply(uint8_t command, std::string reply);
    bool WriteAll(const char* data, size_t n);
    bool ReadMore(int timeoutMs);  // reads what waits into inbox_; false on time-out or stop
    bool SleepMs(long ms);         // false when stopping
    bool LineEmpty() const;        // the client's side holds no byte it has yet to read
    int HeldForClient() const;     // bytes the line discipline holds for the client; -1 no line
    // Bridge mode (sim thread): a piece of the monitor's bytes due on the line at `due`
    // into the chip, and what the chip hands on to the kernel as its throttle lets it;
    // false when the line is gone or stopping.
    bool BridgeCarry(const char* data, size_t n, std::chrono::steady_clock::time_point due);
    bool BridgePass(std::chrono::steady_clock::time_point due);
    bool BridgeDrain();  // at a reply's end: the chip emptied, the client's read awaited
    // A look at what the client has read: updates bridgeRead_ and the rest, and the
    // longest wait of a byte; the count the line discipline holds by FIONREAD, -1 no line.
    int BridgeLook(std::chrono::steady_clock::time_point now);
    bool HoldLineHere(size_t sent);  // the test hook's stop; false when stopping

    DeviceModel model_;
    std::string root_;
    bool ownRoot_ = false;
    int ttyIndex_ = 0;

    mutable std::mutex mutex_;  // model, handlers, faults, pacing, transcript
    std::condition_variable changed_;
    std::map<uint8_t, CommandHandler> handlers_;
    struct Variant {
        uint8_t command;
        ModelTest when;
        CommandHandler handler;
    };
    std::vector<Variant> variants_;
    std::vector<Fault> faults_;
    Pacing pacing_;
    std::string received_;
    std::vector<uint8_t> commands_;
    std::string inbox_;  // sim thread only
    size_t overruns_ = 0;
    size_t sent_ = 0;
    size_t bridgeLost_ = 0;
    long longestWaitUs_ = 0;
    long longestHoldOffUs_ = 0;
    std::vector<BridgeLoss> losses_;
    // The bridge model (sim thread only): the chip's buffer, the throttle, the bytes handed
    // to the kernel and when each piece of them was due (its end's count, its time); what
    // the client is taken to have read, and of it what it was seen to read and when; the
    // time up to which a piece handed on counts as read at once; a run of losses going on.
    bool bridge_ = false;
    std::string chip_;
    bool throttled_ = false;
    size_t forwarded_ = 0;
    std::deque<std::pair<size_t, std::chrono::steady_clock::time_point>> arrivals_;
    size_t bridgeRead_ = 0;
    size_t credited_ = 0;
    size_t seenRead_ = 0;
    size_t heldBefore_ = 0;
    long lastReadUs_ = -1;
    std::chrono::steady_clock::time_point creditUntil_{};
    std::chrono::steady_clock::time_point lastLook_{};
    bool losing_ = false;
    const std::chrono::steady_clock::time_point started_ = std::chrono::steady_clock::now();
    // The test hook's hold (under the lock).
    size_t holdAt_ = static_cast<size_t>(-1);
    int holdMs_ = 0;
    bool holding_ = false;
    bool released_ = false;
    bool busy_ = false;

    int master_ = -1;
    int ownSlave_ = -1;
    std::string slavePath_;
    int wake_ = -1;
    bool stop_ = false;
    bool hangUpRequested_ = false;
    bool replugRequested_ = false;
    bool plugged_ = false;
    std::thread thread_;
};

}  // namespace movanta::sim
