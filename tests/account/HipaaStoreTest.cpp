// The patient table and its file: format, location, legacy form and failure paths, on
// real files in temporary folders.
#include <gmock/gmock.h>

#include <QFile>
#include <QSettings>
#include <filesystem>
#include <sys/stat.h>

#include "common/Cipher.h"
#include "common/Error.h"
#include "tests/account/AccountUiFixture.h"
#include "tests/support/RealFileDialog.h"

namespace movanta::test {
namespace {

using modFunc::HipaaFileText;
using modFunc::ParseHipaaText;

const std::vector<HipaaUser> kTwo = {{17, "Ann", "Lee", "P1"}, {18, "Bo", "Kim", "P2"}};

bool SameTable(const std::vector<HipaaUser>& a, const std::vector<HipaaUser>& b) {
    if (a.size() != b.size()) return false;
    for (size_t i = 0; i < a.size(); ++i)
        if (a[i].UserID != b[i].UserID || a[i].FirstName != b[i].FirstName || a[i].LastName != b[i].LastName ||
            a[i].HipaaID != b[i].HipaaID)
            return false;
    return true;
}

unsigned Mode(const std::string& path) {
    struct stat st {};
    ::stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

class HipaaStoreTest : public AccountUiTest {
protected:
    void SetUp() override {
        AccountUiTest::SetUp();
        gUseHipaa = true;
        file = program.fileStr("patients.bvf");
    }
    std::string Cipher(const std::string& text) {
        return modFunc::CryptText(text, platform::Config::Get().CipherKey());
    }
    void UseFile() {
        gHipaaFilename = file;
        platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", file);
    }
    std::string file;
};

TEST(HipaaFormat, TextOfTheTableAndBack) {
    EXPECT_EQ(HipaaFileText(kTwo), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_TRUE(SameTable(ParseHipaaText("17,P1,Ann,Lee,18,P2,Bo,Kim"), kTwo));
    EXPECT_EQ(HipaaFileText({{-3, "", "", ""}}), "-3,,,");
    EXPECT_EQ(HipaaFileText({}), "");
}

TEST(HipaaFormat, RecordCountAndBrokenTexts) {
    // Six fields: one record, the two after it are not read.
    auto one = ParseHipaaText("17,P1,Ann,Lee,18,P2");
    ASSERT_EQ(one.size(), 1u);
    EXPECT_EQ(one[0].LastName, "Lee");
    struct Case {
        const char* text;
        long error;
    } cases[] = {
        {"", vbErrSubscript},                         // one field: no record
        {"17", vbErrSubscript},
        {"17,P1,Ann", vbErrSubscript},                // a record cut short
        {"17,P1,Ann,Lee,18,P2,Bo", vbErrSubscript},   // seven fields: two records, the second cut short
        {"17,P1,Ann,Lee,18,P2,Bo,Kim,19,P3", vbErrSubscript},
        {"x7,P1,Ann,Lee", vbErrTypeMismatch},         // user id not a number
        {"99999999999,P1,Ann,Lee", vbErrOverflow},
    };
    for (const auto& c : cases) {
        try {
            ParseHipaaText(c.text);
            ADD_FAILURE() << "no error for " << c.text;
        } catch (const VbError& e) {
            EXPECT_EQ(e.Number(), c.error) << c.text;
        }
    }
    EXPECT_TRUE(modFunc::IsWholeHipaaText("17,P1,Ann,Lee,18,P2,Bo,Kim"));
    EXPECT_FALSE(modFunc::IsWholeHipaaText("17,P1,Ann,Lee,18,P2"));
    EXPECT_FALSE(modFunc::IsWholeHipaaText("Ann,P1,17,Lee"));
}

TEST_F(HipaaStoreTest, SaveWritesTheWholeTableOwnerOnlyAndMarksThePlainForm) {
    UseFile();
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    ASSERT_TRUE(modFunc::SaveHipaaIDs());
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_EQ(Mode(file), 0600u);
    EXPECT_EQ(Setting("Encrypt Users"), "0");
    EXPECT_EQ(gEncryptUsers, "0");
    // No temporary file is left beside it.
    int entries = 0;
    for (auto& e : std::filesystem::directory_iterator(program.str())) entries += e.path().extension() != ".log";
    EXPECT_EQ(entries, 1);
    EXPECT_TRUE(dialogs.shown.empty());
}

TEST_F(HipaaStoreTest, SavingAnEmptyTableDeletesTheFileAndLeavesTheSetting) {
    UseFile();
    program.write("patients.bvf", "17,P1,Ann,Lee");
    ASSERT_TRUE(modFunc::SaveHipaaIDs());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_EQ(Setting("Encrypt Users"), "<none>");
}

TEST_F(HipaaStoreTest, AFailedSaveKeepsTheOldFileAndSaysSo) {
    UseFile();
    program.write("patients.bvf", "17,P1,Ann,Lee");
    // The folder has gone: nothing can be written there.
    gHipaaFilename = program.fileStr("gone/patients.bvf");
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    EXPECT_FALSE(modFunc::SaveHipaaIDs());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Error 76 (Path not found) in procedure SaveHipaaIDs of Module modFunc Line: 30");
    EXPECT_EQ(Setting("Encrypt Users"), "<none>");
    EXPECT_EQ(Log(), "");  // shown, not logged

    // A comma in a field would corrupt every later record: the file stays as it was.
    dialogs.shown.clear();
    gHipaaFilename = file;
    gHipaaTable = {{17, "Ann", "Lee, Jr.", "P1"}};
    gHipaaCount = 1;
    EXPECT_FALSE(modFunc::SaveHipaaIDs());
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].prompt.find("in procedure SaveHipaaIDs of Module modFunc"), std::string::npos);
}

TEST_F(HipaaStoreTest, NothingHappensOutsidePatientIdMode) {
    gUseHipaa = false;
    UseFile();
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    EXPECT_TRUE(modFunc::SaveHipaaIDs());
    modFunc::LoadHipaaIDs();
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(modalShown.empty());
}

TEST_F(HipaaStoreTest, LoadTakesAFileThatMatchesTheUsers) {
    UseFile();
    gEncryptUsers = "0";
    program.write("patients.bvf", "17,P1,Ann,Lee,18,P2,Bo,Kim");
    for (int16_t users : {2, 0}) {  // with no users loaded any file is taken
        gHipaaTable.clear();
        gHipaaCount = 0;
        gUsersLoaded = users;
        modFunc::LoadHipaaIDs();
        EXPECT_TRUE(SameTable(gHipaaTable, kTwo));
        EXPECT_EQ(gHipaaCount, 2);
    }
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_TRUE(modalShown.empty());
}

// A save cut off by a kill left its temporary file, with the patients' names, beside the
// file: the next load removes it and leaves the file as it is.
TEST_F(HipaaStoreTest, ALoadRemovesTheTemporaryFileOfACutOffSave) {
    UseFile();
    gEncryptUsers = "0";
    program.write("patients.bvf", "17,P1,Ann,Lee,18,P2,Bo,Kim");
    const std::string left = program.write(".patients.bvf.Ab12Cd", "17,P1,Ann,Lee");
    const std::string other = program.write(".other.bvf.Ab12Cd", "x");
    gUsersLoaded = 2;
    modFunc::LoadHipaaIDs();
    EXPECT_TRUE(SameTable(gHipaaTable, kTwo));
    EXPECT_FALSE(std::filesystem::exists(left));
    EXPECT_TRUE(std::filesystem::exists(other));
    EXPECT_EQ(TempDir::read(program.fileStr("patients.bvf")), "17,P1,Ann,Lee,18,P2,Bo,Kim");
}

TEST_F(HipaaStoreTest, LegacyFileIsDecipheredAndRewrittenPlainAtOnce) {
    UseFile();
    program.write("patients.bvf", Cipher("17,P1,Ann,Lee,18,P2,Bo,Kim"));
    gUsersLoaded = 2;
    modFunc::LoadHipaaIDs();
    EXPECT_TRUE(SameTable(gHipaaTable, kTwo));
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_EQ(Setting("Encrypt Users"), "0");
    EXPECT_EQ(gEncryptUsers, "0");
    // A later read in the same run takes it as plain text.
    gHipaaTable.clear();
    modFunc::LoadHipaaIDs();
    EXPECT_TRUE(SameTable(gHipaaTable, kTwo));
}

TEST_F(HipaaStoreTest, PlainCopyFoundWhileTheSettingIsEmptyIsReadAsPlain) {
    UseFile();
    program.write("patients.bvf", "17,P1,Ann,Lee,18,P2,Bo,Kim");
    ASSERT_EQ(gEncryptUsers, "");
    gUsersLoaded = 2;
    modFunc::LoadHipaaIDs();
    EXPECT_TRUE(SameTable(gHipaaTable, kTwo));
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_EQ(gEncryptUsers, "0");
}

TEST_F(HipaaStoreTest, MissingEmptyOrMismatchedFileOpensTheNamesWindow) {
    const std::string missing = "One or more patients were not found in your HIPAA file.\r\n\r\n"
                                "Please enter their names on the next screen.";
    const std::string mismatch = "There was an error loading your patients' data.\r\n\r\n"
                                 "Please enter their names on the next screen.";
    gEncryptUsers = "0";
    gUsersLoaded = 3;
    struct Case {
        const char* content;  // a file of 0 bytes counts as missing
        std::string message;
    } cases[] = {{"", missing}, {"17,P1,Ann,Lee,18,P2,Bo,Kim", mismatch}};
    for (const auto& c : cases) {
        program.write("patients.bvf", c.content);
        UseFile();
        dialogs.shown.clear();
        modalShown.clear();
        modFunc::LoadHipaaIDs();
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].prompt, c.message);
        EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
        EXPECT_EQ(modalShown, std::vector<std::string>{"frmAddHipaaNames"});
        EXPECT_EQ(gHipaaCount, 0);  // the mismatched file is not taken over
    }
}

