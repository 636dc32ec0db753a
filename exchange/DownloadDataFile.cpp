/*
 * Builds the data file of a completed bulk download and the text pieces it is made of.
 * SaveToDatFile opens an atomic file, writes the title and header lines from the status record and
 * the run state, then streams the data lines that AppendDataLines makes from the hex text, handing
 * them to the file in chunks, and commits only at the end. Any exception abandons the file, so the
 * earlier file stays as it was. The main window's downloaded file name is cleared first and set
 * again only once the commit has been reached.
 */
#include "exchange/DownloadDataFile.h"

#include <charconv>
#include <cstring>
#include <filesystem>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/VbDate.h"
#include "device/AtomicFile.h"
#include "device/CP210x.h"
#include "device/DataFile.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "runstate/MainState.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace exchange {

namespace {

std::string Two(int v) { return v < 10 ? "0" + std::to_string(v) : std::to_string(v); }

std::string ClockText(const VbDate& t) { return Two(t.Hour()) + ":" + Two(t.Minute()) + ":" + Two(t.Second()); }

std::string ShortDate(const QDate& date) {
    // When no short date format is set, the platform's own pattern is used; either way it is
    // turned into a Qt pattern before formatting.
    const std::string& pattern = gShortDateFormat.empty() ? platform::ShortDatePattern() : gShortDateFormat;
    return date.toString(platform::WindowsToQtPattern(pattern)).toStdString();
}

std::string VersionText(int32_t a, int32_t b, int32_t c) {
    return std::to_string(a) + "." + std::to_string(b) + "." + std::to_string(c);
}

void SetDownloadedFileName(const std::string& path) {
    // With no main window the name is not stored anywhere.
    if (MainWindowPort* main = MainWindow()) main->strDownloadedFileName = path;
}

}  // namespace

std::string DownloadFileTitle(int32_t deviceType, const clsReportStatus& rs) {
    const std::string versions = kBulkTitleMark +
                                 VersionText(MOVANTA_VERSION_MAJOR, MOVANTA_VERSION_MINOR, MOVANTA_VERSION_PATCH) +
                                 " Firmware v" + VersionText(rs.ReleaseNumber, rs.ReleaseNumber2, rs.ReleaseNumber3) +
                                 " -----------";
    switch (deviceType) {
        case 1: return "------------ Data File Created By Borvane ZQ5P" + versions;
        case 2: return "------------ Data File Created By Movanta" + versions;
        case 3: return "------------ Data File Created By Borvane Dozemark Monitor" + versions;
        case 4: return "------------ Data File Created By Borvane ZQ7W" + versions;
        default: return "";
    }
}

std::string BatteryVoltageText(int32_t deviceType, int32_t batteryLevel) {
    const long long factor = (deviceType == 1 || deviceType == 3 || deviceType == 4) ? 3 : 6;
    // Hundredths of a volt, exactly: level x factor x 100 / 4096, a half away from zero.
    const long long scaled = static_cast<long long>(batteryLevel) * factor * 100;
    // Adding 2048 (half of 4096) before the integer division rounds a half away from zero. For
    // example, level 2048 on type 1 gives 614400, then (614400 + 2048) / 4096 = 150 hundredths, so
    // the text is "1.5"; level 1000 on type 2 gives 146 hundredths, "1.46".
    const long long magnitude = ((scaled < 0 ? -scaled : scaled) + 2048) / 4096;
    // The sign is written only for a nonzero result, so a tiny negative reading gives "0" and not
    // "-0".
    std::string text = (scaled < 0 && magnitude != 0 ? "-" : "") + std::to_string(magnitude / 100);
    long long cents = magnitude % 100;
    if (cents != 0) {
        // Cents below ten keep their leading zero (5 gives ".05"), and a trailing zero is dropped
        // (50 gives ".5").
        text += "." + std::string(cents < 10 ? "0" : "") + std::to_string(cents % 10 == 0 ? cents / 10 : cents);
    }
    return modFunc::WithLocaleSeparator(text);
}

size_t TrailerDigits(int32_t deviceType) { return deviceType == 2 ? 8 : 20; }

