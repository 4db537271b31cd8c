#pragma once
// Counts heap allocations in a benchmark binary: include from exactly one source file of it.
// Replacing the global operator new sees every allocation of our code and the standard library;
// Bullet allocates through its own hooks, which are pointed at the same counter.
#include <LinearMath/btAlignedAllocator.h>

#include <atomic>
#include <cstdint>
#include <cstdlib>
#include <new>

namespace rv::bench {
inline std::atomic<uint64_t> allocations{0};
inline uint64_t allocationCount() {
    return allocations.load(std::memory_order_relaxed);
}
inline void* bulletAlloc(size_t n) {
    allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
inline void bulletFree(void* p) {
    std::free(p);
}
inline const bool bulletHooked = [] {
    btAlignedAllocSetCustom(bulletAlloc, bulletFree);
    return true;
}();
}  // namespace rv::bench

void* operator new(std::size_t n) {
    rv::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    rv::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(n ? n : 1)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept {
    rv::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept {
    rv::bench::allocations.fetch_add(1, std::memory_order_relaxed);
    return std::malloc(n ? n : 1);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
