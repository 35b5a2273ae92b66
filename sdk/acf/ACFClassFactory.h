// The class factory a plug-in hands out for each creatable component, around
// the creator routine the component provides.
#pragma once
#include "ACFUnknown.h"
#include "acfbaseapi.h"

typedef ACFRESULT (*ACFCreateProc)(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut);

class CACFClassFactory : public IACFClassFactory, public CACFUnknown {
public:
    // A null pfnCreate makes a factory whose CreateInstance answers 0x80000005.
    CACFClassFactory(IACFUnknown* pUnkOuter, ACFCreateProc pfnCreate);

    ACF_DECLARE_STANDARD_UNKNOWN()
    ACFMETHOD(CreateInstance)(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) override;
    ACFRESULT InternalQueryInterface(acfIID iid, void** ppOut) override;

    // Makes a factory around pfnCreate and queries it for iid into ppOut. The
    // factory takes its creation reference first and drops it after the query,
    // so it lives by the reference handed out, and a failed query destroys it.
    static ACFRESULT Create(ACFCreateProc pfnCreate, acfIID iid, void** ppOut);

private:
    ACFCreateProc m_pfnCreate;
};
