/*
 * Parses a serial settings text such as "9600,N,8,1" into CommSettings. out is written only when
 * all four parts pass.
 */
#include "device/SerialControl.h"

#include <charconv>
#include <vector>

bool ParseCommSettings(std::string_view text, CommSettings& out) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        parts.push_back(text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start));
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    // Empty parts are kept, so "9600,,8,1" has four parts and then fails on the parity.
    if (parts.size() != 4) return false;
    // The whole part must be consumed, so " 8" and "8x" fail; a leading minus parses and is then
    // refused by the range checks.
    auto readInt = [](std::string_view s, long& v) {
        if (s.empty()) return false;
        auto r = std::from_chars(s.data(), s.data() + s.size(), v);
        return r.ec == std::errc() && r.ptr == s.data() + s.size();
    };
    CommSettings s;
    if (!readInt(parts[0], s.baud) || s.baud <= 0) return false;
    if (parts[1].size() != 1) return false;
    char p = parts[1][0];
    if (p >= 'a' && p <= 'z') p = static_cast<char>(p - 'a' + 'A');
    if (p != 'N' && p != 'E' && p != 'O' && p != 'M' && p != 'S') return false;
    s.parity = p;
    long bits = 0;
    if (!readInt(parts[2], bits) || bits < 4 || bits > 8) return false;
    s.dataBits = static_cast<int>(bits);
    // A stop bit count of 1.5 is stored as 15.
    if (parts[3] == "1") s.stopBits = 1;
    else if (parts[3] == "1.5") s.stopBits = 15;
    else if (parts[3] == "2") s.stopBits = 2;
    else return false;
    out = s;
    return true;
}
