#include "pdf/PdfFormat.h"

#include "pdf/PdfError.h"

#include <charconv>
#include <cmath>
#include <cstdint>

namespace pdf {

PdfError::PdfError(long number, const std::string& detail)
    : std::runtime_error(detail), number_(number), detail_(detail) {
    switch (number) {
        case kErrInvalidCall: description_ = "Invalid procedure call or argument"; break;
        case kErrOverflow: description_ = "Overflow"; break;
        case kErrSubscript: description_ = "Subscript out of range"; break;
        case kErrDeviceIO: description_ = "Device I/O error"; break;
        case kErrDiskFull: description_ = "Disk full"; break;
        case kErrPermission: description_ = "Permission denied"; break;
        case kErrPathAccess: description_ = "Path/File access error"; break;
        case kErrPathNotFound: description_ = "Path not found"; break;
        default: description_ = "Application-defined or object-defined error"; break;
    }
}

std::string FormatNum(double value, int decimals) {
    if (!std::isfinite(value)) throw PdfError(kErrOverflow, "a number that is not finite");
    // std::to_chars never looks at the locale, and rounds exact halves to even.
    char buf[400];
    auto [end, ec] = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, decimals);
    if (ec != std::errc()) throw PdfError(kErrOverflow, "a number too large to write");
    std::string text(buf, end);
    if (text.find('.') != std::string::npos) {
        while (text.back() == '0') text.pop_back();
        if (text.back() == '.') text.pop_back();
    }
    if (text == "-0") text = "0";
    return text;
}

std::string EscapeText(std::string_view text) {
    std::string out;
    out.reserve(text.size() + 8);
    for (char ch : text) {
        if (ch == '\\' || ch == '(' || ch == ')') out += '\\';
        out += ch;
    }
    return out;
}

std::string ASCII85Encode(std::string_view bytes) {
    std::string out;
    out.reserve((bytes.size() + 3) / 4 * 5 + 2);
    size_t i = 0;
    for (; i < bytes.size(); i += 4) {
        const size_t r = std::min<size_t>(4, bytes.size() - i);
        uint32_t group = 0;
        for (size_t k = 0; k < 4; ++k)
            group = (group << 8) | (k < r ? static_cast<unsigned char>(bytes[i + k]) : 0u);
        if (r == 4 && group == 0) {
            out += 'z';
            continue;
        }
        char digits[5];
        for (int k = 4; k >= 0; --k) {
            digits[k] = static_cast<char>('!' + group % 85);
            group /= 85;
        }
        out.append(digits, r + 1);
    }
    out += "~>";
    return out;
}

}  // namespace pdf
