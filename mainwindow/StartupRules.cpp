/*
 * Holds the start-up's window-free rules. Version texts are split at their first two dots and each
 * part is read as a truncated 16-bit number. Two triples compare part by part. A fixed table gives
 * the sleep-monitor or the normal variant, and the computer settings are formatted into one log
 * entry.
 */
#include "mainwindow/StartupRules.h"

#include <charconv>
#include <cmath>

#include "common/Error.h"

namespace startup {
namespace {

int16_t ReadPart(const std::string& text) {
    size_t a = text.find_first_not_of(' ');
    size_t b = text.find_last_not_of(' ');
    // Empty or all-space text has no number in it and is a type mismatch; only spaces are trimmed,
    // not tabs.
    if (a == std::string::npos) RaiseError(vbErrTypeMismatch);
    const std::string t = text.substr(a, b - a + 1);
    double v = 0;
    // Fixed format accepts "12" or "3.9" but refuses an exponent such as "1e3"; a leading "+" or
    // trailing text also fails the check on r.ptr.
    const auto r = std::from_chars(t.data(), t.data() + t.size(), v, std::chars_format::fixed);
    if (r.ec != std::errc() || r.ptr != t.data() + t.size()) RaiseError(vbErrTypeMismatch);
    v = std::trunc(v);
    // The range is checked after truncation: "32767.9" becomes 32767 and passes, while "32768"
    // raises overflow.
    if (v < -32768 || v > 32767) RaiseError(vbErrOverflow);
    return static_cast<int16_t>(v);
}

}  // namespace

ReleaseTriple ReadVersionTriple(const std::string& text) {
    const size_t p1 = text.find('.');
    const size_t p2 = p1 == std::string::npos ? std::string::npos : text.find('.', p1 + 1);
    if (p2 == std::string::npos) RaiseError(vbErrTypeMismatch);
    ReleaseTriple t;
    t.R1 = ReadPart(text.substr(0, p1));
    t.R2 = ReadPart(text.substr(p1 + 1, p2 - p1 - 1));
    t.R3 = ReadPart(text.substr(p2 + 1));
    return t;
}

bool IsOutdated(const ReleaseTriple& c, const ReleaseTriple& m) {
    // The comparison is lexicographic: client 2.0.0 against required 1.9.9 stops at the major
    // part, and 2 < 1 is false, so the client is not outdated.
    if (c.R1 != m.R1) return c.R1 < m.R1;
    if (c.R2 != m.R2) return c.R2 < m.R2;
    return c.R3 < m.R3;
}

Variant VariantFor(bool sleepMode) {
    if (sleepMode)
        return {0x8A5B00u,
                "SkinSleep.jpg",
                {"btnDeleteActiveON.jpg", "btnSaveActiveON.jpg", "btnInitializeDataActiveON.jpg",
                 "btnUploadDataActiveON.jpg", "btnViewUploadedDataActiveON.jpg"},
                true,
                true,
                "btnCloseActiveON.jpg"};
    // Every picture entry is nullptr in the normal variant, so each button keeps its designed
    // picture, and both extra log controls stay hidden.
    return {0x0707B5u, "SkinZQ5P.bmp", {nullptr, nullptr, nullptr, nullptr, nullptr}, false, false, nullptr};
}

std::string ComputerSettingsEntry(const ComputerSettings& s) {
    const std::string nl = "\r\n\t\t\t";
    return "Computer Settings" + nl + s.windowsText + nl + "Language - " + s.language + nl + "Country - " +
           s.country + nl + "Date Format - " + s.shortDate + nl + "Time Format - " + s.timePattern + nl +
           "Thousand Format - " + s.thousands + nl + "Decimal Format - " + s.decimal + nl +
           "Measurement units - " + s.units;
}

// The match is exact: " 1" or "01" gives "Metric".
std::string UnitsForMeasure(const std::string& measure) { return measure == "1" ? "English" : "Metric"; }

}  // namespace startup
