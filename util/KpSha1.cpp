/*
 * Computes SHA-1 in pieces. Update copies input into a 64-byte buffer, counts the total bytes, and
 * passes each full buffer to Block, which mixes it into the five-word state. Final appends the
 * standard padding through Update, which forces the last Block call. It then writes the state out
 * big-endian as 20 bytes and resets the object to its initial state.
 */
#include "KpSha1.h"

#include <cstring>

namespace {

// Every call here passes n as 1, 5 or 30, so the shift by 32 - n stays below 32 and is defined.
uint32_t Rotl(uint32_t v, int n) { return (v << n) | (v >> (32 - n)); }

}  // namespace

CKpSha1::CKpSha1() : m_state{0x67452301u, 0xEFCDAB89u, 0x98BADCFEu, 0x10325476u, 0xC3D2E1F0u}, m_buffer{}, m_nBuffered(0), m_nTotalBytes(0) {}

// Reads the 64 bytes as 16 big-endian words and expands them to 80. It runs four stages of 20
// rounds, each with its own mixing function and constant, then adds the working variables into the
// state.
void CKpSha1::Block(const uint8_t* p) {
    uint32_t w[80];
    for (int t = 0; t < 16; ++t)
        w[t] = (uint32_t(p[4 * t]) << 24) | (uint32_t(p[4 * t + 1]) << 16) | (uint32_t(p[4 * t + 2]) << 8) | p[4 * t + 3];
    for (int t = 16; t < 80; ++t) w[t] = Rotl(w[t - 3] ^ w[t - 8] ^ w[t - 14] ^ w[t - 16], 1);
    uint32_t a = m_state[0], b = m_state[1], c = m_state[2], d = m_state[3], e = m_state[4];
    for (int t = 0; t < 80; ++t) {
        uint32_t f, k;
        if (t < 20) {
            f = (b & c) | (~b & d);
            k = 0x5A827999u;
        } else if (t < 40) {
            f = b ^ c ^ d;
            k = 0x6ED9EBA1u;
        } else if (t < 60) {
            f = (b & c) | (b & d) | (c & d);
            k = 0x8F1BBCDCu;
        } else {
            f = b ^ c ^ d;
            k = 0xCA62C1D6u;
        }
        const uint32_t temp = Rotl(a, 5) + f + e + k + w[t];
        e = d;
        d = c;
        c = Rotl(b, 30);
        b = a;
        a = temp;
    }
    m_state[0] += a;
    m_state[1] += b;
    m_state[2] += c;
    m_state[3] += d;
    m_state[4] += e;
}

void CKpSha1::Update(const void* pData, size_t nSize) {
    const uint8_t* p = static_cast<const uint8_t*>(pData);
    // The total is counted before the loop because the loop consumes nSize.
    m_nTotalBytes += nSize;
    while (nSize > 0) {
        // Takes only what fits in the buffer. With 60 bytes buffered and 10 given, 4 are copied,
        // the block is compressed, and the next pass copies the other 6.
        const size_t n = nSize < m_buffer.size() - m_nBuffered ? nSize : m_buffer.size() - m_nBuffered;
        std::memcpy(m_buffer.data() + m_nBuffered, p, n);
        m_nBuffered += n;
        p += n;
        nSize -= n;
        if (m_nBuffered == m_buffer.size()) {
            Block(m_buffer.data());
            m_nBuffered = 0;
        }
    }
}

CKpSha1::Digest CKpSha1::Final() {
    // The bit length is taken before padding, because the Update calls below also add to
    // m_nTotalBytes; 3 bytes of input give 24.
    const uint64_t nBits = m_nTotalBytes * 8;
    const uint8_t one = 0x80;
    // After the 0x80 byte, zeros follow until 56 bytes are buffered. If the 0x80 lands past 56 (60
    // buffered becomes 61), the zeros fill to 64, compress a block, and start again from 0.
    Update(&one, 1);
    const uint8_t zero = 0;
    while (m_nBuffered != 56) Update(&zero, 1);
    uint8_t length[8];
    for (int i = 0; i < 8; ++i) length[i] = static_cast<uint8_t>(nBits >> (56 - 8 * i));
    // These 8 length bytes bring the buffer to exactly 64, so Update compresses the last block and
    // m_nBuffered returns to 0.
    Update(length, sizeof length);
    Digest digest;
    // Each state word goes out most significant byte first. The object is then reset, so the next
    // Update starts a new message.
    for (int i = 0; i < 5; ++i)
        for (int k = 0; k < 4; ++k) digest[4 * i + k] = static_cast<uint8_t>(m_state[i] >> (24 - 8 * k));
    *this = CKpSha1();
    return digest;
}
