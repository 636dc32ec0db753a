// The legacy download machine on a manual clock against a scripted monitor: its waits,
// the end of the answer after 10 s of silence, the type-2 hand-shake, and every failure
// ending with its message and nothing written.
#include <gtest/gtest.h>

#include <memory>

#include "common/HexCodec.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/LegacyDownload.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedMonitor.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ManualClock.h"

using namespace exchange;
using movanta::test::ScriptedMonitor;

namespace {

// Turns hex pairs into raw bytes for the monitor; a lone trailing digit is dropped.
std::string Bytes(const std::string& hex) {
    std::string out;
    for (size_t i = 0; i + 1 < hex.size(); i += 2) out += static_cast<char>(modFunc::HexPairToByte(hex.substr(i, 2)));
    return out;
}

std::string Data(int n, int seed = 0) {
    std::string s;
    // Each byte is i times 7 plus the seed, kept to 8 bits, so seed 0 begins 00 07 0E 15 and
    // different seeds give different data.
    for (int i = 0; i < n; ++i) s += modFunc::ByteToHex(static_cast<uint8_t>((i * 7 + seed) & 0xFF));
    return s;
}

class LegacyMachineTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        // Points the SysfsRoot setting at an empty sys tree inside the test folder.
        std::filesystem::create_directories(folder.str() + "/sys/class/tty");
        platform::Config::SetForTesting("SysfsRoot", folder.str() + "/sys");
        link.SetComControl(&monitor);
        link.SetPort(1);
        // Every machine needs the open port, so a failure here stops the test at once.
        ASSERT_TRUE(link.OpenPort());
        status.ModeWord = std::make_shared<clsModeWord>();
        // Activity and steps are on with a 60 s epoch, which gives type 1 four bytes an epoch, so
        // each 120 s span is 2 epochs and 8 bytes.
        status.ModeWord->ActivityMode = true;
        status.ModeWord->PedometerMode = true;
        status.ReferenceEpoch = 60;
        status.BatteryLevel = 2048;
        // The header's start time of 09:30 is read from this value.
        status.startTime = VbDate::TimeSerial(9, 30, 0);
        status.StartDate = VbDate::DateSerial(2026, 3, 1);
    }
    // Ticks every 10 ms of the manual clock until the machine ends (or a bound passes).
    StepOutcome Run(LegacyDownload& m, uint32_t boundMs = 120000) {
        StepOutcome o;
        for (uint32_t t = 0; t < boundMs; t += 10) {
            // The tick comes before the clock moves, so the first tick sees the starting time. If
            // the 12000-tick bound is reached, the last outcome is returned while still running.
            o = m.Tick();
            if (!o.running()) break;
            clock.Advance(10);
        }
        return o;
    }
    std::unique_ptr<LegacyDownload> Machine() {
        return std::make_unique<LegacyDownload>(link, status, status, view, DataFile(), false);
    }

    movanta::test::ManualClock clock{QDateTime(QDate(2026, 3, 14), QTime(10, 20, 0))};
    ScriptedMonitor monitor;
    UARTComm link;
    clsReportStatus status;
    movanta::test::RecordingView view;
};

}  // namespace

