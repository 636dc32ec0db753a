/*
 * Builds the width and descriptor metrics for four built-in font families, each in styles 0 to 3.
 * Each public function checks the style first, then picks that style's descriptor text, width list
 * and default width and hands them to Make. Make joins the family name to the style suffix, copies
 * the widths into the array from the first code on, and stores the default width in entry 256.
 * Array entries that no list covers stay 0, and every result ends at code 255.
 */
#include "pdf/FontMetrics.h"

#include "pdf/PdfError.h"
#include "pdf/metrics/FontWidths.h"

#include <span>

namespace pdf {
namespace {

const char* const kSuffix[4] = {"", ",Bold", ",Italic", ",BoldItalic"};

// Guards every four-entry table lookup in this file; for example style 4 or -1 throws
// kErrSubscript before anything is built.
void CheckStyle(int style) {
    if (style < 0 || style > 3) throw PdfError(kErrSubscript, "font style " + std::to_string(style) + " is not 0 to 3");
}

// Assembles one result from its parts; style must already be checked because it indexes kSuffix.
FontMetrics Make(const char* family, int style, uint8_t firstChar, int32_t defaultWidth,
                 std::span<const short> widths, const char* descriptor) {
    FontMetrics m;
    m.BaseFont = std::string(family) + kSuffix[style];
    m.FirstChar = firstChar;
    m.LastChar = 255;
    m.Descriptor = descriptor;
    // Width k goes to code firstChar + k, so with firstChar 32 the first width belongs to code 32.
    // Codes past the end of a shorter list keep 0.
    for (size_t k = 0; k < widths.size(); ++k) m.Widths[firstChar + k] = widths[k];
    // Entry 256 lies past every 8-bit code, so it can hold the default width without clashing with
    // a character; DefaultWidth reads it back.
    m.Widths[256] = defaultWidth;
    return m;
}

}  // namespace

// Arial keeps two width lists. Styles 1 and 3 share the bold list and styles 0 and 2 share the
// regular one, while each style has its own descriptor and default width.
FontMetrics ArialMetrics(int style) {
    CheckStyle(style);
    static const char* const kDescriptor[4] = {
        "/Flags 32 /FontBBox [-250 -221 1190 1000] /MissingWidth 272 /StemV 80 "
        "/StemH 80 /ItalicAngle 0 /CapHeight 905 /XHeight 453 /Ascent 905 /Descent -212 /Leading 150 "
        "/MaxWidth 992 /AvgWidth 441",
        "/Flags 16416 /FontBBox [-250 -212 1120 1000] /MissingWidth 311 /StemV 153 "
        "/StemH 153 /ItalicAngle 0 /CapHeight 905 /XHeight 453 /Ascent 905 /Descent -212 /Leading 150 "
        "/MaxWidth 933 /AvgWidth 479",
        "/Flags 96 /FontBBox [-250 -212 1134 1000] /MissingWidth 259 /StemV 80 "
        "/StemH 80 /ItalicAngle -11 /CapHeight 905 /XHeight 453 /Ascent 905 /Descent -212 /Leading 150 "
        "/MaxWidth 945 /AvgWidth 441",
        "/Flags 16480 /FontBBox [-250 -212 1120 1000] /MissingWidth 311 /StemV 153 "
        "/StemH 153 /ItalicAngle -11 /CapHeight 905 /XHeight 453 /Ascent 905 /Descent -212 /Leading 150 "
        "/MaxWidth 933 /AvgWidth 479",
    };
    // Each default equals the /MissingWidth given in the same style's descriptor, for example 311
    // for both bold styles.
    static const int32_t kDefault[4] = {272, 311, 259, 311};
    // Only styles 1 and 3 carry bold, so only they switch width lists.
    const bool bold = style == 1 || style == 3;
    return Make("Arial", style, 32, kDefault[style], bold ? std::span<const short>(widths::kArialBold)
                                                          : std::span<const short>(widths::kArial),
                kDescriptor[style]);
}

// Unlike Arial, every style has its own width list, picked by indexing kLists with the style. The
// default width is 333 for all four styles, matching /MissingWidth in each descriptor.
FontMetrics TimesNewRomanMetrics(int style) {
    CheckStyle(style);
    static const char* const kDescriptor[4] = {
        "/Flags 34 /FontBBox [-250 -216 1200 1000] /MissingWidth 333 /StemV 73 "
        "/StemH 73 /ItalicAngle 0 /CapHeight 891 /XHeight 446 /Ascent 891 /Descent -216 /Leading 149 "
        "/MaxWidth 1000 /AvgWidth 401",
        "/Flags 16418 /FontBBox [-250 -216 1201 1000] /MissingWidth 333 /StemV 136 "
        "/StemH 136 /ItalicAngle 0 /CapHeight 891 /XHeight 446 /Ascent 891 /Descent -216 /Leading 149 "
        "/MaxWidth 1001 /AvgWidth 401",
        "/Flags 98 /FontBBox [-250 -216 1200 1000] /MissingWidth 333 /StemV 73 "
        "/StemH 73 /ItalicAngle -11 /CapHeight 891 /XHeight 446 /Ascent 891 /Descent -216 /Leading 149 "
        "/MaxWidth 1000 /AvgWidth 402",
        "/Flags 16482 /FontBBox [-250 -216 1200 1000] /MissingWidth 333 /StemV 131 "
        "/StemH 131 /ItalicAngle -11 /CapHeight 891 /XHeight 446 /Ascent 891 /Descent -216 /Leading 149 "
        "/MaxWidth 1000 /AvgWidth 412",
    };
    // Function-local statics are built once on first call and then reused by every later call.
    static const std::span<const short> kLists[4] = {widths::kTimesNewRoman, widths::kTimesNewRomanBold,
                                                     widths::kTimesNewRomanItalic,
                                                     widths::kTimesNewRomanBoldItalic};
    return Make("TimesNewRoman", style, 32, 333, kLists[style], kDescriptor[style]);
}

// One width list serves all four styles. The default width is 600 throughout, the same as
// /MissingWidth, /MaxWidth and /AvgWidth in every descriptor.
FontMetrics CourierNewMetrics(int style) {
    CheckStyle(style);
    static const char* const kDescriptor[4] = {
        "/Flags 34 /FontBBox [-250 -300 720 1000] /MissingWidth 600 /StemV 109 "
        "/StemH 109 /ItalicAngle 0 /CapHeight 833 /XHeight 417 /Ascent 833 /Descent -300 /Leading 133 "
        "/MaxWidth 600 /AvgWidth 600",
        "/Flags 16418 /FontBBox [-250 -300 720 1000] /MissingWidth 600 /StemV 191 "
        "/StemH 191 /ItalicAngle 0 /CapHeight 833 /XHeight 417 /Ascent 833 /Descent -300 /Leading 133 "
        "/MaxWidth 600 /AvgWidth 600",
        "/Flags 98 /FontBBox [-250 -300 720 1000] /MissingWidth 600 /StemV 109 "
        "/StemH 109 /ItalicAngle -11 /CapHeight 833 /XHeight 417 /Ascent 833 /Descent -300 /Leading 133 "
        "/MaxWidth 600 /AvgWidth 600",
        "/Flags 16482 /FontBBox [-250 -300 720 1000] /MissingWidth 600 /StemV 191 "
        "/StemH 191 /ItalicAngle -11 /CapHeight 833 /XHeight 417 /Ascent 833 /Descent -300 /Leading 133 "
        "/MaxWidth 600 /AvgWidth 600",
    };
    return Make("CourierNew", style, 32, 600, widths::kCourierNew, kDescriptor[style]);
}

FontMetrics SymbolMetrics(int style) {
    CheckStyle(style);
    static const char* const kDescriptor[4] = {
        "/Flags 6 /FontBBox [-250 -220 1246 1005] /MissingWidth 332 /StemV 109 "
        "/StemH 109 /ItalicAngle 0 /CapHeight 1005 /XHeight 503 /Ascent 1005 /Descent -220 /Leading 225 "
        "/MaxWidth 1038 /AvgWidth 601",
        "/Flags 16390 /FontBBox [-250 -220 1246 1005] /MissingWidth 332 /StemV 191 "
        "/StemH 191 /ItalicAngle 0 /CapHeight 1005 /XHeight 503 /Ascent 1005 /Descent -220 /Leading 225 "
        "/MaxWidth 1038 /AvgWidth 600",
        "/Flags 70 /FontBBox [-250 -220 1246 1005] /MissingWidth 332 /StemV 109 "
        "/StemH 109 /ItalicAngle -11 /CapHeight 1005 /XHeight 503 /Ascent 1005 /Descent -220 /Leading 225 "
        "/MaxWidth 1038 /AvgWidth 600",
        "/Flags 16454 /FontBBox [-250 -220 1246 1005] /MissingWidth 332 /StemV 191 "
        "/StemH 191 /ItalicAngle -11 /CapHeight 1005 /XHeight 503 /Ascent 1005 /Descent -220 /Leading 225 "
        "/MaxWidth 1038 /AvgWidth 600",
    };
    // Symbol's widths start at code 30, not 32, so codes 30 and 31 take the list's first two
    // entries. The default width 332 matches /MissingWidth.
    return Make("Symbol", style, 30, 332, widths::kSymbol, kDescriptor[style]);
}

}  // namespace pdf
