// The built-in font metrics against every value that is fixed for them.
#include "pdf/FontMetrics.h"
#include "pdf/PdfError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>

using namespace pdf;

namespace {

using MetricsFn = std::function<FontMetrics(int)>;

// Family pairs a printable name with a metrics function, so the out-of-range test can loop over
// every family and name the one that accepted a bad style.
struct Family {
    const char* name;
    MetricsFn fn;
};
// Each function takes a style number from 0 to 3. The tests below treat styles 1 and 3 as bold and
// 2 and 3 as italic.
const Family kFamilies[] = {{"Arial", ArialMetrics},
                            {"TimesNewRoman", TimesNewRomanMetrics},
                            {"CourierNew", CourierNewMetrics},
                            {"Symbol", SymbolMetrics}};

}  // namespace

// A sample of codes is checked in each style. Arial picks its column by boldness alone, so styles
// 0 and 2 share column 0. Times has a column per style at 2 + style. Symbol has one column for
// every style. Courier needs no table. For example, style 2 at code 65 expects Arial table[5][0] =
// 667 and Times table[5][4] = 611.
TEST(PdfMetrics, TellingEntries) {
    // Row i of the table belongs to codes[i]; both have 18 entries. Code 30 lies below Arial's and
    // Times' FirstChar of 32 but not below Symbol's FirstChar of 30, which is why its row reads 0s
    // and then 600.
    const int codes[] = {30, 32, 39, 48, 64, 65, 73, 77, 87, 97, 105, 109, 127, 128, 160, 169, 215, 255};
    // Per code: Arial 0/2, Arial 1/3, Times 0, 1, 2, 3, Symbol; 0 where the code is below FirstChar.
    const int table[][7] = {
        {0, 0, 0, 0, 0, 0, 600},
        {278, 278, 250, 250, 250, 250, 250},
        {191, 238, 180, 278, 214, 278, 439},
        {556, 556, 500, 500, 500, 500, 500},
        {1015, 975, 921, 930, 920, 832, 549},
        {667, 722, 722, 722, 611, 667, 722},
        {278, 278, 333, 389, 333, 389, 333},
        {833, 833, 889, 944, 833, 889, 889},
        {944, 944, 944, 1000, 833, 889, 768},
        {556, 556, 444, 500, 500, 500, 631},
        {222, 278, 278, 278, 278, 278, 329},
        {833, 889, 778, 833, 722, 778, 576},
        {750, 750, 778, 778, 778, 778, 600},
        {556, 556, 500, 500, 500, 500, 600},
        {278, 278, 250, 250, 250, 250, 600},
        {737, 737, 760, 747, 760, 747, 753},
        {584, 584, 564, 570, 675, 570, 250},
        {500, 556, 500, 500, 444, 444, 600},
    };
    for (int style = 0; style < 4; ++style) {
        const FontMetrics arial = ArialMetrics(style), times = TimesNewRomanMetrics(style),
                          symbol = SymbolMetrics(style), courier = CourierNewMetrics(style);
        // Styles 1 and 3 read Arial's bold column; styles 0 and 2 read the regular one.
        const bool bold = style == 1 || style == 3;
        for (size_t i = 0; i < std::size(codes); ++i) {
            const int c = codes[i];
            // Each failure is labelled with its style and code, because one wrong width would
            // otherwise show up without its place.
            SCOPED_TRACE("style " + std::to_string(style) + " code " + std::to_string(c));
            EXPECT_EQ(arial.Widths[c], table[i][bold ? 1 : 0]);
            EXPECT_EQ(times.Widths[c], table[i][2 + style]);
            EXPECT_EQ(symbol.Widths[c], table[i][6]);
            // Courier is monospaced in this table: 0 below code 32 and 600 from there up.
            EXPECT_EQ(courier.Widths[c], c < 32 ? 0 : 600);
        }
    }
}

