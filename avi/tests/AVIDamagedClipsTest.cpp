// Damaged and crafted AVI files (CraftedClips.h): which index each stream takes,
// what a cut or lying index leaves of its samples, the streams and formats the
// reader does not offer, and the notes that say so.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

#include "CraftedClips.h"
#include "KpAVITrackMap.h"

using namespace avitest;
namespace fs = std::filesystem;

namespace {

Spans Chunks(const std::vector<uint64_t>& data, size_t count, uint64_t size) {
    Spans out;
    for (size_t k = 0; k < count && k < data.size(); ++k) out.push_back({data[k], size});
    return out;
}

bool HasNote(const CKpRIFFFile& file, const std::string& text) {
    for (const std::string& note : file.GetNotes())
        if (note.find(text) != std::string::npos) return true;
    return false;
}

std::string AllNotes(const CKpRIFFFile& file) {
    std::string s;
    for (const std::string& note : file.GetNotes()) s += note + "\n";
    return s;
}

// Every answered byte range lies inside the file.
void ExpectInsideFile(CKpRIFFFile& file, uint64_t fileSize) {
    for (const auto& track : file.GetTrackList())
        for (const auto& [position, bytes] : Answers(file, *track)) {
            EXPECT_LE(position, fileSize);
            EXPECT_LE(bytes, fileSize - std::min(position, fileSize));
        }
}

// An empty super index is no index: the legacy index answers, or without one the
// clip is not supported, and the notes say why.
TEST(AVIDamagedClips, EmptySuperIndexIsNoIndex) {
    const Clip c = EmptySuperIndexes(true);
    CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
    ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
    ASSERT_EQ(2u, file.GetTrackList().size());
    EXPECT_EQ(Chunks(c.videoData, 3, 120), Answers(file, *file.GetTrackList()[0]));
    EXPECT_EQ(Chunks(c.audioData, 3, 7680), Answers(file, *file.GetTrackList()[1]));
    EXPECT_TRUE(HasNote(file, "Stream 0: OpenDML index not used (the super index has no entry in use)"))
        << AllNotes(file);

    CKpRIFFFile alone(CKpByteSource::Memory(EmptySuperIndexes(false).bytes));
    EXPECT_EQ(1, alone.Parse(false));
    EXPECT_EQ("no stream has a usable index", alone.GetLastFailure());
    EXPECT_EQ((std::vector<std::string>{
                  "Stream 0 not offered: its OpenDML index is not usable (the super index has no entry in use)",
                  "Stream 1 not offered: its OpenDML index is not usable (the super index has no entry in use)",
                  "AVI clip not supported: no stream has a usable index"}),
              alone.GetNotes());
}

// An index entry whose bytes are not all inside the file ends its stream there;
// of an audio chunk cut by the end of the file its whole sample frames stay. An
// entry count larger than its chunk holds is cut to the chunk.
TEST(AVIDamagedClips, EntryPastTheEndEndsItsStream) {
    struct Case {
        const char* name;
        Clip clip;
        size_t frames;        // the first frames offered
        uint64_t lastAudio;   // bytes of the third audio chunk offered
        const char* note;
    };
    const Clip audioPast = LegacyEntryPatched(5, 12, 1u << 20);
    const uint64_t audioInside = (audioPast.bytes.size() - audioPast.audioData[2]) / 4 * 4;
    ASSERT_GT(audioInside, 7680u);
    const Case cases[] = {
        {"ix00 entry past the end", StandardEntryPastTheEnd(), 2, 7680,
         "Stream 0 (video): 2 samples offered, the rest left out: a frame lies beyond the end of the file"},
        {"frame of 2,147,483,632 bytes", LegacyEntryPatched(2, 12, 2147483632u), 1, 7680,
         "Stream 0 (video): 1 samples offered"},
        {"idx1 entry at 2,147,483,988", LegacyEntryPatched(2, 8, 2147483988u), 1, 7680,
         "Stream 0 (video): 1 samples offered"},
        {"audio chunk of 1 MiB", audioPast, 3, audioInside,
         "Stream 1 (audio): 5786 samples offered, the rest left out: an audio chunk runs past the end of the file"},
        {"entry count past its chunk", StandardCountPastItsChunk(), 3, 7680,
         "Stream 0 (video): standard index at "},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        CKpRIFFFile file(CKpByteSource::Memory(k.clip.bytes));
        ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
        ASSERT_EQ(2u, file.GetTrackList().size());
        EXPECT_EQ(Chunks(k.clip.videoData, k.frames, 120), Answers(file, *file.GetTrackList()[0]));
        Spans audio = Chunks(k.clip.audioData, 3, 7680);
        audio[2].second = k.lastAudio;
        EXPECT_EQ(audio, Answers(file, *file.GetTrackList()[1]));
        EXPECT_TRUE(HasNote(file, k.note)) << AllNotes(file);
        ExpectInsideFile(file, k.clip.bytes.size());
    }
    // The count note names the claim and the chunk.
    CKpRIFFFile file(CKpByteSource::Memory(StandardCountPastItsChunk().bytes));
    ASSERT_EQ(0, file.Parse(false));
    EXPECT_TRUE(HasNote(file, "claims 4 entries, its chunk holds 3")) << AllNotes(file);
}

// A fault repeated in every standard index is told for the first few and counted
// for the rest.
TEST(AVIDamagedClips, RepeatedIndexFaultsAreCounted) {
    ClipSpec s;
    s.frames = 6;
    s.odmlKind = "ix00";
    s.odmlParts = 6;
    s.idx1 = false;
    Clip c = BuildClip(s);
    RiffWriter w{c.bytes};
    size_t n = 0;
    for (size_t at = FindIndexChunk(c.bytes, "ix00"); at < c.bytes.size(); at = FindID(c.bytes, "ix00", at + 4), ++n)
        w.Patch32(at + 12, 2);  // each holds 1
    ASSERT_EQ(6u, n);
    CKpRIFFFile file(CKpByteSource::Memory(w.b));
    ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
    EXPECT_EQ(6u, file.GetDuration());
    size_t told = 0;
    for (const std::string& note : file.GetNotes()) told += note.find("claims 2 entries, its chunk holds 1") != std::string::npos;
    EXPECT_EQ(CKpAVITrackMap::kMaxNotes, told) << AllNotes(file);
    EXPECT_TRUE(HasNote(file, "Stream 0 (video): 2 more such index notes")) << AllNotes(file);
}

// A recording cut inside its third RIFF: the super indexes name standard indexes
// past the end for the third part; the first two parts are offered.
TEST(AVIDamagedClips, RecordingCutInALaterRiffOffersTheWholeParts) {
    const Clip c = CutInThirdRiff();
    CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
    ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
    ASSERT_EQ(2u, file.GetTrackList().size());
    EXPECT_EQ(Chunks(c.videoData, 4, 120), Answers(file, *file.GetTrackList()[0]));
    EXPECT_EQ(Chunks(c.audioData, 4, 7680), Answers(file, *file.GetTrackList()[1]));
    EXPECT_TRUE(HasNote(file, "Stream 0 (video): 4 samples offered, the rest left out: super index entry 2 of 3 names "
                              "no usable standard index (its standard index lies past the end of the file)"))
        << AllNotes(file);
    EXPECT_TRUE(HasNote(file, "Stream 1 (audio): 7680 samples offered")) << AllNotes(file);
}

// GStreamer's avimux names its DV chunks "00db": a video stream's chunks are "##dc"
// or "##db", in the chunks, the legacy index and the OpenDML indexes alike, here in
// a recording of two RIFFs.
TEST(AVIDamagedClips, VideoChunksNamedDbMapAsDc) {
    for (const char* id : {"00dc", "00db"}) {
        SCOPED_TRACE(id);
        Clip c = OpenDMLRecording(2, id, false);
        {
            CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
            ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
            ASSERT_EQ(2u, file.GetTrackList().size());
            EXPECT_EQ(Chunks(c.videoData, 4, 120), Answers(file, *file.GetTrackList()[0])) << "both RIFFs' frames";
            EXPECT_EQ(Chunks(c.audioData, 4, 7680), Answers(file, *file.GetTrackList()[1]));
            EXPECT_TRUE(file.GetNotes().empty()) << AllNotes(file);
        }
        // The super indexes out of use: the legacy index answers the first RIFF's chunks.
        for (size_t indx : {c.videoIndx, c.audioIndx}) std::fill_n(c.bytes.begin() + long(indx) + 12, 4, 0);
        CKpRIFFFile legacy(CKpByteSource::Memory(c.bytes));
        ASSERT_EQ(0, legacy.Parse(true)) << legacy.GetLastFailure();
        ASSERT_EQ(2u, legacy.GetTrackList().size());
        EXPECT_EQ(Chunks(c.videoData, 2, 120), Answers(legacy, *legacy.GetTrackList()[0]));
        EXPECT_EQ(Chunks(c.audioData, 2, 7680), Answers(legacy, *legacy.GetTrackList()[1]));
    }
    // The stream header decides what a stream is: "01db" chunks are not an audio stream's.
    Clip c = BuildClip(ClipSpec{});
    for (uint32_t i = 1; i < 6; i += 2) std::copy_n("01db", 4, c.bytes.begin() + long(LegacyEntryAt(c, i)));
    CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
    ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
    ASSERT_EQ(2u, file.GetTrackList().size());
    EXPECT_EQ(Chunks(c.videoData, 3, 120), Answers(file, *file.GetTrackList()[0]));
    EXPECT_TRUE(Answers(file, *file.GetTrackList()[1]).empty());
}

// A clip whose video stream has no sample is refused, the stream named: the editor
// would link a clip it cannot show a picture of. Here the legacy index names only
// the audio stream's chunks (the video entries name a stream 2 the file lacks).
TEST(AVIDamagedClips, VideoStreamWithoutSamplesIsRefused) {
    Clip c = BuildClip(ClipSpec{});
    for (uint32_t i = 0; i < 6; i += 2) std::copy_n("02dc", 4, c.bytes.begin() + long(LegacyEntryAt(c, i)));
    CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
    EXPECT_EQ(1, file.Parse(true));
    EXPECT_EQ("Video stream 0 has no samples", file.GetLastFailure());
    EXPECT_EQ(std::vector<std::string>{"Video stream 0 has no samples"}, file.GetNotes());
}

// A second video stream has no record (the queries know one video track); the
// audio stream after it is track 1.
TEST(AVIDamagedClips, SecondVideoStreamIsNotOffered) {
    const Clip c = SecondVideoStream();
    CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
    ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
    ASSERT_EQ(2u, file.GetTrackList().size());
    const TrackInfo& video = *file.GetTrackList()[0];
    const TrackInfo& audio = *file.GetTrackList()[1];
    EXPECT_EQ(KpRIFFId("00dc"), video.nSourceTrackID);
    EXPECT_EQ(0u, video.nTrackID);
    EXPECT_EQ(KpRIFFId("02wb"), audio.nSourceTrackID);
    EXPECT_EQ(1u, audio.nTrackID);
    EXPECT_EQ(Chunks(c.videoData, 3, 120), Answers(file, video));
    EXPECT_EQ(Chunks(c.audioData, 3, 7680), Answers(file, audio));
    EXPECT_EQ(std::vector<std::string>{"Video stream 1 not offered: the clip has a video stream already"},
              file.GetNotes());
}

// PCM whose values are no whole bytes is not read: the clip is not supported,
// and the note says which stream and why. Whole bytes of any width are read.
TEST(AVIDamagedClips, OddPCMIsNotSupported) {
    struct Case {
        uint16_t bits, align;
        bool ok;
    } cases[] = {{4, 1, false}, {12, 3, false}, {12, 4, false}, {0, 4, false}, {24, 6, true}, {8, 2, true}};
    for (const Case& k : cases) {
        SCOPED_TRACE(std::to_string(k.bits) + " bits, block align " + std::to_string(k.align));
        CKpRIFFFile file(CKpByteSource::Memory(OddPCM(k.bits, k.align).bytes));
        if (k.ok) {
            ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
            EXPECT_EQ(k.align, file.GetSampleStride(1));
            EXPECT_EQ(3 * 7680u / k.align, file.GetTotalEntriesforTrack(1));
            continue;
        }
        EXPECT_EQ(1, file.Parse(false));
        EXPECT_EQ("wBitsPerSample != 0 && wBitsPerSample % 8 == 0", file.GetLastFailure());
        EXPECT_EQ(std::vector<std::string>{"AVI clip not supported: stream 1: wBitsPerSample != 0 && wBitsPerSample % 8 == 0"},
                  file.GetNotes());
    }
}

// An OpenDML index of another kind (a field index, other entry sizes, an index of
// chunks where one of indexes belongs) or naming another stream's chunks is not
// used: the legacy index answers, or without one the stream is not offered.
TEST(AVIDamagedClips, IndexKindsAreChecked) {
    struct Case {
        const char* which;
        size_t at, width;
        uint32_t value;
        const char* reason;
    } cases[] = {
        {"indx", 8, 2, 2, "the super index is not an index of indexes of 4 longs an entry"},
        {"indx", 10, 1, 1, "the super index is not an index of indexes of 4 longs an entry"},
        {"indx", 11, 1, 1, "the super index is not an index of indexes of 4 longs an entry"},
        {"indx", 16, 4, KpRIFFId("01wb"), "the super index names chunks \"01wb\", not this stream's"},
        {"indx", 16, 4, KpRIFFId("ix01"), "the super index names chunks \"ix01\", not this stream's"},
        {"ix00", 8, 2, 3, "the standard index is not a frame index of 2 longs an entry"},
        {"ix00", 10, 1, 1, "the standard index is not a frame index of 2 longs an entry"},
        {"ix00", 11, 1, 0, "the standard index is not a frame index of 2 longs an entry"},
        {"ix00", 16, 4, KpRIFFId("01wb"), "the standard index names chunks \"01wb\", not this stream's"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(std::string(k.which) + " at " + std::to_string(k.at));
        // The standard index's first frame is spoiled: used, it would answer 1 byte.
        Clip c = IndexKindPatched(k.which, k.at, k.width, k.value);
        RiffWriter w{c.bytes};
        w.Patch32(FindIndexChunk(c.bytes, "ix00") + 32 + 4, 1);
        CKpRIFFFile file(CKpByteSource::Memory(w.b));
        ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
        EXPECT_EQ(Chunks(c.videoData, 3, 120), Answers(file, *file.GetTrackList()[0]));
        EXPECT_TRUE(HasNote(file, std::string("Stream 0: OpenDML index not used (") + k.reason + ")")) << AllNotes(file);

        CKpRIFFFile alone(CKpByteSource::Memory(IndexKindPatched(k.which, k.at, k.width, k.value, false).bytes));
        ASSERT_EQ(0, alone.Parse(true)) << alone.GetLastFailure();
        ASSERT_EQ(1u, alone.GetTrackList().size()) << "the audio stream alone";
        EXPECT_EQ(AUDIO_CHANNEL, alone.GetTrackList()[0]->wType);
        EXPECT_TRUE(HasNote(alone, std::string("Stream 0 not offered: its OpenDML index is not usable (") + k.reason))
            << AllNotes(alone);
    }
}

// Legacy index offsets from the "movi" list type or from the start of the file
// give the same answers.
TEST(AVIDamagedClips, LegacyOffsetsOfEitherOriginGiveTheSameAnswers) {
    for (const Clip& c : {BuildClip(ClipSpec{}), AbsoluteLegacyOffsets()}) {
        CKpRIFFFile file(CKpByteSource::Memory(c.bytes));
        ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
        EXPECT_EQ(Chunks(c.videoData, 3, 120), Answers(file, *file.GetTrackList()[0]));
        EXPECT_EQ(Chunks(c.audioData, 3, 7680), Answers(file, *file.GetTrackList()[1]));
        EXPECT_TRUE(file.GetNotes().empty()) << AllNotes(file);
    }
}

// An "xml " chunk of 8 bytes or fewer keeps no text: no document (not an empty one).
TEST(AVIDamagedClips, TinyXmlChunkIsNoDocument) {
    for (uint32_t size : {1u, 4u, 8u}) {
        SCOPED_TRACE(size);
        CKpRIFFFile file(CKpByteSource::Memory(TinyXml(size)));
        ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        EXPECT_EQ(0u, file.GetAVIXMLString(nullptr));
    }
    CKpRIFFFile nine(CKpByteSource::Memory(TinyXml(9)));
    ASSERT_EQ(0, nine.Parse(false));
    EXPECT_EQ(2u, nine.GetAVIXMLString(nullptr)) << "one byte of text after the 8 the chunk begins with";
}

// ---- ffprobe's view of the crafted files ----

struct ProbePacket {
    int stream;
    uint64_t pos, size;
};

// NAME.ffprobe.csv beside the crafted clips (scripts/make-avi-crafted-clips.sh).
std::vector<ProbePacket> LoadProbe(const std::string& name) {
    std::ifstream in(fs::path(KP_AVI_CRAFTED_DIR) / (name + ".ffprobe.csv"));
    std::vector<ProbePacket> out;
    std::string line;
    while (std::getline(in, line)) {
        if (line.rfind("packet,", 0) != 0) continue;
        std::istringstream s(line.substr(7));
        ProbePacket p{};
        char comma = 0;
        s >> p.stream >> comma >> p.pos >> comma >> p.size;
        out.push_back(p);
    }
    return out;
}

// Where ffprobe reads the file, each offered sample (a frame, or an audio chunk's
// run) is ffprobe's packet of the same number in the same stream; where the
// index is whole, or cut with the file, every packet is offered. (An index entry
// that lies about a size is answered from the index, not from the chunk ffprobe
// finds: EntryPastTheEndEndsItsStream.)
TEST(AVIDamagedClips, CraftedClipsAnswerAsFfprobeSeesThem) {
    struct Case {
        const char* name;
        bool whole;  // every packet ffprobe lists is offered
    } cases[] = {{"empty_super_index_idx1", true}, {"second_video_stream", true}, {"idx1_absolute", true},
                 {"idx1_relative", true},          {"field_index", true},          {"index_of_another_stream", true},
                 {"cut_in_third_riff", true},      {"ix_entry_past_end", false},   {"idx1_huge_frame", false},
                 {"idx1_entry_far", false},        {"ix_count_past_chunk", true}};
    std::map<std::string, std::function<Bytes()>> build;
    for (const CraftedClip& c : CraftedClips()) build[c.name] = c.build;
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        const std::vector<ProbePacket> probe = LoadProbe(k.name);
        ASSERT_FALSE(probe.empty()) << "no ffprobe data for " << k.name;
        CKpRIFFFile file(CKpByteSource::Memory(build.at(k.name)()));
        ASSERT_EQ(0, file.Parse(true)) << file.GetLastFailure();
        for (const auto& track : file.GetTrackList()) {
            const int stream = KpAVIStreamOfChunkID(track->nSourceTrackID);
            std::vector<ProbePacket> packets;
            for (const ProbePacket& p : probe)
                if (p.stream == stream) packets.push_back(p);
            const Spans answers = Answers(file, *track);
            ASSERT_LE(answers.size(), packets.size());
            for (size_t n = 0; n < answers.size(); ++n) {
                EXPECT_EQ(packets[n].pos, answers[n].first) << "sample run " << n;
                EXPECT_EQ(packets[n].size, answers[n].second) << "sample run " << n;
            }
            if (k.whole) {
                EXPECT_EQ(packets.size(), answers.size());
            }
        }
    }
}

}  // namespace
