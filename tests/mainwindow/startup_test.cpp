// The main window's start-up and close sequences against the service stand-in: their
// order, the hand-off with the upgrader, the variant, the units, a failing start-up, a
// second start, and one offscreen picture of the laid-out window.
#include <QAbstractItemView>
#include <QProcess>
#include <QComboBox>
#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QRadioButton>
#include <QStandardPaths>
#include <algorithm>
#include <fstream>
#include <sched.h>
#include <csignal>
#include <cstring>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "clock/Clock.h"
#include "account/FormLayout.h"
#include "mainwindow/MainLook.h"
#include "mainwindow/PictureButton.h"
#include "mainwindow/skins/SkinPanels.h"
#include "common/Log.h"
#include "mainwindow/SingleInstance.h"
#include "mainwindow/StartupWarmUp.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tests/support/DisabledLook.h"
#include "tests/support/ManualClock.h"
#include "tests/support/TempDir.h"
#include "tools/release-host/UpgradeHost.h"
#include "upgrader/ReleaseList.h"
#include "upgrader/Signature.h"

namespace movanta::test {
namespace {

// Records the programs started; they "start" unless told otherwise.
class StartingShell : public RecordingShell {
public:
    struct Started {
        std::string program;
        std::vector<std::string> args;
    };
    bool Start(const std::string& p, const std::vector<std::string>& a, const std::string&) override {
        started.push_back({p, a});
        return startResult;
    }
    int StartAndWait(const std::string& p, const std::vector<std::string>& a, const std::string&) override {
        waited.push_back({p, a});
        return 0;
    }
    std::vector<Started> started, waited;
    bool startResult = true;
};

// Which of red and blue clearly leads in a picture (summed over its pixels).
enum Tints { kRedTint, kBlueTint, kNeitherTint };
Tints Tint(const QImage& image) {
    EXPECT_FALSE(image.isNull());
    long red = 0, blue = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x) {
            red += image.pixelColor(x, y).red();
            blue += image.pixelColor(x, y).blue();
        }
    return blue > red * 3 / 2 ? kBlueTint : red > blue * 3 / 2 ? kRedTint : kNeitherTint;
}

class StartupTest : public MainWindowTest {
protected:
    void SetVersion(const std::string& key, const std::string& value) {
        service.WithStore([&](standin::Store& s) {
            for (auto& [k, v] : s.Versions)
                if (k == key) v = value;
        });
    }
    std::vector<std::string> LogLines() {
        std::vector<std::string> lines;
        const std::string log = Log();
        size_t at = 0;
        while (at < log.size()) {
            size_t end = log.find("\r\n", at);
            if (end == std::string::npos) end = log.size();
            std::string line = log.substr(at, end - at);
            const size_t tab = line.find('\t');
            // Continuation lines of an entry start with tabs themselves.
            if (tab != std::string::npos && tab > 0) lines.push_back(line.substr(tab + 1));
            at = end + 2;
        }
        return lines;
    }
    void UsePublisherKey() { platform::Config::SetForTesting("UpgradePublicKey", releasehost::HostKeys::Get().publicKeyBase64); }
    void Deliver(const std::string& name, const std::string& body, bool signedFile) {
        program.write(name, body);
        if (signedFile) program.write(name + ".sig", releasehost::HostKeys::Get().Sign(body));
    }
    // Leaves body as the new upgrader in "upgrades" as the upgrader does: with the kept
    // list of release, signed with the publisher's key (or another), naming it with the
    // size and SHA-256 of listed.
    void DeliverUpgrader(const std::string& body, const std::string& listed, const std::string& release = "1.0.0",
                         bool otherKey = false) {
        std::filesystem::create_directory(program.fileStr("upgrades"));
        program.write("upgrades/Movanta Client Upgrader", body);
        const std::string list = upgrader::ReleaseListText(
            release, {{"Movanta Client Upgrader", static_cast<int64_t>(listed.size()), upgrader::Sha256::Of(listed)}});
        const auto& keys = releasehost::HostKeys::Get();
        program.write("upgrades/.upgrade-list", list);
        program.write("upgrades/.upgrade-list.sig", otherKey ? keys.SignWithOtherKey(list) : keys.Sign(list));
    }
    std::string Upgrader() { return program.fileStr("Movanta Client Upgrader"); }

    StartingShell starts;
};

TEST_F(StartupTest, StartsInOrderAgainstTheService) {
    ASSERT_FALSE(Start());
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_EQ(Operations(), (std::vector<std::string>{"RetrieveSession", "RetrieveMigrate", "RetrieveUsers",
                                                      "RetrieveAccount", "RetrieveSubscriptionPlan", "CreateSettings",
                                                      "RetrieveVersions", "RetrieveUsers", "SetLastUser",
                                                      "RetrieveCalibration", "RetrieveHREESlope"}));
    const auto requests = service.Requests();
    const auto& settings = requests[5];
    EXPECT_EQ(settings.Value("Version"), frmMain::SystemVersionText());
    EXPECT_EQ(settings.Value("Language"), "English");
    EXPECT_EQ(settings.Value("Country"), "United States");
    EXPECT_EQ(settings.Value("DateFormat"), "M/d/yyyy");
    EXPECT_EQ(settings.Value("Units"), "English");
    EXPECT_EQ(settings.Value("SoftwareVersion"), "1.0.0");

    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Movanta Client v1.0.0 loaded");
    EXPECT_EQ(lines[1], "Computer Settings");
    EXPECT_NE(Log().find("\r\n\t\t\tMeasurement units - English"), std::string::npos);
    EXPECT_EQ(Setting("Current Version"), "1.0.0");
    EXPECT_EQ(Setting("Install Directory"), program.str());
    EXPECT_EQ(Setting("Units of Measurement"), "English");

    EXPECT_EQ(gWebsite, "site.movanta.example");
    EXPECT_EQ(gFirmwareVersion, "1.2.3");
    EXPECT_EQ(gWexaFirmwareRelease.R1, 2);
    EXPECT_EQ(gDorvelFirmwareRelease.R3, 1);
    EXPECT_FALSE(gSleepMode);
    EXPECT_TRUE(window->animTimer1->isActive());
    EXPECT_EQ(window->animTimer1->interval(), 500);
    EXPECT_TRUE(window->m_bWarnSeveralDevices);
    EXPECT_EQ(window->lblSoftwareVersion->text(), "Software Version 1.0.0");
    EXPECT_EQ(window->lblDOBFormat->text(), "M/D/YYYY");
    EXPECT_EQ(window->cmbUnitMeasurement->currentIndex(), 0);
    EXPECT_EQ(window->raceBox->count(), 7);
    EXPECT_EQ(window->raceBox->itemText(3), "White / Caucasian");
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Lee, Ann", "Kim, Bo", "Add New..."}));
    EXPECT_EQ(ListText(), "Lee, Ann");
    EXPECT_FALSE(window->cmdSavePatient->isEnabled());
    EXPECT_FALSE(window->cmdMoveHipaa->isVisible());
    EXPECT_FALSE(window->cmdSleepLog->isVisible());
    EXPECT_FALSE(window->lblUploadDatFile->isVisible());
    EXPECT_EQ(window->Clock1->BackColor(), 0x0707B5u);
    EXPECT_EQ(MainWindow(), window.get());
    EXPECT_EQ(window->windowTitle(), "Pace Well Client");
}

TEST_F(StartupTest, CancelledSignInEndsAfterTheUpgraderHandOff) {
    SignInAs("");
    EXPECT_TRUE(Start());
    EXPECT_EQ(LogLines().back(), "Movanta Client closed without logging in");
    EXPECT_EQ(Setting("Current Version"), "1.0.0");
    EXPECT_EQ(Setting("Install Directory"), program.str());
    EXPECT_TRUE(Operations().empty());
}

TEST_F(StartupTest, OutdatedClientMovesTheNewUpgraderAndHandsOver) {
    UsePublisherKey();
    DeliverUpgrader("new upgrader", "new upgrader");
    SetVersion("MustHaveSoftware", "1.0.1");
    EXPECT_TRUE(Start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "Your version of the Movanta Client is outdated.\r\nYou must download and install the latest "
              "version.\r\n\r\nYou will now be upgraded to the latest version");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    ASSERT_EQ(starts.started.size(), 1u);
    EXPECT_EQ(starts.started[0].program, Upgrader());
    EXPECT_TRUE(starts.started[0].args.empty());
    EXPECT_EQ(TempDir::read(Upgrader()), "new upgrader");
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("upgrades/Movanta Client Upgrader")));
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("upgrades/.upgrade-list")));
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("upgrades/.upgrade-list.sig")));
    struct stat st {};
    ASSERT_EQ(::stat(Upgrader().c_str(), &st), 0);
    EXPECT_TRUE(st.st_mode & S_IXUSR);
    EXPECT_FALSE(window->animTimer1->isActive());
}

