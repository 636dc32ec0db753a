// The status record and mode word, and the initialization record.
#include <gtest/gtest.h>

#include <cctype>
#include <functional>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "device/UARTComm.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "platform/Locale.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/DeviceModel.h"

using movanta::sim::BuildStatusRecord;
using movanta::sim::SampleModel;

// Checks how clsReportStatus decodes status records that the simulator's BuildStatusRecord builds
// for each device type. Also checks how clsModeWord turns a mode word into flags and the global
// gDataMode, and how clsInitialize checks its setters and lays out the initialization record. Each
// test sets the global gDeviceType first, because the decoders, StatusRecordHolds and
// GetInitializeDataInHex take their layout from it. Types 0 and 5 have no layout. Messages are
// checked through the fixture's dialogs.shown, and ManualClock fixes the computer's clock so the
// clock bytes in an initialization record can be predicted.
class RecordsTest : public DeviceTest {};

TEST_F(RecordsTest, StatusRecordOfEveryFamilyDecodesItsFields) {
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        gDeviceType = type;
        auto model = SampleModel(type);
        std::string hex = modFunc::StringToHex(BuildStatusRecord(model));
        // The hex text has two characters per byte, so type 2 records are 101 bytes and the other
        // types 52.
        ASSERT_EQ(hex.size(), type == 2 ? 202u : 104u);
        clsReportStatus rs;
        ASSERT_TRUE(rs.ProcessReportData(hex));
        const auto& s = model.status;
        EXPECT_EQ(rs.MasterTimer, 0x12345);
        EXPECT_EQ(rs.AddressPointer, 0x1F40);
        EXPECT_EQ(rs.BatteryLevel, 2765);  // record A carries twice the reading, halved
        EXPECT_EQ(rs.ReleaseNumber, 1);
        EXPECT_EQ(rs.ReleaseNumber2, type);
        EXPECT_EQ(rs.ReleaseNumber3, 15);
        EXPECT_EQ(rs.ReferenceEpoch, 60);
        EXPECT_EQ(rs.EpochCount, 1440);
        // The name is padded with spaces to the layout's width: "Smith, Anna" is 11 characters, so
        // it gets 5 spaces to reach 16, or 21 spaces to reach 32 on type 2.
        EXPECT_EQ(rs.SubjectName, "Smith, Anna" + std::string(type == 2 ? 21 : 5, ' '));
        EXPECT_EQ(rs.startTime.Hour(), 14);
        EXPECT_EQ(rs.startTime.Minute(), 5);
        EXPECT_EQ(rs.StartDate.Date(), QDate(2008, 3, 15));
        EXPECT_EQ(rs.StopCount, 2);
        EXPECT_EQ(rs.StopDate.Date(), QDate(2008, 3, 16));
        EXPECT_EQ(rs.CalibrationDate.Date(), QDate(2007, 1, 2));
        EXPECT_TRUE(rs.ModeWord->ActivityMode);
        EXPECT_TRUE(rs.ModeWord->PedometerMode);
        // Only the type 2 sample sets the heart rate flag, which is why only type 2 decodes the
        // subject fields below.
        EXPECT_EQ(rs.ModeWord->HeartRate, type == 2);
        if (type == 2) {
            EXPECT_EQ(rs.SubjectMass, 150);
            EXPECT_EQ(rs.strideLength, 66);
            EXPECT_EQ(rs.serialNumber, s.serialNumber);
            EXPECT_EQ(rs.SubjectGender, 0);  // the sample's wearer, Anna, is a woman
            EXPECT_EQ(rs.SubjectAge, 44);
            EXPECT_EQ(rs.UserID, 7);
            EXPECT_EQ(rs.SubjectICE, "5551234567");
            EXPECT_EQ(rs.SubjectBirthYear, 1981);
            EXPECT_EQ(rs.SubjectBirthMonth, 6);
            EXPECT_EQ(rs.SubjectBirthDay, 21);
            EXPECT_EQ(rs.SubjectRace, 2);
            // gDataMode is a side effect of decoding the mode word in the record, so it has to be
            // checked after ProcessReportData.
            EXPECT_EQ(gDataMode, 3);
        } else {
            EXPECT_EQ(gDataMode, 1);
        }
    }
}

