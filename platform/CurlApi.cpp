/*
 * Fills a CurlApi table with libcurl's entry points at run time and applies the loopback proxy
 * rule to a handle. Curl keeps a single LoadCurl of libcurl.so.4 in function-local statics. As a
 * result, the library is loaded and curl_global_init runs at most once per run. A failed load is
 * remembered, and its reason is handed to every later caller.
 */
#include "platform/CurlApi.h"

#include "platform/Config.h"

namespace platform {

namespace {
// Every lookup of the table, so that the table is either whole or not there.
template <class F>
bool Resolve(LazyLibrary& lib, F& into, const char* name) {
    into = lib.Function<F>(name);
    return into != nullptr;
}
}  // namespace

std::unique_ptr<CurlApi> LoadCurl(const std::string& soname, std::string* why) {
    auto api = std::make_unique<CurlApi>();
    api->library = std::make_unique<LazyLibrary>(soname);
    LazyLibrary* lib = api->library.get();
    // && stops at the first name that cannot be resolved, so lib->Error() describes that lookup.
    // The partly filled table is then dropped with api.
    const bool whole = Resolve(*lib, api->global_init, "curl_global_init") &&
                       Resolve(*lib, api->easy_init, "curl_easy_init") &&
                       Resolve(*lib, api->easy_setopt, "curl_easy_setopt") &&
                       Resolve(*lib, api->easy_perform, "curl_easy_perform") &&
                       Resolve(*lib, api->easy_getinfo, "curl_easy_getinfo") &&
                       Resolve(*lib, api->easy_cleanup, "curl_easy_cleanup") &&
                       Resolve(*lib, api->easy_strerror, "curl_easy_strerror") &&
                       Resolve(*lib, api->slist_append, "curl_slist_append") &&
                       Resolve(*lib, api->slist_free_all, "curl_slist_free_all");
    if (!whole) {
        if (why) *why = lib->Error();
        return nullptr;
    }
    // Runs only after the table is whole; its result is not checked.
    api->global_init(CURL_GLOBAL_DEFAULT);
    return api;
}

void ApplyProxyRule(const CurlApi& api, CURL* curl, const std::string& url) {
    // A non-loopback host gets no proxy option at all, so libcurl's own reading of the proxy
    // environment variables applies.
    if (!IsLoopbackHost(UrlHost(url))) return;
    // An empty proxy turns off the environment's; "*" exempts every host besides.
    api.easy_setopt(curl, CURLOPT_PROXY, "");
    api.easy_setopt(curl, CURLOPT_NOPROXY, "*");
}

const CurlApi* Curl(std::string* why) {
    static std::string failure;
    // A static local is initialised once, even with concurrent first callers; failure is declared
    // first, so it exists when LoadCurl writes to it.
    static const std::unique_ptr<CurlApi> api = LoadCurl("libcurl.so.4", &failure);
    if (!api && why) *why = failure;
    return api.get();
}

}  // namespace platform
