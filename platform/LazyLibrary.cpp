/*
 * Opens the library under std::call_once, so concurrent first calls run dlopen once and later
 * calls reuse the handle. Symbol loads first, clears any stale dlerror text, and records the
 * loader's reason in error_ when a lookup fails.
 */
#include "platform/LazyLibrary.h"

#include <dlfcn.h>

namespace platform {

bool LazyLibrary::Load() {
    std::call_once(once_, [this] {
        handle_ = ::dlopen(soname_.c_str(), RTLD_NOW | RTLD_LOCAL);
        if (!handle_) {
            const char* e = ::dlerror();
            error_ = soname_ + " could not be loaded (" + (e ? e : "no reason given") + ")";
        }
    });
    return handle_ != nullptr;
}

void* LazyLibrary::Symbol(const char* name) {
    if (!Load()) return nullptr;
    ::dlerror();
    void* p = ::dlsym(handle_, name);
    if (!p) {
        const char* e = ::dlerror();
        error_ = soname_ + " has no " + name + " (" + (e ? e : "no reason given") + ")";
    }
    return p;
}

}  // namespace platform