TEST_F(RecordsTest, StatusRecordEdgeCases) {
    gDeviceType = 1;
    auto model = SampleModel(1);
    model.status.batteryRaw = 0x0FFF;
    model.status.release[0] = 1;
    model.status.release[1] = 2;
    model.status.release[2] = 4;
    clsReportStatus a;
    std::string hexA = modFunc::StringToHex(BuildStatusRecord(model));
    // The decode still succeeds, and the battery and release fields below come out as if the byte
    // had not been touched.
    hexA.replace(26, 2, "03");  // byte 13, not decoded
    ASSERT_TRUE(a.ProcessReportData(hexA));
    EXPECT_EQ(a.BatteryLevel, 2048);  // 4095 / 2 = 2047.5 goes to the even neighbour
    EXPECT_EQ(a.ReleaseNumber, 1);
    EXPECT_EQ(a.ReleaseNumber2, 2);
    EXPECT_EQ(a.ReleaseNumber3, 4);

    gDeviceType = 2;
    auto b = SampleModel(2);
    b.status.batteryRaw = 0x0FFF;
    clsReportStatus rb;
    ASSERT_TRUE(rb.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(b))));
    // On type 2 the raw reading is taken as it stands, with no halving, so 0x0FFF stays 4095.
    EXPECT_EQ(rb.BatteryLevel, 4095);

    // A start date of 000000 leaves the start and stop fields as they were.
    gDeviceType = 1;
    clsReportStatus kept;
    // This first decode sets the start, stop and calibration fields that the zero-date record
    // below must leave alone.
    ASSERT_TRUE(kept.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(SampleModel(1)))));
    auto zero = SampleModel(1);
    zero.status.startMonth = zero.status.startDay = zero.status.startYear = 0;
    zero.status.stopCount = 99;
    zero.status.calMonth = zero.status.calDay = zero.status.calYear = 0;
    // The stop count of 99 and the zeroed calibration date are ignored too: every start, stop and
    // calibration field keeps the value from the first decode.
    ASSERT_TRUE(kept.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(zero))));
    EXPECT_EQ(kept.HexStartDate, "000000");
    EXPECT_EQ(kept.StartDate.Date(), QDate(2008, 3, 15));
    EXPECT_EQ(kept.StopCount, 2);
    EXPECT_EQ(kept.CalibrationDate.Date(), QDate(2007, 1, 2));

    // Types without a layout: false, nothing changed.
    for (int type : {0, 5}) {
        gDeviceType = type;
        // The decoder returns false for these types, and StopCount still holding 2 shows that it
        // changed nothing.
        EXPECT_FALSE(kept.ProcessReportData(std::string(104, '0')));
        EXPECT_EQ(kept.StopCount, 2);
    }
}

TEST_F(RecordsTest, BadStatusRepliesGiveMessagesOrAClearErrorNeverACrash) {
    gDeviceType = 2;
    clsReportStatus rs;
    ASSERT_TRUE(rs.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(SampleModel(2)))));
    // Garbled: refused before anything changes.
    std::string garbled = modFunc::StringToHex(BuildStatusRecord(SampleModel(2)));
    // Putting a non-hex character at position 40 makes the whole reply unreadable, not just one
    // field.
    garbled[40] = 'x';
    try {
        rs.ProcessReportData(garbled);
        FAIL();
    } catch (const VbError& e) {
        // The reply is refused by throwing VbError number 13 rather than by returning false.
        EXPECT_EQ(e.Number(), 13);
    }
    // SubjectAge still holding 44 shows the refusal came before any field was written.
    EXPECT_EQ(rs.SubjectAge, 44);
    // Short and empty replies: the decoders' messages, numbers past the end read 0.
    dialogs.shown.clear();
    // The first 60 hex characters are only 30 bytes. The decode returns true, shows a message, and
    // fields past the end, such as SubjectAge, read 0.
    EXPECT_TRUE(rs.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(SampleModel(2))).substr(0, 60)));
    EXPECT_EQ(rs.SubjectAge, 0);
    EXPECT_FALSE(dialogs.shown.empty());
    dialogs.shown.clear();
    // An empty reply still returns true. Its first message comes from the mode word decoder,
    // because the mode word has no bytes.
    EXPECT_TRUE(rs.ProcessReportData(""));
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.front().prompt, "ERROR 3101: Invalid size of mode word.");
    // A long reply decodes its layout and ignores the rest.
    clsReportStatus longer;
    // The four extra hex characters after a full type 2 layout are ignored.
    EXPECT_TRUE(longer.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(SampleModel(2))) + "FFFF"));
    EXPECT_EQ(longer.SubjectRace, 2);
}

