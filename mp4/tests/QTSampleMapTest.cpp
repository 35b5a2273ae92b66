// The audio sample map and the query contract of the file object, on in-code clips:
// chunk layout from stsc and the chunk offsets, the answers per track kind, and the
// failures for samples and tracks that do not exist.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <functional>
#include <random>
#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {

// The result code a call raises, or 0 when it raises nothing.
// An audio track with the given sample entry, chunk layout and chunk offsets.
TrackSpec AudioTrack(uint32_t trackId, Bytes entry, uint32_t totalSamples,
                     const std::vector<std::array<uint32_t, 3>>& stsc, const std::vector<uint32_t>& offsets) {
    TrackSpec t = Audio(trackId, std::move(entry));
    t.stts = {{totalSamples, 1}};
    t.tables = Cat({Stsc(stsc), Stsz(1, totalSamples), Stco(offsets)});
    return t;
}

// Stereo 16-bit: two chunks of 1601 and 1602 sample frames at 1000 and 20000.
Bytes StereoTwoChunks(uint32_t totalSamples = 3203) {
    return File({Video(), AudioTrack(2, SoundEntryV0("twos", 2, 16, 48000), totalSamples, {{1, 1601, 1}, {2, 1602, 1}},
                                     {1000, 20000})},
                {}, 30000);
}

}  // namespace

TEST(QTSampleMap, StereoSixteenBitRunsEndWithTheirChunk) {
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks()));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    EXPECT_EQ(file.GetEntryPosition(1, 0), 1000u);
    EXPECT_EQ(file.GetEntrySize(1, 0), 4u);
    EXPECT_EQ(file.GetContiguousSamples(1, 0), 1601u);
    EXPECT_EQ(file.GetContiguousBytes(1, 0), 1601u * 4);
    EXPECT_EQ(file.GetEntryPosition(1, 1600), 1000u + 1600 * 4);
    EXPECT_EQ(file.GetContiguousSamples(1, 1600), 1u);
    EXPECT_EQ(file.GetContiguousBytes(1, 1600), 4u);
    EXPECT_EQ(file.GetEntryPosition(1, 1601), 20000u);
    EXPECT_EQ(file.GetContiguousSamples(1, 1601), 1602u);
    EXPECT_EQ(file.GetEntryPosition(1, 3202), 20000u + 1601 * 4);
    EXPECT_EQ(file.GetContiguousBytes(1, 3202), 4u);
    EXPECT_TRUE(file.IsValidSample(1, 3202));
    EXPECT_FALSE(file.IsValidSample(1, 3203));
    EXPECT_EQ(ResultOf([&] { file.GetEntryPosition(1, 3203); }), kKpResultInvalidArg);
    EXPECT_EQ(file.GetTotalSamples(1), 3203);
    EXPECT_EQ(file.GetSampleRate(1), 48000);
    EXPECT_EQ(file.GetNumAudioChannelsOnTrack(1), 2);
}

