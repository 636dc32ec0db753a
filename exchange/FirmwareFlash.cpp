/*
 * Sends the firmware file held in gFlashData to the monitor over the UART link as a state machine.
 * WorkTick sends the current state's block and arms expected_ with a time-out. ReplyTick then
 * gathers the hex replies until they equal expected_ and moves state_ on, or ends the flash at the
 * time-out. gFlashLineIndex is shared with modFunc::FindNextAddressLine and GetCurrentSectionData
 * as they walk the address and data lines. Start must come before the first work tick.
 */
#include "exchange/FirmwareFlash.h"

#include <algorithm>
#include <cctype>

#include "device/DeviceState.h"
#include "device/FlashData.h"
#include "device/UARTComm.h"
#include "exchange/ExchangeView.h"
#include "exchange/InitExchange.h"
#include "platform/Time.h"

namespace exchange {

namespace {

std::string TrimBlanks(const std::string& s) {
    size_t b = 0, e = s.size();
    while (b < e && s[b] == ' ') ++b;
    while (e > b && s[e - 1] == ' ') --e;
    return s.substr(b, e - b);
}

std::string Upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

// Without loaded flash data every line reads as empty, and state 2 then fails on its address
// check.
std::string LineAt(int32_t index) { return gFlashData ? gFlashData->GetLineByIndex(index) : std::string(); }

}  // namespace

// gFlashLineIndex is left as it is; state 1 makes the next work tick send the attention byte
// first.
void FirmwareFlash::Start(int32_t lineCount) {
    state_ = 1;
    lineCount_ = lineCount;
    lastSection_ = false;
    reply_.clear();
    expected_.clear();
    sectionData_.clear();
    sectionLength_.clear();
    checkSum_.clear();
    problem_.clear();
    elapsed_ = 0;
    timeoutMs_ = 0;
}

void FirmwareFlash::Arm(const std::string& expected, uint32_t timeoutMs) {
    expected_ = expected;
    timeoutMs_ = timeoutMs;
}

FirmwareFlash::Next FirmwareFlash::Fail(const std::string& problem) {
    problem_ = problem;
    state_ = 0;
    return Next::Failed;
}

// Moves gFlashLineIndex past the address line, then joins the data lines up to the next "@" line
// or the "q" marker, skipping empty lines. Lines "@1000", "AA BB", "CC", "@2000" give "AABBCC".
// The bar shows the address line's place before the increment.
std::string FirmwareFlash::GetCurrentSectionData() {
    view_.SetProgressMax(lineCount_);
    view_.SetProgressValue(gFlashLineIndex);
    ++gFlashLineIndex;
    std::string data;
    for (int32_t i = gFlashLineIndex; i < lineCount_; ++i) {
        const std::string line = LineAt(i);
        if (line.empty()) continue;
        if (line[0] == '@') break;
        if (line[0] == 'q') {
            // Only the "q" marker sets lastSection_. Running past lineCount_ without one leaves it
            // false, so the sum step leads back to state 2.
            lastSection_ = true;
            break;
        }
        data += line;
    }
    // Blanks inside a line are dropped so the byte count and sum below see pure hex digits.
    data.erase(std::remove(data.begin(), data.end(), ' '), data.end());
    return data;
}

FirmwareFlash::Next FirmwareFlash::WorkTick() {
    // Each work tick resets the bar to 0 before the state's own range applies.
    view_.SetProgressValue(0);
    switch (state_) {
        case 1:
            view_.SetStatus("Current Step: Flashing Device...");
            Arm("4A", kAttentionTimeoutMs);
            link_.SendHexDataAsBinary(expected_);
            break;
        case 2: {
            modFunc::FindNextAddressLine();
            const std::string line = LineAt(gFlashLineIndex);
            // Without a further address line the search stays on the section's data: that
            // line must never reach the device as an address.
            if (line.empty() || line[0] != '@') return Fail("no address line follows the section");
            // At least two characters must follow "@"; "@f000 " becomes "F000" after trimming and
            // upper-casing.
            if (line.size() <= 2) return Fail("an address line without an address");
            // The device echoes the bytes, which read back as upper-case hex.
            Arm(Upper(TrimBlanks(line.substr(1))), kAddressTimeoutMs);
            link_.SendHexDataAsBinary(expected_);
            break;
        }
        case 3:
            sectionData_ = GetCurrentSectionData();
            // The count is both sent and expected back as the echo; the sum is kept as state 4's
            // expected reply and state 5's block.
            sectionLength_ = modFunc::GetHexByteCount(sectionData_);
            checkSum_ = modFunc::GetHexSum6(sectionData_);
            Arm(sectionLength_, kCountTimeoutMs);
            link_.SendHexDataAsBinary(sectionLength_);
            break;
        case 4:
            Arm(checkSum_, kDataTimeoutMs);
            // Set only around the long data send, so the link drives the bar during this one send.
            gShowSendProgress = true;
            link_.SendHexDataAsBinary(sectionData_);
            gShowSendProgress = false;
            view_.SetProgressMax(lineCount_);
            break;
        case 5:
            // Expecting "" means the first reply tick that reads nothing advances. Any byte
            // received makes a match impossible, and the time-out then fails the flash.
            Arm("", kSumTimeoutMs);
            link_.SendHexDataAsBinary(checkSum_);
            break;
        case 6:
            // kNoReply never equals a hex reply, so state 6 always ends by its time-out, which
            // ReplyTick counts as success.
            Arm(kNoReply, kEndTimeoutMs);
            link_.SendHexDataAsBinary("71");
            break;
        // State 0, before Start or after an end, sends nothing.
        default: return Fail("the flash was not started");
    }
    reply_.clear();
    elapsed_ = 0;
    startTick_ = platform::GetTickCount();
    return Next::Reply;
}

FirmwareFlash::Next FirmwareFlash::ReplyTick() {
    elapsed_ = platform::TicksSince(startTick_);
    view_.SetProgressMax(100);
    // During the wait the bar shows the elapsed time against the armed time-out on a 0..100 scale.
    view_.SetProgressValue(InitExchange::BarValue(elapsed_, timeoutMs_));
    // Replies collect across ticks, so a reply split over several reads matches once it is whole;
    // a reply that overshoots never matches and runs into the time-out.
    reply_ += link_.ReadBinaryDataAsHex();
    if (reply_ == expected_) {
        view_.SetProgressValue(view_.ProgressMax());
        if (state_ == 5) {
            // After a section's sum the flash goes back to state 2 for the next address, or to
            // state 6 after the "q" section; the flag is cleared for the next run.
            state_ = lastSection_ ? 6 : 2;
            lastSection_ = false;
        } else {
            ++state_;
        }
        return Next::Work;
    }
    if (elapsed_ > timeoutMs_) {
        if (state_ == 6) {
            state_ = 0;
            ClosingProgress();
            return Next::Success;
        }
        static const char* const kWhat[] = {"", "the attention echo", "the address echo", "the byte count echo",
                                            "the section's sum", "silence after the sum"};
        // States 1..5 pick their own wording: state 3 after 2000 ms with "00" read gives: no the
        // byte count echo within 2000 ms (received "00").
        return Fail(std::string("no ") + kWhat[state_ >= 1 && state_ <= 5 ? state_ : 0] + " within " +
                    std::to_string(timeoutMs_) + " ms (received \"" + reply_ + "\")");
    }
    return Next::Wait;
}

// The monitor restarts on its new firmware meanwhile.
void FirmwareFlash::ClosingProgress() {
    // The bar steps from 0 to 7000 by 250 over 29 values, sleeping kClosingBarStep each time and
    // pumping events so the window keeps repainting.
    view_.SetProgressMax(kClosingBarMax);
    for (int32_t v = 0; v <= kClosingBarMax; v += kClosingBarStep) {
        view_.SetProgressValue(v);
        platform::Sleep(kClosingBarStep);
        platform::DoEvents();
    }
}

}  // namespace exchange
