// The main window's rules without the window: the field check and its messages, the unit
// arithmetic and body measures, the version texts, the variant table, the system's
// version text and the web report page.
#include <gtest/gtest.h>

#include "common/Error.h"
#include "runstate/ReportPage.h"
#include "mainwindow/StartupRules.h"
#include "mainwindow/UserFields.h"
#include "mainwindow/WinVersion.h"
#include "platform/Locale.h"

namespace {

using userfields::Fields;

// The US locale fixes month/day/year dates and the decimal point. The fixed day makes the "in the
// past" checks give the same answer on any run. TearDown restores the locale so it does not leak
// into the next test.
class UsLocale : public ::testing::Test {
protected:
    void SetUp() override { platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates)); }
    void TearDown() override { platform::ResetLocale(); }
    const QDate today{2026, 3, 14};
};

// Returns fields that pass every check, so each case below breaks exactly one of them and gets
// exactly one message.
Fields Valid() {
    Fields f;
    f.firstName = "Ann";
    f.lastName = "Lee";
    f.race = "Other";
    f.dateOfBirth = "1/5/1970";
    f.female = true;
    f.weight = "150.5";
    f.height = "66";
    f.emergencyContact = "555-123-4567";
    return f;
}

// An empty result means valid; otherwise each failed check adds "\r\n" and its message.
TEST_F(UsLocale, ValidationListsEachProblemWithItsMessageInOrder) {
    EXPECT_EQ(userfields::ValidateUserInfo(Valid(), today), "");
    struct Case {
        void (*change)(Fields&);
        const char* message;
    };
    // Today itself is not in the past, month 31 is not a date, and weights must lie within 1..999
    // and heights within 1..300. A blank emergency contact gets the "enter" message, while a
    // number with fewer than 10 digits gets the "10 digit" one.
    const Case cases[] = {
        {[](Fields& f) { f.firstName = "  "; }, "Must have a first name"},
        {[](Fields& f) { f.lastName = ""; }, "Must have a last name"},
        {[](Fields& f) { f.race = ""; }, "Must select a race"},
        {[](Fields& f) { f.dateOfBirth = "3/14/2026"; }, "Date of birth must be in the past"},
        {[](Fields& f) { f.dateOfBirth = "12/31/2099"; }, "Date of birth must be in the past"},
        {[](Fields& f) { f.dateOfBirth = "31/31/1999"; }, "Must enter a valid date of birth"},
        {[](Fields& f) { f.dateOfBirth = ""; }, "Must enter a valid date of birth"},
        {[](Fields& f) { f.female = false; }, "Must select a gender"},
        {[](Fields& f) { f.weight = "0.9"; }, "Must enter a valid weight"},
        {[](Fields& f) { f.weight = "999.1"; }, "Must enter a valid weight"},
        {[](Fields& f) { f.weight = "heavy"; }, "Must enter a valid weight"},
        {[](Fields& f) { f.height = "300.5"; }, "Must enter a valid height"},
        {[](Fields& f) { f.height = ""; }, "Must enter a valid height"},
        {[](Fields& f) { f.emergencyContact = " "; }, "Must enter an emergency contact number"},
        {[](Fields& f) { f.emergencyContact = "555-1234"; }, "Must enter a 10 digit emergency contact number"},
    };
    for (const Case& c : cases) {
        Fields f = Valid();
        c.change(f);
        EXPECT_EQ(userfields::ValidateUserInfo(f, today), std::string("\r\n") + c.message) << c.message;
    }
    // The bounds themselves pass.
    for (const char* w : {"1", "999"}) {
        Fields f = Valid();
        f.weight = w;
        f.height = std::string(w) == "1" ? "1" : "300";
        EXPECT_EQ(userfields::ValidateUserInfo(f, today), "") << w;
    }
    // Everything at once: every message, in the order of the checks.
    Fields empty;
    EXPECT_EQ(userfields::ValidateUserInfo(empty, today),
              "\r\nMust have a first name\r\nMust have a last name\r\nMust select a race\r\nMust enter a valid date "
              "of birth\r\nMust select a gender\r\nMust enter a valid weight\r\nMust enter a valid height\r\nMust "
              "enter an emergency contact number");
}

