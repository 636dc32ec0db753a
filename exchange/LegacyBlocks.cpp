/*
 * Reads a legacy download's hex text without touching the device. It pads or clips 1-based digit
 * ranges, and it reads either the count-and-index trailer of types 1, 3 and 4 or the index replies
 * of the type-2 hand-shake into a LegacyParse. It then cuts the data part into one hex block per
 * recording. The cut needs the parse's counts, starts, stops and data already filled.
 */
#include "exchange/LegacyBlocks.h"

#include <cctype>
#include <cmath>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "platform/Dialogs.h"
#include "platform/Time.h"

namespace exchange {
namespace {

// The receive buffer of a legacy download is reserved at this many characters; past
// the received text it holds blanks.
constexpr size_t kReserve = 2097152;

// count characters of text from the 1-based position, blanks where the text ends.
std::string Padded(const std::string& text, size_t position, size_t count) {
    std::string out;
    // Position 0 or a position past the end gives all blanks; Padded("ABC", 2, 4) is "BC  ".
    if (position >= 1 && position - 1 < text.size()) out = text.substr(position - 1, count);
    if (out.size() < count) out.append(count - out.size(), ' ');
    return out;
}

// count characters of text from the 1-based position, fewer where the text ends.
std::string Mid(const std::string& text, size_t position, size_t count) {
    // Nothing is added here: Mid("ABCDE", 4, 6) is "DE".
    if (position < 1 || position - 1 >= text.size()) return "";
    return text.substr(position - 1, count);
}

// nearbyint in the default rounding mode rounds halves to even: 2.5 gives 2, 3.5 gives 4.
int64_t HalfEven(double v) { return static_cast<int64_t>(std::nearbyint(v)); }

}  // namespace

int32_t LegacyBytesPerEpoch(int32_t deviceType, const clsModeWord& mode) {
    // Type 2 counts each enabled channel: all three give 10 bytes, activity with one of the other
    // two gives 8, and anything else gives 6.
    if (deviceType == 2) {
        if (mode.ActivityMode && mode.PedometerMode && mode.HeartRate) return 10;
        if (mode.ActivityMode && (mode.PedometerMode || mode.HeartRate)) return 8;
        return 6;
    }
    return (mode.ActivityMode && mode.PedometerMode) ? 4 : 2;
}

void GetDownloadedData(const std::string& received, int32_t n, LegacyParse& out) {
    out = LegacyParse{};
    const int64_t H = static_cast<int64_t>(received.size());
    const size_t bytes = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t buffer = received.size() > kReserve ? received.size() : kReserve;
    // The data part is the first 2n characters, padded with blanks and capped at the buffer, so n
    // = 100 gives dataSize 100 even when fewer characters arrived.
    out.data = Padded(received, 1, 2 * bytes < buffer ? 2 * bytes : buffer);
    out.dataSize = HalfEven(out.data.size() / 2.0);

    // The bounds compare received characters with byte offsets, as the device's
    // firmware has always been read: they pass whenever the trailer arrived.
    int64_t s = 0, t = 0;
    int64_t at = static_cast<int64_t>(bytes);  // byte offset of the next field
    // field maps a byte offset to hex position 2*offset+1: with n = 100 the start count is digits
    // 201 to 204 and the first start is digits 205 to 210.
    auto field = [&](int64_t offset, size_t digits) { return Padded(received, static_cast<size_t>(2 * offset + 1), digits); };
    do {
        if (!(H >= at + 3)) break;
        s = modFunc::HexToLong(field(at, 4));
        at += 2;
        // A failed bound leaves the count set but its list empty, and the cut then refuses the
        // parse.
        if (!(H >= static_cast<int64_t>(bytes) + 1 + 6 * s)) break;
        for (int64_t i = 0; i < s; ++i, at += 3) out.starts.push_back(field(at, 6));
        if (!(H >= at + 3)) break;
        t = modFunc::HexToLong(field(at, 4));
        const int64_t q = at;
        at += 2;
        if (!(H >= q + 1 + 6 * t)) break;
        for (int64_t i = 0; i < t; ++i, at += 3) out.stops.push_back(field(at, 6));
    } while (false);
    out.startCount = static_cast<int32_t>(s);
    out.stopCount = static_cast<int32_t>(t);
}

bool FirstStartKnown(const std::string& reply59, int64_t firstRecordingStart) {
    if (reply59.empty()) return true;
    if (reply59.size() != 6) return false;
    for (char c : reply59)
        if (!std::isxdigit(static_cast<unsigned char>(c))) return false;
    return modFunc::HexToLong(reply59) <= firstRecordingStart;
}

void GetTamberDataPart(const std::string& received, int32_t n, LegacyParse& out) {
    out = LegacyParse{};
    const size_t bytes = n > 0 ? static_cast<size_t>(n) : 0;
    const size_t buffer = received.size() > kReserve ? received.size() : kReserve;
    out.data = Padded(received, 1, 2 * bytes < buffer ? 2 * bytes : buffer);
    // Eight bytes are taken off: n = 100 gives dataSize 92, which the hand-shake replies then
    // grow.
    out.dataSize = HalfEven(out.data.size() / 2.0 - 8);
}

IndexReply ReadIndexReply(const std::string& reply, bool workouts) {
    IndexReply r;
    const size_t len = reply.size();
    r.firstCount = modFunc::HexToLong(Mid(reply, 3, 4));
    const int64_t s = r.firstCount;
    size_t p = 7;
    // A workout reply announcing no starts stops at p = 7 without reading its second count.
    if (workouts && s <= 0) {
        r.p = 7;
        return r;
    }
    // The list reply copies its first list only when the reply is at least 7+6s characters long;
    // otherwise p stays 7. The workout reply copies regardless, short entries included.
    if (workouts || static_cast<int64_t>(len) >= 7 + 6 * s) {
        for (int64_t i = 0; i < s; ++i) r.first.push_back(Mid(reply, p + 6 * static_cast<size_t>(i), 6));
        p = 7 + 6 * static_cast<size_t>(s);
    }
    r.secondCount = modFunc::HexToLong(Mid(reply, p, 4));
    p += 4;
    const int64_t t = r.secondCount;
    // One first entry and one second entry leave p = 23, one digit past the last entry.
    if (static_cast<int64_t>(len) >= static_cast<int64_t>(p) + 6 * t) {
        for (int64_t i = 0; i < t; ++i, p += 6) r.second.push_back(Mid(reply, p, 6));
    }
    r.p = p;
    return r;
}

std::string IndexReplySum(const std::string& reply, size_t p) {
    // This covers digits 3 to p inclusive: p = 23 sums 21 digits, and p below 3 sums the empty
    // text.
    return modFunc::GetHexSum8(Mid(reply, 3, p >= 3 ? p - 2 : 0));
}

int64_t GrowDataSize(int64_t dataSize, const std::string& reply) {
    // A dataSize of 92 and a 25-character reply give 92 + 12.5 - 10 = 94.5, which is stored as 94.
    return HalfEven(static_cast<double>(dataSize) + reply.size() / 2.0 - 10);
}

bool BreakDataIntoBlocks(LegacyParse& parse, const clsReportStatus& status, int32_t deviceType,
                         std::vector<std::string>& blocks, const char* procedure) {
    blocks.clear();
    // line names the stage in the error report of any caught exception.
    int line = 0;
    try {
        line = 10;
        if (parse.startCount == 0 || parse.stopCount == 0 || parse.dataSize == 0) {
            platform::MsgBox("ERROR 1201: Invalid data size, Start Time Index value or Stop Time Index value.",
                             platform::vbCritical, "Error");
            return false;
        }
        line = 20;
        if (parse.startCount != parse.stopCount) {
            platform::MsgBox("ERROR 1202: Start Time Index value is not equal to Stop Time Index value.",
                             platform::vbCritical, "Error");
            return false;
        }
        line = 30;
        // A count the device stated but whose list never arrived whole.
        if (parse.starts.empty() || parse.stops.size() < parse.starts.size())
            throw VbError(vbErrSubscript, "Subscript out of range (the start or stop list is shorter than its count)");
        // A reference epoch of 0 falls back to 0.0333 so that the division below stays defined.
        const double g = status.ReferenceEpoch == 0 ? 0.0333 : static_cast<double>(status.ReferenceEpoch);
        const int64_t b = LegacyBytesPerEpoch(deviceType, status.ModeWord ? *status.ModeWord : clsModeWord());
        line = 40;
        std::vector<std::string> cut;
        cut.reserve(parse.starts.size());
        size_t p = 0;  // 0-based digit in the data part
        int64_t used = 0;
        for (size_t i = 0; i < parse.starts.size(); ++i) {
            if (deviceType == 2) platform::DoEvents();
            const int64_t start = modFunc::HexToLong(parse.starts[i]);
            const int64_t stop = modFunc::HexToLong(parse.stops[i]);
            // Epochs are the span divided by the epoch length, truncated: start 0, stop 3600 and
            // epoch 60 give 60 epochs, which at 4 bytes each is 240 bytes or 480 digits.
            const int64_t epochs = static_cast<int64_t>(std::trunc(static_cast<double>(stop - start) / g));
            const int64_t bytes = epochs * b;
            if (bytes < 0)
                throw VbError(vbErrInvalidCall, "Invalid procedure call or argument (recording " + std::to_string(i) +
                                                    " stops before it starts)");
            // dataSize never shrinks; it only rises to the bytes the recordings claim.
            if (used + bytes > parse.dataSize) parse.dataSize = used + bytes;
            const uint64_t digits = static_cast<uint64_t>(bytes) * 2;
            // Each block continues where the last one ended, clipped at the data's end, so
            // recordings past it get short or empty blocks.
            cut.push_back(p < parse.data.size() ? parse.data.substr(p, static_cast<size_t>(
                                                                           std::min<uint64_t>(digits, parse.data.size() - p)))
                                                : std::string());
            p = static_cast<size_t>(std::min<uint64_t>(p + digits, parse.data.size()));
            used += bytes;
        }
        // Blocks are handed over only after every recording was cut; any throw leaves the vector
        // empty.
        blocks.swap(cut);
        return true;
    } catch (const VbError& e) {
        platform::MsgBox(ErrorReport(e, procedure, "Form frmDeviceCommunication", line));
    } catch (const std::exception& e) {
        platform::MsgBox(ErrorReport(ToVbError(e), procedure, "Form frmDeviceCommunication", line));
    }
    blocks.clear();
    return false;
}

}  // namespace exchange
