// Shared pieces inside the utility library (not exported).
#pragma once
#include <string>

#include "AMAFaults.h"
#include "acfbaseapi.h"

namespace AMA {
namespace Internal {

// True when a fault switch makes this call fail; *pResult then holds its code.
bool FaultHit(Faults::Point point, ACFRESULT* pResult);

// Strict conversions between encodings; false on malformed input (overlong or
// truncated UTF-8, unpaired surrogates, code points above U+10FFFF).
bool DecodeUTF8(const char* text, size_t count, std::u32string* pOut);
bool DecodeUTF16(const char16_t* text, size_t count, std::u32string* pOut);
bool DecodeUTF32(const char32_t* text, size_t count, std::u32string* pOut);
bool DecodeWide(const wchar_t* text, size_t count, std::u32string* pOut);
void EncodeUTF8(const std::u32string& in, std::string* pOut);
void EncodeUTF16(const std::u32string& in, std::u16string* pOut);
void EncodeWide(const std::u32string& in, std::wstring* pOut);

// The text of a string object in UTF-8 or wide characters.
ACFRESULT ReadUTF8(IACFString* pString, std::string* pOut);
ACFRESULT ReadWide(IACFString* pString, std::wstring* pOut);
// A new string object holding UTF-8 text.
ACFRESULT NewStringUTF8(const std::string& text, IACFString** ppString);

// An absolute file name (POSIX, or Windows with backslashes: drive or UNC) as a
// file URL, escaped as uriparser's FilenameToUriString does it: every byte but the
// unreserved characters of RFC 3986 percent-encoded, segment by segment, and the
// drive segment ("C:") kept as it stands. For builds without uriparser.
std::string FilenameToFileURL(const std::string& path, bool fromUnix);

}  // namespace Internal
}  // namespace AMA
