// The account's users in the main window, driven through its widgets: selection and its
// save prompt, editing with the changed mark, the field check, the unit switch, saving,
// adding, deleting, and the patients of patient-ID mode.
#include <QCloseEvent>
#include <QKeyEvent>
#include <QLabel>
#include <QRadioButton>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <functional>

#include "mainwindow/PictureButton.h"
#include "platform/PathText.h"
#include "tests/mainwindow/MainWindowFixture.h"

namespace movanta::test {
namespace {

class UsersTest : public MainWindowTest {
protected:
    std::vector<std::string> OperationsSince(size_t from) {
        auto ops = Operations();
        return std::vector<std::string>(ops.begin() + static_cast<long>(std::min(from, ops.size())), ops.end());
    }
    const standin::RecordedRequest* Last(const std::string& op) {
        static std::vector<standin::RecordedRequest> kept;
        kept = service.Requests();
        for (auto it = kept.rbegin(); it != kept.rend(); ++it)
            if (it->Operation == op) return &*it;
        return nullptr;
    }
    // Types a text that may hold letters outside ASCII, as a keyboard layout sends it.
    static void TypeText(QLineEdit* box, const QString& text) {
        Type(box, "");
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, text);
        QApplication::sendEvent(box, &press);
    }
    // A new entry named "Łucja Иванова", every other field valid.
    void TypeUnheldNames() {
        Choose(window->cmbUserName, "Add New...");
        TypeText(window->txtFirstName, QString::fromUtf8("\xC5\x81ucja"));
        TypeText(window->txtLastName, QString::fromUtf8("\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0"));
        Choose(window->raceBox, "Other");
        QTest::mouseClick(window->optMale, Qt::LeftButton);
        Type(window->txtDateOfBirth, "1/5/1970");
        Type(window->txtEmergencyContact, "5559876543");
        Type(window->txtWeight, "154.3");
        Type(window->txtSubjectHeight, "70");
        ASSERT_TRUE(window->cmdSavePatient->isEnabled());
    }
    // The prompts shown so far as the screen shows them, in UTF-8.
    std::vector<std::string> OnScreen() const {
        std::vector<std::string> p;
        for (const std::string& prompt : dialogs.Prompts()) p.push_back(platform::MessageToQt(prompt).toStdString());
        return p;
    }
    std::string TypedQuestion() const {
        return "Do you want to save the changes to '" + window->txtFirstName->text().toStdString() + " " +
               window->txtLastName->text().toStdString() + "'?";
    }
    // Closes the window as the window manager does: a spontaneous close event to the native
    // window, or to the window itself where the close ends the program: the test's end is
    // thrown, which Qt's close of the native window is not made to carry.
    void SystemCloses(bool ends = false) {
        QCloseEvent ev;
        QSpontaneKeyEvent::setSpontaneous(&ev);
        QApplication::sendEvent(ends ? static_cast<QObject*>(window.get()) : window->windowHandle(), &ev);
    }
    // Names the save refuses, typed over a valid user: the save button refuses them before
    // its question. Another entry, the close button and the window system's close ask the
    // question with the names as typed, and Yes shows the refusal: nothing is sent, the
    // edits and their entry stay, the window stays open.
    void ExpectYesRefusedAndTheEditsKept(const std::string& refusal) {
        const QString first = window->txtFirstName->text(), entry = window->cmbUserName->currentText();
        const std::string question = TypedQuestion();
        const size_t before = service.RequestCount();
        for (const char* way : {"save button", "selection", "close button", "window system"}) {
            SCOPED_TRACE(way);
            dialogs.shown.clear();
            std::vector<std::string> expected{question, refusal};
            if (way == std::string("save button")) {
                QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
                expected = {refusal};
            } else if (way == std::string("selection")) {
                dialogs.Answer(platform::vbYes);
                // The next entry: one key press.
                const int at = window->cmbUserName->currentIndex();
                Choose(window->cmbUserName, window->cmbUserName->itemText(at > 0 ? at - 1 : 1));
            } else if (way == std::string("close button")) {
                dialogs.Answer(platform::vbYes);
                EXPECT_FALSE(Close());
            } else {
                dialogs.Answer(platform::vbYes);
                SystemCloses();
            }
            EXPECT_EQ(OnScreen(), expected);
            EXPECT_EQ(service.RequestCount(), before);
            EXPECT_EQ(window->cmbUserName->currentText(), entry);
            EXPECT_EQ(window->txtFirstName->text(), first);
            EXPECT_TRUE(window->cmdSavePatient->isEnabled());
            EXPECT_TRUE(window->isVisible());
        }
        EXPECT_EQ(gAbortFlag, 0);
    }
    // The same names: No at the question of another entry switches to it, No at the
    // close's question closes (the close button, then, in a second start, the window
    // system's); no user is saved on the service.
    void ExpectNoGoesOnWithoutSaving(const std::function<void()>& typeNames) {
        const size_t before = service.RequestCount();
        const QString first = window->txtFirstName->text();
        const int at = window->cmbUserName->currentIndex();
        const QString other = window->cmbUserName->itemText(at > 0 ? at - 1 : 1);
        // The question about to be answered No, as the screen will show it.
        const auto answerNo = [this] {
            dialogs.shown.clear();
            dialogs.Answer(platform::vbNo);
            return std::vector<std::string>{TypedQuestion()};
        };
        std::vector<std::string> expected = answerNo();
        Choose(window->cmbUserName, other);
        EXPECT_EQ(OnScreen(), expected);
        EXPECT_EQ(window->cmbUserName->currentText(), other);
        EXPECT_NE(window->txtFirstName->text(), first);

        typeNames();
        expected = answerNo();
        EXPECT_TRUE(Close());
        EXPECT_EQ(OnScreen(), expected);

        window.reset();
        ASSERT_FALSE(Start());
        typeNames();
        expected = answerNo();
        EXPECT_THROW(SystemCloses(true), platform::ProgramEnded);
        EXPECT_EQ(OnScreen(), expected);

        for (const std::string& op : OperationsSince(before)) {
            EXPECT_NE(op, "CreateUser");
            EXPECT_NE(op, "UpdateUser");
        }
    }
};

TEST_F(UsersTest, SelectingAUserFillsTheFieldsAndLoadsItsCalibration) {
    ASSERT_FALSE(Start());
    EXPECT_EQ(window->txtFirstName->text(), "Ann");
    EXPECT_EQ(window->txtLastName->text(), "Lee");
    EXPECT_EQ(window->raceBox->currentText(), "White / Caucasian");
    EXPECT_EQ(window->txtDateOfBirth->text(), "1/5/1970");
    EXPECT_TRUE(window->optFemale->isChecked());
    EXPECT_FALSE(window->optMale->isChecked());
    EXPECT_EQ(window->txtWeight->text(), "150.5");
    EXPECT_EQ(window->txtSubjectHeight->text(), "66");
    EXPECT_EQ(window->txtEmergencyContact->text(), "555-123-4567");
    EXPECT_EQ(window->PatientID, 101);
    EXPECT_EQ(gCurrentUserID, 101);
    EXPECT_DOUBLE_EQ(gUserHeight, 66);
    EXPECT_FALSE(gCustomCalibration);
    EXPECT_DOUBLE_EQ(gWalkSlope, 0.0042);
    EXPECT_DOUBLE_EQ(gMaxAct, 3000);
    EXPECT_TRUE(window->cmdDeletePatient->isEnabled());
    EXPECT_FALSE(window->cmdSavePatient->isEnabled());
    ASSERT_NE(Last("SetLastUser"), nullptr);
    EXPECT_EQ(Last("SetLastUser")->Value("UserID"), "101");

    const size_t before = Operations().size();
    Choose(window->cmbUserName, "Kim, Bo");
    EXPECT_EQ(OperationsSince(before),
              (std::vector<std::string>{"SetLastUser", "RetrieveCalibration", "RetrieveHREESlope"}));
    EXPECT_TRUE(window->optMale->isChecked());
    EXPECT_EQ(gCurrentUserID, 102);
    EXPECT_TRUE(gCustomCalibration) << "a tiny difference from the standard set";
    EXPECT_FALSE(window->cmdSavePatient->isEnabled());
}

TEST_F(UsersTest, AddNewClearsTheFieldsAndSavesANewUser) {
    ASSERT_FALSE(Start());
    Choose(window->cmbUserName, "Add New...");
    EXPECT_EQ(window->txtFirstName->text(), "");
    EXPECT_EQ(window->txtDateOfBirth->text().toStdString(), platform::ShortDateText(QDate::currentDate()));
    EXPECT_FALSE(window->optMale->isChecked() || window->optFemale->isChecked());
    EXPECT_FALSE(window->cmdDeletePatient->isEnabled());
    EXPECT_FALSE(window->cmdAction->isEnabled());
    EXPECT_FALSE(window->btnDownload->isEnabled());
    EXPECT_EQ(window->PatientID, 0);

    Type(window->txtFirstName, "Cy");
    Type(window->txtLastName, "O'Neil");
    Choose(window->raceBox, "Other");
    QTest::mouseClick(window->optMale, Qt::LeftButton);
    Type(window->txtDateOfBirth, "12/31/2099");
    Type(window->txtEmergencyContact, "(555) 987 6543");
    Type(window->txtWeight, "154.3");
    Type(window->txtSubjectHeight, "70");
    EXPECT_EQ(window->txtDateOfBirth->text(), "12/31/1999") << "a future date goes back a century";
    EXPECT_EQ(window->txtEmergencyContact->text(), "555-987-6543");
    EXPECT_TRUE(window->cmdSavePatient->isEnabled());

    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Do you want to save the changes to 'Cy O'Neil'?");
    const auto* created = Last("CreateUser");
    ASSERT_NE(created, nullptr);
    EXPECT_EQ(created->Value("LastName"), "ONeil");
    EXPECT_EQ(created->Value("FirstName"), "Cy");
    EXPECT_EQ(created->Value("Weight"), "154.3");
    EXPECT_EQ(created->Value("Height"), "70");
    EXPECT_EQ(created->Value("Sex"), "M");
    EXPECT_EQ(created->Value("Race"), "Other");
    EXPECT_EQ(created->Value("InCaseOfEmergency"), "5559876543");
    EXPECT_EQ(created->Value("BMI"), "22.1");
    EXPECT_EQ(Setting("Last User"), "ONeil, Cy");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Lee, Ann", "Kim, Bo", "ONeil, Cy", "Add New..."}));
    EXPECT_EQ(ListText(), "ONeil, Cy") << "the reload selects the saved user";
    EXPECT_NE(Log().find("was added to the account."), std::string::npos);
}

TEST_F(UsersTest, TheSaveButtonShowsTheFieldCheck) {
    ASSERT_FALSE(Start());
    Type(window->txtWeight, "0.9");
    Type(window->txtSubjectHeight, "");
    window->txtEmergencyContact->setText("555");
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Please fix the following before saving the user: \r\n\r\nMust enter a valid weight\r\nMust enter a "
              "valid height\r\nMust enter a 10 digit emergency contact number");
    EXPECT_TRUE(window->m_bValidationFailed);
    EXPECT_TRUE(window->cmdSavePatient->isEnabled());
    EXPECT_EQ(Last("UpdateUser"), nullptr);
}

