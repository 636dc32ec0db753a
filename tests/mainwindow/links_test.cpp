// The main window's links, hover colours, blinking status line and keyboard shortcut,
// and the web report page: written owner-only, never carrying the sign-in in an address
// given to another program, and posted by a real headless browser to a loopback
// stand-in of the web site, which must receive every field exactly as typed.
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <chrono>
#include <csignal>
#include <sys/stat.h>

#include "account/ClickLabel.h"
#include "exchange/SleepLog.h"
#include "mainwindow/MainLook.h"
#include "mainwindow/PictureButton.h"
#include "runstate/ReportPage.h"
#include "platform/Cp1252.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/WebSiteStandIn.h"

namespace movanta::test {
namespace {

class LinksTest : public MainWindowTest {};

TEST_F(LinksTest, LinksOpenTheirAddresses) {
    ASSERT_FALSE(Start());
    QTest::mouseClick(window->lblFAQ, Qt::LeftButton);
    QTest::mouseClick(window->lblManual, Qt::LeftButton);
    QTest::mouseClick(window->lblMovanta, Qt::LeftButton);
    EXPECT_EQ(shell.opened, (std::vector<std::string>{"http://support.movanta.example/knowledge/",
                                                      "http://site.movanta.example/MovantaUserManual.pdf",
                                                      "http://site.movanta.example/"}));
    shell.result = false;
    QTest::mouseClick(window->lblFAQ, Qt::LeftButton);
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Unable to start Web browser !");
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
}

TEST_F(LinksTest, SleepVariantLinksTheSleepSite) {
    SignInAs("sleepy");
    ASSERT_FALSE(Start());
    QTest::mouseClick(window->lblMovanta, Qt::LeftButton);
    EXPECT_EQ(shell.opened, std::vector<std::string>{"http://sleep.movanta.example/"});
}

TEST_F(LinksTest, SleepLogButtonPrintsTheFieldsAsShown) {
    SignInAs("sleepy");
    ASSERT_FALSE(Start());
    ASSERT_TRUE(window->cmdSleepLog->isVisible());
    window->txtFirstName->setText("Susan");  // not saved
    QTest::mouseClick(window->cmdSleepLog, Qt::LeftButton);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    ASSERT_EQ(shell.opened, std::vector<std::string>{exchange::SleepLogPath()});
    QProcess text;
    text.start("pdftotext", {QString::fromStdString(shell.opened[0]), "-"});
    ASSERT_TRUE(text.waitForFinished(60000));
    const std::string printed = text.readAllStandardOutput().toStdString();
    for (const char* item : {"Name: Susan Sun", "Sex: F", "Height: 66 in", "Serial No."})
        EXPECT_NE(printed.find(item), std::string::npos) << item << " in\n" << printed;
    std::filesystem::remove(shell.opened[0]);
}

TEST_F(LinksTest, HoverColoursAndTheBlinkingStatusLine) {
    ASSERT_FALSE(Start());
    const QColor rest = window->lblManual->palette().color(QPalette::WindowText);
    QTest::mouseMove(window->lblFAQ, QPoint(3, 3));
    QMouseEvent move(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(window->lblFAQ, &move);
    EXPECT_EQ(window->lblFAQ->palette().color(QPalette::WindowText), mainui::kHover);
    QMouseEvent away(QEvent::MouseMove, QPointF(300, 120), QPointF(300, 120), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QApplication::sendEvent(window.get(), &away);
    EXPECT_EQ(window->lblFAQ->palette().color(QPalette::WindowText), rest);

    EXPECT_EQ(window->tmrFlashingText->interval(), 250);
    EXPECT_FALSE(window->lblRedGreenLight->isHidden());
    window->tmrFlashingText_Timer();
    EXPECT_TRUE(window->lblRedGreenLight->isHidden());
    window->tmrFlashingText_Timer();
    EXPECT_FALSE(window->lblRedGreenLight->isHidden());
}

// The links' rest colours are the look's, in both variants: outside the sleep variant the
// data-file link is disabled at start-up, and its faded colour must not become theirs.
TEST_F(LinksTest, LinksReturnToTheLooksColoursAfterAHover) {
    for (const char* account : {"demo", "sleepy"}) {
        SCOPED_TRACE(account);
        window.reset();
        SignInAs(account);
        ASSERT_FALSE(Start());
        window->lblUpdateFirmware->show();
        window->lblCalibrationValues->show();
        for (QWidget* link : std::initializer_list<QWidget*>{window->lblUpdateFirmware, window->lblCalibrationValues,
                                                             window->lblFAQ}) {
            QMouseEvent over(QEvent::MouseMove, QPointF(3, 3), QPointF(3, 3), Qt::NoButton, Qt::NoButton,
                             Qt::NoModifier);
            QApplication::sendEvent(link, &over);
            EXPECT_EQ(link->palette().color(QPalette::WindowText), mainui::kHover);
        }
        QMouseEvent away(QEvent::MouseMove, QPointF(300, 120), QPointF(300, 120), Qt::NoButton, Qt::NoButton,
                         Qt::NoModifier);
        QApplication::sendEvent(window.get(), &away);
        for (QWidget* link : std::initializer_list<QWidget*>{window->lblUpdateFirmware, window->lblCalibrationValues}) {
            SCOPED_TRACE(link->objectName().toStdString());
            EXPECT_TRUE(link->isEnabled());
            EXPECT_EQ(link->palette().color(QPalette::WindowText), mainui::kLinkTeal);
            // Painted so, too: the text's strongest pixel is the link's teal.
            const QImage shown = link->grab().toImage();
            int best = 0;
            QColor strongest;
            for (int y = 0; y < shown.height(); ++y)
                for (int x = 0; x < shown.width(); ++x)
                    if (const QColor c = shown.pixelColor(x, y); c.green() + c.blue() - c.red() > best) {
                        best = c.green() + c.blue() - c.red();
                        strongest = c;
                    }
            // (Antialiasing may leave even the text's strongest pixel a little short of it.)
            EXPECT_LE(std::abs(strongest.red() - mainui::kLinkTeal.red()) +
                          std::abs(strongest.green() - mainui::kLinkTeal.green()) +
                          std::abs(strongest.blue() - mainui::kLinkTeal.blue()),
                      30)
                << strongest.name().toStdString();
        }
        EXPECT_EQ(window->lblFAQ->palette().color(QPalette::WindowText), mainui::kWhite);
    }
}

TEST_F(LinksTest, CtrlAltFOpensTheFirmwareEntryEvenWhenItsLinkIsHidden) {
    ASSERT_FALSE(Start());
    QSignalSpy entry(window.get(), &frmMain::firmwareUpdateRequested);
    ASSERT_FALSE(window->lblUpdateFirmware->isVisible());
    QWidget* box = window->txtFirstName;
    box->setFocus();
    QTest::keyPress(box, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(box, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_F, Qt::ControlModifier | Qt::AltModifier);
    EXPECT_EQ(entry.count(), 1);
    EXPECT_EQ(window->txtFirstName->text(), "Ann") << "the shortcut's key never reaches the box";
    // Releasing Ctrl in between cancels it.
    QTest::keyPress(box, Qt::Key_Control, Qt::ControlModifier);
    QTest::keyPress(box, Qt::Key_Alt, Qt::ControlModifier | Qt::AltModifier);
    QTest::keyRelease(box, Qt::Key_Control, Qt::AltModifier);
    QTest::keyClick(box, Qt::Key_F, Qt::AltModifier);
    EXPECT_EQ(entry.count(), 1);
}

TEST_F(LinksTest, ReportPageIsPrivateAndGoneAfterTheClose) {
    ASSERT_FALSE(Start());
    QTest::mouseClick(window->btnViewData, Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1u);
    const std::string page = shell.opened[0];
    EXPECT_EQ(page.substr(page.size() - 5), ".html");
    EXPECT_NE(page.find("/movanta-"), std::string::npos) << page;
    struct stat st {};
    ASSERT_EQ(::stat(page.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    const std::string html = TempDir::read(page);
    EXPECT_NE(html.find("action=\"https://site.movanta.example/logIn.asp?LoginID=demo&amp;Password=demo\""),
              std::string::npos)
        << html;
    EXPECT_EQ(html.find("HIPAA"), std::string::npos);
    EXPECT_EQ(Log().find("Password"), std::string::npos) << "the address is never logged";
    EXPECT_TRUE(Close());
    EXPECT_FALSE(std::filesystem::exists(page));
}

// The page posts the password: plain http only to a web site on this computer. Elsewhere
// no page is written and the report says why.
TEST_F(LinksTest, PlainHttpToAWebSiteElsewhereWritesNoPage) {
    ASSERT_FALSE(Start());
    platform::Config::SetForTesting("WebsiteScheme", "http");
    ASSERT_EQ(gWebsite, "site.movanta.example");
    QTest::mouseClick(window->btnViewData, Qt::LeftButton);
    EXPECT_TRUE(shell.opened.empty());
    EXPECT_TRUE(reportpage::PagesWritten().empty());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_NE(dialogs.shown[0].prompt.find("WebsiteScheme=http is allowed only for a host on this computer"),
              std::string::npos)
        << dialogs.shown[0].prompt;
}

// A logout or kill (SIGTERM) ends the run as the close does, without asking about the
// changed user: the page with the password goes, the last user and the log line stay.
TEST_F(LinksTest, ASignalEndsWithoutQuestionsAndTakesThePageAlong) {
    ASSERT_FALSE(Start());
    Choose(window->cmbUserName, "Kim, Bo");
    QTest::mouseClick(window->btnViewData, Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1u);
    const std::string page = shell.opened[0];
    ASSERT_TRUE(std::filesystem::exists(page));
    Type(window->txtFirstName, "Bob");
    ASSERT_TRUE(window->cmdSavePatient->isEnabled()) << "a close would ask";
    dialogs.shown.clear();
    try {
        window->EndOnSignal(SIGTERM);
        ADD_FAILURE() << "the program goes on";
    } catch (const platform::ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 128 + SIGTERM);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_FALSE(std::filesystem::exists(page));
    EXPECT_EQ(Setting("Last User"), "Kim, Bo");
    EXPECT_EQ(StoredUser(102).FirstName, "Bo") << "the edit is dropped";
    const std::string log = Log();
    const std::string last = "Movanta Client closed\r\n";
    ASSERT_GE(log.size(), last.size());
    EXPECT_EQ(log.substr(log.size() - last.size()), last);
}

// During the sign-in nothing is chosen yet: the last user stays as it was.
TEST_F(LinksTest, ASignalDuringTheSignInEndsToo) {
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Last User", "Lee, Ann");
    onModal = [this](QDialog&) -> int {
        window->EndOnSignal(SIGHUP);
        return 0;
    };
    try {
        window = std::make_unique<frmMain>();
        window->Form_Load();
        ADD_FAILURE() << "the start-up goes on";
    } catch (const platform::ProgramEnded& e) {
        EXPECT_EQ(e.exitCode, 128 + SIGHUP);
    }
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_EQ(Setting("Last User"), "Lee, Ann");
    EXPECT_NE(Log().find("Movanta Client closed"), std::string::npos);
}

// ---- In a real browser -------------------------------------------------------------------

using ReportInBrowserTest = MainWindowTest;

TEST_F(ReportInBrowserTest, TheSiteReceivesTheSignInAndThePatientsExactlyAsTyped) {
    WebSiteStandIn site;
    platform::Config::SetForTesting("WebsiteScheme", "http");
    window = std::make_unique<frmMain>();
    gWebsite = "127.0.0.1:" + std::to_string(site.Port());
    gUserName = platform::ToCp1252(QString::fromUtf8("d\xC3\xA9mo & \"co\""));
    gPassword = platform::ToCp1252(QString::fromUtf8("p&ss=w\xC3\xB6rd <x> 100%"));
    gUseHipaa = true;
    gHipaaTable = {{12, platform::ToCp1252(QString::fromUtf8("Zo\xC3\xAB")), "O'Brien & \"Sons\"", "P12"},
                   {15, "Bo", platform::ToCp1252(QString::fromUtf8("<Kim> Fran\xC3\xA7ois")), "P15"}};
    gHipaaCount = 2;
    QTest::mouseClick(window->btnViewData, Qt::LeftButton);
    ASSERT_EQ(shell.opened.size(), 1u);

    const auto got = Browse(shell.opened[0], site);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0].loginID, gUserName);
    EXPECT_EQ(got[0].password, gPassword);
    EXPECT_EQ(got[0].hipaa, reportpage::PatientList(gHipaaTable));
    EXPECT_EQ(platform::FromCp1252(got[0].hipaa).toStdString(),
              "Zo\xC3\xAB,O'Brien & \"Sons\",12|Bo,<Kim> Fran\xC3\xA7ois,15");
}

// ---- The stand-in site --------------------------------------------------------------------

class StandInSiteLinksTest : public MainWindowTest {
protected:
    // Points every web host at the stand-in site, as the run command does, publishes the
    // site as the service's web site, signs in with the account (its links clicked in the
    // sign-in window first), clicks every link of the main window and the web report, and
    // loads each address in a real browser: each is a page of the stand-in site.
    void EveryLinkOpensAPage(const std::string& account, const char* productLine) {
        WebSiteStandIn site;
        for (const website::Site s : website::kSites) platform::Config::SetForTesting(website::HostKey(s), site.Host(s));
        platform::Config::SetForTesting("WebsiteScheme", "http");
        service.WithStore([&](standin::Store& store) {
            for (auto& [name, value] : store.Versions)
                if (name == "Website") value = site.Host();
        });
        onModal = [account](QDialog& w) {
            auto& login = static_cast<frmLogin&>(w);
            QTest::mouseClick(login.lblRegister, Qt::LeftButton);
            QTest::mouseClick(login.lblForgotPassword, Qt::LeftButton);
            login.txtUserName->setText(QString::fromStdString(account));
            login.txtPassword->setText(QString::fromStdString(account));
            login.chkRememberMe->setChecked(false);
            QTest::mouseClick(login.cmdOK, Qt::LeftButton);
            return 1;
        };
        ASSERT_FALSE(Start());
        EXPECT_EQ(gWebsite, site.Host());
        QTest::mouseClick(window->lblFAQ, Qt::LeftButton);
        QTest::mouseClick(window->lblManual, Qt::LeftButton);
        QTest::mouseClick(window->lblMovanta, Qt::LeftButton);
        EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
        std::vector<std::string> addresses = shell.opened;
        // The maker's COM-port help of the first status read, and the migration notice.
        addresses.push_back("http://" + platform::Config::Get().MakerSiteHost() + "/faqs/comport");
        addresses.push_back("http://" + site.Host() + "/moved.asp");
        const std::pair<std::string, const char*> expected[] = {
            {"http://" + site.Host() + "/register.asp", "Register a new Movanta account"},
            {"http://" + site.Host() + "/forgotPassword.asp", "Forgot your password?"},
            {"http://" + site.Host(website::Site::Support) + "/knowledge/", "Movanta help and frequently asked"},
            {"http://" + site.Host() + "/MovantaUserManual.pdf", "Movanta User's Manual:"},
            {productLine == std::string("sleep") ? "http://" + site.Host(website::Site::Sleep) + "/"
                                                 : "http://" + site.Host() + "/",
             productLine == std::string("sleep") ? "the sleep site" : "the product page"},
            {"http://" + site.Host(website::Site::Maker) + "/faqs/comport", "the maker's help page"},
            {"http://" + site.Host() + "/moved.asp", "Your account has moved"},
        };
        ASSERT_EQ(addresses.size(), std::size(expected));
        for (size_t i = 0; i < addresses.size(); ++i) {
            SCOPED_TRACE(addresses[i]);
            EXPECT_EQ(addresses[i], expected[i].first);
            // The pages both variants share are loaded in the browser once, by the normal variant.
            if (account != "demo" && addresses[i].find("/MovantaUserManual.pdf") == std::string::npos &&
                addresses[i] != "http://" + site.Host(website::Site::Sleep) + "/")
                continue;
            const std::string dom = DumpDom(addresses[i]);
            EXPECT_NE(dom.find(expected[i].second), std::string::npos) << dom;
            EXPECT_NE(dom.find("(web site stand-in)"), std::string::npos) << dom;
        }

        // "View it": the report page posts to the stand-in site, which shows the account.
        shell.opened.clear();
        QTest::mouseClick(window->btnViewData, Qt::LeftButton);
        ASSERT_EQ(shell.opened.size(), 1u);
        const auto got = Browse(shell.opened[0], site);
        ASSERT_EQ(got.size(), 1u);
        EXPECT_NE(got[0].shown.find("Signed in as " + account + "."), std::string::npos) << got[0].shown;
    }
};

TEST_F(StandInSiteLinksTest, EveryLinkOpensAPageOfTheStandInSite) { EveryLinkOpensAPage("demo", "product"); }

TEST_F(StandInSiteLinksTest, EveryLinkOfTheSleepVariantOpensAPageOfTheStandInSite) {
    EveryLinkOpensAPage("sleepy", "sleep");
}

}  // namespace
}  // namespace movanta::test
