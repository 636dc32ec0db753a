// Reception over the line: three days of a heart-rate recording (4,320 one-minute epochs
// of 10 bytes) streamed by the monitor simulator, running in a process of its own, through
// a pseudo-terminal paced at 115200 baud; the client takes it as a download does, a timer
// tick reading the waiting bytes through the serial control and the link as hex text. The
// line needs 3.75 s for those 43,200 bytes (10 bits a byte).
//
// Run twice: ticking as a download ticks while the recording streams in
// (BulkDownload::kStreamTickMs), and at the window's 10 ms tick. The counter "cpu_pct" is
// the client's CPU time, all its threads, as a per cent of that line time;
// "timer_alone_pct" what the bare timer costs over the same time on this machine (a loaded
// machine makes every wake-up dear); "reception_pct" the difference: what reading the line
// adds; "reader_pct" the serial reader thread's share. The goal, at the download's tick:
// the client's whole CPU time below 0.5 %; a run over it fails (exit status 1). The 10 ms
// run only shows what the timer costs and what reading adds (an idle tick makes no system
// call): on a loaded machine the difference of two such small figures is mostly noise.
#include <benchmark/benchmark.h>

#include <QCoreApplication>
#include <QDir>
#include <QEventLoop>
#include <QTemporaryDir>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>
#include <ctime>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "device/DeviceState.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/BulkDownload.h"
#include "platform/Config.h"
#include "platform/Dialogs.h"
#include "platform/ProgramFolder.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace {

constexpr size_t kEpochs = 3 * 24 * 60;
constexpr size_t kBytes = kEpochs * 10;
constexpr long kBaud = 115200;
constexpr double kLineSeconds = kBytes * 10.0 / kBaud;
constexpr double kGoalPct = 0.5;
constexpr uint8_t kStreamCommand = 0x43;

bool gOverGoal = false;

// The simulator's process: the tree it laid out, and the pipe whose closing ends it.
struct SimulatorProcess {
    pid_t pid = -1;
    int stopFd = -1;
    std::string sysfsRoot, devRoot;
    int comPort = 0;

    void Stop() {
        if (stopFd >= 0) ::close(stopFd);
        stopFd = -1;
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        pid = -1;
    }
};

std::string Recording() {
    std::string bytes(kBytes, '\0');
    uint32_t x = 0x9E3779B9u;
    for (auto& c : bytes) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        c = static_cast<char>(x & 0xFF);
    }
    return bytes;
}

// Forks before this process has any thread: the simulator's work is not the client's.
SimulatorProcess StartSimulator() {
    int ready[2], stop[2];
    if (::pipe(ready) != 0 || ::pipe(stop) != 0) {
        std::perror("pipe");
        std::exit(2);
    }
    const pid_t pid = ::fork();
    if (pid < 0) {
        std::perror("fork");
        std::exit(2);
    }
    if (pid == 0) {
        ::close(ready[0]);
        ::close(stop[1]);
        {
            movanta::sim::SimOptions options;
            options.type = 2;
            options.pacing.baud = kBaud;
            movanta::sim::MonitorSimulator sim(options);
            const std::string recording = Recording();
            sim.SetHandler(kStreamCommand, [&recording](movanta::sim::CommandContext& c) { c.Reply(recording); });
            const std::string line = sim.SysfsRoot() + "\n" + sim.DevRoot() + "\n" + std::to_string(sim.ComPort()) + "\n";
            (void)!::write(ready[1], line.data(), line.size());
            ::close(ready[1]);
            char b;
            while (::read(stop[0], &b, 1) > 0) {
            }
        }  // the simulator removes its tree
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(stop[0]);
    std::string text;
    char buf[512];
    for (ssize_t n; (n = ::read(ready[0], buf, sizeof buf)) > 0;) text.append(buf, static_cast<size_t>(n));
    ::close(ready[0]);
    SimulatorProcess p;
    p.pid = pid;
    p.stopFd = stop[1];
    const size_t a = text.find('\n'), b = text.find('\n', a + 1);
    if (a == std::string::npos || b == std::string::npos) {
        std::fprintf(stderr, "the simulator did not start\n");
        p.Stop();
        std::exit(2);
    }
    p.sysfsRoot = text.substr(0, a);
    p.devRoot = text.substr(a + 1, b - a - 1);
    p.comPort = std::atoi(text.c_str() + b + 1);
    return p;
}

SimulatorProcess* gSim = nullptr;

double ThreadCpuSeconds() {
    timespec t{};
    ::clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) / 1e9;
}

double CpuSeconds() {
    rusage u{};
    ::getrusage(RUSAGE_SELF, &u);
    auto s = [](const timeval& t) { return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_usec) / 1e6; };
    return s(u.ru_utime) + s(u.ru_stime);
}

