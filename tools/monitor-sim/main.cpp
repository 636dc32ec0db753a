// Runs a simulated monitor on a pseudo-terminal until it is stopped (Ctrl-C) or its time
// is up, and prints how to point the client at it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>

#include "tools/CommandLine.h"
#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/LegacyDownload.h"
#include "tools/monitor-sim/MonitorSimulator.h"

namespace {

// Set by the signal handler and read by the polling loop in main. Being atomic, the handler's
// write is seen by the loop.
std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

void Usage(std::ostream& out) {
    out <<
        "usage: movanta-monitor-sim [options]\n"
        "  --type N          family 1 to 4 (default 2: the heart-rate family)\n"
        "  --pid HEX         USB product id instead of the family's (e.g. ea60)\n"
        "  --serial TEXT     USB serial number\n"
        "  --index K         the tty is ttyUSB<K>, the client's COM K+1 (default 0)\n"
        "  --baud N          line speed the replies are paced at (default 115200)\n"
        "  --chunk N         send replies in chunks of N bytes\n"
        "  --chunk-delay MS  pause between chunks\n"
        "  --reply-delay MS  pause before every reply\n"
        "  --fault F         every reply: silence, short:N, garbage, flip:N (byte N), hangup:N\n"
        "  --subject TEXT    the wearer's name the monitor holds (\"Last, First\")\n"
        "  --release A.B.C   firmware release (default 1.<type>.15)\n"
        "  --resets N        reset count the monitor reports\n"
        "  --calibration     holds a walk and a run calibration for the client to read\n"
        "  --days N          a recording of N days in three runs (default: none)\n"
        "  --seconds N       stop after N seconds (default 1800)\n"
        "  --root DIR        lay out the tree in DIR (default: a new temporary folder)\n";
}

// Says what was wrong with the command line, then how it goes, and ends with status 2.
[[noreturn]] void Refuse(const std::string& problem) {
    // Here the usage text goes to stderr. With --help it goes to stdout and the program exits with
    // status 0.
    std::cerr << "movanta-monitor-sim: " << problem << "\n";
    Usage(std::cerr);
    std::exit(2);
}

// The option's value as a whole number from `min` to `max`, or the refusal naming it.
long Number(const std::string& option, const std::string& text, long min, long max) {
    char* end = nullptr;
    // errno is cleared first so that an ERANGE left by an earlier call does not refuse a good
    // value.
    errno = 0;
    const long n = std::strtol(text.c_str(), &end, 10);
    // The empty check is needed because strtol of "" returns 0 with end at the terminator. "12x"
    // stops at x and is refused, and --baud 0 is refused for falling below its minimum of 1.
    if (text.empty() || *end != '\0' || errno == ERANGE || n < min || n > max)
        Refuse("option " + option + " takes a whole number from " + std::to_string(min) + " to " +
               std::to_string(max) + ", not \"" + text + "\"");
    return n;
}

std::string ExeFolder() {
    std::error_code ec;
    // /proc/self/exe links to the running executable. If the link cannot be read, the current
    // folder "." is used instead.
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}


// The program's configuration with the two roots pointed at the simulator.
std::string WriteConfig(const std::string& root, const std::string& sysfs, const std::string& dev) {
    // The base configuration is read from beside the executable. If it is missing, the loop reads
    // nothing and the result is just a [General] header and the two roots.
    std::string base = ExeFolder() + "/MovantaClient.conf";
    std::ifstream in(base);
    std::ostringstream out;
    bool general = false, placed = false;
    std::string line;
    auto place = [&] {
        out << "SysfsRoot=" << movanta::tools::ConfigFileValue(sysfs) << "\nDevRoot=" << movanta::tools::ConfigFileValue(dev)
            << "\n";
        placed = true;
    };
    while (std::getline(in, line)) {
        // On each section header, if the [General] section just ended without the roots, they are
        // written before the new header, which keeps them inside [General].
        if (!line.empty() && line[0] == '[') {
            if (general && !placed) place();
            general = line == "[General]";
        }
        // rfind at position 0 is a prefix test. Existing root lines are dropped so that only the
        // simulator's roots remain.
        if (line.rfind("SysfsRoot=", 0) == 0 || line.rfind("DevRoot=", 0) == 0) continue;
        out << line << "\n";
    }
    // If [General] was the last section, the roots go at the end with no new header. If there was
    // no [General] section, one is added.
    if (!placed) {
        if (!general) out << "[General]\n";
        place();
    }
    std::string path = root + "/MovantaClient.conf";
    // The temporary stream closes at the end of the statement, so the file is complete before its
    // path is returned.
    std::ofstream(path) << out.str();
    return path;
}

}  // namespace

