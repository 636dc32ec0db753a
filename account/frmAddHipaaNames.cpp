/*
 * A modal dialog in which each patient of the account, listed by HIPAA id, must be given a first
 * and a last name before the program can go on. Form_Load reloads the users from the service and
 * reads the patient-ID file's comma-separated records. It then fills parallel vectors (ids, birth
 * dates, sexes, HIPAA ids, first and last names), which the list rows index by position. Before a
 * row switch or a Continue, KeepShownEntry stores the boxes into the row m_Shown names, and it
 * keeps that row selected when a name is refused. Continue checks every name, asks for
 * confirmation, replaces gHipaaTable and gHipaaCount, and saves the file before closing. Cancel,
 * the close button and Escape never close the window; the first two can only end the program,
 * after confirmation.
 */
#include "account/frmAddHipaaNames.h"

#include <QApplication>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>

#include "account/FormLayout.h"
#include "account/HipaaStore.h"
#include "account/ModalWindow.h"
#include "account/Session.h"
#include "account/Users.h"
#include "common/Error.h"
#include "common/Log.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/Locale.h"

using accountui::TwRect;
using platform::FromCp1252;

namespace {
// Line breaks for message boxes; two in a row leave a blank line between paragraphs.
const char* const kCrLf = "\r\n";
const QColor kWindow(78, 78, 78);
const QColor kBox(112, 112, 113);

// Splits on every comma with no quoting: "a,,b" gives three fields with an empty middle one, a
// trailing comma gives a final empty field, and empty text gives no fields at all.
std::vector<std::string> SplitFields(const std::string& text) {
    std::vector<std::string> fields;
    if (text.empty()) return fields;
    size_t start = 0;
    for (;;) {
        size_t comma = text.find(',', start);
        fields.push_back(text.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) return fields;
        start = comma + 1;
    }
}

// Logs and shows the error, tagged with this form and the step number the procedure had reached.
void Report(const std::exception& e, const char* procedure, int line) {
    modFunc::HandleReport(ErrorReport(ToVbError(e), procedure, "Form frmAddHipaaNames", line),
                          modFunc::kLog | modFunc::kShow);
}
}  // namespace

frmAddHipaaNames::frmAddHipaaNames(QWidget* owner) : QDialog(owner) {
    setObjectName("frmAddHipaaNames");
    setWindowTitle("Add User Names to Hipaa IDs");
    setWindowFlags(Qt::Dialog | Qt::MSWindowsFixedSizeDialogHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint);
    setFixedSize(accountui::Tw(6045), accountui::Tw(2610));
    accountui::SetColours(this, Qt::white, kWindow);
    const QFont font = accountui::DesignFont("Verdana", 8.25);

    // A label given a zero-width rectangle is placed at its top-left corner and sized to its text;
    // the at helper below makes such rectangles.
    auto label = [&](const char* name, const char* text, QRect r) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setFont(font);
        accountui::SetColours(l, Qt::white);
        if (r.width() > 0)
            l->setGeometry(r);
        else {
            l->move(r.topLeft());
            l->adjustSize();
        }
        return l;
    };
    auto box = [&](const char* name, QRect r) {
        auto* t = new QLineEdit(this);
        t->setObjectName(name);
        t->setFont(font);
        accountui::SetColours(t, Qt::white, kBox);
        t->setGeometry(r);
        return t;
    };
    auto at = [](int left, int top) { return QRect(accountui::Tw(left), accountui::Tw(top), 0, 0); };

    label("Label1", "Please click on each Hipaa ID and enter a first and last name.", TwRect(360, 120, 5400, 225));
    label("Label2", "Once you have entered names for ALL patients, click continue.", TwRect(360, 360, 5400, 225));
    lstHipaaIDs = new QListWidget(this);
    lstHipaaIDs->setObjectName("lstHipaaIDs");
    lstHipaaIDs->setFont(font);
    accountui::SetColours(lstHipaaIDs, Qt::white, kBox);
    lstHipaaIDs->setGeometry(TwRect(120, 720, 1815, 1815));
    label("lblFirstName", "FIRST NAME:", at(2160, 840));
    txtFirstName = box("txtFirstName", TwRect(3720, 795, 2175, 315));
    label("lblLastName", "LAST NAME:", at(2160, 1245));
    txtLastName = box("txtLastName", TwRect(3720, 1200, 2175, 315));
    label("Label3", "DATE OF BIRTH:", at(2160, 1680));
    // The two labels below show the service's values: plain text only.
    lblDOB = label("lblDOB", "12/30/1979", TwRect(3720, 1680, 990, 195));
    label("Label4", "GENDER:", at(4920, 1680));
    lblGender = label("lblGender", "M", TwRect(5760, 1680, 135, 195));
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    // Enter never presses Cancel; Continue is the default button, so Enter presses Continue.
    cmdCancel->setAutoDefault(false);
    cmdCancel->setGeometry(TwRect(2280, 2160, 1575, 375));
    cmdContinue = new QPushButton("Continue", this);
    cmdContinue->setObjectName("cmdContinue");
    cmdContinue->setDefault(true);
    cmdContinue->setGeometry(TwRect(4320, 2160, 1575, 375));

    // currentRowChanged fires for keyboard moves too, so they also store and switch entries; the
    // code's own row changes are wrapped in QSignalBlocker so they do not run lstHipaaIDs_Click.
    connect(lstHipaaIDs, &QListWidget::currentRowChanged, this, [this] { lstHipaaIDs_Click(); });
    connect(cmdContinue, &QPushButton::clicked, this, &frmAddHipaaNames::cmdContinue_Click);
    connect(cmdCancel, &QPushButton::clicked, this, &frmAddHipaaNames::cmdCancel_Click);

    Form_Load();
}