TEST_F(HipaaStoreTest, UnreadableFileIsReportedAndEndsTheProgram) {
    UseFile();
    gEncryptUsers = "0";
    program.write("patients.bvf", "17,P1,Ann");
    gUsersLoaded = 1;
    EXPECT_THROW(modFunc::LoadHipaaIDs(), platform::ProgramEnded);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error 9 (Subscript out of range) in procedure LoadHipaaIDs of Module modFunc Line: 30");
}

TEST_F(HipaaStoreTest, LocationDefaultStoredOrChosen) {
    // The default file exists: it is taken and stored.
    program.write("hipaaids57.bvf", "17,P1,Ann,Lee");
    modFunc::GetHipaaFilename();
    EXPECT_EQ(gHipaaFilename, program.fileStr("hipaaids57.bvf"));
    EXPECT_EQ(Setting("HIPAA Filename"), gHipaaFilename);
    EXPECT_TRUE(dialogs.shown.empty());

    // The stored file has vanished: the user is asked, without a preset name, even though
    // the default file exists; a location that cannot be created asks again.
    platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", program.fileStr("vanished.bvf"));
    dialogs.ChoosePath(program.fileStr("no/such/folder.bvf"));
    dialogs.ChoosePath(program.fileStr("chosen.bvf"));
    modFunc::GetHipaaFilename();
    EXPECT_EQ(gHipaaFilename, program.fileStr("chosen.bvf"));
    EXPECT_EQ(Setting("HIPAA Filename"), gHipaaFilename);
    ASSERT_EQ(dialogs.fileRequests.size(), 2u);
    EXPECT_EQ(dialogs.fileRequests[0].fileName, "");
    EXPECT_EQ(dialogs.fileRequests[0].title, "Save HIPAA Data File");
    EXPECT_EQ(dialogs.fileRequests[0].filter, "Borvane HIPAA File (*.bvf)|*.bvf");
    EXPECT_TRUE(dialogs.fileRequests[0].save);
    EXPECT_EQ(dialogs.Prompts(),
              (std::vector<std::string>{"Unable to find your HIPAA data file!\r\nYou must select a location for your "
                                        "HIPAA data,\r\nplease click 'Ok' to continue.",
                                        "Could not save to the selected location, please choose another location!"}));
    EXPECT_TRUE(QFile::exists(program.file("chosen.bvf")));
    EXPECT_EQ(Mode(program.fileStr("chosen.bvf")), 0600u);
}

