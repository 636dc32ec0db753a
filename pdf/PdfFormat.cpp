#include "pdf/PdfFormat.h"

#include "pdf/PdfError.h"

#include <bit>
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

namespace {

// The general form: std::to_chars never looks at the locale, and rounds exact halves to even.
std::string FormatNumGeneral(double value, int decimals) {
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

constexpr uint64_t kPow10[] = {1, 10, 100, 1000};
constexpr int kMostIntegerDecimals = 3;

// |value| x 10^decimals rounded to a whole number, a half to the even one, exactly as the
// binary value gives it: the value is mantissa x 2^exponent, and mantissa x 10^decimals
// (below 2^63) is shifted with its remainder compared to one half. False when the result
// does not fit 64 bits.
bool ScaledMagnitude(double value, int decimals, uint64_t& scaled) {
    const auto bits = std::bit_cast<uint64_t>(value);
    const int biased = static_cast<int>((bits >> 52) & 0x7FF);
    uint64_t mantissa = bits & ((uint64_t{1} << 52) - 1);
    int exponent = -1074;  // a subnormal value
    if (biased != 0) {
        mantissa |= uint64_t{1} << 52;
        exponent = biased - 1075;
    }
    const uint64_t m = mantissa * kPow10[decimals];
    if (exponent >= 0) {
        if (exponent >= 64 || m > (UINT64_MAX >> exponent)) return false;
        scaled = m << exponent;
        return true;
    }
    const int shift = -exponent;
    if (shift >= 64) {  // m < 2^63: below one half
        scaled = 0;
        return true;
    }
    const uint64_t whole = m >> shift, rest = m & ((uint64_t{1} << shift) - 1), half = uint64_t{1} << (shift - 1);
    scaled = whole + ((rest > half || (rest == half && (whole & 1))) ? 1 : 0);
    return true;
}

}  // namespace

std::string FormatNum(double value, int decimals) {
    if (!std::isfinite(value)) throw PdfError(kErrOverflow, "a number that is not finite");
    // The writer's numbers take at most three decimals: written from whole numbers, which
    // costs a fraction of the general conversion and gives the same text.
    uint64_t scaled = 0;
    if (decimals < 0 || decimals > kMostIntegerDecimals || !ScaledMagnitude(value, decimals, scaled))
        return FormatNumGeneral(value, decimals);
    const uint64_t unit = kPow10[decimals];
    uint64_t whole = scaled / unit, fraction = scaled % unit;
    int places = decimals;
    while (places > 0 && fraction % 10 == 0 && fraction != 0) {
        fraction /= 10;
        --places;
    }
    char buf[32];
    char* end = buf + sizeof buf;
    char* p = end;
    if (fraction != 0) {
        for (int k = 0; k < places; ++k, fraction /= 10) *--p = static_cast<char>('0' + fraction % 10);
        *--p = '.';
    }
    do {
        *--p = static_cast<char>('0' + whole % 10);
        whole /= 10;
    } while (whole != 0);
    if (std::signbit(value) && scaled != 0) *--p = '-';  // what rounds to 0 is "0", never "-0"
    return std::string(p, end);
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
