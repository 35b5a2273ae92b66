// The one bounded reader for file bytes. Every field of an atom or chunk is read
// through it by offset; a read that would leave the bytes it holds throws instead
// of touching memory it does not own. Big-endian for MP4, little-endian for RIFF.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstring>

#include "KpException.h"

// Checked 64-bit arithmetic: false when the result does not fit.
inline bool KpAddU64(uint64_t a, uint64_t b, uint64_t& out) {
    if (a > UINT64_MAX - b) return false;
    out = a + b;
    return true;
}

inline bool KpMulU64(uint64_t a, uint64_t b, uint64_t& out) {
    if (a != 0 && b > UINT64_MAX / a) return false;
    out = a * b;
    return true;
}

class CKpByteReader {
public:
    // Condition text of a read outside the bytes.
    static constexpr const char* kOutOfBounds = "offset + width <= size";

    CKpByteReader() = default;
    CKpByteReader(const uint8_t* data, size_t size) : m_pData(size ? data : nullptr), m_Size(size) {}

    size_t Size() const { return m_Size; }
    bool IsEmpty() const { return m_Size == 0; }
    const uint8_t* Data() const { return m_pData; }

    // True when count bytes exist from offset (no overflow on hostile values).
    bool Has(uint64_t offset, uint64_t count) const {
        return offset <= m_Size && count <= m_Size - offset;
    }
    // Bytes that exist from offset, 0 past the end.
    uint64_t Remaining(uint64_t offset) const { return offset < m_Size ? m_Size - offset : 0; }

    uint8_t U8(uint64_t off) const { return *At(off, 1); }

    uint16_t U16BE(uint64_t off) const {
        const uint8_t* p = At(off, 2);
        return static_cast<uint16_t>((p[0] << 8) | p[1]);
    }
    uint32_t U32BE(uint64_t off) const {
        const uint8_t* p = At(off, 4);
        return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
    }
    uint64_t U64BE(uint64_t off) const {
        At(off, 8);
        return (uint64_t(U32BE(off)) << 32) | U32BE(off + 4);
    }
    uint16_t U16LE(uint64_t off) const {
        const uint8_t* p = At(off, 2);
        return static_cast<uint16_t>(p[0] | (p[1] << 8));
    }
    uint32_t U32LE(uint64_t off) const {
        const uint8_t* p = At(off, 4);
        return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
    }
    uint64_t U64LE(uint64_t off) const {
        At(off, 8);
        return uint64_t(U32LE(off)) | (uint64_t(U32LE(off + 4)) << 32);
    }

    // Copies count bytes as they stand.
    void CopyTo(uint64_t off, void* dst, size_t count) const {
        if (count == 0) {
            At(off, 0);
            return;
        }
        std::memcpy(dst, At(off, count), count);
    }

    // The count bytes from offset; all of them must exist.
    CKpByteReader Sub(uint64_t off, uint64_t count) const {
        const uint8_t* p = At(off, count);
        return CKpByteReader(p, static_cast<size_t>(count));
    }
    // At most count bytes from offset: those that exist.
    CKpByteReader SubClamped(uint64_t off, uint64_t count) const {
        uint64_t left = Remaining(off);
        if (count > left) count = left;
        if (count == 0) return CKpByteReader();
        return CKpByteReader(m_pData + off, static_cast<size_t>(count));
    }

private:
    const uint8_t* At(uint64_t off, uint64_t count) const {
        if (!Has(off, count)) KpThrowCheck(kOutOfBounds);
        return m_pData + off;
    }

    const uint8_t* m_pData = nullptr;
    size_t m_Size = 0;
};
