// How close a bulk download comes to the line's own pace, and what it costs the client:
// a 30-day recording of the heart-rate family (steps and heart rate, 10 bytes a minute)
// downloaded over the paced pseudo-terminal at 115200 and at 460800 baud, through the real
// serial layer, the machine ticked by a timer at the interval it asks for, as the window
// ticks it, into its data file.
//
// The simulated monitor runs in a process of its own, so that the CPU time measured is the
// client's alone (its user-interface thread and the serial reader), and in its bridge mode:
// the line goes through a model of a USB bridge without flow control, which counts the
// bytes a real one would have lost and the longest a byte waited for the client's read.
// Each run of lost bytes is printed with when it was lost, what the line discipline held,
// when the client last read and how late the simulator's line was, and the bench says when
// the simulator's line was held off longer than the room a read has.
// At each baud rate the download runs twice: on a quiet machine, then with a second
// process spinning on every core but one. Goals: no byte lost; quiet, elapsed at most 1.05
// times the line time plus the hand-shake's three 2-second pauses; client CPU at 115200 at
// most 0.2% of the line time quiet and under 0.3% beside the spinner, at 460800 at most
// 0.4% quiet (the other elapsed times and the CPU at 460800 beside the spinner are printed
// for information).
//   exchange_bench [--quiet-only | --load-only] [--baud 115200|460800] [--days N]
#include <fcntl.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <locale>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/BulkDownload.h"
#include "runstate/MainState.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "platform/Settings.h"
#include "tools/monitor-sim/BulkDownloadHandler.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

using namespace movanta::sim;

namespace {

int g_days = 30;

DeviceModel Recorded(int days) {
    DeviceModel m = SampleModel(2);
    m.status.release[0] = 5;
    m.status.modeWord = 0x4018;
    MakeRecording(m, 3, days * 1440 / 3);
    return m;
}

double ThreadCpuSeconds() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return t.tv_sec + t.tv_nsec / 1e9;
}

double CpuSeconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
}

// The device side (this program again, as --monitor ROOT DAYS BAUD): lays out its tree
// under ROOT, says on descriptor 3 when it is ready, runs until descriptor 4 is closed,
// then writes on descriptor 3 what its bridge lost, the longest wait of a byte, the
// longest hold-off of its line and the number of loss records, then a line for each record.
int RunMonitor(const std::string& root, int days, long baud) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    SimOptions options;
    options.root = root;
    options.pacing.baud = baud;
    options.bridge = true;
    MonitorSimulator sim(Recorded(days), options);
    (void)!write(3, "r", 1);
    char c;
    (void)!read(4, &c, 1);
    const auto losses = sim.BridgeLosses();
    std::string figures = std::to_string(sim.BridgeLost()) + " " + std::to_string(sim.LongestReadWaitUs()) + " " +
                          std::to_string(sim.LongestHoldOffUs()) + " " + std::to_string(losses.size()) + "\n";
    for (const auto& l : losses)
        figures += std::to_string(l.atUs) + " " + std::to_string(l.bytes) + " " + std::to_string(l.held) + " " +
                   std::to_string(l.lastReadUs) + " " + std::to_string(l.lateUs) + "\n";
    (void)!write(3, figures.data(), figures.size());
    return 0;
}

// The load (this program again, as --spin N SECONDS): N threads that never wait, ended by
// the bench, by the bench's end or, at the latest, by the alarm.
int Spin(int threads, int seconds) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    alarm(static_cast<unsigned>(seconds));
    std::vector<std::thread> spinning;
    for (int i = 0; i < threads; ++i) {
        spinning.emplace_back([] {
            volatile unsigned long counter = 0;
            for (;;) counter = counter + 1;
        });
    }
    for (auto& t : spinning) t.join();
    return 0;
}

pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::pair<int, int>>& moves) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    for (auto [from, to] : moves) posix_spawn_file_actions_adddup2(&actions, from, to);
    std::vector<char*> argv;
    for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    if (posix_spawn(&pid, "/proc/self/exe", &actions, nullptr, argv.data(), environ) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

int SpinningThreads() {
    cpu_set_t set;
    CPU_ZERO(&set);
    int cpus = sched_getaffinity(0, sizeof set, &set) == 0 ? CPU_COUNT(&set) : 2;
    return cpus > 2 ? cpus - 1 : 1;
}

struct Measure {
    bool ok = false;
    std::string message;
    double lineBytes = 0, lineSeconds = 0, elapsed = 0, cpu = 0, ui = 0, fileCpu = 0;
    long lost = -1, longestWaitUs = -1, holdOffUs = -1;  // through the bridge; -1 not reported
    std::vector<MonitorSimulator::BridgeLoss> losses;
};

// The monitor's report (RunMonitor) into `m`; -1 where it is not whole.
void ReadFigures(const std::string& figures, Measure& m) {
    std::istringstream in(figures);
    in.imbue(std::locale::classic());
    size_t records = 0;
    if (!(in >> m.lost >> m.longestWaitUs >> m.holdOffUs >> records)) {
        m.lost = m.longestWaitUs = m.holdOffUs = -1;
        return;
    }
    for (MonitorSimulator::BridgeLoss l; records > 0 && in >> l.atUs >> l.bytes >> l.held >> l.lastReadUs >> l.lateUs;
         --records)
        m.losses.push_back(l);
}

// One download at `baud` from a freshly laid-out monitor, with `spinners` threads of load
// beside it (0: none).
Measure RunDownload(QCoreApplication& app, int spinners, long baud) {
    Measure m;
    std::string pattern = std::filesystem::temp_directory_path().string() + "/movanta-bulk-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return m;
    const std::string root = pattern;
    int ready[2], stop[2];
    if (pipe2(ready, O_CLOEXEC) != 0 || pipe2(stop, O_CLOEXEC) != 0) return m;
    const pid_t monitor =
        Spawn({"exchange_bench", "--monitor", root + "/sim", std::to_string(g_days), std::to_string(baud)},
              {{ready[1], 3}, {stop[0], 4}});
    close(ready[1]);
    close(stop[0]);
    char c;
    if (monitor < 0 || read(ready[0], &c, 1) != 1) {
        m.message = "the monitor simulator did not start";
        return m;
    }

    std::filesystem::create_directories(root + "/program/files");
    platform::SetAppPathForTesting(root + "/program", "MovantaClient");
    platform::SaveSetting(platform::AppTitle(), "COM Settings", "Baud Rate", std::to_string(baud));
    platform::Config::SetForTesting("SysfsRoot", root + "/sim/sys");
    platform::Config::SetForTesting("DevRoot", root + "/sim/dev");
    gShortDateFormat = "M/d/yyyy";

    const DeviceModel model = Recorded(g_days);
    gDeviceType = 2;
    clsReportStatus status;
    status.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model)));
    TtySerialControl control;
    SetMainSerialControl(&control);
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(1);
    if (!link.OpenPort()) {
        m.message = "the port did not open";
        return m;
    }

    // Bytes the device sends: the recording, its sum, the two lists and the final 43.
    m.lineBytes = static_cast<double>(model.recording.size()) + 4 + ListReply(1, model.blocks).size() +
                  ListReply(2, model.workouts).size() + 1;
    m.lineSeconds = m.lineBytes * 10 / baud;

    pid_t spinner = -1;
    if (spinners > 0) {
        spinner = Spawn({"exchange_bench", "--spin", std::to_string(spinners),
                         std::to_string(static_cast<int>(3 * m.lineSeconds) + 60)},
                        {});
    }

    exchange::BulkDownload::Hooks hooks;
    hooks.save = [&](const std::string& download, const clsReportStatus& rs, int32_t firstStart) {
        const double before = ThreadCpuSeconds();
        auto written = exchange::SaveToDatFile(download, rs, firstStart);
        m.fileCpu = ThreadCpuSeconds() - before;
        return written;
    };
    exchange::BulkDownload machine(exchange::kTamberFamily, link, status, hooks);
    exchange::StepOutcome outcome;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setInterval(10);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        outcome = machine.Tick();
        if (!outcome.running()) app.quit();
        timer.setInterval(machine.TickIntervalMs());
    });
    const double cpu0 = CpuSeconds(), ui0 = ThreadCpuSeconds();
    const auto t0 = std::chrono::steady_clock::now();
    timer.start();
    app.exec();
    m.elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    m.cpu = CpuSeconds() - cpu0;
    m.ui = ThreadCpuSeconds() - ui0;
    timer.stop();
    if (spinner > 0) {
        kill(spinner, SIGKILL);
        waitpid(spinner, nullptr, 0);
    }
    link.ClosePort();
    SetMainSerialControl(nullptr);

    close(stop[1]);
    std::string figures;
    char buf[4096];
    for (ssize_t n; (n = read(ready[0], buf, sizeof buf)) > 0;) figures.append(buf, static_cast<size_t>(n));
    close(ready[0]);
    ReadFigures(figures, m);
    waitpid(monitor, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);
    m.ok = outcome.state == exchange::StepState::Succeeded;
    m.message = outcome.message;
    return m;
}

// The CPU goal for the run, "" none.
const char* CpuGoal(long baud, bool quiet) {
    if (baud == 115200) return quiet ? "<= 0.2%" : "< 0.3%";
    if (baud == 460800 && quiet) return "<= 0.4%";
    return "";
}

