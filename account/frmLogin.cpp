/*
 * Builds the sign-in window and runs the whole sign-in when OK is pressed, where each request's
 * result feeds the next: the session and migration notice, then the users, the account and its
 * plan, and in patient-ID mode the pass that writes new users to the patient file. ShowBusy sets
 * m_bBusy and hides the inputs for the length of the sequence. RestoreInput undoes both on every
 * early return and failure, so closeEvent and reject know when to refuse. The constructor loads
 * the remembered name and password before the first show, and RememberAccount writes them back
 * once a session is valid. SignInOrEnd keeps one window in gLoginWindow and ends the program when
 * it returns without success.
 */
#include "account/frmLogin.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QProxyStyle>
#include <QPushButton>
#include <QScreen>
#include <filesystem>
#include <optional>

#include "account/ClickLabel.h"
#include "account/FormLayout.h"
#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/frmAddHipaaNames.h"
#include "account/ModalWindow.h"
#include "account/SecretStore.h"
#include "account/Session.h"
#include "account/SoapMessage.h"
#include "account/Users.h"
#include "account/WebRequest.h"
#include "account/frmMigrate.h"
#include "common/Cipher.h"
#include "common/Error.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "common/WindowStyle.h"
#include "platform/Config.h"
#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/EndProgram.h"
#include "platform/Locale.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Time.h"

using accountui::SecretStore;
using accountui::TwRect;
using platform::ToCp1252;

namespace {

// Settings section, under the app title, that holds "Last Account" and the older "Last Password".
const char* const kSection = "App Settings";
// Object name that every error report raised here carries.
const char* const kObject = "Form frmLogin";
// The remembered password's entry in the secret store.
const char* const kSecretKey = "Last Password";
// The window's background, also used behind the check box; kBox is the text boxes' background.
const QColor kWindow(78, 78, 78);
const QColor kBox(112, 112, 113);

// Password boxes mask with "*".
class StarPasswordStyle : public QProxyStyle {
public:
    // Only the password-character hint is changed; every other hint falls through to the base
    // style, so the box otherwise looks as the application style draws it.
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget,
                  QStyleHintReturn* ret) const override {
        if (hint == SH_LineEdit_PasswordCharacter) return '*';
        return QProxyStyle::styleHint(hint, option, widget, ret);
    }
};

// Read from the configuration on each call; Form_Load and RememberAccount both pass it to
// CryptText for the name, so the two must use the same key.
std::string CipherKey() { return platform::Config::Get().CipherKey(); }

// The error_code overloads keep a missing file or a failed removal from throwing into the sign-in.
void RemoveIfExists(const std::string& path) {
    std::error_code ec;
    if (std::filesystem::exists(path, ec)) std::filesystem::remove(path, ec);
}

// Wraps the exception in a report tagged with the procedure, this window's object name and the
// step reached; actions picks logging, showing and ending (kLog, kShow, kEnd).
void Report(const std::exception& e, const char* procedure, int line, int actions) {
    modFunc::HandleReport(ErrorReport(ToVbError(e), procedure, kObject, line), actions);
}

// Kept for the run; it goes with its owner window, and then a later call makes a new one.
QPointer<frmLogin> gLoginWindow;

}  // namespace

