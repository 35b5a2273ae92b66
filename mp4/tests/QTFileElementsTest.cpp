// Track and sample-table atoms: the table algorithms, the sample-entry records and
// their extension search, and the checks that keep every read inside the atom.
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {

// Parses a file of one track built from spec and hands out that track.
struct OneTrack {
    // Builds the file in memory and walks from it to moov and then to the first trak, without
    // calling Parse. track stays null when either atom is missing or when the trak child is not a
    // CKpQTTrack, which is why the tests assert it before use.
    explicit OneTrack(const TrackSpec& spec) : file(CKpByteSource::Memory(File({spec}))) {
        CKpQTFileElement* moov = file.ChildOfType(KpFourCC("moov"), true);
        track = moov ? dynamic_cast<CKpQTTrack*>(moov->ChildOfType(KpFourCC("trak"), true)) : nullptr;
    }
    CKpQTFile file;
    CKpQTTrack* track = nullptr;
};

// Keeps the default video entry and stts and swaps in only the raw table atoms, so each test
// supplies just the stsc, stco, co64, stsz or other tables it examines. An empty Bytes leaves the
// sample table without any of them.
TrackSpec VideoWithTables(Bytes tables) {
    TrackSpec t = Video();
    t.tables = std::move(tables);
    return t;
}

}  // namespace

// The uniform duration is the delta that dominates the stts. It is checked alongside SampleCount
// so that both are taken from the same table.
TEST(QTTimeToSample, UniformDurationIsTheDominantDelta) {
    struct Case {
        std::vector<std::pair<uint32_t, uint32_t>> entries;
        uint32_t duration;
        uint64_t samples;
    };
    // Each case lists stts runs as (sample count, delta) pairs, the duration GetUniformDuration
    // must pick, and the sample total, which is the sum of the counts. In the first case the total
    // is 100 + 1 + 50 = 151, and 1001 covers 150 of those samples against one of 2002. An empty
    // table yields 0 for both.
    const Case cases[] = {
        {{{100, 1001}, {1, 2002}, {50, 1001}}, 1001, 151},
        {{{1, 500}, {10, 1001}}, 1001, 11},
        {{{10, 1001}, {5, 500}}, 1001, 15},
        {{{3, 0}, {4, 1001}}, 1001, 7},  // a zero delta never stays current
        {{{5, 1001}, {5, 1000}}, 1001, 10},  // a tie: the later run does not outnumber the first
        {{}, 0, 0},
    };
    for (const Case& c : cases) {
        TrackSpec spec = Video();
        spec.stts = c.entries;
        OneTrack t(spec);
        ASSERT_NE(t.track, nullptr);
        CKpQTTimeToSam* stts = t.track->GetTimeToSampleNumElement(true);
        ASSERT_NE(stts, nullptr);
        // A tie keeps the earlier run's delta, so {5, 1001}, {5, 1000} gives 1001, not 1000.
        EXPECT_EQ(stts->GetUniformDuration(), c.duration);
        // SampleCount is signed, hence the cast of the expected total.
        EXPECT_EQ(t.track->SampleCount(), int64_t(c.samples));
    }
}

TEST(QTSampleToChunk, FindsTheChunkHoldingASample) {
    // Entries are (first chunk, samples per chunk, description index). Chunks 1 and 2 hold 10
    // samples each, and from chunk 3 on each chunk holds 5, because the last entry runs to the
    // end.
    OneTrack t(VideoWithTables(Stsc({{1, 10, 1}, {3, 5, 1}})));
    CKpQTSampleToChunk* stsc = t.track->GetSampleToChunkElement(true);
    ASSERT_NE(stsc, nullptr);
    // Traced: samples 1-10 fall in chunk 1 and 11-20 in chunk 2, chunk 3 holds 21-25, and sample
    // 26 starts chunk 4. Sample numbers are 1-based, like chunk numbers.
    const std::pair<uint64_t, uint64_t> cases[] = {{1, 1}, {10, 1}, {11, 2}, {20, 2}, {21, 3}, {25, 3}, {26, 4}};
    for (auto [sample, chunk] : cases) EXPECT_EQ(stsc->ChunkNumberContainingSampleNumber(sample), chunk) << sample;
}

