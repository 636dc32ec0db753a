#pragma once
// The program's own configuration: MovantaClient.conf beside the program, or the file
// that MOVANTA_CONFIG names. Holds what must not live in the per-user settings: the
// service, web site and database addresses, the cipher key, time-outs and the roots
// under which the serial ports are found. Every key is listed in the README.
#include <memory>
#include <string>

namespace platform {

class Config {
public:
    // The loaded configuration (loaded at first use).
    static const Config& Get();
    // Loads again from the file (tests change MOVANTA_CONFIG or the file).
    static void Reload();
    // Tests set single values; cleared by Reload().
    static void SetForTesting(const std::string& key, const std::string& value);

    std::string Value(const std::string& key, const std::string& defaultValue = "") const;
    long IntValue(const std::string& key, long defaultValue) const;
    bool BoolValue(const std::string& key, bool defaultValue) const;
    // Path of the file read (the one beside the program need not exist: every key has a
    // default).
    std::string FilePath() const;
    // Empty when the configuration could be read; otherwise the message that says why
    // not (the file MOVANTA_CONFIG names is missing, or a file is there but unreadable).
    // Its values are then the defaults, which must not be used: see CheckConfigAtStart.
    std::string Problem() const;

    // Online service: endpoint <ServiceScheme>://<ServiceHost>/Service.asmx.
    std::string ServiceScheme() const { return Value("ServiceScheme", "https"); }
    std::string ServiceHost() const { return Value("ServiceHost", "service.movanta.example"); }
    std::string ServiceNamespace() const { return Value("ServiceNamespace", "http://www.movanta.example/"); }
    // Web sites.
    std::string WebsiteHost() const { return Value("WebsiteHost", "www.movanta.example"); }
    std::string MakerSiteHost() const { return Value("MakerSiteHost", "www.maker.example"); }
    std::string SupportSiteHost() const { return Value("SupportSiteHost", "support.movanta.example"); }
    std::string SleepSiteHost() const { return Value("SleepSiteHost", "sleep.movanta.example"); }
    // Scheme of the web site's "/downloads/" files (firmware, upgrades).
    std::string DownloadScheme() const { return Value("DownloadScheme", "https"); }
    std::string CipherKey() const { return Value("CipherKey", "MOVANTACIPHERK"); }
    // Time-outs of every HTTP request, in seconds.
    long ConnectTimeoutSeconds() const { return IntValue("ConnectTimeoutSeconds", 15); }
    long RequestTimeoutSeconds() const { return IntValue("RequestTimeoutSeconds", 60); }
    // Where serial ports and their USB bridge chips are found.
    std::string SysfsRoot() const { return Value("SysfsRoot", "/sys"); }
    std::string DevRoot() const { return Value("DevRoot", "/dev"); }

    ~Config();

private:
    Config();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// For every program's start: true when the configuration could be read; otherwise shows
// Problem() (and writes it to stderr) and gives false, and the program ends.
bool CheckConfigAtStart();

}  // namespace platform
