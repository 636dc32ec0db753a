// Start-up benchmark: the time from exec until the sign-in window is mapped, for the client
// against a bare Qt Widgets window of the same size, paired round by round.
//
//   startup_bench [--rounds N] [--warmup K] [--platform xcb|offscreen|both] [--brief]
//                 [--client PATH] [--also PATH]... [--bare PATH]
//
// --also adds another client (an earlier build, say), measured in the same rounds against
// the same bare window, so that two builds compare side by side on one machine state.
//
// xcb runs under an Xvfb of its own (on a free display, stopped at the end), which stays up
// for all rounds: it never resets (-noreset), and the benchmark holds its own connection to
// it, so no round pays for a server reset or a fresh keymap. The end of a start is the
// server's map notification of the program's top-level window, which the benchmark sees as
// an X client of its own (SubstructureNotify on the root window), outside both programs.
// Without Xvfb the benchmark falls back to the offscreen platform, where the end is the
// window's first expose inside the program. Neither program is changed: a watching Qt
// plugin (StartupProbe.cpp) reports when the application object is set up and when the
// window is shown and first exposed.
// Each client runs from a temporary copy of what a start needs of its program folder (not
// the data files in files/), with its own settings folder (kept across the rounds, as for
// a user who starts it again) and a fresh runtime folder each round. The order of the
// programs turns every round, so that a drift of the machine falls on all. --brief (3
// rounds) only checks that both programs reach a mapped window; it fails on nothing else.
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <optional>
#include <poll.h>
#include <signal.h>
#include <sstream>
#include <string>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>
#include <xcb/xcb.h>

namespace fs = std::filesystem;

namespace {

constexpr const char* kClientTitle = "Login to Pace Well Client";
constexpr const char* kBareTitle = "Bare window";

long long Now() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return static_cast<long long>(ts.tv_sec) * 1000000000LL + ts.tv_nsec;
}

std::string LoadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string a, b, c;
    in >> a >> b >> c;
    return a + " " + b + " " + c;
}

double OneMinuteLoad() {
    std::ifstream in("/proc/loadavg");
    double a = 0;
    in >> a;
    return a;
}

struct Run {
    bool ok = false;
    // ms after the fork; mapped is the end of the start: the server's map notification on
    // xcb, the first expose on offscreen
    double qapp = 0, show = 0, exposed = 0, mapped = 0;
    std::string size;
    std::string failure;
};

struct Program {
    std::string path;
    std::vector<std::string> args;
    std::string title;
    std::string configHome;
};

std::string g_tmp;
pid_t g_xvfb = -1;

void Cleanup() {
    if (g_xvfb > 0) {
        ::kill(g_xvfb, SIGTERM);
        ::waitpid(g_xvfb, nullptr, 0);
        g_xvfb = -1;
    }
    if (!g_tmp.empty()) {
        std::error_code ec;
        fs::remove_all(g_tmp, ec);
        g_tmp.clear();
    }
}

[[noreturn]] void Fail(const std::string& text) {
    std::fprintf(stderr, "startup_bench: %s\n", text.c_str());
    Cleanup();
    std::exit(1);
}

