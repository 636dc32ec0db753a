/*
 * Answers SOAP 1.1 requests on a loopback HTTP port from an in-memory Store, for tests of a client
 * of the service. A Store comes from a seed file or from the caller, and Start binds the port and
 * runs the accept loop on a listener thread. A watchdog thread ends the server after the lifetime
 * expires. Each request goes Handle → Process (strict wire checks, token lookup, queued faults) →
 * Run (the operation's store change and reply XML). One mutex guards the store, the request log,
 * the fault queue and the stopping/running flags, and one condition variable wakes held requests,
 * trickled sends, the watchdog and Wait when Stop is called. The test side queues faults, canned
 * or trickled answers and reads back recorded requests and store snapshots.
 */
#include "tools/service-standin/ServiceStandIn.h"

#include <httplib.h>
#include <pugixml.hpp>

#include <algorithm>
#include <charconv>
#include <condition_variable>
#include <deque>
#include <fstream>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace movanta::standin {
namespace {

// The only envelope namespace accepted; the envelope's xmlns:soap attribute must equal it exactly.
constexpr const char* kSoap11 = "http://schemas.xmlsoap.org/soap/envelope/";
// A request body must begin with exactly these bytes, CR LF included; replies built by Envelope
// write the declaration without the CR LF.
constexpr const char* kDeclaration = "<?xml version=\"1.0\" encoding=\"utf-8\"?>\r\n";

// How an element's text is checked: Text takes anything, Int and Double must parse, Date is
// "M/D/YYYY" and DateTime is "M/D/YYYY H:M".
enum class Kind { Text, Int, Double, Date, DateTime };
using ElementList = std::vector<std::pair<std::string, Kind>>;

// Maps each operation name to its child elements in the order they must appear, since Process
// compares the request's children to this list by position.
const std::map<std::string, ElementList>& Operations() {
    // Built once on first use; the shared token, UserID and DownloadID entries keep those names
    // and kinds identical across operations.
    static const std::map<std::string, ElementList> ops = [] {
        const ElementList user = {{"LastName", Kind::Text},      {"FirstName", Kind::Text}, {"DateOfBirth", Kind::Date},
                                  {"Weight", Kind::Double},      {"Height", Kind::Int},     {"Sex", Kind::Text},
                                  {"Race", Kind::Text},          {"BMI", Kind::Double},     {"BMR", Kind::Double},
                                  {"InCaseOfEmergency", Kind::Text}};
        const std::pair<std::string, Kind> token{"Token", Kind::Text}, userId{"UserID", Kind::Int},
            downloadId{"DownloadID", Kind::Int};
        std::map<std::string, ElementList> m;
        m["RetrieveSession"] = {{"Username", Kind::Text}, {"Password", Kind::Text}};
        // These operations carry only the session token.
        for (const char* op : {"RetrieveAccount", "RetrieveSubscriptionPlan", "RetrieveVersions", "RetrieveMigrate",
                               "RetrieveUsers"})
            m[op] = {token};
        m["SetLastUser"] = {token, userId};
        // CreateUser is the token followed by the ten user fields, and UpdateUser puts UserID
        // between them.
        ElementList create = {token};
        create.insert(create.end(), user.begin(), user.end());
        m["CreateUser"] = create;
        ElementList update = {token, userId};
        update.insert(update.end(), user.begin(), user.end());
        m["UpdateUser"] = update;
        m["DeleteUser"] = {token, userId};
        m["RetrieveCalibration"] = {token, userId};
        m["CreateCalibration"] = {token,
                                  userId,
                                  {"DateOfCalibration", Kind::DateTime},
                                  {"WalkSlope", Kind::Double},
                                  {"RunSlope", Kind::Double},
                                  {"RunIntercept", Kind::Double},
                                  {"JogSlope", Kind::Double},
                                  {"JogIntercept", Kind::Double}};
        m["RetrieveHREESlope"] = {token, userId};
        m["CreateHREESlope"] = {token,
                                userId,
                                {"CalibrationRatio", Kind::Double},
                                {"BaselineHR", Kind::Int},
                                {"AvgWorkHR", Kind::Int},
                                {"AvgWorkCalories", Kind::Double},
                                {"lowHR", Kind::Int},
                                {"LowAct", Kind::Int},
                                {"MidHR", Kind::Int},
                                {"MidAct", Kind::Int},
                                {"MaxAct", Kind::Int}};
        m["CreateSettings"] = {token,
                               {"Version", Kind::Text},
                               {"Language", Kind::Text},
                               {"Country", Kind::Text},
                               {"DateFormat", Kind::Text},
                               {"TimeFormat", Kind::Text},
                               {"Units", Kind::Text},
                               {"SoftwareVersion", Kind::Text}};
        m["CreateDevice"] = {token, {"SerialNumber", Kind::Text}, {"Firmware", Kind::Text}, {"Software", Kind::Text}};
        m["CreateDeviceReset"] = {token, {"SerialNumber", Kind::Text}, {"NumResets", Kind::Int}};
        m["CountEpochs"] = {token, userId, {"Start", Kind::DateTime}, {"End", Kind::DateTime}};
        // DeleteEpochs takes the same four elements as CountEpochs.
        m["DeleteEpochs"] = m["CountEpochs"];
        m["LastEpoch"] = {token, userId};
        m["CreateDownload"] = {token,
                               {"SerialNumber", Kind::Text},
                               userId,
                               {"DateDownloaded", Kind::Text},
                               {"DownloadSize", Kind::Int},
                               {"StartDate", Kind::Text},
                               {"CyclePeriod", Kind::Text},
                               {"CurrentMemoryAddress", Kind::Text},
                               {"BatteryLifeRemaining", Kind::Text},
                               {"Mode", Kind::Text},
                               {"SleepProcess", Kind::Text}};
        m["UploadData"] = {token, downloadId, {"Data", Kind::Text}};
        m["UploadFinished"] = {token, downloadId};
        m["CreateWorkout"] = {token, downloadId, {"WorkoutStartTime", Kind::DateTime},
                              {"WorkoutStopTime", Kind::DateTime}};
        return m;
    }();
    return ops;
}

// ---- Values on the wire -------------------------------------------------------------

// A whole number without leading zeros ("0" itself allowed), as the client writes them.
bool ParseWhole(std::string_view s, int& value, bool allowSign = false) {
    // The sign is allowed only with allowSign, so "-0" passes but "007" and "-" do not; the digit
    // scan runs before from_chars, so a '+' or spaces never reach it. "2147483648" parses as a
    // long long and is then refused by the int32 range check.
    if (s.empty()) return false;
    size_t start = (allowSign && s.front() == '-') ? 1 : 0;
    if (s.size() == start) return false;
    if (s[start] == '0' && s.size() > start + 1) return false;
    for (size_t i = start; i < s.size(); ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    long long v = 0;
    if (std::from_chars(s.data(), s.data() + s.size(), v).ec != std::errc()) return false;
    if (v < INT32_MIN || v > INT32_MAX) return false;
    value = static_cast<int>(v);
    return true;
}

// Only digits, '.', '-', 'E' and '+' pass the first scan, and from_chars must then use up the
// whole text, so "1.5x" and "" are refused.
bool ParseDouble(std::string_view s, double& value) {
    if (s.empty()) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || c == '.' || c == '-' || c == 'E' || c == '+')) return false;
    const auto r = std::from_chars(s.data(), s.data() + s.size(), value);
    return r.ec == std::errc() && r.ptr == s.data() + s.size();
}

