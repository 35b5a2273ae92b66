// The bounded byte reader: both byte orders, and no read outside the bytes held,
// however large the offset.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "KpByteReader.h"

namespace {

// Nine distinct bytes, so every value read shows which bytes and which order were used: U32BE(1)
// takes 02 03 04 05.
const uint8_t kBytes[] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x06, 0x07, 0x08, 0x09};

// Returns true only for a CKpException whose condition text is kOutOfBounds. A call that does not
// throw gives false, and any other exception passes through.
bool Throws(void (*f)(const CKpByteReader&), const CKpByteReader& r) {
    try {
        f(r);
    } catch (const CKpException& e) {
        return std::string(e.GetCondition()) == CKpByteReader::kOutOfBounds;
    }
    return false;
}

}  // namespace

TEST(KpByteReader, ReadsBothByteOrders) {
    const CKpByteReader r(kBytes, sizeof(kBytes));
    EXPECT_EQ(r.U8(8), 0x09);
    EXPECT_EQ(r.U16BE(0), 0x0102);
    EXPECT_EQ(r.U16LE(0), 0x0201);
    EXPECT_EQ(r.U32BE(1), 0x02030405u);
    EXPECT_EQ(r.U32LE(1), 0x05040302u);
    EXPECT_EQ(r.U64BE(1), 0x0203040506070809ull);
    EXPECT_EQ(r.U64LE(0), 0x0807060504030201ull);
}

TEST(KpByteReader, ReadsOutsideTheBytesThrow) {
    const CKpByteReader r(kBytes, sizeof(kBytes));
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U8(9); }, r));
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U16BE(8); }, r));
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U32LE(6); }, r));
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U64BE(2); }, r));
    // The offset plus 4 would wrap past zero, yet the read is still refused.
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U32BE(UINT64_MAX - 1); }, r));  // no wrap
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.Sub(4, 6); }, r));
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.Sub(1, UINT64_MAX); }, r));
    // A default reader holds no bytes, so even offset 0 is out of bounds.
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U8(0); }, CKpByteReader()));
    EXPECT_FALSE(r.Has(UINT64_MAX, 2));
    // Zero bytes at the very end count as in range.
    EXPECT_TRUE(r.Has(9, 0));
}

TEST(KpByteReader, SubViewsAreBoundedByTheirOwnSize) {
    const CKpByteReader r(kBytes, sizeof(kBytes));
    const CKpByteReader sub = r.Sub(2, 4);
    EXPECT_EQ(sub.U32BE(0), 0x03040506u);
    EXPECT_TRUE(Throws([](const CKpByteReader& b) { b.U8(4); }, sub));  // bytes exist, but not in the view
    // SubClamped shortens instead of throwing: from offset 6, 100 bytes asked gives the 3 that
    // remain, and an offset past the end gives an empty view. Remaining(7) is likewise 9 - 7 = 2.
    EXPECT_EQ(r.SubClamped(6, 100).Size(), 3u);
    EXPECT_EQ(r.SubClamped(20, 4).Size(), 0u);
    EXPECT_EQ(r.Remaining(7), 2u);
    EXPECT_EQ(r.Remaining(70), 0u);
}

TEST(KpByteReader, CheckedArithmeticRefusesOverflow) {
    uint64_t out = 0;
    EXPECT_TRUE(KpAddU64(UINT64_MAX - 1, 1, out));
    EXPECT_EQ(out, UINT64_MAX);
    EXPECT_FALSE(KpAddU64(UINT64_MAX, 1, out));
    // 2^32 × (2^32 - 1) = 2^64 - 2^32 fits in 64 bits, while 2^32 × 2^32 = 2^64 does not.
    EXPECT_TRUE(KpMulU64(uint64_t(1) << 32, (uint64_t(1) << 32) - 1, out));
    EXPECT_FALSE(KpMulU64(uint64_t(1) << 32, uint64_t(1) << 32, out));
    EXPECT_TRUE(KpMulU64(0, UINT64_MAX, out));
    EXPECT_EQ(out, 0u);
}
