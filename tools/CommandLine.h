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

// A value as a line of the client's configuration file writes it ("Key=" + this), so that
// the file reads it back as it stands: quoted, with the file's escape character, the quote
// and line ends written as escapes. A path holds whatever its folders' names do; unquoted,
// a backslash would be read as an escape, a comma would split it and a semicolon end it.
inline std::string ConfigFileValue(const std::string& value) {
    std::string out = "\"";
    for (const char c : value) {
        if (c == '\n') out += "\\n";
        else if (c == '\r') out += "\\r";
        else out += (c == '\\' || c == '"') ? std::string{'\\', c} : std::string(1, c);
    }
    return out + "\"";
}

}  // namespace movanta::tools