// Lays out every widget in twips converted by Tw and centres the window. It then runs Form_Load,
// so the remembered account is already in the boxes before the first show.
frmLogin::frmLogin(QWidget* owner) : QDialog(owner) {
    // The sign-in loads the patient-ID file, which may need the names window.
    accountui::UsePatientNamesWindow();
    Form_Initialize();
    setObjectName("frmLogin");
    setWindowTitle("Login to Pace Well Client");
    setFixedSize(accountui::Tw(3840), accountui::Tw(2175));
    accountui::SetColours(this, Qt::white, kWindow);
    const QFont verdana = accountui::DesignFont("Verdana", 9.75);

    lblRegister = new accountui::ClickLabel("Click Here to Register for an Account", this);
    lblRegister->setObjectName("lblRegister");
    lblRegister->setFont(verdana);
    accountui::SetColours(lblRegister, QColor(0, 255, 255));
    lblRegister->setGeometry(TwRect(75, 120, 3690, 240));
    connect(lblRegister, &accountui::ClickLabel::clicked, this, &frmLogin::lblRegister_Click);

    // Left and top are twips, and adjustSize sizes each label to its text rather than to a fixed
    // box.
    auto label = [&](const char* name, const char* text, int left, int top) {
        auto* l = new QLabel(QString::fromLatin1(text), this);
        l->setObjectName(name);
        l->setTextFormat(Qt::PlainText);
        l->setFont(verdana);
        accountui::SetColours(l, Qt::white);
        l->move(accountui::Tw(left), accountui::Tw(top));
        l->adjustSize();
        return l;
    };
    // All boxes share left, width and height, and only top differs. The event filter lets
    // eventFilter select the whole text when the box gains focus.
    auto box = [&](const char* name, int top) {
        auto* t = new QLineEdit(this);
        t->setObjectName(name);
        t->setFont(verdana);
        accountui::SetColours(t, Qt::white, kBox);
        t->setGeometry(TwRect(1335, top, 2325, 339));
        t->installEventFilter(this);
        return t;
    };
    lblUserName = label("lblLabels0", "USERNAME", 135, 585);
    txtUserName = box("txtUserName", 480);
    lblPassword = label("lblLabels1", "PASSWORD", 135, 960);
    txtPassword = box("txtPassword", 885);
    // Parenting the style to the box ties its lifetime to the box, since setStyle does not take
    // ownership.
    auto* star = new StarPasswordStyle;
    star->setParent(txtPassword);
    txtPassword->setStyle(star);
    txtPassword->setEchoMode(QLineEdit::Password);

    chkRememberMe = new QCheckBox("Remember Me", this);
    chkRememberMe->setObjectName("chkRememberMe");
    chkRememberMe->setFont(accountui::DesignFont("Verdana", 9));
    accountui::SetColours(chkRememberMe, Qt::white, kWindow);
    chkRememberMe->setGeometry(TwRect(120, 1354, 1935, 315));

    cmdOK = new QPushButton("OK", this);
    cmdOK->setObjectName("cmdOK");
    // OK is the default button, so Enter in either box submits; Cancel is not auto-default, so
    // focusing it does not turn Enter into Cancel.
    cmdOK->setDefault(true);
    cmdOK->setGeometry(TwRect(1800, 1320, 900, 390));
    connect(cmdOK, &QPushButton::clicked, this, &frmLogin::cmdOK_Click);
    cmdCancel = new QPushButton("Cancel", this);
    cmdCancel->setObjectName("cmdCancel");
    cmdCancel->setAutoDefault(false);
    cmdCancel->setGeometry(TwRect(2760, 1320, 900, 390));
    connect(cmdCancel, &QPushButton::clicked, this, &frmLogin::cmdCancel_Click);

    lblForgotPassword = new accountui::ClickLabel("Forgot your password?", this);
    lblForgotPassword->setObjectName("lblForgotPassword");
    lblForgotPassword->setFont(verdana);
    accountui::SetColours(lblForgotPassword, QColor(0, 255, 255));
    lblForgotPassword->setGeometry(TwRect(788, 1800, 2265, 240));
    connect(lblForgotPassword, &accountui::ClickLabel::clicked, this, &frmLogin::lblForgotPassword_Click);

    // Busy banner laid over the inputs' area; it stays hidden until ShowBusy.
    Label1 = new QLabel("  Connecting to    Your Account...", this);
    Label1->setObjectName("Label1");
    Label1->setTextFormat(Qt::PlainText);
    Label1->setWordWrap(true);
    Label1->setFont(accountui::DesignFont("Verdana", 21.75));
    accountui::SetColours(Label1, Qt::white);
    Label1->setGeometry(TwRect(120, 360, 3615, 1335));
    Label1->hide();

    // Centres on the primary screen's available area; without a screen the default position stays.
    if (QScreen* screen = QGuiApplication::primaryScreen())
        move(screen->availableGeometry().center() - rect().center());
    Form_Load();
}

// ---- Events ----------------------------------------------------------------------------

void frmLogin::Form_Initialize() {
    // A failure here is logged and shown but, unlike a failure in Form_Load, does not end the
    // program.
    try {
        // The sign-in window gets its own taskbar entry.
        modStyles::InstallFormHook();
        modStyles::ApplyFormHook(this);
        platform::DoEvents();
    } catch (const std::exception& e) {
        Report(e, "Form_Initialize", 10, modFunc::kLog | modFunc::kShow);
    }
}

