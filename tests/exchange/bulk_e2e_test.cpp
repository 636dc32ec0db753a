// The bulk downloads end to end over a real pseudo-terminal: the client's serial layer,
// the simulated monitor with recordings of several blocks, the data file compared with
// its golden file and read back by the one reader; and a matrix of faults at each step,
// each ending in its failure end with nothing written. The line keeps its real pace; the
// machine's clock moves only by jumps, made while nothing is on its way between the two
// ends, so that the protocol's waits (20 s of silence, 2 s for a reply) pass quickly and
// no reply still in transit is judged.
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

#include "common/HexCodec.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/BulkDownload.h"
#include "platform/Locale.h"
#include "platform/Time.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/NullMainWindow.h"
#include "tests/exchange/PtyHarness.h"
#include "tools/monitor-sim/BulkDownloadHandler.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

using exchange::BulkDownload;
using exchange::BulkEnd;
using namespace movanta::sim;

namespace {

// The machine's clock: it moves only by the jumps the test makes (and the pauses the machine
// asks for), never with real time; the local time stands still at one moment.
class JumpClock : public movanta::test::LineClock {
public:
    void Jump(uint32_t ms) { Skip(ms); }
    void Yield() override {}
    QDateTime Now() override { return QDateTime(QDate(2026, 12, 14), QTime(13, 5, 9)); }
};

// A family's sample monitor on current firmware, with three recordings of 40 epochs.
DeviceModel BulkModel(int type) {
    DeviceModel m = SampleModel(type);
    m.status.release[0] = type == 2 ? 5 : 3;
    static const uint16_t kModes[] = {0, 0x0018, 0x4018, 0x0010, 0x0C58};
    m.status.modeWord = kModes[type];
    MakeRecording(m, 3, 40, type == 2 ? 100000 : 3600);  // type 2: a first start beyond 16 bits
    return m;
}

// A fault at one step of the download: which reply to "43" it spoils (0 the data, 1 to 3
// the hand-shake's replies) and how many (-1: every retry too).
struct FaultStep {
    const char* name;
    int skip;
    int replies;
};

class BulkEndToEndTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
        gShortDateFormat = "M/d/yyyy";
    }
    void TearDown() override {
        SetMainSerialControl(nullptr);
        gShortDateFormat.clear();
        platform::ResetLocale();
        DeviceTest::TearDown();
    }

    struct Run {
        exchange::StepOutcome outcome;
        BulkEnd end = BulkEnd::None;
        std::vector<std::string> workoutStarts;
        int32_t firstStart = 0;
        bool portOpen = false;
    };

    // Lends the machine a link opened on the simulated monitor, as the main window does,
    // with the status record of the same monitor, and ticks it until it ends.
    Run Download(MonitorSimulator& sim, const DeviceModel& model) {
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
        gDeviceType = model.type;
        clsReportStatus status;
        EXPECT_TRUE(status.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model))));
        movanta::test::CountingTty control;
        control.Watch(sim);
        SetMainSerialControl(&control);
        UARTComm link;
        link.SetComControl(&control);
        link.SetPort(sim.ComPort());
        EXPECT_TRUE(link.OpenPort());
        const exchange::BulkFamily* family = exchange::BulkFamilyFor(gDeviceType, status.ReleaseNumber);
        EXPECT_NE(family, nullptr);
        JumpClock clock;
        BulkDownload machine(family ? *family : exchange::kWexaFamily, link, status);
        Run run;
        using Steady = std::chrono::steady_clock;
        const auto give = Steady::now() + std::chrono::seconds(120);
        while ((run.outcome = machine.Tick()).running() && Steady::now() < give) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            // Only while the monitor awaits the client with everything it wrote read (a
            // pulled cable once the client has seen its port close).
            if (movanta::test::LineQuiet(sim, control)) clock.Jump(500);
        }
        run.end = machine.End();
        run.workoutStarts = machine.WorkoutStartTimes();
        run.firstStart = machine.FirstStart();
        run.portOpen = control.PortOpen();
        SetMainSerialControl(nullptr);
        return run;
    }
    std::string DataFilePath() const { return folder.str() + "/files/temp.dat"; }
    // Every fault at each of the steps, on a fresh monitor each.
    void FaultMatrix(int type, std::initializer_list<FaultStep> steps);

    movanta::test::NullMainWindow main;
};

TEST_F(BulkEndToEndTest, EachFamilyDownloadsIntoItsGoldenDataFile) {
    for (int type = 1; type <= 4; ++type) {
        SCOPED_TRACE(type);
        DeviceModel model = BulkModel(type);
        SimOptions options;
        options.pacing.chunkBytes = 200;  // now and then a pause in the stream
        options.pacing.chunkDelayMs = 3;
        MonitorSimulator sim(model, options);
        std::filesystem::remove(DataFilePath());
        Run run = Download(sim, model);
        ASSERT_EQ(run.outcome.state, exchange::StepState::Succeeded) << run.outcome.message;
        EXPECT_EQ(main.strDownloadedFileName, DataFilePath());
        EXPECT_FALSE(gDownloading);
        EXPECT_EQ(sim.Overruns(), 0u);
        const std::string written = movanta::test::TempDir::read(DataFilePath());

        const std::string golden =
            std::string(MOVANTA_EXCHANGE_GOLDEN) + "/bulk-type" + std::to_string(type) + ".dat";
        if (std::getenv("MOVANTA_UPDATE_GOLDEN")) std::ofstream(golden, std::ios::binary) << written;
        EXPECT_EQ(written, movanta::test::TempDir::read(golden)) << golden;

        // Read back by the one reader, every record equals what the device recorded.
        auto lines = SplitDataFileLines(written);
        DataFileHeader header = ReadDataFileHeader(lines);
        auto records = ReadDataFileRecords(lines, header, type);
        auto recorded = RecordingValues(model);
        ASSERT_EQ(records.size(), recorded.size());
        for (size_t e = 0; e < records.size(); ++e) {
            recorded[e][0] &= 0x7FFF;  // the reader takes the mark off the activity count
            ASSERT_EQ(records[e], recorded[e]) << "epoch " << e;
        }
        if (type == 2) {
            EXPECT_EQ(header.firstStart, static_cast<int32_t>(model.blocks[0].start));
            EXPECT_EQ(run.firstStart, static_cast<int32_t>(model.blocks[0].start));
            ASSERT_EQ(run.workoutStarts.size(), model.workouts.size());
            EXPECT_EQ(modFunc::HexToLong(run.workoutStarts[1]), static_cast<int32_t>(model.workouts[1].start));
        }
    }
}

