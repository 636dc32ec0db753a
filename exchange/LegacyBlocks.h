#pragma once
// Reading a legacy download: the data part and the recording start and stop indices
// (from the trailer of device types 1, 3 and 4, or from the replies of the type-2
// hand-shake), and cutting the data part into one block per recording. No device
// traffic here: the legacy machine sends and reads, these only read texts.
#include <cstdint>
#include <string>
#include <vector>

class clsModeWord;
class clsReportStatus;

namespace exchange {

// Size of one epoch record of a legacy data part, from the status record's mode word.
int32_t LegacyBytesPerEpoch(int32_t deviceType, const clsModeWord& mode);

// What the parse of a legacy download leaves for the cut, the writer and the upload.
struct LegacyParse {
    std::string data;                      // strBlocksOfData: the data part as hex text
    std::vector<std::string> starts;       // m_arrStartTime: 6 hex digits each, as received
    std::vector<std::string> stops;        // m_arrStopTime
    std::vector<std::string> workoutStarts;  // device type 2 only
    std::vector<std::string> workoutStops;
    int32_t startCount = 0;                // as the device stated them
    int32_t stopCount = 0;
    int64_t dataSize = 0;                  // bytes; only whether it is 0 decides anything
};

// Device types 1, 3 and 4: the received hex text is n data bytes followed by the
// trailer (start count, start indices, stop count, stop indices). A field is read only
// while the received length reaches its bound; what lies past the received text reads
// as 0.
void GetDownloadedData(const std::string& received, int32_t n, LegacyParse& out);

// Device type 2: the data part of n bytes; the lists come from the hand-shake.
void GetTamberDataPart(const std::string& received, int32_t n, LegacyParse& out);

// One reply of the type-2 hand-shake read by hex-digit positions: a count at digits 3
// to 6, its indices, a second count and its indices. `p` is the 1-based digit at which
// reading stopped: the sum sent back covers digits 3 to p.
struct IndexReply {
    int32_t firstCount = 0, secondCount = 0;
    std::vector<std::string> first, second;
    size_t p = 7;
};
// The list reply (reply 1) checks that each list fits in the reply before it copies
// it; the workout reply (reply 2) reads nothing when it announces no workout starts.
IndexReply ReadIndexReply(const std::string& reply, bool workouts);
// GetHexSum8 of digits 3 to p of the reply ("00000000" for none).
std::string IndexReplySum(const std::string& reply, size_t p);
// DataSize after a reply: + the reply's bytes - 10, a half to the even neighbour.
int64_t GrowDataSize(int64_t dataSize, const std::string& reply);

// Whether the reply to "59" tells the first start the recordings count from: no reply
// (the device's time 0), or three bytes whose value is at most the first recording's
// start (device seconds). Any other reply is garbled, and the recording's epochs would
// be stamped at a wrong minute from it.
bool FirstStartKnown(const std::string& reply59, int64_t firstRecordingStart);

// Cuts the data part into one block per recording (BreakDataIntoBlocks, or
// BreakDataIntoBlocksTamber as `procedure` names it, which also yields before each
// block). Shows ERROR 1201 or ERROR 1202, or the error report of the procedure, and
// returns false; the blocks are then empty.
bool BreakDataIntoBlocks(LegacyParse& parse, const clsReportStatus& status, int32_t deviceType,
                         std::vector<std::string>& blocks, const char* procedure);

}  // namespace exchange
