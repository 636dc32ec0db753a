#pragma once
// The printable sleep log: one landscape A4 page with the sleep-log form and the logo
// that lie in the program folder, under a header of the selected user's data as the main
// window shows it (saved or not) and the attached device's serial number. Written with
// the PDF writer, owner-only, into the private temporary folder (it carries personal
// data), then handed to the desktop's own viewer. No widgets here: the exchange window's
// button and the main window's button both run PrintSleepLog.
#include <string>
#include <vector>

class MainWindowPort;

namespace exchange {

// What the header prints, as the main window's fields show it.
struct SleepLogFields {
    std::string userList;  // the user list's text: last name, comma, blank, first name
    std::string firstName, lastName, dateOfBirth;
    bool male = false;
    std::string height, weight;
    bool metric = false;
    bool useHipaa = false;  // patient-ID mode: the patient ID is printed too
    std::string hipaaID;
    std::string serialNumber;  // the serial-number label's text, as it stands
};
SleepLogFields SleepLogFieldsOf(const MainWindowPort& main);

// One header item: where it is drawn on the unturned page (centimetres) and its text.
struct SleepLogItem {
    float x, y;
    std::string text;
    int line;  // the checkpoint that names it in an error report
};
std::vector<SleepLogItem> SleepLogItems(const SleepLogFields& fields);

// The one file every print rewrites: "sleeplogtemp.pdf" in the private temporary
// folder; empty when there is no such folder.
std::string SleepLogPath();

// Writes the sleep log to path with the pictures of programFolder. A picture that is
// missing or no bitmap is left off the page; its path is returned, so that the caller
// can say so once the document is written. A failure raises; `line` then names the
// step (20 the path ... 300 closing the document) and no file is left at path.
std::vector<std::string> WriteSleepLog(const std::string& path, const SleepLogFields& fields,
                                       const std::string& programFolder, int& line);

// The print: the fields of the main window (none: empty fields), the document, a word
// on each picture left off, then the viewer. Every failure is shown in a message box
// under the application title as the exchange window's procedure cmdSleepLog_Click.
void PrintSleepLog(const MainWindowPort* main);

}  // namespace exchange
