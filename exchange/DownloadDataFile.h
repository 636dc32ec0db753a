#pragma once
// The data file of a bulk download: the working recording "files/temp.dat" of the program
// folder, a header of ten lines (eleven for the heart-rate family) and then one line per
// epoch record holding every recorded channel, each value right-aligned in 8 characters.
// Written whole or not at all: a failed write leaves the earlier file as it was, and the
// caller learns of it, so that nothing is uploaded from a file that is not complete.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

class clsReportStatus;

namespace exchange {

struct DataFileWrite {
    bool written = false;
    std::string path;     // the file's full path
    std::string message;  // why it was not written, for the user (error icon, title "Error")
};

// Line 1 for a device type; empty for types without a title (0, 5).
std::string DownloadFileTitle(int32_t deviceType, const clsReportStatus& status);
// The battery voltage of line 9: the reading / 4096 x 3 (types 1, 3, 4) or x 6 (other
// types), to two decimals (a half away from zero), trailing zeros dropped, with the
// locale's decimal separator.
std::string BatteryVoltageText(int32_t deviceType, int32_t batteryLevel);
// The hex digits of the download trailer that no data line holds: 8 for type 2, else 20.
size_t TrailerDigits(int32_t deviceType);
// Writes the data lines of `data` (records of `values` values, the last one a single
// byte when `inclinometer`) into `out`, CR LF after each: every record that starts
// before the trailer, a last record cut short taking its digits from the trailer. Yields
// to the user interface every 1024 records. With `drain`, `out` is handed to it (and then
// emptied) whenever it holds 64 KB or more and at the end, so that a month's recording is
// never held whole as text.
void AppendDataLines(std::string_view data, size_t trailerDigits, int values, bool inclinometer, std::string& out,
                     const std::function<void(std::string&)>& drain = {});

// Writes the file for the completed download `sData` (hex text, data then trailer) with
// the exchange's status record, gDeviceType, gDataMode and the heart-rate family's first
// start. Sets the main window's strDownloadedFileName to the path when the file is
// written, and clears it when not. Reading the serial number closes the main window's
// serial port.
DataFileWrite SaveToDatFile(const std::string& sData, const clsReportStatus& status, int32_t firstStart);

}  // namespace exchange
