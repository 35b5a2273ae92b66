/*
 * Each object counts its references atomically and is destroyed when a release takes its count
 * from 1 to 0, while a process-wide counter tracks live objects. Calls on the inner IACFUnknown go
 * to the owner's Internal methods, which derived classes extend through QueryInterfaceTable. The
 * class's own allocation operators let tests make a set number of non-throwing allocations return
 * null.
 */
#include "ACFUnknown.h"

#include <cstdlib>

namespace {
std::atomic<acfUInt32> g_ActiveObjects{0};
std::atomic<acfUInt32> g_FailAllocations{0};
}  // namespace

CACFUnknown::CACFUnknown(IACFUnknown* pUnkOuter)
    : m_Inner(this), m_pUnkControlling(pUnkOuter ? pUnkOuter : &m_Inner), m_RefCount(0) {
    ++g_ActiveObjects;
}

CACFUnknown::~CACFUnknown() { --g_ActiveObjects; }

acfUInt32 CACFUnknown::InternalAddRef() { return ++m_RefCount; }

acfUInt32 CACFUnknown::InternalRelease() {
    acfUInt32 count = m_RefCount.load();
    // The loop retries whenever another thread changed the count in between, and a count of 0 is
    // never decremented into wraparound.
    do {
        if (count == 0) return 0;  // over-release: never destroy twice
    } while (!m_RefCount.compare_exchange_weak(count, count - 1));
    // count holds the value before the decrement, so 1 means this call took the last reference.
    if (count == 1) {
        FinalRelease();
        delete this;
        return 0;
    }
    return count - 1;
}

ACFRESULT CACFUnknown::InitializeInstance(IACFUnknown*) { return ACF_OK; }

ACFRESULT CACFUnknown::InternalQueryInterface(acfIID iid, void** ppOut) {
    if (!ppOut) return ACF_E_INVALIDARG;
    if (iid == IID_IACFUnknown) {
        InternalAddRef();
        *ppOut = static_cast<IACFUnknown*>(&m_Inner);
        return ACF_OK;
    }
    *ppOut = nullptr;
    return ACF_E_NOINTERFACE;
}

ACFRESULT CACFUnknown::QueryInterfaceTable(acfIID iid, void** ppOut,
                                           std::initializer_list<InterfaceEntry> table) {
    if (!ppOut) return ACF_E_INVALIDARG;
    for (const InterfaceEntry& entry : table) {
        if (entry.iid == iid) {
            entry.pFace->AddRef();
            *ppOut = entry.pFace;
            return ACF_OK;
        }
    }
    return CACFUnknown::InternalQueryInterface(iid, ppOut);
}

acfUInt32 CACFUnknown::GetActiveObjectCount() { return g_ActiveObjects.load(); }

void* CACFUnknown::operator new(std::size_t size) { return ::operator new(size); }

void* CACFUnknown::operator new(std::size_t size, const std::nothrow_t&) noexcept {
    // Each null return consumes one pending failure: after FailAllocationsForTesting(2) the next
    // two non-throwing allocations return null and the third allocates.
    acfUInt32 pending = g_FailAllocations.load();
    while (pending > 0) {
        if (g_FailAllocations.compare_exchange_weak(pending, pending - 1)) return nullptr;
    }
    return ::operator new(size, std::nothrow);
}

void CACFUnknown::operator delete(void* p) noexcept { ::operator delete(p); }

void CACFUnknown::operator delete(void* p, const std::nothrow_t&) noexcept { ::operator delete(p); }

void CACFUnknown::FailAllocationsForTesting(acfUInt32 count) { g_FailAllocations = count; }

ACFRESULT ACFMETHODCALLTYPE CACFUnknown::CInnerUnknown::QueryInterface(acfIID iid, void** ppOut) {
    try {
        return m_pOwner->InternalQueryInterface(iid, ppOut);
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

acfUInt32 ACFMETHODCALLTYPE CACFUnknown::CInnerUnknown::AddRef() { return m_pOwner->InternalAddRef(); }

acfUInt32 ACFMETHODCALLTYPE CACFUnknown::CInnerUnknown::Release() { return m_pOwner->InternalRelease(); }
