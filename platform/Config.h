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
    // A time-out in seconds: a missing value, one that is no number, 0 or less gives the
    // key's default (never "wait for ever"); at most a day.
    long TimeoutSeconds(const std::string& key, long defaultSeconds) const;
    // Empty when the configuration could be read and can be used; otherwise the message
    // that says why not (the file MOVANTA_CONFIG names is missing, or a file is there but
    // unreadable, or a scheme would send the password in clear to another computer).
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
    std::string CipherKey() const { return Value("CipherKey", "MOVANTACIPHERK"); }
    // Time-outs of every HTTP request, in seconds.
    long ConnectTimeoutSeconds() const { return TimeoutSeconds("ConnectTimeoutSeconds", 15); }
    // The whole request, from the connect to the answer's last byte.
    long RequestTimeoutSeconds() const { return TimeoutSeconds("RequestTimeoutSeconds", 60); }
    // Where serial ports and their USB bridge chips are found.
    std::string SysfsRoot() const { return Value("SysfsRoot", "/sys"); }
    std::string DevRoot() const { return Value("DevRoot", "/dev"); }

    ~Config();

private:
    Config();
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// True for a host (with an optional ":port") on this computer: 127.x.y.z (decimal octets
// without leading zeros), [::1] or localhost. Nothing is looked up. This one test decides
// where plain http may go and which requests pass by every proxy.
bool IsLoopbackHost(const std::string& hostAndPort);
// The authority of an address ("host:port" between "://" and the path, user part
// included, so that such an address is never taken for this computer); empty without
// "://".
std::string UrlHost(const std::string& url);
// The message for plain http to a host that is not on this computer; empty when the
// scheme is https, or http to a loopback host.
std::string PlainHttpProblem(const std::string& schemeKey, const std::string& scheme, const std::string& hostKey,
                             const std::string& host);

// For every program's start: true when the configuration could be read; otherwise shows
// Problem() (and writes it to stderr) and gives false, and the program ends.
bool CheckConfigAtStart();

}  // namespace platform
