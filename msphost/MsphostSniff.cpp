// The sniffer reads only headers: box and chunk headers, the sample description of
// each track, the stream headers, and the clip XML (capped). Every size and count is
// checked against the bytes that exist before it is used.
#include "MsphostSniff.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "MsphostPaths.h"

namespace msphost {

namespace {

// Headers only: at most this many boxes or chunks, this deep, and this much XML.
constexpr unsigned kMaxNodes = 20000;
// Walk returns at once when its depth passes this, so nested containers are followed through
// levels 0 to 12 and no further, however deeply a file nests them.
constexpr int kMaxDepth = 12;
// 4u << 20 is 4 MiB. ReadText refuses anything longer, and both sniffers pass it at most this
// much, so even a huge xml box or chunk costs one bounded read.
constexpr uint64_t kMaxXml = 4u << 20;
// The walk outside any track or stream list.
constexpr size_t kNoStream = SIZE_MAX;

// The file read a block at a time: the walks ask for many small headers close
// together, and each read of the stream is a seek and a read of the system.
class CFileSource final : public ISniffSource {
public:
    // The size comes from the file system, not the stream. On an error it is 0, so every later
    // Read fails its bounds check and the sniff finds neither kind.
    explicit CFileSource(const std::string& path) : m_File(ClipPath(path), std::ios::binary) {
        std::error_code error;
        const auto size = std::filesystem::file_size(ClipPath(path), error);
        m_Size = error ? 0 : static_cast<uint64_t>(size);
    }
    uint64_t Size() const override { return m_Size; }
    bool Read(uint64_t pos, void* out, size_t n) override {
        // Written as n > m_Size - pos so that pos + n cannot wrap. The pos > m_Size test comes
        // first so the subtraction cannot go below zero.
        if (!m_File || pos > m_Size || n > m_Size - pos) return false;
        // A read longer than one block goes straight to the file and leaves the cached block as it
        // was.
        if (n > kBlock) return ReadFile(pos, out, n);
        // A miss is a request that starts before the cached block or runs past its end. The block
        // is then refilled from pos, so a 16-byte read at 70000 loads bytes 70000 to 135535 (when
        // the file is that long), and nearby reads after it are copies.
        if (pos < m_BlockPos || pos + n > m_BlockPos + m_Block.size()) {
            // Near the end of the file the block is shorter than kBlock. Since n <= m_Size - pos
            // was already checked, the shorter block still holds all n bytes.
            const size_t length = static_cast<size_t>(std::min<uint64_t>(kBlock, m_Size - pos));
            m_Block.resize(length);
            if (!ReadFile(pos, m_Block.data(), length)) {
                // A failed refill empties the block, so the next request misses and no old bytes
                // are served.
                m_Block.clear();
                return false;
            }
            m_BlockPos = pos;
        }
        // An empty read copies nothing and succeeds once its bounds hold.
        if (n) std::memcpy(out, m_Block.data() + (pos - m_BlockPos), n);
        return true;
    }

private:
    static constexpr size_t kBlock = 64 * 1024;

    bool ReadFile(uint64_t pos, void* out, size_t n) {
        // clear() resets the eof or fail bits a short read left behind; without it every seek and
        // read after one failure would fail too.
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(pos));
        m_File.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        // Success only when every byte arrived; gcount is short when the read met the end of the
        // file.
        return static_cast<size_t>(m_File.gcount()) == n;
    }

    std::ifstream m_File;
    uint64_t m_Size = 0;
    std::vector<uint8_t> m_Block;  // the bytes from m_BlockPos
    uint64_t m_BlockPos = 0;
};

// The source's text at pos, at most the XML cap, only when all of it exists.
bool ReadText(ISniffSource& source, uint64_t pos, uint64_t n, std::string* out) {
    // Applies the same overflow-safe bounds as Read, plus the XML cap. The string is sized first
    // so the bytes are read straight into it.
    if (pos > source.Size() || n > source.Size() - pos || n > kMaxXml) return false;
    out->assign(static_cast<size_t>(n), '\0');
    // An empty text succeeds without touching the source, since there is nothing to fetch.
    return n == 0 || source.Read(pos, &(*out)[0], static_cast<size_t>(n));
}

// Big-endian, the order of MP4 box sizes and counts: the bytes 00 00 01 00 read 256.
uint32_t BE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
// Little-endian, the order of RIFF chunk sizes: the bytes 00 01 00 00 read 256.
uint32_t LE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[3]) << 24 | static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[1]) << 8 | p[0];
}
uint16_t LE16(const uint8_t* p) { return static_cast<uint16_t>(p[1] << 8 | p[0]); }
std::string Tag(const uint8_t* p) {
    std::string t(reinterpret_cast<const char*>(p), 4);
    for (char& c : t)
        if (static_cast<unsigned char>(c) < 0x20 || static_cast<unsigned char>(c) > 0x7E) c = '?';
    return t;
}

