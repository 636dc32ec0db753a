// The account's users in the main window: the list and its selection, the user fields,
// their check, the unit switch, saving and deleting.
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <cmath>

#include "account/Calibration.h"
#include "account/ClickLabel.h"
#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/Session.h"
#include "account/Users.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "common/VbDate.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/UserFields.h"
#include "mainwindow/frmMain.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/Locale.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/Time.h"

using platform::FromCp1252;
using platform::ToCp1252;

namespace {

// kSection is the settings section that holds "Last User" and "Units of Measurement"; kObject is
// the object name put into every error report made in this file.
const char* const kSection = "App Settings";
const char* const kObject = "Form frmMain";
// kAddNew is the entry that starts a blank user. FillUserList adds it only when no exact match is
// already listed, and m_shownEntry is compared with it to tell a new user from a stored one.
const char* const kAddNew = "Add New...";

// The standard walk and run calibration.
constexpr double kStandard[5] = {0.0042, 0.009, -0.8, 0, 0};

// Reports carry the procedure name and the last line marker set before the throw, so they point at
// the step that failed; they are logged and shown.
void Report(const std::exception& e, const char* procedure, int line) {
    modFunc::HandleReport(ErrorReport(ToVbError(e), procedure, kObject, line), modFunc::kLog | modFunc::kShow);
}

// Only spaces are removed, not tabs. For "  Ann " the first non-space is at 2 and the last at 4,
// giving substr(2, 3) = "Ann". An empty or all-space string gives "".
std::string Trim(const std::string& s) {
    const size_t a = s.find_first_not_of(' ');
    if (a == std::string::npos) return {};
    return s.substr(a, s.find_last_not_of(' ') - a + 1);
}

// Both gender options off (exclusive options cannot be unchecked one by one).
void ClearGender(QRadioButton* a, QRadioButton* b) {
    a->setAutoExclusive(false);
    b->setAutoExclusive(false);
    a->setChecked(false);
    b->setChecked(false);
    // Exclusivity comes back only after both are unchecked, so a later click on either option
    // clears the other again.
    a->setAutoExclusive(true);
    b->setAutoExclusive(true);
}

// The short date text is the form the date-of-birth box shows; it is the default birth date for a
// new or unmatched user.
std::string Today() { return platform::ShortDateText(platform::Now().date()); }

// A stored number as it is: without trailing zeros, in the locale's form.
std::string StoredNumber(double v) {
    // With 'g' and 7 significant digits, 165.5 gives "165.5" and 170 gives "170". The locale picks
    // the decimal sign, and the group separator is dropped, so 1234 stays "1234".
    QLocale loc = platform::CurrentLocale();
    loc.setNumberOptions(QLocale::OmitGroupSeparator);
    return ToCp1252(loc.toString(v, 'g', 7));
}

}  // namespace

// ---- The list ------------------------------------------------------------------------------

