// The main window's Upload action and data-file upload on a scripted main window: the
// plug-in prompt, the field check, the status checks and the abort flag, the hand-over to
// the exchange window, and the chosen file's checks against the service stand-in.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <thread>

#include "common/HexCodec.h"
#include "device/DataFile.h"
#include "device/ReportStatus.h"
#include "mainwindow/UploadAction.h"
#include "platform/ProgramFolder.h"
#include "tests/exchange/ExchangeTestBase.h"
#include "tests/exchange/ScriptedLink.h"
#include "tests/exchange/UploadFixture.h"
#include "tools/monitor-sim/DeviceModel.h"

using mainwindow::UploadAction;
using mainwindow::UploadFields;
using platform::vbCancel;
using platform::vbNo;
using platform::vbOK;

namespace {

// Stands in for the main window behind UploadAction: each query returns a public field the test
// sets beforehand, and each action bumps a counter, sets a flag or stores what it was given, so a
// test reads afterwards what the click did.
class ScriptedUploadPort : public mainwindow::UploadActionPort {
public:
    bool PortBusy() const override { return busy; }
    bool DeviceReady() const override { return ready; }
    bool UnsavedEdits() const override { return unsaved; }
    void SaveEdits() override { ++saves; }
    UploadFields Fields() const override { return fields; }
    void CloseMainPort() override { ++portCloses; }
    void ShowUploading() override { uploadingShown = true; }
    void EndUploadingLook() override { ++lookEnds; }
    // Ignores the link and hands back statusReply, reporting success as statusOk; the fixture
    // fills statusReply with the device model's status record as hex text.
    bool ReadStatus(UARTComm&, std::string& reply) override {
        reply = statusReply;
        return statusOk;
    }
    // Each call makes a fresh ScriptedLink and returns an aliasing pointer to its link member, so
    // the UARTComm keeps the whole ScriptedLink alive while dev lets the test read what was sent
    // on it after the click is over.
    std::shared_ptr<UARTComm> NewLink() override {
        dev = std::make_shared<movanta::test::ScriptedLink>();
        return std::shared_ptr<UARTComm>(dev, &dev->link);
    }
    // Besides counting, notes whether polling was on at the moment of hand-over, so a test can
    // tell polling was off during the exchange and back on once this returns.
    void RunDownloadExchange(std::shared_ptr<clsReportStatus> status, std::shared_ptr<UARTComm>) override {
        ++exchanges;
        exchangeStatus = status;
        pollingDuringExchange = polling;
    }
    // Records the path and epoch count handed over; an empty filePath afterwards means no file
    // reached the exchange.
    void RunFileExchange(const std::string& path, double epochs) override {
        filePath = path;
        fileEpochs = epochs;
        pollingDuringExchange = polling;
    }
    void SetPollingEnabled(bool on) override { polling = on; }
    void SetCurrentStep(const std::string& text) override { step = text; }

    // The defaults describe a free port, a ready device, no unsaved edits, a status read that
    // succeeds and polling on, so each test flips only the field it is about.
    bool busy = false, ready = true, unsaved = false, statusOk = true, polling = true, pollingDuringExchange = true;
    bool uploadingShown = false;
    int saves = 0, portCloses = 0, exchanges = 0, lookEnds = 0;
    // A complete set of user fields that passes the field check; each case of the field test
    // spoils exactly one of them.
    UploadFields fields{"Lee", "Ann", "Other", "1/5/1970", "150", "66", "5551234567", false, true};
    std::string statusReply, step, filePath;
    double fileEpochs = 0;
    std::shared_ptr<clsReportStatus> exchangeStatus;
    std::shared_ptr<movanta::test::ScriptedLink> dev;
};

}  // namespace

class UploadActionTest : public movanta::test::UploadTest {
protected:
    void SetUp() override {
        UploadTest::SetUp();
        SetMainWindowPort(&main);
        // The device type is set to the same number the sample model is built for, so the status
        // record and the global agree.
        gDeviceType = 2;
        movanta::sim::DeviceModel m = movanta::sim::SampleModel(2);
        // A non-zero address pointer means the device holds data; the "no data" case sets it to 0.
        m.status.addressPointer = 4096;
        model = m;
        port.statusReply = Status();
    }
    // The main window port is cleared before the base teardown because it points at main, which is
    // destroyed with the fixture.
    void TearDown() override {
        SetMainWindowPort(nullptr);
        UploadTest::TearDown();
    }
    // Rebuilds the hex reply from the current model, so a test that changes the model must call it
    // again, as the status cases do.
    std::string Status() { return modFunc::StringToHex(movanta::sim::BuildStatusRecord(model)); }
    std::vector<std::string> Prompts() const { return dialogs.Prompts(); }

