#pragma once
// The few libcurl functions the client calls, taken from libcurl when the first request is
// made (see LazyLibrary.h). curl_global_init has run once by then.
#include <curl/curl.h>

#include <memory>
#include <string>

#include "platform/LazyLibrary.h"

#if LIBCURL_VERSION_MAJOR < 7
#error "libcurl.so.4 is the interface of libcurl 7.16 and later"
#endif

namespace platform {

struct CurlApi {
    std::unique_ptr<LazyLibrary> library;  // stays loaded for the whole run
    decltype(&curl_global_init) global_init = nullptr;
    decltype(&curl_easy_init) easy_init = nullptr;
    decltype(&curl_easy_setopt) easy_setopt = nullptr;
    decltype(&curl_easy_perform) easy_perform = nullptr;
    decltype(&curl_easy_getinfo) easy_getinfo = nullptr;
    decltype(&curl_easy_cleanup) easy_cleanup = nullptr;
    decltype(&curl_easy_strerror) easy_strerror = nullptr;
    decltype(&curl_slist_append) slist_append = nullptr;
    decltype(&curl_slist_free_all) slist_free_all = nullptr;
};

// libcurl's functions, loaded at the first call. Null when libcurl or one of them cannot be
// loaded; why then gets the reason ("libcurl.so.4 could not be loaded (...)").
const CurlApi* Curl(std::string* why);

// The one proxy rule of every request, the service's and the downloads': an address on
// this computer (IsLoopbackHost of its host) goes straight to it, past any proxy the
// environment names, so that nothing meant for this computer passes through another;
// any other host takes the environment's proxy and its no_proxy list, as libcurl reads
// them.
void ApplyProxyRule(const CurlApi& api, CURL* curl, const std::string& url);

// The same from another library name, for the tests of a missing library.
std::unique_ptr<CurlApi> LoadCurl(const std::string& soname, std::string* why);

}  // namespace platform
