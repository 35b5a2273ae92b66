// The verdict per clip and the bounded sniffer behind the facts the plug-in does
// not give. The sniffer reads only headers: box and chunk headers, the sample
// description of each track, the stream headers, and the clip XML (capped).
#include "MsphostVerdict.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "AAF.h"
#include "KpHost.h"
#include "Msphost.h"
#include "MsphostProgress.h"
#include "MsphostWalk.h"

namespace msphost {

using kphost::CHostPtr;
using kphost::FormatResult;

const char* const kLinks = "links";
const char* const kLinksWithProblems = "links with problems";
const char* const kDoesNotLink = "does not link";

std::filesystem::path ClipPath(const std::string& arg) {
#ifdef _WIN32
    return std::filesystem::u8path(arg);
#else
    return std::filesystem::path(arg);
#endif
}

std::string ClipPathText(const std::filesystem::path& path) {
#ifdef _WIN32
    return path.u8string();
#else
    return path.native();
#endif
}

std::string HostClipPath(const std::string& arg) {
    std::error_code error;
    const std::filesystem::path full = std::filesystem::absolute(ClipPath(arg), error);
    return error ? arg : ClipPathText(full.lexically_normal());
}

std::string ShownPath(const std::string& path) {
    std::string out;
    for (size_t i = 0; i < path.size();) {
        if (const size_t len = Utf8Length(path, i); len != 0) {
            out.append(path, i, len);
            i += len;
        } else {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(path[i]));
            out += escaped;
            ++i;
        }
    }
    return out;
}

