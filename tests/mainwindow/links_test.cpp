// The main window's links, hover colours, blinking status line and keyboard shortcut,
// and the web report page: written owner-only, never carrying the sign-in in an address
// given to another program, and posted by a real headless browser to a loopback
// stand-in of the web site, which must receive every field exactly as typed.
#include <QLabel>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <atomic>
#include <chrono>
#include <httplib.h>
#include <mutex>
#include <sys/stat.h>
#include <thread>

#include "account/ClickLabel.h"
#include "mainwindow/MainLook.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/ReportPage.h"
#include "platform/Cp1252.h"
#include "tests/mainwindow/MainWindowFixture.h"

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

// ---- In a real browser -------------------------------------------------------------------

// The web site's sign-in page on loopback: records what each POST brought.
class WebSiteStandIn {
public:
    struct Received {
        std::string loginID, password, hipaa, query;
    };
    WebSiteStandIn() {
        server_.Post("/logIn.asp", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard<std::mutex> lock(mutex_);
            Received r;
            r.loginID = req.get_param_value("LoginID");
            r.password = req.get_param_value("Password");
            r.hipaa = req.get_param_value("HIPAA");
            r.query = req.target;
            received_.push_back(r);
            res.set_content("<html><body>signed in</body></html>", "text/html");
        });
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    ~WebSiteStandIn() {
        server_.stop();
        thread_.join();
    }
    int Port() const { return port_; }
    std::vector<Received> Got() {
        std::lock_guard<std::mutex> lock(mutex_);
        return received_;
    }

private:
    httplib::Server server_;
    std::thread thread_;
    int port_ = 0;
    std::mutex mutex_;
    std::vector<Received> received_;
};

class ReportInBrowserTest : public MainWindowTest {
protected:
    // Loads the file in headless chromium until the site got a post (at most 60 s).
    std::vector<WebSiteStandIn::Received> Browse(const std::string& file, WebSiteStandIn& site) {
        const QString chromium = QStandardPaths::findExecutable("chromium");
        EXPECT_FALSE(chromium.isEmpty()) << "Debian's chromium is needed (scripts/deps.sh installs it)";
        if (chromium.isEmpty()) return {};
        TempDir profile;
        QProcess browser;
        browser.setProcessChannelMode(QProcess::MergedChannels);
        browser.start(chromium, {"--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
                                 "--disable-background-networking", "--disable-component-update", "--disable-sync",
                                 "--user-data-dir=" + profile.path(),
                                 QUrl::fromLocalFile(QString::fromStdString(file)).toString()});
        EXPECT_TRUE(browser.waitForStarted(10000));
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (site.Got().empty() && std::chrono::steady_clock::now() < until &&
               browser.state() != QProcess::NotRunning)
            browser.waitForFinished(100);
        const auto got = site.Got();
        browser.terminate();
        if (!browser.waitForFinished(5000)) {
            browser.kill();
            browser.waitForFinished(5000);
        }
        if (got.empty()) ADD_FAILURE() << "the browser posted nothing:\n" << browser.readAll().toStdString();
        return got;
    }
};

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

}  // namespace
}  // namespace movanta::test
