// The arithmetic of an upload: energies, basal energy, the workout test, the calibration
// statistics and their record, and the epoch line texts in two locales.
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>

#include "common/Error.h"
#include "exchange/EpochEnergy.h"
#include "exchange/EpochLine.h"
#include "runstate/MainState.h"
#include "platform/Locale.h"

using namespace exchange;

TEST(EpochEnergy, WorkedValuesOfBothEquations) {
    const BodyData b150 = MakeBodyData(150, 70, 40, true);
    const BodyData b80 = MakeBodyData(80, 60, 40, false);
    struct Case {
        const BodyData* body;
        double counts;
        double energy;
    } cases[] = {
        {&b150, 1951, 2.53539346785},
        {&b150, 1952, 3.6186821},
        {&b80, 1952, 1.35290293504},  // the activity equation is negative: the work equation
        {&b150, 0, 0},
        {&b150, -5, 0},
        {&b150, 1, 0.0000191 * 150 * 0.45359},
    };
    for (const auto& c : cases) EXPECT_NEAR(EnergyPerMinute(c.counts, *c.body), c.energy, 1e-9) << c.counts;
}

TEST(EpochEnergy, SecondEnergyFollowsTheFirstOnlyForEqualCounts) {
    const BodyData b = MakeBodyData(150, 70, 40, true);
    EXPECT_EQ(SecondEnergy(2500, 2500, 7.25, b), 7.25);
    EXPECT_EQ(SecondEnergy(0, 10, 1.0, b), 0.0);  // zero takes the work equation, giving 0
    EXPECT_NEAR(SecondEnergy(1952, 10, 1.0, b), 3.6186821, 1e-9);
    EXPECT_NEAR(SecondEnergy(100, 10, 1.0, b), 100 * 0.0000191 * b.massKg, 1e-12);
    const BodyData light = MakeBodyData(80, 60, 40, false);
    EXPECT_NEAR(SecondEnergy(1952, 0, 0, light), 1.35290293504, 1e-9);
}

TEST(EpochEnergy, BasalEnergyPerMinuteBySex) {
    EXPECT_NEAR(BasalEnergyPerMinute(MakeBodyData(180, 70, 40, true)), 1804.4 / 1440, 1e-12);
    EXPECT_NEAR(BasalEnergyPerMinute(MakeBodyData(180, 70, 40, false)), (655 + 4.35 * 180 + 4.7 * 70 - 4.7 * 40) / 1440,
                1e-12);
}

TEST(EpochEnergy, HeartRateRaiseOnlyInsideAWorkoutAndBelowTheMaximumActivity) {
    CalibrationValues c;  // ratio 0.1, baseline 80, maximum activity 3000
    EXPECT_NEAR(RaiseByHeartRate(1.0, 150, 100, true, c), 7.0, 1e-12);
    EXPECT_EQ(RaiseByHeartRate(1.0, 150, 100, false, c), 1.0);
    EXPECT_EQ(RaiseByHeartRate(1.0, 150, 3000, true, c), 1.0);
    EXPECT_EQ(RaiseByHeartRate(1.0, 80, 100, true, c), 1.0);
    EXPECT_EQ(RaiseByHeartRate(9.0, 150, 100, true, c), 9.0);
}

TEST(EpochEnergy, WorkoutTestIncludesBothEnds) {
    const VbDate start = VbDate::DateSerial(2026, 12, 14) + VbDate::TimeSerial(9, 0, 0);
    const std::vector<WorkoutSpan> w{{start, start.AddSeconds(121)}};
    EXPECT_TRUE(IsTimeInWorkout(start, w));
    EXPECT_TRUE(IsTimeInWorkout(start.AddSeconds(121), w));
    EXPECT_FALSE(IsTimeInWorkout(start.AddSeconds(122), w));
    EXPECT_FALSE(IsTimeInWorkout(start.AddSeconds(-1), w));
    EXPECT_FALSE(IsTimeInWorkout(start, {}));
}

namespace {
// n epochs of the rest band (heart rate 60, counts 200) and m of the work band (heart
// rate 140, counts 3000), with the default thresholds.
void Bands(int n, int m, std::vector<int32_t>& counts, std::vector<int32_t>& hr) {
    counts.clear();
    hr.clear();
    for (int i = 0; i < n; ++i) counts.push_back(200), hr.push_back(60);
    for (int i = 0; i < m; ++i) counts.push_back(3000), hr.push_back(140);
}
}  // namespace

