#pragma once
// HTTP(S) requests over libcurl, shared by the upgrader and the firmware fetch: blocking,
// with time-outs, the certificate verified, the proxy taken from the environment (http_proxy, https_proxy,
// no_proxy) but never for a host on this computer, plain http only to this computer, and
// redirects (at most 5) followed only where the address itself could have gone.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

namespace platform {

struct TransferOptions {
    std::string userAgent;
    std::string caFile;          // trusted certificates; empty: the system's store
    bool allowPlainHttp = false; // http when the configuration asks for it, and then only to this computer
    // A time-out of 0 or less is never passed on (libcurl would wait for ever): the
    // default below is taken instead.
    long connectTimeoutSeconds = 15;
    long stallTimeoutSeconds = 60;   // ends a transfer that receives nothing for this long
    long totalTimeoutSeconds = 1800;
    int64_t maxBytes = -1;           // a body longer than this is stopped at once; < 0: no limit
};

struct TransferResult {
    bool ok = false;           // a success status and the whole body received
    long httpStatus = 0;       // 0 when no answer came
    bool connected = false;    // an answer (status line) arrived
    bool tooLarge = false;     // the body (or its announced length) passed maxBytes
    std::string error;         // what went wrong, for the message
};

// Largest block handed to the handler.
inline constexpr size_t kBlockSize = 4096;

// Fetches url into memory; more than maxBytes fails with tooLarge set.
TransferResult FetchText(const std::string& url, const TransferOptions& opt, size_t maxBytes, std::string& out,
                         bool* tooLarge = nullptr);

// Fetches url block by block (at most kBlockSize bytes each); the handler gets the body
// of a success answer only and returns false to stop the transfer. No block that would
// take the body past opt.maxBytes reaches the handler.
TransferResult FetchBlocks(const std::string& url, const TransferOptions& opt,
                           const std::function<bool(const char* data, size_t size)>& onBlock);

// The file name as one percent-encoded path segment.
std::string UrlSegment(const std::string& name);

}  // namespace platform
