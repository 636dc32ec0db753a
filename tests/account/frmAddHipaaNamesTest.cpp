// The patient names window against the stand-in: pre-filled names, switching entries,
// Continue and its checks, quitting, and an account without users.
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTest>

#include "account/frmAddHipaaNames.h"
#include "common/Cipher.h"
#include "platform/Locale.h"
#include "tests/account/StandInFixture.h"

namespace movanta::test {
namespace {

// Patient-ID mode on account 57. The service holds three anonymised users, and each test writes
// its own names file in the temporary program folder.
class NamesTest : public StandInTest {
protected:
    void SetUp() override {
        StandInTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gUseHipaa = true;
        // "0" has the names file read and written as plain text, as the expected file contents
        // below show.
        gEncryptUsers = "0";
        gHipaaFilename = program.fileStr("hipaaids57.bvf");
        // Account 57 with three users: 1001 and 1002 known, 1003 not yet in the file.
        service.WithStore([](standin::Store& s) {
            // User 1003 is added only on the service, so the names file never knows it until the
            // window writes it.
            s.Users.push_back(MakeUser(1003, 57, "Ray", "Al", "P1003"));
            for (auto& u : s.Users) {
                if (u.AccountID != 57) continue;
                u.HipaaID = "P" + std::to_string(u.UserID);
                // Every user of account 57 then has HipaaID "P" plus its id and the names "HIPAA",
                // as the service holds patients in this mode.
                u.LastName = u.FirstName = "HIPAA";
            }
            // With user 1003 appended after the seed's four users, index 1 is user 1002; its
            // markup-like sex shows whether the label renders text as markup.
            s.Users[1].Sex = "<i>M</i>";
        });
        // SessionFor's RetrieveSession is recorded, because the base SetUp cleared the requests
        // before this point.
        SessionFor("ann", "s3cret&<x>");
    }
    void TearDown() override {
        platform::ResetLocale();
        StandInTest::TearDown();
    }
    // Clearing first and then sending key clicks puts the text in through key events, as a user
    // would, rather than through setText.
    static void Type(QLineEdit* box, const QString& text) {
        box->clear();
        QTest::keyClicks(box, text);
    }
};

TEST_F(NamesTest, PrefillsFromRecordStartsAndShowsTheFirstEntry) {
    // User 1003's id appears inside 1002's record as a first name: it is no record start.
    program.write("hipaaids57.bvf", "1001,P1001,Ann,Lee,1002,P1002,1003,Kim");
    // The file is read in records of four fields: id, patient id, first, last. Records start at
    // fields 0 and 4, so user 1002 gets first "1003" and last "Kim". The "1003" at field 6 is
    // never a record start, so user 1003 stays unnamed.
    frmAddHipaaNames w;
    EXPECT_EQ(w.windowTitle(), "Add User Names to Hipaa IDs");
    // The entries come from the service's three users, not from the file's records.
    ASSERT_EQ(w.lstHipaaIDs->count(), 3);
    EXPECT_EQ(w.lstHipaaIDs->item(1)->text(), "P1002");
    EXPECT_EQ(w.lstHipaaIDs->item(1)->data(Qt::UserRole).toInt(), 1002);
    EXPECT_EQ(w.m_FirstNames, (std::vector<std::string>{"Ann", "1003", ""}));
    EXPECT_EQ(w.m_LastNames, (std::vector<std::string>{"Lee", "Kim", ""}));
    EXPECT_EQ(w.lstHipaaIDs->currentRow(), 0);
    EXPECT_EQ(w.txtFirstName->text(), "Ann");
    EXPECT_EQ(w.txtLastName->text(), "Lee");
    EXPECT_EQ(w.lblDOB->text(), "1/5/1970");
    EXPECT_EQ(w.lblGender->text(), "F");
    // The service's texts are shown as they are, never as markup.
    w.lstHipaaIDs->setCurrentRow(1);
    EXPECT_EQ(w.lblGender->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.lblGender->text(), "<i>M</i>");
    // Users 1001 and 1002 have names; 1003 has none.
    EXPECT_EQ(w.CountNamedUsers(), 2);
    // The window reloaded the users itself.
    EXPECT_EQ(Operations(), (std::vector<std::string>{"RetrieveSession", "RetrieveUsers"}));
}

TEST_F(NamesTest, SwitchingKeepsWhatWasTypedAndContinueChecksBeforeSaving) {
    // The file is written ciphered with the configured key; finding "Ann" below shows the window
    // deciphered it.
    program.write("hipaaids57.bvf", modFunc::CryptText("1001,P1001,Ann,Lee", platform::Config::Get().CipherKey()));
    gEncryptUsers.clear();  // legacy: the file is read deciphered
    frmAddHipaaNames w;
    w.show();
    EXPECT_EQ(w.txtFirstName->text(), "Ann");
    w.lstHipaaIDs->setCurrentRow(1);
    Type(w.txtFirstName, "Bo");
    Type(w.txtLastName, "Kim");
    // Leaving an entry stores what was typed into it, so row 1 keeps "Bo" and "Kim" when row 2 is
    // shown.
    w.lstHipaaIDs->setCurrentRow(2);
    Type(w.txtFirstName, "  ");  // blanks count as a name
    EXPECT_EQ(w.m_FirstNames[1], "Bo");

    // The last name of the shown entry is missing.
    QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"You have not entered names for every user.\r\n\r\n"
                                                          "Please click through each Hipaa ID and enter a first and "
                                                          "last name."});
    EXPECT_TRUE(w.isVisible());
    // Nothing was saved while the check failed.
    EXPECT_EQ(gHipaaCount, 0);

