// The upgrader's window on the offscreen platform: its layout at start and what it
// shows after a real upgrade run through it.
#include <gtest/gtest.h>

#include <QLabel>
#include <QProgressBar>
#include <QPushButton>

#include "UpgradeFixture.h"
#include "platform/Shell.h"
#include "platform/Time.h"
#include "upgrader/UpgraderWindow.h"

namespace movanta::test {
namespace {

using upgrader::UpgraderWindow;

TEST(UpgraderWindowLayout, StartsWithTheUpgradeButtonAndTheWarning) {
    UpgraderWindow w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Movanta Client Upgrader");
    EXPECT_EQ(w.size(), QSize(318, 81));
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(78, 78, 78));
    EXPECT_TRUE(w.cmdUpdate->isVisible());
    EXPECT_EQ(w.cmdUpdate->text(), "Click Here to upgrade your Movanta Client");
    EXPECT_EQ(w.cmdUpdate->geometry(), QRect(15, 16, 289, 25));
    EXPECT_TRUE(w.lblCloseMovanta->isVisible());
    EXPECT_EQ(w.lblCloseMovanta->text(), "** Make sure the Movanta Client is closed **");
    EXPECT_FALSE(w.lblStep->isVisible());
    EXPECT_EQ(w.lblStep->font().pointSizeF(), 11.25);
    EXPECT_FALSE(w.lblDownloaded->isVisible());
    EXPECT_FALSE(w.ProgressBar1->isVisible());
    EXPECT_EQ(w.ProgressBar1->maximum(), 100);
    EXPECT_FALSE(w.cmdClose->isVisible());
    EXPECT_EQ(w.cmdClose->text(), "Close");
}

using UpgraderWindowRun = UpgradeFixture;

TEST_F(UpgraderWindowRun, ShowsCompletionAndOffersTheRestart) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    UpgraderWindow w;
    w.show();
    ASSERT_FALSE(Run(&w)) << (dialogs.shown.empty() ? "" : dialogs.shown[0].prompt);
    EXPECT_FALSE(w.cmdUpdate->isVisible());
    EXPECT_FALSE(w.lblCloseMovanta->isVisible());
    EXPECT_TRUE(w.lblStep->isVisible());
    EXPECT_EQ(w.lblStep->text(), "    Upgrade Complete");
    EXPECT_EQ(w.lblStep->font().pointSizeF(), 18);
    EXPECT_EQ(w.lblStep->y(), 12);
    EXPECT_FALSE(w.ProgressBar1->isVisible());
    EXPECT_EQ(w.ProgressBar1->value(), 100);
    EXPECT_FALSE(w.lblDownloaded->isVisible());
    EXPECT_EQ(w.lblDownloaded->text(), "Downloaded 13 of 13 bytes");
    EXPECT_TRUE(w.cmdClose->isVisible());
    EXPECT_EQ(w.cmdClose->text(), "Restart Movanta");
    // The real shell starts the installed client (here a script that leaves a mark).
    const std::string mark = dir.str() + "/client-started";
    WriteFile(install + "/MovantaClient", "#!/bin/sh\necho started > '" + mark + "'\n", 0755);
    platform::SetShellService(nullptr);
    bool ended = Close();
    platform::SetShellService(&shell);
    EXPECT_TRUE(ended);
    for (int i = 0; i < 200 && !upgrader::PathExists(mark); ++i) platform::Sleep(50);  // at most 10 s
    EXPECT_EQ(TempDir::read(mark), "started\n");
}

}  // namespace
}  // namespace movanta::test
