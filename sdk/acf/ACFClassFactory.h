// The class factory a plug-in hands out for each creatable component, and the
// creator routine each component provides.
#pragma once
#include <new>

#include "ACFResultCheck.h"
#include "ACFUnknown.h"
#include "acfbaseapi.h"

typedef ACFRESULT (*ACFCreateProc)(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid, void** ppOut);

class CACFClassFactory : public IACFClassFactory, public CACFUnknown {
public:
    // pfnCreate must not be null.
    CACFClassFactory(IACFUnknown* pUnkOuter, ACFCreateProc pfnCreate);

    ACF_DECLARE_STANDARD_UNKNOWN()
    ACFMETHOD(CreateInstance)(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid, void** ppOut) override;
    ACFRESULT InternalQueryInterface(const acfIID iid, void** ppOut) override;

    // Makes a factory around pfnCreate and queries it for iid into ppOut. The
    // factory takes its creation reference first and drops it after the query,
    // so it lives by the reference handed out, and a failed query destroys it.
    static ACFRESULT Create(ACFCreateProc pfnCreate, const acfIID iid, void** ppOut);

private:
    ACFCreateProc m_pfnCreate;
};

// The creator routine: T derives from CACFUnknown and has a constructor taking
// the outer object. Initialisation failure and a failed query both destroy the
// object; nothing is handed out then.
template <class T>
ACFRESULT ACFCreateObject(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, const acfIID iid, void** ppOut) noexcept {
    if (!ppOut) return ACF_E_INVALIDARG;
    *ppOut = nullptr;
    T* pObject = nullptr;
    try {
        pObject = new (std::nothrow) T(pUnkOuter);
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    } catch (...) {
        return ACFResultFromCurrentException();
    }
    if (!pObject) return ACF_E_OUTOFMEMORY;
    CACFUnknown* pBase = pObject;
    pBase->InternalAddRef();
    ACFRESULT result;
    try {
        result = pBase->InitializeInstance(pUnkHost);
        if (ACFSUCCEEDED(result)) result = pBase->InternalQueryInterface(iid, ppOut);
    } catch (...) {
        result = ACFResultFromCurrentException();
    }
    pBase->InternalRelease();
    return result;
}
