/*
 * Moves text between std::string and IACFString. MakeHostString builds a new utility-library
 * string from UTF-8 bytes, and ReadHostString copies one back out under a size cap.
 */
#include "HostStrings.h"

#include <new>

#include "AMAUtil.h"
#include "HostPtr.h"

namespace kphost {

ACFRESULT MakeHostString(const char* utf8, size_t count, IACFString** ppOut) {
    if (ppOut == nullptr) return ACF_E_POINTER;
    *ppOut = nullptr;
    // A count at or above the zero-terminated marker could be mistaken for that marker, so it is
    // refused; this also keeps the cast to acfUInt32 lossless.
    if (count >= kACFLength_ZeroTerminated) return ACF_E_INVALIDARG;
    CHostPtr<IACFString> text;
    ACFRESULT r = AMAString::CreateString(text.Out());
    if (ACFFAILED(r)) return r;
    if (!text) return ACF_E_UNEXPECTED;
    // An empty text is passed as "" so a null utf8 with count 0 is never handed on. The reference
    // is detached only after SetText succeeds; on any failure, text releases the string.
    r = text->SetText(kACFEncoding_UTF8, count ? utf8 : "", static_cast<acfUInt32>(count));
    if (ACFFAILED(r)) return r;
    *ppOut = text.Detach();
    return ACF_OK;
}

ACFRESULT ReadHostString(IACFString* pString, std::string* pOut, size_t maxBytes, ACFRESULT limitResult) {
    if (pString == nullptr || pOut == nullptr) return ACF_E_POINTER;
    acfUInt32 length = 0;
    ACFRESULT r = pString->GetLength(kACFEncoding_UTF8, &length);
    if (ACFFAILED(r)) return r;
    if (length > maxBytes || length == kACFLength_ZeroTerminated) return limitResult;
    try {
        // One extra byte leaves room for a terminator GetText may write. The text is then cut to
        // the bytes actually copied, and a copy longer than the reported length is rejected.
        std::string text(static_cast<size_t>(length) + 1, '\0');
        acfUInt32 copied = 0;
        r = pString->GetText(kACFEncoding_UTF8, &text[0], length + 1, &copied);
        if (ACFFAILED(r)) return r;
        if (copied > length) return ACF_E_UNEXPECTED;
        text.resize(copied);
        *pOut = std::move(text);
        return ACF_OK;
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    }
}

}  // namespace kphost
