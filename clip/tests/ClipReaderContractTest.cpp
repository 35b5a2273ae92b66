// The sample query contract of the reader interface, once, as a table run against
// both readers: the MP4 reader (with and without maps) and the AVI reader, each on
// an in-code clip of one video track and one stereo 16-bit audio track in two or
// more chunks.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KpClipReader.h"
#include "Mp4Builder.h"
#include "RiffBuilder.h"

namespace {

// What a query did: a value, a result code or a failed check.
struct Answer {
    // True when the query threw a CKpException instead of returning; nResult and condition then
    // describe the throw and nValue stays 0.
    bool bThrew = false;
    int32_t nResult = 0;
    // Holds the failed check's condition text only when nResult is kCheckFailed; Ask leaves it
    // empty for every other result code.
    std::string condition;
    uint64_t nValue = 0;

    // A returned value; nResult stays 0 and condition stays empty, so only nValue distinguishes
    // two values.
    static Answer Value(uint64_t v) {
        Answer a;
        a.nValue = v;
        return a;
    }
    // A thrown result code with no condition text, the form NotHeld expects.
    static Answer Result(int32_t r) {
        Answer a;
        a.bThrew = true;
        a.nResult = r;
        return a;
    }
    // A failed check carries its condition text as well as kCheckFailed, so a row can say which
    // check must fail, not just that one did.
    static Answer Check(const char* text) {
        Answer a = Result(CKpException::kCheckFailed);
        a.condition = text;
        return a;
    }
    // All four fields must match: a failed check with other condition text, or a value where a
    // throw was expected, is a mismatch.
    bool operator==(const Answer& o) const {
        return bThrew == o.bThrew && nResult == o.nResult && condition == o.condition && nValue == o.nValue;
    }
};

// Lets gtest print answers in failure messages: values in decimal, result codes in hex through
// uint32_t so negative codes show their bit pattern (0x80000003), and std::dec restored
// afterwards.
std::ostream& operator<<(std::ostream& os, const Answer& a) {
    if (!a.bThrew) return os << "value " << a.nValue;
    os << "result 0x" << std::hex << uint32_t(a.nResult) << std::dec;
    if (!a.condition.empty()) os << " \"" << a.condition << "\"";
    return os;
}

// Runs one query and turns a return into Value and a CKpException into Result; other exception
// types are not caught here.
Answer Ask(const std::function<uint64_t()>& f) {
    try {
        return Answer::Value(f());
    } catch (const CKpException& e) {
        Answer a = Answer::Result(e.GetResult());
        // The condition is copied only for failed checks, so other result codes compare equal to
        // NotHeld's empty condition.
        if (e.GetResult() == CKpException::kCheckFailed) a.condition = e.GetCondition();
        return a;
    }
}

// The layout of a reader's clip the expectations are written against. Video is
// track 0, audio (stereo, 16 bits: 4 bytes a sample frame) track 1.
struct Clip {
    std::string name;
    // Each call builds and parses a fresh reader, so a test that changes its reader's tracks
    // cannot affect another test.
    std::function<std::unique_ptr<CKpClipReader>()> open;  // parsed
    // When false, chunk-based expectations become NotHeld (InChunk) and frame-record ones become a
    // failed check (InFrameMap).
    bool bMaps = true;      // the audio map is there
    uint64_t nFrames = 0;   // video samples
    uint64_t nFramePosition0 = 0, nFrameSize0 = 0;
    uint64_t nSamples = 0;  // audio sample frames
    // Byte positions and sample-frame counts of the first two audio chunks, which the table's
    // chunk-boundary rows are written against.
    uint64_t nChunk0 = 0, nChunk0Count = 0, nChunk1 = 0, nChunk1Count = 0;
};

// The audio map has two chunks: the stsc entries give chunk 1 1601 sample frames at byte 1000 and
// chunk 2 onward 1602 at byte 20000, 3203 in all, matching the single time-to-sample entry of
// 3203.
Clip Mp4Clip(bool bMaps) {
    using namespace mp4test;
    Clip c;
    c.name = bMaps ? "mp4 with maps" : "mp4 without maps";
    c.bMaps = bMaps;
    // bMaps is captured by value and passed to Parse, so the same in-memory file is parsed with or
    // without maps; a parse failure is reported with the file's last failure text.
    c.open = [bMaps] {
        TrackSpec audio = Audio(2);
        audio.stts = {{3203, 1}};
        audio.tables = Cat({Stsc({{1, 1601, 1}, {2, 1602, 1}}), Stsz(1, 3203), Stco({1000, 20000})});
        auto file = std::make_unique<CKpQTFile>(CKpByteSource::Memory(File({Video(), audio}, {}, 30000)));
        EXPECT_EQ(file->Parse(bMaps), 0) << file->GetLastFailure();
        return std::unique_ptr<CKpClipReader>(std::move(file));
    };
    c.nFrames = 12, c.nFramePosition0 = 100, c.nFrameSize0 = 1000;
    c.nSamples = 3203;
    c.nChunk0 = 1000, c.nChunk0Count = 1601, c.nChunk1 = 20000, c.nChunk1Count = 1602;
    return c;
}

// The clip is built once; its bytes are captured by value so the lambda outlives the local `built`
// and every open parses its own copy.
Clip AviClip() {
    using namespace avitest;
    const avitest::Clip built = BuildClip(ClipSpec{});
    Clip c;
    c.name = "avi";
    const Bytes bytes = built.bytes;
    c.open = [bytes] {
        auto file = std::make_unique<CKpRIFFFile>(CKpByteSource::Memory(bytes));
        EXPECT_EQ(file->Parse(true), 0) << file->GetLastFailure();
        return std::unique_ptr<CKpClipReader>(std::move(file));
    };
    c.nFrames = 3, c.nFramePosition0 = built.videoData[0], c.nFrameSize0 = 120;
    // Three audio chunks of 1920 sample frames each give 5760 in all; only the first two chunks'
    // positions are used by the table.
    c.nSamples = 3 * 1920;
    c.nChunk0 = built.audioData[0], c.nChunk0Count = 1920, c.nChunk1 = built.audioData[1], c.nChunk1Count = 1920;
    return c;
}

// The expectation is computed from the same Clip as the query, so one row serves every layout.
struct Row {
    const char* name;
    std::function<uint64_t(CKpClipReader&, const Clip&)> query;
    std::function<Answer(const Clip&)> expect;
};

// No clip has a track 7; video is 0 and audio is 1.
constexpr uint32_t kVideo = 0, kAudio = 1, kNoTrack = 7;

Answer Value(uint64_t v) { return Answer::Value(v); }
// Queries on a sample no map places, or on a track that does not exist, throw kKpResultInvalidArg
// without check text.
Answer NotHeld() { return Answer::Result(kKpResultInvalidArg); }
// Audio samples without a map have no chunk behind them.
Answer InChunk(const Clip& c, uint64_t v) { return c.bMaps ? Value(v) : NotHeld(); }
// Video samples without a map have no frame record.
Answer InFrameMap(const Clip& c, uint64_t v) { return c.bMaps ? Value(v) : Answer::Check("pFrame != NULL"); }

const std::vector<Row>& Table() {
    // Built once and shared by all clips; every audio expectation counts 4 bytes per sample frame.
    // Worked for the MP4 layout: the last sample of the first chunk sits at 1000 + 1600 * 4 =
    // 7400, contiguous bytes from sample 0 are 1601 * 4 = 6404 and from sample 1 are 1600 * 4 =
    // 6400. Queries on track 7 answer 0, except position, which throws. Video stride and
    // contiguous counts answer 0, and audio sample size stays 4 even without a map.
    static const std::vector<Row> rows = {
        {"valid: last video sample", [](CKpClipReader& r, const Clip& c) { return r.IsValidSample(kVideo, c.nFrames - 1); },
         [](const Clip&) { return Value(1); }},
        {"valid: video past the end", [](CKpClipReader& r, const Clip& c) { return r.IsValidSample(kVideo, c.nFrames); },
         [](const Clip&) { return Value(0); }},
        {"valid: last audio sample", [](CKpClipReader& r, const Clip& c) { return r.IsValidSample(kAudio, c.nSamples - 1); },
         [](const Clip&) { return Value(1); }},
        {"valid: audio past the end", [](CKpClipReader& r, const Clip& c) { return r.IsValidSample(kAudio, c.nSamples); },
         [](const Clip&) { return Value(0); }},
        {"valid: no such track", [](CKpClipReader& r, const Clip&) { return r.IsValidSample(kNoTrack, 0); },
         [](const Clip&) { return Value(0); }},

        {"channels: video", [](CKpClipReader& r, const Clip&) { return r.GetTrackTotalChannels(kVideo); },
         [](const Clip&) { return Value(1); }},
        {"channels: audio", [](CKpClipReader& r, const Clip&) { return r.GetTrackTotalChannels(kAudio); },
         [](const Clip&) { return Value(2); }},
        {"channels: no such track", [](CKpClipReader& r, const Clip&) { return r.GetTrackTotalChannels(kNoTrack); },
         [](const Clip&) { return Value(0); }},
        {"audio channels: audio", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetNumAudioChannelsOnTrack(kAudio)); },
         [](const Clip&) { return Value(2); }},
        {"audio channels: video", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetNumAudioChannelsOnTrack(kVideo)); },
         [](const Clip&) { return Answer::Check("track->wType == AUDIO_CHANNEL"); }},
        {"audio channels: no such track",
         [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetNumAudioChannelsOnTrack(kNoTrack)); },
         [](const Clip&) { return Value(0); }},

        {"stride: audio", [](CKpClipReader& r, const Clip&) { return r.GetSampleStride(kAudio); },
         [](const Clip&) { return Value(4); }},
        {"stride: video", [](CKpClipReader& r, const Clip&) { return r.GetSampleStride(kVideo); },
         [](const Clip&) { return Value(0); }},
        {"stride: no such track", [](CKpClipReader& r, const Clip&) { return r.GetSampleStride(kNoTrack); },
         [](const Clip&) { return Value(0); }},

        {"entries: video", [](CKpClipReader& r, const Clip&) { return r.GetTotalEntriesforTrack(kVideo); },
         [](const Clip& c) { return Value(c.nFrames); }},
        {"entries: audio", [](CKpClipReader& r, const Clip&) { return r.GetTotalEntriesforTrack(kAudio); },
         [](const Clip& c) { return Value(c.nSamples); }},
        {"entries: no such track", [](CKpClipReader& r, const Clip&) { return r.GetTotalEntriesforTrack(kNoTrack); },
         [](const Clip&) { return Value(0); }},
        {"total samples: audio", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetTotalSamples(kAudio)); },
         [](const Clip& c) { return Value(c.nSamples); }},
        {"total samples: video", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetTotalSamples(kVideo)); },
         [](const Clip&) { return Answer::Check("track->wType == AUDIO_CHANNEL"); }},
        {"sample rate: audio", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetSampleRate(kAudio)); },
         [](const Clip&) { return Value(48000); }},
        {"sample rate: no such track", [](CKpClipReader& r, const Clip&) { return uint64_t(r.GetSampleRate(kNoTrack)); },
         [](const Clip&) { return Value(0); }},

        {"position: first video sample", [](CKpClipReader& r, const Clip&) { return r.GetEntryPosition(kVideo, 0); },
         [](const Clip& c) { return InFrameMap(c, c.nFramePosition0); }},
        {"size: first video sample", [](CKpClipReader& r, const Clip&) { return r.GetEntrySize(kVideo, 0); },
         [](const Clip& c) { return InFrameMap(c, c.nFrameSize0); }},
        {"contiguous bytes: video", [](CKpClipReader& r, const Clip&) { return r.GetContiguousBytes(kVideo, 0); },
         [](const Clip&) { return Value(0); }},
        {"contiguous samples: video", [](CKpClipReader& r, const Clip&) { return r.GetContiguousSamples(kVideo, 0); },
         [](const Clip&) { return Value(0); }},
        {"position: video past the end", [](CKpClipReader& r, const Clip& c) { return r.GetEntryPosition(kVideo, c.nFrames); },
         [](const Clip&) { return NotHeld(); }},

        {"position: first audio sample", [](CKpClipReader& r, const Clip&) { return r.GetEntryPosition(kAudio, 0); },
         [](const Clip& c) { return InChunk(c, c.nChunk0); }},
        {"position: last sample of the first chunk",
         [](CKpClipReader& r, const Clip& c) { return r.GetEntryPosition(kAudio, c.nChunk0Count - 1); },
         [](const Clip& c) { return InChunk(c, c.nChunk0 + (c.nChunk0Count - 1) * 4); }},
        {"position: first sample of the second chunk",
         [](CKpClipReader& r, const Clip& c) { return r.GetEntryPosition(kAudio, c.nChunk0Count); },
         [](const Clip& c) { return InChunk(c, c.nChunk1); }},
        {"position: audio past the end", [](CKpClipReader& r, const Clip& c) { return r.GetEntryPosition(kAudio, c.nSamples); },
         [](const Clip&) { return NotHeld(); }},
        {"position: no such track", [](CKpClipReader& r, const Clip&) { return r.GetEntryPosition(kNoTrack, 0); },
         [](const Clip&) { return NotHeld(); }},
        {"size: audio sample, with or without a chunk", [](CKpClipReader& r, const Clip&) { return r.GetEntrySize(kAudio, 1); },
         [](const Clip&) { return Value(4); }},
        {"contiguous bytes: first audio sample", [](CKpClipReader& r, const Clip&) { return r.GetContiguousBytes(kAudio, 0); },
         [](const Clip& c) { return InChunk(c, c.nChunk0Count * 4); }},
        {"contiguous bytes: second audio sample", [](CKpClipReader& r, const Clip&) { return r.GetContiguousBytes(kAudio, 1); },
         [](const Clip& c) { return InChunk(c, (c.nChunk0Count - 1) * 4); }},
        {"contiguous samples: first audio sample",
         [](CKpClipReader& r, const Clip&) { return r.GetContiguousSamples(kAudio, 0); },
         [](const Clip& c) { return InChunk(c, c.nChunk0Count); }},
        {"contiguous samples: second chunk",
         [](CKpClipReader& r, const Clip& c) { return r.GetContiguousSamples(kAudio, c.nChunk0Count); },
         [](const Clip& c) { return InChunk(c, c.nChunk1Count); }},
        {"contiguous samples: audio past the end",
         [](CKpClipReader& r, const Clip& c) { return r.GetContiguousSamples(kAudio, c.nSamples); },
         [](const Clip&) { return NotHeld(); }},
    };
    return rows;
}

