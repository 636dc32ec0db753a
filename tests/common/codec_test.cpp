// Hex text and device value codecs, and the date value they build on.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "tests/support/ErrorOf.h"
#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/VbDate.h"
#include "tests/support/ScriptedDialogs.h"

using namespace modFunc;
using movanta::test::ScriptedDialogs;

namespace {

using movanta::test::ErrorOf;

// Builds a VbDate from calendar fields through QDateTime so cases can state dates plainly; the
// hour, minute and second default to midnight.
VbDate Date(int y, int m, int d, int hh = 0, int mm = 0, int ss = 0) {
    return VbDate::FromQDateTime(QDateTime(QDate(y, m, d), QTime(hh, mm, ss)));
}

}  // namespace

// Blanks and tabs between digits are skipped, so "1 2" reads 0x12 and " \tA" reads 10. Any other
// non-digit ends the read: a NUL, a sign, a letter past F or a byte above 0x7F. So "1G2" gives 1
// and "G1" gives 0. Eight digits wrap into two's complement, so "80000000" is INT32_MIN. Leading
// zeros do not count toward the width: twelve digits "000000000001" still read 1.
TEST(HexCodec, HexToLongReadsDigitsUpToTheFirstOtherCharacter) {
    struct Case {
        std::string hex;
        int32_t value;
    } cases[] = {
        {"", 0},           {"7FFFFFFF", 2147483647}, {"80000000", INT32_MIN}, {"FFFFFFFF", -1},
        {"00FF", 255},     {"ff", 255},              {"FFFF", 65535},         {"FFFFFF", 16777215},
        {"G1", 0},         {"1G2", 1},               {"-5", 0},               {"1 2", 0x12},
        {" \tA", 10},      {std::string("1\0" "2", 3), 1},                    {"000000000001", 1},
        {"\xFF" "1", 0},
    };
    // The quotes in the failure text make empty and blank inputs visible.
    for (const auto& c : cases) EXPECT_EQ(HexToLong(c.hex), c.value) << '"' << c.hex << '"';
    // A value that needs more than 32 bits has no 32-bit form.
    EXPECT_EQ(ErrorOf([] { HexToLong("100000000"); }), vbErrOverflow);
}

TEST(HexCodec, FixedWidthHexAndBytes) {
    EXPECT_EQ(ByteToHex(0), "00");
    EXPECT_EQ(ByteToHex(0xAB), "AB");
    // 300 is 0x12C, and only the low byte 0x2C is written.
    EXPECT_EQ(LongToHex2(300), "2C");
    EXPECT_EQ(LongToHex4(-1), "FFFF");
    // -800 as 32-bit two's complement is 0xFFFFFCE0.
    EXPECT_EQ(LongToHex8(-800), "FFFFFCE0");
    EXPECT_EQ(LongToHex8(INT32_MIN), "80000000");
    // Each field is written as two hex digits of its own value: 17 is 0x11 and 59 is 0x3B.
    EXPECT_EQ(HourMinuteToHex(17, 59), "113B");
    EXPECT_EQ(TimeToHex(23, 59, 300), "173B2C");
    EXPECT_EQ(HexToByte("100"), 0);
    EXPECT_EQ(HexToByte("FF"), 255);
    // The low byte of -1 would be 0xFF, yet the result is 0: an out-of-range value is refused
    // whole, not truncated.
    EXPECT_EQ(HexToByte("FFFFFFFF"), 0);  // -1 is no byte
    // The three bytes come back in the same order, none swapped.
    EXPECT_EQ(KeepHexOrder("0A0B0C"), "0A0B0C");
}

// The input is rounded to nearest with ties to even, and the 32-bit unsigned result is then read
// as int32.
TEST(HexCodec, UnsignedToLongTakesTheSameBitsOrOverflows) {
    // 2^32 - 1 has every bit set, which reads as -1.
    EXPECT_EQ(UnsignedToLong(4294967295.0), -1);
    EXPECT_EQ(UnsignedToLong(2147483648.0), INT32_MIN);
    EXPECT_EQ(UnsignedToLong(2.5), 2);  // half to even
    EXPECT_EQ(UnsignedToLong(3.5), 4);
    // Below 2^32 but rounding up to it: the same 32 bits as 2^32, all zero.
    EXPECT_EQ(UnsignedToLong(4294967295.5), 0);
    // 2147483647.5 rounds to the even 2^31, which is only the top bit: INT32_MIN.
    EXPECT_EQ(UnsignedToLong(2147483647.5), INT32_MIN);
    // The range is checked on the input before rounding, so -0.25 fails although it would round to
    // 0. 4294967295.5 passes, but 2^32 itself fails. NaN and both infinities raise vbErrOverflow.
    for (double bad : std::initializer_list<double>{4294967296.0, -1.0, -0.25, std::nan(""), -HUGE_VAL, HUGE_VAL})
        EXPECT_EQ(ErrorOf([bad] { UnsignedToLong(bad); }), vbErrOverflow) << bad;
}

