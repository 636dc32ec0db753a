// "45": the monitor's side of an initialization. It echoes the command, takes the
// initialization record that follows, checks it whole and answers "45" when it keeps it.
// A kept record erases the recording and becomes the status: epoch length, the recording
// modes in the mode word, subject, start of recording, an empty stop, and for the
// heart-rate family the subject's personal data.
#include <string>

#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/HexText.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::sim {

namespace {

// How long the monitor waits for the record after its echo, and for the line to stay
// quiet before it takes what came as the whole record.
constexpr int kRecordWaitMs = 12000;
constexpr int kQuietMs = 200;
constexpr uint32_t kSecondsPerDay = 86400;

unsigned Byte(const std::string& r, size_t at) { return static_cast<uint8_t>(r[at]); }

uint32_t Number(const std::string& r, size_t at, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 8) | Byte(r, at + i);
    return v;
}

bool LeapYear(int year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

int DaysInMonth(int month, int year) {
    static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    return month == 2 && LeapYear(year) ? 29 : days[month - 1];
}

bool ValidDate(int month, int day, int year) {
    return month >= 1 && month <= 12 && day >= 1 && day <= DaysInMonth(month, year);
}

size_t RecordLength(int type) { return type == 2 ? 77 : 38; }
size_t NameLength(int type) { return type == 2 ? 32 : 16; }

// Why the monitor refuses the record; "" when it keeps it.
std::string CheckRecord(const std::string& r, int type) {
    if (r.size() != RecordLength(type))
        return "a record of " + std::to_string(r.size()) + " bytes, not " + std::to_string(RecordLength(type));
    if (Byte(r, 0) == 0) return "an epoch of 0 seconds";
    if (Byte(r, 4) > 2) return "an activity byte other than 00, 01 or 02";
    if (Byte(r, 5) > 1) return "a step byte other than 00 or 01";
    if (type == 2) {
        if (Byte(r, 6) > 1) return "a heart-rate byte other than 00 or 01";
        if (Byte(r, 7) > 1) return "a display byte other than 00 or 01";
    } else {
        if (Byte(r, 6) > 1) return "a flashing byte other than 00 or 01";
        if (Byte(r, 7) != 0 && Byte(r, 7) != 2) return "a light byte other than 00 or 02";
    }
    const unsigned hour = Byte(r, 8), minute = Byte(r, 9);
    if (hour > 23 || minute > 59) return "a start time that is no time of day";
    const int startYear = 2000 + static_cast<int>(Byte(r, 12));
    if (Byte(r, 12) > 99 || !ValidDate(static_cast<int>(Byte(r, 10)), static_cast<int>(Byte(r, 11)), startYear))
        return "a start date that is no date";
    if (Number(r, 13, 4) != 0 || Number(r, 17, 2) != 0) return "a stop count or stop time that is not zero";
    if (r.substr(19, 3) != std::string("\x0C\x1E\x63", 3)) return "a stop date other than 12/30/99";
    for (size_t i = 0; i < NameLength(type); ++i) {
        const unsigned c = Byte(r, 22 + i);
        if (c < 0x20 || c == 0x7F) return "a subject name with a control character";
    }
    if (type != 2) return "";

    if (Number(r, 54, 2) > 1000) return "a mass above 1000 pounds";
    const unsigned ch = Byte(r, 56), cm = Byte(r, 57), cs = Byte(r, 58);
    if (ch > 23 || cm > 59 || cs > 59) return "a clock that is no time of day";
    // The clock and the delay must lead to the start on its whole minute; the client reads
    // its clock a moment after it counted the delay, so a second or two may lie between.
    const uint32_t reached = (ch * 3600 + cm * 60 + cs + Number(r, 1, 3)) % kSecondsPerDay;
    const uint32_t start = hour * 3600 + minute * 60;
    const uint32_t apart = (reached + kSecondsPerDay - start) % kSecondsPerDay;
    if (apart > 2 && apart < kSecondsPerDay - 2) return "a delay that does not lead from the clock to the start";
    if (Byte(r, 60) > 1) return "a gender byte other than 00 or 01";
    const unsigned age = Byte(r, 61);
    if (age > 140) return "an age above 140";
    for (size_t i = 62; i < 72; ++i)
        if (Byte(r, i) < '0' || Byte(r, i) > '9') return "an emergency contact that is not 10 digits";
    const int bm = static_cast<int>(Byte(r, 72)), bd = static_cast<int>(Byte(r, 73));
    const int by = static_cast<int>(Number(r, 74, 2));
    if (by < 1800 || by > startYear || !ValidDate(bm, bd, by)) return "a birth date that is no date";
    // The age is the subject's on the start date (the start may already be the day after).
    int years = startYear - by;
    const int sm = static_cast<int>(Byte(r, 10)), sd = static_cast<int>(Byte(r, 11));
    if (bm > sm || (bm == sm && bd > sd)) --years;
    if (years < 0) return "a birth date after the start of recording";
    if (static_cast<int>(age) != years && static_cast<int>(age) != years - 1)
        return "an age that does not go with the birth date";
    return "";
}

uint16_t ModeWordOf(const std::string& r, int type) {
    uint16_t w = 0;
    if (Byte(r, 4) != 0) w |= 0x0010;                   // activity
    if (Byte(r, 4) == 2) w |= 0x0040;                   // second axis
    if (Byte(r, 5)) w |= 0x0008;                        // steps
    if (type == 2) {
        if (Byte(r, 6)) w |= 0x4000;                    // heart rate
        if (Byte(r, 7)) w |= 0x0400;                    // display
    } else {
        if (Byte(r, 6)) w |= 0x2000;                    // flashing
        if (Byte(r, 7) == 2) w |= 0x0800;               // light
    }
    return w;
}

void Keep(DeviceModel& m, const std::string& r) {
    StatusFields& s = m.status;
    s.modeWord = ModeWordOf(r, m.type);
    s.referenceEpoch = static_cast<uint8_t>(Byte(r, 0));
    s.addressPointer = 0;
    s.epochCount = 0;
    s.subjectName = r.substr(22, NameLength(m.type));
    s.startHour = static_cast<uint8_t>(Byte(r, 8));
    s.startMinute = static_cast<uint8_t>(Byte(r, 9));
    s.startMonth = static_cast<uint8_t>(Byte(r, 10));
    s.startDay = static_cast<uint8_t>(Byte(r, 11));
    s.startYear = static_cast<uint8_t>(Byte(r, 12));
    s.stopCount = 0;
    s.stopHour = s.stopMinute = 0;
    s.stopMonth = 12;
    s.stopDay = 30;
    s.stopYear = 99;
    if (m.type == 2) {
        s.subjectMass = static_cast<uint16_t>(Number(r, 54, 2));
        s.stride = static_cast<uint8_t>(Byte(r, 59));
        s.gender = static_cast<uint8_t>(Byte(r, 60));
        s.age = static_cast<uint8_t>(Byte(r, 61));
        s.ice = r.substr(62, 10);
        s.birthMonth = static_cast<uint8_t>(Byte(r, 72));
        s.birthDay = static_cast<uint8_t>(Byte(r, 73));
        s.birthYear = static_cast<uint16_t>(Number(r, 74, 2));
        s.race = static_cast<uint8_t>(Byte(r, 76));
        m.values[kInitClockKey] = ToHex(r.substr(56, 3));
    }
    // The new recording starts empty.
    SetLegacyRecordings(m, 0, {}, {});
    m.recording.clear();
    m.blocks.clear();
    m.workouts.clear();
    const auto it = m.values.find(kInitCountKey);
    m.values[kInitCountKey] = std::to_string((it == m.values.end() ? 0 : std::stoi(it->second)) + 1);
    m.values[kInitRecordKey] = ToHex(r);
    m.values.erase(kInitRefusedKey);
}

void Initialize45(CommandContext& c) {
    c.Reply("\x45");
    c.Flush();
    const std::string record = c.ReadBlock(kRecordWaitMs, kQuietMs);
    if (record.empty()) return;  // the client gave up: the recording stays
    DeviceModel& m = c.Model();
    const std::string why = CheckRecord(record, m.type);
    if (!why.empty()) {
        m.values[kInitRefusedKey] = why;
        c.Reply(std::string(1, '\0'));
        return;
    }
    Keep(m, record);
    c.Reply("\x45");
}

// A family without heart rate takes no heart-rate energy calibration.
void Decline98(CommandContext& c) { c.Reply("\x98"); }

}  // namespace

void AddInitializeCommand(HandlerTable& handlers) {
    handlers[0x45] = Initialize45;
    handlers[0x98] = Decline98;
}

}  // namespace movanta::sim
