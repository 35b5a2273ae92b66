// SHA-1 (FIPS 180-4) over bytes given in pieces. Used for identities derived from
// a file's contents, not for security.
#pragma once
#include <array>
#include <cstddef>
#include <cstdint>

class CKpSha1 {
public:
    using Digest = std::array<uint8_t, 20>;

    CKpSha1();
    void Update(const void* pData, size_t nSize);
    // The digest of everything given so far; the object then starts afresh.
    Digest Final();

private:
    void Block(const uint8_t* pBlock);

    std::array<uint32_t, 5> m_state;
    std::array<uint8_t, 64> m_buffer;
    size_t m_nBuffered;
    uint64_t m_nTotalBytes;
};
