#pragma once
// Conversions between device field values and upper-case hex text, two digits a byte,
// most significant first, zero-padded to the field width.
#include <cstdint>
#include <string>
#include <string_view>

#include "common/VbDate.h"

namespace modFunc {

namespace detail {
// The value of each character as a hex digit, -1 for any other: the long texts of a
// download are read through this table, inline, a few hundred thousand fields a download.
struct HexDigitTable {
    signed char value[256];
    constexpr HexDigitTable() : value() {
        for (int c = 0; c < 256; ++c) {
            value[c] = static_cast<signed char>(c >= '0' && c <= '9'   ? c - '0'
                                                : c >= 'A' && c <= 'F' ? c - 'A' + 10
                                                : c >= 'a' && c <= 'f' ? c - 'a' + 10
                                                                       : -1);
        }
    }
};
inline constexpr HexDigitTable kHexDigitValue;
}  // namespace detail

// The value of a hex digit (either case), or -1 for any other character.
inline int HexDigitValue(char c) { return detail::kHexDigitValue.value[static_cast<unsigned char>(c)]; }
std::string ByteToHex(uint8_t value);
std::string LongToHex8(int32_t value);
std::string LongToHex4(int32_t value);
std::string LongToHex2(int32_t value);
// Reads hex digits up to the first other character (blanks skipped) as an unsigned
// number; eight digits from 80000000 up give the signed value of the bit pattern.
int32_t HexToLong(std::string_view hex);
// HexToLong for a short field of a long text: the same value, read quicker when the field
// holds nothing but hex digits.
inline int32_t HexFieldToLong(std::string_view hex) {
    if (hex.size() <= 7) {
        int32_t value = 0;
        for (char c : hex) {
            const int d = HexDigitValue(c);
            if (d < 0) return HexToLong(hex);
            value = value * 16 + d;
        }
        return value;
    }
    return HexToLong(hex);
}
// As HexToLong; a value outside 0..255 gives 0.
uint8_t HexToByte(std::string_view hex);
// 0 <= value < 2^32 (rounded half to even) to the signed value with the same bits;
// otherwise error 6 is raised.
int32_t UnsignedToLong(double value);
// Four characters "0"/"1" per hex digit; a non-hex character raises error 13.
std::string HexToBinary(std::string_view hex);
std::string LongToBinary(int32_t value);
// "1" true, any other single character false; another length shows
// "ERROR 1103: Invalid size of bit." and gives false.
bool BitToBoolean(std::string_view bit);
std::string DateToHex(const VbDate& date);
// Six digits month, day, year; another length shows "ERROR 1104: Invalid size of date in hex."
// and gives the zero date-time.
VbDate HexToDate(std::string_view hex);
bool IsHexDateZero(std::string_view hex);
std::string HourMinuteToHex(int32_t hour, int32_t minute);
std::string TimeToHex(int32_t hour, int32_t minute, int32_t second);
// Four digits hour, minute; another length shows "ERROR 1105: Invalid size of time in hex."
// and gives the zero date-time.
VbDate HexToTime(std::string_view hex);
std::string KeepHexOrder(std::string_view hex);
// Texts are byte strings of the code page (one byte a character) or raw bytes: two
// upper-case hex digits a byte.
std::string StringToHex(std::string_view text);
// StringToHex(bytes) written at the end of out, without a text in between.
void AppendHex(std::string& out, std::string_view bytes);
std::string HexToString(std::string_view hex);
// Plain sum of the byte values as 8 hex digits; error 6 when the 32-bit signed sum overflows.
std::string GetHexSum8(std::string_view hex);

}  // namespace modFunc
