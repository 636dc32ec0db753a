// The legacy download end to end over a real pseudo-terminal: the exchange window driven
// as the main window drives it, the client's own serial layer, and the simulated
// monitor. The clock is real time plus the time skipped while the line is idle (the
// simulator has answered everything the client sent and waits for it), so the waits of
// the protocol (1.5 s, 2 s, 10 s of silence) cost no real seconds.
#include <gtest/gtest.h>

#include <QElapsedTimer>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "common/HexCodec.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/LegacyBlocks.h"
#include "exchange/frmDeviceCommunication.h"
#include "platform/Locale.h"
#include "platform/Time.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/PtyHarness.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"

using namespace movanta::sim;
using movanta::test::CountingTty;
using movanta::test::IdleSkippingClock;

namespace {

struct Expected {
    std::string bytes;  // the data part as the writer joins it (gaps zero-filled)
};

class LegacyPtyTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    }
    void TearDown() override {
        platform::ResetLocale();
        ExchangeTest::TearDown();
    }

    // A monitor of the family with two recordings (and, for family 2, two workouts).
    std::unique_ptr<MonitorSimulator> Monitor(int type, Expected& expected) {
        DeviceModel model = SampleModel(type);
        gDeviceType = type;
        clsReportStatus probe;
        probe.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model)));
        const int b = exchange::LegacyBytesPerEpoch(type, *probe.ModeWord);
        auto epochs = [&](int count, int seed) {
            std::string s;
            for (int e = 0; e < count * b; ++e) s += static_cast<char>((e * 5 + seed) % 0x7F);
            return s;
        };
        std::vector<LegacyRecording> recs = {{3600, 3600 + 60 * 30, epochs(30, 1)}, {9000, 9000 + 60 * 20, epochs(20, 2)}};
        SetLegacyRecordings(model, 3600, recs, {{3700, 3900}, {9100, 9400}});
        expected.bytes = recs[0].bytes + std::string(static_cast<size_t>((9000 - 5400) / 60 * b), '\0') + recs[1].bytes;
        SimOptions options;
        options.type = type;
        auto sim = std::make_unique<MonitorSimulator>(model, options);
        platform::Config::SetForTesting("SysfsRoot", sim->SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim->DevRoot());
        return sim;
    }

    struct Run {
        bool windowClosed = false;
        bool polling = false;
        std::vector<std::string> prompts;
    };
    // As the main window's Upload action does it: a fresh status record, the port open,
    // polling off, the window loaded, its record and link set, shown modally.
    Run Download(MonitorSimulator& sim) {
        Run run;
        IdleSkippingClock clock;
        CountingTty tty;
        tty.Watch(sim);
        SetMainSerialControl(&tty);
        auto status = std::make_shared<clsReportStatus>();
        EXPECT_TRUE(status->ProcessReportData(modFunc::StringToHex(BuildStatusRecord(sim.Snapshot()))));
        auto link = std::make_shared<UARTComm>();
        link->SetComControl(&tty);
        link->SetPort(sim.ComPort());
        EXPECT_TRUE(link->OpenPort());
        main.UploadPressed();
        main.m_UART = link;
        main.m_objReportStatus = status;

        QTimer skipper;
        skipper.setInterval(20);
        // Skips ahead only while nothing is on its way between the two ends.
        QObject::connect(&skipper, &QTimer::timeout, [&] {
            if (movanta::test::LineQuiet(sim, tty)) clock.Skip(2500);
        });
        skipper.start();

        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        w->m_strReplyFromHardware.clear();
        w->SetobjReportStatus(status);
        w->SetobjUARTComm(link);
        // The start rule's first 500 ms are real: not waited here.
        if (w->tmrWorker()->isActive()) w->tmrWorker()->setInterval(10);
        w->ShowModal();
        skipper.stop();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        run.windowClosed = frmDeviceCommunication::Loaded() == nullptr;
        run.polling = main.polling;
        run.prompts = dialogs.Prompts();
        // The main window's side once the window is gone.
        link->ClosePort();
        SetMainSerialControl(nullptr);
        return run;
    }

    std::vector<int32_t> Words(const std::string& bytes) {
        std::vector<int32_t> w;
        for (size_t i = 0; i + 1 < bytes.size(); i += 2)
            w.push_back((static_cast<uint8_t>(bytes[i]) << 8) | static_cast<uint8_t>(bytes[i + 1]));
        return w;
    }

    // The data file read back by the one reader holds the recordings as the device sent them.
    void ExpectDataFile(int type, const Expected& expected) {
        ASSERT_TRUE(DataFileExists());
        auto lines = SplitDataFileLines(movanta::test::TempDir::read(DataFile()));
        DataFileHeader header = ReadDataFileHeader(lines);
        EXPECT_EQ(header.kind, type);
        EXPECT_EQ(header.epochPeriod, "00:01:00");
        std::vector<int32_t> words;
        for (const auto& r : ReadDataFileRecords(lines, header, type)) words.insert(words.end(), r.begin(), r.end());
        std::vector<int32_t> want = Words(expected.bytes);
        ASSERT_GE(words.size(), want.size());
        words.resize(want.size());
        EXPECT_EQ(words, want);
    }

    void RunFaults(int type);

    void ExpectGolden(const std::string& name) {
        const std::string golden = std::string(MOVANTA_EXCHANGE_GOLDEN) + "/" + name;
        const std::string got = movanta::test::TempDir::read(DataFile());
        if (std::getenv("MOVANTA_UPDATE_GOLDEN")) {
            std::ofstream(golden, std::ios::binary) << got;
            return;
        }
        EXPECT_EQ(got, movanta::test::TempDir::read(golden)) << "golden file " << golden;
    }
};

}  // namespace

