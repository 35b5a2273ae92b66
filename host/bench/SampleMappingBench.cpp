// The editor's full walk through ISampleMapping, on synthetic camera-like clips
// loaded through the stand-in host: every video sample's position, size,
// properties, dependencies and temporal offset, and every audio run's position
// and contiguous counts. Half an hour and an hour at 30000/1001.
//
// The clips are written to a temporary folder by the generator below: realistic
// tables (one video sample per chunk, long GOPs of 15 with open-GOP leading
// B-pictures, with sdtp or, as ffmpeg writes them, without it, so that the
// pictures are typed from their headers; four mono 48 kHz tracks chunked per frame 1602, 1601, 1602,
// 1601, 1602, so that their sample-to-chunk tables hold about one entry per
// chunk), tiny video samples that carry a real sequence, GOP and picture header,
// and the audio bytes left as holes of a sparse file. The realistic clip has the
// picture sizes of 1920x1080 long GOP at about 35 Mbit/s (I 350 kB, P 190 kB, B 108 kB,
// each varied by up to a tenth) and the headers a camera writes before the first
// slice (sequence header and extension, GOP header, picture header and coding
// extension); the rest of each picture is a hole too, and its chunk offsets are 64-bit.
//
// Counters: pictures and audio runs walked, the CPU time per picture (one video
// sample's queries and the audio runs of its frame), the peak rise of the resident
// size while mapping and walking a clip (Linux), the heap a mapped and walked clip
// holds and, of that, what its maps hold beyond the recognized clip's tables
// (glibc), all also per picture; for the walk, the openings of the clip
// file (inotify) and the bytes and read calls the process made (/proc/self/io),
// also per GOP (Linux).
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <stdexcept>
#include <string>
#include <system_error>
#include <tuple>
#include <utility>
#include <vector>

#ifdef __GLIBC__
#include <malloc.h>
#endif
#ifdef _WIN32
#include <windows.h>
#else
#include <unistd.h>
#endif
#ifdef __linux__
#include <sys/inotify.h>
#include <sys/resource.h>
#endif

#include "KpHost.h"

namespace {

namespace fs = std::filesystem;
using kphost::CHostPtr;

// --- the generator ---------------------------------------------------------------

using Bytes = std::vector<uint8_t>;

void Put8(Bytes& b, uint64_t v) { b.push_back(static_cast<uint8_t>(v)); }
void Put16(Bytes& b, uint64_t v) { Put8(b, v >> 8), Put8(b, v); }
void Put32(Bytes& b, uint64_t v) { Put16(b, v >> 16), Put16(b, v); }
void PutType(Bytes& b, const char* t) { b.insert(b.end(), t, t + 4); }
void PutBytes(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

Bytes Atom(const char* type, const Bytes& payload) {
    Bytes b;
    Put32(b, 8 + payload.size());
    PutType(b, type);
    PutBytes(b, payload);
    return b;
}
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts) PutBytes(out, p);
    return out;
}
Bytes FullAtom(const char* type, uint32_t flags, const Bytes& payload) {
    Bytes p;
    Put32(p, flags & 0xFFFFFF);  // version 0
    PutBytes(p, payload);
    return Atom(type, p);
}
Bytes Table32(const char* type, const std::vector<uint32_t>& values, size_t perEntry) {
    Bytes p;
    Put32(p, values.size() / perEntry);
    for (uint32_t v : values) Put32(p, v);
    return FullAtom(type, 0, p);
}

constexpr uint32_t kTimeScale = 30000;
constexpr uint32_t kFrameDuration = 1001;
constexpr int kGop = 15;
constexpr int kAudioTracks = 4;
constexpr uint32_t kAudioRate = 48000;
constexpr uint32_t kAudioPattern[5] = {1602, 1601, 1602, 1601, 1602};  // 8008 samples per 5 frames

