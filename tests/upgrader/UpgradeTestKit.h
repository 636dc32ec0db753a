#pragma once
// Pieces the upgrade tests share: a view that records what the flow shows, a shell that
// records the programs started, and a guard under which even root obeys file modes.
#include <string>
#include <vector>

#include "platform/Shell.h"
#include "tools/release-host/ReleaseDatabase.h"
#include "tools/release-host/UpgradeHost.h"
#include "upgrader/Upgrader.h"

namespace movanta::test {

// The release host's pieces, as the tests name them.
using releasehost::ReleaseDatabase;
using releasehost::UpgradeHost;
using TestKeys = releasehost::HostKeys;

// A loopback port where nothing listens.
int DeadLoopbackPort();

class RecordingView : public upgrader::UpgraderView {
public:
    void SetUpdateVisible(bool v) override { updateVisible = v; }
    void SetCloseMovantaVisible(bool v) override { closeMovantaVisible = v; }
    void SetStepVisible(bool v) override { stepVisible = v; }
    void SetStepText(const std::string& t) override { stepText = t; steps.push_back(t); }
    void SetStepFont(double pt, int top) override { stepPoints = pt; stepTop = top; }
    void SetDownloadedVisible(bool v) override { downloadedVisible = v; }
    void SetDownloadedText(const std::string& t) override { downloadedText = t; downloadedTexts.push_back(t); }
    void SetProgressVisible(bool v) override { progressVisible = v; }
    void SetProgressValue(int p) override { progress.push_back(p); }
    void SetCloseVisible(bool v) override { closeVisible = v; }
    void SetCloseText(const std::string& t) override { closeText = t; }
    void Beep() override { ++beeps; }

    bool updateVisible = true, closeMovantaVisible = true, stepVisible = false, downloadedVisible = false;
    bool progressVisible = false, closeVisible = false;
    std::string stepText = "Current Step:", downloadedText, closeText = "Close";
    double stepPoints = 11.25;
    int stepTop = 120;
    int beeps = 0;
    std::vector<std::string> steps, downloadedTexts;
    std::vector<int> progress;
};

class RecordingShell : public platform::ShellService {
public:
    RecordingShell() { platform::SetShellService(this); }
    ~RecordingShell() override { platform::SetShellService(nullptr); }
    bool Open(const std::string&) override { return true; }
    bool Start(const std::string& program, const std::vector<std::string>& args, const std::string& dir) override {
        started.push_back({program, args, dir});
        return startSucceeds;
    }
    int StartAndWait(const std::string&, const std::vector<std::string>&, const std::string&) override { return -1; }
    struct Started {
        std::string program;
        std::vector<std::string> args;
        std::string dir;
    };
    std::vector<Started> started;
    bool startSucceeds = true;
};

// Drops the capabilities that let root ignore file modes, for the calling thread,
// while the object lives. Ok() is false when the folder stays writable all the same.
class ObeyFileModes {
public:
    ObeyFileModes();
    ~ObeyFileModes();
    ObeyFileModes(const ObeyFileModes&) = delete;
    ObeyFileModes& operator=(const ObeyFileModes&) = delete;
    // True when a file cannot be created in folder.
    static bool Unwritable(const std::string& folder);

private:
    bool dropped_ = false;
    unsigned savedEffective_[2] = {0, 0};
};

}  // namespace movanta::test