namespace {

// Headers only: at most this many boxes or chunks, this deep, and this much XML.
constexpr unsigned kMaxNodes = 20000;
constexpr int kMaxDepth = 12;
constexpr uint64_t kMaxXml = 4u << 20;

class CFileBytes {
public:
    explicit CFileBytes(const std::string& path) : m_File(ClipPath(path), std::ios::binary) {
        std::error_code error;
        const auto size = std::filesystem::file_size(ClipPath(path), error);
        m_Size = error ? 0 : static_cast<uint64_t>(size);
    }
    uint64_t Size() const { return m_Size; }
    // n bytes at pos, only when they all exist.
    bool Read(uint64_t pos, void* out, size_t n) {
        if (!m_File || pos > m_Size || n > m_Size - pos) return false;
        m_File.clear();
        m_File.seekg(static_cast<std::streamoff>(pos));
        m_File.read(static_cast<char*>(out), static_cast<std::streamsize>(n));
        return static_cast<size_t>(m_File.gcount()) == n;
    }
    bool ReadText(uint64_t pos, uint64_t n, std::string* out) {
        if (pos > m_Size || n > m_Size - pos || n > kMaxXml) return false;
        out->assign(static_cast<size_t>(n), '\0');
        return n == 0 || Read(pos, &(*out)[0], static_cast<size_t>(n));
    }

private:
    std::ifstream m_File;
    uint64_t m_Size = 0;
};

uint32_t BE32(const uint8_t* p) {
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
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

bool StartsWith(const std::string& s, const char* prefix) { return s.rfind(prefix, 0) == 0; }

// The clip XML's <Duration value="N"/>, or -1.
long long XmlDuration(const std::string& xml) {
    const size_t at = xml.find("<Duration");
    if (at == std::string::npos) return -1;
    const size_t value = xml.find("value=\"", at);
    if (value == std::string::npos || value > at + 64) return -1;
    long long n = 0;
    size_t i = value + 7;
    if (i >= xml.size() || xml[i] < '0' || xml[i] > '9') return -1;
    for (; i < xml.size() && xml[i] >= '0' && xml[i] <= '9' && n < (1LL << 50); ++i) n = n * 10 + (xml[i] - '0');
    return n;
}

std::string Mp4VideoCodec(const std::string& tag, int objectType) {
    if (tag == "mp4v") {
        if (objectType >= 0x60 && objectType <= 0x65) return "MPEG-2";
        if (objectType == 0x6A) return "MPEG-1";
        return "MPEG-4 Part 2";
    }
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
    for (size_t i = 4; i + 2 < n; ++i) {
        if (p[i] != 0x04) continue;
        size_t k = i + 1;
        while (k < n && k < i + 4 && (p[k] & 0x80)) ++k;
        if (k + 1 < n) return p[k + 1];
        return -1;
    }
    return -1;
}

class CMp4Sniffer {
public:
    CMp4Sniffer(CFileBytes& file, Sniff* out) : m_File(file), m_Out(out) {}
    void Run() { Walk(0, m_File.Size(), 0, nullptr); }

private:
    void Walk(uint64_t begin, uint64_t end, int depth, Sniff::Stream* track) {
        if (depth > kMaxDepth) return;
        for (uint64_t pos = begin; pos < end && end - pos >= 8 && ++m_Nodes < kMaxNodes;) {
            uint8_t h[16];
            if (!m_File.Read(pos, h, 8)) return;
            uint64_t size = BE32(h);
            uint64_t header = 8;
            const std::string type = Tag(h + 4);
            if (size == 1) {
                if (!m_File.Read(pos + 8, h + 8, 8)) return;
                size = static_cast<uint64_t>(BE32(h + 8)) << 32 | BE32(h + 12);
                header = 16;
            } else if (size == 0) {
                size = end - pos;
            }
            if (size < header) return;
            const uint64_t boxEnd = size > UINT64_MAX - pos ? UINT64_MAX : pos + size;
            if (depth == 0 && boxEnd > m_Out->needed) m_Out->needed = boxEnd;
            const uint64_t inner = std::min(boxEnd, end);
            const uint64_t body = pos + header;
            if (type == "moov" || type == "mdia" || type == "minf" || type == "stbl" || type == "meta") {
                Walk(body, inner, depth + 1, track);
            } else if (type == "trak") {
                m_Out->streams.emplace_back();
                m_ObjectType = -1;
                Walk(body, inner, depth + 1, &m_Out->streams.back());
            } else if (type == "hdlr" && track != nullptr && track->type == '?') {
                // The media handler comes first; a data handler (minf/hdlr) says nothing of the kind.
                uint8_t p[12];
                if (m_File.Read(body, p, 12)) {
                    const std::string kind = Tag(p + 8);
                    track->type = kind == "vide" ? 'V' : kind == "soun" ? 'A' : 'O';
                }
                Name(track);
            } else if (type == "stsd" && track != nullptr) {
                // version and flags, count, then the first entry: size, format, ...
                uint8_t p[16];
                if (m_File.Read(body, p, 16)) {
                    const uint64_t entrySize = BE32(p + 8);
                    track->tag = Tag(p + 12);
                    uint8_t e[26];
                    if (entrySize >= 26 && m_File.Read(body + 8, e, 26)) track->channels = static_cast<uint16_t>(e[24] << 8 | e[25]);
                    // An esds inside the entry names the MPEG-4 object type.
                    const uint64_t entryEnd = std::min<uint64_t>(body + 8 + entrySize, inner);
                    if (entryEnd > body + 8) m_ObjectType = FindEsds(body + 8, entryEnd);
                }
                Name(track);
            } else if (type == "xml " && depth >= 2 && m_Out->xmlDuration < 0 && inner > body + 4) {
                std::string xml;
                if (m_File.ReadText(body + 4, std::min<uint64_t>(inner - body - 4, kMaxXml), &xml))
                    m_Out->xmlDuration = XmlDuration(xml);
            }
            if (boxEnd >= end) return;
            pos = boxEnd;
        }
    }
    int FindEsds(uint64_t begin, uint64_t end) {
        constexpr size_t kWindow = 512;
        const uint64_t n = std::min<uint64_t>(end - begin, kWindow);
        uint8_t bytes[kWindow];
        if (!m_File.Read(begin, bytes, static_cast<size_t>(n))) return -1;
        for (size_t i = 4; i + 8 <= n; ++i)
            if (std::memcmp(bytes + i, "esds", 4) == 0) {
                const size_t size = BE32(bytes + i - 4);
                const size_t avail = static_cast<size_t>(n) - (i + 4);
                return EsdsObjectType(bytes + i + 4, std::min(size >= 8 ? size - 8 : 0, avail));
            }
        return -1;
    }
    void Name(Sniff::Stream* track) {
        if (track->tag.empty()) return;
        if (track->type == 'V') track->codec = Mp4VideoCodec(track->tag, m_ObjectType);
        else if (track->type == 'A') track->codec = Mp4AudioCodec(track->tag, m_ObjectType);
        else track->codec = "'" + track->tag + "'";
    }

    CFileBytes& m_File;
    Sniff* m_Out;
    unsigned m_Nodes = 0;
    int m_ObjectType = -1;
};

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
    CAviSniffer(CFileBytes& file, Sniff* out) : m_File(file), m_Out(out) {}
    void Run() {
        // Every root chunk: RIFF AVI and the RIFF AVIX extensions after it.
        const uint64_t size = m_File.Size();
        for (uint64_t pos = 0; pos < size && size - pos >= 12 && ++m_Nodes < kMaxNodes;) {
            uint8_t h[12];
            if (!m_File.Read(pos, h, 12)) return;
            const uint64_t end = pos + 8 + LE32(h + 4) + (LE32(h + 4) & 1);
            if (end > m_Out->needed) m_Out->needed = end;
            if (std::memcmp(h, "RIFF", 4) != 0) return;
            if (pos == 0) Walk(pos + 12, std::min(end, size), 0, nullptr);
            pos = end;
        }
    }

private:
    void Walk(uint64_t begin, uint64_t end, int depth, Sniff::Stream* stream) {
        if (depth > kMaxDepth) return;
        for (uint64_t pos = begin; pos < end && end - pos >= 8 && ++m_Nodes < kMaxNodes;) {
            uint8_t h[12];
            if (!m_File.Read(pos, h, 8)) return;
            const uint64_t size = LE32(h + 4);
            const uint64_t body = pos + 8;
            const uint64_t chunkEnd = body + size + (size & 1);
            const uint64_t inner = std::min(body + size, end);
            const std::string id = Tag(h);
            if (id == "LIST" && inner - body >= 4 && m_File.Read(body, h + 8, 4)) {
                const std::string list = Tag(h + 8);
                if (list == "hdrl" || list == "meta") {
                    Walk(body + 4, inner, depth + 1, stream);
                } else if (list == "strl") {
                    m_Out->streams.emplace_back();
                    Walk(body + 4, inner, depth + 1, &m_Out->streams.back());
                }
            } else if (id == "strh" && stream != nullptr) {
                uint8_t p[8];
                if (inner - body >= 8 && m_File.Read(body, p, 8)) {
                    const std::string type = Tag(p);
                    stream->type = type == "vids" ? 'V' : type == "auds" ? 'A' : 'O';
                    stream->tag = Tag(p + 4);
                    if (stream->type == 'V') stream->codec = AviVideoCodec(stream->tag);
                }
            } else if (id == "strf" && stream != nullptr) {
                uint8_t p[20];
                if (stream->type == 'A' && inner - body >= 4 && m_File.Read(body, p, 4)) {
                    stream->codec = AviAudioCodec(LE16(p));
                    stream->channels = LE16(p + 2);
                } else if (stream->type == 'V' && inner - body >= 20 && m_File.Read(body, p, 20) &&
                           AviVideoCodec(stream->tag)[0] == '\'') {
                    // A stream header without a handler: the format's compression says.
                    const std::string compression = Tag(p + 16);
                    if (compression != "????") stream->codec = AviVideoCodec(compression);
                }
            } else if (id == "xml " && m_Out->xmlDuration < 0) {
                std::string xml;
                if (m_File.ReadText(body, std::min<uint64_t>(inner - body, kMaxXml), &xml)) m_Out->xmlDuration = XmlDuration(xml);
            }
            if (chunkEnd >= end) return;
            pos = chunkEnd;
        }
    }

    CFileBytes& m_File;
    Sniff* m_Out;
    unsigned m_Nodes = 0;
};

// Why a path is no clip file the host can hand over, with its code, or false.
bool FileProblem(const std::string& path, Problem* problem) {
    std::error_code error;
    const std::filesystem::path file = ClipPath(path);
    const auto status = std::filesystem::status(file, error);
    if (error && error != std::errc::no_such_file_or_directory) {
        const bool denied = error == std::errc::permission_denied;
        *problem = {denied ? "no-permission" : "not-a-file",
                    denied ? "no permission to reach it (" + error.message() + ")" : "cannot be reached: " + error.message()};
        return true;
    }
    if (!std::filesystem::exists(status)) {
        *problem = {"not-a-file", "no such file"};
        return true;
    }
    if (std::filesystem::is_directory(status)) {
        *problem = {"not-a-file", "a directory, not a clip file"};
        return true;
    }
    if (!std::filesystem::is_regular_file(status)) {
        *problem = {"not-a-file", "not a regular file"};
        return true;
    }
    // The stand-in host's fault switch for a file it may not read (root reads every file).
    const char* unreadable = std::getenv("MSPHOST_FAULT_UNREADABLE");
    std::string why;
    if ((unreadable && *unreadable && path == unreadable) || !CanReadFile(path, &why)) {
        const bool denied = why.empty() || why == std::strerror(EACCES);
        *problem = {denied ? "no-permission" : "not-a-file",
                    denied ? "no permission to read it" : "cannot be read: " + why};
        return true;
    }
    if (std::filesystem::file_size(file, error) == 0 && !error) {
        *problem = {"empty", "an empty file (0 bytes)"};
        return true;
    }
    return false;
}

std::string Join(const std::vector<std::string>& items) {
    std::string out;
    for (size_t i = 0; i < items.size(); ++i) out += (i ? ", " : "") + items[i];
    return out;
}

// Why the plug-in does not take a file that is a file: what its first bytes and
// headers say.
Problem SniffedRefusal(const Sniff& s) {
    if (s.kind.empty()) return {"not-mp4-avi", "neither MP4 nor AVI by its first bytes"};
    if (s.extension != ".mp4" && s.extension != ".avi")
        return {"extension", "an " + s.kind + " file named " + (s.extension.empty() ? "without an extension" : "'" + s.extension + "'") +
                                 ": the plug-in takes files named .mp4 or .avi"};
    std::vector<std::string> foreign;
    for (const Sniff::Stream* v : s.ForeignVideo())
        foreign.push_back(v->codec + " video" + (v->tag.empty() ? "" : " ('" + v->tag + "')"));
    for (const Sniff::Stream& a : s.streams)
        if (a.type == 'A' && !a.codec.empty() && a.codec != "PCM") foreign.push_back(a.codec + " audio");
    if (!foreign.empty())
        return {"other-codec", "an " + s.kind + " file with " + Join(foreign) + " (the plug-in reads " +
                                   (s.kind == "AVI" ? "DV" : "MPEG-2") + " video with PCM audio)"};
    if (s.CutShort())
        return {"cut-short", "an " + s.kind + " file cut short (its " + (s.kind == "AVI" ? "chunks" : "boxes") + " need " +
                                 std::to_string(s.needed) + " bytes, the file has " + std::to_string(s.size) + ")"};
    if (s.Count('V') == 0) return {"no-video", "an " + s.kind + " file without a video track"};
    return {"not-read", "an " + s.kind + " file the plug-in does not read (damaged or unlike a Telvio clip)"};
}

std::string CallsText(const std::map<std::string, uint64_t>& calls, uint64_t* total) {
    std::string text;
    *total = 0;
    for (const auto& c : calls) {
        *total += c.second;
        text += (text.empty() ? "" : ", ") + c.first + " " + std::to_string(c.second);
    }
    return text;
}

}  // namespace