// Stored order per GOP: I B B P B B P ... with the two B-pictures after the I
// displayed before it (open GOP; the first GOP is closed).
char PictureType(uint64_t n) {
    const int k = static_cast<int>(n % kGop);
    return k == 0 ? 'I' : k % 3 == 0 ? 'P' : 'B';
}

// The stored size of a realistic picture: the type's mean, varied by up to a tenth.
uint64_t RealisticPictureSize(uint64_t n) {
    const char type = PictureType(n);
    const uint64_t mean = type == 'I' ? 350000 : type == 'P' ? 190000 : 108000;
    const uint64_t spread = (n * 2654435761u) % 2001;  // 0..2000, no pattern per GOP
    return mean - mean / 10 + mean * spread / 10000;
}

// The headers before the first slice of a realistic picture, then the first slice's
// start code; the caller leaves the rest as a hole.
Bytes RealisticPictureHeaders(uint64_t n) {
    Bytes b;
    const char type = PictureType(n);
    if (type == 'I') {
        const uint8_t sequence[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xFF, 0xFF, 0xE0, 0x18};
        // sequence extension: Main Profile at High Level, progressive_sequence 0, 4:2:0
        const uint8_t extension[] = {0, 0, 1, 0xB5, 0x14, 0x82, 0x00, 0x01, 0x00, 0x00};
        const uint8_t gop[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<uint8_t>(n == 0 ? 0x40 : 0x00)};
        for (const auto& part : {Bytes(sequence, sequence + sizeof sequence), Bytes(extension, extension + sizeof extension),
                                 Bytes(gop, gop + sizeof gop)})
            PutBytes(b, part);
    }
    const uint8_t codingType = type == 'I' ? 1 : type == 'P' ? 2 : 3;
    const uint8_t picture[] = {0, 0, 1, 0x00, 0x00, static_cast<uint8_t>(codingType << 3), 0xFF, 0xF8, 0x00};
    b.insert(b.end(), picture, picture + (type == 'I' ? 8 : 9));
    // picture coding extension: f_codes, top field first, frame picture, 8 bytes on
    const uint8_t coding[] = {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x80};
    b.insert(b.end(), coding, coding + sizeof coding);
    const uint8_t slice[] = {0, 0, 1, 0x01, 0x0A};
    b.insert(b.end(), slice, slice + sizeof slice);
    return b;
}

Bytes PictureBytes(uint64_t n) {
    Bytes b;
    const char type = PictureType(n);
    if (type == 'I') {
        // sequence header: 1920x1080, 16:9, 29.97, then the GOP header
        const uint8_t sequence[] = {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xFF, 0xFF, 0xE0, 0x18};
        b.insert(b.end(), sequence, sequence + sizeof sequence);
        // GOP header: time code with its marker bit; closed_gop only for the first GOP
        const uint8_t gop[] = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, static_cast<uint8_t>(n == 0 ? 0x40 : 0x00)};
        b.insert(b.end(), gop, gop + sizeof gop);
    }
    const uint8_t codingType = type == 'I' ? 1 : type == 'P' ? 2 : 3;
    const uint8_t picture[] = {0, 0, 1, 0x00, 0x00, static_cast<uint8_t>(codingType << 3), 0xFF, 0xF8};
    b.insert(b.end(), picture, picture + sizeof picture);
    b.resize(type == 'I' ? 64 : 24, 0);
    return b;
}

struct ClipInfo {
    fs::path path;
    uint64_t pictures = 0;
    uint64_t audioSamples = 0;  // per track
    uint64_t audioChunks = 0;   // per track
};

Bytes Table64(const char* type, const std::vector<uint64_t>& values) {
    Bytes p;
    Put32(p, values.size());
    for (uint64_t v : values) Put32(p, v >> 32), Put32(p, v & 0xFFFFFFFFu);
    return FullAtom(type, 0, p);
}

