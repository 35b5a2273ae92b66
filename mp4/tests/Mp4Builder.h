// Builds MP4 atom structures in memory from field values, for the structural edge
// cases, and a CKpQTFile that reads them from memory and records every read.
#pragma once
#include <array>
#include <cstdint>
#include <cstring>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "KpQTFile.h"

namespace mp4test {

using Bytes = std::vector<uint8_t>;

inline void Put8(Bytes& b, uint64_t v) { b.push_back(uint8_t(v)); }
inline void Put16(Bytes& b, uint64_t v) { Put8(b, v >> 8), Put8(b, v); }
inline void Put32(Bytes& b, uint64_t v) { Put16(b, v >> 16), Put16(b, v); }
inline void Put64(Bytes& b, uint64_t v) { Put32(b, v >> 32), Put32(b, v); }
inline void PutType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
inline void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

inline Bytes BE32(uint32_t v) {
    Bytes b;
    Put32(b, v);
    return b;
}

inline Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) PutBytes(out, p);
    return out;
}
inline Bytes Cat(const std::vector<Bytes>& parts) {
    Bytes out;
    for (const Bytes& p : parts) PutBytes(out, p);
    return out;
}

// size (header included), type, payload
inline Bytes Atom(const char* type, const Bytes& payload) {
    Bytes b;
    Put32(b, 8 + payload.size());
    PutType(b, type);
    PutBytes(b, payload);
    return b;
}
inline Bytes Atom(const char* type, std::initializer_list<Bytes> children) { return Atom(type, Cat(children)); }

// A bare header with any size field (for sizes that lie).
inline Bytes RawHeader(uint32_t size, const char* type) {
    Bytes b;
    Put32(b, size);
    PutType(b, type);
    return b;
}

// An atom with a 64-bit size (size field 1).
inline Bytes Atom64(const char* type, const Bytes& payload) {
    Bytes b;
    Put32(b, 1);
    PutType(b, type);
    Put64(b, 16 + payload.size());
    PutBytes(b, payload);
    return b;
}

// version (1 byte) and flags (3 bytes) before the payload
inline Bytes FullAtom(const char* type, uint8_t version, uint32_t flags, const Bytes& payload) {
    Bytes p;
    Put8(p, version);
    Put8(p, flags >> 16), Put16(p, flags);
    PutBytes(p, payload);
    return Atom(type, p);
}

// Overwrites the 32-bit value at offset (a mutation of a built structure).
inline void Poke32(Bytes& b, size_t offset, uint32_t v) {
    b[offset] = uint8_t(v >> 24), b[offset + 1] = uint8_t(v >> 16), b[offset + 2] = uint8_t(v >> 8), b[offset + 3] = uint8_t(v);
}
inline uint32_t Peek32(const Bytes& b, size_t offset) {
    return (uint32_t(b[offset]) << 24) | (uint32_t(b[offset + 1]) << 16) | (uint32_t(b[offset + 2]) << 8) | b[offset + 3];
}
// Offset of the first occurrence of a four-character type (the atom's size field
// is 4 bytes before it).
inline size_t FindType(const Bytes& b, const char* type, size_t from = 0) {
    for (size_t i = from; i + 4 <= b.size(); ++i)
        if (std::memcmp(&b[i], type, 4) == 0) return i - 4;
    return std::string::npos;
}

// Replaces the first atom of a type by another one and fixes the sizes of the
// atoms that enclose it (given outermost first).
inline void ReplaceAtom(Bytes& b, const char* type, const Bytes& replacement, std::initializer_list<const char*> parents) {
    const size_t at = FindType(b, type);
    const uint32_t oldSize = Peek32(b, at);
    b.erase(b.begin() + long(at), b.begin() + long(at + oldSize));
    b.insert(b.begin() + long(at), replacement.begin(), replacement.end());
    const int64_t grow = int64_t(replacement.size()) - int64_t(oldSize);
    for (const char* p : parents) {
        const size_t pos = FindType(b, p);
        Poke32(b, pos, uint32_t(int64_t(Peek32(b, pos)) + grow));
    }
}

// ---- tables ----

