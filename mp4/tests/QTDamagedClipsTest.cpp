// Damaged and unusual clips built in code, one fault a row: whether the clip is
// supported, which samples each track then offers, and that the first sample past
// them is refused. A clip that parses without maps parses with them too, and
// every sample it offers lies inside the file.
#include <gtest/gtest.h>

#include <array>
#include <functional>
#include <string>
#include <vector>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "OfferedSamples.h"

using namespace mp4test;

namespace {

// A video track of 12 pictures of 1000 bytes in one chunk, then a stereo 16-bit
// track of 19200 sample frames in 12 chunks of 1600, both in the mdat in that
// order (the video from the mdat's first byte, the audio 12000 bytes on).
struct Layout {
    TrackSpec video = Video();
    TrackSpec audio = Audio(2);
    uint32_t audioChunks = 12;
    uint32_t audioChunkSamples = 1600;
    size_t mdatBytes = 12000 + 19200 * 4;
};

Bytes Laid(const Layout& l, const std::function<void(std::vector<TrackSpec>&)>& change = {}) {
    auto build = [&](uint32_t mdat) {
        TrackSpec v = l.video, a = l.audio;
        v.tables = Cat({Stsc({{1, 12, 1}}), Stsz(1000, 12), Stco({mdat})});
        std::vector<uint32_t> offsets;
        for (uint32_t k = 0; k < l.audioChunks; ++k) offsets.push_back(mdat + 12000 + k * l.audioChunkSamples * 4);
        a.tables = Cat({Stsc({{1, l.audioChunkSamples, 1}}), Stsz(1, 19200), Stco(offsets)});
        std::vector<TrackSpec> tracks{v, a};
        if (change) change(tracks);
        return File(tracks, {}, l.mdatBytes);
    };
    const Bytes first = build(0);
    return build(uint32_t(FindType(first, "mdat") + 8));  // the offsets do not change the moov's size
}

size_t MdatPayload(const Bytes& b) { return FindType(b, "mdat") + 8; }

Bytes CutAt(Bytes b, size_t size) {
    b.resize(size);
    return b;
}

Bytes Replaced(Bytes b, const char* type, const Bytes& with, std::initializer_list<const char*> parents) {
    ReplaceAtom(b, type, with, parents);
    return b;
}

const std::initializer_list<const char*> kStbl = {"moov", "trak", "mdia", "minf", "stbl"};

struct DamagedClip {
    const char* name;
    Bytes bytes;
    std::vector<uint64_t> counts;  // samples each record offers, in list order; empty: not supported
    std::string failure;           // the check that refuses the clip
    size_t notes = 0;              // lines telling what was left out
};

std::vector<DamagedClip> DamagedClips() {
    const Bytes sound = Laid(Layout());
    const size_t mdat = MdatPayload(sound);
    std::vector<DamagedClip> rows;
    rows.push_back({"sound", sound, {12, 19200}, "", 0});

    // 1. stts counts more audio than the chunks hold
    {
        Layout l;
        l.audio.stts = {{0x80000000u, 1}};
        rows.push_back({"stts claims 2^31 audio samples", Laid(l), {12, 19200}, "", 1});
        l.audio.stts = {{19300, 1}};
        rows.push_back({"stts claims 100 audio samples more", Laid(l), {12, 19200}, "", 1});
        Layout noChunks;
        noChunks.audioChunks = 0;
        rows.push_back({"audio without chunks", Laid(noChunks), {12, 0}, "", 1});
    }
    // 2. a recording cut short, its moov first
    rows.push_back({"cut inside the sixth picture", CutAt(sound, mdat + 5500), {5, 0}, "", 2});
    rows.push_back({"cut inside the third audio chunk", CutAt(sound, mdat + 12000 + 6400 * 2 + 10), {12, 3202}, "", 1});
    rows.push_back({"cut before the first sample", CutAt(sound, mdat), {}, "nOffered > 0", 2});
    // 3. tables that disagree: refused whether the maps are asked for or not
    rows.push_back({"fewer sizes than pictures", Replaced(sound, "stsz", Stsz(1000, 11), kStbl), {}, "i < numEntries"});
    rows.push_back({"a picture chunk without an offset", Replaced(sound, "stsc", Stsc({{1, 6, 1}}), kStbl), {}, "0"});
    rows.push_back({"stps counting more than it holds",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) {
                        Bytes stps = SampleNumbers("stps", {1});
                        Poke32(stps, 12, 5);
                        t[0].tables = Cat({t[0].tables, stps});
                    }),
                    {},
                    "entryCount * entrySize <= atom bytes"});
    rows.push_back({"stsc first chunks going backwards",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) {
                        t[0].tables = Cat({Stsc({{1, 4, 1}, {3, 4, 1}, {2, 4, 1}}), Stsz(1000, 12), Stco({0, 0, 0, 0})});
                    }),
                    {},
                    "firstChunk >= previous firstChunk"});
    rows.push_back({"audio stsc first chunks going backwards",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) {
                        t[1].tables = Cat({Stsc({{1, 1600, 1}, {5, 1600, 1}, {3, 1600, 1}}), Stsz(1, 19200),
                                           Stco(std::vector<uint32_t>(12, 2000))});
                    }),
                    {},
                    "firstChunk >= previous firstChunk"});
    rows.push_back({"audio chunks of no samples",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) {
                        t[1].tables = Cat({Stsc({{1, 0, 1}, {2, 1600, 1}}), Stsz(1, 19200),
                                           Stco(std::vector<uint32_t>(13, 2000))});
                    }),
                    {},
                    "samplesPerChunk > 0"});
    // 4. a small moov asking for more map than the file can back
    rows.push_back({"3 million one-byte pictures",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) {
                        t[0].stts = {{3000000, 1001}};
                        t[0].tables = Cat({Stsc({{1, 3000000, 1}}), Stsz(1, 3000000), Stco({100})});
                    }),
                    {},
                    "map bytes <= file size + 64 MiB"});
    // 5. audio codecs
    rows.push_back({"A-law stereo",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) { t[1].entry = SoundEntryV0("alaw", 2, 16, 48000); }),
                    {12, 19200},
                    "",
                    0});
    rows.push_back({"an AC-3 track among PCM",
                    Laid(Layout(),
                         [](std::vector<TrackSpec>& t) {
                             TrackSpec ac3 = t[1];
                             ac3.entry = SoundEntryV0("ac-3", 2, 16, 48000);
                             t.insert(t.begin() + 1, ac3);
                         }),
                    {12, 19200},
                    "",
                    1});
    rows.push_back({"no channels",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) { t[1].entry = SoundEntryV0("twos", 0, 16, 48000); }),
                    {},
                    "nChannels > 0"});
    rows.push_back({"20-bit audio",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) { t[1].entry = SoundEntryV2("lpcm", 2, 20, 48000.0, 5); }),
                    {},
                    "nBitsPerSample > 0 && nBitsPerSample % 8 == 0"});
    // 7. a second video track
    rows.push_back({"a second video track",
                    Laid(Layout(), [](std::vector<TrackSpec>& t) { t.push_back(t[0]); }),
                    {12, 19200},
                    "",
                    1});
    return rows;
}

}  // namespace

