// The audio sample map and the per-sample answers of the MP4 file object. Video
// samples answer from the frame map (built in KpQTFileFrameMap.cpp), audio samples
// from one SAMPLEINFO per chunk, answered from the track's stsc and stco tables;
// the query bodies over them are the reader interface's (KpClipReader.cpp).
#include <algorithm>
#include <optional>

#include "FrameQueries.h"
#include "KpQTFile.h"

namespace {

// The audio chunks of an MP4 track answered from its sample-to-chunk and
// chunk-offset tables, cut to the samples the track offers: the tables are held
// by the file's atom tree anyway, and a record per chunk would cost more than
// they do. The cursor's place is kept every kMarkStride chunks, so that a lookup
// takes at most that many steps, and after the last answer, so that a walk in
// order takes one step per chunk. The tables belong to the file object's tree,
// which outlives its track records.
class CKpQTAudioChunks final : public CKpChunkSource {
public:
    CKpQTAudioChunks(const CKpQTSampleToChunk& stsc, const CKpQTChunkOffset64& stco, uint64_t nTotal,
                     uint64_t nBytesPerFrame)
        : m_stco(stco), m_nTotal(nTotal), m_nBytesPerFrame(nBytesPerFrame) {
        if (nTotal == 0) return;
        Place at(stsc);
        for (;;) {
            if (at.nChunk % kMarkStride == 0) m_vMarks.push_back(at);
            ++m_nChunks;
            if (!Step(at)) break;
        }
    }

    uint64_t Count() const override { return m_nChunks; }

    SAMPLEINFO Chunk(uint64_t k) const override {
        KP_CHECK_TEXT(k < m_nChunks, "k < chunk count");
        Place at = m_vMarks[static_cast<size_t>(k / kMarkStride)];
        if (m_last && m_last->nChunk <= k && m_last->nChunk > at.nChunk) at = *m_last;
        while (at.nChunk < k) Step(at);
        return Remember(at);
    }

    std::optional<SAMPLEINFO> Find(uint64_t nSample) const override {
        if (nSample >= m_nTotal) return std::nullopt;
        auto mark = std::upper_bound(m_vMarks.begin(), m_vMarks.end(), nSample,
                                     [](uint64_t s, const Place& p) { return s < p.nFirstSample; });
        Place at = *(mark - 1);  // the first mark starts at sample 0
        if (m_last && m_last->nFirstSample <= nSample && m_last->nChunk > at.nChunk) at = *m_last;
        while (nSample - at.nFirstSample >= SamplesIn(at)) Step(at);
        return Remember(at);
    }

private:
    static constexpr uint64_t kMarkStride = 128;

    // A chunk: the cursor on it, its 0-based number and its first sample frame.
    struct Place {
        explicit Place(const CKpQTSampleToChunk& stsc) : cursor(stsc) { cursor.NextChunk(); }
        CKpQTSampleToChunkCursor cursor;
        uint64_t nChunk = 0;
        uint64_t nFirstSample = 0;
    };

    uint64_t SamplesIn(const Place& at) const {
        return std::min<uint64_t>(at.cursor.SamplesPerChunk(), m_nTotal - at.nFirstSample);
    }
    // On to the next chunk; false when this one holds the last sample offered.
    bool Step(Place& at) const {
        const uint64_t nNext = at.nFirstSample + SamplesIn(at);  // at most m_nTotal
        if (nNext >= m_nTotal) return false;
        at.cursor.NextChunk();
        ++at.nChunk;
        at.nFirstSample = nNext;
        return true;
    }
    SAMPLEINFO Remember(const Place& at) const {
        m_last = at;
        SAMPLEINFO info;
        info.nFirstSample = at.nFirstSample;
        info.nPosition = m_stco.OffsetForChunkNumber(at.nChunk + 1);
        info.nSampleCount = SamplesIn(at);
        info.nSize = info.nSampleCount * m_nBytesPerFrame;  // inside the file
        return info;
    }

    const CKpQTChunkOffset64& m_stco;
    uint64_t m_nTotal;
    uint64_t m_nBytesPerFrame;
    uint64_t m_nChunks = 0;
    std::vector<Place> m_vMarks;
    mutable std::optional<Place> m_last;
};

}  // namespace

// ---- the audio map ----