TEST_F(UsersTest, SavingAnExistingUserSendsPoundsAndInches) {
    ASSERT_FALSE(Start());
    Choose(window->cmbUnitMeasurement, "Metric");
    EXPECT_EQ(window->txtWeight->text(), "68.3");
    EXPECT_EQ(window->txtSubjectHeight->text(), "167.6");
    Type(window->txtWeight, "70");
    Type(window->txtSubjectHeight, "177.8");
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    const auto* updated = Last("UpdateUser");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->Value("UserID"), "101");
    EXPECT_EQ(updated->Value("Weight"), "154.3");
    EXPECT_EQ(updated->Value("Height"), "70");
    EXPECT_EQ(updated->Value("BMI"), "22.1");
    EXPECT_NE(Log().find("User 101 was modified."), std::string::npos);
    // The reload puts the units back to the stored choice.
    EXPECT_EQ(window->cmbUnitMeasurement->currentIndex(), 0);
    EXPECT_EQ(window->txtWeight->text(), "154.3");
}

// The names are kept in the code page, on the device and in the patient file: a typed
// letter it lacks is refused, and a user whose record already lost one is not saved back.
TEST_F(UsersTest, NamesTheCodePageCannotHoldAreNotSaved) {
    service.WithStore([](standin::Store& s) {
        standin::User u = MakeUser(103, 57, "Nowak", "\xC5\x81ucja", "");  // "Łucja"
        s.Users.push_back(u);
    });
    ASSERT_FALSE(Start());
    const size_t before = service.RequestCount();

    TypeText(window->txtFirstName, QString::fromUtf8("Bo\xC5\xBC" "ena"));  // "Bożena"
    ASSERT_EQ(window->txtFirstName->text(), QString::fromUtf8("Bo\xC5\xBC" "ena"));
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown.back().prompt,
              "A user's name can only hold Western European letters.\r\nPlease enter the name without the other "
              "letters.");
    EXPECT_EQ(service.RequestCount(), before);

    // The list shows the lost letter as "?"; the record is not written back over it.
    Type(window->txtFirstName, "Ann");
    dialogs.Answer(platform::vbNo);  // not saving the edit
    Choose(window->cmbUserName, "Nowak, ?ucja");
    ASSERT_EQ(ListText(), "Nowak, ?ucja");
    Type(window->txtWeight, "140");
    const size_t selected = service.RequestCount();
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    EXPECT_NE(dialogs.shown.back().prompt.find("so the user cannot be saved from here"), std::string::npos);
    EXPECT_EQ(service.RequestCount(), selected);
    EXPECT_EQ(StoredUser(103).Weight, 150.5);
}

