// The creator routine each component of the plug-in provides, for the class
// factory: it turns the plug-in's exceptions into result codes.
#pragma once
#include <new>

#include "ACFClassFactory.h"
#include "ACFResultCheck.h"

// The creator routine: T derives from CACFUnknown and has a constructor taking
// the outer object. Initialisation failure and a failed query both destroy the
// object; nothing is handed out then.
template <class T>
ACFRESULT ACFCreateObject(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) noexcept {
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
