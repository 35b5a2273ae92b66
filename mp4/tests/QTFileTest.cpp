// The file object on synthetic clips: the track list and its numbering, the format
// records, the XML document, the stream lifecycle, and every malformed clip failing
// Parse.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {

// Sets the media time of the track's edit, from which the tests expect the start frame or start
// time to follow.
TrackSpec WithEdit(TrackSpec t, uint32_t mediaTime) {
    t.editMediaTime = mediaTime;
    return t;
}

// Replaces the sample entry so a test can vary the codec record while keeping the default tables.
TrackSpec WithEntry(TrackSpec t, Bytes entry) {
    t.entry = std::move(entry);
    return t;
}

// The source track ID of a record as a host value (it is kept as stored).
uint32_t SourceId(const TrackInfo& r) {
    // Reads the four bytes in memory order and treats the first as most significant, matching the
    // file's big-endian order, so the result does not depend on the host's byte order.
    const uint8_t* b = reinterpret_cast<const uint8_t*>(&r.nSourceTrackID);
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

}  // namespace

// Positions in the track list are the record IDs, 0 to 4. SourceId gives the tkhd track ID: 1 for
// the video and n for Audio(n).
TEST(QTFileTracks, TracksAreNumberedInFileOrder) {
    CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2), Audio(3), Audio(4), Audio(5)})));
    // Parse returns 0 on success; the last failure text is streamed only to explain an unexpected
    // result.
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    const auto& list = file.GetTrackList();
    ASSERT_EQ(list.size(), 5u);
    for (uint32_t i = 0; i < 5; ++i) {
        EXPECT_EQ(list[i]->nTrackID, i);
        EXPECT_EQ(list[i]->wType, i == 0 ? VIDEO_CHANNEL : AUDIO_CHANNEL);
        EXPECT_EQ(SourceId(*list[i]), i + 1);
    }
    EXPECT_TRUE(file.HasVideo());
    EXPECT_TRUE(file.HasAudio());
}

TEST(QTFileTracks, PositionEqualsTrackIdWhateverTheTrakOrder) {
    // audio, timecode, video, audio in the file
    CKpQTFile file(CKpByteSource::Memory(File({Audio(7), Timecode(8), Video(), Audio(9)})));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    const auto& list = file.GetTrackList();
    ASSERT_EQ(list.size(), 3u);  // the timecode track has no record and no number
    // The video record comes first although its trak is third, and the audio records keep their
    // file order after it.
    EXPECT_EQ(list[0]->wType, VIDEO_CHANNEL);
    EXPECT_EQ(SourceId(*list[0]), 1u);
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]->nTrackID, i);
    EXPECT_EQ(SourceId(*list[1]), 7u);  // audio in file order
    EXPECT_EQ(SourceId(*list[2]), 9u);
    // GetAudioFormatInfo takes a list position: 2 is the second audio record, source ID 9.
    EXPECT_EQ(file.GetAudioFormatInfo(2).nChannels, 2u);
}

// A second video trak, here 50 samples of 1000 at 25000, gets no record, only a note naming its
// track ID. The clip's rate and duration still come from the first video track.
TEST(QTFileTracks, TwoVideoTracksTheFirstAnswers) {
    TrackSpec second = Video("hdv3");
    second.trackId = 5;
    second.stts = {{50, 1000}};
    second.timeScale = 25000;
    CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2), second, Audio(3)})));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    const auto& list = file.GetTrackList();
    ASSERT_EQ(list.size(), 3u);  // the second video track gets no record
    for (uint32_t i = 0; i < 3; ++i) EXPECT_EQ(list[i]->nTrackID, i);
    EXPECT_EQ(SourceId(*list[0]), 1u);
    EXPECT_EQ(file.GetNotes(),
              std::vector<std::string>{"Video track with ID 5 not offered: the clip has a video track already"});
    EXPECT_EQ(file.GetEditRateNumerator(), 30000);
    EXPECT_EQ(file.GetEditRateDenominator(), 1001u);
    // The 12 frames of the first video track, not the 50 of the second.
    EXPECT_EQ(file.GetDuration(), 12u);
    EXPECT_EQ(file.GetVideoFormatInfo(0).nFrameCount, 12u);
}

// Without a video track the edit rate and duration have nothing to come from, and all read 0.
TEST(QTFileTracks, AudioOnlyHasNoEditRate) {
    CKpQTFile file(CKpByteSource::Memory(File({Audio(1), Audio(2)})));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    EXPECT_EQ(file.GetEditRateNumerator(), 0);
    EXPECT_EQ(file.GetEditRateDenominator(), 0u);
    EXPECT_EQ(file.GetDuration(), 0u);
    EXPECT_FALSE(file.HasVideo());
}

// A position past the list fails with the text 0, and a position holding the other kind of track
// fails the type check: here 0 is video and 1 is audio.
TEST(QTFileTracks, FormatQueriesCheckTheTrack) {
    CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2)})));
    ASSERT_EQ(file.Parse(false), 0);
    EXPECT_EQ(CheckText([&] { file.GetVideoFormatInfo(7); }), "0");
    EXPECT_EQ(CheckText([&] { file.GetAudioFormatInfo(7); }), "0");
    EXPECT_EQ(CheckText([&] { file.GetVideoFormatInfo(1); }), "track->wType == VIDEO_CHANNEL");
    EXPECT_EQ(CheckText([&] { file.GetAudioFormatInfo(0); }), "track->wType == AUDIO_CHANNEL");
}

// Parsing again must not append a second set of records: two tracks still give two entries.
TEST(QTFileTracks, ParseTwiceKeepsOneListOfRecords) {
    CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2)})));
    ASSERT_EQ(file.Parse(false), 0);
    ASSERT_EQ(file.Parse(true), 0);
    EXPECT_EQ(file.GetTrackList().size(), 2u);
}

