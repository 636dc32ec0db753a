// The web report and the web sleep log after an exchange: the pages' exact text, the
// report page written owner-only into the private temporary folder (never the sign-in in
// an address handed to the browser), the end the report gives, and each page posted by a
// real headless browser to a loopback stand-in of the web site.
#include <gtest/gtest.h>

#include <QPushButton>
#include <filesystem>
#include <sys/stat.h>

#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "common/Utils.h"
#include "exchange/frmDeviceCommunication.h"
#include "runstate/ReportPage.h"
#include "platform/Config.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/RefusedAllocations.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/WebSiteStandIn.h"

namespace {

using movanta::test::TempDir;

constexpr const char* kScript =
    "</form><script lang=\"javascript\">document.getElementById('postform').submit();</script></body></html>";

class WebPagesTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        gUserName = "demo";
        gPassword = "demo";
        gWebsite = "site.movanta.example";
        gUseHipaa = false;
        gHipaaTable.clear();
        gHipaaCount = 0;
    }
    void TearDown() override {
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        reportpage::DeletePages();
        gUserName.clear();
        gPassword.clear();
        gWebsite.clear();
        gUseHipaa = false;
        gHipaaTable.clear();
        gHipaaCount = 0;
        ExchangeTest::TearDown();
    }
    // The upload end screen, as an upload leaves it, with "Yes" pressed.
    frmDeviceCommunication* PressYes() {
        main.UploadPressed();
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->ShowUploadEndScreen();
        w->findChild<QPushButton*>("cmdYes")->click();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        return w;
    }

    movanta::test::RecordingShell shell;
};

TEST_F(WebPagesTest, WebReportPostsThroughAPrivatePageThenEndsAsNoDoes) {
    for (bool browserStarts : {true, false}) {
        SCOPED_TRACE(browserStarts);
        shell.opened.clear();
        dialogs.shown.clear();
        shell.result = browserStarts;
        PressYes();
        ASSERT_EQ(shell.opened.size(), 1u);
        const std::string page = shell.opened[0];
        EXPECT_EQ(page.rfind(modFunc::PrivateTempFolder() + "/Mov", 0), 0u) << page;
        EXPECT_EQ(page.substr(page.size() - 5), ".html");
        struct stat st {};
        ASSERT_EQ(::stat(page.c_str(), &st), 0);
        EXPECT_EQ(st.st_mode & 0777, 0600u) << "it holds the password";
        EXPECT_EQ(TempDir::read(page),
                  std::string("<html><head><meta charset=\"windows-1252\"></head><body><form action=\"https://"
                              "site.movanta.example/logIn.asp?LoginID=demo&amp;Password=demo\" method=\"post\" "
                              "id=\"postform\">") +
                      kScript);
        EXPECT_EQ(dialogs.Prompts(), browserStarts ? std::vector<std::string>{}
                                                   : std::vector<std::string>{"Unable to start Web browser !"});
        // The end "No" gives.
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        EXPECT_FALSE(main.bUploading);
        EXPECT_TRUE(main.initializeEnabled);
        EXPECT_EQ(main.calibrationLink, gCustomCalibration);
    }
    // The pages go as the main window's do.
    EXPECT_EQ(reportpage::PagesWritten().size(), 2u);
    reportpage::DeletePages();
    EXPECT_FALSE(std::filesystem::exists(shell.opened[0]));
}

TEST_F(WebPagesTest, APatientIdAccountWithoutPatientsPostsAnEmptyList) {
    gUseHipaa = true;
    PressYes();
    ASSERT_EQ(shell.opened.size(), 1u);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_NE(TempDir::read(shell.opened[0]).find("<input type=\"hidden\" name=\"HIPAA\" id=\"HIPAA\" value=\"\">"),
              std::string::npos);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
}

// Files of the report page in the private temporary folder.
int PageFiles(const std::string& folder) {
    int n = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder)) n += e.path().filename().string().rfind("Mov", 0) == 0;
    return n;
}

