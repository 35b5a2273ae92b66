// The MP4 reader on long synthetic clips written to a temporary folder: Parse with
// maps, and a host walking every video sample (position, size, properties, each
// dependency, temporal offset) and every audio chunk (position, contiguous samples
// and bytes). Clips: half an hour and an hour at 30000/1001, MPEG-2 long GOP of 15
// with B-pictures and open GOPs, four mono 16-bit 48 kHz tracks; audio either in one
// chunk per GOP (a one-entry stsc) or one chunk per picture of 1602/1601 samples
// (an stsc of some 86 000 entries per hour and track). The media data is a sparse
// file: only the I-pictures' first bytes are written, the reader reads nothing else.
//
// Counters: pictures and audio chunks, the bytes allocated at the peak of Parse (a
// counting operator new) per picture, and the process's peak resident size. The map
// build is also timed alone, over the tables of a parse without maps.
#include <benchmark/benchmark.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "KpBenchHeap.h"
#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "Mpeg2Fixtures.h"

namespace {

using namespace mp4test;

constexpr uint32_t kGop = 15;
constexpr char kGopTypes[] = "IBBPBBPBBPBBPBB";  // stored order
constexpr uint32_t kAudioTracks = 4;

struct ClipShape {
    const char* name;
    uint32_t nPictures;
    bool bChunkPerPicture;  // else one chunk per GOP
};

const ClipShape kClipShapes[] = {
    {"halfhour_gopchunks", 53946, false},
    {"hour_gopchunks", 107892, false},
    {"halfhour_picturechunks", 53946, true},
    {"hour_picturechunks", 107892, true},
};

uint32_t PictureSize(char type) { return type == 'I' ? 6000 : type == 'P' ? 3000 : 1500; }

// Audio sample frames that go with pictures [first, first + count) at 48 kHz,
// 30000/1001: 1601.6 per picture.
uint64_t AudioSamplesBefore(uint64_t nPicture) { return nPicture * 8008 / 5; }

// Writes the clip; returns its path.
std::string WriteClip(const std::string& folder, const ClipShape& shape) {
    const uint32_t n = shape.nPictures;
    const uint64_t nAudio = AudioSamplesBefore(n);
    // chunks: pictures per chunk and the chunk's first picture
    std::vector<uint32_t> chunkFirst;
    const uint32_t perChunk = shape.bChunkPerPicture ? 1 : kGop;
    for (uint32_t p = 0; p < n; p += perChunk) chunkFirst.push_back(p);
    const size_t nChunks = chunkFirst.size();
    auto chunkPictures = [&](size_t c) { return (c + 1 < nChunks ? chunkFirst[c + 1] : n) - chunkFirst[c]; };
    auto chunkAudio = [&](size_t c) {
        return AudioSamplesBefore(chunkFirst[c] + chunkPictures(c)) - AudioSamplesBefore(chunkFirst[c]);
    };

    // mdat layout per chunk: the video chunk, then one chunk per audio track
    std::vector<uint64_t> videoOffsets(nChunks), audioOffsets(nChunks);  // relative to the payload
    std::vector<uint64_t> pictureOffsets(n);
    uint64_t at = 0;
    for (size_t c = 0; c < nChunks; ++c) {
        videoOffsets[c] = at;
        for (uint32_t p = chunkFirst[c]; p < chunkFirst[c] + chunkPictures(c); ++p) {
            pictureOffsets[p] = at;
            at += PictureSize(kGopTypes[p % kGop]);
        }
        audioOffsets[c] = at;
        at += chunkAudio(c) * 2 * kAudioTracks;
    }
    const uint64_t payloadBytes = at;

    auto moov = [&](uint64_t base) {
        std::vector<uint32_t> sizes(n), syncs;
        Bytes sdtp;
        for (uint32_t p = 0; p < n; ++p) {
            const char t = kGopTypes[p % kGop];
            sizes[p] = PictureSize(t);
            if (t == 'I') syncs.push_back(p + 1);
            sdtp.push_back(t == 'I' ? 0x26 : t == 'P' ? 0x16 : 0x1A);
        }
        // stsc: one entry per run of chunks with equal sample counts
        auto stsc = [&](auto samplesOf) {
            std::vector<std::array<uint32_t, 3>> entries;
            for (size_t c = 0; c < nChunks; ++c) {
                const uint32_t s = static_cast<uint32_t>(samplesOf(c));
                if (entries.empty() || entries.back()[1] != s) entries.push_back({uint32_t(c + 1), s, 1});
            }
            return Stsc(entries);
        };
        std::vector<uint64_t> vOff, aOff;
        for (size_t c = 0; c < nChunks; ++c) vOff.push_back(base + videoOffsets[c]);
        TrackSpec video = Video("xdv2");
        video.stts = {{n, 1001}};
        video.tables = Cat({stsc([&](size_t c) { return chunkPictures(c); }), Stsz(0, n, sizes), Co64(vOff),
                            SampleNumbers("stss", syncs), FullAtom("sdtp", 0, 0, sdtp)});
        std::vector<TrackSpec> tracks = {video};
        for (uint32_t a = 0; a < kAudioTracks; ++a) {
            aOff.clear();
            for (size_t c = 0; c < nChunks; ++c) aOff.push_back(base + audioOffsets[c] + a * chunkAudio(c) * 2);
            TrackSpec audio = Audio(2 + a, SoundEntryV0("twos", 1, 16, 48000));
            audio.stts = {{uint32_t(nAudio), 1}};
            audio.tables = Cat({stsc(chunkAudio), Stsz(2, uint32_t(nAudio)), Co64(aOff)});
            tracks.push_back(audio);
        }
        Bytes b = File(tracks, {}, 0);
        b.resize(b.size() - 8);  // without the empty mdat: a 64-bit one follows
        return b;
    };
    const uint64_t base = moov(0).size() + 16;
    const Bytes head = moov(base);

    const std::string path = folder + "/" + shape.name + ".mp4";
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(head.data()), std::streamsize(head.size()));
    Bytes mdatHeader;
    Put32(mdatHeader, 1);
    PutType(mdatHeader, "mdat");
    Put64(mdatHeader, 16 + payloadBytes);
    out.write(reinterpret_cast<const char*>(mdatHeader.data()), 16);
    // Only the I-pictures' starts are written; the rest stays a hole.
    const Bytes iStart = mpeg2fix::IPictureStart(false, false);
    for (uint32_t p = 0; p < n; p += kGop) {
        out.seekp(std::streamoff(base + pictureOffsets[p]));
        out.write(reinterpret_cast<const char*>(iStart.data()), std::streamsize(iStart.size()));
    }
    out.seekp(std::streamoff(base + payloadBytes - 1));
    out.put('\0');
    return path;
}

