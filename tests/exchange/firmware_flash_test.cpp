// The flash machine on a manual clock and a scripted monitor: every block and its echo in
// order, each state's time-out, the ends that must come before the device gets a wrong
// block, and the bar's range in each phase.
#include <gtest/gtest.h>

#include <fstream>

#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "device/FlashData.h"
#include "device/UARTComm.h"
#include "exchange/FirmwareFlash.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedMonitor.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"

using exchange::FirmwareFlash;
using Next = exchange::FirmwareFlash::Next;

namespace {

std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(modFunc::HexPairToByte(hex.substr(i, 2)));
    return out;
}

// Two sections; the second address is written in lower case and its data end in "ff".
const char* const kTwoSections = "@F000\r\n3A 4B 00 2C\r\n\r\n@ffe0\r\n01 02\r\n03 ff\r\nq\r\n";

class FirmwareFlashTest : public ::testing::Test {
protected:
    void SetUp() override {
        gShowSendProgress = false;
        link.SetComControl(&monitor);
        link.SetPort(1);
        ASSERT_TRUE(link.OpenPort());
    }
    void TearDown() override {
        gFlashData.reset();
        gFlashLineIndex = 0;
        gFlashLineCount = 0;
    }
    // Loads the text as the firmware file (not checked: the machine's own ends are tested).
    void Load(const std::string& text) {
        const std::string path = dir.str() + "/flash.txt";
        std::ofstream(path, std::ios::binary) << text;
        gFlashData = std::make_shared<cFlashData>();
        ASSERT_TRUE(gFlashData->LoadDataToMemory(path));
        gFlashLineIndex = 0;
        gFlashLineCount = gFlashData->CountLines();
        flash.Start(gFlashLineCount);
    }
    // The device answers the n-th block with answers[n] ("" answers nothing).
    void Answer(const std::vector<std::string>& answers) {
        monitor.respond = [this, answers](const std::string&) {
            if (n_ < answers.size() && !answers[n_].empty()) monitor.Answer(Bytes(answers[n_]));
            ++n_;
        };
    }
    // Reply ticks every 10 ms until something other than Wait comes (or maxMs pass).
    Next WaitFor(uint32_t maxMs) {
        for (uint32_t t = 0; t <= maxMs + 20; t += 10) {
            clock.Advance(10);
            const Next n = flash.ReplyTick();
            if (n != Next::Wait) return n;
            EXPECT_EQ(view.max, 100);  // the wait's own range
        }
        return Next::Wait;
    }
    // Work ticks and reply ticks until the machine ends.
    Next RunToEnd() {
        for (int i = 0; i < 100; ++i) {
            Next n = flash.WorkTick();
            if (n != Next::Reply) return n;
            n = WaitFor(40000);
            if (n != Next::Work) return n;
        }
        return Next::Wait;
    }
    std::vector<std::string> Sent() const {
        std::vector<std::string> out;
        for (const auto& w : monitor.writes) out.push_back(modFunc::StringToHex(w));
        return out;
    }

    movanta::test::ManualClock clock;
    movanta::test::TempDir dir;
    movanta::test::ScriptedMonitor monitor;
    movanta::test::RecordingView view;
    UARTComm link;
    FirmwareFlash flash{link, view};
    size_t n_ = 0;
};

}  // namespace

TEST_F(FirmwareFlashTest, SendsEachSectionAfterEachEchoAndEndsTwoSecondsAfterQ) {
    Load(kTwoSections);
    Answer({"4A", "F000", "0004", "0000B1", "", "FFE0", "0004", "000105", "", ""});
    EXPECT_EQ(RunToEnd(), Next::Success);
    const std::vector<std::string> expected = {"4A", "F000", "0004", "3A4B002C", "0000B1",
                                               "FFE0", "0004", "010203FF", "000105", "71"};
    EXPECT_EQ(Sent(), expected);
    EXPECT_EQ(view.statuses.front(), "Current Step: Flashing Device...");
    // The closing wait: 29 steps of 250 ms on a bar of its own.
    EXPECT_EQ(clock.pausedMs, 29u * 250u);
    EXPECT_EQ(view.max, 7000);
    EXPECT_EQ(view.value, 7000);
}

