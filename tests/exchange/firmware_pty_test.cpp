// A firmware update end to end: the file fetched over https from a loopback host with a
// certificate of its own, checked whole, then flashed into the simulated monitor over a
// real pseudo-terminal by the exchange window's two timers. Every failure of the
// preparation leaves the device untouched; every fault at the address echo ends the flash
// before any data, with the window gone, the port closed and the polling back.
#include <gtest/gtest.h>

#include <QLabel>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <filesystem>
#include <thread>
#include <fstream>

#include "account/LoginState.h"
#include "account/Session.h"
#include "common/HexCodec.h"
#include "common/Log.h"
#include "common/Utils.h"
#include "device/FlashData.h"
#include "device/ReportStatus.h"
#include "device/UARTComm.h"
#include "exchange/FirmwareFile.h"
#include "exchange/frmDeviceCommunication.h"
#include "platform/PathText.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/PtyHarness.h"
#include "tools/monitor-sim/FirmwareFlashing.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/release-host/UpgradeHost.h"

using namespace movanta::sim;
using movanta::releasehost::HostKeys;
using movanta::releasehost::UpgradeHost;
using movanta::test::CountingTty;
using movanta::test::IdleSkippingClock;

namespace {

const char* const kFirmware = "@F000\r\n3A 4B 00 2C\r\n@FFE0\r\n01 02 03\r\nq\r\n";
const char* const kPath = "/downloads/Tamber 5.1.2.txt";

class FirmwarePtyTest : public movanta::test::ExchangeTest {
protected:
    void SetUp() override {
        ExchangeTest::SetUp();
        gDeviceType = 2;
        gFirmwareVersion = "5.1.2";
        gFirmwareRelease = {5, 1, 2};
        gVersion = std::make_shared<Version>();
        host = std::make_unique<UpgradeHost>(0, 120);
        gWebsite = host->Host();
        platform::Config::SetForTesting("FirmwareCaFile", HostKeys::Get().certFile);
        platform::Config::SetForTesting("ConnectTimeoutSeconds", "5");
        platform::Config::SetForTesting("RequestTimeoutSeconds", "10");
        NewMonitor();
        gFirmwareUpdateConfirmed = true;
    }
    // A heart-rate monitor of its own for each run: one left waiting inside a flash would
    // take the next run's bytes for its own.
    void NewMonitor() {
        sim.reset();
        SimOptions options;
        options.type = 2;
        sim = std::make_unique<MonitorSimulator>(SampleModel(2), options);
        platform::Config::SetForTesting("SysfsRoot", sim->SysfsRoot());
        platform::Config::SetForTesting("DevRoot", sim->DevRoot());
    }
    void TearDown() override {
        if (auto* w = frmDeviceCommunication::Loaded()) w->Unload();
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        gVersion.reset();
        gWebsite.clear();
        gFlashData.reset();
        gFirmwareRelease = {};
        gFirmwareVersion.clear();
        ExchangeTest::TearDown();
    }

    // As the main window's update runs: the window's side prepared, shown modally until
    // it ends, "Continue" pressed on the end screen. False when the preparation failed.
    bool Update(int port = 0) {
        IdleSkippingClock clock;
        CountingTty tty;
        tty.Watch(*sim);
        auto link = std::make_shared<UARTComm>();
        link->SetComControl(&tty);
        link->SetPort(port ? port : sim->ComPort());
        main.m_UART = link;
        main.m_objReportStatus = std::make_shared<clsReportStatus>();
        main.polling = false;
        endScreen = false;
        QTimer skipper;
        skipper.setInterval(20);
        QObject::connect(&skipper, &QTimer::timeout, [&] {
            if (movanta::test::LineQuiet(*sim, tty)) clock.Skip(1000);
            auto* w = frmDeviceCommunication::Loaded();
            if (w && w->findChild<QWidget*>("cmdOK")->isVisibleTo(w)) {
                endScreen = true;
                endText = w->findChild<QLabel*>("Label4")->text().toStdString();
                w->cmdOK_Click();
            }
        });
        frmDeviceCommunication* w = frmDeviceCommunication::Load();
        const bool prepared = w->BeginFirmwareUpdate(link, main.m_objReportStatus);
        if (prepared) {
            skipper.start();
            w->ShowModal();
            skipper.stop();
        }
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        portOpenAfter = tty.PortOpen();
        // The link holds the control, which ends here.
        main.m_UART.reset();
        return prepared;
    }
    // Bytes the monitor got after "4A": what reached it as flashing.
    std::string FlashBytes() const {
        const std::string all = modFunc::StringToHex(sim->Received());
        const size_t at = all.find("4A");
        return at == std::string::npos ? "" : all.substr(at);
    }

