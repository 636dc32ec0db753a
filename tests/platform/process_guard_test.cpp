// The process's own end and memory image, and the clearing of our own left-over files.
#include <gtest/gtest.h>

#include <QProcess>
#include <QTest>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/FileWrite.h"
#include "platform/ProcessGuard.h"
#include "tests/support/TempDir.h"

using namespace platform;

// Runs each test below once for every signal number given to INSTANTIATE_TEST_SUITE_P.
class TerminationSignal : public testing::TestWithParam<int> {};

TEST_P(TerminationSignal, IsReportedOnceOnTheThreadThatListens) {
    const int sig = GetParam();
    // The handler in place before the notifier exists, compared at the end to show that destroying
    // the notifier puts it back.
    struct sigaction before {};
    ::sigaction(sig, nullptr, &before);
    {
        TerminationNotifier notifier;
        std::vector<int> seen;
        QObject::connect(&notifier, &TerminationNotifier::terminationRequested, [&](int s) { seen.push_back(s); });
        ASSERT_EQ(::raise(sig), 0);
        // Both raises arrive before the event loop runs, so only one report may come through.
        ASSERT_EQ(::raise(sig), 0);  // a second one while the end runs is ignored
        ASSERT_TRUE(QTest::qWaitFor([&] { return !seen.empty(); }));
        // Gives a late second report time to arrive, so the one-element check below would catch
        // it.
        QTest::qWait(20);
        EXPECT_EQ(seen, std::vector<int>{sig});
    }
    struct sigaction after {};
    ::sigaction(sig, nullptr, &after);
    EXPECT_EQ(after.sa_handler, before.sa_handler) << "the earlier handler is back";
}

INSTANTIATE_TEST_SUITE_P(Signals, TerminationSignal, testing::Values(SIGTERM, SIGINT, SIGHUP));

// A real program: no core file limit left, and each signal ends it normally with its code.
TEST(TerminationProbe, EndsNormallyOnEachSignalWithoutCoreDumps) {
    for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
        SCOPED_TRACE(sig);
        QProcess probe;
        probe.start(QString::fromLatin1(MOVANTA_TERMINATION_PROBE), {});
        ASSERT_TRUE(probe.waitForStarted(30000));
        // The probe prints "ready" once it is set up; killing it earlier could reach it before its
        // handlers are in place.
        ASSERT_TRUE(probe.waitForReadyRead(30000));
        ASSERT_EQ(probe.readLine().trimmed().toStdString(), "ready");
        const auto pid = static_cast<pid_t>(probe.processId());
        // The line reads "Max core file size", then the soft and hard limits, then the unit.
        // Cutting the label off leaves for example "   0   0   bytes", so soft and hard both read
        // "0".
        std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
        std::string line, core;
        while (std::getline(limits, line))
            if (line.rfind("Max core file size", 0) == 0) core = line;
        std::istringstream fields(core.substr(std::string("Max core file size").size()));
        std::string soft, hard;
        fields >> soft >> hard;
        EXPECT_EQ(soft, "0") << core;
        EXPECT_EQ(hard, "0") << core;
        ASSERT_EQ(::kill(pid, sig), 0);
        ASSERT_TRUE(probe.waitForFinished(30000));
        EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
        // Each signal gives its own exit code, e.g. SIGTERM (15) gives 143, and the status stays
        // NormalExit, not a crash.
        EXPECT_EQ(probe.exitCode(), 128 + sig);
    }
}

// The real end waits for what was registered to finish first (a start-up thread that an
// end in the first milliseconds would otherwise cut off).
TEST(EndProgram, TheRealEndWaitsForItsRegisteredWaits) {
    QProcess probe;
    probe.start(QString::fromLatin1(MOVANTA_END_WAIT_PROBE), {});
    ASSERT_TRUE(probe.waitForFinished(30000));
    EXPECT_EQ(probe.exitStatus(), QProcess::NormalExit);
    // Exit code 7 together with the single "finished" line shows the registered wait ran to its
    // end before the program ended.
    EXPECT_EQ(probe.exitCode(), 7);
    EXPECT_EQ(probe.readAllStandardOutput().toStdString(), "finished\n");
}

TEST(CoreDumps, AreOffAfterTheCall) {
    // The core settings are changed in a child, so the test process keeps its own; the child
    // reports back through its exit status, 0 for success and 1 for failure.
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        DisableCoreDumps();
        rlimit lim {};
        ::getrlimit(RLIMIT_CORE, &lim);
        ::_exit(::prctl(PR_GET_DUMPABLE) == 0 && lim.rlim_cur == 0 && lim.rlim_max == 0 ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(LeftoverTemps, OnlyOurOwnFilesOfTheStemsGo) {
    movanta::test::TempDir dir;
    struct Case {
        const char* name;
        bool removed;
    };
    // A name is removed only if it is a dot, the stem, a dot and exactly six letters or digits;
    // with the third argument true, the stem without the leading dot matches as well.
    const Case cases[] = {
        {".temp.dat.Ab12Cd", true},         {".temp.dat.Ab12C", false},  {".temp.dat.Ab12C!", false},
        {".temp.dat.Ab12Cde", false},       {"temp.dat", false},         {"temp.dat.Ab12Cd", false},
        {"MovantaClient.ini.x1Y2z3", true}, {".MovantaClient.ini.x1Y2z3", true}, {"MovantaClient.ini", false},
        {".other.dat.Ab12Cd", false},
    };
    for (const Case& c : cases) dir.write(c.name, "x");
    const std::string target = dir.write("target", "kept");
    // The link and the folder match the name pattern but are not regular files, so both must stay.
    std::filesystem::create_symlink(target, dir.fileStr(".temp.dat.Link12"));
    std::filesystem::create_directory(dir.fileStr(".temp.dat.Fold12"));
    const bool root = ::geteuid() == 0;
    // Only root can hand a file to another owner (65534 here).
    if (root) {
        dir.write(".temp.dat.Other1", "x");
        ASSERT_EQ(::chown(dir.fileStr(".temp.dat.Other1").c_str(), 65534, 65534), 0);
    }

    const int removed = RemoveLeftoverTemps(dir.str(), {"temp.dat"}) +
                        RemoveLeftoverTemps(dir.str(), {"MovantaClient.ini"}, true);
    // Three removals: .temp.dat.Ab12Cd plus the two MovantaClient.ini files with and without the
    // dot.
    EXPECT_EQ(removed, 3);
    for (const Case& c : cases)
        EXPECT_EQ(std::filesystem::exists(dir.fileStr(c.name)), !c.removed) << c.name;
    EXPECT_TRUE(std::filesystem::is_symlink(dir.fileStr(".temp.dat.Link12"))) << "a link is never touched";
    EXPECT_EQ(movanta::test::TempDir::read(target), "kept");
    EXPECT_TRUE(std::filesystem::is_directory(dir.fileStr(".temp.dat.Fold12")));
    if (root) {
        EXPECT_TRUE(std::filesystem::exists(dir.fileStr(".temp.dat.Other1"))) << "another user's file stays";
    }
}