TEST_F(BulkEndToEndTest, AShortReadIsTriedAgainAndThenCompletes) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        DeviceModel model = BulkModel(type);
        MonitorSimulator sim(model);
        sim.InjectFault({FaultKind::ShortReply, 100, 1, 0x43});
        Run run = Download(sim, model);
        ASSERT_EQ(run.outcome.state, exchange::StepState::Succeeded) << run.outcome.message;
        EXPECT_EQ(sim.Commands(), (std::vector<uint8_t>{0x43, 0x43}));
        EXPECT_TRUE(dialogs.shown.empty());
        EXPECT_EQ(SplitDataFileLines(movanta::test::TempDir::read(DataFilePath())).size(),
                  (type == 2 ? 11u : 10u) + 120u);
    }
}

void BulkEndToEndTest::FaultMatrix(int type, std::initializer_list<FaultStep> steps) {
    struct FaultCase {
        const char* name;
        FaultKind kind;
    };
    const FaultCase faults[] = {
        {"pulled cable", FaultKind::HangUp},
        {"silence", FaultKind::Silence},
        {"garbage", FaultKind::Garbage},
        {"short reply", FaultKind::ShortReply},
        {"one wrong byte", FaultKind::FlipByte},
    };
    // Types 1, 3, 4 carry no check of their data: their garbage is a garbled stream that
    // ends early, a short read, and one wrong byte in it cannot be told.
    for (const FaultStep& step : steps) {
        for (const auto& f : faults) {
            if (f.kind == FaultKind::FlipByte && type != 2) continue;
            SCOPED_TRACE(std::string("type ") + std::to_string(type) + ", " + step.name + ", " + f.name);
            DeviceModel model = BulkModel(type);
            MonitorSimulator sim(model);
            Fault fault{f.kind, 0, step.replies, 0x43, step.skip};
            const size_t half = model.recording.size() / 2;
            switch (f.kind) {  // bytes kept, or sent before the line drops; 0 for the 1-byte reply 3
                case FaultKind::HangUp: fault.bytes = step.skip == 0 ? 300 : step.skip < 3 ? 3 : 0; break;
                case FaultKind::ShortReply: fault.bytes = step.skip == 0 ? half : step.skip < 3 ? 5 : 0; break;
                case FaultKind::Garbage: fault.bytes = step.skip == 0 && type != 2 ? half : 0; break;
                // In the data, a list reply's first start (its tail left as it was), reply 3's one byte.
                case FaultKind::FlipByte: fault.bytes = step.skip < 3 ? 4 : 0; break;
                default: break;
            }
            sim.InjectFault(fault);
            BulkEnd expected = BulkEnd::Refused;
            if (f.kind == FaultKind::HangUp) expected = BulkEnd::LineLost;
            else if (step.skip == 0 && (type != 2 || (f.kind != FaultKind::Garbage && f.kind != FaultKind::FlipByte)))
                expected = BulkEnd::GaveUp;
            dialogs.shown.clear();
            if (expected == BulkEnd::GaveUp) dialogs.Answer(platform::vbNo);
            Run run = Download(sim, model);
            EXPECT_EQ(run.outcome.state, exchange::StepState::Failed);
            EXPECT_EQ(run.end, expected) << run.outcome.message;
            EXPECT_FALSE(std::filesystem::exists(DataFilePath()));
            EXPECT_FALSE(gDownloading);
            EXPECT_FALSE(run.portOpen);
            if (expected == BulkEnd::GaveUp) {
                ASSERT_EQ(dialogs.shown.size(), 1u);
                EXPECT_EQ(dialogs.shown[0].prompt, BulkDownload::kAttemptsQuestion);
            } else if (expected == BulkEnd::Refused) {
                EXPECT_EQ(run.outcome.message, BulkDownload::kProcessingError);
            } else {
                EXPECT_EQ(run.outcome.message, BulkDownload::kLineLost);
            }
        }
    }
}

TEST_F(BulkEndToEndTest, FaultsInTheDataOfTypes1And4EndCleanlyWithNothingWritten) {
    for (int type : {1, 4}) FaultMatrix(type, {{"data", 0, -1}});
}

TEST_F(BulkEndToEndTest, FaultsInTheDataOfType2EndCleanlyWithNothingWritten) {
    FaultMatrix(2, {{"data", 0, -1}});
}

TEST_F(BulkEndToEndTest, FaultsAtEachStepOfTheHandShakeEndCleanlyWithNothingWritten) {
    FaultMatrix(2, {{"reply 1", 1, 1}, {"reply 2", 2, 1}, {"reply 3", 3, 1}});
}

}  // namespace