// Chunk offsets as a 32-bit table when they fit, else as a 64-bit one.
Bytes ChunkOffsets(const std::vector<uint64_t>& offsets) {
    for (uint64_t v : offsets)
        if (v > 0xFFFFFFFFu) return Table64("co64", offsets);
    return Table32("stco", std::vector<uint32_t>(offsets.begin(), offsets.end()), 1);
}

ClipInfo WriteClip(const fs::path& path, uint64_t pictures, bool withSdtp, bool realistic) {
    ClipInfo info{path, pictures, 0, pictures};
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    if (!out) throw std::runtime_error("cannot write " + path.u8string());

    // Layout: ftyp, mdat (per frame: the picture, then one chunk per audio track),
    // moov. The audio bytes are skipped, leaving holes.
    Bytes ftyp;
    PutType(ftyp, "qt  ");
    Put32(ftyp, 0x200);
    PutType(ftyp, "qt  ");
    const Bytes ftypAtom = Atom("ftyp", ftyp);
    std::vector<uint32_t> videoSizes, syncSamples;
    std::vector<uint64_t> videoOffsets;
    Bytes sdtp;
    std::vector<uint64_t> audioOffsets[kAudioTracks];
    std::vector<uint32_t> stsc;  // the same chunking in every audio track
    const uint64_t mdatHeaderSize = realistic ? 16 : 8;  // the realistic mdat takes a 64-bit size
    uint64_t position = ftypAtom.size() + mdatHeaderSize;
    out.write(reinterpret_cast<const char*>(ftypAtom.data()), static_cast<std::streamsize>(ftypAtom.size()));
    out.seekp(static_cast<std::streamoff>(position));
    for (uint64_t n = 0; n < pictures; ++n) {
        const Bytes picture = realistic ? RealisticPictureHeaders(n) : PictureBytes(n);
        const uint64_t size = realistic ? RealisticPictureSize(n) : picture.size();
        out.write(reinterpret_cast<const char*>(picture.data()), static_cast<std::streamsize>(picture.size()));
        videoOffsets.push_back(position);
        videoSizes.push_back(static_cast<uint32_t>(size));
        const char type = PictureType(n);
        if (type == 'I') syncSamples.push_back(static_cast<uint32_t>(n + 1));
        sdtp.push_back(type == 'I' ? 0x26 : type == 'P' ? 0x16 : 0x1A);
        position += size;
        const uint32_t samples = kAudioPattern[n % 5];
        if (stsc.empty() || stsc[stsc.size() - 2] != samples) {
            stsc.insert(stsc.end(), {static_cast<uint32_t>(n + 1), samples, 1});
        }
        info.audioSamples += samples;
        for (auto& offsets : audioOffsets) {
            offsets.push_back(position);
            position += uint64_t(samples) * 2;
        }
        out.seekp(static_cast<std::streamoff>(position));
    }
    const uint64_t mdatSize = position - ftypAtom.size();
    if (mdatSize > 0xFFFFFFFFu && !realistic) throw std::runtime_error("clip too long for a 32-bit mdat size");

    // The tracks.
    auto trak = [](uint32_t id, bool video, const Bytes& entry, const Bytes& tables, uint32_t timeScale) {
        Bytes tkhd;
        Put32(tkhd, 0), Put32(tkhd, 0), Put32(tkhd, id);
        tkhd.resize(tkhd.size() + 72, 0);
        Bytes hdlr;
        Put32(hdlr, 0);
        PutType(hdlr, video ? "vide" : "soun");
        hdlr.resize(hdlr.size() + 13, 0);
        Bytes mdhd;
        Put32(mdhd, 0), Put32(mdhd, 0), Put32(mdhd, timeScale), Put32(mdhd, 0), Put16(mdhd, 0x55C4), Put16(mdhd, 0);
        Bytes stsd;
        Put32(stsd, 1);
        PutBytes(stsd, entry);
        const Bytes header = video ? FullAtom("vmhd", 1, Bytes(8, 0)) : FullAtom("smhd", 0, Bytes(4, 0));
        const Bytes stbl = Atom("stbl", Cat({FullAtom("stsd", 0, stsd), tables}));
        const Bytes minf = Atom("minf", Cat({header, stbl}));
        const Bytes mdia = Atom("mdia", Cat({FullAtom("mdhd", 0, mdhd), FullAtom("hdlr", 0, hdlr), minf}));
        return Atom("trak", Cat({FullAtom("tkhd", 3, tkhd), mdia}));
    };

    Bytes videoEntry;
    Put32(videoEntry, 86), PutType(videoEntry, "xdv2");
    Put32(videoEntry, 0), Put16(videoEntry, 0), Put16(videoEntry, 1), Put16(videoEntry, 0), Put16(videoEntry, 0);
    PutType(videoEntry, "appl");
    Put32(videoEntry, 0), Put32(videoEntry, 512), Put16(videoEntry, 1920), Put16(videoEntry, 1080);
    Put32(videoEntry, 0x00480000), Put32(videoEntry, 0x00480000), Put32(videoEntry, 0), Put16(videoEntry, 1);
    videoEntry.resize(videoEntry.size() + 32, 0);
    Put16(videoEntry, 24), Put16(videoEntry, 0xFFFF);
    Bytes videoSizesAtom;
    Put32(videoSizesAtom, 0), Put32(videoSizesAtom, videoSizes.size());
    for (uint32_t s : videoSizes) Put32(videoSizesAtom, s);
    const Bytes videoTables = Cat({Table32("stts", {static_cast<uint32_t>(pictures), kFrameDuration}, 2),
                                   Table32("stss", syncSamples, 1), withSdtp ? FullAtom("sdtp", 0, sdtp) : Bytes(),
                                   Table32("stsc", {1, 1, 1}, 3), FullAtom("stsz", 0, videoSizesAtom),
                                   ChunkOffsets(videoOffsets)});

    Bytes soundEntry;  // twos, version 0, mono, 16-bit, 48 kHz
    Put32(soundEntry, 36), PutType(soundEntry, "twos");
    Put32(soundEntry, 0), Put16(soundEntry, 0), Put16(soundEntry, 1), Put16(soundEntry, 0), Put16(soundEntry, 0);
    Put32(soundEntry, 0), Put16(soundEntry, 1), Put16(soundEntry, 16), Put16(soundEntry, 0), Put16(soundEntry, 0);
    Put32(soundEntry, kAudioRate << 16);
    Bytes audioSizes;
    Put32(audioSizes, 1), Put32(audioSizes, info.audioSamples);

    Bytes mvhd(96, 0);
    mvhd[10] = kTimeScale >> 8, mvhd[11] = kTimeScale & 0xFF;  // time scale, after the two dates
    Bytes moov = FullAtom("mvhd", 0, mvhd);
    PutBytes(moov, trak(1, true, videoEntry, videoTables, kTimeScale));
    for (int t = 0; t < kAudioTracks; ++t) {
        const Bytes tables = Cat({Table32("stts", {static_cast<uint32_t>(info.audioSamples), 1}, 2),
                                  Table32("stsc", stsc, 3), FullAtom("stsz", 0, audioSizes),
                                  ChunkOffsets(audioOffsets[t])});
        PutBytes(moov, trak(static_cast<uint32_t>(t + 2), false, soundEntry, tables, kAudioRate));
    }
    const Bytes moovAtom = Atom("moov", moov);
    out.write(reinterpret_cast<const char*>(moovAtom.data()), static_cast<std::streamsize>(moovAtom.size()));
    Bytes mdatHeader;
    if (realistic) {
        Put32(mdatHeader, 1), PutType(mdatHeader, "mdat"), Put32(mdatHeader, mdatSize >> 32);
        Put32(mdatHeader, mdatSize & 0xFFFFFFFFu);
    } else {
        Put32(mdatHeader, mdatSize), PutType(mdatHeader, "mdat");
    }
    out.seekp(static_cast<std::streamoff>(ftypAtom.size()));
    out.write(reinterpret_cast<const char*>(mdatHeader.data()), static_cast<std::streamsize>(mdatHeader.size()));
    if (!out) throw std::runtime_error("cannot write " + path.u8string());
    return info;
}