// Whether a reply can be a status record, before anything is asked from it: hex text of
// the layout's length. What its fields hold is the decoders' business: a field the monitor
// never wrote (flash reads FF) or one out of its range does not make the record unreadable,
// so the status shows and Initialize can write those fields anew.
TEST_F(RecordsTest, AReplyHoldsAsAStatusRecordByItsLengthAndHexWhateverItsFieldsHold) {
    using movanta::sim::DeviceModel;
    // Each case edits the model before the record is built (change) and/or the finished hex text
    // (edit), then states whether StatusRecordHolds should accept it.
    struct Case {
        const char* what;
        int type;
        std::function<void(DeviceModel&)> change;
        std::function<std::string(std::string)> edit;  // on the hex text
        bool holds;
    };
    auto same = [](std::string h) { return h; };
    auto none = [](DeviceModel&) {};
    auto neverWritten = [](DeviceModel& m) {
        m.status.calMonth = m.status.calDay = m.status.calYear = 0xFF;
        m.status.stopHour = m.status.stopMinute = 0xFF;
    };
    const std::vector<Case> cases = {
        {"type 1", 1, none, same, true},
        {"type 2", 2, none, same, true},
        {"type 3", 3, none, same, true},
        {"type 4", 4, none, same, true},
        {"calibration date and stop time never written, type 1", 1, neverWritten, same, true},
        {"calibration date and stop time never written, type 2", 2, neverWritten, same, true},
        {"every byte FF", 2, none, [](std::string h) { return std::string(h.size(), 'F'); }, true},
        {"start month 13", 1, [](DeviceModel& m) { m.status.startMonth = 13; }, same, true},
        {"start at 24:00", 4, [](DeviceModel& m) { m.status.startHour = 24; }, same, true},
        {"birth month 13", 2, [](DeviceModel& m) { m.status.birthMonth = 13; }, same, true},
        {"a name with control bytes", 2, [](DeviceModel& m) { m.status.subjectName = "Lee,\x01\x02" "Ann"; }, same, true},
        {"lower-case hex", 3, none, [](std::string h) { for (char& c : h) c = static_cast<char>(std::tolower(c)); return h; }, true},
        {"longer than its layout", 2, none, [](std::string h) { return h + "00000000"; }, true},
        {"short by one byte", 1, none, [](std::string h) { return h.substr(0, h.size() - 2); }, false},
        {"short type 2", 2, none, [](std::string h) { return h.substr(0, 104); }, false},
        {"not hex", 1, none, [](std::string h) { return h.replace(10, 1, "x"); }, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceModel m = SampleModel(c.type);
        c.change(m);
        const std::string hex = c.edit(modFunc::StringToHex(BuildStatusRecord(m)));
        // Only length and hex digits matter. Lower case and extra length pass. One byte short, or
        // a type 2 record cut to the type 1 length of 104, fails.
        EXPECT_EQ(StatusRecordHolds(hex, c.type), c.holds);
        if (!c.holds) continue;
        // What holds decodes without a message.
        gDeviceType = c.type;
        clsReportStatus rs;
        EXPECT_TRUE(rs.ProcessReportData(hex));
        // The streamed prompt is only evaluated when the expectation fails, so front() is never
        // called on an empty list.
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown.front().prompt;
    }
    // Types without a layout never hold.
    for (int type : {0, 5}) EXPECT_FALSE(StatusRecordHolds(std::string(202, '0'), type));
}

// The download places every epoch from the recording's start as the decoders read it. A
// start is missing where the recording has none (the start date "000000", whatever the
// time holds: the decoders then leave the start fields zero), or where no recording can
// have it: a byte of its time or date the monitor never wrote (flash reads FF), or a year
// past 99 (the date rule keeps it as a year of the first millennium). A field past its
// range carries over (minute 60, hour 24, day 0, 30 February, month 0 or 13) and is a
// start. The stop and calibration fields are not needed.
TEST_F(RecordsTest, OnlyAStartNoRecordingCanHaveIsAMissingStartOfRecording) {
    using movanta::sim::DeviceModel;
    struct Case {
        const char* what;
        int type;
        std::function<void(DeviceModel&)> change;
        bool missing;
    };
    // Builds a change that writes the five start bytes. The casts to uint8_t let out-of-range
    // values such as 254, 100 or 0xFF reach the record unchanged.
    auto start = [](int hour, int minute, int month, int day, int year) {
        return [=](DeviceModel& m) {
            m.status.startHour = static_cast<uint8_t>(hour), m.status.startMinute = static_cast<uint8_t>(minute);
            m.status.startMonth = static_cast<uint8_t>(month), m.status.startDay = static_cast<uint8_t>(day);
            m.status.startYear = static_cast<uint8_t>(year);
        };
    };
    const std::vector<Case> cases = {
        {"14:05 on 3/15/08", 1, start(14, 5, 3, 15, 8), false},
        {"23:59 on 29 February 2008", 2, start(23, 59, 2, 29, 8), false},
        {"00:00 on 1/1/00", 3, start(0, 0, 1, 1, 0), false},
        {"not started, time of any value", 2, start(0xFF, 0xFF, 0, 0, 0), true},
        {"stop and calibration never written", 2,
         [](DeviceModel& m) {
             m.status.stopHour = m.status.stopMinute = m.status.stopMonth = 0xFF;
             m.status.calMonth = m.status.calDay = m.status.calYear = 0xFF;
         },
         false},
        {"start month 13", 1, start(14, 5, 13, 1, 8), false},
        {"start month 0", 4, start(14, 5, 0, 1, 8), false},
        {"start on 30 February", 3, start(14, 5, 2, 30, 8), false},
        {"start on 29 February 2009", 1, start(14, 5, 2, 29, 9), false},
        {"start on day 0", 2, start(14, 5, 3, 0, 8), false},
        {"start at 24:00", 4, start(24, 0, 3, 15, 8), false},
        {"start minute 60", 2, start(14, 60, 3, 15, 8), false},
        {"start hour 254", 3, start(254, 0, 3, 15, 8), false},
        {"start year 99", 1, start(14, 5, 3, 15, 99), false},
        {"start never written", 2, start(0xFF, 0xFF, 0xFF, 0xFF, 0xFF), true},
        {"start hour never written", 1, start(0xFF, 5, 3, 15, 8), true},
        {"start minute never written", 2, start(14, 0xFF, 3, 15, 8), true},
        {"start month never written", 3, start(14, 5, 0xFF, 15, 8), true},
        {"start day never written", 4, start(14, 5, 3, 0xFF, 8), true},
        {"start year 100", 1, start(14, 5, 3, 15, 100), true},
        {"start year never written", 2, start(14, 5, 3, 15, 0xFF), true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        DeviceModel m = SampleModel(c.type);
        c.change(m);
        gDeviceType = c.type;
        clsReportStatus rs;
        ASSERT_TRUE(rs.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(m))));
        // StartOfRecordingMissing works only from the decoded fields, so each case goes through
        // ProcessReportData first.
        EXPECT_EQ(StartOfRecordingMissing(rs), c.missing);
    }
}

