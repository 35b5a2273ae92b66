/*
 * Turns values into the stored format's little-endian bytes and assembles the streams the writer
 * places in the compound file. The fixed-width writers, AUIDs, MobIDs, timestamps and UTF-16
 * strings each append to a Bytes buffer to form property values. StoredName and ElementName give
 * storage names. PropertiesStream, VectorIndex, SetIndex, WeakRef and ReferencedProperties build
 * stream contents from those values. Size violations throw std::length_error.
 */
#include "StoredFormat.h"

#include <cstdio>
#include <stdexcept>

namespace aaflayer {

void PutU8(Bytes& b, std::uint32_t v) { b.push_back(static_cast<std::uint8_t>(v)); }
void PutU16(Bytes& b, std::uint32_t v) {
    // Each wider writer emits its low half first, so every integer is little-endian. Example:
    // PutU32(0x12345678) appends 78 56 34 12.
    PutU8(b, v);
    PutU8(b, v >> 8);
}
void PutU32(Bytes& b, std::uint32_t v) {
    PutU16(b, v);
    PutU16(b, v >> 16);
}
void PutU64(Bytes& b, std::uint64_t v) {
    PutU32(b, static_cast<std::uint32_t>(v));
    PutU32(b, static_cast<std::uint32_t>(v >> 32));
}

void PutAUID(Bytes& b, const aafUID_t& v) {
    // Data1 to Data3 are little-endian, followed by the eight Data4 bytes in order, 16 bytes in
    // all.
    PutU32(b, v.Data1);
    PutU16(b, v.Data2);
    PutU16(b, v.Data3);
    for (const aafUInt8 x : v.Data4) PutU8(b, x);
}

void PutMobID(Bytes& b, const aafMobID_t& v) {
    // 12 label bytes, 4 single bytes and a 16-byte AUID make 32 bytes, matching KeyOf's 32-byte
    // keys.
    for (const aafUInt8 x : v.SMPTELabel) PutU8(b, x);
    PutU8(b, v.length);
    PutU8(b, v.instanceHigh);
    PutU8(b, v.instanceMid);
    PutU8(b, v.instanceLow);
    PutAUID(b, v.material);
}

void PutTimeStamp(Bytes& b, const aafTimeStamp_t& v) {
    PutU16(b, static_cast<std::uint16_t>(v.date.year));
    PutU8(b, v.date.month);
    PutU8(b, v.date.day);
    PutU8(b, v.time.hour);
    PutU8(b, v.time.minute);
    PutU8(b, v.time.second);
    PutU8(b, v.time.fraction);
}

std::u16string ToUtf16(const std::wstring& s) {
    std::u16string out;
    out.reserve(s.size());
    for (const wchar_t w : s) {
        // With a 2-byte wchar_t, units pass through unchanged. Code points above 0x10FFFF become
        // U+FFFD. Example: U+1F600 becomes D83D DE00.
        unsigned long cp = static_cast<unsigned long>(w) & (sizeof(wchar_t) == 2 ? 0xFFFFul : 0xFFFFFFFFul);
        if (cp > 0x10FFFF) cp = 0xFFFD;
        if (cp >= 0x10000) {
            cp -= 0x10000;
            out.push_back(static_cast<char16_t>(0xD800 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 + (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
    return out;
}

void PutString(Bytes& b, const std::wstring& s) {
    for (const char16_t u : ToUtf16(s)) PutU16(b, u);
    // The terminating zero unit means that even "" takes 2 bytes.
    PutU16(b, 0);
}

std::u16string StoredName(const std::string& name, std::uint16_t pid, size_t limit) {
    char hex[8];
    std::snprintf(hex, sizeof hex, "%x", static_cast<unsigned>(pid));
    const std::string suffix = std::string("-") + hex;
    std::string head = name;
    // Example: with room 10, "ABCDEFGHIJKLMN" keeps 5 leading characters, a '-' and 4 trailing
    // ones, giving "ABCDE-KLMN" before the suffix.
    const size_t room = limit - suffix.size();
    if (head.size() > room) {
        const size_t front = room / 2;
        head = head.substr(0, front) + "-" + head.substr(head.size() - (room - front - 1));
    }
    const std::string full = head + suffix;
    return std::u16string(full.begin(), full.end());
}

std::u16string ElementName(const std::u16string& collection, std::uint32_t k) {
    char hex[16];
    // The element index is in hex inside braces; for example, 26 gives "{1a}".
    std::snprintf(hex, sizeof hex, "{%x}", static_cast<unsigned>(k));
    const std::string tail(hex);
    return collection + std::u16string(tail.begin(), tail.end());
}

Bytes PropertiesStream(const std::vector<StoredProperty>& props) {
    if (props.size() > 0xFFFF) throw std::length_error("too many properties");
    Bytes b;
    // Layout: two header bytes and the count, then a 6-byte entry (pid, form, size) per property,
    // then the values concatenated in the same order.
    PutU8(b, 0x4C);  // 'L': little-endian
    PutU8(b, 0x20);
    PutU16(b, static_cast<std::uint32_t>(props.size()));
    for (const StoredProperty& p : props) {
        if (p.value.empty() || p.value.size() > 0xFFFF) throw std::length_error("property value size");
        PutU16(b, p.pid);
        PutU16(b, p.form);
        PutU16(b, static_cast<std::uint32_t>(p.value.size()));
    }
    for (const StoredProperty& p : props) b.insert(b.end(), p.value.begin(), p.value.end());
    return b;
}

Bytes VectorIndex(std::uint32_t n) {
    Bytes b;
    PutU32(b, n);
    // Element k's storage is named with key k, so the keys run from 0 to n-1.
    PutU32(b, n);  // first free key
    PutU32(b, 0xFFFFFFFFu);
    for (std::uint32_t k = 0; k < n; ++k) PutU32(b, k);
    return b;
}

Bytes SetIndex(std::uint16_t keyPid, const std::vector<Bytes>& keys, std::uint8_t keySize) {
    const auto n = static_cast<std::uint32_t>(keys.size());
    Bytes b;
    PutU32(b, n);
    PutU32(b, n);
    PutU32(b, 0xFFFFFFFFu);
    // A set's index adds the identifier's pid and size, then each element's key, a reference count
    // and its identifier bytes.
    PutU16(b, keyPid);
    PutU8(b, keySize);
    for (std::uint32_t k = 0; k < n; ++k) {
        if (keys[k].size() != keySize) throw std::length_error("set key size");
        PutU32(b, k);
        PutU32(b, 1);  // reference count
        b.insert(b.end(), keys[k].begin(), keys[k].end());
    }
    return b;
}

Bytes WeakRef(std::uint16_t tag, std::uint16_t keyPid, const Bytes& key) {
    Bytes b;
    PutU16(b, tag);
    PutU16(b, keyPid);
    // The length byte lets a reader take the key without knowing its type.
    PutU8(b, static_cast<std::uint32_t>(key.size()));
    b.insert(b.end(), key.begin(), key.end());
    return b;
}

Bytes ReferencedProperties(const std::vector<std::vector<std::uint16_t>>& paths) {
    std::uint32_t total = 0;
    // Each path counts its pids plus a terminating zero. Example: the writer's three paths of 3, 2
    // and 2 pids give 10.
    for (const auto& p : paths) total += static_cast<std::uint32_t>(p.size() + 1);
    Bytes b;
    PutU8(b, 0x4C);
    PutU16(b, static_cast<std::uint32_t>(paths.size()));
    PutU32(b, total);
    for (const auto& p : paths) {
        for (const std::uint16_t pid : p) PutU16(b, pid);
        PutU16(b, 0);
    }
    return b;
}

}  // namespace aaflayer