// Years are limited to four digits, and February gets 29 days only in leap years, so 2/29/2000
// passes and 2/29/1900 fails.
bool ValidDay(int y, int m, int d) {
    static const int days[] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (y < 1000 || y > 9999 || m < 1 || m > 12 || d < 1) return false;
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return d <= (m == 2 ? (leap ? 29 : 28) : days[m - 1]);
}

// "M/D/YYYY", or with `withTime` "M/D/YYYY H:M": no leading zeros, no seconds.
bool ParseStamp(std::string_view s, bool withTime, Stamp& out) {
    // With a time, the single blank splits date from time: "6/1/2009 13:5" gives month 6, day 1,
    // year 2009, hour 13, minute 5.
    std::string_view datePart = s, timePart;
    if (withTime) {
        const size_t blank = s.find(' ');
        if (blank == std::string_view::npos) return false;
        datePart = s.substr(0, blank);
        timePart = s.substr(blank + 1);
    }
    // The second slash is searched after the first; if there is no first slash the check below
    // refuses anyway.
    const size_t a = datePart.find('/'), b = datePart.find('/', a == std::string_view::npos ? 0 : a + 1);
    if (a == std::string_view::npos || b == std::string_view::npos) return false;
    Stamp st;
    // Month and day go through ParseWhole, so "06" is refused, and the year must be exactly four
    // characters.
    if (!ParseWhole(datePart.substr(0, a), st.Month) || !ParseWhole(datePart.substr(a + 1, b - a - 1), st.Day) ||
        datePart.size() - b - 1 != 4 || !ParseWhole(datePart.substr(b + 1), st.Year))
        return false;
    if (!ValidDay(st.Year, st.Month, st.Day)) return false;
    if (withTime) {
        const size_t c = timePart.find(':');
        // Hour and minute also refuse leading zeros, so five past one is written "13:5"; hour runs
        // 0..23 and minute 0..59.
        if (c == std::string_view::npos || !ParseWhole(timePart.substr(0, c), st.Hour) ||
            !ParseWhole(timePart.substr(c + 1), st.Minute) || st.Hour > 23 || st.Minute > 59)
            return false;
    }
    // The output is written only on success, so a failed parse leaves the caller's Stamp as it
    // was.
    out = st;
    return true;
}

// Pads to two digits: 6 gives "06", while 12 stays "12".
std::string Two(int v) { return (v < 10 ? "0" : "") + std::to_string(v); }

// The service's dates: 2009-06-01T13:45:00.
std::string WireStamp(const Stamp& s) {
    return std::to_string(s.Year) + "-" + Two(s.Month) + "-" + Two(s.Day) + "T" + Two(s.Hour) + ":" + Two(s.Minute) +
           ":00";
}

// A patient-ID account's user is known to the web site by this id.
void AssignHipaaId(User& u) { u.HipaaID = "P" + std::to_string(u.UserID); }

// std::to_chars without a format gives the shortest text that reads back to the same double, so
// 72.5 is sent as "72.5".
std::string WireDouble(double v) {
    char buf[64];
    const auto r = std::to_chars(buf, buf + sizeof buf, v);
    return std::string(buf, r.ptr);
}

// Escapes the characters that would break element text or a double-quoted attribute.
std::string Esc(std::string_view s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            default: out += c;
        }
    }
    return out;
}

// Wraps a body fragment in a SOAP 1.1 envelope that declares the soap, xsi and xsd prefixes.
std::string Envelope(const std::string& inner) {
    return std::string("<?xml version=\"1.0\" encoding=\"utf-8\"?>") + "<soap:Envelope xmlns:soap=\"" + kSoap11 +
           "\" xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\" "
           "xmlns:xsd=\"http://www.w3.org/2001/XMLSchema\"><soap:Body>" +
           inner + "</soap:Body></soap:Envelope>";
}

// Builds a soap:Fault body; the code is placed as given and only the text is escaped.
std::string FaultEnvelope(const std::string& code, const std::string& text) {
    return Envelope("<soap:Fault><faultcode>" + code + "</faultcode><faultstring>" + Esc(text) +
                    "</faultstring><detail /></soap:Fault>");
}

// Builds the children of a result element.
struct Fields {
    // Accumulated child elements, in the order Add was called.
    std::string xml;
    // Each overload returns the same object so calls chain; every value is escaped before it is
    // written.
    Fields& Add(const std::string& name, const std::string& value) {
        xml += "<" + name + ">" + Esc(value) + "</" + name + ">";
        return *this;
    }
    // Overloads pick the wire form by type: integers in decimal, doubles via WireDouble, bools as
    // "true"/"false".
    Fields& Add(const std::string& name, int32_t value) { return Add(name, std::to_string(value)); }
    Fields& Add(const std::string& name, double value) { return Add(name, WireDouble(value)); }
    Fields& Add(const std::string& name, bool value) { return Add(name, std::string(value ? "true" : "false")); }
};

// The child elements of one user as the service returns them, with DateOfBirth in the wire form
// WireStamp writes and HIPAAID last.
std::string UserFields(const User& u) {
    Fields f;
    f.Add("UserID", u.UserID)
        .Add("AccountID", u.AccountID)
        .Add("LastName", u.LastName)
        .Add("FirstName", u.FirstName)
        .Add("DateOfBirth", WireStamp(u.DateOfBirth))
        .Add("Weight", u.Weight)
        .Add("Height", u.Height)
        .Add("Sex", u.Sex)
        .Add("Race", u.Race)
        .Add("BMI", u.BMI)
        .Add("BMR", u.BMR)
        .Add("InCaseOfEmergency", u.InCaseOfEmergency)
        .Add("HIPAAID", u.HipaaID);
    return f.xml;
}

// Tokens are 32 lower-case hex digits from one generator seeded once; its own mutex serialises
// calls to the shared generator.
std::string NewToken() {
    static std::mutex m;
    static std::mt19937_64 rng{std::random_device{}()};
    std::lock_guard<std::mutex> lock(m);
    static const char* hex = "0123456789abcdef";
    std::string t;
    for (int i = 0; i < 32; ++i) t += hex[rng() % 16];
    return t;
}