TEST(QTSampleToChunk, CursorAgreesWithTheLookup) {
    // runs of 2 chunks x 3, none (repeated first chunk), 1 x 7, then 4 per chunk to the end
    OneTrack t(VideoWithTables(Stsc({{1, 3, 1}, {3, 9, 1}, {3, 7, 1}, {4, 4, 1}})));
    CKpQTSampleToChunk* stsc = t.track->GetSampleToChunkElement(true);
    ASSERT_NE(stsc, nullptr);
    // Each Next returns the chunk of the following sample, starting at sample 1, so the loop
    // compares the cursor with the direct lookup for samples 1 through 60. The second entry adds
    // no chunk because the third starts at the same chunk 3.
    CKpQTSampleToChunkCursor cursor(*stsc);
    for (uint64_t s = 1; s <= 60; ++s) {
        const uint64_t chunk = cursor.Next();
        ASSERT_EQ(chunk, stsc->ChunkNumberContainingSampleNumber(s)) << s;
    }
    EXPECT_EQ(cursor.Chunk(), 15u);  // 6 + 7 samples in chunks 1-3, then 47 in chunks of 4
    // The 47 samples in chunks of 4 fill chunks 4-14 with 44 of them, so samples 58-60 sit in
    // chunk 15 and sample 60 is third there, at zero-based index 2.
    EXPECT_EQ(cursor.IndexInChunk(), 2u);
}