void frmMain::FillUserList() {
    // The list object is made on first use and reloaded from the session on every call. Items are
    // appended, not replaced, so callers empty the combo first, as Form_ReLoad does.
    if (!gUsers) gUsers = std::make_shared<Users>();
    gUsers->LoadUsers(*gSession);
    const std::string last = platform::GetSetting(platform::AppTitle(), kSection, "Last User", "");
    // Blocking signals keeps each added item from running cmbUserName_Click.
    const QSignalBlocker quiet(cmbUserName);
    const bool wasEmpty = cmbUserName->count() == 0;
    // With gUsersLoaded below 1 only the "Add New..." entry is listed.
    if (gUsersLoaded >= 1) {
        const std::vector<User> users = gUsers->GetUsers();
        bool matched = false;
        for (size_t i = 0; i < users.size(); ++i) {
            const User& u = users[i];
            std::string first = u.FirstName, lastName = u.LastName;
            // Users stored under the placeholder name HIPAA/HIPAA show their real names, read from
            // the local HIPAA table by user ID.
            if (gUseHipaa && u.FirstName == "HIPAA" && u.LastName == "HIPAA") {
                const HipaaUser patient = modFunc::GetHipaaUserByUserID(u.UserID, m_HipaaCtr);
                first = patient.FirstName;
                lastName = patient.LastName;
            }
            const std::string text = lastName + ", " + first;
            // Each item carries its user ID as data. LoadSelectedUser finds the record by that ID,
            // so two users with the same display name stay apart.
            cmbUserName->addItem(FromCp1252(text), QVariant(static_cast<qlonglong>(u.UserID)));
            // Only the first exact match with the remembered "Last, First" text counts. Its vector
            // position equals its combo row when the combo started empty, as it does after
            // Form_ReLoad.
            if (!matched && text == last) {
                gCurrentUserID = u.UserID;
                m_LastUserIndex = static_cast<int32_t>(i);
                matched = true;
            }
        }
    }
    if (cmbUserName->findText(kAddNew, Qt::MatchExactly) < 0) cmbUserName->addItem(kAddNew);
    // Filling selects nothing.
    if (wasEmpty) cmbUserName->setCurrentIndex(-1);
}

// Resets the form to no selection: fields and combo are emptied, the shown-entry markers reset,
// units restored from settings, the list refilled and Save disabled. SaveUser and
// cmdDeletePatient_Click call it to pick up the service's new list.
void frmMain::Form_ReLoad() {
    int line = 0;
    try {
        // The line values only tag error reports with the step reached.
        line = 10;
        txtLastName->clear();
        txtFirstName->clear();
        // Race falls back to the first item, or to no item when the box is empty.
        raceBox->setCurrentIndex(raceBox->count() ? 0 : -1);
        txtWeight->clear();
        ClearGender(optFemale, optMale);
        txtDateOfBirth->clear();
        txtSubjectHeight->clear();
        lblHipaaID->clear();
        {
            const QSignalBlocker quiet(cmbUserName);
            cmbUserName->clear();
        }
        // m_shownEntry and m_shownIndex record the entry whose data fill the fields. Until a user
        // is loaded, a save counts as a new user.
        m_shownEntry.clear();
        m_shownIndex = -1;
        line = 20;
        // Any stored value other than exactly "Metric", including none, selects English units at
        // index 0.
        const std::string units = platform::GetSetting(platform::AppTitle(), kSection, "Units of Measurement", "");
        if (units == "Metric") {
            ShowUnits(1);
            bEnglish = false;
        } else {
            ShowUnits(0);
            bEnglish = true;
        }
        line = 30;
        // The move-HIPAA button is shown only in HIPAA mode.
        cmdMoveHipaa->setVisible(gUseHipaa);
        line = 40;
        FillUserList();
        line = 50;
        PatientSaveEnable(false);
    } catch (const std::exception& e) {
        Report(e, "Form_ReLoad", line);
    }
}