struct Clips {
    std::string folder;
    std::vector<std::string> paths;
    Clips() {
        folder = (std::filesystem::temp_directory_path() / ("kp_mp4_reader_bench_" + std::to_string(getpid()))).string();
        std::filesystem::create_directories(folder);
        for (const ClipShape& shape : kClipShapes) paths.push_back(WriteClip(folder, shape));
    }
    ~Clips() {
        std::error_code ec;
        std::filesystem::remove_all(folder, ec);
    }
};

const Clips& TheClips() {
    static const Clips clips;
    return clips;
}

void SetCounters(benchmark::State& state, CKpQTFile& file, int64_t nPeakBytes) {
    const double pictures = double(file.GetTotalEntriesforTrack(0));
    double chunks = 0;
    for (uint32_t t = 1; t < file.GetTrackList().size(); ++t) chunks += double(file.FindTrack(t)->vSampleInfo.size());
    state.counters["pictures"] = pictures;
    state.counters["audio_chunks"] = chunks;
    state.counters["peak_MB"] = double(nPeakBytes) / 1e6;
    state.counters["peak_B_per_picture"] = double(nPeakBytes) / pictures;
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    state.counters["maxrss_MB"] = double(usage.ru_maxrss) / 1e3;
}

void BM_Parse(benchmark::State& state) {
    const ClipShape& shape = kClipShapes[state.range(0)];
    const std::string& path = TheClips().paths[size_t(state.range(0))];
    state.SetLabel(shape.name);
    int64_t nPeak = 0;
    for (auto _ : state) {
        const kpbench::CHeapPeak heap;
        CKpQTFile file(CKpByteSource::File(std::wstring(path.begin(), path.end()).c_str()));
        if (file.Parse(true) != 0) state.SkipWithError(file.GetLastFailure().c_str());
        nPeak = heap.Bytes();
        state.PauseTiming();
        SetCounters(state, file, nPeak);
        state.ResumeTiming();
    }
}

