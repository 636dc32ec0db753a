#pragma once
// A shell that records what the windows ask it to open, and starts nothing. Installed
// for the lifetime of the object.
#include <string>
#include <vector>

#include "platform/Shell.h"

namespace movanta::test {

class RecordingShell : public platform::ShellService {
public:
    RecordingShell() { platform::SetShellService(this); }
    ~RecordingShell() override { platform::SetShellService(nullptr); }
    bool Open(const std::string& target) override {
        opened.push_back(target);
        return result;
    }
    bool Start(const std::string&, const std::vector<std::string>&, const std::string&) override { return false; }
    int StartAndWait(const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
    std::vector<std::string> opened;
    bool result = true;
};

}  // namespace movanta::test
