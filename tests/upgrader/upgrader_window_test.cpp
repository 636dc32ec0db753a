// The upgrader's window on the offscreen platform: its layout at start and what it
// shows after a real upgrade run through it.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QStyle>
#include <vector>

#include "UpgradeFixture.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "platform/Time.h"
#include "tests/support/RealFileDialog.h"
#include "upgrader/UpgraderWindow.h"

namespace movanta::test {
namespace {

using upgrader::UpgraderWindow;

// Every shown control lies inside the window, apart from the others, and holds its whole
// text as its font draws it.
void ExpectTextsFit(const UpgraderWindow& w, const std::string& state) {
    SCOPED_TRACE(state);
    EXPECT_GE(w.width(), 318);  // never below the design size
    EXPECT_GE(w.height(), 81);
    EXPECT_EQ(w.minimumSize(), w.maximumSize());
    std::vector<QWidget*> shown;
    for (QWidget* c : w.findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (c->isVisibleTo(&w)) shown.push_back(c);
    for (QWidget* c : shown) {
        const std::string name = c->objectName().toStdString();
        EXPECT_TRUE(w.rect().contains(c->geometry())) << name << " leaves the window";
        if (auto* label = qobject_cast<QLabel*>(c)) {
            const QRect box = label->contentsRect();
            const int flags = static_cast<int>(label->alignment()) | (label->wordWrap() ? Qt::TextWordWrap : 0);
            const QRect needed =
                QFontMetrics(label->font()).boundingRect(QRect(0, 0, box.width(), 100000), flags, label->text());
            EXPECT_LE(needed.width(), box.width()) << name << ": \"" << label->text().toStdString() << "\" is cut";
            EXPECT_LE(needed.height(), box.height()) << name << ": \"" << label->text().toStdString() << "\" is cut";
        } else if (auto* button = qobject_cast<QPushButton*>(c)) {
            const QFontMetrics fm(button->font());
            const int margin = button->style()->pixelMetric(QStyle::PM_ButtonMargin, nullptr, button);
            EXPECT_LE(fm.horizontalAdvance(button->text()) + 2 * margin, button->width()) << name << " is too narrow";
            EXPECT_LE(fm.height(), button->height()) << name;
        }
        for (QWidget* other : shown) {
            if (other == c) continue;
            EXPECT_FALSE(c->geometry().intersects(other->geometry()))
                << name << " covers " << other->objectName().toStdString();
        }
    }
}

// The window as the view of a run, checked after every change the flow makes.
struct CheckedWindow : UpgraderWindow {
    void SetStepText(const std::string& t) override {
        UpgraderWindow::SetStepText(t);
        ExpectTextsFit(*this, t);
    }
    void SetDownloadedText(const std::string& t) override {
        UpgraderWindow::SetDownloadedText(t);
        ExpectTextsFit(*this, t);
    }
    void SetCloseVisible(bool v) override {
        UpgraderWindow::SetCloseVisible(v);
        ExpectTextsFit(*this, "close shown");
    }
};

TEST(UpgraderWindowLayout, StartsWithTheUpgradeButtonAndTheWarning) {
    UpgraderWindow w;
    w.show();
    EXPECT_EQ(w.windowTitle(), "Movanta Client Upgrader");
    ExpectTextsFit(w, "ready");
    EXPECT_EQ(w.palette().color(QPalette::Window), QColor(78, 78, 78));
    EXPECT_TRUE(w.cmdUpdate->isVisible());
    EXPECT_EQ(w.cmdUpdate->text(), "Click Here to upgrade your Movanta Client");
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

TEST(UpgraderWindowLayout, EveryStateHoldsItsTexts) {
    // The states the flow has no real run for here: up to date, and the largest counts.
    UpgraderWindow w;
    w.show();
    w.SetCloseMovantaVisible(false);
    w.SetUpdateVisible(false);
    w.SetStepText("Current Step: Downloading files");
    w.SetStepVisible(true);
    w.SetProgressVisible(true);
    w.SetDownloadedText("Downloaded 9223372036854775807 of 9223372036854775807 bytes");
    w.SetDownloadedVisible(true);
    ExpectTextsFit(w, "largest counts");
    w.SetProgressVisible(false);
    w.SetDownloadedVisible(false);
    w.SetStepFont(18, 180);
    w.SetStepText("  No Upgrade Necessary");
    w.SetCloseVisible(true);
    ExpectTextsFit(w, "up to date");
    EXPECT_EQ(w.lblStep->y(), 12);
}

using UpgraderWindowRun = UpgradeFixture;

TEST_F(UpgraderWindowRun, ACancelledRealFileDialogLeavesCloseAndTheWarningApart) {
    platform::DeleteSetting("MovantaClient", "App Settings", "Install Directory");
    overrides.defaultInstallDirectory = dir.str() + "/nowhere";
    UpgraderWindow w;
    w.show();
    upgrader::Upgrader flow(w, overrides);
    const SeenFileDialog seen = CancelRealFileDialog([&] { flow.FormLoad(); });
    ASSERT_TRUE(seen.seen);
    EXPECT_EQ(seen.title, "Select MovantaClient Executable");
    EXPECT_EQ(seen.nameFilters, QStringList{"Movnta Client (MovantaClient)"});  // the pattern once
    EXPECT_EQ(w.lblStep->text(), "You must select the correct file");
    EXPECT_TRUE(w.lblStep->isVisible());
    EXPECT_FALSE(w.cmdUpdate->isVisible());
    EXPECT_TRUE(w.cmdClose->isVisible());
    EXPECT_TRUE(w.lblCloseMovanta->isVisible());
    ExpectTextsFit(w, "no client chosen");
}

TEST_F(UpgraderWindowRun, ShowsCompletionAndOffersTheRestart) {
    db->AddRelease(2, "1.1.0");
    Publish(2, "libmovanta.so", "library 1.1.0");
    CheckedWindow w;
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
    // The mark is written beside and renamed into place: the shell creates a redirected
    // file before echo writes into it, so its mere presence says nothing yet.
    WriteFile(install + "/MovantaClient",
              "#!/bin/sh\necho started > '" + mark + ".part' && mv '" + mark + ".part' '" + mark + "'\n", 0755);
    platform::SetShellService(nullptr);
    bool ended = Close();
    platform::SetShellService(&shell);
    EXPECT_TRUE(ended);
    for (int i = 0; i < 200 && !upgrader::PathExists(mark); ++i) platform::Sleep(50);  // at most 10 s
    EXPECT_EQ(TempDir::read(mark), "started\n");
}

}  // namespace
}  // namespace movanta::test
