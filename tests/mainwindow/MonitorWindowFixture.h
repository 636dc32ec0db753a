#pragma once
// The main window started against the monitor simulator: the configuration points at the
// sysfs tree and dev root that a simulated monitor lays out in simRoot, and PlugIn
// attaches one there for the window's polling to find.
#include <memory>

#include "device/SerialControl.h"
#include "mainwindow/MainDeviceWork.h"
#include "tests/mainwindow/MainWindowFixture.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace movanta::test {

class MonitorWindowTest : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        platform::Config::SetForTesting("SysfsRoot", simRoot.str() + "/sys");
        platform::Config::SetForTesting("DevRoot", simRoot.str() + "/dev");
        BeforeStart();
        ASSERT_FALSE(Start()) << StartEnd();
    }
    // What a test puts in place before the window starts (the service's store).
    virtual void BeforeStart() {}
    void TearDown() override {
        window.reset();
        sim.reset();
        MainWindowTest::TearDown();
    }
    void PlugIn(movanta::sim::DeviceModel model, int ttyIndex = 0) {
        movanta::sim::SimOptions o;
        o.root = simRoot.str();
        o.ttyIndex = ttyIndex;
        sim = std::make_unique<movanta::sim::MonitorSimulator>(std::move(model), o);
    }
    std::string Status() { return window->lblRedGreenLight->text().toStdString(); }
    mainwindow::MainDeviceWork& Work() { return window->DeviceWork(); }
    // Nothing owns the device: the port is closed and the polling runs.
    bool GivenBack() { return !Work().comUART().PortOpen() && window->PollingEnabled() && !Work().PortBusy(); }

    TempDir simRoot;
    std::unique_ptr<movanta::sim::MonitorSimulator> sim;
};

}  // namespace movanta::test
