// Fuzzes the AVI reader on arbitrary bytes: Parse, the clip XML, every query of the
// reader contract over whatever parsed, and a walk of the whole chunk tree with
// the index counts and display keys of every element.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "KpByteStream.h"
#include "KpRIFFFile.h"

namespace {

template <class F>
void Guarded(F f) {
    try {
        f();
    } catch (const CKpException&) {
    }
}

// Every query on a bounded set of samples of every track, and a track no record has.
void ExerciseQueries(CKpRIFFFile& file) {
    constexpr uint64_t kEdge = 24;
    const uint32_t nTracks = static_cast<uint32_t>(file.GetTrackList().size());
    for (uint32_t t = 0; t <= nTracks + 1; ++t) {
        Guarded([&] { file.GetTrackTotalChannels(t); });
        Guarded([&] { file.GetNumAudioChannelsOnTrack(t); });
        Guarded([&] { file.GetSampleStride(t); });
        Guarded([&] { file.GetTotalSamples(t); });
        Guarded([&] { file.GetSampleRate(t); });
        Guarded([&] { file.GetVideoFormatInfo(t); });
        Guarded([&] { file.GetAudioFormatInfo(t); });
        const uint64_t n = file.GetTotalEntriesforTrack(t);
        std::vector<uint64_t> samples;
        for (uint64_t s = 0; s < kEdge && s < n; ++s) samples.push_back(s);
        for (uint64_t s = n > kEdge ? n - kEdge : 0; s < n + 2; ++s) samples.push_back(s);
        samples.push_back(UINT64_MAX);
        for (uint64_t s : samples) {
            Guarded([&] { file.IsValidSample(t, s); });
            Guarded([&] { file.GetEntryPosition(t, s); });
            Guarded([&] { file.GetEntrySize(t, s); });
            Guarded([&] { file.GetContiguousBytes(t, s); });
            Guarded([&] { file.GetContiguousSamples(t, s); });
            Guarded([&] { file.GetTemporalOffset(t, s); });
            Guarded([&] { file.GetSampleDependency(t, s, 0); });
            uint32_t deps = 0;
            Guarded([&] { file.GetSampleProperties(t, s, deps); });
        }
    }
    file.GetEditRateNumerator();
    file.GetEditRateDenominator();
    file.GetDuration();
}

void Walk(CKpRIFFFileElement& e, int budget) {
    e.GetDisplayKey();
    e.GetDisplayClassName();
    Guarded([&] { e.GetEntryCount(); });
    Guarded([&] { e.IsVideoStream(); });
    if (budget <= 0) return;
    CKpRIFFElementList* children = nullptr;
    try {
        children = e.GetChildren(true);
    } catch (const CKpException&) {
        return;
    }
    e.GetData();
    // GetEntryCount may add children: walk a snapshot of the pointers.
    std::vector<CKpRIFFFileElement*> snapshot;
    for (const auto& c : *children) snapshot.push_back(c.get());
    for (CKpRIFFFileElement* c : snapshot) Walk(*c, budget - 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    try {
        CKpRIFFFile file(CKpByteSource::Borrowed(data, size));
        file.Parse(true);
        ExerciseQueries(file);
        file.ReadPictureFacts();
        std::vector<char> xml(file.GetAVIXMLString(nullptr) + 1);
        file.GetAVIXMLString(xml.data());
        Walk(file, 8);
    } catch (const CKpException&) {
    } catch (const std::bad_alloc&) {
        __builtin_trap();  // no allocation beyond the bytes that exist
    }
    return 0;
}