TEST_F(LegacyMachineTest, TypeOneAnswerIsReadUntilSilenceAndWrittenWhole) {
    gDeviceType = 1;
    gDataMode = 1;
    status.AddressPointer = 16;  // two recordings of 2 epochs of 4 bytes
    // The starts are 0xE10 (3600 s) and 0x1068 (4200 s) and the stops are 0xE88 (3720 s) and
    // 0x10E0 (4320 s). That makes two 120 s recordings of 2 epochs, with 480 s, or 8 epochs,
    // between the first stop and the second start.
    const std::string answer = Data(16) + "0002" "000E10" "001068" "0002" "000E88" "0010E0";
    uint32_t sent59 = 0, sent43 = 0, lastChunk = 0;
    monitor.respond = [&](const std::string& bytes) {
        if (bytes == Bytes("59")) {
            // The send times are kept to check the pause the client leaves between 59 and 43.
            sent59 = platform::GetTickCount();
            // 000E10 is a first start of 3600 s, which gFirstStart takes below.
            monitor.Answer(Bytes("000E10"), 20);
        } else if (bytes == Bytes("43")) {
            sent43 = platform::GetTickCount();
            // Three chunks, the last after a pause of 9 s that must not end the answer.
            monitor.Answer(Bytes(answer.substr(0, 20)), 100);
            monitor.Answer(Bytes(answer.substr(20, 30)), 2000);
            monitor.Answer(Bytes(answer.substr(50)), 11000);
            // The chunk delays count from the 43, so the last chunk arrives 11000 ms after it.
            lastChunk = sent43 + 11000;
        }
    };
    auto m = Machine();
    StepOutcome o = Run(*m);
    ASSERT_EQ(o.state, StepState::Succeeded) << o.message;
    EXPECT_EQ(monitor.Written(), Bytes("59") + Bytes("43"));
    // kReplyPauseMs is a lower bound on the gap between the two commands.
    EXPECT_GE(sent43 - sent59, LegacyDownload::kReplyPauseMs);
    EXPECT_EQ(gFirstStart, 3600);
    EXPECT_EQ(m->Received(), answer);
    // The answer is hex with two digits a byte, so 84 digits are 42 bytes.
    EXPECT_EQ(m->NumberOfBytesDownloaded(), static_cast<int32_t>(answer.size() / 2));
    EXPECT_TRUE(m->bolSuccess());
    EXPECT_EQ(m->strResult().size(), LegacyDownload::kReserve);
    // strResult holds the hex answer, padded with spaces out to kReserve.
    EXPECT_EQ(m->strResult().substr(answer.size(), 3), "   ");
    // The answer ends only after 10 s without a byte.
    EXPECT_GT(platform::GetTickCount() - lastChunk, LegacyDownload::kSilenceMs);
    // The 100 ms margin allows for the 10 ms ticks.
    EXPECT_LT(platform::GetTickCount() - lastChunk, LegacyDownload::kSilenceMs + 100);
    EXPECT_FALSE(gDownloading);
    // The main window is left holding the data file's name.
    EXPECT_EQ(main.strDownloadedFileName, DataFile());
    EXPECT_EQ(view.statuses,
              (std::vector<std::string>{"Sending command...", "Downloading data...", "Processing data..."}));
    EXPECT_TRUE(dialogs.shown.empty());

    // Read back by the one reader: the two blocks and the zero-filled gap between them.
    auto lines = SplitDataFileLines(movanta::test::TempDir::read(DataFile()));
    DataFileHeader header = ReadDataFileHeader(lines);
    EXPECT_EQ(header.title, "------------ Data File Created By Movanta ZQ5P -----------");
    EXPECT_EQ(header.startTime, "09:30");
    EXPECT_EQ(header.memoryAddress, "8");
    auto records = ReadDataFileRecords(lines, header, 1);
    // 24 words: the two blocks, the 8 zero epochs between them and the span's end.
    ASSERT_EQ(records.size(), 12u);
    // Records 0 and 1 are the first block's 2 epochs, so record 2 is the first zero epoch of the
    // gap.
    EXPECT_EQ(records[2][0], 0);
}

