#pragma once
// The legacy download of monitors whose firmware predates the bulk download (device
// type 1 before release 3, type 2 before release 5): "59" asks for the device time of
// the first recording start, "43" starts the answer, which is collected until the line
// has been silent for 10 seconds; then the answer is parsed (type 2 through a check-sum
// hand-shake with the device), cut into one block per recording and written whole as
// the working data file by the legacy writer.
//
// Every wait is a deadline on platform::GetTickCount, checked at each tick, so the
// window stays responsive and tests run the machine on a manual clock. Each message the
// user must see is shown by the machine as it ends; its outcome carries the same text.
// Succeeded means the data file was written whole: the window then hands over to the
// upload. Failed means nothing was written (an earlier data file stays as it was).
#include <cstdint>
#include <string>
#include <vector>

#include "exchange/LegacyBlocks.h"
#include "exchange/StepMachine.h"

class UARTComm;
class clsReportStatus;

namespace exchange {

class ExchangeView;

class LegacyDownload : public StepMachine {
public:
    // The receive buffer is reserved at this many hex characters (1 MiB of data).
    static constexpr size_t kReserve = 2097152;
    static constexpr uint32_t kReplyPauseMs = 1500;   // after "59", and after "43"
    static constexpr uint32_t kSilenceMs = 10000;     // the answer has ended
    static constexpr uint32_t kHandshakeWaitMs = 2000;  // each type-2 hand-shake reply

    enum class Step { Start, AskFirstStart, AwaitAnswer, Reading, AwaitLists, AwaitWorkouts, AwaitDone, Ended };

    // link, status and view are lent for the run. `recordStatus` is the status record
    // whose data pointer sizes the type-2 data part (the main window's latest read);
    // `dataFilePath` the working data file. `bolSuccess` is the window's flag as the
    // run finds it: only a received character sets it.
    LegacyDownload(UARTComm& link, const clsReportStatus& status, const clsReportStatus& recordStatus,
                   ExchangeView& view, std::string dataFilePath, bool bolSuccess);

    StepOutcome Tick() override;

    Step CurrentStep() const { return step_; }
    // The received hex text, and the receive buffer as the window's strResult shows it
    // (the received text, then blanks up to the reserve).
    const std::string& Received() const { return received_; }
    std::string strResult() const;
    int32_t CharsReceived() const { return static_cast<int32_t>(received_.size()); }
    int32_t NumberOfBytesDownloaded() const;
    bool bolSuccess() const { return success_; }
    const LegacyParse& Parse() const { return parse_; }
    bool FileWritten() const { return written_; }

private:
    StepOutcome Advance();
    StepOutcome Fail(const std::string& prompt, int style, const std::string& title);
    StepOutcome EndOfAnswer();
    StepOutcome AfterHandshake();
    void TakeFirstStartFromTheTrailer();
    StepOutcome WriteDataFile();
    bool Due(uint32_t ms) const;
    void Send(const std::string& hex);

    UARTComm& link_;
    const clsReportStatus& status_;
    const clsReportStatus& recordStatus_;
    ExchangeView& view_;
    std::string path_;
    bool success_;

    Step step_ = Step::Start;
    const char* procedure_ = "tmrWorker_Timer";
    int line_ = 0;
    uint32_t since_ = 0;
    bool silent_ = false;
    uint32_t silenceStart_ = 0;
    std::string received_;
    std::string reply_;
    std::string firstStartReply_;  // the reply to "59", as read
    bool workoutsRefused_ = false;
    LegacyParse parse_;
    std::vector<std::string> blocks_;
    bool written_ = false;
};

}  // namespace exchange
