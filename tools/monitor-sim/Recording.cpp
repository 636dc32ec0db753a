/*
 * Lays out the simulated monitor's memory. LayoutOf reads from the family's mode word which values
 * an epoch record holds. MakeRecording writes blocks of such records as big-endian words, together
 * with their start and stop times and, for type 2, workouts. RecordingValues reads the records
 * back with the same layout. Both call LayoutOf, so a mode word changed between the two calls
 * makes the reader cut records at the wrong size. BigEndian and Sum32 turn numbers and byte sums
 * into big-endian byte strings.
 */
#include "tools/monitor-sim/Recording.h"

namespace movanta::sim {

namespace {
// Bit 0 is the least significant, so bit 3 of 0x0008 is true.
bool Bit(uint16_t word, int bit) { return (word >> bit) & 1; }
}  // namespace

int EpochLayout::Values() const {
    // Activity is always present, each flag adds one value, and secondCounts adds two. A type 2
    // layout with steps, second axis and heart rate gives 1+1+1+1+2 = 6.
    return 1 + secondAxis + thirdAxis + steps + heartRate + light + inclinometer + (secondCounts ? 2 : 0);
}

// Every value takes two bytes except the inclinometer's single byte, so six values with the
// inclinometer take 2*6-1 = 11 bytes.
int EpochLayout::Bytes() const { return 2 * Values() - (inclinometer ? 1 : 0); }

EpochLayout LayoutOf(const DeviceModel& m) {
    const uint16_t w = m.status.modeWord;
    EpochLayout l;
    l.steps = Bit(w, 3);
    l.secondAxis = Bit(w, 6);
    // Only type 2 reads bit 14 and always carries the two extra counts. The other families take
    // the third axis, light and inclinometer from bits 7, 11 and 10 instead, so those stay false
    // for type 2.
    if (m.type == 2) {
        l.heartRate = Bit(w, 14);
        l.secondCounts = true;
    } else {
        l.thirdAxis = Bit(w, 7);
        l.light = Bit(w, 11);
        l.inclinometer = Bit(w, 10);
    }
    return l;
}

std::string BigEndian(uint32_t v, int n) {
    std::string s;
    // The most significant of the n low bytes comes first. v = 0x01020304 with n = 2 gives 0x03,
    // 0x04, and the higher bytes are dropped.
    for (int i = n - 1; i >= 0; --i) s += static_cast<char>((v >> (8 * i)) & 0xFF);
    return s;
}

std::string Sum32(const std::string& bytes) {
    uint32_t sum = 0;
    // The sum wraps modulo 2^32. Bytes 0x01 and 0xFF sum to 256, which gives 00 00 01 00.
    for (unsigned char c : bytes) sum += c;
    return BigEndian(sum, 4);
}

void MakeRecording(DeviceModel& m, int blocks, int epochs, uint32_t firstStart, uint32_t gap) {
    const EpochLayout l = LayoutOf(m);
    // A reference epoch of 0 falls back to one second, so each block's stop still lies past its
    // start.
    const uint32_t period = m.status.referenceEpoch ? m.status.referenceEpoch : 1;
    // Earlier recordings, blocks and workouts are dropped, so each call replaces the whole
    // recording.
    m.recording.clear();
    m.blocks.clear();
    m.workouts.clear();
    uint32_t at = firstStart;
    // The epoch index e runs on across blocks, so the value pattern continues instead of
    // restarting in each block.
    uint32_t e = 0;
    for (int b = 0; b < blocks; ++b) {
        // Ten epochs of 60 s from 3600 stop at 4200. With the default gap, the next block then
        // starts at 6000.
        RecordingBlock block{at, at + static_cast<uint32_t>(epochs) * period};
        m.blocks.push_back(block);
        if (m.type == 2 && epochs >= 8) {
            // With 10 epochs of 60 s the quarter is 120 s, so a block starting at 3600 gets
            // workouts from 3720 to 3840 and from 3900 to 3960. Below 8 epochs no workout is made.
            const uint32_t quarter = static_cast<uint32_t>(epochs / 4) * period;
            m.workouts.push_back({block.start + quarter, block.start + 2 * quarter});
            m.workouts.push_back({block.start + 2 * quarter + period, block.start + 3 * quarter});
        }
        for (int k = 0; k < epochs; ++k, ++e) {
            // Writes the high byte first, the order RecordingValues reads back.
            auto put16 = [&](uint32_t v) {
                m.recording.push_back(static_cast<uint8_t>((v >> 8) & 0xFF));
                m.recording.push_back(static_cast<uint8_t>(v & 0xFF));
            };
            // Every 97th epoch carries the mark (top bit) on its activity count.
            put16(((e * 37 + 11 * static_cast<uint32_t>(b)) % 3000) | (e % 97 == 50 ? 0x8000 : 0));
            if (l.secondAxis) put16((e * 7) % 1000);
            if (l.thirdAxis) put16((e * 5) % 800);
            if (l.steps) put16(e % 150);
            if (l.heartRate) put16(60 + e % 90);
            if (l.secondCounts) {
                put16((e * 13) % 2000);
                put16(e % 70);
            }
            // Epoch 3 holds the all-ones light value 0xFFFF, while every other epoch stays below
            // 500.
            if (l.light) put16(e == 3 ? 0xFFFF : e % 500);
            // The one-byte inclinometer value is written last, matching its place at the end of
            // the layout.
            if (l.inclinometer) m.recording.push_back(static_cast<uint8_t>(e % 256));
        }
        at = block.stop + gap;
    }
    // The data pointer is the recording's length in bytes, and the epoch count is the total over
    // all blocks.
    m.status.addressPointer = static_cast<uint32_t>(m.recording.size());
    m.status.epochCount = e;
}

std::vector<std::vector<int32_t>> RecordingValues(const DeviceModel& m) {
    const EpochLayout l = LayoutOf(m);
    const size_t bytes = static_cast<size_t>(l.Bytes());
    std::vector<std::vector<int32_t>> out;
    // Steps one record size at a time. Trailing bytes too few for a whole record are not read.
    for (size_t p = 0; p + bytes <= m.recording.size(); p += bytes) {
        std::vector<int32_t> rec;
        for (int k = 0; k < l.Values(); ++k) {
            const size_t at = p + 2 * static_cast<size_t>(k);
            // The inclinometer is read as a single byte at offset 2*(Values-1), because every
            // value before it takes two bytes.
            if (l.inclinometer && k == l.Values() - 1) rec.push_back(m.recording[at]);
            else rec.push_back(m.recording[at] << 8 | m.recording[at + 1]);
        }
        out.push_back(std::move(rec));
    }
    return out;
}

}  // namespace movanta::sim