TEST_F(LegacyMachineTest, TypeTwoHandshakeSendsItsSumsAndKeepsTheWorkouts) {
    gDeviceType = 2;
    // Activity and steps without heart rate give type 2 its 8 bytes, so the 16 data bytes are 2
    // epochs.
    status.ModeWord->HeartRate = false;  // 8 bytes an epoch
    status.AddressPointer = 16;
    const std::string data = Data(16, 3);
    const std::string reply1 = "01" "0001" "000E10" "0001" "000F00" "0000005C";
    const std::string reply2 = "01" "0001" "000E20" "0001" "000E80" "00000000";
    std::vector<std::string> sums;
    int step = 0;
    monitor.respond = [&](const std::string& bytes) {
        if (step == 0 && bytes == Bytes("59")) monitor.Answer(Bytes("000E10"), 30);
        else if (step == 0 && bytes == Bytes("43")) {
            // DEADBEEF fills the 4-byte tail after the data.
            monitor.Answer(Bytes(data + "DEADBEEF"), 50);
            step = 1;
        } else if (step >= 1) {
            // From here on, each write is a sum from the client, kept to compare below.
            sums.push_back(modFunc::StringToHex(bytes));
            // The first sum is answered with reply1, the second with reply2, and any later one
            // with 43, which ends the hand-shake.
            monitor.Answer(Bytes(step == 1 ? reply1 : step == 2 ? reply2 : "43"), 100);
            ++step;
        }
    };
    auto m = Machine();
    StepOutcome o = Run(*m);
    ASSERT_EQ(o.state, StepState::Succeeded) << o.message << " " << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    ASSERT_EQ(sums.size(), 3u);
    // The first sum covers the data part only, not its tail.
    EXPECT_EQ(sums[0], modFunc::GetHexSum8(data));
    // 23 is the tail position ReadIndexReply gives for a reply of this shape.
    EXPECT_EQ(sums[1], IndexReplySum(reply1, 23));
    EXPECT_EQ(sums[2], IndexReplySum(reply2, 23));
    // reply1 supplies the recording starts, and reply2 supplies the workout starts and stops.
    EXPECT_EQ(m->Parse().starts, std::vector<std::string>{"000E10"});
    EXPECT_EQ(m->Parse().workoutStarts, std::vector<std::string>{"000E20"});
    EXPECT_EQ(m->Parse().workoutStops, std::vector<std::string>{"000E80"});
    auto lines = SplitDataFileLines(movanta::test::TempDir::read(DataFile()));
    DataFileHeader header = ReadDataFileHeader(lines);
    EXPECT_TRUE(header.hasFirstStart);
    // The 3600 s first start from the 59 reply reaches the header.
    EXPECT_EQ(header.firstStart, 3600);
}

TEST_F(LegacyMachineTest, AGarbledFirstStartReplyGivesWayToTheTrailersFirstStart) {
    gDeviceType = 1;
    gDataMode = 1;
    // 0x1C20 to 0x1C98 is 7200 to 7320 s, which is 2 epochs of 60 s.
    status.AddressPointer = 8;  // one recording of 2 epochs of 4 bytes, from 7200 s on
    const std::string answer = Data(8) + "0001" "001C20" "0001" "001C98";
    struct Case {
        const char* name;
        std::string reply59;
        int32_t firstStart;
        size_t leadIn;  // zero epochs before the recording: from the first start to 7200 s
    } cases[] = {
        {"no reply: the device's time 0", "", 0, 120},
        {"an earlier first start", "000E10", 3600, 60},
        {"the recording's own start", "001C20", 7200, 0},
        {"five bytes", "0102030405", 7200, 0},
        {"later than the recording", "FFFFFF", 7200, 0},
        {"one byte", "7F", 7200, 0},
        {"two bytes", "0E10", 7200, 0},
    };
    // No reply gives a first start of 0 and a lead-in of 7200 / 60 = 120 zero epochs. A 3-byte
    // 3600 gives a lead-in of 60. A reply of any other length, or one later than 7200 s, falls
    // back to the trailer's 7200 with no lead-in.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // Reset so that a value left by the previous case cannot pass.
        gFirstStart = -1;
        monitor.respond = [&](const std::string& bytes) {
            // An empty reply59 leaves the 59 unanswered.
            if (bytes == Bytes("59") && !c.reply59.empty()) monitor.Answer(Bytes(c.reply59), 20);
            if (bytes == Bytes("43")) monitor.Answer(Bytes(answer), 100);
        };
        auto m = Machine();
        StepOutcome o = Run(*m);
        EXPECT_EQ(o.state, StepState::Succeeded) << o.message;
        // A failed run has no file to read, so the rest of the case is skipped.
        if (o.state != StepState::Succeeded) continue;
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(gFirstStart, c.firstStart);
        auto lines = SplitDataFileLines(movanta::test::TempDir::read(DataFile()));
        auto records = ReadDataFileRecords(lines, ReadDataFileHeader(lines), 1);
        EXPECT_EQ(records.size(), c.leadIn + 2);
        if (records.size() == c.leadIn + 2) {
            // Data(8) begins 00 07 0E 15, so the first epoch reads as the big-endian words 0x0007
            // and 0x0E15.
            EXPECT_EQ(records[c.leadIn], (std::vector<int32_t>{0x0007, 0x0E15}));
        }
        // The upload stamps the recording's first epoch 7200 s and a minute after the header's start.
        EXPECT_EQ(RecordMinuteOffset(gFirstStart, 0) + static_cast<int64_t>(c.leadIn), 121);
    }
}

