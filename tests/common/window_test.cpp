// Window style helpers on real windows of the offscreen platform.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDialog>
#include <QKeyEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>
#include <QWindow>
#include <QtTest/qtestspontaneevent.h>
#include <memory>

#include "common/WindowStyle.h"

TEST(FormHook, WindowsCreatedWhileInstalledBecomeTopLevelWindowsOfTheirOwn) {
    QWidget main;
    EXPECT_FALSE(modStyles::HookInstalled());
    modStyles::InstallFormHook();
    modStyles::InstallFormHook();  // twice keeps one hook
    EXPECT_TRUE(modStyles::HookInstalled());

    auto* login = new QDialog(&main, Qt::Tool);
    modStyles::ApplyFormHook(login);
    EXPECT_EQ(login->parentWidget(), nullptr);
    EXPECT_EQ(login->windowType(), Qt::Window);
    EXPECT_TRUE(login->isWindow());
    login->show();
    EXPECT_TRUE(login->windowHandle() != nullptr && login->windowHandle()->transientParent() == nullptr);

    // A message box and a control stay as they were.
    QMessageBox box(&main);
    const Qt::WindowFlags boxFlags = box.windowFlags();
    modStyles::ApplyFormHook(&box);
    EXPECT_EQ(box.parentWidget(), &main);
    EXPECT_EQ(box.windowFlags(), boxFlags);
    auto* edit = new QLineEdit(&main);
    modStyles::ApplyFormHook(edit);
    EXPECT_EQ(edit->parentWidget(), &main);
    EXPECT_FALSE(edit->isWindow());

    modStyles::RemoveFormHook();
    EXPECT_FALSE(modStyles::HookInstalled());
    QDialog later(&main);
    modStyles::ApplyFormHook(&later);
    EXPECT_EQ(later.parentWidget(), &main);
    modStyles::ApplyFormHook(nullptr);
    delete login;
}

namespace {
// Closes the window as the window manager does when the user presses its close box:
// a spontaneous close event to the native window.
void UserCloses(QWidget& w) {
    QCloseEvent ev;
    QSpontaneKeyEvent::setSpontaneous(&ev);
    QApplication::sendEvent(w.windowHandle(), &ev);
}
}  // namespace

TEST(CloseButton, SwitchesOffAndOnWithItsResultCodes) {
    QDialog dlg;
    dlg.show();
    ASSERT_TRUE(dlg.isVisible());
    EXPECT_TRUE(modCloseBtn::CloseButtonEnabled(&dlg));
    EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, true), 0);  // never switched off: nothing to do

    EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, false), 0);
    EXPECT_TRUE(dlg.isVisible());  // switching the hint does not hide the window
    EXPECT_FALSE(dlg.windowFlags() & Qt::WindowCloseButtonHint);
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowTitleHint);
    EXPECT_FALSE(modCloseBtn::CloseButtonEnabled(&dlg));
    const Qt::WindowFlags off = dlg.windowFlags();
    EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, false), 0);  // second time: no change
    EXPECT_EQ(dlg.windowFlags(), off);

    UserCloses(dlg);
    EXPECT_TRUE(dlg.isVisible());
    QKeyEvent esc(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&dlg, &esc);
    EXPECT_TRUE(dlg.isVisible());

    EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, true), 0);
    EXPECT_TRUE(modCloseBtn::CloseButtonEnabled(&dlg));
    EXPECT_TRUE(dlg.windowFlags() & Qt::WindowCloseButtonHint || !(dlg.windowFlags() & Qt::CustomizeWindowHint));
    EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, true), 0);
    UserCloses(dlg);
    EXPECT_FALSE(dlg.isVisible());
}

TEST(CloseButton, TheProgramItselfStillClosesTheWindow) {
    QWidget w;
    w.show();
    EXPECT_EQ(modCloseBtn::EnableCloseButton(&w, false), 0);
    UserCloses(w);
    EXPECT_TRUE(w.isVisible());
    EXPECT_TRUE(w.close());
    EXPECT_FALSE(w.isVisible());

    // A modal dialog switched off while it runs keeps running, and ends by its own code.
    QDialog dlg;
    QPushButton ok("OK", &dlg);
    QObject::connect(&ok, &QPushButton::clicked, &dlg, &QDialog::accept);
    int steps = 0;
    QTimer::singleShot(0, &dlg, [&] {
        EXPECT_EQ(modCloseBtn::EnableCloseButton(&dlg, false), 0);
        EXPECT_TRUE(dlg.isVisible());
        UserCloses(dlg);
        ++steps;
        QTimer::singleShot(0, &dlg, [&] {
            EXPECT_TRUE(dlg.isVisible());
            ++steps;
            ok.click();
        });
    });
    EXPECT_EQ(dlg.exec(), QDialog::Accepted);
    EXPECT_EQ(steps, 2);
}

TEST(CloseButton, NoWindowGivesMinusOne) {
    EXPECT_EQ(modCloseBtn::EnableCloseButton(nullptr, false), -1);
    auto* gone = new QWidget;
    QWidget* dangling = gone;
    delete gone;
    EXPECT_EQ(modCloseBtn::EnableCloseButton(dangling, false), -1);
    EXPECT_FALSE(modCloseBtn::CloseButtonEnabled(nullptr));
    // A control has no close button of its own: nothing to do.
    QWidget parent;
    QLineEdit edit(&parent);
    EXPECT_EQ(modCloseBtn::EnableCloseButton(&edit, false), 0);
    EXPECT_EQ(edit.parentWidget(), &parent);
}
