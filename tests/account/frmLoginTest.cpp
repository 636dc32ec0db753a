// The sign-in window on the offscreen platform against the service stand-in over HTTP
// on loopback: accepted, refused, migrated and unconfirmed accounts, the remembered
// account, patient-ID mode with new users, and a service that is down or silent.
#include <chrono>
#include <QCheckBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>
#include <filesystem>

#include "account/ClickLabel.h"
#include "account/frmAddHipaaNames.h"
#include "account/frmLogin.h"
#include "account/frmMigrate.h"
#include "common/Cipher.h"
#include "platform/Locale.h"
#include "tests/account/StandInFixture.h"

namespace movanta::test {
namespace {

// The configured cipher key, used to build the ciphered remembered-account values the tests
// expect.
std::string Key() { return platform::Config::Get().CipherKey(); }

class LoginTest : public StandInTest {
protected:
    // The German locale puts ',' in gDecimalSeparator after a sign-in, which the first test
    // checks.
    void SetUp() override {
        StandInTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    }
    void TearDown() override {
        platform::ResetLocale();
        StandInTest::TearDown();
    }
    // Types the account into the shown window and presses OK.
    static void SignIn(frmLogin& w, const QString& user, const QString& password, bool remember) {
        w.show();
        // Both boxes are cleared first, because a remembered account may already have filled them.
        w.txtUserName->clear();
        QTest::keyClicks(w.txtUserName, user);
        w.txtPassword->clear();
        QTest::keyClicks(w.txtPassword, password);
        w.chkRememberMe->setChecked(remember);
        QTest::mouseClick(w.cmdOK, Qt::LeftButton);
    }
    static bool InputShown(const frmLogin& w) {
        // The window is back in its input state: not busy, every input control visible, and the
        // "Connecting" label Label1 hidden.
        return !w.Busy() && w.txtUserName->isVisible() && w.txtPassword->isVisible() && w.cmdOK->isVisible() &&
               w.cmdCancel->isVisible() && w.chkRememberMe->isVisible() && w.lblRegister->isVisible() &&
               w.lblForgotPassword->isVisible() && !w.Label1->isVisible();
    }
};

TEST_F(LoginTest, AcceptedSignInLeavesTheRunStateAndRemembersTheAccount) {
    frmLogin w;
    EXPECT_EQ(w.windowTitle(), "Login to Pace Well Client");
    EXPECT_EQ(w.Label1->text(), "  Connecting to    Your Account...");
    EXPECT_FALSE(w.Label1->isVisible());
    SignIn(w, "ann", "s3cret&<x>", true);

    EXPECT_TRUE(w.LoginSucceeded);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    // The five requests of an accepted sign-in, in the order they are sent.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"RetrieveSession", "RetrieveMigrate", "RetrieveUsers",
                                                      "RetrieveAccount", "RetrieveSubscriptionPlan"}));
    // The '&', '<' and '>' of the password reach the service unchanged, so the envelope escaping
    // round-trips.
    EXPECT_EQ(service.Requests()[0].Value("Password"), "s3cret&<x>");
    EXPECT_EQ(gDecimalSeparator, ",");
    EXPECT_TRUE(gSession->Valid);
    EXPECT_EQ(gUserName, "ann");
    EXPECT_EQ(gPassword, "s3cret&<x>");
    EXPECT_EQ(gAccountID, "57");
    EXPECT_EQ(gUsersLoaded, 2);
    EXPECT_EQ(gSubscriptionPlan->GroupID, 4);
    EXPECT_FALSE(gUseHipaa);
    // The name is kept ciphered in the settings, while the password goes only to the secret store
    // and never to the settings.
    EXPECT_EQ(Setting("Last Account"), modFunc::CryptText("ann", Key()));
    EXPECT_EQ(Setting("Last Password"), "<none>");
    EXPECT_EQ(secrets.values["Last Password"], "s3cret&<x>");
    const std::string log = Log();
    EXPECT_NE(log.find("Successful login for account 'ann'"), std::string::npos);
    // The log names the account but never holds the password.
    EXPECT_EQ(log.find("s3cret"), std::string::npos);

    // The next start fills both boxes and ticks "Remember Me".
    frmLogin again;
    EXPECT_EQ(again.txtUserName->text(), "ann");
    EXPECT_EQ(again.txtPassword->text(), "s3cret&<x>");
    EXPECT_TRUE(again.chkRememberMe->isChecked());
    EXPECT_EQ(again.txtPassword->echoMode(), QLineEdit::Password);
}

