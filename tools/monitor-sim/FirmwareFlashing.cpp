/*
 * Runs the monitor's side of a firmware flash as one handler that keeps the line until the flash
 * ends or fails. Each reply is flushed before the next read, so the client has every echo before
 * it sends on. Sections collect in a local string and reach the model's values only when the
 * closing byte arrives.
 */
#include "tools/monitor-sim/FirmwareFlashing.h"

#include <cstdint>
#include <string>

#include "tools/monitor-sim/HexText.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::sim {

namespace {

constexpr int kBlockWaitMs = 10000;
constexpr int kGapMs = 60;
constexpr int kFieldWaitMs = 2000;

// The bytes that arrive together: the first within `firstMs`, then each within the gap.
bool ReadBurst(CommandContext& c, std::string& out, int firstMs) {
    out = c.ReadBlock(firstMs, kGapMs);
    return !out.empty();
}

// Sums all the bytes and returns the low 24 bits, most significant first; e.g. bytes FF FF 02 sum
// to 0x200 and give 00 02 00.
std::string Sum24(const std::string& bytes) {
    uint32_t sum = 0;
    for (unsigned char b : bytes) sum += b;
    return std::string{static_cast<char>((sum >> 16) & 0xFF), static_cast<char>((sum >> 8) & 0xFF),
                       static_cast<char>(sum & 0xFF)};
}

void Flash(CommandContext& c) {
    c.Reply("\x4A");
    c.Flush();
    std::string sections;
    for (;;) {
        std::string address;
        if (!ReadBurst(c, address, kBlockWaitMs)) return;
        if (address == "\x71") {
            c.Model().values[kFlashSectionsKey] = sections;
            c.Model().values[kFlashCompleteKey] = "1";
            return;
        }
        c.Reply(address);
        c.Flush();
        std::string count;
        if (!c.ReadBytes(2, count, kFieldWaitMs)) return;
        c.Reply(count);
        c.Flush();
        // The count is big-endian: 01 00 asks for 256 bytes.
        const size_t n = (static_cast<unsigned char>(count[0]) << 8) | static_cast<unsigned char>(count[1]);
        std::string data;
        if (!c.ReadBytes(n, data, kBlockWaitMs)) return;
        const std::string sum = Sum24(data);
        c.Reply(sum);
        c.Flush();
        std::string theirs;
        // A timeout or a differing sum returns before this section is added, and the sections
        // collected so far are dropped with the local string.
        if (!c.ReadBytes(3, theirs, kFieldWaitMs) || theirs != sum) return;
        sections += ToHex(address) + ":" + ToHex(data) + "\n";
    }
}

}  // namespace

void InstallFirmwareFlashing(MonitorSimulator& sim) { sim.SetHandler(0x4A, Flash); }

}  // namespace movanta::sim