inline Bytes Stts(const std::vector<std::pair<uint32_t, uint32_t>>& entries) {  // (count, delta)
    Bytes p;
    Put32(p, entries.size());
    for (auto [count, delta] : entries) Put32(p, count), Put32(p, delta);
    return FullAtom("stts", 0, 0, p);
}
inline Bytes Stsc(const std::vector<std::array<uint32_t, 3>>& entries) {  // first chunk, samples per chunk, desc
    Bytes p;
    Put32(p, entries.size());
    for (const auto& e : entries) Put32(p, e[0]), Put32(p, e[1]), Put32(p, e[2]);
    return FullAtom("stsc", 0, 0, p);
}
inline Bytes Stco(const std::vector<uint32_t>& offsets) {
    Bytes p;
    Put32(p, offsets.size());
    for (uint32_t o : offsets) Put32(p, o);
    return FullAtom("stco", 0, 0, p);
}
inline Bytes Co64(const std::vector<uint64_t>& offsets) {
    Bytes p;
    Put32(p, offsets.size());
    for (uint64_t o : offsets) Put64(p, o);
    return FullAtom("co64", 0, 0, p);
}
inline Bytes Stsz(uint32_t common, uint32_t count, const std::vector<uint32_t>& sizes = {}) {
    Bytes p;
    Put32(p, common);
    Put32(p, count);
    for (uint32_t s : sizes) Put32(p, s);
    return FullAtom("stsz", 0, 0, p);
}
inline Bytes SampleNumbers(const char* type, const std::vector<uint32_t>& numbers) {  // stss, stps
    Bytes p;
    Put32(p, numbers.size());
    for (uint32_t n : numbers) Put32(p, n);
    return FullAtom(type, 0, 0, p);
}
inline Bytes Mdhd(uint32_t timeScale, uint32_t duration = 0) {
    Bytes p;
    Put32(p, 0), Put32(p, 0);  // creation, modification
    Put32(p, timeScale);       // at 20
    Put32(p, duration);
    Put16(p, 0x55C4), Put16(p, 0);  // language, quality
    return FullAtom("mdhd", 0, 0, p);
}
inline Bytes Tkhd(uint32_t trackId) {
    Bytes p;
    Put32(p, 0), Put32(p, 0);  // creation, modification
    Put32(p, trackId);         // at 20
    Bytes rest(72, 0);
    PutBytes(p, rest);
    return FullAtom("tkhd", 0, 3, p);
}
inline Bytes Elst(uint32_t mediaTime, uint32_t entries = 1) {
    Bytes p;
    Put32(p, entries);
    for (uint32_t i = 0; i < entries; ++i) Put32(p, 1000), Put32(p, mediaTime), Put32(p, 0x00010000);
    return Atom("edts", {FullAtom("elst", 0, 0, p)});
}

// ---- sample entries ----

// The 86 bytes of a video sample entry's fixed fields, then the extensions.
inline Bytes VideoEntry(const char* format, uint16_t width, uint16_t height, const Bytes& extensions = {},
                        uint16_t depth = 24) {
    Bytes e;
    Put32(e, 86 + extensions.size());
    PutType(e, format);
    Put32(e, 0), Put16(e, 0), Put16(e, 1);  // reserved, data reference index
    Put16(e, 0), Put16(e, 0);               // version, revision
    PutType(e, "appl");
    Put32(e, 0), Put32(e, 512);           // temporal, spatial quality
    Put16(e, width), Put16(e, height);    // at 32
    Put32(e, 0x00480000), Put32(e, 0x00480000);  // 72 dpi
    Put32(e, 0), Put16(e, 1);             // data size, frame count
    Bytes name(32, 0);
    name[0] = 4, name[1] = 'T', name[2] = 'e', name[3] = 's', name[4] = 't';
    PutBytes(e, name);
    Put16(e, depth), Put16(e, 0xFFFF);    // at 82
    PutBytes(e, extensions);
    return e;
}

inline Bytes Pasp(uint32_t h, uint32_t v) {
    Bytes p;
    Put32(p, h), Put32(p, v);
    return Atom("pasp", p);
}