    movanta::sim::DeviceModel model;
    ScriptedUploadPort port;
    movanta::test::ScriptedMain main;
    // Declared after port, so port is already constructed when action is built from it.
    UploadAction action{port};
};

// With no device the click only prompts to plug it in, turns polling back on and starts nothing;
// the answer is kept so ConsumePlugInAnswer yields true for OK once, then false, and false after
// Cancel.
TEST_F(UploadActionTest, WithoutADeviceTheAnswerIsKeptForOneUploadNotAnInitialize) {
    port.ready = false;
    // Polling starts off here so the test can see the click turn it on.
    port.polling = false;
    dialogs.Answer(vbOK);
    action.btnDownload_Click();
    ASSERT_EQ(Prompts(), std::vector<std::string>{"Please plug in your device to continue!"});
    EXPECT_EQ(dialogs.shown[0].title, "Attention!");
    EXPECT_TRUE(port.polling);
    EXPECT_EQ(port.exchanges, 0);
    EXPECT_TRUE(action.ConsumePlugInAnswer());
    EXPECT_FALSE(action.ConsumePlugInAnswer());  // used once
    dialogs.Answer(vbCancel);
    action.btnDownload_Click();
    EXPECT_FALSE(action.ConsumePlugInAnswer());
}

// A busy port stops the click before anything else, whether or not the device is ready: no prompt,
// no save of the unsaved edits, no port close and no uploading flag.
TEST_F(UploadActionTest, WhileAnotherExchangeOwnsThePortAnUploadDoesNothing) {
    port.busy = true;
    port.unsaved = true;
    for (bool ready : {true, false}) {
        port.ready = ready;
        action.btnDownload_Click();
    }
    EXPECT_TRUE(Prompts().empty()) << Prompts()[0];
    EXPECT_EQ(port.portCloses, 0);
    EXPECT_EQ(port.saves, 0);
    EXPECT_EQ(port.exchanges, 0);
    EXPECT_FALSE(main.bUploading);
    EXPECT_FALSE(action.ConsumePlugInAnswer());
}

