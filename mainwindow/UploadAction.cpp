/*
 * The main window's Upload action and its data-file upload, run through UploadActionPort so that
 * no widget is touched directly. A click checks that the port is free, a device is ready and the
 * user's fields are complete. DoDownload then reads the device status over a fresh link, checks it
 * and hands status and link to the exchange window. The link_ member is shared by the click,
 * DoDownload and DownloadFailed, so each can send the device the closing "00". answer_ holds the
 * plug-in prompt's answer until the polling consumes it. The data-file path summarises the chosen
 * file, asks before service epochs are replaced, then runs the file exchange with polling off.
 */
#include "mainwindow/UploadAction.h"


#include "account/Session.h"
#include "account/Upload.h"
#include "common/Error.h"
#include "common/Log.h"
#include "device/DataFile.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/RecordingUpload.h"
#include "runstate/MainState.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace mainwindow {

namespace {

// The object name given to every error report from this file.
constexpr const char* kObject = "Form frmMain";
constexpr const char* kNoStartPrompt =
    "The recording on the device has no valid start date and time, so it cannot be uploaded.  "
    "The recording stays on the device.";

// True for an empty string and for one of only spaces and tabs; any other character, a newline
// included, counts as content.
bool Blank(const std::string& s) { return s.find_first_not_of(" \t") == std::string::npos; }

// Without a main window the flag is left alone.
void SetUploading(bool on) {
    if (MainWindowPort* main = MainWindow()) main->bUploading = on;
}

}  // namespace

// Race and date of birth are tested with empty(), not Blank, so a value of only spaces gets past
// that test and fails at parsing instead. An unparsable birth date raises a type mismatch rather
// than returning false, and a birth date equal to today gives false because the test is strict.
bool UploadFieldsComplete(const UploadFields& f, const VbDate& today) {
    if (Blank(f.lastName) || Blank(f.firstName) || f.race.empty() || f.dateOfBirth.empty()) return false;
    if (!f.male && !f.female) return false;
    if (Blank(f.weight) || Blank(f.height) || Blank(f.emergencyContact)) return false;
    const QDate born = platform::ParseShortDate(f.dateOfBirth);
    if (!born.isValid())
        RaiseError(vbErrTypeMismatch, "btnDownload_Click", "Type mismatch: the date of birth is not a date");
    return born < today.Date();
}

// The fifth line holds the epoch period, and only a period ending in "00:01:00" counts. Otherwise
// the summary returns with zero epochs and default dates. With 1440 records starting at 08:00, the
// end is start + 1440 × 60 = 86400 seconds, 08:00 the next day.
ChosenFileSummary SummarizeChosenFile(const std::string& path) {
    const std::vector<std::string> lines = SplitDataFileLines(ReadDataFileText(path, "lblUploadDatFile_Click"));
    const DataFileHeader h = ReadDataFileHeader(lines);
    ChosenFileSummary s;
    const std::string& period = lines[4];
    s.oneMinute = period.size() >= 8 && period.substr(period.size() - 8) == "00:01:00";
    if (!s.oneMinute) return s;
    s.epochs = static_cast<double>(ReadChosenFileRecords(lines, h).size());
    s.start = exchange::ReadFileDate(h.startDate) + exchange::ReadFileTime(h.startTime);
    s.end = s.start.AddSeconds(static_cast<long long>(s.epochs) * 60);
    return s;
}

