// Fuzzes the MP4 reader on arbitrary bytes: Parse without and with maps, the XML
// document, the format queries, and the sample-table lookups the maps are built on.
#include <cstddef>
#include <cstdint>
#include <exception>
#include <memory>
#include <vector>

#include "KpQTFile.h"

namespace {

class CFuzzQTFile : public CKpQTFile {
public:
    CFuzzQTFile(const uint8_t* data, size_t size) : CKpQTFile(L"fuzz.mp4"), m_pData(data), m_size(size) {}

protected:
    std::unique_ptr<CKpByteStream> OpenInputByteStream() override {
        return std::make_unique<CKpMemoryByteStream>(m_pData, m_size);
    }

private:
    const uint8_t* m_pData;
    size_t m_size;
};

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

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    {
        CFuzzQTFile file(data, size);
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
        CFuzzQTFile file(data, size);
        file.Parse(true);
    }
    return 0;
}
