#pragma once
// Moving a recording's epochs to the online service: the upload that follows a download
// (the working data file, a named copy of it, the heart-rate energy calibration, the
// download record, its workouts, the epoch lines in batches of 500, the closing call and
// the calibration reload) and the upload of a data file the user chose. No widgets: the
// exchange window shows what the view hooks report and decides what follows.
//
// Every check of the file happens before the first request, so a file that cannot be
// read costs the service nothing. An upload counts as done only when the service took
// every call; whatever fails, the data file stays where it is.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "exchange/EpochEnergy.h"

namespace exchange {

// What an upload reports on its way; every hook may be left empty.
struct UploadView {
    std::function<void(const std::string&)> status;  // the text after "Current Step: "
    std::function<void(long)> progressMax;
    std::function<void(long)> progressValue;
    std::function<void()> yield;  // lets the user interface run (platform::DoEvents when empty)
};

// Epoch lines per UploadData request.
constexpr int kEpochsPerBatch = 500;

struct RecordingUploadRequest {
    std::string dataFile;    // the working recording of the download
    int32_t deviceType = 0;  // the device just downloaded: decides the record layout
    int32_t firstStart = 0;  // device seconds of the first start of types 1, 3, 4 (gFirstStart)
    // Workouts of the heart-rate family: device second counts as hex text.
    std::vector<std::string> workoutStarts, workoutStops;
    std::string firstName, lastName;  // as the main window shows them, for the named copy
    BodyData body;
    CalibrationValues calibration;  // the user's values before this upload
    std::string token;
    int32_t userId = 0;
};

struct ChosenFileUploadRequest {
    std::string dataFile;
    BodyData body;
    CalibrationValues calibration;
    std::string token;
    int32_t userId = 0;
};

struct UploadOutcome {
    bool ok = false;
    // The file was refused before anything was sent (not a one-minute epoch).
    bool refused = false;
    std::string refusal;
    // The failure: its description and the error report of the procedure.
    std::string errorDescription;
    std::string errorReport;
    bool dataUploaded = false;   // at least one epoch line went out
    int32_t downloadId = 0;
    int epochs = 0;              // records in the file
    int linesSent = 0;
    int batches = 0;
    int nonEmptyEpochs = 0;      // records with any value: those an upload can send
    // The service already holds epochs of the user later than every one of the
    // recording: none of them was sent, and none is on the service from an earlier
    // upload either. The recording must stay on the device.
    bool nothingNew = false;
    VbDate lastEpoch;            // the user's last stored epoch before this upload
    std::string namedCopy;       // path of the named copy, when one was made
    double windowRatio = 0, windowBaseline = 0, windowMaxAct = 0;  // after the statistics
};

// The upload after a download. Writes the calibration globals of the main window's run
// state (the work averages after the statistics, the reload at the end) and
// gUploadedDates. Never throws: a failure is the outcome.
UploadOutcome UploadRecording(const RecordingUploadRequest& request, const UploadView& view);
// The upload of a chosen data file: no named copy, no last-epoch filter, no calibration,
// no workouts.
UploadOutcome UploadChosenFile(const ChosenFileUploadRequest& request, const UploadView& view);

// The named copy's file name for a user and a moment: "Last, First - 12-14-2026
// 1.05.09PM.dat" in a U.S. locale. The names are code-page text, the result is the file
// system's (UTF-8); path separators and control characters dropped, cut between two
// letters to a length the file system takes.
std::string NamedCopyFileName(const std::string& lastName, const std::string& firstName, const QDateTime& when);

// A data file's date text (the locale's short date, or the pattern of the run) and time
// text ("07:05:00", "07:05", "7.05"). Raise VbError 13 when the text is none.
VbDate ReadFileDate(const std::string& text);
VbDate ReadFileTime(const std::string& text);

}  // namespace exchange
