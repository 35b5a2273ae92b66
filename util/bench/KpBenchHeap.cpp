/*
 * Replaces the global new and delete. Each allocation adds its usable size to a live counter and
 * raises the peak, and each delete subtracts that size again. CHeapPeak records the live bytes at
 * construction and lowers the peak to that level, so Bytes gives the highest rise since then.
 */
#include "KpBenchHeap.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<int64_t> g_nLiveBytes{0};
std::atomic<int64_t> g_nPeakBytes{0};

// Usable size, not the size asked for: what the allocator really holds.
void Count(void* p) {
    const int64_t now = g_nLiveBytes += static_cast<int64_t>(malloc_usable_size(p));
    int64_t peak = g_nPeakBytes.load();
    // A failed compare_exchange_weak reloads peak, so the loop retries until the stored peak is at
    // least now.
    while (now > peak && !g_nPeakBytes.compare_exchange_weak(peak, now)) {
    }
}
void* Allocate(size_t n) {
    // A zero-size request still gets one byte, so a usable non-null pointer comes back.
    void* p = std::malloc(n ? n : 1);
    if (!p) throw std::bad_alloc();
    Count(p);
    return p;
}
void Free(void* p) noexcept {
    if (!p) return;
    g_nLiveBytes -= static_cast<int64_t>(malloc_usable_size(p));
    std::free(p);
}
}  // namespace

void* operator new(size_t n) { return Allocate(n); }
void* operator new[](size_t n) { return Allocate(n); }
void operator delete(void* p) noexcept { Free(p); }
void operator delete[](void* p) noexcept { Free(p); }
void operator delete(void* p, size_t) noexcept { Free(p); }
void operator delete[](void* p, size_t) noexcept { Free(p); }

namespace kpbench {

CHeapPeak::CHeapPeak() : m_nBefore(g_nLiveBytes.load()) { g_nPeakBytes = m_nBefore; }

int64_t CHeapPeak::Bytes() const { return g_nPeakBytes.load() - m_nBefore; }

}  // namespace kpbench
