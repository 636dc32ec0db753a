#pragma once
// The program log: one text file beside the program, "<program>.log", rotated to
// "<program>.old.log" when it grows past 1000000 bytes.
#include <string>

namespace modFunc {

// Appends one entry: the local date and time in the locale's general date form, a TAB,
// the text, CR LF. Never reports a failure: an entry that cannot be written is lost.
// A path quoted in the text (platform::QuotePath) is written as the file system's bytes.
void WriteLog(const std::string& text);
// Size of the file in bytes, or -1 when no file exists at the path. A failed test or
// measurement is reported ("... in procedure GetLogSize of Form modFunc", logged and
// shown) and gives 0.
long GetLogSize(const std::string& path);
// Path of the current log.
std::string LogFilePath();

// The three things a trapping procedure may do with its report.
enum ReportAction : int { kLog = 1, kShow = 2, kEnd = 4 };
// Builds nothing: takes the finished report text, logs and/or shows it (OK button,
// no icon, the application title) and, with kEnd, ends the program.
void HandleReport(const std::string& report, int actions);

}  // namespace modFunc