// After "Unable to find your HIPAA data file!" the real dialog opens in the program's
// folder, not in whatever folder the program was started from.
TEST_F(HipaaStoreTest, TheLocationDialogOpensInTheProgramsFolder) {
    platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", program.fileStr("vanished.bvf"));
    TempDir elsewhere;
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.str());
    const SeenFileDialog seen =
        CancelRealFileDialog([] { modFunc::GetHipaaFilename(); }, program.file("chosen.bvf"));
    std::filesystem::current_path(started);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(std::filesystem::weakly_canonical(seen.directory.toStdString()),
              std::filesystem::weakly_canonical(program.str()));
    EXPECT_EQ(seen.fileName, "") << "the vanished location proposes no name";
    EXPECT_EQ(gHipaaFilename, program.fileStr("chosen.bvf"));
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to find your HIPAA data file!\r\nYou must select a "
                                                          "location for your HIPAA data,\r\nplease click 'Ok' to "
                                                          "continue."});
}

// A program folder named with a letter outside ASCII: the dialog after "Unable to find
// your HIPAA data file!" starts in it with the default name, the path it gives back is
// used as it is (the file lands there, the stored location reads back the same), and the
// move's dialog starts at that file.
TEST_F(HipaaStoreTest, AProgramFolderNamedOutsideAsciiHoldsThePatientsFile) {
    const std::string folder = program.fileStr("Programm\xC3\xA9");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    platform::SetAppPathForTesting(folder, "MovantaClient");
    const std::string chosen = folder + "/Patients Zo\xC3\xAB.bvf";
    TempDir elsewhere;
    const std::filesystem::path started = std::filesystem::current_path();
    std::filesystem::current_path(elsewhere.str());
    const SeenFileDialog seen =
        CancelRealFileDialog([] { modFunc::GetHipaaFilename(); }, QString::fromUtf8(chosen.c_str()));
    std::filesystem::current_path(started);
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(std::filesystem::weakly_canonical(seen.directory.toStdString()),
              std::filesystem::weakly_canonical(folder));
    EXPECT_EQ(seen.fileName.toStdString(), "hipaaids57.bvf");
    EXPECT_EQ(gHipaaFilename, chosen);
    EXPECT_EQ(platform::GetPathSetting(platform::AppTitle(), "App Settings", "HIPAA Filename"), chosen);
    gUseHipaa = true;
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    ASSERT_TRUE(modFunc::SaveHipaaIDs());
    EXPECT_EQ(TempDir::read(chosen), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.str())) << "nothing lands in the folder the program started from";

    const SeenFileDialog moving = CancelRealFileDialog([] { modFunc::MoveHipaaFilename(); });
    ASSERT_TRUE(moving.seen);
    EXPECT_EQ(std::filesystem::weakly_canonical(moving.directory.toStdString()),
              std::filesystem::weakly_canonical(folder));
    EXPECT_EQ(moving.fileName.toStdString(), "Patients Zo\xC3\xAB.bvf");
    EXPECT_EQ(gHipaaFilename, chosen);
}

