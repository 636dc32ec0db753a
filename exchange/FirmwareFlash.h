#pragma once
// Sends a loaded firmware file (gFlashData) to the monitor section by section. Two of the
// window's timers drive it: the work tick sends the current state's block and arms the
// reply check; the reply tick collects the reply, compares it whole with the expected one
// and says what comes next.
//
//   state  sends                          expects              time-out (ms)
//   1      "4A"                           "4A"                 30000
//   2      the section's address          the same             6000
//   3      the section's byte count (2)   the same             2000
//   4      the section's bytes            their 3-byte sum     6000
//   5      that sum                       nothing at all       1000   then 2, or 6 after the last
//   6      "71"                           never matched        2000   its time-out is success
//
// Each phase of the progress bar has a range of its own: the wait of a state runs from 0
// to 100 by time, the section's place in the file is shown out of the file's lines, the
// send of a section's bytes out of its hex text (by the link) and the closing wait out
// of 7000.
#include <cstdint>
#include <string>

class UARTComm;

namespace exchange {

class ExchangeView;

class FirmwareFlash {
public:
    enum class Next {
        Wait,     // keep the reply check on
        Reply,    // work tick done: reply check on
        Work,     // reply matched: work tick on for the next state
        Success,  // "Your firmware has been updated"
        Failed,   // "Flash unsuccessful. Aborting."
    };
    static constexpr uint32_t kAttentionTimeoutMs = 30000;
    static constexpr uint32_t kAddressTimeoutMs = 6000;
    static constexpr uint32_t kCountTimeoutMs = 2000;
    static constexpr uint32_t kDataTimeoutMs = 6000;
    static constexpr uint32_t kSumTimeoutMs = 1000;
    static constexpr uint32_t kEndTimeoutMs = 2000;
    static constexpr int32_t kClosingBarMax = 7000;
    static constexpr int32_t kClosingBarStep = 250;
    // Never equal to the hex text of a reply.
    static constexpr const char* kNoReply = "WAIT_FOR_REVISION_CODE";

    FirmwareFlash(UARTComm& link, ExchangeView& view) : link_(link), view_(view) {}

    // State 1 at the next work tick, over the lineCount lines of gFlashData.
    void Start(int32_t lineCount);
    // One work tick: sends the state's block. Failed when there is no next section to
    // send (the device gets nothing).
    Next WorkTick();
    // One reply tick.
    Next ReplyTick();

    int32_t State() const { return state_; }
    const std::string& Reply() const { return reply_; }
    const std::string& SectionData() const { return sectionData_; }
    const std::string& CheckSum() const { return checkSum_; }
    // Why the flash failed, for the log ("" while it runs).
    const std::string& Problem() const { return problem_; }

    // The current section's bytes as hex text without blanks; moves gFlashLineIndex to the
    // line after the section's address line and notes whether the section is the last.
    std::string GetCurrentSectionData();

private:
    void Arm(const std::string& expected, uint32_t timeoutMs);
    Next Fail(const std::string& problem);
    void ClosingProgress();

    UARTComm& link_;
    ExchangeView& view_;
    int32_t state_ = 0;
    int32_t lineCount_ = 0;
    bool lastSection_ = false;
    std::string reply_;
    std::string expected_;
    std::string sectionData_;
    std::string sectionLength_;
    std::string checkSum_;
    std::string problem_;
    uint32_t startTick_ = 0;
    uint32_t elapsed_ = 0;
    uint32_t timeoutMs_ = 0;
};

}  // namespace exchange
