#pragma once
// The monitor's three calibration records: the flag word its "92" answer carries, the
// segment record of a walk or run it measured by itself, and the value record the
// client writes back. No widgets: the calibration read, the standard write and the
// calibration window build and read them here.
#include <array>
#include <cstdint>
#include <optional>
#include <string>

struct CalibrationSegment {
    int32_t StartOffset = 0;  // seconds from the recording's start to the segment's start
    int32_t Duration = 0;     // seconds
    int32_t Steps = 0;
};

// Results of the last calibration read, for the calibration window.
extern std::array<bool, 16> gCalibrationFlags;  // bit 0 first
extern CalibrationSegment gWalkSegment, gRunSegment, gSlowRunSegment, gFastRunSegment;

namespace calibration {

// Bits of the flag word: the four segments present, then three error bits a segment.
constexpr int kWalkPresent = 0, kRunPresent = 1, kSlowRunPresent = 2, kFastRunPresent = 3;
constexpr int kWalkErrors = 4, kRunErrors = 7;

// Four hex digits, most significant first, into gCalibrationFlags. A missing digit's
// bits show the bit-size message and count as clear.
void DecodeCalibrationFlags(const std::string& flagHex);
bool AnySegmentPresent();
// The error list of a flag word with segment errors only (the text of every set bit
// from 4 to 15 in bit order), under its heading.
std::string CalibrationErrorMessage();
// The 32-byte segment record into the four segments; missing digits read as 0.
void StoreCalibrationSegments(const std::string& recordHex);
void ClearCalibrationResults();

// The standard set and its record.
constexpr double kStandardWalkSlope = 0.0042, kStandardRunSlope = 0.009, kStandardRunIntercept = -0.8,
                 kStandardJogSlope = 0, kStandardJogIntercept = 0;
struct CalibrationValues {
    double WalkSlope = kStandardWalkSlope, RunSlope = kStandardRunSlope, RunIntercept = kStandardRunIntercept,
           JogSlope = kStandardJogSlope, JogIntercept = kStandardJogIntercept;
};
// The values of the selected user (gWalkSlope ...), and back.
CalibrationValues CurrentCalibrationValues();
void SetCurrentCalibrationValues(const CalibrationValues& values);
// 20 bytes: five signed 32-bit integers (value x 10000, 10000, 1000, 10000, 1000 to the
// nearest whole number, a half to the even one); nothing when one does not fit.
std::optional<std::string> CalibrationValueRecord(const CalibrationValues& values);

// The window's arithmetic: new walk slope and run intercept from the distances in miles
// and the user's height. Refuses, with the message to show, a present segment without
// steps or duration, a height of 0, or values the value record cannot hold.
struct CalibrationInput {
    bool walkPresent = false, runPresent = false;
    double walkMiles = 0, runMiles = 0;
    CalibrationSegment walk, run;
    double userHeight = 0;
};
struct CalibrationResult {
    CalibrationValues values;  // the current values with the new ones in place
    std::string refusal;       // empty when the values can be written
};
CalibrationResult ComputeCalibration(const CalibrationInput& input, const CalibrationValues& current);

}  // namespace calibration