TEST_F(LegacyPtyTest, EachFamilyDownloadsIntoItsGoldenDataFile) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        dialogs.shown.clear();
        std::filesystem::remove(DataFile());
        Expected expected;
        auto sim = Monitor(type, expected);
        Run run = Download(*sim);
        EXPECT_TRUE(run.prompts.empty()) << run.prompts[0];
        EXPECT_TRUE(run.windowClosed);
        EXPECT_TRUE(run.polling);
        main.ExpectIdle();
        EXPECT_EQ(main.strDownloadedFileName, DataFile());
        ExpectDataFile(type, expected);
        ExpectGolden("legacy_type" + std::to_string(type) + ".dat");
        EXPECT_EQ(sim->Overruns(), 0u);
    }
}

// The recording the stand-alone monitor holds for `--days`: a legacy monitor of either
// family lays it out as legacy runs, and the download takes all of it.
TEST_F(LegacyPtyTest, TheStandAloneMonitorsRecordingDownloadsWhole) {
    for (int type : {1, 2}) {
        SCOPED_TRACE(type);
        dialogs.shown.clear();
        std::filesystem::remove(DataFile());
        DeviceModel model = SampleModel(type);
        ASSERT_TRUE(UsesLegacyDownload(model));
        MakeDaysOfRecording(model, 1);
        gDeviceType = type;
        SimOptions options;
        options.type = type;
        MonitorSimulator sim(model, options);
        platform::Config::SetForTesting("SysfsRoot", sim.SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim.DevRoot());
        Run run = Download(sim);
        ASSERT_TRUE(run.prompts.empty()) << run.prompts[0];
        EXPECT_TRUE(run.windowClosed);
        // Three runs of 480 one-minute epochs, 30 minutes apart: the gaps are filled.
        Expected expected;
        const size_t runBytes = model.recording.size() / 3;
        for (int r = 0; r < 3; ++r) {
            if (r > 0) expected.bytes.append(30 * runBytes / 480, '\0');
            expected.bytes.append(reinterpret_cast<const char*>(model.recording.data()) + r * runBytes, runBytes);
        }
        ExpectDataFile(type, expected);
    }
}

// A garbled reply to "59": the recordings count from the trailer's first start, and the
// data file is the one a whole reply gives.
TEST_F(LegacyPtyTest, AGarbledFirstStartReplyTakesTheTrailersFirstStart) {
    for (size_t bytes : {5, 1}) {
        SCOPED_TRACE(bytes);
        dialogs.shown.clear();
        std::filesystem::remove(DataFile());
        Expected expected;
        auto sim = Monitor(1, expected);
        sim->InjectFault({FaultKind::Garbage, bytes, 1, 0x59});
        Run run = Download(*sim);
        EXPECT_TRUE(run.prompts.empty()) << run.prompts[0];
        EXPECT_EQ(gFirstStart, 3600);
        ExpectDataFile(1, expected);
        ExpectGolden("legacy_type1.dat");
    }
}

