// The main window's device machines end to end over a real pseudo-terminal, against the
// monitor simulator: the "67" record, the calibration read, the window's write and the
// standard write; a silent monitor ends each with the port closed.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "mainwindow/CalibrationMachines.h"
#include "mainwindow/DeviceUserRecord.h"
#include "runstate/MainState.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/PtyHarness.h"
#include "tests/support/ManualClock.h"
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace movanta::sim;
using namespace mainwindow;
using exchange::StepState;

namespace {

// The manual clock, its reads counted for the line's quiet (each a turn of the machine).
class LineManualClock : public movanta::test::ManualClock {
public:
    // Counts the read before moving the clock, so the line's quiet check sees every turn of the
    // machine.
    uint32_t Tick() override {
        ++movanta::test::ClockReads();
        return ManualClock::Tick();
    }
};

// Fixture linking a UARTComm to the monitor simulator's pseudo-terminal through a counting tty
// that watches the simulator.
class DevicePtyTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        ResetMainState();
        // Both roots point into the simulator's own tree, so the port is looked up and opened
        // there and never on the host.
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
        comUART.Watch(sim);
        SetMainSerialControl(&comUART);
        link = std::make_unique<UARTComm>();
        link->SetComControl(&comUART);
        link->SetPort(sim.ComPort());
        // Stops the test if the port settings fail, so no machine runs over a link that is not set
        // up.
        ASSERT_TRUE(link->SetPortSettings());
    }
    void TearDown() override {
        // Releases the link first, while the tty it was given still exists.
        link.reset();
        DeviceTest::TearDown();
    }
    // Ticks every few real milliseconds until the machine ends; with a manual clock the
    // machine's own time moves 10 ms a tick while nothing is on its way between the two
    // ends, so time-outs pass without real waiting and never over a reply in transit.
    exchange::StepOutcome Run(exchange::StepMachine& m, movanta::test::ManualClock* clock = nullptr) {
        // The 20 s real-time cap returns the last outcome, still running, for a machine that never
        // ends.
        auto end = std::chrono::steady_clock::now() + std::chrono::seconds(20);
        exchange::StepOutcome out;
        while (std::chrono::steady_clock::now() < end) {
            out = m.Tick();
            if (!out.running()) return out;
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // The clock moves only while nothing is in transit, so a time-out cannot fire over a
            // reply that is on its way.
            if (clock && movanta::test::LineQuiet(sim, comUART)) clock->Advance(10);
        }
        return out;
    }

    MonitorSimulator sim{SimOptions{}};
    movanta::test::CountingTty comUART;
    std::unique_ptr<UARTComm> link;
};

// A user record in hex; the first test checks which status fields the simulator takes from it.
const char* const kRecord =
    "446F652C204A616E65" "2020202020202020202020202020202020202020202020" "0200" "35353531323334353637"
    "009A46030707B7";

}  // namespace

TEST_F(DevicePtyTest, TheUserRecordReachesTheMonitor) {
    UserDataExchange m(*link, kRecord);
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    // The exchange closes the port when it ends.
    EXPECT_FALSE(comUART.PortOpen());
    DeviceModel model = sim.Snapshot();
    EXPECT_EQ(model.values[kUserRecordKey], kRecord);
    EXPECT_EQ(model.status.subjectName.substr(0, 9), "Doe, Jane");
    EXPECT_EQ(model.status.subjectMass, 154);
    EXPECT_EQ(model.status.stride, 70);
    EXPECT_EQ(model.status.birthYear, 1975);
}

TEST_F(DevicePtyTest, CalibrationReadWriteAndEraseThenNoMoreData) {
    sim.Update([](DeviceModel& m) {
        // Calibration data with both segments; the read below checks walk steps 2112, run start
        // offset 0x800 and run steps 1700.
        SetCalibrationData(m, 0x0003, std::string("0000001E" "04B0" "0840" "00000800" "0258" "06A4") + std::string(32, '0'));
    });
    CalibrationReadMachine read(*link);
    EXPECT_EQ(Run(read).state, StepState::Succeeded);
    ASSERT_EQ(read.End(), CalibrationReadEnd::Segments);
    EXPECT_EQ(gWalkSegment.Steps, 2112);
    EXPECT_EQ(gRunSegment.StartOffset, 0x800);
    EXPECT_EQ(gRunSegment.Steps, 1700);
    EXPECT_TRUE(comUART.PortOpen());  // handed to the calibration window

    CalibrationValueWriteMachine write(*link);
    write.Begin(*calibration::CalibrationValueRecord({0.0044, 0.009, -0.7, 0, 0}));
    EXPECT_EQ(Run(write).state, StepState::Succeeded);
    EXPECT_FALSE(comUART.PortOpen());
    // The values the write stored on the simulated monitor.
    EXPECT_EQ(sim.Snapshot().values[kCalibrationValuesKey], "0000002C0000005AFFFFFD440000000000000000");

    CalibrationReadMachine again(*link);
    // After the write the monitor holds no calibration data, so a second read ends with NoData and
    // closes the port itself.
    Run(again);
    EXPECT_EQ(again.End(), CalibrationReadEnd::NoData);
    EXPECT_FALSE(comUART.PortOpen());
}

TEST_F(DevicePtyTest, TheStandardWrite) {
    gCustomCalibration = true;
    int recorded = 0;
    // The callback counts how often the standard set is recorded.
    StandardCalibrationWriteMachine m(*link, [&](const calibration::CalibrationValues&) { ++recorded; });
    EXPECT_EQ(Run(m).state, StepState::Succeeded);
    EXPECT_EQ(m.End(), StandardWriteEnd::Written);
    EXPECT_EQ(sim.Snapshot().values[kCalibrationValuesKey], "0000002A0000005AFFFFFCE00000000000000000");
    EXPECT_FALSE(gCustomCalibration);
    EXPECT_EQ(recorded, 1);
    EXPECT_FALSE(comUART.PortOpen());
}

TEST_F(DevicePtyTest, ASilentMonitorEndsEveryMachineWithThePortClosed) {
    LineManualClock clock;
    Fault silence;
    silence.kind = FaultKind::Silence;
    // -1 keeps the monitor silent for every reply, so every machine below meets the same fault.
    silence.replies = -1;
    sim.InjectFault(silence);
    sim.Update([](DeviceModel& m) { SetCalibrationData(m, 0x0001, std::string(64, '1')); });

    UserDataExchange user(*link, kRecord);
    EXPECT_EQ(Run(user, &clock).state, StepState::Failed);
    EXPECT_FALSE(comUART.PortOpen());
    CalibrationReadMachine read(*link);
    Run(read, &clock);
    EXPECT_EQ(read.End(), CalibrationReadEnd::NoAnswer);
    EXPECT_FALSE(comUART.PortOpen());
    StandardCalibrationWriteMachine standard(*link, nullptr);
    EXPECT_EQ(Run(standard, &clock).state, StepState::Failed);
    EXPECT_FALSE(comUART.PortOpen());
}

TEST_F(DevicePtyTest, APulledCableEndsTheReadWithThePortClosed) {
    LineManualClock clock;
    sim.Update([](DeviceModel& m) { SetCalibrationData(m, 0x0001, std::string(64, '1')); });
    Fault hangUp;
    hangUp.kind = FaultKind::HangUp;
    // The simulator hangs up when it receives command 0x92, partway through the read.
    hangUp.command = 0x92;
    sim.InjectFault(hangUp);
    CalibrationReadMachine read(*link);
    exchange::StepOutcome out = Run(read, &clock);
    EXPECT_EQ(out.state, StepState::Failed);
    EXPECT_FALSE(comUART.PortOpen());
}
