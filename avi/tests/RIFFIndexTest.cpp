// The stream header and format mappings and the three index forms: what each
// fills into a track record, and the faults each refuses.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "RiffBuilder.h"

using namespace avitest;

namespace {

const TrackInfo& Track(const CKpRIFFFile& file, size_t i) { return *file.GetTrackList().at(i); }

std::vector<std::optional<FRAMEINFO>> Frames(const TrackInfo& video) {
    std::vector<std::optional<FRAMEINFO>> out;
    for (uint64_t n = 0; n < video.VideoFormat.nFrameCount; ++n) out.push_back(video.FrameMapList.GetFrame(n));
    return out;
}

// A legacy index alternating "00dc" and "01wb": frames numbered by their entry,
// audio chunks numbered as consecutive sample ranges.
TEST(RIFFIndex, LegacyIndexNumbersFramesByEntryAndAudioBySamples) {
    const Clip clip = BuildClip(ClipSpec{});
    CKpRIFFFile file(CKpByteSource::Memory(clip.bytes));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    const TrackInfo& video = Track(file, 0);
    const std::vector<std::optional<FRAMEINFO>> frames = Frames(video);
    ASSERT_EQ(3u, frames.size());
    for (size_t f = 0; f < 3; ++f) {
        ASSERT_TRUE(frames[f]);
        EXPECT_EQ(2 * f, frames[f]->nFrameNum);
        EXPECT_EQ(clip.videoData[f], frames[f]->nPosition);
        EXPECT_EQ(120u, frames[f]->nSize);
        EXPECT_EQ(FRAME_TYPE_I, frames[f]->nFrameType);
    }
    const TrackInfo& audio = Track(file, 1);
    ASSERT_EQ(3u, audio.vSampleInfo.size());
    for (size_t c = 0; c < 3; ++c) {
        EXPECT_EQ(1920 * c, audio.vSampleInfo[c].nFirstSample);
        EXPECT_EQ(1920u, audio.vSampleInfo[c].nSampleCount) << "7680 bytes of 16-bit stereo";
        EXPECT_EQ(clip.audioData[c], audio.vSampleInfo[c].nPosition);
        EXPECT_EQ(7680u, audio.vSampleInfo[c].nSize);
    }
    EXPECT_EQ(5760u, audio.AudioFormat.nTotalSamples);
}

// Every super index form maps to the same records: standard indexes named
// directly ("ix00"), through wrappers (a kind of "00dc", as ffmpeg writes), in
// two parts each, or through a super index that names another super index.
TEST(RIFFIndex, EverySuperIndexFormMapsToTheSameRecords) {
    ClipSpec legacy;
    legacy.frames = 5;

    struct Case {
        const char* kind;
        uint32_t parts;
    } cases[] = {{"ix00", 1}, {"00dc", 1}, {"ix00", 2}, {"00dc", 3}};
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " in " + std::to_string(c.parts));
        ClipSpec s = legacy;
        s.odmlKind = c.kind;
        s.odmlParts = c.parts;
        s.idx1 = false;
        const Clip clip = BuildClip(s);
        CKpRIFFFile file(CKpByteSource::Memory(clip.bytes));
        ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        const TrackInfo& video = Track(file, 0);
        ASSERT_EQ(5u, video.VideoFormat.nFrameCount);
        for (uint64_t n = 0; n < 5; ++n) {
            EXPECT_EQ(clip.videoData[n], file.GetEntryPosition(0, n));
            EXPECT_EQ(120u, file.GetEntrySize(0, n));
        }
        const TrackInfo& audio = Track(file, 1);
        EXPECT_EQ(9600u, audio.AudioFormat.nTotalSamples) << "the parts' samples add up";
        ASSERT_EQ(5u, audio.vSampleInfo.size());
        for (size_t k = 0; k < 5; ++k) {
            EXPECT_EQ(1920 * k, audio.vSampleInfo[k].nFirstSample);
            EXPECT_EQ(clip.audioData[k], audio.vSampleInfo[k].nPosition);
        }
        // The mapping elements were removed again; a count keeps them.
        CKpRIFFFileElement* indx = file.ChildOfType(KpRIFFId("hdrl"), false)
                                       ->ChildOfType(KpRIFFId("strl"), false)
                                       ->ChildOfType(KpRIFFId("indx"), false);
        ASSERT_NE(nullptr, indx);
        EXPECT_TRUE(indx->Children().empty());
        EXPECT_EQ(5u, indx->GetEntryCount());
        EXPECT_EQ(c.parts, indx->Children().size());
    }
}

