#pragma once
// A local stand-in of the client's web sites: the web site (the product page, the user's
// manual, register and forgot-password, the migration notice and the report sign-in),
// the maker's COM-port help, the support site's help and the sleep site. Each site is its
// own server on 127.0.0.1, so that each host's "/" is its own page. The sign-in page shows
// the account, the days of a sleep log and the patients posted, escaped, and records
// every sign-in. Stops by itself after its lifetime.
#include <chrono>
#include <memory>
#include <string>
#include <vector>

namespace movanta::website {

enum class Site { Web, Maker, Support, Sleep };
inline constexpr Site kSites[] = {Site::Web, Site::Maker, Site::Support, Site::Sleep};
// The program's first port when none is given: the web site on it, the other sites on the
// next three, in the order of kSites (the shipped MovantaClient.conf expects them).
inline constexpr int kDefaultFirstPort = 8781;
// The client's configuration key of the site's host ("WebsiteHost", ...).
const char* HostKey(Site site);

// What a request to "/logIn.asp" brought (bytes as sent, from its address and its form)
// and the page it was answered with.
struct Received {
    std::string loginID, password, hipaa, excludeDays, enterDays, query, shown;
    bool hasHipaa = false;
};

class WebSiteStandIn {
public:
    WebSiteStandIn();
    ~WebSiteStandIn();
    WebSiteStandIn(const WebSiteStandIn&) = delete;
    WebSiteStandIn& operator=(const WebSiteStandIn&) = delete;

    // Listens on 127.0.0.1: with firstPort 0 each site on any free port, else the web site
    // on firstPort and the maker's, the support and the sleep site on the next three.
    // Raises std::runtime_error when a port cannot be had.
    void Start(int firstPort = 0, std::chrono::seconds lifetime = std::chrono::seconds(3600));
    void Stop();
    // False once stopped (by Stop or at the end of the lifetime).
    bool Running() const;
    int Port(Site site = Site::Web) const;
    // "127.0.0.1:port", as the client's configuration takes a host.
    std::string Host(Site site = Site::Web) const;
    std::vector<Received> Got() const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

// The text escaped for HTML (& < > " ').
std::string HtmlEscape(const std::string& text);
// The sign-in page's one line for what it was given (Windows-1252 bytes, as the client's
// page posts them).
std::string SignInPage(const Received& r);

}  // namespace movanta::website