TEST(QTSampleMap, ChunkSampleCountsFollowTheSampleToChunkTable) {
    struct Case {
        const char* name;
        std::vector<std::array<uint32_t, 3>> stsc;
        std::vector<uint64_t> counts;  // per chunk; the chunk count is its length
    };
    const Case cases[] = {
        {"two runs", {{1, 1602, 1}, {3, 1601, 1}}, {1602, 1602, 1601, 1601}},
        {"one run", {{1, 10, 1}}, {10, 10, 10}},
        {"three runs, one chunk each", {{1, 4, 1}, {2, 5, 1}, {3, 6, 1}}, {4, 5, 6}},
        // the earlier of two entries with one first chunk covers no chunk
        {"shared first chunk", {{1, 10, 1}, {1, 20, 1}, {3, 5, 1}}, {20, 20, 5, 5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint32_t> offsets;
        uint32_t total = 0;
        for (size_t k = 0; k < c.counts.size(); ++k) offsets.push_back(uint32_t(1000 + 4000 * k)), total += uint32_t(c.counts[k]);
        CKpQTFile file(CKpByteSource::Memory(File({AudioTrack(1, SoundEntryV0("twos", 1, 16, 48000), total, c.stsc, offsets)})));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        const CKpSampleInfoList& map = file.FindTrack(1)->vSampleInfo;
        ASSERT_EQ(map.size(), c.counts.size());
        uint64_t first = 0;
        for (size_t k = 0; k < map.size(); ++k) {
            EXPECT_EQ(map[k].nFirstSample, first) << k;
            EXPECT_EQ(map[k].nSampleCount, c.counts[k]) << k;
            EXPECT_EQ(map[k].nSize, c.counts[k] * 2) << k;
            EXPECT_EQ(map[k].nPosition, offsets[k]) << k;
            first += c.counts[k];
        }
    }
}

TEST(QTSampleMap, AnswersFollowEachTracksKindAndFormat) {
    // video, then audio: stereo 16-bit, 4-channel 24-bit (version 1), mono 16-bit, 6-channel 16-bit
    CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2), Audio(3, SoundEntryV1("twos", 4, 24, 48000, 12)),
                                               Audio(4, SoundEntryV0("twos", 1, 16, 48000)),
                                               Audio(5, SoundEntryV0("twos", 6, 16, 44100))})));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();

    EXPECT_EQ(file.GetSampleStride(0), 0u);
    EXPECT_EQ(file.GetSampleStride(1), 4u);
    EXPECT_EQ(file.GetSampleStride(2), 12u);
    EXPECT_EQ(file.GetSampleStride(3), 2u);
    EXPECT_EQ(file.GetSampleStride(4), 12u);
    EXPECT_EQ(file.GetTrackTotalChannels(0), 1u);
    EXPECT_EQ(file.GetTrackTotalChannels(2), 4u);
    EXPECT_EQ(file.GetTotalEntriesforTrack(0), 12u);
    EXPECT_EQ(file.GetTotalEntriesforTrack(1), 19200u);
    EXPECT_EQ(file.GetSampleRate(4), 44100);
    EXPECT_EQ(file.GetEntrySize(2, 5), 12u);

    // the video track: audio questions fail their check, contiguity is 0
    for (auto query : {std::function<void()>([&] { file.GetNumAudioChannelsOnTrack(0); }),
                       std::function<void()>([&] { file.GetTotalSamples(0); }),
                       std::function<void()>([&] { file.GetSampleRate(0); })})
        EXPECT_EQ(CheckText(query), "track->wType == AUDIO_CHANNEL");
    EXPECT_EQ(file.GetContiguousSamples(0, 3), 0u);
    EXPECT_EQ(file.GetContiguousBytes(0, 3), 0u);
    EXPECT_EQ(file.GetEntrySize(0, 3), 1000u);
    EXPECT_EQ(file.GetEntryPosition(0, 3), 3100u);  // the one chunk at 100, samples of 1000 bytes

    // a track no record has
    EXPECT_FALSE(file.IsValidSample(7, 0));
    EXPECT_EQ(file.GetTotalEntriesforTrack(7), 0u);
    EXPECT_EQ(file.GetTrackTotalChannels(7), 0u);
    EXPECT_EQ(file.GetNumAudioChannelsOnTrack(7), 0);
    EXPECT_EQ(file.GetSampleStride(7), 0u);
    EXPECT_EQ(file.GetTotalSamples(7), 0);
    EXPECT_EQ(file.GetSampleRate(7), 0);
}

