// The bulk download machines on a manual clock over a scripted link: the read, its
// retries and the question, the heart-rate family's hand-shake, and every end.
#include <gtest/gtest.h>

#include "common/HexCodec.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "exchange/BulkDownload.h"
#include "tests/device/DeviceTestBase.h"
#include "tests/exchange/TimedLink.h"

using exchange::BulkDownload;
using exchange::BulkEnd;
using movanta::test::ManualClock;
using movanta::test::TimedLink;

namespace {

std::string Bytes(std::initializer_list<int> values) {
    std::string s;
    for (int v : values) s += static_cast<char>(v);
    return s;
}

std::string Pattern(size_t n, unsigned seed = 7) {
    std::string s(n, '\0');
    for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + seed) & 0xFF);
    return s;
}

// A list reply of the hand-shake: its lead byte and lists, and the tail the device adds,
// the 32-bit sum of the bytes after the lead byte.
std::string WithTail(const std::string& body) {
    uint32_t sum = 0;
    for (size_t i = 1; i < body.size(); ++i) sum += static_cast<unsigned char>(body[i]);
    return body + Bytes({static_cast<int>(sum >> 24), static_cast<int>((sum >> 16) & 0xFF),
                         static_cast<int>((sum >> 8) & 0xFF), static_cast<int>(sum & 0xFF)});
}

// The heart-rate family's side of the hand-shake: the sum of the data opens reply 1, the
// echo of reply 1's tail opens reply 2, the echo of reply 2's tail the final "43".
struct TamberDevice {
    std::string data, trailer = Bytes({0xDE, 0xAD, 0xBE, 0xEF});
    std::string holds;  // what the device sums; empty: what it sent
    bool refuseEcho = false;  // the first echo is not the tail it expects
    size_t chunk = 97;
    std::string reply1 = WithTail(Bytes({0x01, 0x00, 0x01, 0x01, 0x23, 0x45, 0x00, 0x01, 0x01, 0x30, 0x00}));
    std::string reply2 = WithTail(Bytes({0x02, 0x00, 0x02, 0x01, 0x23, 0x50, 0x01, 0x24, 0x00, 0x00, 0x02, 0x01, 0x23,
                                         0x60, 0x01, 0x25, 0x00}));
    std::string reply3 = "C";  // 0x43
    int state = 0;             // 0 command, 1 waits for the sum, 2 the first echo, 3 the second
    size_t sendBytes = std::string::npos;  // a short answer to "43"
    uint32_t replyDelay = 30;

    static std::string Tail(const std::string& r) { return r.substr(r.size() - 4); }
    std::string Sum() const {
        uint32_t sum = 0;
        for (unsigned char c : holds.empty() ? data : holds) sum += c;
        return Bytes({static_cast<int>(sum >> 24), static_cast<int>((sum >> 16) & 0xFF),
                      static_cast<int>((sum >> 8) & 0xFF), static_cast<int>(sum & 0xFF)});
    }
    void Attach(movanta::test::TimedControl& c) {
        c.onWrite = [this, &c](const std::string& w) {
            if (w == "C") {
                state = 1;
                c.Arrive((data + trailer).substr(0, sendBytes), 5, chunk, 10);
            } else if (state == 1 && w.size() == 4) {
                state = w == Sum() ? 2 : 0;
                c.Arrive(state ? reply1 : std::string(1, '\0'), replyDelay);
            } else if (state == 2) {
                state = w == Tail(reply1) && !refuseEcho ? 3 : 0;
                c.Arrive(state ? reply2 : std::string(1, '\0'), replyDelay);
            } else if (state == 3) {
                state = 0;
                c.Arrive(w == Tail(reply2) ? reply3 : std::string(1, '\0'), replyDelay);
            } else {
                state = 0;  // "FFFFFFFF" and anything else: back to commands
            }
        };
    }
};

// Notes the clock at each write to `control`, before the device answers it.
void NoteWriteTimes(movanta::test::TimedControl& control, std::vector<uint32_t>& at) {
    control.onWrite = [answer = control.onWrite, &at](const std::string& w) {
        at.push_back(platform::GetTickCount());
        answer(w);
    };
}

