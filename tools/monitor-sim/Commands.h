#pragma once
// Command handlers beyond the status read, each family of commands in a file of its own,
// added to the simulator's table by one line each. What they keep lives in the model's
// values under the keys below (hex text), so tests can set and read it.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace movanta::sim {

class CommandContext;
struct DeviceModel;
using CommandHandler = std::function<void(CommandContext&)>;
using HandlerTable = std::map<uint8_t, CommandHandler>;

// "67": echo, then the 51-byte device user record, echo; the status fields follow it.
void AddUserRecordCommand(HandlerTable& handlers);
// "92": the calibration read (flag word, then the segment record), the value record
// write and the erase; "93": the standard value write; "00" ends a calibration.
void AddCalibrationCommands(HandlerTable& handlers);
// "45": the initialization (echo, the record checked whole, "45" when kept); "98" declined
// for the families without heart rate (the heart-rate family's own "98" replaces it).
void AddInitializeCommand(HandlerTable& handlers);

// Keys of the model's values.
inline constexpr const char* kUserRecordKey = "userRecord";                // last "67" record
inline constexpr const char* kCalibrationFlagsKey = "calibration.flags";   // 4 digits; none: no data
inline constexpr const char* kCalibrationSegmentsKey = "calibration.segments";  // 64 digits
inline constexpr const char* kCalibrationValuesKey = "calibration.values";      // last value record
inline constexpr const char* kCalibrationStepKey = "calibration.step";
inline constexpr const char* kTakesValuesKey = "calibration.takesValues";  // "0": "93" takes none
inline constexpr const char* kInitRecordKey = "init.record";    // the last record kept
inline constexpr const char* kInitCountKey = "init.count";      // records kept so far
inline constexpr const char* kInitRefusedKey = "init.refused";  // why the last record was refused
inline constexpr const char* kInitClockKey = "init.clock";      // heart-rate family: hh mm ss it was given

// A monitor that measured a calibration: its flag word and segment record.
void SetCalibrationData(DeviceModel& model, uint16_t flags, const std::string& segmentsHex);

}  // namespace movanta::sim
