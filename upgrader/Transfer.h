#pragma once
// HTTP(S) requests of the upgrader over libcurl: blocking, with time-outs, the
// certificate verified, the proxy taken from the environment (http_proxy, https_proxy,
// no_proxy) and redirects followed only to the allowed schemes.
#include <cstddef>
#include <functional>
#include <string>

namespace upgrader {

struct TransferOptions {
    std::string userAgent;
    std::string caFile;          // trusted certificates; empty: the system's store
    bool allowPlainHttp = false; // http only when the configuration asks for it
    long connectTimeoutSeconds = 15;
    long stallTimeoutSeconds = 60;   // ends a transfer that receives nothing for this long
    long totalTimeoutSeconds = 1800;
};

struct TransferResult {
    bool ok = false;           // a success status and the whole body received
    long httpStatus = 0;       // 0 when no answer came
    bool connected = false;    // an answer (status line) arrived
    bool aborted = false;      // the block handler asked to stop
    std::string error;         // what went wrong, for the message
};

// Largest block handed to the handler.
inline constexpr size_t kBlockSize = 4096;

// Fetches url into memory; more than maxBytes fails with tooLarge set.
TransferResult FetchText(const std::string& url, const TransferOptions& opt, size_t maxBytes, std::string& out,
                         bool* tooLarge = nullptr);

// Fetches url block by block (at most kBlockSize bytes each); the handler gets the body
// of a success answer only and returns false to stop the transfer.
TransferResult FetchBlocks(const std::string& url, const TransferOptions& opt,
                           const std::function<bool(const char* data, size_t size)>& onBlock);

// The file name as one percent-encoded path segment.
std::string UrlSegment(const std::string& name);

}  // namespace upgrader
