/*
 * Decides whether a monitor already holds the user the main window shows, and builds and sends
 * that user's record to the monitor. BuildDeviceUserRecord checks each field in turn and encodes
 * the fields as hex in a fixed order. UserDataExchange is driven by repeated Tick calls and keeps
 * its position in step_. It sends "67", waits for the echo, sends the record, then waits for the
 * same echo again.
 */
#include "mainwindow/DeviceUserRecord.h"

#include <charconv>
#include <cmath>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "common/Utils.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "platform/Locale.h"

namespace mainwindow {

using exchange::StepOutcome;
using exchange::StepState;

namespace {

std::string TrimBlanks(const std::string& s) {
    const size_t first = s.find_first_not_of(' ');
    // Trims spaces only; text made entirely of spaces becomes empty.
    if (first == std::string::npos) return "";
    return s.substr(first, s.find_last_not_of(' ') - first + 1);
}

std::string Without(std::string text, char c) {
    std::erase(text, c);
    return text;
}

// A box's number, checked as the window does: numeric once its full stops are removed.
std::optional<double> BoxNumber(const std::string& box) {
    // Full stops are removed only for the numeric test. The value itself is read from the
    // unchanged text.
    if (!IsNumericText(Without(box, '.'))) return std::nullopt;
    return NumericTextValue(box);
}

// A value formatted with one decimal, then taken to the nearest whole number (a half to
// the even one).
double OneDecimalWhole(double value) {
    char buf[64];
    // Rounding to one decimal first changes some results. For 3.46, the text is "3.5", which then
    // rounds to 4, while rounding 3.46 directly gives 3. A failed conversion leaves rounded as the
    // raw value.
    auto r = std::to_chars(buf, buf + sizeof buf, value, std::chars_format::fixed, 1);
    double rounded = value;
    std::from_chars(buf, r.ptr, rounded);
    return std::nearbyint(rounded);
}

}  // namespace

bool DeviceHoldsUser(const ReleaseTriple& release, const clsReportStatus& status, const DeviceUserFields& f) {
    // Both release numbers must pass: 3.0 fails on the second. An empty birth date never matches.
    if (!(release.R1 > 2 && release.R2 > 0) || f.dateOfBirth.empty()) return false;
    // The stored name is trimmed of spaces, then must equal "Last, First" exactly.
    if (TrimBlanks(status.SubjectName) != f.lastName + ", " + f.firstName) return false;
    const QDate birth = platform::ParseShortDate(f.dateOfBirth);
    return birth.isValid() && status.SubjectBirthMonth == birth.month() && status.SubjectBirthDay == birth.day() &&
           status.SubjectBirthYear == birth.year();
}

std::optional<std::string> BuildDeviceUserRecord(const DeviceUserFields& f, const QDate& today) {
    std::optional<double> height = BoxNumber(f.height);
    // The 1 to 300 bound applies to the height as typed, in the units shown, before any
    // conversion.
    if (!height || *height < 1 || *height > 300) return std::nullopt;
    std::optional<double> weight = BoxNumber(f.weight);
    // A weight that rounds to 0, such as 0.4, is refused.
    if (!weight || !(std::nearbyint(*weight) > 0)) return std::nullopt;
    const double pounds = f.metric ? OneDecimalWhole(*weight * 2.20462262) : std::nearbyint(*weight);
    // Example: 180 cm x 0.393700787 is 70.866, formatted "70.9", giving 71 inches.
    const double inches = f.metric ? OneDecimalWhole(*height * 0.393700787) : std::nearbyint(*height);
    // The fields hold two bytes of pounds and one byte of inches.
    if (pounds < 1 || pounds > 65535 || inches < 1 || inches > 255) return std::nullopt;

    std::string name = f.lastName + ", " + f.firstName;
    if (name.size() > 32) return std::nullopt;
    // The name is refused, not cut, when it exceeds 32 bytes. Otherwise it is padded with spaces
    // to exactly 32.
    name.resize(32, ' ');
    if (!f.male && !f.female) return std::nullopt;
    std::string digits;
    // Spaces and punctuation are dropped, and exactly ten digits must remain.
    for (char c : f.emergencyContact)
        if (c >= '0' && c <= '9') digits += c;
    if (digits.size() != 10) return std::nullopt;
    // Race entries 1 to 6 are sent as bytes 0 to 5.
    if (f.raceIndex < 1 || f.raceIndex > 6) return std::nullopt;
    const QDate birth = platform::ParseShortDate(f.dateOfBirth);
    // today is a parameter, so the later-than-today test is independent of the clock.
    if (!birth.isValid() || birth > today) return std::nullopt;

    // Order: 32 name bytes, race, gender (1 male), ten digit characters, pounds in four hex
    // digits, inches, month, day, then the year in four hex digits.
    return modFunc::StringToHex(name) + modFunc::ByteToHex(static_cast<uint8_t>(f.raceIndex - 1)) +
           modFunc::ByteToHex(f.male ? 1 : 0) + modFunc::StringToHex(digits) +
           modFunc::LongToHex4(static_cast<int32_t>(pounds)) + modFunc::ByteToHex(static_cast<uint8_t>(inches)) +
           modFunc::ByteToHex(static_cast<uint8_t>(birth.month())) +
           modFunc::ByteToHex(static_cast<uint8_t>(birth.day())) + modFunc::LongToHex4(birth.year());
}

// Each call does one step and returns. Restart precedes every wait, so each time-out counts from
// its own send.
StepOutcome UserDataExchange::Tick() {
    try {
        switch (step_) {
        case 1:
            Send("67");
            Restart();
            step_ = 2;
            return Running();
        case 2:
            // Only an exact "67" moves on. Any other reply keeps waiting until the time-out.
            if (Read() == "67") {
                step_ = 3;
                return Running();
            }
            // The command's echo gets kUserDataReplyTimeoutMs, 2000 ms.
            return Elapsed() > kUserDataReplyTimeoutMs ? Finish(StepState::Failed) : Running();
        case 3:
            Send(record_);
            Restart();
            step_ = 4;
            return Running();
        case 4:
            if (Read() == "67") return Finish(StepState::Succeeded);
            // The record's echo gets the longer kUserDataRecordTimeoutMs, 6000 ms.
            return Elapsed() > kUserDataRecordTimeoutMs ? Finish(StepState::Failed) : Running();
        default:
            // An unknown step returns a failed outcome directly, without calling Finish.
            return {StepState::Failed, ""};
        }
    } catch (const std::exception&) {
        // Any std::exception from sending or reading ends the exchange as failed through Finish.
        return Finish(StepState::Failed);
    }
}

}  // namespace mainwindow
