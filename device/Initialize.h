#pragma once
// The values a monitor is prepared with, range-checked as they are set, and the
// initialization record built from them: 38 bytes for device types 1, 3 and 4, 77 bytes
// for type 2 (which also carries the subject's data and the computer's clock).
#include <cstdint>
#include <optional>
#include <string>

#include "common/VbDate.h"

// A value a setter takes: a number, or a text that reads as one. A text may use the
// user's decimal separator or a full stop; blanks around it are ignored; group
// separators are not accepted.
class InitValue {
public:
    InitValue(double v) : number_(v), isText_(false) {}
    InitValue(int v) : number_(v), isText_(false) {}
    InitValue(long v) : number_(static_cast<double>(v)), isText_(false) {}
    InitValue(const std::string& text) : text_(text), isText_(true) {}
    InitValue(const char* text) : text_(text ? text : ""), isText_(true) {}
    // The number, or nothing when the value is not numeric.
    std::optional<double> Number() const;

private:
    double number_ = 0;
    std::string text_;
    bool isText_;
};

class clsInitialize {
public:
    // Validating setters: true when stored; false leaves the value held before.
    bool setEpoch(const InitValue& v);             // 0 to 255
    bool SetDelayBeforeStart(const InitValue& v);  // 0 to 16777215
    bool SetSystemClock(const InitValue& v);       // 0 to 16777215, stores nothing
    bool SetStartTime(const InitValue& hours, const InitValue& minutes);
    bool SetStartDate(const VbDate& date);
    bool SetStartDate(const std::string& text);  // the locale's short date
    bool setMass(const InitValue& v);            // 0 to 1000
    bool setStride(const InitValue& v);          // 0 to 255
    bool setSubjectAge(const InitValue& v);      // 0 to 140
    // At most 16 characters for device types 1, 3, 4 (32 otherwise), padded with blanks.
    bool setSubjectName(const std::string& name);
    // Exactly 10 characters, numeric as a whole.
    bool setEmergencyContact(const std::string& contact);

    // Properties stored unchecked.
    void ActivityMode(bool v) { m_bolActivityMode = v; }
    void DualAxisMode(bool v) { m_bolDualAxisMode = v; }
    void StepCountMode(bool v) { m_bolStepCountMode = v; }
    void LuxMode(bool v) { m_bolLuxMode = v; }
    void HeartRateMode(bool v) { m_bolHeartRateMode = v; }
    void FlashLEDMode(bool v) { m_bolFlashLEDMode = v; }
    void LCDon(bool v) { m_bolLCDon = v; }
    void SubjectGender(bool male) { m_bolSubjectGender = male; }
    void SubjectBirthMonth(int32_t v) { m_lngSubjectBirthMonth = v; }
    void SubjectBirthDay(int32_t v) { m_lngSubjectBirthDay = v; }
    void SubjectBirthYear(int32_t v) { m_lngSubjectBirthYear = v; }
    void SubjectRace(int32_t v) { m_lngSubjectRace = v; }

    VbDate startTime() const { return m_dtmStartTime; }
    VbDate StartDate() const { return m_dtmStartDate; }
    int32_t Epoch() const { return m_lngEpoch; }
    int32_t DelayBeforeStart() const { return m_lngDelayBeforeStart; }
    int32_t Mass() const { return m_lngSubjectMass; }
    int32_t Stride() const { return m_lngSubjectStride; }
    int32_t SubjectAge() const { return m_lngSubjectAge; }
    const std::string& SubjectName() const { return m_strSubjectName; }
    const std::string& EmergencyContact() const { return m_strEmergencyContact; }

    // Fills the hex fields from the values (reads the computer's clock once).
    void ConvertValuesToHex();
    // The record for gDeviceType: 76 hex digits (types 1, 3, 4), 154 (type 2), else "".
    std::string GetInitializeDataInHex();

    std::string HexEpoch, HexDelayBeforeStart, HexActivityMode, HexStepCountMode, HexIncLuxMode, HexHeartRateMode,
        HexFlashLEDMode, HexDualAxisMode, HexLCDon, HexStartTime, HexStartDate, HexStopCount, HexStopTime, HexStopDate,
        HexSubjectName, HexSubjectMass, HexSetSystemClock, HexSubjectStride, HexSubjectGender, HexSubjectAge,
        HexEmergencyContact, HexSubjectBirthMonth, HexSubjectBirthDay, HexSubjectBirthYear, HexSubjectRace;

private:
    int32_t m_lngEpoch = 0;
    int32_t m_lngDelayBeforeStart = 0;
    bool m_bolActivityMode = false;
    bool m_bolLuxMode = false;
    bool m_bolHeartRateMode = false;
    bool m_bolStepCountMode = false;
    bool m_bolDualAxisMode = false;
    bool m_bolFlashLEDMode = false;
    bool m_bolLCDon = false;
    VbDate m_dtmStartTime;
    VbDate m_dtmStartDate;
    std::string m_strSubjectName;
    int32_t m_lngSubjectMass = 0;
    int32_t m_lngSubjectStride = 0;
    bool m_bolSubjectGender = false;
    int32_t m_lngSubjectAge = 0;
    std::string m_strEmergencyContact;
    int32_t m_lngSubjectBirthMonth = 0;
    int32_t m_lngSubjectBirthDay = 0;
    int32_t m_lngSubjectBirthYear = 0;
    int32_t m_lngSubjectRace = 0;
};

// True when the text is a number in the user's locale (or with a full stop).
bool IsNumericText(const std::string& text);
// The number of such a text; nothing when it is none.
std::optional<double> NumericTextValue(const std::string& text);
