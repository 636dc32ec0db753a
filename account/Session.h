#pragma once
// What the service says about the signed-in account as a whole: the session and its
// token, the account holder and its flags, the plan, the published releases and a
// migration notice. A load overwrites only the fields whose elements arrive and never
// sets Valid back to false; an absent answer (fault, error page, unreadable text)
// leaves the record as it was. A failed request or a bad value raises to the caller.
#include <cstdint>
#include <memory>
#include <string>

class Session {
public:
    int32_t AccountID = 0;
    int32_t AppID = 0;
    int32_t SessionID = 0;
    std::string SessionToken;  // goes into every other request as "Token"; never logged
    bool Valid = false;        // a token arrived: the service accepted the sign-in

    // "RetrieveSession": the user name and password exactly as typed, in UTF-8 (a letter
    // the code page lacks reaches the service unchanged).
    void LoadSession(const std::string& Username, const std::string& Password);
};

class Account {
public:
    int32_t AccountID = 0;
    std::string LastName;
    std::string FirstName;
    std::string LoginID;
    // The service also sends the account's "Password"; the client does not keep it.
    bool Confirmed = false;
    bool UseHipaa = false;  // patient-ID mode
    bool Valid = false;

    // "RetrieveAccount".
    void LoadAccount(const Session& session);
};

class SubscriptionPlan {
public:
    int32_t GroupID = 0;  // 4: the sleep-monitor variant
    bool Valid = false;   // the plan has no flag element: nothing sets it

    // "RetrieveSubscriptionPlan".
    void LoadSubscriptionPlan(const Session& session);
};

class Version {
public:
    std::string FirmwareReleaseDate;
    std::string FirmwareVersion;  // device type 2
    std::string SoftwareReleaseDate;
    std::string SoftwareVersion;
    std::string MustHaveSoftware;
    std::string MustHaveFirmware;
    std::string WexaFirmwareReleaseDate;
    std::string WexaFirmwareVersion;  // device type 1
    std::string DorvelFirmwareReleaseDate;
    std::string DorvelFirmwareVersion;  // device type 4
    std::string NibbetFirmwareReleaseDate;
    std::string NibbetFirmwareVersion;  // device type 3
    std::string FirmwareLocation;        // from "FirmwareLocaiton" (sic, the service's name)
    std::string WexaFirmwareLocation;    // "WexaFirmwareLocaiton"
    std::string DorvelFirmwareLocation;  // "DorvelFirmwareLocaiton"
    std::string NibbetFirmwareLocation;  // "NibbetFirmwareLocaiton"
    std::string Website;                 // the published web site host, as sent
    bool Valid = false;

    // "RetrieveVersions".
    void LoadVersion(const Session& session);

    // The published web site host when it is a plain host name (IsPlainHostName);
    // otherwise `fallback` (the host in use until now). Readers take the host from here,
    // never from Website directly.
    std::string WebsiteHost(const std::string& fallback) const;
};

// A host name, optionally with ":port": letters, digits, "-" and "." in labels of 1 to
// 63 characters, nothing else (no scheme, user, path, query or blank).
bool IsPlainHostName(const std::string& host);

class migrate {
public:
    int32_t MigrateID = 0;       // "migrateID"
    std::string MigrateURL;      // "migrateURL"
    std::string MigrateMessage;  // "migrateMessage" (flag element)
    bool Valid = false;          // the account has moved

    // "RetrieveMigrate".
    void LoadMigrate(const Session& session);
};

// The records the sign-in leaves for the whole run (created afresh for every attempt,
// kept after the accepted one), and the published releases loaded after sign-in.
extern std::shared_ptr<Session> gSession;
extern std::shared_ptr<Account> gAccount;
extern std::shared_ptr<SubscriptionPlan> gSubscriptionPlan;
extern std::shared_ptr<Version> gVersion;
