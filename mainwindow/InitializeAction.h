#pragma once
// The main window's Initialize action without widgets: the question before recorded data
// is erased, the user's fields checked and turned into a new initialization record, the
// start of recording, a fresh status read with its battery floor, and the hand-over to
// the exchange window, which runs the initialization itself. The main window implements
// the port; tests script it.
#include <QDateTime>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

class UARTComm;
class clsInitialize;
class clsReportStatus;

namespace mainwindow {

// The user's fields as the window shows them, unsaved edits included.
struct InitializeFields {
    std::string lastName, firstName;
    bool namesFit = true;  // the names hold only letters of the code page the device stores
    std::string height, weight;  // as typed, in the units shown
    bool metric = false;         // cmbUnitMeasurement shows "Metric"
    bool male = false, female = false;
    std::string emergencyContact;
    std::string dateOfBirth;
    int raceIndex = -1;  // raceBox list index: -1 nothing chosen, 0 its empty first entry
};

// The box a refused field gives the focus to.
enum class InitFocus { None, LastName, Height, Weight, EmergencyContact, DateOfBirth, Race };

// A field the record refused: the message to show, and where the focus goes.
struct InitRefusal {
    std::string prompt;
    int style = 0;
    std::string title;
    InitFocus focus = InitFocus::None;
    bool silent = false;  // ends the action without a message
};

// The start of recording for an Initialize pressed at `now`: the next minute, or the one
// after when more than 40 seconds of this one have passed; the delay is the whole seconds
// until then. From 23:58:41 on the start falls on the next day.
struct RecordingStart {
    QDateTime start;
    int64_t delaySeconds = 0;
    bool nextDay = false;
};
RecordingStart StartOfRecording(const QDateTime& now);

// The recording settings of a device type: 60-second epochs, activity and steps, the
// display on; light for type 3, heart rate for type 2.
void SetRecordingModes(clsInitialize& values, int32_t deviceType);

// Fills a new record from the fields for gDeviceType, in the order the record takes them,
// with the start of recording for `now`. The names are cleaned in `fields` as the boxes
// must show them. Nothing when every field passed; raises VbError for a field that cannot
// be read at all (a birth date that is no date).
std::optional<InitRefusal> FillInitializeRecord(clsInitialize& values, InitializeFields& fields,
                                                const QDateTime& now);

// The refusal of a start that would fall on the next day.
InitRefusal MidnightRefusal();

class InitializeActionPort {
public:
    virtual ~InitializeActionPort() = default;
    // Another device operation owns the port (the user record, a calibration).
    virtual bool DeviceBusy() const = 0;
    // cmdSavePatient enabled: the fields hold unsaved edits; SaveEdits runs its click, after
    // which ValidationFailed tells whether the field check refused the save.
    virtual bool UnsavedEdits() const = 0;
    virtual void SaveEdits() = 0;
    virtual bool ValidationFailed() const = 0;
    virtual InitializeFields Fields() const = 0;
    // The cleaned names written back into txtLastName and txtFirstName.
    virtual void ShowNames(const std::string& lastName, const std::string& firstName) = 0;
    virtual void Focus(InitFocus box) = 0;
    // Closes comUART when it is open.
    virtual void CloseMainPort() = 0;
    // The blinking "Device plugged in (do not remove).".
    virtual void ShowDeviceBusy() = 0;
    // On: bInitializing, btnDownload and cmdAction disabled, lblCalibrationValues hidden.
    // Off: "Device plugged in and ready for use." shown, the blinking stopped, bInitializing
    // cleared, cmdAction enabled, the calibration link as the user's calibration says.
    virtual void SetInitializing(bool on) = 0;
    // The bridge ports a scan of the serial-port map finds now.
    virtual int CountBridgePorts() = 0;
    // A new link on the device's port (m_iDevicePort), its settings applied.
    virtual std::shared_ptr<UARTComm> NewLink() = 0;
    // The status read through the report-status window on the link; false when it failed.
    virtual bool ReadStatus(UARTComm& link, std::string& reply) = 0;
    // The exchange window given the status, the link and the record, running the
    // initialization, shown modally until its end screen is left, then unloaded.
    virtual void RunInitExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm> link,
                                 std::shared_ptr<clsInitialize> values) = 0;
    virtual void SetPollingEnabled(bool on) = 0;
    // lblCurrentStep: "Current Step: " and the text.
    virtual void ChangeCurrentStatus(const std::string& text) = 0;
};

class InitializeAction {
public:
    explicit InitializeAction(InitializeActionPort& port) : port_(port) {}

    // The click of cmdAction: the whole action.
    void cmdAction_Click();
    // The device part: the status read, the battery floor and the exchange window. Every
    // way out gives back the polling, clears the abort flag and leaves the port closed.
    void DoInitialize();

    // The record of the last action that passed the save step (objInitialize).
    std::shared_ptr<clsInitialize> objInitialize() const { return values_; }
    std::shared_ptr<UARTComm> Link() const { return link_; }

    // The lowest battery level an initialization accepts.
    static constexpr int32_t kBatteryFloor = 2321;

private:
    // True when the device may be erased: nothing unsent on it, or the user agreed.
    bool DataLossAccepted(const clsReportStatus* status);
    bool Refused(const InitRefusal& r);

    InitializeActionPort& port_;
    std::shared_ptr<clsInitialize> values_;
    std::shared_ptr<UARTComm> link_;
    // The user has already agreed to erase, or the data on the device was just uploaded.
    bool eraseAgreed_ = false;
};

}  // namespace mainwindow
