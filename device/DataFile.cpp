/*
 * Writes and reads the program's text data files. Writing takes two calls: WriteDataFileHeader
 * prints fixed-column header lines, then WriteDataFileEpochs lays the recorded hex blocks on a
 * timeline of epochs, fills the gaps with zero digits and prints them as 8-character right-aligned
 * counts. Reading goes through ReadDataFileText, which loads a regular file under a size limit,
 * then SplitDataFileLines and ReadDataFileHeader. The header it returns (header line count, record
 * layout, kind) must come before ReadDataFileRecords or ReadChosenFileRecords.
 * ReadChosenFileRecords also checks the file against the epoch count a bulk header names.
 */
#include "device/DataFile.h"

#include <charconv>
#include <cmath>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "device/AtomicFile.h"
#include "device/CP210x.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "platform/FileWrite.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/Time.h"

namespace {

// Pads to two digits, and a negative number is written as "-" and its padded magnitude: -5 gives
// "-05". Values of 100 or more are not cut.
std::string Two(int v) {
    if (v < 0) return "-" + Two(-v);
    return v < 10 ? "0" + std::to_string(v) : std::to_string(v);
}

// Takes the character right after the run of h/H in the locale's time pattern: "HH.mm" gives ".".
// It falls back to ":" when the pattern has no hours, ends after them, or puts a space there.
std::string TimeSeparator() {
    std::string p = platform::TimePattern();
    size_t h = p.find_first_of("hH");
    if (h == std::string::npos) return ":";
    size_t after = p.find_first_not_of("hH", h);
    if (after == std::string::npos || p[after] == ' ') return ":";
    return std::string(1, p[after]);
}

// Fixed two decimals, then the locale separator: 2.9296875 gives "2.93", or "2,93" where the
// separator is a comma.
std::string FixedTwo(double value) {
    char buf[64];
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 2);
    return modFunc::WithLocaleSeparator(std::string(buf, r.ptr));
}

// A missing entry raises subscript out of range naming the list and block, instead of reading past
// the vector. The text is read as hex.
int32_t TimeValue(const std::vector<std::string>& times, size_t i, const char* which) {
    if (i >= times.size())
        throw VbError(vbErrSubscript, std::string("Subscript out of range (no ") + which + " time for block " +
                                          std::to_string(i) + ")", "WriteDataFileEpochs");
    return modFunc::HexToLong(times[i]);
}

void AppendZeros(std::string& data, long long digits) {
    if (digits <= 0) return;
    // Caps the whole buffer, not just this append, at kLargestLegacyDataDigits, so implausible
    // block times fail before memory is taken.
    if (data.size() + static_cast<unsigned long long>(digits) > static_cast<size_t>(kLargestLegacyDataDigits))
        throw VbError(vbErrOutOfMemory, "The recording's block times are not plausible: the data would exceed 32 MB",
                      "WriteDataFileEpochs");
    data.append(static_cast<size_t>(digits), '0');
}

// Strips spaces only; tabs and other blanks stay.
std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(' ');
    if (b == std::string::npos) return "";
    size_t e = s.find_last_not_of(' ');
    return s.substr(b, e - b + 1);
}

std::string From(const std::string& line, size_t position) {  // position counted from 1
    // Text from a 1-based column on, or "" when the line ends before that column.
    return line.size() >= position ? line.substr(position - 1) : "";
}

bool ReadInt(const std::string& text, long long& v) {
    std::string t = Trim(text);
    if (t.empty()) return false;
    // The whole trimmed text must be a decimal integer. A sign of "-" is accepted but "+" is not,
    // and trailing characters make it fail.
    auto r = std::from_chars(t.data(), t.data() + t.size(), v);
    return r.ec == std::errc() && r.ptr == t.data() + t.size();
}

}  // namespace

