/*
 * Builds the simulated monitor's status record from its fields and fills a sample model for each
 * family. BuildStatusRecord writes each field as a fixed-width big-endian number or as
 * blank-padded text, in one order but with two layouts. Type 2 has no spare byte after the second
 * release byte, uses a 32-character name and ends with a block of personal fields. Every other
 * type keeps the spare zero byte and a 16-character name. SampleModel takes its product id from
 * ProductIdForType and fills every field the record reads.
 */
#include "tools/monitor-sim/DeviceModel.h"

namespace movanta::sim {

namespace {
// Writes the low `bytes` bytes of value, most significant first, and drops any higher bits; e.g.
// Put(r, 0x012345, 2) appends 23 45.
void Put(std::string& out, uint64_t value, int bytes) {
    for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
}
// Makes the text exactly `width` long: longer text is cut and shorter text is padded with blanks,
// so the record length never depends on the string; e.g. "AB" at width 4 becomes "AB  ".
void PutText(std::string& out, const std::string& text, size_t width) {
    std::string t = text.substr(0, width);
    t.resize(width, ' ');
    out += t;
}
}  // namespace

std::string ProductIdForType(int type) {
    switch (type) {
        case 1: return "5a52";
        case 2: return "5a54";
        case 3: return "5a4d";
        case 4: return "5a4f";
        case 5: return "5a57";
        default: return "ea60";
    }
}

std::string BuildStatusRecord(const DeviceModel& m) {
    const StatusFields& s = m.status;
    std::string r;
    Put(r, s.modeWord, 2);
    Put(r, s.masterTimer, 4);
    Put(r, s.addressPointer, 3);
    Put(r, s.batteryRaw, 2);
    // The first four fields take 11 bytes. This branch adds 24 more (35 in all), and the type-2
    // branch adds 39 (50 in all).
    if (m.type != 2) {
        Put(r, s.release[0], 1);
        Put(r, s.release[1], 1);
        Put(r, 0, 1);
        Put(r, s.release[2], 1);
        Put(r, s.referenceEpoch, 1);
        Put(r, s.epochCount, 3);
        PutText(r, s.subjectName, 16);
    } else {
        Put(r, s.release[0], 1);
        Put(r, s.release[1], 1);
        Put(r, s.release[2], 1);
        Put(r, s.referenceEpoch, 1);
        Put(r, s.epochCount, 3);
        PutText(r, s.subjectName, 32);
    }
    Put(r, s.startHour, 1);
    Put(r, s.startMinute, 1);
    Put(r, s.startMonth, 1);
    Put(r, s.startDay, 1);
    Put(r, s.startYear, 1);
    Put(r, s.stopCount, 4);
    Put(r, s.stopHour, 1);
    Put(r, s.stopMinute, 1);
    Put(r, s.stopMonth, 1);
    Put(r, s.stopDay, 1);
    Put(r, s.stopYear, 1);
    Put(r, s.calMonth, 1);
    Put(r, s.calDay, 1);
    Put(r, s.calYear, 1);
    // The other types end here at 52 bytes; this block adds 34 bytes to type 2's 67, giving 101.
    if (m.type == 2) {
        Put(r, s.subjectMass, 2);
        Put(r, s.stride, 1);
        PutText(r, s.serialNumber, 13);
        Put(r, s.gender, 1);
        Put(r, s.age, 1);
        Put(r, s.userId, 1);
        PutText(r, s.ice, 10);
        Put(r, s.birthMonth, 1);
        Put(r, s.birthDay, 1);
        Put(r, s.birthYear, 2);
        Put(r, s.race, 1);
    }
    return r;
}

DeviceModel SampleModel(int type) {
    DeviceModel m;
    m.type = type;
    m.productId = ProductIdForType(type);
    // e.g. type 3 gives the serial MV30004711.
    m.serial = "MV" + std::to_string(type) + "0004711";
    StatusFields& s = m.status;
    // Type 2 also sets 0x4000, the bit that ModeWordOf reads as heart rate for that family, so its
    // legacy epochs carry a heart-rate value.
    s.modeWord = type == 2 ? 0x4018 : 0x0018;
    s.masterTimer = 0x00012345;
    s.addressPointer = 0x001F40;
    s.batteryRaw = type == 2 ? 2765 : 5530;  // about 4.05 V either way
    s.release[0] = 1;
    // The second release byte is the family number. A first release byte of 1 sends families 1 and
    // 2 to the legacy download, as UsesLegacyDownload decides.
    s.release[1] = static_cast<uint8_t>(type);
    s.release[2] = 15;
    s.referenceEpoch = 60;
    s.epochCount = 1440;
    s.subjectName = "Smith, Anna";
    s.startHour = 14;
    s.startMinute = 5;
    s.startMonth = 3;
    s.startDay = 15;
    s.startYear = 8;
    s.stopCount = 2;
    s.stopHour = 9;
    s.stopMinute = 30;
    s.stopMonth = 3;
    s.stopDay = 16;
    s.stopYear = 8;
    s.calMonth = 1;
    s.calDay = 2;
    s.calYear = 7;
    if (type == 2) {
        s.subjectMass = 150;
        s.stride = 66;
        s.serialNumber = "TB00000004711";
        s.gender = 0;  // Anna: female
        s.age = 44;
        s.userId = 7;
        s.ice = "5551234567";
        s.birthMonth = 6;
        s.birthDay = 21;
        s.birthYear = 1981;
        s.race = 2;
    }
    m.resetCount = 18;
    return m;
}

}  // namespace movanta::sim