// Taking back a file moved away: after "Unable to find your HIPAA data file!" the real
// dialog gives back the file chosen without asking to replace it, and the file is taken as
// it is. Moving the table onto a file that exists writes over it: there the dialog asks.
TEST_F(HipaaStoreTest, TheMovedFileIsTakenBackWithoutAReplaceQuestion) {
    const std::string moved = program.fileStr("moved \xC3\xBC.bvf");
    program.write("moved \xC3\xBC.bvf", "17,P1,Ann,Lee");
    platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", file);  // moved away from here
    const SeenFileDialog takingBack =
        CancelRealFileDialog([] { modFunc::GetHipaaFilename(); }, QString::fromUtf8(moved.c_str()));
    ASSERT_TRUE(takingBack.seen);
    EXPECT_EQ(takingBack.questions.join("\n").toStdString(), "");
    EXPECT_EQ(gHipaaFilename, moved);
    EXPECT_EQ(TempDir::read(moved), "17,P1,Ann,Lee");
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to find your HIPAA data file!\r\nYou must select a "
                                                          "location for your HIPAA data,\r\nplease click 'Ok' to "
                                                          "continue."});

    const std::string other = program.fileStr("other.bvf");
    program.write("other.bvf", "18,P2,Bo,Kim");
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    const SeenFileDialog moving =
        CancelRealFileDialog([] { modFunc::MoveHipaaFilename(); }, QString::fromStdString(other));
    ASSERT_EQ(moving.questions.size(), 1) << "answered Yes";
    EXPECT_THAT(moving.questions[0].toStdString(),
                ::testing::AllOf(::testing::HasSubstr("other.bvf already exists."),
                                 ::testing::HasSubstr("Do you want to replace it?")));
    EXPECT_EQ(gHipaaFilename, other);
    EXPECT_EQ(TempDir::read(other), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_EQ(TempDir::read(moved), "17,P1,Ann,Lee");
}

