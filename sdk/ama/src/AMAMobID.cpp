// UMID text to aafMobID_t.
#include <cstring>

#include "AAFTypes.h"
#include "AMAUtil.h"
#include "AMAUtilInternal.h"

namespace {

int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// Only the text is lowered, so the prefix must be given in lower case; a shorter text stops at its
// terminator, which never matches a prefix character.
bool StartsWithNoCase(const char* text, const char* prefix) {
    for (; *prefix; ++text, ++prefix) {
        char a = *text;
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (a != *prefix) return false;
    }
    return true;
}

// 64 hex digits, either plain or in eight groups of eight joined by single dots.
bool ParseUMIDBytes(const char* p, unsigned char bytes[32]) {
    // The dotted form is 71 characters, with the dots at indices 8, 17, ..., 62, where i % 9 == 8.
    // Every other character is a digit, two per byte with the high nibble first, so "1f" yields
    // 0x1F.
    const size_t length = std::strlen(p);
    const bool dotted = length == 64 + 7;
    if (length != 64 && !dotted) return false;
    size_t digit = 0;
    for (size_t i = 0; i < length; ++i) {
        if (dotted && i % 9 == 8) {
            if (p[i] != '.') return false;
            continue;
        }
        int v = HexValue(p[i]);
        if (v < 0) return false;
        if (digit % 2 == 0)
            bytes[digit / 2] = static_cast<unsigned char>(v << 4);
        else
            bytes[digit / 2] = static_cast<unsigned char>(bytes[digit / 2] | v);
        ++digit;
    }
    return digit == 64;
}

aafUInt32 BE32(const unsigned char* b) {
    return (aafUInt32(b[0]) << 24) | (aafUInt32(b[1]) << 16) | (aafUInt32(b[2]) << 8) | aafUInt32(b[3]);
}
aafUInt16 BE16(const unsigned char* b) { return static_cast<aafUInt16>((b[0] << 8) | b[1]); }

}  // namespace

namespace AMA {

ACFRESULT GetMobIDFromString(const char* utf8, aafMobID_t* pMobID) {
    if (!utf8 || !pMobID) return ACF_E_POINTER;
    ACFRESULT fault;
    if (Internal::FaultHit(Faults::kGetMobID, &fault)) return fault;

    static const char kPrefix[] = "urn:smpte:umid:";
    // sizeof kPrefix counts the terminator, so the digits start 15 characters in.
    const char* digits = StartsWithNoCase(utf8, kPrefix) ? utf8 + sizeof kPrefix - 1 : utf8;
    unsigned char b[32];
    if (!ParseUMIDBytes(digits, b)) return ACF_E_INVALIDARG;

    aafMobID_t id;
    // Bytes 0-11 are the label, 12 the length, 13-15 the instance number and 16-31 the material
    // number.
    std::memcpy(id.SMPTELabel, b, 12);
    id.length = b[12];
    id.instanceHigh = b[13];
    id.instanceMid = b[14];
    id.instanceLow = b[15];
    // Material numbers made from a SMPTE label (as the AAF SDK makes them) carry
    // the label first and the UUID-like fields after it.
    static const unsigned char kLabelMaterial[6] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F};
    // When byte 11 is zero and the material begins with the six bytes of kLabelMaterial, bytes
    // 16-23 become Data4 and bytes 24-31 become Data1 to Data3. Otherwise bytes 16-31 fill Data1,
    // Data2, Data3 and Data4 in that order, read big-endian.
    if (b[11] == 0x00 && std::memcmp(b + 16, kLabelMaterial, sizeof kLabelMaterial) == 0) {
        std::memcpy(id.material.Data4, b + 16, 8);
        id.material.Data1 = BE32(b + 24);
        id.material.Data2 = BE16(b + 28);
        id.material.Data3 = BE16(b + 30);
    } else {
        id.material.Data1 = BE32(b + 16);
        id.material.Data2 = BE16(b + 20);
        id.material.Data3 = BE16(b + 22);
        std::memcpy(id.material.Data4, b + 24, 8);
    }
    *pMobID = id;
    return ACF_OK;
}

}  // namespace AMA