// Each hex digit becomes four bits, in either letter case, and LongToBinary always writes all 32
// bits.
TEST(HexCodec, BitStrings) {
    EXPECT_EQ(HexToBinary("A5"), "10100101");
    EXPECT_EQ(HexToBinary("a5"), "10100101");
    EXPECT_EQ(HexToBinary(""), "");
    // 5 is 101, padded on the left with 29 zeros to 32 bits.
    EXPECT_EQ(LongToBinary(5), std::string(29, '0') + "101");
    EXPECT_EQ(LongToBinary(-1), std::string(32, '1'));
    // Unlike HexToLong, any non-digit raises vbErrTypeMismatch instead of ending the read: a
    // blank, a letter past F or a NUL.
    for (const std::string& bad : std::initializer_list<std::string>{"A 5", "G", std::string("A\0", 2)})
        EXPECT_EQ(ErrorOf([bad] { HexToBinary(bad); }), vbErrTypeMismatch);
}

TEST(HexCodec, LengthErrorsShowTheirMessageAndGiveTheFallback) {
    ScriptedDialogs dialogs;
    // A one-character bit other than "1" reads false with no message, so "x" counts as 0 silently.
    EXPECT_TRUE(BitToBoolean("1"));
    EXPECT_FALSE(BitToBoolean("0"));
    EXPECT_FALSE(BitToBoolean("x"));
    EXPECT_TRUE(dialogs.shown.empty());

    // Only a wrong length shows a message: an empty or two-character bit, a date of other than six
    // characters, or a time of other than four. Each returns false or the zero date.
    EXPECT_FALSE(BitToBoolean(""));
    EXPECT_FALSE(BitToBoolean("11"));
    EXPECT_TRUE(HexToDate("0C1F0").IsZero());
    EXPECT_TRUE(HexToDate("").IsZero());
    EXPECT_TRUE(HexToTime("173").IsZero());
    // HexToTime takes four characters only, so a six-character text with seconds, as TimeToHex
    // writes, is rejected.
    EXPECT_TRUE(HexToTime("173B00").IsZero());
    const std::vector<std::string> expected = {
        "ERROR 1103: Invalid size of bit.",         "ERROR 1103: Invalid size of bit.",
        "ERROR 1104: Invalid size of date in hex.", "ERROR 1104: Invalid size of date in hex.",
        "ERROR 1105: Invalid size of time in hex.", "ERROR 1105: Invalid size of time in hex.",
    };
    // Prompts come in call order, one for each rejected call.
    EXPECT_EQ(dialogs.Prompts(), expected);
    for (const auto& s : dialogs.shown) {
        // Every box is critical and OK-only, titled "Error".
        EXPECT_EQ(s.style, platform::vbCritical | platform::vbOKOnly);
        EXPECT_EQ(s.title, "Error");
    }
}