TEST_F(StartupTest, AnUnsignedUpgraderStaysWhereItIs) {
    UsePublisherKey();
    std::filesystem::create_directory(program.fileStr("upgrades"));
    program.write("Movanta Client Upgrader", "old upgrader");
    Deliver("upgrades/Movanta Client Upgrader", "forged upgrader", true);  // a file's own signature is not enough
    ASSERT_FALSE(Start());
    EXPECT_EQ(TempDir::read(Upgrader()), "old upgrader");
    EXPECT_TRUE(std::filesystem::exists(program.fileStr("upgrades/Movanta Client Upgrader")));
    EXPECT_NE(Log().find("The new upgrader was not used because it has no signed release list."), std::string::npos);
    // Its list signed with another key: refused too.
    DeliverUpgrader("forged upgrader", "forged upgrader", "1.0.0", true);
    window.reset();
    ASSERT_FALSE(Start());
    EXPECT_EQ(TempDir::read(Upgrader()), "old upgrader");
    EXPECT_NE(Log().find("The new upgrader was not used because its release list was refused: its signature does not "
                         "match the publisher's key."),
              std::string::npos);
}

TEST_F(StartupTest, AnUpgraderItsSignedListDoesNotNameStaysWhereItIs) {
    UsePublisherKey();
    program.write("Movanta Client Upgrader", "old upgrader");
    struct Case {
        const char* name;
        std::string listed, release, why;
    };
    const std::string delivered = "new upgrader 1.0";
    for (const Case& c : {Case{"another size", delivered + "!", "1.0.0", "its size is not the one the release list of 1.0.0 signs"},
                          Case{"another content", "new upgrader 1.1", "1.0.0",
                               "its content is not the one the release list of 1.0.0 signs"},
                          Case{"an earlier release's list, of its upgrader", "old upgrader 0.9", "0.9.0",
                               "its content is not the one the release list of 0.9.0 signs"}}) {
        SCOPED_TRACE(c.name);
        DeliverUpgrader(delivered, c.listed, c.release);
        window.reset();
        ASSERT_FALSE(Start());
        EXPECT_EQ(TempDir::read(Upgrader()), "old upgrader");
        EXPECT_TRUE(std::filesystem::exists(program.fileStr("upgrades/Movanta Client Upgrader")));
        EXPECT_TRUE(std::filesystem::exists(program.fileStr("upgrades/.upgrade-list")));
        EXPECT_NE(Log().find("The new upgrader was not used because " + c.why + "."), std::string::npos);
    }
    // A list without the upgrader's file.
    const std::string list = upgrader::ReleaseListText("1.0.0", {});
    program.write("upgrades/.upgrade-list", list);
    program.write("upgrades/.upgrade-list.sig", releasehost::HostKeys::Get().Sign(list));
    window.reset();
    ASSERT_FALSE(Start());
    EXPECT_EQ(TempDir::read(Upgrader()), "old upgrader");
    EXPECT_NE(Log().find("The new upgrader was not used because the release list of 1.0.0 does not name it."),
              std::string::npos);
}

TEST_F(StartupTest, NewerClientIsOfferedAndYesHandsOver) {
    SetVersion("SoftwareVersion", "1.2.0");
    dialogs.Answer(platform::vbNo);
    ASSERT_FALSE(Start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "There is an updated client available for download.  Would you like to update your version?");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbYesNo);
    EXPECT_TRUE(starts.started.empty());
    EXPECT_TRUE(window->animTimer1->isActive());

    window.reset();
    dialogs.shown.clear();
    dialogs.Answer(platform::vbYes);
    EXPECT_TRUE(Start());
    ASSERT_EQ(starts.started.size(), 1u);
    EXPECT_EQ(starts.started[0].program, Upgrader());
}

TEST_F(StartupTest, SleepPlanGetsItsVariant) {
    SignInAs("sleepy");
    ASSERT_FALSE(Start());
    EXPECT_TRUE(gSleepMode);
    EXPECT_EQ(window->Clock1->BackColor(), 0x8A5B00u);
    EXPECT_TRUE(window->cmdSleepLog->isVisible());
    EXPECT_TRUE(window->lblUploadDatFile->isVisible());
    EXPECT_TRUE(window->cmdSleepLog->isEnabled());
    EXPECT_TRUE(window->lblUploadDatFile->isEnabled());
    QImage designed(program.file("btnSaveActiveON.jpg"));
    EXPECT_EQ(window->cmdSavePatient->Picture().toImage().convertToFormat(QImage::Format_RGB32),
              designed.convertToFormat(QImage::Format_RGB32));
    // The sleep log's button, shown only in this variant, is drawn in its blue.
    EXPECT_EQ(Tint(window->cmdSleepLog->Picture().toImage()), kBlueTint);
}

