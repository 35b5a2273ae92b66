// The video frame map of the file object on in-code clips whose pictures lie in
// their mdat: byte ranges from the chunk layout, picture types from the sync and
// dependency tables, B-pictures resolved from the I-picture read through the file,
// tables the map cannot be built from, and the range builder.
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>

#ifdef _WIN32
#include <windows.h>
#endif

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "Mpeg2Fixtures.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {

using Stsc3 = std::vector<std::array<uint32_t, 3>>;

// The samples of each chunk under a sample-to-chunk table whose first entry starts
// at chunk 1: a chunk takes the last entry whose first chunk it has reached.
std::vector<uint32_t> SamplesPerChunk(const Stsc3& stsc, size_t nSamples) {
    std::vector<uint32_t> out;
    size_t total = 0;
    for (uint32_t c = 1; total < nSamples; ++c) {
        uint32_t p = 0;
        for (const auto& e : stsc)
            if (e[0] <= c) p = e[1];
        out.push_back(p);
        total += p;
    }
    return out;
}

// A video clip, one letter per sample: I (sync), i (partial sync), P, B, and Q, a
// P-picture listed as a sync sample.
struct VideoClip {
    std::string types;
    Stsc3 stsc = {{1, 1, 1}};
    const char* format = "xdv2";
    bool stss = true, stps = true, sdtp = true;
    size_t sdtpEntries = SIZE_MAX;  // fewer sdtp bytes than samples when set
    bool co64 = false;
    Bytes iPicture = mpeg2fix::IPictureStart(true, false);  // the start of every I-picture
};

struct BuiltClip {
    Bytes bytes;
    std::vector<uint64_t> positions;
    std::vector<uint32_t> sizes;
};

uint8_t SdtpByte(char type) {
    switch (type) {
    case 'I':
    case 'i': return 0x26;  // depends on nothing, depended on
    case 'P': return 0x16;  // depends on others, depended on
    default: return 0x1A;   // depends on others, not depended on
    }
}

// Chunks lie in the mdat in reverse order with a gap after each, so that no
// position follows from its neighbour's; samples vary in size.
BuiltClip Build(const VideoClip& v) {
    const size_t n = v.types.size();
    BuiltClip out;
    for (size_t k = 0; k < n; ++k) out.sizes.push_back(uint32_t(600 + 7 * k + (v.types[k] == 'I' ? 5000 : 0)));
    const std::vector<uint32_t> perChunk = SamplesPerChunk(v.stsc, n);
    std::vector<uint64_t> chunkBytes(perChunk.size(), 0);
    std::vector<size_t> chunkOf;
    for (size_t c = 0, k = 0; c < perChunk.size(); ++c)
        for (uint32_t j = 0; j < perChunk[c] && k < n; ++j, ++k) chunkBytes[c] += out.sizes[k], chunkOf.push_back(c);
    std::vector<uint64_t> local(perChunk.size());
    uint64_t at = 0;
    for (size_t c = perChunk.size(); c-- > 0;) local[c] = at, at += chunkBytes[c] + 16;

    auto tables = [&](const std::vector<uint64_t>& offsets) {
        std::vector<uint32_t> syncs, partials;
        Bytes sdtp;
        for (size_t k = 0; k < n; ++k) {
            if (v.types[k] == 'I' || v.types[k] == 'Q') syncs.push_back(uint32_t(k + 1));
            if (v.types[k] == 'i') partials.push_back(uint32_t(k + 1));
            if (k < v.sdtpEntries) sdtp.push_back(SdtpByte(v.types[k]));
        }
        std::vector<uint32_t> offsets32(offsets.begin(), offsets.end());
        return Cat({Stsc(v.stsc), Stsz(0, uint32_t(n), out.sizes), v.co64 ? Co64(offsets) : Stco(offsets32),
                    v.stss ? SampleNumbers("stss", syncs) : Bytes(), v.stps ? SampleNumbers("stps", partials) : Bytes(),
                    v.sdtp ? FullAtom("sdtp", 0, 0, sdtp) : Bytes()});
    };
    TrackSpec t = Video(v.format);
    t.stts = {{uint32_t(n), 1001}};
    t.tables = tables(std::vector<uint64_t>(perChunk.size(), 0));
    const size_t mdat = FindType(File({t}, {}, at), "mdat") + 8;
    std::vector<uint64_t> offsets;
    for (uint64_t l : local) offsets.push_back(mdat + l);
    t.tables = tables(offsets);
    out.bytes = File({t}, {}, at);

    std::vector<uint64_t> inChunk(perChunk.size(), 0);
    for (size_t k = 0; k < n; ++k) {
        const size_t c = chunkOf[k];
        out.positions.push_back(offsets[c] + inChunk[c]);
        inChunk[c] += out.sizes[k];
        using namespace mpeg2fix;
        const char type = v.types[k];
        const Bytes picture = (type == 'I' || type == 'i') ? v.iPicture
                              : type == 'P' || type == 'Q' ? mpeg2fix::Cat({PictureHeader(2), Slice()})
                                                           : mpeg2fix::Cat({PictureHeader(3), Slice()});
        std::copy(picture.begin(), picture.begin() + long(std::min<size_t>(picture.size(), out.sizes[k])),
                  out.bytes.begin() + long(out.positions[k]));
    }
    return out;
}

