#pragma once
// The text an upload sends for each one-minute epoch: 13 comma-separated fields and
// CR LF. Numbers are written the same in every locale ("." as decimal separator).
#include <cstdint>
#include <string>

#include "common/VbDate.h"

namespace exchange {

// The values of one epoch line, in field order.
struct EpochLineValues {
    VbDate when;
    int32_t counts = 0, steps = 0;
    double firstEnergy = 0, firstDistance = 0;
    int32_t secondCount = 0, secondSteps = 0;
    double secondEnergy = 0, secondDistance = 0;
    int32_t heartRate = 0;
    double basalEnergy = 0, light = 0;
};

// Month/day/four-digit year, a blank, hour:minute, all without leading zeros
// ("12/14/2026 9:5").
std::string EpochTimeText(const VbDate& when);
// The date part alone ("12/14/2026").
std::string EpochDateText(const VbDate& when);
// The value rounded to single precision, in its general form of at most 7 significant
// digits, "." as decimal separator ("3.618682", "0", "1E-05").
std::string SingleText(double value);
// One epoch line with its CR LF.
std::string EpochLine(const EpochLineValues& v);

}  // namespace exchange
