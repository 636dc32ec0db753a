#pragma once
// The start-up's small rules without the window: published version texts, the outdated
// test, the variant table and the computer settings' log entry.
#include <cstdint>
#include <string>

#include "common/Utils.h"

namespace startup {

// major "." minor "." revision; each part read as a number, its whole part kept as a
// 16-bit signed integer. Raises VbError 13 for a part that is not a number (or missing),
// 6 for one outside 16 bits.
ReleaseTriple ReadVersionTriple(const std::string& text);
// True when the client is older than the required version (major, then minor, then
// revision); an equal triple is not.
bool IsOutdated(const ReleaseTriple& client, const ReleaseTriple& required);

// The sleep-monitor variant and the normal one.
struct Variant {
    uint32_t clockBackColor;  // a Windows colour value (red in the low byte)
    const char* skinFile;
    // Pictures of cmdDeletePatient, cmdSavePatient, cmdAction, btnDownload, btnViewData;
    // nullptr: as designed.
    const char* pictures[5];
    bool sleepLogShown;
    bool uploadDatFileShown;
    // The picture of cmdClose in the skin's colour; nullptr: as designed.
    const char* closePicture;
};
Variant VariantFor(bool sleepMode);
// The plan's group that selects the sleep-monitor variant.
inline constexpr int32_t kSleepGroup = 4;

struct ComputerSettings {
    std::string windowsText, language, country, shortDate, timePattern, thousands, decimal, units;
};
// "Computer Settings", then each item on its own line after CR LF and three tabs.
std::string ComputerSettingsEntry(const ComputerSettings& s);
// "English" for the U.S. measurement system ("1"), "Metric" for any other.
std::string UnitsForMeasure(const std::string& measure);

}  // namespace startup