TEST_F(UsersTest, NamesTheCodePageCannotHoldAreRefusedOnYesAndDroppedOnNo) {
    ASSERT_FALSE(Start());
    TypeUnheldNames();
    ASSERT_EQ(TypedQuestion(), "Do you want to save the changes to '\xC5\x81ucja "
                               "\xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD\xD0\xBE\xD0\xB2\xD0\xB0'?");
    ExpectYesRefusedAndTheEditsKept(
        "A user's name can only hold Western European letters.\r\nPlease enter the name without the other letters.");

    // Names it holds are asked about as before.
    Type(window->txtFirstName, "Lucja");
    Type(window->txtLastName, "Iwanowa");
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_EQ(dialogs.Prompts(), std::vector<std::string>{"Do you want to save the changes to 'Lucja Iwanowa'?"});
    EXPECT_EQ(ListText(), "Iwanowa, Lucja");

    TypeUnheldNames();
    ExpectNoGoesOnWithoutSaving([this] { TypeUnheldNames(); });
}

TEST_F(UsersTest, UnitSwitchConvertsOnlyWhenBothBoxesHoldNumbers) {
    ASSERT_FALSE(Start());
    Type(window->txtWeight, "154.3");
    Type(window->txtSubjectHeight, "70");
    Choose(window->cmbUnitMeasurement, "Metric");
    EXPECT_EQ(window->txtWeight->text(), "70.0");
    EXPECT_EQ(window->txtSubjectHeight->text(), "177.8");
    EXPECT_EQ(window->lblWeightUnits->text(), "kg");
    EXPECT_EQ(window->lblHeightUnits->text(), "cm");
    Choose(window->cmbUnitMeasurement, "English");
    EXPECT_EQ(window->txtWeight->text(), "154.3");
    EXPECT_EQ(window->txtSubjectHeight->text(), "70.0");
    Type(window->txtSubjectHeight, "");
    Choose(window->cmbUnitMeasurement, "Metric");
    EXPECT_EQ(window->txtWeight->text(), "154.3");
    EXPECT_EQ(window->lblWeightUnits->text(), "kg");
    EXPECT_FALSE(window->bEnglish);
}

