/*
 * Holds the values a monitor is prepared with and builds its initialization record from them. Each
 * setter reads an InitValue as a number, range-checks it and stores it in an m_ field.
 * ConvertValuesToHex turns the stored values into fixed-width hex fields, which
 * GetInitializeDataInHex joins in the order of gDeviceType's record. The hex is rebuilt on each
 * GetInitializeDataInHex call, so values set after one call appear only in the next. Text is read
 * in the user's locale first, then in the C locale.
 */
#include "device/Initialize.h"

#include <QLocale>
#include <QString>
#include <cmath>

#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "platform/Locale.h"

namespace {

// Latin-1 maps each byte to one character. With group separators rejected, "1.5" can fail in a
// comma-decimal locale and is then read by the C locale as 1.5. A result that is not finite is
// refused.
std::optional<double> ParseNumber(const std::string& raw) {
    QString text = QString::fromLatin1(raw.data(), static_cast<qsizetype>(raw.size())).trimmed();
    if (text.isEmpty()) return std::nullopt;
    bool ok = false;
    QLocale user = platform::CurrentLocale();
    user.setNumberOptions(QLocale::RejectGroupSeparator);
    double v = user.toDouble(text, &ok);
    if (!ok) {
        QLocale c = QLocale::c();
        c.setNumberOptions(QLocale::RejectGroupSeparator);
        v = c.toDouble(text, &ok);
    }
    if (!ok || !std::isfinite(v)) return std::nullopt;
    return v;
}

// Checks the number as given, then rounds it (halves to even): 255.4 is refused by a
// maximum of 255 rather than rounded into range.
std::optional<int32_t> InRange(const InitValue& v, double max) {
    // The range check runs on the unrounded value: -0.4 is refused even though it would round to
    // 0, and 254.5 passes and becomes 254.
    auto n = v.Number();
    if (!n || *n < 0 || *n > max) return std::nullopt;
    return static_cast<int32_t>(std::nearbyint(*n));
}

std::string Right(const std::string& s, size_t n) { return s.size() <= n ? s : s.substr(s.size() - n); }
// Keeps only the last n characters of LongToHex8's text for the value, which gives each field its
// fixed width.
std::string LastDigits(int32_t value, size_t n) { return Right(modFunc::LongToHex8(value), n); }
std::string Flag(bool b) { return b ? "01" : "00"; }

}  // namespace

std::optional<double> InitValue::Number() const {
    // A number given directly skips parsing but is still refused when infinite or NaN.
    if (!isText_) {
        if (!std::isfinite(number_)) return std::nullopt;
        return number_;
    }
    return ParseNumber(text_);
}

bool IsNumericText(const std::string& text) { return ParseNumber(text).has_value(); }
std::optional<double> NumericTextValue(const std::string& text) { return ParseNumber(text); }

bool clsInitialize::setEpoch(const InitValue& v) {
    auto n = InRange(v, 255);
    if (!n) return false;
    m_lngEpoch = *n;
    return true;
}

bool clsInitialize::SetDelayBeforeStart(const InitValue& v) {
    auto n = InRange(v, 16777215);
    if (!n) return false;
    m_lngDelayBeforeStart = *n;
    return true;
}

// The range check is the whole effect; HexSetSystemClock is taken from VbDate::Now when the hex is
// built, not from this value.
bool clsInitialize::SetSystemClock(const InitValue& v) { return InRange(v, 16777215).has_value(); }

bool clsInitialize::SetStartTime(const InitValue& hours, const InitValue& minutes) {
    // A bad hour returns before minutes are read. The seconds are always 0, and only hour and
    // minute reach HexStartTime.
    auto h = InRange(hours, 23);
    if (!h) return false;
    auto m = InRange(minutes, 59);
    if (!m) return false;
    m_dtmStartTime = VbDate::TimeSerial(*h, *m, 0);
    return true;
}

bool clsInitialize::SetStartDate(const VbDate& date) {
    // Any date is taken unchecked; the record keeps only its month, day and year % 100.
    m_dtmStartDate = date;
    return true;
}

bool clsInitialize::SetStartDate(const std::string& text) {
    QDate d = platform::ParseShortDate(text);
    // An unreadable text returns false and keeps the date held before.
    if (!d.isValid()) return false;
    m_dtmStartDate = VbDate::FromQDate(d);
    return true;
}

bool clsInitialize::setMass(const InitValue& v) {
    auto n = InRange(v, 1000);
    if (!n) return false;
    m_lngSubjectMass = *n;
    return true;
}

bool clsInitialize::setStride(const InitValue& v) {
    auto n = InRange(v, 255);
    if (!n) return false;
    m_lngSubjectStride = *n;
    return true;
}

bool clsInitialize::setSubjectAge(const InitValue& v) {
    auto n = InRange(v, 140);
    if (!n) return false;
    m_lngSubjectAge = *n;
    return true;
}