// rfind starting at 0 can only match at position 0, which makes this a prefix test.
bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The clip XML's <Duration value="N"/>, or -1.
long long XmlDuration(const std::string& xml) {
    const size_t at = xml.find("<Duration");
    if (at == std::string::npos) return -1;
    const size_t value = xml.find("value=\"", at);
    // The value attribute must begin within 64 characters of "<Duration", so a value= that belongs
    // to a later element is not taken.
    if (value == std::string::npos || value > at + 64) return -1;
    long long n = 0;
    size_t i = value + 7;
    // At least one digit is required; an empty value or a leading sign gives -1.
    if (i >= xml.size() || xml[i] < '0' || xml[i] > '9') return -1;
    // Digits accumulate until a non-digit or until n reaches 2^50, which keeps n far below the
    // long long limit. "1234x" gives 1234, and a 30-digit run simply stops once n passes 2^50.
    for (; i < xml.size() && xml[i] >= '0' && xml[i] <= '9' && n < (1LL << 50); ++i) n = n * 10 + (xml[i] - '0');
    return n;
}

// For mp4v, the esds object type chooses the name: 0x60 to 0x65 give MPEG-2, 0x6A gives MPEG-1,
// and anything else gives MPEG-4 Part 2, including -1 when no esds was found. An unknown tag comes
// back quoted, such as 'abcd', and ForeignVideo then counts it as foreign.
std::string Mp4VideoCodec(const std::string& tag, int objectType) {
    if (tag == "mp4v") {
        if (objectType >= 0x60 && objectType <= 0x65) return "MPEG-2";
        if (objectType == 0x6A) return "MPEG-1";
        return "MPEG-4 Part 2";
    }
    // These are prefix matches, so each entry covers every tag that starts with those letters,
    // whatever follows.
    static const char* const kMpeg2[] = {"xdv", "xd5", "hdv", "mx3", "mx4", "mx5", "m2v1", "mp2v", "mpg2", "xdh"};
    for (const char* prefix : kMpeg2)
        if (StartsWith(tag, prefix)) return "MPEG-2";
    if (StartsWith(tag, "avc")) return "H.264";
    if (tag == "hvc1" || tag == "hev1") return "HEVC";
    if (tag == "av01") return "AV1";
    if (tag == "vp09") return "VP9";
    if (tag == "jpeg" || tag == "mjpa" || tag == "mjpb") return "Motion JPEG";
    if (StartsWith(tag, "apc") || tag == "ap4h" || tag == "ap4x") return "ProRes";
    if (StartsWith(tag, "dv")) return "DV";
    return "'" + tag + "'";
}

// PCM is the only name ForeignAudio accepts, so "PCM float", MP3, AAC and any quoted unknown tag
// all make the audio foreign.
std::string Mp4AudioCodec(const std::string& tag, int objectType) {
    if (tag == "twos" || tag == "sowt" || tag == "lpcm" || tag == "in24" || tag == "in32" || tag == "raw " ||
        tag == "ipcm" || tag == "NONE")
        return "PCM";
    if (tag == "fl32" || tag == "fl64") return "PCM float";
    if (tag == "mp4a") return objectType == 0x69 || objectType == 0x6B ? "MP3" : "AAC";
    if (tag == "alaw") return "A-law";
    if (tag == "ulaw") return "mu-law";
    if (tag == "ac-3") return "AC-3";
    if (tag == "Opus") return "Opus";
    return "'" + tag + "'";
}

// The object type in an esds payload: the byte after the decoder-config tag (4) and
// its length, which may take up to four bytes.
int EsdsObjectType(const uint8_t* p, size_t n) {
    // Starts at 4 to skip the payload's version and flags, and the first 0x04 byte found decides.
    // Its length may carry continuation bits (0x80) on up to three bytes, so k stops on the
    // length's last byte and the byte after it is the object type. For 04 80 80 80 11 20, k lands
    // on 11 and 0x20 is returned.
    for (size_t i = 4; i + 2 < n; ++i) {
        if (p[i] != 0x04) continue;
        size_t k = i + 1;
        while (k < n && k < i + 4 && (p[k] & 0x80)) ++k;
        // A length that runs to the end of the bytes gives -1 rather than reading past n.
        if (k + 1 < n) return p[k + 1];
        return -1;
    }
    return -1;
}

