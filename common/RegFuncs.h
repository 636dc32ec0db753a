#pragma once
// Reads a text value given a key path that begins with a root key name. Here only the
// serial-port map "HKEY_LOCAL_MACHINE\Hardware\devicemap\serialcomm" has values (the
// bridge chip's ports found in sysfs); every other key reads as missing.
#include <optional>
#include <string>

class RegFuncs {
public:
    // The value's text; "Error" when the key or value cannot be read; no value
    // (std::nullopt) when the path is malformed or names no known root.
    std::optional<std::string> GetStringValue(const std::string& keyPath, const std::string& valueName);
};
