/*
 * Implements the program's DialogService with Qt. A message box takes a style word whose bits
 * select its icon, button set and default button, and it answers with the matching result code. A
 * file dialog takes a request with a pipe-separated filter and with paths kept as file-system
 * bytes. Titles and prompts pass through MessageToQt so quoted paths show their real letters, and
 * paths cross through PathToQt and PathFromQt. UseQtDialogs registers one static instance as the
 * default service.
 */
#include "platform/QtDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QMessageBox>
#include <QPushButton>
#include <QStringList>
#include <vector>

#include "platform/Cp1252.h"
#include "platform/Dialogs.h"
#include "platform/PathText.h"

namespace platform {
namespace {

// "Name (*.x)|*.x|..." becomes Qt's "Name (*.x);;...": Qt shows a filter's name as it is
// and takes the patterns from its last brackets, so a name that already ends in its
// patterns keeps them once instead of repeating them.
QStringList QtNameFilters(const std::string& filter) {
    // Example: "Text (*.txt)|*.txt|All|*.*;*.x" gives "Text (*.txt)" and "All (*.* *.x)"; a
    // trailing name with no pattern part is dropped by the loop's bound.
    const QStringList parts = FromCp1252(filter).split('|');
    QStringList filters;
    for (int i = 0; i + 1 < parts.size(); i += 2) {
        const QString patterns = QString(parts[i + 1]).replace(';', ' ').simplified();
        QString name = parts[i].trimmed();
        // Both the patterns as given and their blank-separated form are tried, so "All (*.*;*.x)"
        // and "All (*.* *.x)" each lose their brackets before they are added back once.
        for (const QString& shown : {"(" + parts[i + 1].trimmed() + ")", "(" + patterns + ")"}) {
            if (name.endsWith(shown)) {
                name.chop(shown.size());
                name = name.trimmed();
                break;
            }
        }
        filters << (name.isEmpty() ? "" : name + " ") + "(" + patterns + ")";
    }
    return filters;
}

class QtDialogs : public DialogService {
public:
    int MessageBox(const std::string& prompt, int style, const std::string& title) override {
        QMessageBox box;
        box.setWindowTitle(MessageToQt(title));
        box.setText(MessageToQt(prompt));
        // Plain text, so a name or path holding < or & is not read as markup.
        box.setTextFormat(Qt::PlainText);
        switch (style & 0x70) {
            case vbCritical: box.setIcon(QMessageBox::Critical); break;
            case vbQuestion: box.setIcon(QMessageBox::Question); break;
            case vbExclamation: box.setIcon(QMessageBox::Warning); break;
            case vbInformation: box.setIcon(QMessageBox::Information); break;
            default: box.setIcon(QMessageBox::NoIcon); break;
        }
        std::vector<std::pair<QMessageBox::StandardButton, int>> buttons;
        switch (style & 0x7) {
            case vbOKCancel: buttons = {{QMessageBox::Ok, vbOK}, {QMessageBox::Cancel, vbCancel}}; break;
            case vbAbortRetryIgnore:
                buttons = {{QMessageBox::Abort, vbAbort}, {QMessageBox::Retry, vbRetry}, {QMessageBox::Ignore, vbIgnore}};
                break;
            case vbYesNoCancel:
                buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}, {QMessageBox::Cancel, vbCancel}};
                break;
            case vbYesNo: buttons = {{QMessageBox::Yes, vbYes}, {QMessageBox::No, vbNo}}; break;
            case vbRetryCancel: buttons = {{QMessageBox::Retry, vbRetry}, {QMessageBox::Cancel, vbCancel}}; break;
            default: buttons = {{QMessageBox::Ok, vbOK}}; break;
        }
        for (auto& b : buttons) box.addButton(b.first);
        // Bits 8 and 9 pick the default by position: in a yes/no/cancel box a 1 there makes No the
        // default; an index past the set leaves Qt's own choice.
        size_t def = static_cast<size_t>((style >> 8) & 0x3);
        if (def < buttons.size()) box.setDefaultButton(buttons[def].first);
        auto clicked = static_cast<QMessageBox::StandardButton>(box.exec());
        // exec returns the standard button pressed, which is matched back to its result code.
        for (auto& b : buttons)
            if (b.first == clicked) return b.second;
        // Closed with Escape or the close box: the cancelling answer.
        if ((style & 0x7) == vbYesNo) return vbNo;
        // Every other box with several buttons answers vbCancel; a lone OK box answers vbOK.
        return buttons.size() > 1 ? vbCancel : vbOK;
    }

    std::string FileDialog(const FileDialogRequest& r) override {
        QStringList filters = QtNameFilters(r.filter);
        QString dir = PathToQt(r.initialDir);
        if (!r.fileName.empty()) {
            // A proposed name that is a whole path starts the dialog in its own folder.
            const QString name = PathToQt(r.fileName);
            // With no initial folder, or with an absolute proposed name, the name alone is the
            // start; otherwise it is joined under the folder, so "/data" and "run.csv" give
            // "/data/run.csv".
            dir = dir.isEmpty() || QDir::isAbsolutePath(name) ? name : dir + "/" + name;
        }
        const QString title = MessageToQt(r.title);
        // When no confirmation is wanted, the save dialog takes an existing file without asking;
        // the open dialog takes no options.
        const QFileDialog::Options options = r.askToReplace ? QFileDialog::Options() : QFileDialog::DontConfirmOverwrite;
        QString path = r.save ? QFileDialog::getSaveFileName(nullptr, title, dir, filters.join(";;"), nullptr, options)
                              : QFileDialog::getOpenFileName(nullptr, title, dir, filters.join(";;"));
        // A cancelled dialog gives an empty QString, hence an empty path.
        return PathFromQt(path);
    }
};

// Lives for the whole run, so the pointer handed to SetDefaultDialogService stays valid.
QtDialogs gQtDialogs;
}  // namespace

void UseQtDialogs() { SetDefaultDialogService(&gQtDialogs); }

}  // namespace platform