struct Answer {
    // The HTTP status; Run answers 200 for success and 500 for a SOAP fault.
    int status = 200;
    std::string body;
    // Defaults to the same content type that requests must carry.
    std::string contentType = "text/xml; charset=utf-8";
    std::chrono::milliseconds trickle{0};  // sent in pieces over this time
};

struct Injected {
    std::string operation;  // empty: any
    // When set, the stored answer is returned as is and fault is ignored.
    bool canned = false;
    // Which failure to produce when canned is false.
    Fault fault = Fault::SoapFault500;
    Answer answer;
    // How many matching requests this entry affects before it is removed from the queue.
    int times = 1;
    int skip = 0;  // matching requests let through first
    // Total time over which a Trickle answer is spread.
    std::chrono::milliseconds trickle{0};
};

// Thrown from Run for a well-formed request the store cannot serve; Process turns it into a
// soap:Server fault with status 500.
struct ServiceError {
    std::string text;
};

}  // namespace

// Counts days from 0000-03-01 by splitting years into 400-year eras of 146097 days, each starting
// in March. For 1/1/1970: y=1969, era=4, yoe=369, doy=306, doe=135080, days=719468. That makes the
// result comparable across dates and usable for range checks.
int64_t Stamp::Minutes() const {
    // Days from the civil date (proleptic Gregorian), then minutes.
    const int y = Year - (Month <= 2 ? 1 : 0);
    const int era = (y >= 0 ? y : y - 399) / 400;
    const int yoe = y - era * 400;
    const int doy = (153 * (Month + (Month > 2 ? -3 : 9)) + 2) / 5 + Day - 1;
    const int doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    const int64_t days = static_cast<int64_t>(era) * 146097 + doe;
    return days * 1440 + Hour * 60 + Minute;
}

// Linear search; the pointer stays valid only until Accounts is resized.
Account* Store::FindAccount(int32_t id) {
    for (auto& a : Accounts)
        if (a.AccountID == id) return &a;
    return nullptr;
}

// Linear search; the pointer stays valid only until Users is resized, which CreateUser and
// DeleteUser do.
User* Store::FindUser(int32_t id) {
    for (auto& u : Users)
        if (u.UserID == id) return &u;
    return nullptr;
}

// Returns the first element with that name, or an empty string if the request had none.
std::string RecordedRequest::Value(const std::string& element) const {
    for (const auto& [n, v] : Elements)
        if (n == element) return v;
    return {};
}

// The element names of each operation in wire order, built once from the same table Process checks
// against.
const std::map<std::string, std::vector<std::string>>& OperationElements() {
    static const std::map<std::string, std::vector<std::string>> names = [] {
        std::map<std::string, std::vector<std::string>> m;
        for (const auto& [op, list] : Operations())
            for (const auto& e : list) m[op].push_back(e.first);
        return m;
    }();
    return names;
}

// ---- Seed file ----------------------------------------------------------------------

Store ParseSeed(const std::string& text) {
    // Parses an INI-like text: "[section]" lines start a new record, "key=value" lines fill the
    // latest one, and any error throws std::runtime_error naming the line.
    Store s;
    std::istringstream in(text);
    std::string line, section;
    int lineNo = 0;
    // Every helper fails by throwing, so a bad value stops the whole parse and no partial Store is
    // returned.
    auto fail = [&](const std::string& why) {
        throw std::runtime_error("seed line " + std::to_string(lineNo) + ": " + why);
    };
    auto toInt = [&](const std::string& v) {
        int out = 0;
        if (!ParseWhole(v, out, true)) fail("not a whole number: " + v);
        return out;
    };
    auto toDouble = [&](const std::string& v) {
        double out = 0;
        if (!ParseDouble(v, out)) fail("not a number: " + v);
        return out;
    };
    auto toBool = [&](const std::string& v) {
        if (v == "true") return true;
        if (v == "false") return false;
        fail("not true or false: " + v);
        return false;
    };
    // The seed writes dates as YYYY-MM-DD, unlike the wire's M/D/YYYY; only the date fields are
    // set.
    auto toDay = [&](const std::string& v) {  // YYYY-MM-DD
        Stamp st;
        if (v.size() != 10 || v[4] != '-' || v[7] != '-') fail("not a YYYY-MM-DD date: " + v);
        st.Year = std::stoi(v.substr(0, 4));
        st.Month = std::stoi(v.substr(5, 2));
        st.Day = std::stoi(v.substr(8, 2));
        if (!ValidDay(st.Year, st.Month, st.Day)) fail("no such day: " + v);
        return st;
    };
    while (std::getline(in, line)) {
        ++lineNo;
        // Strips a trailing CR so files with CR LF line ends parse the same.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Lines starting with '#' or ';' are comments.
        if (line.empty() || line[0] == '#' || line[0] == ';') continue;
        if (line.front() == '[') {
            if (line.back() != ']') fail("bad section");
            section = line.substr(1, line.size() - 2);
            // Each header appends a fresh record, so two [user] headers make two users; [versions]
            // appends nothing and collects pairs instead.
            if (section == "account") s.Accounts.emplace_back();
            else if (section == "user") s.Users.emplace_back();
            else if (section == "calibration") s.Calibrations.emplace_back();
            else if (section == "hreeslope") s.HREESlopes.emplace_back();
            else if (section != "versions") fail("unknown section " + section);
            continue;
        }
        // Nothing is trimmed: the text before the first '=' is the key and everything after it,
        // further '=' included, is the value.
        const size_t eq = line.find('=');
        if (eq == std::string::npos) fail("no '='");
        const std::string k = line.substr(0, eq), v = line.substr(eq + 1);
        if (section == "versions") {
            // Versions keep file order, and RetrieveVersions returns them in that order as
            // elements named by the keys.
            s.Versions.emplace_back(k, v);
        } else if (section == "account") {
            Account& a = s.Accounts.back();
            if (k == "AccountID") a.AccountID = toInt(v);
            else if (k == "LoginID") a.LoginID = v;
            else if (k == "Password") a.Password = v;
            else if (k == "FirstName") a.FirstName = v;
            else if (k == "LastName") a.LastName = v;
            else if (k == "Confirmed") a.Confirmed = toBool(v);
            else if (k == "UseHipaa") a.UseHipaa = toBool(v);
            else if (k == "GroupID") a.GroupID = toInt(v);
            else if (k == "MigrateID") a.MigrateID = toInt(v);
            else if (k == "MigrateURL") a.MigrateURL = v;
            else if (k == "MigrateMessage") a.MigrateMessage = v;
            else fail("unknown account key " + k);
        } else if (section == "user") {
            User& u = s.Users.back();
            if (k == "UserID") u.UserID = toInt(v);
            else if (k == "AccountID") u.AccountID = toInt(v);
            else if (k == "LastName") u.LastName = v;
            else if (k == "FirstName") u.FirstName = v;
            else if (k == "DateOfBirth") u.DateOfBirth = toDay(v);
            else if (k == "Weight") u.Weight = toDouble(v);
            else if (k == "Height") u.Height = toInt(v);
            else if (k == "Sex") u.Sex = v;
            else if (k == "Race") u.Race = v;
            else if (k == "BMI") u.BMI = toDouble(v);
            else if (k == "BMR") u.BMR = toDouble(v);
            else if (k == "InCaseOfEmergency") u.InCaseOfEmergency = v;
            else if (k == "HipaaID") u.HipaaID = v;
            else fail("unknown user key " + k);
            // Checked after every user key, so seeded UserID 7 makes the next CreateUser get 8
            // unless a higher id was seeded.
            if (u.UserID >= s.NextUserID) s.NextUserID = u.UserID + 1;
        } else if (section == "calibration") {
            Calibration& c = s.Calibrations.back();
            if (k == "UserID") c.UserID = toInt(v);
            else if (k == "DateOfCalibration") c.DateOfCalibration = toDay(v);
            else if (k == "WalkSlope") c.WalkSlope = toDouble(v);
            else if (k == "RunSlope") c.RunSlope = toDouble(v);
            else if (k == "RunIntercept") c.RunIntercept = toDouble(v);
            else if (k == "JogSlope") c.JogSlope = toDouble(v);
            else if (k == "JogIntercept") c.JogIntercept = toDouble(v);
            else fail("unknown calibration key " + k);
        } else if (section == "hreeslope") {
            HREESlope& h = s.HREESlopes.back();
            if (k == "UserID") h.UserID = toInt(v);
            else if (k == "CalibrationRatio") h.CalibrationRatio = toDouble(v);
            else if (k == "BaselineHR") h.BaselineHR = toInt(v);
            else if (k == "AvgWorkHR") h.AvgWorkHR = toInt(v);
            else if (k == "AvgWorkCalories") h.AvgWorkCalories = toDouble(v);
            else if (k == "lowHR") h.lowHR = toInt(v);
            else if (k == "LowAct") h.LowAct = toInt(v);
            else if (k == "MidHR") h.MidHR = toInt(v);
            else if (k == "MidAct") h.MidAct = toInt(v);
            else if (k == "MaxAct") h.MaxAct = toInt(v);
            else fail("unknown hreeslope key " + k);
        } else {
            // A key=value line before any section header ends the parse.
            fail("a value outside every section");
        }
    }
    return s;
}