// The close button is drawn in the colour of the skin it sits on: red on the activity skin,
// the sleep skin's blue on the sleep skin (as painted on the screen, not only as loaded).
TEST_F(StartupTest, TheCloseButtonTakesTheSkinsColour) {
    for (const auto& [account, tint] : {std::pair{"demo", kRedTint}, std::pair{"sleepy", kBlueTint}}) {
        SCOPED_TRACE(account);
        window.reset();
        SignInAs(account);
        ASSERT_FALSE(Start());
        EXPECT_EQ(Tint(window->cmdClose->Picture().toImage()), tint);
        EXPECT_EQ(Tint(window->cmdClose->grab().toImage()), tint);
    }
}

// No border of the skin's panels runs through a designed control: a control that meets a
// panel lies inside it, in both variants, hidden controls included.
TEST_F(StartupTest, NoDesignedControlCrossesAPanelBorder) {
    for (const char* account : {"demo", "sleepy"}) {
        SCOPED_TRACE(account);
        SignInAs(account);
        ASSERT_FALSE(Start());
        QApplication::processEvents();
        const QImage skin(program.file(gSleepMode ? "SkinSleep.jpg" : "SkinZQ5P.bmp"));
        ASSERT_FALSE(skin.isNull());
        for (const mainui::TwipBox& t : mainui::kSkinPanels) {
            // The border's pixels lie on the edge of the panel's box.
            const QRect panel = accountui::TwRect(t.left, t.top, t.width, t.height);
            SCOPED_TRACE(panel.x());
            const int middle = panel.center().x();
            const int border = std::max(skin.pixelColor(middle, panel.top() - 1).value(),
                                        skin.pixelColor(middle, panel.top()).value());
            EXPECT_GT(border, skin.pixelColor(middle, panel.top() - 4).value() + 10);
            EXPECT_GT(border, skin.pixelColor(middle, panel.top() + 4).value() + 10);
            const QRect outer = panel.adjusted(-1, -1, 1, 1), inner = panel.adjusted(1, 1, -1, -1);
            for (QWidget* w : window->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly)) {
                if (w->objectName().isEmpty() || w->isWindow()) continue;
                const QRect box = w->geometry();
                if (box.intersects(outer)) {
                    EXPECT_TRUE(inner.contains(box)) << w->objectName().toStdString() << " at " << box.x() << ","
                                                     << box.y() << " " << box.width() << "x" << box.height();
                }
            }
        }
        window.reset();
        ResetMainState();
    }
}

TEST_F(StartupTest, MissingSkinEndsWithTheReport) {
    std::filesystem::remove(program.fileStr("SkinZQ5P.bmp"));
    EXPECT_TRUE(Start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Error 53 (File not found: " + program.fileStr("SkinZQ5P.bmp") +
                                           ") in procedure Form_Load of Form frmMain Line: 180");
    EXPECT_NE(Log().find(dialogs.shown[0].prompt), std::string::npos);
}

TEST_F(StartupTest, UnreadablePublishedVersionEndsWithTheReport) {
    SetVersion("MustHaveSoftware", "one.two");
    EXPECT_TRUE(Start());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Error 13 (Type mismatch) in procedure Form_Load of Form frmMain Line: 130");
}

TEST_F(StartupTest, UnitsComeFromTheSettingOrTheLocale) {
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    ASSERT_FALSE(Start());
    EXPECT_EQ(Setting("Units of Measurement"), "Metric");
    EXPECT_EQ(window->cmbUnitMeasurement->currentIndex(), 1);
    EXPECT_FALSE(window->bEnglish);
    EXPECT_EQ(window->lblWeightUnits->text(), "kg");
    // The stored weight of 150.5 lbs and height of 66 in, shown in kilograms and centimetres.
    EXPECT_EQ(window->txtWeight->text(), "68,3");
    EXPECT_EQ(window->txtSubjectHeight->text(), "167,6");

    window.reset();
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    ASSERT_FALSE(Start());
    EXPECT_EQ(window->cmbUnitMeasurement->currentIndex(), 1) << "the setting wins over the locale";
}

TEST_F(StartupTest, UpgradeScriptRunsOnlyWhenSignedAndComplete) {
    UsePublisherKey();
    // The script alone: nothing runs, nothing is said.
    Deliver("update.exe", "echo upgrading\n", true);
    ASSERT_FALSE(Start());
    EXPECT_TRUE(starts.waited.empty());
    EXPECT_TRUE(dialogs.shown.empty());
    EXPECT_EQ(Setting("AllDriversInstalled"), "<none>");

    // With its helper, but signed by someone else: refused, with the reason.
    window.reset();
    program.write("unzip.exe", "");
    program.write("update.exe.sig", releasehost::HostKeys::Get().SignWithOtherKey("echo upgrading\n"));
    ASSERT_FALSE(Start());
    EXPECT_TRUE(starts.waited.empty());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].prompt,
              "The Pacewell Client cannot finish the upgrade process: The upgrade script was not used because its "
              "signature does not match the publisher's key.");
    EXPECT_EQ(Setting("AllDriversInstalled"), "<none>");

    // Signed: the copy runs through the shell's argument list and is waited for.
    window.reset();
    dialogs.shown.clear();
    program.write("update.exe.sig", releasehost::HostKeys::Get().Sign("echo upgrading\n"));
    ASSERT_FALSE(Start());
    ASSERT_EQ(starts.waited.size(), 1u);
    EXPECT_EQ(starts.waited[0].program, "/bin/sh");
    EXPECT_EQ(starts.waited[0].args, std::vector<std::string>{program.fileStr("update.exe.bat")});
    EXPECT_EQ(TempDir::read(program.fileStr("update.exe.bat")), "echo upgrading\n");
    ASSERT_GE(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].prompt, "The Pacewell Client needs to finish the upgrade process.  Please be patient");
    EXPECT_EQ(dialogs.shown[1].prompt, "The Pacewell Client has finished the upgrade process.  Thank you");
    EXPECT_EQ(Setting("AllDriversInstalled"), "1");
    EXPECT_TRUE(std::filesystem::exists(program.fileStr("update.exe"))) << "left for the close to delete";

    // A program folder other users may write to runs nothing.
    window.reset();
    starts.waited.clear();
    dialogs.shown.clear();
    ::chmod(program.str().c_str(), 0777);
    ASSERT_FALSE(Start());
    ::chmod(program.str().c_str(), 0700);
    EXPECT_TRUE(starts.waited.empty());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].prompt,
              "The Pacewell Client cannot finish the upgrade process: The upgrade script was not used because other users "
              "may write to the program folder: take the write permission of the group and of others from it.");

    // Nor does one on the way to which others may write to a folder, here where a link to
    // it lies: they could put a folder of their own in its place.
    window.reset();
    dialogs.shown.clear();
    TempDir open;
    ::chmod(open.str().c_str(), 0775);
    const std::string named = open.str() + "/Movanta";
    std::filesystem::create_directory_symlink(program.str(), named);
    platform::SetAppPathForTesting(named, "MovantaClient");
    const bool ended = Start();
    platform::SetAppPathForTesting(program.str(), "MovantaClient");
    ASSERT_FALSE(ended);
    EXPECT_TRUE(starts.waited.empty());
    ASSERT_FALSE(dialogs.shown.empty());
    EXPECT_EQ(dialogs.shown[0].prompt,
              "The Pacewell Client cannot finish the upgrade process: The upgrade script was not used because other users "
              "may write to " + open.str() + ", a folder on the way to the program folder: take the write permission of "
              "the group and of others from that folder.");
}

