// The bound on the memory the maps may take, measured by counting what the reader
// allocates: a 20 MB file whose small moov asks for 20 million one-byte pictures
// (each of them inside the file) is refused before any map is allocated. Its own
// test binary, as it replaces the global operator new.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <new>

#include "KpQTFile.h"
#include "Mp4Builder.h"

namespace {

std::atomic<bool> g_bCounting{false};
std::atomic<uint64_t> g_nBytes{0};
std::atomic<uint64_t> g_nLargest{0};

void* Allocate(std::size_t n) {
    if (g_bCounting) {
        g_nBytes += n;
        uint64_t largest = g_nLargest;
        while (n > largest && !g_nLargest.compare_exchange_weak(largest, n)) {
        }
    }
    return std::malloc(n ? n : 1);
}

}  // namespace

void* operator new(std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new[](std::size_t n) {
    if (void* p = Allocate(n)) return p;
    throw std::bad_alloc();
}
void* operator new(std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void* operator new[](std::size_t n, const std::nothrow_t&) noexcept { return Allocate(n); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
void operator delete(void* p, const std::nothrow_t&) noexcept { std::free(p); }
void operator delete[](void* p, const std::nothrow_t&) noexcept { std::free(p); }

using namespace mp4test;

TEST(QTMapBound, HostileClipIsRefusedBeforeAnyMapIsAllocated) {
    constexpr uint32_t kPictures = 20000000;
    constexpr size_t kFileBytes = 20 << 20;
    TrackSpec v = Video();
    v.stts = {{kPictures, 1001}};
    v.tables = Cat({Stsc({{1, kPictures, 1}}), Stsz(1, kPictures), Stco({0})});
    Bytes bytes = File({v}, {}, 0);
    ASSERT_LT(FindType(bytes, "mdat") - FindType(bytes, "moov"), 1000u) << "a small moov";
    const size_t mdat = FindType(bytes, "mdat");
    bytes.resize(kFileBytes, 0xAB);
    Poke32(bytes, mdat, uint32_t(kFileBytes - mdat));
    Poke32(bytes, FindType(bytes, "stco") + 16, uint32_t(mdat + 8));  // every picture inside the file

    for (const bool bMaps : {false, true}) {
        SCOPED_TRACE(bMaps ? "with maps" : "without maps");
        CKpQTFile file(CKpByteSource::Memory(bytes));
        g_nBytes = 0;
        g_nLargest = 0;
        g_bCounting = true;
        const int result = file.Parse(bMaps);
        g_bCounting = false;
        EXPECT_EQ(result, 1);
        EXPECT_EQ(file.GetLastFailure(), "map bytes <= file size + 64 MiB");
        // The atom tree and its tables take a few kilobytes; a frame map of 20
        // million pictures would take 480 MB.
        EXPECT_GT(g_nBytes.load(), 0u) << "the parse's own allocations are counted";
        EXPECT_LT(g_nBytes.load(), uint64_t(1) << 20);
        EXPECT_LT(g_nLargest.load(), uint64_t(64) << 10);
    }

    // The same moov over 20 thousand pictures is a clip.
    Bytes fewer = bytes;
    Poke32(fewer, FindType(fewer, "stts") + 16, 20000);  // the first entry's count
    Poke32(fewer, FindType(fewer, "stsz") + 16, 20000);  // the sample count
    Poke32(fewer, FindType(fewer, "stsc") + 20, 20000);  // samples per chunk
    CKpQTFile clip(CKpByteSource::Memory(fewer));
    ASSERT_EQ(clip.Parse(true), 0) << clip.GetLastFailure();
    EXPECT_EQ(clip.GetTotalEntriesforTrack(0), 20000u);
}
