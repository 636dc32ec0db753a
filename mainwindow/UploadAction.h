#pragma once
// The main window's Upload action and its data-file upload, without widgets: the checks
// before a download (one device ready, the user's fields filled, a status with 60-second
// epochs and data), the hand-over to the exchange window, and the choice of a data file
// with its header check, its epoch count and the question before epochs on the service
// are replaced. The main window implements the port; tests script it.
#include <cstdint>
#include <memory>
#include <string>

#include "common/VbDate.h"

class UARTComm;
class clsReportStatus;

namespace mainwindow {

// The user's fields as the window shows them, for the check before an upload.
struct UploadFields {
    std::string lastName, firstName, race, dateOfBirth, weight, height, emergencyContact;
    bool male = false, female = false;
};
// True when every field the upload needs is filled and the birth date lies before today.
bool UploadFieldsComplete(const UploadFields& fields, const VbDate& today);

class UploadActionPort {
public:
    virtual ~UploadActionPort() = default;
    // Another device exchange owns the serial port right now (the polling's read, an
    // exchange window, a calibration or user-record exchange): an Upload then does nothing
    // rather than close the port under it.
    virtual bool PortBusy() const = 0;
    // imgGreenLight shown and imgRedLight hidden: one device is ready.
    virtual bool DeviceReady() const = 0;
    // cmdSavePatient enabled: the user has unsaved edits. SaveEdits runs its click.
    virtual bool UnsavedEdits() const = 0;
    virtual void SaveEdits() = 0;
    virtual UploadFields Fields() const = 0;
    // Closes comUART when it is open.
    virtual void CloseMainPort() = 0;
    // The uploading look: buttons off, calibration link hidden, blinking status text,
    // "Current Step: Retrieving data from Device...".
    virtual void ShowUploading() = 0;
    // The end of that look after a failure: the blinking stopped, prgCurrentStep at 0.
    virtual void EndUploadingLook() = 0;
    // The status read through the report-status window on the link; false when it failed.
    virtual bool ReadStatus(UARTComm& link, std::string& reply) = 0;
    // A new link configured for the device's port (m_iDevicePort), settings applied.
    virtual std::shared_ptr<UARTComm> NewLink() = 0;
    // The exchange window, given the status and the link, shown modally until it closes.
    virtual void RunDownloadExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm> link) = 0;
    // The exchange window uploading a chosen file, shown modally, then unloaded.
    virtual void RunFileExchange(const std::string& path, double epochs) = 0;
    virtual void SetPollingEnabled(bool on) = 0;
    virtual void SetCurrentStep(const std::string& text) = 0;
};

// What the plug-in prompt's answer leads to.
enum class PlugInAnswer : int16_t { None = 0, OK = 1, Cancel = 2 };

class UploadAction {
public:
    explicit UploadAction(UploadActionPort& port) : port_(port) {}

    // btnDownload_Click. With no device ready it asks to plug one in and keeps the answer
    // for ConsumePlugInAnswer. Does nothing while another exchange owns the port.
    void btnDownload_Click();
    // True once when the last plug-in prompt was answered OK: the polling then runs the
    // interrupted Upload action (never an Initialize) after its next successful first
    // read, and the answer is used up.
    bool ConsumePlugInAnswer();

    // DoDownload: true when the exchange window ran; false when the preparation failed
    // (bUploading is then false). A set abort flag (the last status read timed out) is
    // a failure, and is cleared so that the next Upload reads the device afresh.
    bool DoDownload();

    // The click of lblUploadDatFile.
    void lblUploadDatFile_Click();

private:
    void DownloadFailed();

    UploadActionPort& port_;
    PlugInAnswer answer_ = PlugInAnswer::None;
    std::shared_ptr<UARTComm> link_;
};

// The epoch count and span of a chosen data file, read by the data file reader.
struct ChosenFileSummary {
    bool oneMinute = false;
    double epochs = 0;
    VbDate start, end;
};
// Raises VbError for a file that cannot be read by the reader's rules.
ChosenFileSummary SummarizeChosenFile(const std::string& path);

}  // namespace mainwindow
