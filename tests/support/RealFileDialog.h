#pragma once
// Runs code that opens the real Qt file dialog (message boxes keep the scripted answers
// installed), notes what the dialog shows and cancels it, or answers it with a path.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QStringList>
#include <QTimer>
#include <functional>

#include "platform/Dialogs.h"

namespace movanta::test {

struct SeenFileDialog {
    bool seen = false;
    QString title;
    QStringList nameFilters;
    QString directory;  // the folder it opened in
    QString fileName;   // the name it proposed, as its name box shows it
};

// With `choose`, the dialog is answered with that path instead of being cancelled.
inline SeenFileDialog CancelRealFileDialog(const std::function<void()>& open, const QString& choose = QString()) {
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
                seen.directory = d->directory().absolutePath();
                if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) seen.fileName = name->text();
            }
            if (choose.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(choose);
                static_cast<QDialog*>(d)->accept();  // QFileDialog keeps its override protected
            }
        }
    });
    poll.start(10);
    // Only the file dialogs are the real ones: message boxes keep their scripted answers.
    struct FileDialogsOnly : platform::DialogService {
        platform::DialogService *boxes = nullptr, *files = nullptr;
        int MessageBox(const std::string& prompt, int style, const std::string& title) override {
            return boxes->MessageBox(prompt, style, title);
        }
        std::string FileDialog(const platform::FileDialogRequest& request) override {
            return files->FileDialog(request);
        }
    } both;
    platform::DialogService* scripted = &platform::Dialogs();
    platform::SetDialogService(nullptr);
    platform::DialogService* real = &platform::Dialogs();
    both.boxes = scripted;
    both.files = real;
    platform::SetDialogService(&both);
    open();
    platform::SetDialogService(scripted == real ? nullptr : scripted);
    return seen;
}

}  // namespace movanta::test
