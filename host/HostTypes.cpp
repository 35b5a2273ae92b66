/*
 * Provides helpers for the host's records: attribute lookup, fixed-width text for UIDs and result
 * codes, and a wide-to-UTF-8 conversion that never fails and replaces bad code points.
 */
#include "HostTypes.h"

#include <cstdio>

namespace kphost {

// Returns the first attribute with id, so a repeated ID resolves to its earliest value.
const DefinitionAttribute* PluginRegistration::FindAttribute(const acfUID& id) const {
    for (const auto& entry : attributes)
        if (entry.first == id) return &entry.second;
    return nullptr;
}

std::string FormatUID(const acfUID& id) {
    char text[40];
    // Braces, 32 hex digits and 4 dashes make 38 characters, which with the terminator fit the
    // 40-byte buffer.
    std::snprintf(text, sizeof text, "{%08X-%04X-%04X-%02X%02X-%02X%02X%02X%02X%02X%02X}", id.Data1, id.Data2,
                  id.Data3, id.Data4[0], id.Data4[1], id.Data4[2], id.Data4[3], id.Data4[4], id.Data4[5],
                  id.Data4[6], id.Data4[7]);
    return text;
}

std::string FormatResult(ACFRESULT result) {
    char text[16];
    // "0x", eight digits and the terminator need 11 of the 16 bytes.
    std::snprintf(text, sizeof text, "0x%08X", static_cast<unsigned>(result));
    return text;
}

namespace {

void AppendUtf8(std::string& out, char32_t cp) {
    // Surrogate halves and values past U+10FFFF become U+FFFD before encoding. Example: U+00E9
    // takes the two-byte branch, where 0xE9 >> 6 = 3 gives 0xC3 and 0xE9 & 0x3F = 0x29 gives 0xA9.
    if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | (cp >> 6));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | (cp >> 12));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (cp >> 18));
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

}  // namespace

std::string WideToUtf8(const wchar_t* text, size_t count, bool counted) {
    std::string out;
    if (text == nullptr) return out;
    // Counted input reads exactly count units, zeros included; otherwise the first zero or count
    // ends the scan.
    for (size_t i = 0; i < count && (counted || text[i] != L'\0'); ++i) {
        char32_t cp = static_cast<char32_t>(text[i]);
        if (sizeof(wchar_t) == 2) {
            cp &= 0xFFFF;
            const bool more = i + 1 < count && (counted || text[i + 1] != L'\0');
            // With 2-byte wchar_t, a high surrogate followed by a low one is joined: 0xD83D,
            // 0xDE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The more test keeps the
            // look-ahead inside count and before a terminator. An unpaired half falls through to
            // U+FFFD.
            if (cp >= 0xD800 && cp <= 0xDBFF && more) {
                const char32_t low = static_cast<char32_t>(text[i + 1]) & 0xFFFF;
                if (low >= 0xDC00 && low <= 0xDFFF) {
                    cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
                    ++i;
                }
            }
        }
        AppendUtf8(out, cp);
    }
    return out;
}

// The zero-terminated form, bounded by maxChars.
std::string WideToUtf8(const wchar_t* text, size_t maxChars) { return WideToUtf8(text, maxChars, false); }

}  // namespace kphost
