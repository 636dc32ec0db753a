// How close a bulk download comes to the line's own pace, and what it costs the client:
// a 30-day recording of the heart-rate family (steps and heart rate, 10 bytes a minute)
// downloaded over the paced pseudo-terminal at 115200 baud, through the real serial layer,
// the machine ticked by a timer at the interval it asks for, as the window ticks it, into
// its data file.
//
// The simulated monitor runs in a child process, so that the CPU time measured is the
// client's alone (its user-interface thread and the serial reader). Prints the elapsed
// time over the line time (goal: at most 1.05) and the client's CPU time over the line
// time (goal: under 0.5%).
#include <sys/resource.h>
#include <time.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QTimer>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "common/HexCodec.h"
#include "device/DeviceState.h"
#include "device/ReportStatus.h"
#include "device/TtySerialControl.h"
#include "device/UARTComm.h"
#include "exchange/BulkDownload.h"
#include "runstate/MainState.h"
#include "platform/Config.h"
#include "platform/ProgramFolder.h"
#include "tools/monitor-sim/BulkDownloadHandler.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

using namespace movanta::sim;

namespace {

constexpr int kDays = 30;
constexpr long kBaud = 115200;

DeviceModel ThirtyDays() {
    DeviceModel m = SampleModel(2);
    m.status.release[0] = 5;
    m.status.modeWord = 0x4018;
    MakeRecording(m, 3, kDays * 1440 / 3);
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

// The device side: lays out its tree under `root`, says when it is ready, runs until the
// parent closes the pipe.
[[noreturn]] void RunMonitor(const std::string& root, int readyFd, int stopFd) {
    {
        SimOptions options;
        options.root = root;
        options.pacing.baud = kBaud;
        MonitorSimulator sim(ThirtyDays(), options);
        (void)!write(readyFd, "r", 1);
        char c;
        (void)!read(stopFd, &c, 1);
    }
    _exit(0);
}

}  // namespace

int main(int argc, char** argv) {
    std::string pattern = std::filesystem::temp_directory_path().string() + "/movanta-bulk-bench-XXXXXX";
    if (!mkdtemp(pattern.data())) return 1;
    const std::string root = pattern;
    int ready[2], stop[2];
    if (pipe(ready) != 0 || pipe(stop) != 0) return 1;
    pid_t child = fork();
    if (child == 0) {
        close(ready[0]);
        close(stop[1]);
        RunMonitor(root + "/sim", ready[1], stop[0]);
    }
    close(ready[1]);
    close(stop[0]);
    char c;
    if (read(ready[0], &c, 1) != 1) return 1;

    QCoreApplication app(argc, argv);
    std::filesystem::create_directories(root + "/program/files");
    platform::SetAppPathForTesting(root + "/program", "MovantaClient");
    platform::Config::SetForTesting("SysfsRoot", root + "/sim/sys");
    platform::Config::SetForTesting("DevRoot", root + "/sim/dev");
    gShortDateFormat = "M/d/yyyy";

    const DeviceModel model = ThirtyDays();
    gDeviceType = 2;
    clsReportStatus status;
    status.ProcessReportData(modFunc::StringToHex(BuildStatusRecord(model)));
    TtySerialControl control;
    SetMainSerialControl(&control);
    UARTComm link;
    link.SetComControl(&control);
    link.SetPort(1);
    if (!link.OpenPort()) return 1;

    // Bytes the device sends: the recording, its sum, the two lists and the final 43.
    const double lineBytes = static_cast<double>(model.recording.size()) + 4 + ListReply(1, model.blocks).size() +
                             ListReply(2, model.workouts).size() + 1;
    const double lineSeconds = lineBytes * 10 / kBaud;

    double fileCpu = 0;
    exchange::BulkDownload::Hooks hooks;
    hooks.save = [&](const std::string& download, const clsReportStatus& rs, int32_t firstStart) {
        const double before = ThreadCpuSeconds();
        auto written = exchange::SaveToDatFile(download, rs, firstStart);
        fileCpu = ThreadCpuSeconds() - before;
        return written;
    };
    exchange::BulkDownload machine(exchange::kTamberFamily, link, status, hooks);
    exchange::StepOutcome outcome;
    QTimer timer;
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
    const double elapsed = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    const double cpu = CpuSeconds() - cpu0, ui = ThreadCpuSeconds() - ui0;
    timer.stop();
    link.ClosePort();
    SetMainSerialControl(nullptr);

    close(stop[1]);
    waitpid(child, nullptr, 0);
    std::error_code ec;
    std::filesystem::remove_all(root, ec);

    const bool ok = outcome.state == exchange::StepState::Succeeded;
    std::printf("bulk download, type 2, %d days: %.0f bytes, line time %.2f s\n", kDays, lineBytes, lineSeconds);
    std::printf("  %s%s\n", ok ? "downloaded" : "FAILED: ", ok ? "" : outcome.message.c_str());
    // The hand-shake pauses 2 s before each of its three replies, however early they come.
    const double pauseSeconds = 3 * exchange::BulkDownload::kReplyWaitMs / 1000.0;
    std::printf("  elapsed %.2f s: %.4f x (line time + %.0f s of hand-shake pauses) (goal <= 1.05)\n", elapsed,
                elapsed / (lineSeconds + pauseSeconds), pauseSeconds);
    std::printf("  client CPU %.3f s: %.3f%% of line time (goal < 0.5%%)\n", cpu, 100 * cpu / lineSeconds);
    std::printf("    of it the user-interface thread %.3f s (the data file %.3f s), the serial reader %.3f s\n", ui,
                fileCpu, cpu - ui);
    return ok ? 0 : 1;
}