// A standard index entry's bit 31 marks a frame that is not a key frame; the size
// is the low 31 bits. Frames restart their numbering in each standard index.
TEST(RIFFIndex, StandardIndexMasksKeyFrameBit) {
    ClipSpec s;
    s.odmlKind = "ix00";
    s.idx1 = false;
    s.videoBytes = 8000;
    Clip clip = BuildClip(s);
    // The first video standard index follows the movie chunks: find its first entry.
    RiffWriter w{clip.bytes};
    const size_t movi = std::search(clip.bytes.begin(), clip.bytes.end(), "movi", "movi" + 4) - clip.bytes.begin();
    const size_t ix = std::search(clip.bytes.begin() + movi, clip.bytes.end(), "ix00", "ix00" + 4) - clip.bytes.begin();
    ASSERT_LT(ix, clip.bytes.size());
    w.Patch32(ix + 32 + 4, 0x80001F39);  // entry 0's dwSize
    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    EXPECT_EQ(7993u, file.GetEntrySize(0, 0));
}

// The super index forms ffmpeg does not write, and the loops a hostile file can
// build: one naming itself, and two naming each other.
TEST(RIFFIndex, NestedSuperIndexesAreFollowedAndLoopsAreNotUsed) {
    ClipSpec s;
    s.odmlKind = "ix00";
    s.idx1 = false;
    const Clip base = BuildClip(s);

    // Nested: the stream's super index names a copy of itself (at the end of the
    // file), which names the standard index.
    {
        Bytes b = base.bytes;
        RiffWriter w{b};
        const size_t copy = w.Pos();
        w.b.insert(w.b.end(), base.bytes.begin() + base.videoIndx, base.bytes.begin() + base.videoIndx + 8 + 24 + 16);
        w.Patch32(base.videoIndx + 16, KpRIFFId("indx"));  // dwChunkId
        PatchIndxEntry(w, base.videoIndx, 0, copy, 8 + 24 + 16);
        w.Patch32(4, w.b.size() - 8);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        EXPECT_EQ(3u, file.GetDuration());
        EXPECT_EQ(base.videoData[2], file.GetEntryPosition(0, 2));
    }
    // Loops: a super index naming itself, directly or through a wrapper. The
    // video index is not usable; the audio stream's own index still is.
    struct Loop {
        const char* kind;
        const char* reason;
    } loops[] = {{"indx", "super indexes nest deeper than 16"}, {"00dc", "no standard index chunk at its offset"}};
    for (const Loop& loop : loops) {
        SCOPED_TRACE(loop.kind);
        Bytes b = base.bytes;
        RiffWriter w{b};
        w.Patch32(base.videoIndx + 16, KpRIFFId("indx"));
        if (loop.kind[0] == '0') w.Patch32(base.videoIndx + 16, KpRIFFId("00dc"));
        PatchIndxEntry(w, base.videoIndx, 0, base.videoIndx, 8 + 24 + 16);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        ASSERT_EQ(1u, file.GetTrackList().size());
        EXPECT_EQ(AUDIO_CHANNEL, Track(file, 0).wType);
        EXPECT_EQ(std::vector<std::string>{std::string("Stream 0 not offered: its OpenDML index is not usable (") +
                                           loop.reason + ")"},
                  file.GetNotes());
    }
    // Without the audio stream's index no stream has a usable one.
    {
        Bytes b = base.bytes;
        RiffWriter w{b};
        w.Patch32(base.videoIndx + 16, KpRIFFId("indx"));
        PatchIndxEntry(w, base.videoIndx, 0, base.videoIndx, 8 + 24 + 16);
        w.Patch32(base.audioIndx + 12, 0);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        EXPECT_EQ(1, file.Parse(false));
        EXPECT_EQ("no stream has a usable index", file.GetLastFailure());
    }
}

