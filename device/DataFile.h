#pragma once
// The recorded-data file (".dat"): the legacy writer (header and data lines) and the one
// reader of data file headers and records that every upload and the main window use.
#include <cstdint>
#include <string>
#include <vector>

class AtomicTextFile;
class clsReportStatus;

namespace modFunc {

// The first "." of a number's text becomes the locale's decimal separator.
std::string WithLocaleSeparator(std::string text);
// A single-precision value in its shortest form, at most 7 significant digits, an
// exponent written "E+07"; with the locale's decimal separator.
std::string SingleText(double value);
// hh:mm:ss, each part at least two digits; hours not reduced to a day.
std::string SecondsToHMS(int32_t seconds, bool inWords = false);
// Each group of 4 hex digits as a 16-bit word in a right-aligned field of 8: a word
// with its top bit set is written -(w - 32768) - 1; a shorter last group is read as
// the number its digits spell.
std::string HexLineToCounts(const std::string& hex);
// The legacy header (10 lines, 11 for device type 2). A failure raises VbError.
void WriteDataFileHeader(AtomicTextFile& file, const clsReportStatus& status,
                         const std::vector<std::string>& blockStartTimes);
// The legacy data lines: the blocks joined with zero epochs for the gaps between them,
// filled up to the recording's span, 60 words a line. Raises VbError for a block that is
// not whole hex pairs, a missing start or stop time, a block that starts before the
// previous one ends, or block times that would make the data implausibly long. For
// device type 2 it raises gFirstStart to the first block's start.
void WriteDataFileEpochs(AtomicTextFile& file, const std::vector<std::string>& blockStartTimes,
                         const std::vector<std::string>& blockStopTimes, const std::vector<std::string>& blocks,
                         const clsReportStatus& status);

}  // namespace modFunc

// The header values of a data file, by the reading rules.
struct DataFileHeader {
    int32_t kind = 1;     // 1 to 4
    int headerLines = 0;  // 10, or 11 with the first start
    std::string title, serialNumber, startTime, startDate, epochPeriod, downloadTime, downloadDate, memoryAddress,
        voltageText;
    double voltage = 0;
    int16_t dataMode = 0;
    bool hasFirstStart = false;
    int32_t firstStart = 0;
};

// A monitor's memory has a 3-byte address: it never holds more than this.
inline constexpr int64_t kLargestMonitorMemoryBytes = int64_t{1} << 24;
// A data line: each value right-aligned in an 8-character field, then CR LF.
inline constexpr int kDataFieldChars = 8;
inline constexpr int64_t DataLineBytes(int values) { return int64_t{kDataFieldChars} * values + 2; }
// Values per record: 1 + the bits of the layout set, plus 2 for kind (or type) 2.
constexpr int RecordValueCount(int16_t dataMode, int32_t kind) {
    int bits = 0;
    for (int b = 0; b < 6; ++b) bits += (dataMode >> b) & 1;
    return 1 + bits + (kind == 2 ? 2 : 0);
}
// The layout bit of the inclinometer, whose value is the record's last and only one byte.
inline constexpr int16_t kInclinometerLayoutBit = 32;
// Hex digits of one record of a bulk download: 4 per value, 2 for the inclinometer's.
constexpr int RecordDigits(int values, bool inclinometer) { return 4 * values - (inclinometer ? 2 : 0); }
// The legacy writer's data, gaps between the blocks filled with zero epochs, is at most
// twice a monitor's memory, written 240 hex digits (60 words) a line.
inline constexpr int64_t kLargestLegacyDataDigits = 4 * kLargestMonitorMemoryBytes;
inline constexpr int kLegacyLineDigits = 240;

