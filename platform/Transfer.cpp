/*
 * Runs HTTP(S) requests through the libcurl functions that Curl() provides. FetchText and
 * FetchBlocks both go to Perform, which checks each address against the scheme rule and follows
 * redirects itself, one PerformOne call per hop. PerformOne sets up one easy handle and streams
 * the body through Write into the caller's handler, using a Sink that records why the stream
 * stopped. It then turns the libcurl code, the status and the Sink's flags into a TransferResult.
 */
#include "platform/Transfer.h"

#include "platform/Config.h"
#include "platform/CurlApi.h"

namespace platform {

namespace {
// State shared between PerformOne and the Write callback for one request. Its flags let PerformOne
// tell a handler stop, a size stop and a bad status apart after easy_perform returns.
struct Sink {
    const CurlApi* api = nullptr;
    CURL* curl = nullptr;
    const std::function<bool(const char*, size_t)>* onBlock = nullptr;
    int64_t maxBytes = -1;
    int64_t received = 0;
    bool statusChecked = false;
    bool badStatus = false;
    bool redirect = false;
    bool aborted = false;
    bool tooLarge = false;
};

// A value of 0 or less is replaced by the fallback, e.g. 0 with fallback 15 gives 15.
long AtLeastOneSecond(long configured, long fallback) { return configured > 0 ? configured : fallback; }

bool SuccessStatus(long s) { return s >= 200 && s < 300; }

bool RedirectStatus(long s) { return s >= 300 && s < 400; }

size_t Write(char* data, size_t size, size_t count, void* user) {
    auto* sink = static_cast<Sink*>(user);
    size_t n = size * count;
    // The status is read once, at the first body bytes, when the status line has arrived.
    if (!sink->statusChecked) {
        long status = 0;
        sink->api->easy_getinfo(sink->curl, CURLINFO_RESPONSE_CODE, &status);
        sink->statusChecked = true;
        if (RedirectStatus(status)) sink->redirect = true;
        else if (!SuccessStatus(status)) {
            sink->badStatus = true;
            // Returning less than n makes libcurl end the transfer with a write error, so an error
            // page's body never reaches the handler.
            return 0;
        }
    }
    if (sink->redirect) return n;  // the body of a redirect is no file
    // libcurl may pass more than kBlockSize at once, so the data is sliced: 10000 bytes go on as
    // 4096, 4096 and 1808.
    for (size_t off = 0; off < n; off += kBlockSize) {
        size_t len = n - off < kBlockSize ? n - off : kBlockSize;
        // A host that sends more than was listed is cut off here, before the surplus is
        // stored anywhere.
        if (sink->maxBytes >= 0 && static_cast<int64_t>(len) > sink->maxBytes - sink->received) {
            // E.g. with maxBytes 5000 and 4096 received, a next slice of 4096 exceeds the 904
            // left, so none of it is passed on.
            sink->tooLarge = true;
            return 0;
        }
        sink->received += static_cast<int64_t>(len);
        if (!(*sink->onBlock)(data + off, len)) {
            sink->aborted = true;
            return 0;
        }
    }
    return n;
}

constexpr int kMaxRedirects = 5;

// Lowers ASCII only, so the scheme test does not depend on the locale.
std::string Lower(std::string s) {
    for (char& ch : s)
        if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    return s;
}

// Why the address may not be asked at all; empty when it may: https anywhere, plain http
// only when allowed and only to this computer (the same test that passes it by proxies).
std::string AddressProblem(const std::string& url, bool allowPlainHttp) {
    const size_t colon = url.find("://");
    // A url without "://" yields an empty scheme and falls through to the final refusal.
    const std::string scheme = Lower(url.substr(0, colon == std::string::npos ? 0 : colon));
    if (scheme == "https") return {};
    if (scheme == "http" && allowPlainHttp) {
        if (IsLoopbackHost(UrlHost(url))) return {};
        return "plain http goes only to a host on this computer, not to " + UrlHost(url);
    }
    return "the address " + url + " is not https";
}

// One request, without following a redirect: a redirect's address goes to next.
TransferResult PerformOne(const CurlApi* c, const std::string& url, const TransferOptions& opt,
                          const std::function<bool(const char*, size_t)>& onBlock, std::string* next) {
    TransferResult r;
    // Each request gets a fresh handle, and every path after this check reaches easy_cleanup
    // below.
    CURL* curl = c->easy_init();
    if (!curl) {
        r.error = "the transfer library could not be started";
        return r;
    }
    Sink sink;
    sink.api = c;
    sink.curl = curl;
    sink.onBlock = &onBlock;
    sink.maxBytes = opt.maxBytes;
    // libcurl writes its own message here. It is used only when none of the cases below explains
    // the failure.
    char errbuf[CURL_ERROR_SIZE] = {0};
    // Restricts libcurl to the allowed schemes, in addition to the text check in AddressProblem.
    const char* protocols = opt.allowPlainHttp ? "http,https" : "https";
    c->easy_setopt(curl, CURLOPT_URL, url.c_str());
    c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, protocols);
    // Redirects are followed here, one request each, so that every address meets the
    // scheme rule and the proxy rule of its own host.
    c->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    c->easy_setopt(curl, CURLOPT_USERAGENT, opt.userAgent.c_str());
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    if (!opt.caFile.empty()) c->easy_setopt(curl, CURLOPT_CAINFO, opt.caFile.c_str());
    c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    // A default-built TransferOptions supplies the fallback time-outs, so the defaults live in one
    // place.
    const TransferOptions defaults;
    c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, AtLeastOneSecond(opt.connectTimeoutSeconds, defaults.connectTimeoutSeconds));
    c->easy_setopt(curl, CURLOPT_TIMEOUT, AtLeastOneSecond(opt.totalTimeoutSeconds, defaults.totalTimeoutSeconds));
    // Under 1 byte per second for the stall time ends the transfer, e.g. 60 seconds of silence.
    c->easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
    c->easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, AtLeastOneSecond(opt.stallTimeoutSeconds, defaults.stallTimeoutSeconds));
    // An announced length above the limit is refused before any byte is read (0 would
    // mean "no limit" to libcurl; the block count above covers that case).
    if (opt.maxBytes > 0) c->easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(opt.maxBytes));
    ApplyProxyRule(*c, curl, url);
    c->easy_setopt(curl, CURLOPT_BUFFERSIZE, static_cast<long>(kBlockSize));
    // A status of 400 or above ends the transfer inside libcurl, before its body is read.
    c->easy_setopt(curl, CURLOPT_FAILONERROR, 1L);
    c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &Write);
    c->easy_setopt(curl, CURLOPT_WRITEDATA, &sink);
    c->easy_setopt(curl, CURLOPT_ERRORBUFFER, errbuf);

    CURLcode code = c->easy_perform(curl);
    c->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &r.httpStatus);
    // A status of 0 means no status line came.
    r.connected = r.httpStatus != 0;
    // Only a completed redirect answer yields a next address. Write skipped its body.
    if (code == CURLE_OK && RedirectStatus(r.httpStatus)) {
        char* location = nullptr;
        c->easy_getinfo(curl, CURLINFO_REDIRECT_URL, &location);
        if (location) *next = location;
    }
    // An error page is no file: its size says nothing about the listed one.
    r.tooLarge = (sink.tooLarge || code == CURLE_FILESIZE_EXCEEDED) && (r.httpStatus == 0 || SuccessStatus(r.httpStatus));
    // Order matters: a size stop and a handler stop both reach libcurl as write errors, so the
    // Sink's flags are tested before the status and the generic libcurl message.
    if (code == CURLE_OK && SuccessStatus(r.httpStatus) && !sink.badStatus) {
        r.ok = true;
    } else if (r.tooLarge) {
        r.error = "the file is longer than its listed " + std::to_string(opt.maxBytes) + " bytes";
    } else if (sink.aborted) {
        r.error = "the transfer was stopped";
    } else if (r.httpStatus != 0 && !SuccessStatus(r.httpStatus)) {
        r.error = "the server answered HTTP " + std::to_string(r.httpStatus);
    } else if (code == CURLE_PARTIAL_FILE) {
        r.error = "the transfer ended before the whole file was received";
    } else {
        r.error = errbuf[0] ? std::string(errbuf) : std::string(c->easy_strerror(code));
    }
    c->easy_cleanup(curl);
    return r;
}

