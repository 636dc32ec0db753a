// Reading a legacy download's trailer and hand-shake replies and cutting its data part.
#include <gtest/gtest.h>

#include <memory>

#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "exchange/LegacyBlocks.h"
#include "tests/exchange/ExchangeTestBase.h"

using namespace exchange;

namespace {

// Builds a mode word from the three flags; the heart flag stays off unless it is asked for.
std::shared_ptr<clsModeWord> Mode(bool activity, bool steps, bool heart = false) {
    auto m = std::make_shared<clsModeWord>();
    m->ActivityMode = activity;
    m->PedometerMode = steps;
    m->HeartRate = heart;
    return m;
}

// The cases pass 32 as AddressPointer, the same byte count they hand to GetDownloadedData, and
// ReferenceEpoch in seconds.
clsReportStatus Status(int32_t n, int32_t epoch, std::shared_ptr<clsModeWord> mode) {
    clsReportStatus s;
    s.AddressPointer = n;
    s.ReferenceEpoch = epoch;
    s.ModeWord = std::move(mode);
    return s;
}

// n data bytes 00 01 02 ... as hex.
std::string Data(int n) {
    std::string s;
    for (int i = 0; i < n; ++i) s += modFunc::ByteToHex(static_cast<uint8_t>(i));
    return s;
}

class LegacyBlocksTest : public movanta::test::ExchangeTest {};

}  // namespace

TEST_F(LegacyBlocksTest, TrailerOfTypes134IsCutIntoRecordings) {
    // This is 32 data bytes, then a count of 1 and a 3-byte start of 0x10 (16 s), then a count of
    // 1 and a stop of 0x30 (48 s): a 32 s recording. At epoch 4 that is 8 epochs, which fill all
    // 32 bytes at 4 bytes each or the first 16 at 2 bytes each.
    const std::string oneRecording = Data(32) + "0001" "000010" "0001" "000030";
    struct Case {
        const char* name;
        std::string received;
        int32_t epoch;
        bool steps;
        // In the two-recording case, 0x10 to 0x18 and 0x20 to 0x28 are each 2 epochs of 4 bytes,
        // so the blocks are bytes 0 to 7 and bytes 8 to 15.
        std::vector<std::string> blocks;
        // dataSize stays at the 32 bytes held unless the recordings ask for more. Epoch 2 gives 16
        // epochs of 4 bytes, which is 64. Epoch 0 over 0x10 to 0x11 gives 30 epochs of 2 bytes,
        // which is 60. The blocks are still held to the 32 bytes there are.
        int64_t dataSize;
    } cases[] = {
        {"activity and steps: 8 epochs of 4 bytes", oneRecording, 4, true, {Data(32)}, 32},
        {"activity only: 8 epochs of 2 bytes", oneRecording, 4, false, {Data(16)}, 32},
        {"epoch 2: asks for more than the data part holds", oneRecording, 2, true, {Data(32)}, 64},
        {"epoch 0 counts as 0.0333 s: 1 s is 30 epochs",
         Data(32) + "0001" "000010" "0001" "000011", 0, false, {Data(32)}, 60},
        {"two recordings back to back", Data(32) + "0002" "000010" "000020" "0002" "000018" "000028", 4, true,
         {Data(8), Data(16).substr(16)}, 32},
        {"a stop equal to its start gives an empty block", Data(32) + "0001" "000010" "0001" "000010", 4, true,
         {""}, 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        clsReportStatus status = Status(32, c.epoch, Mode(true, c.steps));
        LegacyParse parse;
        GetDownloadedData(c.received, 32, parse);
        EXPECT_EQ(parse.data, Data(32));
        std::vector<std::string> blocks;
        // The procedure name passed last is the one the error text names, as the stop-before-start
        // case shows.
        ASSERT_TRUE(BreakDataIntoBlocks(parse, status, 1, blocks, "BreakDataIntoBlocks"));
        EXPECT_EQ(blocks, c.blocks);
        EXPECT_EQ(parse.dataSize, c.dataSize);
        // Every good trailer gives equal start and stop counts.
        EXPECT_EQ(parse.startCount, parse.stopCount);
    }
    // No good trailer raises a dialog.
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(LegacyBlocksTest, BadTrailersAreRefusedWithTheirMessage) {
    struct Case {
        const char* name;
        std::string received;
        std::string message;
    } cases[] = {
        {"counts that differ", Data(32) + "0002" "000010" "000020" "0001" "000030",
         "ERROR 1202: Start Time Index value is not equal to Stop Time Index value."},
        {"no trailer at all", Data(32), "ERROR 1201: Invalid data size, Start Time Index value or Stop Time Index value."},
        {"a short answer", Data(20), "ERROR 1201: Invalid data size, Start Time Index value or Stop Time Index value."},
        {"a stop before its start", Data(32) + "0001" "000030" "0001" "000010",
         "Error 5 (Invalid procedure call or argument (recording 0 stops before it starts)) in procedure "
         "BreakDataIntoBlocks of Form frmDeviceCommunication Line: 40"},
        {"a count whose list never came", Data(32) + "0005" "000010",
         "ERROR 1201: Invalid data size, Start Time Index value or Stop Time Index value."},
    };
    // Fewer than 32 data bytes, a missing trailer, and a count of 5 with a single entry all give
    // ERROR 1201; only unequal counts give ERROR 1202.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        clsReportStatus status = Status(32, 4, Mode(true, true));
        LegacyParse parse;
        GetDownloadedData(c.received, 32, parse);
        // The stale entry shows that a refusal empties the blocks.
        std::vector<std::string> blocks{"stale"};
        EXPECT_FALSE(BreakDataIntoBlocks(parse, status, 1, blocks, "BreakDataIntoBlocks"));
        EXPECT_TRUE(blocks.empty());
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, c.message);
    }
}

