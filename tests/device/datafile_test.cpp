// The recorded-data file: the legacy writer, written whole or not at all, and the reader.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "device/AtomicFile.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "platform/Locale.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/DeviceModel.h"
#include "tools/monitor-sim/MonitorSimulator.h"

// Every test starts in the US English locale, so dates print as 3/15/2008 and voltages with a
// point, and with one bridge under a private sysfs root whose serial number the legacy header
// prints.
class DataFileTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        sysfs = folder.str() + "/sys";
        // The literal is split so the \x01 escape ends before "0042"; as one literal the hex
        // escape would swallow those digits too. The header prints this serial as TB0042, without
        // the control characters.
        movanta::sim::AddBridgeTty(sysfs, 0, "5a54", "TB\x01" "0042\x1B\n");
        platform::Config::SetForTesting("SysfsRoot", sysfs);
    }
    void TearDown() override {
        // The locale is put back before the base tear-down, the reverse of the order in SetUp.
        platform::ResetLocale();
        DeviceTest::TearDown();
    }
    // A decoded status record of the family, with `change` applied to its fields.
    clsReportStatus Status(int type, const std::function<void(movanta::sim::StatusFields&)>& change = {}) {
        // The type stays in gDeviceType after the call; the data helper of
        // LegacyDataLinesFillGapsLeadInAndSpan reads it to know how many header lines to skip.
        gDeviceType = type;
        auto m = movanta::sim::SampleModel(type);
        if (change) change(m.status);
        clsReportStatus rs;
        // The record takes the path of a real reply: the simulator builds its bytes, StringToHex
        // turns them into hex text, and ProcessReportData decodes that text.
        rs.ProcessReportData(modFunc::StringToHex(movanta::sim::BuildStatusRecord(m)));
        return rs;
    }
    std::vector<std::string> WriteLegacy(const clsReportStatus& rs, const std::vector<std::string>& starts,
                                         const std::vector<std::string>& stops, const std::vector<std::string>& blocks) {
        AtomicTextFile f(folder.fileStr("temp.dat"));
        EXPECT_TRUE(f.Open());
        modFunc::WriteDataFileHeader(f, rs, starts);
        modFunc::WriteDataFileEpochs(f, starts, stops, blocks, rs);
        f.Commit();
        std::string text = movanta::test::TempDir::read(folder.fileStr("temp.dat"));
        // This holds only when the first line feed follows a carriage return, so lines end in
        // CRLF; a text with no line feed fails too, since npos + 1 wraps to 0.
        EXPECT_EQ(text.find('\n'), text.find("\r\n") + 1);
        return SplitDataFileLines(text);
    }
    std::string sysfs;
};

TEST_F(DataFileTest, CountsAndPeriods) {
    // Each four hex digits are one word, right-aligned in eight columns. A word with its top bit
    // set prints as minus its low 15 bits minus one, so 8000 gives -1 and FFFF gives -32768.
    EXPECT_EQ(modFunc::HexLineToCounts("0005FFFF80007FFF"), "       5  -32768      -1   32767");
    // Two digits left after the last whole word are read as one value: 0F gives 15.
    EXPECT_EQ(modFunc::HexLineToCounts("00050F"), "       5      15");
    EXPECT_EQ(modFunc::SecondsToHMS(60), "00:01:00");
    EXPECT_EQ(modFunc::SecondsToHMS(255), "00:04:15");
    EXPECT_EQ(modFunc::SecondsToHMS(3661), "01:01:01");
    // Hours do not wrap at a day: 90061 s is 25 h, 1 min and 1 s.
    EXPECT_EQ(modFunc::SecondsToHMS(90061), "25:01:01");
}

