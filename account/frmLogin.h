#pragma once
// The sign-in window. It runs the whole sign-in: the session, the migration notice, the
// account's users, the remembered account, the account and its plan, and in patient-ID
// mode the patient table and file. What it leaves (gSession, gAccount,
// gSubscriptionPlan, gUsers, gUserName, gPassword, gAccountID, gUseHipaa, the patient
// table) is read by every later window.
//
// Remembered account: "Last Account" (settings, enciphered) keeps the account name; the
// password is kept only in the desktop's secret store, and without one only the name is
// remembered.
#include <QDialog>
#include <string>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
namespace accountui {
class ClickLabel;
}

class frmLogin : public QDialog {
    Q_OBJECT
public:
    // Creates and loads the window (its Initialize and Load events). A failure of the Load
    // event is reported and ends the program.
    explicit frmLogin(QWidget* owner = nullptr);

    // True only when the whole sign-in has completed.
    bool LoginSucceeded = false;

    // Shows the window modally and returns when it hides: LoginSucceeded.
    bool ShowModal();

    // Locate and move the patient-ID file (the save dialog is the platform's).
    static void GetHipaaFilename();
    static void MoveHipaaFilename();

    accountui::ClickLabel* lblRegister = nullptr;
    QLabel* lblUserName = nullptr;  // lblLabels(0)
    QLineEdit* txtUserName = nullptr;
    QLabel* lblPassword = nullptr;  // lblLabels(1)
    QLineEdit* txtPassword = nullptr;
    QCheckBox* chkRememberMe = nullptr;
    QPushButton* cmdOK = nullptr;
    QPushButton* cmdCancel = nullptr;
    accountui::ClickLabel* lblForgotPassword = nullptr;
    QLabel* Label1 = nullptr;

    // True while the sign-in sequence runs (only Label1 shown).
    bool Busy() const { return m_bBusy; }

public slots:
    void cmdOK_Click();
    void cmdCancel_Click();
    void lblRegister_Click();
    void lblForgotPassword_Click();
    // The close button: LoginSucceeded keeps its value.
    void Form_Unload();

protected:
    void closeEvent(QCloseEvent* e) override;
    void reject() override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void Form_Initialize();
    void Form_Load();
    void ShowBusy();
    void RestoreInput(bool focusUserName);
    void FocusSelect(QLineEdit* box);
    void OpenSitePage(const char* page, const char* procedure);
    void RememberAccount(const QString& userName, const QString& password);
    bool HipaaPass();
    static void DeleteUpdateScript();

    bool m_bBusy = false;
};

// Start-up's sign-in step: the run's one sign-in window (created on the first call, kept
// for the run) shown modally. Without a completed sign-in it logs "Movanta Client closed
// without logging in" and ends the program; otherwise it hides the window and returns it.
frmLogin& SignInOrEnd(QWidget* owner = nullptr);
// The run's sign-in window, once SignInOrEnd has created it; nullptr before.
frmLogin* LoginWindow();