// While UsingSavedCmbUserName is set, during LoadSelectedUser's own reselect, only SendBioData
// runs. Otherwise unsaved edits may be saved first. Then either a blank new user is prepared or
// the chosen one is loaded, and what is now shown is recorded.
void frmMain::cmbUserName_Click() {
    int line = 0;
    try {
        if (!UsingSavedCmbUserName) {
            line = 10;
            // The question comes only after an edit enabled Save, with both names filled, and not
            // for a change made by LoadSelectedUser's reselect.
            if (!LoadingCmbUserName && cmdSavePatient->isEnabled() && !txtFirstName->text().isEmpty() &&
                !txtLastName->text().isEmpty()) {
                // No drops the edits, also ones the save would refuse.
                if (platform::MsgBox(SaveQuestion(), platform::vbYesNo) == platform::vbYes) {
                    line = 20;
                    // SaveUser reloads and reselects the list. The clicked text is kept so its
                    // entry can be found again afterwards; if the save renamed it away, SaveUser's
                    // own selection stays.
                    const QString clicked = cmbUserName->currentText();
                    // The fields belong to the entry shown before this click: SaveUser
                    // saves them as that user (or as a new one).
                    if (!SaveUser()) {
                        // Refused: the edits stay, and so does their entry.
                        const QSignalBlocker quiet(cmbUserName);
                        // The entry shown before the click comes back; blocked signals keep this
                        // from running the handler again.
                        cmbUserName->setCurrentIndex(m_shownIndex);
                        return;
                    }
                    line = 30;
                    const int again = cmbUserName->findText(clicked, Qt::MatchExactly);
                    if (again >= 0 && again != cmbUserName->currentIndex()) cmbUserName->setCurrentIndex(again);
                }
            }

            line = 40;
            // Save starts disabled for the newly shown entry; MarkChanged enables it again on an
            // edit.
            PatientSaveEnable(false);
            const std::string text = ToCp1252(cmbUserName->currentText());
            // An empty text means no selection (index -1) and is handled like "Add New...":
            // actions off and a blank form.
            if (text == kAddNew || text.empty()) {
                line = 50;
                cmdAction->setEnabled(false);
                btnDownload->setEnabled(false);
                lblCalibrationValues->hide();
                PatientAdd();
            } else {
                line = 60;
                LoadSelectedUser(text);
            }
            // This is read from the combo after loading, because LoadSelectedUser may have moved
            // the selection to SavedCmbUserName.
            m_shownEntry = ToCp1252(cmbUserName->currentText());
            m_shownIndex = cmbUserName->currentIndex();
        }
        line = 70;
        // Bio data are sent on every call, also when loading was skipped.
        SendBioData();
    } catch (const std::exception& e) {
        Report(e, "cmbUserName_Click", line);
    }
}

