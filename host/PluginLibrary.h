// Loads a plug-in library as the editor does and resolves its six entry points.
#pragma once
#include <string>

#include "acfbaseapi.h"

namespace kphost {

typedef ACFRESULT (*PFN_ACFRegisterPlugin)(IACFUnknown* pUnkHost, IACFPluginDefinition** ppDefinition);
typedef ACFRESULT (*PFN_ACFRegisterComponent)(IACFUnknown* pUnkHost, acfUInt32 index,
                                             IACFComponentDefinition** ppDefinition);
typedef ACFRESULT (*PFN_ACFGetClassFactory)(IACFUnknown* pUnkHost, const acfUID& classID, acfIID iid,
                                           void** ppOut);
typedef ACFRESULT (*PFN_ACFCanUnloadNow)(IACFUnknown* pUnkHost);
typedef ACFRESULT (*PFN_ACFStartup)(IACFUnknown* pUnkHost);
typedef ACFRESULT (*PFN_ACFShutdown)(IACFUnknown* pUnkHost);

class CPluginLibrary {
public:
    CPluginLibrary() = default;
    CPluginLibrary(const CPluginLibrary&) = delete;
    CPluginLibrary& operator=(const CPluginLibrary&) = delete;
    ~CPluginLibrary() { Close(); }

    // Loads the library (path in UTF-8) and resolves all six entry points. On failure
    // nothing stays loaded and error says why in one line.
    bool Open(const std::string& path, std::string* error);
    // Unloads the library; the entry points become null.
    void Close();
    // Forgets the library without unloading it: objects of the plug-in are still
    // alive and their code must stay mapped.
    void Abandon();
    bool IsOpen() const { return m_Handle != nullptr; }

    PFN_ACFRegisterPlugin RegisterPlugin = nullptr;
    PFN_ACFRegisterComponent RegisterComponent = nullptr;
    PFN_ACFGetClassFactory GetClassFactory = nullptr;
    PFN_ACFCanUnloadNow CanUnloadNow = nullptr;
    PFN_ACFStartup Startup = nullptr;
    PFN_ACFShutdown Shutdown = nullptr;

private:
    void* m_Handle = nullptr;
};

}  // namespace kphost
