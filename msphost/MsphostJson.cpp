/*
 * Turns the plug-in's strings and result codes into JSON text. Utf8Length checks one UTF-8
 * sequence at a time, and JsonString walks a string with it: it escapes quotes, backslashes and
 * control bytes, and replaces each byte that starts no valid sequence with U+FFFD. Result codes go
 * out as unsigned 32-bit numbers, either bare or inside an {"error": N} object.
 */
#include "MsphostJson.h"

#include <cstdint>
#include <cstdio>

namespace msphost {

// Lead bytes 0xC2–0xDF start 2 bytes, 0xE0–0xEF start 3 and 0xF0–0xF4 start 4; others give 0. The
// second-byte checks refuse overlong forms (E0 below A0, F0 below 90), surrogates (ED above 9F)
// and code points above U+10FFFF (F4 above 8F). For example, "\xE2\x82" at the end of the text
// gives 0 because len exceeds n - i.
size_t Utf8Length(const std::string& text, size_t i) {
    const size_t n = text.size();
    if (i >= n) return 0;
    const unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) return 1;
    const size_t len = c >= 0xC2 && c <= 0xDF ? 2 : c >= 0xE0 && c <= 0xEF ? 3 : c >= 0xF0 && c <= 0xF4 ? 4 : 0;
    if (len == 0 || len > n - i) return 0;
    const unsigned char c1 = static_cast<unsigned char>(text[i + 1]);
    bool valid = (c1 & 0xC0) == 0x80 && !(c == 0xE0 && c1 < 0xA0) && !(c == 0xED && c1 > 0x9F) &&
                 !(c == 0xF0 && c1 < 0x90) && !(c == 0xF4 && c1 > 0x8F);
    for (size_t k = 2; valid && k < len; ++k) valid = (static_cast<unsigned char>(text[i + k]) & 0xC0) == 0x80;
    return valid ? len : 0;
}

// JSON text of a string: escapes what JSON requires; bytes that are not UTF-8
// become U+FFFD, so that every line stays a valid document.
std::string JsonString(const std::string& text) {
    std::string out = "\"";
    const size_t n = text.size();
    for (size_t i = 0; i < n;) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '"' || c == '\\') {
            out += '\\';
            out += static_cast<char>(c);
            ++i;
        } else if (c < 0x20) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
            out += escaped;
            ++i;
        } else if (const size_t len = Utf8Length(text, i); len != 0) {
            out.append(text, i, len);
            i += len;
        } else {
            // Only the one bad byte is replaced, so the scan resumes at the next byte.
            out += "\xEF\xBF\xBD";
            ++i;
        }
    }
    return out + "\"";
}

std::string ResultNumber(ACFRESULT result) { return std::to_string(static_cast<uint32_t>(result)); }

std::string JsonError(ACFRESULT result) {
    return "{\"error\": " + std::to_string(static_cast<unsigned long>(static_cast<acfUInt32>(result))) + "}";
}

}  // namespace msphost
