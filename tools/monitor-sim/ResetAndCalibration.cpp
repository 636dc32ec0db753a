/*
 * Installs the heart-rate family's handlers for the reset, the plain reset and the calibration
 * write. Each handler drives its exchange through the CommandContext: reply, flush so the client
 * sees the answer before the handler blocks, then read the next bytes. Both resets go through
 * EraseRecording, which clears the recording and raises the reset counter kept as decimal text in
 * the model's values. A handler returns quietly at the first missing or wrong byte, before
 * changing the model for that step.
 */
#include "tools/monitor-sim/ResetAndCalibration.h"

#include <cstdio>

#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::sim {

namespace {

// Writes two uppercase hex digits per byte, so 0x0A 0xFF gives "0AFF". The buffer holds the two
// digits plus the terminating null.
std::string Hex(const std::string& bytes) {
    std::string out;
    char b[3];
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02X", c);
        out += b;
    }
    return out;
}

// The recording is gone, and the reset counted.
void EraseRecording(DeviceModel& m) {
    // A missing counter counts as 0, so the first reset stores "1". std::stoi throws on stored
    // text that is not a number.
    m.values["resets"] = std::to_string(std::stoi(m.values.count("resets") ? m.values["resets"] : "0") + 1);
    SetLegacyRecordings(m, 0, {}, {});  // no recording left, and no index lists
    m.status.epochCount = 0;
}

void Reset(CommandContext& c) {
    c.Reply("\xAA");
    c.Flush();
    std::string frame;
    // If the 11 bytes do not arrive within 5000 ms, nothing is erased and no 43 is sent.
    if (!c.ReadBytes(11, frame, 5000)) return;
    DeviceModel& m = c.Model();
    m.values["clockFrame"] = Hex(frame);
    EraseRecording(m);
    c.Reply("\x43");
}

bool TakesPlainReset(const DeviceModel& m) {
    const int r1 = m.status.release[0], r2 = m.status.release[1];
    // True below release 4.1, and only after a confirmed download. Releases 3.9 and 4.0 pass; 4.1
    // does not.
    return m.type == 2 && (r1 < 4 || (r1 == 4 && r2 < 1)) && m.downloadConfirmed;
}

void PlainReset(CommandContext& c) {
    EraseRecording(c.Model());
    c.Reply("\x43");
}

void CalibrationWrite(CommandContext& c) {
    DeviceModel& m = c.Model();
    if (m.values["hreeDecline"] == "1") {
        c.Reply("\x98");
        return;
    }
    c.Reply(std::string("\xAA\x98", 2));
    c.Flush();
    std::string length;
    if (!c.ReadBytes(4, length)) return;
    c.Reply(length);
    c.Flush();
    std::string lead;
    if (!c.ReadBytes(1, lead) || lead != "\xAA") return;
    std::string payload;
    if (!c.ReadBytes(5, payload)) return;
    uint32_t sum = 0;
    // The sum is at most 5 x 255 = 1275, so the top two bytes of the answer are zero. Payload 01
    // 02 03 04 05 is answered with 00 00 00 0F.
    for (unsigned char b : payload) sum += b;
    c.Reply(std::string{static_cast<char>(sum >> 24), static_cast<char>(sum >> 16), static_cast<char>(sum >> 8),
                        static_cast<char>(sum)});
    c.Flush();
    std::string close;
    if (!c.ReadBytes(1, close) || close != "\xAA") return;
    // The payload is kept only after the closing AA has arrived.
    m.values["hree"] = Hex(payload);
    c.Reply(std::string("\x00\x01\x02", 3));
}

}  // namespace

void InstallResetAndCalibration(MonitorSimulator& sim, const DeviceModel& model) {
    // Families other than type 2 keep their handlers unchanged.
    if (model.type != 2) return;
    sim.SetHandler(0xAA, Reset);
    // The TakesPlainReset condition is registered together with PlainReset for 43, rather than
    // tested inside the handler.
    sim.AddHandlerWhen(0x43, TakesPlainReset, PlainReset);
    sim.SetHandler(0x98, CalibrationWrite);
}

}  // namespace movanta::sim
