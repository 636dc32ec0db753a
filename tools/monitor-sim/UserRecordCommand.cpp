// "67": the monitor echoes the command, takes the 51-byte user record and echoes again.
// The record's fields become the subject fields of its status record.
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/HexText.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::sim {

namespace {

uint32_t Number(const std::string& bytes, size_t at, size_t count) {
    uint32_t v = 0;
    for (size_t i = 0; i < count; ++i) v = (v << 8) | static_cast<uint8_t>(bytes[at + i]);
    return v;
}

void TakeUserRecord(CommandContext& c) {
    c.Reply("\x67");
    c.Flush();
    std::string record;
    if (!c.ReadBytes(51, record)) return;  // the client gave up: no second echo
    DeviceModel& m = c.Model();
    m.values[kUserRecordKey] = ToHex(record);
    StatusFields& s = m.status;
    s.subjectName = record.substr(0, 32);
    s.race = static_cast<uint8_t>(record[32]);
    s.gender = static_cast<uint8_t>(record[33]);
    s.ice = record.substr(34, 10);
    s.subjectMass = static_cast<uint16_t>(Number(record, 44, 2));
    s.stride = static_cast<uint8_t>(record[46]);
    s.birthMonth = static_cast<uint8_t>(record[47]);
    s.birthDay = static_cast<uint8_t>(record[48]);
    s.birthYear = static_cast<uint16_t>(Number(record, 49, 2));
    c.Reply("\x67");
}

}  // namespace

void AddUserRecordCommand(HandlerTable& handlers) { handlers[0x67] = TakeUserRecord; }

}  // namespace movanta::sim