// Each instance receives one Clip layout as its parameter.
class ClipReaderContract : public ::testing::TestWithParam<Clip> {};

TEST_P(ClipReaderContract, EveryQueryAnswersAsTheTableSays) {
    const Clip& clip = GetParam();
    // One reader serves all rows, so no row may change it.
    std::unique_ptr<CKpClipReader> reader = clip.open();
    for (const Row& row : Table()) {
        // SCOPED_TRACE names the failing row, and EXPECT_EQ rather than ASSERT lets every row be
        // checked in one run.
        SCOPED_TRACE(row.name);
        EXPECT_EQ(Ask([&] { return row.query(*reader, clip); }), row.expect(clip));
    }
}

// A sample the track offers but no chunk of its map places fails with
// 0x80000003 in every reader, never answering position 0.
TEST_P(ClipReaderContract, SampleWithoutAChunkFails) {
    const Clip& clip = GetParam();
    std::unique_ptr<CKpClipReader> reader = clip.open();
    // clear() also drops a chunk source, so the MP4 reader with maps loses its answers too.
    reader->FindTrack(kAudio)->vSampleInfo.clear();
    // Validity follows the track's sample total, not its map, so sample 1 is still offered after
    // the map is emptied.
    ASSERT_TRUE(reader->IsValidSample(kAudio, 1));
    EXPECT_EQ(Ask([&] { return reader->GetEntryPosition(kAudio, 1); }), NotHeld());
    EXPECT_EQ(Ask([&] { return reader->GetContiguousBytes(kAudio, 1); }), NotHeld());
    EXPECT_EQ(Ask([&] { return reader->GetContiguousSamples(kAudio, 1); }), NotHeld());
    // Entry size comes from the audio format alone, so it still answers 4 with no chunk behind the
    // sample.
    EXPECT_EQ(Ask([&] { return reader->GetEntrySize(kAudio, 1); }), Value(4));
}

