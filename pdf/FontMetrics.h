#pragma once
// The built-in metrics of the four font families the writer measures and describes
// without reading any font file.
#include <array>
#include <cstdint>
#include <string>

namespace pdf {

struct FontMetrics {
    std::string BaseFont;   // family without blanks plus ",Bold", ",Italic" or ",BoldItalic"
    uint8_t FirstChar = 0;  // 32, for Symbol 30
    uint8_t LastChar = 0;   // 255
    std::string Descriptor; // the descriptor keys from /Flags to /AvgWidth
    // Entry c (FirstChar <= c <= LastChar) is the width of code c in 1/1000 em;
    // entry 256 is the default width. Entry 0 and the entries below FirstChar are 0.
    std::array<int32_t, 257> Widths{};

    int32_t DefaultWidth() const { return Widths[256]; }
};

// Style 0 regular, 1 bold, 2 italic, 3 bold italic; any other style raises
// PdfError kErrSubscript.
FontMetrics ArialMetrics(int style);
FontMetrics TimesNewRomanMetrics(int style);
FontMetrics CourierNewMetrics(int style);
FontMetrics SymbolMetrics(int style);

}  // namespace pdf
