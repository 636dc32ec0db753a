#pragma once
// Runs code that opens the real Qt file dialog (no scripted dialogs installed), notes what
// the dialog shows and cancels it.
#include <QApplication>
#include <QFileDialog>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "platform/Dialogs.h"

namespace movanta::test {

struct SeenFileDialog {
    bool seen = false;
    QString title;
    QStringList nameFilters;
};

inline SeenFileDialog CancelRealFileDialog(const std::function<void()>& open) {
    SeenFileDialog seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            if (!seen.seen) {
                seen.seen = true;
                seen.title = d->windowTitle();
                seen.nameFilters = d->nameFilters();
            }
            d->reject();
        }
    });
    poll.start(10);
    platform::DialogService* scripted = &platform::Dialogs();
    platform::SetDialogService(nullptr);
    open();
    platform::SetDialogService(scripted == &platform::Dialogs() ? nullptr : scripted);
    return seen;
}

}  // namespace movanta::test