// A pending SavedCmbUserName overrides the clicked text. It is reselected with both flags set, so
// the click this causes does nothing but send bio data, and it is then cleared so it is used once.
void frmMain::LoadSelectedUser(const std::string& selectedText) {
    std::string text = selectedText;
    if (!SavedCmbUserName.empty()) {
        text = SavedCmbUserName;
        const int index = cmbUserName->findText(FromCp1252(SavedCmbUserName), Qt::MatchExactly);
        LoadingCmbUserName = true;
        UsingSavedCmbUserName = true;
        if (index >= 0) cmbUserName->setCurrentIndex(index);
        LoadingCmbUserName = false;
        UsingSavedCmbUserName = false;
        SavedCmbUserName.clear();
    }
    const size_t comma = text.find(", ");
    // The split is at the first ", ". "Smith, Ann" gives "Smith" and "Ann", and "Smith, Ann, Jr"
    // gives "Smith" and "Ann, Jr". Text without it raises, and cmbUserName_Click reports the
    // error.
    if (comma == std::string::npos) RaiseError(vbErrInvalidCall, "", "The entry cannot be split into two names");
    const std::string lastName = text.substr(0, comma), firstName = text.substr(comma + 2);
    // If either name part is empty, nothing is loaded; only Save is disabled.
    if (!lastName.empty() && !firstName.empty()) {
        // An ID not in the list gives a blank, enabled form with today's date and IDs of 0.
        const int32_t id = static_cast<int32_t>(cmbUserName->currentData().toLongLong());
        const std::vector<User> users = gUsers ? gUsers->GetUsers() : std::vector<User>();
        const User* found = nullptr;
        for (size_t i = 0; i < users.size() && static_cast<int>(i) < gUsers->Count(); ++i)
            if (users[i].UserID == id) found = &users[i];  // the last such element wins
        if (!found) {
            PatientEnable(true);
            txtFirstName->clear();
            txtLastName->clear();
            txtWeight->clear();
            txtSubjectHeight->clear();
            txtEmergencyContact->clear();
            raceBox->setCurrentIndex(0);
            ClearGender(optMale, optFemale);
            txtDateOfBirth->setText(FromCp1252(Today()));
            PatientID = 0;
            gCurrentUserID = 0;
        } else {
            const User& u = *found;
            PatientEnable(true);
            if (gUseHipaa && u.FirstName == "HIPAA" && u.LastName == "HIPAA") {
                const HipaaUser patient = modFunc::GetHipaaUserByUserID(u.UserID, m_HipaaCtr);
                txtFirstName->setText(FromCp1252(patient.FirstName));
                txtLastName->setText(FromCp1252(patient.LastName));
                lblHipaaID->setText(FromCp1252(patient.HipaaID));
            } else {
                txtFirstName->setText(FromCp1252(u.FirstName));
                txtLastName->setText(FromCp1252(u.LastName));
            }
            const int race = raceBox->findText(FromCp1252(u.Race), Qt::MatchExactly);
            raceBox->setCurrentIndex(race >= 0 ? race : 0);
            // Stored weight and height are pounds and inches. English shows them as stored; Metric
            // multiplies by the conversion constants and shows one decimal.
            if (cmbUnitMeasurement->currentText() == "Metric") {
                txtWeight->setText(FromCp1252(userfields::FormatNumber(u.Weight * userfields::kKilogramsPerPound, 1)));
                txtSubjectHeight->setText(
                    FromCp1252(userfields::FormatNumber(u.Height * userfields::kCentimetresPerInch, 1)));
            } else {
                txtWeight->setText(FromCp1252(StoredNumber(u.Weight)));
                txtSubjectHeight->setText(QString::number(u.Height));
            }
            // gUserHeight keeps the stored inches whatever unit is shown.
            gUserHeight = u.Height;
            // Any sex value other than "m" or "M", including an empty one, checks Female.
            if (u.Sex == "m" || u.Sex == "M") {
                optMale->setChecked(true);
            } else {
                optFemale->setChecked(true);
            }
            txtDateOfBirth->setText(FromCp1252(platform::ShortDateText(u.DateOfBirth.Date())));
            txtEmergencyContact->setText(FromCp1252(userfields::ShowEmergencyContact(u.InCaseOfEmergency)));
            PatientID = u.UserID;
            gCurrentUserID = u.UserID;
            // Loading a user also marks it as the session's last user and loads its calibrations
            // into the globals.
            Users::SetLastUser(*gSession, u.UserID);
            LoadCalibrations(u.UserID);
        }
    }
    PatientSaveEnable(false);
}

// The walk, run and jog globals come from a valid stored calibration, or else from kStandard.
// gCustomCalibration is true only when a valid set differs from kStandard in any of the five
// values, compared exactly.
void frmMain::LoadCalibrations(int32_t userID) {
    Calibration cal;
    cal.LoadCalibration(*gSession, userID);
    if (cal.Valid) {
        gWalkSlope = cal.WalkSlope;
        gRunSlope = cal.RunSlope;
        gRunIntercept = cal.RunIntercept;
        gJogSlope = cal.JogSlope;
        gJogIntercept = cal.JogIntercept;
        const double got[5] = {gWalkSlope, gRunSlope, gRunIntercept, gJogSlope, gJogIntercept};
        bool standard = true;
        for (int i = 0; i < 5; ++i) standard = standard && got[i] == kStandard[i];
        gCustomCalibration = !standard;
    } else {
        gWalkSlope = kStandard[0];
        gRunSlope = kStandard[1];
        gRunIntercept = kStandard[2];
        gJogSlope = kStandard[3];
        gJogIntercept = kStandard[4];
        gCustomCalibration = false;
    }
    HREESlope hree;
    hree.LoadHREESlope(*gSession, userID);
    if (hree.Valid) {
        // Kept as the four-decimal text it was shown as.
        gCalibrationRatio = std::round(hree.CalibrationRatio * 10000.0) / 10000.0;
        gBaselineHR = hree.BaselineHR;
        gAvgWorkHR = hree.AvgWorkHR;
        gAvgWorkCalories = hree.AvgWorkCalories;
        gLowHR = hree.lowHR;
        gLowAct = hree.LowAct;
        gMidHR = hree.MidHR;
        gMidAct = hree.MidAct;
        gMaxAct = hree.MaxAct;
    } else {
        // With no valid heart-rate calibration the heart-rate globals are reset, so none are left
        // from the previous user.
        ResetHeartRateCalibration();
    }
}

