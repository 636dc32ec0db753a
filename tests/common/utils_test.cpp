// Versions, the service's dates, age, temporary files, locale items.
#include <gtest/gtest.h>

#include <filesystem>
#include <regex>
#include <set>
#include <sys/stat.h>

#include "common/Error.h"
#include "common/Utils.h"
#include "platform/Locale.h"
#include "platform/ProgramFolder.h"
#include "tests/support/ManualClock.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

using namespace modFunc;
using movanta::test::TempDir;

namespace {
// lstat reports a link's own mode, not its target's.
mode_t Mode(const std::string& p) {
    struct stat st {};
    ::lstat(p.c_str(), &st);
    return st.st_mode & 0777;
}
}  // namespace

TEST(LatestRelease, ComparesTriplesFirstToLast) {
    // True when the current triple is at least the latest, compared first to last; kind 2 compares
    // the client with the software release.
    gClientRelease = {1, 2, 3};
    struct Case {
        ReleaseTriple latest;
        bool current;
    } cases[] = {
        {{1, 2, 3}, true}, {{1, 2, 4}, false}, {{1, 1, 9}, true}, {{2, 0, 0}, false}, {{0, 9, 9}, true}, {{1, 3, 0}, false},
    };
    for (const auto& c : cases) {
        gSoftwareRelease = c.latest;
        int32_t kind = 2;
        EXPECT_EQ(LatestRelease(kind), c.current) << c.latest.R1 << "." << c.latest.R2 << "." << c.latest.R3;
    }
    // Each firmware kind compares the monitor with its own family's latest.
    gDeviceRelease = {3, 0, 0};
    gFirmwareRelease = {3, 0, 0};
    gWexaFirmwareRelease = {3, 0, 1};
    gDorvelFirmwareRelease = {2, 9, 9};
    gNibbetFirmwareRelease = {4, 0, 0};
    // The device is at 3.0.0, so it is current only where the family's latest is 3.0.0 or lower.
    const bool expected[] = {true, false, false, true, false};  // kind 2 is the client, still behind 1.3.0
    for (int32_t kind = 0; kind <= 4; ++kind) {
        int32_t k = kind;
        EXPECT_EQ(LatestRelease(k), expected[kind]) << kind;
    }
    // Kinds outside 0 to 4 are never current.
    int32_t other = 7;
    EXPECT_FALSE(LatestRelease(other));
    other = -1;
    EXPECT_FALSE(LatestRelease(other));
    // Release numbers are signed 16-bit.
    gClientRelease = {-1, 0, 0};
    gSoftwareRelease = {0, 0, 0};
    int32_t client = 2;
    EXPECT_FALSE(LatestRelease(client));
}

TEST(ParseDate, ReadsDigitRunsByThePattern) {
    struct Case {
        std::string text, pattern;
        QDate date;
    } cases[] = {
        {"1980/1/1", "YYYY/MM/DD", {1980, 1, 1}},
        {"2008-01-15 10:20:30", "YYYY/MM/DD", {2008, 1, 15}},
        {"2008-01-15T10:20:30", "YYYY/MM/DD", {2008, 1, 15}},
        {"08/1/15", "YY/MM/DD", {2008, 1, 15}},
        {"49/1/1", "YY/MM/DD", {2049, 1, 1}},
        {"50/1/1", "YY/MM/DD", {1950, 1, 1}},
        {"2008/1/15", "yyyy/mm/dd", {2008, 1, 15}},
        {"1/15/2008", "M/D/YYYY", {2008, 1, 15}},
        {"2008/13/32", "YYYY/MM/DD", {2009, 2, 1}},  // months and days carry
        {"2008/0/0", "YYYY/MM/DD", {2007, 11, 30}},
        {"x2008xx02yy29", "YYYY/MM/DD", {2008, 2, 29}},
    };
    // Pattern letters pair with digit runs in order, in either case, and any non-digits separate
    // them. Two-digit years 49 and 50 fall on either side of the split, giving 2049 and 1950.
    // Month 13 and day 32 carry to 2009-02-01, and 0/0 falls back to 2007-11-30.
    for (const auto& c : cases) {
        VbDate d = ParseDate(c.text, c.pattern);
        EXPECT_EQ(d.Date(), c.date) << c.text;
        EXPECT_EQ(d.Time(), QTime(0, 0)) << c.text;
    }
}

