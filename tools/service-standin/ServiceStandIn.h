#pragma once
// A local stand-in of the online service: the 24 SOAP operations over an in-memory store,
// on cpp-httplib, listening on loopback only. It checks what it receives (the envelope,
// the SOAP action, the element names and their order, the token), records every
// request, injects faults on demand and stops by itself after its lifetime.
#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace movanta::standin {

struct Account {
    int32_t AccountID = 0;
    std::string LoginID, Password, FirstName, LastName;
    bool Confirmed = true;
    bool UseHipaa = false;
    int32_t GroupID = 1;
    // A migration notice: the account has moved when MigrateMessage is not empty.
    int32_t MigrateID = 0;
    std::string MigrateURL, MigrateMessage;
    int32_t LastUserID = 0;
};

// A day or a moment, to the minute, as the service keeps it.
struct Stamp {
    int Year = 0, Month = 0, Day = 0, Hour = 0, Minute = 0;
    int64_t Minutes() const;  // minutes since 1 January of year 0 (for ordering)
    bool operator==(const Stamp&) const = default;
};

struct User {
    int32_t UserID = 0, AccountID = 0;
    std::string LastName, FirstName;
    Stamp DateOfBirth;
    double Weight = 0;
    int32_t Height = 0;
    std::string Sex, Race;
    double BMI = 0, BMR = 0;
    std::string InCaseOfEmergency, HipaaID;
};

struct Calibration {
    int32_t UserID = 0;
    Stamp DateOfCalibration;
    double WalkSlope = 0, RunSlope = 0, RunIntercept = 0, JogSlope = 0, JogIntercept = 0;
};

struct HREESlope {
    int32_t UserID = 0;
    double CalibrationRatio = 0, AvgWorkCalories = 0;
    int32_t BaselineHR = 0, AvgWorkHR = 0, lowHR = 0, LowAct = 0, MidHR = 0, MidAct = 0, MaxAct = 0;
};

struct DeviceReport {
    std::string SerialNumber, Firmware, Software;
};
struct DeviceReset {
    std::string SerialNumber;
    int32_t NumResets = 0;
};

struct Download {
    int32_t DownloadID = 0, UserID = 0;
    // The texts as sent: SerialNumber, DateDownloaded, DownloadSize, StartDate, CyclePeriod,
    // CurrentMemoryAddress, BatteryLifeRemaining, Mode, SleepProcess.
    std::map<std::string, std::string> Fields;
    int Batches = 0;
    bool Finished = false;
};

struct Epoch {
    int32_t UserID = 0, DownloadID = 0;
    Stamp When;
    std::string Line;  // the line as sent, without its line end
};

struct Workout {
    int32_t DownloadID = 0;
    Stamp Start, Stop;
};

struct Store {
    std::vector<Account> Accounts;
    std::vector<User> Users;
    std::vector<Calibration> Calibrations;
    std::vector<HREESlope> HREESlopes;
    std::vector<std::map<std::string, std::string>> SettingsReports;  // element -> text
    std::vector<DeviceReport> Devices;
    std::vector<DeviceReset> DeviceResets;
    std::vector<Download> Downloads;
    std::vector<Epoch> Epochs;
    std::vector<Workout> Workouts;
    // "RetrieveVersions": element name -> text, sent in this order.
    std::vector<std::pair<std::string, std::string>> Versions;
    // Issued tokens -> account id.
    std::map<std::string, int32_t> Sessions;
    int32_t NextUserID = 1000, NextDownloadID = 1, NextSessionID = 1;

    Account* FindAccount(int32_t id);
    User* FindUser(int32_t id);
};

// Reads a seed file (sections [account], [user], [calibration], [hreeslope], [versions],
// each "Key=Value" line a field); a bad line raises std::runtime_error naming it.
Store LoadSeed(const std::string& path);
Store ParseSeed(const std::string& text);

enum class Fault {
    SoapFault500,  // a soap:Fault with HTTP status 500
    ErrorPage,     // an HTML error page with HTTP status 503
    MalformedXml,  // the real answer, cut off half-way, with status 200
    NoAnswer,      // holds the request without answering until the stand-in stops
    Trickle,       // the real answer, a few bytes at a time over the trickle time
};

// Why a request was refused; empty when it was taken.
enum class Refusal { None, Protocol, Token };

struct RecordedRequest {
    std::string Method, Path, SoapAction, ContentType, Expect, Body;
    std::string Operation;
    std::vector<std::pair<std::string, std::string>> Elements;  // name, text (UTF-8)
    Refusal Refused = Refusal::None;
    std::string Reason;  // what was wrong, for a refused request
    int Status = 0;
    std::string Value(const std::string& element) const;  // text of the first such element
};

// The program's port when none is given (the shipped MovantaClient.conf expects it).
inline constexpr int kDefaultPort = 8780;

class ServiceStandIn {
public:
    explicit ServiceStandIn(Store store = Store(), std::string serviceNamespace = "http://www.movanta.example/");
    ~ServiceStandIn();
    ServiceStandIn(const ServiceStandIn&) = delete;
    ServiceStandIn& operator=(const ServiceStandIn&) = delete;

    // Listens on host:port (port 0: any free one) and returns the port. Stops by itself
    // after `lifetime`. Only loopback addresses are accepted.
    int Start(const std::string& host = "127.0.0.1", int port = 0,
              std::chrono::seconds lifetime = std::chrono::seconds(120));
    // Stops listening (later connections are refused); the store and the record stay.
    void Stop();
    // Blocks until the stand-in has stopped (by Stop, or at the end of its lifetime).
    void Wait();
    bool Running() const;
    // "127.0.0.1:<port>": the value for the client's ServiceHost.
    std::string HostAndPort() const;
    const std::string& Namespace() const { return namespace_; }

    // The store, under the stand-in's lock.
    void WithStore(const std::function<void(Store&)>& change);
    Store Snapshot() const;

    // The next `times` requests of the operation (empty: of any operation) get the fault,
    // after `skip` of them have been let through.
    void InjectFault(const std::string& operation, Fault fault, int times = 1, int skip = 0);
    // The next `times` requests of the operation get the real answer in 20 pieces spread
    // over `whole` (a slow service that keeps sending).
    void TrickleAnswers(const std::string& operation, std::chrono::milliseconds whole, int times = 1);
    // The next `times` requests of the operation get exactly this answer.
    void CannedAnswer(const std::string& operation, int status, const std::string& body, int times = 1,
                      const std::string& contentType = "text/xml; charset=utf-8");
    void ClearFaults();

    // The latest requests, oldest first: at most RequestLimit of them are kept.
    std::vector<RecordedRequest> Requests() const;
    static constexpr size_t kDefaultRequestLimit = 10000;
    void SetRequestLimit(size_t requests);
    // Every request answered since the start, also those no longer kept.
    size_t RequestCount() const;
    // Requests refused for a broken envelope, action, element order or value (what a
    // correct client never sends).
    std::vector<RecordedRequest> ProtocolRefusals() const;
    void ClearRequests();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
    std::string namespace_;
    int port_ = 0;
};

// The request element names of every operation, in order.
const std::map<std::string, std::vector<std::string>>& OperationElements();

}  // namespace movanta::standin