// Reads the whole file in binary, so CR bytes reach ParseSeed, which strips them itself.
Store LoadSeed(const std::string& path) {
    std::ifstream f(path, std::ios::binary);
    if (!f) throw std::runtime_error("cannot read the seed file " + path);
    std::stringstream ss;
    ss << f.rdbuf();
    return ParseSeed(ss.str());
}

// ---- The server ---------------------------------------------------------------------

struct ServiceStandIn::Impl {
    // The namespace checked on the operation element and in SOAPAction, and written on every
    // response element.
    std::string ns;
    // Guards every field below, including stopping and running; mutable so const queries can lock
    // it.
    mutable std::mutex mutex;
    // Waited on by held NoAnswer requests, trickle pauses, the watchdog and Wait; notified when
    // stopping or running changes.
    std::condition_variable wake;
    Store store;
    std::deque<RecordedRequest> requests;  // the latest requestLimit only
    // Oldest entries are dropped from the front once the log exceeds this size.
    size_t requestLimit = ServiceStandIn::kDefaultRequestLimit;
    // Counts every request handled since construction, including ones already dropped from the
    // log.
    size_t requestCount = 0;
    // Faults and canned answers are scanned in the order queued, and the first entry matching the
    // operation wins.
    std::deque<Injected> injected;
    bool stopping = false;
    // True from Start until the listener's accept loop returns.
    bool running = false;

    std::unique_ptr<httplib::Server> server;
    std::thread listener, watchdog;

    void Handle(const httplib::Request& req, httplib::Response& res);
    // Under the lock: checks and runs one request.
    Answer Process(RecordedRequest& rec, std::unique_lock<std::mutex>& lock);
    Answer Run(const std::string& op, const std::map<std::string, std::string>& v, int32_t accountId);
    void StopServer();
};

namespace {

// Marks the recorded request as refused with the given kind and reason, and answers with a
// soap:Client fault.
Answer Refuse(RecordedRequest& rec, Refusal kind, const std::string& reason, int status = 500) {
    rec.Refused = kind;
    rec.Reason = reason;
    return Answer{status, FaultEnvelope(kind == Refusal::Token ? "soap:Client" : "soap:Client", reason)};
}

// Wraps the result in an element named after the operation plus "Response", in the service
// namespace.
std::string ResponseOf(const std::string& ns, const std::string& op, const std::string& inner) {
    return Envelope("<" + op + "Response xmlns=\"" + Esc(ns) + "\">" + inner + "</" + op + "Response>");
}

}  // namespace