int CKpQTFile::ReallyInitializeSampleMapForChannelWithTrack(TrackInfo* pChannel, CKpQTTrack* qtTRAK) {
    KP_CHECK_TEXT(pChannel != nullptr, "pChannel");
    KP_CHECK_TEXT(qtTRAK != nullptr, "qtTRAK");
    pChannel->vSampleInfo.clear();
    GetChildrenOnStream(GetInputByteStream(), true);  // nothing to do after Parse

    CKpQTSampleToChunk* qtsSTSC = qtTRAK->GetSampleToChunkElement(true);
    KP_CHECK(qtsSTSC != NULL);
    CKpQTChunkOffset64* qtsSTCO = qtTRAK->GetChunkOffsetElement(true);
    KP_CHECK(qtsSTCO != NULL);

    // Sizes come from the format, not from stsz: every sample frame of PCM has the
    // same size. The chunks run up to the samples the track offers (the validation
    // at Parse counted them, and walked the same tables), the last one cut to them.
    pChannel->vSampleInfo.SetSource(std::make_unique<CKpQTAudioChunks>(
        *qtsSTSC, *qtsSTCO, pChannel->AudioFormat.nTotalSamples, KpBytesPerSampleFrame(pChannel->AudioFormat)));
    return 0;
}

// ---- the frame record behind the shared queries ----

FRAMEINFO CKpQTFile::VideoFrame(TrackInfo& track, uint64_t nSample) { return FrameQueriesFor(track).GetFrame(nSample); }

// ---- dependencies, properties, temporal offsets ----

CKpFrameQueries CKpQTFile::FrameQueriesFor(TrackInfo& track) {
    const uint32_t nTrackID = track.nTrackID;
    return CKpFrameQueries(
        track.FrameMapList, track.VideoFormat.nFrameCount,
        [this, nTrackID](uint64_t nSample) {
            uint64_t nStart = nSample, nCount = 1;
            CreateFrameMap(nTrackID, nStart, nCount, 0);
        },
        [this](uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount) {
            return ReadPictureBytes(nPosition, pBuffer, nCount);
        },
        [this](bool bBegin) { PictureReadBatch(bBegin); },
        [this](const char* pMessage) {
            if (m_fnMessage) m_fnMessage(pMessage);
        });
}

void CKpQTFile::PictureReadBatch(bool bBegin) {
    if (bBegin) {
        m_bBatchOpenedStream = !IsInputByteStreamOpen();
    } else if (m_bBatchOpenedStream) {
        m_bBatchOpenedStream = false;
        DeAllocateInputByteStream();  // closed between queries, as after Parse
    }
}

uint64_t CKpQTFile::ReadPictureBytes(uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount) {
    CKpByteStream* stream = nullptr;
#ifdef _WIN32
    // The picture reads keep a handle of their own, apart from the atom stream. A
    // reader over bytes in memory has no file for it and reads its stream.
    if (GetSource().IsFile() && !GetSource().GetPath().IsEmpty()) {
        // Opened again after an open that failed.
        if (!m_pPictureStream || !m_pPictureStream->IsOpen())
            m_pPictureStream = std::make_unique<CKpWin32HandleByteStream>(GetSource().GetPath(), GetParsedFileSize());
        stream = m_pPictureStream.get();
    }
#endif
    if (!stream) stream = GetInputByteStream();
    if (!stream) return 0;
    stream->ClearError();
    const uint64_t nAvailable = (std::min)(nCount, stream->BytesFrom(nPosition));
    if (nAvailable == 0) return 0;
    return stream->ReadAt(nPosition, pBuffer, static_cast<size_t>(nAvailable));
}

uint64_t CKpQTFile::GetSampleDependency(uint32_t nTrackID, uint64_t nSample, uint32_t nDependencyNum) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    // Audio samples depend on nothing (their property answer gives 0 dependencies).
    KP_CHECK_TEXT(track.wType == VIDEO_CHANNEL, "track->wType == VIDEO_CHANNEL");
    return FrameQueriesFor(track).GetSampleDependency(nSample, nDependencyNum);
}

uint64_t CKpQTFile::GetSampleProperties(uint32_t nTrackID, uint64_t nSample, uint32_t& nNumDependencies) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    if (track.wType != VIDEO_CHANNEL) {
        nNumDependencies = 0;
        return kKpPropertiesAudio;
    }
    return FrameQueriesFor(track).GetSampleProperties(nSample, nNumDependencies);
}

int64_t CKpQTFile::GetTemporalOffset(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    // Audio is shown in stored order.
    if (track.wType != VIDEO_CHANNEL) return 0;
    return FrameQueriesFor(track).GetTemporalOffset(nSample);
}

bool CKpQTFile::UpdateBFrameType(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo* track = FindTrack(nTrackID);
    if (!track || track->wType != VIDEO_CHANNEL) return false;  // only pictures have types
    return FrameQueriesFor(*track).UpdateBFrameType(nSample);
}
