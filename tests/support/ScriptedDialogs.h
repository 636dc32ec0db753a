#pragma once
// Message boxes and file dialogs answered from a script, recording what was shown.
// Installed for the lifetime of the object.
#include <deque>
#include <string>
#include <vector>

#include "platform/Dialogs.h"

namespace movanta::test {

class ScriptedDialogs : public platform::DialogService {
public:
    struct Shown {
        std::string prompt;
        int style;
        std::string title;
    };
    ScriptedDialogs() { platform::SetDialogService(this); }
    ~ScriptedDialogs() override { platform::SetDialogService(nullptr); }

    // Answers for the next message boxes, in order; without one: OK, Yes for Yes/No.
    void Answer(int result) { answers_.push_back(result); }
    // Paths for the next file dialogs, in order; without one: cancelled.
    void ChoosePath(const std::string& path) { paths_.push_back(path); }

    int MessageBox(const std::string& prompt, int style, const std::string& title) override {
        shown.push_back({prompt, style, title});
        if (!answers_.empty()) {
            int a = answers_.front();
            answers_.pop_front();
            return a;
        }
        int buttons = style & 0x7;
        return (buttons == platform::vbYesNo || buttons == platform::vbYesNoCancel) ? platform::vbYes : platform::vbOK;
    }
    std::string FileDialog(const platform::FileDialogRequest& r) override {
        fileRequests.push_back(r);
        if (paths_.empty()) return "";
        std::string p = paths_.front();
        paths_.pop_front();
        return p;
    }
    // The prompts shown so far.
    std::vector<std::string> Prompts() const {
        std::vector<std::string> p;
        for (auto& s : shown) p.push_back(s.prompt);
        return p;
    }

    std::vector<Shown> shown;
    std::vector<platform::FileDialogRequest> fileRequests;

private:
    std::deque<int> answers_;
    std::deque<std::string> paths_;
};

}  // namespace movanta::test