// The clips, made once per run and removed at exit.
class Clips {
public:
    ~Clips() {
        std::error_code ignored;
        if (!m_Dir.empty()) fs::remove_all(m_Dir, ignored);
    }
    const ClipInfo& Get(uint64_t pictures, bool withSdtp = true, bool realistic = false) {
        const auto key = std::make_tuple(pictures, withSdtp, realistic);
        auto found = m_Clips.find(key);
        if (found != m_Clips.end()) return found->second;
        if (m_Dir.empty()) {
#ifdef _WIN32
            const std::string id = std::to_string(GetCurrentProcessId());
#else
            const std::string id = std::to_string(getpid());
#endif
            m_Dir = fs::temp_directory_path() / ("kp_sample_mapping_bench_" + id);
            fs::create_directories(m_Dir);
        }
        const fs::path path =
            m_Dir / ("clip_" + std::to_string(pictures) + (withSdtp ? "" : "_nosdtp") + (realistic ? "_35M" : "") + ".mp4");
        return m_Clips.emplace(key, WriteClip(path, pictures, withSdtp, realistic)).first->second;
    }

private:
    fs::path m_Dir;
    std::map<std::tuple<uint64_t, bool, bool>, ClipInfo> m_Clips;
};

Clips& TheClips() {
    static Clips clips;
    return clips;
}