void UploadAction::btnDownload_Click() {
    // line records the last step reached, so that the error report names where the failure
    // happened.
    int line = 0;
    try {
        line = 10;
        // Returns silently, so that a port another exchange is using is not closed under it.
        if (port_.PortBusy()) return;
        if (!port_.DeviceReady()) {
            const int r = platform::MsgBox("Please plug in your device to continue!", platform::vbOKCancel, "Attention!");
            // The answer is kept for ConsumePlugInAnswer, and polling is turned on so that its
            // next read can find the plugged-in device.
            answer_ = r == platform::vbOK ? PlugInAnswer::OK : PlugInAnswer::Cancel;
            port_.SetPollingEnabled(true);
            return;
        }
        line = 20;
        link_.reset();  // a link of an earlier click is not this one's
        // Pending edits are saved by running the save button's click before the fields are
        // checked.
        if (port_.UnsavedEdits()) port_.SaveEdits();
        port_.CloseMainPort();
        line = 30;
        if (!UploadFieldsComplete(port_.Fields(), VbDate::Today())) {
            platform::MsgBox("You must enter all user information to continue.", platform::vbOKOnly, platform::AppTitle());
            return;
        }
        line = 40;
        // The flag and the uploading look are set before the blocking download; DoEvents lets the
        // window repaint first.
        SetUploading(true);
        port_.ShowUploading();
        platform::DoEvents();
        line = 50;
        // True means the exchange window ran and already cleaned up; only a failed preparation
        // goes on to DownloadFailed.
        if (DoDownload()) return;
        line = 60;
        DownloadFailed();
    } catch (const std::exception& e) {
        const std::string report = ErrorReport(ToVbError(e), "btnDownload_Click", kObject, line);
        modFunc::WriteLog("An error occurred while uploading. " + ToVbError(e).Description());
        platform::MsgBox("Data was not succesfully uploaded to the internet\r\n\r\n" + report, platform::vbOKOnly, "Error");
        // The device hears that the exchange is over, also when the failure came before
        // this click made its link (once the device was ready and the port free).
        if (line >= 20) {
            // A send that fails inside the handler is logged here, so that the window is still put
            // back to idle below.
            try {
                // When the failure came before DoDownload made a link, one is made here only to
                // send the end byte.
                if (!link_) link_ = port_.NewLink();
                if (link_) link_->SendHexDataAsBinary("00");
            } catch (const std::exception& sendError) {
                modFunc::WriteLog("The device could not be told that the upload ended: " +
                                  ToVbError(sendError).Description());
            }
        }
        // Restores the idle window: look ended, port closed, flag off, buttons enabled again.
        port_.EndUploadingLook();
        port_.CloseMainPort();
        SetUploading(false);
        if (MainWindowPort* main = MainWindow()) {
            main->SetDeviceStatusText("Device plugged in and ready for use.");
            main->ShowDeviceStatus();
            main->SetUploadEnabled(true);
            main->SetInitializeEnabled(true);
            main->SetCalibrationLinkVisible(gCustomCalibration);
        }
        port_.SetCurrentStep("Current Step: Idle");
        modFunc::WriteLog(report);
    }
}

// link_ is null when DoDownload failed before making one (a set abort flag); then nothing is sent.
void UploadAction::DownloadFailed() {
    // The device hears that the exchange is over; its recording stays where it is.
    if (link_) link_->SendHexDataAsBinary("00");
    port_.CloseMainPort();
    port_.SetCurrentStep("Current Step: Idle");
}

// Gives true at most once per OK answer, because the answer is reset to None on every call.
bool UploadAction::ConsumePlugInAnswer() {
    const bool ok = answer_ == PlugInAnswer::OK;
    answer_ = PlugInAnswer::None;
    return ok;
}

bool UploadAction::DoDownload() {
    int line = 0;
    // Every failure path goes through this, so bUploading is false whenever DoDownload returns
    // false.
    auto fail = [] {
        SetUploading(false);
        return false;
    };
    try {
        line = 10;
        // Clearing the flag makes the next Upload read the device again instead of failing once
        // more.
        if (gAbortFlag == 1) {
            gAbortFlag = 0;
            return fail();
        }
        line = 20;
        // link_ is replaced even when the status read then fails, so DownloadFailed sends its end
        // byte on this link.
        link_ = port_.NewLink();
        std::string reply;
        if (!link_ || !port_.ReadStatus(*link_, reply)) {
            platform::MsgBox("Report Status command failed.", platform::vbCritical, "Report Status");
            return fail();
        }
        line = 30;
        auto status = std::make_shared<clsReportStatus>();
        // A reply shorter than its layout would size the download from another exchange.
        const bool decoded = StatusRecordHolds(reply, gDeviceType) && status->ProcessReportData(reply);
        // The link is closed whether or not the reply decoded; it is reopened before the exchange.
        link_->ClosePort();
        platform::DoEvents();
        // A reply that does not decode has no epoch length to complain about.
        if (!decoded) return fail();
        if (status->ReferenceEpoch != 60) {
            platform::MsgBox("Epochs must be set to 60 seconds.", platform::vbCritical, platform::AppTitle());
            return fail();
        }
        line = 40;
        // An address pointer of 0 is taken as an empty recording: the step text is reset and the
        // port closed before failing.
        if (status->AddressPointer == 0) {
            platform::MsgBox("There is no data on the device to upload.", platform::vbInformation, "Data Not Available");
            port_.SetCurrentStep("Current Step: Idle");
            port_.CloseMainPort();
            return fail();
        }
        line = 45;
        // The data file and the service place every epoch from the recording's start.
        if (StartOfRecordingMissing(*status)) {
            platform::MsgBox(kNoStartPrompt, platform::vbExclamation, platform::AppTitle());
            return fail();
        }
        // The data file writes the start's time of day and its date apart: a time that
        // carried past midnight (hour 24, 23:60) takes that day into the date, so that the
        // file, and the upload placed from it, start where the decoders put the start.
        const VbDate start = status->StartDate + status->startTime;
        // A start of 24:30:00 on day D becomes day D+1, with a time of 00:30:00.
        status->StartDate = VbDate::FromQDate(start.Date());
        status->startTime = VbDate::TimeSerial(start.Hour(), start.Minute(), start.Second());
        line = 50;
        if (!link_->OpenPort()) return fail();
        platform::DoEvents();
        // Polling stays off while the modal exchange window owns the port, and is turned back on
        // after it closes.
        port_.SetPollingEnabled(false);
        port_.RunDownloadExchange(status, link_);
        line = 60;
        port_.CloseMainPort();
        port_.SetPollingEnabled(true);
        return true;
    } catch (const std::exception& e) {
        // Errors are logged and shown here and turned into false, so the click's DownloadFailed
        // runs rather than its own handler.
        modFunc::HandleReport(ErrorReport(ToVbError(e), "DoDownload", kObject, line), modFunc::kLog | modFunc::kShow);
        return fail();
    }
}