void frmLogin::Form_Load() {
    // line records the last step reached and goes into the error report.
    int line = 0;
    try {
        line = 10;
        // Undoes the install made in Form_Initialize now that the hook has been applied to this
        // window.
        modStyles::RemoveFormHook();
        const std::string& app = platform::AppTitle();
        line = 20;
        // The stored name is deciphered with the same key that RememberAccount uses to encipher
        // it.
        if (platform::HasSetting(app, kSection, "Last Account"))
            txtUserName->setText(platform::FromStoredText(
                modFunc::CryptText(platform::GetSetting(app, kSection, "Last Account"), CipherKey())));
        line = 30;
        std::string password;
        const SecretStore::Result stored = accountui::Secrets().Read(kSecretKey, password);
        // haveStore is false only when there is no secret store at all; any other non-Ok result,
        // such as no saved entry, just leaves the password empty.
        const bool haveStore = stored != SecretStore::Result::Unavailable;
        if (stored != SecretStore::Result::Ok) password.clear();
        line = 40;
        // A password remembered by an older release, enciphered in the settings: used
        // this once (and moved to the secret store when there is one), then removed.
        if (platform::HasSetting(app, kSection, "Last Password")) {
            const std::string legacy = platform::GetSetting(app, kSection, "Last Password");
            if (!legacy.empty()) {
                const std::string plain = modFunc::CryptText(legacy, CipherKey());
                // A password already in the store wins over the legacy one. The legacy value is
                // written to the store only when there is a store and a name to go with it.
                if (password.empty()) {
                    password = plain;
                    if (haveStore && !txtUserName->text().isEmpty()) accountui::Secrets().Write(kSecretKey, plain);
                }
            }
            // Deleted in every case, even when empty or unused, so the settings stop holding a
            // password.
            platform::DeleteSetting(app, kSection, "Last Password");
        }
        txtPassword->setText(platform::FromStoredText(password));
        // With a saved name and no store, the box is checked even without a password; with a store
        // but no saved password, it is left unchecked.
        line = 50;
        // Without a secret store "Remember Me" keeps the name alone.
        chkRememberMe->setChecked(!txtUserName->text().isEmpty() &&
                                  (!txtPassword->text().isEmpty() || !haveStore));
    } catch (const std::exception& e) {
        // kEnd: a failure while loading the remembered account ends the program.
        Report(e, "Form_Load", line, modFunc::kLog | modFunc::kShow | modFunc::kEnd);
    }
}

// Blocks until cmdOK_Click, cmdCancel_Click or Form_Unload calls done(); LoginSucceeded turns true
// only on the full success path.
bool frmLogin::ShowModal() {
    accountui::ShowModal(*this);
    return LoginSucceeded;
}