    // A comma would split the record.
    dialogs.shown.clear();
    Type(w.txtLastName, "Ray, Jr.");
    QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].prompt.find("comma"), std::string::npos);
    EXPECT_TRUE(w.isVisible());

    // No to the question keeps the window; Yes rebuilds the table and writes it plain.
    dialogs.shown.clear();
    Type(w.txtLastName, "Ray");
    // No is queued as the answer to the next question only.
    dialogs.Answer(platform::vbNo);
    QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Are you sure you want to proceed with the entered names?"});
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation | platform::vbYesNo);
    EXPECT_TRUE(w.isVisible());
    // The question now passes, as the accepted result and the count of three show.
    QTest::keyClick(w.txtLastName, Qt::Key_Return);  // the default button
    EXPECT_FALSE(w.isVisible());
    EXPECT_EQ(w.result(), QDialog::Accepted);
    EXPECT_EQ(gHipaaCount, 3);
    // The table is rebuilt in the service's user order, one record per user, and the blank first
    // name is kept as typed.
    EXPECT_EQ(TempDir::read(gHipaaFilename), "1001,P1001,Ann,Lee,1002,P1002,Bo,Kim,1003,P1003,  ,Ray");
    EXPECT_EQ(Setting("Encrypt Users"), "0");
}

