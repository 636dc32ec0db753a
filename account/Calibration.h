#pragma once
// A user's walk and run calibration and heart-rate energy calibration, the computer's
// settings report and the monitors the client meets.
#include <cstdint>
#include <string>

#include "account/Session.h"
#include "common/VbDate.h"

class Calibration {
public:
    int32_t AccountID = 0;
    VbDate DateOfCalibration;  // the day, at midnight
    double WalkSlope = 0;
    double RunSlope = 0;
    double RunIntercept = 0;
    double JogSlope = 0;
    double JogIntercept = 0;  // flag element
    bool Valid = false;

    // "RetrieveCalibration".
    void LoadCalibration(const Session& session, int32_t UserID);
    // "CreateCalibration"; the answer is not read.
    static void CreateCalibration(const std::string& Token, int32_t UserID, const VbDate& DateOfCalibration,
                                  double WalkSlope, double RunSlope, double RunIntercept, double JogSlope,
                                  double JogIntercept);
};

class HREESlope {
public:
    double CalibrationRatio = 0;  // "calibrationRatio"
    int32_t BaselineHR = 0;       // "baselineHR"
    int32_t AvgWorkHR = 0;        // "avgWorkHR"
    double AvgWorkCalories = 0;   // "avgWorkCalories"
    int32_t lowHR = 0;            // "lowHR"
    int32_t LowAct = 0;           // "lowAct"
    int32_t MidHR = 0;            // "midHR"
    int32_t MidAct = 0;           // "midAct"
    int32_t MaxAct = 0;           // "maxAct" (flag element)
    bool Valid = false;

    // "RetrieveHREESlope".
    void LoadHREESlope(const Session& session, int32_t UserID);
    // "CreateHREESlope"; the answer is not read.
    static void CreateHREESlope(const std::string& Token, int32_t UserID, double CalibrationRatio, int32_t BaselineHR,
                                int32_t AvgWorkHR, double AvgWorkCalories, int32_t lowHR, int32_t LowAct,
                                int32_t MidHR, int32_t MidAct, int32_t MaxAct);
};

class Settings {
public:
    // "CreateSettings"; the answer is not read.
    static void CreateSettings(const std::string& Token, const std::string& Version, const std::string& Language,
                               const std::string& Country, const std::string& DateFormat,
                               const std::string& TimeFormat, const std::string& Units,
                               const std::string& SoftwareVersion);
};

class Device {
public:
    // "CreateDevice"; the answer is not read.
    static void CreateDevice(const std::string& Token, const std::string& SerialNumber, const std::string& Firmware,
                             const std::string& Software);
    // "CreateDeviceReset"; the answer is not read.
    static void CreateDeviceReset(const std::string& Token, const std::string& SerialNumber, int32_t NumResets);
};
