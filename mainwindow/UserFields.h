#pragma once
// The user fields' rules without the window: what the field check says, how typed text
// is cleaned and normalised, the unit arithmetic and the body measures sent with a user.
// Numbers and dates are read and written in the locale in force (platform/Locale.h).
#include <QDate>
#include <optional>
#include <string>

namespace userfields {

// Conversion factors.
constexpr double kPoundsPerKilogram = 2.20462262;
constexpr double kKilogramsPerPound = 0.45359237;
constexpr double kInchesPerCentimetre = 0.393700787;
constexpr double kCentimetresPerInch = 2.54;

// What the field check reads from the window.
struct Fields {
    std::string firstName, lastName;
    std::string race;  // text of the race entry ("" for the empty one)
    std::string dateOfBirth;
    bool male = false, female = false;
    std::string weight, height;  // as shown, in the units shown
    std::string emergencyContact;
    bool hipaa = false;  // patient-ID mode: the names go into the patient-ID file
};

// The list of problems, each "\r\n" + message, in the order of the checks; empty when none.
std::string ValidateUserInfo(const Fields& f, const QDate& today);
// The heading of the refusal; the list follows it.
inline constexpr const char* kFixHeading = "Please fix the following before saving the user: ";

// The text without the 31 ASCII punctuation characters other than the comma.
std::string ReplaceIllegalCharacters(const std::string& text);
// True when a name would split a record of the patient-ID file or the web report's list.
bool BreaksPatientList(const std::string& name);
// The decimal digits of the text, in order.
std::string DigitsOf(const std::string& text);
// The digits with "-" after the 3rd and the 6th.
std::string FormatEmergencyContact(const std::string& text);
// "5551234567" as 555-123-4567 (fewer or more digits: as FormatEmergencyContact).
inline std::string ShowEmergencyContact(const std::string& digits) { return FormatEmergencyContact(digits); }

// A number typed in the locale's form (blanks around it allowed); nothing when it is none.
std::optional<double> ReadNumber(const std::string& text);
// The number with `decimals` decimals in the locale's form, halves away from zero.
std::string FormatNumber(double value, int decimals);
// A date typed in the locale's short form; invalid when it is none.
QDate ReadDate(const std::string& text);

// The birth-date box when it is left: a date before today stays, one of today or later
// goes back 100 years; written in the locale's short form. Nothing for a non-date.
std::optional<std::string> NormaliseBirthDate(const std::string& text, const QDate& today);

// The unit switch: the boxes' new texts when both hold numbers, else nothing (the
// numbers stay as typed). toMetric true: pounds and inches to kilograms and centimetres.
struct Measures {
    std::string weight, height;
};
std::optional<Measures> SwitchUnits(const std::string& weight, const std::string& height, bool toMetric);

// What a save sends: pounds with one decimal and whole inches, whatever the boxes show.
struct BodyMeasures {
    double pounds = 0;
    int inches = 0;
    double bmi = 0;  // one decimal, ties to the even digit
    double bmr = 0;  // unrounded
};
// Raises VbError 13 when the weight or height is not a number, 11 for 0 inches.
BodyMeasures ComputeBodyMeasures(const std::string& weight, const std::string& height, bool metric, bool male,
                                 int age);

}  // namespace userfields