TEST_F(StartupTest, SecondStartRaisesTheFirstAndEndsSilently) {
    ASSERT_FALSE(Start());
    const std::string logBefore = Log();
    frmMain second;
    EXPECT_THROW(second.Form_Load(), platform::ProgramEnded);
    EXPECT_EQ(platform::AppTitle(), "Duplicate_MovantaClient");
    platform::SetAppTitle("MovantaClient");
    EXPECT_EQ(Log(), logBefore);
}

// Pages a killed run left hold the password: the next start removes them, in the fresh
// folder too, and nothing else of the folder.
TEST_F(StartupTest, PagesOfAnEarlierRunAreRemovedAtStart) {
    const std::string folder = modFunc::PrivateTempFolder();
    ASSERT_FALSE(folder.empty());
    const std::string fresh = folder + "-Xy12Zw";
    std::filesystem::create_directory(fresh);
    std::filesystem::permissions(fresh, std::filesystem::perms::owner_all);
    const std::string elsewhere = program.write("elsewhere.html", "not a page");
    auto put = [](const std::string& path) { std::ofstream(path) << "<html>password</html>"; };
    const std::vector<std::string> gone = {folder + "/Mov1A2B.html", folder + "/Mov3C.tmp",
                                           folder + "/.Mov3C.html.Ab12Cd", fresh + "/Mov9.html"};
    const std::vector<std::string> kept = {folder + "/Movie.html", folder + "/notes.html", folder + "/Mov12345.html"};
    for (const auto& p : gone) put(p);
    for (const auto& p : kept) put(p);
    std::filesystem::create_symlink(elsewhere, folder + "/Mov77.html");

    ASSERT_FALSE(Start());
    for (const auto& p : gone) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
    EXPECT_FALSE(std::filesystem::exists(fresh)) << "the empty fresh folder goes too";
    EXPECT_EQ(TempDir::read(elsewhere), "not a page") << "a link is never followed";

    // A second start ends before it clears anything: the first one's page stays.
    QTest::mouseClick(window->btnViewData, Qt::LeftButton);
    ASSERT_EQ(starts.opened.size(), 1u);
    frmMain second;
    EXPECT_THROW(second.Form_Load(), platform::ProgramEnded);
    platform::SetAppTitle("MovantaClient");
    EXPECT_TRUE(std::filesystem::exists(starts.opened[0]));
    for (const auto& p : kept) std::filesystem::remove(p);
    std::filesystem::remove(folder + "/Mov77.html");
}

