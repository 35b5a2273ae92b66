/*
 * Wraps a component's creator routine in a reference-counted factory. Create builds the factory
 * and takes and drops its creation reference around one query. CreateInstance checks its arguments
 * before handing the call to the routine.
 */
#include "ACFClassFactory.h"

#include <new>

CACFClassFactory::CACFClassFactory(IACFUnknown* pUnkOuter, ACFCreateProc pfnCreate)
    : CACFUnknown(pUnkOuter), m_pfnCreate(pfnCreate) {}

ACFRESULT CACFClassFactory::CreateInstance(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid,
                                           void** ppOut) {
    try {
        if (!pUnkHost || !ppOut) return ACF_E_INVALIDARG;
        *ppOut = nullptr;
        // An aggregated object can only hand its inner IACFUnknown to the outer one.
        if (pUnkOuter && iid != IID_IACFUnknown) return ACF_CLASS_E_NOAGGREGATION;
        if (!m_pfnCreate) return ACF_E_POINTER;
        // The routine's result reaches the caller unchanged, and any further checks on iid or the
        // outer object are left to the routine.
        return m_pfnCreate(pUnkHost, pUnkOuter, iid, ppOut);
    } catch (...) {
        return ACF_E_UNEXPECTED;  // a creator routine answers its failures as codes
    }
}

ACFRESULT CACFClassFactory::InternalQueryInterface(acfIID iid, void** ppOut) {
    return QueryInterfaceTable(iid, ppOut, {{IID_IACFClassFactory, static_cast<IACFClassFactory*>(this)}});
}

ACFRESULT CACFClassFactory::Create(ACFCreateProc pfnCreate, acfIID iid, void** ppOut) {
    if (!ppOut) return ACF_E_INVALIDARG;
    *ppOut = nullptr;
    if (!pfnCreate) return ACF_E_POINTER;
    CACFClassFactory* pFactory = new (std::nothrow) CACFClassFactory(nullptr, pfnCreate);
    if (!pFactory) return ACF_E_OUTOFMEMORY;
    pFactory->InternalAddRef();
    ACFRESULT result = pFactory->InternalQueryInterface(iid, ppOut);
    // After a successful query the count goes from 1 to 2 and back to 1, held by *ppOut; after a
    // failed one it goes from 1 to 0 and the factory is destroyed.
    pFactory->InternalRelease();
    return result;
}
