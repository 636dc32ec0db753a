// The uploads against the service stand-in on loopback: batches, the last-epoch filter,
// workouts, the calibration record and its reload, the chosen file's rules, and a
// service fault at each call, after which the data file is kept and a second upload
// sends the recording whole.
#include <gtest/gtest.h>

#include <QStringDecoder>
#include <algorithm>
#include <filesystem>
#include <optional>

#include "exchange/EpochLine.h"
#include "exchange/RecordingUpload.h"
#include "platform/PathText.h"
#include "tests/exchange/UploadFixture.h"
#include "tests/support/ManualClock.h"

using namespace exchange;
using movanta::test::DataFileContent;
using movanta::test::ManualClock;
using movanta::test::TempDir;
namespace standin = movanta::standin;

// Each test here gets user 101 with the session's token and the fixture's store on loopback.
// Request describes a monitor of the given type, type 2 by default, owned by Ann Lee. The clock is
// held at 12/15/2026 13:05:09, and that moment reappears in the named copies as "12-15-2026
// 1.05.09PM".
class RecordingUploadTest : public movanta::test::UploadTest {
protected:
    RecordingUploadRequest Request(const std::string& path, int type = 2) {
        RecordingUploadRequest r;
        r.dataFile = path;
        r.deviceType = type;
        r.firstName = "Ann";
        r.lastName = "Lee";
        r.body = MakeBodyData(150, 70, 56, false);
        // The calibration is taken from the globals as they stand when the request is built, so a
        // test that changes them must do it before calling Request.
        r.calibration = CurrentCalibration();
        r.token = gSession->SessionToken;
        r.userId = 101;
        return r;
    }
    // The clock never moves unless a test moves it, so every named copy made in one test carries
    // the same moment. Two copies for the same person would therefore get the same name.
    ManualClock clock{QDateTime(QDate(2026, 12, 15), QTime(13, 5, 9))};
};

// The expected batch count is the ceiling of n/500. For 1000 that is 2 full batches, for 1001 it
// is 3 with a last batch of 1, and for 499 it is 1 batch of 499.
TEST_F(RecordingUploadTest, BatchesOfFiveHundredAndTheLastEpochAlwaysSent) {
    for (int n : {1000, 1001, 499}) {
        SCOPED_TRACE(n);
        // The store and the request log are emptied on each pass. Otherwise the previous pass's
        // epochs would be treated as already held, and its batches would be counted again.
        service.ClearRequests();
        service.WithStore([](standin::Store& s) { s.Epochs.clear(); });
        DataFileContent content;
        content.Fill(n, 300, 20, 70);
        const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
        ASSERT_TRUE(out.ok) << out.errorReport;
        const auto batches = Requests("UploadData");
        ASSERT_EQ(batches.size(), static_cast<size_t>((n + 499) / 500));
        for (size_t b = 0; b + 1 < batches.size(); ++b) EXPECT_EQ(Lines(batches[b]).size(), 500u);
        const auto last = Lines(batches.back());
        // A multiple of 500 leaves n % 500 at 0, so the expected size falls back to a full batch
        // of 500.
        EXPECT_EQ(last.size(), static_cast<size_t>(n % 500 ? n % 500 : 500));
        // Start 9:00, first start 0: the first epoch is 9:01, the last one n minutes later.
        const VbDate lastTime = (VbDate::DateSerial(2026, 12, 14) + VbDate::TimeSerial(9, 0, 0)).AddSeconds(60LL * n);
        // The line's time is compared up to its first comma. For n = 1000 the expected time is
        // 12/14 9:00 plus 1000 minutes, which is 12/15 1:40.
        EXPECT_EQ(last.back().substr(0, last.back().find(',')), EpochTimeText(lastTime));
        // After UploadFinished the upload reads the calibration record back, so RetrieveHREESlope
        // is the last call the service sees.
        EXPECT_EQ(Operations().back(), "RetrieveHREESlope");
        EXPECT_EQ(Requests("UploadFinished").size(), 1u);
    }
    // Minutes are written without a leading zero, so the first epoch, one minute after 9:00, reads
    // "9:1".
    EXPECT_EQ(Lines(Requests("UploadData")[0])[0].substr(0, 15), "12/14/2026 9:1,");
}

