#pragma once
// Where the firmware text file of a device family comes from, and fetching it into the
// program's "files" folder. Only https is spoken, with the certificate and the host name
// verified; an address the service publishes is taken only with a plain host name, and
// its path is escaped, so that nothing the service sends can point the fetch elsewhere or
// smuggle characters into the request.
#include <cstdint>
#include <string>

class Version;

namespace exchange {

// The largest firmware file fetched: far above any monitor's flash in its text form.
inline constexpr int64_t kMaxFirmwareFileBytes = 16 << 20;

// The https address of the family's firmware file: the published location of the family
// when the service publishes one (its "http://" taken as "https://"), otherwise
// "/downloads/<family> <version>.txt" on the web site's host (the name escaped as one
// path segment). Empty, with the reason in
// `problem`, when the family has no source or the address is not one to fetch.
std::string FirmwareSourceUrl(int32_t deviceType, const Version* version, const std::string& websiteHost,
                              std::string& problem);

// The path of an address escaped: every byte but letters, digits, "-._~/" and an
// existing "%" escape becomes its "%XX" form.
std::string EscapeUrlPath(const std::string& path);

// Fetches the address and writes the body whole to target (or leaves target absent).
// Only a complete success answer is written: an error status, a transfer cut short, a
// body above kMaxFirmwareFileBytes or a time-out writes nothing and says why in `error`.
// The time-outs are the configuration's; "FirmwareCaFile" names extra trusted
// certificates (a local host with a certificate of its own).
bool FetchFirmwareFile(const std::string& url, const std::string& target, std::string& error);

}  // namespace exchange
