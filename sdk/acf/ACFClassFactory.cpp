#include "ACFClassFactory.h"

CACFClassFactory::CACFClassFactory(IACFUnknown* pUnkOuter, ACFCreateProc pfnCreate)
    : CACFUnknown(pUnkOuter), m_pfnCreate(pfnCreate) {
    KP_CHECK(pfnCreate != NULL);
}

ACFRESULT CACFClassFactory::CreateInstance(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid,
                                           void** ppOut) {
    try {
        if (!pUnkHost || !ppOut) return ACF_E_INVALIDARG;
        *ppOut = nullptr;
        // An aggregated object can only hand its inner IACFUnknown to the outer one.
        if (pUnkOuter && iid != IID_IACFUnknown) return ACF_CLASS_E_NOAGGREGATION;
        return m_pfnCreate(pUnkHost, pUnkOuter, iid, ppOut);
    } catch (...) {
        return ACFResultFromCurrentException();
    }
}

ACFRESULT CACFClassFactory::InternalQueryInterface(const acfIID iid, void** ppOut) {
    return QueryInterfaceTable(iid, ppOut, {{IID_IACFClassFactory, static_cast<IACFClassFactory*>(this)}});
}

ACFRESULT CACFClassFactory::Create(ACFCreateProc pfnCreate, const acfIID iid, void** ppOut) {
    if (!ppOut) return ACF_E_INVALIDARG;
    *ppOut = nullptr;
    if (!pfnCreate) return ACF_E_POINTER;
    CACFClassFactory* pFactory = nullptr;
    try {
        pFactory = new (std::nothrow) CACFClassFactory(nullptr, pfnCreate);
    } catch (...) {
        return ACFResultFromCurrentException();
    }
    if (!pFactory) return ACF_E_OUTOFMEMORY;
    pFactory->InternalAddRef();
    ACFRESULT result = pFactory->InternalQueryInterface(iid, ppOut);
    pFactory->InternalRelease();
    return result;
}
