/*
 * Decodes the monitor's status reply. StatusRecordHolds checks that the hex text is long enough
 * for the layout. ProcessReportData cuts the text into the Hex fields by byte offset, decodes them
 * into numbers, text and dates, and hands the mode word to a fresh clsModeWord, which also sets
 * the global gDataMode. StartOfRecordingMissing then judges the decoded start fields. The layout
 * follows gDeviceType at the time of each call, so it must already hold the monitor's type.
 */
#include "device/ReportStatus.h"

#include <cmath>

#include "common/Error.h"
#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "platform/Dialogs.h"

namespace {

// Bytes [offset, offset + width) of the record: a shorter or empty slice past the end.
std::string Slice(const std::string& hex, size_t offset, size_t width) {
    // Offsets count bytes of two hex characters each: Slice(hex, 9, 2) takes characters 18 to 21.
    size_t start = offset * 2;
    if (start >= hex.size()) return "";
    return hex.substr(start, width * 2);
}

bool IsHexText(const std::string& s) {
    // An empty text counts as hex.
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace

bool StatusRecordHolds(const std::string& hex, int32_t deviceType) {
    if (deviceType < 1 || deviceType > 4 || !IsHexText(hex)) return false;
    // The 52 and 101 bytes of the two layouts are 104 and 202 characters; longer text passes.
    return hex.size() >= (deviceType == 2 ? 202u : 104u);
}

bool StartOfRecordingMissing(const clsReportStatus& status) {
    // Not started: the decoders leave the start fields zero, which places no epoch.
    if (modFunc::IsHexDateZero(status.HexStartDate)) return true;
    // The lengths are checked first so that the year byte at substr(4, 2) can be read.
    if (status.HexStartTime.size() != 4 || status.HexStartDate.size() != 6) return true;
    const std::string start = status.HexStartTime + status.HexStartDate;
    // Walks the five bytes of time and date; a year byte of "64" (100) fails the check after this
    // loop instead.
    for (size_t at = 0; at < start.size(); at += 2)
        if (modFunc::HexToLong(start.substr(at, 2)) == 0xFF) return true;
    return modFunc::HexToLong(status.HexStartDate.substr(4, 2)) > 99;
}

void clsModeWord::ProcessModeWord(const std::string& modeWordInHex) {
    if (modeWordInHex.size() != 4) {
        platform::MsgBox("ERROR 3101: Invalid size of mode word.", platform::vbCritical, "Error");
        return;
    }
    std::string bits = modFunc::HexToBinary(modeWordInHex);
    // The index 15 - b maps bit b, counted from the right, onto the text, so bit 0 is its last
    // character.
    auto bit = [&](int b) { return modFunc::BitToBoolean(bits.substr(static_cast<size_t>(15 - b), 1)); };
    // Bits 7 to 14 mean different flags per type, and bits 0 to 6 are shared. A flag the type does
    // not read keeps its earlier value, such as ThreeAxisMode for type 2, which on a fresh object
    // is false.
    if (gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4) {
        NoInitMode = bit(14);
        FlashMode = bit(13);
        LowPowerMode = bit(12);
        LuxMode = bit(11);
        InclinometerMode = bit(10);
        DelayMode = bit(9);
        UsbMode = bit(8);
        ThreeAxisMode = bit(7);
    } else if (gDeviceType == 2) {
        HeartRate = bit(14);
        WDTFailure = bit(13);
        NoInitMode = bit(12);
        LowPowerMode = bit(11);
        DisplayEnabled = bit(10);
        DelayMode = bit(9);
        UsbMode = bit(8);
    }
    DualAxisMode = bit(6);
    RawDataMode = bit(5);
    ActivityMode = bit(4);
    PedometerMode = bit(3);
    HaltMode = bit(2);
    CalibrationMode = bit(1);
    BattFailure = bit(0);
    // Each flag adds its own power of two: pedometer plus dual axis gives 1 + 4 = 5.
    gDataMode = static_cast<int16_t>((PedometerMode ? 1 : 0) + (HeartRate ? 2 : 0) + (DualAxisMode ? 4 : 0) +
                                     (ThreeAxisMode ? 8 : 0) + (LuxMode ? 16 : 0) + (InclinometerMode ? 32 : 0));
}

// Makes ModeWord non-null from the start.
clsReportStatus::clsReportStatus() : ModeWord(std::make_shared<clsModeWord>()) {}

bool clsReportStatus::ProcessReportData(const std::string& hex) {
    using namespace modFunc;
    if (gDeviceType < 1 || gDeviceType > 4) return false;
    if (!IsHexText(hex)) throw VbError(vbErrTypeMismatch, "The status reply is not hex text", "clsReportStatus");
    const bool typeB = gDeviceType == 2;
    // A fresh object keeps flags from an earlier record from carrying over; if the mode word slice
    // has the wrong length, every flag stays false.
    ModeWord = std::make_shared<clsModeWord>();

    HexModeWord = Slice(hex, 0, 2);
    HexMasterTimer = Slice(hex, 2, 4);
    HexAddressPointer = Slice(hex, 6, 3);
    HexBatteryLevel = Slice(hex, 9, 2);
    // The two layouts share their first 11 bytes and part at the release number, which takes 4
    // bytes here and 3 for type 2, shifting every later offset.
    if (!typeB) {
        HexReleaseNumber = Slice(hex, 11, 4);
        HexReferenceEpoch = Slice(hex, 15, 1);
        HexEpochCount = Slice(hex, 16, 3);
        HexSubjectName = Slice(hex, 19, 16);
        HexStartTime = Slice(hex, 35, 2);
        HexStartDate = Slice(hex, 37, 3);
        HexStopCount = Slice(hex, 40, 4);
        HexStopTime = Slice(hex, 44, 2);
        HexStopDate = Slice(hex, 46, 3);
        HexCalibrationDate = Slice(hex, 49, 3);
    } else {
        HexReleaseNumber = Slice(hex, 11, 3);
        HexReferenceEpoch = Slice(hex, 14, 1);
        HexEpochCount = Slice(hex, 15, 3);
        HexSubjectName = Slice(hex, 18, 32);
        HexStartTime = Slice(hex, 50, 2);
        HexStartDate = Slice(hex, 52, 3);
        HexStopCount = Slice(hex, 55, 4);
        HexStopTime = Slice(hex, 59, 2);
        HexStopDate = Slice(hex, 61, 3);
        HexCalibrationDate = Slice(hex, 64, 3);
        HexSubjectMass = Slice(hex, 67, 2);
        HexStrideLength = Slice(hex, 69, 1);
        HexSerialNumber = Slice(hex, 70, 13);
        HexSubjectGender = Slice(hex, 83, 1);
        HexSubjectAge = Slice(hex, 84, 1);
        HexUserID = Slice(hex, 85, 1);
        HexSubjectICE = Slice(hex, 86, 10);
        HexSubjectBirthMonth = Slice(hex, 96, 1);
        HexSubjectBirthDay = Slice(hex, 97, 1);
        HexSubjectBirthYear = Slice(hex, 98, 2);
        HexSubjectRace = Slice(hex, 100, 1);
    }

    ModeWord->ProcessModeWord(HexModeWord);

    MasterTimer = HexToLong(HexMasterTimer);
    AddressPointer = HexToLong(HexAddressPointer);
    int32_t battery = HexToLong(HexBatteryLevel);
    // The battery byte is halved for types 1, 3 and 4, with halves to even: 7 gives 4, 5 gives 2.
    BatteryLevel = typeB ? battery : static_cast<int32_t>(std::nearbyint(battery / 2.0));
    // The release parts are read straight from the reply; for types 1, 3 and 4 the third comes
    // from byte 14, skipping byte 13.
    ReleaseNumber = HexToLong(Slice(hex, 11, 1));
    ReleaseNumber2 = HexToLong(Slice(hex, 12, 1));
    ReleaseNumber3 = HexToLong(Slice(hex, typeB ? 13 : 14, 1));
    ReferenceEpoch = HexToLong(HexReferenceEpoch);
    EpochCount = HexToLong(HexEpochCount);
    SubjectName = HexToString(HexSubjectName);
    if (typeB) {
        SubjectMass = HexToLong(HexSubjectMass);
        serialNumber = HexToString(HexSerialNumber);
        strideLength = HexToLong(HexStrideLength);
        SubjectGender = HexToLong(HexSubjectGender);
        SubjectAge = HexToLong(HexSubjectAge);
        UserID = HexToLong(HexUserID);
        SubjectICE = HexToString(HexSubjectICE);
        SubjectBirthMonth = HexToLong(HexSubjectBirthMonth);
        SubjectBirthDay = HexToLong(HexSubjectBirthDay);
        SubjectBirthYear = HexToLong(HexSubjectBirthYear);
        SubjectRace = HexToLong(HexSubjectRace);
    }
    // With a zero start date the start and stop fields are not touched and keep what the object
    // held before.
    if (HexStartDate != "000000") {
        startTime = HexToTime(HexStartTime);
        StartDate = HexToDate(HexStartDate);
        StopCount = HexToLong(HexStopCount);
        StopTime = HexToTime(HexStopTime);
        StopDate = HexToDate(HexStopDate);
    }
    // The calibration date is likewise decoded only when not zero.
    if (!IsHexDateZero(HexCalibrationDate)) CalibrationDate = HexToDate(HexCalibrationDate);
    return true;
}
