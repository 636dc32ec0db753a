#pragma once
// The monitor's status record, decoded from the hex text of its reply to "42" by the
// layout of gDeviceType: 52 bytes for device types 1, 3 and 4, 101 bytes for type 2;
// and its mode word, decoded into flags and the record layout bit set gDataMode.
#include <cstdint>
#include <memory>
#include <string>

#include "common/VbDate.h"

class clsModeWord {
public:
    // Four hex characters; another length shows "ERROR 3101: Invalid size of mode
    // word." and changes nothing. Sets the flags of gDeviceType, then gDataMode.
    void ProcessModeWord(const std::string& modeWordInHex);

    bool NoInitMode = false;
    bool FlashMode = false;
    bool LowPowerMode = false;
    bool LuxMode = false;
    bool InclinometerMode = false;
    bool DelayMode = false;
    bool UsbMode = false;
    bool ThreeAxisMode = false;
    bool DualAxisMode = false;
    bool RawDataMode = false;
    bool ActivityMode = false;
    bool PedometerMode = false;
    bool HaltMode = false;
    bool CalibrationMode = false;
    bool BattFailure = false;
    bool HeartRate = false;
    bool WDTFailure = false;
    bool DisplayEnabled = false;
};

// True when the hex text can be a status reply of the device type's layout: hex text of at
// least the layout's length (104 or 202 characters). What the fields hold is not judged: a
// field the monitor never wrote (flash reads FF) or one out of its range decodes as the
// decoders read it, and only an action that needs that field refuses it. What an earlier
// exchange left streaming is discarded before "42" goes out.
bool StatusRecordHolds(const std::string& hex, int32_t deviceType);

class clsReportStatus {
public:
    clsReportStatus();

    // True after decoding the layout of device types 1 to 4; false, nothing changed,
    // for any other type. The length is not checked (the status read delivers a
    // complete reply); a text that is not hex raises error 13 before anything changes.
    bool ProcessReportData(const std::string& reportDataInHex);

    std::string HexModeWord, HexMasterTimer, HexAddressPointer, HexBatteryLevel, HexReleaseNumber,
        HexReferenceEpoch, HexEpochCount, HexSubjectName, HexStartTime, HexStartDate, HexStopCount, HexStopTime,
        HexStopDate, HexCalibrationDate;
    // Device type 2 only.
    std::string HexSubjectMass, HexStrideLength, HexSerialNumber, HexSubjectGender, HexSubjectAge, HexUserID,
        HexSubjectICE, HexSubjectBirthMonth, HexSubjectBirthDay, HexSubjectBirthYear, HexSubjectRace;

    std::shared_ptr<clsModeWord> ModeWord;
    int32_t MasterTimer = 0;
    int32_t AddressPointer = 0;
    int32_t BatteryLevel = 0;
    int32_t ReleaseNumber = 0;
    int32_t ReleaseNumber2 = 0;
    int32_t ReleaseNumber3 = 0;
    int32_t ReferenceEpoch = 0;
    int32_t EpochCount = 0;
    std::string SubjectName;
    VbDate startTime, StartDate;
    int32_t StopCount = 0;
    VbDate StopTime, StopDate, CalibrationDate;
    int32_t SubjectMass = 0;
    int32_t strideLength = 0;
    std::string serialNumber;
    int32_t SubjectGender = 0;
    int32_t SubjectAge = 0;
    int32_t UserID = 0;
    std::string SubjectICE;
    int32_t SubjectBirthMonth = 0;
    int32_t SubjectBirthDay = 0;
    int32_t SubjectBirthYear = 0;
    int32_t SubjectRace = 0;
};

// True when the record holds no start of recording: a start date of "000000" (not
// started; the decoders leave the start fields zero), or a start that can be no
// recording's: a byte of its time or date the monitor never wrote (flash reads FF), or a
// year past 99, which the date rule keeps as a year of the first millennium. Any other
// value carries over as the decoders read it (minute 60 into the next hour, hour 24 into
// the next day, day 0 into the month before, month 13 into the next year), and that is
// the recording's start.
bool StartOfRecordingMissing(const clsReportStatus& status);
