#pragma once
// The status read's pieces without widgets: the battery charge table, the firmware text,
// the reset count's command and reply, the firmware kind of a device type, and the
// rules that tie a monitor to a user of the account.
#include <QDate>
#include <cstdint>
#include <string>
#include <vector>

class clsReportStatus;

namespace mainwindow {

// V = level / 4096 x 6.
double BatteryVoltage(int32_t batteryLevel);
// The bar value of the table; the 70-second refresh takes 100 for any V above 4.0, the
// first read only from 4.1.
float BatteryBarValue(double volts, bool refresh);
// "Battery Charge  " and the bar value as the nearest whole number, "%".
std::string BatteryChargeText(float barValue);
// "01.02.15": each number's last two digits of "00" followed by it.
std::string FirmwareVersionText(int32_t r1, int32_t r2, int32_t r3);
// "90" for device types 1, 3 and 4, "94" for the others.
std::string ResetCountCommand(int32_t deviceType);
// The number in the reply's last four hex digits (the whole reply when shorter; 0 empty).
int32_t ResetCountFromReply(const std::string& replyHex);
// The kind LatestRelease compares for a device type.
int32_t FirmwareReleaseKind(int32_t deviceType);

// Association of the device's subject with the entries of the user list.
enum class AssociationKind { NotInitialized, Found, NotFound };
struct Association {
    AssociationKind kind = AssociationKind::NotFound;
    int index = -1;  // Found: the first entry equal to the subject
};
Association AssociateDevice(const std::string& deviceSubject, const std::vector<std::string>& entries);

// Last and first name of a subject "Last, First". A subject without "," is the last
// name alone.
struct SubjectNames {
    std::string last, first;
};
SubjectNames SplitDeviceSubject(const std::string& deviceSubject);

// The fields of a new user made from what the monitor holds.
struct NewUserFromDevice {
    bool male = false;
    std::string lastName, firstName;
    std::string emergencyContact;  // unformatted; the box's own formatting follows
    int raceIndex = 0;             // raceBox index
    std::string weight, height;    // in the units shown
    double userHeight = 0;         // inches
    QDate dateOfBirth;
};
NewUserFromDevice NewUserFromStatus(const clsReportStatus& status, const std::string& deviceSubject, bool metric);

}  // namespace mainwindow