TEST(SingleInstance, TheFirstListensAndComesForward) {
    singleinstance::Instance first("movanta-instance-test"), second("movanta-instance-test");
    int raised = 0;
    EXPECT_FALSE(first.AnotherRunning([&] { ++raised; }));
    EXPECT_TRUE(first.Listening());
    EXPECT_TRUE(second.AnotherRunning([] {}));
    EXPECT_FALSE(second.Listening());
    for (int i = 0; i < 200 && raised == 0; ++i) QTest::qWait(5);
    EXPECT_EQ(raised, 1);
    struct stat st {};
    const std::string path = singleinstance::SocketPath("movanta-instance-test");
    ASSERT_EQ(::stat(path.substr(0, path.rfind('/')).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 077, 0u) << "the socket's folder is the user's own";
}

// The socket's folder only when it is this user's own and closed to others: a folder that
// another user made first, or made open, or a link, is passed over (with a log line) for the
// next of the runtime folder, the temporary one and the configuration one, so that a second
// start still finds the first. Only when none is usable does the client run unchecked.
TEST_F(StartupTest, TheInstanceChannelFallsBackToAFolderOfTheUsersOwn) {
    const std::string savedRun = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedTmp = std::getenv("TMPDIR");
    TempDir base, own;
    const std::string uid = std::to_string(::geteuid());
    const std::string temp = base.str() + "/movanta-" + uid;
    const std::string config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/movanta-" + uid;
    const std::string deep = own.str() + "/" + std::string(100, 'r');
    auto othersOwn = [](const std::string& folder) {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        if (::chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    };
    enum Where { kRuntime, kTemp, kConfig, kNone };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string runtime;  // XDG_RUNTIME_DIR, unset when empty
        Where used;
        std::vector<std::string> passedOver;
        bool needsRoot = false;
    };
    const Case cases[] = {
        {"runtime 0700", [&] { ::chmod(own.str().c_str(), 0700); }, own.str(), kRuntime, {}},
        {"runtime 0755", [&] { ::chmod(own.str().c_str(), 0755); }, own.str(), kTemp,
         {own.str() + " is not this user's own or is open to other users"}},
        {"runtime too long a path for a socket", [&] { ::chmod(own.str().c_str(), 0700); ::mkdir(deep.c_str(), 0700); },
         deep, kTemp, {deep + " is too long a path for a local socket"}},
        {"no runtime, temporary missing: made 0700", [] {}, "", kTemp, {}},
        {"temporary own 0777", [&] { std::filesystem::create_directory(temp); ::chmod(temp.c_str(), 0777); }, "",
         kConfig, {temp + " is not this user's own or is open to other users"}},
        {"temporary a link", [&] { ::chmod(own.str().c_str(), 0700); std::filesystem::create_directory_symlink(own.str(), temp); },
         "", kConfig, {temp + " is not this user's own or is open to other users"}},
        {"temporary another user's", [&] { othersOwn(temp); }, "", kConfig,
         {temp + " is not this user's own or is open to other users"}, true},
        {"temporary and configuration another user's", [&] { othersOwn(temp); othersOwn(config); }, "", kNone,
         {temp + " is not this user's own or is open to other users",
          config + " is not this user's own or is open to other users"},
         true},
    };
    auto clear = [&] {
        for (const std::string& f : {temp, config}) {
            std::filesystem::remove(f);
            std::filesystem::remove_all(f);
        }
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        clear();
        c.prepare();
        const auto tempModeBefore = std::filesystem::symlink_status(temp).permissions();
        if (!c.runtime.empty())
            ::setenv("XDG_RUNTIME_DIR", c.runtime.c_str(), 1);
        else
            ::unsetenv("XDG_RUNTIME_DIR");
        ::setenv("TMPDIR", base.str().c_str(), 1);
        const std::string logBefore = Log();
        std::string added;  // the notes for the log, which the start writes after its first lines
        {
            singleinstance::Instance first("movanta-instance-test"), second("movanta-instance-test");
            EXPECT_FALSE(first.AnotherRunning([] {}));
            EXPECT_EQ(first.Listening(), c.used != kNone);
            // The symptom: a second start beside the first.
            EXPECT_EQ(second.AnotherRunning([] {}), c.used != kNone);
            for (const std::string& note : first.TakeNotes()) added += note + "\n";
            EXPECT_TRUE(first.TakeNotes().empty()) << "handed over once";
        }
        EXPECT_EQ(Log(), logBefore) << "the check itself writes nothing";
        for (const std::string& why : c.passedOver) {
            EXPECT_NE(added.find(why), std::string::npos) << added;
            const std::string refused = why.substr(0, why.find(" is "));
            EXPECT_FALSE(std::filesystem::exists(refused + "/movanta-instance-test.instance"));
        }
        if (c.passedOver.empty()) {
            EXPECT_EQ(added, "");
        } else if (c.passedOver[0].rfind(temp + " ", 0) == 0) {
            EXPECT_EQ(std::filesystem::symlink_status(temp).permissions(), tempModeBefore) << "left as it was";
        }
        if (c.used == kNone) {
            EXPECT_NE(added.find("No check for another running client"), std::string::npos) << added;
            continue;
        }
        const std::string folder = c.used == kRuntime ? c.runtime : c.used == kTemp ? temp : config;
        struct stat st {};
        EXPECT_EQ(::lstat(folder.c_str(), &st), 0);
        EXPECT_TRUE(S_ISDIR(st.st_mode));
        EXPECT_EQ(st.st_mode & 0777, 0700u);
        EXPECT_EQ(singleinstance::SocketPath("movanta-instance-test"), folder + "/movanta-instance-test.instance");
    }
    ::setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
    clear();
}

// A start whose single-instance check passed over a folder, or found none to use, says so
// in the log after the run's first lines: "Movanta Client v... loaded" and the computer
// settings come first, as in every start.
TEST_F(StartupTest, TheInstanceFolderLinesFollowTheRunsFirstLogLines) {
    const std::string savedRun = std::getenv("XDG_RUNTIME_DIR");
    const std::string savedTmp = std::getenv("TMPDIR");
    TempDir base, open;
    ::chmod(open.str().c_str(), 0755);
    const std::string uid = std::to_string(::geteuid());
    const std::string temp = base.str() + "/movanta-" + uid;
    const std::string config =
        QStandardPaths::writableLocation(QStandardPaths::GenericConfigLocation).toStdString() + "/movanta-" + uid;
    const std::string notOwn = " is not this user's own or is open to other users";
    auto othersOwn = [](const std::string& folder) {
        std::filesystem::create_directory(folder);
        ::chmod(folder.c_str(), 0700);
        if (::chown(folder.c_str(), 65534, 65534) != 0) ADD_FAILURE() << "chown";
    };
    struct Case {
        const char* what;
        std::function<void()> prepare;
        std::string line;
        bool needsRoot;
    };
    const Case cases[] = {
        {"the runtime folder open to others", [] {},
         "The check for another running client uses " + temp + ": " + open.str() + notOwn, false},
        {"no folder of the user's own", [&] { othersOwn(temp); othersOwn(config); },
         "No check for another running client: " + open.str() + notOwn + "; " + temp + notOwn + "; " + config + notOwn,
         true},
    };
    ::setenv("XDG_RUNTIME_DIR", open.str().c_str(), 1);
    ::setenv("TMPDIR", base.str().c_str(), 1);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.needsRoot && ::geteuid() != 0) continue;
        c.prepare();
        window.reset();
        std::filesystem::remove(modFunc::LogFilePath());
        ASSERT_FALSE(Start()) << StartEnd();
        const auto lines = LogLines();
        ASSERT_GE(lines.size(), 3u) << Log();
        EXPECT_EQ(lines[0], "Movanta Client v1.0.0 loaded");
        EXPECT_EQ(lines[1], "Computer Settings");
        EXPECT_EQ(std::count(lines.begin(), lines.end(), c.line), 1) << Log();
    }
    window.reset();
    ::setenv("XDG_RUNTIME_DIR", savedRun.c_str(), 1);
    ::setenv("TMPDIR", savedTmp.c_str(), 1);
    for (const std::string& f : {temp, config}) std::filesystem::remove_all(f);
}

// The temporary files of writes a kill cut off are removed at the next start; the real
// files beside them and names that only look alike stay.
TEST_F(StartupTest, LeftoversOfAKilledWriteAreRemovedAtStart) {
    const std::string settingsFolder =
        std::filesystem::path(platform::SettingsFilePath(platform::AppTitle())).parent_path().string();
    const std::string temp = modFunc::PrivateTempFolder();
    const std::vector<std::string> gone = {
        program.fileStr("files/.temp.dat.Ab12Cd"),       program.fileStr("files/.flash.txt.x1Y2z3"),
        program.fileStr("files/.Lee, Ann - 1.dat.q9W8e7"), program.fileStr(".MovantaClient.old.log.Zz9Yy8"),
        program.fileStr(".update.exe.bat.AAAAAA"),        temp + "/.sleeplogtemp.pdf.a1B2c3",
        settingsFolder + "/MovantaClient.ini.x1Y2z3",
    };
    const std::vector<std::string> kept = {
        program.fileStr("files/temp.dat"), program.fileStr("files/.temp.dat.Ab12C"),
        program.fileStr(".other.bin.Ab12Cd"), settingsFolder + "/Other.ini.x1Y2z3",
    };
    std::filesystem::create_directories(program.fileStr("files"));
    for (const auto& p : gone) std::ofstream(p) << "left";
    for (const auto& p : kept) std::ofstream(p) << "kept";
    ASSERT_FALSE(Start());
    for (const auto& p : gone) EXPECT_FALSE(std::filesystem::exists(p)) << p;
    for (const auto& p : kept) EXPECT_TRUE(std::filesystem::exists(p)) << p;
    std::filesystem::remove(settingsFolder + "/Other.ini.x1Y2z3");
}