class SilentDialogs : public platform::DialogService {
    int MessageBox(const std::string&, int, const std::string&) override { return platform::vbOK; }
    std::string FileDialog(const platform::FileDialogRequest&) override { return ""; }
};

// Runs a timer of `intervalMs` until `tick` says it is done; the process's CPU seconds,
// and the timer thread's alone, in `cpu` and `timerThread`.
void RunTicks(int intervalMs, const std::function<bool()>& tick, double& cpu, double& timerThread) {
    const double cpu0 = CpuSeconds(), thread0 = ThreadCpuSeconds();
    QEventLoop loop;
    QTimer timer;
    timer.setInterval(intervalMs);
    QObject::connect(&timer, &QTimer::timeout, [&] {
        if (tick()) loop.quit();
    });
    timer.start();
    loop.exec();
    cpu += CpuSeconds() - cpu0;
    timerThread += ThreadCpuSeconds() - thread0;
}

void BM_StreamThroughThePacedLine(benchmark::State& state) {
    const int tickMs = static_cast<int>(state.range(0));
    const bool downloadTick = tickMs == exchange::BulkDownload::kStreamTickMs;
    platform::Config::SetForTesting("SysfsRoot", gSim->sysfsRoot);
    platform::Config::SetForTesting("DevRoot", gSim->devRoot);
    SilentDialogs dialogs;
    platform::SetDialogService(&dialogs);
    gComPort = gSim->comPort;
    TtySerialControl control;
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(gSim->comPort);
    if (!link.OpenPort()) {
        state.SkipWithError("the port does not open");
        return;
    }
    const auto lineTime = std::chrono::duration<double>(kLineSeconds);
    // What the timer alone costs on this machine, over one line time: the window pays it
    // with or without a line, and a loaded machine makes every wake-up dear.
    double bareCpu = 0, bareThread = 0;
    {
        const auto t0 = std::chrono::steady_clock::now();
        RunTicks(tickMs, [&] { return std::chrono::steady_clock::now() - t0 >= lineTime; }, bareCpu, bareThread);
    }
    gDownloading = true;
    double cpu = 0, timerThread = 0, wall = 0;
    bool complete = true;
    for (auto _ : state) {
        const auto t0 = std::chrono::steady_clock::now();
        std::string hex;
        hex.reserve(kBytes * 2);
        link.SendHexDataAsBinary("43");
        RunTicks(
            tickMs,
            [&] {
                hex += link.ReadBinaryDataAsHex();
                return hex.size() >= kBytes * 2 || std::chrono::steady_clock::now() - t0 > 3 * lineTime + std::chrono::seconds(5);
            },
            cpu, timerThread);
        wall += std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
        if (hex.size() != kBytes * 2) complete = false;
    }
    gDownloading = false;
    link.ClosePort();
    platform::SetDialogService(nullptr);
    const double lines = static_cast<double>(state.iterations()) * kLineSeconds;
    const double pct = 100.0 * cpu / lines, barePct = 100.0 * bareCpu / kLineSeconds;
    const double receptionPct = pct - barePct;
    state.counters["cpu_pct"] = pct;
    state.counters["timer_alone_pct"] = barePct;
    state.counters["reception_pct"] = receptionPct;
    state.counters["reader_pct"] = 100.0 * (cpu - timerThread) / lines;
    state.counters["wall_per_line"] = wall / lines;
    std::fprintf(stderr,
                 "a tick every %d ms: client CPU %.3f%% of the line time: the timer alone %.3f%%, the reception on "
                 "top of it %.3f%% (the reader thread %.3f%%); wall time %.3f line times\n",
                 tickMs, pct, barePct, receptionPct, 100.0 * (cpu - timerThread) / lines, wall / lines);
    if (!complete) {
        gOverGoal = true;
        state.SkipWithError("the recording did not arrive whole");
    } else if (downloadTick && pct >= kGoalPct) {
        gOverGoal = true;
        state.SkipWithError(("the client's CPU time is " + std::to_string(pct) + "% of the line time, over the goal of " +
                             std::to_string(kGoalPct) + "%")
                                .c_str());
    }
}
BENCHMARK(BM_StreamThroughThePacedLine)
    ->Arg(exchange::BulkDownload::kStreamTickMs)
    ->Arg(10)
    ->Iterations(3)->Unit(benchmark::kSecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
    SimulatorProcess sim = StartSimulator();
    gSim = &sim;
    QTemporaryDir home(QDir::tempPath() + "/movanta-bench-XXXXXX");
    setenv("XDG_CONFIG_HOME", home.path().toLocal8Bit().constData(), 1);
    platform::SetAppPathForTesting(home.path().toStdString(), "MovantaClient");
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sim.Stop();
    return gOverGoal ? 1 : 0;
}