namespace modFunc {

// Only the first point is replaced, and an empty locale separator falls back to a point.
std::string WithLocaleSeparator(std::string text) {
    std::string sep = platform::DecimalSeparator();
    if (sep.empty()) sep = ".";
    size_t dot = text.find('.');
    if (dot != std::string::npos) text.replace(dot, 1, sep);
    return text;
}

std::string SingleText(double value) {
    float f = static_cast<float>(value);
    char buf[64];
    // The value is rounded to single precision first and printed with seven significant digits.
    // 1234567.5 stays "1234568", while 12345678 becomes "1.234568e+07" and then "1.234568E+07"
    // below.
    auto r = std::to_chars(buf, buf + sizeof buf, f, std::chars_format::general, 7);
    std::string s(buf, r.ptr);
    size_t e = s.find('e');
    // The exponent keeps its sign and is padded to at least two digits, and the mantissa then gets
    // the locale separator.
    if (e != std::string::npos) {  // 1e+07 -> 1E+07
        std::string mant = s.substr(0, e), exp = s.substr(e + 1);
        char sign = exp[0];
        exp = exp.substr(1);
        while (exp.size() < 2) exp = "0" + exp;
        s = mant + "E" + sign + exp;
    }
    return WithLocaleSeparator(s);
}

std::string SecondsToHMS(int32_t seconds, bool /*inWords*/) {
    // Whole hours and minutes are derived by flooring. For example 3725 gives 1 hour, 62 - 60 = 2
    // minutes and 5 seconds, so "01:02:05". Hours above 99 are printed in full, and the second
    // argument is ignored.
    long long hours = static_cast<long long>(std::floor(seconds / 3600.0));
    long long minutes = static_cast<long long>(std::floor(seconds / 60.0)) - 60 * hours;
    int secs = seconds % 60;
    auto two = [](long long v) { return v < 0 ? "-" + (v > -10 ? "0" + std::to_string(-v) : std::to_string(-v))
                                              : (v < 10 ? "0" + std::to_string(v) : std::to_string(v)); };
    return two(hours) + ":" + two(minutes) + ":" + two(secs);
}

std::string HexLineToCounts(const std::string& hex) {
    std::string out;
    out.reserve((hex.size() + 3) / 4 * 8);
    char field[16];
    // Each group of four hex digits is one 16-bit word. A short final group or a non-hex digit
    // ends the group at the digits read so far.
    for (size_t i = 0; i < hex.size(); i += 4) {
        size_t len = hex.size() - i < 4 ? hex.size() - i : 4;
        int value = 0;
        size_t k = 0;
        for (; k < len; ++k) {
            int d = modFunc::HexDigitValue(hex[i + k]);
            if (d < 0) break;
            value = value * 16 + d;
        }
        // Only a full word with its top bit set is folded, to -(w - 32768) - 1. For example "8005"
        // (32773) gives -6, which ReadRecordLines turns back into 5.
        if (k == 4 && value >= 32768) value = -(value - 65536 + 32769);
        auto r = std::to_chars(field, field + sizeof field, value);
        size_t n = static_cast<size_t>(r.ptr - field);
        // Each count is right-aligned in eight characters; every value a word can give fits.
        if (n < 8) out.append(8 - n, ' ');
        out.append(field, n);
    }
    return out;
}

void WriteDataFileHeader(AtomicTextFile& file, const clsReportStatus& rs, const std::vector<std::string>& starts) {
    // Slot 0 is unused, and a title line is printed only for device types 1 to 4.
    static const char* kTitles[] = {
        nullptr,
        "------------ Data File Created By Movanta ZQ5P -----------",
        "------------ Data File Created By Movanta Tamber -----------",
        "------------ Data File Created By Movanta Dozemark Monitor -----------",
        "------------ Data File Created By Movanta Dorvel -----------",
    };
    if (gDeviceType >= 1 && gDeviceType <= 4) file.PrintLine(kTitles[gDeviceType]);
    // ReadDeviceSerial closes the main window's serial port and may show message boxes before the
    // header goes on.
    file.PrintLine("Serial Number: " + ReadDeviceSerial());
    const std::string sep = TimeSeparator();
    int h = rs.startTime.Hour(), m = rs.startTime.Minute(), s = rs.startTime.Second();
    // A start time of exactly 12:00:00 or 00:00:00 is written with minute 1, as "12:01" or
    // "00:01".
    if (h == 12 && m == 0 && s == 0) m = 1;
    else if (h == 0 && m == 0 && s == 0) m = 1;
    // The prefixes are sized so the reader's fixed columns match: "Start Time " is 11 characters
    // and is read from column 12, and the same holds for every header field.
    file.PrintLine("Start Time " + Two(h) + sep + Two(m));
    file.PrintLine("Start Date " + platform::ShortDateText(rs.StartDate.Date()));
    file.PrintLine("Epoch Period (hh:mm:ss) " + SecondsToHMS(rs.ReferenceEpoch));
    VbDate now = VbDate::Now();
    file.PrintLine("Download Time " + Two(now.Hour()) + sep + Two(now.Minute()));
    file.PrintLine("Download Date " + platform::ShortDateText(now.Date()));
    // Half the address pointer in single-precision text. From 10^7 on it takes the exponent form
    // that ReadRoundedBytes reads back.
    file.PrintLine("Current Memory Address: " + SingleText(rs.AddressPointer / 2.0));
    // The raw level is scaled as level / 4096 * 6, so 2000 gives "2.93". The reader takes four
    // characters at column 26 for the voltage and the last two characters of the line for the
    // mode, so a mode above 99 would not read back.
    file.PrintLine("Current Battery Voltage: " + FixedTwo(rs.BatteryLevel / 4096.0 * 6) +
                   "     Mode = " + std::to_string(gDataMode));
    // Only type 2 writes the first block's start as a decimal number, and it needs at least one
    // start, otherwise it raises subscript out of range.
    if (gDeviceType == 2) file.PrintLine("First Start Time: " + std::to_string(TimeValue(starts, 0, "start")));
    // The reader accepts any line of at least ten hyphens here.
    file.PrintLine(std::string(50, '-'));
}

void WriteDataFileEpochs(AtomicTextFile& file, const std::vector<std::string>& starts,
                         const std::vector<std::string>& stops, const std::vector<std::string>& blocks,
                         const clsReportStatus& rs) {
    // The epoch length, in the units of the block times; 0 becomes 0.0333 so the divisions below
    // never divide by zero.
    const double g = rs.ReferenceEpoch == 0 ? 0.0333 : static_cast<double>(rs.ReferenceEpoch);
    const clsModeWord& mw = rs.ModeWord ? *rs.ModeWord : clsModeWord();
    // Layout state: 3 for activity, pedometer and heart rate together, 1 for activity and
    // pedometer, 2 for activity and heart rate, 0 otherwise.
    int state = 0;
    if (mw.ActivityMode && mw.PedometerMode && mw.HeartRate) state = 3;
    else if (mw.ActivityMode && mw.PedometerMode) state = 1;
    else if (mw.ActivityMode && mw.HeartRate) state = 2;
    // b sizes each missing epoch inside gaps as 2 * b digits, and d is the digits per epoch for
    // the final length. Types 1, 3 and 4 use b = 4 for state 1 and 2 otherwise, and d = 4 for
    // state 0 and 8 otherwise; type 2 uses the tables.
    long long b = 2, d = 1;
    if (gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4) {
        b = state == 1 ? 4 : 2;
        d = state == 0 ? 4 : 8;
    } else if (gDeviceType == 2) {
        static const long long kBytes[] = {6, 8, 8, 10}, kDigits[] = {12, 16, 16, 20};
        b = kBytes[state];
        d = kDigits[state];
    }
    // Every block is checked before any data line is written, so a bad block leaves no partial
    // body.
    for (size_t i = 0; i < blocks.size(); ++i)
        if (!IsHexPairs(blocks[i]))
            throw VbError(vbErrInvalidCall, "Recorded block " + std::to_string(i) + " is not whole pairs of hex digits",
                          "WriteDataFileEpochs");

    const long long s0 = TimeValue(starts, 0, "start");
    // For type 2, gFirstStart is raised to a later first start, so p below is always s0 there. For
    // other types a first start more than one unit past gFirstStart makes the first gap count from
    // gFirstStart.
    if (gDeviceType == 2 && s0 > gFirstStart) gFirstStart = static_cast<int32_t>(s0);
    long long p = (s0 > static_cast<long long>(gFirstStart) + 1) ? gFirstStart : s0;

    std::string data;
    size_t total = 0;
    for (const auto& block : blocks) total += block.size();
    // The total block size is checked before the buffer is reserved, so an oversized recording
    // fails without allocating.
    if (total > static_cast<size_t>(kLargestLegacyDataDigits))
        throw VbError(vbErrOutOfMemory, "The recording is longer than any monitor holds", "WriteDataFileEpochs");
    data.reserve(total + 64);
    for (size_t i = 0; i < blocks.size(); ++i) {
        // Keeps the interface responding during long recordings.
        platform::DoEvents();
        long long start = TimeValue(starts, i, "start");
        // Whole epochs between the previous stop (or p) and this start, truncated. For example g =
        // 60 and a gap of 150 give n = 2, so 2 * 2 * b zero digits.
        long long n = static_cast<long long>(std::trunc(static_cast<double>(start - p) / g));
        // An overlapping block would give a negative gap; it raises instead of being silently
        // placed.
        if (n < 0)
            throw VbError(vbErrInvalidCall,
                          "Recorded block " + std::to_string(i) + " starts before the previous block ends",
                          "WriteDataFileEpochs");
        AppendZeros(data, 2 * n * b);
        data += blocks[i];
        // The next block's gap is measured from this block's stop.
        p = TimeValue(stops, i, "stop");
    }
    // The last block's stop, or without blocks the last listed stop; with both lists empty,
    // TimeValue raises.
    long long lastStop = blocks.empty() ? TimeValue(stops, stops.empty() ? 0 : stops.size() - 1, "stop")
                                        : TimeValue(stops, blocks.size() - 1, "stop");
    // The body must span every epoch from the first start to the last stop. Short data is padded
    // with zeros and longer data is never cut.
    long long epochs = static_cast<long long>(std::trunc(static_cast<double>(lastStop - s0) / g));
    long long target = epochs * d;
    if (target > static_cast<long long>(data.size())) AppendZeros(data, target - static_cast<long long>(data.size()));

    // Each line holds kLegacyLineDigits hex digits, and the last line may be shorter.
    for (size_t i = 0; i < data.size(); i += kLegacyLineDigits)
        file.PrintLine(HexLineToCounts(data.substr(i, kLegacyLineDigits)));
}

}  // namespace modFunc