class BulkDownloadTest : public DeviceTest {
protected:
    void SetUp() override {
        DeviceTest::SetUp();
        status.AddressPointer = 40;
        gDownloadString.clear();
    }
    BulkDownload::Hooks Hooks() {
        BulkDownload::Hooks h;
        h.status = [this](const std::string& t) { statusText = t; };
        h.progress = [this](long max, long value) {
            barMax = max;
            barValue = value;
        };
        h.save = [this](const std::string& download, const clsReportStatus&, int32_t firstStart) {
            saved.push_back(download);
            savedFirstStart = firstStart;
            exchange::DataFileWrite w;
            w.written = saveSucceeds;
            w.path = "temp.dat";
            if (!saveSucceeds) w.message = "ERROR 4203: Error writing file: temp.dat";
            return w;
        };
        return h;
    }
    // Ticks every 10 ms until the machine ends (or `limitMs` of its time have passed).
    exchange::StepOutcome Run(BulkDownload& m, uint32_t limitMs = 300000) {
        exchange::StepOutcome out;
        for (uint32_t t = 0; t < limitMs; t += 10) {
            clock.Advance(10);
            out = m.Tick();
            if (!out.running()) break;
        }
        return out;
    }
    std::string Hex(const std::string& bytes) const { return modFunc::StringToHex(bytes); }

    ManualClock clock;
    TimedLink s;
    clsReportStatus status;
    std::vector<std::string> saved;
    int32_t savedFirstStart = -1;
    bool saveSucceeds = true;
    std::string statusText;
    long barMax = -1, barValue = -1;
};

TEST_F(BulkDownloadTest, FamiliesByTypeAndRelease) {
    struct Case {
        int type, release;
        const exchange::BulkFamily* family;
    } cases[] = {
        {1, 2, nullptr}, {1, 3, &exchange::kWexaFamily}, {2, 4, nullptr}, {2, 5, &exchange::kTamberFamily},
        {3, 0, &exchange::kWexaFamily}, {4, 0, &exchange::kWexaFamily}, {0, 9, nullptr}, {5, 9, nullptr},
    };
    for (const auto& c : cases) EXPECT_EQ(exchange::BulkFamilyFor(c.type, c.release), c.family) << c.type << c.release;
}

TEST_F(BulkDownloadTest, WexaReadsTheWholeRecordingInOneAttempt) {
    const std::string trailer = Bytes({0, 1, 0, 0, 0x10, 0, 1, 0, 0, 0x30});
    const std::string data = Pattern(40);
    s.control.onWrite = [&](const std::string& w) {
        if (w == "C") s.control.Arrive(data + trailer, 5, 7, 10);
    };
    s.control.pending = "stale";  // flushed, and logged, before the read
    BulkDownload m(exchange::kWexaFamily, s.link, status, Hooks());
    auto out = Run(m);
    ASSERT_EQ(out.state, exchange::StepState::Succeeded) << out.message;
    EXPECT_EQ(m.End(), BulkEnd::Downloaded);
    EXPECT_TRUE(m.Success());
    EXPECT_EQ(m.Attempts(), 1);
    EXPECT_EQ(m.iStep(), 4);
    EXPECT_EQ(s.control.SentHex(), std::vector<std::string>{"43"});
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], Hex(data + trailer));
    EXPECT_EQ(gDownloadString, saved[0]);
    EXPECT_TRUE(m.Received().empty());  // the text was handed over, not copied
    EXPECT_EQ(statusText, "Downloading...");
    EXPECT_EQ(barMax, 100);
    EXPECT_EQ(barValue, 100);
    EXPECT_FALSE(gDownloading);
    EXPECT_FALSE(s.control.PortOpen());
    EXPECT_EQ(s.control.InBufferSize(), BulkDownload::kInBufferSize);
    std::string log = Log();
    EXPECT_NE(log.find("Received From Device"), std::string::npos);
    EXPECT_NE(log.find("last 20 characters of download string: " + Hex(trailer)), std::string::npos);
    // The recording itself never reaches the log.
    EXPECT_EQ(log.find(Hex(data).substr(0, 16)), std::string::npos);
}

