#pragma once
// A shared library opened at its first use rather than at the program's start: the client
// needs libcurl and libcrypto only for a request or a signature check, and their trees of
// dependencies would otherwise be loaded before the first window shows.
#include <mutex>
#include <string>

namespace platform {

class LazyLibrary {
public:
    explicit LazyLibrary(std::string soname) : soname_(std::move(soname)) {}
    LazyLibrary(const LazyLibrary&) = delete;
    LazyLibrary& operator=(const LazyLibrary&) = delete;

    // Opens the library once (the handle stays for the whole run). False when it cannot be
    // loaded; Error() then says why, in the loader's words.
    bool Load();
    // The symbol's address, or null (with Error() set). Loads the library first.
    void* Symbol(const char* name);
    // Typed lookup: Function<decltype(&curl_easy_init)>("curl_easy_init"). decltype does
    // not reference the function, so the program is not linked with its library.
    template <class F>
    F Function(const char* name) {
        return reinterpret_cast<F>(Symbol(name));
    }

    const std::string& Error() const { return error_; }

private:
    std::string soname_;
    std::once_flag once_;
    void* handle_ = nullptr;
    std::string error_;
};

}  // namespace platform
