/*
 * Works out the https address of a device family's firmware file and fetches that file to disk.
 * FirmwareSourceUrl looks the family up in a fixed table, then takes either the service's
 * published location from Version or a downloads path on the web site's host. Either way the host
 * must pass IsPlainHostName and the path goes through EscapeUrlPath. FetchFirmwareFile downloads
 * with plain http refused and with size and time limits, and writes the body through
 * AtomicTextFile.
 */
#include "exchange/FirmwareFile.h"

#include <cctype>

#include "account/Session.h"
#include "device/AtomicFile.h"
#include "runstate/MainState.h"
#include "platform/Config.h"
#include "platform/PathText.h"
#include "platform/Transfer.h"

namespace exchange {

namespace {

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

bool IsHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// One family's source: the Version member holding its published location, the word that starts its
// file name on the web site, and the global holding its version text.
struct FamilySource {
    int32_t type;
    std::string Version::*location;
    const char* fileWord;
    const std::string* version;
};

// A linear search of the four-entry table; an unknown type gives null, which FirmwareSourceUrl
// turns into a problem text.
const FamilySource* SourceFor(int32_t type) {
    static const FamilySource kSources[] = {
        {2, &Version::FirmwareLocation, "Tamber", &gFirmwareVersion},
        {1, &Version::WexaFirmwareLocation, "Wexa", &gWexaFirmwareVersion},
        {4, &Version::DorvelFirmwareLocation, "Dorvel", &gDorvelFirmwareVersion},
        {3, &Version::NibbetFirmwareLocation, "Dozemark", &gNibbetFirmwareVersion},
    };
    for (const auto& s : kSources)
        if (s.type == type) return &s;
    return nullptr;
}

}  // namespace

std::string EscapeUrlPath(const std::string& path) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (size_t i = 0; i < path.size(); ++i) {
        const unsigned char c = static_cast<unsigned char>(path[i]);
        const bool keep = std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~' || c == '/';
        // std::isalnum may accept bytes above 0x7F in some locales, so the c < 0x80 test keeps
        // every non-ASCII byte escaped.
        if (keep && c < 0x80) {
            out += static_cast<char>(c);
        } else if (c == '%' && i + 2 < path.size() && IsHex(path[i + 1]) && IsHex(path[i + 2])) {
            // An existing escape passes unchanged instead of becoming "%25..."; i + 2 < size makes
            // sure both hex digits exist, so "a%2Fb" stays as it is while "x%4" becomes "x%254".
            out += path.substr(i, 3);
            i += 2;
        } else {
            // The high and low nibbles index the upper-case digit table: a space gives "%20", byte
            // 0xC3 gives "%C3".
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

std::string FirmwareSourceUrl(int32_t deviceType, const Version* version, const std::string& websiteHost,
                              std::string& problem) {
    problem.clear();
    const FamilySource* source = SourceFor(deviceType);
    if (!source) {
        problem = "no firmware is published for device type " + std::to_string(deviceType);
        return "";
    }
    // With no Version, or an empty published location, the fallback address on the web site's host
    // is used.
    const std::string published = version ? version->*(source->location) : std::string();
    std::string host, path;
    if (!published.empty()) {
        std::string rest;
        if (StartsWithNoCase(published, "https://")) rest = published.substr(8);
        else if (StartsWithNoCase(published, "http://")) rest = published.substr(7);
        else {
            problem = "the published firmware address is not a web address: " + published;
            return "";
        }
        // The host runs to the first "/": "dl.host.test/fw/a.txt" gives host "dl.host.test" and
        // path "/fw/a.txt", and with no slash the path is "/".
        const size_t slash = rest.find('/');
        host = rest.substr(0, slash);
        path = slash == std::string::npos ? "/" : rest.substr(slash);
    } else {
        host = websiteHost;
        // The version text is one file name: a "/" in it must not reach another folder.
        path = "/downloads/" + platform::UrlSegment(std::string(source->fileWord) + " " + *source->version + ".txt");
    }
    // Both branches reach this check, so a published location and the configured web site host are
    // held to the same rule.
    if (!IsPlainHostName(host)) {
        problem = "the firmware host is not a plain host name: " + host;
        return "";
    }
    return "https://" + host + EscapeUrlPath(path);
}

bool FetchFirmwareFile(const std::string& url, const std::string& target, std::string& error) {
    const platform::Config& config = platform::Config::Get();
    platform::TransferOptions options;
    options.userAgent = "MovantaClient";
    options.caFile = config.Value("FirmwareCaFile", "");
    options.allowPlainHttp = false;
    options.connectTimeoutSeconds = config.ConnectTimeoutSeconds();
    options.totalTimeoutSeconds = config.RequestTimeoutSeconds();
    options.stallTimeoutSeconds = config.RequestTimeoutSeconds();
    // The transfer option and the limit given to FetchText are the same 16 MiB,
    // kMaxFirmwareFileBytes.
    options.maxBytes = kMaxFirmwareFileBytes;
    std::string body;
    const platform::TransferResult r =
        platform::FetchText(url, options, static_cast<size_t>(kMaxFirmwareFileBytes), body);
    if (!r.ok) {
        // A failure without error text still gets a reason, so every false return of this function
        // sets error.
        error = r.error.empty() ? std::string("the transfer failed") : r.error;
        return false;
    }
    // The bytes unchanged, written whole: a fetch that fails on the way leaves no file.
    AtomicTextFile file(target);
    if (!file.Open()) {
        error = "the firmware file cannot be created at " + platform::QuotePath(target);
        return false;
    }
    file.Write(body);
    file.Commit();
    return true;
}

}  // namespace exchange
