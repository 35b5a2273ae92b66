// The AVI file object: the track list, which index it takes, the clip XML and the
// answers of the query contract.
#include <gtest/gtest.h>

#include <functional>

#include "KpSampleProperties.h"
#include "RiffBuilder.h"

using namespace avitest;

namespace {

// Runs f and returns the result code of the CKpException it throws, or 0 when it returns normally;
// any other exception type passes through uncaught.
int32_t ResultOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CKpException& e) {
        return e.GetResult();
    }
    return 0;
}

// Runs f and returns the failed condition text carried by a thrown CKpException, or an empty
// string when nothing is thrown.
std::string CheckOf(const std::function<void()>& f) {
    try {
        f();
    } catch (const CKpException& e) {
        return e.GetCondition();
    }
    return "";
}

// The camera's layout with the legacy index only: two records, intra frames.
TEST(RIFFFile, CameraLayoutWithLegacyIndexGivesTwoIntraFrameRecords) {
    // The default spec builds 3 DV frames of 120 bytes interleaved with 3 audio chunks of 7680
    // bytes of 16-bit stereo PCM at 48000 Hz, indexed only by the legacy index.
    const Clip clip = BuildClip(ClipSpec{});
    CKpRIFFFile file(CKpByteSource::Memory(clip.bytes));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    EXPECT_FALSE(file.IsInputByteStreamOpen()) << "closed after a parse that succeeded";
    ASSERT_EQ(2u, file.GetTrackList().size());
    const TrackInfo& video = *file.GetTrackList()[0];
    const TrackInfo& audio = *file.GetTrackList()[1];
    EXPECT_EQ(0u, video.nTrackID);
    EXPECT_EQ(VIDEO_CHANNEL, video.wType);
    EXPECT_EQ(KpRIFFId("00dc"), video.nSourceTrackID);
    EXPECT_EQ(1u, audio.nTrackID);
    EXPECT_EQ(AUDIO_CHANNEL, audio.wType);
    EXPECT_EQ(KpRIFFId("01wb"), audio.nSourceTrackID);
    EXPECT_TRUE(file.HasVideo());
    EXPECT_TRUE(file.HasAudio());

    const VideoFormatInfo v = file.GetVideoFormatInfo(0);
    EXPECT_EQ(Video_Codec_DV, v.nCodecType);
    EXPECT_EQ(720u, v.wWidth);
    EXPECT_EQ(576u, v.wHeight);
    EXPECT_EQ(3u, v.nFrameCount);
    EXPECT_EQ(25, file.GetEditRateNumerator());
    EXPECT_EQ(1u, file.GetEditRateDenominator());
    // At an edit rate of 25/1 the duration counts video frames, so it equals the frame count of 3.
    EXPECT_EQ(3u, file.GetDuration());
    const AudioFormatInfo a = file.GetAudioFormatInfo(1);
    EXPECT_EQ(Audio_Codec_LPCM, a.nCodecType);
    EXPECT_EQ(2u, a.nChannels);
    EXPECT_EQ(16u, a.nBitsPerSample);
    EXPECT_EQ(48000u, a.nSampleRate);
    // 4 bytes per packet is 2 channels times 16 bits / 8, and the 32-bit pitch is those 4 bytes
    // times 8.
    EXPECT_EQ(4u, a.nBytesPerPacket);
    EXPECT_EQ(32u, a.dwSampleBitPitch);

    for (uint64_t n = 0; n < 3; ++n) {
        // Seeded with 77 so the test proves GetSampleProperties writes the count rather than
        // leaving the variable alone.
        uint32_t deps = 77;
        EXPECT_EQ(kKpPropertiesI, file.GetSampleProperties(0, n, deps));
        EXPECT_EQ(0u, deps);
        EXPECT_EQ(0, file.GetTemporalOffset(0, n));
        // An intra frame has no dependencies, so asking for dependency 0 throws with this
        // condition.
        EXPECT_EQ("nNumDependencies > nDependencyNum", CheckOf([&] { file.GetSampleDependency(0, n, 0); }));
        EXPECT_EQ(clip.videoData[n], file.GetEntryPosition(0, n));
        EXPECT_EQ(0u, file.GetContiguousBytes(0, n));
    }
    uint32_t deps = 77;
    // Sample 100 of the audio track is asked for to show that any audio sample reports the audio
    // properties and zero dependencies.
    EXPECT_EQ(kKpPropertiesAudio, file.GetSampleProperties(1, 100, deps));
    EXPECT_EQ(0u, deps);
    EXPECT_EQ("0", CheckOf([&] { file.GetSampleDependency(1, 0, 0); }));
    EXPECT_EQ(0, file.GetTemporalOffset(1, 5759));
    EXPECT_EQ(4u, file.GetSampleStride(1));
    EXPECT_EQ(0u, file.GetSampleStride(0));
    // 5760 samples are 3 chunks of 7680 bytes at 4 bytes per stereo sample frame.
    EXPECT_EQ(5760u, file.GetTotalEntriesforTrack(1));
    EXPECT_EQ(2, file.GetNumAudioChannelsOnTrack(1));
}