void frmLogin::cmdOK_Click() {
    // Re-entry guard: a click that arrives while the sequence runs does nothing.
    if (m_bBusy) return;
    int line = 0;
    try {
        line = 10;
        // The user locale's decimal separator, read afresh at each attempt and kept in
        // gDecimalSeparator.
        gDecimalSeparator = modFunc::GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SDECIMAL);
        line = 20;
        ShowBusy();
        // Sent as typed: the service's wire is UTF-8, and a letter the code page lacks
        // must not turn into "?" in a password.
        const std::string userName = txtUserName->text().toStdString();
        const std::string password = txtPassword->text().toStdString();
        // The log is kept in the code page.
        const std::string loggedName = ToCp1252(txtUserName->text());
        line = 30;
        // The sign-in's requests together get no more than one request's time-out: a
        // service that trickles its answers does not hold the window for minutes.
        std::optional<WebRequest::RequestDeadline> signInBound;
        // The shared deadline lives as long as signInBound. It is reset after the plan load, so
        // the patient-ID pass and its dialogs run without it.
        signInBound.emplace(platform::Config::Get().RequestTimeoutSeconds());
        // Each attempt replaces gSession with a fresh session before loading it.
        gSession = std::make_shared<Session>();
        // The session's Valid flag is checked only after the migration notice and the users load.
        gSession->LoadSession(userName, password);
        line = 40;
        migrate notice;
        notice.LoadMigrate(*gSession);
        if (notice.Valid) {
            frmMigrate window(this);
            window.SetMessage(notice.MigrateMessage);
            window.URL = notice.MigrateURL;
            accountui::ShowModal(window);  // leaving the notice ends the program
            RestoreInput(true);
            return;
        }
        line = 50;
        // gUsers is created once and reused; LoadUsers refills it at each attempt.
        if (!gUsers) gUsers = std::make_shared<Users>();
        gUsers->LoadUsers(*gSession);
        line = 60;
        // An invalid session is caught only after the users load. The attempt is logged under the
        // code-page name, and the boxes return with the name selected for retyping.
        if (!gSession->Valid) {
            modFunc::WriteLog("Invalid login as " + loggedName);
            platform::MsgBox("Invalid Login, try again!", platform::vbOKOnly, "Login");
            RestoreInput(true);
            return;
        }
        line = 70;
        // A leftover login.txt in the data folder is removed once the session is valid.
        RemoveIfExists(platform::AppPath() + "/data/login.txt");
        line = 80;
        // Remembering or forgetting happens before the account and plan loads, so it takes effect
        // even when the account turns out to be unconfirmed.
        RememberAccount(txtUserName->text(), txtPassword->text());
        line = 90;
        // The typed UTF-8 credentials and the account id are kept in globals for the rest of the
        // run.
        gUserName = userName;
        gPassword = password;
        gAccountID = std::to_string(gSession->AccountID);
        line = 100;
        gAccount = std::make_shared<Account>();
        gAccount->LoadAccount(*gSession);
        line = 110;
        // An unconfirmed account stops the sign-in with the boxes restored, while gSession, gUsers
        // and the remembered account stay as already set.
        if (!gAccount->Confirmed) {
            platform::MsgBox("You need to confirm your account before you can use this application.",
                             platform::vbExclamation);
            RestoreInput(true);
            return;
        }
        line = 120;
        if (!gSubscriptionPlan) gSubscriptionPlan = std::make_shared<SubscriptionPlan>();
        gSubscriptionPlan->LoadSubscriptionPlan(*gSession);
        line = 130;
        signInBound.reset();
        gUseHipaa = gAccount->UseHipaa;
        line = 140;
        if (gUseHipaa) {
            // False means the pass has already shown its message, so the focus is left where it
            // is.
            if (!HipaaPass()) {
                RestoreInput(false);
                return;
            }
            // Reached only when the pass succeeded or had nothing to do.
            modFunc::LoadHipaaIDs();
        }
        line = 150;
        modFunc::WriteLog("Successful login for account '" + loggedName + "'");
        line = 160;
        // m_bBusy is cleared here because RestoreInput is not called on success; LoginSucceeded is
        // what ShowModal returns.
        LoginSucceeded = true;
        m_bBusy = false;
        done(QDialog::Accepted);
    } catch (const std::exception& e) {
        Report(e, "cmdOK_Click", line, modFunc::kLog | modFunc::kShow);
        // Every failure in the sequence lands here: it is reported without ending the program, and
        // the boxes are shown again with the focus unchanged.
        RestoreInput(false);
    }
}

void frmLogin::cmdCancel_Click() {
    LoginSucceeded = false;
    // Cancel also removes update.exe from the program folder, as the close button does.
    DeleteUpdateScript();
    done(QDialog::Rejected);
}

void frmLogin::Form_Unload() {
    DeleteUpdateScript();
    done(QDialog::Rejected);
}

void frmLogin::closeEvent(QCloseEvent* e) {
    if (m_bBusy) {  // the sequence is waiting for the service: it ends the window itself
        e->ignore();
        return;
    }
    e->accept();
    // Rejects the dialog without touching LoginSucceeded.
    Form_Unload();
}

// Escape is the Cancel button.
void frmLogin::reject() {
    // While busy, Escape is swallowed, so a running sequence cannot be cancelled from the
    // keyboard.
    if (!m_bBusy) cmdCancel_Click();
}

void frmLogin::lblRegister_Click() { OpenSitePage("/register.asp", "lblRegister_Click"); }