inline void PutSoundHeader(Bytes& e, const char* format, uint16_t version) {
    Put32(e, 0);  // size, patched by the caller
    PutType(e, format);
    Put32(e, 0), Put16(e, 0), Put16(e, 1);
    Put16(e, version), Put16(e, 0);
    Put32(e, 0);  // vendor
}
inline void FixSize(Bytes& e) { Poke32(e, 0, uint32_t(e.size())); }

inline Bytes SoundEntryV0(const char* format, uint16_t channels, uint16_t bits, uint32_t rate) {
    Bytes e;
    PutSoundHeader(e, format, 0);
    Put16(e, channels), Put16(e, bits), Put16(e, 0), Put16(e, 0);
    Put32(e, rate << 16);
    FixSize(e);
    return e;
}
inline Bytes SoundEntryV1(const char* format, uint16_t channels, uint16_t bits, uint32_t rate, uint32_t bytesPerFrame) {
    Bytes e;
    PutSoundHeader(e, format, 1);
    Put16(e, channels), Put16(e, bits), Put16(e, 0xFFFE), Put16(e, 0);
    Put32(e, rate << 16);
    Put32(e, 1), Put32(e, bytesPerFrame / (channels ? channels : 1)), Put32(e, bytesPerFrame), Put32(e, bits / 8);
    FixSize(e);
    return e;
}
inline Bytes SoundEntryV2(const char* format, uint32_t channels, uint32_t bits, double rate, uint32_t bytesPerPacket,
                          uint16_t version = 2) {
    Bytes e;
    PutSoundHeader(e, format, version);
    Put16(e, 3), Put16(e, 16), Put16(e, 0xFFFE), Put16(e, 0);
    Put32(e, 65536), Put32(e, 72);
    uint64_t bitsOfRate;
    std::memcpy(&bitsOfRate, &rate, 8);
    Put64(e, bitsOfRate);
    Put32(e, channels), Put32(e, 0x7F000000), Put32(e, bits), Put32(e, 0x0E);
    Put32(e, bytesPerPacket), Put32(e, 1);
    FixSize(e);
    return e;
}

inline Bytes Stsd(const Bytes& entry) {
    Bytes p;
    Put32(p, 1);
    PutBytes(p, entry);
    return FullAtom("stsd", 0, 0, p);
}

// ---- tracks and files ----

enum class Kind { Video, Audio, Timecode };

struct TrackSpec {
    Kind kind = Kind::Video;
    uint32_t trackId = 1;
    Bytes entry;  // sample entry; a default one for the kind when empty
    uint32_t timeScale = 30000;
    std::vector<std::pair<uint32_t, uint32_t>> stts = {{12, 1001}};
    std::optional<uint32_t> editMediaTime;
    Bytes tables;  // stsc, stsz, stco and the rest; a default layout when empty
    bool omitStbl = false;
};

inline TrackSpec Video(const char* format = "xdv2") {
    TrackSpec t;
    t.entry = VideoEntry(format, 1920, 1080);
    t.tables = Cat({Stsc({{1, 12, 1}}), Stsz(1000, 12), Stco({100})});
    return t;
}
inline TrackSpec Audio(uint32_t trackId, Bytes entry = SoundEntryV0("twos", 2, 16, 48000)) {
    TrackSpec t;
    t.kind = Kind::Audio;
    t.trackId = trackId;
    t.entry = std::move(entry);
    t.timeScale = 48000;
    t.stts = {{19200, 1}};
    // Twelve chunks of 1600 sample frames, all at 2000: the chunks hold the
    // samples and lie inside the default mdat whatever the entry's frame size.
    t.tables = Cat({Stsc({{1, 1600, 1}}), Stsz(1, 19200), Stco(std::vector<uint32_t>(12, 2000))});
    return t;
}
inline TrackSpec Timecode(uint32_t trackId) {
    TrackSpec t;
    t.kind = Kind::Timecode;
    t.trackId = trackId;
    t.entry = Atom("tmcd", Bytes(26, 0));
    t.stts = {{1, 12012}};
    t.tables = Cat({Stsc({{1, 1, 1}}), Stsz(4, 1), Stco({3000})});
    return t;
}