TEST(QTSampleMap, SamplesOutOfRangeRaiseInvalidArgument) {
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks()));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    struct Sample {
        uint32_t track;
        uint64_t sample;
    };
    const Sample bad[] = {{0, 12}, {0, UINT64_MAX}, {1, 3203}, {2, 0}, {7, 0}};
    uint32_t deps = 99;
    const std::function<void(uint32_t, uint64_t)> queries[] = {
        [&](uint32_t t, uint64_t s) { file.GetEntryPosition(t, s); },
        [&](uint32_t t, uint64_t s) { file.GetEntrySize(t, s); },
        [&](uint32_t t, uint64_t s) { file.GetContiguousBytes(t, s); },
        [&](uint32_t t, uint64_t s) { file.GetContiguousSamples(t, s); },
        [&](uint32_t t, uint64_t s) { file.GetSampleProperties(t, s, deps); },
        [&](uint32_t t, uint64_t s) { file.GetSampleDependency(t, s, 0); },
        [&](uint32_t t, uint64_t s) { file.GetTemporalOffset(t, s); },
    };
    for (const Sample& s : bad) {
        for (size_t q = 0; q < std::size(queries); ++q)
            EXPECT_EQ(ResultOf([&] { queries[q](s.track, s.sample); }), kKpResultInvalidArg)
                << "track " << s.track << " sample " << s.sample << " query " << q;
    }
    EXPECT_EQ(deps, 99u);  // untouched by a rejected sample
}

TEST(QTSampleMap, AudioSamplesHaveNoDependenciesAndNoOffset) {
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks()));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    uint32_t deps = 99;
    EXPECT_EQ(file.GetSampleProperties(1, 1601, deps), 0x4002u);
    EXPECT_EQ(deps, 0u);
    EXPECT_EQ(file.GetTemporalOffset(1, 1601), 0);
    EXPECT_EQ(CheckText([&] { file.GetSampleDependency(1, 1601, 0); }), "track->wType == VIDEO_CHANNEL");
}

TEST(QTSampleMap, SamplesNoChunkHoldsAreNotOffered) {
    // stts counts 5000 sample frames, the two chunks hold 3203
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks(5000)));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    EXPECT_EQ(file.GetTotalEntriesforTrack(1), 3203u);
    EXPECT_EQ(file.GetEntryPosition(1, 3202), 20000u + 1601 * 4);
    EXPECT_EQ(ResultOf([&] { file.GetEntryPosition(1, 3203); }), kKpResultInvalidArg);
    EXPECT_EQ(ResultOf([&] { file.GetContiguousSamples(1, 4999); }), kKpResultInvalidArg);
}

// A reader being replaced by one with maps gives up its tables: its records keep
// answering, the tree is read again when asked for, and no map is built on it.
TEST(QTSampleMap, ReleasedTablesLeaveTheRecordsAnswering) {
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks()));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    file.ReleaseTables();
    EXPECT_TRUE(file.GetChildren(false)->size() > 0);  // read again
    EXPECT_EQ(file.GetTotalEntriesforTrack(1), 3203u);
    EXPECT_EQ(file.GetSampleStride(1), 4u);
    EXPECT_EQ(file.GetAudioFormatInfo(1).nSampleRate, 48000u);
    EXPECT_EQ(file.BuildMaps(), 1);
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    // With maps the tables stay: the maps answer from them.
    file.ReleaseTables();
    EXPECT_EQ(file.GetEntryPosition(1, 1601), 20000u);
    EXPECT_EQ(file.GetContiguousSamples(1, 0), 1601u);
}

TEST(QTSampleMap, WithoutMapsSamplesHaveASizeButNoPosition) {
    CKpQTFile file(CKpByteSource::Memory(StereoTwoChunks()));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    EXPECT_TRUE(file.FindTrack(1)->vSampleInfo.empty());
    // No chunk places the sample: a failure, as with maps, never a position of 0.
    EXPECT_EQ(ResultOf([&] { file.GetEntryPosition(1, 5); }), kKpResultInvalidArg);
    EXPECT_EQ(ResultOf([&] { file.GetContiguousSamples(1, 5); }), kKpResultInvalidArg);
    EXPECT_EQ(ResultOf([&] { file.GetContiguousBytes(1, 5); }), kKpResultInvalidArg);
    EXPECT_EQ(file.GetEntrySize(1, 5), 4u);
    // video has no frame map and the range builder serves only an uninitialized file
    EXPECT_EQ(CheckText([&] { file.GetEntryPosition(0, 5); }), "pFrame != NULL");
    EXPECT_EQ(CheckText([&] { file.GetEntrySize(0, 5); }), "pFrame != NULL");
    EXPECT_EQ(file.GetContiguousBytes(0, 5), 0u);
    EXPECT_TRUE(file.FindTrack(0)->FrameMapList.GetFrameGroups().empty());
}

