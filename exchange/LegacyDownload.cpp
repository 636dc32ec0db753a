/*
 * Runs the legacy download as a step machine that each Tick advances. It sends "59" and then "43",
 * gathers the answer until the line stays silent or the port is found closed, and hands it to
 * EndOfAnswer for parsing. Types 1, 3 and 4 go straight to the cut and the file writer. Type 2
 * first trades check sums with the device through AwaitLists, AwaitWorkouts and AwaitDone, whose
 * replies fill the start, stop and workout lists. Failures are reported through Fail, which clears
 * gDownloading and ends the machine, while procedure_ and line_ track the stage for the error
 * report Tick builds from any exception.
 */
#include "exchange/LegacyDownload.h"

#include <climits>
#include <cmath>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/AtomicFile.h"
#include "device/DataFile.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/SerialControl.h"
#include "device/UARTComm.h"
#include "exchange/ExchangeView.h"
#include "runstate/MainState.h"
#include "platform/Dialogs.h"
#include "platform/PathText.h"
#include "platform/Time.h"

namespace exchange {

int32_t StepStatusBarValue(int32_t done, int32_t total) {
    // A done count over the total reads as full and a zero total as 0; otherwise the share rounds
    // half to even, so 1048576 of 2097152 gives 50.
    if (done > total) return 100;
    double v = total == 0 ? 0 : std::nearbyint(static_cast<double>(done) / total * 100.0);
    // A negative or NaN share fails this test and shows as 0.
    if (!(v >= 0)) v = 0;
    if (v > 100) v = 100;
    return static_cast<int32_t>(v);
}

LegacyDownload::LegacyDownload(UARTComm& link, const clsReportStatus& status, const clsReportStatus& recordStatus,
                               ExchangeView& view, std::string dataFilePath, bool bolSuccess)
    : link_(link), status_(status), recordStatus_(recordStatus), view_(view), path_(std::move(dataFilePath)),
      success_(bolSuccess) {}

std::string LegacyDownload::strResult() const {
    std::string s = received_;
    // A text at or over the reserve comes back unchanged.
    if (s.size() < kReserve) s.append(kReserve - s.size(), ' ');
    return s;
}

int32_t LegacyDownload::NumberOfBytesDownloaded() const {
    // Halves round to even: 3 characters give 2 bytes, but a single character gives 0, which
    // EndOfAnswer reports as nothing downloaded.
    return static_cast<int32_t>(std::nearbyint(received_.size() / 2.0));
}

// This counts from the last Send, so each pause starts at its command.
bool LegacyDownload::Due(uint32_t ms) const { return platform::TicksSince(since_) >= ms; }

void LegacyDownload::Send(const std::string& hex) {
    link_.SendHexDataAsBinary(hex);
    since_ = platform::GetTickCount();
}

StepOutcome LegacyDownload::Fail(const std::string& prompt, int style, const std::string& title) {
    // Ending the machine here makes later ticks return Failed without showing the message again.
    gDownloading = false;
    step_ = Step::Ended;
    platform::MsgBox(prompt, style, title);
    return {StepState::Failed, prompt};
}

StepOutcome LegacyDownload::Tick() {
    if (step_ == Step::Ended) return {written_ ? StepState::Succeeded : StepState::Failed, ""};
    try {
        return Advance();
    } catch (const VbError& e) {
        // The report names procedure_ and line_ as they stood at the throw.
        return Fail(ErrorReport(e, procedure_, "Form frmDeviceCommunication", line_), platform::vbOKOnly, "");
    } catch (const std::exception& e) {
        return Fail(ErrorReport(ToVbError(e), procedure_, "Form frmDeviceCommunication", line_), platform::vbOKOnly,
                    "");
    }
}

StepOutcome LegacyDownload::Advance() {
    switch (step_) {
        case Step::Start:
            line_ = 10;
            // Types 0 and 5 have no record layout: nothing they send could be read back.
            if (gDeviceType < 1 || gDeviceType > 4)
                return Fail("Download failed.", platform::vbCritical, "Download");
            view_.SetProgressMax(100);
            view_.SetProgressValue(0);
            Send("59");
            step_ = Step::AskFirstStart;
            return {};

        case Step::AskFirstStart: {
            // Waiting steps return an empty outcome until the pause since the last Send has
            // passed.
            if (!Due(kReplyPauseMs)) return {};
            line_ = 20;
            firstStartReply_ = link_.ReadBinaryDataAsHex();
            // A reply that is no 3-byte value is settled once the recording starts are known.
            gFirstStart = FirstStartKnown(firstStartReply_, INT32_MAX) ? modFunc::HexToLong(firstStartReply_) : 0;
            line_ = 30;
            view_.SetStatus("Sending command...");
            // gDownloading is set only after the first-start reply has been read.
            gDownloading = true;
            Send("43");
            view_.SetStatus("Downloading data...");
            step_ = Step::AwaitAnswer;
            return {};
        }

        case Step::AwaitAnswer:
            if (!Due(kReplyPauseMs)) return {};
            // Reading begins on this same tick through the fall-through, with the silence flag
            // cleared.
            step_ = Step::Reading;
            silent_ = false;
            [[fallthrough]];

        case Step::Reading: {
            line_ = 40;
            std::string chunk = link_.ReadBinaryDataAsHex();
            if (chunk.empty()) {
                SerialControl* control = link_.comControl();
                // A pulled cable ends the answer at once: nothing more can come.
                if (control && !control->PortOpen()) return EndOfAnswer();
                // The first empty read starts the silence clock and any chunk clears it, so the
                // answer ends only after more than kSilenceMs of empty reads in a row.
                if (!silent_) {
                    silent_ = true;
                    silenceStart_ = platform::GetTickCount();
                } else if (platform::TicksSince(silenceStart_) > kSilenceMs) {
                    return EndOfAnswer();
                }
                return {};
            }
            line_ = 50;
            received_ += chunk;
            // Progress is measured against the reserve: 524288 characters show 25.
            view_.SetProgressValue(StepStatusBarValue(CharsReceived(), static_cast<int32_t>(kReserve)));
            silent_ = false;
            return {};
        }

        case Step::AwaitLists: {
            // Reads pile up every tick, and the reply is judged only once kHandshakeWaitMs has
            // passed since the last Send.
            reply_ += link_.ReadBinaryDataAsHex();
            if (!Due(kHandshakeWaitMs)) return {};
            line_ = 110;
            // A reply of exactly "00" ends the download here.
            if (reply_ == "00") return Fail("Download failed while getting data from the device.", platform::vbCritical,
                                            "Download");
            parse_.dataSize = GrowDataSize(parse_.dataSize, reply_);
            IndexReply lists = ReadIndexReply(reply_, false);
            parse_.startCount = lists.firstCount;
            parse_.stopCount = lists.secondCount;
            parse_.starts = std::move(lists.first);
            parse_.stops = std::move(lists.second);
            line_ = 120;
            // reply_ is cleared before the sum goes back, so the next step collects only the next
            // reply.
            std::string sum = IndexReplySum(reply_, lists.p);
            reply_.clear();
            Send(sum);
            step_ = Step::AwaitWorkouts;
            return {};
        }

        case Step::AwaitWorkouts: {
            reply_ += link_.ReadBinaryDataAsHex();
            if (!Due(kHandshakeWaitMs)) return {};
            line_ = 130;
            parse_.dataSize = GrowDataSize(parse_.dataSize, reply_);
            // A "00" does not fail yet: its sum is still sent, and AwaitDone fails the download
            // after the final reply.
            workoutsRefused_ = reply_ == "00";
            IndexReply workouts = ReadIndexReply(reply_, true);
            parse_.workoutStarts = std::move(workouts.first);
            parse_.workoutStops = std::move(workouts.second);
            line_ = 140;
            std::string sum = IndexReplySum(reply_, workouts.p);
            reply_.clear();
            Send(sum);
            step_ = Step::AwaitDone;
            return {};
        }

        case Step::AwaitDone:
            reply_ += link_.ReadBinaryDataAsHex();
            if (!Due(kHandshakeWaitMs)) return {};
            line_ = 150;
            // The hand-shake passes only when the workouts were not refused and the final reply is
            // exactly "43".
            if (workoutsRefused_ || reply_ != "43")
                return Fail("Download failed while getting data from the device.", platform::vbCritical, "Download");
            return AfterHandshake();

        case Step::Ended:
            break;
    }
    return {StepState::Failed, ""};
}

StepOutcome LegacyDownload::EndOfAnswer() {
    line_ = 60;
    gDownloading = false;
    // Any received character sets success_. With nothing received, only the constructor's flag
    // lets the run go on, and the byte check below then fails it.
    if (!received_.empty()) success_ = true;
    procedure_ = "BreakUpData";
    if (!success_) return Fail("Download command failed.", platform::vbCritical, "Download");
    if (NumberOfBytesDownloaded() == 0)
        return Fail("Nothing downloaded from hardware.", platform::vbExclamation, "Warning");
    platform::DoEvents();
    line_ = 70;
    if (gDeviceType == 2) {
        procedure_ = "GetDownloadedDataTamber";
        view_.ShowProcessing();
        // Type 2 sizes its data part from recordStatus_, while the other types use status_.
        GetTamberDataPart(received_, recordStatus_.AddressPointer, parse_);
        line_ = 100;
        reply_.clear();
        // The hand-shake opens with the sum of the data part.
        Send(modFunc::GetHexSum8(parse_.data));
        step_ = Step::AwaitLists;
        return {};
    }
    procedure_ = "GetDownloadedData";
    view_.ShowProcessing();
    GetDownloadedData(received_, status_.AddressPointer, parse_);
    // The trailer's starts exist only after the parse, so the first start is settled here, before
    // the cut and the writer use it.
    TakeFirstStartFromTheTrailer();
    procedure_ = "BreakUpData";
    line_ = 80;
    if (!BreakDataIntoBlocks(parse_, status_, gDeviceType, blocks_, "BreakDataIntoBlocks"))
        return Fail("Download failed.", platform::vbCritical, "Download");
    return WriteDataFile();
}

// The trailer's first recording start is on the same clock as the reply to "59": when
// that reply is garbled, the recordings count from it, so that no epoch is stamped at a
// minute that is not known. Without any start the cut refuses the download.
void LegacyDownload::TakeFirstStartFromTheTrailer() {
    // Without starts, gFirstStart keeps what AskFirstStart set.
    if (parse_.starts.empty()) return;
    const int32_t first = modFunc::HexToLong(parse_.starts[0]);
    // A well-formed reply not past the first start stays: 60 against a first start of 120 is kept,
    // while 180 or a garbled reply gives way to 120.
    if (FirstStartKnown(firstStartReply_, first)) return;
    gFirstStart = first;
    modFunc::WriteLog("The reply \"" + firstStartReply_ + "\" to 59 is no first start of this recording; the first " +
                      "recording start " + std::to_string(first) + " is taken instead");
}

StepOutcome LegacyDownload::AfterHandshake() {
    // Type 2 lists arrive only through the hand-shake, so the first start is settled after it.
    TakeFirstStartFromTheTrailer();
    procedure_ = "BreakUpData";
    line_ = 160;
    // The cut yields per block according to device type; this name only labels its error report.
    if (!BreakDataIntoBlocks(parse_, status_, gDeviceType, blocks_, "BreakDataIntoBlocksTamber"))
        return Fail("Download failed while processing data on the device.", platform::vbCritical, "Download");
    return WriteDataFile();
}

StepOutcome LegacyDownload::WriteDataFile() {
    line_ = 200;
    // The main window gets the path before the open, so it holds the path even when writing fails.
    if (MainWindowPort* main = MainWindow()) main->strDownloadedFileName = path_;
    AtomicTextFile file(path_);
    if (!file.Open())
        return Fail("ERROR 4202: Error opening file: " + platform::QuotePath(path_), platform::vbCritical, "Error");
    try {
        modFunc::WriteDataFileHeader(file, status_, parse_.starts);
        platform::DoEvents();
        modFunc::WriteDataFileEpochs(file, parse_.starts, parse_.stops, blocks_, status_);
        // Whole or not at all: until the rename an earlier data file stays as it was.
        file.Commit();
    } catch (const std::exception&) {
        // Abandon leaves any earlier data file as it was.
        file.Abandon();
        return Fail("ERROR 4203: Error writing file: " + platform::QuotePath(path_), platform::vbCritical, "Error");
    }
    // written_ makes every later Tick report Succeeded.
    written_ = true;
    step_ = Step::Ended;
    gDownloading = false;
    return {StepState::Succeeded, ""};
}

}  // namespace exchange