void frmLogin::lblForgotPassword_Click() { OpenSitePage("/forgotPassword.asp", "lblForgotPassword_Click"); }

// Static forwards, so the file helpers can be reached through this class.
void frmLogin::GetHipaaFilename() { modFunc::GetHipaaFilename(); }

void frmLogin::MoveHipaaFilename() { modFunc::MoveHipaaFilename(); }

bool frmLogin::eventFilter(QObject* watched, QEvent* event) {
    // Selects the whole text whenever either box gains focus, then lets the base filter handle the
    // event as usual.
    if (event->type() == QEvent::FocusIn && (watched == txtUserName || watched == txtPassword))
        FocusSelect(static_cast<QLineEdit*>(watched));
    return QDialog::eventFilter(watched, event);
}

// ---- Helpers ---------------------------------------------------------------------------

void frmLogin::ShowBusy() {
    // Every input and label is hidden, so none can be clicked while the requests run.
    m_bBusy = true;
    for (QWidget* w : std::initializer_list<QWidget*>{txtUserName, txtPassword, cmdOK, cmdCancel, chkRememberMe,
                                                      lblRegister, lblForgotPassword, lblUserName, lblPassword})
        w->hide();
    Label1->show();
    Label1->raise();
    // The requests below hold the thread: paint the busy state first.
    repaint();
}

// Shows the same list that ShowBusy hides; focusUserName selects the name for retyping.
void frmLogin::RestoreInput(bool focusUserName) {
    m_bBusy = false;
    Label1->hide();
    for (QWidget* w : std::initializer_list<QWidget*>{txtUserName, txtPassword, cmdOK, cmdCancel, chkRememberMe,
                                                      lblRegister, lblForgotPassword, lblUserName, lblPassword})
        w->show();
    if (focusUserName) FocusSelect(txtUserName);
}

void frmLogin::FocusSelect(QLineEdit* box) {
    try {
        // Nothing happens while the box is hidden; a disabled box is enabled first so that it can
        // take focus.
        if (!box->isVisible()) return;
        if (!box->isEnabled()) box->setEnabled(true);
        if (!box->hasFocus()) box->setFocus(Qt::OtherFocusReason);
        box->selectAll();
    } catch (const std::exception& e) {
        // Logged only, never shown.
        Report(e, "FocusSelect", 10, modFunc::kLog);
    }
}

void frmLogin::OpenSitePage(const char* page, const char* procedure) {
    try {
        // The page path is joined to the host in use with plain http. A failed launch gives a
        // message, not an error report.
        const std::string url = "http://" + modFunc::WebsiteHostInUse() + page;
        if (!platform::Shell().Open(url)) platform::MsgBox("Unable to start Web browser !", platform::vbOKOnly);
    } catch (const std::exception& e) {
        Report(e, procedure, 10, modFunc::kLog | modFunc::kShow);
    }
}

void frmLogin::RememberAccount(const QString& userName, const QString& password) {
    const std::string& app = platform::AppTitle();
    if (chkRememberMe->isChecked()) {
        // The code-page bytes older releases kept, or UTF-8 for what the code page lacks.
        platform::SaveSetting(app, kSection, "Last Account",
                              modFunc::CryptText(platform::ToStoredText(userName), CipherKey()));
        // Without a secret store only the name is remembered.
        accountui::Secrets().Write(kSecretKey, platform::ToStoredText(password));
    } else {
        // The name setting is kept but emptied, and the stored password is removed.
        platform::SaveSetting(app, kSection, "Last Account", "");
        accountui::Secrets().Remove(kSecretKey);
    }
    // The password is never kept in the settings.
    if (platform::HasSetting(app, kSection, "Last Password")) platform::DeleteSetting(app, kSection, "Last Password");
}