// The types of the whole map, one letter per frame: I P B C (B of a closed GOP) U (unresolved).
std::string Types(CKpQTFile& file) {
    std::string s;
    const CKpFrameMapList& map = file.FindTrack(0)->FrameMapList;
    for (uint64_t k = 0; k < file.GetTotalEntriesforTrack(0); ++k) {
        const std::optional<FRAMEINFO> f = map.GetFrame(k);
        s += f ? "IPBCU"[std::min<uint8_t>(f->nFrameType, 4)] : '-';
    }
    return s;
}

}  // namespace

TEST(QTFrameMap, PositionsAndSizesFollowTheChunkLayout) {
    struct Case {
        const char* name;
        Stsc3 stsc;
        bool co64;
    };
    const Case cases[] = {
        {"a sample per chunk", {{1, 1, 1}}, false},
        {"runs of three and two", {{1, 3, 1}, {3, 2, 1}}, false},
        {"runs of one, four and two", {{1, 1, 1}, {2, 4, 1}, {4, 2, 1}}, true},
        {"shared first chunk", {{1, 2, 1}, {1, 3, 1}, {4, 1, 1}}, false},
        {"one chunk", {{1, 40, 1}}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip v;
        v.types = "IBBPBBPBBPBBIBBPBB";
        v.stsc = c.stsc;
        v.co64 = c.co64;
        const BuiltClip clip = Build(v);
        CKpQTFile file(CKpByteSource::Memory(clip.bytes));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        ASSERT_EQ(file.GetTotalEntriesforTrack(0), v.types.size());
        for (uint64_t k = 0; k < v.types.size(); ++k) {
            EXPECT_EQ(file.GetEntryPosition(0, k), clip.positions[k]) << k;
            EXPECT_EQ(file.GetEntrySize(0, k), clip.sizes[k]) << k;
            const std::optional<FRAMEINFO> f = file.FindTrack(0)->FrameMapList.GetFrame(k);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->nFrameNum, k);
            EXPECT_EQ(f->nTrackID, 0xFFFFFFFFu);
        }
        const auto& groups = file.FindTrack(0)->FrameMapList.GetFrameGroups();
        ASSERT_EQ(groups.size(), 1u);
        EXPECT_EQ(groups[0]->nFirstFrame, 0u);
        EXPECT_EQ(groups[0]->nFrameCount, v.types.size());
    }
}