void UploadAction::lblUploadDatFile_Click() {
    int line = 0;
    try {
        line = 10;
        platform::FileDialogRequest rq;
        rq.title = "Select .dat file";
        rq.filter = "Borvane Files (*.dat)|*.dat";
        // Where every download is written.
        rq.initialDir = platform::AppPath() + "/files";
        std::string path = platform::ShowFileDialog(rq);
        if (path.empty()) return;
        // The search for a dot starts at the last slash, so only the file name is checked:
        // "/data.old/rec" becomes "/data.old/rec.dat", while "/files/rec.dat" is left as it is.
        if (path.find('.', path.find_last_of('/') == std::string::npos ? 0 : path.find_last_of('/')) == std::string::npos)
            path += ".dat";
        line = 20;
        ChosenFileSummary s;
        // A file that cannot be read gets a plain message here instead of the full error report.
        try {
            s = SummarizeChosenFile(path);
        } catch (const std::exception& e) {
            // Nothing is asked of the service for a file that cannot be read.
            platform::MsgBox("The selected file cannot be used: " + ToVbError(e).Description(), platform::vbExclamation,
                             platform::AppTitle());
            return;
        }
        if (!s.oneMinute) {
            platform::MsgBox("This file was not created with a one minute epoch and cannot be used.", platform::vbOKOnly,
                             platform::AppTitle());
            return;
        }
        line = 30;
        // Without a session the token is empty.
        const std::string token = gSession ? gSession->SessionToken : std::string();
        // A count of 3 or fewer goes ahead without asking and without deleting anything.
        if (EPOCH::CountEpochs(token, gCurrentUserID, s.start, s.end) > 3) {
            MainWindowPort* main = MainWindow();
            const std::string who = main ? main->FirstNameText() + " " + main->LastNameText() : std::string();
            const int r = platform::MsgBox("There is already data for " + who +
                                               " at the time period found in the selected DAT file.\r\n\r\n"
                                               "Do you want to overwrite it with the data in this DAT file?\r\n\r\n"
                                               "NOTE: THIS CANNOT BE UNDONE",
                                           platform::vbYesNo | platform::vbExclamation, platform::AppTitle());
            if (r == platform::vbNo) return;
            // The service's epochs in the file's span are deleted before the file exchange runs.
            EPOCH::DeleteEpochs(token, gCurrentUserID, s.start, s.end);
        }
        line = 40;
        port_.SetPollingEnabled(false);
        port_.RunFileExchange(path, s.epochs);
        port_.SetPollingEnabled(true);
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "lblUploadDatFile_Click", kObject, line),
                              modFunc::kLog | modFunc::kShow);
        // Polling is turned back on also when the exchange threw after polling was turned off.
        port_.SetPollingEnabled(true);
    }
}

}  // namespace mainwindow
