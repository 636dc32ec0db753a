#pragma once
// Text forms of the writer's output: numbers, literal strings and ASCII85 data.
#include <string>
#include <string_view>

namespace pdf {

// The value rounded to `decimals` places (halves to the even digit) in the shortest plain
// form, always with "." and independent of any locale: 595.2, 842, -0.5, 0.
// A value that is not finite raises PdfError kErrOverflow.
std::string FormatNum(double value, int decimals = 3);

// Escapes "\", "(" and ")" for a PDF literal string; every other byte goes as it is.
std::string EscapeText(std::string_view text);

// The ASCII base-85 form read by the ASCII85Decode filter, ended by "~>", without line breaks.
std::string ASCII85Encode(std::string_view bytes);

}  // namespace pdf
