// Writes RIFF structures in memory, field by field, for the chunk tree and index
// edge cases, and a CKpRIFFFile that reads them from memory.
#pragma once
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "KpByteStream.h"
#include "KpRIFFFile.h"

namespace avitest {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint64_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint64_t v) { Put8(b, v), Put8(b, v >> 8); }
inline void Put32(Bytes& b, uint64_t v) { Put16(b, v), Put16(b, v >> 16); }
inline void Put64(Bytes& b, uint64_t v) { Put32(b, v), Put32(b, v >> 32); }
inline void PutID(Bytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

// Appends chunks and lists; positions are offsets in the bytes written so far.
class RiffWriter {
public:
    Bytes b;

    size_t Pos() const { return b.size(); }
    // A chunk with its data; an odd size is followed by a zero pad byte unless told not.
    size_t Chunk(const char* id, const Bytes& data, bool pad = true) {
        const size_t at = b.size();
        PutID(b, id);
        Put32(b, data.size());
        b.insert(b.end(), data.begin(), data.end());
        if (pad && (data.size() & 1)) Put8(b, 0);
        return at;
    }
    // A header with any size field, no data (for sizes that lie).
    size_t RawHeader(const char* id, uint32_t size) {
        const size_t at = b.size();
        PutID(b, id);
        Put32(b, size);
        return at;
    }
    // "LIST" (or "RIFF") with its type; End patches the size.
    size_t Begin(const char* type, const char* id = "LIST") {
        const size_t at = b.size();
        PutID(b, id);
        Put32(b, 0);
        PutID(b, type);
        return at;
    }
    void End(size_t at) { Patch32(at + 4, b.size() - at - 8); }
    void Patch32(size_t at, uint64_t v) {
        for (int i = 0; i < 4; ++i) b[at + i] = uint8_t(v >> (8 * i));
    }
    void Patch64(size_t at, uint64_t v) { Patch32(at, v), Patch32(at + 4, v >> 32); }
};

// Stream header data: fccType, fccHandler, then zeros but dwScale (20) and dwRate (24).
inline Bytes Strh(const char* type, const char* handler, uint32_t scale, uint32_t rate) {
    Bytes d;
    PutID(d, type);
    PutID(d, handler);
    Put32(d, 0);  // dwFlags
    Put32(d, 0);  // wPriority, wLanguage
    Put32(d, 0);  // dwInitialFrames
    Put32(d, scale);
    Put32(d, rate);
    while (d.size() < 56) Put8(d, 0);  // dwStart ... rcFrame
    return d;
}

// BITMAPINFOHEADER
inline Bytes StrfVideo(uint32_t width, uint32_t height) {
    Bytes d;
    Put32(d, 40);
    Put32(d, width);
    Put32(d, height);
    Put16(d, 1);   // planes
    Put16(d, 24);  // bit count
    PutID(d, "dvsd");
    while (d.size() < 40) Put8(d, 0);
    return d;
}

// WAVEFORMATEX (without cbSize)
inline Bytes StrfAudio(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t align, uint16_t bits) {
    Bytes d;
    Put16(d, tag);
    Put16(d, channels);
    Put32(d, rate);
    Put32(d, rate * align);
    Put16(d, align);
    Put16(d, bits);
    return d;
}

struct Idx1Entry {
    const char* id;
    uint32_t offset;  // from the "movi" list type to the chunk header
    uint32_t length;
};
inline Bytes Idx1(const std::vector<Idx1Entry>& entries) {
    Bytes d;
    for (const Idx1Entry& e : entries) {
        PutID(d, e.id);
        Put32(d, 0x10);
        Put32(d, e.offset);
        Put32(d, e.length);
    }
    return d;
}

// Super index data with room for n entries of kind chunkId (entries patched later).
inline Bytes IndxData(const char* chunkId, uint32_t n) {
    Bytes d;
    Put16(d, 4);  // wLongsPerEntry
    Put8(d, 0);   // bIndexSubType
    Put8(d, 0);   // bIndexType: AVI_INDEX_OF_INDEXES
    Put32(d, n);  // nEntriesInUse
    PutID(d, chunkId);
    for (int i = 0; i < 3; ++i) Put32(d, 0);
    for (uint32_t i = 0; i < n * 16; ++i) Put8(d, 0);
    return d;
}
// Entry i of a super index whose chunk starts at indxPos.
inline void PatchIndxEntry(RiffWriter& w, size_t indxPos, uint32_t i, uint64_t offset, uint32_t size) {
    const size_t at = indxPos + 32 + size_t(i) * 16;
    w.Patch64(at, offset);
    w.Patch32(at + 8, size);
    w.Patch32(at + 12, 1);
}

// Standard index data: (dwOffset from base, dwSize) pairs.
inline Bytes IxData(const char* chunkId, uint64_t base, const std::vector<std::pair<uint32_t, uint32_t>>& entries) {
    Bytes d;
    Put16(d, 2);
    Put8(d, 0);
    Put8(d, 1);  // AVI_INDEX_OF_CHUNKS
    Put32(d, entries.size());
    PutID(d, chunkId);
    Put64(d, base);
    Put32(d, 0);
    for (const auto& e : entries) {
        Put32(d, e.first);
        Put32(d, e.second);
    }
    return d;
}

// The camera's layout: DV video stream 0 ("00dc"), 16-bit PCM stream 1 ("01wb"),
// interleaved in "movi", with the legacy index and/or OpenDML indexes.
struct ClipSpec {
    uint32_t frames = 3;
    uint32_t videoBytes = 120;        // per frame
    uint32_t audioBytes = 7680;       // per chunk
    uint16_t channels = 2;
    uint16_t bits = 16;
    uint16_t blockAlign = 0;  // 0: channels x bits / 8
    const char* handler = "dvsd";
    uint32_t scale = 1, rate = 25;
    bool idx1 = true;
    // OpenDML: the kind the super indexes name, given as stream 0's ("ix00": the
    // stream's standard index chunks, "ix01" for stream 1; "00dc": its data chunk
    // id, "01wb" for stream 1, the standard indexes read through wrappers; "" for
    // none), and how many standard indexes each stream gets.
    std::string odmlKind;
    uint32_t odmlParts = 1;
    std::string xml;  // a root meta list with this text (+ 8 zero bytes) when not empty
};

struct Clip {
    Bytes bytes;
    size_t idx1 = 0;                             // the legacy index's position (0: none)
    std::vector<uint64_t> videoData, audioData;  // data positions in file order
    size_t videoIndx = 0, audioIndx = 0;         // super index positions (0: none)
};

inline Clip BuildClip(const ClipSpec& s) {
    RiffWriter w;
    Clip c;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    w.Chunk("avih", Bytes(56, 0));
    const bool odml = !s.odmlKind.empty();
    size_t strl = w.Begin("strl");
    w.Chunk("strh", Strh("vids", s.handler, s.scale, s.rate));
    w.Chunk("strf", StrfVideo(720, 576));
    // Stream 1's kind for a kind given as stream 0's.
    const std::string audioKind = s.odmlKind == "ix00" ? "ix01" : s.odmlKind == "00dc" ? "01wb" : s.odmlKind;
    if (odml) c.videoIndx = w.Chunk("indx", IndxData(s.odmlKind.c_str(), s.odmlParts));
    w.End(strl);
    strl = w.Begin("strl");
    w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
    w.Chunk("strf", StrfAudio(1, s.channels, 48000, s.blockAlign ? s.blockAlign : uint16_t(s.channels * s.bits / 8),
                              s.bits));
    if (odml) c.audioIndx = w.Chunk("indx", IndxData(audioKind.c_str(), s.odmlParts));
    w.End(strl);
    w.End(hdrl);
    if (!s.xml.empty()) {
        const size_t meta = w.Begin("meta");
        Bytes text(s.xml.begin(), s.xml.end());
        text.insert(text.end(), 8, 0);
        const size_t at = w.Chunk("xml ", text);
        w.Patch32(at + 4, s.xml.size() + 8);
        w.End(meta);
    }
    size_t moviList = 0;
    std::vector<Idx1Entry> entries;
    {
        moviList = w.Begin("movi");
        for (uint32_t f = 0; f < s.frames; ++f) {
            const size_t v = w.Chunk("00dc", Bytes(s.videoBytes, uint8_t(f)));
            c.videoData.push_back(v + 8);
            entries.push_back({"00dc", uint32_t(v - moviList - 8), s.videoBytes});
            const size_t a = w.Chunk("01wb", Bytes(s.audioBytes, 0x55));
            c.audioData.push_back(a + 8);
            entries.push_back({"01wb", uint32_t(a - moviList - 8), s.audioBytes});
        }
        if (odml) {
            // One standard index per part and stream, inside the movie list.
            const uint32_t per = (s.frames + s.odmlParts - 1) / s.odmlParts;
            for (int stream = 0; stream < 2; ++stream) {
                const std::vector<uint64_t>& data = stream == 0 ? c.videoData : c.audioData;
                const uint32_t size = stream == 0 ? s.videoBytes : s.audioBytes;
                for (uint32_t p = 0; p < s.odmlParts; ++p) {
                    std::vector<std::pair<uint32_t, uint32_t>> ix;
                    for (uint32_t f = p * per; f < std::min(s.frames, (p + 1) * per); ++f)
                        ix.push_back({uint32_t(data[f] - data[p * per]), size});
                    const char* id = stream == 0 ? "ix00" : "ix01";
                    const char* kind = stream == 0 ? "00dc" : "01wb";
                    const size_t at = w.Chunk(id, IxData(kind, data[p * per], ix));
                    PatchIndxEntry(w, stream == 0 ? c.videoIndx : c.audioIndx, p, at, uint32_t(w.Pos() - at));
                }
            }
        }
        w.End(moviList);
    }
    if (s.idx1) c.idx1 = w.Chunk("idx1", Idx1(entries));
    w.End(riff);
    c.bytes = std::move(w.b);
    return c;
}

}  // namespace avitest