// The converted text is thrown away; only whether both names convert exactly, and whether the
// shown stored record fits, decides the result.
bool frmMain::ShownNamesFitCodePage() const {
    std::string unused;
    if (!platform::ToCp1252Exact(txtFirstName->text(), unused) || !platform::ToCp1252Exact(txtLastName->text(), unused))
        return false;
    return ShownRecordFitsCodePage();
}

// In HIPAA mode the result is HipaaNameText's answer and no message is shown here. Otherwise names
// that do not convert exactly get a warning and false.
bool frmMain::TypedNamesFitCodePage() {
    std::string unused;
    if (gUseHipaa)
        return modFunc::HipaaNameText(txtFirstName->text(), unused) &&
               modFunc::HipaaNameText(txtLastName->text(), unused);
    if (platform::ToCp1252Exact(txtFirstName->text(), unused) && platform::ToCp1252Exact(txtLastName->text(), unused))
        return true;
    platform::MsgBox("A user's name can only hold Western European letters.\r\nPlease enter the name without the "
                     "other letters.",
                     platform::vbExclamation);
    return false;
}

std::string frmMain::SaveQuestion() const {
    // A message box can show any letter: the names are quoted whole, not with "?".
    return "Do you want to save the changes to '" + platform::QuoteTyped(txtFirstName->text()) + " " +
           platform::QuoteTyped(txtLastName->text()) + "'?";
}

// Returns true when there is no list, no shown entry, the new-user entry or ID 0. Otherwise the
// first record with PatientID gives its TextsFitCodePage flag; an ID not in the list counts as
// fitting.
bool frmMain::ShownRecordFitsCodePage() const {
    if (!gUsers || m_shownEntry.empty() || m_shownEntry == kAddNew || PatientID == 0) return true;
    const std::vector<User> users = gUsers->GetUsers();
    for (size_t i = 0; i < users.size() && static_cast<int>(i) < gUsers->Count(); ++i)
        if (users[i].UserID == PatientID) return users[i].TextsFitCodePage;
    return true;
}

// Delete is disabled after PatientEnable(true), which enables it among the other controls; the
// reverse order would leave Delete on for an unsaved user.
void frmMain::PatientAdd() {
    txtLastName->clear();
    lblHipaaID->clear();
    txtFirstName->clear();
    raceBox->setCurrentIndex(raceBox->count() ? 0 : -1);
    txtDateOfBirth->setText(FromCp1252(Today()));
    ClearGender(optMale, optFemale);
    txtWeight->clear();
    txtSubjectHeight->clear();
    txtEmergencyContact->clear();
    PatientEnable(true);
    PatientDeleteEnable(false);
    PatientID = 0;
}

// The emergency contact box is not in this set, so it keeps its own enabled state.
void frmMain::PatientEnable(bool flag) {
    for (QWidget* w : std::initializer_list<QWidget*>{cmdDeletePatient, txtLastName, txtFirstName, raceBox,
                                                      txtDateOfBirth, optMale, optFemale, txtWeight,
                                                      txtSubjectHeight})
        w->setEnabled(flag);
}

void frmMain::PatientDeleteEnable(bool flag) { cmdDeletePatient->setEnabled(flag); }

void frmMain::PatientSaveEnable(bool flag) { cmdSavePatient->setEnabled(flag); }

// Enabling Save is also what makes cmbUserName_Click ask about saving before it switches users.
void frmMain::MarkChanged() { PatientSaveEnable(true); }

// ---- Editing -------------------------------------------------------------------------------