// --- the host ---------------------------------------------------------------------

kphost::CKpHost& TheHost() {
    static kphost::CKpHost host;
    if (!host.IsStarted()) {
        std::string step;
        if (ACFFAILED(host.Start(KP_PLUGIN_PATH, &step)))
            throw std::runtime_error("plug-in " KP_PLUGIN_PATH ": " + step + " " + host.LoadError());
    }
    return host;
}

// A clip opened as the editor opens it: recognition, then the sample mapping.
void RecognizeClip(const ClipInfo& clip, CHostPtr<AMA::IMediaContainer>* container) {
    std::string step;
    if (ACFFAILED(TheHost().OpenClip(clip.path.u8string(), container, &step)))
        throw std::runtime_error("OpenClip: " + step);
    if ((*container)->IsContainerSupported() != 1) throw std::runtime_error("clip not supported");
}
CHostPtr<AMA::ISampleMapping> MapRecognizedClip(CHostPtr<AMA::IMediaContainer>* container) {
    CHostPtr<AMA::ISampleMapping> mapping;
    if (ACFFAILED((*container)->GetSampleMapping(mapping.Out()))) throw std::runtime_error("GetSampleMapping");
    if (mapping->GetNumberOfTracks() != 1 + kAudioTracks) throw std::runtime_error("not five tracks");
    return mapping;
}
CHostPtr<AMA::ISampleMapping> MapClip(const ClipInfo& clip, CHostPtr<AMA::IMediaContainer>* container) {
    RecognizeClip(clip, container);
    return MapRecognizedClip(container);
}

struct WalkCounts {
    uint64_t pictures = 0, audioRuns = 0, audioSamples = 0, failures = 0, checksum = 0;
};