TEST(QTFrameMap, TypesFromTheSyncAndDependencyTables) {
    struct Case {
        const char* name;
        VideoClip clip;
        std::string types;
    };
    auto clip = [](std::string types, std::function<void(VideoClip&)> change = {}) {
        VideoClip v;
        v.types = std::move(types);
        if (change) change(v);
        return v;
    };
    const Case cases[] = {
        {"B-pictures after a sync I wait for its GOP header", clip("IBBPBB"), "IUUPBB"},
        {"two GOPs", clip("IBBPBBIBBPBB"), "IUUPBBIUUPBB"},
        {"partial sync: its B-pictures are never unresolved", clip("iBBPBB"), "IBBPBB"},
        {"partial sync after a sync", clip("IBBPiBB"), "IUUPIBB"},
        {"no sync tables: all intra", clip("IBBPBB", [](VideoClip& v) { v.stss = v.stps = false; }), "IIIIII"},
        {"empty sync tables: all intra", clip("PBBPBB"), "IIIIII"},
        {"MPEG-2 without sdtp: everything after a sync", clip("IPBBIPBB", [](VideoClip& v) { v.sdtp = false; }),
         "IUUUIUUU"},
        {"other codec without sdtp: P-pictures",
         clip("IPBBIPBB", [](VideoClip& v) { v.sdtp = false, v.format = "avc1"; }), "IPPPIPPP"},
        {"sdtp shorter than the track: P-pictures after it",
         clip("IBBPBB", [](VideoClip& v) { v.sdtpEntries = 4; }), "IUUPPP"},
        {"empty sdtp: P-pictures", clip("IBBPBB", [](VideoClip& v) { v.sdtpEntries = 0; }), "IPPPPP"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(Build(c.clip).bytes));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        EXPECT_EQ(Types(file), c.types);
    }
}

TEST(QTFrameMap, UnresolvedPicturesResolveFromTheIPictureInTheFile) {
    using namespace mpeg2fix;
    struct Case {
        const char* name;
        Bytes iPicture;
        char resolved;
    };
    // A GOP header the first read cannot reach: behind 5000 bytes of user data.
    const Bytes late = mpeg2fix::Cat({SequenceHeader(), UserData(Bytes(5000, 0x11)), GopHeader(false, false), PictureHeader(1),
                            Slice()});
    const Case cases[] = {
        {"closed GOP", IPictureStart(true, false), 'C'},
        {"open GOP", IPictureStart(false, false), 'B'},
        {"closed GOP with a broken link", IPictureStart(true, true), 'B'},
        {"no GOP header", mpeg2fix::Cat({SequenceHeader(), PictureHeader(1), Slice()}), 'C'},
        {"GOP header beyond the first read", late, 'B'},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip v;
        v.types = "IBBPBBIBB";
        v.iPicture = c.iPicture;
        const BuiltClip clip = Build(v);
        ReadLog log;
        CKpQTFile file(Recorded(clip.bytes, log));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        ASSERT_EQ(Types(file), "IUUPBBIUU");
        const size_t readsAtParse = log.reads.size();

        // the last two samples: the walk forward stops at the end of the track
        uint32_t deps = 99;
        const uint64_t props = file.GetSampleProperties(0, 8, deps);
        const std::string r(1, c.resolved);
        EXPECT_EQ(Types(file), "IUUPBBI" + r + r);
        // the I-picture was read through the file's stream, from its first byte
        bool readAtI = false;
        for (size_t k = readsAtParse; k < log.reads.size(); ++k)
            readAtI |= log.reads[k].first == clip.positions[6];
        EXPECT_TRUE(readAtI);
        if (c.resolved == 'C') {
            EXPECT_EQ(props, 0x302001u);
            EXPECT_EQ(deps, 1u);
            EXPECT_EQ(file.GetSampleDependency(0, 8, 0), 6u);
        } else {
            // a leading picture of an open GOP refers to the anchors on both sides of the I
            EXPECT_EQ(props, 0x301001u);
            EXPECT_EQ(deps, 2u);
            EXPECT_EQ(file.GetSampleDependency(0, 8, 0), 3u);
            EXPECT_EQ(file.GetSampleDependency(0, 8, 1), 6u);
        }

        // the first GOP: B-pictures among the first three samples
        EXPECT_EQ(file.GetSampleProperties(0, 1, deps), c.resolved == 'C' ? 0x302001u : 0x301001u);
        EXPECT_EQ(Types(file), "I" + r + r + "PBBI" + r + r);
        EXPECT_EQ(file.GetSampleDependency(0, 1, 0), 0u);
        // open or closed, no anchor precedes the first I: the count is the list's length
        EXPECT_EQ(deps, 1u);
        EXPECT_EQ(CheckText([&] { file.GetSampleDependency(0, 1, 1); }), "nNumDependencies > nDependencyNum");
    }
}