// One clip's maps share one budget, the file's size + 64 MiB, charged before they
// grow: two audio streams, each naming its own standard index over and over, fit
// it alone and pass it together.
TEST(RIFFIndex, MapsOfAllTracksShareOneBudget) {
    const uint32_t repeats = 300, entries = 4000;
    auto build = [&](int namingStreams) {
        RiffWriter w;
        const size_t riff = w.Begin("AVI ", "RIFF");
        const size_t hdrl = w.Begin("hdrl");
        std::vector<size_t> indx;
        for (int stream = 0; stream < 2; ++stream) {
            const size_t l = w.Begin("strl");
            w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
            w.Chunk("strf", StrfAudio(1, 2, 48000, 4, 16));
            indx.push_back(w.Chunk("indx", IndxData(stream == 0 ? "ix00" : "ix01", repeats)));
            w.End(l);
        }
        w.End(hdrl);
        w.Chunk("JUNK", Bytes(1u << 20, 0));  // a file of 1 MiB: the bytes kept stay within their bound
        const size_t movi = w.Begin("movi");
        const size_t data = w.Chunk("00wb", Bytes(4, 0)) + 8;
        std::vector<size_t> ix;
        for (int stream = 0; stream < 2; ++stream)
            ix.push_back(w.Chunk(stream == 0 ? "ix00" : "ix01",
                                 IxData(stream == 0 ? "00wb" : "01wb", data,
                                        std::vector<std::pair<uint32_t, uint32_t>>(entries, {0, 4}))));
        w.End(movi);
        for (int stream = 0; stream < 2; ++stream)
            for (uint32_t i = 0; i < (stream < namingStreams ? repeats : 1); ++i)
                PatchIndxEntry(w, indx[size_t(stream)], i, ix[size_t(stream)], 8 + 32 + entries * 8);
        for (int stream = namingStreams; stream < 2; ++stream) w.Patch32(indx[size_t(stream)] + 12, 1);
        w.End(riff);
        return w.b;
    };
    const uint64_t perStream = uint64_t(repeats) * entries * sizeof(SAMPLEINFO);
    ASSERT_LT(perStream, uint64_t(64) << 20);
    ASSERT_GT(2 * perStream, (uint64_t(66) << 20));

    CKpRIFFFile one(CKpByteSource::Memory(build(1)));
    ASSERT_EQ(0, one.Parse(false)) << one.GetLastFailure();
    EXPECT_EQ(uint64_t(repeats) * entries, one.GetTotalEntriesforTrack(1));
    EXPECT_EQ(entries, one.GetTotalEntriesforTrack(2));

    CKpRIFFFile both(CKpByteSource::Memory(build(2)));
    EXPECT_EQ(1, both.Parse(false));
    EXPECT_EQ("map bytes <= file size + 64 MiB", both.GetLastFailure());
    EXPECT_EQ("AVI clip not supported: stream 1: map bytes <= file size + 64 MiB", both.GetNotes().back());
}

