// The printable sleep log as the exchange window's button prints it: the main window's
// fields on one landscape A4 page with the generated pictures, read back by qpdf,
// pdftotext, pdfinfo and pdfimages, its drawing compared line by line and its look with a
// reference picture; a missing picture left off and reported, a file that cannot be
// written reported by its step.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <sys/stat.h>

#include "account/LoginState.h"
#include "common/Utils.h"
#include "exchange/SleepLog.h"
#include "exchange/frmDeviceCommunication.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/pdf/PdfTestUtil.h"
#include "tests/support/RecordingShell.h"

namespace {

using movanta::test::TempDir;
using pdftest::RunTool;

// The main window's fields as the test sets them.
class FieldsMain : public movanta::test::ScriptedMain {
public:
    // Each override hands back one of the fields below, so a test changes what the sleep log
    // prints by setting a field before printing.
    std::string UserNameText() const override { return userList; }
    std::string FirstNameText() const override { return first; }
    std::string LastNameText() const override { return last; }
    std::string DateOfBirthText() const override { return dob; }
    bool MaleSelected() const override { return male; }
    bool FemaleSelected() const override { return female; }
    std::string WeightText() const override { return weight; }
    std::string HeightText() const override { return height; }
    int UnitIndex() const override { return units; }
    std::string HipaaIDText() const override { return hipaaID; }
    std::string SerialNumberText() const override { return serial; }

    // The defaults print a female patient in inches and pounds with no patient ID. The serial
    // number field is the whole label, with its Serial No. prefix included.
    std::string userList = "Doe, Jane", first = "Jane", last = "Doe", dob = "1/2/1980", weight = "150",
                height = "65", hipaaID, serial = "Serial No. MV0000123";
    bool male = false, female = true;
    // 0 prints in and lbs and 1 prints cm and kg, as the two printing tests show.
    int units = 0;
};

// Each test prints with fields standing in as the main window. Copies of the two pictures sit in
// the test folder, so a test can remove or garble them, and no log is left at SleepLogPath before
// or after a test.
class SleepLogTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        SetMainWindowPort(&fields);
        // Off by default: only the patient ID test turns it on, and TearDown turns it off again.
        gUseHipaa = false;
        for (const char* picture : {"sleeplog.bmp", "logo.bmp"})
            std::filesystem::copy_file(std::string(MOVANTA_SLEEPLOG_PICTURES) + "/" + picture,
                                       folder.fileStr(picture));
        // Uses remove_all because one test leaves a directory where the log goes.
        std::filesystem::remove_all(exchange::SleepLogPath());
    }
    void TearDown() override {
        // Unloads any window a test left loaded, so it does not outlive the test.
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        std::filesystem::remove_all(exchange::SleepLogPath());
        gUseHipaa = false;
        ExchangeTest::TearDown();
    }
    // The images of the document as pdfimages lists them: "width height color comp bpc".
    static std::vector<std::string> Images(const std::string& path) {
        // pdfimages -list prints a heading and a rule, then one row per image. Each row holds
        // page, number, type, width, height, colour space, components and bits per component; the
        // first three columns are dropped here.
        const pdftest::ToolResult list = RunTool("pdfimages", {"-list", path});
        EXPECT_EQ(list.exitCode, 0) << list.output;
        std::vector<std::string> images;
        std::istringstream in(list.output);
        std::string line;
        for (int n = 0; std::getline(in, line); ++n) {
            if (n < 2) continue;  // the heading and its rule
            std::istringstream cols(line);
            std::string page, num, type, width, height, color, comp, bpc;
            cols >> page >> num >> type >> width >> height >> color >> comp >> bpc;
            images.push_back(width + " " + height + " " + color + " " + comp + " " + bpc);
        }
        return images;
    }

    FieldsMain fields;
    // Records each path handed to the viewer; setting result to false makes the viewer start fail.
    movanta::test::RecordingShell shell;
};