// Without sdtp the pictures of an MPEG-2 track are typed from their own headers,
// whatever the codec tag says, at the first query that needs them: a GOP per
// opening of the file, which is closed again between queries.
TEST(QTFrameMap, WithoutSdtpPicturesAreTypedFromTheirHeaders) {
    struct Case {
        const char* name;
        const char* format;
        Bytes iPicture;
        std::string built, typed;
        int opens;  // openings of the file for the walk: its first GOP, then the rest in one batch
    };
    const Case cases[] = {
        {"a tag of the MPEG-2 table", "xdv2", mpeg2fix::IPictureStart(true, false), "IUUUUUIUUUUUIU",
         "ICCPBBICCPBBIC", 2},
        {"a tag outside the table", "xdvb", mpeg2fix::IPictureStart(false, false), "IPPPPPIPPPPPIP",
         "IBBPBBIBBPBBIB", 2},
        {"not MPEG-2: the first picture tells", "avc1", Bytes{0, 0, 0, 1, 0x65, 0x88, 0x84, 0x00}, "IPPPPPIPPPPPIP",
         "IPPPPPIPPPPPIP", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        VideoClip v;
        v.types = "IBBPBBIBBPBBIB";
        v.sdtp = false;
        v.format = c.format;
        v.iPicture = c.iPicture;
        ReadLog log;
        CKpQTFile file(Recorded(Build(v).bytes, log));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        EXPECT_EQ(Types(file), c.built);
        const int opensAtParse = log.opens;
        for (uint64_t k = 0; k < v.types.size(); ++k) {
            uint32_t deps = 0;
            file.GetSampleProperties(0, k, deps);
            file.GetTemporalOffset(0, k);
            EXPECT_FALSE(file.IsInputByteStreamOpen()) << k;
        }
        EXPECT_EQ(Types(file), c.typed);
        EXPECT_EQ(log.opens - opensAtParse, c.opens);
    }
}

// A sync sample whose picture header says P is typed P, and the file's message
// sink hears of it once.
TEST(QTFrameMap, SyncSampleOfAnotherTypeIsReported) {
    VideoClip v;
    v.types = "IBBPBBQBBPBBQB";
    v.sdtp = false;
    CKpQTFile file(CKpByteSource::Memory(Build(v).bytes));
    std::vector<std::string> messages;
    file.SetMessageSink([&](const char* pMessage) { messages.emplace_back(pMessage); });
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    for (uint64_t k = 0; k < v.types.size(); ++k) file.GetTemporalOffset(0, k);
    EXPECT_EQ(Types(file), "ICCPBBPBBPBBPB");
    ASSERT_EQ(messages.size(), 1u);
    EXPECT_EQ(messages[0],
              "Video sample 6 is listed as a sync sample but its picture header says P; typed as the header says");
}

TEST(QTFrameMap, PropertiesDependenciesAndOffsetsOfAGop) {
    VideoClip v;
    v.types = "IBBPBBPBB";
    CKpQTFile file(CKpByteSource::Memory(Build(v).bytes));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    const int64_t offsets[] = {1, 1, -2, 1, 1, -2, 1, 1, -2};
    const uint64_t props[] = {0x500401, 0x302001, 0x302001, 0x700801, 0x301001, 0x301001, 0x700801, 0x301001, 0x301001};
    const uint32_t counts[] = {0, 1, 1, 1, 1, 1, 1, 1, 1};
    const uint64_t firstDep[] = {0, 0, 0, 0, 3, 3, 3, 6, 6};
    for (uint64_t k = 0; k < 9; ++k) {
        SCOPED_TRACE(k);
        EXPECT_EQ(file.GetTemporalOffset(0, k), offsets[k]);
        uint32_t deps = 99;
        EXPECT_EQ(file.GetSampleProperties(0, k, deps), props[k]);
        EXPECT_EQ(deps, counts[k]);
        if (deps) {
            EXPECT_EQ(file.GetSampleDependency(0, k, 0), firstDep[k]);
        }
        EXPECT_EQ(CheckText([&] { file.GetSampleDependency(0, k, deps); }), "nNumDependencies > nDependencyNum");
    }
}

TEST(QTFrameMap, BadTablesFailTheFrameMap) {
    // The default video track: 12 samples of 1000 bytes in one chunk at 100.
    auto withTables = [](Bytes tables, std::vector<std::pair<uint32_t, uint32_t>> stts = {{12, 1001}}) {
        TrackSpec t = Video();
        t.tables = std::move(tables);
        t.stts = std::move(stts);
        return File({t});
    };
    std::vector<uint32_t> elevenSizes(11, 1000);
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"sizes for fewer samples", withTables(Cat({Stsc({{1, 12, 1}}), Stsz(0, 11, elevenSizes), Stco({100})})),
         "i < numEntries"},
        {"a common size for fewer samples", withTables(Cat({Stsc({{1, 12, 1}}), Stsz(1000, 11), Stco({100})})),
         "i < numEntries"},
        {"chunk offsets for fewer chunks", withTables(Cat({Stsc({{1, 4, 1}}), Stsz(1000, 12), Stco({100, 5000})})),
         "0"},
        // a small moov asking for 4 294 967 295 frames of a common size
        {"more samples than the file has bytes, one chunk",
         withTables(Cat({Stsc({{1, 0xFFFFFFFF, 1}}), Stsz(1000, 0xFFFFFFFF), Stco({100})}), {{0xFFFFFFFF, 1001}}),
         "map bytes <= file size + 64 MiB"},
        {"more samples than the file has bytes, a chunk each",
         withTables(Cat({Stsc({{1, 1, 1}}), Stsz(1000, 0xFFFFFFFF), Stco({100})}), {{0xFFFFFFFF, 1001}}),
         "map bytes <= file size + 64 MiB"},
        {"no samples per chunk", withTables(Cat({Stsc({{1, 0, 1}}), Stsz(1000, 12), Stco({100})})),
         "samplesPerChunk > 0"},
        {"no sample-to-chunk entries", withTables(Cat({Stsc({}), Stsz(1000, 12), Stco({100})})), "chunkNumber > 0"},
        {"no stsc", withTables(Cat({Stsz(1000, 12), Stco({100})})), "qtsSTSC != NULL"},
        {"no chunk offsets", withTables(Cat({Stsc({{1, 12, 1}}), Stsz(1000, 12)})), "qtsSTCO != NULL"},
        {"no stsz", withTables(Cat({Stsc({{1, 12, 1}}), Stco({100})})), "qtsSTSZ != NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // refused for recognition too: a clip that parses can be mapped
        CKpQTFile without(CKpByteSource::Memory(c.bytes));
        EXPECT_EQ(without.Parse(false), 1);
        EXPECT_EQ(without.GetLastFailure(), c.text);
        CKpQTFile file(CKpByteSource::Memory(c.bytes));
        EXPECT_EQ(file.Parse(true), 1);
        EXPECT_EQ(file.GetLastFailure(), c.text);
    }
}

