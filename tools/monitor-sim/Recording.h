#pragma once
// What the simulated monitor records: its recordings back to back in one memory, each a
// run of epoch records from a start to a stop on the device's clock (seconds), and for the
// heart-rate family the workouts marked during them. The epoch record is coded here from
// the family's mode word, independently of the client's decoding.
#include <cstdint>
#include <string>
#include <vector>

#include "tools/monitor-sim/DeviceModel.h"

namespace movanta::sim {

// Values in one epoch record: activity, then the second and third axis, steps and heart
// rate as the mode word records them, two more counts for type 2, then light and the
// inclinometer (the one 1-byte value, always last).
struct EpochLayout {
    bool secondAxis = false, thirdAxis = false, steps = false, heartRate = false, light = false,
         inclinometer = false, secondCounts = false;
    int Values() const;
    int Bytes() const;
};
EpochLayout LayoutOf(const DeviceModel& model);

// Fills the model with `blocks` recordings of `epochs` epochs each, the first starting at
// `firstStart` device seconds and each next one `gap` seconds after the previous stop;
// sets the data pointer and the epoch count; type 2 gets two workouts in each recording.
// The values are a fixed pattern of the epoch's index.
void MakeRecording(DeviceModel& model, int blocks, int epochs, uint32_t firstStart = 3600, uint32_t gap = 1800);
// The values of every epoch record in the model's recording, in the layout's order.
std::vector<std::vector<int32_t>> RecordingValues(const DeviceModel& model);

// Big-endian bytes of the low `n` bytes of v.
std::string BigEndian(uint32_t v, int n);
// The plain 32-bit sum of the bytes, big-endian.
std::string Sum32(const std::string& bytes);

}  // namespace movanta::sim
