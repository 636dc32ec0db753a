#pragma once
// What the simulated monitor holds: its family, the bridge chip's product id and serial
// number, the fields of its status record, its reset count and its recording. The
// status record is built here from the field values, independently of the client's
// decoder, so that tests compare two separate codings of one layout.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace movanta::sim {

struct StatusFields {
    uint16_t modeWord = 0x0018;   // activity and steps
    uint32_t masterTimer = 0;
    uint32_t addressPointer = 0;  // 3 bytes
    uint16_t batteryRaw = 0;      // the reading as the record carries it
    uint8_t release[3] = {1, 2, 3};
    uint8_t referenceEpoch = 60;
    uint32_t epochCount = 0;      // 3 bytes
    std::string subjectName;      // padded with blanks / cut to 16 (32 for type 2)
    uint8_t startHour = 0, startMinute = 0, startMonth = 0, startDay = 0, startYear = 0;
    uint32_t stopCount = 0;
    uint8_t stopHour = 0, stopMinute = 0, stopMonth = 0, stopDay = 0, stopYear = 0;
    uint8_t calMonth = 0, calDay = 0, calYear = 0;
    // Type 2 only.
    uint16_t subjectMass = 0;
    uint8_t stride = 0;
    std::string serialNumber;     // 13 characters
    uint8_t gender = 0, age = 0, userId = 0;
    std::string ice;              // 10 characters
    uint8_t birthMonth = 0, birthDay = 0;
    uint16_t birthYear = 0;
    uint8_t race = 0;
};

// A span on the device's clock (seconds): a recording, or a workout during one.
struct RecordingBlock {
    uint32_t start = 0;
    uint32_t stop = 0;
};

struct DeviceModel {
    int type = 2;                 // family 1 to 4 (0 and 5 have no record layout)
    std::string productId;        // text of the USB idProduct file, e.g. "5a54"
    std::string serial = "MV0000123";
    StatusFields status;
    uint16_t resetCount = 0;
    std::vector<uint8_t> recording;
    std::vector<RecordingBlock> blocks;    // the recordings in memory, in order (Recording.h)
    std::vector<RecordingBlock> workouts;  // type 2: workouts marked during them
    std::map<std::string, std::string> values;  // room for what later commands keep
    // The command just handled was a download the client confirmed whole; the next
    // command, whatever it is, clears it.
    bool downloadConfirmed = false;
};

// idProduct of a family: 1 "5a52", 2 "5a54", 3 "5a4d", 4 "5a4f", 5 "5a57", else "ea60".
std::string ProductIdForType(int type);
// 101 bytes for type 2, 52 for every other type.
std::string BuildStatusRecord(const DeviceModel& model);
// A model with plausible values for a family.
DeviceModel SampleModel(int type);

}  // namespace movanta::sim