TEST(QTDamagedClips, SupportedExactlyWhenMappedAndOnlyWhatTheFileBacks) {
    for (const DamagedClip& c : DamagedClips()) {
        SCOPED_TRACE(c.name);
        CKpQTFile recognised(CKpByteSource::Memory(c.bytes));
        CKpQTFile mapped(CKpByteSource::Memory(c.bytes));
        const int parsed = recognised.Parse(false);
        ASSERT_EQ(mapped.Parse(true), parsed) << "recognition and mapping disagree: " << mapped.GetLastFailure();
        if (c.counts.empty()) {
            EXPECT_EQ(parsed, 1);
            EXPECT_EQ(recognised.GetLastFailure(), c.failure);
            continue;
        }
        ASSERT_EQ(parsed, 0) << recognised.GetLastFailure();
        ASSERT_EQ(mapped.GetTrackList().size(), c.counts.size());
        for (size_t t = 0; t < c.counts.size(); ++t) {
            EXPECT_EQ(recognised.GetTotalEntriesforTrack(uint32_t(t)), c.counts[t]) << "track " << t;
            EXPECT_EQ(mapped.GetTotalEntriesforTrack(uint32_t(t)), c.counts[t]) << "track " << t;
        }
        EXPECT_EQ(mapped.GetNotes().size(), c.notes);
        EXPECT_EQ(recognised.GetNotes(), mapped.GetNotes());
        ExpectEveryOfferedSampleInside(mapped, c.bytes.size());
    }
}

// The 2^31-sample stts over a chunk table of 96 000: every one of those samples at
// its place in its chunk, and the track's own count says so.
TEST(QTDamagedClips, AudioCountComesFromTheChunksThatHoldIt) {
    Layout l;
    l.audio.stts = {{0x80000000u, 1}};
    l.audioChunks = 12;
    l.audioChunkSamples = 8000;  // 96 000 in all
    l.mdatBytes = 12000 + 96000 * 4;
    const Bytes bytes = Laid(l, [](std::vector<TrackSpec>& t) { t.erase(t.begin()); });  // audio alone
    CKpQTFile reader(CKpByteSource::Memory(bytes));
    ASSERT_EQ(reader.Parse(true), 0) << reader.GetLastFailure();
    ASSERT_EQ(reader.GetTotalEntriesforTrack(1), 96000u);
    EXPECT_EQ(reader.GetTotalSamples(1), 96000);
    const uint64_t first = MdatPayload(bytes) + 12000;
    for (uint64_t s = 0; s < 96000; ++s) ASSERT_EQ(reader.GetEntryPosition(1, s), first + s * 4) << s;
    EXPECT_EQ(ResultOf([&] { reader.GetEntryPosition(1, 96000); }), kKpResultInvalidArg);
    EXPECT_EQ(reader.GetNotes(), std::vector<std::string>{"Track 1 (audio): 2147387648 of 2147483648 samples left out "
                                                          "(2147387648 in no chunk, 0 beyond the end of the file)"});
}
