/*
 * Answers "43" for the firmware IsBulkFirmware admits, with the whole recording in one reply.
 * Download sends that data with a fixed trailer for types 1, 3 and 4; type 2 instead runs a
 * three-step hand-shake, flushing each reply before it waits for the client's 4-byte answer.
 * ListReply builds hand-shake replies 1 and 2.
 */
#include "tools/monitor-sim/BulkDownloadHandler.h"

#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

namespace movanta::sim {

namespace {

constexpr int kAnswerWaitMs = 10000;
const std::string kRefused(1, '\0');
const std::string kAbandon(4, '\xFF');

// Needs at least 4 bytes; every ListReply result has at least 9.
std::string Tail(const std::string& reply) { return reply.substr(reply.size() - 4); }

void Download(CommandContext& c) {
    const DeviceModel& m = c.Model();
    const std::string data(m.recording.begin(), m.recording.end());
    if (m.type != 2) {
        // With no blocks, both trailer positions are sent as zero.
        uint32_t first = m.blocks.empty() ? 0 : m.blocks.front().start;
        uint32_t last = m.blocks.empty() ? 0 : m.blocks.back().stop;
        c.Reply(data + BigEndian(1, 2) + BigEndian(first, 3) + BigEndian(1, 2) + BigEndian(last, 3));
        return;
    }
    const std::string sum = Sum32(data);
    const std::string reply1 = ListReply(0x01, m.blocks);
    const std::string reply2 = ListReply(0x02, m.workouts);
    c.Reply(data + sum);
    c.Flush();
    std::string answer;
    // A timeout or the abandon word ends the download without a reply.
    if (!c.ReadBytes(4, answer, kAnswerWaitMs) || answer == kAbandon) return;
    if (answer != sum) return c.Reply(kRefused);
    c.Reply(reply1);
    c.Flush();
    if (!c.ReadBytes(4, answer, kAnswerWaitMs)) return;
    if (answer != Tail(reply1)) return c.Reply(kRefused);
    c.Reply(reply2);
    c.Flush();
    if (!c.ReadBytes(4, answer, kAnswerWaitMs)) return;
    c.Reply(answer == Tail(reply2) ? std::string("\x43") : kRefused);
}

}  // namespace

bool IsBulkFirmware(const DeviceModel& m) {
    const int release = m.status.release[0];
    return (m.type == 1 && release >= 3) || m.type == 3 || m.type == 4 || (m.type == 2 && release >= 5);
}

std::string ListReply(uint8_t lead, const std::vector<RecordingBlock>& spans) {
    std::string r(1, static_cast<char>(lead));
    r += BigEndian(static_cast<uint32_t>(spans.size()), 2);
    for (const auto& s : spans) r += BigEndian(s.start, 3);
    r += BigEndian(static_cast<uint32_t>(spans.size()), 2);
    for (const auto& s : spans) r += BigEndian(s.stop, 3);
    // With no spans, r is 01 0000 0000 and the tail is the sum of four zero bytes.
    return r + Sum32(r.substr(1));  // the lead byte is not summed
}

void InstallBulkDownload(MonitorSimulator& sim) { sim.AddHandlerWhen(0x43, IsBulkFirmware, Download); }

}  // namespace movanta::sim