TEST_F(BulkDownloadTest, WexaKeepsExtraCharactersAndAnEmptyRecording) {
    for (int32_t n : {0, 40}) {
        SCOPED_TRACE(n);
        status.AddressPointer = n;
        saved.clear();
        const std::string reply = Pattern(static_cast<size_t>(n) + 10) + (n ? "\x01\x02" : "");
        s.control.onWrite = [&](const std::string& w) {
            if (w == "C") s.control.Arrive(reply, 5);
        };
        BulkDownload m(exchange::kWexaFamily, s.link, status, Hooks());
        ASSERT_EQ(Run(m).state, exchange::StepState::Succeeded);
        ASSERT_EQ(saved.size(), 1u);
        EXPECT_EQ(saved[0], Hex(reply));
    }
}

TEST_F(BulkDownloadTest, SilenceIsAShortReadUntilTheUserGivesUp) {
    // The device sends half, then stays silent: a fresh "43" after 20 s each time.
    s.control.onWrite = [&](const std::string& w) {
        if (w == "C") s.control.Arrive(Pattern(25), 5);
    };
    for (bool wexa : {true, false}) {
        SCOPED_TRACE(wexa);
        s.control.writes.clear();
        dialogs.shown.clear();
        dialogs.Answer(platform::vbYes);
        dialogs.Answer(platform::vbNo);
        BulkDownload m(wexa ? exchange::kWexaFamily : exchange::kTamberFamily, s.link, status, Hooks());
        const uint32_t start = platform::GetTickCount();
        auto out = Run(m);
        EXPECT_EQ(out.state, exchange::StepState::Failed);
        EXPECT_EQ(m.End(), BulkEnd::GaveUp);
        EXPECT_EQ(out.message, "");
        EXPECT_FALSE(m.Success());
        EXPECT_FALSE(gDownloading);  // also after No, so that the receive log comes back
        EXPECT_FALSE(s.control.PortOpen());
        EXPECT_TRUE(saved.empty());
        ASSERT_EQ(dialogs.shown.size(), 2u);  // after the third short read, and after three more
        EXPECT_EQ(dialogs.shown[0].prompt, BulkDownload::kAttemptsQuestion);
        EXPECT_EQ(dialogs.shown[0].style, platform::vbYesNo + platform::vbExclamation);
        std::vector<std::string> sent = s.control.SentHex();
        std::vector<std::string> expected;
        for (int i = 0; i < 6; ++i) {
            expected.push_back("43");
            if (!wexa) expected.push_back("FFFFFFFF");
        }
        EXPECT_EQ(sent, expected);
        // Six reads of a little over 20 s, and for type 2 a 2 s drain after each.
        const uint32_t took = platform::TicksSince(start);
        EXPECT_GE(took, 6u * 20000u);
        EXPECT_LE(took, 6u * (20000u + (wexa ? 100u : 2100u)));
    }
}

TEST_F(BulkDownloadTest, TheIdleLimitRestartsWithEveryChunk) {
    const std::string reply = Pattern(50);
    s.control.onWrite = [&](const std::string& w) {
        if (w == "C") s.control.Arrive(reply, 15000, 10, 19000);  // a slow device: 5 chunks, 19 s apart
    };
    BulkDownload m(exchange::kWexaFamily, s.link, status, Hooks());
    ASSERT_EQ(Run(m).state, exchange::StepState::Succeeded);
    EXPECT_EQ(m.Attempts(), 1);
    EXPECT_EQ(s.control.SentHex(), std::vector<std::string>{"43"});
}

TEST_F(BulkDownloadTest, TamberHandShakeTakesTheFirstStartWholeAndTheWorkouts) {
    TamberDevice dev;
    dev.data = Pattern(40);
    dev.Attach(s.control);
    BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
    auto out = Run(m);
    ASSERT_EQ(out.state, exchange::StepState::Succeeded) << out.message;
    EXPECT_EQ(m.FirstStart(), 0x012345);  // 74565: more than 16 bits hold
    EXPECT_EQ(savedFirstStart, 0x012345);
    EXPECT_EQ(m.WorkoutStartTimes(), (std::vector<std::string>{"012350", "012400"}));
    EXPECT_EQ(m.WorkoutStopTimes(), (std::vector<std::string>{"012360", "012500"}));
    EXPECT_EQ(s.control.SentHex(),
              (std::vector<std::string>{"43", modFunc::GetHexSum8(Hex(dev.data)), Hex(TamberDevice::Tail(dev.reply1)),
                                        Hex(TamberDevice::Tail(dev.reply2))}));
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], Hex(dev.data + dev.trailer));
    EXPECT_FALSE(gDownloading);
    std::string log = Log();
    EXPECT_NE(log.find("Received Data"), std::string::npos);
    EXPECT_NE(log.find("Received From Device"), std::string::npos);  // the hand-shake replies
}

