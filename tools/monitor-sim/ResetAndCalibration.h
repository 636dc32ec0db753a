#pragma once
// The heart-rate monitor's side of the two exchanges after an upload, where the client's
// protocol leaves it open:
// - "AA" (the reset of release 4.1 and later): answers "AA", reads the 11-byte clock
//   frame, keeps it (values "clockFrame"), erases the recording, counts the reset
//   (values "resets") and answers "43". A frame that does not arrive within 5 s leaves
//   the recording as it was and gets no answer.
// - "43" of releases before 4.1 (the plain reset): a "43" straight after a download the
//   client confirmed whole erases the recording, counts the reset and answers "43" alone.
//   Any other command in between (the "00" after a refused upload, say) makes the next
//   "43" a download again, so that a recording the service did not take is sent whole.
// - "98" (the calibration write): answers "AA98", echoes the 4-byte length, reads "AA"
//   and the 5-byte payload, answers the payload's 32-bit byte sum, and after the closing
//   "AA" answers 3 bytes and keeps the payload (values "hree"). With values
//   "hreeDecline" = "1" it answers "98" alone. "55" or a missing byte ends it quietly.
namespace movanta::sim {

class MonitorSimulator;
struct DeviceModel;

void InstallResetAndCalibration(MonitorSimulator& sim, const DeviceModel& model);

}  // namespace movanta::sim