void frmMain::FocusSelect(QLineEdit* box) {
    // A disabled box is enabled first. An empty box is then left unfocused; otherwise it gets
    // focus with its whole text selected, ready to retype. Failures are only logged.
    try {
        if (!box->isEnabled()) box->setEnabled(true);
        if (box->text().isEmpty()) return;
        if (!box->hasFocus()) box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "FocusSelect", kObject, 10), modFunc::kLog);
    }
}

void frmMain::txtDateOfBirth_LostFocus() {
    // The text is replaced only when a normalised date comes back; otherwise it stays as typed,
    // for validation to report.
    if (const auto d = userfields::NormaliseBirthDate(DateOfBirthText(), platform::Now().date()))
        txtDateOfBirth->setText(FromCp1252(*d));
}

void frmMain::txtEmergencyContact_LostFocus() {
    // Reformatted on every focus loss, from the code-page text of the box.
    txtEmergencyContact->setText(FromCp1252(userfields::FormatEmergencyContact(ToCp1252(txtEmergencyContact->text()))));
}

void frmMain::ShowUnits(int index) { cmbUnitMeasurement->setCurrentIndex(index); }

// At index -1 (a cleared combo) nothing changes. Values are converted only when the new system
// differs from bEnglish: with English shown, bEnglish is true, so choosing Metric makes metric
// true and !bEnglish false, the boxes convert, and bEnglish becomes false.
void frmMain::cmbUnitMeasurement_Click() {
    const bool metric = cmbUnitMeasurement->currentIndex() == 1;
    if (cmbUnitMeasurement->currentIndex() < 0) return;
    lblWeightUnits->setText(metric ? "kg" : "lbs.");
    lblHeightUnits->setText(metric ? "cm" : "in.");
    lblWeightUnits->adjustSize();
    lblHeightUnits->adjustSize();
    if (metric == !bEnglish) return;  // the boxes already hold these units
    if (const auto m = userfields::SwitchUnits(WeightText(), HeightText(), metric)) {
        txtWeight->setText(FromCp1252(m->weight));
        txtSubjectHeight->setText(FromCp1252(m->height));
    }
    // bEnglish follows the selection even when SwitchUnits returns nothing and the boxes keep
    // their text.
    bEnglish = !metric;
}

// All fields are gathered into userfields::Fields and checked against today's date; an empty
// result means no problems. An exception is logged, shown and reported with kEnd, and empty text
// is returned.
std::string frmMain::ValidateUserInfo() {
    try {
        userfields::Fields f;
        f.firstName = FirstNameText();
        f.lastName = LastNameText();
        f.race = ToCp1252(raceBox->currentText());
        f.dateOfBirth = DateOfBirthText();
        f.male = optMale->isChecked();
        f.female = optFemale->isChecked();
        f.weight = WeightText();
        f.height = HeightText();
        f.emergencyContact = ToCp1252(txtEmergencyContact->text());
        f.hipaa = gUseHipaa;
        return userfields::ValidateUserInfo(f, platform::Now().date());
    } catch (const std::exception& e) {
        modFunc::HandleReport(ErrorReport(ToVbError(e), "ValidateUserInfo", kObject, 10),
                              modFunc::kLog | modFunc::kShow | modFunc::kEnd);
        return {};
    }
}