TEST(PdfMetrics, RangesFixedCodesAndSharedLists) {
    // The lambda returns the smallest and largest width from FirstChar to LastChar inclusive; the
    // +1 makes LastChar part of the half-open range. The zeros below FirstChar are left out, so
    // they cannot become the minimum.
    auto range = [](const FontMetrics& m) {
        auto first = m.Widths.begin() + m.FirstChar, last = m.Widths.begin() + m.LastChar + 1;
        return std::make_pair(*std::min_element(first, last), *std::max_element(first, last));
    };
    // Arial regular peaks at 1015, the width at code 64 in the table above, which is above the
    // 1000 maximum of the other Latin lists.
    EXPECT_EQ(range(ArialMetrics(0)), std::make_pair(191, 1015));
    EXPECT_EQ(range(ArialMetrics(1)), std::make_pair(238, 1000));
    EXPECT_EQ(range(TimesNewRomanMetrics(0)), std::make_pair(180, 1000));
    EXPECT_EQ(range(TimesNewRomanMetrics(1)), std::make_pair(220, 1000));
    EXPECT_EQ(range(TimesNewRomanMetrics(2)), std::make_pair(214, 1000));
    EXPECT_EQ(range(TimesNewRomanMetrics(3)), std::make_pair(220, 1000));
    EXPECT_EQ(range(SymbolMetrics(0)), std::make_pair(167, 1042));
    // These pin down which codes carry Symbol's extremes: 167 at 164, and 1042 at both 171 and
    // 219.
    EXPECT_EQ(SymbolMetrics(0).Widths[164], 167);
    EXPECT_EQ(SymbolMetrics(0).Widths[171], 1042);
    EXPECT_EQ(SymbolMetrics(0).Widths[219], 1042);

    for (int style = 0; style < 4; ++style) {
        // These six codes get a fixed width per family in every style: 750 for Arial, 778 for
        // Times and 600 for Courier.
        for (int c : {127, 129, 141, 143, 144, 157}) {
            EXPECT_EQ(ArialMetrics(style).Widths[c], 750);
            EXPECT_EQ(TimesNewRomanMetrics(style).Widths[c], 778);
            EXPECT_EQ(CourierNewMetrics(style).Widths[c], 600);
        }
        for (int c = 30; c <= 255; ++c) {
            // Symbol's fixed set is 30-31, 127-160, 240 and 255, all 600. Every other code in
            // 30-255 is covered below by the shared-list check.
            const bool fixed = c <= 31 || (c >= 127 && c <= 160) || c == 240 || c == 255;
            if (fixed) {
                EXPECT_EQ(SymbolMetrics(style).Widths[c], 600) << c;
            }
        }
        for (int c = 0; c <= 256; ++c) EXPECT_EQ(CourierNewMetrics(style).Widths[c], c < 32 ? 0 : 600) << c;
        // Symbol has one list for all styles.
        for (int c = 30; c <= 255; ++c) EXPECT_EQ(SymbolMetrics(style).Widths[c], SymbolMetrics(0).Widths[c]);
    }
    // Arial's italic lists must equal its upright ones over 32-255, so Arial has only two distinct
    // lists. differing counts the codes where regular and bold disagree, and there must be exactly
    // 72.
    int differing = 0;
    for (int c = 32; c <= 255; ++c) {
        EXPECT_EQ(ArialMetrics(2).Widths[c], ArialMetrics(0).Widths[c]) << c;
        EXPECT_EQ(ArialMetrics(3).Widths[c], ArialMetrics(1).Widths[c]) << c;
        differing += ArialMetrics(0).Widths[c] != ArialMetrics(1).Widths[c];
    }
    EXPECT_EQ(differing, 72);
    // Liberation 2 would give another width here.
    EXPECT_EQ(ArialMetrics(0).Widths[183], 278);
}

