#include "exchange/BulkDownload.h"

#include <algorithm>
#include <utility>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Log.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/SerialControl.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "platform/Dialogs.h"
#include "platform/Time.h"

std::string gDownloadString;

namespace exchange {

const BulkFamily kWexaFamily{"tmrDownloadWexa_Timer", 20, false, true, false};
const BulkFamily kTamberFamily{"tmrDownloadTamber_Timer", 8, true, false, true};

const BulkFamily* BulkFamilyFor(int32_t deviceType, int32_t release) {
    if ((release >= 3 && deviceType == 1) || deviceType == 4 || deviceType == 3) return &kWexaFamily;
    if (release >= 5 && deviceType == 2) return &kTamberFamily;
    return nullptr;
}

namespace {

constexpr char kForm[] = "Form frmDeviceCommunication";

// Characters [at, at + n) of a text, as far as it reaches.
std::string Mid(const std::string& s, size_t at, size_t n) { return at < s.size() ? s.substr(at, n) : ""; }

std::string Last(const std::string& s, size_t n) { return s.size() > n ? s.substr(s.size() - n) : s; }

}  // namespace

size_t ListReplyLength(const std::string& hex) {
    if (hex.size() < 6) return 0;
    const size_t starts = static_cast<size_t>(modFunc::HexToLong(hex.substr(2, 4)));
    const size_t stopCount = 6 + 6 * starts;
    if (hex.size() < stopCount + 4) return 0;
    const size_t stops = static_cast<size_t>(modFunc::HexToLong(hex.substr(stopCount, 4)));
    return stopCount + 4 + 6 * stops + 8;
}

bool ListReplyHolds(const std::string& hex) {
    const size_t n = ListReplyLength(hex);
    if (n == 0 || hex.size() != n) return false;
    const size_t tail = n - 8;
    return modFunc::GetHexSum8(std::string_view(hex).substr(2, tail - 2)) == hex.substr(tail);
}

BulkDownload::BulkDownload(const BulkFamily& family, UARTComm& link, const clsReportStatus& status, Hooks hooks)
    : family_(family), link_(link), status_(status), hooks_(std::move(hooks)) {}

BulkDownload::~BulkDownload() {
    // A machine dropped while it reads (the window unloaded) leaves the receive log on.
    if (end_ == BulkEnd::None && step_ >= 2) gDownloading = false;
}

void BulkDownload::Restart() {
    phase_ = Phase::Flush;
    step_ = 1;
    attempts_ = 1;
    success_ = false;
    end_ = BulkEnd::None;
    outcome_ = StepOutcome{};
    file_ = DataFileWrite{};
}

StepOutcome BulkDownload::Tick() {
    if (end_ != BulkEnd::None) return outcome_;
    try {
        RunPhase();
        if (end_ == BulkEnd::None) AttemptCheck();
    } catch (const VbError& e) {
        return Finish(BulkEnd::Error, ErrorReport(e, family_.timerName, kForm, line_));
    } catch (const std::exception& e) {
        return Finish(BulkEnd::Error, ErrorReport(ToVbError(e), family_.timerName, kForm, line_));
    }
    return outcome_;
}

int BulkDownload::TickIntervalMs() const {
    if (phase_ == Phase::Reading) return ReadingTickMs();
    if (phase_ == Phase::Abandoning) return kStreamTickMs;
    if (phase_ == Phase::WaitReply1 || phase_ == Phase::WaitReply2 || phase_ == Phase::WaitReply3) {
        // A reply is judged only once its pause is over: the machine sleeps through it and
        // wakes at its end, when a pulled cable is noticed as well. Every wake-up of a
        // download costs the processor as much as the work it does.
        const uint32_t waited = platform::TicksSince(replyStart_);
        const uint32_t left = waited < kReplyWaitMs ? kReplyWaitMs - waited : 0;
        return static_cast<int>(std::max<uint32_t>(left, 10));
    }
    return 10;
}

// The streaming tick alone would notice the end of a recording up to a tick after its last
// byte: on a fast line that is a twentieth of the download's time. Once what is left of a
// flowing recording would take the line less than a tick, the machine wakes when it should
// all be in, one of the serial reader's gathering pauses later. A line that has stopped
// flowing is looked at on the streaming tick.
int BulkDownload::ReadingTickMs() const {
    SerialControl* control = link_.comControl();
    CommSettings settings;
    if (!flowing_ || !control || !ParseCommSettings(control->Settings(), settings) || settings.baud <= 0)
        return kStreamTickMs;
    const size_t have = std::min(buffer_.size(), expected_);
    const long long bytes = static_cast<long long>((expected_ - have + 1) / 2) + TtySerialControl::kGatherBytes;
    const long long ms = bytes * 10 * 1000 / settings.baud + 10;
    return static_cast<int>(std::clamp<long long>(ms, 10, kStreamTickMs));
}

void BulkDownload::RunPhase() {
    switch (phase_) {
        case Phase::Flush: Flush(); break;
        case Phase::StartRead: StartRead(); break;
        case Phase::Reading: Read(); break;
        case Phase::Abandoning: Abandon(); break;
        case Phase::Complete: CompleteRead(); break;
        case Phase::SendSum: SendSum(); break;
        case Phase::WaitReply1: WaitReply(1); break;
        case Phase::WaitReply2: WaitReply(2); break;
        case Phase::WaitReply3: WaitReply(3); break;
        case Phase::SaveFile: SaveFile(); break;
        case Phase::Ended: break;
    }
}

void BulkDownload::Flush() {
    line_ = 10;
    attempts_ = 1;
    Status("Downloading...");
    buffer_.clear();
    dataBytes_ = std::max<int32_t>(status_.AddressPointer, 0);
    expected_ = 2 * static_cast<size_t>(dataBytes_) + family_.trailerDigits;
    line_ = 20;
    // The heart-rate family discards quietly: what waits may be a stale recording.
    if (family_.logFlushedInput) {
        link_.ReadBinaryDataAsHex();
        gDownloading = true;
    } else {
        gDownloading = true;
        link_.ReadBufferData(chunk_);
    }
    Progress(static_cast<long>(expected_), 0);
    step_ = 2;
    phase_ = Phase::StartRead;
}

void BulkDownload::StartRead() {
    line_ = 30;
    buffer_.clear();
    buffer_.reserve(expected_);
    ClosePort();
    link_.SetInBufferSize(kInBufferSize);
    gDownloading = true;
    Progress(static_cast<long>(expected_), 0);
    lastData_ = platform::GetTickCount();
    flowing_ = false;
    line_ = 40;
    link_.SendHexDataAsBinary("43");
    phase_ = Phase::Reading;
    if (LineGone()) LoseLine();
}

void BulkDownload::Read() {
    line_ = 50;
    flowing_ = link_.ReadBufferData(chunk_);
    if (flowing_) {
        modFunc::AppendHex(buffer_, chunk_);
        Progress(static_cast<long>(expected_), static_cast<long>(std::min(buffer_.size(), expected_)));
        lastData_ = platform::GetTickCount();
        if (buffer_.size() >= expected_) {
            if (family_.handshake) {
                gDownloading = false;
                step_ = 3;
                phase_ = Phase::SendSum;
            } else {
                ClosePort();
                gDownloading = false;
                step_ = 3;
                phase_ = Phase::Complete;
            }
        }
        return;
    }
    if (LineGone()) return LoseLine();
    if (platform::TicksSince(lastData_) > kIdleLimitMs) ShortRead();
}

void BulkDownload::ShortRead() {
    line_ = 60;
    if (!family_.abandonShortRead) {
        ++attempts_;  // the next tick reads again, the receive log still off
        phase_ = Phase::StartRead;
        return;
    }
    // Tells the device to stop sending, then lets whatever is still coming drain away.
    link_.SendHexDataAsBinary("FFFFFFFF");
    replyStart_ = platform::GetTickCount();
    phase_ = Phase::Abandoning;
}

void BulkDownload::Abandon() {
    line_ = 70;
    link_.ReadBufferData(chunk_);
    if (platform::TicksSince(replyStart_) < kReplyWaitMs) {
        if (LineGone()) LoseLine();
        return;
    }
    gDownloading = false;
    ++attempts_;
    phase_ = Phase::StartRead;
}

void BulkDownload::CompleteRead() {
    line_ = 80;
    modFunc::WriteLog("last 20 characters of download string: " + Last(buffer_, 20));
    gDownloading = false;
    Accept();
}

void BulkDownload::Accept() {
    success_ = true;
    // The whole recording's text is handed over, not copied: nothing reads the receive
    // buffer once the download is accepted.
    gDownloadString = std::move(buffer_);
    buffer_.clear();
    step_ = 4;
    phase_ = Phase::SaveFile;
}

void BulkDownload::SendSum() {
    line_ = 90;
    modFunc::WriteLog("Received Data");
    gDownloading = false;
    workoutStarts_.clear();
    workoutStops_.clear();
    SendAndAwaitReply(modFunc::GetHexSum8(std::string_view(buffer_).substr(0, 2 * static_cast<size_t>(dataBytes_))),
                      Phase::WaitReply1);
}

void BulkDownload::SendAndAwaitReply(const std::string& hex, Phase wait) {
    link_.SendHexDataAsBinary(hex);
    reply_.clear();
    replyStart_ = platform::GetTickCount();
    phase_ = wait;
    // A line gone once the step is sent (a pulled cable: the send could not open the port
    // again) ends the download now, not after a pause for a reply that cannot come; so
    // also when the cable went after the reply this step answers was in.
    if (LineGone()) LoseLine();
}

void BulkDownload::WaitReply(int which) {
    line_ = 100 + which;
    reply_ += link_.ReadBinaryDataAsHex();
    // The device was built against a pause of 2 s before each reply is read, however early
    // it is complete: the reply is judged only then.
    if (platform::TicksSince(replyStart_) < kReplyWaitMs) {
        if (LineGone()) LoseLine();
        return;
    }
    // A silent device, a refusal ("00") or anything but "43" at the end.
    if (reply_.empty() || reply_ == "00" || (which == 3 && reply_ != "43")) {
        if (LineGone()) return LoseLine();
        return (void)Finish(BulkEnd::Refused, kProcessingError);
    }
    // One wrong byte in a start would place the recording or a workout at a wrong
    // minute, and the echo of an intact tail would let the device erase the true one: a
    // reply that does not hold is never echoed. A recording's data cannot be placed
    // without its first start.
    if (which != 3) {
        const bool holds = ListReplyHolds(reply_) &&
                           (which != 1 || dataBytes_ == 0 || modFunc::HexToLong(Mid(reply_, 2, 4)) >= 1);
        if (!holds) {
            if (LineGone()) return LoseLine();
            modFunc::WriteLog("Hand-shake reply " + std::to_string(which) +
                              " does not hold its layout and its tail, the download is refused: " + reply_);
            return (void)Finish(BulkEnd::Refused, kProcessingError);
        }
    }
    if (which == 1) {
        TakeReply1();
    } else if (which == 2) {
        TakeReply2();
    } else {
        Accept();
    }
}

void BulkDownload::TakeReply1() {
    line_ = 110;
    // Bytes 3 to 5: the first recording start. Three bytes do not fit 16 bits; kept whole.
    firstStart_ = modFunc::HexToLong(Mid(reply_, 6, 6));
    SendAndAwaitReply(Last(reply_, 8), Phase::WaitReply2);
}

void BulkDownload::TakeReply2() {
    line_ = 120;
    const int32_t starts = modFunc::HexToLong(Mid(reply_, 2, 4));
    size_t p = 6;
    if (starts >= 1) {
        for (int32_t k = 0; k < starts; ++k, p += 6) workoutStarts_.push_back(Mid(reply_, p, 6));
        const int32_t stops = modFunc::HexToLong(Mid(reply_, p, 4));
        p += 4;
        if (stops > 0 && reply_.size() >= p + 1 + 6 * static_cast<size_t>(stops))
            for (int32_t k = 0; k < stops; ++k, p += 6) workoutStops_.push_back(Mid(reply_, p, 6));
    }
    SendAndAwaitReply(Last(reply_, 8), Phase::WaitReply3);
}

void BulkDownload::SaveFile() {
    line_ = 130;
    file_ = hooks_.save ? hooks_.save(gDownloadString, status_, firstStart_)
                        : SaveToDatFile(gDownloadString, status_, firstStart_);
    if (!file_.written) {
        // Nothing is uploaded and the device is not reset: it keeps its recording.
        success_ = false;
        Finish(BulkEnd::FileNotWritten, file_.message, platform::vbCritical, "Error");
        return;
    }
    Finish(BulkEnd::Downloaded);
}

void BulkDownload::AttemptCheck() {
    if (attempts_ <= 3) return;
    line_ = 140;
    int answer = platform::MsgBox(kAttemptsQuestion, platform::vbYesNo + platform::vbExclamation);
    if (answer == platform::vbYes) {
        attempts_ = 1;
        step_ = 1;
        phase_ = Phase::Flush;
        return;
    }
    success_ = false;
    Finish(BulkEnd::GaveUp);
}

bool BulkDownload::LineGone() const {
    SerialControl* control = link_.comControl();
    return !control || !control->PortOpen();
}

void BulkDownload::ClosePort() {
    // A send of a short text opens the port without the link owning it: close the
    // control itself too, as the input buffer can only be set on a closed port.
    link_.ClosePort();
    if (SerialControl* control = link_.comControl()) {
        try {
            if (control->PortOpen()) control->SetPortOpen(false);
        } catch (const VbError&) {
        }
    }
}

void BulkDownload::Status(const std::string& text) {
    if (hooks_.status) hooks_.status(text);
}

void BulkDownload::Progress(long max, long value) {
    if (hooks_.progress) hooks_.progress(max, value);
}

void BulkDownload::LoseLine() { Finish(BulkEnd::LineLost, kLineLost, platform::vbCritical, "Error"); }

StepOutcome BulkDownload::Finish(BulkEnd end, std::string message, int style, std::string title) {
    end_ = end;
    phase_ = Phase::Ended;
    gDownloading = false;
    if (end != BulkEnd::Downloaded) ClosePort();
    outcome_.state = end == BulkEnd::Downloaded ? StepState::Succeeded : StepState::Failed;
    if (!message.empty()) platform::MsgBox(message, style, title);
    outcome_.message = std::move(message);
    return outcome_;
}

}  // namespace exchange
