/*
 * Replaces the global unaligned operator new and delete for the whole binary with malloc and free.
 * Every request at or above a shared limit is refused and counted. RefuseLargeAllocations sets
 * that limit for its lifetime and resets the count.
 */
#include "tests/exchange/RefusedAllocations.h"

#include <atomic>
#include <cstdlib>
#include <limits>
#include <new>

namespace {

// Starts at the largest size_t, so outside a scope only a request of that exact size would be
// refused.
std::atomic<std::size_t> gLimit{std::numeric_limits<std::size_t>::max()};
std::atomic<std::size_t> gRefused{0};

void* Allocate(std::size_t size) noexcept {
    if (size >= gLimit.load(std::memory_order_relaxed)) {
        gRefused.fetch_add(1, std::memory_order_relaxed);
        return nullptr;
    }
    // malloc(0) may return null, which new must not, so a zero-byte request takes one byte.
    return std::malloc(size ? size : 1);
}

void* AllocateOrThrow(std::size_t size) {
    void* p = Allocate(size);
    if (!p) throw std::bad_alloc();
    return p;
}

}  // namespace

namespace movanta::test {

RefuseLargeAllocations::RefuseLargeAllocations(std::size_t bytes) {
    // The count is reset before the limit takes effect, so Refused counts only this scope.
    gRefused = 0;
    gLimit = bytes;
}

RefuseLargeAllocations::~RefuseLargeAllocations() { gLimit = std::numeric_limits<std::size_t>::max(); }

std::size_t RefuseLargeAllocations::Refused() { return gRefused; }

}  // namespace movanta::test

// Every unaligned form, so that each block is freed by the allocator that gave it (the
// aligned forms stay the library's own, which pair among themselves).
void* operator new(std::size_t size) { return AllocateOrThrow(size); }
void* operator new[](std::size_t size) { return AllocateOrThrow(size); }
void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void* operator new[](std::size_t size, const std::nothrow_t&) noexcept { return Allocate(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
// The sized forms ignore the size, since free needs none.
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }
