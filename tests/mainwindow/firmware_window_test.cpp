// The firmware update's typed confirmation on the offscreen platform: only the exact word
// enables the update, each button sets the outcome and leaves the window as it first
// was for the next showing, the close box closes nothing, and every text fits its label.
#include <gtest/gtest.h>

#include <QCloseEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTimer>
#include <QWidget>
#include <functional>

#include "runstate/MainState.h"
#include "mainwindow/frmFirmwareUpdate.h"

namespace {

// Runs `inside` once the window is shown modally; returns Confirm()'s result.
bool ConfirmWith(frmFirmwareUpdate& w, const std::function<void()>& inside) {
    QTimer::singleShot(0, &w, [&] {
        inside();
        // Whatever the test did, the window must end: Cancel if it is still open.
        if (w.isVisible()) w.cmdCancel->click();
    });
    return w.Confirm();
}

}  // namespace

TEST(FirmwareConfirmation, OnlyTheExactWordEnablesTheUpdate) {
    QWidget owner;
    frmFirmwareUpdate w(&owner);
    struct Case {
        const char* text;
        bool enabled;
    } cases[] = {{"UPGRADE", true}, {"upgrade", false}, {"UPGRADE ", false}, {"UPGRADES", false},
                 {"UPGRAD", false}, {" UPGRADE", false}, {"", false}};
    ConfirmWith(w, [&] {
        for (const auto& c : cases) {
            w.txtUpdate->setText(c.text);
            EXPECT_EQ(w.cmdUpdate->isEnabled(), c.enabled) << '"' << c.text << '"';
        }
        // Deleting one letter of the word disables it again.
        w.txtUpdate->setText("UPGRADE");
        w.txtUpdate->end(false);
        w.txtUpdate->backspace();
        EXPECT_FALSE(w.cmdUpdate->isEnabled());
    });
}

TEST(FirmwareConfirmation, EachButtonSetsTheOutcomeAndTheNextShowingStartsEmpty) {
    QWidget owner;
    frmFirmwareUpdate w(&owner);
    gFirmwareUpdateConfirmed = true;  // loading the window clears it
    EXPECT_TRUE(ConfirmWith(w, [&] {
        EXPECT_FALSE(gFirmwareUpdateConfirmed);
        EXPECT_FALSE(w.cmdUpdate->isEnabled());
        w.txtUpdate->setText("UPGRADE");
        w.cmdUpdate->click();
    }));
    EXPECT_TRUE(gFirmwareUpdateConfirmed);
    EXPECT_FALSE(w.isVisible());
    // Shown again: the box is empty, the button disabled; Cancel says no.
    EXPECT_FALSE(ConfirmWith(w, [&] {
        EXPECT_TRUE(w.txtUpdate->text().isEmpty());
        EXPECT_FALSE(w.cmdUpdate->isEnabled());
        w.txtUpdate->setText("UPGRADE");
        w.cmdCancel->click();
    }));
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_TRUE(w.txtUpdate->text().isEmpty());
    EXPECT_FALSE(w.cmdUpdate->isEnabled());
}

TEST(FirmwareConfirmation, TheCloseBoxAndEscapeCloseNothing) {
    QWidget owner;
    frmFirmwareUpdate w(&owner);
    ConfirmWith(w, [&] {
        EXPECT_FALSE(w.windowFlags() & Qt::WindowCloseButtonHint);
        w.close();
        EXPECT_TRUE(w.isVisible());
        static_cast<QDialog&>(w).reject();
        EXPECT_TRUE(w.isVisible());
    });
}

TEST(FirmwareConfirmation, EveryTextFitsItsControl) {
    QWidget owner;
    frmFirmwareUpdate w(&owner);
    EXPECT_EQ(w.windowTitle(), QString(41, ' ') + "Update Firmware");
    for (QLabel* l : {w.Label1, w.Label2, w.Label3}) {
        const QRect need =
            QFontMetrics(l->font()).boundingRect(QRect(0, 0, l->width(), 10000), Qt::TextWordWrap, l->text());
        EXPECT_LE(need.height(), l->height()) << l->objectName().toStdString();
        EXPECT_TRUE(w.rect().contains(l->geometry())) << l->objectName().toStdString();
    }
    for (QPushButton* b : {w.cmdUpdate, w.cmdCancel}) {
        EXPECT_LE(QFontMetrics(b->font()).horizontalAdvance(b->text()), b->width()) << b->objectName().toStdString();
        EXPECT_TRUE(w.rect().contains(b->geometry()));
    }
    EXPECT_EQ(w.Label1->text().toStdString(),
              "Updating the firmware will delete any data you have recorded since your last initialization or "
              "download.");
}
