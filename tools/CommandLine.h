#pragma once
// What the stand-ins' command lines share.
#include <cstdlib>
#include <string>

namespace movanta::tools {

// The text as a whole number from low to high; false when it is not one.
inline bool ParseWhole(const std::string& text, long low, long high, long& out) {
    char* end = nullptr;
    out = std::strtol(text.c_str(), &end, 10);
    return !text.empty() && *end == '\0' && out >= low && out <= high;
}

// The text as one word of a shell command line: as it is when it holds only safe letters,
// else in single quotes.
inline std::string ShellWord(const std::string& text) {
    const bool safe = !text.empty() && text.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"
                                                              "0123456789_/.:,+=@%-") == std::string::npos;
    if (safe) return text;
    std::string quoted = "'";
    for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

}  // namespace movanta::tools