// For types 1, 3 and 4 the cases fit 2 bytes for each of activity and steps. Type 2 also counts
// the heart flag and reaches 10 with all three flags on.
TEST_F(LegacyBlocksTest, BytesPerEpochFollowTheModes) {
    EXPECT_EQ(LegacyBytesPerEpoch(1, *Mode(true, true)), 4);
    EXPECT_EQ(LegacyBytesPerEpoch(3, *Mode(true, false)), 2);
    EXPECT_EQ(LegacyBytesPerEpoch(4, *Mode(false, true)), 2);
    EXPECT_EQ(LegacyBytesPerEpoch(2, *Mode(true, true, true)), 10);
    EXPECT_EQ(LegacyBytesPerEpoch(2, *Mode(true, true, false)), 8);
    EXPECT_EQ(LegacyBytesPerEpoch(2, *Mode(true, false, true)), 8);
    EXPECT_EQ(LegacyBytesPerEpoch(2, *Mode(false, true, true)), 6);
}

TEST_F(LegacyBlocksTest, HandshakeRepliesAreReadByDigitPositions) {
    // 01, 00 01, 00 0E 10, 00 01, 00 1C 20, then the tail 00 00 00 5C.
    const std::string reply1 = "01" "0001" "000E10" "0001" "001C20" "0000005C";
    IndexReply lists = ReadIndexReply(reply1, false);
    EXPECT_EQ(lists.firstCount, 1);
    EXPECT_EQ(lists.first, std::vector<std::string>{"000E10"});
    EXPECT_EQ(lists.secondCount, 1);
    EXPECT_EQ(lists.second, std::vector<std::string>{"001C20"});
    // 23 is the tail's first digit, counted from 1, after the 22 digits of the status byte, the
    // counts and the lists.
    EXPECT_EQ(lists.p, 23u);
    // The sum covers digits 3 to 23: the counts and lists and the tail's first digit.
    EXPECT_EQ(IndexReplySum(reply1, lists.p), "0000005C");

    IndexReply none = ReadIndexReply("01" "0000" "0000" "12345678", true);
    EXPECT_TRUE(none.first.empty());
    EXPECT_TRUE(none.second.empty());
    // With both counts zero, p stops at 7 and the sum comes out all zero.
    EXPECT_EQ(none.p, 7u);
    EXPECT_EQ(IndexReplySum("01" "0000" "0000" "12345678", none.p), "00000000");

    // With the flag true, both lists are still read: two entries, then one.
    IndexReply workouts = ReadIndexReply("01" "0002" "000100" "000200" "0001" "000150" "00000000", true);
    EXPECT_EQ(workouts.first, (std::vector<std::string>{"000100", "000200"}));
    EXPECT_EQ(workouts.second, std::vector<std::string>{"000150"});

    // A stop list longer than the reply holds stays empty; silence reads as nothing.
    IndexReply shortStops = ReadIndexReply("01" "0001" "000E10" "0003" "001C20", false);
    // The count is kept as read even though its list is not filled.
    EXPECT_EQ(shortStops.secondCount, 3);
    EXPECT_TRUE(shortStops.second.empty());
    IndexReply silent = ReadIndexReply("", false);
    // An empty reply reads as zero counts and an all-zero sum.
    EXPECT_EQ(silent.firstCount, 0);
    EXPECT_EQ(IndexReplySum("", silent.p), "00000000");
}
