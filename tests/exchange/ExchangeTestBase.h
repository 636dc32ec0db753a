/*
 * Scaffolding for the exchange tests. ExchangeTest's SetUp points the program folder at a
 * temporary directory and creates its files folder. It also resets the run-state globals and
 * installs a ScriptedMain as the main window port, and TearDown undoes each of these. ScriptedMain
 * answers every user field with a fixed value and stores what each setter receives. A test can
 * therefore call UploadPressed before an exchange and ExpectIdle after it. RecordingView keeps
 * every status line in order and holds the progress value within the current maximum.
 */
#pragma once
// What every exchange test starts from: a private program folder with its "files"
// folder, scripted message boxes, the run state at its start values and a scripted main
// window that records what the exchange gives back.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <filesystem>
#include <string>
#include <vector>

#include "device/DeviceState.h"
#include "exchange/ExchangeView.h"
#include "runstate/MainState.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "tests/support/ScriptedDialogs.h"
#include "tests/support/TempDir.h"

namespace movanta::test {

class ScriptedMain : public MainWindowPort {
public:
    void SetPollingEnabled(bool on) override { polling = on; }
    bool PollingEnabled() const override { return polling; }
    void SetUploadEnabled(bool on) override { uploadEnabled = on; }
    void SetInitializeEnabled(bool on) override { initializeEnabled = on; }
    void SetCalibrationLinkVisible(bool on) override { calibrationLink = on; }
    void ShowDeviceStatus() override { deviceStatusShown = true; }
    void SetDeviceStatusText(const std::string& text) override { deviceStatus = text; }
    void SetCurrentStep(const std::string& text) override { currentStep = text; }
    void SetFirmwareVersionText(const std::string& text) override { firmwareVersion = text; }
    // Fixed answers for the user fields; the serial number is the bare label with no number after
    // it.
    std::string UserNameText() const override { return "Doe, Jane"; }
    std::string FirstNameText() const override { return "Jane"; }
    std::string LastNameText() const override { return "Doe"; }
    std::string DateOfBirthText() const override { return "1/2/1980"; }
    bool MaleSelected() const override { return false; }
    bool FemaleSelected() const override { return true; }
    std::string WeightText() const override { return "150"; }
    std::string HeightText() const override { return "65"; }
    int UnitIndex() const override { return 0; }
    std::string HipaaIDText() const override { return ""; }
    std::string SerialNumberText() const override { return "Serial No. "; }

    // As the Upload action leaves the main window before the exchange starts.
    void UploadPressed() {
        bUploading = true;
        uploadEnabled = false;
        initializeEnabled = false;
        calibrationLink = false;
        deviceStatusShown = false;
        currentStep = "Current Step: Retrieving data from Device...";
        polling = false;
    }
    // Idle again: what every end of a download must give back.
    void ExpectIdle() const {
        EXPECT_FALSE(bUploading);
        EXPECT_TRUE(polling);
        EXPECT_TRUE(initializeEnabled);
        EXPECT_TRUE(deviceStatusShown);
        EXPECT_EQ(currentStep, "Current Step: Idle");
        // The calibration link is expected to be visible exactly when gCustomCalibration is set,
        // whatever UploadPressed left it at.
        EXPECT_EQ(calibrationLink, gCustomCalibration);
        EXPECT_FALSE(gDownloading);
    }

    // The start values match an idle window, so a test that never presses Upload still passes
    // ExpectIdle, apart from the calibration link and the globals.
    bool polling = true, uploadEnabled = true, initializeEnabled = true, calibrationLink = false,
         deviceStatusShown = true;
    std::string deviceStatus, currentStep, firmwareVersion;
};

// A view that records what a machine shows.
class RecordingView : public exchange::ExchangeView {
public:
    void SetStatus(const std::string& text) override { statuses.push_back(text); }
    void SetProgressMax(int32_t max) override { this->max = max; }
    int32_t ProgressMax() const override { return max; }
    // Clamped against the maximum in force at the call. With max 100, 150 becomes 100 and -3
    // becomes 0; a later SetProgressMax does not re-clamp it.
    void SetProgressValue(int32_t v) override { value = v > max ? max : (v < 0 ? 0 : v); }
    void ShowProcessing() override { statuses.push_back("Processing data..."); }
    std::vector<std::string> statuses;
    int32_t max = 100, value = 0;
};

class ExchangeTest : public ::testing::Test {
protected:
    void SetUp() override {
        platform::SetAppPathForTesting(folder.str(), "MovantaClient");
        std::filesystem::create_directories(folder.str() + "/files");
        ResetMainState();
        gDeviceType = 1;
        gDataMode = 0;
        gFirstStart = 0;
        gDownloading = false;
        gShowSendProgress = false;
        gComPort = 0;
        // Cleared so that a control or sink left by an earlier test is not used by this one.
        SetMainSerialControl(nullptr);
        SetSendProgressSink(nullptr);
        // main is a fixture member, so the pointer stays valid until TearDown clears it.
        SetMainWindowPort(&main);
    }
    void TearDown() override {
        SetMainWindowPort(nullptr);
        SetMainSerialControl(nullptr);
        SetSendProgressSink(nullptr);
        // Tests run no event loop, so objects queued with deleteLater are destroyed here, before
        // the next test starts.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        platform::Config::Reload();
        platform::SetAppPathForTesting("", "");
    }
    // The download's data file, in the files folder that SetUp creates.
    std::string DataFile() const { return folder.str() + "/files/temp.dat"; }
    bool DataFileExists() const { return std::filesystem::exists(DataFile()); }

    TempDir folder;
    ScriptedDialogs dialogs;
    ScriptedMain main;
};

}  // namespace movanta::test