    std::unique_ptr<UpgradeHost> host;
    std::unique_ptr<MonitorSimulator> sim;
    bool endScreen = false, portOpenAfter = true;
    std::string endText;
};

}  // namespace

TEST_F(FirmwarePtyTest, FlashesBothSectionsFromTheHttpsHostAndEndsOnTheFirmwareScreen) {
    host->Put(kPath, kFirmware);
    ASSERT_TRUE(Update());
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    ASSERT_TRUE(endScreen);
    EXPECT_EQ(endText, "Your firmware has been updated");
    // The blank of the file's name went out escaped and came back as asked.
    ASSERT_EQ(host->Count(kPath), 1);
    // The monitor takes the "71" once no further byte follows it.
    for (int i = 0; i < 500 && !sim->Snapshot().values.count(kFlashCompleteKey); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const DeviceModel m = sim->Snapshot();
    ASSERT_EQ(m.values.count(kFlashCompleteKey), 1u);
    EXPECT_EQ(m.values.at(kFlashSectionsKey), "F000:3A4B002C\nFFE0:010203\n");
    EXPECT_EQ(FlashBytes(), "4AF00000043A4B002C0000B1FFE00003010203000006" "71");
    EXPECT_EQ(main.firmwareVersion, "Firmware Version 05.01.02");
    EXPECT_FALSE(gFirmwareUpdateConfirmed);
    EXPECT_FALSE(portOpenAfter);
    EXPECT_TRUE(main.polling);
    EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
    // The file fetched stays in the files folder.
    std::ifstream in(frmDeviceCommunication::FirmwareFilePath(), std::ios::binary);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), kFirmware);
}

