// Number format, literal-string escaping and ASCII85.
#include "pdf/PdfError.h"
#include "pdf/PdfFormat.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

using namespace pdf;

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
