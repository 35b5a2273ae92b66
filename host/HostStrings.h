// IACFString helpers of the stand-in host. Strings are made by the media-access
// utility library, as the plug-in's own are.
#pragma once
#include <string>

#include "acfbaseapi.h"

namespace kphost {

// A new string holding the UTF-8 text (count bytes, zeros included).
ACFRESULT MakeHostString(const char* utf8, size_t count, IACFString** ppOut);
inline ACFRESULT MakeHostString(const std::string& utf8, IACFString** ppOut) {
    return MakeHostString(utf8.data(), utf8.size(), ppOut);
}

// The string's text as UTF-8; a text longer than maxBytes yields limitResult and
// leaves out unchanged.
ACFRESULT ReadHostString(IACFString* pString, std::string* pOut, size_t maxBytes = size_t(1) << 26,
                         ACFRESULT limitResult = ACF_E_INVALIDARG);

}  // namespace kphost