TEST(ListReply, HoldsOnlyWholeByItsLayoutAndItsTail) {
    // Reply 1 of one recording from 3600 to 7200 s: its tail 92 is the sum of the bytes
    // after the lead byte.
    const std::string example = "01" "0001" "000E10" "0001" "001C20" "0000005C";
    EXPECT_TRUE(exchange::ListReplyHolds(example));
    EXPECT_TRUE(exchange::ListReplyHolds("FF" "0000" "0000" "00000000"));  // the lead byte is not examined
    for (const std::string& bad : {std::string("01" "0001" "000F10" "0001" "001C20" "0000005C"),
                                   std::string("01" "0001" "000E10" "0001" "001C20" "0000005D"),
                                   std::string("01" "0001" "000E10" "0001" "001C20" "0000005C" "00"),
                                   std::string("01" "0001" "000E10" "0001" "001C20" "000000"),
                                   std::string("01" "0001" "000E10" "0002" "001C20" "0000005C"), std::string("00"),
                                   std::string()})
        EXPECT_FALSE(exchange::ListReplyHolds(bad)) << bad;
}

TEST_F(BulkDownloadTest, TamberHandShakeKeepsItsTwoSecondPauses) {
    TamberDevice dev;
    dev.data = Pattern(40);
    dev.Attach(s.control);
    std::vector<uint32_t> at;  // the tick of each write
    NoteWriteTimes(s.control, at);
    BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
    ASSERT_EQ(Run(m).state, exchange::StepState::Succeeded);
    // "43", the sum, two echoes; and the final "43" read 2 s after the second echo. Each
    // reply is there 30 ms after its send, and still read only after the pause.
    ASSERT_EQ(at.size(), 4u);
    for (size_t k = 2; k < at.size(); ++k) {
        EXPECT_GE(at[k] - at[k - 1], BulkDownload::kReplyWaitMs) << k;
        EXPECT_LT(at[k] - at[k - 1], BulkDownload::kReplyWaitMs + 100) << k;
    }
    EXPECT_GE(platform::GetTickCount() - at.back(), BulkDownload::kReplyWaitMs);
}

// Ticked as the window ticks it, the machine sleeps through each pause and wakes at its
// end, with the same pauses.
TEST_F(BulkDownloadTest, TheHandShakePausesWakeTheMachineAtTheirEnd) {
    TamberDevice dev;
    dev.data = Pattern(40);
    dev.Attach(s.control);
    std::vector<uint32_t> at;
    NoteWriteTimes(s.control, at);
    BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
    exchange::StepOutcome out;
    int handShakeTicks = 0;
    while ((out = m.Tick()).running()) {
        if (at.size() >= 2) ++handShakeTicks;  // from the sum on
        clock.Advance(static_cast<uint32_t>(m.TickIntervalMs()));
    }
    ASSERT_EQ(out.state, exchange::StepState::Succeeded) << out.message;
    ASSERT_EQ(at.size(), 4u);
    for (size_t k = 2; k < at.size(); ++k) {
        EXPECT_GE(at[k] - at[k - 1], BulkDownload::kReplyWaitMs) << k;
        EXPECT_LE(at[k] - at[k - 1], BulkDownload::kReplyWaitMs + 10) << k;
    }
    EXPECT_LE(handShakeTicks, 3 * 2);
}