TEST_F(LoginTest, WrongPasswordIsRefusedAndTheUserNameSelectedForRetyping) {
    // A different account is remembered beforehand, to show that a refused sign-in leaves it
    // untouched.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last Account", modFunc::CryptText("bo", Key()));
    frmLogin w;
    SignIn(w, "ann", "wrong", false);

    EXPECT_FALSE(w.LoginSucceeded);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Invalid Login, try again!");
    EXPECT_EQ(dialogs.shown[0].title, "Login");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
    EXPECT_NE(Log().find("Invalid login as ann"), std::string::npos);
    EXPECT_TRUE(InputShown(w));
    EXPECT_EQ(w.focusWidget(), w.txtUserName);
    // The whole name is selected, so typing replaces it; the key clicks below therefore give "ann"
    // again, not "annann".
    EXPECT_EQ(w.txtUserName->selectedText(), "ann");
    // Nothing is remembered or forgotten, and no account is loaded.
    EXPECT_EQ(Setting("Last Account"), modFunc::CryptText("bo", Key()));
    EXPECT_TRUE(secrets.values.empty());
    EXPECT_EQ(gAccount, nullptr);
    EXPECT_EQ(gUserName, "");

    // The next attempt starts afresh and is accepted.
    dialogs.shown.clear();
    QTest::keyClicks(w.txtUserName, "ann");
    w.txtPassword->setText("s3cret&<x>");
    // Return in the password box presses OK, the default button.
    QTest::keyClick(w.txtPassword, Qt::Key_Return);
    EXPECT_TRUE(w.LoginSucceeded);
    // Unticked "Remember Me" clears the name to an empty value once the sign-in succeeds.
    EXPECT_EQ(Setting("Last Account"), "");  // "Remember Me" unticked: forgotten
}

TEST_F(LoginTest, MigratedAccountGetsTheNoticeAndNothingElse) {
    std::string message, url;
    // Stands in for the modal notice: it records what frmMigrate shows, opens its link, then
    // exits.
    onModal = [&](QDialog& d) {
        auto& m = dynamic_cast<frmMigrate&>(d);
        message = m.lblMigrate->text().toStdString();
        url = m.URL;
        m.lblMigrateURL_Click();
        m.cmdExit_Click();
        return 0;
    };
    frmLogin w;
    w.show();
    w.txtUserName->setText("moved");
    w.txtPassword->setText("pw");
    w.chkRememberMe->setChecked(true);
    // The click handler is called directly so EXPECT_THROW can catch the ProgramEnded it throws.
    EXPECT_THROW(w.cmdOK_Click(), platform::ProgramEnded);

    EXPECT_EQ(modalShown, std::vector<std::string>{"frmMigrate"});
    EXPECT_EQ(message, "<b>Your account</b> has moved & more");
    EXPECT_EQ(url, "https://new.example/moved?a=1&b=2");
    EXPECT_EQ(shell.opened, std::vector<std::string>{"https://new.example/moved?a=1&b=2"});
    // The sign-in stops right after RetrieveMigrate: no users, account or plan are loaded.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"RetrieveSession", "RetrieveMigrate"}));
    // Although "Remember Me" was ticked, nothing was saved.
    EXPECT_EQ(Setting("Last Account"), "<none>");
    EXPECT_TRUE(secrets.values.empty());
    EXPECT_FALSE(w.LoginSucceeded);
}

