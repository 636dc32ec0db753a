#include "account/WebRequest.h"

#include <algorithm>
#include <cctype>
#include <chrono>

#include "common/Error.h"
#include "platform/Config.h"
#include "platform/CurlApi.h"

namespace WebRequest {
namespace {

// An answer larger than this is no answer of this service.
constexpr size_t kMaxReply = 64u * 1024u * 1024u;

struct Collected {
    std::string text;
    bool tooLarge = false;
};

size_t CollectBody(char* data, size_t size, size_t count, void* user) {
    auto* c = static_cast<Collected*>(user);
    const size_t n = size * count;
    if (c->text.size() + n > kMaxReply) {
        c->tooLarge = true;
        return 0;  // aborts the transfer
    }
    c->text.append(data, n);
    return n;
}

bool UsePlainHttp() {
    std::string scheme = platform::Config::Get().ServiceScheme();
    for (char& ch : scheme) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    return scheme == "http";
}

[[noreturn]] void RaiseRequestFailure(const std::string& url, const std::string& cause) {
    // The text names where and why, never what was sent: the body carries the token or
    // the password.
    RaiseError(vbErrTransport, "WebRequest", "The request to " + url + " failed: " + cause);
}

// The end of the innermost RequestDeadline (UI thread only); none when zero.
std::chrono::steady_clock::time_point gDeadline{};

// The time a request may take: its own bound, cut to what is left of a deadline.
long RequestBudgetMs(long ownMs) {
    if (gDeadline == std::chrono::steady_clock::time_point{}) return ownMs;
    const auto left =
        std::chrono::duration_cast<std::chrono::milliseconds>(gDeadline - std::chrono::steady_clock::now()).count();
    return std::min<long>(ownMs, static_cast<long>(left));
}

}  // namespace

RequestDeadline::RequestDeadline(long seconds) : previous_(gDeadline) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(seconds);
    gDeadline = previous_ == std::chrono::steady_clock::time_point{} ? end : std::min(previous_, end);
}

RequestDeadline::~RequestDeadline() { gDeadline = previous_; }

std::string ServiceEndpoint() {
    return std::string(UsePlainHttp() ? "http" : "https") + "://" + platform::Config::Get().ServiceHost() +
           "/Service.asmx";
}

std::string SoapAction(const std::string& operationName) {
    return platform::Config::Get().ServiceNamespace() + operationName;
}

SoapReply PostSoapRequestWithStatus(const std::string& url, const std::string& soapAction, const std::string& body) {
    const platform::Config& config = platform::Config::Get();
    const bool plain = url.rfind("http://", 0) == 0;
    if (plain) {
        // The body carries the password or the token: in clear only to this computer.
        const std::string problem = platform::PlainHttpProblem("ServiceScheme", "http", "ServiceHost", platform::UrlHost(url));
        if (!problem.empty()) RaiseRequestFailure(url, problem);
    }
    // The whole request, also an answer that trickles in, within its time-out (never 0,
    // which libcurl takes as "wait for ever") and what is left of a deadline.
    const long totalMs = RequestBudgetMs(config.RequestTimeoutSeconds() * 1000);
    if (totalMs <= 0) RaiseRequestFailure(url, "Timeout was reached (the sign-in took longer than its time-out)");

    std::string unloaded;
    const platform::CurlApi* c = platform::Curl(&unloaded);
    if (!c) RaiseRequestFailure(url, unloaded);

    CURL* curl = c->easy_init();
    if (curl == nullptr) RaiseRequestFailure(url, "no request object");

    Collected collected;
    char errorText[CURL_ERROR_SIZE] = {0};

    curl_slist* headers = nullptr;
    headers = c->slist_append(headers, "Content-Type: text/xml; charset=utf-8");
    headers = c->slist_append(headers, ("SOAPAction: " + soapAction).c_str());
    headers = c->slist_append(headers, "Expect:");

    c->easy_setopt(curl, CURLOPT_URL, url.c_str());
    c->easy_setopt(curl, CURLOPT_PROTOCOLS_STR, plain ? "http" : "https");
    c->easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
    c->easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
    c->easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
    c->easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, config.ConnectTimeoutSeconds());
    c->easy_setopt(curl, CURLOPT_TIMEOUT_MS, totalMs);
    // A proxy from the environment never sees what goes to this computer: the body
    // carries the password or the token.
    platform::ApplyProxyRule(*c, curl, url);
    c->easy_setopt(curl, CURLOPT_POST, 1L);
    c->easy_setopt(curl, CURLOPT_POSTFIELDS, body.data());
    c->easy_setopt(curl, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(body.size()));
    c->easy_setopt(curl, CURLOPT_HTTPHEADER, headers);
    c->easy_setopt(curl, CURLOPT_WRITEFUNCTION, &CollectBody);
    c->easy_setopt(curl, CURLOPT_WRITEDATA, &collected);
    c->easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);

    const CURLcode rc = c->easy_perform(curl);
    long status = 0;
    c->easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
    c->slist_free_all(headers);
    c->easy_cleanup(curl);

    if (collected.tooLarge) RaiseRequestFailure(url, "the answer is too large");
    if (rc != CURLE_OK) {
        std::string cause = c->easy_strerror(rc);
        if (errorText[0] != '\0') cause += " (" + std::string(errorText) + ")";
        RaiseRequestFailure(url, cause);
    }
    return SoapReply{status, std::move(collected.text)};
}

std::string PostSoapRequest(const std::string& url, const std::string& soapAction, const std::string& body) {
    return PostSoapRequestWithStatus(url, soapAction, body).Text;
}

}  // namespace WebRequest