// The order is: stored-record check, code-page check, name cleanup, date, measures, contact, full
// validation, then update or create, "Last User", reload and reselect. True comes only after the
// service call succeeded and the list was reloaded.
bool frmMain::SaveUser() {
    int line = 0;
    try {
        line = 10;
        m_bValidationFailed = false;
        line = 15;
        // The service's record of this user holds a letter the code page lacks (shown
        // here as "?"): saving it back would replace that letter for good.
        const bool existingUser = !m_shownEntry.empty() && m_shownEntry != kAddNew;
        if (existingUser && !ShownRecordFitsCodePage()) {
            platform::MsgBox("The name or another text of this user holds letters that this program cannot show "
                             "(it keeps Western European letters only), so the user cannot be saved from here."
                             "\r\nPlease change the user on the web site.",
                             platform::vbExclamation);
            return false;
        }
        // Names are kept in the code page: one it cannot hold is refused before anything
        // reaches the service or the patient file.
        if (!TypedNamesFitCodePage()) return false;
        line = 20;
        // In HIPAA mode the service gets the placeholder HIPAA/HIPAA; the real names go only to
        // the local HIPAA table.
        std::string first = "HIPAA", last = "HIPAA";
        if (!gUseHipaa) {
            // Cleaned names are written back so the boxes show what is saved; the service gets
            // them trimmed.
            const std::string cleanFirst = userfields::ReplaceIllegalCharacters(FirstNameText());
            const std::string cleanLast = userfields::ReplaceIllegalCharacters(LastNameText());
            txtFirstName->setText(FromCp1252(cleanFirst));
            txtLastName->setText(FromCp1252(cleanLast));
            first = Trim(cleanFirst);
            last = Trim(cleanLast);
        }
        line = 30;
        const std::string race = ToCp1252(raceBox->currentText());
        const QDate dob = userfields::ReadDate(DateOfBirthText());
        // A date that cannot be read raises a type mismatch, which the catch reports.
        if (!dob.isValid()) RaiseError(vbErrTypeMismatch);
        line = 40;
        const std::string sex = optFemale->isChecked() ? "F" : "M";
        line = 50;
        const VbDate birth = VbDate::FromQDate(dob);
        // The texts are read in the selected units, with sex and age, giving the pounds, inches,
        // BMI and BMR sent to the service.
        const userfields::BodyMeasures m =
            userfields::ComputeBodyMeasures(WeightText(), HeightText(), cmbUnitMeasurement->currentIndex() == 1,
                                            optMale->isChecked(), modFunc::GetAge(birth));
        line = 60;
        // Only digits count: "(555) 555-5555" holds ten and passes; nine or eleven are refused and
        // the box is selected.
        const std::string contact = userfields::DigitsOf(ToCp1252(txtEmergencyContact->text()));
        if (contact.size() != 10) {
            platform::MsgBox("You must enter a valid Emergency Contact Number");
            FocusSelect(txtEmergencyContact);
            return false;
        }
        line = 90;
        const std::string problems = ValidateUserInfo();
        if (!problems.empty()) {
            platform::MsgBox(std::string(userfields::kFixHeading) + "\r\n" + problems);
            m_bValidationFailed = true;
            return false;
        }
        line = 100;
        // Update or create is decided by the shown entry, not by PatientID.
        const bool existing = !m_shownEntry.empty() && m_shownEntry != kAddNew;
        if (existing) {
            const int32_t id = gCurrentUserID;
            const User stored = User::UpdateUser(gSession->SessionToken, id, last, first, birth, m.pounds, m.inches,
                                                 sex, race, m.bmi, m.bmr, contact);
            // An update the service did not answer is not reported as saved.
            if (stored.UserID == 0) RaiseError(vbErrTransport, "", "The service did not confirm the changes");
            modFunc::WriteLog("User " + std::to_string(id) + " was modified.");
            if (gUseHipaa) {
                // m_HipaaCtr is used as the table position only when it is in range and holds this
                // ID; otherwise the table is searched. A user not found is added with the
                // service's HipaaID, or the shown label when that is empty.
                int32_t at = m_HipaaCtr;
                if (at < 0 || at >= static_cast<int32_t>(gHipaaTable.size()) || gHipaaTable[at].UserID != id)
                    at = modFunc::FindHipaaUser(id);
                if (at >= 0) {
                    gHipaaTable[at].FirstName = FirstNameText();
                    gHipaaTable[at].LastName = LastNameText();
                    modFunc::SaveHipaaIDs();
                } else {
                    modFunc::AddHipaaUser(id, stored.HipaaID.empty() ? HipaaIDText() : stored.HipaaID,
                                          FirstNameText(), LastNameText());
                }
            }
            // Bio data are resent only while the action button is enabled.
            if (cmdAction->isEnabled()) SendBioData();
        } else {
            line = 110;
            const User created = User::CreateUser(gSession->SessionToken, last, first, birth, m.pounds, m.inches, sex,
                                                  race, m.bmi, m.bmr, contact);
            if (gUseHipaa) modFunc::AddHipaaUser(created.UserID, created.HipaaID, FirstNameText(), LastNameText());
            modFunc::WriteLog("User " + std::to_string(created.UserID) + " was added to the account.");
        }
        line = 120;
        // FillUserList matches this "Last, First" text during Form_ReLoad to set m_LastUserIndex;
        // with no match it stays 0 and the first entry is chosen.
        platform::SaveSetting(platform::AppTitle(), kSection, "Last User", LastNameText() + ", " + FirstNameText());
        line = 130;
        m_LastUserIndex = 0;
        Form_ReLoad();
        // Setting the index that is already current emits no change, so the handler is called
        // directly to load the entry.
        if (cmbUserName->currentIndex() == m_LastUserIndex)
            cmbUserName_Click();
        else
            cmbUserName->setCurrentIndex(m_LastUserIndex);
        return true;
    } catch (const std::exception& e) {
        Report(e, "SaveUser", line);
        return false;
    }
}

