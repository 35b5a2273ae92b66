#include "FrameQueries.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>

#include "KpException.h"
#include "Mpeg2Fixtures.h"
#include "TestSupport.h"

using namespace mpeg2fix;

using mp4test::CheckText;

namespace {

// Picture types written one letter per sample: I, P, B, C (B of a closed GOP),
// U (unresolved B).
uint8_t TypeOf(char c) {
    switch (c) {
    case 'I': return FRAME_TYPE_I;
    case 'P': return FRAME_TYPE_P;
    case 'B': return FRAME_TYPE_B;
    case 'C': return FRAME_TYPE_B_CLOSED_GOP;
    case 'U': return FRAME_TYPE_B_UNRESOLVED;
    default: return 9;  // a type no frame may have
    }
}

char LetterOf(uint8_t t) { return "IPBCU"[std::min<uint8_t>(t, 4)]; }

constexpr uint64_t kPictureBytes = 10000;

// A track whose sample k lies at k * nSpacing (kPictureBytes unless given) and
// fills it, and a file holding its bytes.
struct Track {
    CKpFrameMapList map;
    Bytes file;
    uint64_t nSpacing;
    uint64_t nReads = 0;
    std::vector<uint64_t> readSizes;

    explicit Track(const std::string& types, uint64_t nPictureSpacing = kPictureBytes) : nSpacing(nPictureSpacing) {
        map.CreateFrameGroup(0, 0, types.size());
        for (size_t k = 0; k < types.size(); ++k) {
            FRAMEINFO f;
            f.nFrameNum = static_cast<uint32_t>(k);
            f.nPosition = k * nSpacing;
            f.nSize = static_cast<uint32_t>(nSpacing);
            f.nFrameType = TypeOf(types[k]);
            map.Push_Back(0, f);
        }
        file.assign(types.size() * nSpacing, 0xEE);
    }

    // Puts the given bytes at the start of sample k.
    void SetPicture(size_t k, const Bytes& bytes) { std::copy(bytes.begin(), bytes.end(), file.begin() + k * nSpacing); }

    CKpFrameQueries Queries(uint64_t nFrameCount = UINT64_MAX) {
        return CKpFrameQueries(map, nFrameCount == UINT64_MAX ? map.GetFrameGroups()[0]->nFrameCount : nFrameCount, {},
                               [this](uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount) -> uint64_t {
                                   ++nReads;
                                   readSizes.push_back(nCount);
                                   if (nPosition >= file.size()) return 0;
                                   const uint64_t n = std::min<uint64_t>(nCount, file.size() - nPosition);
                                   std::copy(file.begin() + nPosition, file.begin() + nPosition + n, pBuffer);
                                   return n;
                               });
    }