void frmAddHipaaNames::Form_Load() {
    // Holds the step reached, which is reported with any error.
    int line = 0;
    // The account's users, fresh from the service. When the reload fails, the list the
    // sign-in loaded stays in use.
    try {
        line = 10;
        // Created when missing so that GetUsers below has an object; without a session no reload
        // is tried.
        if (!gUsers) gUsers = std::make_shared<Users>();
        if (gSession) gUsers->LoadUsers(*gSession);
    } catch (const std::exception& e) {
        Report(e, "Form_Load", line);
    }

    // The names the patient-ID file already holds.
    std::vector<std::string> fields;
    try {
        line = 20;
        // A failed read leaves fields empty, so every user starts with blank names.
        fields = SplitFields(modFunc::ReadHipaaFileText(gHipaaFilename, gEncryptUsers.empty()));
    } catch (const std::exception& e) {
        Report(e, "Form_Load", line);
    }

    // With no loaded user the list stays empty, and Continue then accepts at once.
    if (gUsersLoaded < 1) return;
    line = 30;
    const std::vector<User> users = gUsers->GetUsers();
    // Count() bounds the rows because an empty load still leaves one placeholder User in the
    // vector: Count 0 with size 1 gives no rows.
    const size_t count = std::min(users.size(), static_cast<size_t>(std::max(gUsers->Count(), 0)));
    for (size_t i = 0; i < count; ++i) {
        const User& u = users[i];
        m_UserIDs.push_back(u.UserID);
        m_DOBs.push_back(platform::ShortDateText(u.DateOfBirth.Date()));
        m_Sexes.push_back(u.Sex);
        m_HipaaIDs.push_back(u.HipaaID);
        // Only record starts hold user ids: a name or HIPAA id that happens to read like
        // an id is never taken for one, and a record cut short gives no names.
        const std::string id = std::to_string(u.UserID);
        std::string first, last;
        // Records are four fields, with the id first and the names third and fourth; the first
        // matching record wins. For example, fields 12,x,Ann,Lee give first name Ann and last name
        // Lee to user 12.
        for (size_t f = 0; f + 3 < fields.size(); f += 4) {
            if (fields[f] == id) {
                first = fields[f + 2];
                last = fields[f + 3];
                break;
            }
        }
        m_FirstNames.push_back(first);
        m_LastNames.push_back(last);
        // The row also carries the UserID, but the vectors are indexed by row number.
        auto* item = new QListWidgetItem(FromCp1252(u.HipaaID));
        item->setData(Qt::UserRole, u.UserID);
        lstHipaaIDs->addItem(item);
    }
    if (!m_UserIDs.empty()) {
        // The boxes are filled directly and signals are blocked, so selecting row 0 does not run
        // lstHipaaIDs_Click.
        ShowEntry(0);
        m_Shown = 0;
        const QSignalBlocker block(lstHipaaIDs);
        lstHipaaIDs->setCurrentRow(0);
    }
}

void frmAddHipaaNames::ShowEntry(int i) {
    // i must be a valid row: callers check it against EntryCount or the vector sizes first.
    txtFirstName->setText(FromCp1252(m_FirstNames[static_cast<size_t>(i)]));
    txtLastName->setText(FromCp1252(m_LastNames[static_cast<size_t>(i)]));
    lblDOB->setText(FromCp1252(m_DOBs[static_cast<size_t>(i)]));
    lblGender->setText(FromCp1252(m_Sexes[static_cast<size_t>(i)]));
}

int frmAddHipaaNames::CountNamedUsers() const {
    int n = 0;
    for (size_t i = 0; i < m_UserIDs.size(); ++i)
        if (!m_FirstNames[i].empty() && !m_LastNames[i].empty()) ++n;
    return n;
}