TEST_F(LoginTest, UnconfirmedAccountIsTurnedBackAfterItWasRemembered) {
    frmLogin w;
    SignIn(w, "fresh", "pw", true);
    EXPECT_FALSE(w.LoginSucceeded);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "You need to confirm your account before you can use this application.");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    EXPECT_TRUE(InputShown(w));
    // The account was remembered and loaded (RetrieveAccount comes last) before the unconfirmed
    // account was turned back.
    EXPECT_EQ(Setting("Last Account"), modFunc::CryptText("fresh", Key()));
    EXPECT_EQ(gUserName, "fresh");
    EXPECT_EQ(gPassword, "pw");
    EXPECT_EQ(Operations().back(), "RetrieveAccount");
}

TEST_F(LoginTest, RememberedAccountWithAndWithoutASecretStore) {
    // Remembered values present but empty: nothing filled, not ticked.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last Account", "");
    {
        frmLogin w;
        EXPECT_EQ(w.txtUserName->text(), "");
        // An empty remembered name does not tick "Remember Me".
        EXPECT_FALSE(w.chkRememberMe->isChecked());
    }
    // Only the name: filled, not ticked.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last Account", modFunc::CryptText("ann", Key()));
    {
        frmLogin w;
        EXPECT_EQ(w.txtUserName->text(), "ann");
        EXPECT_EQ(w.txtPassword->text(), "");
        EXPECT_FALSE(w.chkRememberMe->isChecked());
    }
    // A legacy password in the settings is read once, moved to the secret store, removed.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last Password", modFunc::CryptText("old", Key()));
    {
        frmLogin w;
        // The legacy password is deciphered for this start, moved into the secret store, and its
        // setting removed.
        EXPECT_EQ(w.txtPassword->text(), "old");
        EXPECT_TRUE(w.chkRememberMe->isChecked());
        EXPECT_EQ(Setting("Last Password"), "<none>");
        EXPECT_EQ(secrets.values["Last Password"], "old");
    }
    // Without a secret store "Remember Me" keeps the name alone.
    secrets.values.clear();
    // The store now reports itself unavailable.
    secrets.available = false;
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last Password", modFunc::CryptText("old", Key()));
    {
        frmLogin w;
        EXPECT_EQ(w.txtPassword->text(), "old");  // the legacy value still serves this once
        EXPECT_EQ(Setting("Last Password"), "<none>");
        SignIn(w, "ann", "s3cret&<x>", true);
        EXPECT_TRUE(w.LoginSucceeded);
    }
    // Without a store only the name is kept, and the password goes nowhere.
    EXPECT_EQ(Setting("Last Account"), modFunc::CryptText("ann", Key()));
    EXPECT_EQ(Setting("Last Password"), "<none>");
    {
        frmLogin w;
        EXPECT_EQ(w.txtUserName->text(), "ann");
        EXPECT_EQ(w.txtPassword->text(), "");
        // Ticked because a name is remembered, even though no password could be kept.
        EXPECT_TRUE(w.chkRememberMe->isChecked());
    }
    // Unticked at a completed sign-in: the name and the stored password are forgotten.
    secrets.available = true;
    // A stored password is set up, to show that an unticked sign-in removes it as well.
    secrets.values["Last Password"] = "s3cret&<x>";
    {
        frmLogin w;
        SignIn(w, "ann", "s3cret&<x>", false);
        EXPECT_TRUE(w.LoginSucceeded);
    }
    EXPECT_EQ(Setting("Last Account"), "");
    EXPECT_TRUE(secrets.values.empty());
}

