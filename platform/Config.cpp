/*
 * Loads the client's settings once from an INI file into a map of key to text, held by a global
 * Config built on first use. The file is the one named by MOVANTA_CONFIG or, failing that, the one
 * beside the program. Value looks first at test overrides, then at the file, and falls back to the
 * caller's default for a missing or empty entry; IntValue and TimeoutSeconds parse on top of it.
 * Problem reports an unreadable file first, and otherwise whether the service, web site and
 * upgrade addresses use https unless their host is on this computer. CheckConfigAtStart shows that
 * problem and tells the caller to stop.
 */
#include "platform/Config.h"

#include <QFile>
#include <QFileInfo>
#include <QSettings>
#include <cstdio>
#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <string_view>
#include <map>
#include <memory>

#include "platform/Dialogs.h"
#include "platform/PathText.h"
#include "platform/ProgramFolder.h"

namespace platform {

struct Config::Impl {
    std::string path;
    std::map<std::string, std::string> values;
    std::string problem;
};

namespace {
// Built by the first Get and replaced by Reload; the overrides live apart from it, so they survive
// until Reload clears them.
std::unique_ptr<Config> gConfig;
std::map<std::string, std::string> gOverrides;
}  // namespace

Config::~Config() = default;

Config::Config() : impl_(std::make_unique<Impl>()) {
    const char* env = std::getenv("MOVANTA_CONFIG");
    const bool named = env && *env;
    // An empty MOVANTA_CONFIG counts as unset, so the file beside the program is used, and that
    // file may be absent.
    impl_->path = named ? std::string(env) : AppPath() + "/MovantaClient.conf";
    const QString path = PathToQt(impl_->path);
    // Only the file beside the program may be absent (every key has a default); a file
    // that was named, or one that is there but cannot be read, must never quietly give
    // the production defaults.
    const QFileInfo info(path);
    if (!info.exists()) {
        if (named) impl_->problem = "it does not exist";
    } else {
        QFile probe(path);
        if (info.isDir()) impl_->problem = "it is a folder";
        else if (!probe.open(QIODevice::ReadOnly)) impl_->problem = probe.errorString().toStdString();
    }
    QSettings file(path, QSettings::IniFormat);
    // Checked only when nothing was found before, so a more precise reason such as "it is a
    // folder" is kept.
    if (impl_->problem.empty() && file.status() != QSettings::NoError) impl_->problem = "it is not a configuration file";
    if (!impl_->problem.empty()) {
        impl_->problem = "The configuration file \"" + QuotePath(impl_->path) + "\"" +
                         (named ? " named by MOVANTA_CONFIG" : "") + " cannot be read: " + impl_->problem + ".";
        // Returning here leaves values empty: every Value gives its default, and Problem reports
        // this text before any scheme check.
        return;
    }
    for (const QString& k : file.allKeys()) {
        // QSettings files keys written outside any section under "General/"; stripping it lets
        // them be read by their plain name.
        QString name = k.startsWith("General/") ? k.mid(8) : k;
        QVariant v = file.value(k);
        // An unquoted value with commas reads as a list: join it back.
        QString text = v.typeId() == QMetaType::QStringList ? v.toStringList().join(",") : v.toString();
        impl_->values[name.toStdString()] = text.toStdString();
    }
}

const Config& Config::Get() {
    if (!gConfig) gConfig.reset(new Config());
    return *gConfig;
}

void Config::Reload() {
    gOverrides.clear();
    // The overrides are cleared too, so values set for a test do not outlive a reload.
    gConfig.reset(new Config());
}

void Config::SetForTesting(const std::string& key, const std::string& value) { gOverrides[key] = value; }

std::string Config::Value(const std::string& key, const std::string& defaultValue) const {
    if (auto o = gOverrides.find(key); o != gOverrides.end()) return o->second;
    auto it = impl_->values.find(key);
    // An entry written as "Key=" counts as missing and gives the default.
    return (it == impl_->values.end() || it->second.empty()) ? defaultValue : it->second;
}

long Config::IntValue(const std::string& key, long defaultValue) const {
    std::string v = Value(key);
    if (v.empty()) return defaultValue;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 10);
    // The whole text must be read as a number: "30" gives 30, while "30s" gives the default.
    return (end && *end == '\0') ? n : defaultValue;
}