int32_t DataFileKind(const std::string& line1, const std::string& line10) {
    if (line1.find("Movanta") != std::string::npos && line10.rfind("First Start Time: ", 0) == 0) return 2;
    if (line1.find("ZQ7W") != std::string::npos || line1.find("Dorvel") != std::string::npos) return 4;
    if (line1.find("Dozemark") != std::string::npos) return 3;
    return 1;
}

// Splits at LF and drops one CR before it. A final newline adds no empty line, empty text gives no
// lines, and empty lines in between are kept.
std::vector<std::string> SplitDataFileLines(const std::string& text) {
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
        size_t lf = text.find('\n', start);
        size_t end = lf == std::string::npos ? text.size() : lf;
        size_t stop = (end > start && text[end - 1] == '\r') ? end - 1 : end;
        lines.push_back(text.substr(start, stop - start));
        if (lf == std::string::npos) break;
        start = lf + 1;
    }
    return lines;
}

DataFileHeader ReadDataFileHeader(const std::vector<std::string>& lines) {
    auto truncated = [&](const std::string& what) {
        return VbError(vbErrInputPastEnd, "Input past end of file: the data file's header is " + what,
                       "ReadDataFileHeader");
    };
    if (lines.size() < 10) throw truncated("cut short (" + std::to_string(lines.size()) + " of 10 lines)");
    DataFileHeader h;
    h.title = lines[0];
    h.kind = DataFileKind(lines[0], lines[9]);
    h.hasFirstStart = h.kind == 2;
    h.headerLines = h.hasFirstStart ? 11 : 10;
    if (lines.size() < static_cast<size_t>(h.headerLines)) throw truncated("cut short (no line of hyphens)");
    const std::string& hyphens = lines[static_cast<size_t>(h.headerLines - 1)];
    // The separator line must be at least ten characters, all hyphens; anything else there means
    // the header is incomplete.
    if (hyphens.size() < 10 || hyphens.find_first_not_of('-') != std::string::npos)
        throw truncated("incomplete (line " + std::to_string(h.headerLines) + " is not the line of hyphens)");
    h.serialNumber = From(lines[1], 16);
    h.startTime = From(lines[2], 12);
    h.startDate = From(lines[3], 12);
    h.epochPeriod = From(lines[4], 25);
    h.downloadTime = From(lines[5], 15);
    h.downloadDate = From(lines[6], 15);
    h.memoryAddress = From(lines[7], 25);
    const std::string& l9 = lines[8];
    h.voltageText = l9.size() >= 26 ? l9.substr(25, 4) : "";
    // The writer put the running locale's separator there: the whole text must read as a
    // number, with that separator or a point ("2,93" where the separator is "." is no
    // number, not 2). Four characters hold no group separator, so a point is never one.
    std::string v = Trim(h.voltageText);
    // For example, with separator "," the text "2,93" gives digits "293" and v "2.93", reading as
    // 2.93. With separator "." the same text contains no ".", so the comma stays in digits and the
    // check below refuses it.
    const std::string sep = platform::DecimalSeparator().empty() ? "." : platform::DecimalSeparator();
    size_t at = v.find(sep);
    if (at == std::string::npos) at = v.find('.');
    std::string digits = v;
    if (at != std::string::npos) {
        digits.erase(at, v.compare(at, sep.size(), sep) == 0 ? sep.size() : 1);
        v = v.substr(0, at) + "." + digits.substr(at);
    }
    double volts = 0;
    // The fixed format refuses exponents, and the whole text must be consumed.
    auto vr = std::from_chars(v.data(), v.data() + v.size(), volts, std::chars_format::fixed);
    if (digits.empty() || digits.find_first_not_of("0123456789") != std::string::npos || vr.ec != std::errc() ||
        vr.ptr != v.data() + v.size())
        throw VbError(vbErrTypeMismatch, "Type mismatch: the data file's battery voltage is not a number",
                      "ReadDataFileHeader");
    h.voltage = volts;
    long long mode = 0;
    // The mode is the last two characters, from 0 to 63.
    if (l9.size() < 2 || !ReadInt(l9.substr(l9.size() - 2), mode) || mode < 0 || mode > 63)
        throw VbError(vbErrTypeMismatch, "Type mismatch: the data file's record layout (Mode) is not a number",
                      "ReadDataFileHeader");
    h.dataMode = static_cast<int16_t>(mode);
    if (h.hasFirstStart) {
        long long f = 0;
        if (!ReadInt(From(lines[9], 19), f) || f < INT32_MIN || f > INT32_MAX)
            throw VbError(vbErrTypeMismatch, "Type mismatch: the data file's first start time is not a number",
                          "ReadDataFileHeader");
        h.firstStart = static_cast<int32_t>(f);
    }
    return h;
}