    std::string Types() const {
        std::string s;
        for (uint8_t t : map.GetFrameGroups()[0]->vFrameType) s += LetterOf(t);
        return s;
    }
};

KpSampleNumberList ListOf(const std::vector<uint32_t>& entries) {
    return {entries.size(), [entries](uint64_t k) { return entries.at(k); }};
}

// ---------------------------------------------------------------------------
// Typing from the sample tables

TEST(FrameTypeClassifier, TypesPicturesFromSyncAndDependencyTables) {
    // sdtp bytes: 0x24 independent, 0x14 dependent and depended on, 0x18 not depended on (bit 0x08).
    const Bytes kIBBPBB = {0x24, 0x18, 0x18, 0x14, 0x18, 0x18};
    struct Case {
        const char* name;
        std::vector<uint32_t> stss;
        std::vector<uint32_t> stps;
        bool bHasSdtp;
        Bytes sdtp;
        bool bMpeg2;
        std::string expected;
    } cases[] = {
        {"no sync tables: all intra", {}, {}, false, kIBBPBB, true, "IIIIII"},
        {"sync I, sdtp B after it unresolved, after P plain", {1}, {}, true, kIBBPBB, true, "IUUPBB"},
        {"partial sync I is followed by plain B", {1}, {4}, true, {0x24, 0x18, 0x18, 0x24, 0x18, 0x18}, true, "IUUIBB"},
        {"only partial sync entries", {}, {1, 4}, true, {0x24, 0x18, 0x14, 0x24, 0x18, 0x18}, true, "IBPIBB"},
        {"MPEG-2 without sdtp: everything between syncs unresolved", {1, 7}, {}, false, {}, true, "IUUUUUIUU"},
        {"other codec without sdtp: P", {1, 4}, {}, false, {}, false, "IPPIPP"},
        {"empty sdtp atom is not an absent one", {1}, {}, true, {}, true, "IPPP"},
        {"samples beyond a short sdtp are P", {1}, {}, true, {0x24, 0x18}, true, "IUPP"},
        {"first sample not a sync sample", {3}, {}, true, {0x14, 0x18, 0x24, 0x18, 0x18}, true, "PBIUU"},
        {"run of sync samples", {1, 2, 3}, {}, true, {0x24, 0x24, 0x24, 0x18}, true, "IIIU"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KpSampleNumberList stss, stps;
        if (!c.stss.empty()) stss = ListOf(c.stss);
        if (!c.stps.empty()) stps = ListOf(c.stps);
        CKpFrameTypeClassifier classifier(stss, stps, c.sdtp.empty() ? nullptr : c.sdtp.data(), c.sdtp.size(), c.bHasSdtp,
                                          c.bMpeg2);
        std::string types;
        for (size_t i = 0; i < c.expected.size(); ++i) types += LetterOf(classifier.Classify(i));
        EXPECT_EQ(types, c.expected);
    }
}

TEST(FrameTypeClassifier, TypesARangeFromItsSdtpBytes) {
    struct Step {
        uint8_t nByte;
        char expected;
    } steps[] = {
        {0x19, 'B'}, {0x25, 'I'}, {0x19, 'U'}, {0x1A, 'U'}, {0x15, 'P'}, {0x19, 'B'}, {0x26, 'I'}, {0x1A, 'U'},
        {0x16, 'P'}, {0x1A, 'B'},
        // Bytes a camera does not write, classed by depends-on / is-depended-on alone.
        {0x20, 'I'}, {0x08, 'U'}, {0x00, 'P'}, {0x0C, 'P'}, {0xD9, 'B'},
    };
    bool bAfterSyncI = false;
    std::string got, want;
    for (const Step& s : steps) {
        got += LetterOf(KpRangeFrameType(s.nByte, bAfterSyncI));
        want += s.expected;
    }
    EXPECT_EQ(got, want);
}

// ---------------------------------------------------------------------------
// Dependencies, properties and offsets of resolved maps

struct Expect {
    uint64_t nProperties;
    std::vector<uint64_t> deps;
    uint32_t nCount;  // reported count: the list's length
    int64_t nOffset;
};

void CheckTrack(const std::string& types, const std::vector<Expect>& expected) {
    SCOPED_TRACE(types);
    Track t(types);
    CKpFrameQueries q = t.Queries();
    for (size_t k = 0; k < expected.size(); ++k) {
        SCOPED_TRACE(k);
        const Expect& e = expected[k];
        uint32_t nCount = 99;
        EXPECT_EQ(q.GetSampleProperties(k, nCount), e.nProperties);
        EXPECT_EQ(nCount, e.nCount);
        for (uint32_t d = 0; d < e.deps.size(); ++d) EXPECT_EQ(q.GetSampleDependency(k, d), e.deps[d]);
        EXPECT_EQ(CheckText([&] { q.GetSampleDependency(k, static_cast<uint32_t>(e.deps.size())); }),
                  "nNumDependencies > nDependencyNum");
        EXPECT_EQ(q.GetTemporalOffset(k), e.nOffset);
    }
    EXPECT_EQ(t.nReads, 0u);  // nothing to resolve, nothing read
}

const uint64_t I = kKpPropertiesI, P = kKpPropertiesP, B = kKpPropertiesB, C = kKpPropertiesBClosedGop;

TEST(FrameQueries, OpenGopBPicturesDependOnTheAnchorsAroundThem) {
    // Two open GOPs: the leading B-pictures of the second list [P, I]; those of the
    // first have only the I, no anchor before it, and report one dependency.
    CheckTrack("IBBPBBIBBPBB", {{I, {}, 0, 1},
                                {B, {0}, 1, 1},
                                {B, {0}, 1, -2},
                                {P, {0}, 1, 1},
                                {B, {3}, 1, 1},
                                {B, {3}, 1, -2},
                                {I, {}, 0, 1},
                                {B, {3, 6}, 2, 1},
                                {B, {3, 6}, 2, -2},
                                {P, {6}, 1, 1},
                                {B, {9}, 1, 1},
                                {B, {9}, 1, -2}});
}

TEST(FrameQueries, ClosedGopBPicturesDependOnTheirIPictureOnly) {
    CheckTrack("ICCPBBICCP", {{I, {}, 0, 1},
                              {C, {0}, 1, 1},
                              {C, {0}, 1, -2},
                              {P, {0}, 1, 1},
                              {B, {3}, 1, 1},
                              {B, {3}, 1, -2},
                              {I, {}, 0, 1},
                              {C, {6}, 1, 1},
                              {C, {6}, 1, -2},
                              {P, {6}, 1, 0}});
}

TEST(FrameQueries, TracksWithoutBPicturesKeepStoredOrder) {
    CheckTrack("IIII", {{I, {}, 0, 0}, {I, {}, 0, 0}, {I, {}, 0, 0}, {I, {}, 0, 0}});
    CheckTrack("IPPIP", {{I, {}, 0, 0}, {P, {0}, 1, 0}, {P, {1}, 1, 0}, {I, {}, 0, 0}, {P, {3}, 1, 0}});
}

TEST(FrameQueries, PicturesWithoutAnchorsBeforeListOnlyWhatExists) {
    // B and P at the start of a track (a clip cut after its I-picture), and a closed
    // GOP B-picture with no I before it.
    CheckTrack("BBPCP", {{B, {}, 0, 1}, {B, {}, 0, -1}, {P, {}, 0, 1}, {C, {}, 0, -1}, {P, {2}, 1, 0}});
    // Below sample 3 a B-picture lists the anchor before its nearest one when there
    // is one (a stored I P B), and only the nearest one otherwise.
    CheckTrack("PBBB", {{P, {}, 0, 1}, {B, {0}, 1, 1}, {B, {0}, 1, 1}, {B, {0}, 1, -3}});
    CheckTrack("IPBPBB", {{I, {}, 0, 0}, {P, {0}, 1, 1}, {B, {0, 1}, 2, -1}, {P, {1}, 1, 1}, {B, {3}, 1, 1},
                          {B, {3}, 1, -2}});
}

TEST(FrameQueries, UnknownTypeFails) {
    Track t("IX");
    CKpFrameQueries q = t.Queries();
    uint32_t n = 0;
    EXPECT_EQ(CheckText([&] { q.GetSampleProperties(1, n); }), "0");
    EXPECT_EQ(CheckText([&] { q.GetSampleDependency(1, 0); }), "0");
}

// ---------------------------------------------------------------------------
// Resolution of unresolved B-pictures from the GOP header

TEST(FrameQueries, UnresolvedBPicturesTakeTheGopHeadersFlags) {
    struct Case {
        bool bClosed, bBroken;
        char expected;
    } cases[] = {{true, false, 'C'}, {true, true, 'B'}, {false, false, 'B'}, {false, true, 'B'}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(1, c.expected) + (c.bClosed ? " closed" : " open") + (c.bBroken ? " broken" : ""));
        Track t("IUUPBBIUUP");
        t.SetPicture(0, IPictureStart(c.bClosed, c.bBroken));
        CKpFrameQueries q = t.Queries();
        EXPECT_EQ(q.GetSampleDependency(1, 0), 0u);
        // Both pictures of the run resolved by one read; the next GOP's run untouched.
        EXPECT_EQ(t.Types(), std::string("I") + c.expected + c.expected + "PBBIUUP");
        EXPECT_EQ(t.nReads, 1u);
        EXPECT_EQ(t.readSizes[0], kKpGopFirstRead);
        uint32_t n = 0;
        EXPECT_EQ(q.GetSampleProperties(2, n), c.expected == 'C' ? C : B);
        EXPECT_EQ(n, 1u);  // open or closed, the I-picture is the only anchor before it
        EXPECT_EQ(t.nReads, 1u);
    }
}

TEST(FrameQueries, UpdateBFrameTypeResolvesOnlyUnresolvedPicturesAfterAnI) {
    Track t("UIUUP");
    t.SetPicture(1, IPictureStart(false, false));
    CKpFrameQueries q = t.Queries();
    EXPECT_FALSE(q.UpdateBFrameType(1));  // not unresolved
    EXPECT_FALSE(q.UpdateBFrameType(0));  // no I-picture before it
    EXPECT_EQ(t.Types(), "UIUUP");
    EXPECT_TRUE(q.UpdateBFrameType(3));
    EXPECT_EQ(t.Types(), "UIBBP");
    // A query on a picture that cannot be resolved fails its check.
    uint32_t n = 0;
    EXPECT_EQ(CheckText([&] { q.GetSampleDependency(0, 0); }), "UpdateBFrameType( nTrackID, sample ) == true");
    EXPECT_EQ(CheckText([&] { q.GetSampleProperties(0, n); }), "UpdateBFrameType( nTrackID, sample ) == true");
}

TEST(FrameQueries, IPictureWithoutGopHeaderGivesClosedGop) {
    Track t("IUUP");
    t.SetPicture(0, Cat({SequenceHeader(), SequenceExtension(), PictureHeader(1), PictureCodingExtension(false), Slice()}));
    CKpFrameQueries q = t.Queries();
    EXPECT_EQ(q.GetSampleDependency(2, 0), 0u);
    EXPECT_EQ(t.Types(), "ICCP");
    // First 4096 bytes, then the whole picture.
    EXPECT_EQ(t.readSizes, (std::vector<uint64_t>{kKpGopFirstRead, kPictureBytes}));
}

// A GOP header beyond the first 4096 bytes is found in the whole picture.
TEST(FrameQueries, GopHeaderFoundInWholePicture) {
    Track t("IUUP");
    t.SetPicture(0, Cat({SequenceHeader(), UserData(Bytes(5000, 0x55)), GopHeader(false, false), PictureHeader(1), Slice()}));
    CKpFrameQueries q = t.Queries();
    uint32_t n = 0;
    EXPECT_EQ(q.GetSampleProperties(1, n), B);
    EXPECT_EQ(t.Types(), "IBBP");
    EXPECT_EQ(t.readSizes, (std::vector<uint64_t>{kKpGopFirstRead, kPictureBytes}));
}

// The I-picture's size field claims far more than the file holds: the reads follow
// what exists and nothing near the claimed size is allocated.
TEST(FrameQueries, WholePictureReadBoundedByFile) {
    Track t("IUU");
    t.map.GetFrameGroups()[0]->vSize[0] = 0xFFFFFFF0u;
    t.SetPicture(0, Cat({SequenceHeader(), UserData(Bytes(6000, 0x55)), GopHeader(true, false), PictureHeader(1), Slice()}));
    CKpFrameQueries q = t.Queries();
    EXPECT_EQ(q.GetSampleDependency(1, 0), 0u);
    EXPECT_EQ(t.Types(), "ICC");
    uint64_t nRequested = 0;
    for (uint64_t n : t.readSizes) nRequested += n;
    EXPECT_LT(nRequested, 4u << 20);

    // A file of some megabytes: the buffer grows with the bytes actually read and
    // stays within twice what the file holds.
    Track big("IUU");
    big.map.GetFrameGroups()[0]->vSize[0] = 0xFFFFFFF0u;
    big.file.assign(3u << 20, 0x55);
    big.SetPicture(0, Cat({SequenceHeader(), UserData(Bytes(6000, 0x55))}));
    CKpFrameQueries qb = big.Queries();
    EXPECT_EQ(qb.GetSampleDependency(1, 0), 0u);
    EXPECT_EQ(big.Types(), "ICC");  // no GOP header anywhere: closed
    nRequested = 0;
    for (uint64_t n : big.readSizes) nRequested += n;
    EXPECT_GE(nRequested, 3u << 20);
    EXPECT_LE(nRequested, 6u << 20);
}

// The file ends inside the I-picture's header: the short read leaves the scan
// without a header, and the fallback applies.
TEST(FrameQueries, ShortReadFallsBackToClosedGop) {
    Track t("IUU");
    const Bytes start = IPictureStart(false, false);
    t.file.assign(start.begin(), start.begin() + 25);  // cut inside the GOP header
    CKpFrameQueries q = t.Queries();
    EXPECT_EQ(q.GetSampleDependency(2, 0), 0u);
    EXPECT_EQ(t.Types(), "ICC");
}

// An unresolved run that reaches the last sample of the track resolves without
// asking for a frame beyond it; a run at the start of the GOP stops at its I.
TEST(FrameQueries, UnresolvedRunAtTrackEndResolvesWithinTheTrack) {
    Track t("IUUU");
    t.SetPicture(0, IPictureStart(false, false));
    CKpFrameQueries q = t.Queries();
    uint32_t n = 0;
    EXPECT_EQ(q.GetSampleProperties(1, n), B);
    EXPECT_EQ(t.Types(), "IBBB");
    EXPECT_EQ(q.GetTemporalOffset(3), -3);
}

// MPEG-2 without sdtp: every picture between two syncs starts unresolved and the
// first query resolves the whole run at once.
TEST(FrameQueries, RunBetweenSyncsResolvedAtOnce) {
    Track t("IUUUUUIUU");
    t.SetPicture(0, IPictureStart(true, false));
    t.SetPicture(6, IPictureStart(false, false));
    CKpFrameQueries q = t.Queries();
    EXPECT_EQ(q.GetSampleDependency(3, 0), 0u);
    EXPECT_EQ(t.Types(), "ICCCCCIUU");
    EXPECT_EQ(t.nReads, 1u);
    EXPECT_EQ(q.GetSampleDependency(8, 1), 6u);  // open GOP: [0, 6], sample 0 the anchor before the I
    EXPECT_EQ(q.GetSampleDependency(8, 0), 0u);
    EXPECT_EQ(t.Types(), "ICCCCCIBB");
    EXPECT_EQ(t.nReads, 2u);
}

// Offsets count unresolved pictures as B-pictures and read nothing.
TEST(FrameQueries, TemporalOffsetDoesNotResolve) {
    Track t("IUUPUUP");
    CKpFrameQueries q = t.Queries();
    std::vector<int64_t> offsets;
    for (uint64_t k = 0; k < 7; ++k) offsets.push_back(q.GetTemporalOffset(k));
    EXPECT_EQ(offsets, (std::vector<int64_t>{1, 1, -2, 1, 1, -2, 0}));
    EXPECT_EQ(t.Types(), "IUUPUUP");
    EXPECT_EQ(t.nReads, 0u);
}

// ---------------------------------------------------------------------------
// Frames missing from the map

// Frames built on demand, one group per sample, as the ranged builder does.
TEST(FrameQueries, MissingFramesAreBuiltOnDemand) {
    const std::string types = "IBBPBBP";
    CKpFrameMapList map;
    int nCreated = 0;
    CKpFrameQueries q(map, types.size(), [&](uint64_t nSample) {
        if (nSample >= types.size()) return;
        ++nCreated;
        map.CreateFrameGroup(0, nSample, 1);
        FRAMEINFO f;
        f.nFrameNum = static_cast<uint32_t>(nSample);
        f.nPosition = nSample * 100;
        f.nFrameType = TypeOf(types[nSample]);
        map.Push_Back(0, f);
    });
    EXPECT_EQ(q.GetSampleDependency(5, 0), 3u);  // builds 5 and 4, 3 on the walk back
    EXPECT_EQ(nCreated, 3);
    EXPECT_EQ(q.GetTemporalOffset(5), -2);  // builds 6
    EXPECT_EQ(q.GetFrame(6).nPosition, 600u);
    EXPECT_EQ(nCreated, 4);
}

TEST(FrameQueries, MissingFramesFail) {
    CKpFrameMapList map;
    map.CreateFrameGroup(0, 0, 4);
    FRAMEINFO f;
    f.nFrameType = FRAME_TYPE_I;
    map.Push_Back(0, f);  // frame 0 only
    CKpFrameQueries q(map, 4, [](uint64_t) {});
    uint32_t n = 0;
    EXPECT_EQ(CheckText([&] { q.GetSampleProperties(2, n); }), "pFrame != NULL");
    EXPECT_EQ(CheckText([&] { q.GetTemporalOffset(0); }), "pFrame2 != NULL");  // frame 1 is needed
    map.CreateFrameGroup(0, 2, 1);
    f.nFrameType = FRAME_TYPE_B;
    map.Push_Back(0, f);
    EXPECT_EQ(CheckText([&] { q.GetSampleDependency(2, 0); }), "pFrame2 != NULL");  // walk back meets frame 1
}

// ---------------------------------------------------------------------------
// The remembered walks give the answers of a plain walk, in any query order and
// after the map is rebuilt.

struct Reference {
    std::string types;
    int64_t Prev(int64_t j, bool bIntra) const {
        for (int64_t i = j - 1; i >= 0; --i)
            if (bIntra ? types[i] == 'I' : (types[i] == 'I' || types[i] == 'P')) return i;
        return -1;
    }
    std::vector<uint64_t> Deps(int64_t k) const {
        const char t = types[k];
        if (t == 'P' && Prev(k, false) >= 0) return {uint64_t(Prev(k, false))};
        if (t == 'C' && Prev(k, true) >= 0) return {uint64_t(Prev(k, true))};
        if (t == 'B') {
            const int64_t a = Prev(k, false);
            if (a < 0) return {};
            if ((types[a] == 'I' || k < 3) && Prev(a, false) >= 0) return {uint64_t(Prev(a, false)), uint64_t(a)};
            return {uint64_t(a)};
        }
        return {};
    }
    int64_t Offset(int64_t k) const {
        if (k + 1 < int64_t(types.size()) && types[k + 1] != 'I' && types[k + 1] != 'P') return 1;
        if (types[k] == 'I' || types[k] == 'P') return 0;
        const int64_t a = Prev(k, false);
        return a < 0 ? -k : -(k - a);
    }
};

TEST(FrameQueries, RememberedWalksMatchPlainWalks) {
    std::mt19937 rng(11);
    for (int round = 0; round < 40; ++round) {
        const size_t n = 1 + rng() % 200;
        Reference ref;
        // Mostly B-pictures, so that runs between anchors get long.
        for (size_t k = 0; k < n; ++k) ref.types += "IPBBBBBBCC"[rng() % (round % 2 ? 10 : 4)];
        Track t(ref.types);
        CKpFrameQueries q = t.Queries();
        std::vector<uint64_t> order(n);
        for (size_t k = 0; k < n; ++k) order[k] = k;
        if (round % 3 == 1) std::shuffle(order.begin(), order.end(), rng);
        if (round % 3 == 2) std::reverse(order.begin(), order.end());
        for (int pass = 0; pass < 2; ++pass) {
            for (uint64_t k : order) {
                const std::vector<uint64_t> deps = ref.Deps(int64_t(k));
                uint32_t nCount = 0;
                q.GetSampleProperties(k, nCount);
                ASSERT_EQ(nCount, deps.size()) << ref.types << " " << k;
                for (uint32_t d = 0; d < deps.size(); ++d) ASSERT_EQ(q.GetSampleDependency(k, d), deps[d]) << ref.types << " " << k;
                ASSERT_EQ(q.GetTemporalOffset(k), ref.Offset(int64_t(k))) << ref.types << " " << k;
            }
            // Rebuild the same map with other types: remembered walks must not survive.
            std::string other;
            for (size_t k = 0; k < n; ++k) other += "IPBC"[rng() % 4];
            t.map.ClearAllFrameGroups();
            t.map.CreateFrameGroup(0, 0, n);
            for (size_t k = 0; k < n; ++k) {
                FRAMEINFO f;
                f.nFrameType = TypeOf(other[k]);
                t.map.Push_Back(0, f);
            }
            ref.types = other;
        }
    }
}

// ---------------------------------------------------------------------------
// Typing from the picture headers (MPEG-2 tracks without sdtp)

// The picture a letter stands for: I with an open GOP header, c with a closed one,
// b with a closed one whose link is broken, n without a GOP header; P and B; x no
// header before the first slice; 4 a picture_coding_type outside 1 to 3.
Bytes PictureBytes(char c) {
    switch (c) {
    case 'I': return IPictureStart(false, false);
    case 'c': return IPictureStart(true, false);
    case 'b': return IPictureStart(true, true);
    case 'n': return Cat({SequenceHeader(), SequenceExtension(), PictureHeader(1), Slice()});
    case 'P': return Cat({PictureHeader(2), PictureCodingExtension(false), Slice()});
    case 'B': return Cat({PictureHeader(3), PictureCodingExtension(false), Slice()});
    case '4': return Cat({PictureHeader(4), Slice()});
    default: return Slice();
    }
}

// A track as the whole-map build leaves it without sdtp: the tables' types (sync
// samples, marked S in syncs, are I, the rest unresolved), every frame waiting for
// its picture header, and a file holding the pictures.
struct HeaderTrack : Track {
    std::vector<std::string> messages;
    int nBatches = 0;
    int nOpenBatches = 0;
    std::vector<int> readBatch;        // the batch of each read (0: outside any)
    std::vector<uint64_t> batchTyped;  // the pictures each batch typed

