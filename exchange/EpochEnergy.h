#pragma once
// The arithmetic an upload adds to each one-minute epoch (energy, distance, basal energy)
// and the heart-rate energy calibration it derives from a recording. No widgets and no
// service calls: the uploads feed it and send what it returns.
#include <cstdint>
#include <string>
#include <vector>

#include "common/VbDate.h"

class MainWindowPort;

namespace exchange {

// The current user's body data, taken once per upload.
struct BodyData {
    double pounds = 0;  // weight
    double inches = 0;  // height
    double massKg = 0;  // pounds x 0.45359
    int32_t age = 0;    // whole years
    bool male = false;
};

// Weight, height, birth date and sex as the main window's fields show them (metric boxes
// converted). Raises VbError 13 naming the field that does not hold a number or a date.
BodyData ReadBodyData(const MainWindowPort& main);
BodyData MakeBodyData(double pounds, double inches, int32_t age, bool male);

// Kilocalories spent in a minute of `counts` activity counts.
double EnergyPerMinute(double counts, const BodyData& body);
// The second energy: the first one when the second count equals the counts, else the
// energy of the second count with the work equation below the threshold (zero included).
double SecondEnergy(double secondCount, double counts, double firstEnergy, const BodyData& body);
// Basal energy per minute (Harris-Benedict in pounds and inches, over 1440 minutes).
double BasalEnergyPerMinute(const BodyData& body);

// A workout as the heart-rate family records it: start and stop, local wall-clock time.
struct WorkoutSpan {
    VbDate start, stop;
};
// True when t lies inside one of the workouts, both ends included (whole seconds).
bool IsTimeInWorkout(const VbDate& t, const std::vector<WorkoutSpan>& workouts);

// The user's heart-rate energy calibration as an upload uses it.
struct CalibrationValues {
    double ratio = 0.1, baselineHR = 80, avgWorkHR = 0, avgWorkCalories = 0, lowHR = 80, lowAct = 100, midHR = 80,
           midAct = 1951, maxAct = 3000;
};
// The selected user's values (the main window's run state), and back.
CalibrationValues CurrentCalibration();
void StoreCalibration(const CalibrationValues& values);

// The heart-rate raise of the upload of a download: the second energy after it.
// `calibration` holds the values as they stood before this upload.
double RaiseByHeartRate(double secondEnergy, double heartRate, double secondCount, bool inWorkout,
                        const CalibrationValues& calibration);

// What the statistics of one recording decided.
struct CalibrationResult {
    int restEpochs = 0, workEpochs = 0;  // nA, nB
    bool baselineSet = false;            // three or more rest epochs
    bool workSet = false;                // seven or more work epochs
    bool send = false;                   // a calibration record goes to the service
    bool ratioKept = false;              // the computed ratio was not usable: the previous one stays
    double baselineHR = 0, ratio = 0;    // the window's values after the statistics
    double avgWorkHR = 0, avgWorkCalories = 0;  // the work averages after the statistics
    std::string note;                    // why the ratio was kept, for the log
};
// Runs over every epoch's counts and heart rate. `windowRatio` and `windowBaseline` are
// the values the upload copied at its start; `stored` the user's values. A ratio that is
// not a positive finite number (the work heart rate at or below the baseline, a zero
// difference) is not adopted: the previous ratio stays and `note` says why.
CalibrationResult ComputeCalibration(const std::vector<int32_t>& counts, const std::vector<int32_t>& heartRates,
                                     const BodyData& body, const CalibrationValues& stored, double windowRatio,
                                     double windowBaseline);

// The arguments of CreateHREESlope after the statistics (rounded as the service takes them).
struct CalibrationRecord {
    double ratio = 0;
    int32_t baselineHR = 0, avgWorkHR = 0;
    double avgWorkCalories = 0;
    int32_t lowHR = 0, lowAct = 0, midHR = 0, midAct = 0, maxAct = 0;
};
// Raises VbError 6 for a value outside the 32-bit range.
CalibrationRecord MakeCalibrationRecord(const CalibrationResult& r, const CalibrationValues& stored);

// A whole number as the runtime rounds it (a half to the even neighbour); VbError 6
// outside the 32-bit range or for a value that is not a number.
int32_t RoundToLong(double value);

}  // namespace exchange
