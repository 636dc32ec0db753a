#pragma once
// The legacy download as the simulated monitor answers it: "59" gives the device time of
// the first recording start, "43" the recordings back to back followed, for families 1,
// 3 and 4, by the trailer of recording start and stop indices, and for family 2 by a
// 4-byte value and the check-sum hand-shake that gives the indices and the workouts.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/monitor-sim/DeviceModel.h"

namespace movanta::sim {

class MonitorSimulator;

// One recording: its start and stop index (device seconds) and its epoch bytes.
struct LegacyRecording {
    uint32_t start = 0, stop = 0;
    std::string bytes;
};
struct LegacyWorkout {
    uint32_t start = 0, stop = 0;
};

// Family 1 before release 3, family 2 before release 5, and families 0 and 5.
bool UsesLegacyDownload(const DeviceModel& model);
// Puts the recordings into the model: the data part, the status record's data pointer,
// the first start and the index and workout lists.
void SetLegacyRecordings(DeviceModel& model, uint32_t firstStart, const std::vector<LegacyRecording>& recordings,
                         const std::vector<LegacyWorkout>& workouts = {});
// The recording a monitor holds when it is started on its own: `days` days in three runs
// (the first at device time 3600, half an hour between runs; two workouts in each run
// for family 2). Firmware that takes the legacy download keeps them as legacy runs with
// their index lists, its epoch records in the legacy layout of its mode word; current
// firmware in the bulk layout. For 0 days no recording at all: no
// data, no epochs and a data pointer of 0 in the status record.
void MakeDaysOfRecording(DeviceModel& model, int days);
// The answer to "43" before any hand-shake, and the three hand-shake replies of family 2.
std::string LegacyAnswer(const DeviceModel& model);
std::string LegacyListsReply(const DeviceModel& model);
std::string LegacyWorkoutsReply(const DeviceModel& model);

// "59" always; "43" when the model's firmware takes the legacy download.
void InstallLegacyDownload(MonitorSimulator& sim, const DeviceModel& model);

}  // namespace movanta::sim
