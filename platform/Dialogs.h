#pragma once
// Message boxes and file dialogs as the layers below the windows ask for them; the Qt
// dialogs (platform/QtDialogs.h) are installed by the programs, tests put scripted answers
// in their place. Without either, a message goes to standard error and is answered as a
// closed box is (the cancelling answer), a file dialog as cancelled.
// Texts are byte strings of the code page; a path in a message is joined in with
// QuotePath (platform/PathText.h). Paths (a request's folder and proposed name, the path
// a dialog gives back) are the file system's bytes.
#include <string>

namespace platform {

// Buttons, icons, default button and answers, with the values the windows use.
enum MsgBoxStyle : int {
    vbOKOnly = 0, vbOKCancel = 1, vbAbortRetryIgnore = 2, vbYesNoCancel = 3, vbYesNo = 4, vbRetryCancel = 5,
    vbCritical = 16, vbQuestion = 32, vbExclamation = 48, vbInformation = 64,
    vbDefaultButton1 = 0, vbDefaultButton2 = 256, vbDefaultButton3 = 512,
};
enum MsgBoxResult : int { vbOK = 1, vbCancel = 2, vbAbort = 3, vbRetry = 4, vbIgnore = 5, vbYes = 6, vbNo = 7 };

struct FileDialogRequest {
    std::string title;
    std::string filter;       // "Data files (*.dat)|*.dat|All files (*.*)|*.*"
    std::string initialDir;   // a folder path as the file system names it (UTF-8)
    std::string fileName;     // proposed name or whole path, as the file system names it
    bool save = false;
    // A save dialog asks before it gives back a file that exists ("... already exists. Do
    // you want to replace it?"); false where the dialog only takes a location and the file
    // chosen is then used as it is.
    bool askToReplace = true;
};

class DialogService {
public:
    virtual ~DialogService() = default;
    // prompt and title as given (an empty title already replaced by the application title).
    virtual int MessageBox(const std::string& prompt, int style, const std::string& title) = 0;
    // The chosen path as the file system names it, or the empty text when the user cancelled.
    virtual std::string FileDialog(const FileDialogRequest& request) = 0;
};

// Shows a message box; an empty title means the application title.
int MsgBox(const std::string& prompt, int style = vbOKOnly, const std::string& title = "");
std::string ShowFileDialog(const FileDialogRequest& request);

// Puts a service in front of the default one; nullptr restores the default.
void SetDialogService(DialogService* service);
// The default service (the programs' Qt dialogs); nullptr: none, as without a screen.
void SetDefaultDialogService(DialogService* service);
DialogService& Dialogs();

}  // namespace platform