TEST(ParseDate, RaisesItsErrors) {
    struct Case {
        std::string text, pattern;
        long error;
    } cases[] = {
        {"2008-01", "YYYY/MM/DD", 5},       // no day
        {"99-01-15", "YYYY/MM/DD", 5},      // year below 100
        {"10000/1/1", "YYYY/MM/DD", 5},     // year above 9999
        {"100/1/1", "YY/MM/DD", 5},         // two-digit year above 99
        {"", "YYYY/MM/DD", 5},
        {"2008/1/15", "", 5},
        {"2008/1/15", "YYYY/XX/DD", 5},     // an unknown part ends the pairing
        {"2008/32768/1", "YYYY/MM/DD", 6},  // too long for 16 bits
        {"2008/1/99999999999999999999", "YYYY/MM/DD", 6},
        {"9999/32767/1", "YYYY/MM/DD", 5},  // carried beyond the calendar
        {std::string("2008\0" "1\0" "15", 10), "YYYY/MM/DD/", 0},
    };
    // Error 6 is raised for a digit run past 16 bits (32768 is one above the int16 maximum), and
    // error 5 for a bad year, a missing part or an unknown part. NUL separators with a trailing
    // pattern slash raise nothing.
    for (const auto& c : cases) {
        long got = 0;
        std::string source;
        try {
            ParseDate(c.text, c.pattern);
        } catch (const VbError& e) {
            got = e.Number();
            source = e.Source();
        }
        EXPECT_EQ(got, c.error) << c.text << " " << c.pattern;
        // The source is checked only when an error was raised.
        if (got) {
            EXPECT_EQ(source, "ParseDate");
        }
    }
}

TEST(GetAge, CountsTheBirthdayFromItsOwnDay) {
    movanta::test::ManualClock clock(QDateTime(QDate(2026, 12, 14), QTime(8, 0)));
    auto age = [](int y, int m, int d) { return GetAge(VbDate::FromQDate(QDate(y, m, d))); };
    // The birthday counts from its own day: the 14th adds the year, the 15th does not.
    EXPECT_EQ(age(1980, 12, 14), 46);
    EXPECT_EQ(age(1980, 12, 15), 45);
    EXPECT_EQ(age(1980, 11, 30), 46);
    EXPECT_EQ(age(1981, 1, 1), 45);
    EXPECT_EQ(age(2026, 12, 14), 0);
    clock.SetNow(QDateTime(QDate(2027, 2, 28), QTime(12, 0)));
    // A February 29 birthday is counted on March 1 in a non-leap year, not on February 28.
    EXPECT_EQ(age(2008, 2, 29), 18);
    clock.SetNow(QDateTime(QDate(2027, 3, 1), QTime(0, 0)));
    EXPECT_EQ(age(2008, 2, 29), 19);
    // A serial beyond the calendar raises instead of giving an age.
    EXPECT_THROW(GetAge(VbDate(1e300)), VbError);
}