// A page that cannot be named or written reports its own step's line, leaves no file of
// the page behind (a part of it may hold the password) and keeps the end screen.
TEST_F(WebPagesTest, AReportPageThatCannotBeWrittenReportsItsStep) {
    const std::string usual = modFunc::PrivateTempFolder();
    ASSERT_EQ(PageFiles(usual), 0);
    {
        SCOPED_TRACE("the disk is full");
        movanta::test::FileSizeLimit full(16);
        ASSERT_TRUE(full.IsSet());
        PressYes();
    }
    {
        SCOPED_TRACE("no private temporary folder");
        TempDir base;
        const std::string notAFolder = base.write("file", "x");
        const QByteArray oldTmp = qgetenv("TMPDIR");
        qputenv("TMPDIR", QByteArray::fromStdString(notAFolder));
        std::filesystem::rename(usual, usual + ".away");
        PressYes();
        std::filesystem::rename(usual + ".away", usual);
        qputenv("TMPDIR", oldTmp);
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_EQ(PageFiles(usual), 0);
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    const auto prompts = dialogs.Prompts();
    ASSERT_EQ(prompts.size(), 2u);
    EXPECT_NE(prompts[0].find("in procedure cmdYes_Click of Form frmDeviceCommunication Line: 120"), std::string::npos)
        << prompts[0];
    EXPECT_NE(prompts[1].find("in procedure cmdYes_Click of Form frmDeviceCommunication Line: 110"), std::string::npos)
        << prompts[1];
    // The end screen stays, so that "No" still ends the exchange.
    frmDeviceCommunication* w = frmDeviceCommunication::Loaded();
    ASSERT_NE(w, nullptr);
    EXPECT_TRUE(w->findChild<QPushButton*>("cmdNo")->isVisibleTo(w));
}

// In patient-ID mode the patient list and the patients put in place of the page's
// placeholder each have their own line: a machine without the memory for the list reports
// the list's, one without it for the names escaped for the page the placeholder's. No
// page is left, and the end screen stays, so that "No" still ends the exchange.
TEST_F(WebPagesTest, AReportPageWhosePatientsCannotBePutInReportsTheirStep) {
    gUseHipaa = true;
    for (const auto& c : movanta::test::PatientPageSteps(40, 100)) {
        SCOPED_TRACE(c.step);
        gHipaaTable = {{12, c.firstName, "Lee", "P12"}};
        gHipaaCount = 1;
        dialogs.shown.clear();
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        {
            movanta::test::RefuseLargeAllocations full(movanta::test::kPatientPageRefusal);
            PressYes();
            EXPECT_GT(full.Refused(), 0u);
        }
        const auto prompts = dialogs.Prompts();
        ASSERT_EQ(prompts.size(), 1u);
        EXPECT_NE(prompts[0].find(std::string("Error 7 (Out of memory) in procedure cmdYes_Click of Form "
                                              "frmDeviceCommunication ") + c.line),
                  std::string::npos)
            << prompts[0].substr(0, 200);
        frmDeviceCommunication* w = frmDeviceCommunication::Loaded();
        ASSERT_NE(w, nullptr);
        EXPECT_TRUE(w->findChild<QPushButton*>("cmdNo")->isVisibleTo(w));
    }
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    EXPECT_EQ(PageFiles(modFunc::PrivateTempFolder()), 0);
}

TEST_F(WebPagesTest, OnlyThePagesOwnNameLosesItsTmp) {
    // A temporary folder whose path holds ".tmp" keeps it.
    TempDir base;
    const std::string tmpBase = base.fileStr("cache.tmp");
    std::filesystem::create_directories(tmpBase);
    const std::string usual = modFunc::PrivateTempFolder();
    const QByteArray oldTmp = qgetenv("TMPDIR");
    qputenv("TMPDIR", QByteArray::fromStdString(tmpBase));
    std::filesystem::rename(usual, usual + ".away");
    PressYes();
    std::filesystem::rename(usual + ".away", usual);
    qputenv("TMPDIR", oldTmp);
    ASSERT_EQ(shell.opened.size(), 1u);
    const std::string page = shell.opened[0];
    EXPECT_EQ(page.rfind(tmpBase + "/movanta-", 0), 0u) << page;
    EXPECT_TRUE(std::filesystem::exists(page)) << page;
    EXPECT_EQ(page.substr(page.size() - 5), ".html");
    EXPECT_EQ(page.find(".html", 0), page.size() - 5) << page;
    reportpage::DeletePages();
    EXPECT_FALSE(std::filesystem::exists(page));
}

TEST_F(WebPagesTest, EachPageReachesTheSiteAsABrowserPostsIt) {
    platform::Config::SetForTesting("WebsiteScheme", "http");
    gUserName = "d\xE9mo & co";
    gPassword = "p&ss=w\xF6rd #1 100%";
    const std::vector<HipaaUser> patients = {{12, "Zo\xEB", "O'Brien & \"Sons\"", "P12"}, {15, "Bo", "<Kim>", "P15"}};
    struct Case {
        const char* what;
        bool patientMode;
        std::vector<std::string> days;  // empty: the web report
    } cases[] = {
        {"web report", false, {}},
        {"web report in patient-ID mode", true, {}},
        {"web sleep log", false, {"12/14/2026", "12/15/2026"}},
        {"web sleep log in patient-ID mode", true, {"1/2/2027"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        movanta::test::WebSiteStandIn site;
        gWebsite = site.Host();
        gUseHipaa = c.patientMode;
        gHipaaTable = c.patientMode ? patients : std::vector<HipaaUser>{};
        const std::string page =
            reportpage::WriteSignInPage(c.days.empty() ? std::string() : reportpage::SleepLogQuery(c.days));
        const auto got = movanta::test::Browse(page, site);
        ASSERT_EQ(got.size(), 1u);
        const auto& r = got.back();
        EXPECT_EQ(r.loginID, gUserName);
        EXPECT_EQ(r.password, gPassword);
        EXPECT_EQ(r.hasHipaa, c.patientMode);
        if (c.patientMode) {
            EXPECT_EQ(r.hipaa, "Zo\xEB,O'Brien & \"Sons\",12|Bo,<Kim>,15");
        }
        EXPECT_EQ(r.excludeDays, c.days.empty() ? "" : "true");
        std::string days;
        for (const auto& d : c.days) days += (days.empty() ? "" : ",") + d;
        EXPECT_EQ(r.enterDays, days);

        // What the stand-in site showed: the account, the days, the patients, each escaped
        // and in UTF-8, never the password.
        EXPECT_NE(r.shown.find("Signed in as d\xC3\xA9mo &amp; co."), std::string::npos) << r.shown;
        EXPECT_EQ(r.shown.find("p&amp;ss"), std::string::npos) << r.shown;
        EXPECT_EQ(r.shown.find("w\xC3\xB6rd"), std::string::npos) << r.shown;
        if (!c.days.empty()) {
            std::string shownDays;
            for (const auto& d : c.days) shownDays += (shownDays.empty() ? "" : ", ") + d;
            EXPECT_NE(r.shown.find("Sleep log of " + shownDays + "."), std::string::npos) << r.shown;
        } else {
            EXPECT_EQ(r.shown.find("Sleep log"), std::string::npos) << r.shown;
        }
        if (c.patientMode) {
            EXPECT_NE(r.shown.find("Patients: Zo\xC3\xAB O&#39;Brien &amp; &quot;Sons&quot; (12), Bo &lt;Kim&gt; (15)."),
                      std::string::npos)
                << r.shown;
        } else {
            EXPECT_EQ(r.shown.find("Patients"), std::string::npos) << r.shown;
        }
        EXPECT_EQ(r.shown.find("<Kim>"), std::string::npos) << r.shown;
    }
}

TEST_F(WebPagesTest, TheStandInSiteShowsTheSignInEscapedInABrowser) {
    movanta::test::WebSiteStandIn site;
    const std::string dom = movanta::test::DumpDom(
        "http://" + site.Host() + "/logIn.asp?LoginID=%3Cb%3Ebold%3C%2Fb%3E&Password=secret&excludeDays=true&EnterDays=1%2F2%2F2027");
    EXPECT_NE(dom.find("Signed in as &lt;b&gt;bold&lt;/b&gt;. Sleep log of 1/2/2027."), std::string::npos) << dom;
    EXPECT_EQ(dom.find("<b>"), std::string::npos) << dom;
    EXPECT_EQ(dom.find("secret"), std::string::npos) << dom;
    ASSERT_EQ(site.Got().size(), 1u);
    EXPECT_EQ(site.Got()[0].loginID, "<b>bold</b>");
}

}  // namespace
