/*
 * Holds the upgrader's stateless helpers: a 1-based last-match search, file and path tests, rules
 * that keep release file names plain and apart from the upgrader's own files, and checks that let
 * only a host and port from the server text into the connection string. Build assembles the ODBC
 * connection string, passing each attribute through OdbcValue; for a SQLite driver it first turns
 * the database path into a plain or percent-encoded "file:" value. A failed file-system call's
 * errno maps to a VB-style error number, which Reason turns into the text a message quotes.
 */
#include "upgrader/UpgraderUtil.h"

#include <cerrno>
#include <sys/stat.h>

#include "common/Error.h"
#include "platform/Transfer.h"

namespace upgrader {

// Positions are 1-based: the search starts at index startAt-1 and each hit p is kept as p+1.
// Restarting at p+1 counts overlapping matches, so "aa" in "aaa" from 1 gives 2.
int FindLast(const std::string& source, const std::string& target, int startAt) {
    // An empty target, a start below 1, or a start past the end all give 0.
    if (target.empty() || startAt < 1) return 0;
    size_t from = static_cast<size_t>(startAt - 1);
    if (from >= source.size()) return 0;
    int last = 0;
    for (size_t p = source.find(target, from); p != std::string::npos; p = source.find(target, p + 1))
        last = static_cast<int>(p + 1);
    return last;
}

bool PathExists(const std::string& path) {
    if (path.empty()) return false;
    struct stat st {};
    return ::stat(path.c_str(), &st) == 0;
}

// Permission errors take vbErrPermissionDenied here, so the text names a denied permission rather
// than a path access error.
std::string Reason(int err) { return ErrorDescription(ErrnoToVbError(err, vbErrPermissionDenied)); }

bool IsPlainFileName(const std::string& name) {
    if (name.empty() || name == "." || name == "..") return false;
    for (unsigned char c : name) {
        if (c == '\\' || c == '/' || c == ':') return false;
        // Bytes from 0x80 up pass, so names in UTF-8 are allowed.
        if (c < 0x20 || c == 0x7F) return false;  // NUL and the other control characters
    }
    return true;
}

bool IsReservedName(const std::string& name) {
    if (name == ".upgrade-journal" || name == ".upgrade-lock" || name == ".upgrade-list" || name == ".upgrade-list.sig")
        return true;
    // A helper name needs a leading dot and at least one character before the suffix:
    // ".a.upgrade-new" (14 characters, more than 13) matches, while ".upgrade-new" alone does not.
    for (const char* helper : {".upgrade-new", ".upgrade-old"}) {
        const std::string tail = helper;
        if (name.size() > tail.size() + 1 && name[0] == '.' && name.compare(name.size() - tail.size(), tail.size(), tail) == 0)
            return true;
    }
    return false;
}

namespace {
bool IsHostLabelChar(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

bool IsHostName(const std::string& h) {
    if (h.empty() || h.size() > 253) return false;
    size_t start = 0;
    while (start <= h.size()) {
        size_t dot = h.find('.', start);
        std::string label = h.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!IsHostLabelChar(c)) return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

bool IsIpv6Literal(const std::string& h) {
    // "[...]" with hex digits, ':' and '.' (an embedded IPv4 tail) only.
    if (h.size() < 4 || h.front() != '[' || h.back() != ']') return false;
    for (size_t i = 1; i + 1 < h.size(); ++i) {
        char c = h[i];
        bool ok = (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') || c == ':' || c == '.';
        if (!ok) return false;
    }
    return true;
}

bool IsPort(const std::string& p) {
    // The limit of five digits keeps n from overflowing. "0" and "65536" fail the range check,
    // while a leading zero such as "080" passes.
    if (p.empty() || p.size() > 5) return false;
    long n = 0;
    for (char c : p) {
        if (c < '0' || c > '9') return false;
        n = n * 10 + (c - '0');
    }
    return n >= 1 && n <= 65535;
}

// Splits "host", "host:port", "host,port", "[v6]", "[v6]:port"; false when malformed.
bool SplitHostPort(const std::string& text, std::string& host, std::string& port) {
    host = text;
    port.clear();
    size_t sep = std::string::npos;
    if (!text.empty() && text.front() == '[') {
        size_t close = text.find(']');
        if (close == std::string::npos) return false;
        if (close + 1 < text.size()) {
            if (text[close + 1] != ':' && text[close + 1] != ',') return false;
            sep = close + 1;
        }
    } else {
        size_t colon = text.find(':');
        size_t comma = text.find(',');
        if (colon != std::string::npos && comma != std::string::npos) return false;
        sep = colon != std::string::npos ? colon : comma;
    }
    if (sep != std::string::npos) {
        host = text.substr(0, sep);
        port = text.substr(sep + 1);
        if (!IsPort(port)) return false;
    }
    return IsHostName(host) || IsIpv6Literal(host);
}
}  // namespace

bool IsHostWithPort(const std::string& text) {
    std::string host, port;
    return SplitHostPort(text, host, port);
}

std::string ServerFromText(const std::string& text, const std::string& defaultServer) {
    // The 30-character limit includes the port, and "sql01:1433" comes back as "sql01,1433".
    if (text.empty() || text.size() > 30) return defaultServer;
    std::string host, port;
    // Anything but a host (and port) is never let into the connection string.
    if (!SplitHostPort(text, host, port)) return defaultServer;
    return port.empty() ? host : host + "," + port;
}

// A value is braced for a space at either end or for any of ";{}=" or NUL. Inside the braces NUL
// is dropped and each '}' is doubled, so "a}b" becomes "{a}}b}". An empty value stays empty.
std::string OdbcValue(const std::string& value) {
    bool plain = !value.empty() && value.front() != ' ' && value.back() != ' ';
    for (char c : value)
        if (c == ';' || c == '{' || c == '}' || c == '=' || c == '\0') plain = false;
    if (value.empty() || plain) return value;
    std::string out = "{";
    for (char c : value) {
        if (c == '\0') continue;
        out += c;
        if (c == '}') out += '}';
    }
    out += "}";
    return out;
}

namespace {
std::string AsciiLower(std::string text) {
    for (char& c : text) c = static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    return text;
}
}  // namespace

bool IsSqliteDriver(const std::string& driver) { return AsciiLower(driver).find("sqlite") != std::string::npos; }

std::string SqliteDatabaseValue(const std::string& path) {
    // The driver takes no braced value: a path that would need braces is encoded too.
    bool plain = OdbcValue(path) == path;
    for (unsigned char c : path)
        if (c >= 0x80) plain = false;
    if (plain) return path;
    const bool uri = AsciiLower(path.substr(0, 5)) == "file:";  // SQLite takes the scheme in any case
    // An absolute path goes after an empty authority ("file:///..."), so that one that
    // begins with "//" is not taken for a host.
    std::string out = uri ? "" : (path.front() == '/' ? "file://" : "file:");
    for (unsigned char c : path) {
        if (c == '\0') continue;  // as everywhere in the connection string (SQLite would end the name at "%00")
        const std::string byte(1, static_cast<char>(c));
        // A URL segment's encoding keeps letters, digits and "-._~" as they are.
        out += (uri ? c < 0x80 : c == '/') ? byte : platform::UrlSegment(byte);
    }
    return out;
}

namespace {
std::string Build(const DbSettings& s, bool withPassword) {
    std::string c = "DRIVER={";
    // The driver name is braced here with '}' and NUL dropped rather than doubled. The extra
    // options further down are appended as they stand.
    for (char ch : s.driver)
        if (ch != '}' && ch != '\0') c += ch;
    c += "};Server=" + OdbcValue(s.server) + ";Uid=" + OdbcValue(s.login);
    if (withPassword) c += ";Pwd=" + OdbcValue(s.password);
    c += ";Database=" + OdbcValue(IsSqliteDriver(s.driver) ? SqliteDatabaseValue(s.database) : s.database);
    if (!s.extraOptions.empty()) c += ";" + s.extraOptions;
    return c;
}
}  // namespace

std::string ConnectionString(const DbSettings& s) { return Build(s, true); }
std::string ConnectionStringWithoutPassword(const DbSettings& s) { return Build(s, false); }

long ErrnoToVbError(int err, long permissionNumber) {
    switch (err) {
        case EACCES:
        case EPERM:
        case EROFS:
        // ETXTBSY, a file in use as a running program, counts as a permission problem.
        case ETXTBSY: return permissionNumber;
        case ENOSPC:
        case EDQUOT: return vbErrDiskFull;
        case ENOENT:
        case ENOTDIR: return vbErrPathNotFound;
        case EIO: return vbErrDeviceIO;
        default: return vbErrPathAccess;
    }
}

int ProgressPercent(int64_t done, int64_t total) {
    if (total <= 0) return 100;
    if (done <= 0) return 0;
    // Computing in double keeps done*100 from overflowing. The result is truncated, so 1 of 3
    // bytes gives 33, and a done above the total is capped at 100.
    double p = static_cast<double>(done) * 100.0 / static_cast<double>(total);
    return p >= 100.0 ? 100 : static_cast<int>(p);
}

}  // namespace upgrader