// The flashing ends at the first "q": a section after it never reaches the monitor, and
// the log names what was left out.
TEST_F(FirmwarePtyTest, ASectionAfterTheEndLineIsNotFlashedAndIsLogged) {
    host->Put(kPath, "@F000\r\n3A 4B\r\nq\r\n@F100\r\n01 02\r\nq\r\n");
    ASSERT_TRUE(Update());
    EXPECT_TRUE(dialogs.Prompts().empty()) << dialogs.Prompts()[0];
    ASSERT_TRUE(endScreen);
    EXPECT_EQ(endText, "Your firmware has been updated");
    for (int i = 0; i < 500 && !sim->Snapshot().values.count(kFlashCompleteKey); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const DeviceModel m = sim->Snapshot();
    ASSERT_EQ(m.values.count(kFlashCompleteKey), 1u);
    EXPECT_EQ(m.values.at(kFlashSectionsKey), "F000:3A4B\n");
    const std::string log = movanta::test::TempDir::read(modFunc::LogFilePath());
    EXPECT_NE(log.find("Firmware file: not flashed: 3 lines after the end line \"q\" (from line 4 of the loaded lines)"),
              std::string::npos)
        << log;
}

TEST_F(FirmwarePtyTest, AFailedPreparationTouchesNothingAndGivesThePollingBack) {
    struct Case {
        const char* name;
        std::function<void()> serve;
        const char* message;  // the start of the one message shown
        int port = 0;
    } cases[] = {
        {"empty file", [&] { host->Put(kPath, ""); }, "Unable to flash unit."},
        {"file without sections", [&] { host->Put(kPath, "hello\r\n"); }, "Unable to flash unit because the firmware file is invalid."},
        {"an error page", [&] { host->Put(kPath, kFirmware, 404); }, "Error 440"},
        {"a transfer cut short", [&] { host->PutTruncated(kPath, kFirmware, 4000); }, "Error 440"},
        {"a port that does not open", [&] { host->Put(kPath, kFirmware); }, "Unable to open Com Port 9", 9},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        c.serve();
        gFirmwareUpdateConfirmed = true;
        std::filesystem::remove(frmDeviceCommunication::FirmwareFilePath());
        EXPECT_FALSE(Update(c.port));
        ASSERT_EQ(dialogs.Prompts().size(), 1u);
        EXPECT_EQ(dialogs.Prompts()[0].rfind(c.message, 0), 0u) << dialogs.Prompts()[0];
        EXPECT_EQ(FlashBytes(), "");
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        EXPECT_FALSE(portOpenAfter);
        EXPECT_FALSE(gFirmwareUpdateConfirmed);
        EXPECT_TRUE(main.polling);
        // An error page or a short body is never kept as the firmware file.
        if (c.message[0] == 'E') {
            EXPECT_FALSE(std::filesystem::exists(frmDeviceCommunication::FirmwareFilePath()));
        }
    }
}

// A firmware file that cannot be made where it belongs (here a program folder named
// outside ASCII whose files/ is missing) is named as the file system names it.
TEST_F(FirmwarePtyTest, AFirmwareFileThatCannotBeCreatedIsNamedAsTheFileSystemNamesIt) {
    host->Put(kPath, kFirmware);
    QTemporaryDir top;
    const std::string target = top.path().toStdString() + "/Programm\xC3\xA9 \xD0\x98\xD0\xB2\xD0\xB0\xD0\xBD/files/Tamber 5.1.2.txt";
    std::string error;
    EXPECT_FALSE(exchange::FetchFirmwareFile("https://" + host->Host() + "/downloads/Tamber%205.1.2.txt", target, error));
    EXPECT_EQ(error, "the firmware file cannot be created at " + platform::QuotePath(target));
}

TEST_F(FirmwarePtyTest, AFaultAtTheAddressEchoEndsTheFlashBeforeAnyData) {
    struct Case {
        const char* name;
        FaultKind kind;
        size_t bytes;
    } cases[] = {
        {"short reply", FaultKind::ShortReply, 1},
        {"garbage", FaultKind::Garbage, 0},
        {"pulled cable", FaultKind::HangUp, 0},
        {"silence", FaultKind::Silence, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        host->Put(kPath, kFirmware);
        gFirmwareUpdateConfirmed = true;
        Fault f;
        f.kind = c.kind;
        f.bytes = c.bytes;
        f.command = 0x4A;
        f.skip = 1;  // the attention echo goes through
        NewMonitor();
        sim->InjectFault(f);
        const size_t before = sim->Received().size();
        ASSERT_TRUE(Update());
        EXPECT_FALSE(endScreen);
        ASSERT_EQ(dialogs.Prompts().size(), 1u);
        EXPECT_EQ(dialogs.Prompts()[0], "Flash unsuccessful. Aborting.");
        EXPECT_EQ(dialogs.shown[0].title, "Flash unsuccessful");
        // "4A" and the address, nothing after them.
        EXPECT_EQ(modFunc::StringToHex(sim->Received().substr(before)), "4AF000");
        EXPECT_EQ(frmDeviceCommunication::Loaded(), nullptr);
        EXPECT_FALSE(portOpenAfter);
        EXPECT_TRUE(main.polling);
        EXPECT_FALSE(gFirmwareUpdateConfirmed);
    }
}

TEST(FirmwareSource, PublishedOrDownloadsAddressAlwaysHttpsWithAPlainHost) {
    Version v;
    gFirmwareVersion = "5.1.2";
    gWexaFirmwareVersion = "3.0.1";
    gNibbetFirmwareVersion = "1.0.0";
    std::string problem;
    EXPECT_EQ(exchange::FirmwareSourceUrl(2, &v, "www.movanta.example", problem),
              "https://www.movanta.example/downloads/Tamber%205.1.2.txt");
    EXPECT_EQ(exchange::FirmwareSourceUrl(3, &v, "www.movanta.example", problem),
              "https://www.movanta.example/downloads/Dozemark%201.0.0.txt");
    v.WexaFirmwareLocation = "http://files.movanta.example/fw/Wexa 3.0.1.txt";
    EXPECT_EQ(exchange::FirmwareSourceUrl(1, &v, "www.movanta.example", problem),
              "https://files.movanta.example/fw/Wexa%203.0.1.txt");
    v.WexaFirmwareLocation = "HTTPS://files.movanta.example:8443/fw/a%20b.txt";
    EXPECT_EQ(exchange::FirmwareSourceUrl(1, &v, "www.movanta.example", problem),
              "https://files.movanta.example:8443/fw/a%20b.txt");
    for (const char* bad : {"ftp://files.movanta.example/x.txt", "file:///etc/passwd",
                            "http://user@evil.example/x.txt", "https://evil.example?x/y", "/downloads/x.txt"}) {
        v.WexaFirmwareLocation = bad;
        EXPECT_EQ(exchange::FirmwareSourceUrl(1, &v, "www.movanta.example", problem), "") << bad;
        EXPECT_FALSE(problem.empty());
    }
    EXPECT_EQ(exchange::FirmwareSourceUrl(5, &v, "www.movanta.example", problem), "");
    EXPECT_EQ(exchange::FirmwareSourceUrl(2, &v, "www.movanta.example/evil", problem), "");
    gFirmwareVersion = "5.1.2/../../x?";
    EXPECT_EQ(exchange::FirmwareSourceUrl(2, &v, "www.movanta.example", problem),
              "https://www.movanta.example/downloads/Tamber%205.1.2%2F..%2F..%2Fx%3F.txt");
    gFirmwareVersion.clear();
    gWexaFirmwareVersion.clear();
    gNibbetFirmwareVersion.clear();
}