// The stts runs 100 × 1001, 1 × 2002 and 50 × 1001 give 1001 as the duration at the time scale of
// 30000, and 151 frames in all. The edit's media time gives 3003 / 1001 = 3 as the start frame,
// and the aspect comes from the pasp found after the fiel extension.
TEST(QTFileVideo, FillsTheVideoFormatRecord) {
    TrackSpec v = WithEdit(Video(), 3003);
    v.entry = VideoEntry("xdv2", 1440, 1080, Cat({Atom("fiel", Bytes{2, 1}), Pasp(4, 3)}));
    v.stts = {{100, 1001}, {1, 2002}, {50, 1001}};
    // The tables describe one chunk holding all 151 samples at a common size, so the sample count
    // agrees with the stts.
    v.tables = Cat({Stsc({{1, 151, 1}}), Stsz(100, 151), Stco({100})});
    CKpQTFile file(CKpByteSource::Memory(File({v})));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    const VideoFormatInfo f = file.GetVideoFormatInfo(0);
    EXPECT_EQ(f.nCodecType, Video_Codec_MPEG2);
    EXPECT_EQ(f.nSampleDuration, 1001u);
    EXPECT_EQ(f.nTimeScale, 30000);
    EXPECT_EQ(f.nFrameCount, 151u);
    EXPECT_EQ(f.wWidth, 1440);
    EXPECT_EQ(f.wHeight, 1080);
    EXPECT_EQ(f.wDepth, 24);
    EXPECT_EQ(f.nAspectH, 4u);
    EXPECT_EQ(f.nAspectV, 3u);
    EXPECT_EQ(f.nHRes, 0x00480000);
    EXPECT_EQ(f.wStartFrame, 3);
}

TEST(QTFileVideo, CodecComesFromTheSampleFormatAndEsds) {
    // ES descriptor (tag 3) holding a decoder-config descriptor (tag 4) whose
    // first byte is the object type.
    auto esdsEntry = [](const char* format, Bytes descriptors) {
        // The payload is padded to at least 20 bytes so the atom reaches past offset 19, where a
        // layout with one-byte lengths puts the object type.
        descriptors.resize(std::max<size_t>(descriptors.size(), 20), 0);
        return VideoEntry(format, 720, 480, FullAtom("esds", 0, 0, descriptors));
    };
    auto mp4v = [&](uint8_t objectType) {  // one-byte lengths: the object type at 19
        return esdsEntry("mp4v", {0x03, 0x19, 0x00, 0x01, 0x00, 0x04, 0x11, objectType});
    };
    struct Case {
        const char* name;
        Bytes entry;
        uint64_t codec;
    };
    // In each esds case only the object type decides the codec. Four-byte descriptor lengths with
    // continuation bits move it past 19, and so do the dependency ID, URL or OCR stream ID
    // selected by the ES flags byte; each must be skipped to reach the object type.
    const Case cases[] = {
        {"xdv2", VideoEntry("xdv2", 1, 1), Video_Codec_MPEG2}, {"xdv3", VideoEntry("xdv3", 1, 1), Video_Codec_MPEG2},
        {"hdv2", VideoEntry("hdv2", 1, 1), Video_Codec_MPEG2}, {"hdv3", VideoEntry("hdv3", 1, 1), Video_Codec_MPEG2},
        {"dvcp", VideoEntry("dvcp", 1, 1), Video_Codec_DV},    {"dvc ", VideoEntry("dvc ", 1, 1), Video_Codec_DV},
        {"avc1", VideoEntry("avc1", 1, 1), Video_Codec_Other}, {"mp4v MPEG-2 main", mp4v(0x61), Video_Codec_MPEG2},
        {"m2v1 with MPEG-2 esds", esdsEntry("m2v1", {0x03, 0x19, 0x00, 0x01, 0x00, 0x04, 0x11, 0x65}), Video_Codec_MPEG2},
        {"four-byte descriptor lengths",
         esdsEntry("mp4v", {0x03, 0x80, 0x80, 0x80, 0x19, 0x00, 0x01, 0x00, 0x04, 0x80, 0x80, 0x80, 0x11, 0x61}),
         Video_Codec_MPEG2},
        {"ES descriptor with a dependency",
         esdsEntry("mp4v", {0x03, 0x1B, 0x00, 0x01, 0x80, 0x00, 0x02, 0x04, 0x11, 0x62}), Video_Codec_MPEG2},
        // a URL (length, then its bytes) or an OCR stream ID before the decoder config
        {"ES descriptor with a URL",
         esdsEntry("mp4v", {0x03, 0x1C, 0x00, 0x01, 0x40, 0x03, 'x', 'y', 'z', 0x04, 0x11, 0x61}), Video_Codec_MPEG2},
        {"ES descriptor with an OCR stream",
         esdsEntry("mp4v", {0x03, 0x1B, 0x00, 0x01, 0x20, 0x00, 0x05, 0x04, 0x11, 0x61}), Video_Codec_MPEG2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(File({WithEntry(Video(), c.entry)})));
        ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
        EXPECT_EQ(file.GetVideoFormatInfo(0).nCodecType, c.codec);
    }
    // An mp4v entry not named MPEG-2 is refused, its object type named: its pictures
    // would be answered and described as MPEG-2.
    const std::pair<Bytes, const char*> refused[] = {
        {mp4v(0x20), "Video codec 'mp4v' object type 0x20 is not MPEG-2"},
        {mp4v(0x6A), "Video codec 'mp4v' object type 0x6A is not MPEG-2"},
        {VideoEntry("mp4v", 1, 1), "Video codec 'mp4v' without an object type is not MPEG-2"},
    };
    // Each refusal makes Parse return 1, and its reason is both the last failure and the only
    // note. The object type is named in hex, and an entry without an esds is named as lacking one.
    for (const auto& [entry, reason] : refused) {
        SCOPED_TRACE(reason);
        CKpQTFile file(CKpByteSource::Memory(File({WithEntry(Video(), entry), Audio(2)})));
        EXPECT_EQ(file.Parse(false), 1);
        EXPECT_EQ(file.GetLastFailure(), reason);
        EXPECT_EQ(file.GetNotes(), std::vector<std::string>{reason});
    }
    // an esds of 19 bytes or less holds no object type
    CKpQTFile small(CKpByteSource::Memory(File({WithEntry(Video(), VideoEntry("mp4v", 1, 1, FullAtom("esds", 0, 0, Bytes(7, 0))))})));
    // The esds here is 12 bytes of full-atom header plus 7, which is 19 bytes, so offset 19 lies
    // past its end and the length check fails.
    EXPECT_EQ(small.Parse(false), 1);
    EXPECT_EQ(small.GetLastFailure(), "uESDSLen > uOffsetToObjectTypeIndication");
}