// A stored location names its file whether this program stored it or another program
// wrote it as text (an edited settings file): the file is taken without a dialog.
TEST_F(HipaaStoreTest, AStoredLocationOutsideAsciiIsFoundAsStored) {
    const std::string folder = program.fileStr("Jos\xC3\xA9");
    ASSERT_TRUE(std::filesystem::create_directory(folder));
    const std::string stored = folder + "/hipaaids57.bvf";
    program.write("Jos\xC3\xA9/hipaaids57.bvf", "17,P1,Ann,Lee");
    dialogs.ChoosePath(program.fileStr("asked.bvf"));  // were it asked for
    for (bool asText : {false, true}) {
        SCOPED_TRACE(asText ? "written as text" : "stored by this program");
        gHipaaFilename.clear();
        if (asText) {
            QSettings other(QSettings::IniFormat, QSettings::UserScope, QString::fromStdString(platform::AppTitle()));
            other.setValue("App Settings/HIPAA Filename", QString::fromUtf8(stored.c_str()));
            other.sync();
        } else {
            platform::SaveSetting(platform::AppTitle(), "App Settings", "HIPAA Filename", stored);
        }
        modFunc::GetHipaaFilename();
        EXPECT_EQ(gHipaaFilename, stored);
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_TRUE(dialogs.fileRequests.empty());
    }
}

TEST_F(HipaaStoreTest, CancellingTheFirstDialogTakesTheDefaultLocation) {
    modFunc::GetHipaaFilename();  // no setting, no default file; the dialog is cancelled
    EXPECT_EQ(gHipaaFilename, program.fileStr("hipaaids57.bvf"));
    ASSERT_EQ(dialogs.fileRequests.size(), 1u);
    EXPECT_EQ(dialogs.fileRequests[0].fileName, program.fileStr("hipaaids57.bvf"));
    EXPECT_TRUE(modFunc::HipaaFileMissing(gHipaaFilename));  // created, still empty
}

