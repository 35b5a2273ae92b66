// Fault switch of the AAF layer (not part of the AAF API): makes a chosen call of a
// named operation fail, so that tests reach every failure path of code built on the
// API. The switch lives in the layer's shared library, so one set by a test in the
// host reaches the calls a plug-in makes.
//
// Operation names are "<interface>::<method>" as declared in AAF.h, e.g.
// "IAAFMob::SetName", "IAAFClassDef::CreateInstance"; "AAFFileOpenTransient" for the
// free function; "<interface>::QueryInterface" for a QueryInterface call that asks for
// that interface (on any object), e.g. "IAAFMasterMob::QueryInterface".
// "IAAFMultipleDescriptor::AppendSubDescriptor" names the same operation as
// "IAAFMultipleDescriptor::AppendFileDescriptor". AddRef and Release never fail.
#ifndef AAF_LAYER_FAULTS_H
#define AAF_LAYER_FAULTS_H

#include "AAFCOMPlatform.h"
#include "AAFTypes.h"
#include "AAFLayerExport.h"

#ifdef __cplusplus
extern "C" {
#endif

// The nthCall-th call (1 = the next one) of `operation` from now on returns `result`
// without doing anything; later calls run normally again. Several faults may be
// pending at once. Returns E_INVALIDARG (and sets nothing) for a null or empty name,
// nthCall 0 or a result that is not a failure.
AAF_LAYER_API HRESULT AAFLayerSetFault(const char* operation, aafUInt32 nthCall, HRESULT result);

// Removes every pending fault and sets every call count back to 0.
AAF_LAYER_API void AAFLayerClearFaults(void);

// Calls of `operation` since the last AAFLayerClearFaults (faulted calls included).
AAF_LAYER_API aafUInt32 AAFLayerCallCount(const char* operation);

#ifdef __cplusplus
}
#endif

#endif