// A blank (spaces only) or empty field, a missing sex or a birth date equal to today each give the
// same single prompt and no exchange.
TEST_F(UploadActionTest, EveryFieldIsNeededAndTheBirthDateLiesBeforeToday) {
    const std::string today = platform::ShortDateText(QDate::currentDate());
    struct Case {
        const char* name;
        void (*change)(UploadFields&, const std::string&);
    } cases[] = {
        {"last name blank", [](UploadFields& f, const std::string&) { f.lastName = "  "; }},
        {"first name empty", [](UploadFields& f, const std::string&) { f.firstName.clear(); }},
        {"race empty", [](UploadFields& f, const std::string&) { f.race.clear(); }},
        {"birth date empty", [](UploadFields& f, const std::string&) { f.dateOfBirth.clear(); }},
        {"born today", [](UploadFields& f, const std::string& t) { f.dateOfBirth = t; }},
        {"no sex", [](UploadFields& f, const std::string&) { f.female = false; }},
        {"weight blank", [](UploadFields& f, const std::string&) { f.weight = " "; }},
        {"height empty", [](UploadFields& f, const std::string&) { f.height.clear(); }},
        {"no emergency contact", [](UploadFields& f, const std::string&) { f.emergencyContact.clear(); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        // Each case gets its own port and action so an earlier case leaves nothing behind; the
        // shared dialog log is cleared just above for the same reason.
        ScriptedUploadPort p;
        c.change(p.fields, today);
        UploadAction a(p);
        a.btnDownload_Click();
        EXPECT_EQ(Prompts(), std::vector<std::string>{"You must enter all user information to continue."});
        EXPECT_FALSE(main.bUploading);
        EXPECT_EQ(p.exchanges, 0);
    }
}

// Each failure gives one prompt, no exchange and no uploading flag, while the last thing sent on
// the link is "00" and the step text returns to Idle.
TEST_F(UploadActionTest, AStatusThatCannotBeUploadedEndsWithTheDeviceToldAndIdle) {
    struct Case {
        const char* name;
        bool statusOk;
        int epoch;
        uint32_t address;
        const char* prompt;
    } cases[] = {
        {"status read failed", false, 60, 4096, "Report Status command failed."},
        {"30-second epochs", true, 30, 4096, "Epochs must be set to 60 seconds."},
        {"no data", true, 60, 0, "There is no data on the device to upload."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        model.status.referenceEpoch = static_cast<uint8_t>(c.epoch);
        model.status.addressPointer = c.address;
        port.statusReply = Status();
        port.statusOk = c.statusOk;
        // The port is shared across cases, so the exchange count is reset to see only this click.
        port.exchanges = 0;
        action.btnDownload_Click();
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0], c.prompt);
        EXPECT_FALSE(main.bUploading);
        EXPECT_EQ(port.exchanges, 0);
        EXPECT_EQ(port.dev->LastSent(), "00");
        EXPECT_EQ(port.step, "Current Step: Idle");
    }
    // Only the last case's dialog is still in the log, so this checks the "no data" prompt's
    // title.
    EXPECT_EQ(dialogs.shown.back().title, "Data Not Available");
}

// The data file and the service place every epoch from the recording's start as the
// decoders read it: a field past its range carries over into the next hour, day or year,
// and the status handed to the download holds that start, its day in the date and its
// time of day in the time. Only a start that is no possible recording (a byte the monitor
// never wrote, a year past 99) or none at all (the start date "000000") is refused with a
// message and nothing is downloaded, the recording staying on the device. Fields the download does not need (the stop, the
// calibration date) may hold anything.
TEST_F(UploadActionTest, OnlyAStartThatIsNoRecordingsIsRefusedTheRestCarriesOver) {
    using Fields = movanta::sim::StatusFields;
    // refused selects which half of the loop checks the case; start is empty for refused cases and
    // unused there.
    struct Case {
        const char* name;
        std::function<void(Fields&)> change;
        bool refused;
        QDateTime start;  // handed to the download
    };
    // Returns a change that writes only the five start fields; every value used below, 200, 100
    // and 0xFF included, fits in a byte.
    auto start = [](int hour, int minute, int month, int day, int year) {
        return [=](Fields& s) {
            s.startHour = static_cast<uint8_t>(hour), s.startMinute = static_cast<uint8_t>(minute);
            s.startMonth = static_cast<uint8_t>(month), s.startDay = static_cast<uint8_t>(day);
            s.startYear = static_cast<uint8_t>(year);
        };
    };
    auto at = [](int y, int mo, int d, int h, int mi) { return QDateTime(QDate(y, mo, d), QTime(h, mi)); };
    // Worked carries: "hour 200" is 8 days and 8 hours after 15 March 2008 00:00, giving 23 March
    // 08:00; "day 0" of March 2008 is 29 February since 2008 is a leap year; "23:60 on 28 February
    // 2009" carries minute into hour 24, then into 1 March since 2009 is not.
    const Case cases[] = {
        {"as written", start(14, 5, 3, 15, 8), false, at(2008, 3, 15, 14, 5)},
        {"minute 60", start(14, 60, 3, 15, 8), false, at(2008, 3, 15, 15, 0)},
        {"hour 24", start(24, 10, 3, 15, 8), false, at(2008, 3, 16, 0, 10)},
        {"23:60 on 28 February 2009", start(23, 60, 2, 28, 9), false, at(2009, 3, 1, 0, 0)},
        {"hour 200", start(200, 0, 3, 15, 8), false, at(2008, 3, 23, 8, 0)},
        {"day 0", start(14, 5, 3, 0, 8), false, at(2008, 2, 29, 14, 5)},
        {"30 February", start(14, 5, 2, 30, 8), false, at(2008, 3, 1, 14, 5)},
        {"month 0", start(14, 5, 0, 15, 8), false, at(2007, 12, 15, 14, 5)},
        {"month 13", start(14, 5, 13, 15, 8), false, at(2009, 1, 15, 14, 5)},
        {"year 99", start(14, 5, 3, 15, 99), false, at(1999, 3, 15, 14, 5)},
        {"stop and calibration never written",
         [](Fields& s) {
             // Sets every stop and calibration byte to 0xFF; the expected start equals "as
             // written", so the model's own start is 14:05 on 15 March 2008.
             s.stopHour = s.stopMinute = s.stopMonth = s.stopDay = s.stopYear = 0xFF;
             s.calMonth = s.calDay = s.calYear = 0xFF;
         },
         false, at(2008, 3, 15, 14, 5)},
        {"start never written", start(0xFF, 0xFF, 0xFF, 0xFF, 0xFF), true, {}},
        {"hour never written", start(0xFF, 5, 3, 15, 8), true, {}},
        {"minute never written", start(14, 0xFF, 3, 15, 8), true, {}},
        {"month never written", start(14, 5, 0xFF, 15, 8), true, {}},
        {"day never written", start(14, 5, 3, 0xFF, 8), true, {}},
        {"year 100", start(14, 5, 3, 15, 100), true, {}},
        {"not started (date 000000)", start(14, 5, 0, 0, 0), true, {}},
    };
    // Each case works on a copy of the model and resets the exchange count, the handed status and
    // the link, so the checks see only this click.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        dialogs.shown.clear();
        movanta::sim::DeviceModel m = model;
        c.change(m.status);
        port.statusReply = modFunc::StringToHex(movanta::sim::BuildStatusRecord(m));
        port.exchanges = 0;
        port.exchangeStatus.reset();
        // Clearing dev lets the later ASSERT_TRUE prove a link was made by this click.
        port.dev.reset();
        action.btnDownload_Click();
        if (!c.refused) {
            EXPECT_TRUE(Prompts().empty()) << Prompts()[0];
            ASSERT_EQ(port.exchanges, 1);
            const clsReportStatus& handed = *port.exchangeStatus;
            // The start is split in two: the date part sits at midnight of the start day, and the
            // time part sits on 30 December 1899, the day that date serials count from, so their
            // sum gives the full start.
            EXPECT_EQ((handed.StartDate + handed.startTime).ToQDateTime(), c.start);
            EXPECT_EQ(handed.StartDate.ToQDateTime(), QDateTime(c.start.date(), QTime(0, 0)));
            EXPECT_EQ(handed.startTime.ToQDateTime(), QDateTime(QDate(1899, 12, 30), c.start.time()));
            continue;
        }
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0], "The recording on the device has no valid start date and time, so it cannot be "
                                "uploaded.  The recording stays on the device.");
        // A refused start uses the application title, unlike the "Data Not Available" title of the
        // status cases.
        EXPECT_EQ(dialogs.shown[0].title, platform::AppTitle());
        EXPECT_EQ(port.exchanges, 0);
        EXPECT_FALSE(main.bUploading);
        // The device hears only that the exchange is over.
        ASSERT_TRUE(port.dev);
        // Exactly one message was sent, so nothing was read from the device before it was told the
        // exchange is over.
        EXPECT_EQ(port.dev->Sent(), std::vector<std::string>{"00"});
        EXPECT_EQ(port.step, "Current Step: Idle");
    }
}

