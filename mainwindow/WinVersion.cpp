/*
 * Fills WinVersionInfo either from Windows version numbers or from Linux os-release text and the
 * kernel release, and joins its four fields into one line of text. WindowsName maps the platform
 * id and version numbers to a name. FillFromLinux takes the last value of each os-release key.
 */
#include "mainwindow/WinVersion.h"

#include <sstream>

namespace winversion {

// An unknown platform id gives an empty name; platform 2 with a major version other than 5 or 6
// counts as "Windows NT".
std::string WindowsName(int32_t platformId, uint32_t major, uint32_t minor) {
    switch (platformId) {
        case 0: return "Win32s";
        case 1:
            if (minor == 0) return "Windows 95";
            if (minor == 90) return "Windows ME";
            return "Windows 98";
        case 2:
            if (major == 5) {
                if (minor == 0) return "Windows 2000";
                if (minor == 1) return "Windows XP";
                if (minor == 2) return "Windows Server 2003";
                return "Windows NT";
            }
            if (major == 6) return "Windows Vista";
            return "Windows NT";
        default: return "";
    }
}

void FillFromWindows(WinVersionInfo& info, int32_t platformId, uint32_t major, uint32_t minor, uint32_t build,
                     const std::string& servicePack) {
    info.Name = WindowsName(platformId, major, minor);
    info.Version = std::to_string(major) + "." + std::to_string(minor);
    // Only the low 16 bits are kept: a build of 65537 is shown as "1".
    info.Build = std::to_string(build & 0xFFFFu);
    // ServicePack is set only when a NUL lies within the first 128 characters, taken up to that
    // NUL; otherwise its earlier value stays.
    const std::string sp = servicePack.substr(0, 128);
    const size_t nul = sp.find('\0');
    if (nul != std::string::npos) info.ServicePack = sp.substr(0, nul);
}

namespace {

// The value of one "KEY=value" line, without its quotes.
std::string OsReleaseValue(const std::string& text, const std::string& key) {
    // The key must start the line and be followed by "=", so "NAME" does not match "PRETTY_NAME".
    // A later matching line overrides an earlier one, and matching quotes are removed:
    // NAME="Example Linux" gives Example Linux.
    std::istringstream in(text);
    std::string line;
    std::string found;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.compare(0, key.size() + 1, key + "=") != 0) continue;
        std::string v = line.substr(key.size() + 1);
        if (v.size() >= 2 && (v.front() == '"' || v.front() == '\'') && v.back() == v.front())
            v = v.substr(1, v.size() - 2);
        found = v;
    }
    return found;
}

}  // namespace

void FillFromLinux(WinVersionInfo& info, const std::string& osRelease, const std::string& kernelRelease) {
    info.Name = OsReleaseValue(osRelease, "NAME");
    if (info.Name.empty()) info.Name = "Linux";
    info.Version = OsReleaseValue(osRelease, "VERSION_ID");
    info.Build = kernelRelease;
    info.ServicePack = OsReleaseValue(osRelease, "VERSION_CODENAME");
}

// Gives for example "Windows XP 5.1 build 2600 (Service Pack 2)".
std::string VersionText(const WinVersionInfo& info) {
    return info.Name + " " + info.Version + " build " + info.Build + " (" + info.ServicePack + ")";
}

}  // namespace winversion
