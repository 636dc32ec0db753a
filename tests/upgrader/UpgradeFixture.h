#pragma once
// One installation to upgrade: a temporary install folder with the files of release
// 1.0.0, the client's settings pointing at it, the release database and the download
// host; Run() loads the upgrader and clicks its upgrade button.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>

#include "tests/support/EndCatcher.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"
#include "UpgradeTestKit.h"
#include "upgrader/Upgrader.h"

namespace movanta::test {

class UpgradeFixture : public ::testing::Test {
protected:
    static void SetUpTestSuite();
    void SetUp() override;
    void TearDown() override;

    upgrader::UpgraderConfig Config() const;
    // Loads the upgrader and runs the upgrade; true when the program ended.
    bool Run(upgrader::UpgraderView* view = nullptr);
    // The same without the picture of the install folder in before (a named pipe in the
    // folder would hold its reading up).
    bool RunAsFound(upgrader::UpgraderView* view = nullptr);
    // Clicks the close (or restart) button; true when the program ended.
    bool Close();

    // name -> mode and content of every entry of the folder (folders as "<dir>").
    static std::map<std::string, std::string> Snapshot(const std::string& folder);
    static void WriteFile(const std::string& path, const std::string& content, unsigned mode);
    static std::string Setting(const std::string& key);
    std::string Upgrades() const { return install + "/upgrades"; }
    // Serves a release file, puts it into the host's signed release list, and lists it in
    // the release database.
    void Publish(int releaseId, const std::string& name, const std::string& body);

    TempDir dir;
    std::string install;
    std::unique_ptr<ReleaseDatabase> db;
    std::unique_ptr<UpgradeHost> host;
    ScriptedDialogs dialogs;
    EndCatcher ends;
    RecordingShell shell;
    RecordingView view;
    std::unique_ptr<upgrader::Upgrader> up;
    upgrader::UpgraderConfig overrides;  // fields a test changes before Run()
    std::map<std::string, std::string> before;
};

}  // namespace movanta::test