// A birth date that is no date fails the click before any link was made: the device still
// gets "00", the uploading look ends and the window is idle.
TEST_F(UploadActionTest, AnyOtherFailureTellsTheDeviceAndEndsTheUploadingLook) {
    // "xyz" passes the non-empty check but fails when read as a date.
    port.fields.dateOfBirth = "xyz";
    action.btnDownload_Click();
    ASSERT_EQ(Prompts().size(), 1u);
    // rfind from position 0 is a starts-with test; the message also has to name the method that
    // failed.
    EXPECT_EQ(Prompts()[0].rfind("Data was not succesfully uploaded to the internet\r\n\r\n", 0), 0u) << Prompts()[0];
    EXPECT_NE(Prompts()[0].find("btnDownload_Click"), std::string::npos) << Prompts()[0];
    ASSERT_TRUE(port.dev);
    EXPECT_EQ(port.dev->Sent(), std::vector<std::string>{"00"});
    // The uploading look ends exactly once, not once per failing step.
    EXPECT_EQ(port.lookEnds, 1);
    EXPECT_FALSE(main.bUploading);
    EXPECT_EQ(port.exchanges, 0);
    EXPECT_EQ(port.step, "Current Step: Idle");
}

// A set abort flag makes DoDownload return false and clears the flag, so the click that follows
// reads the status and reaches the exchange.
TEST_F(UploadActionTest, ASetAbortFlagFailsOnceAndTheNextUploadReadsTheDevice) {
    gAbortFlag = 1;
    EXPECT_FALSE(action.DoDownload());
    EXPECT_FALSE(main.bUploading);
    EXPECT_EQ(gAbortFlag, 0);
    action.btnDownload_Click();
    EXPECT_EQ(port.exchanges, 1);
}