void Print(const char* title, const Measure& m, bool quiet, long baud) {
    std::printf("%s:\n", title);
    std::printf("  %s%s\n", m.ok ? "downloaded" : "FAILED: ", m.ok ? "" : m.message.c_str());
    // A byte is lost once the line discipline's 3968 bytes before the throttle and the
    // chip's 576 have filled behind the oldest unread one.
    const double roomMs = 4544.0 * 10 * 1000 / baud;
    if (m.lost < 0) {
        std::printf("  through the bridge: FAILED: the monitor reported nothing\n");
    } else {
        std::printf("  through the bridge: %ld bytes lost (goal 0), longest wait of a byte for a read %.1f ms (room %.1f ms)\n",
                    m.lost, m.longestWaitUs / 1000.0, roomMs);
        // Each run of lost bytes: when, how full the line discipline was, when the client
        // last read, and how far the simulator's line was behind its clock, so that a
        // client's late read can be told from a stall of the simulator.
        for (const auto& l : m.losses) {
            std::printf("    %zu lost at %.3f s, the line discipline holding %zu bytes, ", l.bytes, l.atUs / 1e6, l.held);
            if (l.lastReadUs < 0) std::printf("the client not yet read");
            else if (l.lastReadUs <= l.atUs) std::printf("the client's last read %.1f ms before", (l.atUs - l.lastReadUs) / 1000.0);
            else std::printf("the client's last read %.1f ms after they were due", (l.lastReadUs - l.atUs) / 1000.0);
            std::printf(", the simulator's line %.1f ms late\n", l.lateUs / 1000.0);
        }
        if (m.holdOffUs > roomMs * 1000)
            std::printf("  the simulator's line was held off %.1f ms, longer than the room: its own stall can have lost bytes\n",
                        m.holdOffUs / 1000.0);
    }
    // The hand-shake pauses 2 s before each of its three replies, however early they come:
    // the pauses are waited out whole, and only the line's time has the 5 % allowance.
    const double pauseSeconds = 3 * exchange::BulkDownload::kReplyWaitMs / 1000.0;
    std::printf("  elapsed %.2f s: %.0f s of hand-shake pauses + %.4f x line time%s\n", m.elapsed, pauseSeconds,
                (m.elapsed - pauseSeconds) / m.lineSeconds, quiet ? " (goal <= 1.05)" : "");
    const char* goal = CpuGoal(baud, quiet);
    std::printf("  client CPU %.3f s: %.3f%% of line time%s%s%s\n", m.cpu, 100 * m.cpu / m.lineSeconds,
                *goal ? " (goal " : "", goal, *goal ? ")" : "");
    std::printf("    of it the user-interface thread %.3f s (the data file %.3f s), the serial reader %.3f s\n", m.ui,
                m.fileCpu, m.cpu - m.ui);
}

}  // namespace

int main(int argc, char** argv) {
    bool quiet = true, loaded = true;
    std::vector<long> bauds = {115200, 460800};
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--monitor" && i + 3 < argc) return RunMonitor(argv[i + 1], std::atoi(argv[i + 2]), std::atol(argv[i + 3]));
        if (a == "--spin" && i + 2 < argc) return Spin(std::atoi(argv[i + 1]), std::atoi(argv[i + 2]));
        if (a == "--quiet-only") loaded = false;
        else if (a == "--load-only") quiet = false;
        else if (a == "--days" && i + 1 < argc) g_days = std::atoi(argv[++i]);
        else if (a == "--baud" && i + 1 < argc && (std::atol(argv[i + 1]) == 115200 || std::atol(argv[i + 1]) == 460800))
            bauds = {std::atol(argv[++i])};
        else {
            std::fprintf(stderr, "usage: exchange_bench [--quiet-only | --load-only] [--baud 115200|460800] [--days N]\n");
            return 2;
        }
    }
    if (g_days < 1) g_days = 1;
    signal(SIGPIPE, SIG_IGN);
    // The client's settings (the baud rate of each run) in a folder of the bench's own, not
    // the user's: set before anything reads a setting.
    std::string settings = std::filesystem::temp_directory_path().string() + "/movanta-bulk-bench-settings-XXXXXX";
    if (!mkdtemp(settings.data())) return 1;
    setenv("XDG_CONFIG_HOME", settings.c_str(), 1);
    QCoreApplication app(argc, argv);
    bool ok = true;
    for (long baud : bauds) {
        bool first = true;
        for (bool withLoad : {false, true}) {
            if (withLoad ? !loaded : !quiet) continue;
            const int spinners = withLoad ? SpinningThreads() : 0;
            const Measure m = RunDownload(app, spinners, baud);
            if (first) {
                std::printf("bulk download at %ld baud, type 2, %d days: %.0f bytes, line time %.2f s\n", baud, g_days,
                            m.lineBytes, m.lineSeconds);
                first = false;
            }
            const std::string title =
                withLoad ? "under load (" + std::to_string(spinners) + " spinning threads)" : "quiet";
            Print(title.c_str(), m, !withLoad, baud);
            ok = ok && m.ok && m.lost == 0;
        }
    }
    std::error_code ec;
    std::filesystem::remove_all(settings, ec);
    return ok ? 0 : 1;
}