long Config::TimeoutSeconds(const std::string& key, long defaultSeconds) const {
    constexpr long kDay = 86400;
    const long n = IntValue(key, defaultSeconds);
    // Zero or a negative number gives the default, and anything longer than a day is cut to it:
    // 200000 becomes 86400.
    return n <= 0 ? defaultSeconds : std::min(n, kDay);
}

namespace {

std::string Lower(std::string s) {
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool IsPort(std::string_view s) {
    if (s.empty() || s.size() > 5) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return true;
}

// A leading zero would read as octal to some resolvers: such an address is no loopback here.
bool IsOctet(std::string_view s) {
    if (s.empty() || s.size() > 3 || (s.size() > 1 && s[0] == '0')) return false;
    for (char c : s)
        if (c < '0' || c > '9') return false;
    return std::stoi(std::string(s)) <= 255;
}

}  // namespace

bool IsLoopbackHost(const std::string& hostAndPort) {
    std::string_view h(hostAndPort);
    std::string host;
    // The bracketed IPv6 loopback may carry a port: "[::1]" and "[::1]:8080" pass, "[::1]x" does
    // not.
    if (h.substr(0, 5) == "[::1]") {
        const std::string_view rest = h.substr(5);
        return rest.empty() || (rest[0] == ':' && IsPort(rest.substr(1)));
    }
    const size_t colon = h.find(':');
    // What follows the first colon must be one to five digits; an unbracketed IPv6 address such as
    // "::1" fails here.
    if (colon != std::string_view::npos && !IsPort(h.substr(colon + 1))) return false;
    host = Lower(std::string(h.substr(0, colon)));
    if (host == "localhost") return true;
    // 127.x.y.z: four decimal octets, the first 127.
    std::string_view rest(host);
    for (int i = 0; i < 4; ++i) {
        const size_t dot = rest.find('.');
        // Octets one to three must end at a dot and the fourth must not, so "127.1" and
        // "127.0.0.1.5" are refused.
        if ((i < 3) == (dot == std::string_view::npos)) return false;
        const std::string_view octet = rest.substr(0, dot);
        if (!IsOctet(octet) || (i == 0 && octet != "127")) return false;
        rest = i < 3 ? rest.substr(dot + 1) : std::string_view();
    }
    return true;
}

std::string UrlHost(const std::string& url) {
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return {};
    const size_t start = scheme + 3;
    const size_t end = url.find_first_of("/?#", start);
    return url.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string PlainHttpProblem(const std::string& schemeKey, const std::string& scheme, const std::string& hostKey,
                             const std::string& host) {
    const std::string s = Lower(scheme);
    if (s == "https") return {};
    if (s != "http") return schemeKey + "=" + scheme + " is not a scheme the client can use: it must be https.";
    if (IsLoopbackHost(host)) return {};
    return schemeKey + "=http is allowed only for a host on this computer (127.0.0.1, [::1] or localhost): " +
           hostKey + " " + host + " needs https.";
}

std::string Config::Problem() const {
    if (!impl_->problem.empty()) return impl_->problem;
    // The password goes to the service and, in the report page, to the web site.
    std::string p = PlainHttpProblem("ServiceScheme", ServiceScheme(), "ServiceHost", ServiceHost());
    // The checks run in this order, and only the first problem found is reported.
    if (p.empty()) p = PlainHttpProblem("WebsiteScheme", Value("WebsiteScheme", "https"), "WebsiteHost", WebsiteHost());
    // The upgrader fetches the database's address and the release files from the web
    // site's host: in clear only from this computer, like the rest.
    if (p.empty())
        p = PlainHttpProblem("UpgradeDownloadScheme", Value("UpgradeDownloadScheme", "https"), "WebsiteHost", WebsiteHost());
    return p;
}

bool CheckConfigAtStart() {
    const std::string problem = Config::Get().Problem();
    if (problem.empty()) return true;
    // The problem is written to standard error as well as shown in the dialog.
    std::fprintf(stderr, "%s\n", MessageBytes(problem).c_str());
    MsgBox(problem + "\r\nThe program ends.", vbCritical, "Error");
    return false;
}

}  // namespace platform