    HeaderTrack(const std::string& syncs, const std::string& pictures,
                KpHeaderTyping typing = KpHeaderTyping::kOn, uint64_t nPictureSpacing = kPictureBytes)
        : Track(Provisional(syncs), nPictureSpacing) {
        map.PictureFacts().SetHeaderTyping(typing);
        map.PictureFacts().ResetFlags(syncs.size());
        for (size_t k = 0; k < syncs.size(); ++k) {
            map.PictureFacts().SetFlags(k, static_cast<uint8_t>(FRAME_FLAG_HEADER_PENDING |
                                                                (syncs[k] == 'S' ? FRAME_FLAG_SYNC : 0)));
            if (k < pictures.size()) SetPicture(k, PictureBytes(pictures[k]));
        }
    }
    uint64_t Pending() const {
        uint64_t n = 0;
        for (uint64_t k = 0; k < map.GetFrameGroups()[0]->nFrameCount; ++k)
            n += (map.PictureFacts().Flags(k) & FRAME_FLAG_HEADER_PENDING) != 0;
        return n;
    }
    static std::string Provisional(const std::string& syncs) {
        std::string t;
        for (char c : syncs) t += c == 'S' ? 'I' : 'U';
        return t;
    }

    CKpFrameQueries Queries() {
        return CKpFrameQueries(
            map, map.GetFrameGroups()[0]->nFrameCount, {},
            [this](uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount) -> uint64_t {
                ++nReads;
                readSizes.push_back(nCount);
                readBatch.push_back(nOpenBatches ? nBatches : 0);
                if (nPosition >= file.size()) return 0;
                const uint64_t n = std::min<uint64_t>(nCount, file.size() - nPosition);
                std::copy(file.begin() + nPosition, file.begin() + nPosition + n, pBuffer);
                return n;
            },
            [this](bool bBegin) {
                if (bBegin) ++nBatches;
                nOpenBatches += bBegin ? 1 : -1;
                if (bBegin) batchTyped.push_back(Pending());
                else batchTyped.back() -= Pending();
            },
            [this](const char* pMessage) { messages.emplace_back(pMessage); });
    }
};

TEST(FrameHeaderTyping, PicturesAreTypedFromTheirHeaders) {
    struct Case {
        const char* name;
        std::string syncs;     // S: listed in stss
        std::string pictures;  // what each picture's headers say (PictureBytes)
        std::string expected;
    } cases[] = {
        {"I- and P-pictures only", "S...S...", "IPPPIPPP", "IPPPIPPP"},
        {"closed GOP: B after the I refer to it alone", "S.....", "cBBPBB", "ICCPBB"},
        {"open GOP", "S.....", "IBBPBB", "IBBPBB"},
        {"closed GOP with a broken link", "S.....", "bBBPBB", "IBBPBB"},
        {"I-picture without a GOP header starts a closed GOP", "S..", "nBB", "ICC"},
        {"open GOPs as ffmpeg stores them", "S.....S.....", "cPBBPBIBBPBB", "IPBBPBIBBPBB"},
        {"an I-picture that is no sync sample: its B-pictures are plain", "S.....", "cBBIBB", "ICCIBB"},
        {"sync samples whose headers say P and B", "S..S.S", "cBBPBB", "ICCPBB"},
        {"a picture without a header keeps the tables' type", "S...", "cxBP", "IUCP"},
        {"a coding type outside 1 to 3 keeps the tables' type", "S...", "c4BP", "IUCP"},
        {"a sync I-picture without a readable header: its B-pictures wait for the GOP header", "S..P", "xBBP",
         "IUUP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderTrack t(c.syncs, c.pictures);
        CKpFrameQueries q = t.Queries();
        (void)q.GetFrame(0);
        EXPECT_EQ(t.Types(), HeaderTrack::Provisional(c.syncs)) << "GetFrame reads nothing";
        EXPECT_EQ(t.nReads, 0u);
        for (uint64_t k = c.syncs.size(); k-- > 0;) (void)q.GetTemporalOffset(k);  // types whole GOPs
        EXPECT_EQ(t.Types(), c.expected);
    }
}

// A sync sample whose header says otherwise is typed as the header says and
// reported once for the track.
TEST(FrameHeaderTyping, SyncSampleOfAnotherTypeReportedOnce) {
    HeaderTrack t("S..S..S..", "cBBPBBBBP");
    CKpFrameQueries q = t.Queries();
    uint32_t n = 0;
    EXPECT_EQ(q.GetSampleProperties(3, n), P);
    EXPECT_EQ(q.GetSampleProperties(6, n), B);
    EXPECT_EQ(t.Types(), "ICCPBBBBP");
    ASSERT_EQ(t.messages.size(), 1u);
    EXPECT_EQ(t.messages[0],
              "Video sample 3 is listed as a sync sample but its picture header says P; typed as the header says");
}

// Dependencies, properties and offsets follow from the types the headers give,
// whatever sample a query starts from.
TEST(FrameHeaderTyping, QueriesAnswerFromHeaderTypes) {
    //                     0123456789AB
    HeaderTrack t("S.....S.....", "cPBBPBIBBPBB");
    CKpFrameQueries q = t.Queries();
    EXPECT_EQ(q.GetTemporalOffset(11), -2);
    EXPECT_EQ(t.Types(), "IUUUUUIBBPBB");  // the sample's GOP alone
    EXPECT_EQ(q.GetSampleDependency(7, 0), 4u);  // leading B of the open GOP: [P, I]
    EXPECT_EQ(q.GetSampleDependency(7, 1), 6u);
    EXPECT_EQ(t.Types(), "IPBBPBIBBPBB");        // its GOP, and the one the anchor walk entered
    uint32_t n = 0;
    EXPECT_EQ(q.GetSampleProperties(2, n), B);
    EXPECT_EQ(n, 2u);  // below sample 3 the I before its P comes first in the list
    EXPECT_EQ(q.GetSampleDependency(2, 0), 0u);
    EXPECT_EQ(q.GetSampleDependency(2, 1), 1u);
    const int64_t offsets[] = {0, 1, 1, -2, 1, -1, 1, 1, -2, 1, 1, -2};
    for (uint64_t k = 0; k < 12; ++k) EXPECT_EQ(q.GetTemporalOffset(k), offsets[k]) << k;
}

void WalkAsTheHost(CKpFrameQueries& q, uint64_t nFirst, uint64_t nEnd) {
    for (uint64_t k = nFirst; k < nEnd; ++k) {
        uint32_t n = 0;
        q.GetSampleProperties(k, n);
        for (uint32_t d = 0; d < n; ++d) q.GetSampleDependency(k, d);
        q.GetTemporalOffset(k);
    }
}

std::string Repeat(const std::string& s, size_t n) {
    std::string out;
    for (size_t k = 0; k < n; ++k) out += s;
    return out;
}

// Each picture is read once, and only as far as its headers need. A walk in order
// types whole GOPs per batch (the file opened once for it), each batch up to twice
// the last one, up to the bound; a query elsewhere types its own GOP alone.
TEST(FrameHeaderTyping, BatchesGrowWhileTheWalkGoesOn) {
    HeaderTrack t("S.....S.....S..", "cBBPBBIBBPBBIBB");
    CKpFrameQueries q = t.Queries();
    WalkAsTheHost(q, 0, 15);
    EXPECT_EQ(t.Types(), "ICCPBBIBBPBBIBB");
    EXPECT_EQ(t.nOpenBatches, 0);
    EXPECT_EQ(t.batchTyped, (std::vector<uint64_t>{6, 9}));
    EXPECT_EQ(t.readBatch, (std::vector<int>{1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 2, 2, 2}));
    for (uint64_t nSize : t.readSizes) EXPECT_EQ(nSize, kKpPictureFirstRead);

    // 400 GOPs of 6 (small pictures, their first reads joined): the batches double
    // up to the bound (whole GOPs, so up to one GOP beyond it).
    const size_t nGops = 400;
    const uint64_t kSmall = 300;
    HeaderTrack longTrack(Repeat("S.....", nGops), Repeat("IBBPBB", nGops), KpHeaderTyping::kOn, kSmall);
    CKpFrameQueries ql = longTrack.Queries();
    WalkAsTheHost(ql, 0, 6 * nGops);
    EXPECT_EQ(longTrack.Types(), Repeat("IBBPBB", nGops));
    EXPECT_EQ(longTrack.batchTyped, (std::vector<uint64_t>{6, 12, 24, 48, 96, 192, 384, 516, 516, 516, 90}));

    // Far away, then on from there, then back: each query types its GOP alone (the
    // leading B-pictures of GOP 300 ask for GOP 299, which breaks the run once), and
    // the walk on from there grows again.
    HeaderTrack seek(Repeat("S.....", nGops), Repeat("IBBPBB", nGops), KpHeaderTyping::kOn, kSmall);
    CKpFrameQueries qs = seek.Queries();
    uint32_t n = 0;
    EXPECT_EQ(qs.GetSampleProperties(6 * 300 + 4, n), B);
    EXPECT_EQ(seek.readSizes, (std::vector<uint64_t>{5 * kSmall + kKpPictureFirstRead}));  // its GOP's pictures
    WalkAsTheHost(qs, 6 * 300, 6 * 302 + 3);
    EXPECT_EQ(qs.GetSampleProperties(6 * 10 + 3, n), P);
    EXPECT_EQ(seek.batchTyped, (std::vector<uint64_t>{6, 6, 6, 12, 6}));
}

TEST(FrameHeaderTyping, LongerReadOnlyWhenTheFirstEndsInsideTheHeaders) {
    HeaderTrack t("S.....", "cBBPBB");
    // headers behind 5000 bytes of user data in sample 1; sample 2 reaches its
    // first slice without a picture header
    t.SetPicture(1, Cat({UserData(Bytes(5000, 0x55)), PictureHeader(3), Slice()}));
    t.SetPicture(2, Cat({UserData(Bytes(100, 0x55)), Slice(), Bytes(5000, 0x66), PictureHeader(3)}));
    CKpFrameQueries q = t.Queries();
    q.GetTemporalOffset(0);
    EXPECT_EQ(t.Types(), "ICUPBB");
    EXPECT_EQ(t.readSizes, (std::vector<uint64_t>{kKpPictureFirstRead, kKpPictureFirstRead, kPictureBytes,
                                                  kKpPictureFirstRead, kKpPictureFirstRead, kKpPictureFirstRead,
                                                  kKpPictureFirstRead}));

    // A size field claiming the whole file: the longer read stops at its bound.
    HeaderTrack big("S..", "cBB");
    big.map.GetFrameGroups()[0]->vSize[1] = 0xFFFFFFF0u;
    big.map.GetFrameGroups()[0]->vPosition[1] = 200000;  // after the other pictures, in user data to the end
    big.file.resize(1u << 20, 0x55);
    const Bytes userData = UserData(Bytes(6000, 0x55));
    std::copy(userData.begin(), userData.end(), big.file.begin() + 200000);
    CKpFrameQueries qb = big.Queries();
    qb.GetTemporalOffset(0);
    EXPECT_EQ(big.Types(), "IUC");
    EXPECT_EQ(big.readSizes, (std::vector<uint64_t>{kKpPictureFirstRead, kKpPictureFirstRead, kKpPictureHeaderMaxRead,
                                                    kKpPictureFirstRead}));
}

// The first reads of pictures close together are one read; what that read does
// not hold (headers that run on, a file that ends inside it) is read as before.
TEST(FrameHeaderTyping, FirstReadsOfPicturesCloseTogetherAreJoined) {
    const uint64_t kApart = kKpPictureFirstRead + kKpHeaderReadGap + 1;
    const std::string k30 = "cBBPBBPBBPBBPBBPBBPBBPBBPBBPBB";
    struct Case {
        const char* name;
        uint64_t nSpacing;
        std::string pictures;
        std::function<void(HeaderTrack&)> change;
        std::string expected;
        std::vector<uint64_t> reads;
    } cases[] = {
        {"close together: one read", 2000, "cBBPBB", {}, "ICCPBB", {5 * 2000 + 256}},
        {"further apart than the gap: a read each", kApart, "cBBPBB", {}, "ICCPBB", {256, 256, 256, 256, 256, 256}},
        {"headers that run past a picture's first bytes take the longer read", 2000, "cBBPBB",
         [](HeaderTrack& t) { t.SetPicture(1, Cat({UserData(Bytes(1000, 0x55)), PictureHeader(3), Slice()})); },
         "ICCPBB", {5 * 2000 + 256, 2000}},
        {"one read stops at its bound", 3000, k30, {}, "ICCPBBPBBPBBPBBPBBPBBPBBPBBPBB",
         {21 * 3000 + 256, 7 * 3000 + 256}},
        {"the file ends inside the joined read: the rest is read a picture at a time", 2000, "cBBPBB",
         [](HeaderTrack& t) { t.file.resize(2 * 2000 + 100); }, "ICCUUU", {5 * 2000 + 256, 256, 256, 256, 256}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        HeaderTrack t("S" + std::string(c.pictures.size() - 1, '.'), c.pictures, KpHeaderTyping::kOn, c.nSpacing);
        if (c.change) c.change(t);
        CKpFrameQueries q = t.Queries();
        q.GetTemporalOffset(0);
        EXPECT_EQ(t.Types(), c.expected);
        EXPECT_EQ(t.readSizes, c.reads);
    }
}

// A codec tag outside the MPEG-2 table: the first picture decides, once.
TEST(FrameHeaderTyping, OtherCodecTagsAskTheFirstPicture) {
    HeaderTrack mpeg2("S..S..", "cBBIBB", KpHeaderTyping::kIfMpeg2Start);
    CKpFrameQueries q = mpeg2.Queries();
    q.GetTemporalOffset(4);
    EXPECT_EQ(mpeg2.map.PictureFacts().GetHeaderTyping(), KpHeaderTyping::kOn);
    EXPECT_EQ(mpeg2.Types(), "IUUIBB");
    EXPECT_EQ(mpeg2.readSizes.front(), 4u);

    HeaderTrack other("S..S..", "cBBIBB", KpHeaderTyping::kIfMpeg2Start);
    other.SetPicture(0, Bytes{0x00, 0x00, 0x00, 0x01, 0x67, 0x42});  // not a sequence header
    CKpFrameQueries qo = other.Queries();
    for (uint64_t k = 0; k < 6; ++k) qo.GetTemporalOffset(k);
    EXPECT_EQ(other.map.PictureFacts().GetHeaderTyping(), KpHeaderTyping::kOff);
    EXPECT_EQ(other.Types(), "IUUIUU");
    EXPECT_EQ(other.nReads, 1u);
}

// Types changed by the headers must not leave remembered walks behind: queries in
// any order over random GOPs agree with a plain walk over the header types.
TEST(FrameHeaderTyping, RememberedWalksSeeHeaderTypes) {
    std::mt19937 rng(5);
    for (int round = 0; round < 30; ++round) {
        const size_t n = 2 + rng() % 80;
        std::string syncs, pictures, types;
        bool bClosed = false;
        char after = ' ';
        for (size_t k = 0; k < n; ++k) {
            const char c = k == 0 ? 'I' : "IPPBBBB"[rng() % 7];
            const bool bSync = c == 'I' && (k == 0 || rng() % 4 != 0);
            if (c == 'I') bClosed = rng() % 2 == 0;
            syncs += bSync ? 'S' : '.';
            pictures += c == 'I' && bClosed ? 'c' : c;
            if (c == 'I') after = bSync && bClosed ? 'C' : 'B';
            if (c == 'P') after = 'B';
            types += c == 'B' ? after : c;
        }
        Reference ref{types};
        HeaderTrack t(syncs, pictures);
        CKpFrameQueries q = t.Queries();
        std::vector<uint64_t> order(n);
        for (size_t k = 0; k < n; ++k) order[k] = k;
        if (round % 2) std::shuffle(order.begin(), order.end(), rng);
        for (uint64_t k : order) {
            ASSERT_EQ(q.GetTemporalOffset(k), ref.Offset(int64_t(k))) << pictures << " " << k;
            const std::vector<uint64_t> deps = ref.Deps(int64_t(k));
            for (uint32_t d = 0; d < deps.size(); ++d) ASSERT_EQ(q.GetSampleDependency(k, d), deps[d]) << pictures << " " << k;
        }
        EXPECT_EQ(t.Types(), types);
    }
}

}  // namespace