bool frmAddHipaaNames::KeepShownEntry() {
    // An out-of-range m_Shown means no entry is shown, so there is nothing to store.
    if (m_Shown < 0 || m_Shown >= EntryCount()) return true;
    std::string first, last;
    // Both boxes must pass HipaaNameText before either vector changes: a good first name with a
    // refused last name stores neither.
    if (!modFunc::HipaaNameText(txtFirstName->text(), first) || !modFunc::HipaaNameText(txtLastName->text(), last)) {
        // The entry stays shown with what was typed, to be mended there.
        const QSignalBlocker block(lstHipaaIDs);
        // Puts the selection back on the row whose boxes are shown, without re-entering this
        // handler.
        lstHipaaIDs->setCurrentRow(m_Shown);
        return false;
    }
    m_FirstNames[static_cast<size_t>(m_Shown)] = std::move(first);
    m_LastNames[static_cast<size_t>(m_Shown)] = std::move(last);
    return true;
}

void frmAddHipaaNames::lstHipaaIDs_Click() {
    if (!KeepShownEntry()) return;
    const int selected = lstHipaaIDs->currentRow();
    // Row -1 shows nothing and leaves m_Shown as it was.
    if (selected < 0 || selected >= EntryCount()) return;  // nothing selected: nothing to show
    ShowEntry(selected);
    m_Shown = selected;
}

void frmAddHipaaNames::cmdContinue_Click() {
    if (!KeepShownEntry()) return;
    if (m_UserIDs.empty()) {
        // Nothing to name: the table and the file stay as they are.
        done(QDialog::Accepted);
        return;
    }
    if (CountNamedUsers() < EntryCount()) {
        platform::MsgBox(std::string("You have not entered names for every user.") + kCrLf + kCrLf +
                             "Please click through each Hipaa ID and enter a first and last name.",
                         platform::vbExclamation);
        return;
    }
    // The first pair CheckHipaaNames refuses is selected and shown, and the window stays open.
    for (size_t i = 0; i < m_UserIDs.size(); ++i)
        if (!modFunc::CheckHipaaNames(m_FirstNames[i], m_LastNames[i])) {
            const QSignalBlocker block(lstHipaaIDs);
            lstHipaaIDs->setCurrentRow(static_cast<int>(i));
            ShowEntry(static_cast<int>(i));
            m_Shown = static_cast<int>(i);
            return;
        }
    if (platform::MsgBox("Are you sure you want to proceed with the entered names?",
                         platform::vbExclamation | platform::vbYesNo) != platform::vbYes)
        return;
    std::vector<HipaaUser> table;
    for (size_t i = 0; i < m_UserIDs.size(); ++i)
        table.push_back(HipaaUser{m_UserIDs[i], m_FirstNames[i], m_LastNames[i], m_HipaaIDs[i]});
    // The global table and count are replaced before saving, so if saving fails they already hold
    // the new names while the window stays open.
    gHipaaTable = std::move(table);
    gHipaaCount = static_cast<int32_t>(gHipaaTable.size());
    // A file that could not be written keeps the window open, with every name typed, so
    // that nothing is lost; the message has said why.
    if (!modFunc::SaveHipaaIDs()) return;
    done(QDialog::Accepted);
}

bool frmAddHipaaNames::ConfirmQuit() {
    return platform::MsgBox(std::string("Cancelling this process will close the Movanta Client.") + kCrLf + kCrLf +
                                "You cannot use the Movanta Client until you enter users names for each patient." +
                                kCrLf + kCrLf + "Are you sure you want to quit this process?",
                            platform::vbExclamation | platform::vbYesNo | platform::vbDefaultButton2) ==
           platform::vbYes;
}

void frmAddHipaaNames::cmdCancel_Click() {
    // EndProgram ends the whole program; answering No leaves the dialog as it was.
    if (ConfirmQuit()) platform::EndProgram(0);
}

// Always returns false: the program either ends inside this call or the window stays.
bool frmAddHipaaNames::Form_Unload() {
    if (ConfirmQuit()) platform::EndProgram(0);
    return false;
}

void frmAddHipaaNames::closeEvent(QCloseEvent* e) {
    // The close event is always ignored; the window closes only through done() or EndProgram.
    e->ignore();
    Form_Unload();
}

// Escape does not leave the window: only Continue, or quitting the program.
void frmAddHipaaNames::reject() {}

// Registers a callback that builds the dialog on the stack, owned by whatever modal window is
// active, and shows it modally with ShowModal.
void accountui::UsePatientNamesWindow() {
    modFunc::SetPatientNamesWindow([] {
        frmAddHipaaNames window(QApplication::activeModalWidget());
        accountui::ShowModal(window);
    });
}
