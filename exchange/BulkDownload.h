#pragma once
// The bulk download: "43" once, and the device answers with its whole recording followed
// by a short trailer. Two families take it:
// - types 1 (firmware release 3 on), 3 and 4: data and a 10-byte trailer; a complete read
//   ends the download;
// - type 2 (release 5 on): data and a 4-byte trailer, then a hand-shake: the client sends
//   the sum of the data bytes, the device answers with the recording starts and stops,
//   the client echoes that reply's last 4 bytes, the device answers with the workouts,
//   the client echoes again and the device says "43" when it accepts the download.
// Then the data file is written, and the window runs the upload.
//
// The machine is driven by the window's timer and never blocks it: each tick takes what
// arrived (while the recording streams in, a tick a second is enough), and every
// wait (the 20-second silence that ends a read, the 2-second pause before each reply of
// the hand-shake is read) is measured on the tick counter across ticks. A hand-shake
// reply is read only when its pause is over, however early it arrived, and is then
// checked whole against its layout and its tail before anything is echoed.
//
// Steps (iStep): 1 flush, 2 read, 3 complete / hand-shake, 4 data file. A read that ends
// short is tried again; after the third the user is asked whether to go on. Every end
// clears gDownloading and, except a completed download, closes the port; a failed end
// shows its message (the outcome carries it too) and leaves the main window to the
// window, by End().
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/DownloadDataFile.h"
#include "exchange/StepMachine.h"

class UARTComm;
class clsReportStatus;

// The hex text of the last completed bulk download, as the data file was written from it.
extern std::string gDownloadString;

namespace exchange {

// What tells the two bulk families apart.
struct BulkFamily {
    const char* timerName;    // the window's timer, named in error reports
    size_t trailerDigits;     // hex digits after the data: 20 or 8
    bool handshake;           // the sum and echo hand-shake after the data (type 2)
    bool logFlushedInput;     // the input flushed at step 1 is logged as received
    bool abandonShortRead;    // after a short read: "FFFFFFFF", 2 s of discarding
};
extern const BulkFamily kWexaFamily;    // types 1, 3, 4
extern const BulkFamily kTamberFamily;  // type 2

// The bulk family a device takes by its type and first release number, or nullptr when
// it takes the legacy download.
const BulkFamily* BulkFamilyFor(int32_t deviceType, int32_t release);

// How a bulk download ended.
enum class BulkEnd {
    None,            // still running
    Downloaded,      // data file written: the upload comes next
    Refused,         // the device refused the hand-shake
    GaveUp,          // No to the repeated-attempts question
    LineLost,        // the port closed under the download (a pulled cable)
    FileNotWritten,  // the data file could not be written whole; the device keeps its recording
    Error,           // an error inside a step
};

class BulkDownload : public StepMachine {
public:
    // What the window shows; any hook may be left empty.
    struct Hooks {
        std::function<void(const std::string&)> status;      // lblStatus
        std::function<void(long max, long value)> progress;  // prgCurrentStep
        // Writes the data file of the completed download; empty: SaveToDatFile.
        std::function<DataFileWrite(const std::string& download, const clsReportStatus&, int32_t firstStart)>
            save;
    };

    // The text of a refused hand-shake and of a lost line.
    static constexpr const char* kProcessingError = "There was an error processing your data";
    static constexpr const char* kLineLost =
        "The connection to the device was lost during the download. The recording is still on the device.";
    static constexpr const char* kAttemptsQuestion =
        "There have been several attempts to get all of the data from the device, do you want to continue "
        "trying?";
    // Milliseconds of silence that end a read, and the longest wait for a hand-shake reply.
    static constexpr uint32_t kIdleLimitMs = 20000;
    static constexpr uint32_t kReplyWaitMs = 2000;
    static constexpr int kInBufferSize = 14400;
    static constexpr int kStreamTickMs = 1000;

    // The link and the status record are lent: they must outlive the machine.
    BulkDownload(const BulkFamily& family, UARTComm& link, const clsReportStatus& status, Hooks hooks = {});
    ~BulkDownload() override;

    StepOutcome Tick() override;
    // 10 ms; kStreamTickMs while the recording streams in, or, once the rest of a flowing
    // recording would take the line less, the time it should take (with one of the serial
    // reader's gathering pauses to spare; at least 10 ms); during a hand-shake pause the
    // time left of it (at least 10 ms).
    int TickIntervalMs() const override;
    // Back to step 1 (the link was assigned again).
    void Restart();

    int16_t iStep() const { return step_; }
    int Attempts() const { return attempts_; }
    // bolSuccess: the download arrived whole and was accepted.
    bool Success() const { return success_; }
    BulkEnd End() const { return end_; }
    // The receive buffer as hex text while the download runs (an accepted download's
    // text is handed over to gDownloadString).
    const std::string& Received() const { return buffer_; }
    // The hand-shake's results (type 2): the first recording start (device seconds) and
    // the workout starts and stops, six hex digits each.
    int32_t FirstStart() const { return firstStart_; }
    const std::vector<std::string>& WorkoutStartTimes() const { return workoutStarts_; }
    const std::vector<std::string>& WorkoutStopTimes() const { return workoutStops_; }

private:
    enum class Phase {
        Flush,
        StartRead,
        Reading,
        Abandoning,  // type 2 after a short read: discarding for 2 s
        Complete,
        SendSum,
        WaitReply1,
        WaitReply2,
        WaitReply3,
        SaveFile,
        Ended,
    };

    int ReadingTickMs() const;
    void RunPhase();
    void Flush();
    void StartRead();
    void Read();
    void ShortRead();
    void Abandon();
    void CompleteRead();
    void SendSum();
    void WaitReply(int which);
    void TakeReply1();
    void TakeReply2();
    void Accept();  // the download arrived whole and the device accepted it
    void SaveFile();
    void LoseLine();
    void AttemptCheck();
    // Sends a step of the hand-shake and waits in `wait` for the device's reply.
    void SendAndAwaitReply(const std::string& hex, Phase wait);
    bool LineGone() const;
    void ClosePort();
    void Status(const std::string& text);
    void Progress(long max, long value);
    StepOutcome Finish(BulkEnd end, std::string message = "", int style = 0, std::string title = "");

    const BulkFamily& family_;
    UARTComm& link_;
    const clsReportStatus& status_;
    Hooks hooks_;

    Phase phase_ = Phase::Flush;
    int16_t step_ = 1;
    int attempts_ = 1;
    bool success_ = false;
    BulkEnd end_ = BulkEnd::None;
    StepOutcome outcome_;
    int line_ = 0;

    int32_t dataBytes_ = 0;
    size_t expected_ = 0;  // E, hex characters
    std::string buffer_;
    std::string chunk_;
    uint32_t lastData_ = 0;
    bool flowing_ = false;  // the last tick of the read took something

    std::string reply_;
    uint32_t replyStart_ = 0;
    int32_t firstStart_ = 0;
    std::vector<std::string> workoutStarts_, workoutStops_;
    DataFileWrite file_;
};

// The length in hex digits that completes a hand-shake reply with lists (reply 1 and
// 2): one byte, a 2-byte count and its 3-byte entries, a 2-byte count and its entries,
// and a 4-byte tail; 0 while the text is too short to tell.
size_t ListReplyLength(const std::string& hex);
// A list reply holds when it is exactly as long as its layout and its tail is the 32-bit
// sum of the bytes between the lead byte and the tail.
bool ListReplyHolds(const std::string& hex);

}  // namespace exchange
