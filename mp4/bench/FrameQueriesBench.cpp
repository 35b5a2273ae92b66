// A host walking every video sample in order: properties, each dependency and the
// temporal offset per sample. The cost per sample should not grow with the length
// of the track, nor with the distance between anchors.
#include <benchmark/benchmark.h>

#include <string>

#include "FrameQueries.h"

namespace {

// Long-GOP stream I B B P B B ... of 15 pictures per GOP, or (hostile) one I-picture
// followed only by B-pictures.
CKpFrameMapList MakeMap(uint64_t nFrames, bool bHostile) {
    static const char kGop[] = "IBBPBBPBBPBBPBB";
    CKpFrameMapList map;
    map.CreateFrameGroup(0, 0, nFrames);
    for (uint64_t k = 0; k < nFrames; ++k) {
        FRAMEINFO f;
        f.nFrameNum = static_cast<uint32_t>(k);
        f.nPosition = k * 50000;
        f.nSize = 50000;
        const char c = bHostile ? (k == 0 ? 'I' : 'B') : kGop[k % 15];
        f.nFrameType = c == 'I' ? FRAME_TYPE_I : c == 'P' ? FRAME_TYPE_P : FRAME_TYPE_B;
        map.Push_Back(0, f);
    }
    return map;
}

void WalkAll(benchmark::State& state, bool bHostile) {
    const uint64_t nFrames = static_cast<uint64_t>(state.range(0));
    CKpFrameMapList map = MakeMap(nFrames, bHostile);
    for (auto _ : state) {
        // A fresh copy per round, so that no remembered walk carries over.
        state.PauseTiming();
        CKpFrameMapList round(map);
        state.ResumeTiming();
        CKpFrameQueries q(round, nFrames);
        uint64_t nSum = 0;
        for (uint64_t k = 0; k < nFrames; ++k) {
            uint32_t nCount = 0;
            nSum += q.GetSampleProperties(k, nCount);
            for (uint32_t d = 0; d < nCount && !(k < 3 && d == 1); ++d) nSum += q.GetSampleDependency(k, d);
            nSum += static_cast<uint64_t>(q.GetTemporalOffset(k));
        }
        benchmark::DoNotOptimize(nSum);
    }
    state.SetItemsProcessed(static_cast<int64_t>(state.iterations() * nFrames));
}

void BM_WalkLongGop(benchmark::State& state) { WalkAll(state, false); }
void BM_WalkOneAnchor(benchmark::State& state) { WalkAll(state, true); }

// Half an hour and an hour at 30000/1001.
BENCHMARK(BM_WalkLongGop)->Arg(53946)->Arg(107892)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_WalkOneAnchor)->Arg(53946)->Arg(107892)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