TEST_F(DataFileTest, LegacyHeaderOfTheHeartRateFamily) {
    movanta::test::ManualClock clock(QDateTime(QDate(2008, 3, 20), QTime(9, 7, 30)));
    auto rs = Status(2, [](auto& s) {
        s.startHour = 12;
        s.startMinute = 0;
        s.addressPointer = 8001;
        s.batteryRaw = 2765;
    });
    auto lines = WriteLegacy(rs, {"000003E8"}, {"00000FA0"}, {"0001000200030004000500060007000800090010"});
    ASSERT_GE(lines.size(), 12u);
    EXPECT_EQ(lines[0], "------------ Data File Created By Movanta Tamber -----------");
    EXPECT_EQ(lines[1], "Serial Number: TB0042");  // control characters of the USB string dropped
    // A start minute of 0 is printed as 01, so 12:00 shows as 12:01; the German cases below repeat
    // this for midnight.
    EXPECT_EQ(lines[2], "Start Time 12:01");
    EXPECT_EQ(lines[3], "Start Date 3/15/2008");
    EXPECT_EQ(lines[4], "Epoch Period (hh:mm:ss) 00:01:00");
    EXPECT_EQ(lines[5], "Download Time 09:07");
    EXPECT_EQ(lines[6], "Download Date 3/20/2008");
    // The address pointer is printed halved: 8001 gives 4000.5.
    EXPECT_EQ(lines[7], "Current Memory Address: 4000.5");
    EXPECT_EQ(lines[8], "Current Battery Voltage: 4.05     Mode = 3");
    // Only the heart-rate family has this line, taken from the first start 000003E8 (1000), so its
    // header is 11 lines against 10 for type 1.
    EXPECT_EQ(lines[9], "First Start Time: 1000");
    EXPECT_EQ(lines[10], std::string(50, '-'));

    DataFileHeader h = ReadDataFileHeader(lines);
    EXPECT_EQ(h.kind, 2);
    EXPECT_EQ(h.headerLines, 11);
    EXPECT_EQ(h.serialNumber, "TB0042");
    EXPECT_EQ(h.epochPeriod, "00:01:00");
    EXPECT_DOUBLE_EQ(h.voltage, 4.05);
    EXPECT_EQ(h.dataMode, 3);
    EXPECT_EQ(h.firstStart, 1000);

    // The locale's separators, and the start time rules.
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    struct Case {
        int h, m;
        const char* shown;
    } times[] = {{0, 0, "00:01"}, {12, 30, "12:30"}, {23, 59, "23:59"}};
    for (const auto& t : times) {
        auto r = Status(1, [&](auto& s) {
            s.startHour = static_cast<uint8_t>(t.h);
            s.startMinute = static_cast<uint8_t>(t.m);
        });
        auto l = WriteLegacy(r, {"00000000"}, {"00000000"}, {});
        EXPECT_EQ(l[2], std::string("Start Time ") + t.shown);
        // Under the German locale the date is day.month.year and the voltage takes a comma, yet
        // the reader still gets 4.05 from "4,05".
        EXPECT_EQ(l[3], "Start Date 15.03.2008");
        EXPECT_EQ(l[7], "Current Memory Address: 4000");
        EXPECT_EQ(l[8], "Current Battery Voltage: 4,05     Mode = 1");
        EXPECT_EQ(l[9], std::string(50, '-'));
        EXPECT_EQ(ReadDataFileHeader(l).kind, 1);
        EXPECT_DOUBLE_EQ(ReadDataFileHeader(l).voltage, 4.05);
    }
}

