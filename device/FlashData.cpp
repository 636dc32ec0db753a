/*
 * Loads a firmware text file into cFlashData as its non-empty lines, then checks and reads those
 * lines for flashing. LoadDataToMemory fills lines_ and sets loaded_. GetLineByIndex and the
 * modFlashFunc checks read lines_, and FindNextAddressLine walks them through the shared
 * gFlashData, gFlashLineIndex and gFlashLineCount. GetHexByteCount and GetHexSum6 turn a section's
 * hex text into fixed-width count and sum fields. error_ keeps the last failure of a load or line
 * request and is cleared only by the next load.
 */
#include "device/FlashData.h"

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "common/HexCodec.h"
#include "device/DeviceState.h"

namespace {

// A larger file is refused as kCannotOpen before anything is read, so the whole-file buffer built
// by LoadDataToMemory stays bounded to 64 MiB.
constexpr std::uintmax_t kMaxFileBytes = 64u << 20;  // far above any monitor's flash

// Only the space: the flashing trims the address and strips the section data of
// spaces alone, so a tab would reach the device as part of the address or the data.
bool IsBlank(char c) { return c == ' '; }

// An empty string counts as blank too. Because only the space is blank, a line holding a tab is
// not skipped and is judged as an address, end or data line.
bool IsBlankLine(const std::string& s) {
    for (char c : s)
        if (!IsBlank(c)) return false;
    return true;
}

// Formats in upper case with zeros on the left, then keeps only the last digits characters, so a
// wider value loses its high digits: HexOf(0x12345, 4) gives "2345".
std::string HexOf(unsigned long long v, int digits) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%0*llX", digits, v);
    std::string s(buf);
    return s.substr(s.size() - static_cast<size_t>(digits));
}

}  // namespace

bool cFlashData::LoadDataToMemory(const std::string& path) {
    // Unloading first means a failed load leaves nothing held and Loaded() false.
    UnloadDataFromMemory();
    error_ = kNone;
    if (path.empty()) {
        error_ = kNoFileName;
        return false;
    }
    std::error_code ec;
    // The error_code overloads report failure through ec instead of throwing; a directory or a
    // missing path both end as kFileMissing.
    if (!std::filesystem::is_regular_file(path, ec)) {
        error_ = kFileMissing;
        return false;
    }
    std::uintmax_t size = std::filesystem::file_size(path, ec);
    std::ifstream in(path, std::ios::binary);
    if (ec || !in || size > kMaxFileBytes) {
        error_ = kCannotOpen;
        return false;
    }
    if (size == 0) {
        error_ = kEmptyFile;
        return false;
    }
    std::string text(static_cast<size_t>(size), '\0');
    in.read(text.data(), static_cast<std::streamsize>(size));
    // Shrinks the buffer if fewer bytes arrive than file_size reported.
    text.resize(static_cast<size_t>(in.gcount()));
    size_t start = 0;
    // Splits only at CR LF, so a lone LF stays inside a line. Empty pieces are dropped, which
    // makes line indices count non-empty lines only: "@F000\r\n\r\nq\r\n" gives the two lines
    // "@F000" and "q".
    for (;;) {
        size_t end = text.find("\r\n", start);
        std::string piece = text.substr(start, end == std::string::npos ? std::string::npos : end - start);
        if (!piece.empty()) lines_.push_back(std::move(piece));
        if (end == std::string::npos) break;
        start = end + 2;
    }
    // A file holding nothing but CR LF pairs ends here as kNoLine.
    if (lines_.empty()) {
        error_ = kNoLine;
        return false;
    }
    loaded_ = true;
    return true;
}

void cFlashData::UnloadDataFromMemory() {
    // Does nothing when nothing is loaded; error_ is left as it was.
    if (!loaded_) return;
    lines_.clear();
    loaded_ = false;
}

std::string cFlashData::GetLineByIndex(int32_t index) {
    if (!loaded_) return "";
    // Out of range sets kIndexOutside but keeps the lines; when nothing is loaded, "" comes back
    // with error_ untouched.
    if (index < 0 || index >= CountLines()) {
        error_ = kIndexOutside;
        return "";
    }
    return lines_[static_cast<size_t>(index)];
}