void Walk(AMA::ISampleMapping* m, WalkCounts* counts) {
    acfUInt64 pictures = 0;
    m->GetNumberOfSamples(0, &pictures);
    for (acfUInt64 n = 0; n < pictures; ++n) {
        acfUInt64 position = 0, size = 0, properties = 0, dependency = 0;
        acfUInt32 dependencies = 0;
        acfSInt64 offset = 0;
        counts->failures += ACFFAILED(m->GetSamplePosition(0, n, &position));
        counts->failures += ACFFAILED(m->GetSampleSize(0, n, &size));
        counts->failures += ACFFAILED(m->GetSampleProperties(0, n, &properties, &dependencies));
        for (acfUInt32 k = 0; k < dependencies; ++k)
            if (ACFSUCCEEDED(m->GetSampleDependency(0, n, k, &dependency))) counts->checksum += dependency;
        counts->failures += ACFFAILED(m->GetSampleTemporalOffset(0, n, &offset));
        counts->checksum += position + size + properties + static_cast<acfUInt64>(offset);
    }
    counts->pictures += pictures;
    for (acfUInt32 track = 1; track <= kAudioTracks; ++track) {
        acfUInt64 samples = 0;
        m->GetNumberOfSamples(track, &samples);
        for (acfUInt64 s = 0; s < samples;) {
            acfUInt64 position = 0, contiguousSamples = 0, contiguousBytes = 0;
            counts->failures += ACFFAILED(m->GetSamplePosition(track, s, &position));
            counts->failures += ACFFAILED(m->GetNumberOfContiguousSamples(track, s, &contiguousSamples));
            counts->failures += ACFFAILED(m->GetNumberOfContiguousBytes(track, s, &contiguousBytes));
            counts->checksum += position + contiguousBytes;
            ++counts->audioRuns;
            s += contiguousSamples ? contiguousSamples : 1;
        }
        counts->audioSamples += samples;
    }
}

// Memory probes: resident size and its peak since the last reset (Linux), heap in use (glibc).
uint64_t StatusKiB(const char* field) {
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line))
        if (line.compare(0, prefix.size(), prefix) == 0) return std::stoull(line.substr(prefix.size()));
    return 0;
}
bool ResetPeakResident() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    return static_cast<bool>(clear.flush());
}
uint64_t HeapInUse() {
#ifdef __GLIBC__
    return mallinfo2().uordblks;
#else
    return 0;
#endif
}
// Openings of one file (inotify) and the bytes and read calls of the process
// (/proc/self/io) between Start and Stop; zero where the system has neither.
class FileAccessProbe {
public:
    explicit FileAccessProbe(const fs::path& path) {
#ifdef __linux__
        m_fd = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
        // Closings are watched too: inotify merges identical events that follow
        // each other unread, and an opening always follows a closing.
        if (m_fd >= 0 && inotify_add_watch(m_fd, path.c_str(), IN_OPEN | IN_CLOSE_NOWRITE) < 0) {
            close(m_fd);
            m_fd = -1;
        }
#else
        (void)path;
#endif
    }
    ~FileAccessProbe() {
#ifdef __linux__
        if (m_fd >= 0) close(m_fd);
#endif
    }
    FileAccessProbe(const FileAccessProbe&) = delete;
    FileAccessProbe& operator=(const FileAccessProbe&) = delete;

    void Start() {
        Drain();
        m_opens = 0;
        m_bytesAtStart = IoField("rchar");
        m_callsAtStart = IoField("syscr");
    }
    // Counts what happened since Start (the inotify queue holds 16384 events:
    // enough for an opening and a closing per GOP of the hour-long clip).
    void Stop() {
        m_bytes = IoField("rchar") - m_bytesAtStart;
        m_calls = IoField("syscr") - m_callsAtStart;
        Drain();
    }
    uint64_t Opens() const { return m_opens; }
    uint64_t BytesRead() const { return m_bytes; }
    uint64_t ReadCalls() const { return m_calls; }

private:
    void Drain() {
        if (m_fd < 0) return;
#ifdef __linux__
        alignas(inotify_event) char buffer[4096];
        for (;;) {
            const ssize_t n = read(m_fd, buffer, sizeof buffer);
            if (n <= 0) break;
            for (ssize_t at = 0; at < n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
                if (event->mask & IN_OPEN) ++m_opens;
                at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            }
        }
#endif
    }
    static uint64_t IoField(const char* field) {
        std::ifstream io("/proc/self/io");
        std::string line;
        const std::string prefix = std::string(field) + ":";
        while (std::getline(io, line))
            if (line.compare(0, prefix.size(), prefix) == 0) return std::stoull(line.substr(prefix.size()));
        return 0;
    }