// Each row gives the expected BaseFont, FirstChar, DefaultWidth and descriptor text for one family
// and style. The descriptor is split into pieces only to keep the rows readable; joined, it must
// match byte for byte, trailing spaces included.
TEST(PdfMetrics, NamesDefaultsAndDescriptors) {
    const struct {
        MetricsFn fn;
        int style;
        const char* baseFont;
        int firstChar, defaultWidth;
        std::vector<const char*> pieces;
    } rows[] = {
        {ArialMetrics, 0, "Arial", 32, 272, {"/Flags 32 /FontBBox [-250 -221 1190 1000] ", "/MissingWidth 272 /StemV 80 ", "/StemH 80 /ItalicAngle 0 /CapHeight 905 /XHeight 453 ", "/Ascent 905 /Descent -212 /Leading 150 ", "/MaxWidth 992 /AvgWidth 441"}},
        {ArialMetrics, 1, "Arial,Bold", 32, 311, {"/Flags 16416 /FontBBox [-250 -212 1120 1000] ", "/MissingWidth 311 /StemV 153 ", "/StemH 153 /ItalicAngle 0 /CapHeight 905 /XHeight 453 ", "/Ascent 905 /Descent -212 /Leading 150 ", "/MaxWidth 933 /AvgWidth 479"}},
        {ArialMetrics, 2, "Arial,Italic", 32, 259, {"/Flags 96 /FontBBox [-250 -212 1134 1000] ", "/MissingWidth 259 /StemV 80 ", "/StemH 80 /ItalicAngle -11 /CapHeight 905 /XHeight 453 ", "/Ascent 905 /Descent -212 /Leading 150 ", "/MaxWidth 945 /AvgWidth 441"}},
        {ArialMetrics, 3, "Arial,BoldItalic", 32, 311, {"/Flags 16480 /FontBBox [-250 -212 1120 1000] ", "/MissingWidth 311 /StemV 153 ", "/StemH 153 /ItalicAngle -11 /CapHeight 905 /XHeight 453 ", "/Ascent 905 /Descent -212 /Leading 150 ", "/MaxWidth 933 /AvgWidth 479"}},
        {TimesNewRomanMetrics, 0, "TimesNewRoman", 32, 333, {"/Flags 34 /FontBBox [-250 -216 1200 1000] ", "/MissingWidth 333 /StemV 73 ", "/StemH 73 /ItalicAngle 0 /CapHeight 891 /XHeight 446 ", "/Ascent 891 /Descent -216 /Leading 149 ", "/MaxWidth 1000 /AvgWidth 401"}},
        {TimesNewRomanMetrics, 1, "TimesNewRoman,Bold", 32, 333, {"/Flags 16418 /FontBBox [-250 -216 1201 1000] ", "/MissingWidth 333 /StemV 136 ", "/StemH 136 /ItalicAngle 0 /CapHeight 891 /XHeight 446 ", "/Ascent 891 /Descent -216 /Leading 149 ", "/MaxWidth 1001 /AvgWidth 401"}},
        {TimesNewRomanMetrics, 2, "TimesNewRoman,Italic", 32, 333, {"/Flags 98 /FontBBox [-250 -216 1200 1000] ", "/MissingWidth 333 /StemV 73 ", "/StemH 73 /ItalicAngle -11 /CapHeight 891 /XHeight 446 ", "/Ascent 891 /Descent -216 /Leading 149 ", "/MaxWidth 1000 /AvgWidth 402"}},
        {TimesNewRomanMetrics, 3, "TimesNewRoman,BoldItalic", 32, 333, {"/Flags 16482 /FontBBox [-250 -216 1200 1000] ", "/MissingWidth 333 /StemV 131 ", "/StemH 131 /ItalicAngle -11 /CapHeight 891 /XHeight 446 ", "/Ascent 891 /Descent -216 /Leading 149 ", "/MaxWidth 1000 /AvgWidth 412"}},
        {CourierNewMetrics, 0, "CourierNew", 32, 600, {"/Flags 34 /FontBBox [-250 -300 720 1000] ", "/MissingWidth 600 /StemV 109 ", "/StemH 109 /ItalicAngle 0 /CapHeight 833 /XHeight 417 ", "/Ascent 833 /Descent -300 /Leading 133 ", "/MaxWidth 600 /AvgWidth 600"}},
        {CourierNewMetrics, 1, "CourierNew,Bold", 32, 600, {"/Flags 16418 /FontBBox [-250 -300 720 1000] ", "/MissingWidth 600 /StemV 191 ", "/StemH 191 /ItalicAngle 0 /CapHeight 833 /XHeight 417 ", "/Ascent 833 /Descent -300 /Leading 133 ", "/MaxWidth 600 /AvgWidth 600"}},
        {CourierNewMetrics, 2, "CourierNew,Italic", 32, 600, {"/Flags 98 /FontBBox [-250 -300 720 1000] ", "/MissingWidth 600 /StemV 109 ", "/StemH 109 /ItalicAngle -11 /CapHeight 833 /XHeight 417 ", "/Ascent 833 /Descent -300 /Leading 133 ", "/MaxWidth 600 /AvgWidth 600"}},
        {CourierNewMetrics, 3, "CourierNew,BoldItalic", 32, 600, {"/Flags 16482 /FontBBox [-250 -300 720 1000] ", "/MissingWidth 600 /StemV 191 ", "/StemH 191 /ItalicAngle -11 /CapHeight 833 /XHeight 417 ", "/Ascent 833 /Descent -300 /Leading 133 ", "/MaxWidth 600 /AvgWidth 600"}},
        {SymbolMetrics, 0, "Symbol", 30, 332, {"/Flags 6 /FontBBox [-250 -220 1246 1005] ", "/MissingWidth 332 /StemV 109 ", "/StemH 109 /ItalicAngle 0 /CapHeight 1005 /XHeight 503 ", "/Ascent 1005 /Descent -220 /Leading 225 ", "/MaxWidth 1038 /AvgWidth 601"}},
        {SymbolMetrics, 1, "Symbol,Bold", 30, 332, {"/Flags 16390 /FontBBox [-250 -220 1246 1005] ", "/MissingWidth 332 /StemV 191 ", "/StemH 191 /ItalicAngle 0 /CapHeight 1005 /XHeight 503 ", "/Ascent 1005 /Descent -220 /Leading 225 ", "/MaxWidth 1038 /AvgWidth 600"}},
        {SymbolMetrics, 2, "Symbol,Italic", 30, 332, {"/Flags 70 /FontBBox [-250 -220 1246 1005] ", "/MissingWidth 332 /StemV 109 ", "/StemH 109 /ItalicAngle -11 /CapHeight 1005 /XHeight 503 ", "/Ascent 1005 /Descent -220 /Leading 225 ", "/MaxWidth 1038 /AvgWidth 600"}},
        {SymbolMetrics, 3, "Symbol,BoldItalic", 30, 332, {"/Flags 16454 /FontBBox [-250 -220 1246 1005] ", "/MissingWidth 332 /StemV 191 ", "/StemH 191 /ItalicAngle -11 /CapHeight 1005 /XHeight 503 ", "/Ascent 1005 /Descent -220 /Leading 225 ", "/MaxWidth 1038 /AvgWidth 600"}},
    };
    for (const auto& r : rows) {
        const FontMetrics m = r.fn(r.style);
        SCOPED_TRACE(r.baseFont);
        std::string descriptor;
        // The pieces are appended in order with nothing in between, so each piece carries its own
        // separating space.
        for (const char* piece : r.pieces) descriptor += piece;
        EXPECT_EQ(m.BaseFont, r.baseFont);
        EXPECT_EQ(m.FirstChar, r.firstChar);
        // LastChar is 255 for every family and style.
        EXPECT_EQ(m.LastChar, 255);
        EXPECT_EQ(m.DefaultWidth(), r.defaultWidth);
        EXPECT_EQ(m.Descriptor, descriptor);
        // MissingWidth must equal DefaultWidth(). The space after the number keeps "/MissingWidth
        // 333 " from satisfying an expected 33.
        EXPECT_NE(m.Descriptor.find("/MissingWidth " + std::to_string(r.defaultWidth) + " "), std::string::npos);
        // Codes below FirstChar must have width 0: 0-29 for Symbol and 0-31 for the others.
        for (int c = 0; c < r.firstChar; ++c) EXPECT_EQ(m.Widths[c], 0) << c;
    }
}

// Styles 4, -1 and 100 must throw PdfError number 9 with the text "Subscript out of range".
TEST(PdfMetrics, StyleOutOfRangeIsASubscriptError) {
    for (const auto& family : kFamilies)
        for (int style : {4, -1, 100}) {
            // If the call returns, ADD_FAILURE records a failure without stopping, so every family
            // and style is still tried. An exception other than PdfError leaves the loop and fails
            // the test.
            try {
                family.fn(style);
                ADD_FAILURE() << family.name << " accepted style " << style;
            } catch (const PdfError& e) {
                EXPECT_EQ(e.Number(), 9);
                EXPECT_EQ(e.Description(), "Subscript out of range");
            }
        }
}