void AppendDataLines(std::string_view data, size_t trailerDigits, int values, bool inclinometer, std::string& out,
                     const std::function<void(std::string&)>& drain) {
    // Nothing is appended when there are no values or the data holds no more than the trailer.
    if (values < 1 || data.size() <= trailerDigits) return;
    constexpr size_t kDrainBytes = 64 * 1024;
    const size_t width = static_cast<size_t>(RecordDigits(values, inclinometer));
    const size_t end = data.size() - trailerDigits;  // records start before the trailer
    const size_t lineBytes = static_cast<size_t>(DataLineBytes(values));
    // With a drain, `out` never grows much past one chunk and one line, so only that much is
    // reserved; without one, room is made for every record.
    out.reserve(out.size() + (drain ? kDrainBytes + lineBytes : (end / width + 1) * lineBytes));
    constexpr size_t kField = kDataFieldChars;
    // A line is put together whole and appended once: a 30-day recording has tens of
    // thousands of them. A value wider than its field widens its line, as before.
    constexpr size_t kWidest = 11;  // "-2147483648"
    // The buffer holds sixteen fields of the widest value, each with a spare character, plus CR
    // LF.
    char line[16 * (kWidest + 1) + 2];
    size_t record = 0;
    // A record that starts before `end` is written even if it runs into the trailer.
    for (size_t p = 0; p < end; p += width, ++record) {
        if (record % 1024 == 1023) platform::DoEvents();
        size_t n = 0;
        for (int k = 0; k < values; ++k) {
            // When the next widest field might not fit, the part of the line built so far is
            // appended first. This lets records with more than sixteen values still be written.
            if (n > sizeof line - 2 - kWidest - 1) {
                out.append(line, n);
                n = 0;
            }
            const size_t at = p + 4 * static_cast<size_t>(k);
            const size_t digits = (inclinometer && k == values - 1) ? 2 : 4;
            // A field that starts past the end of the data reads as 0.
            const int32_t v = at < data.size() ? modFunc::HexFieldToLong(data.substr(at, digits)) : 0;
            char text[kWidest + 1];
            const size_t len = static_cast<size_t>(std::to_chars(text, text + sizeof text, v).ptr - text);
            // Values shorter than the field are padded on the left; a longer value is copied
            // without padding.
            if (len < kField) {
                std::memset(line + n, ' ', kField - len);
                n += kField - len;
            }
            std::memcpy(line + n, text, len);
            n += len;
        }
        line[n++] = '\r';
        line[n++] = '\n';
        out.append(line, n);
        // Handing a chunk to the drain once it reaches 64 KB keeps a long recording from being
        // held whole in memory.
        if (drain && out.size() >= kDrainBytes) {
            drain(out);
            out.clear();
        }
    }
    // Whatever is left after the last record goes to the drain too, so `out` ends empty when a
    // drain is given.
    if (drain && !out.empty()) {
        drain(out);
        out.clear();
    }
}

DataFileWrite SaveToDatFile(const std::string& sData, const clsReportStatus& rs, int32_t firstStart) {
    DataFileWrite result;
    result.path = platform::ProgramFilesFolder() + "/temp.dat";
    // The name is cleared before anything is written, so a failed write leaves no stale name
    // behind.
    SetDownloadedFileName("");

    AtomicTextFile file(result.path);
    if (!file.Open()) {
        result.message = "ERROR 4202: Error opening file: " + platform::QuotePath(result.path);
        return result;
    }
    try {
        const std::string title = DownloadFileTitle(gDeviceType, rs);
        // An empty title is skipped, which gives types without a title one header line fewer.
        if (!title.empty()) file.PrintLine(title);
        file.PrintLine("Serial Number: " + modFunc::ReadDeviceSerial());
        file.PrintLine("Start Time " + ClockText(rs.startTime));
        file.PrintLine("Start Date " + ShortDate(rs.StartDate.Date()));
        file.PrintLine("Epoch Period (hh:mm:ss) " + modFunc::SecondsToHMS(rs.ReferenceEpoch));
        const VbDate now = VbDate::Now();
        file.PrintLine("Download Time " + ClockText(now));
        file.PrintLine("Download Date " + ShortDate(now.Date()));
        file.PrintLine("Current Memory Address: " + modFunc::SingleText(rs.AddressPointer));
        file.PrintLine("Current Battery Voltage: " + BatteryVoltageText(gDeviceType, rs.BatteryLevel) +
                       "     Mode = " + std::to_string(gDataMode));
        // Only type 2 writes the first start time line, the hand-shake's result.
        if (gDeviceType == 2) file.PrintLine("First Start Time: " + std::to_string(firstStart));
        file.PrintLine(std::string(50, '-'));
        platform::DoEvents();

        std::string lines;
        AppendDataLines(sData, TrailerDigits(gDeviceType), RecordValueCount(gDataMode, gDeviceType),
                        (gDataMode & kInclinometerLayoutBit) != 0, lines, [&](std::string& text) { file.Write(text); });
        file.Commit();
    } catch (const std::exception&) {
        file.Abandon();
        result.message = "ERROR 4203: Error writing file: " + platform::QuotePath(result.path);
        return result;
    }
    result.written = true;
    SetDownloadedFileName(result.path);
    return result;
}

}  // namespace exchange