TEST(QTFrameMap, RebuildingReplacesTheMap) {
    VideoClip v;
    v.types = "IBBPBB";
    CKpQTFile file(CKpByteSource::Memory(Build(v).bytes));
    ASSERT_EQ(file.Parse(true), 0);
    uint32_t deps = 0;
    file.GetSampleProperties(0, 1, deps);
    ASSERT_EQ(Types(file), "ICCPBB");
    ASSERT_EQ(file.Parse(true), 0);
    EXPECT_EQ(Types(file), "IUUPBB");
    EXPECT_EQ(file.FindTrack(0)->FrameMapList.GetFrameGroups().size(), 1u);
}

// ---- the range builder ----

namespace {

// Chunks of three samples; sdtp bytes I 0x26, P 0x16, B 0x1A.
VideoClip RangeClip() {
    VideoClip v;
    v.types = "IBBPBBPBBIBB";
    v.stsc = {{1, 3, 1}};
    return v;
}

}  // namespace

TEST(QTFrameMapRange, BuildsFromTheStartOfTheChunk) {
    const BuiltClip clip = Build(RangeClip());
    CKpQTFile file(CKpByteSource::Memory(clip.bytes));  // never parsed
    uint64_t start = 4, count = 2;
    ASSERT_EQ(file.CreateFrameMap(0, start, count, 5), 0);
    EXPECT_EQ(start, 3u);
    EXPECT_EQ(count, 3u);
    EXPECT_FALSE(file.IsInputByteStreamOpen());
    TrackInfo* track = file.FindTrack(0);
    ASSERT_NE(track, nullptr);
    EXPECT_EQ(track->wType, VIDEO_CHANNEL);
    EXPECT_EQ(track->VideoFormat.nFrameCount, 12u);
    EXPECT_FALSE(file.HasVideo());

    const auto& groups = track->FrameMapList.GetFrameGroups();
    ASSERT_EQ(groups.size(), 1u);
    EXPECT_EQ(groups[0]->nTrackID, 5u);
    EXPECT_EQ(groups[0]->nFirstFrame, 3u);
    EXPECT_EQ(groups[0]->nFrameCount, 3u);
    for (uint64_t k = 3; k < 6; ++k) {
        const std::optional<FRAMEINFO> f = track->FrameMapList.GetFrame(k);
        ASSERT_TRUE(f);
        EXPECT_EQ(f->nPosition, clip.positions[k]);
        EXPECT_EQ(f->nSize, clip.sizes[k]);
        EXPECT_EQ(f->nFrameNum, k);
        EXPECT_EQ(f->nTrackID, 5u);
    }
    // no I-picture in the range: its B-pictures are plain B
    EXPECT_EQ(track->FrameMapList.GetFrame(3)->nFrameType, FRAME_TYPE_P);
    EXPECT_EQ(track->FrameMapList.GetFrame(4)->nFrameType, FRAME_TYPE_B);
    EXPECT_EQ(track->FrameMapList.GetFrame(5)->nFrameType, FRAME_TYPE_B);

    // the record now answers queries, each missing frame built as a range of its own
    for (uint64_t k = 0; k < 12; ++k) {
        EXPECT_EQ(file.GetEntryPosition(0, k), clip.positions[k]) << k;
        EXPECT_EQ(file.GetEntrySize(0, k), clip.sizes[k]) << k;
    }
    EXPECT_EQ(track->FrameMapList.GetFrame(9)->nFrameType, FRAME_TYPE_I);
    EXPECT_EQ(track->FrameMapList.GetFrame(10)->nFrameType, FRAME_TYPE_B_UNRESOLVED);
    uint32_t deps = 0;
    EXPECT_EQ(file.GetSampleProperties(0, 10, deps), 0x302001u);  // the I-picture's closed GOP, read from the file
    EXPECT_EQ(file.FindTrack(0), track);  // one record for every range
}

