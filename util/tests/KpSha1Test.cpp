// SHA-1 against the FIPS 180 examples, given whole and in pieces.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>

#include "KpSha1.h"

namespace {

std::string Hex(const CKpSha1::Digest& d) {
    std::string text;
    char two[3];
    // Writes each digest byte as two lowercase hex digits; the three-char buffer fits both digits
    // and snprintf's terminating null.
    for (uint8_t b : d) {
        std::snprintf(two, sizeof two, "%02x", b);
        text += two;
    }
    return text;
}

TEST(KpSha1, DigestsOfTheFipsExamplesMatch) {
    const struct {
        std::string message;
        const char* digest;
    } cases[] = {
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
        {"", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
    };
    for (const auto& c : cases) {
        // Only the first 60 characters go into the trace, so a failure on the million-'a' message
        // does not print it whole.
        SCOPED_TRACE(c.message.substr(0, 60));
        CKpSha1 whole;
        whole.Update(c.message.data(), c.message.size());
        EXPECT_EQ(c.digest, Hex(whole.Final()));
        // Pieces that straddle the 64-byte blocks and the length field.
        CKpSha1 pieces;
        size_t at = 0, step = 1;
        while (at < c.message.size()) {
            const size_t n = std::min(step, c.message.size() - at);
            pieces.Update(c.message.data() + at, n);
            at += n;
            // Piece sizes run 1, 4, 13, 40, 24, 73, 26 and on, always between 1 and 97; the min
            // above cuts the last piece to what is left.
            step = step * 3 % 97 + 1;
        }
        EXPECT_EQ(c.digest, Hex(pieces.Final()));
        // Final starts afresh.
        EXPECT_EQ("da39a3ee5e6b4b0d3255bfef95601890afd80709", Hex(pieces.Final()));
    }
}

}  // namespace
