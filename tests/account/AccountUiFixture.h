#pragma once
// What every test of the account windows stands on: a temporary program folder, scripted
// message boxes and file dialogs, "end the program" caught, a secret store and a shell
// of the test's own, the modal windows worked by the test, and the run state reset.
#include <QDialog>
#include <functional>
#include <gtest/gtest.h>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "account/HipaaStore.h"
#include "account/LoginState.h"
#include "account/ModalWindow.h"
#include "account/frmAddHipaaNames.h"
#include "account/SecretStore.h"
#include "account/Session.h"
#include "account/SoapMessage.h"
#include "account/Users.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "platform/Shell.h"
#include "tests/support/EndCatcher.h"
#include "tests/support/RecordingShell.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace movanta::test {

// A secret store in memory; `available` false plays a desktop without one.
class MemorySecrets : public accountui::SecretStore {
public:
    MemorySecrets() { accountui::SetSecretStore(this); }
    ~MemorySecrets() override { accountui::SetSecretStore(nullptr); }
    Result Read(const std::string& key, std::string& value) override {
        if (failRead) throw std::runtime_error("secret store broken");
        if (!available) return Result::Unavailable;
        auto it = values.find(key);
        if (it == values.end()) return Result::NotFound;
        value = it->second;
        return Result::Ok;
    }
    Result Write(const std::string& key, const std::string& value) override {
        if (!available) return Result::Unavailable;
        values[key] = value;
        return Result::Ok;
    }
    Result Remove(const std::string& key) override {
        if (!available) return Result::Unavailable;
        return values.erase(key) ? Result::Ok : Result::NotFound;
    }
    bool available = true;
    bool failRead = false;
    std::map<std::string, std::string> values;
};

class AccountUiTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetAppPathForTesting(program.str(), "MovantaClient");
        platform::Config::Reload();
        for (const char* key : {"Last Account", "Last Password", "HIPAA Filename", "Encrypt Users"})
            platform::DeleteSetting(platform::AppTitle(), "App Settings", key);
        gHipaaTable.clear();
        gHipaaCount = 0;
        gHipaaFilename.clear();
        gEncryptUsers.clear();
        gUseHipaa = false;
        gAccountID = "57";
        gUserName.clear();
        gPassword.clear();
        gWebsite.clear();
        gUsersLoaded = 0;
        gUsers.reset();
        gSession.reset();
        gAccount.reset();
        gSubscriptionPlan.reset();
        accountui::UsePatientNamesWindow();
        // A modal window is handed to the test's script (by default: left as it is).
        accountui::SetModalRunner([this](QDialog& w) {
            modalShown.push_back(w.objectName().toStdString());
            if (onModal) return onModal(w);
            return 0;
        });
    }
    void TearDown() override {
        accountui::SetModalRunner({});
        platform::SetAppPathForTesting("", "");
        platform::Config::Reload();
    }

    std::string Setting(const std::string& key) {
        return platform::GetSetting(platform::AppTitle(), "App Settings", key, "<none>");
    }
    std::string Log() { return TempDir::read(program.fileStr("MovantaClient.log")); }

    TempDir program;
    ScriptedDialogs dialogs;
    EndCatcher end;
    MemorySecrets secrets;
    RecordingShell shell;
    std::vector<std::string> modalShown;
    std::function<int(QDialog&)> onModal;
};

}  // namespace movanta::test