// On a fast line the end of a recording that streams at the line's pace is noticed a
// reader's pause after its last byte, not up to a streaming tick later.
TEST_F(BulkDownloadTest, TheEndOfAFlowingRecordingIsNoticedSoonAfterItsLastByte) {
    for (long baud : {115200L, 460800L}) {
        SCOPED_TRACE(baud);
        TimedLink line;
        line.control.SetSettings(std::to_string(baud) + ",N,8,1");
        TamberDevice dev;
        dev.data = Pattern(60000);
        dev.chunk = static_cast<size_t>(baud / 1000);  // the line's pace, a piece every 10 ms
        dev.Attach(line.control);
        std::vector<uint32_t> at;
        NoteWriteTimes(line.control, at);
        clsReportStatus recorded;
        recorded.AddressPointer = static_cast<int32_t>(dev.data.size());
        BulkDownload m(exchange::kTamberFamily, line.link, recorded, Hooks());
        exchange::StepOutcome out;
        while ((out = m.Tick()).running() && at.size() < 2) clock.Advance(static_cast<uint32_t>(m.TickIntervalMs()));
        ASSERT_EQ(at.size(), 2u) << out.message;  // "43" and the sum
        const size_t pieces = (dev.data.size() + dev.trailer.size() + dev.chunk - 1) / dev.chunk;
        const uint32_t lastByte = at[0] + 5 + static_cast<uint32_t>(pieces - 1) * 10;
        const uint32_t pause = static_cast<uint32_t>(TtySerialControl::kGatherBytes * 10 * 1000 / baud);
        EXPECT_GE(at[1], lastByte);
        EXPECT_LE(at[1] - lastByte, pause + 30);
    }
}