unsigned Sniff::Count(char type) const {
    unsigned n = 0;
    for (const Stream& s : streams) n += s.type == type;
    return n;
}

unsigned Sniff::AudioChannels() const {
    unsigned n = 0;
    for (const Stream& s : streams)
        if (s.type == 'A') n += s.channels;
    return n;
}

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

Sniff SniffFile(const std::string& path) {
    Sniff s;
    s.extension = ClipPathText(ClipPath(path).extension());
    std::transform(s.extension.begin(), s.extension.end(), s.extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    CFileBytes file(path);
    s.size = file.Size();
    uint8_t head[12];
    if (!file.Read(0, head, 12)) return s;
    static const char* const kTopBoxes[] = {"ftyp", "moov", "mdat", "free", "skip", "wide", "pnot", "uuid"};
    const std::string second = Tag(head + 4);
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

const char* Verdict::Word() const {
    if (!refusal.empty()) return kDoesNotLink;
    return problems.empty() ? kLinks : kLinksWithProblems;
}

void Verdict::AddFailedCalls(const std::map<std::string, uint64_t>& calls) {
    for (const auto& c : calls) failedCalls[c.first] += c.second;
}

void Verdict::Finish() {
    uint64_t total = 0;
    const std::string calls = CallsText(failedCalls, &total);
    if (total > 0)
        problems.push_back({"failed-calls", std::to_string(total) + " call" + (total == 1 ? "" : "s") +
                                                " about single samples failed (" + calls + ")"});
    if (!problems.empty() && status < 1) status = 1;
}

std::string ResultNumber(ACFRESULT result) { return std::to_string(static_cast<uint32_t>(result)); }

std::string DecimalRate(int32_t num, int32_t den) {
    if (num <= 0 || den <= 0) return "?";
    char text[32];
    std::snprintf(text, sizeof text, "%.3f", static_cast<double>(num) / den);
    std::string out = text;
    while (!out.empty() && out.back() == '0') out.pop_back();
    if (!out.empty() && out.back() == '.') out.pop_back();
    // 29.970 reads 29.97, 23.976 stays.
    return out;
}

namespace {

// Walks every sample's position and size (video: and its dependency calls) as the
// editor asks; counts failed calls and samples whose bytes lie past the end.
struct TrackFacts {
    acfUInt32 number = 0;
    bool video = false, audio = false;
    uint64_t samples = 0;
    acfUInt32 channels = 0;
    uint64_t pastEnd = 0, firstPastEnd = 0, pastEndPosition = 0;
};

void WalkPositions(AMA::ISampleMapping* mapping, TrackFacts* t, uint64_t fileSize, bool all,
                   std::map<std::string, uint64_t>* failed) {
    uint64_t sample = 0;
    auto check = [failed, &sample](const char* call, ACFRESULT r) {
        r = FaultedSampleCall(call, sample, r);
        if (ACFFAILED(r)) ++(*failed)[call];
        return r;
    };
    CFailureRun run(all);
    while (sample < t->samples) {
        Progress().Count("sample", sample, t->samples);
        ACFRESULT worst = ACF_OK;
        auto note = [&worst](ACFRESULT r) {
            if (ACFFAILED(r) && !ACFFAILED(worst)) worst = r;
        };
        acfUInt64 position = 0, bytes = 0, step = 1;
        const ACFRESULT p = check("GetSamplePosition", mapping->GetSamplePosition(t->number, sample, &position));
        note(p);
        ACFRESULT b = ACF_OK;
        if (t->video) {
            b = check("GetSampleSize", mapping->GetSampleSize(t->number, sample, &bytes));
            note(b);
            acfUInt64 properties = 0;
            acfUInt32 count = 0;
            const ACFRESULT r = check("GetSampleProperties", mapping->GetSampleProperties(t->number, sample, &properties, &count));
            note(r);
            for (acfUInt32 k = 0; !ACFFAILED(r) && k < count && k < 16; ++k) {
                acfUInt64 d = 0;
                check("GetSampleDependency", mapping->GetSampleDependency(t->number, sample, k, &d));
            }
            acfSInt64 offset = 0;
            note(check("GetSampleTemporalOffset", mapping->GetSampleTemporalOffset(t->number, sample, &offset)));
        } else {
            acfUInt64 size = 0, contiguous = 0;
            note(check("GetSampleSize", mapping->GetSampleSize(t->number, sample, &size)));
            const ACFRESULT c = check("GetNumberOfContiguousSamples",
                                      mapping->GetNumberOfContiguousSamples(t->number, sample, &contiguous));
            note(c);
            b = check("GetNumberOfContiguousBytes", mapping->GetNumberOfContiguousBytes(t->number, sample, &bytes));
            note(b);
            if (!ACFFAILED(c) && contiguous > 0) step = contiguous;
        }
        if (!ACFFAILED(p) && !ACFFAILED(b) && (position > fileSize || bytes > fileSize - position)) {
            if (t->pastEnd == 0) {
                t->firstPastEnd = sample;
                t->pastEndPosition = position;
            }
            t->pastEnd += t->video ? 1 : std::min<uint64_t>(step, t->samples - sample);
        }
        const bool goOn = run.Step(sample, worst);
        sample = step > t->samples - sample ? t->samples : sample + step;
        if (!goOn) break;
    }
    Progress().Count("sample", t->samples, t->samples);
}

// The master mob's length in seconds: its longest timeline slot; -1 when none
// gives one.
double MasterClipSeconds(IAAFFile* file) {
    CHostPtr<IAAFHeader> header;
    CHostPtr<IEnumAAFMobs> mobs;
    if (!file || file->GetHeader(header.Out()) != 0 || !header || header->GetMobs(nullptr, mobs.Out()) != 0 || !mobs)
        return -1;
    double longest = -1;
    for (int guard = 0; guard < 64; ++guard) {
        CHostPtr<IAAFMob> mob;
        if (mobs->NextOne(mob.Out()) != 0 || !mob) break;
        CHostPtr<IAAFMasterMob> master;
        if (mob->QueryInterface(IID_IAAFMasterMob, master.OutVoid()) != 0 || !master) continue;
        aafNumSlots_t count = 0;
        if (mob->CountSlots(&count) != 0) count = 0;
        for (aafUInt32 k = 0; k < count && k < 1024; ++k) {
            CHostPtr<IAAFMobSlot> slot;
            CHostPtr<IAAFTimelineMobSlot> timeline;
            CHostPtr<IAAFSegment> segment;
            CHostPtr<IAAFComponent> component;
            aafRational_t rate{0, 0};
            aafLength_t length = -1;
            if (mob->GetSlotAt(k, slot.Out()) != 0 || !slot ||
                slot->QueryInterface(IID_IAAFTimelineMobSlot, timeline.OutVoid()) != 0 || !timeline ||
                timeline->GetEditRate(&rate) != 0 || slot->GetSegment(segment.Out()) != 0 || !segment ||
                segment->QueryInterface(IID_IAAFComponent, component.OutVoid()) != 0 || !component ||
                component->GetLength(&length) != 0)
                continue;
            if (length < 0 || rate.numerator <= 0 || rate.denominator <= 0) continue;
            const double seconds = static_cast<double>(length) * rate.denominator / rate.numerator;
            if (seconds > longest) longest = seconds;
        }
    }
    return longest;
}

}  // namespace

Verdict Assess(kphost::CKpHost& host, const std::string& clip, bool all) {
    Verdict v;
    v.file = ShownPath(clip);
    host.ClearLog();
    Problem fileProblem;
    const bool noFile = FileProblem(clip, &fileProblem);
    if (!noFile) v.sniff = SniffFile(clip);
    // The stand-in host's fault switch for bytes that went missing after the plug-in
    // mapped them: the host takes the clip to be this many bytes long.
    if (const char* size = std::getenv("MSPHOST_FAULT_FILE_SIZE"); size && *size)
        v.sniff.size = std::strtoull(size, nullptr, 10);
    auto takeLog = [&]() { v.log = host.LogMessages(); };

    CHostPtr<AMA::IMediaContainer> container;
    std::string step;
    ACFRESULT r = host.OpenClip(HostClipPath(clip), &container, &step);
    if (ACFFAILED(r)) {
        v.result = r;
        v.refusal = step + " failed: " + FormatResult(r);
        v.problems.push_back({"call-failed", v.refusal});
        v.status = kExitCallFailed;
        takeLog();
        return v;
    }
    // The plug-in is asked even about a file the host finds no clip: its answer is
    // part of the report.
    v.supported = container->IsContainerSupported();
    v.result = v.supported;
    if (ACFFAILED(v.supported) && !noFile) {
        v.refusal = "IsContainerSupported failed: " + FormatResult(v.supported);
        v.problems.push_back({"call-failed", v.refusal});
        v.status = kExitCallFailed;
        takeLog();
        return v;
    }
    if (noFile || v.supported != 1) {
        const Problem why = noFile ? fileProblem : SniffedRefusal(v.sniff);
        v.problems.push_back(why);
        v.refusal = why.text + "; IsContainerSupported answered " + FormatResult(v.supported);
        v.status = kExitUnsupported;
        takeLog();
        return v;
    }

    // The master clip: none means the editor has nothing to link.
    CHostPtr<AMA::IAAFClips> clips;
    v.masterResult = container->GetAAFMasterClips(clips.Out());
    v.result = v.masterResult;
    // The reference the container added for the editor is the editor's to release.
    CHostPtr<IAAFFile> aafFile;
    IAAFFile* raw = nullptr;
    if (v.masterResult == ACF_OK && clips && clips->Count() >= 1 && !ACFFAILED(clips->GetMetadata(0, &raw)) && raw)
        aafFile = CHostPtr<IAAFFile>(raw);
    v.seconds = MasterClipSeconds(aafFile.Get());
    if (v.masterResult != ACF_OK || !clips) {
        takeLog();
        std::string reason = v.masterResult == ACF_FALSE ? "no clip XML, or the file does not parse" : "";
        for (const kphost::LogMessage& m : v.log)
            if (reason.empty() && m.level <= 2) reason = m.text;
        if (reason.empty() && !v.log.empty()) reason = v.log.back().text;
        const std::string text = "GetAAFMasterClips answered " + FormatResult(v.masterResult) +
                                 (reason.empty() ? std::string() : ": " + reason);
        v.problems.push_back({"no-master-clip", "no master clip: " + text});
        v.refusal = "no master clip (" + text + ")";
        v.status = kExitNoMasterClip;
    }

    CHostPtr<AMA::ISampleMapping> mapping;
    r = container->GetSampleMapping(mapping.Out());
    if (ACFFAILED(r) || !mapping) {
        if (!ACFFAILED(r)) r = ACF_E_POINTER;
        v.result = r;
        const std::string text = "GetSampleMapping failed: " + FormatResult(r);
        v.problems.push_back({"call-failed", text});
        if (v.refusal.empty()) v.refusal = text;
        v.status = kExitCallFailed;
        takeLog();
        v.Finish();
        return v;
    }
    std::vector<TrackFacts> tracks;
    const acfUInt32 count = mapping->GetNumberOfTracks();
    for (acfUInt32 n = 0; n < count && n < 4096; ++n) {
        TrackFacts t;
        t.number = n;
        acfUInt64 stride = 0;
        const ACFRESULT kind = mapping->GetSampleStride(n, &stride);
        t.audio = !ACFFAILED(kind);
        t.video = kind == ACF_E_NOTIMPL;
        if (!t.audio && !t.video) ++v.failedCalls["GetSampleStride"];
        if (ACFFAILED(mapping->GetNumberOfSamples(n, &t.samples))) {
            ++v.failedCalls["GetNumberOfSamples"];
            t.samples = 0;
            tracks.push_back(t);
            continue;
        }
        if (ACFFAILED(mapping->GetNumberOfChannels(n, &t.channels))) ++v.failedCalls["GetNumberOfChannels"];
        if (t.audio || t.video) WalkPositions(mapping.Get(), &t, v.sniff.size, all, &v.failedCalls);
        tracks.push_back(t);
    }
    takeLog();

    unsigned videoTracks = 0, audioTracks = 0;
    const TrackFacts* firstVideo = nullptr;
    for (const TrackFacts& t : tracks) {
        const char* kind = t.video ? "video" : t.audio ? "audio" : "unknown";
        if (t.video && ++videoTracks == 1) firstVideo = &t;
        audioTracks += t.audio;
        if (t.samples == 0)
            v.problems.push_back({"no-samples", "track " + std::to_string(t.number) + " (" + kind +
                                                    ") gives the editor 0 samples"});
        if (t.pastEnd > 0)
            v.problems.push_back({"past-end", "track " + std::to_string(t.number) + " (" + kind + "): " +
                                                  std::to_string(t.pastEnd) + " sample" + (t.pastEnd == 1 ? "" : "s") +
                                                  " lie past the end of the file (the first: sample " +
                                                  std::to_string(t.firstPastEnd) + " at byte " +
                                                  std::to_string(t.pastEndPosition) + " of a " +
                                                  std::to_string(v.sniff.size) + "-byte file)"});
    }
    if (firstVideo && v.sniff.xmlDuration >= 0 && static_cast<uint64_t>(v.sniff.xmlDuration) != firstVideo->samples)
        v.problems.push_back({"duration", "the clip XML gives a duration of " + std::to_string(v.sniff.xmlDuration) +
                                              " frames, the video track has " + std::to_string(firstVideo->samples) +
                                              " samples"});
    for (const Sniff::Stream* s : v.sniff.ForeignVideo())
        v.problems.push_back({"video-codec", "the video track is " + s->codec + " ('" + s->tag +
                                                 "'), not MPEG-2 nor DV: the editor cannot decode what it links"});
    if (v.sniff.Count('V') > videoTracks)
        v.problems.push_back({"extra-video", "the file has " + std::to_string(v.sniff.Count('V')) +
                                                 " video tracks; the plug-in offers " + std::to_string(videoTracks)});
    if (v.sniff.Count('A') > audioTracks)
        v.problems.push_back({"audio-not-offered", "the file has " + std::to_string(v.sniff.Count('A')) +
                                                       " audio tracks; the plug-in offers " + std::to_string(audioTracks)});
    v.Finish();
    return v;
}

bool Refused(const Verdict& v) { return v.status >= kExitUnsupported; }

void PrintRefusal(const Verdict& v) {
    Progress().Clear();
    if (v.refusal.empty()) return;
    std::string said;
    if (Refused(v))
        for (const kphost::LogMessage& m : v.log) said += (said.empty() ? "; the plug-in said: " : " / ") + m.text;
    std::fflush(stdout);
    std::fprintf(stderr, "msphost: clip %s: %s: %s%s\n", v.file.c_str(), kDoesNotLink, v.refusal.c_str(), said.c_str());
}

void PrintVerdictText(const Verdict& v) {
    Progress().Clear();
    if (!Refused(v)) {
        std::printf("clip %s: %s\n", v.file.c_str(), v.Word());
        for (const Problem& p : v.problems) std::printf("  problem %s: %s\n", p.code.c_str(), p.text.c_str());
    }
    PrintRefusal(v);
}

std::string VerdictJson(const Verdict& v, const std::string& shownFile) {
    std::string out = "\"file\": " + JsonString(shownFile) + ", \"verdict\": \"" + v.Word() + "\", \"problems\": [";
    for (size_t i = 0; i < v.problems.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"code\": " + JsonString(v.problems[i].code) +
               ", \"text\": " + JsonString(v.problems[i].text) + "}";
    out += "], \"result\": " + ResultNumber(v.result) + ", \"log\": [";
    for (size_t i = 0; i < v.log.size(); ++i)
        out += std::string(i ? ", " : "") + "{\"level\": " + std::to_string(v.log[i].level) +
               ", \"text\": " + JsonString(v.log[i].text) + "}";
    return out + "]";
}

}  // namespace msphost