TEST_F(LoginTest, LettersOutsideTheCodePageReachTheServiceAsTypedAndAreRemembered) {
    const std::string name = "\xC5\x81ucja";                                              // "Łucja"
    const std::string password = "\xD0\x9F\xD0\xB0\xD1\x80\xD0\xBE\xD0\xBB\xD1\x8C-1";  // "Пароль-1"
    service.WithStore([&](standin::Store& s) {
        // Accounts[0] is account 57, so the letters are tested on an account with users and a
        // plan.
        s.Accounts[0].LoginID = name;
        s.Accounts[0].Password = password;
    });
    {
        frmLogin w;
        w.show();
        // Typed text that keyClicks cannot send.
        w.txtUserName->setText(QString::fromStdString(name));
        w.txtPassword->setText(QString::fromStdString(password));
        w.chkRememberMe->setChecked(true);
        QTest::mouseClick(w.cmdOK, Qt::LeftButton);
        EXPECT_TRUE(w.LoginSucceeded);
        EXPECT_TRUE(dialogs.shown.empty());
    }
    ASSERT_FALSE(service.Requests().empty());
    // Both values arrive at the service as the same UTF-8 bytes that were typed.
    EXPECT_EQ(service.Requests()[0].Value("Username"), name);
    EXPECT_EQ(service.Requests()[0].Value("Password"), password);
    EXPECT_EQ(gUserName, name);
    EXPECT_EQ(gPassword, password);
    // The next start shows both as they were typed.
    frmLogin again;
    EXPECT_EQ(again.txtUserName->text(), QString::fromStdString(name));
    EXPECT_EQ(again.txtPassword->text(), QString::fromStdString(password));
    EXPECT_TRUE(again.chkRememberMe->isChecked());
}

TEST_F(LoginTest, AFailedLoadEventIsReportedAndEndsTheProgram) {
    // The secret store's read now fails, which makes the window's load handler fail during
    // construction.
    secrets.failRead = true;
    // The constructor throws, so the declaration itself sits inside EXPECT_THROW.
    EXPECT_THROW(frmLogin w, platform::ProgramEnded);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error 5 (secret store broken) in procedure Form_Load of Form frmLogin Line: 30");
    // The same report is also written to the log.
    EXPECT_NE(Log().find(dialogs.shown[0].prompt), std::string::npos);
}

TEST_F(LoginTest, PatientIdModeSavesNamesBeforeRenamingAndNeverDuplicates) {
    const std::string file = program.fileStr("clinic.bvf");
    // The setting points the sign-in at this file, which names only user 1102; the service still
    // holds 1101 by name.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", file);
    program.write("clinic.bvf", "1102,P1102,Dee,Fox");
    gEncryptUsers = "0";

    // The rename of the new user gets no answer: the sign-in fails after the time-out,
    // but the new user's name is already in the file.
    service.InjectFault("UpdateUser", standin::Fault::NoAnswer);
    platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
    frmLogin w;
    SignIn(w, "clinic", "pw", false);
    EXPECT_FALSE(w.LoginSucceeded);
    EXPECT_TRUE(InputShown(w));
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].prompt, "There are new users to add to your HIPAA file, click Ok to save them.");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
    EXPECT_EQ(dialogs.shown[1].prompt.rfind("Error 440 (", 0), 0u);
    EXPECT_NE(dialogs.shown[1].prompt.find("in procedure cmdOK_Click of Form frmLogin Line: 140"), std::string::npos);
    // User 1101's record was added from the service's names (first "Cy", last "Stone") before the
    // rename was tried.
    EXPECT_EQ(TempDir::read(file), "1102,P1102,Dee,Fox,1101,P1101,Cy,Stone");

    // Again, with the service answering: one record per user, the service holds "HIPAA".
    dialogs.shown.clear();
    service.ClearRequests();
    QTest::mouseClick(w.cmdOK, Qt::LeftButton);
    EXPECT_TRUE(w.LoginSucceeded);
    EXPECT_EQ(dialogs.Prompts(),
              std::vector<std::string>{"There are new users to add to your HIPAA file, click Ok to save them."});
    // User 1101 is already in the file, so the retry writes no second record for it.
    EXPECT_EQ(TempDir::read(file), "1102,P1102,Dee,Fox,1101,P1101,Cy,Stone");
    EXPECT_TRUE(gUseHipaa);
    EXPECT_EQ(gHipaaCount, 2);
    EXPECT_TRUE(modalShown.empty());  // the file matches the users: no names window
    // After the rename the service holds "HIPAA" for every user of account 60.
    const auto snapshot = service.Snapshot();
    for (const auto& u : snapshot.Users)
        if (u.AccountID == 60) {
            EXPECT_EQ(u.LastName, "HIPAA");
            EXPECT_EQ(u.FirstName, "HIPAA");
        }
    const standin::User* cy = nullptr;
    for (const auto& u : snapshot.Users)
        if (u.UserID == 1101) cy = &u;
    ASSERT_NE(cy, nullptr);
    // The rename kept user 1101's other fields as MakeUser set them.
    EXPECT_EQ(cy->DateOfBirth, (standin::Stamp{1970, 1, 5, 0, 0}));
    EXPECT_EQ(cy->Weight, 150.5);
    EXPECT_EQ(cy->InCaseOfEmergency, "5551234567");

    // All users are "HIPAA" now: no message, no update.
    dialogs.shown.clear();
    service.ClearRequests();
    frmLogin later;
    SignIn(later, "clinic", "pw", false);
    EXPECT_TRUE(later.LoginSucceeded);
    EXPECT_TRUE(dialogs.shown.empty());
    // Every user is anonymous now, so no UpdateUser request is sent.
    for (const auto& op : Operations()) EXPECT_NE(op, "UpdateUser");
}