TEST_F(BulkDownloadTest, TamberWorkoutListsByTheirCounts) {
    struct Case {
        const char* name;
        std::string reply2;
        std::vector<std::string> starts, stops;
    } cases[] = {
        {"no workouts", WithTail(Bytes({2, 0, 0, 0, 0})), {}, {}},
        {"stops whole", WithTail(Bytes({2, 0, 1, 0, 0, 5, 0, 1, 0, 0, 6})), {"000005"}, {"000006"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TamberDevice dev;
        dev.data = Pattern(40);
        dev.reply2 = c.reply2;
        dev.Attach(s.control);
        s.control.writes.clear();
        BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
        ASSERT_EQ(Run(m).state, exchange::StepState::Succeeded);
        EXPECT_EQ(m.WorkoutStartTimes(), c.starts);
        EXPECT_EQ(m.WorkoutStopTimes(), c.stops);
        EXPECT_EQ(s.control.SentHex().back(), Hex(c.reply2.substr(c.reply2.size() - 4)));
    }
}

TEST_F(BulkDownloadTest, TamberRefusalsEndInTheFailureEndWithNothingSaved) {
    struct Case {
        const char* name;
        std::function<void(TamberDevice&)> change;
        size_t sends;  // writes before the end
    } cases[] = {
        {"sum refused", [](TamberDevice& d) { d.holds = d.data, d.holds[3] ^= 1; }, 2},
        {"silent after the sum", [](TamberDevice& d) { d.reply1.clear(); }, 2},
        {"first echo refused", [](TamberDevice& d) { d.refuseEcho = true; }, 3},
        {"not 43 at the end", [](TamberDevice& d) { d.reply3 = "D"; }, 4},
        // A reply that does not hold by its layout and its tail is never echoed.
        {"reply 1: one wrong byte in the first start", [](TamberDevice& d) { d.reply1[4] ^= 1; }, 2},
        {"reply 1: wrong tail", [](TamberDevice& d) { d.reply1.back() ^= 1; }, 2},
        {"reply 1: longer than its layout", [](TamberDevice& d) { d.reply1 += d.reply1.substr(0, 1); }, 2},
        {"reply 1: cut short", [](TamberDevice& d) { d.reply1.resize(8); }, 2},
        {"reply 1: no recording start for the data", [](TamberDevice& d) { d.reply1 = WithTail(Bytes({1, 0, 0, 0, 0})); },
         2},
        {"reply 2: one wrong byte in a workout start", [](TamberDevice& d) { d.reply2[4] ^= 1; }, 3},
        {"reply 2: stops cut short",
         [](TamberDevice& d) { d.reply2 = WithTail(Bytes({2, 0, 1, 0, 0, 5, 0, 3, 0, 0, 6})); }, 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TamberDevice dev;
        dev.data = Pattern(40);
        c.change(dev);
        dev.Attach(s.control);
        s.control.writes.clear();
        saved.clear();
        BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
        auto out = Run(m);
        EXPECT_EQ(out.state, exchange::StepState::Failed);
        EXPECT_EQ(m.End(), BulkEnd::Refused);
        EXPECT_EQ(out.message, BulkDownload::kProcessingError);
        EXPECT_EQ(dialogs.Prompts().back(), BulkDownload::kProcessingError);
        EXPECT_FALSE(m.Success());
        EXPECT_TRUE(saved.empty());
        EXPECT_EQ(s.control.writes.size(), c.sends);
        EXPECT_FALSE(gDownloading);
        EXPECT_FALSE(s.control.PortOpen());
    }
}

TEST_F(BulkDownloadTest, TamberShortReadStopsTheDeviceAndDrainsBeforeTheNextTry) {
    TamberDevice dev;
    dev.data = Pattern(40);
    dev.sendBytes = 30;
    dev.Attach(s.control);
    BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
    exchange::StepOutcome out;
    while ((out = m.Tick()).running() && s.control.writes.size() < 2) clock.Advance(10);
    ASSERT_EQ(s.control.SentHex(), (std::vector<std::string>{"43", "FFFFFFFF"}));
    EXPECT_EQ(m.Attempts(), 1);
    s.control.Arrive("late bytes", 500);  // still coming after the stop: drained, never read as data
    dev.sendBytes = std::string::npos;
    const uint32_t stopped = platform::GetTickCount();
    while ((out = m.Tick()).running() && s.control.writes.size() < 3) clock.Advance(10);
    EXPECT_GE(platform::TicksSince(stopped), BulkDownload::kReplyWaitMs);
    EXPECT_EQ(m.Attempts(), 2);
    out = Run(m);
    ASSERT_EQ(out.state, exchange::StepState::Succeeded) << out.message;
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], Hex(dev.data + dev.trailer));
}

// The machine driven at its own interval, as the window drives it: a pulled cable ends the
// download at the next tick, a streaming tick later at most while the data flows, and at
// the end of the hand-shake pause it fell in, whether or not the device's reply was in
// before the line went. Nothing more is sent and no further pause is waited.
TEST_F(BulkDownloadTest, APulledCableEndsTheDownloadAtOnce) {
    enum class Pull { InTheData, BeforeReply1, AfterReply1 };
    const struct {
        bool tamber;
        Pull pull;
        uint32_t longestWaitMs;
    } cases[] = {
        {false, Pull::InTheData, BulkDownload::kStreamTickMs},
        {true, Pull::InTheData, BulkDownload::kStreamTickMs},
        {true, Pull::BeforeReply1, BulkDownload::kReplyWaitMs},
        {true, Pull::AfterReply1, BulkDownload::kReplyWaitMs},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.tamber) + "/" + std::to_string(static_cast<int>(c.pull)));
        s.control.existing = {1};
        s.control.writes.clear();
        TamberDevice dev;
        dev.data = Pattern(400);
        dev.chunk = 1;  // four seconds of data
        dev.replyDelay = c.pull == Pull::AfterReply1 ? 0 : 500;
        dev.Attach(s.control);
        status.AddressPointer = static_cast<int32_t>(dev.data.size());
        // The line goes while the data flows, once the first of it is in; or in the pause
        // after the sum, once the device has taken it: before its reply, or once the reply
        // has reached the port.
        bool sumTaken = false;
        s.control.onWrite = [&, answer = s.control.onWrite](const std::string& w) {
            answer(w);
            sumTaken = sumTaken || s.control.writes.size() == 2;
        };
        saved.clear();
        BulkDownload m(c.tamber ? exchange::kTamberFamily : exchange::kWexaFamily, s.link, status, Hooks());
        auto due = [&] { return c.pull == Pull::InTheData ? !m.Received().empty() : sumTaken; };
        exchange::StepOutcome out;
        while ((out = m.Tick()).running() && !due()) clock.Advance(static_cast<uint32_t>(m.TickIntervalMs()));
        ASSERT_TRUE(out.running() && due()) << out.message;
        ASSERT_EQ(m.iStep(), c.pull == Pull::InTheData ? 2 : 3);
        if (c.pull == Pull::AfterReply1) s.control.InBufferCount();  // the reply reaches the port's buffer
        s.control.existing.clear();  // gone: it cannot be opened again either
        s.control.CloseBehindBack();
        const uint32_t pulled = platform::GetTickCount();
        const size_t writes = s.control.writes.size();
        int ticks = 0;
        while (out.running() && ticks < 100) {
            clock.Advance(static_cast<uint32_t>(m.TickIntervalMs()));
            out = m.Tick();
            ++ticks;
        }
        EXPECT_EQ(out.state, exchange::StepState::Failed);
        EXPECT_EQ(m.End(), BulkEnd::LineLost);
        EXPECT_EQ(out.message, BulkDownload::kLineLost);
        EXPECT_EQ(ticks, 1);
        EXPECT_LE(platform::TicksSince(pulled), c.longestWaitMs);
        EXPECT_EQ(s.control.writes.size(), writes);
        EXPECT_TRUE(saved.empty());
        EXPECT_FALSE(gDownloading);
    }
}

