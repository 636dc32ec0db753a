#pragma once
// A firmware text file (TI-TXT layout) held in memory as its non-empty lines, and the
// questions the flashing asks of it.
#include <cstdint>
#include <string>
#include <vector>

class cFlashData {
public:
    // Error codes of the last load or line request (GetError).
    enum Error : int32_t { kNone = 0, kCannotOpen = 1, kEmptyFile = 2, kNoLine = 3, kIndexOutside = 4,
                           kNoFileName = 5, kFileMissing = 6 };

    // Drops what is held, reads the file whole, splits it at CR LF and keeps every
    // non-empty piece unchanged; true when at least one was kept.
    bool LoadDataToMemory(const std::string& path);
    void UnloadDataFromMemory();
    int32_t CountLines() const { return static_cast<int32_t>(lines_.size()); }
    // Line n from 0; "" when nothing is loaded or n lies outside.
    std::string GetLineByIndex(int32_t index);
    int32_t GetError() const { return error_; }
    const std::vector<std::string>& Lines() const { return lines_; }
    bool Loaded() const { return loaded_; }

private:
    std::vector<std::string> lines_;
    bool loaded_ = false;
    int32_t error_ = kNone;
};

namespace modFlashFunc {
// A file can be flashed only when it is well-formed: every non-blank line is an address
// line ("@" and an address of whole bytes in hex), a data line (blank-separated pairs of
// hex digits) or the end line "q"; the first such line is an address, and every section
// holds from 1 to 65535 bytes (its count goes to the device in 2 bytes). The flashing
// ends at the first "q": what follows it is neither flashed nor checked.
bool IsFirmwareFileValid(const cFlashData& data);
// Why a file is not valid ("" when it is), for the log.
std::string FirmwareFileProblem(const cFlashData& data);
// What follows the first end line "q" and is not flashed, for the log ("" when only blank
// lines follow it or there is no "q").
std::string FirmwareFileAfterEnd(const cFlashData& data);
}  // namespace modFlashFunc

namespace modFunc {
// Moves gFlashLineIndex to the first line of gFlashData from gFlashLineIndex up to
// gFlashLineCount - 1 that starts with "@"; unchanged when there is none.
void FindNextAddressLine();
// Bytes the hex text spells (half its length, halves to even) as 4 hex digits.
std::string GetHexByteCount(const std::string& hex);
// Plain sum of the bytes (a lone last digit read alone), low 24 bits, 6 hex digits.
std::string GetHexSum6(const std::string& hex);
}  // namespace modFunc
