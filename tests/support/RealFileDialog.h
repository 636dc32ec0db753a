#pragma once
// Runs code that opens the real Qt file dialog (message boxes keep the scripted answers
// installed), notes what the dialog shows and cancels it, or answers it with a path; or
// code whose message boxes are the real Qt ones (file dialogs keep theirs), noting each
// box and closing it.
#include <QApplication>
#include <QFileDialog>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <QTimer>
#include <functional>
#include <vector>

#include "platform/Dialogs.h"

namespace movanta::test {

struct SeenFileDialog {
    bool seen = false;
    QString title;
    QStringList nameFilters;
    QString directory;  // the folder it opened in
    QString fileName;   // the name it proposed, as its name box shows it
    QStringList questions;  // what the dialog itself asked (as to replace a file), each answered Yes
};

struct SeenMessageBox {
    QString title;
    QString text;
};

// Runs `open` with the real Qt service for message boxes (`realBoxes`) or for file
// dialogs, the other kind answered by the service installed before.
inline void WithRealDialogs(bool realBoxes, const std::function<void()>& open) {
    struct Mixed : platform::DialogService {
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
    both.boxes = realBoxes ? real : scripted;
    both.files = realBoxes ? scripted : real;
    platform::SetDialogService(&both);
    open();
    platform::SetDialogService(scripted == real ? nullptr : scripted);
}

// What a dialog shows when it is first seen.
inline SeenFileDialog NoteFileDialog(const QFileDialog& d) {
    SeenFileDialog seen;
    seen.seen = true;
    seen.title = d.windowTitle();
    seen.nameFilters = d.nameFilters();
    seen.directory = d.directory().absolutePath();
    if (auto* name = d.findChild<QLineEdit*>("fileNameEdit")) seen.fileName = name->text();
    return seen;
}

// With `choose`, the dialog is answered with that path instead of being cancelled.
inline SeenFileDialog CancelRealFileDialog(const std::function<void()>& open, const QString& choose = QString()) {
    SeenFileDialog seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            if (!seen.seen) seen = NoteFileDialog(*d);
            if (choose.isEmpty()) {
                d->reject();
            } else {
                d->selectFile(choose);
                // selectFile leaves the name box as it is while the box has the focus.
                if (auto* name = d->findChild<QLineEdit*>("fileNameEdit")) name->setText(choose);
                // A question the dialog asks in its accept runs in a loop of its own inside
                // this tick, where only another timer fires.
                QTimer questions;
                QObject::connect(&questions, &QTimer::timeout, [&] {
                    for (QWidget* q : QApplication::topLevelWidgets()) {
                        auto* box = qobject_cast<QMessageBox*>(q);
                        if (!box || !box->isVisible()) continue;
                        seen.questions << box->text();
                        if (QAbstractButton* yes = box->button(QMessageBox::Yes))
                            yes->click();
                        else
                            box->reject();
                    }
                });
                questions.start(10);
                static_cast<QDialog*>(d)->accept();  // QFileDialog keeps its override protected
            }
        }
    });
    poll.start(10);
    WithRealDialogs(false, open);
    return seen;
}

// Every real message box shown, in order; each is closed as Escape closes it.
inline std::vector<SeenMessageBox> CloseRealMessageBoxes(const std::function<void()>& open) {
    std::vector<SeenMessageBox> seen;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* box = qobject_cast<QMessageBox*>(w);
            if (!box || !box->isVisible()) continue;
            seen.push_back({box->windowTitle(), box->text()});
            box->reject();
        }
    });
    poll.start(10);
    WithRealDialogs(true, open);
    return seen;
}

// Runs code that opens the real Qt file dialog (message boxes keep the scripted answers)
// and chooses the entry `name` once the dialog's own list of the folder it opened in
// shows it. The list fills in the background; a dialog still open after a generous while
// is cancelled, `listed` telling whether it ever showed the entry.
struct ListedFileDialog {
    SeenFileDialog seen;
    bool listed = false;
};
inline ListedFileDialog ChooseListedInRealFileDialog(const std::function<void()>& open, const QString& name) {
    ListedFileDialog result;
    int polls = 0;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* w : QApplication::topLevelWidgets()) {
            auto* d = qobject_cast<QFileDialog*>(w);
            if (!d || !d->isVisible()) continue;
            if (!result.seen.seen) result.seen = NoteFileDialog(*d);
            auto* view = d->findChild<QListView*>("listView");
            QModelIndex entry;
            if (view && view->model()) {
                const QAbstractItemModel* model = view->model();
                const QModelIndex root = view->rootIndex();
                for (int r = 0; r < model->rowCount(root) && !entry.isValid(); ++r)
                    if (model->index(r, 0, root).data().toString() == name) entry = model->index(r, 0, root);
            }
            if (++polls > 3000) {
                d->reject();
            } else if (entry.isValid()) {
                // Clicked in the list, as a user picks it (the name box may hold the focus,
                // and then selectFile() leaves it empty).
                result.listed = true;
                view->selectionModel()->setCurrentIndex(entry, QItemSelectionModel::ClearAndSelect |
                                                                   QItemSelectionModel::Rows);
                static_cast<QDialog*>(d)->accept();  // QFileDialog keeps its override protected
            }
        }
    });
    poll.start(10);
    WithRealDialogs(false, open);
    return result;
}

}  // namespace movanta::test
