// Runs a simulated monitor on a pseudo-terminal until it is stopped (Ctrl-C) or its time
// is up, and prints how to point the client at it.
#include <signal.h>
#include <unistd.h>

#include <atomic>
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

#include "tools/monitor-sim/Commands.h"
#include "tools/monitor-sim/MonitorSimulator.h"
#include "tools/monitor-sim/Recording.h"

namespace {

std::atomic<bool> gStop{false};
void OnSignal(int) { gStop = true; }

void Usage() {
    std::cout <<
        "usage: movanta-monitor-sim [options]\n"
        "  --type N          family 1 to 4 (default 2: the heart-rate family)\n"
        "  --pid HEX         USB product id instead of the family's (e.g. ea60)\n"
        "  --serial TEXT     USB serial number\n"
        "  --index K         the tty is ttyUSB<K>, the client's COM K+1 (default 0)\n"
        "  --baud N          line speed the replies are paced at (default 115200)\n"
        "  --chunk N         send replies in chunks of N bytes\n"
        "  --chunk-delay MS  pause between chunks\n"
        "  --reply-delay MS  pause before every reply\n"
        "  --fault F         every reply: silence, short:N, garbage, hangup:N\n"
        "  --subject TEXT    the wearer's name the monitor holds (\"Last, First\")\n"
        "  --release A.B.C   firmware release (default 1.<type>.15)\n"
        "  --resets N        reset count the monitor reports\n"
        "  --calibration     holds a walk and a run calibration for the client to read\n"
        "  --days N          a recording of N days in three blocks (default: none)\n"
        "  --seconds N       stop after N seconds (default 1800)\n"
        "  --root DIR        lay out the tree in DIR (default: a new temporary folder)\n";
}

std::string ExeFolder() {
    std::error_code ec;
    auto p = std::filesystem::read_symlink("/proc/self/exe", ec);
    return ec ? std::string(".") : p.parent_path().string();
}

// The program's configuration with the two roots pointed at the simulator.
std::string WriteConfig(const std::string& root, const std::string& sysfs, const std::string& dev) {
    std::string base = ExeFolder() + "/MovantaClient.conf";
    std::ifstream in(base);
    std::ostringstream out;
    bool general = false, placed = false;
    std::string line;
    auto place = [&] {
        out << "SysfsRoot=" << sysfs << "\nDevRoot=" << dev << "\n";
        placed = true;
    };
    while (std::getline(in, line)) {
        if (!line.empty() && line[0] == '[') {
            if (general && !placed) place();
            general = line == "[General]";
        }
        if (line.rfind("SysfsRoot=", 0) == 0 || line.rfind("DevRoot=", 0) == 0) continue;
        out << line << "\n";
    }
    if (!placed) {
        if (!general) out << "[General]\n";
        place();
    }
    std::string path = root + "/MovantaClient.conf";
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
    long resets = -1;
    bool calibration = false;
    for (int i = 1; i < argc; ++i) {
        std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                Usage();
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--type") options.type = std::atoi(next().c_str());
        else if (a == "--pid") options.productId = next();
        else if (a == "--serial") options.serial = next();
        else if (a == "--index") options.ttyIndex = std::atoi(next().c_str());
        else if (a == "--baud") options.pacing.baud = std::atol(next().c_str());
        else if (a == "--chunk") options.pacing.chunkBytes = static_cast<size_t>(std::atol(next().c_str()));
        else if (a == "--chunk-delay") options.pacing.chunkDelayMs = std::atoi(next().c_str());
        else if (a == "--reply-delay") options.pacing.replyDelayMs = std::atoi(next().c_str());
        else if (a == "--seconds") seconds = std::atol(next().c_str());
        else if (a == "--root") options.root = next();
        else if (a == "--subject") subject = next();
        else if (a == "--release") release = next();
        else if (a == "--resets") resets = std::atol(next().c_str());
        else if (a == "--calibration") calibration = true;
        else if (a == "--days") days = std::atoi(next().c_str());
        else if (a == "--fault") {
            std::string f = next();
            std::string kind = f.substr(0, f.find(':'));
            size_t n = f.find(':') == std::string::npos ? 0 : static_cast<size_t>(std::atol(f.c_str() + f.find(':') + 1));
            fault.bytes = n;
            if (kind == "silence") fault.kind = FaultKind::Silence;
            else if (kind == "short") fault.kind = FaultKind::ShortReply;
            else if (kind == "garbage") fault.kind = FaultKind::Garbage;
            else if (kind == "hangup") fault.kind = FaultKind::HangUp;
            else {
                Usage();
                return 2;
            }
        } else if (a == "--help" || a == "-h") {
            Usage();
            return 0;
        } else {
            Usage();
            return 2;
        }
    }
    if (options.type < 0 || options.type > 5 || options.ttyIndex < 0 || seconds <= 0 || days < 0 || days > 60) {
        Usage();
        return 2;
    }
    signal(SIGINT, OnSignal);
    signal(SIGTERM, OnSignal);
    signal(SIGHUP, OnSignal);

    DeviceModel model = SampleModel(options.type);
    if (days > 0) MakeRecording(model, 3, days * 1440 / 3);
    MonitorSimulator sim(model, options);
    if (fault.kind != FaultKind::None) sim.InjectFault(fault);
    sim.Update([&](DeviceModel& model) {
        if (!subject.empty()) model.status.subjectName = subject;
        int a = 0, b = 0, c = 0;
        if (!release.empty() && std::sscanf(release.c_str(), "%d.%d.%d", &a, &b, &c) == 3) {
            model.status.release[0] = static_cast<uint8_t>(a);
            model.status.release[1] = static_cast<uint8_t>(b);
            model.status.release[2] = static_cast<uint8_t>(c);
        }
        if (resets >= 0) model.resetCount = static_cast<uint16_t>(resets);
        // A walk of 20 minutes in 2112 steps and a run of 10 minutes in 1700 steps.
        if (calibration)
            SetCalibrationData(model, 0x0003, std::string("0000001E" "04B0" "0840" "00000800" "0258" "06A4") + std::string(32, '0'));
    });
    DeviceModel m = sim.Snapshot();
    std::string conf = WriteConfig(sim.Root(), sim.SysfsRoot(), sim.DevRoot());
    std::cout << "Simulated monitor: device type " << m.type << ", product id " << m.productId << ", serial "
              << m.serial << "\n"
              << "Port: COM" << sim.ComPort() << " = " << sim.DevRoot() << "/ttyUSB" << sim.TtyIndex() << " -> "
              << sim.SlavePath() << " (" << options.pacing.baud << " baud)\n"
              << "Point the client at it (SysfsRoot=" << sim.SysfsRoot() << ", DevRoot=" << sim.DevRoot() << "):\n"
              << "    MOVANTA_CONFIG=" << conf << " ./MovantaClient\n"
              << "Stops after " << seconds << " s or on Ctrl-C, and removes what it laid out"
              << (options.root.empty() ? "" : " (except --root)") << ".\n"
              << std::flush;
    auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    size_t seen = 0;
    while (!gStop && std::chrono::steady_clock::now() < end) {
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        auto commands = sim.Commands();
        for (; seen < commands.size(); ++seen) {
            char hex[8];
            std::snprintf(hex, sizeof hex, "%02X", commands[seen]);
            std::cout << "command " << hex << "\n" << std::flush;
        }
    }
    std::cout << "Simulator stopped.\n";
    return 0;
}
