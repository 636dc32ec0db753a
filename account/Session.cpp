/*
 * Fills the account records from the service's answers: each Load method posts one operation,
 * selects its Result element and copies the child elements it knows into fields. All but
 * LoadSession go through LoadTokenOnly, which sends the token the session holds, so LoadSession
 * must have produced a token first. Texts become code-page bytes and numbers are read as they are;
 * a bad number raises from inside the walk after the fields before it were already written.
 * IsPlainHostName vets the published web site host before Version hands it out.
 */
#include "account/Session.h"

#include <cctype>

#include "account/SoapMessage.h"

using namespace WebRequest;

std::shared_ptr<Session> gSession;
std::shared_ptr<Account> gAccount;
std::shared_ptr<SubscriptionPlan> gSubscriptionPlan;
std::shared_ptr<Version> gVersion;

namespace {

// Posts a request that carries only the token and walks the result's children.
void LoadTokenOnly(const std::string& operation, const Session& session, const std::string& resultPath,
                   const ChildVisitor& visit) {
    // Call raises nothing for a fault or an error status; such an answer selects no element, so
    // the visitor never runs and the record stays as it was.
    SoapRequest request(operation);
    request.Text("Token", session.SessionToken);
    const SoapResponse doc(Call(request).Text);
    doc.Select(resultPath).ForEachChild(visit);
}

}  // namespace

void Session::LoadSession(const std::string& Username, const std::string& Password) {
    SoapRequest request("RetrieveSession");
    request.Utf8Text("Username", Username).Utf8Text("Password", Password);
    const SoapResponse doc(Call(request).Text);
    // Valid follows the token element alone: an answer with the IDs but no SessionToken leaves
    // Valid false.
    doc.Select("RetrieveSessionResponse/RetrieveSessionResult").ForEachChild([this](std::string_view name, std::string_view text) {
        if (name == "AccountID") AccountID = ReadLong(text);
        else if (name == "AppID") AppID = ReadLong(text);
        else if (name == "SessionID") SessionID = ReadLong(text);
        else if (name == "SessionToken") {
            SessionToken = TextFromWire(text);
            Valid = true;
        }
    });
}

void Account::LoadAccount(const Session& session) {
    LoadTokenOnly("RetrieveAccount", session, "RetrieveAccountResponse/RetrieveAccountResult",
                  [this](std::string_view name, std::string_view text) {
                      if (name == "AccountID") AccountID = ReadLong(text);
                      else if (name == "LastName") LastName = TextFromWire(text);
                      else if (name == "FirstName") FirstName = TextFromWire(text);
                      else if (name == "LoginID") LoginID = TextFromWire(text);
                      else if (name == "Confirmed") Confirmed = ReadBoolean(text);
                      else if (name == "UseHipaa") {
                          // Valid is set by the arrival of UseHipaa only, whatever else came
                          // before it.
                          UseHipaa = ReadBoolean(text);
                          Valid = true;
                      }
                      // "Password" is deliberately not kept.
                  });
}

void SubscriptionPlan::LoadSubscriptionPlan(const Session& session) {
    LoadTokenOnly("RetrieveSubscriptionPlan", session,
                  "RetrieveSubscriptionPlanResponse/RetrieveSubscriptionPlanResult",
                  [this](std::string_view name, std::string_view text) {
                      if (name == "GroupID") GroupID = ReadLong(text);
                  });
}

void Version::LoadVersion(const Session& session) {
    struct Field {
        const char* element;
        std::string Version::*field;
    };
    // Pairs each element name with the member it fills; static, so it is built once, and it is
    // searched in order for every child, the first equal name winning.
    static const Field kFields[] = {
        {"FirmwareReleaseDate", &Version::FirmwareReleaseDate},
        {"FirmwareVersion", &Version::FirmwareVersion},
        {"SoftwareReleaseDate", &Version::SoftwareReleaseDate},
        {"SoftwareVersion", &Version::SoftwareVersion},
        {"MustHaveSoftware", &Version::MustHaveSoftware},
        {"MustHaveFirmware", &Version::MustHaveFirmware},
        {"WexaFirmwareReleaseDate", &Version::WexaFirmwareReleaseDate},
        {"WexaFirmwareVersion", &Version::WexaFirmwareVersion},
        {"DorvelFirmwareReleaseDate", &Version::DorvelFirmwareReleaseDate},
        {"DorvelFirmwareVersion", &Version::DorvelFirmwareVersion},
        {"NibbetFirmwareReleaseDate", &Version::NibbetFirmwareReleaseDate},
        {"NibbetFirmwareVersion", &Version::NibbetFirmwareVersion},
        {"FirmwareLocaiton", &Version::FirmwareLocation},
        {"WexaFirmwareLocaiton", &Version::WexaFirmwareLocation},
        {"DorvelFirmwareLocaiton", &Version::DorvelFirmwareLocation},
        {"NibbetFirmwareLocaiton", &Version::NibbetFirmwareLocation},
        {"Website", &Version::Website},
    };
    LoadTokenOnly("RetrieveVersions", session, "RetrieveVersionsResponse/RetrieveVersionsResult",
                  [this](std::string_view name, std::string_view text) {
                      for (const Field& f : kFields) {
                          if (name == f.element) {
                              this->*f.field = TextFromWire(text);
                              // Only the Website element marks the record valid; the other fields
                              // may arrive without it and leave Valid as it was.
                              if (f.field == &Version::Website) Valid = true;
                              return;
                          }
                      }
                  });
}

std::string Version::WebsiteHost(const std::string& fallback) const {
    return IsPlainHostName(Website) ? Website : fallback;
}

bool IsPlainHostName(const std::string& host) {
    std::string name = host;
    // The last colon splits off a port, so "a:b:80" leaves "a:b" as the name, whose colon then
    // fails the label check.
    const size_t colon = host.rfind(':');
    if (colon != std::string::npos) {
        const std::string port = host.substr(colon + 1);
        // At most five digits keeps stol within range; "host:" and "host:0" are refused,
        // "host:443" passes.
        if (port.empty() || port.size() > 5) return false;
        for (char c : port)
            if (!std::isdigit(static_cast<unsigned char>(c))) return false;
        const long p = std::stol(port);
        if (p < 1 || p > 65535) return false;
        name = host.substr(0, colon);
    }
    if (name.empty() || name.size() > 253) return false;
    size_t start = 0;
    // Splits on dots; an empty label rejects a leading or trailing dot and "..", and no label may
    // start or end with a hyphen.
    while (true) {
        const size_t dot = name.find('.', start);
        const std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
        if (label.empty() || label.size() > 63 || label.front() == '-' || label.back() == '-') return false;
        for (char c : label)
            if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '-') || static_cast<unsigned char>(c) >= 0x80)
                return false;
        if (dot == std::string::npos) break;
        start = dot + 1;
    }
    return true;
}

void migrate::LoadMigrate(const Session& session) {
    LoadTokenOnly("RetrieveMigrate", session, "RetrieveMigrateResponse/RetrieveMigrateResult",
                  [this](std::string_view name, std::string_view text) {
                      // Valid marks the arrival of migrateMessage only; migrateID and migrateURL
                      // alone do not set it.
                      if (name == "migrateID") MigrateID = ReadLong(text);
                      else if (name == "migrateURL") MigrateURL = TextFromWire(text);
                      else if (name == "migrateMessage") {
                          MigrateMessage = TextFromWire(text);
                          Valid = true;
                      }
                  });
}