TEST_F(BulkDownloadTest, AnErrorInsideAStepEndsTheMachineThroughItsFailureEnd) {
    s.control.onWrite = [&](const std::string& w) {
        if (w == "C") s.control.Arrive(Pattern(50), 5);
    };
    BulkDownload::Hooks h = Hooks();
    int calls = 0;
    h.progress = [&](long, long value) {
        if (value > 0 && ++calls == 1) throw VbError(vbErrOverflow);
    };
    BulkDownload m(exchange::kWexaFamily, s.link, status, h);
    auto out = Run(m);
    EXPECT_EQ(out.state, exchange::StepState::Failed);
    EXPECT_EQ(m.End(), BulkEnd::Error);
    EXPECT_EQ(out.message,
              "Error 6 (Overflow) in procedure tmrDownloadWexa_Timer of Form frmDeviceCommunication Line: 50");
    EXPECT_EQ(calls, 1);  // ended, not run again at the next tick
    EXPECT_FALSE(gDownloading);
    EXPECT_FALSE(s.control.PortOpen());
    EXPECT_EQ(m.Tick().state, exchange::StepState::Failed);
    ASSERT_EQ(dialogs.shown.size(), 1u);  // once, not at every tick
    EXPECT_EQ(dialogs.shown[0].prompt, out.message);
}

TEST_F(BulkDownloadTest, AFileNotWrittenWholeEndsTheExchangeAndUploadsNothing) {
    saveSucceeds = false;
    TamberDevice dev;
    dev.data = Pattern(40);
    dev.Attach(s.control);
    BulkDownload m(exchange::kTamberFamily, s.link, status, Hooks());
    auto out = Run(m);
    EXPECT_EQ(out.state, exchange::StepState::Failed);
    EXPECT_EQ(m.End(), BulkEnd::FileNotWritten);
    EXPECT_EQ(out.message, "ERROR 4203: Error writing file: temp.dat");
    ASSERT_EQ(dialogs.shown.size(), 1u);
    EXPECT_EQ(dialogs.shown[0].prompt, out.message);
    EXPECT_EQ(dialogs.shown[0].style, platform::vbCritical);
    EXPECT_EQ(dialogs.shown[0].title, "Error");
    EXPECT_FALSE(m.Success());
    EXPECT_EQ(saved.size(), 1u);
}

TEST_F(BulkDownloadTest, RestartBeginsAgainWithTheFlush) {
    s.control.onWrite = [&](const std::string& w) {
        if (w == "C") s.control.Arrive(Pattern(50), 5, 5, 10);
    };
    BulkDownload m(exchange::kWexaFamily, s.link, status, Hooks());
    for (int i = 0; i < 4; ++i, clock.Advance(10)) m.Tick();
    EXPECT_EQ(m.iStep(), 2);
    EXPECT_FALSE(m.Received().empty());
    m.Restart();
    EXPECT_EQ(m.iStep(), 1);
    auto out = Run(m);
    ASSERT_EQ(out.state, exchange::StepState::Succeeded);
    EXPECT_EQ(s.control.SentHex(), (std::vector<std::string>{"43", "43"}));
}

}  // namespace