class CMp4Sniffer {
public:
    CMp4Sniffer(ISniffSource& file, Sniff* out) : m_File(file), m_Out(out) {}
    // The whole file is the root range, walked at depth 0 outside any track.
    void Run() { Walk(0, m_File.Size(), 0, kNoStream); }

private:
    void Walk(uint64_t begin, uint64_t end, int depth, size_t index) {
        if (depth > kMaxDepth) return;
        // Stops at the end of the range, when fewer than 8 header bytes remain, or after kMaxNodes
        // boxes in the whole sniff, because m_Nodes is never reset between levels.
        for (uint64_t pos = begin; pos < end && end - pos >= 8 && ++m_Nodes < kMaxNodes;) {
            // Taken afresh for each box: a nested trak may have moved the list.
            Sniff::Stream* const track = index < m_Out->streams.size() ? &m_Out->streams[index] : nullptr;
            uint8_t h[16];
            if (!m_File.Read(pos, h, 8)) return;
            uint64_t size = BE32(h);
            uint64_t header = 8;
            const std::string type = Tag(h + 4);
            // Size 1 means a 64-bit size follows the type and the header is 16 bytes. Size 0 means
            // the box runs to the end of its enclosing range.
            if (size == 1) {
                if (!m_File.Read(pos + 8, h + 8, 8)) return;
                size = static_cast<uint64_t>(BE32(h + 8)) << 32 | BE32(h + 12);
                header = 16;
            } else if (size == 0) {
                size = end - pos;
            }
            // A size smaller than its own header could not move pos forward, so the walk of this
            // level ends.
            if (size < header) return;
            // Clamped so that pos + size cannot wrap. A box that claims more bytes than exist
            // still counts at its full claimed size.
            const uint64_t boxEnd = size > UINT64_MAX - pos ? UINT64_MAX : pos + size;
            // Only top-level boxes raise needed. A box at 0 that claims 1000 bytes in a 600-byte
            // file makes needed 1000 and the sniff CutShort.
            if (depth == 0 && boxEnd > m_Out->needed) m_Out->needed = boxEnd;
            // Children are walked only inside both this box and its parent, so an oversized claim
            // cannot carry the walk outside the parent.
            const uint64_t inner = std::min(boxEnd, end);
            const uint64_t body = pos + header;
            // Plain containers: their children keep the current track index.
            if (type == "moov" || type == "mdia" || type == "minf" || type == "stbl" || type == "meta") {
                Walk(body, inner, depth + 1, index);
            } else if (type == "trak") {
                // An index, not a pointer: a trak nested in this one adds streams.
                m_Out->streams.emplace_back();
                // Reset so that an object type found in an earlier track cannot name this track's
                // codec.
                m_ObjectType = -1;
                // The new track is the last entry in the list, and every box inside this trak
                // fills that entry.
                Walk(body, inner, depth + 1, m_Out->streams.size() - 1);
            } else if (type == "hdlr" && track != nullptr && track->type == '?') {
                // The media handler comes first; a data handler (minf/hdlr) says nothing of the kind.
                uint8_t p[12];
                // Bytes 8 to 11 of the body are the handler type, after version, flags and
                // pre_defined. Only a track still of kind '?' is set here, so its first hdlr that
                // reads wins.
                if (m_File.Read(body, p, 12)) {
                    const std::string kind = Tag(p + 8);
                    track->type = kind == "vide" ? 'V' : kind == "soun" ? 'A' : 'O';
                }
                // Named here as well because stsd may come before hdlr in the file, and the codec
                // needs both the tag and the kind.
                Name(track);
            } else if (type == "stsd" && track != nullptr) {
                // version and flags, count, then the first entry: size, format, ...
                uint8_t p[16];
                if (m_File.Read(body, p, 16)) {
                    // p holds version and flags (0 to 3), the entry count (4 to 7), then the first
                    // entry's size (8 to 11) and format (12 to 15).
                    const uint64_t entrySize = BE32(p + 8);
                    track->tag = Tag(p + 12);
                    uint8_t e[26];
                    // e starts at the first entry, and its bytes 24 and 25 are read as a
                    // big-endian channel count, but only when the entry claims at least 26 bytes.
                    if (entrySize >= 26 && m_File.Read(body + 8, e, 26)) track->channels = static_cast<uint16_t>(e[24] << 8 | e[25]);
                    // An esds inside the entry names the MPEG-4 object type.
                    const uint64_t entryEnd = std::min<uint64_t>(body + 8 + entrySize, inner);
                    // The esds search stays inside the first entry, cut to the stsd's own bounds.
                    if (entryEnd > body + 8) m_ObjectType = FindEsds(body + 8, entryEnd);
                }
                Name(track);
            } else if (type == "stsz" && track != nullptr) {
                // version and flags, the size of every sample (0: sizes follow), the count
                uint8_t p[12];
                // The count sits at bytes 8 to 11 and is read only when the box's body holds all
                // 12 bytes.
                if (inner - body >= 12 && m_File.Read(body, p, 12)) track->samples = BE32(p + 8);
            } else if (type == "xml " && depth >= 2 && m_Out->xmlSize < 0 && inner > body + 4) {
                // Only the first xml box at depth 2 or deeper counts, since a set xmlSize blocks
                // later ones. Its text starts 4 bytes into the body, after version and flags.
                m_Out->xmlOffset = body + 4;
                // xmlSize keeps the length the box claims, capped at 2^62 to fit a long long. The
                // text read for the duration is instead cut to the parent's bounds and to kMaxXml.
                m_Out->xmlSize = static_cast<long long>(std::min<uint64_t>(boxEnd - body - 4, 1ull << 62));
                std::string xml;
                // If this read fails, xmlDuration stays -1 even though xmlOffset and xmlSize are
                // already set.
                if (ReadText(m_File, body + 4, std::min<uint64_t>(inner - body - 4, kMaxXml), &xml))
                    m_Out->xmlDuration = XmlDuration(xml);
            }
            // A box that reaches the range's end ends this level; otherwise the next box begins
            // where this one ends.
            if (boxEnd >= end) return;
            pos = boxEnd;
        }
    }
    // Searches at most 512 bytes of the entry for the letters esds and takes the box size from the
    // four bytes before them. The payload handed on is that size less its 8-byte header, cut to
    // the bytes actually read.
    int FindEsds(uint64_t begin, uint64_t end) {
        constexpr size_t kWindow = 512;
        const uint64_t n = std::min<uint64_t>(end - begin, kWindow);
        uint8_t bytes[kWindow];
        if (!m_File.Read(begin, bytes, static_cast<size_t>(n))) return -1;
        // i starts at 4 so the size bytes before the tag exist, and i + 8 <= n keeps the tag and
        // at least four payload bytes in range.
        for (size_t i = 4; i + 8 <= n; ++i)
            if (std::memcmp(bytes + i, "esds", 4) == 0) {
                const size_t size = BE32(bytes + i - 4);
                const size_t avail = static_cast<size_t>(n) - (i + 4);
                // A size below 8 gives an empty payload, for which EsdsObjectType returns -1.
                return EsdsObjectType(bytes + i + 4, std::min(size >= 8 ? size - 8 : 0, avail));
            }
        return -1;
    }
    // With no tag nothing is set; a track of other or still unknown kind gets its tag in quotes.
    void Name(Sniff::Stream* track) {
        if (track->tag.empty()) return;
        if (track->type == 'V') track->codec = Mp4VideoCodec(track->tag, m_ObjectType);
        else if (track->type == 'A') track->codec = Mp4AudioCodec(track->tag, m_ObjectType);
        else track->codec = "'" + track->tag + "'";
    }

