// The plug-in library's six entry points, the only symbols it exports.
#pragma once
#include "acfbaseapi.h"

ACFAPI ACFRESULT ACFRegisterPlugin(IACFUnknown* pUnkHost, IACFPluginDefinition** ppPluginDefinition);
ACFAPI ACFRESULT ACFRegisterComponent(IACFUnknown* pUnkHost, acfUInt32 index,
                                      IACFComponentDefinition** ppComponentDefinition);
ACFAPI ACFRESULT ACFGetClassFactory(IACFUnknown* pUnkHost, const acfUID& classID, acfIID iid, void** ppOut);
ACFAPI ACFRESULT ACFCanUnloadNow(IACFUnknown* pUnkHost);
ACFAPI ACFRESULT ACFStartup(IACFUnknown* pUnkHost);
ACFAPI ACFRESULT ACFShutdown(IACFUnknown* pUnkHost);

// Registration data, shared with the tests.
namespace TelvioMP4Registration {

// Used both as the registered plug-in name and as the logger's name at start-up.
constexpr const wchar_t* kPluginName = L"MSP_CorvaneTelvioMP4_64bit";
constexpr const wchar_t* kPluginVendor = L"Corvane Corporation";
constexpr const wchar_t* kPluginDescription = L"Corvane Telvio MP4 Media Stream Plug-in (MSP)";
constexpr const char* kStartupText = "MSP_CorvaneTelvioMP4 loaded";
// The same version pair goes to the plug-in and to every component definition.
constexpr acfUInt32 kVersionMajor = 1;
constexpr acfUInt32 kVersionMinor = 5007;
// Must match the rows of kComponents; ACFRegisterComponent accepts only indexes below it.
constexpr acfUInt32 kComponentCount = 4;
constexpr acfUInt32 kPluginFlags = 1;
// Level of the single log line that ACFStartup writes.
constexpr acfUInt32 kLogLevelStartup = 16;

}  // namespace TelvioMP4Registration