TEST_F(UsersTest, SavePromptOnSelection) {
    ASSERT_FALSE(Start());
    // No: the edits are dropped.
    Type(window->txtFirstName, "Anna");
    dialogs.Answer(platform::vbNo);
    Choose(window->cmbUserName, "Kim, Bo");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Do you want to save the changes to 'Anna Lee'?");
    EXPECT_EQ(window->txtFirstName->text(), "Bo");
    EXPECT_EQ(StoredUser(101).FirstName, "Ann");

    // Yes: saved to the user they were made on, then the chosen user is shown.
    Type(window->txtFirstName, "Bob");
    dialogs.Answer(platform::vbYes);
    Choose(window->cmbUserName, "Lee, Ann");
    EXPECT_EQ(StoredUser(102).FirstName, "Bob");
    EXPECT_EQ(StoredUser(101).FirstName, "Ann");
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_EQ(window->txtFirstName->text(), "Ann");
    EXPECT_EQ(gCurrentUserID, 101);
    EXPECT_FALSE(window->cmdSavePatient->isEnabled());

    // Yes, but the check refuses: the edits and their entry stay.
    Type(window->txtWeight, "1000");
    dialogs.shown.clear();
    dialogs.Answer(platform::vbYes);
    Choose(window->cmbUserName, "Kim, Bob");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].prompt, "Please fix the following before saving the user: \r\n\r\nMust enter a valid weight");
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_EQ(window->txtWeight->text(), "1000");
    EXPECT_TRUE(window->cmdSavePatient->isEnabled());
    EXPECT_EQ(gCurrentUserID, 101);
}