TEST_F(LegacyMachineTest, EveryFailureEndsWithItsMessageAndNoFile) {
    struct Case {
        const char* name;
        int type;
        std::function<void(ScriptedMonitor&, int&, const std::string&)> device;
        std::string message;
        size_t writes;  // what the client sent before it gave up
    };
    const std::string trailer1 = Data(16) + "0001" "000010" "0001" "000030";
    // Type 1 gives up after its 59 and 43. Types 0 and 5 fail before sending anything. The type-2
    // cases count the sums sent before the refusal.
    Case cases[] = {
        {"silence after 43", 1, [](ScriptedMonitor&, int&, const std::string&) {}, "Download command failed.", 2},
        {"a short answer", 1,
         [&](ScriptedMonitor& d, int& n, const std::string&) {
             // n counts the writes, so this answers the second write, the 43, with 15 bytes, one
             // short of the 16 data bytes.
             if (n++ == 1) d.Answer(Bytes(trailer1.substr(0, 30)), 10);
         },
         "Download failed.", 2},
        {"garbage", 1,
         [&](ScriptedMonitor& d, int& n, const std::string&) {
             if (n++ == 1) d.Answer(std::string(40, '\xEE'), 10);
         },
         "Download failed.", 2},
        {"type 0 has no record layout", 0, [](ScriptedMonitor&, int&, const std::string&) {}, "Download failed.", 0},
        {"type 5 has no record layout", 5, [](ScriptedMonitor&, int&, const std::string&) {}, "Download failed.", 0},
        {"type 2 refuses the data sum", 2,
         [&](ScriptedMonitor& d, int& n, const std::string&) {
             if (n == 1) d.Answer(Bytes(Data(16) + "00000000"), 10);
             // A 00 where the reply to the data sum belongs refuses it, and the client stops after
             // its third write.
             if (n == 2) d.Answer(Bytes("00"), 10);
             ++n;
         },
         "Download failed while getting data from the device.", 3},
        {"type 2 refuses the lists", 2,
         [&](ScriptedMonitor& d, int& n, const std::string&) {
             if (n == 1) d.Answer(Bytes(Data(16) + "00000000"), 10);
             if (n == 2) d.Answer(Bytes("01" "0001" "000010" "0001" "000030" "00000000"), 10);
             // The second sum is answered with 00; the 43 that follows the next write does not
             // save the download.
             if (n == 3) d.Answer(Bytes("00"), 10);
             if (n == 4) d.Answer(Bytes("43"), 10);
             ++n;
         },
         "Download failed while getting data from the device.", 5},
        {"type 2 ends without 43", 2,
         [&](ScriptedMonitor& d, int& n, const std::string&) {
             if (n == 1) d.Answer(Bytes(Data(16) + "00000000"), 10);
             // With 93 where the closing 43 belongs, the hand-shake fails after five writes.
             if (n == 4) d.Answer(Bytes("93"), 10);
             ++n;
         },
         "Download failed while getting data from the device.", 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // The writes and the counter start over for each case; n is captured by reference, so the
        // device lambda sees it rise.
        monitor.writes.clear();
        gDeviceType = c.type;
        status.AddressPointer = 16;
        int n = 0;
        monitor.respond = [&](const std::string& bytes) { c.device(monitor, n, bytes); };
        auto m = Machine();
        StepOutcome o = Run(*m);
        EXPECT_EQ(o.state, StepState::Failed);
        // The cut may have shown its own message first; the machine's is the last.
        ASSERT_FALSE(dialogs.shown.empty());
        // The last dialog and the outcome carry the same text.
        EXPECT_EQ(dialogs.shown.back().prompt, c.message);
        EXPECT_EQ(o.message, c.message);
        EXPECT_EQ(monitor.writes.size(), c.writes);
        // No failure leaves a data file behind or leaves gDownloading set.
        EXPECT_FALSE(DataFileExists());
        EXPECT_FALSE(gDownloading);
    }
}

TEST_F(LegacyMachineTest, AFailedWriteLeavesTheEarlierDataFileAsItWas) {
    gDeviceType = 1;
    status.AddressPointer = 16;
    const std::string answer = Data(16) + "0001" "000010" "0001" "000030";
    monitor.respond = [&](const std::string& bytes) {
        if (bytes == Bytes("43")) monitor.Answer(Bytes(answer), 10);
    };
    // The limit lives only while its own case runs and is released right after the run.
    std::unique_ptr<movanta::test::FileSizeLimit> fullDisk;
    const std::string earlier = "an earlier recording\r\n";
    struct Case {
        const char* name;
        std::function<void()> prepare;
        std::string message;
    } cases[] = {
        {"a full disk",
         [&] {
             // The read-back through DataFile() shows that this earlier file is the data file
             // itself.
             folder.write("files/temp.dat", earlier);
             // Limits file sizes to 100 bytes.
             fullDisk = std::make_unique<movanta::test::FileSizeLimit>(100);
         },
         "ERROR 4203: Error writing file: " + DataFile()},
        {"no files folder", [&] { std::filesystem::remove_all(folder.str() + "/files"); },
         "ERROR 4202: Error opening file: " + DataFile()},
        {"the data file cannot be replaced",
         [&] {
             // create_directories also rebuilds the files folder that the previous case removed,
             // so the order of cases matters. A directory with a child sits where the data file
             // goes.
             std::filesystem::create_directories(DataFile() + "/keep");
         },
         "ERROR 4203: Error writing file: " + DataFile()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        c.prepare();
        auto m = Machine();
        StepOutcome o = Run(*m);
        // Whether the limit was on is noted before it is released, since only that case checks the
        // earlier file.
        const bool limited = fullDisk != nullptr;
        fullDisk.reset();
        EXPECT_EQ(o.state, StepState::Failed);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, c.message);
        // FileWritten stays false after every failed write.
        EXPECT_FALSE(m->FileWritten());
        if (limited) {
            EXPECT_EQ(movanta::test::TempDir::read(DataFile()), earlier);
            // The folder still holds just the earlier file, so the failed write leaves no second
            // file beside it.
            EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.str() + "/files"),
                                    std::filesystem::directory_iterator()),
                      1);
        }
    }
    // The blocking directory and its child are still in place after the run.
    EXPECT_TRUE(std::filesystem::is_directory(DataFile() + "/keep"));
}