TEST(QTSampleMap, ChunkSearchAnswersAsAWalkFromTheFirstChunk) {
    // Runs of chunks with 1 to 40 samples each.
    std::mt19937 rng(7);
    for (int round = 0; round < 20; ++round) {
        std::vector<std::array<uint32_t, 3>> stsc;
        uint32_t chunk = 1;
        for (int e = 0; e < 8; ++e) {
            stsc.push_back({chunk, uint32_t(1 + rng() % 40), 1});
            chunk += 1 + rng() % 4;
        }
        std::vector<uint32_t> offsets;
        for (uint32_t c = 0; c < chunk + 2; ++c) offsets.push_back(1000 + c * 400 + uint32_t(rng() % 40));
        CKpQTFile file(CKpByteSource::Memory(File({AudioTrack(1, SoundEntryV0("twos", 3, 24, 48000), 2000, stsc, offsets)})));
        ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
        const CKpSampleInfoList& map = file.FindTrack(1)->vSampleInfo;
        std::vector<SAMPLEINFO> chunks;
        for (size_t k = 0; k < map.size(); ++k) chunks.push_back(map[k]);
        const uint64_t total = file.GetTotalEntriesforTrack(1);  // as many as the chunks hold
        for (uint64_t s = 0; s < total; ++s) {
            const SAMPLEINFO* holder = nullptr;  // the first record holding the sample
            for (const SAMPLEINFO& c : chunks)
                if (c.nFirstSample <= s && s < c.nFirstSample + c.nSampleCount) {
                    holder = &c;
                    break;
                }
            const uint64_t position = holder ? holder->nPosition + (s - holder->nFirstSample) * 9 : 0;
            const uint64_t samples = holder ? holder->nFirstSample + holder->nSampleCount - s : 0;
            const uint64_t bytes = holder ? holder->nSize - (s - holder->nFirstSample) * 9 : 0;
            ASSERT_EQ(file.GetEntryPosition(1, s), position) << round << " " << s;
            ASSERT_EQ(file.GetContiguousSamples(1, s), samples) << round << " " << s;
            ASSERT_EQ(file.GetContiguousBytes(1, s), bytes) << round << " " << s;
        }
    }
}

