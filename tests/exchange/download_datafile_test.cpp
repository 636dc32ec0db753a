// The data file of a bulk download: its header and record lines, written whole or not at
// all, and read back by the one data file reader.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <filesystem>
#include <sys/stat.h>

#include "common/HexCodec.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/DownloadDataFile.h"
#include "runstate/MainState.h"
#include "platform/Locale.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/NullMainWindow.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/DeviceModel.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace {

// Each test gets an English (US) locale, a short date format and a fake sysfs tree with one bridge
// tty, so every header has the same date style and the serial number given here.
class DownloadDataFileTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gShortDateFormat = "M/d/yyyy";
        sysfs = folder.str() + "/sys";
        movanta::sim::AddBridgeTty(sysfs, 0, "5a54", "MV0000123");
        platform::Config::SetForTesting("SysfsRoot", sysfs);
    }
    void TearDown() override {
        gShortDateFormat.clear();
        platform::ResetLocale();
        DeviceTest::TearDown();
    }
    // Builds a status record for the given type from the sample model, with the mode word replaced
    // and any other field changed by `change`, and parses it as the device would. The parse result
    // is not checked here. gDeviceType is set first, so the parse and the later write both see
    // this type.
    clsReportStatus Status(int type, uint16_t modeWord, const std::function<void(movanta::sim::StatusFields&)>& change = {}) {
        gDeviceType = type;
        auto m = movanta::sim::SampleModel(type);
        m.status.modeWord = modeWord;
        if (change) change(m.status);
        clsReportStatus rs;
        rs.ProcessReportData(modFunc::StringToHex(movanta::sim::BuildStatusRecord(m)));
        return rs;
    }
    // Saves through the real writer and expects the file to be written and the main window to be
    // told its path. Returns the file split into lines, header included.
    std::vector<std::string> Write(const std::string& hex, const clsReportStatus& rs, int32_t firstStart = 0) {
        auto w = exchange::SaveToDatFile(hex, rs, firstStart);
        EXPECT_TRUE(w.written) << w.message;
        EXPECT_EQ(main.strDownloadedFileName, w.path);
        return SplitDataFileLines(movanta::test::TempDir::read(w.path));
    }
    // Drops the first `header` lines, leaving the record lines only.
    static std::vector<std::string> Body(const std::vector<std::string>& lines, size_t header) {
        return std::vector<std::string>(lines.begin() + static_cast<long>(header), lines.end());
    }

    movanta::test::NullMainWindow main;
    std::string sysfs;
};

TEST_F(DownloadDataFileTest, HeaderOfEachFamily) {
    // The clock stands still, so the Download Time and Download Date lines are fixed.
    movanta::test::ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)));
    struct Case {
        int type;
        uint16_t mode;
        const char* title;
        const char* voltage;
    } cases[] = {
        {1, 0x0018, "------------ Data File Created By Borvane ZQ5P Pacewell Client v1.0.0 Firmware v1.1.15 -----------",
         "1.5     Mode = 1"},
        {2, 0x4018, "------------ Data File Created By Movanta Pacewell Client v1.0.0 Firmware v1.2.15 -----------",
         "3     Mode = 3"},
        {3, 0x0018, "------------ Data File Created By Borvane Dozemark Monitor Pacewell Client v1.0.0 Firmware v1.3.15 -----------",
         "1.5     Mode = 1"},
        {4, 0x0C58, "------------ Data File Created By Borvane ZQ7W Pacewell Client v1.0.0 Firmware v1.4.15 -----------",
         "1.5     Mode = 53"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.type);
        auto rs = Status(c.type, c.mode, [&](auto& s) {
            s.startHour = 7;
            s.startMinute = 5;
            s.addressPointer = 4;
            s.batteryRaw = c.type == 2 ? 2048 : 4096;  // the record of types 1, 3, 4 halves it
            s.release[1] = static_cast<uint8_t>(c.type);
        });
        // Eight zero digits of records, then a trailer of F digits as long as this type's trailer.
        // The first start passed in is larger than 16 bits can hold.
        auto lines = Write(std::string(8, '0') + std::string(exchange::TrailerDigits(c.type), 'F'), rs, 100000);
        ASSERT_GE(lines.size(), 10u);
        EXPECT_EQ(lines[0], c.title);
        EXPECT_EQ(lines[1], "Serial Number: MV0000123");
        EXPECT_EQ(lines[2], "Start Time 07:05:00");
        EXPECT_EQ(lines[3], "Start Date 3/15/2008");
        EXPECT_EQ(lines[4], "Epoch Period (hh:mm:ss) 00:01:00");
        EXPECT_EQ(lines[5], "Download Time 13:05:09");
        EXPECT_EQ(lines[6], "Download Date 12/14/2026");
        EXPECT_EQ(lines[7], "Current Memory Address: 4");
        EXPECT_EQ(lines[8], std::string("Current Battery Voltage: ") + c.voltage);
        // Type 2 has an extra First Start Time line, so its header is 11 lines long. The other
        // types have 10, and each header ends with a line of 50 dashes.
        size_t header = c.type == 2 ? 11 : 10;
        if (c.type == 2) {
            EXPECT_EQ(lines[9], "First Start Time: 100000");  // beyond 16 bits
        }
        EXPECT_EQ(lines[header - 1], std::string(50, '-'));

        // The one reader agrees on every field.
        DataFileHeader h = ReadDataFileHeader(lines);
        EXPECT_EQ(h.kind, c.type);
        EXPECT_EQ(h.headerLines, static_cast<int>(header));
        EXPECT_EQ(h.dataMode, gDataMode);
        if (c.type == 2) {
            EXPECT_EQ(h.firstStart, 100000);
        }
        // Every line after the header is read back as one record line, with none skipped or
        // merged.
        EXPECT_EQ(ReadDataFileRecords(lines, h, c.type).size(), lines.size() - header);
    }
}