TransferResult Perform(const std::string& url, const TransferOptions& opt,
                       const std::function<bool(const char*, size_t)>& onBlock) {
    TransferResult r;
    // Curl reports its own failure through r.error.
    const CurlApi* c = Curl(&r.error);
    if (!c) return r;
    std::string at = url;
    // The first request and up to five followed redirects run (six requests). A sixth redirect
    // answer ends with the error.
    for (int redirects = 0;; ++redirects) {
        // Every hop, the first included, meets the scheme rule, so a redirect to plain http passes
        // only when allowed and only to this computer.
        if (std::string problem = AddressProblem(at, opt.allowPlainHttp); !problem.empty()) {
            // Resets r so that no status from an earlier hop stays with the refusal.
            r = TransferResult();
            r.error = problem;
            return r;
        }
        std::string next;
        r = PerformOne(c, at, opt, onBlock, &next);
        if (next.empty()) return r;
        if (redirects == kMaxRedirects) {
            r.error = "the server redirected more than " + std::to_string(kMaxRedirects) + " times";
            return r;
        }
        at = next;
    }
}
}  // namespace

TransferResult FetchText(const std::string& url, const TransferOptions& opt, size_t maxBytes, std::string& out,
                         bool* tooLarge) {
    out.clear();
    bool over = false;
    // A block that would pass maxBytes is refused, which stops the transfer. The text received so
    // far stays in out.
    std::function<bool(const char*, size_t)> h = [&](const char* d, size_t n) {
        if (out.size() + n > maxBytes) {
            over = true;
            return false;
        }
        out.append(d, n);
        return true;
    };
    TransferResult r = Perform(url, opt, h);
    if (tooLarge) *tooLarge = over;
    if (over) {
        // Replaces the generic "the transfer was stopped" that Perform gives for a handler stop.
        r.error = "the answer is longer than expected";
    }
    return r;
}

TransferResult FetchBlocks(const std::string& url, const TransferOptions& opt,
                           const std::function<bool(const char*, size_t)>& onBlock) {
    return Perform(url, opt, onBlock);
}

// Encodes every byte outside the unreserved set, '/' included, so the name cannot add a path
// level, e.g. "a b/c" gives "a%20b%2Fc".
std::string UrlSegment(const std::string& name) {
    static const char* hex = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : name) {
        bool unreserved = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                          c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out += static_cast<char>(c);
        } else {
            out += '%';
            out += hex[c >> 4];
            out += hex[c & 15];
        }
    }
    return out;
}

}  // namespace platform
