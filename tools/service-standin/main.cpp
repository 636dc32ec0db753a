// movanta-service-standin: the local stand-in of the online service, for trying the
// client without an account. Listens on 127.0.0.1 only and stops by itself.
//
//   movanta-service-standin [--seed FILE] [--port N] [--lifetime SECONDS] [--namespace URI]
#include <csignal>
#include <cstdio>
#include <climits>
#include <iostream>
#include <string>
#include <thread>

#include <unistd.h>

#include "tools/CommandLine.h"
#include "tools/service-standin/ServiceStandIn.h"

namespace {

// Set only by the signal handler; the main loop polls it, since a handler may do little more than
// store a sig_atomic_t.
volatile std::sig_atomic_t gStopRequested = 0;
void OnSignal(int) { gStopRequested = 1; }

// readlink does not add a terminator, so n sizes the string; an unreadable link or a path without
// a slash gives ".".
std::string ProgramFolder() {
    char buf[4096];
    const ssize_t n = readlink("/proc/self/exe", buf, sizeof buf - 1);
    if (n <= 0) return ".";
    std::string path(buf, static_cast<size_t>(n));
    const size_t slash = path.rfind('/');
    return slash == std::string::npos ? "." : path.substr(0, slash);
}

const char kUsage[] = "usage: movanta-service-standin [--seed FILE] [--port N] [--lifetime SECONDS] [--namespace URI]\n";

// Says what was wrong with the command line, then how it goes; exit status 2.
int Usage(const std::string& problem) {
    std::cerr << "movanta-service-standin: " << problem << "\n" << kUsage;
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // The default seed lies beside the executable, so it is found whatever the working folder.
    std::string seed = ProgramFolder() + "/service-standin-seed.ini";
    std::string ns = "http://www.movanta.example/";
    long port = movanta::standin::kDefaultPort;
    long lifetime = 3600;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a != "--seed" && a != "--namespace" && a != "--port" && a != "--lifetime")
            return Usage("unknown option " + a);
        // Every option takes a value, so a trailing "--port" is refused instead of reading past
        // argv.
        if (i + 1 >= argc) return Usage("option " + a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--seed") seed = v;
        else if (a == "--namespace") ns = v;
        else if (a == "--port" && !movanta::tools::ParseWhole(v, 0, 65535, port))
            return Usage("option --port takes a port number 0 to 65535, not \"" + v + "\"");
        else if (a == "--lifetime" && !movanta::tools::ParseWhole(v, 1, LONG_MAX, lifetime))
            return Usage("option --lifetime takes a whole number of seconds from 1, not \"" + v + "\"");
    }

    try {
        movanta::standin::ServiceStandIn standIn(movanta::standin::LoadSeed(seed), ns);
        const int bound = standIn.Start("127.0.0.1", static_cast<int>(port), std::chrono::seconds(lifetime));
        // Installed only once Start has succeeded, so Ctrl+C before then ends the process the
        // default way.
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::cout << "Service stand-in on http://127.0.0.1:" << bound << "/Service.asmx (seed " << seed
                  << "), stopping after " << lifetime << " s or on Ctrl+C" << std::endl;
        while (!gStopRequested && standIn.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        // Called on both exits, so a signal also closes the listener before the count is printed.
        standIn.Stop();
        std::cout << "Service stand-in stopped after " << standIn.RequestCount() << " requests" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "movanta-service-standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