// Naming one large standard index over and over reads its entries again each
// time: past a few times the file's size the mapping fails instead of reading on.
// The room after the entries in use is never read.
TEST(RIFFIndex, RereadingOneLargeIndexIsBounded) {
    const uint32_t n = 200;
    auto build = [&](uint32_t inUse) {
        RiffWriter w;
        const size_t riff = w.Begin("AVI ", "RIFF");
        const size_t hdrl = w.Begin("hdrl");
        const size_t l = w.Begin("strl");
        w.Chunk("strh", Strh("vids", "dvsd", 1, 25));
        w.Chunk("strf", StrfVideo(720, 576));
        const size_t indx = w.Chunk("indx", IndxData("ix00", n));
        w.End(l);
        w.End(hdrl);
        Bytes ix = IxData("00dc", 0, std::vector<std::pair<uint32_t, uint32_t>>(inUse, {0, 8}));
        ix.resize(100000);  // the entries in use, then unused room
        const size_t at = w.Chunk("ix00", ix);
        for (uint32_t i = 0; i < n; ++i) PatchIndxEntry(w, indx, i, at, uint32_t(w.Pos() - at));
        w.End(riff);
        return w.b;
    };
    CKpRIFFFile room(CKpByteSource::Memory(build(1)));
    ASSERT_EQ(0, room.Parse(false)) << room.GetLastFailure();
    EXPECT_EQ(n, room.GetDuration());

    CKpRIFFFile full(CKpByteSource::Memory(build((100000 - 32) / 8)));
    EXPECT_EQ(1, full.Parse(false));
    EXPECT_EQ("bytes kept by the tree <= 4 * file size + 16 MiB", full.GetLastFailure());
}

TEST(RIFFIndex, HandlerNamesTheVideoCodec) {
    struct Case {
        const char* handler;
        uint64_t codec;
        bool ok;
    } cases[] = {{"dvsd", Video_Codec_DV, true}, {"DVSD", Video_Codec_DV, true}, {"dv25", Video_Codec_DV, true},
                 {"dvc ", Video_Codec_DV, true}, {"DVCP", Video_Codec_DV, true}, {"dvhd", Video_Codec_DVHD, true},
                 {"dvsl", 0, true},              {"DVSL", 0, true},              {"xvid", 0, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.handler);
        ClipSpec s;
        s.handler = c.handler;
        CKpRIFFFile file(CKpByteSource::Memory(BuildClip(s).bytes));
        ASSERT_EQ(c.ok ? 0 : 1, file.Parse(false));
        if (c.ok)
            EXPECT_EQ(c.codec, file.GetVideoFormatInfo(0).nCodecType);
        else
            EXPECT_EQ("0", file.GetLastFailure());
    }
}