// A journal in the program folder means an upgrade was cut off: the program files may be a
// mix of two releases, so the client records no version and hands over to the upgrader.
TEST_F(StartupTest, AnUnfinishedUpgradeHandsOverWithoutRecordingTheVersion) {
    const std::vector<std::string> upgradeFiles = {".upgrade-journal", ".MovantaClient.upgrade-old",
                                                   ".libmovanta.so.upgrade-new", "upgrades/libmovanta.so"};
    std::filesystem::create_directory(program.fileStr("upgrades"));
    for (const auto& name : upgradeFiles) program.write(name, "left by the upgrade");
    platform::SaveSetting(platform::AppTitle(), "App Settings", "Current Version", "0.9.0");
    EXPECT_TRUE(Start());
    EXPECT_EQ(Setting("Current Version"), "0.9.0");
    EXPECT_EQ(Setting("Install Directory"), program.str());
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt,
              "The last upgrade of the Movanta Client did not finish. The upgrader will now finish or undo it.");
    EXPECT_EQ(dialogs.shown[0].style, platform::vbExclamation);
    ASSERT_EQ(starts.started.size(), 1u);
    EXPECT_EQ(starts.started[0].program, Upgrader());
    EXPECT_TRUE(Operations().empty());  // before the sign-in: no password was asked for
    EXPECT_EQ(LogLines().back(), "The last upgrade did not finish; the upgrader is started to finish or undo it");
    // What the upgrade left is the upgrader's to finish or undo.
    for (const auto& name : upgradeFiles) EXPECT_TRUE(std::filesystem::exists(program.fileStr(name))) << name;

    // The upgrader could not be started: the client ends all the same.
    window.reset();
    dialogs.shown.clear();
    starts.startResult = false;
    EXPECT_TRUE(Start());
    EXPECT_EQ(Setting("Current Version"), "0.9.0");
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[1].prompt, "The Movanta Client Upgrader could not be started.");
}

// Without a journal, what an earlier upgrade left beside the program files goes at the start.
TEST_F(StartupTest, LeftoversOfAnUpgradeWithoutAJournalAreRemovedAtStart) {
    std::filesystem::create_directory(program.fileStr("upgrades"));
    program.write("MovantaClient", "installed client");
    const std::vector<std::string> gone = {".MovantaClient.upgrade-new", ".MovantaClient.upgrade-old",
                                           "upgrades/libmovanta.so"};
    const std::vector<std::string> kept = {"MovantaClient", "upgrades/Movanta Client Upgrader"};
    for (const auto& name : gone) program.write(name, "left");
    program.write("upgrades/Movanta Client Upgrader", "staged upgrader");
    ASSERT_FALSE(Start());
    for (const auto& name : gone) EXPECT_FALSE(std::filesystem::exists(program.fileStr(name))) << name;
    for (const auto& name : kept) EXPECT_TRUE(std::filesystem::exists(program.fileStr(name))) << name;
    EXPECT_EQ(TempDir::read(program.fileStr("MovantaClient")), "installed client");
    // The run's start lines come first, the clean-up's after them.
    const auto lines = LogLines();
    ASSERT_GE(lines.size(), 3u);
    EXPECT_EQ(lines[0], "Movanta Client v1.0.0 loaded");
    EXPECT_EQ(lines[1], "Computer Settings");
    const auto removed = std::find(lines.begin(), lines.end(),
                                   "Removed .MovantaClient.upgrade-old, the copy of MovantaClient an earlier upgrade "
                                   "kept; the installed MovantaClient stays as it is");
    EXPECT_NE(removed, lines.end());
    EXPECT_EQ(Setting("Current Version"), "1.0.0");
}