TEST(GetTempFile, CreatesANewOwnerOnlyFileInAPrivateFolder) {
    std::set<std::string> seen;
    for (int i = 0; i < 20; ++i) {
        const std::string path = GetTempFile("Movanta");
        ASSERT_FALSE(path.empty());
        EXPECT_TRUE(seen.insert(path).second) << path;
        const std::filesystem::path p(path);
        // The name is the prefix's first three characters, one to four uppercase hex digits and
        // ".tmp".
        EXPECT_TRUE(std::regex_match(p.filename().string(), std::regex("Mov[0-9A-F]{1,4}\\.tmp"))) << path;
        EXPECT_TRUE(std::filesystem::is_regular_file(p));
        EXPECT_EQ(std::filesystem::file_size(p), 0u);
        EXPECT_EQ(Mode(path), 0600u);
        EXPECT_EQ(Mode(p.parent_path().string()), 0700u);
    }
    // The prefix only names the file: no folder of its own, no traversal.
    const std::filesystem::path odd(GetTempFile("../x"));
    EXPECT_EQ(odd.parent_path(), std::filesystem::path(*seen.begin()).parent_path());
    EXPECT_EQ(odd.filename().string().substr(0, 3), ".._");
    // An empty prefix still gives a ".tmp" file.
    EXPECT_EQ(std::filesystem::path(GetTempFile("")).extension(), ".tmp");
}

TEST(GetTempFile, TightensAFolderLeftOpenAndRefusesALink) {
    const std::string folder = std::filesystem::path(GetTempFile("Mov")).parent_path().string();
    ::chmod(folder.c_str(), 0755);
    EXPECT_EQ(std::filesystem::path(GetTempFile("Mov")).parent_path().string(), folder);
    EXPECT_EQ(Mode(folder), 0700u);

    // A link planted in the folder's place is not followed.
    TempDir elsewhere;
    std::filesystem::remove_all(folder);
    // A link in the folder's place makes GetTempFile use another 0700 folder, and nothing is
    // created in the link's target.
    std::filesystem::create_directory_symlink(elsewhere.str(), folder);
    const std::string path = GetTempFile("Mov");
    ASSERT_FALSE(path.empty());
    EXPECT_NE(std::filesystem::path(path).parent_path().string(), folder);
    EXPECT_EQ(Mode(std::filesystem::path(path).parent_path().string()), 0700u);
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.str()));
    std::filesystem::remove(folder);
}

TEST(GetLocale, ReadsItemsOfTheLocaleInForce) {
    movanta::test::ScriptedDialogs dialogs;
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SDECIMAL), ".");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_STHOUSAND), ",");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SSHORTDATE), "M/d/yyyy");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_IMEASURE), "1");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SENGCOUNTRY), "United States");
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SDECIMAL), ",");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_STHOUSAND), ".");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SSHORTDATE), "dd.MM.yyyy");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_IMEASURE), "0");
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, platform::LOCALE_SENGLANGUAGE), "German");
    // The service's dates do not depend on the locale.
    EXPECT_EQ(ParseDate("2008-01-15", "YYYY/MM/DD").Date(), QDate(2008, 1, 15));
    EXPECT_TRUE(dialogs.shown.empty());
    platform::ResetLocale();
}

TEST(GetLocale, ReportsAnUnknownItemWithItsLine) {
    TempDir dir;
    platform::SetAppPathForTesting(dir.str(), "MovantaClient");
    movanta::test::ScriptedDialogs dialogs;
    // An unknown item returns an empty text, and its report, with a line tag, is both shown and
    // logged.
    EXPECT_EQ(GetLocale(platform::LOCALE_USER_DEFAULT, 0x7777), "");
    const std::string report =
        "Error 5 (Invalid procedure call or argument) in procedure GetLocale of Form frmMain Line: 20";
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, report);
    EXPECT_EQ(dialogs.shown[0].style, platform::vbOKOnly);
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    const std::string log = TempDir::read(dir.fileStr("MovantaClient.log"));
    EXPECT_NE(log.find("\t" + report + "\r\n"), std::string::npos);
    platform::SetAppPathForTesting("", "");
}

TEST(IsArrayEmpty, TrueWithoutElementZero) {
    // A null pointer and an empty vector both count as empty; one element, even an empty string,
    // does not.
    EXPECT_TRUE(IsArrayEmpty(nullptr));
    std::vector<std::string> none;
    EXPECT_TRUE(IsArrayEmpty(&none));
    std::vector<std::string> one{""};
    EXPECT_FALSE(IsArrayEmpty(&one));
}