TEST_F(HipaaStoreTest, MoveWritesTheTableAtTheNewPlaceAndKeepsTheOldFile) {
    UseFile();
    gHipaaTable = kTwo;
    gHipaaCount = 2;
    ASSERT_TRUE(modFunc::SaveHipaaIDs());
    dialogs.ChoosePath(program.fileStr("missing/x.bvf"));
    dialogs.ChoosePath(program.fileStr("moved.bvf"));
    modFunc::MoveHipaaFilename();
    EXPECT_EQ(dialogs.Prompts(),
              std::vector<std::string>{"Could not save to the selected filename, please choose another location!"});
    EXPECT_EQ(dialogs.fileRequests[0].fileName, file);
    EXPECT_EQ(gHipaaFilename, program.fileStr("moved.bvf"));
    EXPECT_EQ(Setting("HIPAA Filename"), gHipaaFilename);
    EXPECT_EQ(TempDir::read(program.fileStr("moved.bvf")), "17,P1,Ann,Lee,18,P2,Bo,Kim");
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee,18,P2,Bo,Kim");

    // Cancelling keeps the location and writes the table there again.
    gHipaaTable.pop_back();
    gHipaaCount = 1;
    modFunc::MoveHipaaFilename();
    EXPECT_EQ(gHipaaFilename, program.fileStr("moved.bvf"));
    EXPECT_EQ(TempDir::read(gHipaaFilename), "17,P1,Ann,Lee");
}

TEST_F(HipaaStoreTest, AddDeleteAndLookUp) {
    UseFile();
    modFunc::AddHipaaUser(17, "P1", "Ann", "Lee");
    modFunc::AddHipaaUser(18, "P2", "Bo", "Kim");
    EXPECT_EQ(TempDir::read(file), "17,P1,Ann,Lee,18,P2,Bo,Kim");

    int32_t ctr = 99;
    HipaaUser bo = modFunc::GetHipaaUserByUserID(18, ctr);
    EXPECT_EQ(ctr, 1);
    EXPECT_EQ(bo.FirstName, "Bo");
    EXPECT_TRUE(dialogs.shown.empty());

    // An unknown id says so: index -1, an empty record, the message; nothing changes.
    HipaaUser none = modFunc::GetHipaaUserByUserID(40, ctr);
    EXPECT_EQ(ctr, -1);
    EXPECT_EQ(none.UserID, 0);
    EXPECT_EQ(none.FirstName, "");
    modFunc::DeleteHipaaUser(40);
    EXPECT_EQ(dialogs.Prompts(),
              (std::vector<std::string>{
                  "Error 9 (Subscript out of range) in procedure GetHipaaUserByUserID of Module modFunc Line: 10",
                  "Error 9 (Subscript out of range) in procedure DeleteHipaaUser of Module modFunc Line: 10"}));
    EXPECT_EQ(gHipaaCount, 2);
    EXPECT_EQ(Log(), "");

    modFunc::DeleteHipaaUser(17);
    EXPECT_EQ(TempDir::read(file), "18,P2,Bo,Kim");
    modFunc::DeleteHipaaUser(18);
    EXPECT_EQ(gHipaaCount, 0);
    EXPECT_TRUE(gHipaaTable.empty());
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
}

TEST_F(HipaaStoreTest, NamesWithACommaAreRefused) {
    UseFile();
    EXPECT_TRUE(modFunc::CheckHipaaNames("Ann", "Lee"));
    EXPECT_FALSE(modFunc::CheckHipaaNames("Ann", "Lee, Jr."));
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
    EXPECT_THROW(modFunc::AddHipaaUser(17, "P1", "Ann", "Lee, Jr."), VbError);
    EXPECT_EQ(gHipaaCount, 0);
    EXPECT_FALSE(QFile::exists(QString::fromStdString(file)));
    gUseHipaa = false;  // outside patient-ID mode names are not the file's concern
    EXPECT_TRUE(modFunc::CheckHipaaNames("Ann", "Lee, Jr."));
}

}  // namespace
}  // namespace movanta::test