// Each value is written as a decimal, right-aligned in 8 columns. The layout from the mode word
// sets how many values go on one line. For example, "0012003400560078" under 0x0018 gives 0x12,
// 0x34 on one line (18 and 52) and 0x56, 0x78 on the next (86 and 120).
TEST_F(DownloadDataFileTest, RecordLinesByLayout) {
    struct Case {
        const char* name;
        int type;
        uint16_t mode;  // mode word
        std::string data;
        std::vector<std::string> body;
    } cases[] = {
        {"worked example: steps", 1, 0x0018, "0012003400560078",
         {"      18      52", "      86     120"}},
        {"activity alone", 1, 0x0010, "0001FFFF", {"       1", "   65535"}},
        {"heart rate family, steps and heart rate", 2, 0x4018, "0001000200030004000500060007000800090010",
         {"       1       2       3       4       5", "       6       7       8       9      16"}},
        {"light and inclinometer", 4, 0x0C18, "0001000200037F00040005000608",  // 14 digits a record
         {"       1       2       3     127", "       4       5       6       8"}},
        {"a record cut short takes its digits from the trailer", 1, 0x0018, "001200340056", {"      18      52", "      86       0"}},
        {"nothing but the trailer", 1, 0x0018, "", {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto rs = Status(c.type, c.mode);
        const size_t trailer = exchange::TrailerDigits(c.type);
        // The writer leaves out the last `trailer` digits, so zeros of that length are added after
        // the records.
        std::string hex = c.data + std::string(trailer, '0');
        // Here the records are 12 digits long but take 8 digits each, so the second record is
        // short by four. Those four come from the first digits of the trailer, which are set to
        // zero, so the last value is written as 0.
        if (std::string(c.name).find("cut short") != std::string::npos) hex = c.data + "0000" + std::string(trailer - 4, 'F');
        auto lines = Write(hex, rs);
        EXPECT_EQ(Body(lines, c.type == 2 ? 11 : 10), c.body);
    }
}

// The files carry patients' data: the folder is the user's alone, also one an older build
// left open, and so is the data file.
TEST_F(DownloadDataFileTest, TheFilesFolderAndTheDataFileAreTheUsersAlone) {
    const std::string files = folder.str() + "/files";
    std::filesystem::create_directories(files);
    // The folder is first given 0755, the mode an older build would leave. The save must tighten
    // it to 0700 and create the file with 0600.
    std::filesystem::permissions(files, std::filesystem::perms::owner_all | std::filesystem::perms::group_read |
                                            std::filesystem::perms::group_exec | std::filesystem::perms::others_read |
                                            std::filesystem::perms::others_exec);
    auto rs = Status(2, 0x4018);
    const auto w = exchange::SaveToDatFile(std::string(exchange::TrailerDigits(2), '0'), rs, 0);
    ASSERT_TRUE(w.written) << w.message;
    struct stat st {};
    ASSERT_EQ(::stat(files.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    ASSERT_EQ(::stat(w.path.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
}

// A long recording goes to the file in pieces: no line is lost or doubled where one
// piece ends and the next begins, and the last record cut short still ends the file.
TEST_F(DownloadDataFileTest, ALongRecordingIsWrittenWholeInPieces) {
    auto rs = Status(2, 0x4018);
    std::string hex;
    // 100003 two-byte values, four hex digits each, with the multiply making them vary. At five
    // values a line this gives 20000 full lines plus one line of three values.
    for (uint32_t v = 0; v < 20000 * 5 + 3; ++v) hex += modFunc::StringToHex(std::string{char((v * 7919) >> 8), char(v * 7919)});
    hex += std::string(exchange::TrailerDigits(2), '0');
    std::string whole;
    // The expected lines come from one call over the whole string. The size check makes sure the
    // file is long enough to be written in more than one piece.
    exchange::AppendDataLines(hex, exchange::TrailerDigits(2), 5, false, whole);
    ASSERT_GT(whole.size(), 10u * 64 * 1024);
    const std::vector<std::string> expected = SplitDataFileLines(whole);
    ASSERT_EQ(expected.size(), 20001u);
    EXPECT_EQ(Body(Write(hex, rs), 11), expected);
}

// The data lines the writer gives for `digits` hex digits of records, before the trailer.
std::string WrittenLines(size_t digits, int32_t kind, int16_t mode) {
    const size_t trailer = exchange::TrailerDigits(kind);
    std::string out;
    exchange::AppendDataLines(std::string(digits + trailer, 'F'), trailer, RecordValueCount(mode, kind),
                              (mode & kInclinometerLayoutBit) != 0, out);
    return out;
}

size_t LineCount(const std::string& text) {
    size_t n = 0;
    // Counts CRLF pairs. Each search resumes two characters past the last match, so an empty line
    // is counted as a line too.
    for (size_t at = text.find("\r\n"); at != std::string::npos; at = text.find("\r\n", at + 2)) ++n;
    return n;
}

// For every layout and kind, what the writer makes of a full monitor's memory: its record
// (the most digits one line takes) and its line, as the writer writes them; the largest
// such file with its header is within the cap the reader and the upload take.
TEST_F(DownloadDataFileTest, TheCapHoldsAFullMonitorsFileOfEveryLayout) {
    int64_t widest = 0;
    for (int32_t kind = 1; kind <= 4; ++kind) {
        for (int16_t mode = 0; mode < 64; ++mode) {
            SCOPED_TRACE("kind " + std::to_string(kind) + ", layout " + std::to_string(mode));
            size_t record = 1;
            while (LineCount(WrittenLines(record + 1, kind, mode)) == 1) ++record;
            const int64_t lineBytes = static_cast<int64_t>(WrittenLines(record, kind, mode).size());
            const int64_t digits = 2 * kLargestMonitorMemoryBytes;
            const int64_t lines = (digits + static_cast<int64_t>(record) - 1) / static_cast<int64_t>(record);
            // Three full records plus one digit must give four lines of equal length. This shows
            // that a record cut short is padded to a full line, so `lines * lineBytes` is the most
            // the records can take.
            ASSERT_EQ(static_cast<int64_t>(WrittenLines(3 * record + 1, kind, mode).size()), 4 * lineBytes);
            widest = std::max(widest, lines * lineBytes);
        }
    }
    // The count and the inclinometer: a 3-byte record becomes an 18-byte line.
    EXPECT_EQ(widest, (2 * kLargestMonitorMemoryBytes + 5) / 6 * 18);
    // 64 KiB is the room left for the header on top of the widest record lines.
    EXPECT_LE(widest + 64 * 1024, kLargestDataFileBytes);
}

// A full monitor of that layout: its own data file is taken by the upload's reader.
TEST_F(DownloadDataFileTest, AFullMonitorsDataFileIsTakenByTheUpload) {
    auto rs = Status(1, 0x0018);
    // gDataMode is set after Status, so this layout is the one in force when the file is written.
    // Each 3-byte record then becomes an 18-byte line.
    gDataMode = kInclinometerLayoutBit;  // the count and the inclinometer
    std::string hex(2 * static_cast<size_t>(kLargestMonitorMemoryBytes - 1), '7');
    hex += std::string(exchange::TrailerDigits(1), '0');
    const auto w = exchange::SaveToDatFile(hex, rs, 0);
    // Frees the large input string before the file is read back.
    hex = std::string();
    ASSERT_TRUE(w.written) << w.message;
    const auto size = static_cast<int64_t>(std::filesystem::file_size(w.path));
    EXPECT_GT(size, 6 * (kLargestMonitorMemoryBytes - 1));
    std::string text;
    // Reading must not throw, which means the file is not above the cap, and it must return every
    // byte of the file.
    EXPECT_NO_THROW(text = ReadDataFileText(w.path, "SendDataToWebsite"));
    EXPECT_EQ(static_cast<int64_t>(text.size()), size);
}

TEST_F(DownloadDataFileTest, HeaderValuesAtTheirEdges) {
    // A midnight clock, so the Download Time shows all zeros.
    movanta::test::ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(0, 0, 0)));
    auto rs = Status(1, 0x0018, [](auto& s) {
        s.startHour = 0;
        s.startMinute = 0;
        // An address this large is written in exponent form with seven significant digits.
        s.addressPointer = 12345678;
        s.batteryRaw = 4097 * 2;  // 3.0007 V: two decimals, the zeros dropped
    });
    auto lines = Write(std::string(20, '0'), rs);
    EXPECT_EQ(lines[2], "Start Time 00:00:00");
    EXPECT_EQ(lines[5], "Download Time 00:00:00");
    EXPECT_EQ(lines[7], "Current Memory Address: 1.234568E+07");
    EXPECT_EQ(lines[8], "Current Battery Voltage: 3     Mode = 1");
    EXPECT_EQ(exchange::BatteryVoltageText(2, 2765), "4.05");
    EXPECT_EQ(exchange::BatteryVoltageText(1, 2765), "2.03");  // 2.0251..., a half away from zero
    // 4096*37/30 truncates to 5051 in integer division, and the expected text for it is 3.7.
    EXPECT_EQ(exchange::BatteryVoltageText(1, 4096 * 37 / 30), "3.7");
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    // The decimal separator follows the locale.
    EXPECT_EQ(exchange::BatteryVoltageText(2, 2765), "4,05");
}

TEST_F(DownloadDataFileTest, TypesWithoutALayoutHaveNoTitleAndTheLongTrailer) {
    for (int type : {0, 5}) {
        SCOPED_TRACE(type);
        // A status that was never parsed, with a type that has no layout. The header has no title
        // line and no First Start line. With a 20-digit trailer, "00010002" gives exactly one
        // record line.
        clsReportStatus rs;
        gDeviceType = type;
        gDataMode = 1;
        auto lines = Write("00010002" + std::string(20, '0'), rs);
        EXPECT_EQ(lines[0].rfind("Serial Number: ", 0), 0u);
        ASSERT_EQ(lines.size(), 10u);
        EXPECT_EQ(lines[8].find("First Start"), std::string::npos);
        EXPECT_EQ(lines[9], "       1       2");
    }
}

TEST_F(DownloadDataFileTest, AFailedWriteKeepsTheEarlierFileAndSaysWhy) {
    auto rs = Status(1, 0x0018);
    const std::string path = folder.str() + "/files/temp.dat";
    // A good file is written first, so the test can check that the failed saves leave it
    // untouched.
    Write(std::string(40, '1'), rs);
    const std::string before = movanta::test::TempDir::read(path);

    // The disk fills in the middle of the file.
    struct sigaction ignore{}, old{};
    ignore.sa_handler = SIG_IGN;
    // SIGXFSZ is ignored, so a write past the file size limit fails with an error instead of
    // ending the process.
    sigaction(SIGXFSZ, &ignore, &old);
    rlimit saved{};
    getrlimit(RLIMIT_FSIZE, &saved);
    rlimit small = saved;
    small.rlim_cur = 600;
    setrlimit(RLIMIT_FSIZE, &small);
    auto w = exchange::SaveToDatFile(std::string(4000, '2') + std::string(20, '0'), rs, 0);
    // The limit and the signal handler are put back before any assertion, so a failed assertion
    // cannot leave them in force.
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &old, nullptr);
    EXPECT_FALSE(w.written);
    EXPECT_EQ(w.message, "ERROR 4203: Error writing file: " + path);
    // A failed save clears the downloaded file name that the earlier save had set.
    EXPECT_EQ(main.strDownloadedFileName, "");
    EXPECT_EQ(movanta::test::TempDir::read(path), before);

    // The folder cannot take the file at all.
    std::filesystem::permissions(folder.str() + "/files", std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
    // If the folder can still be written, as it can for root, this step is skipped.
    if (access((folder.str() + "/files").c_str(), W_OK) != 0) {
        w = exchange::SaveToDatFile(std::string(40, '2'), rs, 0);
        EXPECT_FALSE(w.written);
        EXPECT_EQ(w.message, "ERROR 4202: Error opening file: " + path);
        EXPECT_EQ(movanta::test::TempDir::read(path), before);
    }
    // Write permission is given back so the temporary folder can be removed.
    std::filesystem::permissions(folder.str() + "/files", std::filesystem::perms::owner_all);
}

}  // namespace
