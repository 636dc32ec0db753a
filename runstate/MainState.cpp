/*
 * Defines the run state declared in MainState.h with its start-up values, along with the resets
 * that restore those values, the stride-based distance estimate and the slot that holds the main
 * window port.
 */
#include "runstate/MainState.h"

bool gSleepMode = false;
int32_t gCurrentUserID = 0;
bool gCustomCalibration = false;
bool gFirmwareUpdateConfirmed = false;
double gWalkSlope = 0.0042, gRunSlope = 0.009, gRunIntercept = -0.8, gJogSlope = 0, gJogIntercept = 0;
double gUserHeight = 0;
double gCalibrationRatio = 0.1, gBaselineHR = 80, gAvgWorkHR = 0, gAvgWorkCalories = 0, gLowHR = 80,
       gLowAct = 100, gMidHR = 80, gMidAct = 1951, gMaxAct = 3000;
std::string gFirmwareVersion, gWexaFirmwareVersion, gDorvelFirmwareVersion, gNibbetFirmwareVersion;
std::string gShortDateFormat;
std::vector<std::string> gUploadedDates;
std::string gAppName;
std::string gMustHaveSoftware, gSoftwareVersion;

namespace {
MainWindowPort* g_mainWindow = nullptr;
}

// These values must equal the initializers above, since both describe a user without a valid
// record.
void ResetHeartRateCalibration() {
    gCalibrationRatio = 0.1;
    gBaselineHR = 80;
    gAvgWorkHR = 0;
    gAvgWorkCalories = 0;
    gLowHR = 80;
    gLowAct = 100;
    gMidHR = 80;
    gMidAct = 1951;
    gMaxAct = 3000;
}

// Each variable defined above is reset here. A variable added to the header needs a line here too.
void ResetMainState() {
    gSleepMode = false;
    gCurrentUserID = 0;
    gCustomCalibration = false;
    gFirmwareUpdateConfirmed = false;
    gWalkSlope = 0.0042;
    gRunSlope = 0.009;
    gRunIntercept = -0.8;
    gJogSlope = 0;
    gJogIntercept = 0;
    gUserHeight = 0;
    ResetHeartRateCalibration();
    gFirmwareVersion.clear();
    gWexaFirmwareVersion.clear();
    gDorvelFirmwareVersion.clear();
    gNibbetFirmwareVersion.clear();
    gShortDateFormat.clear();
    gUploadedDates.clear();
    gAppName.clear();
    gMustHaveSoftware.clear();
    gSoftwareVersion.clear();
}

namespace modFunc {
double GetFeetPerMinute(double steps) {
    double stride = 0;  // inches
    // Above 150 steps the running stride applies, from 1 to 150 the walking stride, and 0 or less
    // gives 0. E.g. 100 steps at height 70: stride 100*0.0042*70 = 29.4 inches, so 100*29.4/12 =
    // 245 feet. At 160 steps: (1.44-0.8)*70 = 44.8, giving about 597 feet.
    if (steps > 150)
        stride = (steps * gRunSlope + gRunIntercept) * gUserHeight;
    else if (steps > 0)
        stride = steps * gWalkSlope * gUserHeight;
    return steps * stride / 12.0;
}
}  // namespace modFunc

// The port is not owned and must outlive its registration.
void SetMainWindowPort(MainWindowPort* port) { g_mainWindow = port; }
MainWindowPort* MainWindow() { return g_mainWindow; }