TEST(HexCodec, DatesAndTimes) {
    ScriptedDialogs dialogs;
    struct Case {
        std::string hex;
        QDate date;
    } dates[] = {
        {"0C1F07", {2007, 12, 31}}, {"021D08", {2008, 2, 29}},  {"000000", {1999, 11, 30}},
        {"0D0109", {2010, 1, 1}},   {"011E1D", {2029, 1, 30}},  {"01011E", {1930, 1, 1}},
        {"010164", {100, 1, 1}},    {"ZZZZZZ", {1999, 11, 30}}, {"FFFFFF", {276, 11, 10}},
    };
    // Pairs are month, day and two-digit year in hex: "0C1F07" is 12, 31, 07. Year 0x1D (29) is
    // 2029, while 0x1E (30) is 1930. Month 0 and day 0 carry backward, so "000000" is 1999-11-30,
    // and "ZZZZZZ" reads each pair as 0, giving the same date. "FFFFFF" is month 255 of year 255,
    // that is March 276, and day 255 from March 1 is November 10.
    for (const auto& c : dates) {
        VbDate d = HexToDate(c.hex);
        EXPECT_EQ(d.Date(), c.date) << c.hex;
        EXPECT_EQ(d.Time(), QTime(0, 0)) << c.hex;
    }
    // Only exactly six zeros count as the zero hex date; five do not.
    EXPECT_TRUE(IsHexDateZero("000000"));
    EXPECT_FALSE(IsHexDateZero("00000"));
    // The time of day is dropped, and the year is written as two digits.
    EXPECT_EQ(DateToHex(Date(2007, 12, 31, 13, 0)), "0C1F07");
    EXPECT_EQ(DateToHex(Date(2000, 1, 5)), "010500");

    // Both fields are hex: 17 is hour 23, 3B minute 59.
    EXPECT_EQ(HexToTime("173B").Time(), QTime(23, 59, 0));
    // A time alone sits on the zero date, serial 0.
    EXPECT_EQ(HexToTime("173B").Date(), QDate(1899, 12, 30));
    // HourMinuteToHex writes 17 as 0x11, so HexToTime reads back 17:59.
    EXPECT_EQ(HexToTime(HourMinuteToHex(17, 59)).Time(), QTime(17, 59, 0));
    VbDate late = HexToTime("1A00");  // hour 26: two o'clock the day after the zero date
    EXPECT_EQ(late.Date(), QDate(1899, 12, 31));
    EXPECT_EQ(late.Time(), QTime(2, 0));
    // Minutes past 59 carry into the hours: 255 minutes is 4 h 15 min.
    VbDate carried = HexToTime("00FF");  // 255 minutes
    EXPECT_EQ(carried.Time(), QTime(4, 15));
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST(HexCodec, DigitValues) {
    // All 256 char values are checked, including those that are negative as a signed char; every
    // byte outside 0-9, A-F and a-f gives -1.
    for (int c = 0; c < 256; ++c) {
        const char ch = static_cast<char>(c);
        int expected = -1;
        if (ch >= '0' && ch <= '9') expected = c - '0';
        if (ch >= 'A' && ch <= 'F') expected = c - 'A' + 10;
        if (ch >= 'a' && ch <= 'f') expected = c - 'a' + 10;
        EXPECT_EQ(HexDigitValue(ch), expected) << c;
    }
}

TEST(HexCodec, TextsAndCheckSum) {
    EXPECT_EQ(StringToHex("AB"), "4142");
    // Bytes above 0x7F are written as unsigned values, 80 and FF, with no sign extension.
    EXPECT_EQ(StringToHex(std::string("\0\x7F\x80\xFF", 4)), "007F80FF");
    EXPECT_EQ(StringToHex(""), "");
    EXPECT_EQ(HexToString("4142"), "AB");
    // An odd last digit is read alone: "4" becomes byte 0x04.
    EXPECT_EQ(HexToString("414"), std::string("A\x04"));
    // A pair that HexToLong reads as 0 gives a NUL byte, as "zz" does here.
    EXPECT_EQ(HexToString("00FFzz"), std::string("\0\xFF\0", 3));
    std::string all;
    for (int c = 0; c < 256; ++c) all.push_back(static_cast<char>(c));
    // Every byte value survives the round trip.
    EXPECT_EQ(HexToString(StringToHex(all)), all);

    // Each two-digit pair is summed as HexToLong reads it, and the total is written with
    // LongToHex8: 0xFF + 0xFF + 0x01 = 0x1FF.
    EXPECT_EQ(GetHexSum8("FFFF01"), "000001FF");
    EXPECT_EQ(GetHexSum8(""), "00000000");
    // 0xFF + 0xF = 270 = 0x10E.
    EXPECT_EQ(GetHexSum8("FFF"), "0000010E");  // a last single digit counts alone
    EXPECT_EQ(GetHexSum8("zz01"), "00000001");
}

TEST(HexCodec, AppendHexWritesAtTheEnd) {
    struct Case {
        std::string before, bytes, after;
    };
    const Case cases[] = {
        {"", "", ""},
        {"", "A", "41"},
        {"", std::string("\0\x7F\x80\xFF", 4), "007F80FF"},
        {"0102", "", "0102"},
        {"0102", "AB", "01024142"},
    };
    for (const auto& c : cases) {
        std::string out = c.before;
        AppendHex(out, c.bytes);
        EXPECT_EQ(out, c.after) << c.before << "+" << c.bytes;
    }
    std::string run;
    // The multiplier varies the bytes across a 64 KiB run, so a long append must still match
    // StringToHex.
    for (int i = 0; i < 65536; ++i) run.push_back(static_cast<char>((i * 7919) & 0xFF));
    std::string appended = "FF";
    AppendHex(appended, run);
    EXPECT_EQ(appended, "FF" + StringToHex(run));
}

// The quick reading of a field gives what HexToLong gives, whatever the field holds.
TEST(HexCodec, FieldReadsAsHexToLong) {
    // These fields cover blanks, a newline, signs, prefixes, a stray point, eight-digit wraps and
    // leading zeros.
    const char* fields[] = {"",   "0",    "7",    "FF",   "ff",   "Ab",   "0000", "FFFF", "7FFFFFF", "FFFFFFF",
                            " 1", "1 2",  "\t1", "1\n", "G1",   "1G",   "zz",   "-1",   "&HFF",    "+5",
                            "1.", "0x10", "FFFFFFFF", "80000000", "00000000FF"};
    for (const char* f : fields) EXPECT_EQ(HexFieldToLong(f), HexToLong(f)) << '"' << f << '"';
    // Nine significant digits overflow in the quick reading as well.
    EXPECT_EQ(ErrorOf([] { HexFieldToLong("100000000"); }), vbErrOverflow);
}

TEST(HexCodec, CheckSumReadsEveryPairAsHexToLong) {
    // The reference reads each pair of up to two characters with HexToLong, sums in 64 bits, and
    // keeps the low 32 bits for LongToHex8.
    auto reference = [](std::string_view hex) {
        int64_t total = 0;
        for (size_t i = 0; i < hex.size(); i += 2) total += HexToLong(hex.substr(i, 2));
        return LongToHex8(static_cast<int32_t>(total));
    };
    const char* texts[] = {"00", "0", "FFF", "F F ", " 1 2", "\t\n01", "zz01", "1z", "z1", "ab", "aBcD", "-1-1"};
    for (const char* t : texts) EXPECT_EQ(GetHexSum8(t), reference(t)) << '"' << t << '"';
    std::string random;
    uint32_t x = 12345;
    const char pool[] = "0123456789ABCDEFabcdef z\t";
    for (int i = 0; i < 200001; ++i) {  // an odd length: the last digit counts alone
        // A linear congruential step; bits 16 and up pick one of the 25 pool characters, mixing
        // digits of both cases, blanks, a tab and a letter past F.
        x = x * 1103515245u + 12345u;
        random.push_back(pool[(x >> 16) % (sizeof pool - 1)]);
    }
    EXPECT_EQ(GetHexSum8(random), reference(random));
}

TEST(VbDate, SerialsCarryAndCountBeforeTheZeroDate) {
    // 1899-12-30 is serial 0.
    EXPECT_EQ(VbDate::DateSerial(1899, 12, 30).Serial(), 0);
    // Month 13 carries into January of the next year.
    EXPECT_EQ(VbDate::DateSerial(2008, 13, 1).Date(), QDate(2009, 1, 1));
    EXPECT_EQ(VbDate::DateSerial(2008, 0, 1).Date(), QDate(2007, 12, 1));
    // Day 0 is the last day of the month before, and 2008 is a leap year.
    EXPECT_EQ(VbDate::DateSerial(2008, 3, 0).Date(), QDate(2008, 2, 29));
    // Month 0 is December 2007, so month -11 is January 2007.
    EXPECT_EQ(VbDate::DateSerial(2008, -11, 1).Date(), QDate(2007, 1, 1));
    // Years below 100 are read as two-digit years: 7 gives 2007 and 99 gives 1999.
    EXPECT_EQ(VbDate::DateSerial(7, 12, 31).Date(), QDate(2007, 12, 31));
    EXPECT_EQ(VbDate::DateSerial(99, 1, 1).Date(), QDate(1999, 1, 1));
    // 2000-01-01 is 36526 days after the zero date.
    EXPECT_EQ(VbDate::DateSerial(2000, 1, 1).Serial(), 36526);
    // Before the zero date the fraction still counts forward into the day.
    VbDate before(-1.25);
    // The whole part -1 gives the day before the zero date, and the fraction 0.25 adds six hours
    // forward from that midnight.
    EXPECT_EQ(before.Date(), QDate(1899, 12, 29));
    EXPECT_EQ(before.Time(), QTime(6, 0));
    EXPECT_EQ(Date(1899, 12, 29, 6, 0).Serial(), -1.25);
    // 18 h 1 s after 06:00 crosses into the zero date at 00:00:01.
    EXPECT_EQ(before.AddSeconds(18 * 3600 + 1).Date(), QDate(1899, 12, 30));
    EXPECT_EQ(before.AddSeconds(18 * 3600 + 1).Time(), QTime(0, 0, 1));
    // One hour before serial 0 is 23:00 on the day before.
    EXPECT_EQ(VbDate::TimeSerial(-1, 0, 0).Date(), QDate(1899, 12, 29));
    EXPECT_EQ(VbDate::TimeSerial(-1, 0, 0).Time(), QTime(23, 0));
    // Extreme arguments give a value, never undefined arithmetic.
    (void)VbDate::DateSerial(INT32_MAX, INT32_MAX, INT32_MAX).Date();
    (void)VbDate::DateSerial(INT32_MIN, INT32_MIN, INT32_MIN).Date();
    // A serial beyond the calendar gives an invalid QDate, and NaN gives an invalid QTime.
    EXPECT_FALSE(VbDate(1e300).Date().isValid());
    EXPECT_FALSE(VbDate(std::nan("")).Time().isValid());
}