Answer ServiceStandIn::Impl::Process(RecordedRequest& rec, std::unique_lock<std::mutex>& lock) {
    // Checks run from the HTTP layer inward, each answering on first failure: method and path
    // (404), content type (415), Expect (417), then declaration and XML shape (400).
    if (rec.Method != "POST" || rec.Path != "/Service.asmx")
        return Refuse(rec, Refusal::Protocol, "no such resource: " + rec.Method + " " + rec.Path, 404);
    if (rec.ContentType != "text/xml; charset=utf-8")
        return Refuse(rec, Refusal::Protocol, "wrong Content-Type: " + rec.ContentType, 415);
    // Any Expect header at all is refused, whatever its value.
    if (!rec.Expect.empty()) return Refuse(rec, Refusal::Protocol, "an Expect header was sent", 417);
    if (rec.Body.rfind(kDeclaration, 0) != 0)
        return Refuse(rec, Refusal::Protocol, "the XML declaration is not the first line", 400);

    pugi::xml_document doc;
    // Texts as sent: keep CR LF inside elements.
    if (!doc.load_buffer(rec.Body.data(), rec.Body.size(), pugi::parse_default & ~pugi::parse_eol, pugi::encoding_utf8))
        return Refuse(rec, Refusal::Protocol, "malformed XML", 400);
    pugi::xml_node env = doc.document_element();
    if (std::string(env.name()) != "soap:Envelope" || std::string(env.attribute("xmlns:soap").value()) != kSoap11)
        return Refuse(rec, Refusal::Protocol, "no SOAP 1.1 envelope", 400);
    // With pugixml's default parse, whitespace-only text is dropped, so indentation between
    // elements does not count as a sibling here.
    pugi::xml_node body = env.first_child();
    if (std::string(body.name()) != "soap:Body" || body.next_sibling())
        return Refuse(rec, Refusal::Protocol, "no single soap:Body", 400);
    pugi::xml_node opNode = body.first_child();
    // The body must hold exactly one element, the operation.
    if (!opNode || opNode.next_sibling()) return Refuse(rec, Refusal::Protocol, "no single operation element", 400);
    const std::string op = opNode.name();
    rec.Operation = op;
    const auto known = Operations().find(op);
    if (known == Operations().end()) return Refuse(rec, Refusal::Protocol, "unknown operation " + op);
    if (std::string(opNode.attribute("xmlns").value()) != ns)
        return Refuse(rec, Refusal::Protocol, "wrong namespace on " + op);
    // SOAPAction must be the namespace followed directly by the operation name, so a quoted header
    // value does not match.
    if (rec.SoapAction != ns + op) return Refuse(rec, Refusal::Protocol, "SOAPAction does not name " + op);

    std::map<std::string, std::string> values;
    for (pugi::xml_node c = opNode.first_child(); c; c = c.next_sibling()) {
        if (c.type() != pugi::node_element) return Refuse(rec, Refusal::Protocol, "text between elements");
        // A child that itself holds an element is refused; each child's text is recorded, as the
        // client sent it, before the count and order checks.
        if (c.find_child([](pugi::xml_node n) { return n.type() == pugi::node_element; }))
            return Refuse(rec, Refusal::Protocol, std::string("nested element in ") + c.name());
        rec.Elements.emplace_back(c.name(), c.text().get());
    }
    const ElementList& expected = known->second;
    // Elements are recorded before this check, so a refused request still shows what was sent.
    if (rec.Elements.size() != expected.size())
        return Refuse(rec, Refusal::Protocol, op + ": " + std::to_string(rec.Elements.size()) + " elements, expected " +
                                                  std::to_string(expected.size()));
    for (size_t i = 0; i < expected.size(); ++i) {
        const auto& [name, kind] = expected[i];
        const std::string& given = rec.Elements[i].first;
        const std::string& text = rec.Elements[i].second;
        // Order is checked by position: CreateUser with FirstName before LastName is refused at
        // element 2.
        if (given != name)
            return Refuse(rec, Refusal::Protocol, op + ": element " + std::to_string(i + 1) + " is " + given +
                                                      ", expected " + name);
        int iv = 0;
        double dv = 0;
        Stamp st;
        const bool ok = kind == Kind::Text                     ? true
                        : kind == Kind::Int                    ? ParseWhole(text, iv, true)
                        : kind == Kind::Double                 ? ParseDouble(text, dv)
                        : kind == Kind::Date                   ? ParseStamp(text, false, st)
                                                               : ParseStamp(text, true, st);
        if (!ok) return Refuse(rec, Refusal::Protocol, op + ": bad value in " + name + ": " + text);
        // Raw text is kept; Run parses it again with the same functions.
        values[name] = text;
    }

    int32_t accountId = 0;
    // RetrieveSession is the only operation without a token; every other one maps its token to an
    // account here, or is refused as Token.
    if (op != "RetrieveSession") {
        const auto s = store.Sessions.find(values["Token"]);
        if (s == store.Sessions.end()) return Refuse(rec, Refusal::Token, "Invalid or expired token");
        accountId = s->second;
    }

    // Faults asked for by the test come after the checks, so that a broken request is
    // still seen as broken.
    for (auto it = injected.begin(); it != injected.end(); ++it) {
        if (!it->operation.empty() && it->operation != op) continue;
        // A matching entry with skip left uses up one skip and ends the scan, so this request runs
        // normally and later entries are not tried.
        if (it->skip > 0) {
            --it->skip;
            break;
        }
        // Copied first because erasing invalidates the iterator; times that start at zero or below
        // still fire once.
        Injected inj = *it;
        if (--it->times <= 0) injected.erase(it);
        if (inj.canned) return inj.answer;
        switch (inj.fault) {
            case Fault::SoapFault500: return Answer{500, FaultEnvelope("soap:Server", "Server was unable to process request.")};
            case Fault::ErrorPage:
                return Answer{503, "<html><head><title>Service Unavailable</title></head><body><h1>Service "
                                   "Unavailable</h1></body></html>",
                              "text/html"};
            case Fault::Trickle:
            // Both run the real operation, so the store changes as usual; MalformedXml then sends
            // only the first half of the body, 200 of 400 bytes.
            case Fault::MalformedXml: {
                Answer real;
                try {
                    real = Run(op, values, accountId);
                } catch (const ServiceError& e) {
                    real = Answer{500, FaultEnvelope("soap:Server", e.text)};
                }
                if (inj.fault == Fault::Trickle)
                    real.trickle = inj.trickle;
                else
                    real.body = real.body.substr(0, real.body.size() / 2);
                return real;
            }
            case Fault::NoAnswer:
                // Holds the request until Stop or the watchdog sets stopping; the wait releases
                // the mutex, so other requests are served meanwhile.
                wake.wait(lock, [this] { return stopping; });
                return Answer{500, ""};
        }
    }

    try {
        // Run's own errors become soap:Server faults; Reason records the text but Refused stays
        // unset, so ProtocolRefusals does not list them.
        return Run(op, values, accountId);
    } catch (const ServiceError& e) {
        rec.Reason = e.text;
        return Answer{500, FaultEnvelope("soap:Server", e.text)};
    }
}

