#include "tools/website-standin/WebSiteStandIn.h"

#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <stdexcept>
#include <thread>

#include "platform/Cp1252.h"

namespace movanta::website {

namespace {

// Must equal the number of Site values; Index(site) picks the slot in each of Impl's per-site
// arrays.
constexpr int kSiteCount = 4;

// Relies on the enumerators running 0 to 3 in declaration order, the same order as kSites.
int Index(Site site) { return static_cast<int>(site); }

// The client's pages post Windows-1252; the site answers in UTF-8.
std::string Utf8(const std::string& cp1252) { return platform::FromCp1252(cp1252).toUtf8().toStdString(); }

// Only the title is escaped here, so callers must pass a body that is already escaped.
std::string Page(const std::string& title, const std::string& bodyHtml) {
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + HtmlEscape(title) + "</title></head><body><p>" +
           bodyHtml + "</p></body></html>\n";
}

// Keeps empty parts: "a,,b" gives "a", "" and "b", and "" gives one empty part, so callers skip
// the empties themselves.
std::vector<std::string> Split(const std::string& text, char at) {
    std::vector<std::string> parts;
    size_t from = 0;
    while (true) {
        const size_t to = text.find(at, from);
        parts.push_back(text.substr(from, to == std::string::npos ? std::string::npos : to - from));
        if (to == std::string::npos) return parts;
        from = to + 1;
    }
}

// One line per page, each naming what the real site would show there.
struct StaticPage {
    Site site;
    const char* path;
    const char* title;
    const char* line;
};
// Each entry becomes a GET route on its own site's server only; the sign-in route is added
// separately in Start.
constexpr StaticPage kPages[] = {
    {Site::Web, "/", "Movanta", "Movanta heart-rate and sleep monitors: the product page (web site stand-in)."},
    {Site::Web, "/MovantaUserManual.pdf", "Movanta User's Manual",
     "Movanta User's Manual: this line stands in for the manual (web site stand-in)."},
    {Site::Web, "/register.asp", "Register", "Register a new Movanta account (web site stand-in)."},
    {Site::Web, "/forgotPassword.asp", "Forgot password",
     "Forgot your password? The accounts and their passwords are in the service stand-in's seed (web site "
     "stand-in)."},
    {Site::Web, "/moved.asp", "Account moved", "Your account has moved to the new Movanta site (web site stand-in)."},
    {Site::Maker, "/faqs/comport", "COM port help",
     "The monitor's USB bridge and its COM port: the maker's help page (web site stand-in)."},
    {Site::Support, "/knowledge/", "Movanta help", "Movanta help and frequently asked questions (web site stand-in)."},
    {Site::Sleep, "/", "Movanta sleep", "Movanta sleep monitors: the sleep site (web site stand-in)."},
};

}  // namespace

const char* HostKey(Site site) {
    switch (site) {
        case Site::Web: return "WebsiteHost";
        case Site::Maker: return "MakerSiteHost";
        case Site::Support: return "SupportSiteHost";
        case Site::Sleep: return "SleepSiteHost";
    }
    // Reached only for a value outside the four enumerators.
    return "";
}

// Works byte by byte; the bytes of multi-byte UTF-8 characters never equal these five ASCII
// characters, so they pass through unchanged.
std::string HtmlEscape(const std::string& text) {
    std::string out;
    out.reserve(text.size());
    for (const char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

std::string SignInPage(const Received& r) {
    // The password is never shown.
    std::string line = "Signed in as " + HtmlEscape(Utf8(r.loginID)) + ".";
    // The day list shows only when excludeDays is exactly "true"; EnterDays "Mon,,Tue" shows "Mon,
    // Tue", and a list of only commas shows "no days".
    if (r.excludeDays == "true") {
        std::string days;
        for (const std::string& d : Split(r.enterDays, ','))
            if (!d.empty()) days += (days.empty() ? "" : ", ") + HtmlEscape(Utf8(d));
        line += " Sleep log of " + (days.empty() ? std::string("no days") : days) + ".";
    }
    // The presence of the HIPAA field decides, not its content: an empty HIPAA field still adds
    // "Patients: none."
    if (r.hasHipaa) {
        // Each record "first,last,id", joined by "|".
        std::string patients;
        for (const std::string& record : Split(r.hipaa, '|')) {
            if (record.empty()) continue;
            // first and last are the first and last commas: "Ann,Lee,7" gives "Ann Lee (7)",
            // "Ann,Lee" gives "Ann Lee", "Ann" stays as is, and "A,B,C,9" gives "A B,C (9)".
            const size_t first = record.find(','), last = record.rfind(',');
            std::string who;
            if (first == std::string::npos) who = HtmlEscape(Utf8(record));
            else if (first == last) who = HtmlEscape(Utf8(record.substr(0, first) + " " + record.substr(first + 1)));
            else
                who = HtmlEscape(Utf8(record.substr(0, first) + " " + record.substr(first + 1, last - first - 1))) +
                      " (" + HtmlEscape(Utf8(record.substr(last + 1))) + ")";
            patients += (patients.empty() ? "" : ", ") + who;
        }
        line += " Patients: " + (patients.empty() ? std::string("none") : patients) + ".";
    }
    return Page("Movanta web report", line);
}

struct WebSiteStandIn::Impl {
    std::unique_ptr<httplib::Server> servers[kSiteCount];
    std::thread listeners[kSiteCount];
    std::thread watchdog;
    // Written only by Start before any thread runs; Port reads them without the lock.
    int ports[kSiteCount] = {0, 0, 0, 0};
    mutable std::mutex mutex;
    std::condition_variable wake;
    // stopping ends the watchdog's wait early; running is what Running reports.
    bool stopping = false, running = false;
    std::vector<Received> received;

    // Runs on a listener thread; the page is built outside the lock and only the append takes it.
    void SignIn(const httplib::Request& req, httplib::Response& res) {
        Received r;
        r.loginID = req.get_param_value("LoginID");
        r.password = req.get_param_value("Password");
        r.hipaa = req.get_param_value("HIPAA");
        r.hasHipaa = req.has_param("HIPAA");
        r.excludeDays = req.get_param_value("excludeDays");
        r.enterDays = req.get_param_value("EnterDays");
        // The raw path with its query string, as the request line gave it.
        r.query = req.target;
        r.shown = SignInPage(r);
        res.set_content(r.shown, "text/html; charset=utf-8");
        std::lock_guard<std::mutex> lock(mutex);
        received.push_back(std::move(r));
    }

    void StopAll() {
        {
            std::lock_guard<std::mutex> lock(mutex);
            // Set under the lock so the watchdog's wait predicate cannot miss it between its check
            // and its sleep.
            stopping = true;
        }
        wake.notify_all();
        for (auto& s : servers)
            if (s) s->stop();
    }
};

WebSiteStandIn::WebSiteStandIn() : impl_(std::make_unique<Impl>()) {}

WebSiteStandIn::~WebSiteStandIn() { Stop(); }

void WebSiteStandIn::Start(int firstPort, std::chrono::seconds lifetime) {
    // A second Start first tears down the previous run, then clears stopping for the new watchdog.
    Stop();
    Impl& im = *impl_;
    im.stopping = false;
    for (const Site site : kSites) {
        const int i = Index(site);
        auto server = std::make_unique<httplib::Server>();
        server->set_read_timeout(5, 0);
        for (const StaticPage& p : kPages)
            if (p.site == site)
                server->Get(p.path, [p](const httplib::Request&, httplib::Response& res) {
                    res.set_content(Page(p.title, HtmlEscape(p.line)), "text/html; charset=utf-8");
                });
        if (site == Site::Web) {
            // Captures im by reference; Stop joins every listener before the Impl's servers are
            // freed.
            auto signIn = [&im](const httplib::Request& req, httplib::Response& res) { im.SignIn(req, res); };
            server->Get("/logIn.asp", signIn);
            server->Post("/logIn.asp", signIn);
        }
        // Only 404 answers get this page; other error statuses keep httplib's default body.
        server->set_error_handler([](const httplib::Request& req, httplib::Response& res) {
            if (res.status != 404) return;
            res.set_content(Page("Not found", "No page " + HtmlEscape(req.path) + " on the web site stand-in."),
                            "text/html; charset=utf-8");
        });
        // With firstPort 8781: Web 8781, Maker 8782, Support 8783, Sleep 8784, in Index order.
        const int wanted = firstPort == 0 ? 0 : firstPort + i;
        const int port = wanted == 0 ? server->bind_to_any_port("127.0.0.1")
                                     : (server->bind_to_port("127.0.0.1", wanted) ? wanted : -1);
        // A result of zero or below marks a failed bind in either branch.
        if (port <= 0) {
            // Frees the servers bound in earlier passes; this one is dropped with its unique_ptr.
            Stop();
            throw std::runtime_error("the web site stand-in cannot listen on 127.0.0.1:" + std::to_string(wanted));
        }
        im.ports[i] = port;
        im.servers[i] = std::move(server);
    }
    {
        std::lock_guard<std::mutex> lock(im.mutex);
        im.running = true;
    }
    for (int i = 0; i < kSiteCount; ++i) {
        httplib::Server* server = im.servers[i].get();
        // The thread holds a raw pointer; servers[i] keeps ownership until Stop resets it after
        // the join.
        im.listeners[i] = std::thread([server] { server->listen_after_bind(); });
        // stop() does nothing before the accept loop runs: hand over only listening servers.
        for (int n = 0; n < 5000 && !server->is_running(); ++n)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    im.watchdog = std::thread([&im, lifetime] {
        std::unique_lock<std::mutex> lock(im.mutex);
        // wait_for returns false only when the lifetime ran out with stopping still false; the
        // lock is released first because StopAll takes the same mutex.
        if (!im.wake.wait_for(lock, lifetime, [&im] { return im.stopping; })) {
            lock.unlock();
            im.StopAll();
            lock.lock();
        }
        // Set on both exits, so Running turns false at the lifetime's end as well as on Stop.
        im.running = false;
    });
}

void WebSiteStandIn::Stop() {
    Impl& im = *impl_;
    // Also works before Start or twice: threads that never ran are not joinable and empty server
    // slots are skipped.
    im.StopAll();
    for (auto& t : im.listeners)
        if (t.joinable()) t.join();
    if (im.watchdog.joinable()) im.watchdog.join();
    // Reset only after the joins, so no listener thread still uses a server.
    for (auto& s : im.servers) s.reset();
    std::lock_guard<std::mutex> lock(im.mutex);
    im.running = false;
}

bool WebSiteStandIn::Running() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->running;
}

int WebSiteStandIn::Port(Site site) const { return impl_->ports[Index(site)]; }

std::string WebSiteStandIn::Host(Site site) const { return "127.0.0.1:" + std::to_string(Port(site)); }

// A copy taken under the lock, so callers can read while sign-ins keep arriving.
std::vector<Received> WebSiteStandIn::Got() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->received;
}

}  // namespace movanta::website