TEST(CalibrationStatistics, ThreeRestAndSevenWorkEpochsAtLeast) {
    const BodyData b = MakeBodyData(150, 70, 40, true);
    CalibrationValues stored;
    std::vector<int32_t> counts, hr;
    const double work = 3000 * 0.00094 + b.massKg * 0.1346 - 7.37418;

    Bands(2, 6, counts, hr);
    auto r = ComputeCalibration(counts, hr, b, stored, 0.1, 80);
    EXPECT_FALSE(r.send);
    EXPECT_EQ(r.restEpochs, 2);
    EXPECT_EQ(r.workEpochs, 6);
    EXPECT_EQ(r.baselineHR, 80);
    EXPECT_EQ(r.ratio, 0.1);

    // Three rest epochs, six work epochs, no stored work calories: sent with the old ratio.
    Bands(3, 6, counts, hr);
    r = ComputeCalibration(counts, hr, b, stored, 0.1, 80);
    EXPECT_TRUE(r.send);
    EXPECT_TRUE(r.baselineSet);
    EXPECT_FALSE(r.workSet);
    EXPECT_EQ(r.baselineHR, 60);
    EXPECT_EQ(r.ratio, 0.1);

    Bands(3, 7, counts, hr);
    r = ComputeCalibration(counts, hr, b, stored, 0.1, 80);
    EXPECT_TRUE(r.workSet);
    EXPECT_NEAR(r.avgWorkHR, 140, 1e-12);
    EXPECT_NEAR(r.avgWorkCalories, work, 1e-12);
    EXPECT_NEAR(r.ratio, work / (140 - 60), 1e-12);
    const CalibrationRecord rec = MakeCalibrationRecord(r, stored);
    EXPECT_EQ(rec.ratio, std::nearbyint(work / 80 * 10000) / 10000);
    EXPECT_EQ(rec.baselineHR, 60);
    EXPECT_EQ(rec.avgWorkHR, 140);
    EXPECT_EQ(rec.maxAct, 3000);
    EXPECT_EQ(rec.midAct, 1951);

    // Heart rate 40 never counts as rest; a rest epoch is never also a work epoch.
    counts = {200, 200, 200, 200};
    hr = {40, 40, 40, 79};
    r = ComputeCalibration(counts, hr, b, stored, 0.1, 80);
    EXPECT_EQ(r.restEpochs, 1);
    EXPECT_EQ(r.workEpochs, 0);
}

TEST(CalibrationStatistics, AnUnusableRatioKeepsThePreviousOne) {
    const BodyData b = MakeBodyData(150, 70, 40, true);
    CalibrationValues stored;
    std::vector<int32_t> counts, hr;
    // Work heart rate equal to the new baseline: no division by zero, the ratio stays.
    for (int i = 0; i < 3; ++i) counts.push_back(200), hr.push_back(79);
    stored.lowHR = 200;  // everything with counts > 100 and hr < 200 is rest
    stored.avgWorkHR = 79;
    stored.avgWorkCalories = 5;
    auto r = ComputeCalibration(counts, hr, b, stored, 0.25, 80);
    EXPECT_TRUE(r.send);
    EXPECT_TRUE(r.ratioKept);
    EXPECT_EQ(r.ratio, 0.25);
    EXPECT_EQ(r.baselineHR, 79);
    EXPECT_FALSE(r.note.empty());
    // Work heart rate below the baseline would give a negative ratio.
    stored.avgWorkHR = 70;
    r = ComputeCalibration(counts, hr, b, stored, 0.25, 80);
    EXPECT_TRUE(r.ratioKept);
    EXPECT_EQ(r.ratio, 0.25);
}

TEST(CalibrationStatistics, RoundingAndRangeOfTheRecord) {
    EXPECT_EQ(RoundToLong(2.5), 2);
    EXPECT_EQ(RoundToLong(3.5), 4);
    EXPECT_EQ(RoundToLong(-2.5), -2);
    EXPECT_THROW(RoundToLong(3e9), VbError);
    EXPECT_THROW(RoundToLong(std::nan("")), VbError);
}

TEST(EpochLineText, SameInEveryLocale) {
    EpochLineValues v;
    v.when = VbDate::DateSerial(2026, 12, 14) + VbDate::TimeSerial(9, 5, 0);
    v.counts = 1952;
    v.steps = 120;
    v.firstEnergy = 3.6186821;
    v.firstDistance = 1234.5678;
    v.secondCount = 40;
    v.secondSteps = 0;
    v.secondEnergy = 0.00001;
    v.secondDistance = 0;
    v.heartRate = 97;
    v.basalEnergy = 1804.4 / 1440;
    v.light = 12;
    const std::string expected = "12/14/2026 9:5,1952,120,3.618682,1234.568,40,0,1E-05,0,97,0,1.253056,12\r\n";
    for (const char* name : {"en_US", "de_DE"}) {
        SCOPED_TRACE(name);
        platform::SetLocaleForTesting(QLocale(QString::fromLatin1(name)));
        // The C library's locale too, where the machine has it.
        const char* set = std::setlocale(LC_NUMERIC, (std::string(name) + ".UTF-8").c_str());
        EXPECT_EQ(EpochLine(v), expected);
        if (set) std::setlocale(LC_NUMERIC, "C");
        platform::ResetLocale();
    }
    v.when = VbDate::DateSerial(2027, 1, 2) + VbDate::TimeSerial(0, 0, 0);
    EXPECT_EQ(EpochTimeText(v.when), "1/2/2027 0:0");
    EXPECT_EQ(SingleText(-0.0), "0");
    EXPECT_EQ(SingleText(1e7 + 1), "1E+07");
    EXPECT_EQ(SingleText(0.1), "0.1");
}