// In patient-ID mode the patient list is built as "first,last,id" rows joined by "|" (see
// PatientList below). A comma or bar inside a name would shift those fields, so such names are
// refused only with the hipaa flag set.
TEST_F(UsLocale, PatientNamesWithACommaOrABarAreRefusedOnlyInPatientIdMode) {
    for (const char* name : {"Lee, Jr", "A|B"}) {
        Fields f = Valid();
        f.lastName = name;
        EXPECT_EQ(userfields::ValidateUserInfo(f, today), "") << "outside patient-ID mode";
        f.hipaa = true;
        EXPECT_EQ(userfields::ValidateUserInfo(f, today),
                  "\r\nA name must not contain a comma (,) or a vertical bar (|)")
            << name;
    }
}

// Letters including é, spaces and the comma survive, while the apostrophe, hyphen, period,
// brackets and other punctuation are dropped. The contact keeps only digits and adds dashes after
// the third and sixth, with any extra digits appended. Text with no digits gives "". A birth date
// in the future, or today, moves back a century. A two-digit year 70 becomes 1970, and unparseable
// or empty text gives no value.
TEST_F(UsLocale, CleaningNormalisingAndFormatting) {
    EXPECT_EQ(userfields::ReplaceIllegalCharacters("O'Neil-Smith, Jr. (x)!\"#$%&*+/:;<=>?@[\\]^_`{|}~é"),
              "ONeilSmith, Jr xé");
    EXPECT_EQ(userfields::FormatEmergencyContact("(555) 123 4567"), "555-123-4567");
    EXPECT_EQ(userfields::FormatEmergencyContact("555"), "555-");
    EXPECT_EQ(userfields::FormatEmergencyContact("555123"), "555-123-");
    EXPECT_EQ(userfields::FormatEmergencyContact("555123456789"), "555-123-456789");
    EXPECT_EQ(userfields::FormatEmergencyContact("none"), "");
    EXPECT_EQ(userfields::NormaliseBirthDate("12/31/2099", today).value_or("-"), "12/31/1999");
    EXPECT_EQ(userfields::NormaliseBirthDate("3/14/2026", today).value_or("-"), "3/14/1926");
    EXPECT_EQ(userfields::NormaliseBirthDate("1/5/70", today).value_or("-"), "1/5/1970");
    EXPECT_FALSE(userfields::NormaliseBirthDate("soon", today));
    EXPECT_FALSE(userfields::NormaliseBirthDate("", today));
}

// Results have one decimal: 154.3 lb gives 70.0 kg and 70 in gives 177.8 cm, and converting back
// returns the same texts. An empty or non-numeric box gives no result.
TEST_F(UsLocale, UnitSwitchAndBodyMeasures) {
    auto metric = userfields::SwitchUnits("154.3", "70", true);
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric->weight, "70.0");
    EXPECT_EQ(metric->height, "177.8");
    auto back = userfields::SwitchUnits(metric->weight, metric->height, false);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->weight, "154.3");
    EXPECT_EQ(back->height, "70.0");
    EXPECT_FALSE(userfields::SwitchUnits("154.3", "", true));
    EXPECT_FALSE(userfields::SwitchUnits("x", "70", true));

    // The third argument marks metric input and the fourth marks male. 177.8 cm gives 70 in and 70
    // kg gives 154.3 lb, so BMI = 703·154.3/70² ≈ 22.1. The male BMR is 66 + 6.23·154.3 + 12.7·70
    // − 6.8·30 = 1712.289. For the female case, 703·150.5/66² ≈ 24.3.
    const auto m = userfields::ComputeBodyMeasures("70", "177.8", true, true, 30);
    EXPECT_DOUBLE_EQ(m.pounds, 154.3);
    EXPECT_EQ(m.inches, 70);
    EXPECT_DOUBLE_EQ(m.bmi, 22.1);
    EXPECT_NEAR(m.bmr, 1712.289, 1e-9);
    const auto f = userfields::ComputeBodyMeasures("150.5", "66", false, false, 40);
    EXPECT_NEAR(f.bmr, 655 + 4.35 * 150.5 + 4.7 * 66 - 4.7 * 40, 1e-9);
    EXPECT_DOUBLE_EQ(f.bmi, 24.3);
    // A Metric height that rounds to 0 inches, and boxes that are not numbers.
    try {
        userfields::ComputeBodyMeasures("70", "1", true, true, 30);
        ADD_FAILURE() << "0 inches accepted";
    } catch (const VbError& e) {
        EXPECT_EQ(e.Number(), vbErrDivByZero);
    }
    EXPECT_THROW(userfields::ComputeBodyMeasures("", "70", false, true, 30), VbError);
}