// Every malformed table must fail the same check in both the direct lookup and the cursor;
// CheckText returns the text of the check that failed.
TEST(QTSampleToChunk, BadTablesAreRejectedWithTheirCondition) {
    struct Case {
        const char* name;
        Bytes stsc;
        uint64_t sample;
        const char* text;
    };
    // Each sample is chosen where it reaches the bad entry. In the second case chunk 1 holds
    // samples 1-2, so sample 3 lands in chunk 2, whose run has 0 samples per chunk. An empty table
    // or sample 0 leaves no chunk to find.
    const Case cases[] = {
        {"samples per chunk 0", Stsc({{1, 0, 1}}), 1, "samplesPerChunk > 0"},
        {"samples per chunk 0 later", Stsc({{1, 2, 1}, {2, 0, 1}}), 3, "samplesPerChunk > 0"},
        {"empty table", Stsc({}), 1, "chunkNumber > 0"},
        {"sample 0", Stsc({{1, 2, 1}}), 0, "chunkNumber > 0"},
        {"first chunks go back", Stsc({{5, 2, 1}, {2, 2, 1}}), 3, "firstChunk >= previous firstChunk"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTrack t(VideoWithTables(c.stsc));
        CKpQTSampleToChunk* stsc = t.track->GetSampleToChunkElement(true);
        ASSERT_NE(stsc, nullptr);
        EXPECT_EQ(CheckText([&] { stsc->ChunkNumberContainingSampleNumber(c.sample); }), c.text);
        // The cursor reaches sample n after n calls of Next starting from sample 1, so no call
        // asks for sample 0 and that case is left to the direct lookup.
        if (c.sample > 0) {
            EXPECT_EQ(CheckText([&] {
                          CKpQTSampleToChunkCursor cursor(*stsc);
                          for (uint64_t s = 0; s < c.sample; ++s) cursor.Next();
                      }),
                      c.text);
        }
    }
}

// Both stco and co64 surface as CKpQTChunkOffset64, with 1-based chunk numbers. A 32-bit offset
// near its maximum must come back unchanged, and when both tables are present the co64 offsets are
// the ones returned.
TEST(QTChunkOffset, OffsetsComeFromEitherTableAndChunksOutsideItFail) {
    struct Case {
        const char* name;
        Bytes tables;
        uint64_t last;
    };
    const Case cases[] = {
        {"stco", Stco({100, 200, 0xFFFFFFF0u}), 0xFFFFFFF0u},
        {"co64", Co64({100, 200, 0x123456789AULL}), 0x123456789AULL},
        {"co64 preferred over stco", Cat({Stco({1, 2, 3}), Co64({100, 200, 0x123456789AULL})}), 0x123456789AULL},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTrack t(VideoWithTables(c.tables));
        CKpQTChunkOffset64* co = t.track->GetChunkOffsetElement(true);
        ASSERT_NE(co, nullptr);
        EXPECT_EQ(co->OffsetForChunkNumber(1), 100u);
        EXPECT_EQ(co->OffsetForChunkNumber(3), c.last);
        // chunk numbers outside 1..count fail the precondition, also for the 32-bit table
        EXPECT_EQ(CheckText([&] { co->OffsetForChunkNumber(0); }), "0");
        EXPECT_EQ(CheckText([&] { co->OffsetForChunkNumber(4); }), "0");
        // The reader from GetChunkOffsetAtom spans exactly as many bytes as the element holds, so
        // both views agree on the table's extent.
        EXPECT_EQ(t.track->GetChunkOffsetAtom(true).Size(), co->GetData().size());
    }
}

// IsSane holds only when the atom's bytes cover its entries. A common size needs no per-sample
// entries, while a zero common size needs one 4-byte entry per sample, so three samples with two
// entries fail.
TEST(QTSampleSize, TableIsSaneOnlyWhenItHoldsItsEntries) {
    struct Case {
        const char* name;
        Bytes stsz;
        bool sane;
    };
    const Case cases[] = {
        {"common size needs only 20 bytes", Stsz(1000, 500), true},
        {"varying sizes, all present", Stsz(0, 3, {10, 20, 30}), true},
        {"varying sizes, one missing", Stsz(0, 3, {10, 20}), false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTrack t(VideoWithTables(c.stsz));
        CKpQTSampleSize* stsz = t.track->GetSampleSizeElement(true);
        ASSERT_NE(stsz, nullptr);
        EXPECT_EQ(stsz->IsSane(), c.sane);
    }
    // GetEntrySize is zero-based: index 2 is the third entry, 30. Index 3 equals the entry count
    // and fails its check.
    OneTrack t(VideoWithTables(Stsz(0, 3, {10, 20, 30})));
    CKpQTSampleSize* stsz = t.track->GetSampleSizeElement(true);
    EXPECT_EQ(stsz->GetEntrySize(2), 30u);
    EXPECT_EQ(CheckText([&] { stsz->GetEntrySize(3); }), "i < numEntries");
}

// GetAspect walks the extension atoms that follow the image description's 86 fixed bytes. It
// stops, leaving 0 and 0, at a header whose size is 0 or 3, at one that runs past the entry's end,
// or when too few bytes remain for a header. A pasp whose payload is not 8 bytes fails a check
// instead.
TEST(QTSampleDesc, AspectFromTheExtensionAfterTheFixedFields) {
    struct Case {
        const char* name;
        Bytes extensions;
        uint32_t h, v;
        const char* text;  // null: no failure
    };
    const Case cases[] = {
        {"no extension", {}, 0, 0, nullptr},
        {"pasp right after the 86 bytes", Pasp(4, 3), 4, 3, nullptr},
        {"pasp after another extension", Cat({Atom("fiel", Bytes{2, 1}), Pasp(40, 33)}), 40, 33, nullptr},
        {"pasp of 12 payload bytes", Atom("pasp", Bytes(12, 1)), 0, 0, "uAspectBufLength == 8"},
        {"extension of size 0 ends the search", Cat({RawHeader(0, "fiel"), Pasp(4, 3)}), 0, 0, nullptr},
        {"extension of size 3 ends the search", Cat({RawHeader(3, "fiel"), Pasp(4, 3)}), 0, 0, nullptr},
        {"extension past the entry ends the search", Cat({RawHeader(400, "fiel"), Pasp(4, 3)}), 0, 0, nullptr},
        {"pasp claiming more than the entry holds", Cat({RawHeader(400, "pasp"), BE32(4), BE32(3)}), 0, 0, nullptr},
        {"a few bytes too few for a header", Bytes(7, 0x50), 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec spec = Video();
        spec.entry = VideoEntry("xdv2", 1440, 1080, c.extensions);
        OneTrack t(spec);
        CKpQTSampleDesc* stsd = t.track->GetSampleDescriptionElement(true);
        ASSERT_NE(stsd, nullptr);
        // Both outputs start at 99, so the expected zeros show that GetAspect writes them even
        // when it finds no pasp.
        uint32_t h = 99, v = 99;
        if (c.text) {
            EXPECT_EQ(CheckText([&] { stsd->GetAspect(h, v); }), c.text);
        } else {
            stsd->GetAspect(h, v);
            EXPECT_EQ(h, c.h);
            EXPECT_EQ(v, c.v);
        }
    }
}

// The entry carries a 16-byte pasp (an 8-byte header and two 32-bit values), so the description
// size is the 86 fixed bytes plus 16. The other fields are read back in host order.
TEST(QTSampleDesc, ReadsTheImageDescriptionFields) {
    TrackSpec spec = Video();
    spec.entry = VideoEntry("hdv2", 1440, 1080, Pasp(4, 3), 24);
    OneTrack t(spec);
    ImageDescription d;
    ASSERT_TRUE(t.track->GetSampleDescriptionElement(true)->EndianCorrectedImageDesc(d));
    EXPECT_EQ(d.idSize, 86u + 16u);
    EXPECT_EQ(d.cType, KpFourCC("hdv2"));
    EXPECT_EQ(d.width, 1440);
    EXPECT_EQ(d.height, 1080);
    EXPECT_EQ(d.hRes, 0x00480000u);
    EXPECT_EQ(d.depth, 24);
    EXPECT_EQ(d.clutID, 0xFFFF);
    // name is a length-prefixed string: its first byte counts the characters that follow.
    EXPECT_EQ(d.name[0], 4);
    EXPECT_EQ(d.name[1], 'T');
}

// One SoundDescription is reused across the three blocks, and each block checks only fields
// belonging to its version.
TEST(QTSampleDesc, ReadsSoundDescriptionsOfEachVersion) {
    SoundDescription d;
    {
        // Version 1 adds bytes per frame and samples per packet after the version 0 fields. Here 2
        // channels of 16 bits make 4 bytes per frame.
        OneTrack t(Audio(2, SoundEntryV1("twos", 2, 16, 48000, 4)));
        ASSERT_TRUE(t.track->GetSampleDescriptionElement(true)->EndianCorrectedSoundDesc(&d));
        EXPECT_EQ(d.version, 1);
        EXPECT_EQ(d.sampleRate, 48000u);  // 0xBB800000 as 16.16
        EXPECT_EQ(d.bytesPerFrame, 4u);
        EXPECT_EQ(d.samplesPerPacket, 1u);
    }
    {
        // Version 2 keeps the rate as a double and has its own channel-count, bits-per-channel and
        // bytes-per-packet fields, all read back here.
        OneTrack t(Audio(2, SoundEntryV2("lpcm", 2, 24, 48000.0, 6)));
        ASSERT_TRUE(t.track->GetSampleDescriptionElement(true)->EndianCorrectedSoundDesc(&d));
        EXPECT_EQ(d.version, 2);
        EXPECT_EQ(d.audioSampleRate, 48000.0);
        EXPECT_EQ(d.numAudioChannels, 2u);
        EXPECT_EQ(d.constBitsPerChannel, 24u);
        EXPECT_EQ(d.constBytesPerAudioPacket, 6u);
        EXPECT_EQ(d.alwaysMinus2, -2);
    }
    {
        // The sixth argument sets version 3, which the reader refuses with the check text 0.
        OneTrack t(Audio(2, SoundEntryV2("lpcm", 2, 24, 48000.0, 6, 3)));
        EXPECT_EQ(CheckText([&] { t.track->GetSampleDescriptionElement(true)->EndianCorrectedSoundDesc(&d); }), "0");
    }
}

TEST(QTSampleDesc, EntryShorterThanItsRecordIsRejected) {
    // The entry's own size field is cut below the record laid over it.
    struct Case {
        const char* name;
        Bytes entry;
        uint32_t cutTo;
        bool video;
        const char* text;
    };
    // The last case claims 500 bytes, more than the stsd holds after its 16 bytes of header,
    // version, flags and entry count, so it fails a separate check from the records that are too
    // short.
    const Case cases[] = {
        {"image description of 80 bytes", VideoEntry("xdv2", 1, 1), 80, true, "idSize >= sizeof(ImageDescription)"},
        {"sound v0 of 30 bytes", SoundEntryV0("twos", 2, 16, 48000), 30, false,
         "descSize >= sizeof(SoundDescription) for its version"},
        {"sound v1 of 40 bytes", SoundEntryV1("twos", 2, 16, 48000, 4), 40, false,
         "descSize >= sizeof(SoundDescription) for its version"},
        {"sound v2 of 60 bytes", SoundEntryV2("lpcm", 2, 16, 48000, 4), 60, false,
         "descSize >= sizeof(SoundDescription) for its version"},
        {"entry larger than the stsd", VideoEntry("xdv2", 1, 1), 500, true, "idSize <= stsd bytes after 16"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes entry = c.entry;
        // Offset 0 is the entry's 32-bit size field. Rewriting it leaves the bytes in place but
        // makes the entry claim fewer bytes than its record needs, or, for 500, more than the stsd
        // holds.
        Poke32(entry, 0, c.cutTo);
        TrackSpec spec = c.video ? Video() : Audio(2);
        spec.entry = entry;
        OneTrack t(spec);
        CKpQTSampleDesc* stsd = t.track->GetSampleDescriptionElement(true);
        ImageDescription image;
        SoundDescription sound;
        EXPECT_EQ(CheckText([&] {
                      if (c.video)
                          stsd->EndianCorrectedImageDesc(image);
                      else
                          stsd->EndianCorrectedSoundDesc(&sound);
                  }),
                  c.text);
    }
}

TEST(QTTrack, EsdsSearchStaysInsideTheSampleDescription) {
    // An mp4v entry whose esds is cut off by the end of the stsd atom: the object
    // type byte at 19 is not there.
    Bytes esds = FullAtom("esds", 0, 0, Bytes(40, 0x61));
    TrackSpec spec = Video();
    // Only the first 12 bytes of the 52-byte esds (a 12-byte full-atom header plus 40) go into the
    // entry, so the stsd ends there.
    spec.entry = VideoEntry("mp4v", 64, 64, Bytes(esds.begin(), esds.begin() + 12));
    // Offset 86 is the size field of the first extension after the fixed fields. Setting it to 52
    // makes the esds claim 40 bytes past the end of the stsd.
    Poke32(spec.entry, 86, uint32_t(esds.size()));
    OneTrack t(spec);
    SampleDescriptionAtom sd = t.track->GetSampleDescriptionAtom(true);
    std::optional<CKpByteReader> found = t.track->GetESDS(&sd);
    ASSERT_TRUE(found.has_value());
    // GetESDS limits its reader to the 12 bytes that exist, so reading offset 19 fails with the
    // reader's bounds error rather than reading past the stsd.
    EXPECT_EQ(found->Size(), 12u);
    EXPECT_EQ(CheckText([&] { found->U8(19); }), CKpByteReader::kOutOfBounds);
    // A null sample description buffer fails its precondition.
    EXPECT_EQ(CheckText([&] { t.track->GetESDS(nullptr); }), "pSDBuf != NULL");
}

TEST(QTTrack, RequiredAtomsAreChecked) {
    struct Case {
        const char* name;
        std::function<void(CKpQTTrack&)> call;
        const char* text;
    };
    // omitStbl removes the sample table, so even the stts getter fails on the missing stbl before
    // it can look for stts.
    TrackSpec bare = Video();
    bare.omitStbl = true;
    const Case cases[] = {
        {"sample table", [](CKpQTTrack& t) { t.GetSampleTable(true); }, "qtSTBL != NULL"},
        {"stts atom", [](CKpQTTrack& t) { t.GetTimeToSampleNumAtom(true); }, "qtSTBL != NULL"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OneTrack t(bare);
        EXPECT_EQ(CheckText([&] { c.call(*t.track); }), c.text);
    }
    // With a sample table but without the tables themselves
    TrackSpec empty = VideoWithTables({});
    OneTrack t(empty);
    EXPECT_EQ(CheckText([&] { t.track->GetSampleSizeAtom(true); }), "qtSTSZ != NULL");
    EXPECT_EQ(CheckText([&] { t.track->GetSampleToChunkAtom(true); }), "qtSTSC != NULL");
    EXPECT_EQ(CheckText([&] { t.track->GetChunkOffsetAtom(true); }), "qtSTCO != NULL");
    // Sync, partial sync and dependency tables are optional: when absent they yield an empty
    // optional, not a failure.
    EXPECT_FALSE(t.track->GetSyncSampleAtom(true).has_value());
    EXPECT_FALSE(t.track->GetPartialSyncSampleAtom(true).has_value());
    EXPECT_FALSE(t.track->GetSampleDependencyAtom(true).has_value());
}

TEST(QTTrack, PlainLeafTablesAreReadOnDemand) {
    Bytes sdtp = FullAtom("sdtp", 0, 0, Bytes{0x26, 0x1A, 0x1A, 0x16});
    OneTrack t(VideoWithTables(Cat({SampleNumbers("stss", {1}), SampleNumbers("stps", {4}), sdtp})));
    // stps and sdtp come back as byte readers over the whole atom, while stss comes back as an
    // element with its own table.
    std::optional<CKpByteReader> stps = t.track->GetPartialSyncSampleAtom(true);
    ASSERT_TRUE(stps.has_value());
    // CKpQTSampleNumberTable reads the entries that follow the entry count. Entry 0 is the single
    // partial sync sample, 4.
    EXPECT_EQ(CKpQTSampleNumberTable(*stps).GetEntry(0), 4u);
    std::optional<CKpByteReader> dep = t.track->GetSampleDependencyAtom(true);
    ASSERT_TRUE(dep.has_value());
    // The sdtp reader spans the whole atom: 12 bytes of header, version and flags, then the 4
    // dependency bytes. Offset 13 is therefore the second of those bytes, 0x1A.
    ASSERT_EQ(dep->Size(), 16u);
    EXPECT_EQ(dep->U8(13), 0x1A);
    CKpQTSyncSample* stss = t.track->GetSyncSampleElement(true);
    ASSERT_NE(stss, nullptr);
    EXPECT_EQ(stss->GetTable().GetEntryCount(), 1u);
}
