// The AVI reader's parse of two hostile index layouts, held in memory:
//  - shared_ix01: a 32 MB file whose one standard index of 4M entries ("ix01") is
//    named by the super indexes of 4 audio streams;
//  - idx1_20000_streams: an 18 MB file of 20,000 streams whose legacy index has
//    1M entries (all of the video stream's chunk).
// Counters: the bytes allocated at the peak of Parse (a counting operator new),
// over what was allocated before it, and the tracks and samples it offered.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <memory>
#include <vector>

#include "KpBenchHeap.h"
#include "RiffBuilder.h"

namespace {

using namespace avitest;

void AudioStream(RiffWriter& w, const char* indxKind, size_t* indx) {
    const size_t l = w.Begin("strl");
    w.Chunk("strh", Strh("auds", "\0\0\0\0", 1, 48000));
    w.Chunk("strf", StrfAudio(1, 2, 48000, 4, 16));
    if (indx) *indx = w.Chunk("indx", IndxData(indxKind, 1));
    w.End(l);
}

Bytes SharedIx01() {
    constexpr uint32_t kEntries = 4u << 20;
    RiffWriter w;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    std::vector<size_t> indx(4);
    for (size_t& at : indx) AudioStream(w, "ix01", &at);
    w.End(hdrl);
    const size_t movi = w.Begin("movi");
    const size_t data = w.Chunk("01wb", Bytes(4, 0)) + 8;
    const size_t ix = w.Chunk("ix01", IxData("01wb", data, std::vector<std::pair<uint32_t, uint32_t>>(kEntries, {0, 4})));
    w.End(movi);
    for (size_t at : indx) PatchIndxEntry(w, at, 0, ix, uint32_t(w.Pos() - ix));
    w.End(riff);
    return std::move(w.b);
}

Bytes Idx1ManyStreams() {
    constexpr uint32_t kStreams = 20000, kEntries = 1u << 20;
    RiffWriter w;
    const size_t riff = w.Begin("AVI ", "RIFF");
    const size_t hdrl = w.Begin("hdrl");
    const size_t l = w.Begin("strl");
    w.Chunk("strh", Strh("vids", "dvsd", 1, 25));
    w.Chunk("strf", StrfVideo(720, 576));
    w.End(l);
    for (uint32_t s = 1; s < kStreams; ++s) AudioStream(w, "", nullptr);
    w.End(hdrl);
    const size_t movi = w.Begin("movi");
    const size_t frame = w.Chunk("00dc", Bytes(120, 0));
    w.End(movi);
    w.Chunk("idx1", Idx1(std::vector<Idx1Entry>(kEntries, Idx1Entry{"00dc", uint32_t(frame - movi - 8), 120})));
    w.End(riff);
    return std::move(w.b);
}

void BM_Parse(benchmark::State& state, Bytes (*build)()) {
    const Bytes bytes = build();
    int result = 0;
    double tracks = 0, samples = 0, peak = 0;
    for (auto _ : state) {
        const kpbench::CHeapPeak heap;
        {
            // Borrowed: the bytes are not copied for each parse.
            CKpRIFFFile file(CKpByteSource::Borrowed(bytes.data(), bytes.size()));
            result = file.Parse(true);
            tracks = double(file.GetTrackList().size());
            samples = 0;
            for (const auto& t : file.GetTrackList()) samples += double(file.GetTotalEntriesforTrack(t->nTrackID));
        }
        peak = double(heap.Bytes());
    }
    state.counters["file_MB"] = double(bytes.size()) / (1 << 20);
    state.counters["peak_MB"] = peak / (1 << 20);
    state.counters["parse_result"] = result;
    state.counters["tracks"] = tracks;
    state.counters["samples"] = samples;
}

BENCHMARK_CAPTURE(BM_Parse, shared_ix01, &SharedIx01)->Iterations(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_Parse, idx1_20000_streams, &Idx1ManyStreams)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