TEST_F(DataFileTest, LegacyDataLinesFillGapsLeadInAndSpan) {
    auto data = [&](const clsReportStatus& rs, std::vector<std::string> starts, std::vector<std::string> stops,
                    std::vector<std::string> blocks) {
        auto lines = WriteLegacy(rs, starts, stops, blocks);
        std::string all;
        // A type 2 header is one line longer, so its data starts at index 11.
        for (size_t i = gDeviceType == 2 ? 11 : 10; i < lines.size(); ++i) all += lines[i];
        return all;
    };
    auto fields = [](std::initializer_list<int> v) {
        std::string s;
        for (int x : v) {
            std::string n = std::to_string(x);
            // This builds the text HexLineToCounts prints: each value right-aligned in eight
            // columns.
            s += std::string(8 - n.size(), ' ') + n;
        }
        return s;
    };
    // Type 1, channel state 1 (4 bytes an epoch): the first block stops at 1000, the
    // second starts at 1150: Fix(150 / 60) = 2 zero epochs between them.
    auto rs1 = Status(1);
    gFirstStart = 940;
    // In channel state 1 an epoch holds two values, so the two zero epochs of the gap show as four
    // zero fields before FFFF0004.
    EXPECT_EQ(data(rs1, {"000003AC", "0000047E"}, {"000003E8", "000004BA"}, {"0001000280000003", "FFFF0004"}),
              fields({1, 2, -1, 3, 0, 0, 0, 0, -32768, 4}));
    // Fewer epochs than the span from the first start to the last stop: filled up to
    // 8 digits an epoch of the span.
    EXPECT_EQ(data(rs1, {"000003AC"}, {"000004D8"}, {"00010002"}), fields({1, 2, 0, 0, 0, 0, 0, 0, 0, 0}));

    // One block 300 s after the first start: five zero epochs lead in.
    gFirstStart = 700;
    // From 700 to the start at 0x3E8 (1000) is 300 s, so five epochs of two zero fields each come
    // before 1 and 2.
    EXPECT_EQ(data(rs1, {"000003E8"}, {"00000424"}, {"00010002"}),
              fields({0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 2}));

    // Type 2 raises the first start to the first block: no lead-in, and line 10 shows it.
    auto rs2 = Status(2);  // activity, steps and heart rate: 10 bytes, filled to 20 digits an epoch
    gFirstStart = 700;
    auto lines = WriteLegacy(rs2, {"000003E8"}, {"00000424"}, {"00010002000300040005"});
    // The writer changes gFirstStart itself, which is why each case here sets it again before
    // writing.
    EXPECT_EQ(gFirstStart, 1000);
    EXPECT_EQ(lines[9], "First Start Time: 1000");
    EXPECT_EQ(lines[11], fields({1, 2, 3, 4, 5}));

    // 250 hex digits: a line of 60 fields, then 3 (the last read from two digits).
    gFirstStart = 0;
    auto rs0 = Status(1, [](auto& s) { s.referenceEpoch = 0; });
    std::string block(248, '0');
    block += "7F";
    // Start equals stop, so the span adds no fill and the block's own 250 digits decide the lines.
    auto l = WriteLegacy(rs0, {"00000000"}, {"00000000"}, {block});
    ASSERT_EQ(l.size(), 12u);
    // 60 fields of eight columns each. With 10 header lines, the file has exactly 12 lines.
    EXPECT_EQ(l[10].size(), 480u);
    EXPECT_EQ(l[11], fields({0, 0, 127}));
    // An epoch of 0 counts as 0.0333 s: 1 s of span is 30 epochs of 8 digits here.
    auto filled = WriteLegacy(rs0, {"00000000"}, {"00000001"}, {"0001"});
    EXPECT_EQ(filled.size(), 11u);
    // 30 epochs of 8 digits make 240 digits, one full line of 60 fields, so nothing spills onto a
    // twelfth line.
    EXPECT_EQ(filled[10].size(), 60u * 8u);
}

// The legacy writer's largest data (twice a monitor's memory, its gaps filled with zero
// epochs) in the lines it writes, with the header, is within the cap the reader and the
// upload take.
TEST_F(DataFileTest, TheCapHoldsTheLargestLegacyFile) {
    // 1000 digits are more than one line holds, so lines[10] is a full line and gives the line
    // width.
    auto lines = WriteLegacy(Status(1), {"00000000"}, {"00000000"}, {std::string(1000, 'F')});
    ASSERT_GT(lines.size(), 11u);
    // A full line has 480 columns, eight for every four digits, so it carries 240 digits and takes
    // 482 bytes with its CRLF.
    const int64_t lineDigits = static_cast<int64_t>(lines[10].size()) / 8 * 4, lineBytes = lines[10].size() + 2;
    EXPECT_EQ(lineDigits, 240);
    // The largest digit count is rounded up to whole lines of 482 bytes each.
    const int64_t largest = (kLargestLegacyDataDigits + lineDigits - 1) / lineDigits * lineBytes;
    EXPECT_GT(largest, 5 * kLargestMonitorMemoryBytes + 64 * 1024);
    // At least 64 KiB of the cap is left beside the data lines, room for the header.
    EXPECT_LE(largest + 64 * 1024, kLargestDataFileBytes);
}

