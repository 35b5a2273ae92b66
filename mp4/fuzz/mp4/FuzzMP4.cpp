// Fuzzes the MP4 reader on arbitrary bytes: Parse without and with maps (which
// must agree), the XML document, the format queries, the sample-table lookups the
// maps are built on, every sample query over whatever parsed, and that the samples
// a mapped file offers lie inside it.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "KpQTFile.h"

namespace {

constexpr uint64_t kMaxSamples = 256;  // per table, so that one input stays fast

void ExerciseTables(CKpQTTrack& track) {
    try {
        if (CKpQTSampleToChunk* stsc = track.GetSampleToChunkElement(true)) {
            CKpQTSampleToChunkCursor cursor(*stsc);
            for (uint64_t s = 1; s <= kMaxSamples; ++s) {
                if (cursor.Next() != stsc->ChunkNumberContainingSampleNumber(s)) __builtin_trap();
            }
        }
    } catch (const std::exception&) {
    }
    try {
        if (CKpQTChunkOffset64* co = track.GetChunkOffsetElement(true)) {
            const uint64_t n = co->GetEntryCount();
            for (uint64_t c = 0; c <= n + 1 && c <= kMaxSamples; ++c) {
                try {
                    co->OffsetForChunkNumber(c);
                } catch (const CKpException&) {
                }
            }
        }
        if (CKpQTSampleSize* stsz = track.GetSampleSizeElement(true)) {
            const uint64_t n = stsz->GetEntryCount();
            for (uint64_t i = 0; i < n && i < kMaxSamples; ++i) stsz->GetEntrySize(i);
        }
        if (CKpQTSyncSample* stss = track.GetSyncSampleElement(true)) {
            const CKpQTSampleNumberTable t = stss->GetTable();
            for (uint32_t i = 0; i < t.GetEntryCount() && i < kMaxSamples; ++i) t.GetEntry(i);
        }
        if (auto stps = track.GetPartialSyncSampleAtom(true)) CKpQTSampleNumberTable{*stps}.GetEntryCount();
        track.GetSampleDependencyAtom(true);
        uint32_t h, v;
        if (CKpQTSampleDesc* stsd = track.GetSampleDescriptionElement(true)) stsd->GetAspect(h, v);
    } catch (const std::exception&) {
    }
}

// Every query of the reader contract on a bounded set of samples of every track
// (the first ones, some around the middle, the last ones and a few beyond), plus a
// track number no record has. A query may fail only by a CKpException.
void ExerciseSampleQueries(CKpQTFile& file) {
    constexpr uint64_t kEdge = 24;
    const uint32_t nTracks = static_cast<uint32_t>(file.GetTrackList().size());
    for (uint32_t t = 0; t <= nTracks; ++t) {
        auto guarded = [](auto&& query) {
            try {
                query();
            } catch (const CKpException&) {
            }
        };
        guarded([&] { file.GetTrackTotalChannels(t); });
        guarded([&] { file.GetNumAudioChannelsOnTrack(t); });
        guarded([&] { file.GetSampleStride(t); });
        guarded([&] { file.GetTotalSamples(t); });
        guarded([&] { file.GetSampleRate(t); });
        const uint64_t n = file.GetTotalEntriesforTrack(t);
        std::vector<uint64_t> samples;
        for (uint64_t s = 0; s < kEdge && s < n; ++s) samples.push_back(s);
        for (uint64_t s = n / 2; s < n / 2 + 4 && s < n; ++s) samples.push_back(s);
        for (uint64_t k = std::min(n, kEdge); k > 0; --k) samples.push_back(n - k);
        for (uint64_t extra : {n, n + 1, UINT64_MAX}) samples.push_back(extra);
        for (uint64_t s : samples) {
            const bool valid = file.IsValidSample(t, s);
            if (valid != (s < n)) __builtin_trap();
            guarded([&] { file.GetEntryPosition(t, s); });
            guarded([&] { file.GetEntrySize(t, s); });
            guarded([&] {
                // A run's bytes are its samples' bytes.
                const uint64_t bytes = file.GetContiguousBytes(t, s);
                const uint64_t run = file.GetContiguousSamples(t, s);
                if (bytes != run * file.GetSampleStride(t)) __builtin_trap();
            });
            uint32_t deps = 0;
            guarded([&] { file.GetSampleProperties(t, s, deps); });
            for (uint32_t d = 0; d < 3; ++d) guarded([&] { file.GetSampleDependency(t, s, d); });
            guarded([&] { file.GetTemporalOffset(t, s); });
            guarded([&] { file.UpdateBFrameType(t, s); });
        }
    }
}

// A file parsed with maps offers only what its bytes back: the first and last
// samples of every track (pictures one by one, audio by its contiguous runs) lie
// inside the file.
void CheckOfferedSamplesInside(CKpQTFile& file, uint64_t nFileSize) {
    constexpr uint64_t kEdge = 64;
    for (const auto& record : file.GetTrackList()) {
        const uint32_t t = record->nTrackID;
        const uint64_t n = file.GetTotalEntriesforTrack(t);
        for (uint64_t k = 0; k < 2 * kEdge && k < n; ++k) {
            const uint64_t s = k < kEdge ? k : n - (k - kEdge) - 1;
            uint64_t end = 0;
            if (record->wType == VIDEO_CHANNEL) {
                end = file.GetEntryPosition(t, s) + file.GetEntrySize(t, s);
            } else {
                end = file.GetEntryPosition(t, s) + file.GetContiguousBytes(t, s);
                if (file.GetContiguousSamples(t, s) == 0) __builtin_trap();
            }
            if (end > nFileSize) __builtin_trap();
        }
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CKpQTFile file(CKpByteSource::Borrowed(data, size));
        if (file.Parse(false) == 0) {
            for (const auto& record : file.GetTrackList()) {
                try {
                    if (record->wType == VIDEO_CHANNEL)
                        file.GetVideoFormatInfo(record->nTrackID);
                    else
                        file.GetAudioFormatInfo(record->nTrackID);
                } catch (const CKpException&) {
                }
            }
            file.GetEditRateNumerator();
            file.GetEditRateDenominator();
            file.GetDuration();
            file.ReadPictureFacts();
        }
        const size_t need = file.GetMP4XMLString(nullptr);
        if (need) {
            std::vector<char> buffer(need);
            if (file.GetMP4XMLString(buffer.data()) != need || buffer[need - 1] != 0) __builtin_trap();
        }
        // The tables of every track, parsed or not.
        if (CKpQTFileElement* moov = file.ChildOfType(KpFourCC("moov"), true)) {
            CKpQTElementRefs traks;
            moov->ChildrenOfType(traks, KpFourCC("trak"), true);
            for (CKpQTFileElement* e : traks)
                if (auto* track = dynamic_cast<CKpQTTrack*>(e)) ExerciseTables(*track);
        }
    }
    {
        // What parses for recognition can be mapped, and the other way round.
        CKpQTFile recognised(CKpByteSource::Borrowed(data, size));
        CKpQTFile file(CKpByteSource::Borrowed(data, size));
        const int parsed = file.Parse(true);
        if (recognised.Parse(false) != parsed) __builtin_trap();
        if (parsed == 0) {
            CheckOfferedSamplesInside(file, size);
            ExerciseSampleQueries(file);
        }
    }
    {
        // Without maps: the answers a file object parsed for recognition gives.
        CKpQTFile file(CKpByteSource::Borrowed(data, size));
        if (file.Parse(false) == 0) ExerciseSampleQueries(file);
    }
    {
        // The range builder on a file object that was never parsed.
        CKpQTFile file(CKpByteSource::Borrowed(data, size));
        for (uint64_t s : {uint64_t(0), uint64_t(5), uint64_t(1000)}) {
            uint64_t start = s, count = 3;
            try {
                file.CreateFrameMap(0, start, count, 0);
            } catch (const std::exception&) {
            }
        }
        ExerciseSampleQueries(file);
    }
    return 0;
}