TEST_F(RecordsTest, ModeWordFlagsAndLayoutBitSet) {
    struct Case {
        int type;
        const char* word;
        int16_t dataMode;
        bool heartRate, noInit, lux, incl, dual;
    } cases[] = {
        {2, "4018", 3, true, false, false, false, false},
        {1, "4018", 1, false, true, false, false, false},
        {1, "0C40", 52, false, false, true, true, true},
        {2, "0C40", 4, false, false, false, false, true},
        {4, "0080", 8, false, false, false, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.word) + " type " + std::to_string(c.type));
        gDeviceType = c.type;
        clsModeWord mw;
        // The same word gives a different gDataMode depending on gDeviceType: "0C40" gives 52 on
        // type 1 and 4 on type 2, and "4018" sets HeartRate only on type 2 but NoInitMode only on
        // type 1.
        mw.ProcessModeWord(c.word);
        EXPECT_EQ(gDataMode, c.dataMode);
        EXPECT_EQ(mw.HeartRate, c.heartRate);
        EXPECT_EQ(mw.NoInitMode, c.noInit);
        EXPECT_EQ(mw.LuxMode, c.lux);
        EXPECT_EQ(mw.InclinometerMode, c.incl);
        EXPECT_EQ(mw.DualAxisMode, c.dual);
    }
    gDeviceType = 2;
    clsModeWord mw;
    mw.ProcessModeWord("0C40");
    EXPECT_TRUE(mw.LowPowerMode);
    EXPECT_TRUE(mw.DisplayEnabled);
    // Five characters is not a valid mode word size. The message is shown, and gDataMode and
    // DualAxisMode keep the values from "0C40".
    mw.ProcessModeWord("4018F");
    EXPECT_EQ(dialogs.Prompts().back(), "ERROR 3101: Invalid size of mode word.");
    EXPECT_EQ(gDataMode, 4);
    EXPECT_TRUE(mw.DualAxisMode);
}