std::string ReadFile(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// Hard link where the file system allows it (the client is large), a copy otherwise.
void Place(const fs::path& from, const fs::path& to) {
    std::error_code ec;
    fs::create_hard_link(from, to, ec);
    if (ec) fs::copy_file(from, to, fs::copy_options::overwrite_existing);
}

// The program folder as a start needs it: the client, its libraries, its configuration and
// pictures, and an empty files/ as a new installation has it. What the folder holds besides
// is left where it is: files/ keeps the patients' data files, and a FIFO, a socket or a
// device there would block or fail a copy.
std::string LayOutProgramFolder(const std::string& client, const std::string& folder) {
    const fs::path src = fs::path(client).parent_path();
    const fs::path dst = fs::path(g_tmp) / folder;
    fs::create_directories(dst / "files");
    fs::permissions(dst / "files", fs::perms::owner_all, fs::perm_options::replace);
    for (const auto& e : fs::directory_iterator(src)) {
        std::error_code ec;
        if (!e.is_regular_file(ec)) continue;
        const std::string name = e.path().filename().string();
        const std::string ext = e.path().extension().string();
        if (e.path() == fs::path(client) || name.rfind("lib", 0) == 0) {
            Place(e.path(), dst / name);
        } else if (ext == ".bmp" || ext == ".jpg" || ext == ".conf") {
            fs::copy_file(e.path(), dst / name);
        }
    }
    return (dst / fs::path(client).filename()).string();
}

// Xvfb on the first free display, which it reports itself.
std::optional<std::string> StartXvfb() {
    if (::access("/usr/bin/Xvfb", X_OK) != 0) return std::nullopt;
    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) return std::nullopt;
    const std::string log = g_tmp + "/xvfb.log";
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(fds[1], 3);
        int out = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (out >= 0) {
            ::dup2(out, 1);
            ::dup2(out, 2);
        }
        // -noreset: the last client of a round leaving does not reset the server.
        ::execl("/usr/bin/Xvfb", "Xvfb", "-displayfd", "3", "-noreset", "-nolisten", "tcp", "-screen", "0",
                "1280x1024x24", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) {
        ::close(fds[0]);
        return std::nullopt;
    }
    g_xvfb = pid;
    std::string number;
    pollfd p{fds[0], POLLIN, 0};
    const long long deadline = Now() + 20'000'000'000LL;
    while (Now() < deadline) {
        if (::poll(&p, 1, 200) <= 0) continue;
        char buf[32];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) break;
        number.append(buf, static_cast<size_t>(n));
        if (number.find('\n') != std::string::npos) break;
    }
    ::close(fds[0]);
    while (!number.empty() && (number.back() == '\n' || number.back() == ' ')) number.pop_back();
    if (number.empty()) Fail("Xvfb did not start:\n" + ReadFile(log));
    return ":" + number;
}