// Validation problems are shown and flagged here without asking. SaveUser repeats its own checks
// after Yes.
void frmMain::cmdSavePatient_Click() {
    try {
        const std::string problems = ValidateUserInfo();
        if (problems.empty()) {
            // Names the save would refuse are refused before the question: here No
            // only leaves the edits as they are.
            if (!TypedNamesFitCodePage()) return;
            if (platform::MsgBox(SaveQuestion(), platform::vbYesNo) == platform::vbYes) SaveUser();
            return;
        }
        platform::MsgBox(std::string(userfields::kFixHeading) + "\r\n" + problems);
        m_bValidationFailed = true;
    } catch (const std::exception& e) {
        Report(e, "cmdSavePatient_Click", 10);
    }
}

// Two confirmations come before deleting. Success is judged by reloading the list and finding the
// ID gone, and the first entry is selected afterwards.
void frmMain::cmdDeletePatient_Click() {
    int line = 0;
    try {
        line = 10;
        const std::string names = FirstNameText() + " " + LastNameText();
        if (platform::MsgBox("Do you want to delete '" + names + "'?", platform::vbYesNo) != platform::vbYes) return;
        if (platform::MsgBox("Deleting '" + names +
                                 "' will remove them from your account\r\nand delete all of their associated data.  "
                                 "Are you sure?",
                             platform::vbYesNo) != platform::vbYes)
            return;
        line = 20;
        const int32_t id = gCurrentUserID;
        User::DeleteUser(*gSession, id);
        line = 30;
        Form_ReLoad();
        // Only a user the account no longer lists was deleted: before that, its
        // patient record (the only place of its real name) is kept.
        bool gone = true;
        if (gUsers) {
            const std::vector<User> users = gUsers->GetUsers();
            for (size_t i = 0; i < users.size() && static_cast<int>(i) < gUsers->Count(); ++i)
                if (users[i].UserID == id) gone = false;
        }
        line = 40;
        if (gone) {
            modFunc::WriteLog("User " + std::to_string(id) + " was deleted");
            if (gUseHipaa) modFunc::DeleteHipaaUser(id);
        } else {
            modFunc::WriteLog("User " + std::to_string(id) + " could not be deleted");
            platform::MsgBox("'" + names + "' could not be deleted from your account.  Please try again later.",
                             platform::vbExclamation);
        }
        line = 50;
        // As in SaveUser, the handler runs directly when row 0 is already current, since setting
        // it again would emit nothing.
        if (cmbUserName->currentIndex() == 0)
            cmbUserName_Click();
        else
            cmbUserName->setCurrentIndex(0);
    } catch (const std::exception& e) {
        Report(e, "cmdDeletePatient_Click", line);
    }
}
