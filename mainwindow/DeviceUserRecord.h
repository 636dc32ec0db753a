#pragma once
// The device user record: the copy of its wearer's data a heart-rate monitor keeps
// (name, race, gender, emergency contact, weight, height, birth date), rebuilt from the
// main window's user fields and written with command "67". No widgets.
#include <QDate>
#include <optional>
#include <string>

#include "mainwindow/LinkMachine.h"

class clsReportStatus;
struct ReleaseTriple;

namespace mainwindow {

// The user fields as the main window shows them (texts in the code page).
struct DeviceUserFields {
    std::string firstName, lastName;
    std::string dateOfBirth;  // the locale's short date form
    std::string weight, height;
    bool metric = false;      // cmbUnitMeasurement shows "Metric"
    bool male = false, female = false;
    std::string emergencyContact;
    int raceIndex = 0;        // raceBox: 0 the empty entry, 1 to 6 the races
};

// SendBioData's test: a firmware that keeps the record (release above 2, second number
// above 0), a birth date given, and the device holding this very user (subject name and
// birth date).
bool DeviceHoldsUser(const ReleaseTriple& release, const clsReportStatus& status, const DeviceUserFields& fields);

// UpdateBioMetricData: the 51-byte record as 102 hex digits, or nothing when a field
// does not pass (height 1 to 300 and at most 255 whole inches, a weight above 0 and at
// most 65535 whole pounds, a name of at most 32 characters, a gender, ten digits of
// emergency contact, a race, a birth date not after today).
std::optional<std::string> BuildDeviceUserRecord(const DeviceUserFields& fields, const QDate& today);

// The "67" exchange: "67", its echo, the record, its echo. Silent; a missing echo ends
// it after its time-out with the port closed.
constexpr uint32_t kUserDataReplyTimeoutMs = 2000;
constexpr uint32_t kUserDataRecordTimeoutMs = 6000;

class UserDataExchange : public LinkMachine {
public:
    UserDataExchange(UARTComm& link, std::string record) : LinkMachine(link), record_(std::move(record)) {}
    exchange::StepOutcome Tick() override;

private:
    std::string record_;
};

}  // namespace mainwindow
