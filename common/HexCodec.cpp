/*
 * Converts device field values between integers, dates, times, byte strings and upper-case hex
 * text. Writing goes through Hex32, which fills a fixed width from the low nibble up. Reading goes
 * through HexToLong, or HexFieldToLong for short fields, both built on the shared digit table. A
 * wrong length in a bit, date or time field shows a message box and returns a default. Overflow
 * and non-hex input to HexToBinary raise a VbError.
 */
#include "common/HexCodec.h"

#include <cmath>
#include <limits>

#include "common/Error.h"
#include "platform/Dialogs.h"

namespace modFunc {
namespace {

constexpr char kDigits[] = "0123456789ABCDEF";

// Blanks, tabs and line feeds are passed over inside a number, as the runtime's
// number reader does.
bool IsSkipped(char c) { return c == ' ' || c == '\t' || c == '\n'; }

// The lowest nibble is written last and the value shifted right, so bits above width*4 are
// dropped: Hex32(0x1234, 2) gives "34".
std::string Hex32(uint32_t v, int width) {
    std::string s(static_cast<size_t>(width), '0');
    for (int i = width - 1; i >= 0; --i) {
        s[static_cast<size_t>(i)] = kDigits[v & 0xF];
        v >>= 4;
    }
    return s;
}

void ShowLengthError(const char* message) { platform::MsgBox(message, platform::vbCritical | platform::vbOKOnly, "Error"); }

}  // namespace

std::string ByteToHex(uint8_t value) { return Hex32(value, 2); }
std::string LongToHex8(int32_t value) { return Hex32(static_cast<uint32_t>(value), 8); }
// Masking first makes negative values wrap: -1 gives "FFFF".
std::string LongToHex4(int32_t value) { return Hex32(static_cast<uint32_t>(value) & 0xFFFFu, 4); }
std::string LongToHex2(int32_t value) { return Hex32(static_cast<uint32_t>(value) & 0xFFu, 2); }

int32_t HexToLong(std::string_view hex) {
    uint64_t value = 0;
    for (char c : hex) {
        if (IsSkipped(c)) continue;
        int d = HexDigitValue(c);
        // Reading stops at the first character that is neither hex nor skipped: "1G2" reads as 1,
        // and empty text gives 0.
        if (d < 0) break;
        value = (value << 4) | static_cast<uint64_t>(d);
        // Leading zeros are free; a value that needs more than 32 bits has no Long.
        if (value > 0xFFFFFFFFull) RaiseError(vbErrOverflow, "HexToLong");
    }
    // Eight digits from 80000000 up come back negative: "FFFFFFFF" gives -1.
    return static_cast<int32_t>(static_cast<uint32_t>(value));
}

uint8_t HexToByte(std::string_view hex) {
    int32_t v = HexToLong(hex);
    // Because values from 80000000 up read as negative, they also give 0 here.
    return (v >= 0 && v <= 255) ? static_cast<uint8_t>(v) : 0;
}

int32_t UnsignedToLong(double value) {
    constexpr double kTwo32 = 4294967296.0;
    // The negated test also catches NaN, which fails every comparison.
    if (!(value >= 0.0) || value >= kTwo32) RaiseError(vbErrOverflow, "UnsignedToLong");
    // Half to even in the default rounding mode. A value just below 2^32 may round up to
    // it; its 32 bits are then all zero (4294967295.5 less 2^32 rounds to 0), no overflow.
    const double rounded = std::nearbyint(value);
    return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(rounded)));
}

std::string HexToBinary(std::string_view hex) {
    std::string bits;
    bits.reserve(hex.size() * 4);
    for (char c : hex) {
        int d = HexDigitValue(c);
        // Unlike HexToLong, blanks are not skipped here, so a space raises error 13.
        if (d < 0) RaiseError(vbErrTypeMismatch, "HexToBinary");
        for (int b = 3; b >= 0; --b) bits += ((d >> b) & 1) ? '1' : '0';
    }
    return bits;
}

// The result is always 32 characters, with two's-complement bits for negative values.
std::string LongToBinary(int32_t value) { return HexToBinary(LongToHex8(value)); }

bool BitToBoolean(std::string_view bit) {
    if (bit.size() != 1) {
        ShowLengthError("ERROR 1103: Invalid size of bit.");
        return false;
    }
    return bit[0] == '1';
}

std::string DateToHex(const VbDate& date) {
    const QDate d = date.Date();
    if (!d.isValid()) return "000000";
    // The adjusted modulo keeps the year in 0..99 even for negative years. Each part is written as
    // a hex byte, so March 5, 2024 gives "030518".
    const int yy = ((d.year() % 100) + 100) % 100;
    return ByteToHex(static_cast<uint8_t>(d.month())) + ByteToHex(static_cast<uint8_t>(d.day())) +
           ByteToHex(static_cast<uint8_t>(yy));
}

VbDate HexToDate(std::string_view hex) {
    if (hex.size() != 6) {
        ShowLengthError("ERROR 1104: Invalid size of date in hex.");
        return VbDate();
    }
    const int32_t month = HexToLong(hex.substr(0, 2));
    const int32_t day = HexToLong(hex.substr(2, 2));
    const int32_t year = HexToLong(hex.substr(4, 2));
    // The two-digit year is passed as read, so "18" becomes 24; what year that stands for is left
    // to VbDate::DateSerial.
    return VbDate::DateSerial(year, month, day);
}

bool IsHexDateZero(std::string_view hex) { return hex == "000000"; }

std::string HourMinuteToHex(int32_t hour, int32_t minute) { return LongToHex2(hour) + LongToHex2(minute); }

std::string TimeToHex(int32_t hour, int32_t minute, int32_t second) {
    return LongToHex2(hour) + LongToHex2(minute) + LongToHex2(second);
}

VbDate HexToTime(std::string_view hex) {
    if (hex.size() != 4) {
        ShowLengthError("ERROR 1105: Invalid size of time in hex.");
        return VbDate();
    }
    // Seconds are always 0, since the field holds only hour and minute.
    return VbDate::TimeSerial(HexToLong(hex.substr(0, 2)), HexToLong(hex.substr(2, 2)), 0);
}

std::string KeepHexOrder(std::string_view hex) { return std::string(hex); }

void AppendHex(std::string& out, std::string_view bytes) {
    const size_t at = out.size();
    // The string grows once to its final length and is written through a pointer, so there is no
    // per-character append.
    out.resize(at + bytes.size() * 2);
    char* p = out.data() + at;
    for (unsigned char c : bytes) {
        *p++ = kDigits[c >> 4];
        *p++ = kDigits[c & 15];
    }
}

std::string StringToHex(std::string_view text) {
    std::string out;
    AppendHex(out, text);
    return out;
}

std::string HexToString(std::string_view hex) {
    std::string out;
    out.reserve(hex.size() / 2 + 1);
    // Each pair is read on its own. An odd length leaves a last field of one digit, and a pair
    // starting with a non-hex character gives byte 0.
    for (size_t i = 0; i < hex.size(); i += 2) out += static_cast<char>(HexToByte(hex.substr(i, 2)));
    return out;
}

std::string GetHexSum8(std::string_view hex) {
    int32_t total = 0;
    for (size_t i = 0; i < hex.size(); i += 2) {
        // "FF0102" sums 255+1+2 = 258, which gives "00000102".
        const int32_t v = HexFieldToLong(hex.substr(i, 2));
        if (__builtin_add_overflow(total, v, &total)) RaiseError(vbErrOverflow, "GetHexSum8");
    }
    return LongToHex8(total);
}

}  // namespace modFunc
