#include "MPEG2Headers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>

#include "Mpeg2Fixtures.h"

using namespace mpeg2fix;

namespace {

static const uint8_t kSentinel = 0;

// Offset of a found header within the data, -1 for null, -3 for an output the scan
// never wrote.
template <typename T>
int64_t Offset(const Bytes& data, const T* p) {
    if (p == nullptr) return -1;
    if (KpHeaderBytes(p) == &kSentinel) return -3;
    return KpHeaderBytes(p) - data.data();
}

enum Want : unsigned { kSeq = 1, kExt = 2, kDisp = 4, kGop = 8, kPic = 16, kPce = 32 };

struct ScanResult {
    int32_t nResult;
    int64_t off[6];  // seq, ext, disp, gop, pic, pce; -2 = not requested
};

// Runs the scan with the requested outputs preset to a non-null sentinel, so that
// an output the scan forgets to write shows up.
ScanResult Scan(const Bytes& data, unsigned want, uint64_t nAvailable = UINT64_MAX) {
    auto* s = reinterpret_cast<const void*>(&kSentinel);
    const defines::Video_sequence_header* seq = static_cast<const defines::Video_sequence_header*>(s);
    const defines::Video_sequence_extension* ext = static_cast<const defines::Video_sequence_extension*>(s);
    const defines::Sequence_display_extension_header* disp = static_cast<const defines::Sequence_display_extension_header*>(s);
    const defines::Group_of_pictures_header* gop = static_cast<const defines::Group_of_pictures_header*>(s);
    const defines::Picture_header_I* pic = static_cast<const defines::Picture_header_I*>(s);
    const defines::Picture_coding_extension* pce = static_cast<const defines::Picture_coding_extension*>(s);
    // A copy of exactly the bytes given, so that ASan sees any read past them.
    std::vector<uint8_t> exact(data.begin(), data.begin() + std::min<uint64_t>(nAvailable, data.size()));
    ScanResult r{};
    r.nResult = FindVideoHeaders(exact.data(), exact.size(), (want & kSeq) ? &seq : nullptr, (want & kExt) ? &ext : nullptr,
                                 (want & kDisp) ? &disp : nullptr, (want & kGop) ? &gop : nullptr,
                                 (want & kPic) ? &pic : nullptr, (want & kPce) ? &pce : nullptr);
    r.off[0] = (want & kSeq) ? Offset(exact, seq) : -2;
    r.off[1] = (want & kExt) ? Offset(exact, ext) : -2;
    r.off[2] = (want & kDisp) ? Offset(exact, disp) : -2;
    r.off[3] = (want & kGop) ? Offset(exact, gop) : -2;
    r.off[4] = (want & kPic) ? Offset(exact, pic) : -2;
    r.off[5] = (want & kPce) ? Offset(exact, pce) : -2;
    return r;
}

const Bytes kStream = Cat({SequenceHeader(), SequenceExtension(), GopHeader(true, false), PictureHeader(1),
                           PictureCodingExtension(false), Slice()});
// Offsets in kStream: sequence header 0, extension 12, GOP 22, picture 30, coding extension 38, slice 47.

TEST(NextStartCode, FindsFirstCompleteStartCode) {
    struct Case {
        const char* name;
        Bytes data;
        int64_t nExpected;  // -1: none
        uint64_t nSkipped;
    } cases[] = {
        {"empty", {}, -1, 0},
        {"three bytes", {0x00, 0x00, 0x01}, -1, 0},
        {"exactly one start code", {0x00, 0x00, 0x01, 0xB8}, 0, 0},
        {"prefix in the last three bytes", {0x12, 0x00, 0x00, 0x01}, -1, 1},
        {"zero run before prefix", {0x00, 0x00, 0x00, 0x01, 0xB3}, 1, 1},
        {"large bytes before prefix", {0xFF, 0x02, 0x00, 0x00, 0x00, 0x01, 0x00}, 3, 3},
        {"no prefix", {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}, -1, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes exact = c.data;
        uint64_t nSkipped = 12345;
        const uint8_t* p = NextStartCode(exact.data(), exact.size(), &nSkipped);
        EXPECT_EQ(p ? p - exact.data() : -1, c.nExpected);
        EXPECT_EQ(nSkipped, c.nSkipped);
        EXPECT_EQ(NextStartCode(exact.data(), exact.size()), p);  // the count is optional
    }
}

// The search steps over bytes in strides; it must agree with the plain byte-by-byte
// search on data dense in 0x00 and 0x01.
TEST(NextStartCode, AgreesWithPlainSearchOnRandomData) {
    std::mt19937 rng(7);
    for (int n = 0; n < 2000; ++n) {
        Bytes data(rng() % 40);
        for (auto& b : data) b = static_cast<uint8_t>(rng() % 3);
        int64_t nPlain = -1;
        for (size_t k = 0; k + 4 <= data.size(); ++k)
            if (data[k] == 0 && data[k + 1] == 0 && data[k + 2] == 1) {
                nPlain = static_cast<int64_t>(k);
                break;
            }
        uint64_t nSkipped = 0;
        const uint8_t* p = NextStartCode(data.data(), data.size(), &nSkipped);
        ASSERT_EQ(p ? p - data.data() : -1, nPlain);
        ASSERT_EQ(nSkipped, p ? uint64_t(nPlain) : (data.size() >= 4 ? data.size() - 3 : 0));
    }
}

TEST(FindVideoHeaders, StoresWhereEachAskedHeaderStartsOrWhyNot) {
    const int32_t kNotFound = static_cast<int32_t>(0x8000FFFF);
    Bytes userDataWithGop = Cat({SequenceHeader(), UserData(GopHeader(true, false)), Slice()});
    struct Case {
        const char* name;
        Bytes data;
        unsigned want;
        int32_t nResult;
        int64_t off[6];
    } cases[] = {
        {"no bytes", {}, kSeq | kGop | kPce, kNotFound, {-1, -2, -2, -1, -2, -1}},
        {"three bytes", {0x00, 0x00, 0x01}, kGop, kNotFound, {-2, -2, -2, -1, -2, -2}},
        {"only a GOP header", GopHeader(false, false), kGop, 0, {-2, -2, -2, 0, -2, -2}},
        {"stops at the GOP header without reading the picture", Cat({SequenceHeader(), SequenceExtension(), GopHeader(true, false), Bytes{0x00, 0x00, 0x01, 0x00, 0x01}}),
         kSeq | kExt | kGop, 0, {0, 12, -2, 22, -2, -2}},
        {"coding extension passes the picture header", kStream, kSeq | kGop | kPic | kPce, 0, {0, -2, -2, 22, 30, 38}},
        {"missing display extension ends at the GOP", kStream, kDisp, 0, {-2, -2, -1, -2, -2, -2}},
        {"sequence header alone", kStream, kSeq, 0, {0, -2, -2, -2, -2, -2}},
        {"first slice before the request clears everything", Cat({SequenceHeader(), GopHeader(true, false), Slice(), PictureHeader(1)}),
         kSeq | kGop | kPic, kNotFound, {-1, -2, -2, -1, -1, -2}},
        {"GOP header 5 bytes before the end", Cat({SequenceHeader(), Bytes{0x00, 0x00, 0x01, 0xB8, 0x00}}),
         kSeq | kGop, 1, {0, -2, -2, -1, -2, -2}},
        {"both matrices are stepped over", Cat({SequenceHeader(true, true), GopHeader(false, false)}), kSeq | kGop, 0, {0, -2, -2, 140, -2, -2}},
        {"intra matrix only", Cat({SequenceHeader(true, false), GopHeader(false, false)}), kGop, 0, {-2, -2, -2, 76, -2, -2}},
        {"non-intra matrix only", Cat({SequenceHeader(false, true), GopHeader(false, false)}), kGop, 0, {-2, -2, -2, 76, -2, -2}},
        {"prefix in the last three bytes", Bytes{0x12, 0x34, 0x00, 0x00, 0x01}, kGop, kNotFound, {-2, -2, -2, -1, -2, -2}},
        {"user data payload is searched", userDataWithGop, kSeq | kGop, 0, {0, -2, -2, 16, -2, -2}},
        {"a later sequence header replaces the first and lowers the depth",
         Cat({SequenceHeader(), GopHeader(false, false), SequenceHeader(), SequenceExtension(), PictureHeader(1)}), kSeq | kPic, 0,
         {20, -2, -2, -2, 42, -2}},
        {"unknown extension id steps over 4 bytes", Cat({Bytes{0x00, 0x00, 0x01, 0xB5, 0x30}, GopHeader(false, false)}), kGop, 0,
         {-2, -2, -2, 5, -2, -2}},
        {"extension id beyond the data", Bytes{0x00, 0x00, 0x01, 0xB5}, kGop, kNotFound, {-2, -2, -2, -1, -2, -2}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const ScanResult r = Scan(c.data, c.want);
        EXPECT_EQ(r.nResult, c.nResult);
        for (int k = 0; k < 6; ++k) EXPECT_EQ(r.off[k], c.off[k]) << "slot " << k;
    }
}

// Every header's length: with exactly its bytes the scan stores it (result 0), one
// byte fewer and it is incomplete (result 1, not stored); and a GOP header right
// after it is found where it starts.
TEST(FindVideoHeaders, StoresAHeaderOnlyWhenAllItsBytesAreThere) {
    struct Case {
        const char* name;
        Bytes header;
        unsigned want;
        size_t nLength;
    } cases[] = {
        {"sequence header", SequenceHeader(), kSeq, 12},
        {"sequence header, intra matrix", SequenceHeader(true, false), kSeq, 76},
        {"sequence header, non-intra matrix", SequenceHeader(false, true), kSeq, 76},
        {"sequence header, both matrices", SequenceHeader(true, true), kSeq, 140},
        {"sequence extension", SequenceExtension(), kExt, 10},
        {"display extension", DisplayExtension(false), kDisp, 9},
        {"display extension, colour description", DisplayExtension(true), kDisp, 12},
        {"GOP header", GopHeader(true, true), kGop, 8},
        {"I picture", PictureHeader(1), kPic, 8},
        {"P picture", PictureHeader(2), kPic, 9},
        {"B picture", PictureHeader(3), kPic, 9},
        {"reserved coding type 0", PictureHeader(0), kPic, 8},
        {"I picture, one extra byte", PictureHeader(1, {0xA5}), kPic, 9},
        {"I picture, three extra bytes", PictureHeader(1, {0xFF, 0x00, 0xFF}), kPic, 12},
        {"P picture, two extra bytes", PictureHeader(2, {0xFF, 0xFF}), kPic, 11},
        {"B picture, one extra byte", PictureHeader(3, {0x80}), kPic, 10},
        {"coding extension", PictureCodingExtension(false), kPce, 9},
        {"coding extension, composite display", PictureCodingExtension(true), kPce, 11},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(c.header.size(), c.nLength);
        const int slot = __builtin_ctz(c.want);
        ScanResult r = Scan(c.header, c.want);
        EXPECT_EQ(r.nResult, 0);
        EXPECT_EQ(r.off[slot], 0);
        r = Scan(c.header, c.want, c.nLength - 1);
        EXPECT_EQ(r.nResult, 1);
        EXPECT_EQ(r.off[slot], -1);
        // Followed by a GOP header and a coding extension: the GOP is found right at
        // the header's end (a coding extension itself ends every scan).
        if (c.want == kPce) continue;
        const Bytes stream = Cat({c.header, GopHeader(false, false), PictureCodingExtension(false)});
        r = Scan(stream, kGop | kPce);
        EXPECT_EQ(r.nResult, 0);
        EXPECT_EQ(r.off[3], int64_t(c.nLength));
    }
}

// A reserved picture_coding_type: its fixed length is 8 and the bit where an
// I-picture keeps its extra-information flag is not looked at.
TEST(FindVideoHeaders, ReservedCodingTypeIgnoresExtraFlag) {
    for (uint32_t nType : {0u, 4u, 5u, 6u, 7u}) {
        SCOPED_TRACE(nType);
        Bytes pic = PictureHeader(nType);
        pic[7] |= 0x04;  // would be extra_bit_picture of an I-picture
        const ScanResult r = Scan(Cat({pic, PictureCodingExtension(false)}), kPic | kPce);
        EXPECT_EQ(r.nResult, 0);
        EXPECT_EQ(r.off[4], 0);
        EXPECT_EQ(r.off[5], 8);
    }
}

TEST(PictureHeaderExtendedSize, WalksNineBitFlags) {
    // I-picture, one information byte, terminating flag at bit 0x02 of byte 8.
    const Bytes one = PictureHeader(1, {0x5A});
    EXPECT_EQ(one[8] & 0x02, 0);
    EXPECT_EQ(PictureHeaderExtendedSize(one.data(), 8, one.size()), 1u);

    struct Case {
        Bytes header;
        uint64_t nFixed;
    } cases[] = {
        {PictureHeader(1, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 8},
        {PictureHeader(2, {0x01}), 9},
        {PictureHeader(2, {0xFF, 0x00, 0x7F, 0x80}), 9},
        {PictureHeader(3, {0x00}), 9},
        {PictureHeader(3, {0x12, 0x34, 0x56, 0x78, 0x9A}), 9},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(PictureHeaderExtendedSize(c.header.data(), c.nFixed, c.header.size()), c.header.size() - c.nFixed);
        // Cut before the terminating flag: the answer overshoots the data, never reads past it.
        for (size_t n = c.nFixed; n < c.header.size(); ++n) {
            Bytes cut(c.header.begin(), c.header.begin() + n);
            EXPECT_GT(c.nFixed + PictureHeaderExtendedSize(cut.data(), c.nFixed, cut.size()), n);
        }
    }
}

// Every prefix of a real header sequence scans without reading past it and
// reports either success on complete headers or an incomplete/missing one.
TEST(FindVideoHeaders, EveryTruncationIsSafe) {
    const Bytes stream = Cat({SequenceHeader(true, true), SequenceExtension(), DisplayExtension(true), GopHeader(true, false),
                              PictureHeader(3, {0xFF, 0x01}), PictureCodingExtension(true), Slice()});
    const size_t nPce = stream.size() - Slice().size() - 11;
    for (size_t n = 0; n <= stream.size(); ++n) {
        const ScanResult r = Scan(stream, kSeq | kExt | kDisp | kGop | kPic | kPce, n);
        if (n >= nPce + 11) {
            EXPECT_EQ(r.nResult, 0) << n;
            EXPECT_EQ(r.off[5], int64_t(nPce)) << n;
        } else {
            EXPECT_NE(r.nResult, 0) << n;
            EXPECT_EQ(r.off[5], -1) << n;
        }
    }
}

}  // namespace
