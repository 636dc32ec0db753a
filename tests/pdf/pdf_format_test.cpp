// Number format, literal-string escaping and ASCII85.
#include "pdf/PdfError.h"
#include "pdf/PdfFormat.h"

#include <gtest/gtest.h>

#include <bit>
#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <random>
#include <string>
#include <vector>

using namespace pdf;

// Numbers are rounded to 3 decimals, trailing zeros are dropped and negative zero becomes "0".
// 0.0625 is exact in binary and gives 0.062, while 0.0635 lies just above its half and gives
// 0.064.
TEST(PdfFormat, NumbersInTheShortestPlainForm) {
    const struct {
        double value;
        const char* text;
    } cases[] = {
        {595.2f, "595.2"},   {842, "842"},         {28.3464567, "28.346"}, {-0.5, "-0.5"},
        {0, "0"},            {-0.0004, "0"},       {0.0625, "0.062"},      {0.0635, "0.064"},
        {128 / 255.0, "0.502"}, {1e-9, "0"},       {-12.5, "-12.5"},       {100000, "100000"},
        {0.999999, "1"},     {566.85354f, "566.854"}, {-765.354, "-765.354"},
    };
    for (const auto& c : cases) EXPECT_EQ(FormatNum(c.value, 3), c.text) << c.value;
}

// The writer's earlier form, through the general conversion: the text the whole-number
// form must give byte for byte.
std::string ByConversion(double value, int decimals) {
    char buf[400];
    const auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    std::string text(buf, r.ptr);
    if (text.find('.') != std::string::npos) text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    // A negative value that rounds to zero leaves "-0", which is written as "0".
    return text == "-0" ? "0" : text;
}

TEST(PdfFormat, NumbersAreWrittenAsTheGeneralConversionWritesThem) {
    std::vector<double> values = {0.0, -0.0, 0.0005, -0.0005, 0.0015, 0.0025, 1e-300, -1e-300,
                                  std::numeric_limits<double>::denorm_min(), std::numeric_limits<double>::min(),
                                  std::numeric_limits<double>::max(), -std::numeric_limits<double>::max(),
                                  std::numeric_limits<double>::epsilon(), 9007199254740992.0, 9007199254740993.0,
                                  18446744073709551.0, 18446744073709552.0, 1.8446744073709552e16, 1e17, 1e22, 1e300,
                                  4503599627370495.5, 0.49999999999999994, 0.5, 1.5, 2.5, -2.5, 999.9995, 999.9994999};
    // Exact halves at every place the writer rounds to (n/16 and n/2048 are exact in binary),
    // and their neighbours one step either side.
    for (int n = -4096; n <= 4096; ++n) {
        // Each value is joined by the doubles just above and below it, so both sides of a rounding
        // tie are compared.
        for (double v : {n / 16.0, n / 2048.0, n / 1000.0, n / 255.0, n * 0.001 + 0.0005, n * 28.3464567 / 10}) {
            values.push_back(v);
            values.push_back(std::nextafter(v, 1e308));
            values.push_back(std::nextafter(v, -1e308));
        }
    }
    // What the page's single-precision coordinates become.
    for (int n = 0; n <= 20000; ++n) values.push_back(static_cast<float>(n * 0.0421f) * 72 / 2.54f);
    // A fixed seed makes every run test the same values.
    std::mt19937_64 random(20261216);
    for (int i = 0; i < 200000; ++i) {
        // Raw 64-bit patterns cover every exponent; NaN and infinity are skipped in the loop
        // below.
        values.push_back(std::bit_cast<double>(random()));  // every magnitude, not-finite ones skipped below
        const double magnitude = std::ldexp(1.0, static_cast<int>(random() % 80) - 30);
        // 53 random bits divided by 2^53 give [0, 1). After subtracting 0.5 and scaling by 2^-30
        // to 2^49, the values have both signs at many sizes.
        values.push_back((static_cast<double>(random() >> 11) / 9007199254740992.0 - 0.5) * magnitude);
    }
    for (double v : values) {
        if (!std::isfinite(v)) continue;
        // ASSERT stops at the first mismatch so one bad value does not flood the output.
        for (int decimals : {3, 0, 1, 2, 6}) {
            ASSERT_EQ(FormatNum(v, decimals), ByConversion(v, decimals))
                << "value bits " << std::hex << std::bit_cast<uint64_t>(v) << std::dec << ", " << decimals
                << " decimals";
        }
    }
}

// NaN and both infinities are refused with PdfError 6, described as "Overflow", and no text is
// returned.
TEST(PdfFormat, NumbersThatAreNotFiniteAreRefused) {
    for (double v : {std::numeric_limits<double>::quiet_NaN(), std::numeric_limits<double>::infinity(),
                     -std::numeric_limits<double>::infinity()}) {
        try {
            FormatNum(v, 3);
            ADD_FAILURE() << "accepted " << v;
        } catch (const PdfError& e) {
            EXPECT_EQ(e.Number(), 6);
            EXPECT_EQ(e.Description(), "Overflow");
        }
    }
}

// Only the backslash and the two parentheses gain a backslash; every other byte, 0 included,
// passes through unchanged.
TEST(PdfFormat, EscapesOnlyBackslashAndParentheses) {
    EXPECT_EQ(EscapeText("(senza titolo)"), "\\(senza titolo\\)");
    EXPECT_EQ(EscapeText("a\\b"), "a\\\\b");
    EXPECT_EQ(EscapeText(""), "");
    const std::string all_bytes = [] {
        std::string s;
        for (int c = 0; c < 256; ++c)
            if (c != '\\' && c != '(' && c != ')') s += static_cast<char>(c);
        return s;
    }();
    EXPECT_EQ(EscapeText(all_bytes), all_bytes);
}

// The output always ends in "~>". Four zero bytes in a full group become "z", and a last group of
// n bytes gives n + 1 characters, so "\0\0" is "!!!".
TEST(PdfFormat, Ascii85) {
    using namespace std::string_literals;
    const struct {
        std::string in, out;
    } cases[] = {
        {""s, "~>"},
        {"\0\0\0\0"s, "z~>"},
        {"\0\0\0\0\0\0\0\0"s, "zz~>"},
        {"\0\0"s, "!!!~>"},           // a short last group is never "z"
        {"Man "s, "9jqo^~>"},
        {"Man a"s, "9jqo^@/~>"},
        {"\xff\xff\xff\xff"s, "s8W-!~>"},
        {"\x12\x34"s, "&i9~>"},
    };
    for (const auto& c : cases) EXPECT_EQ(ASCII85Encode(c.in), c.out);
}