// Performs one checked operation for the signed-in account and returns the reply, throwing
// ServiceError when the target is missing or belongs to another account.
Answer ServiceStandIn::Impl::Run(const std::string& op, const std::map<std::string, std::string>& v,
                                 int32_t accountId) {
    auto text = [&](const char* k) { return v.at(k); };
    // The parse results are ignored because Process has already checked every value against its
    // kind.
    auto whole = [&](const char* k) {
        int out = 0;
        ParseWhole(v.at(k), out, true);
        return out;
    };
    auto number = [&](const char* k) {
        double out = 0;
        ParseDouble(v.at(k), out);
        return out;
    };
    auto stamp = [&](const char* k, bool withTime) {
        Stamp out;
        ParseStamp(v.at(k), withTime, out);
        return out;
    };
    // A user of another account counts as absent, so one session cannot read or change another
    // account's users.
    auto ownUser = [&](int32_t id) -> User& {
        User* u = store.FindUser(id);
        if (!u || u->AccountID != accountId) throw ServiceError{"No such user"};
        return *u;
    };
    // A download is reached through its user, so it must belong to a user of the signed-in
    // account.
    auto ownDownload = [&](int32_t id) -> Download& {
        for (auto& d : store.Downloads)
            if (d.DownloadID == id && store.FindUser(d.UserID) && store.FindUser(d.UserID)->AccountID == accountId)
                return d;
        throw ServiceError{"No such download"};
    };
    auto answer = [&](const std::string& inner) { return Answer{200, ResponseOf(ns, op, inner)}; };
    auto result = [&](const std::string& children) {
        return answer("<" + op + "Result>" + children + "</" + op + "Result>");
    };
    // Null for RetrieveSession, which has no account yet; every later operation requires one.
    Account* account = store.FindAccount(accountId);

    if (op == "RetrieveSession") {
        for (const auto& a : store.Accounts) {
            // Sign-in compares login and password exactly; the first matching account wins and
            // gets a new token mapped to its id.
            if (a.LoginID == text("Username") && a.Password == text("Password")) {
                const std::string token = NewToken();
                store.Sessions[token] = a.AccountID;
                Fields f;
                // AppID is always 1, and SessionID counts up from the store's NextSessionID.
                f.Add("AccountID", a.AccountID).Add("AppID", 1).Add("SessionID", store.NextSessionID++).Add("SessionToken", token);
                return result(f.xml);
            }
        }
        Fields f;  // a refused sign-in: a result without a token
        f.Add("AccountID", 0).Add("AppID", 0).Add("SessionID", 0);
        return result(f.xml);
    }
    if (!account) throw ServiceError{"No such account"};
    if (op == "RetrieveAccount") {
        Fields f;
        f.Add("AccountID", account->AccountID)
            .Add("LastName", account->LastName)
            .Add("FirstName", account->FirstName)
            .Add("LoginID", account->LoginID)
            .Add("Password", account->Password)
            .Add("Confirmed", account->Confirmed)
            .Add("UseHipaa", account->UseHipaa);
        return result(f.xml);
    }
    if (op == "RetrieveSubscriptionPlan") return result(Fields().Add("GroupID", account->GroupID).xml);
    if (op == "RetrieveVersions") {
        Fields f;
        for (const auto& [k, val] : store.Versions) f.Add(k, val);
        return result(f.xml);
    }
    if (op == "RetrieveMigrate") {
        // Without a migrate message the result element is empty, with no ids.
        if (account->MigrateMessage.empty()) return result("");
        Fields f;
        f.Add("migrateID", account->MigrateID).Add("migrateURL", account->MigrateURL).Add("migrateMessage", account->MigrateMessage);
        return result(f.xml);
    }
    if (op == "RetrieveUsers") {
        std::string users;
        for (const auto& u : store.Users)
            if (u.AccountID == accountId) users += "<User>" + UserFields(u) + "</User>";
        return result(users);
    }
    if (op == "SetLastUser") {
        // ownUser throws for an unknown or foreign user, so LastUserID only ever names a user of
        // this account.
        account->LastUserID = ownUser(whole("UserID")).UserID;
        return answer("");
    }
    if (op == "CreateUser" || op == "UpdateUser") {
        User fresh;
        // CreateUser fills a local user and appends a copy; UpdateUser changes the stored user in
        // place through the reference.
        User& u = op == "CreateUser" ? fresh : ownUser(whole("UserID"));
        u.LastName = text("LastName");
        u.FirstName = text("FirstName");
        u.DateOfBirth = stamp("DateOfBirth", false);
        u.Weight = number("Weight");
        u.Height = whole("Height");
        u.Sex = text("Sex");
        u.Race = text("Race");
        u.BMI = number("BMI");
        u.BMR = number("BMR");
        u.InCaseOfEmergency = text("InCaseOfEmergency");
        if (op == "CreateUser") {
            // Ids come from NextUserID, which seeding raises past every seeded UserID.
            u.UserID = store.NextUserID++;
            u.AccountID = accountId;
            if (account->UseHipaa) AssignHipaaId(u);
            store.Users.push_back(u);
        } else if (account->UseHipaa && u.LastName == "HIPAA" && u.HipaaID.empty()) {
            // The patient-ID pass renames an account's users to "HIPAA": each gets its id then.
            AssignHipaaId(u);
        }
        return result(UserFields(u));
    }
    if (op == "DeleteUser") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        // Removes the user's calibration and HREE slope too; epochs, downloads and workouts are
        // kept.
        std::erase_if(store.Users, [id](const User& u) { return u.UserID == id; });
        std::erase_if(store.Calibrations, [id](const Calibration& c) { return c.UserID == id; });
        std::erase_if(store.HREESlopes, [id](const HREESlope& h) { return h.UserID == id; });
        return answer("");
    }
    if (op == "RetrieveCalibration") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        // Returns the first calibration of the user, or an empty result element when there is
        // none.
        for (const auto& c : store.Calibrations) {
            if (c.UserID != id) continue;
            Fields f;
            f.Add("UserID", c.UserID)
                .Add("AccountID", accountId)
                .Add("DateOfCalibration", WireStamp(c.DateOfCalibration))
                .Add("WalkSlope", c.WalkSlope)
                .Add("RunSlope", c.RunSlope)
                .Add("RunIntercept", c.RunIntercept)
                .Add("JogSlope", c.JogSlope)
                .Add("JogIntercept", c.JogIntercept);
            return result(f.xml);
        }
        return result("");
    }
    if (op == "CreateCalibration") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        // Replaces any earlier calibration, so a user has at most one.
        std::erase_if(store.Calibrations, [id](const Calibration& c) { return c.UserID == id; });
        store.Calibrations.push_back(Calibration{id, stamp("DateOfCalibration", true), number("WalkSlope"),
                                                 number("RunSlope"), number("RunIntercept"), number("JogSlope"),
                                                 number("JogIntercept")});
        return answer("");
    }
    if (op == "RetrieveHREESlope") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        for (const auto& h : store.HREESlopes) {
            if (h.UserID != id) continue;
            Fields f;
            // This reply uses lower-case element names, unlike the request's names for the same
            // values.
            f.Add("userID", h.UserID)
                .Add("calibrationRatio", h.CalibrationRatio)
                .Add("baselineHR", h.BaselineHR)
                .Add("avgWorkHR", h.AvgWorkHR)
                .Add("avgWorkCalories", h.AvgWorkCalories)
                .Add("lowHR", h.lowHR)
                .Add("lowAct", h.LowAct)
                .Add("midHR", h.MidHR)
                .Add("midAct", h.MidAct)
                .Add("maxAct", h.MaxAct);
            return result(f.xml);
        }
        return result("");
    }
    if (op == "CreateHREESlope") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        // Replaces any earlier slope, so a user has at most one.
        std::erase_if(store.HREESlopes, [id](const HREESlope& h) { return h.UserID == id; });
        HREESlope h;
        h.UserID = id;
        h.CalibrationRatio = number("CalibrationRatio");
        h.BaselineHR = whole("BaselineHR");
        h.AvgWorkHR = whole("AvgWorkHR");
        h.AvgWorkCalories = number("AvgWorkCalories");
        h.lowHR = whole("lowHR");
        h.LowAct = whole("LowAct");
        h.MidHR = whole("MidHR");
        h.MidAct = whole("MidAct");
        h.MaxAct = whole("MaxAct");
        store.HREESlopes.push_back(h);
        return answer("");
    }
    if (op == "CreateSettings") {
        // Keeps every setting except the token, keyed by element name.
        std::map<std::string, std::string> report(v);
        report.erase("Token");
        store.SettingsReports.push_back(report);
        return answer("");
    }
    if (op == "CreateDevice") {
        store.Devices.push_back(DeviceReport{text("SerialNumber"), text("Firmware"), text("Software")});
        return answer("");
    }
    if (op == "CreateDeviceReset") {
        store.DeviceResets.push_back(DeviceReset{text("SerialNumber"), whole("NumResets")});
        return answer("");
    }
    if (op == "CountEpochs" || op == "DeleteEpochs") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        // Both ends are inclusive and compared in minutes, so Start 6/1/2009 0:0 to End 6/1/2009
        // 0:0 counts only epochs stamped exactly at midnight.
        const int64_t from = stamp("Start", true).Minutes(), to = stamp("End", true).Minutes();
        auto inSpan = [&](const Epoch& e) {
            return e.UserID == id && e.When.Minutes() >= from && e.When.Minutes() <= to;
        };
        if (op == "DeleteEpochs") {
            std::erase_if(store.Epochs, inSpan);
            return answer("");
        }
        const auto n = std::count_if(store.Epochs.begin(), store.Epochs.end(), inSpan);
        return answer("<CountEpochsResult>" + std::to_string(n) + "</CountEpochsResult>");
    }
    if (op == "LastEpoch") {
        const int32_t id = ownUser(whole("UserID")).UserID;
        const Epoch* last = nullptr;
        for (const auto& e : store.Epochs)
            if (e.UserID == id && (!last || e.When.Minutes() > last->When.Minutes())) last = &e;
        // No epoch for the user gives an empty response with no result element.
        if (!last) return answer("");
        return answer("<LastEpochResult>" + WireStamp(last->When) + "</LastEpochResult>");
    }
    if (op == "CreateDownload") {
        Download d;
        d.UserID = ownUser(whole("UserID")).UserID;
        d.DownloadID = store.NextDownloadID++;
        // Every element except Token and UserID is kept as text, keyed by name.
        for (const auto& [k, val] : v)
            if (k != "Token" && k != "UserID") d.Fields[k] = val;
        store.Downloads.push_back(d);
        return answer("<CreateDownloadResult>" + std::to_string(d.DownloadID) + "</CreateDownloadResult>");
    }
    if (op == "UploadData") {
        Download& d = ownDownload(whole("DownloadID"));
        // After UploadFinished the download takes no more data.
        if (d.Finished) throw ServiceError{"The download is finished"};
        std::vector<Epoch> batch;
        std::istringstream lines(text("Data"));
        std::string line;
        // Each non-empty line must be 13 comma-separated fields: a "M/D/YYYY H:M" stamp followed
        // by 12 numbers.
        while (std::getline(lines, line)) {
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.empty()) continue;
            std::vector<std::string> fields;
            std::stringstream ls(line);
            std::string field;
            while (std::getline(ls, field, ',')) fields.push_back(field);
            Epoch e{d.UserID, d.DownloadID, {}, line};
            double dummy = 0;
            bool ok = fields.size() == 13 && ParseStamp(fields[0], true, e.When);
            for (size_t i = 1; ok && i < fields.size(); ++i) ok = ParseDouble(fields[i], dummy);
            // One bad line refuses the whole batch, since nothing is stored until every line has
            // passed.
            if (!ok) throw ServiceError{"Bad epoch line: " + line};
            batch.push_back(e);
        }
        store.Epochs.insert(store.Epochs.end(), batch.begin(), batch.end());
        // Counts accepted UploadData calls, not lines.
        ++d.Batches;
        return answer("");
    }
    if (op == "UploadFinished") {
        ownDownload(whole("DownloadID")).Finished = true;
        return answer("");
    }
    if (op == "CreateWorkout") {
        // Checks the download belongs to the account before the workout is recorded against it.
        const int32_t id = ownDownload(whole("DownloadID")).DownloadID;
        store.Workouts.push_back(Workout{id, stamp("WorkoutStartTime", true), stamp("WorkoutStopTime", true)});
        return answer("");
    }
    // Reached only for a name in the operation table with no branch above.
    throw ServiceError{"Unknown operation"};
}

