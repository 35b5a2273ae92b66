// Entry points through which the host registers, starts and stops the plug-in
// and obtains its class factories.
#include "TelvioMP4Plugin.h"

#include <cwchar>

#include "ACFClassFactory.h"
#include "ACFPtr.h"
#include "AMAUIDs.h"
#include "AMAUtil.h"
#include "PluginLogger.h"
#include "TelvioContainer.h"
#include "TelvioMP4UIDs.h"

using namespace TelvioMP4Registration;

namespace {

// One row of registration: the IDs refer to the global UIDs, and a null create proc keeps a
// component registrable but out of reach of ACFGetClassFactory.
struct ComponentRegistration {
    const acfUID& compID;
    const acfUID& classID;
    const wchar_t* name;
    ACFCreateProc create;  // null: registered, not creatable
};

// Row order is the component index the host passes to ACFRegisterComponent, 0 to 3; only the
// container in row 0 and the clips in row 3 can be created.
const ComponentRegistration kComponents[kComponentCount] = {
    {CompID_TelvioMP4Container, CLSID_TelvioMP4Container, L"TelvioMP4MediaContainer",
     AMA::Impl::TelvioMP4Container::ACFCreate},
    {CompID_TelvioMP4MediaStream, CLSID_TelvioMP4MediaStream, L"TelvioMP4MediaStream", nullptr},
    {CompID_TelvioMP4SampleMapping, CLSID_TelvioMP4SampleMapping, L"TelvioMP4SampleMapping", nullptr},
    {CompID_TelvioClips, CLSID_TelvioClips, L"TelvioClips", AMA::Impl::TelvioClips::ACFCreate},
};

}  // namespace

ACFRESULT ACFRegisterPlugin(IACFUnknown* pUnkHost, IACFPluginDefinition** ppPluginDefinition) {
    // Arguments are checked before out is cleared, so a null argument leaves the caller's pointer
    // as it was.
    if (!pUnkHost || !ppPluginDefinition) return ACF_E_POINTER;
    *ppPluginDefinition = nullptr;
    ACF_BOUNDARY_BEGIN
    CACFPtr<IACFDefinition> pHostDefinition;
    // A host that does not answer IACFDefinition fails registration here with its own result,
    // before any definition is created.
    pHostDefinition.QueryFrom(pUnkHost, IID_IACFDefinition);
    CACFPtr<IACFComponentFactory> pFactory;
    pFactory.QueryFrom(pUnkHost, IID_IACFComponentFactory);
    CACFPtr<IACFPluginDefinition> pDefinition;
    ACFCheck(pFactory->CreateInstance(ACFCompID_PluginDefinition, nullptr, IID_IACFPluginDefinition,
                                      pDefinition.OutVoid()));
    ACFCheck(pDefinition->InitializePlugin(PluginID_TelvioMP4MediaStreamPlugin, kVersionMajor, kVersionMinor,
                                           kPluginName, AVID_AMA_VendorID, kPluginVendor, kComponentCount,
                                           kPluginFlags));
    ACFCheck(pDefinition->DefineAttribute(ACFATTR_Definition_Description, ACFTypeID_UnicodeString,
                                          kPluginDescription, kACFLength_ZeroTerminated));
    *ppPluginDefinition = pDefinition.Detach();
    return ACF_OK;
    ACF_BOUNDARY_END
}

ACFRESULT ACFRegisterComponent(IACFUnknown* pUnkHost, acfUInt32 index, IACFComponentDefinition** ppComponentDefinition) {
    if (!pUnkHost || !ppComponentDefinition) return ACF_E_POINTER;
    // The index is checked after the pointers, so a null out with a bad index reports
    // ACF_E_POINTER, and a bad index leaves out untouched.
    if (index >= kComponentCount) return ACF_E_INVALIDARG;
    *ppComponentDefinition = nullptr;
    ACF_BOUNDARY_BEGIN
    const ComponentRegistration& component = kComponents[index];
    CACFPtr<IACFComponentFactory> pFactory;
    pFactory.QueryFrom(pUnkHost, IID_IACFComponentFactory);
    CACFPtr<IACFComponentDefinition> pDefinition;
    ACFCheck(pFactory->CreateInstance(ACFCompID_ComponentDefinition, nullptr, IID_IACFComponentDefinition,
                                      pDefinition.OutVoid()));
    ACFCheck(pDefinition->InitializeComponent(component.compID, ACFCompType_AvidMediaAccess, kVersionMajor,
                                              kVersionMinor, component.classID, component.name));
    *ppComponentDefinition = pDefinition.Detach();
    return ACF_OK;
    ACF_BOUNDARY_END
}

ACFRESULT ACFGetClassFactory(IACFUnknown* pUnkHost, const acfUID& classID, acfIID iid, void** ppOut) {
    // Null arguments give ACF_E_INVALIDARG here, not ACF_E_POINTER as in the registration entry
    // points.
    if (!pUnkHost || !ppOut) return ACF_E_INVALIDARG;
    *ppOut = nullptr;
    ACF_BOUNDARY_BEGIN
    for (const ComponentRegistration& component : kComponents) {
        // Only the class ID is matched, so a component ID gives ACF_CLASS_E_CLASSNOTAVAILABLE, as
        // does the class ID of a row without a create proc.
        if (component.create && component.classID == classID)
            return CACFClassFactory::Create(component.create, iid, ppOut);
    }
    return ACF_CLASS_E_CLASSNOTAVAILABLE;
    ACF_BOUNDARY_END
}

ACFRESULT ACFCanUnloadNow(IACFUnknown* pUnkHost) {
    if (!pUnkHost) return ACF_E_INVALIDARG;
    // Live class factories and live components both count, so unloading is refused while any of
    // them is still held.
    return CACFUnknown::GetActiveObjectCount() == 0 ? ACF_OK : ACF_E_FAIL;
}

ACFRESULT ACFStartup(IACFUnknown* pUnkHost) {
    ACF_BOUNDARY_BEGIN
    CACFPtr<IACFComponentFactory> pFactory;
    pFactory.QueryFrom(pUnkHost, IID_IACFComponentFactory);
    // Initialization stays outside the try: if it fails, there is nothing to undo.
    ACFCheck(AMAInitialize(pFactory.Get()));
    try {
        CACFPtr<IACFString> pName;
        ACFCheck(AMAString::CreateString(pName.Out()));
        // The length counts characters without the terminator.
        ACFCheck(pName->SetText(kACFEncoding_WCHAR, kPluginName, static_cast<acfUInt32>(std::wcslen(kPluginName))));
        AMALogger& logger = AMA::Impl::GetPluginLogger();
        // The logger takes the registered plug-in name, which the log service receives as the
        // logger of the start-up message.
        ACFCheck(logger.SetName(pName.Get()));
        logger.Write(kLogLevelStartup, "%s", kStartupText);
    } catch (...) {
        // A failed start-up leaves the utility library as it found it: the host
        // need not call ACFShutdown to get its log service back.
        AMATerminate();
        throw;
    }
    return ACF_OK;
    ACF_BOUNDARY_END
}

ACFRESULT ACFShutdown(IACFUnknown*) {
    // AMATerminate's result is ignored, so shutdown returns ACF_OK even when it is called twice.
    AMATerminate();
    return ACF_OK;
}