// The locale is reset before the assertions, so a failed check cannot leave German number parsing
// in force for later tests.
TEST(UnitLocale, NumbersFollowTheLocale) {
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    auto metric = userfields::SwitchUnits("154,3", "70", true);
    platform::ResetLocale();
    ASSERT_TRUE(metric);
    EXPECT_EQ(metric->weight, "70,0");
    EXPECT_EQ(metric->height, "177,8");
}

// Only the first three dot-separated parts are read. Fewer parts, an empty part, letters or a part
// as large as 70000 throw. IsOutdated compares R1, then R2, then R3, and is true only when the
// client is lower. 2.0.99 is outdated against 2.1.14, while 2.2.0 is not.
TEST(StartupRules, VersionTextsAndTheOutdatedTest) {
    const ReleaseTriple t = startup::ReadVersionTriple("2.1.14");
    EXPECT_EQ(t.R1, 2);
    EXPECT_EQ(t.R2, 1);
    EXPECT_EQ(t.R3, 14);
    EXPECT_EQ(startup::ReadVersionTriple("3.0.7.5").R3, 7) << "a fourth part is not a number: refused below";
    for (const char* bad : {"", "2.1", "a.b.c", "2..3", "2.1.70000"}) EXPECT_THROW(startup::ReadVersionTriple(bad), VbError) << bad;
    const ReleaseTriple required{2, 1, 14};
    struct Case {
        ReleaseTriple client;
        bool outdated;
    };
    for (const Case& c : {Case{{2, 1, 13}, true}, Case{{2, 1, 14}, false}, Case{{2, 2, 0}, false},
                          Case{{3, 0, 0}, false}, Case{{1, 9, 99}, true}, Case{{2, 0, 99}, true}})
        EXPECT_EQ(startup::IsOutdated(c.client, required), c.outdated)
            << c.client.R1 << "." << c.client.R2 << "." << c.client.R3;
}

// The sleep variant names five active pictures, a close picture and shows the sleep-log and
// data-file buttons. The normal variant leaves all of these null or hidden.
TEST(StartupRules, VariantTable) {
    const startup::Variant sleep = startup::VariantFor(true), normal = startup::VariantFor(false);
    EXPECT_EQ(sleep.clockBackColor, 0x8A5B00u);
    EXPECT_EQ(normal.clockBackColor, 0x0707B5u);
    EXPECT_STREQ(sleep.skinFile, "SkinSleep.jpg");
    EXPECT_STREQ(normal.skinFile, "SkinZQ5P.bmp");
    const char* pictures[] = {"btnDeleteActiveON.jpg", "btnSaveActiveON.jpg", "btnInitializeDataActiveON.jpg",
                              "btnUploadDataActiveON.jpg", "btnViewUploadedDataActiveON.jpg"};
    for (int i = 0; i < 5; ++i) {
        EXPECT_STREQ(sleep.pictures[i], pictures[i]);
        EXPECT_EQ(normal.pictures[i], nullptr);
    }
    EXPECT_TRUE(sleep.sleepLogShown && sleep.uploadDatFileShown);
    EXPECT_FALSE(normal.sleepLogShown || normal.uploadDatFileShown);
    EXPECT_STREQ(sleep.closePicture, "btnCloseActiveON.jpg");
    EXPECT_EQ(normal.closePicture, nullptr);
}

// The entry is a heading followed by each setting on its own "\r\n" line, indented by three tabs.
// The units value "1" means English; anything else, including empty, means Metric.
TEST(StartupRules, ComputerSettingsEntry) {
    startup::ComputerSettings s{"Windows XP 5.1 build 2600 (Service Pack 3)", "English", "United States", "M/d/yyyy",
                                "h:mm:ss tt", ",", ".", "English"};
    EXPECT_EQ(startup::ComputerSettingsEntry(s),
              "Computer Settings\r\n\t\t\tWindows XP 5.1 build 2600 (Service Pack 3)\r\n\t\t\tLanguage - "
              "English\r\n\t\t\tCountry - United States\r\n\t\t\tDate Format - M/d/yyyy\r\n\t\t\tTime Format - "
              "h:mm:ss tt\r\n\t\t\tThousand Format - ,\r\n\t\t\tDecimal Format - .\r\n\t\t\tMeasurement units - "
              "English");
    EXPECT_EQ(startup::UnitsForMeasure("1"), "English");
    EXPECT_EQ(startup::UnitsForMeasure("0"), "Metric");
    EXPECT_EQ(startup::UnitsForMeasure(""), "Metric");
}

