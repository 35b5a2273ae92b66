// The COM base types the AAF API is declared with. On Windows they come from the
// system headers; elsewhere the layer provides the few it needs.
#ifndef AAF_COM_PLATFORM_TYPES_H
#define AAF_COM_PLATFORM_TYPES_H

#include "AAFPlatform.h"

#ifdef _WIN32

#include <objbase.h>
#include <unknwn.h>

#ifndef STDCALL
// On Windows only STDCALL is added here; every other COM name comes from the system headers
// included above.
#define STDCALL __stdcall
#endif

#else  // !_WIN32

#include <string.h>

#ifndef EXTERN_C
#ifdef __cplusplus
// Under C++ the API's free functions get C linkage, so their symbol names match what C callers
// link against.
#define EXTERN_C extern "C"
#else
#define EXTERN_C extern
#endif
#endif

#define STDCALL
#define STDMETHODCALLTYPE
#define STDAPICALLTYPE
#define FAR
// PURE turns a method declaration into a pure virtual one, as in STDMETHOD(AddRef)() PURE.
#define PURE = 0
#define THIS_
#define THIS void

#ifndef interface
// Declaring interfaces as struct makes their methods public without an access label.
#define interface struct
#endif
#define STDMETHOD(method) virtual HRESULT STDMETHODCALLTYPE method
#define STDMETHOD_(type, method) virtual type STDMETHODCALLTYPE method
#define STDMETHODIMP HRESULT STDMETHODCALLTYPE
#define STDMETHODIMP_(type) type STDMETHODCALLTYPE
#define DECLARE_INTERFACE(iface) interface iface
#define DECLARE_INTERFACE_(iface, baseiface) interface iface : public baseiface
#define STDAPI EXTERN_C HRESULT STDAPICALLTYPE
#define STDAPI_(type) EXTERN_C type STDAPICALLTYPE

// HRESULT is a signed int, so the severity bit that MAKE_SCODE puts at bit 31 makes every error
// code negative.
typedef int HRESULT;
typedef int LONG;
typedef unsigned int ULONG;
typedef unsigned int DWORD;
typedef unsigned short WORD;
typedef unsigned char BYTE;
typedef int BOOL;
typedef void* LPVOID;

// Severity goes to bit 31, facility from bit 16 and code into the low bits; e.g. MAKE_SCODE(1, 0,
// 3) for E_INVALIDARG is bit 31 plus 3, a negative value that FAILED reports.
#define MAKE_SCODE(sev, fac, code) \
    ((HRESULT)(((unsigned int)(sev) << 31) | ((unsigned int)(fac) << 16) | ((unsigned int)(code))))
// Any non-negative value succeeds, so S_FALSE (1) passes SUCCEEDED just as S_OK does; compare with
// S_OK where the two must differ.
#define SUCCEEDED(Status) ((HRESULT)(Status) >= 0)
#define FAILED(Status) ((HRESULT)(Status) < 0)

#define S_OK ((HRESULT)0)
#define S_FALSE ((HRESULT)1)
#define E_NOTIMPL MAKE_SCODE(1, 0, 1)
#define E_OUTOFMEMORY MAKE_SCODE(1, 0, 2)
#define E_INVALIDARG MAKE_SCODE(1, 0, 3)
#define E_NOINTERFACE MAKE_SCODE(1, 0, 4)
#define E_POINTER MAKE_SCODE(1, 0, 5)
#define E_FAIL MAKE_SCODE(1, 0, 8)
#define E_UNEXPECTED ((HRESULT)0x8000FFFFu)

#ifndef GUID_DEFINED
#define GUID_DEFINED
typedef struct _GUID {
    DWORD Data1;
    WORD Data2;
    WORD Data3;
    BYTE Data4[8];
} GUID;
#endif

typedef GUID IID;
typedef GUID CLSID;
typedef IID* LPIID;
typedef CLSID* LPCLSID;

#ifdef __cplusplus
#define REFGUID const GUID&
#define REFIID const IID&
#define REFCLSID const CLSID&
// Compares the two structs byte by byte over sizeof(GUID).
inline bool IsEqualGUID(REFGUID a, REFGUID b) { return memcmp(&a, &b, sizeof(GUID)) == 0; }
inline bool IsEqualIID(REFIID a, REFIID b) { return IsEqualGUID(a, b); }
#else
#define REFGUID const GUID* const
#define REFIID const IID* const
#define REFCLSID const CLSID* const
#endif

#ifdef __cplusplus
// The AAF SDK's Unix IUnknown: all-zero interface ID, header-local.
static const IID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00}};

// The protected destructor keeps code from deleting an object through IUnknown*; its lifetime ends
// only through Release.
interface IUnknown {
    virtual HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, LPVOID FAR* ppvObj) = 0;
    virtual ULONG STDMETHODCALLTYPE AddRef() = 0;
    virtual ULONG STDMETHODCALLTYPE Release() = 0;

protected:
    ~IUnknown() = default;
};
typedef IUnknown* LPUNKNOWN;
#endif

#endif  // _WIN32

#endif