TEST(QTFrameMapRange, NothingOnceFormatInfoExistsOrWithoutAVideoTrack) {
    const Bytes bytes = Build(RangeClip()).bytes;
    CKpQTFile parsed(CKpByteSource::Memory(bytes));
    ASSERT_EQ(parsed.Parse(false), 0);
    uint64_t start = 4, count = 2;
    EXPECT_EQ(parsed.CreateFrameMap(0, start, count, 0), 0);
    EXPECT_EQ(start, 4u);
    EXPECT_EQ(count, 2u);
    EXPECT_TRUE(parsed.FindTrack(0)->FrameMapList.GetFrameGroups().empty());

    CKpQTFile fresh(CKpByteSource::Memory(bytes));
    EXPECT_EQ(fresh.CreateFrameMap(1, start, count, 0), 0);  // no second video track
    EXPECT_EQ(fresh.FindTrack(1), nullptr);
    EXPECT_EQ(fresh.FindTrack(0), nullptr);
}

TEST(QTFrameMapRange, BadTablesAndRangesFailTheRangeBuild) {
    auto replaced = [](const char* type, const Bytes& with) {
        Bytes b = Build(RangeClip()).bytes;
        ReplaceAtom(b, type, with, {"moov", "trak", "mdia", "minf", "stbl"});
        return b;
    };
    struct Case {
        const char* name;
        Bytes bytes;
        uint64_t start, count;
        std::string text;
    };
    const Case cases[] = {
        {"no sdtp", replaced("sdtp", Atom("free", Bytes(12, 0))), 0, 1, "pSDTP != NULL"},
        {"no samples per chunk", replaced("stsc", Stsc({{1, 0, 1}})), 0, 1, "P > 0"},
        {"no sample-to-chunk entries", replaced("stsc", Stsc({})), 0, 1, "stsc entryCount > 0"},
        {"beyond the sdtp bytes", replaced("sdtp", FullAtom("sdtp", 0, 0, Bytes(7, 0x1A))), 6, 2, "i < nSdtpEntries"},
        {"beyond the sizes", replaced("stsz", Stsz(1000, 7)), 6, 2, "i < numEntries"},
        {"a range past 2^64", Build(RangeClip()).bytes, 2, UINT64_MAX, "start + count <= UINT64_MAX"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(c.bytes));
        uint64_t start = c.start, count = c.count;
        EXPECT_EQ(CheckText([&] { file.CreateFrameMap(0, start, count, 0); }), c.text);
        EXPECT_FALSE(file.IsInputByteStreamOpen());
    }

    // a chunk the offset table does not list lies at 0
    CKpQTFile file(CKpByteSource::Memory(replaced("stco", Stco({5000}))));
    uint64_t start = 3, count = 2;
    ASSERT_EQ(file.CreateFrameMap(0, start, count, 0), 0);
    EXPECT_EQ(file.FindTrack(0)->FrameMapList.GetFrame(3)->nPosition, 0u);
    EXPECT_EQ(file.FindTrack(0)->FrameMapList.GetFrame(4)->nPosition, 600u + 7 * 3);
}

