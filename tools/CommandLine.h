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

}  // namespace movanta::tools
