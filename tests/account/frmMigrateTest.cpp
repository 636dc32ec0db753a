// The migration notice: the service's message as plain text, a link that opens only web
// addresses, and no way out but ending the program.
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include "account/ClickLabel.h"
#include "account/frmMigrate.h"
#include "tests/account/AccountUiFixture.h"

namespace movanta::test {
namespace {

using MigrateTest = AccountUiTest;

// SetMessage gets markup tags and a bare ampersand, and the label's PlainText format makes them
// show exactly as typed instead of being rendered. The title, link text and exit caption are
// compared exactly; "E&xit" keeps its ampersand, which Qt reads as the marker for the Alt+X
// shortcut.
TEST_F(MigrateTest, ShowsTheMessageAsPlainTextAndTheDesignedTexts) {
    frmMigrate w;
    w.SetMessage("<b>Moved</b> & <a href='x'>more</a>");
    EXPECT_EQ(w.windowTitle(), "Account Migrated");
    EXPECT_EQ(w.lblMigrate->textFormat(), Qt::PlainText);
    EXPECT_EQ(w.lblMigrate->text(), "<b>Moved</b> & <a href='x'>more</a>");
    EXPECT_EQ(w.lblMigrateURL->text(), "Click here to read more");
    EXPECT_EQ(w.cmdExit->text(), "E&xit");
}

TEST_F(MigrateTest, TheLinkOpensOnlyWebAddressesAndKeepsTheNoticeOpen) {
    struct Case {
        const char* url;
        bool opened;
    } cases[] = {
        {"https://new.example/moved?a=1", true}, {"HTTP://new.example/", true},
        {"file:///etc/passwd", false},           {"javascript:alert(1)", false},
        {"/usr/bin/xterm", false},               {"", false},
        {"ftp://new.example/x", false},          {"http://", false},
    };
    for (const auto& c : cases) {
        frmMigrate w;
        w.URL = c.url;
        w.show();
        // Both recorders are cleared for each case, so an open or a prompt from an earlier case
        // cannot satisfy this case's checks.
        shell.opened.clear();
        dialogs.shown.clear();
        QTest::mouseClick(w.lblMigrateURL, Qt::LeftButton);
        EXPECT_EQ(shell.opened.size(), c.opened ? 1u : 0u) << c.url;
        EXPECT_EQ(dialogs.Prompts(), c.opened ? std::vector<std::string>{}
                                              : std::vector<std::string>{"Unable to start Web browser!"})
            << c.url;
        EXPECT_TRUE(w.isVisible());
    }
    // The browser does not start: the notice says so and stays.
    shell.result = false;
    dialogs.shown.clear();
    frmMigrate w;
    w.URL = "https://new.example/";
    w.show();
    QTest::mouseClick(w.lblMigrateURL, Qt::LeftButton);
    EXPECT_EQ(dialogs.Prompts(), std::vector<std::string>{"Unable to start Web browser!"});
    EXPECT_EQ(dialogs.shown[0].title, "MovantaClient");
    EXPECT_TRUE(w.isVisible());
}

// The button handler and the unload handler both throw ProgramEnded instead of returning, and
// neither shows a question first. Escape leaves the window visible, so the exit paths are the only
// way out.
TEST_F(MigrateTest, ExitAndTheCloseButtonEndTheProgramWithoutAQuestion) {
    frmMigrate w;
    EXPECT_THROW(w.cmdExit_Click(), platform::ProgramEnded);
    EXPECT_THROW(w.Form_Unload(), platform::ProgramEnded);
    EXPECT_TRUE(dialogs.shown.empty());
    // Escape is not a way out.
    w.show();
    QTest::keyClick(&w, Qt::Key_Escape);
    EXPECT_TRUE(w.isVisible());
}

}  // namespace
}  // namespace movanta::test
