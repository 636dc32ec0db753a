#pragma once
// What every device test starts from: a private program folder (the log lands there),
// scripted message boxes, the shared run state at its start values, and the
// configuration and settings as the test leaves them restored.
#include <gtest/gtest.h>

#include <string>

#include "common/Log.h"
#include "device/DeviceState.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

class DeviceTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetAppPathForTesting(folder.str(), "MovantaClient");
        for (const char* key : {"Baud Rate", "Parity", "Data Bits", "Stop Bits", "HandShake", "COM Port"})
            platform::DeleteSetting(platform::AppTitle(), "COM Settings", key);
        gDeviceType = 0;
        gDataMode = 0;
        gFirstStart = 0;
        gDownloading = false;
        gShowSendProgress = false;
        gComPort = 0;
        gStatusReplyOK = true;
        gAbortFlag = 0;
        SetMainSerialControl(nullptr);
        SetSendProgressSink(nullptr);
    }
    void TearDown() override {
        platform::Config::Reload();
        platform::SetAppPathForTesting("", "");
        SetMainSerialControl(nullptr);
        SetSendProgressSink(nullptr);
    }
    std::string Log() const { return movanta::test::TempDir::read(modFunc::LogFilePath()); }
    std::string Setting(const char* key) {
        return platform::GetSetting(platform::AppTitle(), "COM Settings", key, "none");
    }
    void Save(const char* key, const std::string& value) {
        platform::SaveSetting(platform::AppTitle(), "COM Settings", key, value);
    }
    size_t Count(const std::string& text, const std::string& what) const {
        size_t n = 0;
        for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
        return n;
    }

    movanta::test::TempDir folder;
    movanta::test::ScriptedDialogs dialogs;
};