TEST_F(LegacyMachineTest, APulledCableEndsTheAnswerAtOnce) {
    gDeviceType = 1;
    status.AddressPointer = 16;
    monitor.respond = [&](const std::string& bytes) {
        if (bytes == Bytes("43")) monitor.Answer(Bytes(Data(10)), 10);
    };
    auto m = Machine();
    // Ticks until the machine is reading, bounded at 400 ticks.
    for (int i = 0; i < 400 && m->CurrentStep() != LegacyDownload::Step::Reading; ++i) {
        m->Tick();
        clock.Advance(10);
    }
    // 100 ms more lets the 10 bytes, answered 10 ms after the 43, arrive as 20 hex characters.
    for (int i = 0; i < 10; ++i) {
        m->Tick();
        clock.Advance(10);
    }
    ASSERT_EQ(m->CharsReceived(), 20);
    const uint32_t pulled = platform::GetTickCount();
    monitor.Unplug();
    StepOutcome o = Run(*m);
    EXPECT_EQ(o.state, StepState::Failed);
    // The unplugged link ends the read within 100 ms instead of after the 10 s silence.
    EXPECT_LT(platform::GetTickCount() - pulled, 100u);
    // The cut first refuses the partial answer with ERROR 1201, and the machine's own message
    // follows.
    EXPECT_EQ(dialogs.Prompts(),
              (std::vector<std::string>{
                  "ERROR 1201: Invalid data size, Start Time Index value or Stop Time Index value.",
                  "Download failed."}));
    EXPECT_FALSE(DataFileExists());
}