// For platform id 2, an unlisted major/minor pair falls back to "Windows NT", and an unknown
// platform id gives "". The build is the low 16 bits of the number: 0x12341DB1 gives 0x1DB1 =
// 7601. The service-pack text is cut at its first NUL. Text without a NUL leaves the field
// untouched.
TEST(WinVersion, WindowsTable) {
    struct Case {
        int32_t id;
        uint32_t major, minor;
        const char* name;
    };
    const Case cases[] = {{0, 3, 1, "Win32s"},   {1, 4, 0, "Windows 95"},          {1, 4, 90, "Windows ME"},
                          {1, 4, 10, "Windows 98"}, {2, 4, 0, "Windows NT"},          {2, 5, 0, "Windows 2000"},
                          {2, 5, 1, "Windows XP"}, {2, 5, 2, "Windows Server 2003"}, {2, 5, 3, "Windows NT"},
                          {2, 6, 1, "Windows Vista"}, {2, 10, 0, "Windows NT"},       {3, 5, 1, ""}};
    for (const Case& c : cases) EXPECT_EQ(winversion::WindowsName(c.id, c.major, c.minor), c.name);
    WinVersionInfo info;
    winversion::FillFromWindows(info, 2, 6, 1, 0x12341DB1u, std::string("Service Pack 1\0junk", 19));
    EXPECT_EQ(winversion::VersionText(info), "Windows Vista 6.1 build 7601 (Service Pack 1)");
    WinVersionInfo noNul;
    noNul.ServicePack = "kept";
    winversion::FillFromWindows(noNul, 2, 5, 1, 2600, "Service Pack 3");
    EXPECT_EQ(noNul.ServicePack, "kept") << "a service-pack text without NUL leaves the field";
}

// The text combines the distribution name and version, uses the kernel release as the build and
// puts the codename in parentheses. With an empty os-release only "Linux" remains, which leaves a
// double space and empty parentheses.
TEST(WinVersion, LinuxCounterpart) {
    WinVersionInfo info;
    winversion::FillFromLinux(info,
                              "PRETTY_NAME=\"Debian GNU/Linux 12 (bookworm)\"\nNAME=\"Debian GNU/Linux\"\n"
                              "VERSION_ID=\"12\"\nVERSION_CODENAME=bookworm\nID=debian\n",
                              "6.1.0-18-amd64");
    EXPECT_EQ(winversion::VersionText(info), "Debian GNU/Linux 12 build 6.1.0-18-amd64 (bookworm)");
    WinVersionInfo bare;
    winversion::FillFromLinux(bare, "", "6.8.0");
    EXPECT_EQ(winversion::VersionText(bare), "Linux  build 6.8.0 ()");
}

// Each patient row becomes first,last,number, and the fourth field is left out. SignInAddress
// percent-encodes &, blank, =, " and %, and passes the single byte E9 through as %E9. PageHtml
// declares windows-1252, escapes & in the action and ", < and > in the value, and leaves
// %MYELEMENTS% literal. With no list it writes no HIPAA input.
TEST(ReportPage, PatientListAddressAndPage) {
    EXPECT_EQ(reportpage::PatientList({{12, "Ann", "Lee", "P1"}, {15, "Bo", "Kim", "P2"}}), "Ann,Lee,12|Bo,Kim,15");
    EXPECT_EQ(reportpage::PatientList({}), "");
    EXPECT_EQ(reportpage::SignInAddress("https", "www.movanta.example", "a&b c", "p=w\"d%\xE9"),
              "https://www.movanta.example/logIn.asp?LoginID=a%26b%20c&Password=p%3Dw%22d%25%E9");
    const std::string page = reportpage::PageHtml("https://h/logIn.asp?LoginID=a&Password=b",
                                                  std::string("O\"Neil,<Lee>,1|%MYELEMENTS%,x,2"));
    EXPECT_EQ(page,
              "<html><head><meta charset=\"windows-1252\"></head><body><form "
              "action=\"https://h/logIn.asp?LoginID=a&amp;Password=b\" method=\"post\" id=\"postform\"><input "
              "type=\"hidden\" name=\"HIPAA\" id=\"HIPAA\" value=\"O&quot;Neil,&lt;Lee&gt;,1|%MYELEMENTS%,x,2\">"
              "</form><script lang=\"javascript\">document.getElementById('postform').submit();</script></body>"
              "</html>");
    EXPECT_EQ(reportpage::PageHtml("https://h/", std::nullopt).find("HIPAA"), std::string::npos);
}

}  // namespace
