// Small damaged and crafted AVI files, each showing one fault of the index
// reading: the reader tests read them from memory, scripts/make-avi-crafted-clips.sh
// writes them out (through avi_crafted_clips) for ffprobe's view of them and for
// the fuzzing corpus.
#pragma once
#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "RiffBuilder.h"

namespace avitest {

using Spans = std::vector<std::pair<uint64_t, uint64_t>>;  // (position, bytes)

// A track's answers: each video frame, or each run of contiguous audio samples.
inline Spans Answers(CKpRIFFFile& file, const TrackInfo& track) {
    Spans out;
    const uint64_t n = file.GetTotalEntriesforTrack(track.nTrackID);
    if (track.wType == VIDEO_CHANNEL) {
        for (uint64_t s = 0; s < n; ++s)
            out.push_back({file.GetEntryPosition(track.nTrackID, s), file.GetEntrySize(track.nTrackID, s)});
        return out;
    }
    for (uint64_t s = 0; s < n;) {
        const uint64_t samples = file.GetContiguousSamples(track.nTrackID, s);
        if (samples == 0) break;
        out.push_back({file.GetEntryPosition(track.nTrackID, s), file.GetContiguousBytes(track.nTrackID, s)});
        s += samples;
    }
    return out;
}

// The first chunk id at or after from, or the size of the bytes.
inline size_t FindID(const Bytes& b, const char* id, size_t from = 0) {
    return std::search(b.begin() + static_cast<std::ptrdiff_t>(from), b.end(), id, id + 4) - b.begin();
}

// The first standard index chunk of a kind ("ix00"), in the movie list (a super
// index names the kind too).
inline size_t FindIndexChunk(const Bytes& b, const char* id) { return FindID(b, id, FindID(b, "movi")); }

// Entry i of the legacy index of a clip BuildClip made.
inline size_t LegacyEntryAt(const Clip& c, uint32_t i) { return c.idx1 + 8 + size_t(i) * 16; }

// 1. OpenDML super indexes with no entry in use beside a complete legacy index.
inline Clip EmptySuperIndexes(bool idx1) {
    ClipSpec s;
    s.odmlKind = "00dc";
    s.idx1 = idx1;
    Clip c = BuildClip(s);
    RiffWriter w{c.bytes};
    w.Patch32(c.videoIndx + 12, 0);  // nEntriesInUse
    w.Patch32(c.audioIndx + 12, 0);
    c.bytes = w.b;
    return c;
}

// 2. A video entry of the standard index whose frame lies past the end of the file.
inline Clip StandardEntryPastTheEnd() {
    ClipSpec s;
    s.odmlKind = "ix00";
    s.idx1 = false;
    Clip c = BuildClip(s);
    RiffWriter w{c.bytes};
    const size_t ix = FindIndexChunk(c.bytes, "ix00");
    w.Patch32(ix + 32 + 2 * 8, uint32_t(c.bytes.size()));  // frame 2: at base + the file's size
    c.bytes = w.b;
    return c;
}

// 2. A legacy index entry patched: field 8 (offset) or 12 (length) of entry i.
inline Clip LegacyEntryPatched(uint32_t i, size_t field, uint32_t value) {
    Clip c = BuildClip(ClipSpec{});
    RiffWriter w{c.bytes};
    w.Patch32(LegacyEntryAt(c, i) + field, value);
    c.bytes = w.b;
    return c;
}

// 2. A standard index (direct form) whose entry count claims one more entry than
// its chunk holds: the extra "entry" is the next chunk's header.
inline Clip StandardCountPastItsChunk() {
    ClipSpec s;
    s.odmlKind = "ix00";
    s.idx1 = false;
    Clip c = BuildClip(s);
    RiffWriter w{c.bytes};
    const size_t ix = FindIndexChunk(c.bytes, "ix00");
    w.Patch32(ix + 12, 4);  // nEntriesInUse: the chunk holds 3
    c.bytes = w.b;
    return c;
}

// An OpenDML recording in RIFFs of two frames each, each RIFF's movie list ending in
// its standard indexes, the first with a legacy index of its own chunks. The video
// chunks are videoId ("00dc"; GStreamer's avimux writes "00db") in the chunks and in
// every index. cutInLast: the file ends inside the last RIFF's second frame.
inline Clip OpenDMLRecording(uint32_t parts, const char* videoId, bool cutInLast) {
    const uint32_t perPart = 2, videoBytes = 120, audioBytes = 7680;
    RiffWriter w;
    Clip c;
    size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    w.Chunk("avih", Bytes(56, 0));
    size_t strl = w.Begin("strl");
    w.Chunk("strh", Strh("vids", "dvsd", 1, 25));
    w.Chunk("strf", StrfVideo(720, 576));
    c.videoIndx = w.Chunk("indx", IndxData(videoId, parts));
    w.End(strl);
    strl = w.Begin("strl");
    w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
    w.Chunk("strf", StrfAudio(1, 2, 48000, 4, 16));
    c.audioIndx = w.Chunk("indx", IndxData("01wb", parts));
    w.End(strl);
    w.End(hdrl);
    size_t cut = 0;
    std::vector<Idx1Entry> legacy;
    for (uint32_t p = 0; p < parts; ++p) {
        if (p > 0) riff = w.Begin("AVIX", "RIFF");
        const size_t movi = w.Begin("movi");
        const size_t first = c.videoData.size();
        for (uint32_t f = 0; f < perPart; ++f) {
            const size_t v = w.Chunk(videoId, Bytes(videoBytes, uint8_t(f)));
            c.videoData.push_back(v + 8);
            const size_t a = w.Chunk("01wb", Bytes(audioBytes, 0x55));
            c.audioData.push_back(a + 8);
            if (p == 0) {
                legacy.push_back({videoId, uint32_t(v - movi - 8), videoBytes});
                legacy.push_back({"01wb", uint32_t(a - movi - 8), audioBytes});
            }
            if (cutInLast && p == parts - 1 && f == 1) cut = v + 8 + videoBytes / 2;  // inside its second frame
        }
        for (int stream = 0; stream < 2; ++stream) {
            const std::vector<uint64_t>& data = stream == 0 ? c.videoData : c.audioData;
            std::vector<std::pair<uint32_t, uint32_t>> ix;
            for (size_t f = first; f < data.size(); ++f)
                ix.push_back({uint32_t(data[f] - data[first]), stream == 0 ? videoBytes : audioBytes});
            const size_t at = w.Chunk(stream == 0 ? "ix00" : "ix01", IxData(stream == 0 ? videoId : "01wb", data[first], ix));
            PatchIndxEntry(w, stream == 0 ? c.videoIndx : c.audioIndx, p, at, uint32_t(w.Pos() - at));
        }
        w.End(movi);
        if (p == 0) c.idx1 = w.Chunk("idx1", Idx1(legacy));
        w.End(riff);
    }
    if (cutInLast) w.b.resize(cut);
    c.bytes = w.b;
    return c;
}

// 3. An OpenDML recording in three RIFFs, cut inside the third RIFF's media: the
// super indexes name a third pair of standard indexes that is not there.
inline Clip CutInThirdRiff() { return OpenDMLRecording(3, "00dc", true); }

// 4. Two video streams (0 and 1) and an audio stream (2), with the legacy index.
inline Clip SecondVideoStream() {
    RiffWriter w;
    Clip c;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    w.Chunk("avih", Bytes(56, 0));
    for (int v = 0; v < 2; ++v) {
        const size_t l = w.Begin("strl");
        w.Chunk("strh", Strh("vids", "dvsd", 1, 25));
        w.Chunk("strf", StrfVideo(720, 576));
        w.End(l);
    }
    const size_t l = w.Begin("strl");
    w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
    w.Chunk("strf", StrfAudio(1, 2, 48000, 4, 16));
    w.End(l);
    w.End(hdrl);
    const size_t movi = w.Begin("movi");
    std::vector<Idx1Entry> entries;
    for (uint32_t f = 0; f < 3; ++f) {
        const size_t v0 = w.Chunk("00dc", Bytes(120, uint8_t(f)));
        c.videoData.push_back(v0 + 8);
        entries.push_back({"00dc", uint32_t(v0 - movi - 8), 120});
        const size_t v1 = w.Chunk("01dc", Bytes(200, uint8_t(f)));
        entries.push_back({"01dc", uint32_t(v1 - movi - 8), 200});
        const size_t a = w.Chunk("02wb", Bytes(7680, 0x55));
        c.audioData.push_back(a + 8);
        entries.push_back({"02wb", uint32_t(a - movi - 8), 7680});
    }
    w.End(movi);
    c.idx1 = w.Chunk("idx1", Idx1(entries));
    w.End(riff);
    c.bytes = w.b;
    return c;
}

// 7. PCM of bits a value that are no whole bytes, with the block alignment given.
inline Clip OddPCM(uint16_t bits, uint16_t blockAlign) {
    ClipSpec s;
    s.bits = bits;
    s.blockAlign = blockAlign;
    return BuildClip(s);
}

// 8. The OpenDML indexes with one header field of the video stream's super index
// ("indx") or standard index ("ix00") changed, beside a complete legacy index.
inline Clip IndexKindPatched(const char* which, size_t at, size_t width, uint32_t value, bool idx1 = true) {
    ClipSpec s;
    s.odmlKind = "ix00";
    s.idx1 = idx1;
    Clip c = BuildClip(s);
    RiffWriter w{c.bytes};
    const size_t chunk = std::string(which) == "indx" ? c.videoIndx : FindIndexChunk(c.bytes, "ix00");
    for (size_t k = 0; k < width; ++k) w.b[chunk + at + k] = uint8_t(value >> (8 * k));
    c.bytes = w.b;
    return c;
}

// 9. The legacy index with offsets from the start of the file.
inline Clip AbsoluteLegacyOffsets() {
    Clip c = BuildClip(ClipSpec{});
    RiffWriter w{c.bytes};
    for (uint32_t i = 0; i < 6; ++i) {
        const uint64_t data = i % 2 == 0 ? c.videoData[i / 2] : c.audioData[i / 2];
        w.Patch32(LegacyEntryAt(c, i) + 8, data - 8);  // the chunk header
    }
    c.bytes = w.b;
    return c;
}

// 10. A root meta list whose "xml " chunk has size bytes of text.
inline Bytes TinyXml(uint32_t size) {
    ClipSpec s;
    Clip c = BuildClip(s);
    // Insert the meta list before the movie list.
    RiffWriter m;
    const size_t meta = m.Begin("meta");
    m.Chunk("xml ", Bytes(size, '<'));
    m.End(meta);
    const size_t movi = FindID(c.bytes, "LIST", FindID(c.bytes, "movi") - 8);
    Bytes b = c.bytes;
    b.insert(b.begin() + static_cast<std::ptrdiff_t>(movi), m.b.begin(), m.b.end());
    RiffWriter w{b};
    w.Patch32(4, b.size() - 8);
    return w.b;
}

// The crafted files that ffprobe reads, by name, for the files written out.
struct CraftedClip {
    const char* name;
    std::function<Bytes()> build;
};

inline std::vector<CraftedClip> CraftedClips() {
    return {
        {"empty_super_index_idx1", [] { return EmptySuperIndexes(true).bytes; }},
        {"empty_super_index", [] { return EmptySuperIndexes(false).bytes; }},
        {"ix_entry_past_end", [] { return StandardEntryPastTheEnd().bytes; }},
        {"idx1_huge_frame", [] { return LegacyEntryPatched(2, 12, 2147483632u).bytes; }},
        {"idx1_audio_past_end", [] { return LegacyEntryPatched(5, 12, 1u << 20).bytes; }},
        {"idx1_entry_far", [] { return LegacyEntryPatched(2, 8, 2147483988u).bytes; }},
        {"ix_count_past_chunk", [] { return StandardCountPastItsChunk().bytes; }},
        {"cut_in_third_riff", [] { return CutInThirdRiff().bytes; }},
        {"second_video_stream", [] { return SecondVideoStream().bytes; }},
        {"pcm_4bit", [] { return OddPCM(4, 1).bytes; }},
        {"pcm_12bit", [] { return OddPCM(12, 3).bytes; }},
        {"field_index", [] { return IndexKindPatched("ix00", 10, 1, 1).bytes; }},
        {"index_of_another_stream", [] { return IndexKindPatched("indx", 16, 4, KpRIFFId("01wb")).bytes; }},
        {"idx1_absolute", [] { return AbsoluteLegacyOffsets().bytes; }},
        {"idx1_relative", [] { return BuildClip(ClipSpec{}).bytes; }},
        {"tiny_xml", [] { return TinyXml(4); }},
    };
}

}  // namespace avitest