TEST_F(LoginTest, PatientIdModeNamesWindowWhenTheFileIsMissing) {
    // No file anywhere yet: the user picks the default location, then names the patients.
    service.WithStore([](standin::Store& s) {
        // User 1101 is anonymised too, so neither patient's name is known anywhere.
        for (auto& u : s.Users)
            if (u.UserID == 1101) u.LastName = u.FirstName = "HIPAA";
    });
    // Fills every entry with "First<i>"/"Last<i>" and presses Continue; the window's result
    // becomes the modal's result.
    onModal = [&](QDialog& d) {
        auto& names = dynamic_cast<frmAddHipaaNames&>(d);
        for (int i = 0; i < names.EntryCount(); ++i) {
            names.lstHipaaIDs->setCurrentRow(i);
            names.txtFirstName->setText(QString("First%1").arg(i));
            names.txtLastName->setText(QString("Last%1").arg(i));
        }
        names.cmdContinue_Click();
        return names.result();
    };
    frmLogin w;
    SignIn(w, "clinic", "pw", false);
    EXPECT_TRUE(w.LoginSucceeded);
    EXPECT_EQ(modalShown, std::vector<std::string>{"frmAddHipaaNames"});
    // Default location: the temporary program folder, with the file named after account 60.
    EXPECT_EQ(gHipaaFilename, program.fileStr("hipaaids60.bvf"));
    // Written in the service's order, one record per user, with the names typed in the modal.
    EXPECT_EQ(TempDir::read(gHipaaFilename), "1101,P1101,First0,Last0,1102,P1102,First1,Last1");
    EXPECT_EQ(dialogs.Prompts(),
              (std::vector<std::string>{"Unable to find your HIPAA data file!\r\nYou must select a location for your "
                                        "HIPAA data,\r\nplease click 'Ok' to continue.",
                                        "One or more patients were not found in your HIPAA file.\r\n\r\nPlease enter "
                                        "their names on the next screen.",
                                        "Are you sure you want to proceed with the entered names?"}));
}