// Gives the account's new users (those the service still knows by name) to the patient
// table, then renames them "HIPAA" on the service. The names reach the file before the
// first rename and again after the last, so that a failure half-way loses no name.
// False when the pass stopped (its message has been shown).
bool frmLogin::HipaaPass() {
    // There is nothing to do without users or when none were loaded; gUsersLoaded caps how many of
    // GetUsers' entries count.
    if (!gUsers || gUsersLoaded < 1) return true;
    std::vector<User> users = gUsers->GetUsers();
    // With 5 users returned and gUsersLoaded at 3, only the first 3 are looked at.
    users.resize(std::min(users.size(), static_cast<size_t>(gUsersLoaded)));
    std::vector<User> newUsers;
    for (const User& u : users)
        if (u.LastName != "HIPAA") newUsers.push_back(u);
    if (newUsers.empty()) return true;

    // A "," would split the file's record: such a user is not renamed nor written.
    for (const User& u : newUsers) {
        if (modFunc::HipaaFieldUnsafe(u.FirstName) || modFunc::HipaaFieldUnsafe(u.LastName) ||
            modFunc::HipaaFieldUnsafe(u.HipaaID)) {
            platform::MsgBox("The name of the user with HIPAA ID " + u.HipaaID +
                                 " contains a comma, which your HIPAA file cannot hold.\r\n"
                                 "Please remove the comma from the name on the web site and log in again.",
                             platform::vbExclamation);
            return false;
        }
        // A letter the code page lacks would reach the file as "?" while the service
        // forgets the name: nothing is renamed or written.
        if (!u.TextsFitCodePage) {
            platform::MsgBox("The name of the user with HIPAA ID " + u.HipaaID +
                                 " holds letters that your HIPAA file cannot hold (it keeps Western European "
                                 "letters only).\r\nPlease change the name on the web site and log in again.",
                             platform::vbExclamation);
            return false;
        }
    }

    platform::MsgBox("There are new users to add to your HIPAA file, click Ok to save them.",
                     platform::vbExclamation | platform::vbOKOnly);
    // Settles gHipaaFilename before the file is read.
    GetHipaaFilename();

    std::vector<HipaaUser> table;
    // An existing file is parsed into records; otherwise the table starts empty.
    if (!modFunc::HipaaFileMissing(gHipaaFilename))
        table = modFunc::ParseHipaaText(modFunc::ReadHipaaFileText(gHipaaFilename, gEncryptUsers.empty()));
    for (const User& u : newUsers) {
        // A user whose rename failed at an earlier sign-in already has its record.
        HipaaUser record{u.UserID, u.FirstName, u.LastName, u.HipaaID};
        bool found = false;
        // Matching is by UserID. If the file holds ids 7 and 9 and the new users are 9 and 12,
        // record 9 is overwritten in place and 12 is appended, giving 3 records.
        for (HipaaUser& r : table)
            if (r.UserID == u.UserID) {
                r = record;
                found = true;
                break;
            }
        if (!found) table.push_back(record);
    }
    gHipaaTable = std::move(table);
    gHipaaCount = static_cast<int32_t>(gHipaaTable.size());
    // The first save comes before any rename: if it fails, nothing on the service has changed.
    if (!modFunc::SaveHipaaIDs()) return false;

    // Renames each user to "HIPAA" "HIPAA", passing the other fields back as loaded.
    for (const User& u : newUsers)
        User::UpdateUser(gSession->SessionToken, u.UserID, "HIPAA", "HIPAA", u.DateOfBirth, u.Weight, u.Height, u.Sex,
                         u.Race, u.BMI, u.BMR, u.InCaseOfEmergency);
    // The second save follows the renames, and its result is the pass's result.
    return modFunc::SaveHipaaIDs();
}

void frmLogin::DeleteUpdateScript() { RemoveIfExists(platform::AppPath() + "/update.exe"); }

// ---- Start-up's entry ------------------------------------------------------------------

frmLogin& SignInOrEnd(QWidget* owner) {
    // Created only when no window exists. QPointer becomes null once its owner deletes the window,
    // so a later call builds a fresh one.
    if (!gLoginWindow) gLoginWindow = new frmLogin(owner);  // kept for the run
    if (!gLoginWindow->ShowModal()) {
        modFunc::WriteLog("Movanta Client closed without logging in");
        // Ends on any sign-in that did not complete, including Cancel, Escape and the close
        // button.
        platform::EndProgram(0);
    }
    // Hidden but kept, so LoginWindow can still return it.
    gLoginWindow->hide();
    return *gLoginWindow;
}

// Null until SignInOrEnd creates the window, and again once the window is destroyed.
frmLogin* LoginWindow() { return gLoginWindow; }