TEST_F(UsersTest, DeleteAsksTwiceAndRemovesTheUser) {
    ASSERT_FALSE(Start());
    Choose(window->cmbUserName, "Kim, Bo");
    for (int refuseAt = 0; refuseAt < 2; ++refuseAt) {
        dialogs.shown.clear();
        if (refuseAt == 1) dialogs.Answer(platform::vbYes);
        dialogs.Answer(platform::vbNo);
        QTest::mouseClick(window->cmdDeletePatient, Qt::LeftButton);
        EXPECT_EQ(dialogs.shown.size(), static_cast<size_t>(refuseAt + 1));
        EXPECT_EQ(Last("DeleteUser"), nullptr);
    }
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdDeletePatient, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Do you want to delete 'Bo Kim'?");
    EXPECT_EQ(dialogs.shown[1].prompt,
              "Deleting 'Bo Kim' will remove them from your account\r\nand delete all of their associated data.  "
              "Are you sure?");
    ASSERT_NE(Last("DeleteUser"), nullptr);
    EXPECT_EQ(Last("DeleteUser")->Value("UserID"), "102");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Lee, Ann", "Add New..."}));
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_NE(Log().find("User 102 was deleted"), std::string::npos);
}

class PatientIdTest : public UsersTest {
protected:
    void SetUp() override {
        UsersTest::SetUp();
        file = program.fileStr("clinic.bvf");
        platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", file);
        program.write("clinic.bvf", "201,P201,Dee,Fox");
        gEncryptUsers = "0";
        platform::SaveSetting(platform::AppTitle(), "App Settings", "Encrypt Users", "0");
        SignInAs("clinic");
    }
    std::string file;
};

TEST_F(PatientIdTest, PatientsAreListedSavedAndDeletedByTheirLocalNames) {
    ASSERT_FALSE(Start());
    EXPECT_TRUE(window->cmdMoveHipaa->isVisible());
    EXPECT_TRUE(window->lblHipaa->isVisible());
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Fox, Dee", "Add New..."}));
    EXPECT_EQ(window->lblHipaaID->text(), "P201");

    // A comma would split the patient-ID file's record: refused by the check.
    Type(window->txtLastName, "Fox, Jr");
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Please fix the following before saving the user: \r\n\r\nA name must not contain a comma (,) or a "
              "vertical bar (|)");

    Type(window->txtLastName, "Fox-Hill");
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    const auto* updated = Last("UpdateUser");
    ASSERT_NE(updated, nullptr);
    EXPECT_EQ(updated->Value("LastName"), "HIPAA");
    EXPECT_EQ(updated->Value("FirstName"), "HIPAA");
    EXPECT_EQ(TempDir::read(file), "201,P201,Dee,Fox-Hill");
    EXPECT_EQ(ListText(), "Fox-Hill, Dee");

    // A letter the patient file's code page lacks is refused before anything is sent.
    const size_t before = service.RequestCount();
    TypeText(window->txtLastName, QString::fromUtf8("\xC5\x81os"));  // "Łos"
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdSavePatient, Qt::LeftButton);
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_NE(dialogs.shown.back().prompt.find("A patient's name can only hold Western European letters"),
              std::string::npos);
    EXPECT_EQ(service.RequestCount(), before);
    EXPECT_EQ(TempDir::read(file), "201,P201,Dee,Fox-Hill");
    Type(window->txtLastName, "Fox-Hill");

    // The service refuses the delete: the patient's name stays in the file.
    service.InjectFault("DeleteUser", standin::Fault::SoapFault500);
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdDeletePatient, Qt::LeftButton);
    EXPECT_EQ(TempDir::read(file), "201,P201,Dee,Fox-Hill");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Fox-Hill, Dee", "Add New..."}));

    // Deleted on the service: the record goes too (an empty table has no file).
    dialogs.shown.clear();
    QTest::mouseClick(window->cmdDeletePatient, Qt::LeftButton);
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Add New..."}));
    EXPECT_TRUE(gHipaaTable.empty());
}

TEST_F(PatientIdTest, NamesTheFileCannotHoldAreRefusedOnYesAndDroppedOnNo) {
    ASSERT_FALSE(Start());
    const auto typeNames = [this] {
        Choose(window->cmbUserName, "Fox, Dee");
        TypeText(window->txtFirstName, QString::fromUtf8("\xC5\x81ucja"));  // "Łucja"
    };
    typeNames();
    ExpectYesRefusedAndTheEditsKept(
        "A patient's name can only hold Western European letters, the ones your HIPAA file keeps.\r\nPlease "
        "enter the name without the other letters.");
    ExpectNoGoesOnWithoutSaving(typeNames);
    EXPECT_EQ(TempDir::read(file), "201,P201,Dee,Fox");
}

}  // namespace
}  // namespace movanta::test
