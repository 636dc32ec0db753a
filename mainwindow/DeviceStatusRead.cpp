/*
 * Turns a status read into display values and new-user fields. The battery level becomes a
 * voltage, then a bar value in sixths of 100, then a percent text. The three release numbers
 * become a dotted version, and the device type picks the reset-count command and the release kind.
 * The subject name is matched against the user list, or split into last and first name when a new
 * user is built from the status, with weight and height converted when metric units are shown.
 */
#include "mainwindow/DeviceStatusRead.h"

#include <cmath>

#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "platform/Cp1252.h"
#include "platform/Locale.h"

namespace mainwindow {

// Worked example: level 2731 gives 2731 / 4096 x 6, about 4.0005 V.
double BatteryVoltage(int32_t batteryLevel) { return batteryLevel / 4096.0 * 6.0; }

float BatteryBarValue(double v, bool refresh) {
    // The bounds are tried from the top and the first one passed wins. At exactly 4.0 V a refresh
    // fails this test and falls to 500/6; a first read at 4.05 V also gets 500/6.
    if (refresh ? v > 4.0 : v >= 4.1) return 100.0f;
    // Example: 3.85 V fails 3.91 and passes 3.81, so it gets 400/6, about 66.67.
    if (v > 3.91) return static_cast<float>(500.0 / 6.0);
    if (v > 3.81) return static_cast<float>(400.0 / 6.0);
    if (v > 3.76) return 50.0f;
    if (v > 3.7) return static_cast<float>(200.0 / 6.0);
    if (v > 3.4) return static_cast<float>(100.0 / 6.0);
    return 0.0f;
}

std::string BatteryChargeText(float barValue) {
    // std::nearbyint under the default rounding mode rounds a half to the even number. So 66.67
    // gives "67", 16.67 gives "17" and 83.33 gives "83".
    return "Battery Charge  " + std::to_string(static_cast<long>(std::nearbyint(barValue))) + "%";
}

std::string FirmwareVersionText(int32_t r1, int32_t r2, int32_t r3) {
    auto two = [](int32_t n) {
        // Examples: 5 gives "005" and keeps "05"; 123 gives "00123" and keeps "23".
        const std::string s = "00" + std::to_string(n);
        return s.substr(s.size() - 2);
    };
    return two(r1) + "." + two(r2) + "." + two(r3);
}

std::string ResetCountCommand(int32_t deviceType) {
    return deviceType == 1 || deviceType == 3 || deviceType == 4 ? "90" : "94";
}

int32_t ResetCountFromReply(const std::string& replyHex) {
    if (replyHex.empty()) return 0;
    // Only the last four hex digits are parsed. "0012AB" parses "12AB"; a reply of four digits or
    // fewer is parsed whole.
    return modFunc::HexToLong(replyHex.size() <= 4 ? replyHex : replyHex.substr(replyHex.size() - 4));
}

int32_t FirmwareReleaseKind(int32_t deviceType) {
    // Types 3 and 4 swap: type 3 gives kind 4 and type 4 gives kind 3. Any unlisted type gives 0.
    switch (deviceType) {
    case 1: return 1;
    case 4: return 3;
    case 3: return 4;
    default: return 0;
    }
}

Association AssociateDevice(const std::string& subject, const std::vector<std::string>& entries) {
    Association a;
    // The "Not Initialized" marker is checked first, anywhere in the subject, so it wins even when
    // a list entry equals the subject.
    if (subject.find("Not Initialized") != std::string::npos) {
        a.kind = AssociationKind::NotInitialized;
        return a;
    }
    // The comparison is exact and case-sensitive. With duplicate entries the first match wins;
    // with no match, kind stays NotFound and index stays -1.
    for (size_t i = 0; i < entries.size(); ++i) {
        if (entries[i] == subject) {
            a.kind = AssociationKind::Found;
            a.index = static_cast<int>(i);
            return a;
        }
    }
    return a;
}

SubjectNames SplitDeviceSubject(const std::string& subject) {
    auto trim = [](const std::string& s) {
        const size_t first = s.find_first_not_of(' ');
        if (first == std::string::npos) return std::string();
        // Only spaces are trimmed, not tabs.
        return s.substr(first, s.find_last_not_of(' ') - first + 1);
    };
    SubjectNames n;
    const size_t comma = subject.find(',');
    if (comma == std::string::npos) {
        n.last = trim(subject);
        return n;
    }
    n.last = subject.substr(0, comma);
    // With a comma, the last name is the text before it, untrimmed, and the first name starts two
    // characters after the comma. "Smith, Ann" gives "Smith" and "Ann"; "Smith," gives an empty
    // first name because comma + 2 exceeds the size.
    n.first = comma + 2 <= subject.size() ? subject.substr(comma + 2) : std::string();
    return n;
}

NewUserFromDevice NewUserFromStatus(const clsReportStatus& status, const std::string& subject, bool metric) {
    NewUserFromDevice u;
    u.male = status.SubjectGender == 1;
    SubjectNames names = SplitDeviceSubject(subject);
    u.lastName = names.last;
    u.firstName = names.first;
    u.emergencyContact = status.SubjectICE;
    // Adds one to skip the empty first entry of the race box, the reverse of
    // BuildDeviceUserRecord's minus one.
    u.raceIndex = status.SubjectRace + 1;
    if (metric) {
        const QLocale loc = platform::CurrentLocale();
        // Converts with 0.45359237 kg per pound and 2.54 cm per inch, to one decimal with the
        // locale's separator. Example: 150 lb gives 68.0 and 70 in gives 177.8.
        u.weight = platform::ToCp1252(loc.toString(status.SubjectMass * 0.45359237, 'f', 1));
        u.height = platform::ToCp1252(loc.toString(status.strideLength * 2.54, 'f', 1));
    } else {
        u.weight = std::to_string(status.SubjectMass);
        u.height = std::to_string(status.strideLength);
    }
    // userHeight stays in inches whatever units are shown.
    u.userHeight = status.strideLength;
    u.dateOfBirth = QDate(status.SubjectBirthYear, status.SubjectBirthMonth, status.SubjectBirthDay);
    return u;
}

}  // namespace mainwindow
