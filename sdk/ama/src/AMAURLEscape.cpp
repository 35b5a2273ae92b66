// File names to file URLs without uriparser, by its rules (see AMAUtilInternal.h).
#include <string>

#include "AMAUtilInternal.h"

namespace AMA {
namespace Internal {
namespace {

bool IsUnreserved(unsigned char c) {
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '-' || c == '.' ||
           c == '_' || c == '~';
}

// Percent-escapes byte by byte with upper-case hex digits, keeping only letters, digits and -._~
// as they are. A multi-byte UTF-8 character becomes one escape per byte, and a space becomes %20.
void AppendEscaped(const std::string& segment, std::string* pOut) {
    static const char kHex[] = "0123456789ABCDEF";
    for (const char ch : segment) {
        const unsigned char c = static_cast<unsigned char>(ch);
        if (IsUnreserved(c)) {
            *pOut += ch;
        } else {
            *pOut += '%';
            *pOut += kHex[c >> 4];
            *pOut += kHex[c & 0xF];
        }
    }
}

}  // namespace

std::string FilenameToFileURL(const std::string& path, bool fromUnix) {
    const char separator = fromUnix ? '/' : '\\';
    const bool network = !fromUnix && path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    const bool absolute = fromUnix ? (!path.empty() && path[0] == '/') : ((path.size() >= 2 && path[1] == ':') || network);
    std::string url;
    if (absolute) url = fromUnix ? "file://" : network ? "file:" : "file:///";
    bool firstSegment = true;
    size_t start = 0;
    for (size_t i = 0; i <= path.size(); ++i) {
        if (i < path.size() && path[i] != separator) continue;
        if (i > start) {
            const std::string segment = path.substr(start, i - start);
            if (!fromUnix && absolute && firstSegment)
                url += segment;  // the drive ("C:") as it stands
            else
                AppendEscaped(segment, &url);
        }
        firstSegment = false;
        if (i < path.size()) url += '/';
        start = i + 1;
    }
    return url;
}

}  // namespace Internal
}  // namespace AMA