TEST_F(FirmwareFlashTest, TheSectionsPlaceIsShownOutOfTheFilesLines) {
    Load(kTwoSections);
    Answer({"4A", "F000"});
    ASSERT_EQ(flash.WorkTick(), Next::Reply);
    ASSERT_EQ(WaitFor(100), Next::Work);
    ASSERT_EQ(flash.WorkTick(), Next::Reply);
    ASSERT_EQ(WaitFor(100), Next::Work);
    ASSERT_EQ(flash.WorkTick(), Next::Reply);  // state 3: the section is gathered
    EXPECT_EQ(flash.SectionData(), "3A4B002C");
    EXPECT_EQ(flash.CheckSum(), "0000B1");
    EXPECT_EQ(view.max, 6);  // the non-empty lines
    EXPECT_EQ(gFlashLineIndex, 1);
}

TEST_F(FirmwareFlashTest, EachStateFailsOnlyAfterItsOwnTimeOut) {
    const std::vector<std::string> answers = {"4A", "F000", "0004", "0000B1"};
    const uint32_t timeouts[] = {30000, 6000, 2000, 6000};
    for (size_t answered = 0; answered < 4; ++answered) {
        SCOPED_TRACE(answered);
        monitor.writes.clear();
        n_ = 0;
        Load(kTwoSections);
        Answer(std::vector<std::string>(answers.begin(), answers.begin() + static_cast<long>(answered)));
        for (size_t i = 0; i < answered; ++i) {
            ASSERT_EQ(flash.WorkTick(), Next::Reply);
            ASSERT_EQ(WaitFor(100), Next::Work);
        }
        ASSERT_EQ(flash.WorkTick(), Next::Reply);
        clock.Advance(timeouts[answered]);
        EXPECT_EQ(flash.ReplyTick(), Next::Wait);
        clock.Advance(1);
        EXPECT_EQ(flash.ReplyTick(), Next::Failed);
        EXPECT_FALSE(flash.Problem().empty());
    }
}

TEST_F(FirmwareFlashTest, WrongOrLongerEchoesAndAnAnsweredSumFail) {
    struct Case {
        const char* name;
        std::vector<std::string> answers;
        size_t sentBeforeFailure;
    } cases[] = {
        {"attention echo of another byte", {"4B"}, 1},
        {"address echo of another address", {"4A", "F001"}, 2},
        {"address echo with a byte more", {"4A", "F00000"}, 2},
        {"count echo short", {"4A", "F000", "00"}, 3},
        {"wrong sum", {"4A", "F000", "0004", "0000B2"}, 4},
        {"the device answers the sum", {"4A", "F000", "0004", "0000B1", "00"}, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.writes.clear();
        n_ = 0;
        Load(kTwoSections);
        Answer(c.answers);
        EXPECT_EQ(RunToEnd(), Next::Failed);
        EXPECT_EQ(Sent().size(), c.sentBeforeFailure);
    }
}

TEST_F(FirmwareFlashTest, NoFurtherAddressEndsBeforeTheDeviceGetsDataAsAnAddress) {
    struct Case {
        const char* name;
        const char* file;
    } cases[] = {
        {"section neither followed by an address nor ended by q", "@F000\r\n3A 4B 00 2C\r\n"},
        {"an address line without an address", "@F000\r\n3A 4B 00 2C\r\n@F\r\n01\r\nq\r\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        monitor.writes.clear();
        n_ = 0;
        Load(c.file);
        Answer({"4A", "F000", "0004", "0000B1", ""});
        const uint32_t before = clock.Tick();
        EXPECT_EQ(RunToEnd(), Next::Failed);
        // The fifth block was the sum; nothing followed it.
        EXPECT_EQ(Sent().size(), 5u);
        EXPECT_LT(clock.Tick() - before, 1000u);
    }
}

TEST_F(FirmwareFlashTest, TheEndLineEndsTheFlashingSectionsAfterItAreNotSent) {
    Load("@F000\r\n3A\r\nq\r\n@1000\r\n02\r\n");
    Answer({"4A", "F000", "0001", "00003A", "", ""});
    EXPECT_EQ(RunToEnd(), Next::Success);
    EXPECT_EQ(Sent().back(), "71");
    EXPECT_EQ(Sent().size(), 6u);
}