// The map answers from the tables: a long track (many runs, far more chunks than
// a lookup walks) asked in random order, backwards and forwards, must give the
// chunks the stsc runs lay out, the last one cut to the samples stts counts.
TEST(QTSampleMap, ChunksAskedInAnyOrderFollowTheRuns) {
    std::mt19937 rng(11);
    std::vector<std::array<uint32_t, 3>> stsc;
    std::vector<uint64_t> counts;  // per chunk, as laid out by the runs
    uint32_t chunk = 1;
    while (counts.size() < 1500) {
        const uint32_t perChunk = 1 + rng() % 40, chunks = 1 + rng() % 3;
        stsc.push_back({chunk, perChunk, 1});
        for (uint32_t c = 0; c < chunks; ++c) counts.push_back(perChunk);
        chunk += chunks;
    }
    std::vector<uint32_t> offsets;
    for (size_t c = 0; c < counts.size(); ++c) offsets.push_back(uint32_t(1000 + c * 200 + rng() % 50));
    uint64_t held = 0;
    for (uint64_t n : counts) held += n;
    const uint32_t total = uint32_t(held - counts.back() / 2);  // the last chunk is cut
    CKpQTFile file(CKpByteSource::Memory(File({AudioTrack(1, SoundEntryV0("twos", 1, 16, 48000), total, stsc, offsets)}, {}, 320000)));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    ASSERT_EQ(file.GetTotalEntriesforTrack(1), total);

    struct Expected {
        uint64_t first, count;
    };
    std::vector<Expected> expected;
    for (uint64_t first = 0, c = 0; first < total; first += counts[c], ++c)
        expected.push_back({first, std::min<uint64_t>(counts[c], total - first)});
    const CKpSampleInfoList& map = file.FindTrack(1)->vSampleInfo;
    ASSERT_EQ(map.size(), expected.size());

    std::vector<size_t> order(expected.size());
    for (size_t k = 0; k < order.size(); ++k) order[k] = k;
    std::shuffle(order.begin(), order.end(), rng);
    std::vector<size_t> backwards(order.size());
    for (size_t k = 0; k < order.size(); ++k) backwards[k] = order.size() - 1 - k;
    for (const std::vector<size_t>* pOrder : {&order, &backwards}) {
        for (size_t k : *pOrder) {
            const SAMPLEINFO c = map[k];
            ASSERT_EQ(c.nFirstSample, expected[k].first) << k;
            ASSERT_EQ(c.nSampleCount, expected[k].count) << k;
            ASSERT_EQ(c.nPosition, offsets[k]) << k;
            ASSERT_EQ(c.nSize, expected[k].count * 2) << k;
            // the last sample frame of the chunk, then its first
            const uint64_t last = expected[k].first + expected[k].count - 1;
            ASSERT_EQ(file.GetEntryPosition(1, last), offsets[k] + (expected[k].count - 1) * 2) << k;
            ASSERT_EQ(file.GetContiguousSamples(1, expected[k].first), expected[k].count) << k;
        }
    }
    EXPECT_FALSE(map.Find(total));
}

TEST(QTSampleMap, BadTablesFailTheMapWithTheirCondition) {
    auto withTables = [](Bytes tables) {
        TrackSpec t = AudioTrack(1, SoundEntryV0("twos", 2, 16, 48000), 100, {{1, 50, 1}}, {1000, 2000});
        t.tables = std::move(tables);
        return File({t});
    };
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;
    };
    const Case cases[] = {
        {"no stsc", withTables(Cat({Stsz(1, 100), Stco({1000, 2000})})), "qtsSTSC != NULL"},
        {"no chunk offsets", withTables(Cat({Stsc({{1, 50, 1}}), Stsz(1, 100)})), "qtsSTCO != NULL"},
        {"no stsz", withTables(Cat({Stsc({{1, 50, 1}}), Stco({1000, 2000})})), "qtsSTSZ != NULL"},
        {"chunks without a layout", withTables(Cat({Stsc({}), Stsz(1, 100), Stco({1000, 2000})})),
         "stsc entryCount > 0"},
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

TEST(QTSampleMap, SixtyFourBitChunkOffsetsAreReadWhole) {
    // The second chunk lies past 2^32: beyond this file, where a 32-bit reading of
    // its offset would put it inside.
    TrackSpec t = AudioTrack(1, SoundEntryV0("twos", 2, 16, 48000), 200, {{1, 100, 1}}, {});
    t.tables = Cat({Stsc({{1, 100, 1}}), Stsz(1, 200), Co64({0x0000000000000400ull, 0x0000000100000400ull})});
    CKpQTFile file(CKpByteSource::Memory(File({t})));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    EXPECT_EQ(file.GetTotalEntriesforTrack(1), 100u);
    EXPECT_EQ(file.GetEntryPosition(1, 99), 0x400u + 99 * 4);
    EXPECT_EQ(ResultOf([&] { file.GetEntryPosition(1, 100); }), kKpResultInvalidArg);
}