// With a delta of 0 the dominant duration is 0, so the start frame stays 0 instead of being the
// 3003 media time divided by it.
TEST(QTFileVideo, StartFrameNeedsADominantDuration) {
    TrackSpec v = WithEdit(Video(), 3003);
    v.stts = {{12, 0}};  // twelve samples, no time: no duration to count frames in
    CKpQTFile file(CKpByteSource::Memory(File({v})));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    EXPECT_EQ(file.GetVideoFormatInfo(0).wStartFrame, 0);
    EXPECT_EQ(file.GetVideoFormatInfo(0).nSampleDuration, 0u);
}

// A muxer without an exact frame rate alternates durations: their mean names the
// standard rate (exactly) when it lies within 0.01% of it, and the edit's media
// time becomes frames of that rate, to the nearest. Otherwise the dominant
// duration stays the rate.
TEST(QTFileVideo, EditRateFromAlternatingDurations) {
    // n runs of (a, a, b)
    auto runs = [](uint32_t n, uint32_t a, uint32_t b) {
        // Each run adds two pictures of a and one of b, three pictures in all.
        std::vector<std::pair<uint32_t, uint32_t>> e;
        for (uint32_t i = 0; i < n; ++i) e.insert(e.end(), {{2, a}, {1, b}});
        return e;
    };
    struct Case {
        const char* name;
        uint32_t timeScale;
        std::vector<std::pair<uint32_t, uint32_t>> stts;
        uint32_t editMediaTime;
        int64_t numerator;
        uint64_t denominator;
        uint16_t startFrame;
    };
    // In the first case, 334, 334 and 333 average 333.667, the duration of 30000/1001 at 10000.
    // The edit 667 is then 667 × 30000 / (10000 × 1001) ≈ 1.999 frames, rounded to 2. With 400 and
    // 401 the average 400.5 is 0.125% from the 400 of 25 fps, so the dominant 400 stays and 801 /
    // 400 gives 2. All 334 keeps 10000/334, where 667 / 334 ≈ 1.997 gives 1, not the nearest 2.
    const Case cases[] = {
        {"334/334/333 of 10000", 10000, runs(20, 334, 333), 667, 30000, 1001, 2},  // 1.999 frames
        {"33367/33366 of 1000000", 1000000, {{30, 33367}, {30, 33366}}, 33367, 30000, 1001, 1},
        {"alternating 3754/3753 of 90000", 90000, {{1, 3754}, {1, 3753}, {1, 3754}, {1, 3753}}, 0, 24000, 1001, 0},
        {"1001 of 60000, one picture of 1002", 60000, {{59, 1001}, {1, 1002}}, 2002, 60000, 1001, 2},
        {"320 of 8000 with one of 321: 25", 8000, {{30, 320}, {1, 321}, {29, 320}}, 0, 25, 1, 0},
        // the mean too far from any standard rate: the dominant duration (a tie keeps the first)
        {"400/401 of 10000, 24.97", 10000, {{30, 400}, {30, 401}}, 801, 10000, 400, 2},
        {"12 pictures of 334/334/333, 29.96", 10000, {{2, 334}, {1, 333}, {2, 334}, {1, 333}, {2, 334}, {1, 333}, {3, 334}},
         0, 10000, 334, 0},
        // all durations equal: the rate as stored
        {"all 334 of 10000", 10000, {{60, 334}}, 667, 10000, 334, 1},
    };
    // The other snapped cases all lie within 0.01%. 3754 and 3753 average 3753.5 against 3753.75
    // for 24000/1001. 59 of 1001 with one 1002 average about 1001.017. 59 of 320 with one 321
    // average about 320.017, near the 320 of 25/1. The 12-picture case averages 333.75, which is
    // 0.025% from 333.667, so its dominant 334 stays.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec v = WithEdit(Video(), c.editMediaTime);
        v.timeScale = c.timeScale;
        v.stts = c.stts;
        uint32_t samples = 0;
        for (const auto& [count, delta] : c.stts) samples += count;
        // One chunk holds every sample, so the chunk and size tables agree with whatever count the
        // stts gives.
        v.tables = Cat({Stsc({{1, samples, 1}}), Stsz(10, samples), Stco({100})});
        CKpQTFile file(CKpByteSource::Memory(File({v})));
        ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
        const VideoFormatInfo f = file.GetVideoFormatInfo(0);
        EXPECT_EQ(f.nTimeScale, c.numerator);
        EXPECT_EQ(f.nSampleDuration, c.denominator);
        EXPECT_EQ(f.wStartFrame, c.startFrame);
        EXPECT_EQ(f.nFrameCount, samples) << "the samples stay as stored";
    }
}