TEST_F(DataFileTest, BadRecordingsRaiseAndNothingIsWritten) {
    auto rs = Status(1);
    // This earlier content must survive every failed write below.
    std::string target = folder.write("temp.dat", "the previous recording\r\n");
    struct Case {
        const char* what;
        std::vector<std::string> starts, stops, blocks;
    } cases[] = {
        {"odd digits", {"00000000"}, {"00000100"}, {"00010"}},
        {"not hex", {"00000000"}, {"00000100"}, {"0001ZZ"}},
        {"missing stop", {"00000000", "00000200"}, {"00000100"}, {"0001", "0002"}},
        {"block before the previous ends", {"00000000", "00000010"}, {"00000100", "00000200"}, {"0001", "0002"}},
        {"no start", {}, {}, {}},
        {"implausible span", {"00000000"}, {"7FFFFFFF"}, {"0001"}},
    };
    // The cases are an odd count of digits, a non-hex digit, more starts than stops, a start
    // (0x10) before the previous stop (0x100), no start at all, and a span up to 0x7FFFFFFF. Each
    // must raise VbError from the header or the epochs.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The throw leaves the block before Commit, so f is destroyed uncommitted; the checks
        // after the loop demand that this leaves the target as it was.
        AtomicTextFile f(target);
        ASSERT_TRUE(f.Open());
        EXPECT_THROW(
            {
                modFunc::WriteDataFileHeader(f, rs, c.starts);
                modFunc::WriteDataFileEpochs(f, c.starts, c.stops, c.blocks, rs);
                f.Commit();
            },
            VbError);
    }
    EXPECT_EQ(movanta::test::TempDir::read(target), "the previous recording\r\n");
    // A leftover temporary file would have ".temp.dat" in its name.
    for (const auto& e : std::filesystem::directory_iterator(folder.str()))
        EXPECT_EQ(e.path().filename().string().find(".temp.dat"), std::string::npos) << e.path();
}