namespace {

// Builds the error with the 1-based line number.
VbError NotWholeFields(size_t line) {
    return VbError(vbErrTypeMismatch,
                   "Type mismatch: line " + std::to_string(line + 1) + " of the data file is not whole fields of numbers",
                   "ReadDataFileRecords");
}

// Reads the records of the data lines up to the first line that is not whole numeric
// fields, whose index goes to bad (lines.size() when every line reads).
std::vector<std::vector<int32_t>> ReadRecordLines(const std::vector<std::string>& lines, const DataFileHeader& header,
                                                  int32_t kind, size_t& bad) {
    // Each line is cut into 8-character fields, grouped into records of v values. A final group
    // short of v values is padded with zeros. Blank lines are skipped, and a line whose length is
    // not a multiple of 8 stops the reading.
    const size_t v = static_cast<size_t>(RecordValueCount(header.dataMode, kind));
    std::vector<std::vector<int32_t>> records;
    bad = lines.size();
    for (size_t li = static_cast<size_t>(header.headerLines); li < lines.size(); ++li) {
        const std::string& line = lines[li];
        if (Trim(line).empty()) continue;
        if (line.size() % 8 != 0) {
            bad = li;
            return records;
        }
        const size_t fields = line.size() / 8;
        for (size_t f = 0; f < fields; f += v) {
            std::vector<int32_t> rec(v, 0);
            for (size_t k = 0; k < v && f + k < fields; ++k) {
                long long n = 0;
                if (!ReadInt(line.substr((f + k) * 8, 8), n) || n < INT32_MIN || n > INT32_MAX) {
                    bad = li;
                    return records;
                }
                rec[k] = static_cast<int32_t>(n);
            }
            // A marked epoch's word w (top bit set) is written as -(w - 32768) - 1 by the
            // legacy writer, so a negative field gives back its count as -n - 1; the
            // absolute value would add one to every marked epoch. Unsigned fields of the
            // exchange variant carry the mark as the top bit itself.
            long long first = rec[0] < 0 ? -static_cast<long long>(rec[0]) - 1 : rec[0];
            // For example, a field of 32773 from an unsigned variant also gives 5.
            if (first >= 32768) first -= 32768;
            rec[0] = static_cast<int32_t>(first);
            records.push_back(std::move(rec));
        }
    }
    return records;
}

// What is left of a record line cut off before its end: whole numeric fields, then the
// head of a right-aligned one (blanks, then digits).
bool IsHeadOfRecord(const std::string& line, size_t values) {
    // A line long enough for a whole record is not a cut-off remainder.
    if (line.size() >= values * kDataFieldChars) return false;
    const size_t whole = line.size() / kDataFieldChars * kDataFieldChars;
    long long n = 0;
    for (size_t at = 0; at < whole; at += kDataFieldChars)
        if (!ReadInt(line.substr(at, kDataFieldChars), n)) return false;
    // After the whole fields, only blanks and then digits may follow; nothing, or only blanks, is
    // also accepted.
    const size_t digits = line.find_first_not_of(' ', whole);
    return digits == std::string::npos || line.find_first_not_of("0123456789", digits) == std::string::npos;
}

// The memory a header names in the exponent form of a single-precision number of seven
// digits (from 10^7 bytes on, "1.234568E+07", with the writer's decimal separator or a
// point): the fewest bytes that round to it. False for any other text.
bool ReadRoundedBytes(const std::string& text, long long& bytes) {
    // For example "1.234568E+07" gives digits 1234568 and power 7, so 12345680 - 5 = 12345675
    // bytes. "1E+07" gives 10000000 - 5 = 9999995. Exponents outside 7 to 9 are refused.
    const std::string t = Trim(text);
    const size_t e = t.find('E');
    if (e == std::string::npos || e == 0) return false;
    std::string exponent = t.substr(e + 1);
    if (!exponent.empty() && exponent[0] == '+') exponent.erase(0, 1);
    long long power = 0;
    if (!ReadInt(exponent, power) || power < 7 || power > 9) return false;
    std::string digits = t.substr(0, 1), fraction = t.substr(1, e - 1);
    if (!fraction.empty()) {
        const std::string sep = platform::DecimalSeparator().empty() ? "." : platform::DecimalSeparator();
        // The separator must follow the first digit, the locale's separator being tried before a
        // point. A separator with no digits after it is refused.
        const size_t mark = fraction.rfind(sep, 0) == 0 ? sep.size() : fraction[0] == '.' ? 1 : 0;
        if (mark == 0 || mark == fraction.size()) return false;
        digits += fraction.substr(mark);
    }
    // At most seven significant digits, with no leading zero.
    if (digits.size() > 7 || digits[0] == '0' || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long value = 0, half = 5;
    if (!ReadInt(digits, value)) return false;
    for (long long p = static_cast<long long>(digits.size()) - 1; p < power; ++p) value *= 10;
    // Half of one unit in the seventh digit: 5 at power 7, 50 at power 8.
    for (long long p = 7; p < power; ++p) half *= 10;
    bytes = value - half;
    return true;
}

}  // namespace

std::vector<std::vector<int32_t>> ReadDataFileRecords(const std::vector<std::string>& lines,
                                                      const DataFileHeader& header, int32_t kind) {
    size_t bad = 0;
    auto records = ReadRecordLines(lines, header, kind, bad);
    // The strict reading: any line that is not whole numeric fields raises.
    if (bad < lines.size()) throw NotWholeFields(bad);
    return records;
}

int64_t HeaderEpochCount(const DataFileHeader& header, bool* atLeast) {
    if (atLeast) *atLeast = false;
    // -1 when the title is not a bulk one, or when the memory text reads neither as an integer nor
    // as the rounded exponent form, or is out of range.
    if (header.title.find(kBulkTitleMark) == std::string::npos) return -1;
    long long bytes = 0;
    const bool rounded = !ReadInt(header.memoryAddress, bytes);
    if ((rounded && !ReadRoundedBytes(header.memoryAddress, bytes)) || bytes < 0 ||
        bytes > kLargestMonitorMemoryBytes)
        return -1;
    // Exponent text gives only the fewest bytes, so the count is a lower bound.
    if (atLeast) *atLeast = rounded;
    const int64_t digits = RecordDigits(RecordValueCount(header.dataMode, header.kind),
                                        (header.dataMode & kInclinometerLayoutBit) != 0);
    // The last record may take its digits from the download's trailer: it is written too.
    return (2 * bytes + digits - 1) / digits;
}

std::vector<std::vector<int32_t>> ReadChosenFileRecords(const std::vector<std::string>& lines,
                                                        const DataFileHeader& header) {
    size_t bad = 0;
    auto records = ReadRecordLines(lines, header, header.kind, bad);
    bool atLeast = false;
    const int64_t named = HeaderEpochCount(header, &atLeast);
    if (named < 0) {
        // Without a named count the reading is as strict as ReadDataFileRecords.
        if (bad < lines.size()) throw NotWholeFields(bad);
        return records;
    }
    // The bulk writer puts one whole record on each line: a record short of its values was
    // cut off with the rest of the file, wherever in the record the file ends.
    const size_t values = static_cast<size_t>(RecordValueCount(header.dataMode, header.kind));
    int64_t whole = 0;
    size_t last = lines.size();
    for (size_t li = static_cast<size_t>(header.headerLines); li < lines.size(); ++li)
        if (!Trim(lines[li]).empty()) {
            // Whole records on each nonblank line, and the index of the last nonblank line.
            whole += static_cast<int64_t>(lines[li].size() / kDataFieldChars / values);
            last = li;
        }
    // A bad line is excused only when it is the last nonblank line, records are missing and it is
    // the head of a cut-off record. The file is then reported as cut short rather than as a type
    // mismatch.
    if (bad < lines.size() && !(bad == last && whole < named && IsHeadOfRecord(lines[last], values)))
        throw NotWholeFields(bad);
    if (whole < named)
        throw VbError(vbErrInputPastEnd,
                      "Input past end of file: the data file is cut short (" + std::to_string(whole) + " of " +
                          (atLeast ? "at least " : "") + std::to_string(named) + " epochs)",
                      "ReadDataFileRecords");
    return records;
}

int64_t RecordMinuteOffset(int32_t firstStart, int64_t k) {
    // Floor of the first start in minutes, plus one, plus k: a first start of 150 gives 3 + k.
    return static_cast<int64_t>(std::floor(firstStart / 60.0)) + 1 + k;
}

std::string ReadDataFileText(const std::string& path, const char* procedure) {
    // Opening a FIFO waits until someone writes to it, and opening a device may do what
    // the device does on an open: only a plain file is opened. Should the name be replaced
    // between the look and the open, the open still does not wait, and the opened file is
    // looked at again before it is read.
    struct stat st {};
    // A failed stat raises file not found, and a name that is not a regular file raises not a data
    // file before any open.
    if (::stat(path.c_str(), &st) != 0)
        RaiseError(vbErrFileNotFound, procedure, "File not found: " + platform::QuotePath(path));
    if (!S_ISREG(st.st_mode)) RaiseError(vbErrOutOfMemory, procedure, "Not a data file: " + platform::QuotePath(path));
    // O_NONBLOCK keeps an open of a FIFO put in place after the stat from waiting; O_NOCTTY keeps
    // a terminal from becoming the controlling one.
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) RaiseError(vbErrFileNotFound, procedure, "File not found: " + platform::QuotePath(path));
    std::string text;
    const int err = platform::ReadOpenFile(fd, static_cast<size_t>(kLargestDataFileBytes), text);
    ::close(fd);
    // The descriptor is closed before any error is raised. EINVAL counts as not a data file, EFBIG
    // as too large, and any other error as device I/O.
    if (err == EINVAL) RaiseError(vbErrOutOfMemory, procedure, "Not a data file: " + platform::QuotePath(path));
    if (err == EFBIG)
        RaiseError(vbErrOutOfMemory, procedure,
                   "The file is larger than any recording a monitor can hold (at most " +
                       std::to_string(kLargestDataFileBytes) + " bytes): " + platform::QuotePath(path));
    if (err) RaiseError(vbErrDeviceIO, procedure, "Device I/O error reading " + platform::QuotePath(path));
    return text;
}