TEST_F(NamesTest, ANameOutsideTheCodePageIsRefusedAndStaysToBeMended) {
    program.write("hipaaids57.bvf", "1001,P1001,Ann,Lee,1002,P1002,Bo,Kim");
    frmAddHipaaNames w;
    w.show();
    w.lstHipaaIDs->setCurrentRow(2);
    w.txtFirstName->setText(QString::fromUtf8("\xC5\x81ucja"));  // "Łucja"
    w.txtLastName->setText(QString::fromUtf8("Wr\xC3\xB3""bel"));
    // The same refusal must hold both when switching entries and when pressing Continue.
    for (int attempt = 0; attempt < 2; ++attempt) {
        SCOPED_TRACE(attempt == 0 ? "switching entries" : "Continue");
        dialogs.shown.clear();
        if (attempt == 0) w.lstHipaaIDs->setCurrentRow(0);
        else QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_NE(dialogs.shown[0].prompt.find("Western European letters"), std::string::npos);
        // Still the same entry, with what was typed; nothing kept with "?" nor saved.
        EXPECT_EQ(w.lstHipaaIDs->currentRow(), 2);
        EXPECT_EQ(w.txtFirstName->text(), QString::fromUtf8("\xC5\x81ucja"));
        // A letter the code page cannot hold is not stored with a replacement; the entry stays
        // empty until it is mended.
        EXPECT_EQ(w.m_FirstNames[2], "");
        EXPECT_TRUE(w.isVisible());
        EXPECT_EQ(gHipaaCount, 0);
        EXPECT_EQ(TempDir::read(gHipaaFilename), "1001,P1001,Ann,Lee,1002,P1002,Bo,Kim");
    }
    // A code-page letter is kept as such.
    dialogs.shown.clear();
    w.txtFirstName->setText(QString::fromUtf8("Lucja"));
    QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    // The name typed as UTF-8 is written with one byte per letter in the file's code page.
    EXPECT_EQ(TempDir::read(gHipaaFilename), "1001,P1001,Ann,Lee,1002,P1002,Bo,Kim,1003,P1003,Lucja,Wr\xF3""bel");
}

TEST_F(NamesTest, QuittingAsksFirstAndEndsTheProgram) {
    frmAddHipaaNames w;
    dialogs.Answer(platform::vbNo);
    // With No, Form_Unload returns false, which refuses the close.
    EXPECT_FALSE(w.Form_Unload());  // No: the close is refused
    dialogs.Answer(platform::vbNo);
    w.cmdCancel_Click();
    // The first cancel got the queued No and returned. The second has no answer queued and ends
    // the program, so three questions were shown in all.
    EXPECT_THROW(w.cmdCancel_Click(), platform::ProgramEnded);
    ASSERT_EQ(dialogs.shown.size(), 3u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Cancelling this process will close the Movanta Client.\r\n\r\n"
              "You cannot use the Movanta Client until you enter users names for each patient.\r\n\r\n"
              "Are you sure you want to quit this process?");
    // DefaultButton2 makes No the default, so pressing Return does not quit.
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation | platform::vbYesNo | platform::vbDefaultButton2);
}

TEST_F(NamesTest, AnAccountWithoutUsersHasNothingToNameAndKeepsTheFile) {
    program.write("hipaaids57.bvf", "1001,P1001,Ann,Lee");
    // Signing in again replaces gSession with account 59, which has no users.
    SessionFor("fresh", "pw");  // account 59 has no users
    frmAddHipaaNames w;
    w.show();
    EXPECT_EQ(w.lstHipaaIDs->count(), 0);
    // A click on an empty list must not fail.
    w.lstHipaaIDs_Click();
    QTest::mouseClick(w.cmdContinue, Qt::LeftButton);
    EXPECT_FALSE(w.isVisible());
    EXPECT_TRUE(dialogs.shown.empty());
    // With nothing to name, Continue closes the window without a question and leaves the file as
    // it was.
    EXPECT_EQ(TempDir::read(gHipaaFilename), "1001,P1001,Ann,Lee");
}

TEST_F(NamesTest, AFailedReloadIsReportedAndTheSignInListStays) {
    // The sign-in's list is loaded first (three users) and then the service is stopped, so the
    // window's own reload fails.
    gUsers = std::make_shared<Users>();
    gUsers->LoadUsers(*gSession);
    ASSERT_EQ(gUsersLoaded, 3);
    service.Stop();
    frmAddHipaaNames w;
    EXPECT_EQ(w.lstHipaaIDs->count(), 3);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    // rfind at position 0 is a starts-with check.
    EXPECT_EQ(dialogs.shown[0].prompt.rfind("Error 440 (", 0), 0u);
    EXPECT_NE(dialogs.shown[0].prompt.find("in procedure Form_Load of Form frmAddHipaaNames Line: 10"),
              std::string::npos);
}

}  // namespace
}  // namespace movanta::test
