#include "platform/Dialogs.h"

#include <cstdio>

#include "platform/PathText.h"
#include "platform/ProgramFolder.h"

namespace platform {
namespace {

// Where no window can be shown (a program or library without the widget layer), a message
// still reaches someone: it goes to standard error and is answered as a closed box is.
class NoScreenDialogs : public DialogService {
public:
    int MessageBox(const std::string& prompt, int style, const std::string& title) override {
        std::fprintf(stderr, "%s: %s\n", MessageBytes(title).c_str(), MessageBytes(prompt).c_str());
        if ((style & 0x7) == vbYesNo) return vbNo;
        return (style & 0x7) == vbOKOnly ? vbOK : vbCancel;
    }
    std::string FileDialog(const FileDialogRequest&) override { return ""; }
};

NoScreenDialogs gNoScreen;
DialogService* gDefault = nullptr;
DialogService* gService = nullptr;
}  // namespace

void SetDialogService(DialogService* service) { gService = service; }
void SetDefaultDialogService(DialogService* service) { gDefault = service; }
DialogService& Dialogs() { return gService ? *gService : gDefault ? *gDefault : gNoScreen; }

int MsgBox(const std::string& prompt, int style, const std::string& title) {
    return Dialogs().MessageBox(prompt, style, title.empty() ? AppTitle() : title);
}

std::string ShowFileDialog(const FileDialogRequest& request) { return Dialogs().FileDialog(request); }

}  // namespace platform