// The stream header and format fields that the mappings read or divide by.
TEST(RIFFIndex, FormatFaultsFailTheParse) {
    ClipSpec ok;
    const Clip clip = BuildClip(ok);
    // Offsets in the built clip: the video stream header's data, the audio format's data.
    const size_t vStrh = 12 + 12 + (8 + 56) + 12 + 8;
    const size_t aStrf = vStrh + 56 + (8 + 40) + 12 + (8 + 56) + 8;
    ASSERT_EQ(0, std::memcmp(&clip.bytes[vStrh], "vids", 4));
    ASSERT_EQ(0, std::memcmp(&clip.bytes[aStrf], "\x01\x00\x02\x00", 4));
    struct Case {
        const char* what;
        size_t at;
        int width;
        uint32_t value;
        const char* failure;
    } cases[] = {
        {"dwScale 0", vStrh + 20, 4, 0, "dwScale != 0 && dwRate != 0"},
        {"dwRate 0", vStrh + 24, 4, 0, "dwScale != 0 && dwRate != 0"},
        {"not PCM", aStrf, 2, 3, "pSTRH->wFormatTag == WAVE_FORMAT_PCM"},
        {"block align", aStrf + 12, 2, 6,
         "pTrackInfo->AudioFormat.nBytesPerPacket == ( pTrackInfo->AudioFormat.dwSampleBitPitch / 8 )"},
        {"no channels, no block align", aStrf + 2, 4, 0,
         "nChannels != 0 && nBitsPerSample != 0 && nBytesPerPacket != 0"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Bytes b = clip.bytes;
        for (int i = 0; i < c.width; ++i) b[c.at + i] = uint8_t(c.value >> (8 * i));
        if (std::string(c.what) == "no channels, no block align") b[aStrf + 12] = b[aStrf + 13] = 0;
        CKpRIFFFile file(CKpByteSource::Memory(b));
        EXPECT_EQ(1, file.Parse(false));
        EXPECT_EQ(c.failure, file.GetLastFailure());
    }
}

// A legacy index chunk length of 2^30 (times 8 past 2^32) in a small file: the
// chunk is cut to the whole sample frames the file holds, and the stream ends there.
TEST(RIFFIndex, LegacyChunkPastTheFileIsCutToWholeSampleFrames) {
    ClipSpec s;
    s.channels = 1;
    Clip clip = BuildClip(s);
    RiffWriter w{clip.bytes};
    w.Patch32(clip.idx1 + 8 + 16 + 12, 0x40000000);  // the first audio entry
    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    const uint64_t inside = (w.b.size() - clip.audioData[0]) / 2;
    ASSERT_EQ(1u, Track(file, 1).vSampleInfo.size());
    EXPECT_EQ(inside, Track(file, 1).vSampleInfo[0].nSampleCount);
    EXPECT_EQ(inside * 2, Track(file, 1).vSampleInfo[0].nSize);
    EXPECT_EQ(inside, file.GetTotalEntriesforTrack(1));
}

// A legacy index without a movie list points nowhere: the mapping fails.
TEST(RIFFIndex, LegacyIndexWithoutMovieListFailsTheMapping) {
    Bytes b = BuildClip(ClipSpec{}).bytes;
    const size_t movi = std::search(b.begin(), b.end(), "movi", "movi" + 4) - b.begin();
    b[movi + 3] = 'a';  // a list of type "mova"
    CKpRIFFFile file(CKpByteSource::Memory(b));
    EXPECT_EQ(1, file.Parse(false));
    EXPECT_EQ("pMOVI != NULL", file.GetLastFailure());
}

// Each stream takes its own chunks from the legacy index, by its number: video as
// stream 1 and two audio streams (0 and 2).
TEST(RIFFIndex, LegacyIndexMatchesEachStreamsNumber) {
    RiffWriter w;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    auto audio = [&](uint16_t channels) {
        const size_t l = w.Begin("strl");
        w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
        w.Chunk("strf", StrfAudio(1, channels, 48000, uint16_t(2 * channels), 16));
        w.End(l);
    };
    audio(1);
    size_t l = w.Begin("strl");
    w.Chunk("strh", Strh("vids", "dvsd", 1001, 30000));
    w.Chunk("strf", StrfVideo(720, 480));
    w.End(l);
    audio(2);
    w.End(hdrl);
    const size_t movi = w.Begin("movi");
    std::vector<Idx1Entry> entries;
    std::vector<size_t> at;
    const char* ids[] = {"00wb", "01dc", "02wb", "00wb", "01dc", "02wb"};
    const uint32_t sizes[] = {200, 1000, 400, 202, 1002, 404};
    for (int i = 0; i < 6; ++i) {
        at.push_back(w.Chunk(ids[i], Bytes(sizes[i], 0)));
        entries.push_back({ids[i], uint32_t(at.back() - movi - 8), sizes[i]});
    }
    w.End(movi);
    w.Chunk("idx1", Idx1(entries));
    w.End(riff);

    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    ASSERT_EQ(3u, file.GetTrackList().size());
    EXPECT_EQ(VIDEO_CHANNEL, Track(file, 1).wType);
    EXPECT_EQ(2u, file.GetDuration());
    EXPECT_EQ(at[4] + 8, file.GetEntryPosition(0, 1));
    EXPECT_EQ(1002u, file.GetEntrySize(0, 1));
    EXPECT_EQ(30000, file.GetEditRateNumerator());
    EXPECT_EQ(1001u, file.GetEditRateDenominator());
    // Audio record 1 is stream 0 (mono), record 2 stream 2 (stereo).
    EXPECT_EQ(201u, file.GetTotalEntriesforTrack(1));
    EXPECT_EQ(at[3] + 8 + 2, file.GetEntryPosition(1, 101));
    EXPECT_EQ(201u, file.GetTotalEntriesforTrack(2));
    EXPECT_EQ(at[5] + 8 + 4, file.GetEntryPosition(2, 101));
}

}  // namespace
