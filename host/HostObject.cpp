#include "HostObject.h"

#include <cstdio>
#include <cstdlib>

#include "XmlReader.h"

namespace kphost {
namespace {
std::atomic<int> g_LiveHostObjects{0};
}

int LiveHostObjects() { return g_LiveHostObjects.load() + kpxml::LiveXmlObjects(); }

CHostRefCount::CHostRefCount() { g_LiveHostObjects.fetch_add(1); }

CHostRefCount::~CHostRefCount() { g_LiveHostObjects.fetch_sub(1); }

acfUInt32 CHostRefCount::ReleaseImpl() {
    const acfUInt32 before = m_cRef.fetch_sub(1, std::memory_order_acq_rel);
    if (before == 0) {
        // A release without a reference is a fault of the caller; make it loud
        // rather than corrupting the heap later.
        std::fprintf(stderr, "kphost: Release on a host object without a reference\n");
        std::abort();
    }
    if (before == 1) delete this;
    return before - 1;
}

}  // namespace kphost
