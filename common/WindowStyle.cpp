#include "common/WindowStyle.h"

#include <QApplication>
#include <QCloseEvent>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QFontDialog>
#include <QInputDialog>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPointer>
#include <QProgressDialog>
#include <QWidget>
#include <QWindow>

namespace modStyles {
namespace {
bool gHookInstalled = false;

// The system's own dialogs (message boxes, file, colour, font, input and progress
// dialogs) are not the program's windows: they keep their owner.
bool IsStandardDialog(const QWidget* w) {
    return qobject_cast<const QMessageBox*>(w) || qobject_cast<const QFileDialog*>(w) ||
           qobject_cast<const QColorDialog*>(w) || qobject_cast<const QFontDialog*>(w) ||
           qobject_cast<const QInputDialog*>(w) || qobject_cast<const QProgressDialog*>(w);
}
}  // namespace

void InstallFormHook() { gHookInstalled = true; }
void RemoveFormHook() { gHookInstalled = false; }
bool HookInstalled() { return gHookInstalled; }

void ApplyFormHook(QWidget* window) {
    if (!gHookInstalled || window == nullptr) return;
    // Controls (widgets inside a window) and the standard dialogs stay as they are.
    if (!window->isWindow() || IsStandardDialog(window)) return;
    // A window without an owner is a top-level window of its own, and the desktop gives
    // such windows their own taskbar entry. A tool window never gets one: it becomes an
    // ordinary window, keeping its other hints.
    Qt::WindowFlags flags = window->windowFlags();
    flags &= ~Qt::WindowType_Mask;
    flags |= Qt::Window;
    if (window->parentWidget() == nullptr && window->windowFlags() == flags) return;
    const bool wasVisible = window->isVisible();
    window->setParent(nullptr, flags);
    if (wasVisible) window->show();
}
}  // namespace modStyles

namespace modCloseBtn {
namespace {

// Lives as a child of a window whose close button is off: refuses the close requests
// that come from the user (the window manager's close, Alt+F4, Escape in a dialog),
// while the program's own close() calls still close the window.
class CloseGuard : public QObject {
public:
    CloseGuard(QWidget* window, Qt::WindowFlags original) : QObject(window), original_(original) {
        setObjectName(QStringLiteral("movantaCloseGuard"));
        window->installEventFilter(this);
    }
    Qt::WindowFlags original() const { return original_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Close && event->spontaneous()) {
            event->ignore();
            return true;
        }
        if (event->type() == QEvent::KeyPress && qobject_cast<QDialog*>(watched)) {
            auto* key = static_cast<QKeyEvent*>(event);
            if (key->key() == Qt::Key_Escape && key->modifiers() == Qt::NoModifier) return true;
        }
        return false;
    }

private:
    Qt::WindowFlags original_;
};

CloseGuard* GuardOf(const QWidget* w) {
    return w->findChild<CloseGuard*>(QStringLiteral("movantaCloseGuard"), Qt::FindDirectChildrenOnly);
}

// Changes the hints without hiding the window: setWindowFlags() would hide a shown
// window, which ends a modal dialog's exec().
void ApplyFlags(QWidget* w, Qt::WindowFlags flags) {
    if (QWindow* handle = w->windowHandle()) {
        w->overrideWindowFlags(flags);
        handle->setFlags(flags);
    } else {
        w->setWindowFlags(flags);
    }
}

// Only pointers to widgets that still exist are touched.
bool IsLiveWidget(const QWidget* w) {
    if (w == nullptr || QApplication::instance() == nullptr) return false;
    for (const QWidget* live : QApplication::allWidgets())
        if (live == w) return true;
    return false;
}

}  // namespace

int EnableCloseButton(QWidget* window, bool enable) {
    if (!IsLiveWidget(window)) return -1;
    // A control has no close button of its own.
    if (!window->isWindow()) return 0;
    CloseGuard* guard = GuardOf(window);
    if (enable) {
        if (guard == nullptr) return 0;  // never switched off
        const Qt::WindowFlags original = guard->original();
        window->removeEventFilter(guard);
        delete guard;
        ApplyFlags(window, original);
        return 0;
    }
    if (guard != nullptr) return 0;  // already off
    const Qt::WindowFlags original = window->windowFlags();
    new CloseGuard(window, original);
    // With CustomizeWindowHint the window shows exactly the hints it names: its title,
    // system menu and the buttons it had, but no close button.
    Qt::WindowFlags flags = original | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowSystemMenuHint;
    if (!(original & Qt::CustomizeWindowHint)) {
        // The default decoration of an ordinary window includes minimize and maximize;
        // a dialog's includes neither.
        const auto type = Qt::WindowType(int(original & Qt::WindowType_Mask));
        if (type == Qt::Window) flags |= Qt::WindowMinMaxButtonsHint;
    }
    flags &= ~Qt::WindowCloseButtonHint;
    ApplyFlags(window, flags);
    return 0;
}

bool CloseButtonEnabled(const QWidget* window) {
    if (!IsLiveWidget(window)) return false;
    if (!window->isWindow()) return false;
    return GuardOf(window) == nullptr && (window->windowFlags() & Qt::WindowCloseButtonHint ||
                                          !(window->windowFlags() & Qt::CustomizeWindowHint));
}

}  // namespace modCloseBtn