void ServiceStandIn::Impl::Handle(const httplib::Request& req, httplib::Response& res) {
    RecordedRequest rec;
    rec.Method = req.method;
    rec.Path = req.path;
    rec.SoapAction = req.get_header_value("SOAPAction");
    rec.ContentType = req.get_header_value("Content-Type");
    rec.Expect = req.get_header_value("Expect");
    rec.Body = req.body;
    // The lock is held through Process, so requests are checked and run one at a time against the
    // same store.
    std::unique_lock<std::mutex> lock(mutex);
    const Answer a = Process(rec, lock);
    rec.Status = a.status;
    // A stand-in left running for its whole lifetime must not grow without end.
    requests.push_back(std::move(rec));
    // Trims the log to the limit after each request, oldest first.
    ++requestCount;
    while (requests.size() > requestLimit) requests.pop_front();
    res.status = a.status;
    // Without trickle the whole body is sent at once.
    if (a.trickle.count() <= 0) {
        res.set_content(a.body, a.contentType.c_str());
        return;
    }
    // Released before sending so other requests and Stop are not held up while the body trickles
    // out.
    lock.unlock();
    auto body = std::make_shared<std::string>(a.body);
    // The body goes in about 20 pieces with a pause before each: 1000 bytes over 2000 ms gives
    // 51-byte pieces 100 ms apart.
    const auto pause = a.trickle / 20;
    const size_t piece = std::max<size_t>(1, body->size() / 20 + 1);
    res.set_content_provider(body->size(), a.contentType.c_str(),
                             [this, body, pause, piece](size_t offset, size_t length, httplib::DataSink& sink) {
                                 {
                                     std::unique_lock<std::mutex> l(mutex);
                                     // Stopping during a pause ends the send by returning false.
                                     if (wake.wait_for(l, pause, [this] { return stopping; })) return false;
                                 }
                                 // Each call writes at most one piece from the offset httplib asks
                                 // for, and httplib calls again until the whole size is sent.
                                 return sink.write(body->data() + offset, std::min(piece, length));
                             });
}

