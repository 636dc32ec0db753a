#include "common/RegFuncs.h"

#include <array>

#include "platform/Dialogs.h"
#include "platform/SerialPortMap.h"

namespace {

constexpr std::array<const char*, 7> kRoots = {"HKEY_CLASSES_ROOT",     "HKEY_CURRENT_USER",   "HKEY_LOCAL_MACHINE",
                                               "HKEY_USERS",            "HKEY_PERFORMANCE_DATA", "HKEY_CURRENT_CONFIG",
                                               "HKEY_DYN_DATA"};
// Values longer than this do not fit the reader's buffer (255 with the closing NUL).
constexpr size_t kMaxValueLength = 254;

// Key and value names compare without regard to letter case, as the registry's do.
bool SameName(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i) {
        auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
        if (lower(a[i]) != lower(b[i])) return false;
    }
    return true;
}

std::string TrimBlanks(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

}  // namespace

std::optional<std::string> RegFuncs::GetStringValue(const std::string& keyPath, const std::string& valueName) {
    if (keyPath.rfind("HKEY_", 0) != 0 || keyPath.back() == '\\') {
        platform::MsgBox("Incorrect Format: \n\n" + keyPath, platform::vbOKOnly);
        return std::nullopt;
    }
    const size_t cut = keyPath.find('\\');
    const std::string root = keyPath.substr(0, cut);
    const std::string subKey = cut == std::string::npos ? std::string() : keyPath.substr(cut + 1);
    bool known = false;
    for (const char* r : kRoots) known = known || root == r;
    if (!known) return std::nullopt;

    // The only key with values on this system: the serial-port map, made from the
    // bridge chip's ports found in sysfs.
    if (root != "HKEY_LOCAL_MACHINE" || !SameName(subKey, "Hardware\\devicemap\\serialcomm")) return "Error";
    for (const auto& [name, data] : platform::SerialCommMap()) {
        if (!SameName(name, valueName)) continue;
        if (data.size() > kMaxValueLength) return "Error";
        return TrimBlanks(data.substr(0, data.find('\0')));
    }
    return "Error";
}
