#pragma once
// "43" of current firmware (types 1 from release 3, 3, 4, and 2 from release 5): the
// whole recording in one reply. What the device does here is the simulator's choice:
// - types 1, 3, 4 send the data and a 10-byte trailer: 00 01, the first recording's
//   start (3 bytes), 00 01, the last recording's stop (3 bytes);
// - type 2 sends the data and the 32-bit sum of its bytes, then waits (10 s) for the
//   client's 4-byte sum: "FFFFFFFF" abandons the download silently, another wrong sum
//   gets 00; the right one gets reply 1: the byte 01, the recording starts and stops
//   (a 2-byte count, 3 bytes each), and a 4-byte tail, the sum of the bytes between
//   the lead byte and the tail. An echo of that tail gets reply 2, the same layout with the byte 02 and the
//   workouts; an echo of its tail gets 43, anything else 00. Nothing is erased: the
//   reset command does that.
#include "tools/monitor-sim/DeviceModel.h"

namespace movanta::sim {

class MonitorSimulator;

// Whether the model's family and first release number take the bulk download.
bool IsBulkFirmware(const DeviceModel& model);
// Reply 1 and 2 of the hand-shake: `lead`, the starts, the stops, the tail.
std::string ListReply(uint8_t lead, const std::vector<RecordingBlock>& spans);
void InstallBulkDownload(MonitorSimulator& sim);

}  // namespace movanta::sim