// The largest data file a download can give, whatever the layout and kind: the lines of
// a whole memory of records (the last one cut short still a whole line) in the layout
// whose line is widest for the memory it takes, or the legacy writer's largest data, plus
// the header.
constexpr int64_t LargestDataFileBytes() {
    int64_t lines = 0;
    for (int32_t kind = 1; kind <= 4; ++kind) {
        for (int16_t mode = 0; mode < 64; ++mode) {
            const int values = RecordValueCount(mode, kind);
            const int64_t digits = RecordDigits(values, (mode & kInclinometerLayoutBit) != 0);
            const int64_t bytes = (2 * kLargestMonitorMemoryBytes + digits - 1) / digits * DataLineBytes(values);
            if (bytes > lines) lines = bytes;
        }
    }
    const int64_t legacy = (kLargestLegacyDataDigits + kLegacyLineDigits - 1) / kLegacyLineDigits *
                           DataLineBytes(kLegacyLineDigits / 4);
    return (legacy > lines ? legacy : lines) + 64 * 1024;
}
inline constexpr int64_t kLargestDataFileBytes = LargestDataFileBytes();
// True when a file of this size can hold a recording.
inline bool DataFileSizeAllowed(int64_t bytes) { return bytes >= 0 && bytes <= kLargestDataFileBytes; }
// Reads a chosen data file whole. A file that is no plain file (a FIFO or a device, never
// opened) or is larger than any recording (the message names the cap) is refused with
// VbError 7 "Out of memory" before a byte of it is read; one that cannot be opened is 53, a
// read error 57. `procedure` is the error's source.
std::string ReadDataFileText(const std::string& path, const char* procedure);
// Kind 2 only when line 1 holds "Movanta" and line 10 begins "First Start Time: ";
// otherwise "ZQ7W" or "Dorvel" 4, "Dozemark" 3, else 1.
int32_t DataFileKind(const std::string& line1, const std::string& line10);
// The lines of a file's text (CR LF ends a line; a lone LF is accepted too).
std::vector<std::string> SplitDataFileLines(const std::string& text);
// Reads the header; raises VbError (62 "Input past end of file" for a truncated header,
// 13 for a value that is not a number) with a clear description.
DataFileHeader ReadDataFileHeader(const std::vector<std::string>& lines);
// The data records after the header, each line read on its own in steps of the record's
// values (a record cut short by its line's end gets zeros); the first value of each
// record by the activity rule. `kind` is the header's kind, or the connected device's
// type for the upload after a download. Raises VbError 13 for a line that is not
// whole 8-character numeric fields, naming the line.
std::vector<std::vector<int32_t>> ReadDataFileRecords(const std::vector<std::string>& lines,
                                                      const DataFileHeader& header, int32_t kind);
// The bulk download's writer names the client in its title; the legacy writer does not.
inline constexpr const char* kBulkTitleMark = " Pacewell Client v";
// The epochs a data file's header names, where it fixes them: the bulk download's writer
// (its title holds kBulkTitleMark) writes one record for every record width of the memory
// it took, which line 8 names in bytes (a whole number up to a monitor's memory; beyond
// seven digits it is written rounded in exponent form, and then gives only the fewest
// epochs it can name, and atLeast, when given, is set). -1 where the header fixes no
// length: a legacy file holds one block of several recordings with the gaps between them
// filled.
int64_t HeaderEpochCount(const DataFileHeader& header, bool* atLeast = nullptr);
// The records of a file the user chose, read by the file's own kind. A file of the bulk
// download's writer whose whole records are fewer than its header names (cut short at a
// line end, or inside a line, also inside a field of its last line) raises VbError 62,
// saying how many of how many epochs it holds ("of at least" where the header's memory is
// written rounded); every other fault, a bad line before the last among them, as
// ReadDataFileRecords.
std::vector<std::vector<int32_t>> ReadChosenFileRecords(const std::vector<std::string>& lines,
                                                        const DataFileHeader& header);
// Minutes from the header's start date and time to record k: Int(F / 60) + 1 + k.
int64_t RecordMinuteOffset(int32_t firstStart, int64_t k);
