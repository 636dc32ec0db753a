#pragma once
// The heart-rate monitor's side of the two exchanges after an upload, where the client's
// protocol leaves it open:
// - "AA" (the reset of release 4.1 and later): answers "AA", reads the 11-byte clock
//   frame, keeps it (values "clockFrame"), erases the recording, counts the reset
//   (values "resets") and answers "43". A frame that does not arrive within 5 s leaves
//   the recording as it was and gets no answer.
// - "98" (the calibration write): answers "AA98", echoes the 4-byte length, reads "AA"
//   and the 5-byte payload, answers the payload's 32-bit byte sum, and after the closing
//   "AA" answers 3 bytes and keeps the payload (values "hree"). With values
//   "hreeDecline" = "1" it answers "98" alone. "55" or a missing byte ends it quietly.
namespace movanta::sim {

class MonitorSimulator;
struct DeviceModel;

void InstallResetAndCalibration(MonitorSimulator& sim, const DeviceModel& model);

}  // namespace movanta::sim