// The files folder is closed to others from the start on.
TEST_F(StartupTest, TheFilesFolderIsTheUsersAlone) {
    std::filesystem::create_directory(program.fileStr("files"));
    ::chmod(program.fileStr("files").c_str(), 0755);
    ASSERT_FALSE(Start());
    struct stat st {};
    ASSERT_EQ(::stat(program.fileStr("files").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
}

// A socket file left by an instance that ended answers no one: the next start takes its
// place; an instance leaves no socket file behind; a peer that only connects and closes
// raises nothing.
TEST(SingleInstance, ASocketLeftBehindIsReplaced) {
    const std::string name = "movanta-instance-left-test";
    const std::string path = singleinstance::SocketPath(name);
    ::unlink(path.c_str());
    {
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
        ASSERT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
        ::close(fd);  // the file stays, no one listens
    }
    {
        singleinstance::Instance first(name), second(name);
        int raised = 0;
        EXPECT_FALSE(first.AnotherRunning([&] { ++raised; }));
        EXPECT_TRUE(first.Listening());
        struct stat st {};
        ASSERT_EQ(::stat(path.c_str(), &st), 0);
        EXPECT_TRUE(S_ISSOCK(st.st_mode));
        EXPECT_EQ(st.st_mode & 077, 0u) << "only its user may connect";
        {
            const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
            sockaddr_un addr{};
            addr.sun_family = AF_UNIX;
            std::strncpy(addr.sun_path, path.c_str(), sizeof addr.sun_path - 1);
            ASSERT_EQ(::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr), 0);
            ::close(fd);
        }
        QTest::qWait(50);
        EXPECT_EQ(raised, 0);
        EXPECT_TRUE(second.AnotherRunning([] {}));
        for (int i = 0; i < 200 && raised == 0; ++i) QTest::qWait(5);
        EXPECT_EQ(raised, 1);
    }
    EXPECT_NE(::access(path.c_str(), F_OK), 0) << "the socket file goes with its instance";
}

TEST_F(StartupTest, CloseSavesTheSettingsAndEnds) {
    ASSERT_FALSE(Start());
    program.write("update.exe", "left over");
    Choose(window->cmbUserName, "Kim, Bo");
    Choose(window->cmbUnitMeasurement, "Metric");
    EXPECT_TRUE(Close());
    EXPECT_EQ(Setting("Last User"), "Kim, Bo");
    EXPECT_EQ(Setting("Units of Measurement"), "Metric");
    EXPECT_FALSE(std::filesystem::exists(program.fileStr("update.exe")));
    EXPECT_EQ(LogLines().back(), "Movanta Client closed");
    EXPECT_EQ(gAbortFlag, 1);

    // The next start finds them.
    window.reset();
    service.ClearRequests();
    ASSERT_FALSE(Start());
    EXPECT_EQ(ListText(), "Kim, Bo");
    EXPECT_EQ(window->cmbUnitMeasurement->currentIndex(), 1);
    EXPECT_EQ(gCurrentUserID, 102);
    EXPECT_TRUE(gCustomCalibration) << "one value off the standard set";

    // "Add New..." is not remembered; the units are.
    Choose(window->cmbUserName, "Add New...");
    window->PatientSaveEnable(false);
    Choose(window->cmbUnitMeasurement, "English");
    EXPECT_TRUE(Close());
    EXPECT_EQ(Setting("Last User"), "Kim, Bo");
    EXPECT_EQ(Setting("Units of Measurement"), "English");
}

TEST_F(StartupTest, CloseWithAChangedUserAsksFirst) {
    ASSERT_FALSE(Start());
    Type(window->txtFirstName, "Anna");
    ASSERT_TRUE(window->cmdSavePatient->isEnabled());

    // Yes with fields the check refuses: the window stays, nothing else happens.
    window->optFemale->setAutoExclusive(false);
    window->optFemale->setChecked(false);
    window->optFemale->setAutoExclusive(true);
    dialogs.Answer(platform::vbYes);
    EXPECT_FALSE(Close());
    ASSERT_EQ(dialogs.shown.size(), 2u);
    EXPECT_EQ(dialogs.shown[0].prompt, "Do you want to save the changes to 'Anna Lee'?");
    EXPECT_EQ(dialogs.shown[1].prompt,
              "Please fix the following before saving the user: \r\n\r\nMust select a gender");
    EXPECT_EQ(gAbortFlag, 0) << "a refused close leaves a later operation free to run";
    EXPECT_EQ(Setting("Last User"), "<none>");
    EXPECT_TRUE(window->cmdSavePatient->isEnabled());
    EXPECT_EQ(window->txtFirstName->text(), "Anna");

    // Yes with a valid user: saved, then closed.
    QTest::mouseClick(window->optFemale, Qt::LeftButton);
    dialogs.shown.clear();
    dialogs.Answer(platform::vbYes);
    EXPECT_TRUE(Close());
    EXPECT_EQ(StoredUser(101).FirstName, "Anna");
    EXPECT_EQ(Setting("Last User"), "Lee, Anna");
}

TEST_F(StartupTest, CloseWithNoDiscardsTheEdits) {
    ASSERT_FALSE(Start());
    Type(window->txtFirstName, "Anna");
    dialogs.Answer(platform::vbNo);
    EXPECT_TRUE(Close());
    EXPECT_EQ(StoredUser(101).FirstName, "Ann");
    EXPECT_EQ(Setting("Last User"), "Lee, Ann");
}

// The main window's picture buttons look different when disabled.
TEST_F(StartupTest, DisabledPictureButtonsLookDisabled) {
    ASSERT_FALSE(Start());
    for (mainui::PictureButton* b : window->findChildren<mainui::PictureButton*>()) {
        ExpectDisabledLooksDifferent(b);
    }
}

// An opened list shows white text on field grey, as the closed box does.
TEST_F(StartupTest, OpenedListsShowWhiteTextOnFieldGrey) {
    ASSERT_FALSE(Start());
    for (QComboBox* list : {window->cmbUserName, window->raceBox, window->cmbUnitMeasurement}) {
        SCOPED_TRACE(list->objectName().toStdString());
        ASSERT_GE(list->count(), 2);
        list->setCurrentIndex(0);
        list->showPopup();
        QApplication::processEvents();
        QAbstractItemView* view = list->view();
        ASSERT_TRUE(view->isVisible());
        EXPECT_EQ(view->palette().color(QPalette::Text), mainui::kWhite);
        EXPECT_EQ(view->palette().color(QPalette::Base), mainui::kFieldGrey);
        // A row that is not highlighted: field grey behind, near-white letters.
        const QRect row = view->visualRect(list->model()->index(1, 0));
        const QImage shown = view->viewport()->grab(row).toImage();
        int grey = 0, white = 0;
        for (int y = 0; y < shown.height(); ++y)
            for (int x = 0; x < shown.width(); ++x) {
                const QColor c = shown.pixelColor(x, y);
                grey += c == mainui::kFieldGrey;
                white += c.red() > 200 && c.green() > 200 && c.blue() > 200;
            }
        EXPECT_GT(grey, shown.width() * shown.height() / 2);
        EXPECT_GT(white, 5);
        list->hidePopup();
    }
}

// The started window compared with the committed reference picture.
void ExpectTheReferenceLook(frmMain& window) {
    window.Clock1->Timer_Timer();
    QApplication::processEvents();
    EXPECT_EQ(window.size(), QSize(681, 452));
    EXPECT_EQ(window.txtFirstName->geometry(), QRect(128, 152, 169, 21));
    EXPECT_EQ(window.Clock1->geometry(), QRect(576, 56, 89, 17));
    // The clock shows its whole time: no letter of "AM"/"PM" is cut off at its right edge.
    EXPECT_LE(QFontMetrics(window.Clock1->Font()).horizontalAdvance("12:00 PM"), window.Clock1->width());
    const QImage got = window.grab().toImage().convertToFormat(QImage::Format_Grayscale8);
    const std::string reference = std::string(MOVANTA_MAINWINDOW_REFERENCE) + "/frmMain.png";
    if (std::getenv("MOVANTA_UPDATE_MAINWINDOW_REFERENCE")) {
        std::filesystem::create_directories(MOVANTA_MAINWINDOW_REFERENCE);
        got.save(QString::fromStdString(reference));
        GTEST_SKIP() << "reference written to " << reference;
    }
    const QImage want = QImage(QString::fromStdString(reference)).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(got.size(), want.size());
    // Small differences of a font rasteriser are fine; a moved, missing or recoloured control is not.
    double sum = 0;
    long far = 0;
    for (int y = 0; y < got.height(); ++y)
        for (int x = 0; x < got.width(); ++x) {
            const int d = std::abs(got.pixelColor(x, y).value() - want.pixelColor(x, y).value());
            sum += d;
            far += d > 64;
        }
    const double pixels = double(got.width()) * got.height();
    EXPECT_LT(sum / pixels, 2.0);
    EXPECT_LT(far, pixels / 100);
}

// One picture of the laid-out window, compared with the committed reference. After an
// intended change of the look: MOVANTA_UPDATE_MAINWINDOW_REFERENCE=1 and run this test.
TEST_F(StartupTest, LaidOutWindowLooksAsBefore) {
    ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30)));
    ASSERT_FALSE(Start());
    ExpectTheReferenceLook(*window);
}

// The program has the controls built while the sign-in window waits for its user: not
// before that window has been drawn, and with the same window at the end of the start-up.
TEST_F(StartupTest, TheProgramBuildsTheControlsWhileTheSignInWaits) {
    ManualClock clock(QDateTime(QDate(2026, 3, 14), QTime(10, 20, 30)));
    const auto signIn = onModal;
    struct PaintSeen : QObject {
        frmMain* window = nullptr;
        int paints = 0;
        bool builtAtFirstPaint = true;
        bool eventFilter(QObject*, QEvent* e) override {
            if (e->type() == QEvent::Paint && paints++ == 0) builtAtFirstPaint = window->ControlsBuilt();
            return false;
        }
    } seen;
    bool builtBeforeShown = true, builtWhileWaiting = false;
    onModal = [&](QDialog& login) {
        builtBeforeShown = window->ControlsBuilt();
        seen.window = window.get();
        login.installEventFilter(&seen);
        login.show();
        for (int i = 0; i < 500 && !window->ControlsBuilt(); ++i) QTest::qWait(10);
        login.removeEventFilter(&seen);
        builtWhileWaiting = window->ControlsBuilt();
        return signIn(login);
    };
    ASSERT_FALSE(Start(frmMain::Controls::DuringSignIn));
    EXPECT_FALSE(builtBeforeShown);
    EXPECT_GE(seen.paints, 1);
    EXPECT_FALSE(seen.builtAtFirstPaint);
    EXPECT_TRUE(builtWhileWaiting);
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Lee, Ann", "Kim, Bo", "Add New..."}));
    ExpectTheReferenceLook(*window);
}