TEST_F(LoginTest, PatientIdModeRefusesANameTheFileCannotHoldBeforeAnyChange) {
    struct Case {
        const char* first;
        const char* last;
        const char* said;
    };
    // A comma would split the record; "Łucja Wróbel": the file could keep "Wróbel" but not "Ł".
    for (const Case& c : {Case{"Cy", "Stone, Jr.", "comma"}, Case{"\xC5\x81ucja", "Wr\xC3\xB3""bel", "cannot hold"}}) {
        SCOPED_TRACE(c.said);
        // Each case gives user 1101 on the service a name the file cannot hold.
        service.WithStore([&](standin::Store& s) {
            for (auto& u : s.Users)
                if (u.UserID == 1101) {
                    u.FirstName = c.first;
                    u.LastName = c.last;
                }
        });
        // The loop shares one fixture, so each case resets the dialogs, the recorded requests, the
        // setting and the file.
        dialogs.shown.clear();
        service.ClearRequests();
        const std::string file = program.fileStr("clinic.bvf");
        platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", file);
        program.write("clinic.bvf", "1102,P1102,Dee,Fox");
        gEncryptUsers = "0";
        frmLogin w;
        SignIn(w, "clinic", "pw", false);
        EXPECT_FALSE(w.LoginSucceeded);
        EXPECT_TRUE(InputShown(w));
        ASSERT_EQ(dialogs.shown.size(), 1u);
        // The one message names the patient id and the reason.
        EXPECT_NE(dialogs.shown[0].prompt.find("P1101"), std::string::npos);
        EXPECT_NE(dialogs.shown[0].prompt.find(c.said), std::string::npos);
        // The refusal comes before any change: the file is as written, no rename was sent, and the
        // service keeps the name.
        EXPECT_EQ(TempDir::read(file), "1102,P1102,Dee,Fox");
        for (const auto& op : Operations()) EXPECT_NE(op, "UpdateUser");
        for (const auto& u : service.Snapshot().Users) {
            if (u.UserID != 1101) continue;
            EXPECT_EQ(u.FirstName, c.first);  // still named on the service
        }
    }
}

TEST_F(LoginTest, ServiceDownOrSilentGivesTheErrorAndRestoresTheInput) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
    } cases[] = {
        {"silent",
         [&] {
             // The silent case also lowers the time-out to one second, so the wait stays short.
             service.InjectFault("RetrieveSession", standin::Fault::NoAnswer);
             platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
         }},
        {"down", [&] { service.Stop(); }},
    };
    for (const auto& c : cases) {
        c.arrange();
        dialogs.shown.clear();
        frmLogin w;
        SignIn(w, "ann", "s3cret&<x>", true);
        EXPECT_FALSE(w.LoginSucceeded) << c.name;
        EXPECT_TRUE(InputShown(w)) << c.name;
        EXPECT_EQ(w.txtUserName->text(), "ann");
        ASSERT_EQ(dialogs.shown.size(), 1u) << c.name;
        const std::string& report = dialogs.shown[0].prompt;
        EXPECT_EQ(report.rfind("Error 440 (", 0), 0u) << report;
        EXPECT_NE(report.find(") in procedure cmdOK_Click of Form frmLogin Line: 30"), std::string::npos) << report;
        // The password never appears in the report.
        EXPECT_EQ(report.find("s3cret"), std::string::npos);
        EXPECT_NE(Log().find(report), std::string::npos) << c.name;
        // A failed sign-in remembers nothing, even with "Remember Me" ticked.
        EXPECT_EQ(Setting("Last Account"), "<none>");
    }
}

// The sign-in's five requests together get one request's time-out: each answer trickling
// in just within the bound would otherwise hold the window five times as long.
TEST_F(LoginTest, TheSignInAsAWholeIsBoundedByTheRequestTimeOut) {
    platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
    // Each answer takes 600 ms, which is within one request's one-second bound. Two answers add up
    // to 1200 ms, past the sign-in's shared one-second deadline, so at most two requests reach the
    // service.
    service.TrickleAnswers("", std::chrono::milliseconds(600), 5);
    frmLogin w;
    SignIn(w, "ann", "s3cret&<x>", false);
    EXPECT_FALSE(w.LoginSucceeded);
    EXPECT_TRUE(InputShown(w));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    const std::string& report = dialogs.shown[0].prompt;
    EXPECT_EQ(report.rfind("Error 440 (", 0), 0u) << report;
    // "imeout" matches both "Timeout" and "timeout".
    EXPECT_NE(report.find("imeout"), std::string::npos) << report;
    EXPECT_LE(service.Requests().size(), 2u) << "the later requests got no time left";
}

