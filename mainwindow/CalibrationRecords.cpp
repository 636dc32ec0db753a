/*
 * Decodes and builds the monitor's calibration records and keeps the last read's results in
 * globals. DecodeCalibrationFlags fills gCalibrationFlags, which AnySegmentPresent and
 * CalibrationErrorMessage then read; StoreCalibrationSegments fills the four segment globals, and
 * ClearCalibrationResults empties both. CurrentCalibrationValues and SetCurrentCalibrationValues
 * copy between a CalibrationValues and the selected user's globals, CalibrationValueRecord encodes
 * a set as hex, and ComputeCalibration derives a new walk slope and run intercept and checks that
 * they still encode.
 */
#include "mainwindow/CalibrationRecords.h"

#include <cmath>
#include <limits>

#include "common/HexCodec.h"
#include "runstate/MainState.h"

std::array<bool, 16> gCalibrationFlags{};
CalibrationSegment gWalkSegment, gRunSegment, gSlowRunSegment, gFastRunSegment;

namespace calibration {

namespace {

// Texts for flag bits 4 to 15 in order, three per segment, so bit 4 is index 0.
const char* const kErrorTexts[12] = {
    "The number of steps per minute during the walk calibration was not sufficient.",
    "The pace during the walk calibration not withing range.",
    "The time of the walk calibration not long enough.",
    "The number of steps per minute during the run calibration was not sufficient.",
    "The pace during the run calibration not withing range.",
    "The time of the run calibration not long enough.",
    "The number of steps per minute during the slow run calibration was not sufficient.",
    "The pace during the slow run calibration not withing range.",
    "The time of the slow run calibration not long enough.",
    "The number of steps per minute during the fast run calibration was not sufficient.",
    "The pace during the fast run calibration not withing range.",
    "The time of the fast run calibration not long enough.",
};

// Hex digits [first, first + count) of the record as a number; what is missing reads as 0.
int32_t Field(const std::string& hex, size_t first, size_t count) {
    // A start past the end gives 0; a count past the end is cut by substr, so the field reads from
    // fewer digits.
    if (first >= hex.size()) return 0;
    return modFunc::HexToLong(std::string_view(hex).substr(first, count));
}

CalibrationSegment SegmentAt(const std::string& hex, size_t first) {
    CalibrationSegment s;
    // A segment is 16 hex digits: 8 for StartOffset, 4 for Duration, 4 for Steps; the segment at
    // 16 reads its Duration from digits 24 to 27.
    s.StartOffset = Field(hex, first, 8);
    s.Duration = Field(hex, first + 8, 4);
    s.Steps = Field(hex, first + 12, 4);
    return s;
}

std::optional<int32_t> Scaled(double value, double scale) {
    // nearbyint rounds in the current rounding mode, to even by default (a scaled 2.5 gives 2);
    // NaN, infinity and values outside int32 give nullopt.
    const double v = std::nearbyint(value * scale);
    if (!std::isfinite(v) || v < std::numeric_limits<int32_t>::min() || v > std::numeric_limits<int32_t>::max())
        return std::nullopt;
    return static_cast<int32_t>(v);
}

// Stride in inches and cadence in steps per minute of a segment covering `miles`.
void StrideAndCadence(double miles, const CalibrationSegment& s, double& stride, double& cadence) {
    // e.g. 1 mile in 2000 steps gives 63360 / 2000 = 31.68 inches, and 2000 steps in 1200 s gives
    // 100 per minute; ComputeCalibration refuses zero Steps or Duration before calling.
    stride = miles * 5280.0 * 12.0 / s.Steps;
    cadence = s.Steps / (s.Duration / 60.0);
}

}  // namespace

void DecodeCalibrationFlags(const std::string& flagHex) {
    std::string bits;
    try {
        bits = modFunc::HexToBinary(flagHex.substr(0, 4));
    } catch (...) {
        // An exception from HexToBinary leaves bits empty.
        bits.clear();  // not hex: every flag clear
    }
    // Character 16 is bit 0; a missing character shows the bit-size message.
    for (int bit = 0; bit < 16; ++bit) {
        // Read from the end: bit 0 is character 15, bit 15 character 0; a string shorter than 16
        // leaves the low bits with an empty view.
        const size_t at = static_cast<size_t>(15 - bit);
        gCalibrationFlags[bit] =
            modFunc::BitToBoolean(at < bits.size() ? std::string_view(bits).substr(at, 1) : std::string_view());
    }
}

bool AnySegmentPresent() {
    return gCalibrationFlags[kWalkPresent] || gCalibrationFlags[kRunPresent] || gCalibrationFlags[kSlowRunPresent] ||
           gCalibrationFlags[kFastRunPresent];
}

std::string CalibrationErrorMessage() {
    std::string text =
        "Calibration data was found on your device, \r\nhowever at least one error occured during calibration "
        "process.\r\n\r\nError(s) found:\r\n\r\n";
    // Bits 0 to 3 are the present flags and are skipped.
    for (int bit = 4; bit < 16; ++bit)
        if (gCalibrationFlags[bit]) text += std::string(kErrorTexts[bit - 4]) + "\r\n";
    return text;
}

void StoreCalibrationSegments(const std::string& recordHex) {
    // Offsets 0, 16, 32 and 48 fill exactly the 64 digits the read waits for.
    gWalkSegment = SegmentAt(recordHex, 0);
    gRunSegment = SegmentAt(recordHex, 16);
    gSlowRunSegment = SegmentAt(recordHex, 32);
    gFastRunSegment = SegmentAt(recordHex, 48);
}

void ClearCalibrationResults() {
    gCalibrationFlags.fill(false);
    gWalkSegment = gRunSegment = gSlowRunSegment = gFastRunSegment = CalibrationSegment{};
}

CalibrationValues CurrentCalibrationValues() {
    return CalibrationValues{gWalkSlope, gRunSlope, gRunIntercept, gJogSlope, gJogIntercept};
}

void SetCurrentCalibrationValues(const CalibrationValues& v) {
    gWalkSlope = v.WalkSlope;
    gRunSlope = v.RunSlope;
    gRunIntercept = v.RunIntercept;
    gJogSlope = v.JogSlope;
    gJogIntercept = v.JogIntercept;
}

std::optional<std::string> CalibrationValueRecord(const CalibrationValues& v) {
    // Slopes scale by 10000, intercepts by 1000, e.g. RunIntercept -0.8 gives -800; each becomes
    // eight hex digits, 40 in all.
    const std::pair<double, double> fields[] = {{v.WalkSlope, 10000}, {v.RunSlope, 10000}, {v.RunIntercept, 1000},
                                                {v.JogSlope, 10000},  {v.JogIntercept, 1000}};
    std::string record;
    for (const auto& [value, scale] : fields) {
        std::optional<int32_t> n = Scaled(value, scale);
        // One field that does not fit discards the whole record.
        if (!n) return std::nullopt;
        record += modFunc::LongToHex8(*n);
    }
    return record;
}

CalibrationResult ComputeCalibration(const CalibrationInput& in, const CalibrationValues& current) {
    CalibrationResult result;
    // Starts from the current values, so run slope, jog values and an absent segment's value are
    // kept.
    result.values = current;
    auto unusable = [](const CalibrationSegment& s) { return s.Steps <= 0 || s.Duration <= 0; };
    if (in.walkPresent && unusable(in.walk)) {
        result.refusal = "The walk calibration on your device holds no steps or no time and cannot be used.";
        return result;
    }
    if (in.runPresent && unusable(in.run)) {
        result.refusal = "The run calibration on your device holds no steps or no time and cannot be used.";
        return result;
    }
    // Written as !(x > 0) so a NaN height is refused too.
    if (!(in.userHeight > 0)) {
        result.refusal = "The user's height must be entered and saved to calculate the calibration values.";
        return result;
    }
    double stride = 0, cadence = 0;
    if (in.walkPresent) {
        StrideAndCadence(in.walkMiles, in.walk, stride, cadence);
        // e.g. stride 31.68, height 66, cadence 100: 31.68 / 66 / 100 = 0.0048.
        result.values.WalkSlope = stride / in.userHeight / cadence;
    }
    if (in.runPresent) {
        StrideAndCadence(in.runMiles, in.run, stride, cadence);
        // e.g. stride 40, height 66, cadence 160: 0.606 - 1.44 = -0.834.
        result.values.RunIntercept = stride / in.userHeight - cadence * 0.009;
    }
    // A set the record cannot encode is refused and the current set comes back.
    if (!CalibrationValueRecord(result.values)) {
        result.values = current;
        result.refusal = "The entered distance gives calibration values the device cannot hold.";
    }
    return result;
}

}  // namespace calibration