// The names passed in carry a path separator, a backslash and a control byte. The copy's name must
// keep none of them: "../Lee\x01" becomes "..Lee" and "A/n\\n" becomes "Ann". The copy must land
// directly in the files folder, with owner-only rights on both file and folder, and the source
// file must stay in place.
TEST_F(RecordingUploadTest, NamedCopyKeepsTheFileUnderACleanName) {
    DataFileContent content;
    content.type = 1;
    content.Fill(3, 300, 20, 70);
    const std::string path = WriteDataFile(content);
    auto rq = Request(path, 1);
    rq.lastName = "../Lee\x01";
    rq.firstName = "A/n\\n";
    const UploadOutcome out = UploadRecording(rq, {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    namespace fs = std::filesystem;
    ASSERT_FALSE(out.namedCopy.empty());
    EXPECT_EQ(fs::path(out.namedCopy).parent_path(), fs::path(folder.str() + "/files"));
    const std::string name = fs::path(out.namedCopy).filename().string();
    EXPECT_EQ(name.find('/'), std::string::npos);
    EXPECT_EQ(name.rfind("..Lee, Ann - 12-15-2026 1.05.09", 0), 0u) << name;
    EXPECT_EQ(TempDir::read(out.namedCopy), content.Text());
    EXPECT_EQ(fs::status(out.namedCopy).permissions() & fs::perms::all, fs::perms::owner_read | fs::perms::owner_write);
    EXPECT_EQ(fs::status(fs::path(out.namedCopy).parent_path()).permissions() & fs::perms::all, fs::perms::owner_all)
        << "its name is the patient's: the folder is the user's alone";
    EXPECT_TRUE(fs::exists(path));
}

// A user whose copy's name passes the file-name limit: the name gives way, the moment stays
// whole, and the copy is written and the recording sent as for any other user.
TEST_F(RecordingUploadTest, ANamedCopyCutToTheFileNameLimitIsWrittenWhole) {
    namespace fs = std::filesystem;
    // The tail is 27 bytes long, which leaves 228 bytes for the name part of a 255-byte file name.
    // A 230-letter last name is cut to its first 228 letters, and ", Ann" drops out.
    const std::string tail = " - 12-15-2026 1.05.09PM.dat";
    std::string twoByteLetters;
    // There are 114 letters of two bytes each, 228 bytes in all. This is what 120 one-byte
    // code-page letters come to once they are converted and cut.
    for (int i = 0; i < 114; ++i) twoByteLetters += "\xC3\xBC";
    const struct {
        const char* what;
        std::string lastName, name;
    } cases[] = {
        {"ASCII letters", std::string(230, 'a'), std::string(255 - tail.size(), 'a') + tail},
        {"letters of two bytes in the file system's text", std::string(120, '\xFC'), twoByteLetters + tail},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        for (const auto& f : fs::directory_iterator(folder.str() + "/files")) fs::remove(f.path());
        service.ClearRequests();
        service.WithStore([](standin::Store& s) { s.Epochs.clear(); });
        DataFileContent content;
        content.type = 1;
        content.Fill(3, 300, 20, 70);
        auto rq = Request(WriteDataFile(content), 1);
        rq.lastName = c.lastName;
        const UploadOutcome out = UploadRecording(rq, {});
        EXPECT_TRUE(out.ok) << out.errorReport;
        EXPECT_EQ(out.namedCopy, folder.str() + "/files/" + c.name);
        if (!out.ok) continue;
        EXPECT_EQ(TempDir::read(out.namedCopy), content.Text());
        size_t files = 0;
        // The written data file, temp.dat, is not counted. The copy must be the only other file,
        // so a partly written file or a second attempt under another name would fail the count.
        for (const auto& f : fs::directory_iterator(folder.str() + "/files")) files += f.path().filename() != "temp.dat";
        EXPECT_EQ(files, 1u) << "nothing beside the copy";
        EXPECT_EQ(Requests("UploadFinished").size(), 1u);
    }
}

TEST_F(RecordingUploadTest, NamedCopyOnlyForTypesOneThreeAndFour) {
    namespace fs = std::filesystem;
    // Only type 2 gets no copy. Types 1, 3 and 4 each leave exactly one file under files and a
    // non-empty namedCopy.
    for (int type : {1, 2, 3, 4}) {
        SCOPED_TRACE(type);
        for (const auto& f : fs::directory_iterator(folder.str() + "/files")) fs::remove(f.path());
        DataFileContent content;
        // Every type other than 2 is given a data file of kind 1.
        content.type = type == 2 ? 2 : 1;
        content.Fill(3, 300, 20, 70);
        const UploadOutcome out = UploadRecording(Request(WriteDataFile(content), type), {});
        ASSERT_TRUE(out.ok) << out.errorReport;
        size_t files = 0;
        for (const auto& f : fs::directory_iterator(folder.str() + "/files")) files += f.path().filename() != "temp.dat";
        EXPECT_EQ(files, type == 2 ? 0u : 1u);
        EXPECT_EQ(out.namedCopy.empty(), type == 2);
    }
}

// In the US locale 13:05:09 is written as "1.05.09PM". Its blanks are removed, so nothing after
// position 26 may be a space. The first 31 characters cover the names, the date and the start of
// the time. A 400-letter last name is cut so that the whole name, ".dat" included, stays within
// 255 bytes.
TEST(NamedCopyName, UsLocaleExampleAndLongNames) {
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime at(QDate(2026, 12, 14), QTime(13, 5, 9));
    const std::string name = NamedCopyFileName("Last", "First", at);
    EXPECT_EQ(name.substr(0, 31), "Last, First - 12-14-2026 1.05.0");
    EXPECT_EQ(name.substr(name.size() - 4), ".dat");
    EXPECT_EQ(name.find(' ', 26), std::string::npos) << name;  // blanks of the time removed
    const std::string longName = NamedCopyFileName(std::string(400, 'x'), "y", at);
    EXPECT_LE(longName.size(), 255u);
    EXPECT_EQ(longName.substr(longName.size() - 4), ".dat");
    platform::ResetLocale();
}

// The name fields are code-page text; the copy's name is the file system's (UTF-8), which
// Qt lists, and a long one gives way on a letter's boundary, never inside a letter.
TEST(NamedCopyName, CodePageLettersBecomeTheFileSystemsTextCutBetweenLetters) {
    // Each one-byte code-page letter becomes two bytes of UTF-8. One hundred fifty of them would
    // be 300 bytes, well past the 228 bytes left for the name part.
    platform::SetLocaleForTesting(QLocale(QLocale::English, QLocale::UnitedStates));
    const QDateTime at(QDate(2026, 12, 14), QTime(13, 5, 9));
    const std::string tail = " - 12-14-2026 1.05.09PM.dat";
    EXPECT_EQ(NamedCopyFileName("M\xFCller", "Zo\xEB", at), "M\xC3\xBCller, Zo\xC3\xAB" + tail);
    std::string letters;
    for (int i = 0; i < 150; ++i) letters += "\xC3\xBC";
    // The cut falls on a letter's first byte, and with one letter of one byte before them
    // on its second.
    for (const std::string& lead : {std::string(), std::string("x")}) {
        SCOPED_TRACE(lead.size());
        const std::string name = NamedCopyFileName(lead + std::string(150, '\xFC'), "y", at);
        ASSERT_LE(name.size(), 255u);
        EXPECT_GE(name.size(), 254u);
        ASSERT_GT(name.size(), tail.size());
        EXPECT_EQ(name.substr(name.size() - tail.size()), tail);
        const std::string stem = name.substr(0, name.size() - tail.size());
        // The stem must be a prefix of the uncut text. Any letter dropped from the middle, or any
        // byte changed, would break this check.
        EXPECT_EQ((lead + letters).rfind(stem, 0), 0u);
        // A stateless decoder reports a split letter at the end as an error. It does not hold the
        // bytes back for more input, so hasError catches a cut made inside a letter.
        auto decoder = QStringDecoder(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
        const QString decoded = decoder(QByteArray::fromStdString(name));
        EXPECT_FALSE(decoder.hasError()) << name;
        EXPECT_EQ(decoded.toUtf8().toStdString(), name);
    }
    platform::ResetLocale();
}

// The copy that cannot be written is named in the message by its whole path, as the file
// system names it: on the screen and in the log alike. Nothing reaches the service.
TEST_F(RecordingUploadTest, ANamedCopyThatCannotBeWrittenIsNamedByItsWholePath) {
    namespace fs = std::filesystem;
    // A plain file is put where the files folder belongs, so the copy cannot be written under any
    // name. The data file itself is written beside it as elsewhere.dat so that it can still be
    // read.
    DataFileContent content;
    content.type = 1;
    content.Fill(3, 300, 20, 70);
    const std::string path = folder.write("elsewhere.dat", content.Text());
    fs::remove_all(folder.fileStr("files"));
    folder.write("files", "a file where the folder belongs");
    auto rq = Request(path, 1);
    rq.lastName = "M\xFCller";
    rq.firstName = "Zo\xEB";
    const UploadOutcome out = UploadRecording(rq, {});
    EXPECT_FALSE(out.ok);
    const std::string copy = folder.str() + "/files/M\xC3\xBCller, Zo\xC3\xAB - 12-15-2026 1.05.09PM.dat";
    // Both the raw bytes of the message and its Qt text must carry the full path in UTF-8. They
    // must agree whether the message is shown or logged.
    EXPECT_EQ(platform::MessageBytes(out.errorDescription), "Path/File access error: cannot write " + copy);
    EXPECT_EQ(platform::MessageToQt(out.errorDescription),
              QString::fromUtf8("Path/File access error: cannot write " + copy));
    // An empty request log shows the copy is attempted before any call to the service.
    EXPECT_TRUE(service.Requests().empty());
}

// There is one 1001-epoch recording, and one case for each call the upload makes. In the cases
// that fault a later UploadData batch, the fault is armed while the upload runs, not before it.
// Every case must leave the file untouched and must succeed on the second try.
TEST_F(RecordingUploadTest, AFaultAtAnyCallLeavesTheFileAndASecondUploadSendsItWhole) {
    DataFileContent content;
    content.Fill(1001, 300, 20, 70);
    struct Case {
        const char* op;
        // For example, 501 arms the fault when the status first reads "Uploading data...(501 of ".
        // The batch sent after that point fails, while the earlier batches have already reached
        // the service.
        int atBatch;  // UploadData: fault the batch sent after this many epochs were counted
        standin::Fault fault;
    } cases[] = {
        {"CreateDownload", 0, standin::Fault::SoapFault500},
        {"UploadData", 0, standin::Fault::ErrorPage},
        {"UploadData", 501, standin::Fault::SoapFault500},
        {"UploadData", 1001, standin::Fault::MalformedXml},
        {"UploadFinished", 0, standin::Fault::NoAnswer},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.op) + " " + std::to_string(c.atBatch));
        service.WithStore([](standin::Store& s) {
            s.Epochs.clear();
            s.Downloads.clear();
        });
        service.ClearRequests();
        const std::string path = WriteDataFile(content);
        UploadView view;
        const bool silent = c.fault == standin::Fault::NoAnswer;
        if (silent) platform::Config::SetForTesting("RequestTimeoutSeconds", "1");
        if (c.atBatch == 0) {
            service.InjectFault(c.op, c.fault);
        } else {
            const std::string at = "Uploading data...(" + std::to_string(c.atBatch) + " of ";
            // The prefix is captured by value. The lambda arms the fault each time a status starts
            // with it, which is harmless, because a fault that is already armed simply waits for
            // the next request.
            view.status = [&, at](const std::string& s) {
                if (s.rfind(at, 0) == 0) service.InjectFault(c.op, c.fault);
            };
        }
        const UploadOutcome failed = UploadRecording(Request(path), view);
        EXPECT_FALSE(failed.ok);
        // Whichever call fails, the report names the same procedure, SendDataToWebsite.
        EXPECT_NE(failed.errorReport.find("in procedure SendDataToWebsite of Form frmDeviceCommunication"),
                  std::string::npos)
            << failed.errorReport;
        EXPECT_EQ(TempDir::read(path), content.Text());
        // The faults are cleared before the retry. A fault that was armed but never fired, such as
        // one armed at the last batch's status, would otherwise fail the second upload.
        service.ClearFaults();
        if (silent) platform::Config::SetForTesting("RequestTimeoutSeconds", "60");

        const UploadOutcome again = UploadRecording(Request(path), {});
        ASSERT_TRUE(again.ok) << again.errorReport;
        // Every minute of the recording is on the service (what the failed attempt left
        // before the last stored day is not sent twice).
        EXPECT_EQ(StoredMinutes().size(), 1001u);
        const auto downloads = service.Snapshot().Downloads;
        ASSERT_FALSE(downloads.empty());
        EXPECT_TRUE(downloads.back().Finished);
    }
}

// The start is 23:57 and each epoch is stamped one minute after the one before, so the six epochs
// run from 23:58 to 0:03. Only epochs after the stored stamp are sent. A stamp at midnight keeps
// 0:01 to 0:03, a stamp at 23:58 keeps 23:59 onward, and a stamp before the recording keeps all
// six.
TEST_F(RecordingUploadTest, EpochsUpToTheLastStoredEpochAreSkipped) {
    // 23:58, 23:59, 0:00, 0:01, 0:02, 0:03; the service holds an epoch up to which it has them.
    struct Case {
        const char* name;
        standin::Stamp stored;
        std::vector<std::string> sent;
    } cases[] = {
        {"midnight", {2026, 12, 14, 0, 0}, {"12/14/2026 0:1,", "12/14/2026 0:2,", "12/14/2026 0:3,"}},
        {"a time of day", {2026, 12, 13, 23, 58},
         {"12/13/2026 23:59,", "12/14/2026 0:0,", "12/14/2026 0:1,", "12/14/2026 0:2,", "12/14/2026 0:3,"}},
        {"before the recording", {2026, 12, 13, 13, 45}, {"12/13/2026 23:58,", "12/13/2026 23:59,", "12/14/2026 0:0,",
                                                           "12/14/2026 0:1,", "12/14/2026 0:2,", "12/14/2026 0:3,"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        service.WithStore([&](standin::Store& s) {
            standin::Epoch e;
            e.UserID = 101;
            e.When = c.stored;
            e.Line = "stored";
            s.Epochs = {e};
        });
        DataFileContent content;
        content.startDate = "12/13/2026";
        content.startTime = "23:57:00";
        content.Fill(6, 300, 20, 70);
        const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
        ASSERT_TRUE(out.ok) << out.errorReport;
        const auto lines = Lines(Requests("UploadData").at(0));
        ASSERT_EQ(lines.size(), c.sent.size());
        for (size_t i = 0; i < lines.size(); ++i) EXPECT_EQ(lines[i].substr(0, c.sent[i].size()), c.sent[i]) << i;
        // The download record gives the recording's own start date in every case, however many
        // epochs the filter drops.
        EXPECT_EQ(Requests("CreateDownload").at(0).Value("StartDate"), "12/13/2026");
    }
    // The uploaded days collect both calendar days the sent epochs fall on, in date order.
    EXPECT_EQ(gUploadedDates, (std::vector<std::string>{"12/13/2026", "12/14/2026"}));
}

// The stored epoch is at 13:45 on the recording's own day. This checks that the time of day is
// compared, not only the date: 13:41 to 13:45 are dropped and 13:46 to 13:50 are sent, five lines
// in all.
TEST_F(RecordingUploadTest, TheLastEpochsTimeOfDayIsKept) {
    service.WithStore([](standin::Store& s) {
        standin::Epoch e;
        e.UserID = 101;
        e.When = standin::Stamp{2026, 12, 14, 13, 45};
        e.Line = "stored";
        s.Epochs.push_back(e);
    });
    DataFileContent content;
    content.startTime = "13:40:00";
    content.Fill(10, 300, 20, 70);  // 13:41 to 13:50
    const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    const auto lines = Lines(Requests("UploadData").at(0));
    ASSERT_EQ(lines.size(), 5u);
    EXPECT_EQ(lines[0].substr(0, 17), "12/14/2026 13:46,");
}

// Epoch k falls at 15:41 plus k minutes, so epoch 499 is 15:41 plus 8 hours 19 minutes, which is
// 0:00 on 12/14. The fault lets the first UploadData through and refuses the second. The service
// is left holding exactly the first 500 epochs, ending at midnight.
TEST_F(RecordingUploadTest, ABatchRefusedAfterOneEndingAtMidnightIsSentWholeByTheNextUpload) {
    DataFileContent content;
    content.startDate = "12/13/2026";
    content.startTime = "15:40:00";  // epoch 499, the last of the first batch, is 0:00
    content.Fill(1001, 300, 20, 70);
    const std::string path = WriteDataFile(content);
    service.InjectFault("UploadData", standin::Fault::SoapFault500, 1, 1);
    EXPECT_FALSE(UploadRecording(Request(path), {}).ok);
    ASSERT_EQ(service.Snapshot().Epochs.size(), 500u);
    const UploadOutcome again = UploadRecording(Request(path), {});
    ASSERT_TRUE(again.ok) << again.errorReport;
    // The retry sends epochs 500 to 1000, from 0:01 on, which is 501 lines.
    EXPECT_EQ(again.linesSent, 501);
    // Every minute once: 00:01 too.
    EXPECT_EQ(service.Snapshot().Epochs.size(), 1001u);
    EXPECT_EQ(StoredMinutes().size(), 1001u);
    // The 0:01 epoch must be present and counted once. Both the raw epoch count and the
    // distinct-minute count must come to 1001.
    EXPECT_EQ(StoredMinutes().count(standin::Stamp{2026, 12, 14, 0, 1}.Minutes()), 1u);
}

// Of the recording's ten epochs, only the eight from 9:02 to 9:09 carry data. nothingNew is set
// only when there is data but all of it is at or before the stored stamp, and the stamp is later
// than the whole recording. A stamp at 9:09 sends nothing, yet is not nothingNew. A stamp at 9:05
// sends 9:06 to 9:09, which is 4 lines.
TEST_F(RecordingUploadTest, NothingNewOnlyWhenTheServiceHoldsLaterEpochsThanTheWholeRecording) {
    // The recording: 9:01 to 9:10 on 12/14/2026, its first and last epoch without data.
    DataFileContent content;
    content.Fill(1, 0, 0, 0).Fill(8, 300, 20, 70).Fill(1, 0, 0, 0);
    struct Case {
        const char* name;
        std::optional<standin::Stamp> stored;
        bool zeros;  // a recording without any data
        bool nothingNew;
        int sent;
    } cases[] = {
        {"later epochs from elsewhere", standin::Stamp{2030, 1, 2, 0, 0}, false, true, 0},
        {"up to the recording's last minute with data", standin::Stamp{2026, 12, 14, 9, 9}, false, false, 0},
        {"up to the middle of the recording", standin::Stamp{2026, 12, 14, 9, 5}, false, false, 4},
        {"nothing stored", std::nullopt, false, false, 8},
        {"a recording of zeros", standin::Stamp{2030, 1, 2, 0, 0}, true, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        service.WithStore([&](standin::Store& s) {
            s.Epochs.clear();
            if (!c.stored) return;
            standin::Epoch e;
            e.UserID = 101;
            e.When = *c.stored;
            e.Line = "stored";
            s.Epochs.push_back(e);
        });
        DataFileContent zeros;
        zeros.Fill(10, 0, 0, 0);
        const UploadOutcome out = UploadRecording(Request(WriteDataFile(c.zeros ? zeros : content)), {});
        ASSERT_TRUE(out.ok) << out.errorReport;
        EXPECT_EQ(out.nothingNew, c.nothingNew);
        EXPECT_EQ(out.linesSent, c.sent);
        EXPECT_EQ(out.nonEmptyEpochs, c.zeros ? 0 : 8);
        // Whatever was sent, the upload is still closed with exactly one UploadFinished.
        EXPECT_EQ(Requests("UploadFinished").size(), 1u);
    }
}

// 501 zero epochs still make two UploadData requests, 500 and 1, and the first carries an empty
// Data field. With nothing uploaded, gUploadedDates keeps its earlier day untouched, and the
// download is still marked finished.
TEST_F(RecordingUploadTest, AnEmptyRecordingSendsEmptyBatchesAndKeepsTheUploadedDays) {
    gUploadedDates = {"1/1/2026"};
    DataFileContent content;
    content.Fill(501, 0, 0, 0);
    const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    EXPECT_FALSE(out.dataUploaded);
    EXPECT_EQ(Requests("UploadData").size(), 2u);
    EXPECT_EQ(Requests("UploadData")[0].Value("Data"), "");
    EXPECT_EQ(gUploadedDates, std::vector<std::string>{"1/1/2026"});
    EXPECT_TRUE(service.Snapshot().Downloads.at(0).Finished);
}

TEST_F(RecordingUploadTest, DownloadRecordCarriesTheHeaderTexts) {
    // The German locale uses a comma as the decimal separator. The header values are passed
    // through as they were built, while the epoch lines must keep a point.
    platform::SetLocaleForTesting(QLocale(QLocale::German, QLocale::Germany));
    gShortDateFormat = "M/d/yyyy";
    DataFileContent content;
    content.Fill(2, 300, 20, 70);
    const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    const auto r = Requests("CreateDownload").at(0);
    EXPECT_EQ(r.Value("SerialNumber"), "MV0000123");
    EXPECT_EQ(r.Value("DateDownloaded"), "12/15/2026 10:30:00");
    EXPECT_EQ(r.Value("DownloadSize"), "0");
    EXPECT_EQ(r.Value("StartDate"), "12/14/2026");
    EXPECT_EQ(r.Value("CyclePeriod"), "00:01:00");
    EXPECT_EQ(r.Value("CurrentMemoryAddress"), "2048");
    EXPECT_EQ(r.Value("BatteryLifeRemaining"), "3,7");  // the locale's separator, as built
    EXPECT_EQ(r.Value("Mode"), "3");
    EXPECT_EQ(r.Value("SleepProcess"), "other");
    // The epoch lines keep "." whatever the locale: 13 fields, reals with a point.
    const std::string line = Lines(Requests("UploadData").at(0))[0];
    // 12 commas means 13 fields. A comma used as a decimal separator inside a real value would add
    // fields, and the ",0.3898" check would fail.
    EXPECT_EQ(std::count(line.begin(), line.end(), ','), 12) << line;
    EXPECT_NE(line.find(",0.3898"), std::string::npos) << line;
}

// Twenty epochs at heart rate 150 start at 9:00 with a first start of 0. Only workouts longer than
// 120 s are created: the pair from 9:05 to 9:07 is exactly 120 s and is dropped. The start with no
// stop makes no workout.
TEST_F(RecordingUploadTest, WorkoutsLongerThanTwoMinutesAreCreatedAndRaiseTheEnergy) {
    DataFileContent content;
    content.firstStart = 0;
    content.Fill(20, 100, 0, 150);  // heart rate 150 over 9:01 to 9:20
    auto rq = Request(WriteDataFile(content));
    // Device seconds from the first start: 9:05 to 9:07 (120 s, not taken), 9:10 to
    // 9:12:01 (121 s), an incomplete entry and a start without a stop.
    rq.workoutStarts = {"12C", "258", "3G", "4B0"};
    rq.workoutStops = {"1A4", "2D1", "400"};
    const UploadOutcome out = UploadRecording(rq, {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    const auto workouts = service.Snapshot().Workouts;
    ASSERT_EQ(workouts.size(), 1u);
    EXPECT_EQ(workouts[0].Start, (standin::Stamp{2026, 12, 14, 9, 10}));
    EXPECT_EQ(workouts[0].Stop, (standin::Stamp{2026, 12, 14, 9, 12}));
    EXPECT_NE(Log().find("workout 2 is incomplete"), std::string::npos);
    // Inside the workout the heart rate gives 0.1 x (150 - 80) = 7 kcal; outside the counts.
    const auto lines = Lines(Requests("UploadData").at(0));
    // field returns the nth comma-separated field after the time, counting the time as field 0.
    auto field = [](const std::string& l, int n) {
        size_t at = 0;
        for (int i = 0; i < n; ++i) at = l.find(',', at) + 1;
        return l.substr(at, l.find(',', at) - at);
    };
    EXPECT_EQ(lines[9].substr(0, 16), "12/14/2026 9:10,");
    // Inside the workout, fields 3 and 7 both carry the energy from heart rate: 0.1 × (150 − 80) =
    // 7.
    EXPECT_EQ(field(lines[9], 3), "7");
    EXPECT_EQ(field(lines[9], 7), "7");
    EXPECT_EQ(lines[8].substr(0, 15), "12/14/2026 9:9,");
    // At 9:09, outside the workout, the energy comes from the count instead: 100 × 0.0000191 × 150
    // × 0.45359. It is written as SingleText writes it.
    EXPECT_EQ(field(lines[8], 3), SingleText(100 * 0.0000191 * 150 * 0.45359));
}

// Three epochs at heart rate 60 and count 200 are followed by seven at 140 and 3000. This yields a
// baseline of 60, an average work rate of 140 and a maximum activity of 3000. The work value is
// 2.82 + 68.0385 × 0.1346 − 7.37418, about 4.6038, and the ratio is that over 140 − 60, about
// 0.05755.
TEST_F(RecordingUploadTest, CalibrationRecordFromTheRecordingAndTheReload) {
    DataFileContent content;
    content.Fill(3, 200, 0, 60).Fill(7, 3000, 0, 140);
    const UploadOutcome out = UploadRecording(Request(WriteDataFile(content)), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    const double mass = 150 * 0.45359;
    const double work = 3000 * 0.00094 + mass * 0.1346 - 7.37418;
    const auto c = Requests("CreateHREESlope");
    ASSERT_EQ(c.size(), 1u);
    EXPECT_EQ(c[0].Value("BaselineHR"), "60");
    EXPECT_EQ(c[0].Value("AvgWorkHR"), "140");
    EXPECT_EQ(c[0].Value("MaxAct"), "3000");
    EXPECT_NEAR(std::stod(c[0].Value("CalibrationRatio")), work / 80, 1e-4);
    // The ratio and the baseline of this recording stay for the calibration write.
    EXPECT_NEAR(gCalibrationRatio, work / 80, 1e-12);
    EXPECT_EQ(gBaselineHR, 60);
    EXPECT_EQ(gAvgWorkHR, 140);  // reloaded from the stored record
    EXPECT_EQ(out.windowBaseline, 60);
    // The calibration comes before the download record.
    const auto ops = Operations();
    // The comparison uses positions in the call order, so the calibration record must be created
    // before the download record.
    EXPECT_LT(std::find(ops.begin(), ops.end(), "CreateHREESlope"), std::find(ops.begin(), ops.end(), "CreateDownload"));
}

// In each case the file fails to be read: a header cut off, a data line with letters in it, or no
// file at all. An empty request log shows the whole file is read before the service hears of the
// upload.
TEST_F(RecordingUploadTest, AFileThatCannotBeReadCostsTheServiceNothing) {
    struct Case {
        const char* name;
        std::string text;
    } cases[] = {
        {"truncated header", "------------ Data File Created By Movanta Tamber -----------\r\nSerial Number: 1\r\n"},
        {"garbled data line", DataFileContent().Fill(2, 1, 1, 1).Text() + "      12abc   \r\n"},
        {"no such file", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        service.ClearRequests();
        // An empty text stands for the case with no file, which points at a path that was never
        // written.
        const std::string path = c.text.empty() ? folder.fileStr("files/none.dat") : folder.write("files/temp.dat", c.text);
        const UploadOutcome out = UploadRecording(Request(path), {});
        EXPECT_FALSE(out.ok);
        EXPECT_FALSE(out.errorDescription.empty());
        EXPECT_TRUE(service.Requests().empty()) << Operations().front();
    }
}

// A chosen file's request carries no device type and no names; the body is built with its last
// flag set.
class ChosenFileTest : public movanta::test::UploadTest {
protected:
    ChosenFileUploadRequest Request(const std::string& path) {
        ChosenFileUploadRequest r;
        r.dataFile = path;
        r.body = MakeBodyData(150, 70, 56, true);
        r.calibration = CurrentCalibration();
        r.token = gSession->SessionToken;
        r.userId = 101;
        return r;
    }
};

// The same request is run on two files. The type-2 file, with a first start of 120 s, begins at
// 9:00 + 2 min + 1 min = 9:03. The type-1 file begins at 9:01. Only the three upload calls may
// appear.
TEST_F(ChosenFileTest, KindFromTheTitleDecidesTheFirstDataLine) {
    DataFileContent two;  // first start 120 s: epochs from 9:03
    two.firstStart = 120;
    two.Fill(2, 300, 20, 70);
    DataFileContent one;
    one.type = 1;
    one.Fill(2, 300, 20, 70);
    for (const auto* content : {&two, &one}) {
        service.ClearRequests();
        const UploadOutcome out = UploadChosenFile(Request(WriteDataFile(*content, "chosen.dat")), {});
        ASSERT_TRUE(out.ok) << out.errorReport;
        EXPECT_EQ(out.epochs, 2);
        const auto lines = Lines(Requests("UploadData").at(0));
        ASSERT_EQ(lines.size(), 2u);
        EXPECT_EQ(lines[0].substr(0, 15), content == &two ? "12/14/2026 9:3," : "12/14/2026 9:1,");
        // No last-epoch filter, no calibration, no workouts.
        for (const auto& op : Operations()) EXPECT_TRUE(op == "CreateDownload" || op == "UploadData" || op == "UploadFinished") << op;
    }
}

// A 30-second epoch is refused with the given message, and nothing reaches the service.
TEST_F(ChosenFileTest, OnlyOneMinuteEpochsAreTaken) {
    DataFileContent content;
    content.period = "00:00:30";
    content.Fill(2, 300, 20, 70);
    const UploadOutcome out = UploadChosenFile(Request(WriteDataFile(content, "chosen.dat")), {});
    EXPECT_FALSE(out.ok);
    EXPECT_TRUE(out.refused);
    EXPECT_EQ(out.refusal, "This file was not created with a one minute epoch and cannot be used.");
    EXPECT_TRUE(service.Requests().empty());
}

// The value 40000 is wider than the other fields, and the last record has fewer values than the
// mode asks for. All three lines must still be read and sent.
TEST_F(ChosenFileTest, WideValuesAndACutLastRecordAreRead) {
    DataFileContent content;
    content.type = 1;
    content.mode = 4 | 1;  // second axis and steps: 3 values a record
    content.records = {{300, 40000, 20}, {301, 5, 21}, {302, 6}};  // the last record cut short
    const UploadOutcome out = UploadChosenFile(Request(WriteDataFile(content, "chosen.dat")), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    const auto lines = Lines(Requests("UploadData").at(0));
    ASSERT_EQ(lines.size(), 3u);
    EXPECT_EQ(lines[2].substr(0, 20), "12/14/2026 9:3,302,0");
}

// The window reads the chosen file again: one of the bulk writer that now holds fewer
// epochs than its header names is refused there too, before the service hears of it. Every
// data file the client's writers make is taken whole.
TEST_F(ChosenFileTest, AFileShortOfTheLengthItsHeaderNamesSendsNothing) {
    const std::string golden = MOVANTA_EXCHANGE_GOLDEN;
    // Each record line is two 8-character fields plus CR LF, 18 bytes. Removing 36 bytes drops the
    // last two records, which leaves 118 of 120.
    const std::string bulk = TempDir::read(golden + "/bulk-type1.dat");  // 10 header lines, 120 records
    const std::string cut = bulk.substr(0, bulk.size() - 2 * (2 * 8 + 2));  // the last two lines gone
    UploadOutcome out = UploadChosenFile(Request(folder.write("files/chosen.dat", cut)), {});
    EXPECT_FALSE(out.ok);
    EXPECT_EQ(out.errorDescription, "Input past end of file: the data file is cut short (118 of 120 epochs)");
    // The report names the chosen-file procedure, SendDataToWebsiteFromDATFile, not the monitor's.
    EXPECT_NE(out.errorReport.find("SendDataToWebsiteFromDATFile"), std::string::npos) << out.errorReport;
    EXPECT_TRUE(service.Requests().empty()) << Operations().front();
    // Every golden file from the client's own writers must pass the same reading that refuses the
    // cut file.
    for (const char* name : {"bulk-type1.dat", "bulk-type2.dat", "bulk-type3.dat", "bulk-type4.dat",
                             "legacy_type1.dat", "legacy_type2.dat"}) {
        SCOPED_TRACE(name);
        out = UploadChosenFile(Request(folder.write("files/chosen.dat", TempDir::read(golden + "/" + name))), {});
        EXPECT_TRUE(out.ok) << out.errorReport;
    }
}

// A file of the bulk writer cut at any byte inside a field of its last line is cut short,
// as one cut between two fields is. A line before the last that is not whole fields of
// numbers is damage and says so, cut short or not, and so is a last line that is no head
// of a record. A header whose memory is written rounded still names the fewest epochs.
TEST_F(ChosenFileTest, AFileCutInsideAFieldOfItsLastLineIsCutShort) {
    const std::string bulk = TempDir::read(std::string(MOVANTA_EXCHANGE_GOLDEN) + "/bulk-type1.dat");
    // last is the offset of the last record's line. Each field fills 8 bytes, so its last digit
    // sits at offset 7 or 15 within the line.
    const size_t lineBytes = 2 * 8 + 2;  // 10 header lines, then 120 records of two fields
    const size_t last = bulk.size() - lineBytes;
    const std::string cutShort = "Input past end of file: the data file is cut short (119 of 120 epochs)";
    size_t records = 0;
    // records is advanced past the ten header lines, to the offset of the first record.
    for (int line = 0; line < 10; ++line) records = bulk.find('\n', records) + 1;
    std::string damaged = bulk;
    // Offset 6 of the 50th record falls inside its first field. The file's line number is 10 + 50
    // = 60.
    damaged[records + 49 * lineBytes + 6] = 'x';  // inside the 50th record, line 60
    std::string rounded = bulk;
    const std::string address = "Current Memory Address: 480";
    // The header's 480 names 120 epochs, four to an epoch. The rounded figure 1.234568E+07 may
    // stand for as little as 12345675, and 12345675 / 4 rounded up is 3086419. So the message must
    // say "at least 3086419".
    rounded.replace(rounded.find(address), address.size(), "Current Memory Address: 1.234568E+07");
    const struct {
        const char* what;
        std::string text, error;
    } cases[] = {
        {"inside the first field", bulk.substr(0, last + 5), cutShort},
        {"before the first field's last digit", bulk.substr(0, last + 7), cutShort},
        {"inside the second field", bulk.substr(0, last + 9), cutShort},
        {"before the second field's last digit", bulk.substr(0, last + 15), cutShort},
        {"damaged in the middle", damaged, "Type mismatch: line 60 of the data file is not whole fields of numbers"},
        {"damaged in the middle, cut inside a field", damaged.substr(0, last + 9),
         "Type mismatch: line 60 of the data file is not whole fields of numbers"},
        {"a last line that is no head of a record", bulk.substr(0, last) + "    1x",
         "Type mismatch: line 130 of the data file is not whole fields of numbers"},
        {"the memory written rounded", rounded,
         "Input past end of file: the data file is cut short (120 of at least 3086419 epochs)"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const UploadOutcome out = UploadChosenFile(Request(folder.write("files/chosen.dat", c.text)), {});
        EXPECT_FALSE(out.ok);
        EXPECT_EQ(out.errorDescription, c.error);
        // A refused file is left exactly as it was written.
        EXPECT_EQ(TempDir::read(folder.fileStr("files/chosen.dat")), c.text);
    }
    EXPECT_TRUE(service.Requests().empty()) << Operations().front();
}

// Exactly 500 epochs fit one batch; a 501st would start a second request.
TEST_F(ChosenFileTest, FiveHundredEpochsGoInOneRequest) {
    DataFileContent content;
    content.Fill(500, 300, 20, 70);
    const UploadOutcome out = UploadChosenFile(Request(WriteDataFile(content, "chosen.dat")), {});
    ASSERT_TRUE(out.ok) << out.errorReport;
    ASSERT_EQ(Requests("UploadData").size(), 1u);
    EXPECT_EQ(Lines(Requests("UploadData")[0]).size(), 500u);
}

// A failed batch ends the upload before UploadFinished, so the download record that was created
// stays unfinished.
TEST_F(ChosenFileTest, AServiceFaultEndsTheUploadUnfinished) {
    DataFileContent content;
    content.Fill(3, 300, 20, 70);
    service.InjectFault("UploadData", standin::Fault::SoapFault500);
    const UploadOutcome out = UploadChosenFile(Request(WriteDataFile(content, "chosen.dat")), {});
    EXPECT_FALSE(out.ok);
    EXPECT_NE(out.errorReport.find("SendDataToWebsiteFromDATFile"), std::string::npos);
    EXPECT_TRUE(Requests("UploadFinished").empty());
    EXPECT_FALSE(service.Snapshot().Downloads.at(0).Finished);
}