// Audio sample s of the chunk starting at sample 1920: at P + (s - 1920) * 4.
TEST(RIFFFile, AudioSamplesLieAtTheirOffsetInTheirChunk) {
    const Clip clip = BuildClip(ClipSpec{});
    CKpRIFFFile file(CKpByteSource::Memory(clip.bytes));
    ASSERT_EQ(0, file.Parse(true));
    // P is the data position of the second audio chunk, which holds samples 1920 to 3839.
    const uint64_t P = clip.audioData[1];
    for (uint64_t s : {1920u, 1921u, 3839u}) {
        EXPECT_EQ(P + (s - 1920) * 4, file.GetEntryPosition(1, s));
        EXPECT_EQ(4u, file.GetEntrySize(1, s));
        EXPECT_EQ(7680 - (s - 1920) * 4, file.GetContiguousBytes(1, s));
        EXPECT_EQ(3840 - s, file.GetContiguousSamples(1, s));
    }
}

TEST(RIFFFile, SamplesOutOfRangeAreInvalidArguments) {
    CKpRIFFFile file(CKpByteSource::Memory(BuildClip(ClipSpec{}).bytes));
    ASSERT_EQ(0, file.Parse(false));
    uint32_t deps = 0;
    // Each query is one past its range: video frames are 0 to 2, audio samples 0 to 5759, tracks 0
    // and 1, and frame 99 does not exist.
    for (auto q : std::vector<std::function<void()>>{
             [&] { file.GetEntryPosition(0, 3); }, [&] { file.GetEntrySize(1, 5760); },
             [&] { file.GetSampleProperties(2, 0, deps); }, [&] { file.GetTemporalOffset(0, 3); },
             [&] { file.GetContiguousSamples(7, 0); }, [&] { file.GetSampleDependency(0, 99, 0); }})
        EXPECT_EQ(kKpResultInvalidArg, ResultOf(q));
}

// With OpenDML indexes the super indexes answer and the legacy index is ignored.
TEST(RIFFFile, SuperIndexesAnswerAndTheLegacyIndexIsIgnored) {
    ClipSpec s;
    s.odmlKind = "00dc";
    Clip clip = BuildClip(s);
    // Spoil the legacy index: every offset points elsewhere.
    RiffWriter w{clip.bytes};
    // The legacy index is the last chunk and holds 6 entries of 16 bytes, so its data starts 96
    // bytes before the end; byte 8 of each entry is its chunk offset.
    const size_t idx1 = clip.bytes.size() - 6 * 16;
    for (int i = 0; i < 6; ++i) w.Patch32(idx1 + 16 * i + 8, 4);
    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    for (uint64_t n = 0; n < 3; ++n) EXPECT_EQ(clip.videoData[n], file.GetEntryPosition(0, n));
    // Sample 3840 is the first sample of the third audio chunk.
    EXPECT_EQ(clip.audioData[2], file.GetEntryPosition(1, 3840));
}

