// The monitor's calibration commands. "92" is answered by what the calibration has
// reached: the flag word ("AA" and two bytes, or "92" without data), then the segment
// record, then it takes the value record and answers "92", then it erases its data and
// answers "92". "00" (the client cancelled) and a status read start over. "93" answers
// "AA", takes the value record and answers "93" (or answers "93" at once when it takes
// no values).
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/HexText.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::sim {

namespace {

std::string Value(DeviceModel& m, const char* key) {
    auto it = m.values.find(key);
    return it == m.values.end() ? std::string() : it->second;
}

bool SegmentsPresent(const std::string& flagsHex) {
    return flagsHex.size() == 4 && (FromHex(flagsHex.substr(2, 2))[0] & 0x0F) != 0;
}

void Calibration92(CommandContext& c) {
    DeviceModel& m = c.Model();
    const std::string flags = Value(m, kCalibrationFlagsKey);
    const std::string step = Value(m, kCalibrationStepKey);
    if (step == "1") {  // the segment record
        std::string segments = Value(m, kCalibrationSegmentsKey);
        segments.resize(64, '0');
        m.values[kCalibrationStepKey] = "2";
        c.Reply(FromHex(segments));
        return;
    }
    if (step == "2") {  // the new values follow at once
        std::string record;
        if (!c.ReadBytes(20, record)) {
            m.values[kCalibrationStepKey] = "0";
            return;
        }
        m.values[kCalibrationValuesKey] = ToHex(record);
        m.values[kCalibrationStepKey] = "3";
        c.Reply("\x92");
        return;
    }
    if (step == "3") {  // erase
        m.values.erase(kCalibrationFlagsKey);
        m.values.erase(kCalibrationSegmentsKey);
        m.values[kCalibrationStepKey] = "0";
        c.Reply("\x92");
        return;
    }
    if (flags.empty()) {
        c.Reply("\x92");
        return;
    }
    m.values[kCalibrationStepKey] = SegmentsPresent(flags) ? "1" : "0";
    c.Reply("\xAA" + FromHex(flags));
}

void Standard93(CommandContext& c) {
    DeviceModel& m = c.Model();
    if (Value(m, kTakesValuesKey) == "0") {
        c.Reply("\x93");
        return;
    }
    c.Reply("\xAA");
    c.Flush();
    std::string record;
    if (!c.ReadBytes(20, record)) return;
    m.values[kCalibrationValuesKey] = ToHex(record);
    c.Reply("\x93");
}

void Start(CommandContext& c) { c.Model().values[kCalibrationStepKey] = "0"; }

}  // namespace

void SetCalibrationData(DeviceModel& model, uint16_t flags, const std::string& segmentsHex) {
    static const char* digits = "0123456789ABCDEF";
    std::string hex;
    for (int shift = 12; shift >= 0; shift -= 4) hex += digits[(flags >> shift) & 15];
    model.values[kCalibrationFlagsKey] = hex;
    model.values[kCalibrationSegmentsKey] = segmentsHex;
    model.values[kCalibrationStepKey] = "0";
}

void AddCalibrationCommands(HandlerTable& handlers) {
    handlers[0x92] = Calibration92;
    handlers[0x93] = Standard93;
    handlers[0x00] = Start;
    // A status read starts a calibration over, then answers as before.
    CommandHandler status = handlers[0x42];
    handlers[0x42] = [status](CommandContext& c) {
        Start(c);
        if (status) status(c);
    };
}

}  // namespace movanta::sim