namespace {
enum Outcome { Fails, GoesOn };
struct FaultCase {
    int type;
    const char* step;
    int command, skip;  // the fault hits the reply to `command` after `skip` replies to it
    FaultKind kind;
    Outcome outcome;
};
// Each fault at each step: a pulled cable, silence, garbage and a short reply. A silent
// "59" leaves the first start at 0, and a silent workouts reply leaves no workouts: the
// download goes on to a whole data file; every other fault ends the exchange with
// nothing written.
const FaultCase kFaults[] = {
    {1, "59", 0x59, 0, FaultKind::HangUp, Fails},
    {1, "59", 0x59, 0, FaultKind::Silence, GoesOn},
    {1, "answer", 0x43, 0, FaultKind::HangUp, Fails},
    {1, "answer", 0x43, 0, FaultKind::Silence, Fails},
    {1, "answer", 0x43, 0, FaultKind::Garbage, Fails},
    {1, "answer", 0x43, 0, FaultKind::ShortReply, Fails},
    {2, "59", 0x59, 0, FaultKind::HangUp, Fails},
    {2, "answer", 0x43, 0, FaultKind::HangUp, Fails},
    {2, "answer", 0x43, 0, FaultKind::Silence, Fails},
    {2, "answer", 0x43, 0, FaultKind::Garbage, Fails},
    {2, "answer", 0x43, 0, FaultKind::ShortReply, Fails},
    {2, "lists", 0x43, 1, FaultKind::HangUp, Fails},
    {2, "lists", 0x43, 1, FaultKind::Silence, Fails},
    {2, "lists", 0x43, 1, FaultKind::Garbage, Fails},
    {2, "lists", 0x43, 1, FaultKind::ShortReply, Fails},
    {2, "workouts", 0x43, 2, FaultKind::HangUp, Fails},
    {2, "workouts", 0x43, 2, FaultKind::Silence, GoesOn},
    {2, "done", 0x43, 3, FaultKind::HangUp, Fails},
    {2, "done", 0x43, 3, FaultKind::Silence, Fails},
    {2, "done", 0x43, 3, FaultKind::Garbage, Fails},
    {2, "done", 0x43, 3, FaultKind::ShortReply, Fails},
};
}  // namespace

void LegacyPtyTest::RunFaults(int type) {
    const char* kinds[] = {"none", "silence", "short reply", "garbage", "pulled cable"};
    for (const auto& c : kFaults) {
        if (c.type != type) continue;
        SCOPED_TRACE(std::string("type ") + std::to_string(c.type) + ", " + c.step + ": " +
                     kinds[static_cast<int>(c.kind)]);
        dialogs.shown.clear();
        const std::string earlier = "an earlier recording\r\n";
        folder.write("files/temp.dat", earlier);
        Expected expected;
        auto sim = Monitor(c.type, expected);
        Fault f;
        f.kind = c.kind;
        f.command = c.command;
        f.skip = c.skip;
        f.bytes = c.kind == FaultKind::Garbage ? 0 : (c.skip == 3 ? 0 : 9);
        sim->InjectFault(f);
        Run run = Download(*sim);
        EXPECT_TRUE(run.windowClosed);
        main.ExpectIdle();
        // Nothing half-written: no temporary file is left beside the data file.
        EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder.str() + "/files"),
                                std::filesystem::directory_iterator()),
                  1);
        if (c.outcome == Fails) {
            EXPECT_EQ(movanta::test::TempDir::read(DataFile()), earlier);
            EXPECT_FALSE(run.prompts.empty());
        } else {
            // Without a first start the data begins at the device's time 0.
            if (c.command == 0x59) expected.bytes.insert(0, static_cast<size_t>(3600 / 60 * 4), '\0');
            ExpectDataFile(c.type, expected);
        }
    }
}

TEST_F(LegacyPtyTest, FaultsOnTheLineEndTypeOneCleanly) { RunFaults(1); }
TEST_F(LegacyPtyTest, FaultsOnTheLineEndTypeTwoCleanly) { RunFaults(2); }
