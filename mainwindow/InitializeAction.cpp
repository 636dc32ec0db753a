/*
 * Runs the main window's Initialize action through the InitializeActionPort interface.
 * cmdAction_Click checks the busy state and the midnight limit, and asks before unsent data is
 * erased. It then saves pending edits, fills a fresh clsInitialize from the fields and calls
 * DoInitialize. DoInitialize counts the bridge ports, opens a link and decodes a new status. It
 * asks again if that status shows unsent data, checks the battery floor, then hands the status,
 * link and record to the exchange window. eraseAgreed_ spans both parts, so the erase question is
 * asked at most once per click.
 */
#include "mainwindow/InitializeAction.h"

#include <cmath>
#include <cstdlib>

#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "device/DeviceState.h"
#include "device/Initialize.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "runstate/MainState.h"
#include "mainwindow/UserFields.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/ProgramFolder.h"
#include "platform/Time.h"

namespace mainwindow {

namespace {

// The form name the error reports carry.
constexpr const char* kObject = "Form frmMain";
constexpr const char* kCommunicationError = "There was an error communicating with the device.  Please unplug and retry.";

std::string WithoutFullStops(std::string text) {
    std::erase(text, '.');
    return text;
}

// The number at the start of the text, read with a full stop as the decimal point up to
// the first character that cannot continue it (0 when there is none).
double LeadingNumber(const std::string& text) {
    // Examples: "12.5cm" reads 12.5; "1.2.3" stops at the second full stop and reads 1.2; "abc"
    // leaves n empty, and strtod gives 0.
    size_t i = text.find_first_not_of(" \t");
    if (i == std::string::npos) return 0;
    std::string n;
    if (text[i] == '-' || text[i] == '+') n += text[i++];
    bool point = false;
    for (; i < text.size(); ++i) {
        const char c = text[i];
        if (c >= '0' && c <= '9') n += c;
        else if (c == '.' && !point) point = true, n += c;
        else break;
    }
    return std::strtod(n.c_str(), nullptr);
}

// The value of a box: the number it holds, or what its leading digits say.
double BoxValue(const std::string& text) {
    // The leading-number fallback gives a value when NumericTextValue gives none.
    if (auto v = NumericTextValue(text)) return *v;
    return LeadingNumber(text);
}

std::string Trimmed(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

InitRefusal Invalid(const char* prompt, InitFocus focus) {
    // Field refusals share the exclamation style and the "Invalid Input" title.
    return InitRefusal{prompt, platform::vbExclamation, "Invalid Input", focus, false};
}

InitRefusal Silent() {
    // A silent refusal has an empty prompt and no focus, so Refused only ends the action.
    InitRefusal r;
    r.silent = true;
    return r;
}

// Recorded data that was not uploaded: the device recorded since it was initialized.
bool HoldsUnsentData(const clsReportStatus* status) {
    // A null status, a zero address pointer, or a trimmed subject of "Not Initialized" each mean
    // the question is skipped.
    return status && status->AddressPointer != 0 && Trimmed(status->SubjectName) != "Not Initialized";
}

// A reply that does not decode (not hex, shorter than its layout) says nothing about the
// device: no battery level, no recording. The old record's own fields may hold anything:
// the initialization writes them all anew.
bool Decoded(clsReportStatus& status, const std::string& reply) {
    try {
        // The layout check runs first, so ProcessReportData only sees replies long enough for
        // gDeviceType. An exception from either counts as not decoded.
        return StatusRecordHolds(reply, gDeviceType) && status.ProcessReportData(reply);
    } catch (const std::exception&) {
        return false;
    }
}

bool AskDataLoss() {
    // Any answer other than vbNo counts as agreement.
    return platform::MsgBox(std::string("Initializing the device will delete any ") +
                                "data that has not been uploaded.  Continue?",
                            platform::vbYesNo, platform::AppTitle()) != platform::vbNo;
}

}  // namespace

RecordingStart StartOfRecording(const QDateTime& now) {
    const QTime t = now.time();
    RecordingStart r;
    // Seconds are dropped, then one or two minutes added. 10:15:40 gives 10:16:00, a 20 s delay;
    // 10:15:41 gives 10:17:00, a 79 s delay; 23:58:41 gives 00:00:00 the next day.
    r.start = QDateTime(now.date(), QTime(t.hour(), t.minute())).addSecs(t.second() > 40 ? 120 : 60);
    r.delaySeconds = now.secsTo(r.start);
    r.nextDay = r.start.date() != now.date();
    return r;
}

void SetRecordingModes(clsInitialize& v, int32_t deviceType) {
    v.ActivityMode(true);
    v.StepCountMode(true);
    v.DualAxisMode(false);
    // Light is recorded only for type 3 and heart rate only for type 2. Dual axis and LED flashing
    // are always off.
    v.LuxMode(deviceType == 3);
    v.HeartRateMode(deviceType == 2);
    v.FlashLEDMode(false);
    v.LCDon(true);
}

InitRefusal MidnightRefusal() {
    return InitRefusal{"A recording cannot be set to start after midnight. "
                       "Please initialize the device again after midnight.",
                       platform::vbExclamation, platform::AppTitle(), InitFocus::None, false};
}

std::optional<InitRefusal> FillInitializeRecord(clsInitialize& v, InitializeFields& f, const QDateTime& now) {
    const double height = BoxValue(f.height);
    // The text must be numeric once full stops are removed, and its value must lie in 1 to 300 in
    // the units shown.
    if (!IsNumericText(WithoutFullStops(f.height)) || height < 1 || height > 300)
        return Invalid("Please enter Valid Height.", InitFocus::Height);
    const double weight = BoxValue(f.weight);
    // A weight rounding below 1 is refused; there is no upper bound here.
    if (!IsNumericText(WithoutFullStops(f.weight)) || std::nearbyint(weight) < 1)
        return Invalid("Please enter Valid Subject Weight.", InitFocus::Weight);

    std::string clock = now.time().toString("hh:mm:ss").toStdString();
    // The clock goes as six digits, e.g. 09:05:07 becomes "090507".
    std::erase(clock, ':');
    if (!v.SetSystemClock(clock))
        return InitRefusal{"Error with the system clock.", platform::vbExclamation, platform::AppTitle(),
                           InitFocus::None, false};

    std::string mass = f.weight, stride = f.height;
    // Metric values are converted to pounds and inches with one decimal; imperial text is passed
    // as typed.
    if (f.metric) {
        mass = userfields::FormatNumber(weight * userfields::kPoundsPerKilogram, 1);
        stride = userfields::FormatNumber(height * userfields::kInchesPerCentimetre, 1);
    }
    if (!v.setMass(mass)) return Invalid("Please enter valid Subject Weight.", InitFocus::Weight);
    if (!v.setStride(stride)) return Invalid("Please enter valid Subject Height.", InitFocus::Height);

    const RecordingStart start = StartOfRecording(now);
    // now is taken again for the fill, after the save step, so a click just before 23:58:41 can
    // still cross midnight here.
    if (start.nextDay) return MidnightRefusal();
    // A negative delay, or a delay or start date the record refuses, ends the action without a
    // message.
    if (start.delaySeconds < 0 || !v.SetDelayBeforeStart(static_cast<double>(start.delaySeconds)) ||
        !v.SetStartDate(platform::ShortDateText(now.date())))
        return Silent();

    // A letter the code page does not hold would reach the device as "?".
    if (!f.namesFit) return Invalid("The name holds letters the device cannot store.", InitFocus::LastName);
    // The names are cleaned before being joined. The caller shows them back when they changed,
    // even if a later field is refused.
    f.lastName = userfields::ReplaceIllegalCharacters(f.lastName);
    f.firstName = userfields::ReplaceIllegalCharacters(f.firstName);
    if (!v.setSubjectName(f.lastName + ", " + f.firstName)) {
        // Only the message depends on the device type: 16 for types 1, 3 and 4, otherwise 32. The
        // length check is setSubjectName's own.
        const bool shortName = gDeviceType == 1 || gDeviceType == 3 || gDeviceType == 4;
        return InitRefusal{"Maximum size of Subject Name is " + std::string(shortName ? "16" : "32") + " characters.",
                           platform::vbOKOnly, platform::AppTitle(), InitFocus::LastName, false};
    }

    if (!f.male && !f.female) return Invalid("Please select a gender.", InitFocus::None);
    // Passes f.male, so a female selection is sent as false.
    v.SubjectGender(f.male);

    // Only the digits reach the record, which decides whether the count is acceptable.
    if (!v.setEmergencyContact(userfields::DigitsOf(f.emergencyContact)))
        return Invalid("Please enter a 10 digit emergency contact phone number.", InitFocus::EmergencyContact);

    if (f.dateOfBirth.empty()) return Invalid("Please enter a valid birth date.", InitFocus::DateOfBirth);
    const QDate born = platform::ParseShortDate(f.dateOfBirth);
    // An unparsable date raises an error instead of refusing. It ends in cmdAction_Click's
    // handler, reported with the current line.
    if (!born.isValid()) RaiseError(vbErrTypeMismatch, "cmdAction_Click");
    // The age is computed from the birth date, and the record may refuse it.
    if (!v.setSubjectAge(modFunc::GetAge(VbDate::FromQDate(born))))
        return Invalid("Please enter a valid birth date.", InitFocus::DateOfBirth);
    v.SubjectBirthMonth(born.month());
    v.SubjectBirthDay(born.day());
    v.SubjectBirthYear(born.year());

    // -1 (nothing chosen) and 0 (the empty entry) are both refused; entry 1 becomes race 0.
    if (f.raceIndex < 1) return Invalid("Please select a race for this user.", InitFocus::Race);
    v.SubjectRace(f.raceIndex - 1);

    // The modes are set only after every field has passed.
    SetRecordingModes(v, gDeviceType);
    return std::nullopt;
}

bool InitializeAction::Refused(const InitRefusal& r) {
    if (!r.silent) platform::MsgBox(r.prompt, r.style, r.title);
    // Focus moves even when no message was shown.
    if (r.focus != InitFocus::None) port_.Focus(r.focus);
    return true;
}

bool InitializeAction::DataLossAccepted(const clsReportStatus* status) {
    // Once eraseAgreed_ is set, the later call in DoInitialize skips the question. A null status
    // also asks nothing.
    if (eraseAgreed_ || !HoldsUnsentData(status)) return true;
    if (!AskDataLoss()) return false;
    eraseAgreed_ = true;
    return true;
}

void InitializeAction::cmdAction_Click() {
    // line tracks progress for the error report.
    int line = 0;
    bool initializing = false;
    try {
        line = 5;
        // The operation that owns the port goes on undisturbed.
        if (port_.DeviceBusy()) return;
        // A start of recording that falls on the next day has no valid date: say so before
        // anything is asked or changed.
        if (StartOfRecording(platform::Now()).nextDay) {
            Refused(MidnightRefusal());
            return;
        }
        line = 10;
        MainWindowPort* main = MainWindow();
        // Cleared on each click, so an earlier click's agreement never carries over.
        eraseAgreed_ = false;
        if (main && main->bZQ5PDownload) {
            // The device's recording has just reached the service.
            eraseAgreed_ = true;
        } else if (!DataLossAccepted(main ? main->m_objReportStatus.get() : nullptr)) {
            return;
        }
        // The download flag is cleared on either branch, so it covers one click only.
        if (main) main->bZQ5PDownload = false;
        line = 20;
        // Processes pending events so the window updates before the busy text is shown.
        platform::DoEvents();
        port_.ShowDeviceBusy();
        line = 30;
        if (port_.UnsavedEdits()) port_.SaveEdits();
        // A save refused by the field check ends the action before the port is closed.
        if (port_.ValidationFailed()) return;
        line = 40;
        port_.CloseMainPort();
        line = 50;
        gAbortFlag = 0;
        // Every click gets a new record, with 60-second epochs set before the fields.
        values_ = std::make_shared<clsInitialize>();
        values_->setEpoch(60);
        line = 60;
        InitializeFields fields = port_.Fields();
        // Copies kept to detect whether cleaning changed the names.
        const std::string lastName = fields.lastName, firstName = fields.firstName;
        std::optional<InitRefusal> refusal = FillInitializeRecord(*values_, fields, platform::Now());
        if (fields.lastName != lastName || fields.firstName != firstName)
            port_.ShowNames(fields.lastName, fields.firstName);
        if (refusal) {
            Refused(*refusal);
            return;
        }
        line = 70;
        // Set before SetInitializing so that the handler below restores the window if anything
        // later throws.
        initializing = true;
        port_.SetInitializing(true);
        platform::DoEvents();
        port_.ShowDeviceBusy();
        line = 80;
        DoInitialize();
        line = 90;
        port_.CloseMainPort();
        port_.SetInitializing(false);
    } catch (const std::exception& e) {
        // The error is both logged and shown, with the last line reached.
        modFunc::HandleReport(ErrorReport(ToVbError(e), "cmdAction_Click", kObject, line),
                              modFunc::kLog | modFunc::kShow);
        if (initializing) {
            // The buttons, the port and the polling come back whatever failed.
            port_.CloseMainPort();
            port_.SetInitializing(false);
            gAbortFlag = 0;
            port_.SetPollingEnabled(true);
        }
    }
}

void InitializeAction::DoInitialize() {
    int line = 0;
    // Cleared before the device part starts, and again on the way out.
    gAbortFlag = 0;
    try {
        line = 10;
        // Counted now: the polling's last count may be one from before another device
        // operation. Every pass works on the device's one port, so only one device is
        // initialized.
        if (port_.CountBridgePorts() != 1) {
            platform::MsgBox(kCommunicationError, platform::vbCritical, "Report Status");
        } else {
            line = 20;
            // The local shared pointer keeps this record alive for the exchange even if a later
            // click replaces values_.
            std::shared_ptr<clsInitialize> values = values_;
            link_ = port_.NewLink();
            // The main window's m_UART is set to the same link object.
            if (MainWindowPort* main = MainWindow()) main->m_UART = link_;
            line = 30;
            std::string reply;
            auto status = std::make_shared<clsReportStatus>();
            // A null link counts as a failed read, giving the communication error.
            const bool read = link_ && port_.ReadStatus(*link_, reply);
            if (!read || !Decoded(*status, reply)) {
                platform::MsgBox(kCommunicationError, platform::vbCritical, "Report Status");
                port_.CloseMainPort();
            } else if (!DataLossAccepted(status.get())) {
                // The fresh status shows a recording the earlier status did not: the user
                // keeps it.
                port_.CloseMainPort();
            } else if (status->BatteryLevel < kBatteryFloor) {
                line = 40;
                // No port close here; the link is closed after the branches.
                platform::MsgBox("The battery for this device is below acceptable levels and must be charged. "
                                 "Intitialization is canceled",
                                 platform::vbOKOnly, platform::AppTitle());
            } else {
                line = 50;
                platform::DoEvents();
                port_.ShowDeviceBusy();
                // Polling stays off only while the exchange window runs; it is turned back on
                // below.
                port_.SetPollingEnabled(false);
                line = 60;
                port_.RunInitExchange(status, link_, values);
                line = 70;
                port_.ChangeCurrentStatus("Idle");
            }
        }
    } catch (const std::exception& e) {
        // Errors are caught here so that the cleanup below runs on every path.
        modFunc::HandleReport(ErrorReport(ToVbError(e), "DoInitialize", kObject, line), modFunc::kLog | modFunc::kShow);
    }
    // The link is closed on every path that created one, failures included.
    if (link_) link_->ClosePort();
    gAbortFlag = 0;
    port_.SetPollingEnabled(true);
}

}  // namespace mainwindow