TEST_F(RecordsTest, NumericSettersRangeCheckBeforeRoundingInTheUsersLocale) {
    clsInitialize init;
    struct Case {
        InitValue value;
        bool ok;
        // epoch is the value expected after the call. A refused call leaves the previous value, so
        // each row depends on the rows before it.
        int32_t epoch;
    } cases[] = {
        {255, true, 255}, {256, false, 255}, {-1, false, 255}, {"sixty", false, 255},
        {60.5, true, 60}, {61.5, true, 62},  {"255.4", false, 62}, {"-0.4", false, 62},
        {" 60 ", true, 60}, {"", false, 60}, {"1,000", false, 60}, {"1e2", true, 100},
    };
    for (const auto& c : cases) {
        // The range 0 to 255 is checked before rounding: "255.4" and "-0.4" are refused even
        // though they would round into range. Accepted halves round to even, so 60.5 gives 60 and
        // 61.5 gives 62.
        EXPECT_EQ(init.setEpoch(c.value), c.ok);
        EXPECT_EQ(init.Epoch(), c.epoch);
    }
    // In the German locale the comma is the decimal separator, so "61,5" is 61.5 and rounds to 62.
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_TRUE(init.setEpoch("61,5"));
    EXPECT_EQ(init.Epoch(), 62);
    EXPECT_TRUE(init.setMass("150,4"));
    EXPECT_EQ(init.Mass(), 150);
    EXPECT_TRUE(init.setEpoch("30.5"));  // a full stop is still read
    EXPECT_EQ(init.Epoch(), 30);
    platform::ResetLocale();

    EXPECT_TRUE(init.SetDelayBeforeStart(61));
    EXPECT_FALSE(init.SetDelayBeforeStart(-5));
    // 16777216 is 2 to the power 24, so these fields hold 24 bits, with 16777215 as the largest
    // value SetSystemClock accepts.
    EXPECT_FALSE(init.SetDelayBeforeStart(16777216));
    EXPECT_EQ(init.DelayBeforeStart(), 61);
    EXPECT_TRUE(init.SetSystemClock(16777215));
    EXPECT_FALSE(init.SetSystemClock(16777216));
    EXPECT_FALSE(init.setSubjectAge(141));
    EXPECT_FALSE(init.setStride(255.5));
    // Hours must be 0 to 23 and minutes 0 to 59. A non-numeric hour is refused and leaves the
    // 23:59 set before.
    EXPECT_FALSE(init.SetStartTime(24, 0));
    EXPECT_FALSE(init.SetStartTime(23, 60));
    EXPECT_TRUE(init.SetStartTime(23, 59));
    EXPECT_EQ(init.startTime().Time(), QTime(23, 59, 0));
    EXPECT_FALSE(init.SetStartTime("x", 1));
    EXPECT_EQ(init.startTime().Time(), QTime(23, 59, 0));
}