// The map build alone: each iteration parses without maps (not timed), then times
// building them over the tables that parse read.
void BM_BuildMaps(benchmark::State& state) {
    const ClipShape& shape = kClipShapes[state.range(0)];
    const std::string& path = TheClips().paths[size_t(state.range(0))];
    state.SetLabel(shape.name);
    for (auto _ : state) {
        state.PauseTiming();
        auto file = std::make_unique<CKpQTFile>(CKpByteSource::File(std::wstring(path.begin(), path.end()).c_str()));
        if (file->Parse(false) != 0) state.SkipWithError(file->GetLastFailure().c_str());
        const kpbench::CHeapPeak heap;
        state.ResumeTiming();
        if (file->BuildMaps() != 0) state.SkipWithError(file->GetLastFailure().c_str());
        state.PauseTiming();
        SetCounters(state, *file, heap.Bytes());
        file.reset();
        state.ResumeTiming();
    }
}

void BM_ParseAndWalk(benchmark::State& state) {
    const ClipShape& shape = kClipShapes[state.range(0)];
    const std::string& path = TheClips().paths[size_t(state.range(0))];
    state.SetLabel(shape.name);
    uint64_t nQueries = 0;
    for (auto _ : state) {
        const kpbench::CHeapPeak heap;
        CKpQTFile file(CKpByteSource::File(std::wstring(path.begin(), path.end()).c_str()));
        if (file.Parse(true) != 0) state.SkipWithError(file.GetLastFailure().c_str());
        uint64_t sum = 0;
        const uint64_t n = file.GetTotalEntriesforTrack(0);
        for (uint64_t k = 0; k < n; ++k) {
            sum += file.GetEntryPosition(0, k) + file.GetEntrySize(0, k);
            uint32_t deps = 0;
            sum += file.GetSampleProperties(0, k, deps);
            for (uint32_t d = 0; d < deps && !(k < 3 && d == 1); ++d) sum += file.GetSampleDependency(0, k, d);
            sum += uint64_t(file.GetTemporalOffset(0, k));
            nQueries += 5;
        }
        for (uint32_t t = 1; t < file.GetTrackList().size(); ++t) {
            const uint64_t total = file.GetTotalEntriesforTrack(t);
            for (uint64_t s = 0; s < total;) {
                const uint64_t run = file.GetContiguousSamples(t, s);
                sum += file.GetEntryPosition(t, s) + file.GetContiguousBytes(t, s);
                nQueries += 3;
                s += run ? run : 1;
            }
        }
        benchmark::DoNotOptimize(sum);
        state.PauseTiming();
        SetCounters(state, file, heap.Bytes());
        state.ResumeTiming();
    }
    state.counters["queries"] = double(nQueries) / double(state.iterations());
}

BENCHMARK(BM_Parse)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_BuildMaps)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_ParseAndWalk)->DenseRange(0, 3)->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    TheClips();  // written before any timing
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