    int m_fd = -1;
    uint64_t m_opens = 0, m_bytes = 0, m_calls = 0;
    uint64_t m_bytesAtStart = 0, m_callsAtStart = 0;
};

// Hands freed heap back to the system, so that a peak of the resident size shows
// what the next step allocates rather than what earlier rounds left cached.
void ReleaseFreeHeap() {
#ifdef __GLIBC__
    malloc_trim(0);
#endif
}

// Page faults the process took (Linux; 0 elsewhere): the first touch of memory
// the allocator got from the system, or gave back and got again.
uint64_t MinorFaults() {
#ifdef __linux__
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<uint64_t>(usage.ru_minflt);
#else
    return 0;
#endif
}

// Recognition and GetSampleMapping (which parses with the maps) per iteration.
void BM_MapClip(benchmark::State& state) {
    const ClipInfo& clip = TheClips().Get(static_cast<uint64_t>(state.range(0)));
    uint64_t faults = 0;
    for (auto _ : state) {
        const uint64_t faultsBefore = MinorFaults();
        CHostPtr<AMA::IMediaContainer> container;
        CHostPtr<AMA::ISampleMapping> mapping = MapClip(clip, &container);
        benchmark::DoNotOptimize(mapping.Get());
        faults += MinorFaults() - faultsBefore;
    }
    state.counters["pictures"] = static_cast<double>(clip.pictures);
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
    state.counters["time_per_picture"] =
        benchmark::Counter(static_cast<double>(clip.pictures),
                           benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// The same, each time right after another clip (the half-hour one) was mapped and
// freed in this process: the map build should not depend on what the allocator
// was left with. Compare with BM_MapClip/107892 run alone (--benchmark_filter).
void BM_MapClipAfterAnother(benchmark::State& state) {
    const ClipInfo& clip = TheClips().Get(static_cast<uint64_t>(state.range(0)));
    const ClipInfo& other = TheClips().Get(static_cast<uint64_t>(state.range(0)) / 2);
    uint64_t faults = 0;
    for (auto _ : state) {
        state.PauseTiming();
        {
            CHostPtr<AMA::IMediaContainer> container;
            CHostPtr<AMA::ISampleMapping> mapping = MapClip(other, &container);
            benchmark::DoNotOptimize(mapping.Get());
        }
        const uint64_t faultsBefore = MinorFaults();
        state.ResumeTiming();
        CHostPtr<AMA::IMediaContainer> container;
        CHostPtr<AMA::ISampleMapping> mapping = MapClip(clip, &container);
        benchmark::DoNotOptimize(mapping.Get());
        state.PauseTiming();
        faults += MinorFaults() - faultsBefore;
        mapping.Reset();
        container.Reset();
        state.ResumeTiming();
    }
    state.counters["pictures"] = static_cast<double>(clip.pictures);
    state.counters["page_faults"] = benchmark::Counter(static_cast<double>(faults), benchmark::Counter::kAvgIterations);
}

// The full walk over a freshly mapped clip per iteration (the lazy B-picture
// resolution, and without sdtp the typing from the picture headers, included); the
// mapping itself is not timed. Arguments: pictures, 1 with sdtp / 0 without, 1 for
// the realistic clip (35 Mbit/s picture sizes) / 0 for the small synthetic one.
// Besides the walk's reads, the bytes recognition and mapping read are counted:
// without sdtp they must stay those of the clip with it, less its sdtp atom.
void BM_FullWalk(benchmark::State& state) {
    const ClipInfo& clip =
        TheClips().Get(static_cast<uint64_t>(state.range(0)), state.range(1) != 0, state.range(2) != 0);
    WalkCounts counts;
    double peakRise = 0, heapHeld = 0, mapHeap = 0;
    FileAccessProbe access(clip.path);
    double opens = 0, bytesRead = 0, readCalls = 0, mapBytesRead = 0;
    for (auto _ : state) {
        state.PauseTiming();
        ReleaseFreeHeap();
        const uint64_t heapBefore = HeapInUse();
        const uint64_t residentBefore = StatusKiB("VmRSS");
        const bool peakKnown = ResetPeakResident();
        CHostPtr<AMA::IMediaContainer> container;
        access.Start();
        RecognizeClip(clip, &container);
        // Recognition holds the reader with the clip's tables and no maps; what the
        // walked mapping holds beyond that is the maps.
        const uint64_t heapRecognized = HeapInUse();
        CHostPtr<AMA::ISampleMapping> mapping = MapRecognizedClip(&container);
        access.Stop();
        mapBytesRead = static_cast<double>(access.BytesRead());
        access.Start();
        state.ResumeTiming();
        Walk(mapping.Get(), &counts);
        state.PauseTiming();
        access.Stop();
        opens = static_cast<double>(access.Opens());
        bytesRead = static_cast<double>(access.BytesRead());
        readCalls = static_cast<double>(access.ReadCalls());
        const uint64_t peak = StatusKiB("VmHWM");
        if (peakKnown && peak > residentBefore) peakRise = static_cast<double>(peak - residentBefore) * 1024.0;
        const uint64_t heapWalked = HeapInUse();
        heapHeld = static_cast<double>(heapWalked - heapBefore);
        mapHeap = static_cast<double>(heapWalked) - static_cast<double>(heapRecognized);
        mapping.Reset();
        container.Reset();
        state.ResumeTiming();
    }
    if (counts.failures != 0) state.SkipWithError("a query failed");
    benchmark::DoNotOptimize(counts.checksum);
    const double pictures = static_cast<double>(clip.pictures);
    state.counters["pictures"] = pictures;
    state.counters["audio_runs"] = static_cast<double>(counts.audioRuns / state.iterations());
    state.counters["time_per_picture"] = benchmark::Counter(
        pictures, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
    state.counters["peak_rss_rise_MiB"] = peakRise / (1 << 20);
    state.counters["peak_rss_rise_B_per_picture"] = peakRise / pictures;
    state.counters["heap_held_MiB"] = heapHeld / (1 << 20);
    state.counters["heap_held_B_per_picture"] = heapHeld / pictures;
    state.counters["map_heap_MiB"] = mapHeap / (1 << 20);
    state.counters["map_heap_B_per_picture"] = mapHeap / pictures;
    const double gops = static_cast<double>((clip.pictures + kGop - 1) / kGop);
    state.counters["file_opens"] = opens;
    state.counters["file_opens_per_GOP"] = opens / gops;
    state.counters["bytes_read_MiB"] = bytesRead / (1 << 20);
    state.counters["bytes_read_per_GOP"] = bytesRead / gops;
    state.counters["bytes_read_per_picture"] = bytesRead / pictures;
    state.counters["read_calls"] = readCalls;
    state.counters["map_bytes_read_KiB"] = mapBytesRead / 1024;
}

// Half an hour and an hour at 30000/1001.
BENCHMARK(BM_MapClip)->Arg(53946)->Arg(107892)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_MapClipAfterAnother)->Arg(107892)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_FullWalk)
    ->Args({53946, 1, 0})
    ->Args({107892, 1, 0})
    ->Args({53946, 0, 0})
    ->Args({107892, 0, 0})
    ->Args({53946, 1, 1})
    ->Args({53946, 0, 1})
    ->ArgNames({"pictures", "sdtp", "35M"})
    ->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