namespace {

// A directory and file made by wide path; long ones through the long-path prefix.
#ifdef _WIN32
std::wstring Prefixed(const std::wstring& path) { return L"\\\\?\\" + path; }
bool MakeDir(const std::wstring& path) { return CreateDirectoryW(Prefixed(path).c_str(), NULL) != 0; }
bool RemoveDir(const std::wstring& path) { return RemoveDirectoryW(Prefixed(path).c_str()) != 0; }
bool WriteFile(const std::wstring& path, const Bytes& bytes) {
    std::FILE* f = _wfopen(Prefixed(path).c_str(), L"wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
bool RemoveFile(const std::wstring& path) { return DeleteFileW(Prefixed(path).c_str()) != 0; }
std::wstring TempRoot() {
    wchar_t buffer[MAX_PATH + 1];
    const DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
    std::wstring root(buffer, n);
    if (!root.empty() && root.back() == L'\\') root.pop_back();
    return root;
}
const wchar_t kSep = L'\\';
#else
// The reader's POSIX path is its wide text in UTF-8.
std::string Utf8(const std::wstring& w) {
    std::string out;
    for (wchar_t wc : w) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += char(c);
        } else if (c < 0x800) {
            out += char(0xC0 | (c >> 6)), out += char(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += char(0xE0 | (c >> 12)), out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        } else {
            out += char(0xF0 | (c >> 18)), out += char(0x80 | ((c >> 12) & 0x3F));
            out += char(0x80 | ((c >> 6) & 0x3F)), out += char(0x80 | (c & 0x3F));
        }
    }
    return out;
}
bool MakeDir(const std::wstring& path) { return std::filesystem::create_directory(Utf8(path)); }
bool RemoveDir(const std::wstring& path) { return std::filesystem::remove(Utf8(path)); }
bool WriteFile(const std::wstring& path, const Bytes& bytes) {
    std::FILE* f = std::fopen(Utf8(path).c_str(), "wb");
    if (!f) return false;
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    return std::fclose(f) == 0 && ok;
}
bool RemoveFile(const std::wstring& path) { return std::filesystem::remove(Utf8(path)); }
std::wstring TempRoot() {
    const std::string t = std::filesystem::temp_directory_path().string();
    return std::wstring(t.begin(), t.end());  // ASCII
}
const wchar_t kSep = L'/';
#endif

}  // namespace

// The clip on disk, found by its path: parsed through the stream and its pictures
// read for B-picture resolution (on Windows through the second, Win32 handle), for
// paths beyond MAX_PATH and with characters outside the BMP (a surrogate pair in
// UTF-16).
TEST(QTFrameMap, ClipOnDiskIsReadByItsWidePath) {
    VideoClip v;
    v.types = "IBBPBBIBB";
    v.iPicture = mpeg2fix::IPictureStart(false, false);  // open GOP: resolves to B only if really read
    const BuiltClip clip = Build(v);

    const std::wstring root = TempRoot() + kSep + L"kp_path_" + std::to_wstring(::testing::UnitTest::GetInstance()->random_seed());
    const std::wstring segment(100, L'd');
    struct Case {
        const char* name;
        std::vector<std::wstring> dirs;
        std::wstring file;
    };
    const Case cases[] = {
        {"short", {}, L"clip.mp4"},
        {"longer than MAX_PATH", {segment + L"1", segment + L"2", segment + L"3"}, L"clip.mp4"},
        {"outside the BMP", {L"\u00e4\u6620"}, L"clip-\U0001F3AC.mp4"},
    };
    ASSERT_TRUE(MakeDir(root));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<std::wstring> made;
        std::wstring dir = root;
        for (const std::wstring& d : c.dirs) {
            dir += kSep + d;
            ASSERT_TRUE(MakeDir(dir));
            made.push_back(dir);
        }
        const std::wstring path = dir + kSep + c.file;
        ASSERT_TRUE(WriteFile(path, clip.bytes));
        if (c.dirs.size() == 3) {
            EXPECT_GT(path.size(), 260u);
        }
        {
            CKpQTFile file(CKpByteSource::File(path.c_str()));
            ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
            ASSERT_EQ(Types(file), "IUUPBBIUU");
            uint32_t deps = 0;
            EXPECT_EQ(file.GetSampleProperties(0, 8, deps), 0x301001u);
            EXPECT_EQ(Types(file), "IUUPBBIBB");
#ifdef _WIN32
            // the picture came through the second handle; the stream stayed closed
            ASSERT_NE(file.GetPictureStream(), nullptr);
            EXPECT_TRUE(file.GetPictureStream()->IsOpen());
            EXPECT_FALSE(file.IsInputByteStreamOpen());
#endif
        }
        EXPECT_TRUE(RemoveFile(path));
        for (auto it = made.rbegin(); it != made.rend(); ++it) EXPECT_TRUE(RemoveDir(*it));
    }
    EXPECT_TRUE(RemoveDir(root));
}