// With sleep mode on, the end screen's button writes the log to the private temp folder, opens it
// once and shows no dialog.
TEST_F(SleepLogTest, TheEndScreensButtonPrintsOneLandscapePageAndOpensIt) {
    gSleepMode = true;
    frmDeviceCommunication* w = frmDeviceCommunication::Load();
    w->ShowInitEndScreen();
    w->findChild<QPushButton*>("cmdSleepLog")->click();

    const std::string path = exchange::SleepLogPath();
    EXPECT_EQ(path, modFunc::PrivateTempFolder() + "/sleeplogtemp.pdf");
    EXPECT_EQ(shell.opened, std::vector<std::string>{path});
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    struct stat st {};
    ASSERT_EQ(::stat(path.c_str(), &st), 0);
    // The file is readable and writable by its owner only.
    EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the user's personal data";
    // The window keeps its end screen.
    EXPECT_TRUE(w->findChild<QPushButton*>("cmdOK")->isVisibleTo(w));
    EXPECT_EQ(frmDeviceCommunication::Loaded(), w);

    const std::string text = pdftest::CheckedText(path);
    for (const char* item : {"Name: Jane Doe", "DOB: 1/2/1980", "Sex: F", "Height: 65 in", "Weight: 150 lbs",
                             "Serial No. MV0000123"})
        EXPECT_NE(text.find(item), std::string::npos) << item << " in\n" << text;
    EXPECT_EQ(text.find("HIPAA"), std::string::npos);
    const pdftest::ToolResult info = RunTool("pdfinfo", {path});
    // The title takes the user list entry, Doe, Jane, not the first and last name fields.
    EXPECT_NE(info.output.find("Title:           Sleep Log for Doe, Jane"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Pages:           1"), std::string::npos) << info.output;
    // The page has A4's portrait size turned 90 degrees, which is how the landscape page is made.
    EXPECT_NE(info.output.find("Page size:       595.2 x 842 pts (A4)"), std::string::npos) << info.output;
    EXPECT_NE(info.output.find("Page rot:        90"), std::string::npos) << info.output;
    // Both pictures, stored turned a quarter turn: 27 x 17 cm and 4.59 x 2 cm upright at 40 pixels a cm.
    EXPECT_EQ(Images(path), (std::vector<std::string>{"680 1080 rgb 3 8", "80 184 rgb 3 8"}));

    // A second print rewrites the same file.
    const auto first = std::filesystem::last_write_time(path);
    // Only the first name changes, so the new text proves the page was written again, not just
    // reopened.
    fields.first = "Janet";
    w->cmdSleepLog_Click();
    EXPECT_EQ(shell.opened, (std::vector<std::string>{path, path}));
    EXPECT_NE(pdftest::CheckedText(path).find("Name: Janet Doe"), std::string::npos);
    // Checked with not-earlier rather than later, because two writes close together can carry the
    // same time stamp.
    EXPECT_GE(std::filesystem::last_write_time(path), first);
}

// Patient ID on, metric units and male: the HIPAA ID item joins the first row, and height and
// weight read in cm and kg.
TEST_F(SleepLogTest, PatientIdPageDrawsExactlyThePicturesAndTheHeaderAndLooksAsBefore) {
    gUseHipaa = true;
    fields.hipaaID = "P-4711";
    fields.units = 1;
    fields.height = "165";
    fields.weight = "68";
    fields.male = true;
    fields.female = false;
    exchange::PrintSleepLog(&fields);
    ASSERT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    const std::string path = exchange::SleepLogPath();
    pdftest::CheckedText(path);

    // Centimetres become points (72 / 2.54); each text turned 90 degrees at its place.
    const pdftest::PdfFile file = pdftest::PdfFile::Read(path);
    // Worked numbers: the Name item at 1.5 cm and 1.8 cm lands at 1.5 × 72 / 2.54 = 42.52 and 1.8
    // × 72 / 2.54 = 51.024 points. The form picture, 17 by 27 cm, becomes 481.89 by 765.354
    // points; its height is negative, so it draws downward from 807.874, which is 28.5 cm.
    EXPECT_EQ(pdftest::Lines(file.PageContent(1)),
              (std::vector<std::string>{
                  // Each picture from its top-left corner downward.
                  "q\r481.89  0 0 -765.354 85.039 807.874 cm\r/Img1 Do\rQ",
                  "q\r56.693  0 0 -130.11 28.346 793.701 cm\r/Img2 Do\rQ",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 42.52 51.024 Tm",
                  "(Name: Jane Doe) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 42.52 198.425 Tm",
                  "(DOB: 1/2/1980) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 42.52 340.157 Tm",
                  "(Sex: M) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 42.52 467.717 Tm",
                  "(HIPAA ID: P-4711) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 70.866 51.024 Tm",
                  "(Height: 165 cm) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 70.866 198.425 Tm",
                  "(Weight: 68 kg) Tj",
                  "ET",
                  "BT",
                  "/Fnt1 14 Tf",
                  "0 1 -1 0 70.866 340.157 Tm",
                  "(Serial No. MV0000123) Tj",
                  "ET",
              }));
    // The five fonts are in the document, the four undrawn ones too.
    for (const char* font : {"/Fnt1", "/Fnt2", "/Fnt3", "/Fnt4", "/Fnt5"})
        EXPECT_NE(file.bytes.find(font), std::string::npos) << font;

    // The page is rendered into scratch and compared with the reference grey image.
    TempDir scratch;
    pdftest::ExpectLooksLikeReference(path, std::string(MOVANTA_EXCHANGE_GOLDEN) + "/sleeplog-printed.pgm",
                                      scratch.fileStr("page"));
}

// Checks SleepLogItems on its own, without a PDF: the text and the place of each header item.
TEST(SleepLogItems, HeaderItemsFollowTheFieldsAsShown) {
    using exchange::SleepLogFields;
    auto texts = [](const SleepLogFields& f) {
        std::vector<std::string> t;
        for (const auto& item : exchange::SleepLogItems(f)) t.push_back(item.text);
        return t;
    };
    SleepLogFields english;
    english.firstName = "Ann";
    english.lastName = "Lee";
    english.dateOfBirth = "3/4/1975";
    english.male = true;
    english.height = "66";
    english.weight = "140";
    english.serialNumber = "Serial No. 42";
    EXPECT_EQ(texts(english), (std::vector<std::string>{"Name: Ann Lee", "DOB: 3/4/1975", "Sex: M", "Height: 66 in",
                                                        "Weight: 140 lbs", "Serial No. 42"}));
    SleepLogFields metricPatient = english;
    metricPatient.metric = true;
    metricPatient.male = false;  // neither option set prints "F"
    // Patient ID on puts the HIPAA ID item after Sex, seven items in all. Metric swaps in and lbs
    // for cm and kg without changing the numbers.
    metricPatient.useHipaa = true;
    metricPatient.hipaaID = "P9";
    EXPECT_EQ(texts(metricPatient), (std::vector<std::string>{"Name: Ann Lee", "DOB: 3/4/1975", "Sex: F", "HIPAA ID: P9",
                                                              "Height: 66 cm", "Weight: 140 kg", "Serial No. 42"}));
    // Empty fields print empty values; without a device the label reads "Serial No. " alone.
    SleepLogFields empty;
    empty.serialNumber = "Serial No. ";
    // Name joins the first and last names with a space, so two empty names leave two spaces after
    // the colon.
    EXPECT_EQ(texts(empty), (std::vector<std::string>{"Name:  ", "DOB: ", "Sex: F", "Height:  in", "Weight:  lbs",
                                                      "Serial No. "}));
    const auto items = exchange::SleepLogItems(metricPatient);
    // Places in cm for the seven items of the patient ID case: the first four on row 1.5 and the
    // last three on row 2.5, at 1.8, 7, 12 and 16.5 across.
    const float places[7][2] = {{1.5f, 1.8f}, {1.5f, 7}, {1.5f, 12}, {1.5f, 16.5f}, {2.5f, 1.8f}, {2.5f, 7}, {2.5f, 12}};
    for (size_t i = 0; i < items.size(); ++i) {
        EXPECT_FLOAT_EQ(items[i].x, places[i][0]) << i;
        EXPECT_FLOAT_EQ(items[i].y, places[i][1]) << i;
    }
}

// The first case has only the logo removed. In the second the logo is still gone from the first
// case and the form is garbled too. The log is still written and opened each time, and one
// exclamation dialog lists the failed pictures, the form first.
TEST_F(SleepLogTest, APictureThatCannotBeReadIsLeftOffAndReportedOnceTheLogIsWritten) {
    struct Case {
        bool logoGone, formGarbled;
        std::vector<std::string> images;
    } cases[] = {
        {true, false, {"680 1080 rgb 3 8"}},
        {true, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.images.size());
        dialogs.shown.clear();
        shell.opened.clear();
        if (c.logoGone) std::filesystem::remove(folder.fileStr("logo.bmp"));
        // The text begins as a bitmap file begins but is not one, so those first two bytes alone
        // do not make it a bitmap.
        if (c.formGarbled) folder.write("sleeplog.bmp", "BM not a bitmap");
        exchange::PrintSleepLog(&fields);
        const std::string path = exchange::SleepLogPath();
        EXPECT_EQ(shell.opened, std::vector<std::string>{path});
        ASSERT_EQ(dialogs.shown.size(), 1u);
        EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
        EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
        std::string want = "The sleep log was written without these pictures, which are missing or are no bitmaps:";
        if (c.formGarbled) want += "\r\n" + folder.fileStr("sleeplog.bmp");
        want += "\r\n" + folder.fileStr("logo.bmp");
        EXPECT_EQ(dialogs.shown[0].prompt, want);
        // The header text is still printed.
        EXPECT_NE(pdftest::CheckedText(path).find("Name: Jane Doe"), std::string::npos);
        EXPECT_EQ(Images(path), c.images);
    }
}

// A directory at the log's path makes the write fail. One dialog names error 75 and the step,
// nothing is opened, and the directory is left in place.
TEST_F(SleepLogTest, AFileThatCannotBeWrittenIsReportedByItsStepAndOpensNothing) {
    const std::string path = exchange::SleepLogPath();
    // Something in the way of the file: the document cannot be opened.
    std::filesystem::create_directories(path + "/held");
    exchange::PrintSleepLog(&fields);
    EXPECT_TRUE(shell.opened.empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Error 75 (Path/File access error) in procedure cmdSleepLog_Click of Form frmDeviceCommunication Line: 90");
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    EXPECT_TRUE(std::filesystem::is_directory(path));

    // Once it is out of the way the next print succeeds; a viewer that does not start is said so.
    std::filesystem::remove_all(path);
    dialogs.shown.clear();
    // This time the viewer start fails. The file is still written whole, and the dialog reports
    // error 53 with the path.
    shell.result = false;
    exchange::PrintSleepLog(&fields);
    EXPECT_EQ(shell.opened, std::vector<std::string>{path});
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Error 53 (No viewer could be started for " + path +
                                           ") in procedure cmdSleepLog_Click of Form frmDeviceCommunication Line: 320");
    EXPECT_NE(pdftest::CheckedText(path).find("Name: Jane Doe"), std::string::npos) << "the file is complete";
}

}  // namespace