TEST_F(RecordsTest, NameAndEmergencyContact) {
    clsInitialize init;
    gDeviceType = 1;
    // On type 1 a name holds at most 16 characters, and shorter names are padded with spaces:
    // "Smith, Al" is 9 characters plus 7 spaces.
    EXPECT_FALSE(init.setSubjectName(std::string(17, 'a')));
    EXPECT_TRUE(init.setSubjectName("Smith, Al"));
    EXPECT_EQ(init.SubjectName(), "Smith, Al       ");
    gDeviceType = 2;
    // Type 2 takes 17 characters and pads to 32, so the limit depends on the type at the time of
    // the call.
    EXPECT_TRUE(init.setSubjectName(std::string(17, 'a')));
    EXPECT_EQ(init.SubjectName().size(), 32u);
    // The contact must be exactly ten digits. Every near-miss here (9 or 11 digits, signs, a dot,
    // spaces, exponent or &H notation) is refused.
    for (const char* bad : {"555123456", "55512345678", "555-123456", "+555123456", "-555123456", "555123.456",
                            " 555123456", "555123456 ", "5551234E+5", "&H55512345"})
        EXPECT_FALSE(init.setEmergencyContact(bad)) << bad;
    EXPECT_TRUE(init.setEmergencyContact("5551234567"));
    EXPECT_EQ(init.EmergencyContact(), "5551234567");
}

TEST_F(RecordsTest, InitializationRecordLayouts) {
    // The computer's clock reads 13:58:07 until Advance moves it.
    movanta::test::ManualClock clock(QDateTime(QDate(2008, 3, 15), QTime(13, 58, 7)));
    gDeviceType = 1;
    clsInitialize init;
    ASSERT_TRUE(init.setEpoch(60));
    ASSERT_TRUE(init.SetDelayBeforeStart(61));
    init.ActivityMode(true);
    init.StepCountMode(true);
    ASSERT_TRUE(init.SetStartTime(14, 5));
    ASSERT_TRUE(init.SetStartDate(VbDate::DateSerial(2008, 3, 15)));
    ASSERT_TRUE(init.setSubjectName("Doe, Jane"));
    // 3C is epoch 60, 00003D is delay 61, 0E05 is 14:05 and 030F08 is 3/15/08. The name is padded
    // with seven 0x20 bytes, so nine characters plus seven make 16.
    EXPECT_EQ(init.GetInitializeDataInHex(),
              "3C" "00003D" "01" "01" "00" "00" "0E05" "030F08" "00000000" "0000" "0C1E63" +
                  modFunc::StringToHex("Doe, Jane") + "20202020202020");
    init.DualAxisMode(true);
    init.LuxMode(true);
    std::string flags = init.GetInitializeDataInHex();
    // The byte at hex offset 8 goes from 01 to 02, and the byte at offset 14 becomes 02.
    EXPECT_EQ(flags.substr(8, 2), "02");
    EXPECT_EQ(flags.substr(14, 2), "02");
    init.ActivityMode(false);
    init.DualAxisMode(false);
    // With activity and dual axis off, the byte at offset 8 reads 00 even though lux is still on.
    EXPECT_EQ(init.GetInitializeDataInHex().substr(8, 2), "00");

    gDeviceType = 2;
    clsInitialize hr;
    ASSERT_TRUE(hr.setSubjectName("Doe, Jane"));
    ASSERT_TRUE(hr.setEmergencyContact("5551234567"));
    ASSERT_TRUE(hr.setMass(150));
    ASSERT_TRUE(hr.setStride(66));
    hr.SubjectBirthYear(1981);
    hr.HeartRateMode(true);
    std::string first = hr.GetInitializeDataInHex();
    // A type 2 record is 154 hex characters, or 77 bytes.
    ASSERT_EQ(first.size(), 154u);
    // Mass 150 is 0x0096, and at offset 148 the birth year 1981 is 0x07BD.
    EXPECT_EQ(first.substr(108, 4), "0096");
    EXPECT_EQ(first.substr(112, 6), "0D3A07");  // the computer's clock
    EXPECT_EQ(first.substr(148, 4), "07BD");
    // Advancing by 3000 moves the seconds from 07 to 0A, that is 3 seconds.
    clock.Advance(3000);
    std::string second = hr.GetInitializeDataInHex();
    EXPECT_EQ(second.substr(112, 6), "0D3A0A");
    // Apart from the three clock bytes, the two records match, so the clock is read anew on every
    // call.
    EXPECT_EQ(first.substr(0, 112) + first.substr(118), second.substr(0, 112) + second.substr(118));

    for (int type : {0, 5}) {
        gDeviceType = type;
        // Types without a layout give an empty record instead of a shorter one.
        EXPECT_EQ(hr.GetInitializeDataInHex(), "");
    }
}
