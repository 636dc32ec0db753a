#pragma once
// A main window that only keeps its members: what the download machines and the data
// file need of it (strDownloadedFileName) without a screen. Installed for its lifetime.
#include "runstate/MainState.h"

namespace movanta::test {

class NullMainWindow : public MainWindowPort {
public:
    NullMainWindow() { SetMainWindowPort(this); }
    ~NullMainWindow() override { SetMainWindowPort(nullptr); }
    void SetPollingEnabled(bool) override {}
    bool PollingEnabled() const override { return false; }
    void SetUploadEnabled(bool) override {}
    void SetInitializeEnabled(bool) override {}
    void SetCalibrationLinkVisible(bool) override {}
    void ShowDeviceStatus() override {}
    void SetDeviceStatusText(const std::string&) override {}
    void SetCurrentStep(const std::string&) override {}
    void SetFirmwareVersionText(const std::string&) override {}
    std::string UserNameText() const override { return ""; }
    std::string FirstNameText() const override { return ""; }
    std::string LastNameText() const override { return ""; }
    std::string DateOfBirthText() const override { return ""; }
    bool MaleSelected() const override { return false; }
    bool FemaleSelected() const override { return false; }
    std::string WeightText() const override { return ""; }
    std::string HeightText() const override { return ""; }
    int UnitIndex() const override { return 0; }
    std::string HipaaIDText() const override { return ""; }
    std::string SerialNumberText() const override { return ""; }
};

}  // namespace movanta::test