    ISniffSource& m_File;
    Sniff* m_Out;
    unsigned m_Nodes = 0;
    // Set by a track's stsd and reset at each trak, so Name, whether called at stsd or at a later
    // hdlr, sees the object type of the track being walked.
    int m_ObjectType = -1;
};

// The handler is matched without regard to case, but an unknown one is returned quoted as written.
// The strf branch relies on that leading quote to spot an unknown handler.
std::string AviVideoCodec(const std::string& handler) {
    std::string h = handler;
    std::transform(h.begin(), h.end(), h.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    if (StartsWith(h, "dv") || h == "cdvc" || h == "cdvh") return "DV";
    if (h == "h264" || h == "x264" || h == "avc1") return "H.264";
    if (h == "hevc" || h == "h265") return "HEVC";
    if (h == "xvid" || h == "divx" || h == "fmp4" || h == "dx50" || h == "mp4v") return "MPEG-4 Part 2";
    if (h == "mjpg") return "Motion JPEG";
    if (h == "mpg2" || h == "mp2v") return "MPEG-2";
    return "'" + handler + "'";
}

// A code not in the switch comes back as text such as "format 0x1234", which counts as foreign
// audio.
std::string AviAudioCodec(unsigned format) {
    switch (format) {
    case 0x0001:
        return "PCM";
    case 0x0003:
        return "PCM float";
    case 0x0006:
        return "A-law";
    case 0x0007:
        return "mu-law";
    case 0x0050:
        return "MPEG audio";
    case 0x0055:
        return "MP3";
    case 0x00FF:
    case 0x1610:
        return "AAC";
    case 0x2000:
        return "AC-3";
    default: {
        char text[32];
        std::snprintf(text, sizeof text, "format 0x%04X", format);
        return text;
    }
    }
}

class CAviSniffer {
public:
    CAviSniffer(ISniffSource& file, Sniff* out) : m_File(file), m_Out(out) {}
    void Run() {
        // Every root chunk: RIFF AVI and the RIFF AVIX extensions after it.
        const uint64_t size = m_File.Size();
        // Root chunks are walked until fewer than 12 bytes remain, a root chunk is not RIFF, or
        // the node limit is reached.
        for (uint64_t pos = 0; pos < size && size - pos >= 12 && ++m_Nodes < kMaxNodes;) {
            uint8_t h[12];
            if (!m_File.Read(pos, h, 12)) return;
            // Chunk bodies are padded to an even length: a size of 11 at pos 0 ends at 8 + 11 + 1
            // = 20.
            const uint64_t end = pos + 8 + LE32(h + 4) + (LE32(h + 4) & 1);
            // needed is raised before the tag test, so even the chunk that stops the loop counts
            // toward it.
            if (end > m_Out->needed) m_Out->needed = end;
            if (std::memcmp(h, "RIFF", 4) != 0) return;
            // Only the first RIFF chunk's headers are walked; the extension chunks after it only
            // raise needed.
            if (pos == 0) Walk(pos + 12, std::min(end, size), 0, kNoStream);
            pos = end;
        }
    }

private:
    void Walk(uint64_t begin, uint64_t end, int depth, size_t index) {
        if (depth > kMaxDepth) return;
        for (uint64_t pos = begin; pos < end && end - pos >= 8 && ++m_Nodes < kMaxNodes;) {
            // Taken afresh for each chunk: a nested strl may have moved the list.
            Sniff::Stream* const stream = index < m_Out->streams.size() ? &m_Out->streams[index] : nullptr;
            uint8_t h[12];
            if (!m_File.Read(pos, h, 8)) return;
            const uint64_t size = LE32(h + 4);
            const uint64_t body = pos + 8;
            // chunkEnd includes the pad byte and finds the next chunk, while inner uses the
            // unpadded size cut to the parent's end.
            const uint64_t chunkEnd = body + size + (size & 1);
            const uint64_t inner = std::min(body + size, end);
            const std::string id = Tag(h);
            // A LIST's first four body bytes name its kind. hdrl and meta are walked with the
            // current stream, strl opens a new stream, and any other LIST is skipped whole.
            if (id == "LIST" && inner - body >= 4 && m_File.Read(body, h + 8, 4)) {
                const std::string list = Tag(h + 8);
                if (list == "hdrl" || list == "meta") {
                    Walk(body + 4, inner, depth + 1, index);
                } else if (list == "strl") {
                    // An index, not a pointer: a strl nested in this one adds streams.
                    m_Out->streams.emplace_back();
                    Walk(body + 4, inner, depth + 1, m_Out->streams.size() - 1);
                }
            } else if (id == "strh" && stream != nullptr) {
                uint8_t p[36];
                // The kind (bytes 0 to 3) and handler (4 to 7) need 8 bytes; the length at 32 to
                // 35 is read only when 36 bytes are there.
                if (inner - body >= 8 && m_File.Read(body, p, 8)) {
                    // dwLength, the stream's length in its own units (frames for video)
                    if (inner - body >= 36 && m_File.Read(body, p, 36)) stream->samples = LE32(p + 32);
                    const std::string type = Tag(p);
                    stream->type = type == "vids" ? 'V' : type == "auds" ? 'A' : 'O';
                    stream->tag = Tag(p + 4);
                    // Audio codecs are left to strf, whose format code names them.
                    if (stream->type == 'V') stream->codec = AviVideoCodec(stream->tag);
                }
            } else if (id == "strf" && stream != nullptr) {
                uint8_t p[20];
                // An audio strf begins with a 16-bit format code and a 16-bit channel count, so 01
                // 00 02 00 reads as PCM with 2 channels.
                if (stream->type == 'A' && inner - body >= 4 && m_File.Read(body, p, 4)) {
                    stream->codec = AviAudioCodec(LE16(p));
                    stream->channels = LE16(p + 2);
                } else if (stream->type == 'V' && inner - body >= 20 && m_File.Read(body, p, 20) &&
                           AviVideoCodec(stream->tag)[0] == '\'') {
                    // A stream header without a handler: the format's compression says.
                    const std::string compression = Tag(p + 16);
                    if (compression != "????") stream->codec = AviVideoCodec(compression);
                }
            } else if (id == "xml " && m_Out->xmlSize < 0) {
                // The readers take the chunk's size less 8 bytes as the document.
                m_Out->xmlOffset = body;
                // A size under 8 gives 0 rather than wrapping.
                m_Out->xmlSize = static_cast<long long>(size > 8 ? size - 8 : 0);
                std::string xml;
                // The text read for the duration is the whole body inside the parent, not size -
                // 8.
                if (ReadText(m_File, body, std::min<uint64_t>(inner - body, kMaxXml), &xml)) m_Out->xmlDuration = XmlDuration(xml);
            }
            // A chunk that reaches the range's end ends this level; otherwise the next chunk
            // starts after the pad byte.
            if (chunkEnd >= end) return;
            pos = chunkEnd;
        }
    }

    ISniffSource& m_File;
    Sniff* m_Out;
    unsigned m_Nodes = 0;
};
}  // namespace