TEST_F(DataFileTest, AFullDiskLeavesTheOldFileAndTellsTheCaller) {
    std::string target = folder.write("temp.dat", "old\r\n");
    // A target in a folder that does not exist fails at Open, which returns false rather than
    // throwing.
    AtomicTextFile bad(folder.fileStr("no/such/folder/temp.dat"));
    EXPECT_FALSE(bad.Open());

    long number = 0;
    {
        // This limits file size to 4096 bytes inside this block only; 2000 lines of about 102
        // bytes go far past it.
        movanta::test::FileSizeLimit full(4096);
        ASSERT_TRUE(full.IsSet());
        AtomicTextFile f(target);
        ASSERT_TRUE(f.Open());
        try {
            for (int i = 0; i < 2000; ++i) f.PrintLine(std::string(100, 'x'));
            f.Commit();
        } catch (const VbError& e) {
            // The error may come from a PrintLine or from Commit; either way its number must be
            // the disk-full one.
            number = e.Number();
        }
    }
    EXPECT_EQ(number, vbErrDiskFull);
    EXPECT_EQ(movanta::test::TempDir::read(target), "old\r\n");
    size_t files = 0;
    // Only regular files are counted, so the sys tree from SetUp is left out.
    for (auto& e : std::filesystem::directory_iterator(folder.str())) files += e.is_regular_file();
    EXPECT_EQ(files, 1u);

    AtomicTextFile good(target);
    ASSERT_TRUE(good.Open());
    good.PrintLine("new");
    good.Commit();
    EXPECT_EQ(movanta::test::TempDir::read(target), "new\r\n");
    // The committed file is readable and writable by its owner alone.
    EXPECT_EQ(std::filesystem::status(target).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(DataFileTest, KindFromLineOneAndLineTen) {
    const std::string first = "First Start Time: 1000";
    struct Case {
        std::string line1, line10;
        int kind;
    } cases[] = {
        {"------------ Data File Created By Movanta Tamber -----------", first, 2},
        {"------------ Data File Created By Movanta ZQ5P -----------", std::string(50, '-'), 1},
        {"------------ Data File Created By Movanta Dorvel -----------", std::string(50, '-'), 4},
        {"------------ Data File Created By Movanta Dozemark Monitor -----------", std::string(50, '-'), 3},
        {"------------ Data File Created By Movanta Pacewell Client v1.0.0 Firmware v1.2.3 -----------", first, 2},
        {"------------ Data File Created By Borvane ZQ7W Pacewell Client v1.0.0 Firmware v1.4.15 -----------",
         std::string(50, '-'), 4},
        {"------------ Data File Created By Borvane Dozemark Monitor Pacewell Client v1.0.0 Firmware v1.3.15 -----------",
         std::string(50, '-'), 3},
        {"------------ Data File Created By Borvane ZQ5P Pacewell Client v1.0.0 Firmware v1.1.15 -----------",
         std::string(50, '-'), 1},
    };
    // Both titles paired with the first-start line give kind 2. With the dashed line, the kind
    // follows the model in the title, whether or not client and firmware versions come after it.
    for (const auto& c : cases) EXPECT_EQ(DataFileKind(c.line1, c.line10), c.kind) << c.line1;
}

// The bulk writer's header fixes the epochs: the memory of line 8 in records of its layout,
// the last one whole even when the memory ends inside it. An address written rounded, in
// the exponent form of seven digits, gives the fewest epochs of any memory that rounds to
// it. Where the header fixes nothing (a legacy title, an address beyond a monitor's memory)
// there is no count.
TEST_F(DataFileTest, TheBulkWritersHeaderNamesItsEpochs) {
    const std::string bulk =
        "------------ Data File Created By Borvane ZQ5P Pacewell Client v1.0.0 Firmware v3.1.15 -----------";
    struct Case {
        const char* what;
        std::string title, address;
        int16_t mode;
        int32_t kind;
        int64_t epochs;
        bool atLeast = false;
    } cases[] = {
        {"activity and steps: 8 digits a record", bulk, "480", 1, 1, 120},
        {"the heart-rate family: two more values", bulk, "1200", 3, 2, 120},
        {"the inclinometer's value is one byte", bulk, "1080", 53, 4, 120},
        {"the memory ends inside a record", bulk, "5", 1, 1, 2},
        {"no memory", bulk, "0", 1, 1, 0},
        {"the largest memory", bulk, "16777216", 0, 1, 8388608},
        {"beyond a monitor's memory", bulk, "16777217", 0, 1, -1},
        {"written rounded: 12345675 bytes at the least", bulk, "1.234568E+07", 1, 1, 3086419, true},
        {"written rounded, the decimal separator of the locale", bulk, "1,234568E+07", 1, 1, 3086419, true},
        {"written rounded with fewer digits", bulk, "1E+07", 1, 1, 2499999, true},
        {"the largest memory written rounded", bulk, "1.677722E+07", 0, 1, 8388608, true},
        {"written rounded beyond a monitor's memory", bulk, "1.677723E+07", 0, 1, -1},
        {"no number", bulk, "1.2345678E+07", 0, 1, -1},
        {"a legacy title", "------------ Data File Created By Movanta ZQ5P -----------", "480", 1, 1, -1},
    };
    // Under the German locale the comma form reads, and the point form still reads too.
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    // Some worked cases: 480 bytes at 4 a record is 120, and 1200 at 10 or 1080 at 9 is also 120.
    // Five bytes round up to 2 records. 16777216 at 2 a record is 8388608, and one byte more is
    // beyond a monitor's memory.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        DataFileHeader h;
        h.title = c.title;
        h.memoryAddress = c.address;
        h.dataMode = c.mode;
        h.kind = c.kind;
        // atLeast starts at the opposite of the expected value, so the check proves
        // HeaderEpochCount writes it in every case.
        bool atLeast = !c.atLeast;
        // The least memory that rounds to 1.234568E+07 is 12345675, or 3086419 records after
        // rounding up. For 1E+07 it is 9999995, giving 2499999. For 1.677722E+07 it is 16777215,
        // giving 8388608 records of 2. 1.677723E+07 starts above 16777216.
        EXPECT_EQ(HeaderEpochCount(h, &atLeast), c.epochs);
        EXPECT_EQ(atLeast, c.atLeast);
        EXPECT_EQ(HeaderEpochCount(h), c.epochs);
    }
}

TEST_F(DataFileTest, ReaderRefusesTruncatedHeadersAndBrokenFields) {
    auto rs = Status(2);
    // The 40-digit block is ten words, two records of five values in type 2.
    auto lines = WriteLegacy(rs, {"000003E8"}, {"00000424"}, {"0001000200030004000580000001000200030004"});
    auto records = ReadDataFileRecords(lines, ReadDataFileHeader(lines), 2);
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], (std::vector<int32_t>{1, 2, 3, 4, 5}));
    // A marked word 8000 is written -1 and reads back as its count 0; FFFF (-32768) as 32767.
    EXPECT_EQ(records[1], (std::vector<int32_t>{0, 1, 2, 3, 4}));
    // 8005 is written as -6 and reads back as 5, 8000 as 0 and FFFF as 32767, so reading undoes
    // each mark.
    auto marked = WriteLegacy(rs, {"000003E8"}, {"00000424"}, {"8005000100020003000480000001000200030004FFFF00010002000300040000"});
    auto back = ReadDataFileRecords(marked, ReadDataFileHeader(marked), 2);
    ASSERT_GE(back.size(), 3u);
    EXPECT_EQ(back[0][0], 5);
    EXPECT_EQ(back[1][0], 0);
    EXPECT_EQ(back[2][0], 32767);
    EXPECT_EQ(RecordMinuteOffset(1000, 0), 17);
    EXPECT_EQ(RecordValueCount(3, 1), 3);
    EXPECT_EQ(RecordValueCount(3, 2), 5);

    auto number = [](const std::vector<std::string>& l) {
        try {
            ReadDataFileHeader(l);
        } catch (const VbError& e) {
            return e.Number();
        }
        // The lambda returns the error number, or 0 when the header reads.
        return 0L;
    };
    // A header cut anywhere before its last line, even at 10 of its 11 lines, runs out of input.
    for (size_t cut : {0u, 5u, 9u, 10u}) {
        SCOPED_TRACE(cut);
        EXPECT_EQ(number(std::vector<std::string>(lines.begin(), lines.begin() + static_cast<long>(cut))),
                  vbErrInputPastEnd);
    }
    auto noMode = lines;
    noMode[8] = "Current Battery Voltage: 4.05     Mode = x";
    // A mode that is not a number is a type mismatch, not a zero.
    EXPECT_EQ(number(noMode), vbErrTypeMismatch);

    // The voltage is read whole, with the running locale's separator or a point, or refused.
    struct Voltage {
        QLocale locale;
        const char* text;
        double volts;  // 0: refused
    };
    // Under the C locale only a point works. A leading blank is allowed, but a second separator, a
    // sign, an exponent, trailing blanks or no digits are refused. Under German both separators
    // read, but never two in one number.
    for (const Voltage& c : {Voltage{QLocale::c(), "2.93", 2.93}, Voltage{QLocale::c(), "2,93", 0},
                             Voltage{QLocale::c(), " 3.5", 3.5}, Voltage{QLocale::c(), "2.9.", 0},
                             Voltage{QLocale::c(), "-2.9", 0}, Voltage{QLocale::c(), "2e1 ", 0},
                             Voltage{QLocale::c(), " .  ", 0}, Voltage{QLocale(QLocale::German), "2,93", 2.93},
                             Voltage{QLocale(QLocale::German), "2.93", 2.93}, Voltage{QLocale(QLocale::German), "2,9,", 0},
                             Voltage{QLocale(QLocale::German), "2,.9", 0}}) {
        SCOPED_TRACE(std::string(c.text) + " in " + c.locale.name().toStdString());
        platform::SetLocaleForTesting(c.locale);
        auto withVoltage = lines;
        withVoltage[8] = std::string("Current Battery Voltage: ") + c.text + "     Mode = 3";
        if (c.volts == 0) {
            EXPECT_EQ(number(withVoltage), vbErrTypeMismatch);
        } else {
            EXPECT_EQ(number(withVoltage), 0);
            EXPECT_DOUBLE_EQ(ReadDataFileHeader(withVoltage).voltage, c.volts);
        }
    }
    // This puts back the fixture's locale, which the loop left German.
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));

    auto broken = lines;
    // Dropping the last column leaves a field short of eight, and reading the records must throw.
    broken[11].pop_back();
    EXPECT_THROW(ReadDataFileRecords(broken, ReadDataFileHeader(broken), 2), VbError);
    broken = lines;
    broken[11][3] = 'z';
    try {
        ReadDataFileRecords(broken, ReadDataFileHeader(broken), 2);
        FAIL();
    } catch (const VbError& e) {
        EXPECT_NE(e.Description().find("line 12"), std::string::npos);
    }
}
