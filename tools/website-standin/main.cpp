// movanta-website-standin: the local stand-in of the client's web sites (the web site,
// the maker's, the support and the sleep site), for trying every link and web report of
// the client without the real sites. Listens on 127.0.0.1 only and stops by itself.
//
//   movanta-website-standin [--port N] [--lifetime SECONDS]
#include <csignal>
#include <climits>
#include <iostream>
#include <string>
#include <thread>

#include "tools/CommandLine.h"
#include "tools/website-standin/WebSiteStandIn.h"

namespace {

using movanta::website::Site;

// Set only by OnSignal and polled by the wait loop in main; volatile sig_atomic_t is the type a
// signal handler may write and the main thread then read.
volatile std::sig_atomic_t gStopRequested = 0;
void OnSignal(int) { gStopRequested = 1; }

// The web site takes port N and the other three sites take N+1 to N+3, so N may be at most 65532
// (65532 + 3 = 65535).
const char kUsage[] =
    "usage: movanta-website-standin [--port N] [--lifetime SECONDS]\n"
    "  --port N       the web site on port N of 127.0.0.1, the maker's, the support and the sleep site\n"
    "                 on the next three (default 8781; 0: any free ports)\n"
    "  --lifetime S   stop after S seconds (default 3600)\n";

// Says what was wrong with the command line, then how it goes; exit status 2.
int Usage(const std::string& problem) {
    std::cerr << "movanta-website-standin: " << problem << "\n" << kUsage;
    return 2;
}

const char* Role(Site site) {
    switch (site) {
        case Site::Web: return "web site: product, manual, register, forgot password, sign-in";
        case Site::Maker: return "maker's site: COM-port help";
        case Site::Support: return "support site: help";
        case Site::Sleep: return "sleep site";
    }
    // Reached only when site holds a value that is none of the four cases, and then the role is
    // left empty.
    return "";
}

}  // namespace

int main(int argc, char** argv) {
    long port = movanta::website::kDefaultFirstPort;
    long lifetime = 3600;
    // Each option consumes the next argument as its value, and a repeated option overrides the
    // earlier one. --help prints the usage and exits 0 wherever it stands.
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--help" || a == "-h") {
            std::cout << kUsage;
            return 0;
        }
        if (a != "--port" && a != "--lifetime") return Usage("unknown option " + a);
        if (i + 1 >= argc) return Usage("option " + a + " needs a value");
        const std::string v = argv[++i];
        if (a == "--port" && !movanta::tools::ParseWhole(v, 0, 65532, port))
            return Usage("option --port takes a port number 0 to 65532, not \"" + v + "\"");
        else if (a == "--lifetime" && !movanta::tools::ParseWhole(v, 1, LONG_MAX, lifetime))
            return Usage("option --lifetime takes a whole number of seconds from 1, not \"" + v + "\"");
    }

    try {
        movanta::website::WebSiteStandIn site;
        // The handlers are installed after Start, so a Ctrl+C during Start still ends the process
        // the default way.
        site.Start(static_cast<int>(port), std::chrono::seconds(lifetime));
        std::signal(SIGINT, OnSignal);
        std::signal(SIGTERM, OnSignal);
        std::cout << "Web site stand-in, stopping after " << lifetime << " s or on Ctrl+C:\n";
        for (const Site s : movanta::website::kSites)
            std::cout << "  http://" << site.Host(s) << "/ (" << Role(s) << ")\n";
        for (const Site s : movanta::website::kSites)
            std::cout << "Add to the client's configuration: " << movanta::website::HostKey(s) << "=" << site.Host(s)
                      << "\n";
        std::cout << "Add to the client's configuration: WebsiteScheme=http" << std::endl;
        while (!gStopRequested && site.Running()) std::this_thread::sleep_for(std::chrono::milliseconds(200));
        site.Stop();
        std::cout << "Web site stand-in stopped after " << site.Got().size() << " sign-ins" << std::endl;
    } catch (const std::exception& e) {
        std::cerr << "movanta-website-standin: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