bool clsInitialize::setSubjectName(const std::string& name) {
    // The width follows gDeviceType at the time of the call: "Ann" for type 2 is stored with 29
    // trailing spaces so HexSubjectName has a fixed length.
    size_t max = (gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4) ? 16 : 32;
    if (name.size() > max) return false;
    m_strSubjectName = name + std::string(max - name.size(), ' ');
    return true;
}

bool clsInitialize::setEmergencyContact(const std::string& contact) {
    // A telephone number: ten decimal digits, nothing a number text may also hold
    // (signs, a point, blanks, an exponent).
    if (contact.size() != 10 || contact.find_first_not_of("0123456789") != std::string::npos) return false;
    m_strEmergencyContact = contact;
    return true;
}

void clsInitialize::ConvertValuesToHex() {
    using modFunc::ByteToHex;
    HexEpoch = LastDigits(m_lngEpoch, 2);
    HexDelayBeforeStart = LastDigits(m_lngDelayBeforeStart, 6);
    HexActivityMode = Flag(m_bolActivityMode);
    HexDualAxisMode = Flag(m_bolDualAxisMode);
    HexHeartRateMode = Flag(m_bolHeartRateMode);
    HexLCDon = Flag(m_bolLCDon);
    // Dual-axis mode overrides the activity flag, giving "02" whatever ActivityMode holds.
    if (HexDualAxisMode == "01") HexActivityMode = "02";
    HexStepCountMode = Flag(m_bolStepCountMode);
    // Lux mode is encoded as "02", not "01".
    HexIncLuxMode = m_bolLuxMode ? "02" : "00";
    HexFlashLEDMode = Flag(m_bolFlashLEDMode);
    HexStartTime = ByteToHex(static_cast<uint8_t>(m_dtmStartTime.Hour())) +
                   ByteToHex(static_cast<uint8_t>(m_dtmStartTime.Minute()));
    HexStartDate = ByteToHex(static_cast<uint8_t>(m_dtmStartDate.Month())) +
                   ByteToHex(static_cast<uint8_t>(m_dtmStartDate.Day())) +
                   ByteToHex(static_cast<uint8_t>(m_dtmStartDate.Year() % 100));
    // The stop count, time and date are fixed here; no setter feeds them.
    HexStopCount = "00000000";
    HexStopTime = "0000";
    HexStopDate = "0C1E63";
    HexSubjectName = modFunc::StringToHex(m_strSubjectName);
    HexSubjectMass = LastDigits(m_lngSubjectMass, 4);
    // The clock is read once, so hour, minute and second come from the same moment.
    VbDate now = VbDate::Now();
    HexSetSystemClock = ByteToHex(static_cast<uint8_t>(now.Hour())) + ByteToHex(static_cast<uint8_t>(now.Minute())) +
                        ByteToHex(static_cast<uint8_t>(now.Second()));
    HexSubjectStride = LastDigits(m_lngSubjectStride, 2);
    // The type 2 fields are refreshed only for type 2; for other types they keep earlier contents,
    // which their record does not use.
    if (gDeviceType == 2) {
        HexSubjectGender = Flag(m_bolSubjectGender);
        HexSubjectAge = LastDigits(m_lngSubjectAge, 2);
        HexEmergencyContact = modFunc::StringToHex(m_strEmergencyContact);
        HexSubjectBirthMonth = LastDigits(m_lngSubjectBirthMonth, 2);
        HexSubjectBirthDay = LastDigits(m_lngSubjectBirthDay, 2);
        HexSubjectBirthYear = LastDigits(m_lngSubjectBirthYear, 4);
        HexSubjectRace = LastDigits(m_lngSubjectRace, 2);
    }
}

std::string clsInitialize::GetInitializeDataInHex() {
    ConvertValuesToHex();
    // For types 1, 3 and 4 the widths add up as 2+6+2+2+2+2+4+6+8+4+6 hex digits plus 32 for the
    // 16-character name, 76 in all. Type 2 puts HeartRate and LCDon where FlashLED and Lux stand.
    if (gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4)
        return HexEpoch + HexDelayBeforeStart + HexActivityMode + HexStepCountMode + HexFlashLEDMode + HexIncLuxMode +
               HexStartTime + HexStartDate + HexStopCount + HexStopTime + HexStopDate + HexSubjectName;
    if (gDeviceType == 2)
        return HexEpoch + HexDelayBeforeStart + HexActivityMode + HexStepCountMode + HexHeartRateMode + HexLCDon +
               HexStartTime + HexStartDate + HexStopCount + HexStopTime + HexStopDate + HexSubjectName +
               HexSubjectMass + HexSetSystemClock + HexSubjectStride + HexSubjectGender + HexSubjectAge +
               HexEmergencyContact + HexSubjectBirthMonth + HexSubjectBirthDay + HexSubjectBirthYear + HexSubjectRace;
    // Any other type gets "", though ConvertValuesToHex has still refilled the common fields.
    return "";
}