// The refusals the reader meets in the file, each with its reason noted as it
// stands: the first met wins (the video codec in moov, then the fragments after
// it), and a fragmented file's empty tables get the fragments' reason.
TEST(QTFileVideo, RefusalsNameWhatTheFileHolds) {
    // A movie fragment header with sequence number 1, then a media data atom; both are appended
    // after a complete moov-based file.
    const Bytes moof = Atom("moof", {FullAtom("mfhd", 0, 0, BE32(1))});
    const Bytes fragmentData = Atom("mdat", Bytes(64, 0));
    // A video track whose tables are all empty, with an object type the codec check accepts. mpeg4
    // differs only in its object type, 0x20, which that check refuses.
    TrackSpec empty = Video("mp4v");
    empty.entry = VideoEntry("mp4v", 1920, 1080,
                             FullAtom("esds", 0, 0, Bytes{0x03, 0x19, 0x00, 0x01, 0x00, 0x04, 0x11, 0x61, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    empty.trackId = 2;
    empty.stts = {};
    empty.tables = Cat({Stsc({}), Stsz(0, 0), Stco({})});
    TrackSpec mpeg4 = empty;
    mpeg4.entry = VideoEntry("mp4v", 1920, 1080,
                             FullAtom("esds", 0, 0, Bytes{0x03, 0x19, 0x00, 0x01, 0x00, 0x04, 0x11, 0x20, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}));
    struct Case {
        const char* name;
        Bytes file;
        const char* reason;
    };
    // The second case shows that the fragments' reason replaces the empty-track one. The third
    // shows that samples in moov do not make the fragments readable. In the last, the codec is
    // refused before the fragments are reached.
    const Case cases[] = {
        {"no sample in the video track", File({Audio(1), empty}), "Video stream 1 has no samples"},
        {"fragments", Cat({File({empty, Audio(3)}), moof, fragmentData}), "Fragmented MP4 (moof) is not read"},
        {"fragments with samples in moov too", Cat({File({Video(), Audio(3)}), moof, fragmentData}),
         "Fragmented MP4 (moof) is not read"},
        {"fragments of MPEG-4 Visual", Cat({File({mpeg4}), moof, fragmentData}),
         "Video codec 'mp4v' object type 0x20 is not MPEG-2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each clip must give exactly one note, the same reason that Parse reports.
        CKpQTFile file(CKpByteSource::Memory(c.file));
        EXPECT_EQ(file.Parse(false), 1);
        EXPECT_EQ(file.GetLastFailure(), c.reason);
        EXPECT_EQ(file.GetNotes(), std::vector<std::string>{c.reason});
    }
}

TEST(QTFileVideo, EditListWithoutEntriesIsNoStart) {
    // an edts/elst with entry count 0 (16 bytes): no first edit
    Bytes file = File({WithEdit(Video(), 3003)});
    ReplaceAtom(file, "elst", FullAtom("elst", 0, 0, BE32(0)), {"moov", "trak", "edts"});
    CKpQTFile f(CKpByteSource::Memory(file));
    ASSERT_EQ(f.Parse(false), 0) << f.GetLastFailure();
    // With no edit there is no media time to convert, so the start frame is 0.
    EXPECT_EQ(f.GetVideoFormatInfo(0).wStartFrame, 0);
}

TEST(QTFileVideo, StartFrameFromTheFirstEditThatIsNotEmpty) {
    // 12 pictures of 1001; composition offsets as ffmpeg writes them for I B B P
    // order: the first picture shown is at 1001.
    const Bytes ffmpegCtts = [] {
        Bytes p = BE32(3);
        for (auto [count, offset] : {std::pair<uint32_t, uint32_t>{1, 1001}, {1, 3003}, {2, 0}}) Put32(p, count), Put32(p, offset);
        return FullAtom("ctts", 0, 0, p);
    }();
    const Bytes negativeCtts = [] {  // version 1: signed, every picture shown 1001 early
        Bytes p = BE32(1);
        // The offset -1001 is stored as its 32-bit two's complement. All 12 pictures shift back,
        // so the first shown is at -1001.
        Put32(p, 12), Put32(p, uint32_t(-1001));
        return FullAtom("ctts", 1, 0, p);
    }();
    struct Edit {
        uint32_t duration;
        int64_t mediaTime;
    };
    struct Case {
        const char* name;
        std::vector<Edit> edits;
        uint8_t version;
        Bytes ctts;
        uint16_t startFrame;
    };
    // A media time of -1 marks an empty edit, and the first edit that has media is used. With
    // composition offsets the start frame counts from the first shown picture: (3003 - 1001) /
    // 1001 = 2, an edit at 0, before 1001, gives 0, and with every picture shown 1001 early an
    // edit at 0 gives (0 + 1001) / 1001 = 1.
    const Case cases[] = {
        {"an empty edit, then one at 3003", {{500, -1}, {1000, 3003}}, 0, {}, 3},
        {"only an empty edit", {{500, -1}}, 0, {}, 0},
        {"version 1: an empty edit, then one at 2002", {{500, -1}, {1000, 2002}}, 1, {}, 2},
        {"composition offsets, the edit at the first picture shown", {{1000, 1001}}, 0, ffmpegCtts, 0},
        {"composition offsets, the edit two pictures on", {{1000, 3003}}, 0, ffmpegCtts, 2},
        {"composition offsets, the edit before the first picture", {{1000, 0}}, 0, ffmpegCtts, 0},
        {"signed offsets", {{1000, 0}}, 0, negativeCtts, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TrackSpec v = WithEdit(Video(), 0);
        v.tables = Cat({v.tables, c.ctts});
        Bytes file = File({v});
        Bytes p = BE32(uint32_t(c.edits.size()));
        for (const Edit& e : c.edits) {
            // Version 1 entries hold a 64-bit duration and media time, version 0 entries 32-bit
            // ones. A media time of -1 becomes all ones in either width.
            if (c.version == 1)
                Put64(p, e.duration), Put64(p, uint64_t(e.mediaTime));
            else
                Put32(p, e.duration), Put32(p, uint32_t(e.mediaTime));
            // The media rate field, 1.0 in 16.16 fixed point.
            Put32(p, 0x00010000);
        }
        ReplaceAtom(file, "elst", FullAtom("elst", c.version, 0, p), {"moov", "trak", "edts"});
        CKpQTFile f(CKpByteSource::Memory(file));
        ASSERT_EQ(f.Parse(false), 0) << f.GetLastFailure();
        EXPECT_EQ(f.GetVideoFormatInfo(0).wStartFrame, c.startFrame);
    }
    // audio: the first edit that is not empty, in media time units
    TrackSpec a = Audio(2);
    a.editMediaTime = 0;
    Bytes file = File({a, Video()});  // the edited trak first: ReplaceAtom fixes the first trak's size
    Bytes p = BE32(2);
    // Two entries: an empty edit of 100 (media time all ones), then 100 at media time 480, each at
    // rate 1.0.
    Put32(p, 100), Put32(p, 0xFFFFFFFF), Put32(p, 0x00010000), Put32(p, 100), Put32(p, 480), Put32(p, 0x00010000);
    ReplaceAtom(file, "elst", FullAtom("elst", 0, 0, p), {"moov", "trak", "edts"});
    CKpQTFile f(CKpByteSource::Memory(file));
    ASSERT_EQ(f.Parse(false), 0) << f.GetLastFailure();
    // The audio start time is the second edit's media time as it stands, 480, not a frame count.
    EXPECT_EQ(f.GetAudioFormatInfo(1).nStartTime, 480u);
}

TEST(QTFileVideo, VersionOneHeadersUseTheirOwnOffsets) {
    // mdhd, tkhd and elst of version 1: 64-bit times before the fields read
    Bytes file = File({WithEdit(Video(), 0)});
    Bytes p;
    // A version 1 mdhd holds 64-bit creation and modification times, then the 32-bit time scale
    // read here, a 64-bit duration and 32 more bits.
    Put64(p, 0), Put64(p, 0), Put32(p, 24000), Put64(p, 0), Put32(p, 0);
    ReplaceAtom(file, "mdhd", FullAtom("mdhd", 1, 0, p), {"moov", "trak", "mdia"});
    p.clear();
    // A version 1 tkhd holds two 64-bit times, the 32-bit track ID, a reserved word and a 64-bit
    // duration, then 60 bytes for the remaining fields.
    Put64(p, 0), Put64(p, 0), Put32(p, 0x0A0B0C0D), Put32(p, 0), Put64(p, 0);
    p.resize(p.size() + 60, 0);
    ReplaceAtom(file, "tkhd", FullAtom("tkhd", 1, 3, p), {"moov", "trak"});
    p.clear();
    // One version 1 edit: a 64-bit duration of 1000 and media time 2002, which is 2002 / 1001 = 2
    // frames at the track's duration of 1001.
    Put32(p, 1), Put64(p, 1000), Put64(p, 2002), Put32(p, 0x00010000);
    ReplaceAtom(file, "elst", FullAtom("elst", 1, 0, p), {"moov", "trak", "edts"});
    CKpQTFile f(CKpByteSource::Memory(file));
    ASSERT_EQ(f.Parse(false), 0) << f.GetLastFailure();
    EXPECT_EQ(f.GetEditRateNumerator(), 24000);
    // Four distinct bytes make a misplaced read or a swapped byte order visible.
    EXPECT_EQ(SourceId(*f.GetTrackList()[0]), 0x0A0B0C0Du);
    EXPECT_EQ(f.GetVideoFormatInfo(0).wStartFrame, 2);
}

// In these records, bytes per packet is channels × bits / 8 for twos, sowt and lpcm, but equals
// the channel count for A-law, one coded byte a value. Samples per packet is 0 for version 0
// entries and 1 for later versions.
TEST(QTFileAudio, FillsTheAudioFormatRecords) {
    struct Case {
        const char* name;
        Bytes entry;
        uint64_t codec;
        uint32_t channels, bits;
        uint64_t rate, perPacket, bytesPerPacket;
    };
    const Case cases[] = {
        {"twos v0 stereo", SoundEntryV0("twos", 2, 16, 48000), Audio_Codec_TWOS, 2, 16, 48000, 0, 4},
        {"sowt v0 mono", SoundEntryV0("sowt", 1, 16, 44100), Audio_Codec_SOWT, 1, 16, 44100, 0, 2},
        {"twos v1", SoundEntryV1("twos", 2, 16, 48000, 4), Audio_Codec_TWOS, 2, 16, 48000, 1, 4},
        {"lpcm v2 96 kHz 24-bit", SoundEntryV2("lpcm", 2, 24, 96000.0, 6), Audio_Codec_LPCM, 2, 24, 96000, 1, 6},
        {"alaw v0", SoundEntryV0("alaw", 1, 8, 8000), Audio_Codec_ALAW, 1, 8, 8000, 0, 1},
        // A-law codes a value in a byte; the entry gives the decoded width
        {"alaw v0 stereo, 16 bits decoded", SoundEntryV0("alaw", 2, 16, 48000), Audio_Codec_ALAW, 2, 16, 48000, 0, 2},
        {"alaw v1 stereo", SoundEntryV1("alaw", 2, 16, 48000, 2), Audio_Codec_ALAW, 2, 16, 48000, 1, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(File({Video(), WithEdit(Audio(2, c.entry), 480)})));
        ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
        const AudioFormatInfo a = file.GetAudioFormatInfo(1);
        EXPECT_EQ(a.nCodecType, c.codec);
        EXPECT_EQ(a.nChannels, c.channels);
        EXPECT_EQ(a.nBitsPerSample, c.bits);
        EXPECT_EQ(a.nSampleRate, c.rate);
        EXPECT_EQ(a.nSamplesPerPacket, c.perPacket);
        EXPECT_EQ(a.nBytesPerPacket, c.bytesPerPacket);
        // The bit pitch is one frame across all channels, for example 2 × 16 = 32.
        EXPECT_EQ(a.dwSampleBitPitch, c.channels * c.bits);
        // The total and the start time do not vary with the entry; the start is the edit's media
        // time, 480.
        EXPECT_EQ(a.nTotalSamples, 19200u);
        EXPECT_EQ(a.nStartTime, 480u);
    }
}

TEST(QTFileAudio, UnusableSoundDescriptionsFailTheParse) {
    const double inf = std::numeric_limits<double>::infinity();
    // A version 2 rate is a double and must be finite, not negative and below 2^32. The NaN,
    // infinite, negative and 1e20 cases each break one part of this.
    const char* const rateText =
        "std::isfinite(audioSampleRate) && audioSampleRate >= 0 && audioSampleRate < 4294967296.0";
    struct Case {
        const char* name;
        Bytes entry;
        std::string text;
    };
    // 0x10000 channels of 0x10000 bits make 2^32, one past UINT32_MAX. 12 bits fails the
    // whole-byte rule. An A-law v1 entry claiming 4 bytes per frame for 2 channels fails because
    // A-law takes one byte a value. A format that is not letters is named in hex.
    const Case cases[] = {
        {"unknown format", SoundEntryV0("mp4a", 2, 16, 48000), "Unsupported Audio Format: mp4a"},
        {"unknown format, not letters", SoundEntryV0("ac-4", 2, 16, 48000), "Unsupported Audio Format: 342d6361"},
        {"24-bit in24", SoundEntryV1("in24", 2, 24, 48000, 6), "Unsupported Audio Format: in24"},
        {"v1 bytes per frame disagree", SoundEntryV1("twos", 2, 16, 48000, 6),
         "pAudioChannel->AudioFormat.nBytesPerPacket == pAudioChannel->AudioFormat.dwSampleBitPitch / 8"},
        {"v2 bytes per packet disagree", SoundEntryV2("lpcm", 2, 16, 48000.0, 2),
         "pAudioChannel->AudioFormat.nBytesPerPacket == pAudioChannel->AudioFormat.dwSampleBitPitch / 8"},
        {"v2 rate NaN", SoundEntryV2("lpcm", 2, 16, std::nan(""), 4), rateText},
        {"v2 rate infinite", SoundEntryV2("lpcm", 2, 16, inf, 4), rateText},
        {"v2 rate negative", SoundEntryV2("lpcm", 2, 16, -48000.0, 4), rateText},
        {"v2 rate beyond 32 bits", SoundEntryV2("lpcm", 2, 16, 1e20, 4), rateText},
        {"v2 channel x bits beyond 32 bits", SoundEntryV2("lpcm", 0x10000, 0x10000, 48000.0, 0),
         "nChannels * nBitsPerSample <= UINT32_MAX"},
        {"v3", SoundEntryV2("lpcm", 2, 16, 48000.0, 4, 3), "0"},
        {"no channels", SoundEntryV0("twos", 0, 16, 48000), "nChannels > 0"},
        {"no bits", SoundEntryV0("twos", 2, 0, 48000), "nBitsPerSample > 0 && nBitsPerSample % 8 == 0"},
        {"12 bits", SoundEntryV2("lpcm", 2, 12, 48000.0, 3), "nBitsPerSample > 0 && nBitsPerSample % 8 == 0"},
        {"alaw v1 at two bytes a value", SoundEntryV1("alaw", 2, 16, 48000, 4), "nBytesPerPacket == nChannels"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(File({Video(), Audio(2, c.entry)})));
        EXPECT_EQ(file.Parse(false), 1);
        EXPECT_EQ(file.GetLastFailure(), c.text);
    }
}

// Called with null, GetMP4XMLString returns the size needed, the document plus its terminator: 12
// + 1 = 13. Called with a buffer, it writes that many bytes and returns the same size.
TEST(QTFileXml, ReturnsTheDocumentOfTheMoovMetaXml) {
    const std::string xml = "<a>12345</a>";  // 12 bytes
    CKpQTFile file(CKpByteSource::Memory(File({Video()}, MetaXml(xml))));
    ASSERT_EQ(file.Parse(false), 0);
    const size_t need = file.GetMP4XMLString(nullptr);
    ASSERT_EQ(need, xml.size() + 1);
    // Filled with 0x7f so the terminator check shows that the call wrote the last byte.
    std::string buffer(need, '\x7f');
    EXPECT_EQ(file.GetMP4XMLString(&buffer[0]), need);
    EXPECT_EQ(std::string(buffer.c_str()), xml);
    EXPECT_EQ(buffer[need - 1], '\0');
}

TEST(QTFileXml, TakesTheFirstMetaXmlPayloadWithinItsSize) {
    constexpr size_t kMaxXml = CKpQTFileElement::kMaxXMLPayload;
    struct Case {
        const char* name;
        Bytes moovExtra;
        size_t size;
        std::string text;
    };
    // The size counts the terminator. An embedded zero keeps the stored length, 5 + 1 = 6, though
    // the text stops at ab. Only the first meta's xml is used, a meta written as a full atom is
    // not searched, and a payload above kMaxXMLPayload is not read at all.
    const Case cases[] = {
        {"10-byte payload", MetaXml("0123456789"), 11, "0123456789"},
        {"no meta", {}, 0, ""},
        {"meta without xml", Atom("meta", {Atom("free", {})}), 0, ""},
        {"xml atom of 10 bytes", Atom("meta", {Atom("xml ", Bytes{0, 0})}), 1, ""},
        {"embedded zero", MetaXml(std::string("ab\0cd", 5)), 6, "ab"},
        {"second meta ignored", Cat({MetaXml("one"), MetaXml("second")}), 4, "one"},
        {"ISO meta (full atom) is not read", FullAtom("meta", 0, 0, FullAtom("xml ", 0, 0, Bytes{'x'})), 0, ""},
        {"largest document", MetaXml(std::string(kMaxXml, 'x')), kMaxXml + 1, std::string(kMaxXml, 'x')},
        {"larger than the host reads: not read", MetaXml(std::string(kMaxXml + 1, 'x')), 0, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(File({Video()}, c.moovExtra)));
        ASSERT_EQ(file.Parse(false), 0);
        ASSERT_EQ(file.GetMP4XMLString(nullptr), c.size);
        if (c.size) {
            // Filled with 0x7f so the zero check below proves that every byte past the text was
            // written.
            std::string buffer(c.size, '\x7f');
            file.GetMP4XMLString(&buffer[0]);
            EXPECT_EQ(std::string(buffer.c_str()), c.text);
            EXPECT_EQ(buffer.find_first_not_of('\0', c.text.size()), std::string::npos);  // zeroed to the end
        }
    }
}

TEST(QTFileStream, StreamIsOpenOnlyWhileReading) {
    ReadLog log;
    // Recorded wraps the bytes so ReadLog counts how often the source is opened, and opens can be
    // checked at each step.
    CKpQTFile file(Recorded(File({Video(), Audio(2)}, MetaXml("<x/>")), log));
    EXPECT_FALSE(file.IsInputByteStreamOpen());  // the constructor opens nothing
    EXPECT_EQ(log.opens, 0);
    ASSERT_EQ(file.Parse(false), 0);
    EXPECT_FALSE(file.IsInputByteStreamOpen());
    EXPECT_EQ(log.opens, 1);
    // the meta atom was not read by Parse: the document reopens the stream
    EXPECT_EQ(file.GetMP4XMLString(nullptr), 5u);
    EXPECT_EQ(log.opens, 2);
    // After the size query the stream stays open. The call that copies the document closes it
    // without opening it again.
    EXPECT_TRUE(file.IsInputByteStreamOpen());
    // Five bytes: the four of the document plus its terminator.
    char buffer[5];
    file.GetMP4XMLString(buffer);
    EXPECT_FALSE(file.IsInputByteStreamOpen());
    EXPECT_EQ(log.opens, 2);

    // A parse that fails on the sound format also leaves the stream closed.
    CKpQTFile bad(CKpByteSource::Memory(File({Video(), Audio(2, SoundEntryV0("mp4a", 2, 16, 48000))})));
    EXPECT_EQ(bad.Parse(false), 1);
    EXPECT_FALSE(bad.IsInputByteStreamOpen());
}

// Every read must fall wholly before or after the 1 MiB mdat payload. No read may exceed 1024
// bytes, and together they must stay below 4096, so Parse never reads into the media data.
TEST(QTFileStream, ParseReadsNoMediaData) {
    const size_t mdatBytes = 1 << 20;
    Bytes bytes = File({Video(), Audio(2)}, MetaXml("<x/>"), mdatBytes);
    // FindType gives the atom's start; its payload begins after the 8-byte size and type.
    const uint64_t mdatPayload = FindType(bytes, "mdat") + 8;
    ReadLog log;
    CKpQTFile file(Recorded(bytes, log));
    ASSERT_EQ(file.Parse(false), 0);
    for (auto [pos, count] : log.reads) {
        EXPECT_TRUE(pos + count <= mdatPayload || pos >= mdatPayload + mdatBytes) << pos << "+" << count;
        EXPECT_LE(count, 1024u);
    }
    EXPECT_LT(log.BytesRead(), 4096u);
}

// Each input is parsed twice, once for each Parse argument, and both parses must return 1. The
// failure text is checked when one is expected, and GetMP4XMLString must still run on the failed
// file.
TEST(QTFileBadInput, ParseFailsAndNothingBreaks) {
    const Bytes good = File({Video(), Audio(2)});
    auto mutate = [&](std::function<void(Bytes&)> change) {
        Bytes b = good;
        change(b);
        return b;
    };
    // a track changed, then optionally one table's entry count
    auto track = [](std::function<void(TrackSpec&)> change, const char* table = nullptr, uint32_t count = 0) {
        TrackSpec v = Video();
        change(v);
        Bytes b = File({v});
        // Offset 12 is the entry count of a full-atom table: 8 bytes of size and type, then 4 of
        // version and flags.
        if (table) Poke32(b, FindType(b, table) + 12, count);
        return b;
    };
    // Overwriting the type byte at offset 4 with x hides one atom. The stts count of 0x20000000
    // entries at 8 bytes each is exactly 2^32 bytes, which wraps to 0 in 32-bit arithmetic. stsd +
    // 16 is the first entry's size field, and the cut moov ends where stsd would begin.
    struct Case {
        const char* name;
        Bytes bytes;
        std::string text;  // empty: failure without a check (unreadable, no moov)
    };
    const Case cases[] = {
        {"empty file", {}, ""},
        {"seven bytes", Bytes(good.begin(), good.begin() + 7), ""},
        {"implausible first header", mutate([](Bytes& b) { b[4] = ' '; }), ""},
        {"no moov", Cat({Atom("ftyp", BE32(0)), Atom("mdat", Bytes(100, 0))}), ""},
        {"moov without trak", Cat({Atom("ftyp", BE32(0)), Atom("moov", {FullAtom("mvhd", 0, 0, Bytes(96, 0))})}),
         "qtTRAKCount > 0"},
        {"moov cut in the middle", Bytes(good.begin(), good.begin() + long(FindType(good, "stsd"))), "moovEnd <= fileSize"},
        {"trak without mdia", mutate([&](Bytes& b) { b[FindType(b, "mdia") + 4] = 'x'; }), "qtMDIA != NULL"},
        {"mdia without minf", mutate([&](Bytes& b) { b[FindType(b, "minf") + 4] = 'x'; }), "qtMINF != NULL"},
        {"minf without stbl", mutate([&](Bytes& b) { b[FindType(b, "stbl") + 4] = 'x'; }), "qtSTBL != NULL"},
        {"trak without tkhd", mutate([&](Bytes& b) { b[FindType(b, "tkhd") + 4] = 'x'; }), "qtTKHD != NULL"},
        {"mdia without mdhd", mutate([&](Bytes& b) { b[FindType(b, "mdhd") + 4] = 'x'; }), "qtMDHD != NULL"},
        {"stbl without stsd", mutate([&](Bytes& b) { b[FindType(b, "stsd") + 4] = 'x'; }), "qtSTSD != NULL"},
        {"stbl without stts", mutate([&](Bytes& b) { b[FindType(b, "stts") + 4] = 'x'; }), "qtSTTS != NULL"},
        {"stts count beyond its atom", mutate([&](Bytes& b) { Poke32(b, FindType(b, "stts") + 12, 0x20000000); }),
         "entryCount * entrySize <= atom bytes"},
        {"stsc count beyond its atom", mutate([&](Bytes& b) { Poke32(b, FindType(b, "stsc") + 12, 2); }),
         "entryCount * entrySize <= atom bytes"},
        {"stco count beyond its atom", mutate([&](Bytes& b) { Poke32(b, FindType(b, "stco") + 12, 0xFFFFFFFF); }),
         "entryCount * entrySize <= atom bytes"},
        {"stsz count beyond its atom", track([](TrackSpec& t) { t.tables = Stsz(0, 1000, {1, 2}); }),
         "entryCount * entrySize <= atom bytes"},
        {"stss count beyond its atom", track([](TrackSpec& t) { t.tables = SampleNumbers("stss", {1, 2}); }, "stss", 3),
         "entryCount * entrySize <= atom bytes"},
        {"sample entry past the stsd", mutate([&](Bytes& b) { Poke32(b, FindType(b, "stsd") + 16, 0x10000); }),
         "idSize <= stsd bytes after 16"},
        {"mdhd too short for its time scale",
         mutate([&](Bytes& b) { ReplaceAtom(b, "mdhd", FullAtom("mdhd", 0, 0, Bytes(8, 0)), {"moov", "trak", "mdia"}); }),
         CKpByteReader::kOutOfBounds},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpQTFile file(CKpByteSource::Memory(c.bytes));
        EXPECT_EQ(file.Parse(false), 1);
        CKpQTFile file2(CKpByteSource::Memory(c.bytes));
        EXPECT_EQ(file2.Parse(true), 1);
        if (!c.text.empty()) {
            EXPECT_EQ(file.GetLastFailure(), c.text);
        }
        file.GetMP4XMLString(nullptr);
    }
}

TEST(QTFileBadInput, SizeClaimingMoreThanTheFileAllocatesOnlyWhatExists) {
    // The stts claims 4 GB but the file ends right after its entry count.
    Bytes b = File({Video()});
    const size_t stts = FindType(b, "stts");
    // Keeps the stts header, version, flags and entry count, 16 bytes, and drops everything after
    // them.
    b.resize(stts + 16);
    // The size field now claims 0xFFFFFFF0 bytes, far past the file's end.
    Poke32(b, stts, 0xFFFFFFF0u);
    ReadLog log;
    CKpQTFile file(Recorded(b, log));
    EXPECT_EQ(file.Parse(false), 1);
    // No single read may ask for more than the whole file, so the claimed size never sets a read
    // length.
    for (const auto& r : log.reads) EXPECT_LE(r.second, b.size());
}

// Every prefix of the file is parsed. While the prefix ends before mdat, where moov is not yet
// whole, the parse must fail; past that, either result is allowed.
TEST(QTFileBadInput, EveryTruncationFailsOrParsesCleanly) {
    const Bytes good = File({Video(), Audio(2), Audio(3)}, MetaXml("<clip/>"));
    const size_t moovEnd = FindType(good, "mdat");
    for (size_t n = 0; n < good.size(); ++n) {
        CKpQTFile file(CKpByteSource::Memory(Bytes(good.begin(), good.begin() + long(n))));
        const int r = file.Parse(false);
        if (n < moovEnd) {
            EXPECT_EQ(r, 1) << n;
        }
        // The XML query runs after a failed or partial parse too and must not break.
        file.GetMP4XMLString(nullptr);
    }
}