void ServiceStandIn::Impl::StopServer() {
    {
        std::lock_guard<std::mutex> lock(mutex);
        // The flag is set under the lock before notifying, so every waiter that wakes sees it.
        stopping = true;
    }
    wake.notify_all();
    // Stopping the server ends the accept loop, which makes the listener clear running.
    if (server) server->stop();
}

// The store is moved in; nothing listens until Start.
ServiceStandIn::ServiceStandIn(Store store, std::string serviceNamespace)
    : impl_(std::make_unique<Impl>()), namespace_(std::move(serviceNamespace)) {
    impl_->ns = namespace_;
    impl_->store = std::move(store);
}

// Stops the server and joins both threads before the Impl they use is destroyed.
ServiceStandIn::~ServiceStandIn() { Stop(); }

int ServiceStandIn::Start(const std::string& host, int port, std::chrono::seconds lifetime) {
    // Any address of 127/8 is this computer too (what bind takes there is loopback).
    static const std::set<std::string> loopback = {"127.0.0.1", "localhost", "::1"};
    // Anything other than the three names or an address starting "127." is refused before any
    // state changes.
    if (!loopback.count(host) && host.rfind("127.", 0) != 0) throw std::runtime_error("the stand-in listens on loopback only, not on " + host);
    // A second Start first ends the running server and its threads.
    Stop();
    Impl& im = *impl_;
    im.stopping = false;
    im.server = std::make_unique<httplib::Server>();
    // A connection that sends nothing for 5 seconds is dropped.
    im.server->set_read_timeout(5, 0);
    auto handler = [&im](const httplib::Request& req, httplib::Response& res) { im.Handle(req, res); };
    im.server->Post(".*", handler);
    im.server->Get(".*", handler);
    // Port 0 takes any free port; a failed bind on a given port becomes -1 and throws below.
    port_ = port == 0 ? im.server->bind_to_any_port(host) : (im.server->bind_to_port(host, port) ? port : -1);
    if (port_ <= 0) {
        im.server.reset();
        throw std::runtime_error("the stand-in cannot listen on " + host + ":" + std::to_string(port));
    }
    {
        std::lock_guard<std::mutex> lock(im.mutex);
        // Set before the listener starts so a Wait called right after Start does not return early.
        im.running = true;
    }
    // When the accept loop ends, for whatever reason, running is cleared and Wait is woken.
    im.listener = std::thread([&im] {
        im.server->listen_after_bind();
        {
            std::lock_guard<std::mutex> lock(im.mutex);
            im.running = false;
        }
        im.wake.notify_all();
    });
    // The server's stop() does nothing before its accept loop runs: hand over only a
    // server that is really listening, so that Stop() always ends it.
    for (int i = 0; i < 5000 && !im.server->is_running(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Ends the server once lifetime passes, unless Stop set stopping first; StopServer's notify
    // wakes it early.
    im.watchdog = std::thread([&im, lifetime] {
        std::unique_lock<std::mutex> lock(im.mutex);
        if (!im.wake.wait_for(lock, lifetime, [&im] { return im.stopping; })) {
            im.stopping = true;
            lock.unlock();
            im.wake.notify_all();
            im.server->stop();
        }
    });
    return port_;
}

// Does nothing if never started; joining the listener first waits for the accept loop to end.
void ServiceStandIn::Stop() {
    Impl& im = *impl_;
    if (!im.server) return;
    im.StopServer();
    if (im.listener.joinable()) im.listener.join();
    if (im.watchdog.joinable()) im.watchdog.join();
    im.server.reset();
}

// Blocks until the listener ends, whether from Stop, the watchdog or the server; returns at once
// if not running.
void ServiceStandIn::Wait() {
    std::unique_lock<std::mutex> lock(impl_->mutex);
    impl_->wake.wait(lock, [this] { return !impl_->running; });
}

bool ServiceStandIn::Running() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->running;
}

// The host part is fixed; the port is the one Start bound.
std::string ServiceStandIn::HostAndPort() const { return "127.0.0.1:" + std::to_string(port_); }

// Runs the change under the lock, so it must not call other members of this object, which lock the
// same mutex.
void ServiceStandIn::WithStore(const std::function<void(Store&)>& change) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    change(impl_->store);
}

// Returns a copy taken under the lock, unaffected by later requests.
Store ServiceStandIn::Snapshot() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->store;
}

// Appends to the queue; with skip, the first skip matching requests run normally before the fault
// applies. An empty operation matches every operation.
void ServiceStandIn::InjectFault(const std::string& operation, Fault fault, int times, int skip) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Injected inj;
    inj.operation = operation;
    inj.fault = fault;
    inj.times = times;
    inj.skip = skip;
    impl_->injected.push_back(inj);
}

// The matching replies are the real ones, each sent over the given time.
void ServiceStandIn::TrickleAnswers(const std::string& operation, std::chrono::milliseconds whole, int times) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Injected inj;
    inj.operation = operation;
    inj.fault = Fault::Trickle;
    inj.times = times;
    inj.trickle = whole;
    impl_->injected.push_back(inj);
}

// The given body and status are returned without running the operation, after the request has
// passed every check.
void ServiceStandIn::CannedAnswer(const std::string& operation, int status, const std::string& body, int times,
                                  const std::string& contentType) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    Injected inj;
    inj.operation = operation;
    inj.canned = true;
    inj.answer = Answer{status, body, contentType};
    inj.times = times;
    impl_->injected.push_back(inj);
}

// Requests already held by a NoAnswer fault keep waiting until stop.
void ServiceStandIn::ClearFaults() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->injected.clear();
}

// Oldest first, only as many as the limit kept.
std::vector<RecordedRequest> ServiceStandIn::Requests() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return std::vector<RecordedRequest>(impl_->requests.begin(), impl_->requests.end());
}

size_t ServiceStandIn::RequestCount() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    return impl_->requestCount;
}

// Trims at once; a limit of 0 keeps no requests while RequestCount still counts them.
void ServiceStandIn::SetRequestLimit(size_t requests) {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requestLimit = requests;
    while (impl_->requests.size() > impl_->requestLimit) impl_->requests.pop_front();
}

// Only requests still in the log are searched.
std::vector<RecordedRequest> ServiceStandIn::ProtocolRefusals() const {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    std::vector<RecordedRequest> out;
    for (const auto& r : impl_->requests)
        if (r.Refused == Refusal::Protocol) out.push_back(r);
    return out;
}

// RequestCount is not reset.
void ServiceStandIn::ClearRequests() {
    std::lock_guard<std::mutex> lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace movanta::standin