std::vector<std::string> BaseEnvironment(const std::string& platform, const std::string& display,
                                         const std::string& probeDir) {
    std::vector<std::string> env;
    for (const char* name : {"PATH", "HOME", "LANG", "LC_ALL", "LC_CTYPE", "LC_MESSAGES", "LC_NUMERIC", "TZ"}) {
        if (const char* v = std::getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    env.push_back("QT_QPA_PLATFORM=" + platform);
    if (!display.empty()) env.push_back("DISPLAY=" + display);
    env.push_back("QT_PLUGIN_PATH=" + probeDir);
    env.push_back("QT_QPA_GENERIC_PLUGINS=movantastartupprobe");
    env.push_back("MOVANTA_PROBE_FD=3");
    return env;
}

// The benchmark's own connection to the Xvfb, held for the whole run: it sees every map of
// a top-level window as the server reports it, and it keeps the server from resetting
// between rounds.
class MapWatch {
public:
    ~MapWatch() {
        if (c_) xcb_disconnect(c_);
    }

    bool Open(const std::string& display) {
        c_ = xcb_connect(display.c_str(), nullptr);
        if (!c_ || xcb_connection_has_error(c_)) return false;
        const xcb_setup_t* setup = xcb_get_setup(c_);
        root_ = xcb_setup_roots_iterator(setup).data->root;
        const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
        xcb_generic_error_t* err =
            xcb_request_check(c_, xcb_change_window_attributes_checked(c_, root_, XCB_CW_EVENT_MASK, &mask));
        if (err) {
            std::free(err);
            return false;
        }
        netWmName_ = Atom("_NET_WM_NAME");
        return true;
    }
    bool Connected() const { return c_ != nullptr; }
    int Fd() const { return xcb_get_file_descriptor(c_); }

    // Throws away what an earlier round left queued (the killed program's windows).
    void Drain() {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) std::free(e);
    }

    // The events that have arrived; the time of a map is taken as it is read, before the
    // window is asked for its title. True when the window titled `title` was mapped.
    bool Mapped(const std::string& title, long long& at, std::string& size) {
        while (xcb_generic_event_t* e = xcb_poll_for_event(c_)) {
            const long long now = Now();
            const bool map = (e->response_type & 0x7f) == XCB_MAP_NOTIFY;
            xcb_map_notify_event_t m{};
            if (map) m = *reinterpret_cast<xcb_map_notify_event_t*>(e);
            std::free(e);
            if (!map || m.override_redirect || m.event != root_) continue;
            if (Title(m.window) != title) continue;
            at = now;
            size = Size(m.window);
            return true;
        }
        return false;
    }

    bool Broken() const { return xcb_connection_has_error(c_) != 0; }

private:
    xcb_atom_t Atom(const char* name) {
        xcb_intern_atom_reply_t* r =
            xcb_intern_atom_reply(c_, xcb_intern_atom(c_, 0, static_cast<uint16_t>(std::strlen(name)), name), nullptr);
        const xcb_atom_t a = r ? r->atom : static_cast<xcb_atom_t>(XCB_ATOM_NONE);
        std::free(r);
        return a;
    }
    std::string Property(xcb_window_t w, xcb_atom_t property) {
        xcb_get_property_reply_t* r = xcb_get_property_reply(
            c_, xcb_get_property(c_, 0, w, property, XCB_GET_PROPERTY_TYPE_ANY, 0, 1024), nullptr);
        std::string text;
        if (r && r->format == 8)
            text.assign(static_cast<const char*>(xcb_get_property_value(r)),
                        static_cast<size_t>(xcb_get_property_value_length(r)));
        std::free(r);
        return text;
    }
    std::string Title(xcb_window_t w) {
        std::string t = netWmName_ != XCB_ATOM_NONE ? Property(w, netWmName_) : std::string();
        return t.empty() ? Property(w, XCB_ATOM_WM_NAME) : t;
    }
    std::string Size(xcb_window_t w) {
        xcb_get_geometry_reply_t* g = xcb_get_geometry_reply(c_, xcb_get_geometry(c_, w), nullptr);
        std::string s = g ? std::to_string(g->width) + "x" + std::to_string(g->height) : "?";
        std::free(g);
        return s;
    }

    xcb_connection_t* c_ = nullptr;
    xcb_window_t root_ = 0;
    xcb_atom_t netWmName_ = XCB_ATOM_NONE;
};

// On xcb (watch given) a start ends at the server's map notification of the window; on
// offscreen at the window's first expose, as the plugin reports it.
Run Start(const Program& prog, std::vector<std::string> env, int round, MapWatch* watch) {
    Run run;
    const std::string runtime = g_tmp + "/run-" + std::to_string(round);
    fs::create_directories(runtime);
    fs::permissions(runtime, fs::perms::owner_all, fs::perm_options::replace);
    env.push_back("XDG_RUNTIME_DIR=" + runtime);
    env.push_back("XDG_CONFIG_HOME=" + prog.configHome);
    env.push_back("MOVANTA_PROBE_TITLE=" + prog.title);
    std::vector<char*> envp;
    for (auto& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> argStore{prog.path};
    argStore.insert(argStore.end(), prog.args.begin(), prog.args.end());
    std::vector<char*> argv;
    for (auto& a : argStore) argv.push_back(a.data());
    argv.push_back(nullptr);
    const std::string out = g_tmp + "/output.txt";

    int fds[2];
    if (::pipe2(fds, O_CLOEXEC) != 0) Fail("no pipe");
    if (watch) watch->Drain();
    const long long t0 = Now();
    pid_t pid = ::fork();
    if (pid == 0) {
        ::prctl(PR_SET_PDEATHSIG, SIGKILL);
        ::dup2(fds[1], 3);  // dup2 clears close-on-exec on the copy
        int o = ::open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        if (o >= 0) {
            ::dup2(o, 1);
            ::dup2(o, 2);
        }
        ::execve(prog.path.c_str(), argv.data(), envp.data());
        ::_exit(127);
    }
    ::close(fds[1]);
    if (pid < 0) Fail("fork failed");
    std::string lines;
    pollfd p[2] = {{fds[0], POLLIN, 0}, {watch ? watch->Fd() : -1, POLLIN, 0}};
    const long long deadline = t0 + 30'000'000'000LL;
    bool ended = false, mapped = false;
    long long mappedAt = 0;
    auto readPipe = [&] {
        char buf[512];
        ssize_t n = ::read(fds[0], buf, sizeof buf);
        if (n <= 0) {
            ended = true;  // the program closed its end: it has ended
            p[0].fd = -1;
            return;
        }
        lines.append(buf, static_cast<size_t>(n));
    };
    auto exposed = [&] { return lines.find("exposed ") != std::string::npos && lines.back() == '\n'; };
    while (Now() < deadline) {
        // A map may already be queued in the connection.
        if (watch && watch->Mapped(prog.title, mappedAt, run.size)) {
            mapped = true;
            break;
        }
        if (ended || (watch && watch->Broken()) || (!watch && exposed())) break;
        if (::poll(p, 2, 100) <= 0) continue;
        if (p[0].revents) readPipe();
    }
    if (watch && mapped) {
        // After the map, for the record only: the program's own first expose.
        p[1].fd = -1;
        const long long until = Now() + 5'000'000'000LL;
        while (!ended && !exposed() && Now() < until)
            if (::poll(p, 1, 100) > 0) readPipe();
    }
    ::close(fds[0]);
    ::kill(pid, SIGKILL);
    ::waitpid(pid, nullptr, 0);

    std::istringstream in(lines);
    std::string what;
    long long ns = 0;
    while (in >> what >> ns) {
        const double ms = static_cast<double>(ns - t0) / 1e6;
        if (what == "qapp") run.qapp = ms;
        else if (what == "show") run.show = ms;
        else if (what == "exposed") {
            run.exposed = ms;
            std::string size;
            in >> size;
            if (!watch) {
                run.mapped = ms;
                run.size = size;
                run.ok = true;
            }
        }
    }
    if (watch && mapped) {
        run.mapped = static_cast<double>(mappedAt - t0) / 1e6;
        run.ok = true;
    }
    if (!run.ok) {
        run.failure = prog.path + (ended ? " ended" : " timed out") + " before its window \"" + prog.title +
                      "\" was mapped; its output:\n" + ReadFile(out);
    }
    return run;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    const size_t n = v.size();
    return n == 0 ? 0 : (n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2);
}

double Percentile(std::vector<double> v, double q) {
    std::sort(v.begin(), v.end());
    if (v.empty()) return 0;
    size_t i = static_cast<size_t>(q * static_cast<double>(v.size() - 1) + 0.5);
    return v[std::min(i, v.size() - 1)];
}

struct Series {
    std::vector<double> qapp, show, exposed, mapped;
    void Add(const Run& r) {
        qapp.push_back(r.qapp);
        show.push_back(r.show);
        exposed.push_back(r.exposed);
        mapped.push_back(r.mapped);
    }
};

void PrintSeries(const char* name, const Series& s) {
    std::printf("  %-12s median %7.1f ms  (min %6.1f, p90 %6.1f)   phases: application object %6.1f, shown %6.1f,"
                " first expose %6.1f\n",
                name, Median(s.mapped), *std::min_element(s.mapped.begin(), s.mapped.end()),
                Percentile(s.mapped, 0.9), Median(s.qapp), Median(s.show), Median(s.exposed));
}

// One platform: warm-up rounds thrown away, then the rounds, each client and the bare
// window once per round. False when a program did not reach its mapped window.
bool Measure(const std::string& platform, const std::string& display, MapWatch* watch,
             const std::vector<std::string>& clients, const std::vector<std::string>& names, const std::string& bare,
             const std::string& probeDir, int rounds, int warmup) {
    const auto env = BaseEnvironment(platform, display, probeDir);
    std::vector<Program> programs;
    for (size_t k = 0; k < clients.size(); ++k)
        programs.push_back({clients[k], {}, kClientTitle, g_tmp + "/config-" + std::to_string(k)});
    int started = 0;
    // The first client's first run tells the size of its sign-in window.
    Run first = Start(programs[0], env, started++, watch);
    if (!first.ok) {
        std::fprintf(stderr, "%s\n", first.failure.c_str());
        return false;
    }
    programs.push_back({bare, {"--title", kBareTitle, "--size", first.size}, kBareTitle, g_tmp + "/config-bare"});
    const size_t n = programs.size();
    std::vector<Series> series(n);
    std::vector<std::vector<double>> ratios(n - 1);
    const double loadBefore = OneMinuteLoad();
    const std::string loadText = LoadAverage();
    for (int i = 0; i < warmup + rounds; ++i) {
        std::vector<Run> runs(n);
        for (size_t j = 0; j < n; ++j) {
            const size_t k = (static_cast<size_t>(i) + j) % n;
            runs[k] = Start(programs[k], env, started++, watch);
            if (!runs[k].ok) {
                std::fprintf(stderr, "%s\n", runs[k].failure.c_str());
                return false;
            }
        }
        const Run& rb = runs[n - 1];
        for (size_t k = 0; k + 1 < n; ++k) {
            if (runs[k].size != rb.size) {
                std::fprintf(stderr, "the bare window is not the sign-in window's size (%s against %s of %s)\n",
                             rb.size.c_str(), runs[k].size.c_str(), names[k].c_str());
                return false;
            }
        }
        if (i < warmup) continue;
        for (size_t k = 0; k < n; ++k) series[k].Add(runs[k]);
        for (size_t k = 0; k + 1 < n; ++k) ratios[k].push_back(runs[k].mapped / rb.mapped);
    }
    const double loadAfter = OneMinuteLoad();
    std::printf("%s%s: %d rounds after %d warm-up, windows of %s, load %s -> %s\n", platform.c_str(),
                display.empty() ? "" : (" on Xvfb " + display).c_str(), rounds, warmup, first.size.c_str(),
                loadText.c_str(), LoadAverage().c_str());
    for (size_t k = 0; k + 1 < n; ++k) {
        const std::string name = k == 0 ? "client" : "client " + std::to_string(k + 1);
        if (clients.size() > 1) std::printf("  %s: %s\n", name.c_str(), names[k].c_str());
        PrintSeries(name.c_str(), series[k]);
    }
    PrintSeries("bare window", series[n - 1]);
    for (size_t k = 0; k + 1 < n; ++k) {
        const std::string name = clients.size() == 1 ? "" : (k == 0 ? " (client)" : " (client " + std::to_string(k + 1) + ")");
        const double ratio = Median(series[k].mapped) / Median(series[n - 1].mapped);
        std::printf("  ratio of the medians%s %.2f (median of the paired ratios %.2f)   goal: ratio <= 1.50\n",
                    name.c_str(), ratio, Median(ratios[k]));
    }
    if (std::max(loadBefore, loadAfter) > 1.0) std::printf("  not a quiet machine: the ratio is only indicative\n");
    return true;
}

void Usage() {
    std::fprintf(stderr,
                 "usage: startup_bench [--rounds N] [--warmup K] [--platform xcb|offscreen|both] [--brief]\n"
                 "                     [--client PATH] [--also PATH]... [--bare PATH]\n");
    std::exit(2);
}

int Main(int argc, char** argv) {
    int rounds = 15, warmup = 2;
    bool brief = false;
    std::string platform = "xcb";
    std::string client = MOVANTA_BENCH_CLIENT, bare = MOVANTA_BENCH_BARE;
    std::vector<std::string> also;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) Usage();
            return argv[++i];
        };
        if (a == "--rounds") rounds = std::atoi(next().c_str());
        else if (a == "--warmup") warmup = std::atoi(next().c_str());
        else if (a == "--platform") platform = next();
        else if (a == "--client") client = next();
        else if (a == "--also") also.push_back(next());
        else if (a == "--bare") bare = next();
        else if (a == "--brief") brief = true;
        else Usage();
    }
    if (brief) {
        rounds = 3;
        warmup = 1;
    } else if (rounds < 15) {
        std::fprintf(stderr, "startup_bench: at least 15 rounds (or --brief)\n");
        return 2;
    }
    if (platform != "xcb" && platform != "offscreen" && platform != "both") Usage();
    ::signal(SIGPIPE, SIG_IGN);

    char tmpl[PATH_MAX];
    const char* tmpdir = std::getenv("TMPDIR");
    std::snprintf(tmpl, sizeof tmpl, "%s/startup-bench-XXXXXX", tmpdir && *tmpdir ? tmpdir : "/tmp");
    if (!::mkdtemp(tmpl)) Fail("no temporary folder");
    g_tmp = tmpl;
    std::vector<std::string> names{client};
    names.insert(names.end(), also.begin(), also.end());
    std::vector<std::string> clients;
    for (size_t k = 0; k < names.size(); ++k)
        clients.push_back(LayOutProgramFolder(names[k], "program-" + std::to_string(k + 1)));

    bool ok = true;
    if (platform == "xcb" || platform == "both") {
        if (auto display = StartXvfb()) {
            MapWatch watch;
            if (!watch.Open(*display)) Fail("no connection to the Xvfb on " + *display);
            ok = Measure("xcb", *display, &watch, clients, names, bare, MOVANTA_BENCH_PROBE_DIR, rounds, warmup) && ok;
        } else {
            std::printf("no Xvfb here: measured on the offscreen platform instead\n");
            if (platform == "xcb") platform = "offscreen";
        }
    }
    if (ok && (platform == "offscreen" || platform == "both"))
        ok = Measure("offscreen", "", nullptr, clients, names, bare, MOVANTA_BENCH_PROBE_DIR, rounds, warmup);
    Cleanup();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    // A failing file operation (a program folder that cannot be copied) ends the run with
    // its message, and Xvfb and the temporary folder go with it.
    try {
        return Main(argc, argv);
    } catch (const std::exception& e) {
        Fail(e.what());
    }
}