int main(int argc, char** argv) {
    using namespace movanta::sim;
    SimOptions options;
    long seconds = 1800;
    int days = 0;
    Fault fault;
    fault.replies = -1;
    std::string subject, release;
    // -1 means no --resets was given, so the sample model's count is kept.
    long resets = -1;
    bool calibration = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        // Refuses when the option is the last argument. Otherwise it advances i, so the value is
        // not read as the next option.
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Refuse("option " + a + " needs a value");
            return argv[++i];
        };
        auto number = [&](long min, long max) { return Number(a, next(), min, max); };
        // Each number is checked against its range by Number, which refuses with the option's
        // name. For example, --type 9 is refused.
        if (a == "--type") options.type = static_cast<int>(number(0, 5));
        else if (a == "--pid") options.productId = next();
        else if (a == "--serial") options.serial = next();
        else if (a == "--index") options.ttyIndex = static_cast<int>(number(0, 255));
        else if (a == "--baud") options.pacing.baud = number(1, 4000000);
        else if (a == "--chunk") options.pacing.chunkBytes = static_cast<size_t>(number(0, 1 << 20));
        else if (a == "--chunk-delay") options.pacing.chunkDelayMs = static_cast<int>(number(0, 60000));
        else if (a == "--reply-delay") options.pacing.replyDelayMs = static_cast<int>(number(0, 60000));
        else if (a == "--seconds") seconds = number(1, 7 * 24 * 3600);
        else if (a == "--root") options.root = next();
        else if (a == "--subject") subject = next();
        else if (a == "--release") release = next();
        else if (a == "--resets") resets = number(0, 65535);
        else if (a == "--calibration") calibration = true;
        else if (a == "--days") days = number(0, 60);
        else if (a == "--fault") {
            const std::string f = next();
            const size_t colon = f.find(':');
            const std::string kind = f.substr(0, colon);
            // The text before the colon is the kind and the number after it is the byte count.
            // "flip:7" gives FlipByte with 7; "garbage", with no colon, gives 0. A count is
            // accepted after any kind.
            fault.bytes = colon == std::string::npos ? 0 : static_cast<size_t>(Number(a, f.substr(colon + 1), 0, 1 << 20));
            if (kind == "silence") fault.kind = FaultKind::Silence;
            else if (kind == "short") fault.kind = FaultKind::ShortReply;
            else if (kind == "garbage") fault.kind = FaultKind::Garbage;
            else if (kind == "flip") fault.kind = FaultKind::FlipByte;
            else if (kind == "hangup") fault.kind = FaultKind::HangUp;
            else Refuse("option --fault takes silence, short:N, garbage, flip:N or hangup:N, not \"" + f + "\"");
        } else if (a == "--help" || a == "-h") {
            // Help goes to stdout and ends with status 0, unlike a refusal.
            Usage(std::cout);
            return 0;
        } else {
            Refuse("unknown option " + a);
        }
    }
    if (days < 0 || days > 60) Refuse("option --days takes a whole number from 0 to 60");
    // Ctrl-C, termination and hangup only set gStop. The loop then ends and main returns normally,
    // so the simulator object goes out of scope.
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, OnSignal);

    // The monitor's firmware is set before its recording is laid out: a legacy monitor keeps
    // it as legacy runs with index lists, current firmware in the bulk layout.
    DeviceModel model = SampleModel(options.type);
    if (!subject.empty()) model.status.subjectName = subject;
    int a = 0, b = 0, c = 0;
    // The release is applied only when all three parts parse. "4.1" matches only two, so it is
    // ignored and the sample's release stays. Each part is cut to 8 bits, so 300 becomes 44.
    if (!release.empty() && std::sscanf(release.c_str(), "%d.%d.%d", &a, &b, &c) == 3) {
        model.status.release[0] = static_cast<uint8_t>(a);
        model.status.release[1] = static_cast<uint8_t>(b);
        model.status.release[2] = static_cast<uint8_t>(c);
    }
    if (resets >= 0) model.resetCount = static_cast<uint16_t>(resets);
    // A walk of 20 minutes in 2112 steps and a run of 10 minutes in 1700 steps.
    if (calibration)
        SetCalibrationData(model, 0x0003, std::string("0000001E" "04B0" "0840" "00000800" "0258" "06A4") + std::string(32, '0'));
    MakeDaysOfRecording(model, days);
    MonitorSimulator sim(model, options);
    // InjectFault is called only when a --fault kind was chosen.
    if (fault.kind != FaultKind::None) sim.InjectFault(fault);
    // The printed type, product id and serial come from the simulator's model after construction,
    // not from the options.
    DeviceModel m = sim.Snapshot();
    // The configuration is written into the simulator's root, with the client's sysfs and device
    // roots pointed at the simulator's trees.
    std::string conf = WriteConfig(sim.Root(), sim.SysfsRoot(), sim.DevRoot());
    std::cout << "Simulated monitor: device type " << m.type << ", product id " << m.productId << ", serial "
              << m.serial << "\n"
              << "Port: COM" << sim.ComPort() << " = " << sim.DevRoot() << "/ttyUSB" << sim.TtyIndex() << " -> "
              << sim.SlavePath() << " (" << options.pacing.baud << " baud)\n"
              << "Point the client at it (SysfsRoot=" << sim.SysfsRoot() << ", DevRoot=" << sim.DevRoot() << "):\n"
              << "    MOVANTA_CONFIG=" << movanta::tools::ShellWord(conf) << " "
              << movanta::tools::ShellWord(ExeFolder() + "/MovantaClient") << "\n"
              << "Stops after " << seconds << " s or on Ctrl-C, and removes what it laid out"
              << (options.root.empty() ? "" : " (except --root)") << ".\n"
              << std::flush;
    // Using steady_clock keeps the deadline unaffected by changes to the wall clock.
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    size_t seen = 0;
    while (!gStop && std::chrono::steady_clock::now() < end) {
        // Polling every 100 ms bounds how long a signal or the deadline waits before it is
        // noticed.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto commands = sim.Commands();
        // seen persists across passes, so each received command is printed once, in order, as two
        // hex digits.
        for (; seen < commands.size(); ++seen) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", commands[seen]);
            std::cout << "command " << hex << "\n" << std::flush;
        }
    }
    std::cout << "Simulator stopped.\n";
    return 0;
}
