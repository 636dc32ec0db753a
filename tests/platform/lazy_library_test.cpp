// A library loaded at its first use: found symbols, and a missing library or symbol with the
// loader's own reason, never a made-up one.
#include <gtest/gtest.h>

#include <string>

#include "platform/CurlApi.h"
#include "platform/LazyLibrary.h"

namespace {

struct LookUp {
    const char* soname;
    const char* symbol;
    bool found;
    const char* errorStart;  // what Error() begins with when nothing is found
};

TEST(LazyLibrary, FindsSymbolsAndTellsWhyNot) {
    const LookUp cases[] = {
        {"libc.so.6", "getpid", true, ""},
        {"libc.so.6", "movanta_no_such_function", false, "libc.so.6 has no movanta_no_such_function ("},
        {"libmovanta-no-such-library.so.1", "getpid", false, "libmovanta-no-such-library.so.1 could not be loaded ("},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(c.soname) + " " + c.symbol);
        platform::LazyLibrary lib(c.soname);
        void* p = lib.Symbol(c.symbol);
        EXPECT_EQ(p != nullptr, c.found);
        if (c.found) {
            EXPECT_TRUE(lib.Error().empty());
        } else {
            EXPECT_EQ(lib.Error().rfind(c.errorStart, 0), 0u) << lib.Error();
            // The loader's reason follows in brackets.
            EXPECT_GT(lib.Error().size(), std::string(c.errorStart).size() + 1);
        }
    }
}

TEST(LazyLibrary, TypedLookUpCallsTheFunction) {
    platform::LazyLibrary lib("libc.so.6");
    auto length = lib.Function<size_t (*)(const char*)>("strlen");
    ASSERT_NE(length, nullptr);
    EXPECT_EQ(length("movanta"), 7u);
}

TEST(CurlApi, LoadsTheWholeTableOrSaysWhy) {
    std::string why;
    const platform::CurlApi* api = platform::Curl(&why);
    ASSERT_NE(api, nullptr) << why;
    EXPECT_NE(api->easy_init, nullptr);
    EXPECT_NE(api->slist_free_all, nullptr);
    EXPECT_STREQ(api->easy_strerror(CURLE_OK), "No error");

    auto missing = platform::LoadCurl("libmovanta-no-such-curl.so.4", &why);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(why.rfind("libmovanta-no-such-curl.so.4 could not be loaded (", 0), 0u) << why;
    // A library without curl's functions is no libcurl either.
    missing = platform::LoadCurl("libc.so.6", &why);
    EXPECT_EQ(missing, nullptr);
    EXPECT_EQ(why.rfind("libc.so.6 has no curl_global_init (", 0), 0u) << why;
}

}  // namespace
