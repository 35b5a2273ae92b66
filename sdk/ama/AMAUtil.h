// The host's media-access utility library (shared library AMAUtil), loaded by the
// plug-in and the host alike. Nothing here throws across the library boundary:
// every call that can fail returns an ACFRESULT.
#pragma once
#include <cstdarg>
#include <string>

#include "AMAUtilExport.h"
#include "acfbaseapi.h"

// AAF SDK value types (sdk/aaf/include/AAFTypes.h).
struct _aafMobID_t;
typedef struct _aafMobID_t aafMobID_t;
struct _aafProductIdentification_t;
typedef struct _aafProductIdentification_t aafProductIdentification_t;

// Starts the library for one user (counted). Takes the log service from the
// factory (AMALogService.h). Null factory: 0x80000005.
AMAUTIL_API ACFRESULT AMAInitialize(IACFComponentFactory* pFactory);
// Ends one AMAInitialize; the last releases the log service. Without a matching
// AMAInitialize: 0x8000FFFF.
AMAUTIL_API ACFRESULT AMATerminate();

// A counted reference to an IACFString, with cached UTF-8 and wide views.
// A default AMAString holds no string object and is empty.
class AMAUTIL_API AMAString {
public:
    AMAString();
    // From UTF-8 text; malformed or unconvertible text leaves it empty.
    explicit AMAString(const char* utf8);
    AMAString(const AMAString& other);  // shares the string object
    AMAString& operator=(const AMAString& other);
    ~AMAString();

    // Makes a fresh, empty string object (new reference for the caller).
    static ACFRESULT CreateString(IACFString** ppString);

    // The string object for an in-argument (borrowed; an empty one is made when
    // none is held; null only when that fails).
    IACFString* InArg();
    // Releases what is held and returns the slot for an out-argument.
    IACFString** OutArg();

    // Copies the text of another string object (null: empty).
    ACFRESULT Assign(IACFString* pString);
    // Replaces the text; count in units of the encoding, -1 up to the terminator.
    ACFRESULT Assign(acfUInt32 encoding, const void* pText, acfSInt32 count);
    // Prepares the view for kACFEncoding_UTF8 or kACFEncoding_WCHAR.
    ACFRESULT ConvertTo(acfUInt32 encoding);
    // The text (converted when needed; "" when that fails). Valid until the
    // string is changed.
    const char* GetUTF8String();
    const wchar_t* GetWCHARString();

    bool IsEmpty() const;
    // Equality with 16-bit text (zero-terminated; null equals empty).
    bool operator==(const acfUniChar* text) const;
    bool operator!=(const acfUniChar* text) const { return !(*this == text); }

private:
    void DropViews();

    IACFString* m_pString;
    std::string m_UTF8;
    std::wstring m_Wide;
    // The string object each view was made from (an object filled through
    // OutArg after a view was made must not be answered from that view).
    const IACFString* m_pUTF8Source;
    const IACFString* m_pWideSource;
    bool m_bUTF8Valid;
    bool m_bWideValid;
};

class AMAUTIL_API AMAStringUtils {
public:
    // count in characters, -1 up to the terminator; empty on failure.
    static AMAString CreateWCharAMAString(const wchar_t* text, acfSInt32 count);
};

// One named logger per plug-in. Messages go to the host's log service.
class AMAUTIL_API AMALogger {
public:
    AMALogger();
    ~AMALogger();
    AMALogger(const AMALogger&) = delete;
    AMALogger& operator=(const AMALogger&) = delete;

    ACFRESULT SetName(IACFString* pName);
    // printf conventions. In the wide and 16-bit forms %s (like %ls) takes a
    // wide string and %hs a narrow one, on every platform.
    void Write(acfUInt32 level, const char* format, ...);
    void Write(acfUInt32 level, const wchar_t* format, ...);
    void Write(acfUInt32 level, const acfUniChar* format, ...);
    void WriteV(acfUInt32 level, const char* format, va_list args);
    void WriteV(acfUInt32 level, const wchar_t* format, va_list args);

private:
    std::string m_Name;  // UTF-8
};

namespace AMA {

// Product ID of AAF files the host's media-access layer makes:
// 1905E9A3-A91A-4A2F-9133-A2EE16999B7D.
AMAUTIL_API extern const struct _aafUID_t AVID_AMA_PRODUCT;

// A UMID written as 64 hexadecimal digits, optionally after "urn:smpte:umid:"
// and optionally in eight dot-separated groups of eight digits. Anything else:
// 0x80000003; null argument: 0x80000005.
AMAUTIL_API ACFRESULT GetMobIDFromString(const char* utf8, aafMobID_t* pMobID);

// A percent-escaped file URL ("file:///...") for an absolute POSIX or Windows
// path (drive letter or UNC, either slash). Relative or empty path: 0x80000003.
AMAUTIL_API ACFRESULT MakeURLPathFromFilePath(IACFString* pPath, IACFString** ppURL);

// The host's product identification for AAF files it makes. The texts point to
// static storage; the record stays valid for the life of the process.
AMAUTIL_API ACFRESULT GetProductID(aafProductIdentification_t* pIdent);

}  // namespace AMA