// A stream whose header was never read keeps kind '?' and is counted only under '?'.
unsigned Sniff::Count(char type) const {
    unsigned n = 0;
    for (const Stream& s : streams) n += s.type == type;
    return n;
}

// Audio streams whose format was never read add 0.
unsigned Sniff::AudioChannels() const {
    unsigned n = 0;
    for (const Stream& s : streams)
        if (s.type == 'A') n += s.channels;
    return n;
}

// A video stream with no codec name is not foreign. The pointers stay valid only while streams is
// left unchanged.
std::vector<const Sniff::Stream*> Sniff::ForeignVideo() const {
    std::vector<const Stream*> out;
    for (const Stream& s : streams)
        if (s.type == 'V' && !s.codec.empty() && s.codec != "MPEG-2" && s.codec != "DV") out.push_back(&s);
    return out;
}

bool Sniff::ForeignAudio() const {
    for (const Stream& s : streams)
        if (s.type == 'A' && !s.codec.empty() && s.codec != "PCM") return true;
    return false;
}

// Lower-cased so that ".MP4" compares as ".mp4" in every later test.
Sniff SniffFile(const std::string& path) {
    std::string extension = ClipPathText(ClipPath(path).extension());
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    // A file that cannot be opened has size 0, so SniffSource stops at its first read with only
    // extension and size set.
    CFileSource file(path);
    return SniffSource(file, extension);
}

Sniff SniffSource(ISniffSource& file, const std::string& extension) {
    Sniff s;
    s.extension = extension;
    s.size = file.Size();
    uint8_t head[12];
    // Fewer than 12 bytes sniff as neither kind.
    if (!file.Read(0, head, 12)) return s;
    static const char* const kTopBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    const std::string second = Tag(head + 4);
    // RIFF with the AVI form type is AVI. For MP4, the second four bytes must name one of the
    // listed top-level box types.
    if (std::memcmp(head, "RIFF", 4) == 0 && std::memcmp(head + 8, "AVI ", 4) == 0) {
        s.kind = "AVI";
        CAviSniffer(file, &s).Run();
    } else if (BE32(head) == 1 || BE32(head) >= 8 || BE32(head) == 0) {
        for (const char* box : kTopBoxes)
            if (second == box) s.kind = "MP4";
        if (!s.kind.empty()) CMp4Sniffer(file, &s).Run();
    }
    return s;
}
}  // namespace msphost
