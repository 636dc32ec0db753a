/*
 * Holds the legacy recordings in the model and answers the legacy commands from them.
 * SetLegacyRecordings puts the data bytes in the recording and stores the raw 3-byte start, stop
 * and workout indices in the model's values. MakeDaysOfRecording builds sample runs and hands them
 * to SetLegacyRecordings, and LegacyAnswer and the two hand-shake replies read those values back.
 * InstallLegacyDownload registers "59" on every model, but "43" only when the model takes the
 * legacy download at install time, so a later change of family or release neither adds nor removes
 * it.
 */
#include "tools/monitor-sim/LegacyDownload.h"

#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

namespace movanta::sim {
namespace {

constexpr const char* kFirstStart = "legacy.firstStart";
constexpr const char* kStarts = "legacy.starts";  // 3 bytes each
constexpr const char* kStops = "legacy.stops";
constexpr const char* kWorkoutStarts = "legacy.workoutStarts";
constexpr const char* kWorkoutStops = "legacy.workoutStops";
// How long the device waits for each of the client's sums.
constexpr int kSumWaitMs = 30000;

// Writes the low `bytes` bytes, big-endian, as the index lists and sums need.
void Put(std::string& out, uint32_t v, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}

std::string Value(const DeviceModel& m, const char* key) {
    auto it = m.values.find(key);
    return it == m.values.end() ? std::string() : it->second;
}

// Count (2 bytes) and the list of 3-byte indices.
std::string CountedList(const std::string& list) {
    // e.g. a 6-byte list of two indices gives 00 02 followed by the list; a trailing partial index
    // is not counted.
    std::string out;
    Put(out, static_cast<uint32_t>(list.size() / 3), 2);
    return out + list;
}

// A plain byte sum in 32 bits, which SumBytes sends as 4 bytes.
uint32_t Sum(const std::string& bytes) {
    uint32_t s = 0;
    for (unsigned char c : bytes) s += c;
    return s;
}

std::string SumBytes(const std::string& bytes) {
    std::string out;
    Put(out, Sum(bytes), 4);
    return out;
}

// A hand-shake reply: a lead byte, two counted lists and a 4-byte tail (their sum).
std::string IndexReply(const std::string& first, const std::string& second) {
    // The tail sums only the two counted lists, not the lead byte 01.
    std::string body = CountedList(first) + CountedList(second);
    std::string out(1, '\x01');
    return out + body + SumBytes(body);
}

// Bytes of one legacy epoch record: the activity count, then steps and heart rate as the
// mode word records them, and two further counts for family 2; families 1, 3 and 4 keep
// steps only beside the activity.
size_t LegacyEpochBytes(const DeviceModel& m) {
    // Reads the activity, steps and heart-rate bits of the mode word. For family 2, 0x4018 has all
    // three and takes 10 bytes (five 2-byte values), while 0x0018 takes 8.
    const bool activity = (m.status.modeWord >> 4) & 1, steps = (m.status.modeWord >> 3) & 1,
               heartRate = (m.status.modeWord >> 14) & 1;
    if (m.type == 2) return activity && steps && heartRate ? 10 : activity && (steps || heartRate) ? 8 : 6;
    return activity && steps ? 4 : 2;
}

}  // namespace

bool UsesLegacyDownload(const DeviceModel& m) {
    const int r = m.status.release[0];
    // Only the first release byte decides this, together with the family.
    return (m.type == 1 && r < 3) || (m.type == 2 && r < 5) || m.type == 0 || m.type == 5;
}

void SetLegacyRecordings(DeviceModel& m, uint32_t firstStart, const std::vector<LegacyRecording>& recordings,
                         const std::vector<LegacyWorkout>& workouts) {
    // Each recording's bytes follow the previous one's, and its indices go into parallel lists in
    // the same order.
    std::string data, starts, stops, wStarts, wStops;
    for (const auto& r : recordings) {
        data += r.bytes;
        Put(starts, r.start, 3);
        Put(stops, r.stop, 3);
    }
    for (const auto& w : workouts) {
        Put(wStarts, w.start, 3);
        Put(wStops, w.stop, 3);
    }
    m.recording.assign(data.begin(), data.end());
    // The data pointer is the byte length of all the data; e.g. three runs of 960 bytes give 2880.
    m.status.addressPointer = static_cast<uint32_t>(data.size());
    // The first start is kept as decimal text, which "59" parses back.
    m.values[kFirstStart] = std::to_string(firstStart);
    m.values[kStarts] = starts;
    m.values[kStops] = stops;
    m.values[kWorkoutStarts] = wStarts;
    m.values[kWorkoutStops] = wStops;
}

void MakeDaysOfRecording(DeviceModel& m, int days) {
    if (days <= 0) {
        // The sample's status tells of a recording it does not hold: it says none instead.
        SetLegacyRecordings(m, 0, {}, {});
        m.blocks.clear();
        m.workouts.clear();
        m.status.epochCount = 0;
        return;
    }
    // e.g. 2 days give 960 epochs for each run.
    const int epochs = days * 1440 / 3;
    MakeRecording(m, 3, epochs);
    // Current firmware keeps what MakeRecording built; only legacy firmware has its runs rebuilt
    // below.
    if (!UsesLegacyDownload(m)) return;
    const bool steps = (m.status.modeWord >> 3) & 1, heartRate = (m.status.modeWord >> 14) & 1;
    const size_t bytes = LegacyEpochBytes(m);
    std::vector<LegacyRecording> runs;
    uint32_t e = 0;
    for (const RecordingBlock& block : m.blocks) {
        LegacyRecording run{block.start, block.stop, {}};
        run.bytes.reserve(bytes * static_cast<size_t>(epochs));
        for (int k = 0; k < epochs; ++k, ++e) {
            // The counter e keeps counting across runs, so no two runs repeat. For example, e =
            // 100 gives activity 700, steps 100, heart rate 70, then 1300 and 30.
            std::vector<uint32_t> values = {(e * 37) % 3000};
            if (steps) values.push_back(e % 150);
            if (m.type == 2 && heartRate) values.push_back(60 + e % 90);
            values.push_back((e * 13) % 2000);
            values.push_back(e % 70);
            // Only the first bytes/2 values are written, so trailing values the layout has no room
            // for are dropped.
            for (size_t v = 0; v < bytes / 2; ++v) Put(run.bytes, values[v], 2);
        }
        runs.push_back(std::move(run));
    }
    std::vector<LegacyWorkout> workouts;
    for (const RecordingBlock& w : m.workouts) workouts.push_back({w.start, w.stop});
    // The first run's start becomes the first start that "59" reports.
    SetLegacyRecordings(m, m.blocks.front().start, runs, workouts);
}

std::string LegacyAnswer(const DeviceModel& m) {
    std::string data(m.recording.begin(), m.recording.end());
    // Family 2 ends with the 4-byte sum of the data, which the handler later compares with the
    // client's sum. The other families end with the counted start and stop lists.
    if (m.type == 2) return data + SumBytes(data);
    return data + CountedList(Value(m, kStarts)) + CountedList(Value(m, kStops));
}

std::string LegacyListsReply(const DeviceModel& m) { return IndexReply(Value(m, kStarts), Value(m, kStops)); }

std::string LegacyWorkoutsReply(const DeviceModel& m) {
    return IndexReply(Value(m, kWorkoutStarts), Value(m, kWorkoutStops));
}

void InstallLegacyDownload(MonitorSimulator& sim, const DeviceModel& model) {
    sim.SetHandler(0x59, [](CommandContext& c) {
        std::string reply;
        std::string text = Value(c.Model(), kFirstStart);
        // An unset first start reads as 0.
        Put(reply, text.empty() ? 0u : static_cast<uint32_t>(std::stoul(text)), 3);
        c.Reply(reply);
    });
    if (!UsesLegacyDownload(model)) return;
    sim.SetHandler(0x43, [](CommandContext& c) {
        const DeviceModel& m = c.Model();
        c.Reply(LegacyAnswer(m));
        if (m.type != 2) return;
        // Family 2 keeps its data until the client has confirmed what it received.
        const std::string data(m.recording.begin(), m.recording.end());
        // Both replies are built before the first flush, from the model as it stands now.
        const std::string lists = LegacyListsReply(m), workouts = LegacyWorkoutsReply(m);
        c.Flush();
        std::string sum;
        // A timeout leaves without confirming, and the data stays in the model.
        if (!c.ReadBytes(4, sum, kSumWaitMs)) return;
        // A differing sum gets a single zero byte and ends the hand-shake.
        if (sum != SumBytes(data)) {
            c.Reply(std::string(1, '\0'));
            return;
        }
        c.Reply(lists);
        c.Flush();
        // The sums that follow the lists and the workouts are read but not compared.
        if (!c.ReadBytes(4, sum, kSumWaitMs)) return;
        c.Reply(workouts);
        c.Flush();
        if (!c.ReadBytes(4, sum, kSumWaitMs)) return;
        // Only a hand-shake that reaches this point marks the download confirmed; Dispatch clears
        // the flag before the next command.
        c.Reply("\x43");
        c.Model().downloadConfirmed = true;
    });
}

}  // namespace movanta::sim
