// The host's product identification for the AAF files it makes.
#include "AAFTypes.h"
#include "AMAUtil.h"

namespace AMA {

// GetProductID also stores this in productID.
const aafUID_t AVID_AMA_PRODUCT = {0x1905E9A3, 0xA91A, 0x4A2F, {0x91, 0x33, 0xA2, 0xEE, 0x16, 0x99, 0x9B, 0x7D}};

namespace {
aafCharacter s_CompanyName[] = L"Avid";
aafCharacter s_ProductName[] = L"Avid Media Access";
aafCharacter s_VersionString[] = L"1.0.0.1";
#if defined(_WIN32)
aafCharacter s_Platform[] = L"Win32";
#elif defined(__APPLE__)
aafCharacter s_Platform[] = L"MacOS";
#else
aafCharacter s_Platform[] = L"Linux";
#endif
aafProductVersion_t s_Version = {1, 0, 0, 0, kAAFVersionUnknown};
}  // namespace

// Fills the record with pointers into this file's static storage rather than copies, so every
// caller shares the same texts and version record. The only failure is a null pointer.
ACFRESULT GetProductID(aafProductIdentification_t* pIdent) {
    if (!pIdent) return ACF_E_POINTER;
    pIdent->companyName = s_CompanyName;
    pIdent->productName = s_ProductName;
    pIdent->productVersionString = s_VersionString;
    pIdent->productID = AVID_AMA_PRODUCT;
    pIdent->platform = s_Platform;
    pIdent->productVersion = &s_Version;
    return ACF_OK;
}

}  // namespace AMA
