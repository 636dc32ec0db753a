/*
 * Holds the arithmetic an upload applies to each epoch: body data read from the main window's
 * boxes, per-minute energy from activity counts, and basal energy. It also covers membership of a
 * time in a workout, and the heart-rate calibration. An upload takes BodyData once, computes each
 * epoch's energies, and raises the second energy by heart rate using CalibrationValues copied from
 * the run state. ComputeCalibration then gathers rest and work statistics over the recording.
 * MakeCalibrationRecord rounds the result for the service, and StoreCalibration writes values back
 * into the run state.
 */
#include "exchange/EpochEnergy.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "common/Error.h"
#include "common/Utils.h"
#include "runstate/MainState.h"
#include "platform/Locale.h"

namespace exchange {

namespace {

// Counts at or above this use the activity equation. At 70 kg, 1952 counts give about 3.88 kcal,
// while 1951 counts by the work equation give about 2.61.
constexpr double kThreshold = 1952;
constexpr double kPoundsToKg = 0.45359;

// The activity equation: 0.00094 x counts + 0.1346 x body mass - 7.37418.
double ActivityEquation(double counts, double massKg) { return counts * 0.00094 + massKg * 0.1346 - 7.37418; }
// The work-energy equation: counts x 0.0000191 x body mass.
double WorkEquation(double counts, double massKg) { return counts * 0.0000191 * massKg; }

std::string Trim(const std::string& s) {
    const auto b = s.find_first_not_of(" \t");
    if (b == std::string::npos) return "";
    const auto e = s.find_last_not_of(" \t");
    return s.substr(b, e - b + 1);
}

// A number typed in a box: the locale's decimal separator or ".".
bool ReadBoxNumber(const std::string& text, double& out) {
    std::string t = Trim(text);
    const std::string sep = platform::DecimalSeparator();
    if (!sep.empty() && sep != ".")
        for (size_t at; (at = t.find(sep)) != std::string::npos;) t.replace(at, sep.size(), ".");
    if (t.empty()) return false;
    const char* first = t.data();
    // std::from_chars takes no leading '+', so one is skipped here.
    if (*first == '+') ++first;
    const auto r = std::from_chars(first, t.data() + t.size(), out);
    // The whole trimmed text must be the number, and infinities and NaN are refused.
    return r.ec == std::errc() && r.ptr == t.data() + t.size() && std::isfinite(out);
}

// std::nearbyint follows the current rounding mode, which defaults to a half to even: 0.25 becomes
// 2.5 tenths and rounds to 0.2.
double RoundToTenth(double v) { return std::nearbyint(v * 10.0) / 10.0; }

[[noreturn]] void NotANumber(const char* field) {
    RaiseError(vbErrTypeMismatch, "ReadBodyData", std::string("Type mismatch: the user's ") + field + " is not a number");
}

}  // namespace

BodyData MakeBodyData(double pounds, double inches, int32_t age, bool male) {
    BodyData b;
    b.pounds = pounds;
    b.inches = inches;
    b.massKg = pounds * kPoundsToKg;
    b.age = age;
    b.male = male;
    return b;
}

BodyData ReadBodyData(const MainWindowPort& main) {
    double weight = 0, height = 0;
    if (!ReadBoxNumber(main.WeightText(), weight)) NotANumber("weight");
    if (!ReadBoxNumber(main.HeightText(), height)) NotANumber("height");
    // Unit index 1 means the boxes hold kilograms and centimetres, which are converted and rounded
    // to a tenth; 70 kg gives 154.3 pounds.
    if (main.UnitIndex() == 1) {
        weight = RoundToTenth(weight * 2.20462262);
        height = RoundToTenth(height * 0.393700787);
    }
    const QDate born = platform::ParseShortDate(main.DateOfBirthText());
    if (!born.isValid())
        RaiseError(vbErrTypeMismatch, "ReadBodyData", "Type mismatch: the user's date of birth is not a date");
    return MakeBodyData(weight, height, modFunc::GetAge(VbDate::FromQDate(born)), main.MaleSelected());
}

double EnergyPerMinute(double c, const BodyData& body) {
    // Zero or negative counts give no energy.
    if (c <= 0) return 0;
    if (c < kThreshold) return WorkEquation(c, body.massKg);
    const double e = ActivityEquation(c, body.massKg);
    // A negative activity result falls back to the work equation. For example, 30 kg at 2000
    // counts gives -1.46 by the activity equation, so 1.15 is used instead.
    return e < 0 ? WorkEquation(c, body.massKg) : e;
}

double SecondEnergy(double secondCount, double counts, double firstEnergy, const BodyData& body) {
    // Unlike EnergyPerMinute there is no zero guard, but zero counts still give 0 through the work
    // equation.
    if (secondCount == counts) return firstEnergy;
    if (secondCount < kThreshold) return WorkEquation(secondCount, body.massKg);
    const double e = ActivityEquation(secondCount, body.massKg);
    return e < 0 ? WorkEquation(secondCount, body.massKg) : e;
}

double BasalEnergyPerMinute(const BodyData& b) {
    // For example, a man of 154 lb, 70 in and 30 years gives 1710.42 kcal a day, about 1.19 a
    // minute.
    const double rate = b.male ? 66 + 6.23 * b.pounds + 12.7 * b.inches - 6.8 * b.age
                               : 655 + 4.35 * b.pounds + 4.7 * b.inches - 4.7 * b.age;
    return rate / 1440.0;
}

namespace {
// Whole seconds from a to b, as the runtime's date difference counts them.
long long SecondsBetween(const VbDate& a, const VbDate& b) {
    return std::llround((b.Serial() - a.Serial()) * 86400.0);
}
}  // namespace

bool IsTimeInWorkout(const VbDate& t, const std::vector<WorkoutSpan>& workouts) {
    for (const auto& w : workouts)
        if (SecondsBetween(w.start, t) >= 0 && SecondsBetween(w.stop, t) <= 0) return true;
    return false;
}

CalibrationValues CurrentCalibration() {
    CalibrationValues v;
    v.ratio = gCalibrationRatio;
    v.baselineHR = gBaselineHR;
    v.avgWorkHR = gAvgWorkHR;
    v.avgWorkCalories = gAvgWorkCalories;
    v.lowHR = gLowHR;
    v.lowAct = gLowAct;
    v.midHR = gMidHR;
    v.midAct = gMidAct;
    v.maxAct = gMaxAct;
    return v;
}

void StoreCalibration(const CalibrationValues& v) {
    gCalibrationRatio = v.ratio;
    gBaselineHR = v.baselineHR;
    gAvgWorkHR = v.avgWorkHR;
    gAvgWorkCalories = v.avgWorkCalories;
    gLowHR = v.lowHR;
    gLowAct = v.lowAct;
    gMidHR = v.midHR;
    gMidAct = v.midAct;
    gMaxAct = v.maxAct;
}

double RaiseByHeartRate(double secondEnergy, double heartRate, double secondCount, bool inWorkout,
                        const CalibrationValues& c) {
    // The raise applies only above the baseline heart rate, below maxAct counts and inside a
    // workout. It keeps the larger value: ratio 0.1, baseline 80 and heart rate 120 give 4 kcal.
    if (heartRate > c.baselineHR && secondCount < c.maxAct && inWorkout) {
        const double h = c.ratio * (heartRate - c.baselineHR);
        if (h > secondEnergy) return h;
    }
    return secondEnergy;
}

CalibrationResult ComputeCalibration(const std::vector<int32_t>& counts, const std::vector<int32_t>& heartRates,
                                     const BodyData& body, const CalibrationValues& stored, double windowRatio,
                                     double windowBaseline) {
    CalibrationResult r;
    double restSum = 0, workHRSum = 0, workEnergySum = 0;
    // Entries beyond the shorter list are ignored.
    const size_t n = std::min(counts.size(), heartRates.size());
    for (size_t i = 0; i < n; ++i) {
        const double c = counts[i], hr = heartRates[i];
        // An epoch is tested as rest first, so it counts as rest or as work but never both.
        if (hr > 40 && hr < stored.lowHR && c > stored.lowAct) {
            ++r.restEpochs;
            restSum += hr;
        } else if (hr > stored.midHR && c > stored.midAct) {
            ++r.workEpochs;
            workHRSum += hr;
            // Work energy uses the activity equation with no fallback, so it can add a negative
            // value.
            workEnergySum += ActivityEquation(c, body.massKg);
        }
    }
    // These start as the window's and stored values and are replaced only when the thresholds
    // below are met.
    r.baselineHR = windowBaseline;
    r.ratio = windowRatio;
    r.avgWorkHR = stored.avgWorkHR;
    r.avgWorkCalories = stored.avgWorkCalories;
    if (r.restEpochs >= 3) {
        r.baselineSet = true;
        r.baselineHR = restSum / r.restEpochs;
    }
    if (r.workEpochs >= 7) {
        r.workSet = true;
        r.avgWorkHR = workHRSum / r.workEpochs;
        r.avgWorkCalories = workEnergySum / r.workEpochs;
    }
    // With too few rest and work epochs, nothing is sent and the values stay as they started.
    if (!r.baselineSet && !r.workSet) return r;
    r.send = true;
    // The ratio is recomputed only for nonzero work calories: 6 kcal over 140 minus 80 gives 0.1.
    if (r.avgWorkCalories != 0) {
        const double span = r.avgWorkHR - r.baselineHR;
        // A zero span yields NaN, so the finite check below rejects it.
        const double ratio = span != 0 ? r.avgWorkCalories / span : std::numeric_limits<double>::quiet_NaN();
        if (std::isfinite(ratio) && ratio > 0) {
            r.ratio = ratio;
        } else {
            r.ratioKept = true;
            r.note = span == 0 ? "the average work heart rate equals the baseline"
                               : "the computed ratio is not a positive number";
        }
    }
    return r;
}

int32_t RoundToLong(double value) {
    const double r = std::nearbyint(value);
    // NaN and infinities fail the finite check and raise the same overflow error as values outside
    // the range.
    if (!std::isfinite(r) || r < -2147483648.0 || r > 2147483647.0)
        RaiseError(vbErrOverflow, "RoundToLong", "Overflow");
    return static_cast<int32_t>(r);
}

CalibrationRecord MakeCalibrationRecord(const CalibrationResult& r, const CalibrationValues& stored) {
    CalibrationRecord rec;
    // The ratio is rounded to four decimals, while work calories are passed unrounded.
    rec.ratio = std::nearbyint(r.ratio * 10000.0) / 10000.0;
    rec.baselineHR = RoundToLong(r.baselineHR);
    rec.avgWorkHR = RoundToLong(r.avgWorkHR);
    rec.avgWorkCalories = r.avgWorkCalories;
    rec.lowHR = RoundToLong(stored.lowHR);
    rec.lowAct = RoundToLong(stored.lowAct);
    rec.midHR = RoundToLong(stored.midHR);
    rec.midAct = RoundToLong(stored.midAct);
    rec.maxAct = RoundToLong(stored.maxAct);
    return rec;
}

}  // namespace exchange