namespace modFlashFunc {

// Walks the lines in order, tracking whether a section is open and how many bytes it holds, and
// returns the first problem met. Blank lines are skipped anywhere, and nothing after the first
// valid end line is looked at.
std::string FirmwareFileProblem(const cFlashData& data) {
    const auto& lines = data.Lines();
    const int32_t count = data.CountLines();
    if (count == 0) return "no line is loaded";
    bool inSection = false, ended = false;
    long sectionBytes = 0;
    // Positions count from 1 among the loaded lines, which differ from file line numbers whenever
    // empty lines were dropped.
    auto where = [](int32_t i) { return " (line " + std::to_string(i + 1) + " of the loaded lines)"; };
    // Judges the section that the address or end line at i closes, so the problem is reported at
    // that closing line.
    auto closeSection = [&](int32_t i) -> std::string {
        if (!inSection) return "";
        if (sectionBytes == 0) return "a section without data" + where(i);
        if (sectionBytes >= 65536) return "a section of 65536 bytes or more" + where(i);
        return "";
    };
    for (int32_t i = 0; i < count; ++i) {
        const std::string& line = lines[static_cast<size_t>(i)];
        if (IsBlankLine(line)) continue;
        // After "@", spaces on both sides are trimmed and 2, 4, 6 or 8 hex digits must remain: "@
        // F000 " passes with 4 digits, "@F00" fails with 3.
        if (line[0] == '@') {
            if (auto p = closeSection(i); !p.empty()) return p;
            size_t b = 1;
            while (b < line.size() && IsBlank(line[b])) ++b;
            size_t e = line.size();
            while (e > b && IsBlank(line[e - 1])) --e;
            size_t digits = e - b;
            if (digits == 0 || digits % 2 != 0 || digits > 8) return "an address that is not whole bytes of hex" + where(i);
            for (size_t k = b; k < e; ++k)
                if (modFunc::HexDigitValue(line[k]) < 0) return "an address that is not hex" + where(i);
            inSection = true;
            sectionBytes = 0;
            continue;
        }
        // Only a lower-case "q" opens an end line; anything else falls through to the data-line
        // check.
        if (line[0] == 'q') {
            if (!IsBlankLine(line.substr(1))) return "an end line with more than \"q\"" + where(i);
            if (!inSection) return "no address line before the end line" + where(i);
            if (auto p = closeSection(i); !p.empty()) return p;
            inSection = false;
            ended = true;
            break;
        }
        // Each byte is two hex digits followed by a space or the line's end: "0A 1B" adds 2 bytes,
        // while "0A1B" and "0A 1" both fail.
        if (!inSection) return "data before the first address line" + where(i);
        size_t k = 0;
        while (k < line.size()) {
            if (IsBlank(line[k])) {
                ++k;
                continue;
            }
            if (k + 1 >= line.size() || modFunc::HexDigitValue(line[k]) < 0 || modFunc::HexDigitValue(line[k + 1]) < 0 ||
                (k + 2 < line.size() && !IsBlank(line[k + 2])))
                return "a data line that is not pairs of hex digits" + where(i);
            ++sectionBytes;
            k += 2;
        }
        // Checked after each data line as well, so an oversized section is reported at the line
        // that crosses the limit, not at the next address.
        if (sectionBytes >= 65536) return "a section of 65536 bytes or more" + where(i);
    }
    // Reached when the loop ran out without a "q", even if every section was well-formed.
    if (!ended) return "no end line \"q\"";
    return "";
}

bool IsFirmwareFileValid(const cFlashData& data) { return FirmwareFileProblem(data).empty(); }

std::string FirmwareFileAfterEnd(const cFlashData& data) {
    const auto& lines = data.Lines();
    size_t i = 0;
    while (i < lines.size() && !(!lines[i].empty() && lines[i][0] == 'q')) ++i;
    int32_t after = 0, first = 0;
    for (size_t k = i + 1; k < lines.size(); ++k) {
        if (IsBlankLine(lines[k])) continue;
        // first is the 1-based index of the first non-blank line after "q": for the lines "q", "
        // ", "@1000", "00" the count is 2 and first is 3.
        if (after++ == 0) first = static_cast<int32_t>(k) + 1;
    }
    if (after == 0) return "";
    return std::to_string(after) + (after == 1 ? " line" : " lines") + " after the end line \"q\" (from line " +
           std::to_string(first) + " of the loaded lines)";
}

}  // namespace modFlashFunc

namespace modFunc {

// Starts at gFlashLineIndex itself, so an index already on an address line stays put; a negative
// index starts at 0. Indices past the loaded lines read as "" and are skipped.
void FindNextAddressLine() {
    if (!gFlashData) return;
    for (int32_t i = gFlashLineIndex < 0 ? 0 : gFlashLineIndex; i < gFlashLineCount; ++i) {
        std::string line = gFlashData->GetLineByIndex(i);
        if (!line.empty() && line[0] == '@') {
            gFlashLineIndex = i;
            return;
        }
    }
}

std::string GetHexByteCount(const std::string& hex) {
    // nearbyint in the default rounding mode gives 5 digits 2 bytes and 7 digits 4. The 16-bit
    // mask turns 65536 bytes into "0000".
    auto bytes = static_cast<unsigned long long>(std::nearbyint(static_cast<double>(hex.size()) / 2.0));
    return HexOf(bytes & 0xFFFF, 4);
}

std::string GetHexSum6(const std::string& hex) {
    unsigned long long sum = 0;
    // A non-hex digit ends its pair early, keeping the digits before it: "1G" adds 1, "G1" adds 0.
    // "FF01" sums 0xFF + 0x01 to "000100".
    for (size_t i = 0; i < hex.size(); i += 2) {
        int value = 0;
        for (size_t k = i; k < i + 2 && k < hex.size(); ++k) {
            int d = modFunc::HexDigitValue(hex[k]);
            if (d < 0) break;
            value = value * 16 + d;
        }
        sum += static_cast<unsigned long long>(value);
    }
    return HexOf(sum & 0xFFFFFF, 6);
}

}  // namespace modFunc