// Unsaved edits are saved once before the hand-over, and the status handed on carries the model's
// address pointer of 4096.
TEST_F(UploadActionTest, AGoodStatusHandsTheLinkAndTheRecordToTheExchangeWindow) {
    port.unsaved = true;
    action.btnDownload_Click();
    EXPECT_TRUE(Prompts().empty()) << Prompts()[0];
    EXPECT_EQ(port.saves, 1);
    EXPECT_TRUE(port.uploadingShown);
    EXPECT_TRUE(main.bUploading);  // the exchange window's ends clear it
    ASSERT_EQ(port.exchanges, 1);
    EXPECT_EQ(port.exchangeStatus->AddressPointer, 4096);
    // Polling was off while the exchange ran and is on again after the scripted exchange returned.
    EXPECT_FALSE(port.pollingDuringExchange);
    EXPECT_TRUE(port.polling);
}

TEST_F(UploadActionTest, AChosenFileIsCountedAndReplacesStoredEpochsOnlyWhenAsked) {
    movanta::test::DataFileContent content;
    content.type = 1;
    content.startDate = "12/14/2026";
    content.startTime = "00:00:00";
    content.Fill(1440, 300, 20, 70);  // mode 3: three values a line, one day
    const std::string path = WriteDataFile(content, "chosen.dat");
    const auto summary = mainwindow::SummarizeChosenFile(path);
    EXPECT_EQ(summary.epochs, 1440);
    // 1440 epochs from midnight span exactly one day in date serials, so end minus start is 1.0.
    EXPECT_EQ(summary.end.Serial() - summary.start.Serial(), 1.0);

    // Replaces the service's stored epochs with n epochs for user 101 on the file's day, the last
    // stamp field counting up from 0.
    auto store = [&](int n) {
        service.WithStore([n](movanta::standin::Store& s) {
            s.Epochs.clear();
            for (int i = 0; i < n; ++i) {
                movanta::standin::Epoch e;
                e.UserID = 101;
                e.When = movanta::standin::Stamp{2026, 12, 14, 1, i};
                s.Epochs.push_back(e);
            }
        });
    };
    // Three stored epochs: no question, uploaded.
    store(3);
    // Queues the path the file dialog will return for the next request.
    dialogs.ChoosePath(path);
    action.lblUploadDatFile_Click();
    EXPECT_TRUE(Prompts().empty());
    EXPECT_EQ(port.filePath, path);
    EXPECT_EQ(port.fileEpochs, 1440);
    // The file dialog's title and filter are checked on the first request, the one made for this
    // choice.
    EXPECT_EQ(dialogs.fileRequests.at(0).title, "Select .dat file");
    EXPECT_EQ(dialogs.fileRequests.at(0).filter, "Borvane Files (*.dat)|*.dat");
    // It starts where the downloads are written.
    EXPECT_EQ(dialogs.fileRequests.at(0).initialDir, platform::AppPath() + "/files");
    // Four: the question; No leaves the service and the window alone.
    store(4);
    port.filePath.clear();
    dialogs.ChoosePath(path);
    dialogs.Answer(vbNo);
    action.lblUploadDatFile_Click();
    ASSERT_EQ(Prompts().size(), 1u);
    // rfind from 0 checks only the start of the question about the stored data.
    EXPECT_EQ(Prompts()[0].rfind("There is already data for Jane Doe at the time period", 0), 0u) << Prompts()[0];
    EXPECT_TRUE(port.filePath.empty());
    // The four stored epochs are still there after the No answer.
    EXPECT_EQ(service.Snapshot().Epochs.size(), 4u);
    // Yes deletes them first.
    dialogs.ChoosePath(path);
    action.lblUploadDatFile_Click();
    EXPECT_EQ(port.filePath, path);
    EXPECT_TRUE(service.Snapshot().Epochs.empty());
}