inline Bytes Trak(const TrackSpec& t) {
    const char* handler = t.kind == Kind::Video ? "vide" : t.kind == Kind::Audio ? "soun" : "tmcd";
    Bytes hdlrPayload;
    Put32(hdlrPayload, 0);
    PutType(hdlrPayload, handler);
    PutBytes(hdlrPayload, Bytes(13, 0));
    Bytes mediaHeader = t.kind == Kind::Video   ? FullAtom("vmhd", 0, 1, Bytes(8, 0))
                        : t.kind == Kind::Audio ? FullAtom("smhd", 0, 0, Bytes(4, 0))
                                                : Atom("gmhd", {FullAtom("gmin", 0, 0, Bytes(12, 0))});
    Bytes stbl = Atom("stbl", {Stsd(t.entry), Stts(t.stts), t.tables});
    Bytes minf = Atom("minf", {mediaHeader, t.omitStbl ? Bytes() : stbl});
    Bytes mdia = Atom("mdia", {Mdhd(t.timeScale), FullAtom("hdlr", 0, 0, hdlrPayload), minf});
    return Atom("trak", {Tkhd(t.trackId), t.editMediaTime ? Elst(*t.editMediaTime) : Bytes(), mdia});
}

// moov/meta/xml in the QuickTime layout: meta a plain container.
inline Bytes MetaXml(const std::string& xml) {
    return Atom("meta", {FullAtom("xml ", 0, 0, Bytes(xml.begin(), xml.end()))});
}

// Bytes of the default mdat: enough for every sample of the default tracks to lie
// inside the file.
constexpr size_t kDefaultMdatBytes = 24000;

// ftyp, moov with the tracks (and extra moov children), mdat of mdatBytes bytes.
inline Bytes File(const std::vector<TrackSpec>& tracks, const Bytes& moovExtra = {},
                  size_t mdatBytes = kDefaultMdatBytes) {
    Bytes ftypPayload;
    PutType(ftypPayload, "qt  ");
    Put32(ftypPayload, 0x200);
    PutType(ftypPayload, "qt  ");
    std::vector<Bytes> traks;
    traks.push_back(FullAtom("mvhd", 0, 0, Bytes(96, 0)));
    for (const TrackSpec& t : tracks) traks.push_back(Trak(t));
    traks.push_back(moovExtra);
    return Cat({Atom("ftyp", ftypPayload), Atom("moov", Cat(traks)), Atom("mdat", Bytes(mdatBytes, 0xAB))});
}

// ---- bytes in memory that record their reads ----

struct ReadLog {
    int opens = 0;
    std::vector<std::pair<uint64_t, uint64_t>> reads;  // (position, count)
    uint64_t BytesRead() const {
        uint64_t n = 0;
        for (auto& r : reads) n += r.second;
        return n;
    }
};

class CRecordingStream : public CKpMemoryByteStream {
public:
    CRecordingStream(std::shared_ptr<const Bytes> bytes, ReadLog& log)
        : CKpMemoryByteStream(bytes->data(), bytes->size()), m_bytes(std::move(bytes)), m_log(log) {}
    bool Seek(uint64_t position) override {
        m_pos = position;
        return CKpMemoryByteStream::Seek(position);
    }
    size_t Read(void* buffer, size_t count) override {
        m_log.reads.emplace_back(m_pos, count);
        size_t n = CKpMemoryByteStream::Read(buffer, count);
        m_pos += n;
        return n;
    }

private:
    std::shared_ptr<const Bytes> m_bytes;
    ReadLog& m_log;
    uint64_t m_pos = 0;
};

// Bytes in memory as a reader's source, every opening and read recorded in log
// (which outlives the reader).
inline CKpByteSource Recorded(Bytes bytes, ReadLog& log) {
    auto held = std::make_shared<const Bytes>(std::move(bytes));
    return CKpByteSource::Stream([held, &log]() -> std::unique_ptr<CKpByteStream> {
        ++log.opens;
        return std::make_unique<CRecordingStream>(held, log);
    });
}

// The bytes of a file on disk (empty when it cannot be read).
inline Bytes ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifdef KP_MP4_CLIPS_DIR
// A committed test clip.
inline std::string ClipPath(const std::string& name) { return std::string(KP_MP4_CLIPS_DIR) + "/" + name; }
#endif

}  // namespace mp4test