TEST(RIFFFile, ParseResultSaysWhatTheFileLacks) {
    // No header list.
    {
        RiffWriter w;
        const size_t riff = w.Begin("AVI ", "RIFF");
        w.Chunk("JUNK", Bytes(4, 0));
        w.End(riff);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        // The lower-level call reports 3 when the header list is missing, while Parse folds any
        // failure into 1.
        EXPECT_EQ(3, file.ReallyInitializeFormatInfo(false));
        CKpRIFFFile again(CKpByteSource::Memory(w.b));
        EXPECT_EQ(1, again.Parse(false));
        EXPECT_TRUE(again.IsInputByteStreamOpen()) << "a failed parse keeps the stream";
    }
    // Only an interleaved stream: no record, but the parse succeeds.
    {
        RiffWriter w;
        const size_t riff = w.Begin("AVI ", "RIFF");
        const size_t hdrl = w.Begin("hdrl");
        const size_t l = w.Begin("strl");
        // A stream of type "iavs" yields no track record, so the track list stays empty.
        w.Chunk("strh", Strh("iavs", "dvsd", 1, 25));
        w.Chunk("strf", Bytes(8, 0));
        w.End(l);
        w.End(hdrl);
        const size_t movi = w.Begin("movi");
        w.End(movi);
        w.Chunk("idx1", Idx1({{"00dc", 4, 0}}));
        w.End(riff);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        EXPECT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        EXPECT_TRUE(file.GetTrackList().empty());
        EXPECT_EQ(0, file.GetEditRateNumerator());
        EXPECT_EQ(0u, file.GetDuration());
    }
    // Streams without any index: result 6, and no records for them.
    {
        ClipSpec s;
        s.idx1 = false;
        CKpRIFFFile file(CKpByteSource::Memory(BuildClip(s).bytes));
        // With no legacy index and no OpenDML index, the result is 6.
        EXPECT_EQ(6, file.ReallyInitializeFormatInfo(false));
        EXPECT_TRUE(file.GetTrackList().empty());
    }
    // A header list without stream lists.
    {
        RiffWriter w;
        const size_t riff = w.Begin("AVI ", "RIFF");
        const size_t hdrl = w.Begin("hdrl");
        w.Chunk("avih", Bytes(56, 0));
        w.End(hdrl);
        w.End(riff);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        EXPECT_EQ(1, file.Parse(false));
        EXPECT_EQ("uStreamCount > 0", file.GetLastFailure());
    }
    // Not a file at all.
    {
        CKpRIFFFile file(CKpByteSource::File(L"/nonexistent/dir/clip.avi"));
        EXPECT_EQ(1, file.Parse(false));
        // After a failed parse the XML query reports a length of 0.
        EXPECT_EQ(0u, file.GetAVIXMLString(nullptr));
    }
}

TEST(RIFFFile, ReturnsTheClipXmlWholeOrNothing) {
    ClipSpec s;
    s.xml = std::string(1000, 'a');
    // A 1000-character text beginning with '<'.
    s.xml[0] = '<';
    CKpRIFFFile file(CKpByteSource::Memory(BuildClip(s).bytes));
    ASSERT_EQ(0, file.Parse(false));
    // With a null buffer the call returns the needed size: 1000 characters plus a terminating
    // zero.
    ASSERT_EQ(1001u, file.GetAVIXMLString(nullptr));
    std::vector<char> buffer(1001, 'z');
    EXPECT_EQ(1001u, file.GetAVIXMLString(buffer.data()));
    EXPECT_EQ(s.xml, std::string(buffer.data()));
    // The last byte, which started as 'z', must be overwritten with the terminator.
    EXPECT_EQ(0, buffer[1000]);
    EXPECT_EQ(1001u, file.GetClipXMLString(nullptr));

    CKpRIFFFile none(CKpByteSource::Memory(BuildClip(ClipSpec{}).bytes));
    EXPECT_EQ(0u, none.GetAVIXMLString(nullptr));
}

// An xml chunk whose size claims more than the XML reader takes is not read.
TEST(RIFFFile, OversizedXmlIsNoDocument) {
    RiffWriter w;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t meta = w.Begin("meta");
    // The header claims 5 MiB + 8 bytes of data, but only 64 bytes follow.
    w.RawHeader("xml ", (5u << 20) + 8);
    w.b.insert(w.b.end(), 64, 'x');
    w.End(meta);
    // The meta list size is made to agree with the claimed chunk: 4 bytes of list type, 8 of chunk
    // header and the claimed data.
    w.Patch32(meta + 4, (5u << 20) + 8 + 8 + 4);
    // The RIFF size adds its own 4-byte form type and the 8-byte list header on top of the meta
    // list size.
    w.Patch32(riff + 4, (5u << 20) + 8 + 8 + 12 + 4);
    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    // The XML query is called here without a prior Parse call and still returns 0.
    EXPECT_EQ(0u, file.GetAVIXMLString(nullptr));
}

}  // namespace