// A sign-in that returns before its window was drawn (here: never shown) still leaves the
// whole window; one that ends the program ends it without the controls.
TEST_F(StartupTest, WithoutAWaitingSignInTheControlsComeWhenItReturns) {
    ASSERT_FALSE(Start(frmMain::Controls::DuringSignIn));
    EXPECT_TRUE(window->ControlsBuilt());
    EXPECT_TRUE(dialogs.shown.empty()) << dialogs.shown[0].prompt;
    EXPECT_EQ(Entries(), (std::vector<std::string>{"Lee, Ann", "Kim, Bo", "Add New..."}));
    EXPECT_TRUE(window->animTimer1->isActive());

    struct Case {
        const char* name;
        int signal;  // 0: Cancel
        int exitCode;
        const char* lastLine;
    };
    for (const Case& c : {Case{"cancel", 0, 0, "Movanta Client closed without logging in"},
                          Case{"SIGHUP", SIGHUP, 128 + SIGHUP, "Movanta Client closed"}}) {
        SCOPED_TRACE(c.name);
        window.reset();
        platform::SaveSetting(platform::AppTitle(), "App Settings", "Last User", "Lee, Ann");
        onModal = [&](QDialog& w) -> int {
            if (c.signal) window->EndOnSignal(c.signal);
            QTest::mouseClick(static_cast<frmLogin&>(w).cmdCancel, Qt::LeftButton);
            return 0;
        };
        int code = -1;
        try {
            window = std::make_unique<frmMain>(nullptr, frmMain::Controls::DuringSignIn);
            window->Form_Load();
        } catch (const platform::ProgramEnded& e) {
            code = e.exitCode;
        }
        EXPECT_EQ(code, c.exitCode);
        EXPECT_FALSE(window->ControlsBuilt());
        EXPECT_FALSE(window->animTimer1->isActive());
        EXPECT_EQ(LogLines().back(), c.lastLine);
        EXPECT_EQ(Setting("Last User"), "Lee, Ann");
    }
}

// The real program, started twice on the offscreen platform: the second start ends at once
// with nothing shown, while the threads the start-up sets up beside it may still be at work
// (no session bus here: the bus library tries to start one), and the first one then ends
// cleanly on a termination signal during its sign-in.
TEST(RealClient, ASecondStartEndsAtOnceAndTheFirstEndsOnASignal) {
    TempDir home, runtime, program;
    ::chmod(runtime.str().c_str(), 0700);
    const std::filesystem::path client(MOVANTA_CLIENT_EXE);
    for (const auto& e : std::filesystem::directory_iterator(client.parent_path())) {
        const std::string name = e.path().filename().string(), ext = e.path().extension().string();
        if (e.path() == client || name.rfind("libTickface", 0) == 0 || ext == ".bmp" || ext == ".jpg" || ext == ".conf")
            std::filesystem::copy_file(e.path(), program.fileStr(name));
    }
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("XDG_CONFIG_HOME", home.path());
    env.insert("XDG_RUNTIME_DIR", runtime.path());
    env.remove("DBUS_SESSION_BUS_ADDRESS");
    env.remove("MOVANTA_CONFIG");
    const QString exe = program.file(QString::fromStdString(client.filename().string()));
    QProcess first;
    first.setProcessEnvironment(env);
    first.start(exe, {});
    ASSERT_TRUE(first.waitForStarted(30000));
    // Listening for a second start once its instance channel is there.
    const std::string channel = runtime.fileStr("MovantaClient.instance");
    for (int i = 0; i < 3000 && !std::filesystem::exists(channel); ++i) QTest::qWait(10);
    ASSERT_TRUE(std::filesystem::exists(channel)) << first.readAllStandardError().toStdString();

    for (int round = 0; round < 3; ++round) {
        SCOPED_TRACE(round);
        QProcess second;
        second.setProcessEnvironment(env);
        second.start(exe, {});
        ASSERT_TRUE(second.waitForFinished(30000));
        EXPECT_EQ(second.exitStatus(), QProcess::NormalExit) << second.readAllStandardError().toStdString();
        EXPECT_EQ(second.exitCode(), 0);
    }
    EXPECT_EQ(first.state(), QProcess::Running);
    first.terminate();
    ASSERT_TRUE(first.waitForFinished(30000));
    EXPECT_EQ(first.exitStatus(), QProcess::NormalExit) << first.readAllStandardError().toStdString();
    EXPECT_EQ(first.exitCode(), 128 + SIGTERM);
}

// A start-up helper begins on another processor than its starter's, then may run wherever
// its starter may; without a second processor it still does its work.
TEST(BesideThread, StartsOnAnotherProcessorAndThenMayGoAnywhere) {
    cpu_set_t saved;
    ASSERT_EQ(::sched_getaffinity(0, sizeof saved, &saved), 0);
    std::vector<int> cpus;
    for (int c = 0; c < CPU_SETSIZE && cpus.size() < 2; ++c)
        if (CPU_ISSET(c, &saved)) cpus.push_back(c);
    struct Case {
        const char* what;
        std::vector<int> allowed;
    };
    std::vector<Case> cases = {{"one processor", {cpus[0]}}};
    if (cpus.size() == 2) cases.push_back({"two processors", cpus});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        cpu_set_t allowed;
        CPU_ZERO(&allowed);
        for (int cpu : c.allowed) CPU_SET(cpu, &allowed);
        ASSERT_EQ(::sched_setaffinity(0, sizeof allowed, &allowed), 0);
        // The starter may be moved while it starts the helper (a busy machine): only a
        // start that stayed on one processor throughout tells where the helper began.
        for (int attempt = 0; attempt < 100; ++attempt) {
            bool worked = false;
            cpu_set_t mayRun;
            CPU_ZERO(&mayRun);
            const int before = ::sched_getcpu();
            startup::BesideThread helper([&] {
                worked = true;
                ::sched_getaffinity(0, sizeof mayRun, &mayRun);
            });
            const int after = ::sched_getcpu();
            helper.Join();
            EXPECT_TRUE(worked);
            EXPECT_TRUE(CPU_EQUAL(&mayRun, &allowed));
            if (before != after) continue;
            if (c.allowed.size() == 1)
                EXPECT_EQ(helper.FirstProcessor(), before);
            else
                EXPECT_NE(helper.FirstProcessor(), before);
            break;
        }
    }
    ::sched_setaffinity(0, sizeof saved, &saved);
}

}  // namespace
}  // namespace movanta::test
