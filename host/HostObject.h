// Reference counting shared by every object the stand-in host hands out, with a
// count of those alive so tests can check that the plug-in releases what it took.
#pragma once
#include <atomic>

#include "acfbasetypes.h"
#include "acfunknown.h"

namespace kphost {

// Host objects currently alive (host object, definitions, XML reader objects, ...).
int LiveHostObjects();

class CHostRefCount {
public:
    CHostRefCount(const CHostRefCount&) = delete;
    CHostRefCount& operator=(const CHostRefCount&) = delete;

protected:
    CHostRefCount();  // starts with the creator's reference
    virtual ~CHostRefCount();

    acfUInt32 AddRefImpl() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    acfUInt32 ReleaseImpl();

private:
    std::atomic<acfUInt32> m_cRef{1};
};

// Hands out one face of an object with a reference added.
template <class Face>
ACFRESULT AnswerFace(Face* face, void** ppOut) {
    face->AddRef();
    *ppOut = face;
    return ACF_OK;
}

}  // namespace kphost

// AddRef and Release of every face of a host object.
#define KPHOST_REFCOUNT_METHODS                                                    \
    ACFMETHOD_(acfUInt32, AddRef)() override { return AddRefImpl(); }              \
    ACFMETHOD_(acfUInt32, Release)() override { return ReleaseImpl(); }