TEST_F(LoginTest, CancelCloseAndTheStartUpEntry) {
    // As the checks show, cancelling or closing the window deletes update.exe from the program
    // folder.
    program.write("update.exe", "@echo off");
    frmLogin w;
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);  // the Cancel button
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(w.LoginSucceeded);
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("update.exe")));

    program.write("update.exe", "@echo off");
    w.show();
    w.close();  // the close button
    EXPECT_FALSE(w.isVisible());
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("update.exe")));

    // Start-up's entry: a sign-in that does not complete ends the program.
    onModal = [](QDialog& d) {
        dynamic_cast<frmLogin&>(d).cmdCancel_Click();
        return 0;
    };
    EXPECT_THROW(SignInOrEnd(), platform::ProgramEnded);
    EXPECT_NE(Log().find("Movanta Client closed without logging in"), std::string::npos);
    // The window stays reachable through LoginWindow even after the program ended.
    ASSERT_NE(LoginWindow(), nullptr);

    // ... and one that completes returns the window, hidden and kept.
    onModal = [this](QDialog& d) {
        auto& login = dynamic_cast<frmLogin&>(d);
        SignIn(login, "ann", "s3cret&<x>", false);
        return 0;
    };
    frmLogin& kept = SignInOrEnd();
    EXPECT_EQ(&kept, LoginWindow());
    EXPECT_TRUE(kept.LoginSucceeded);
    EXPECT_FALSE(kept.isVisible());
}

TEST_F(LoginTest, SiteLinksOpenTheWebSitePages) {
    // The register link uses the configured host; once gWebsite is set, the forgot-password link
    // uses it instead.
    platform::Config::SetForTesting("WebsiteHost", "www.site.example");
    frmLogin w;
    w.show();
    QTest::mouseClick(w.lblRegister, Qt::LeftButton);
    gWebsite = "published.example";
    QTest::mouseClick(w.lblForgotPassword, Qt::LeftButton);
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://www.site.example/register.asp",
                                                      "http://published.example/forgotPassword.asp"}));
    // The shell now reports that it could not open the browser.
    shell.result = false;
    QTest::mouseClick(w.lblRegister, Qt::LeftButton);
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to start Web browser !"});
}

}  // namespace
}  // namespace movanta::test

namespace movanta::test {
namespace {

// The desktop's own store where no secret service answers (no session bus, as on CI):
// the sign-in remembers the name alone and no password lands anywhere in the clear.
TEST_F(LoginTest, DesktopWithoutASecretServiceRemembersTheNameOnly) {
    // Hides the session bus address and clears the injected store, so the desktop's own store is
    // used; the destructor restores both.
    struct DesktopStore {
        DesktopStore(accountui::SecretStore* back) : back_(back) {
            if (const char* bus = std::getenv("DBUS_SESSION_BUS_ADDRESS")) saved_ = bus, had_ = true;
            unsetenv("DBUS_SESSION_BUS_ADDRESS");
            accountui::SetSecretStore(nullptr);
        }
        ~DesktopStore() {
            accountui::SetSecretStore(back_);
            if (had_) setenv("DBUS_SESSION_BUS_ADDRESS", saved_.c_str(), 1);
        }
        accountui::SecretStore* back_;
        std::string saved_;
        bool had_ = false;
    } desktop(&secrets);
    std::string value;
    // Stop here should a real secret service answer after all: no test writes into it.
    ASSERT_EQ(accountui::Secrets().Read("Last Password", value), accountui::SecretStore::Result::Unavailable);
    {
        frmLogin w;
        SignIn(w, "ann", "s3cret&<x>", true);
        EXPECT_TRUE(w.LoginSucceeded);
    }
    EXPECT_EQ(Setting("Last Account"), modFunc::CryptText("ann", Key()));
    EXPECT_EQ(Setting("Last Password"), "<none>");
    // The raw settings file is searched, so the password cannot have been stored there under any
    // key.
    const std::string settings = TempDir::read(platform::SettingsFilePath(platform::AppTitle()));
    EXPECT_EQ(settings.find("s3cret"), std::string::npos);
    {
        frmLogin w;
        EXPECT_EQ(w.txtUserName->text(), "ann");
        // The password box stays empty and "Remember Me" is ticked, since only the name was
        // remembered.
        EXPECT_EQ(w.txtPassword->text(), "");
        EXPECT_TRUE(w.chkRememberMe->isChecked());
    }
}

}  // namespace
}  // namespace movanta::test
