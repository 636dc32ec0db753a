/*
 * The user form's rules as pure functions, with no window. ValidateUserInfo gathers one CRLF-led
 * message per failed check. The other helpers clean typed names, extract and dash phone digits,
 * and read and write numbers and dates in the current locale, converting through CP1252.
 * SwitchUnits and ComputeBodyMeasures share ReadNumber. The measures work from pounds rounded to
 * one decimal and whole inches, whatever units the boxes show.
 */
#include "mainwindow/UserFields.h"

#include <cmath>
#include <string_view>

#include "common/Error.h"
#include "platform/Cp1252.h"
#include "platform/Locale.h"

namespace userfields {
namespace {

bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Each message is preceded by CRLF, so the list starts on a new line after kFixHeading.
void Add(std::string& list, const char* message) {
    list += "\r\n";
    list += message;
}

// Both bounds are inclusive and a non-number fails: "0" fails the weight check, "999" passes.
bool InRange(const std::string& text, double low, double high) {
    const auto v = ReadNumber(text);
    return v && *v >= low && *v <= high;
}

}  // namespace

// Every check runs, so all problems are reported at once, in check order.
std::string ValidateUserInfo(const Fields& f, const QDate& today) {
    std::string list;
    if (Blank(f.firstName)) Add(list, "Must have a first name");
    if (Blank(f.lastName)) Add(list, "Must have a last name");
    // The patient-ID file and the report's patient list separate fields by "," and
    // records by "|": a name holding either would corrupt both.
    if (f.hipaa && (BreaksPatientList(f.firstName) || BreaksPatientList(f.lastName)))
        Add(list, "A name must not contain a comma (,) or a vertical bar (|)");
    if (f.race.empty()) Add(list, "Must select a race");
    const QDate dob = ReadDate(f.dateOfBirth);
    // A blank or unparsable date gets one message; a valid date of today or later gets the other.
    if (!Blank(f.dateOfBirth) && dob.isValid()) {
        if (!(dob < today)) Add(list, "Date of birth must be in the past");
    } else {
        Add(list, "Must enter a valid date of birth");
    }
    if (!f.male && !f.female) Add(list, "Must select a gender");
    if (!InRange(f.weight, 1, 999)) Add(list, "Must enter a valid weight");
    if (!InRange(f.height, 1, 300)) Add(list, "Must enter a valid height");
    if (Blank(f.emergencyContact))
        Add(list, "Must enter an emergency contact number");
    else if (DigitsOf(f.emergencyContact).size() != 10)
        Add(list, "Must enter a 10 digit emergency contact number");
    return list;
}

// Removes the ASCII punctuation in four ranges, except the comma. Letters, digits, spaces, control
// characters and bytes above 0x7E stay, so "O'Brien-Smith" becomes "OBrienSmith".
std::string ReplaceIllegalCharacters(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        const bool punct = (c >= 0x21 && c <= 0x2F && c != 0x2C) || (c >= 0x3A && c <= 0x40) ||
                           (c >= 0x5B && c <= 0x60) || (c >= 0x7B && c <= 0x7E);
        if (!punct) out += ch;
    }
    return out;
}

bool BreaksPatientList(const std::string& name) { return name.find_first_of(",|") != std::string::npos; }

std::string DigitsOf(const std::string& text) {
    std::string d;
    for (char c : text)
        if (c >= '0' && c <= '9') d += c;
    return d;
}

// Dashes follow the digits at indexes 2 and 5: "5551234567" gives "555-123-4567", and "555" gives
// "555-".
std::string FormatEmergencyContact(const std::string& text) {
    const std::string d = DigitsOf(text);
    std::string out;
    for (size_t i = 0; i < d.size(); ++i) {
        out += d[i];
        if (i == 2 || i == 5) out += '-';
    }
    return out;
}

// The text is converted from CP1252 and trimmed, then read with the locale's decimal separator;
// NaN and infinity count as no number.
std::optional<double> ReadNumber(const std::string& text) {
    const QString t = platform::FromCp1252(text).trimmed();
    if (t.isEmpty()) return std::nullopt;
    bool ok = false;
    const double v = platform::CurrentLocale().toDouble(t, &ok);
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Rounding happens here with std::round, halves away from zero, rather than in the locale's
// formatting: 2.25 with one decimal gives round(22.5)/10 = 2.3. Group separators are left out.
std::string FormatNumber(double value, int decimals) {
    const double scale = std::pow(10.0, decimals);
    const double rounded = std::round(value * scale) / scale;
    QLocale loc = platform::CurrentLocale();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return platform::ToCp1252(loc.toString(rounded, 'f', decimals));
}

QDate ReadDate(const std::string& text) { return platform::ParseShortDate(text); }

// A parsed date of today or later moves back 100 years: a date 5 years ahead becomes 95 years ago.
std::optional<std::string> NormaliseBirthDate(const std::string& text, const QDate& today) {
    if (Blank(text)) return std::nullopt;
    QDate d = ReadDate(text);
    if (!d.isValid()) return std::nullopt;
    if (!(d < today)) d = d.addYears(-100);
    return platform::ShortDateText(d);
}

// Both values must parse or nothing changes. 150 lb and 70 in give "68.0" and "177.8".
std::optional<Measures> SwitchUnits(const std::string& weight, const std::string& height, bool toMetric) {
    const auto w = ReadNumber(weight), h = ReadNumber(height);
    if (!w || !h) return std::nullopt;
    if (toMetric) return Measures{FormatNumber(*w * kKilogramsPerPound, 1), FormatNumber(*h * kCentimetresPerInch, 1)};
    return Measures{FormatNumber(*w * kPoundsPerKilogram, 1), FormatNumber(*h * kInchesPerCentimetre, 1)};
}

BodyMeasures ComputeBodyMeasures(const std::string& weight, const std::string& height, bool metric, bool male,
                                 int age) {
    const auto w = ReadNumber(weight), h = ReadNumber(height);
    // A weight or height that is not a number raises a type mismatch.
    if (!w || !h) RaiseError(vbErrTypeMismatch);
    BodyMeasures m;
    const double pounds = metric ? *w * kPoundsPerKilogram : *w;
    const double inches = metric ? *h * kInchesPerCentimetre : *h;
    m.pounds = std::round(pounds * 10.0) / 10.0;
    const double wholeInches = std::round(inches);
    // The range check guards the int conversion; zero inches is refused next, before the BMI
    // divides by inches squared.
    if (wholeInches < -2147483648.0 || wholeInches > 2147483647.0) RaiseError(vbErrOverflow);
    m.inches = static_cast<int>(wholeInches);
    if (m.inches == 0) RaiseError(vbErrDivByZero);
    // For a man of 40 at 150 lb and 70 in: 66 + 934.5 + 889 − 272 = 1617.5. The BMI is 703 × 150 /
    // 4900 ≈ 21.52, which rounds to 21.5.
    if (male)
        m.bmr = 66 + 6.23 * m.pounds + 12.7 * m.inches - 6.8 * age;
    else
        m.bmr = 655 + 4.35 * m.pounds + 4.7 * m.inches - 4.7 * age;
    // Ties go to the even digit (the default rounding mode of nearbyint).
    m.bmi = std::nearbyint(703.0 * m.pounds / (static_cast<double>(m.inches) * m.inches) * 10.0) / 10.0;
    return m;
}

}  // namespace userfields