// A file larger than any recording a monitor can hold is refused before a byte of it is
// read (a sparse file: it costs neither disk nor memory); at the cap it is read.
TEST_F(UploadActionTest, AChosenFileLargerThanAnyRecordingIsRefusedUnread) {
    // The cap is inclusive: a file of exactly kLargestDataFileBytes is allowed, one byte more is
    // not; the cap is at least 5 × 2^24 = 83,886,080 bytes.
    EXPECT_TRUE(DataFileSizeAllowed(kLargestDataFileBytes));
    EXPECT_FALSE(DataFileSizeAllowed(kLargestDataFileBytes + 1));
    EXPECT_GE(kLargestDataFileBytes, 5 * (int64_t{1} << 24));
    // An empty file is written and then truncated to one byte past the cap, which gives a sparse
    // file of that size.
    const std::string path = folder.write("files/huge.dat", "");
    ASSERT_EQ(::truncate(path.c_str(), kLargestDataFileBytes + 1), 0);
    dialogs.ChoosePath(path);
    action.lblUploadDatFile_Click();
    ASSERT_EQ(Prompts().size(), 1u);
    EXPECT_EQ(Prompts()[0], "The selected file cannot be used: The file is larger than any recording a monitor can "
                            "hold (at most " + std::to_string(kLargestDataFileBytes) + " bytes): " + path);
    // No request reached the service and no file reached the exchange.
    EXPECT_TRUE(service.Requests().empty());
    EXPECT_TRUE(port.filePath.empty());
}

// A FIFO or a device chosen as the data file is refused as a file over the cap is, and
// never opened: opening a FIFO would hold the whole client until someone writes to it. A
// watcher tells whether anyone opened the FIFO for reading (a writer's open that does not
// wait succeeds only then), and its own open lets such a reader go on.
TEST_F(UploadActionTest, AChosenFifoOrDeviceIsRefusedUnopened) {
    // Three paths: the FIFO itself, a symlink to it and a symlink to /dev/null; the prompt names
    // the path as chosen, link included.
    std::filesystem::create_directories(folder.fileStr("files"));
    const std::string fifo = folder.fileStr("files/pipe.dat");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const std::string linked = folder.fileStr("files/linked.dat");
    ASSERT_EQ(::symlink(fifo.c_str(), linked.c_str()), 0);
    const std::string device = folder.fileStr("files/null.dat");
    ASSERT_EQ(::symlink("/dev/null", device.c_str()), 0);
    for (const std::string& path : {fifo, linked, device}) {
        SCOPED_TRACE(path);
        dialogs.shown.clear();
        // done stops the watcher; opened records whether its non-blocking write open ever
        // succeeded.
        std::atomic<bool> done{false}, opened{false};
        std::thread watcher([&] {
            while (!done) {
                // A non-blocking write open of a FIFO fails unless some reader has it open, so
                // success here means the click opened the FIFO; the watcher retries every 5 ms
                // until done.
                const int fd = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
                if (fd >= 0) {
                    opened = true;
                    ::close(fd);
                    return;
                }
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            }
        });
        dialogs.ChoosePath(path);
        action.lblUploadDatFile_Click();
        // done is set only after the click returns, and the thread is joined before opened is
        // read.
        done = true;
        watcher.join();
        EXPECT_FALSE(opened);
        ASSERT_EQ(Prompts().size(), 1u);
        EXPECT_EQ(Prompts()[0], "The selected file cannot be used: Not a data file: " + path);
        EXPECT_TRUE(service.Requests().empty());
        EXPECT_TRUE(port.filePath.empty());
    }
}

// Three unusable files: one with 30-second epochs, one with only the first header lines, and a
// path never written, since fileStr only names a file in the folder.
TEST_F(UploadActionTest, AChosenFileThatCannotBeUsedAsksNothingOfTheService) {
    movanta::test::DataFileContent thirty;
    thirty.period = "00:00:30";
    thirty.Fill(2, 1, 1, 1);
    const std::string files[] = {WriteDataFile(thirty, "thirty.dat"),
                                 folder.write("files/short.dat", "------------ Data File\r\nSerial Number: 1\r\n"),
                                 folder.fileStr("files/none.dat")};
    for (const auto& f : files) {
        SCOPED_TRACE(f);
        dialogs.shown.clear();
        // Requests are cleared per case so an earlier case cannot hide a request made by this one.
        service.ClearRequests();
        dialogs.ChoosePath(f);
        action.lblUploadDatFile_Click();
        // Only the count of prompts is checked, not their text, and the service must have received
        // no request.
        EXPECT_EQ(Prompts().size(), 1u);
        EXPECT_TRUE(service.Requests().empty());
        EXPECT_TRUE(port.filePath.empty());
    }
}