// A-law stores one byte per value whatever width it decodes to: stride and
// sample size count one byte per channel in every reader.
TEST_P(ClipReaderContract, AlawCountsOneBytePerChannel) {
    const Clip& clip = GetParam();
    std::unique_ptr<CKpClipReader> reader = clip.open();
    // A reference into the reader's own track, so the codec change below is what the following
    // queries see.
    AudioFormatInfo& audio = reader->FindTrack(kAudio)->AudioFormat;
    audio.nCodecType = Audio_Codec_ALAW;
    audio.nBitsPerSample = 16;
    // Two channels at one byte each give 2, not 2 * 16 / 8 = 4.
    EXPECT_EQ(reader->GetSampleStride(kAudio), 2u);
    EXPECT_EQ(reader->GetEntrySize(kAudio, 0), 2u);
    if (clip.bMaps) {
        // Sample 1 lies one stride, 2 bytes, after the first chunk's start; without maps the
        // position query throws, so it is checked only with maps.
        EXPECT_EQ(reader->GetEntryPosition(kAudio, 1), clip.nChunk0 + 2);
    }
}

// Runs both tests against three layouts. The name generator replaces spaces with underscores
// because gtest parameter names accept only letters, digits and underscores, giving for example
// mp4_with_maps.
INSTANTIATE_TEST_SUITE_P(BothReaders, ClipReaderContract, ::testing::Values(Mp4Clip(true), Mp4Clip(false), AviClip()),
                         [](const ::testing::TestParamInfo<Clip>& info) {
                             std::string name = info.param.name;
                             for (char& ch : name)
                                 if (ch == ' ') ch = '_';
                             return name;
                         });

}  // namespace
