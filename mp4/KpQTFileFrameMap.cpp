// The video frame map of the MP4 file object: the whole map built at Parse from the
// track's sample tables, and the range builder that makes one group for a run of
// samples of a file object whose format info was never initialized.
#include <algorithm>

#include "FrameQueries.h"
#include "KpQTFile.h"

namespace {

constexpr uint32_t kMOOV = KpFourCC("moov");

// Closes the file object's input stream when the range build ends, however it ends.
struct InputStreamCloser {
    CKpQTFile& file;
    ~InputStreamCloser() { file.DeAllocateInputByteStream(); }
};

// A child table of a sample table with its bytes read (once: they stay with the
// element), or null.
CKpQTFileElement* TableWithBytes(CKpQTSampleTable* qtST, const char (&type)[5]) {
    CKpQTFileElement* e = qtST->ChildOfType(KpFourCC(type), false);
    if (e) e->ReadAtomData();
    return e;
}

KpSampleNumberList SampleNumbers(const CKpQTSampleNumberTable& table) {
    return {table.GetEntryCount(), [table](uint64_t k) { return table.GetEntry(static_cast<uint32_t>(k)); }};
}

}  // namespace

// ---- the whole map ----

int CKpQTFile::ReallyInitializeFrameMapForChannelWithTrack(TrackInfo* pChannel, CKpQTTrack* qtTRAK) {
    if (!pChannel) return 0;
    CKpFrameMapList& frameMap = pChannel->FrameMapList;
    frameMap.ClearAllFrameGroups();
    GetChildrenOnStream(GetInputByteStream(), true);  // nothing to do after Parse

    CKpQTTrack* qtVideoTRAK = qtTRAK;
    KP_CHECK(qtVideoTRAK != NULL);
    CKpQTSampleToChunk* qtsSTSC = qtVideoTRAK->GetSampleToChunkElement(true);
    KP_CHECK(qtsSTSC != NULL);
    CKpQTChunkOffset64* qtsSTCO = qtVideoTRAK->GetChunkOffsetElement(true);
    KP_CHECK(qtsSTCO != NULL);
    CKpQTSampleSize* qtsSTSZ = qtVideoTRAK->GetSampleSizeElement(true);
    KP_CHECK(qtsSTSZ != NULL);

    // The samples the track offers: the validation at Parse checked the tables
    // and the bound for them.
    const uint64_t nSamples = pChannel->VideoFormat.nFrameCount;

    std::optional<CKpQTSampleNumberTable> stss;
    if (CKpQTSyncSample* qtsSTSS = qtVideoTRAK->GetSyncSampleElement(true)) stss = qtsSTSS->GetTable();
    std::optional<CKpQTSampleNumberTable> stps;
    if (const std::optional<CKpByteReader> atom = qtVideoTRAK->GetPartialSyncSampleAtom(true))
        stps = CKpQTSampleNumberTable(*atom);
    // One byte per sample after the 12 bytes of header, version and flags.
    const std::optional<CKpByteReader> sdtp = qtVideoTRAK->GetSampleDependencyAtom(true);
    const uint64_t nSdtpEntries = sdtp ? sdtp->Remaining(12) : 0;
    const uint8_t* pSdtp = nSdtpEntries ? sdtp->Data() + 12 : nullptr;
    CKpFrameTypeClassifier classifier(stss ? SampleNumbers(*stss) : KpSampleNumberList(),
                                      stps ? SampleNumbers(*stps) : KpSampleNumberList(), pSdtp, nSdtpEntries,
                                      sdtp.has_value(), pChannel->VideoFormat.nCodecType == Video_Codec_MPEG2);

    // Without sdtp the picture headers tell P- from B-pictures: read lazily, at the
    // first query that needs a picture's type. A codec tag outside the MPEG-2 table
    // is asked about the first picture's start then.
    const bool bHeaderTyping = classifier.WantsHeaderTyping();
    CKpPictureFacts& facts = frameMap.PictureFacts();
    facts.SetHeaderTyping(!bHeaderTyping ? KpHeaderTyping::kOff
                          : pChannel->VideoFormat.nCodecType == Video_Codec_MPEG2 ? KpHeaderTyping::kOn
                                                                                  : KpHeaderTyping::kIfMpeg2Start);
    if (bHeaderTyping) facts.ResetFlags(nSamples);
    frameMap.CreateFrameGroup(0, 0, nSamples);
    frameMap.ReserveFrames(nSamples);
    CKpQTSampleToChunkCursor chunkCursor(*qtsSTSC);  // the lookup's answers, one step per sample
    uint64_t nPreviousChunk = 1;
    uint64_t nRunningOffset = 0;
    uint64_t nOffsetChunk = 0;  // the chunk whose file offset nChunkOffset holds
    uint64_t nChunkOffset = 0;
    for (uint64_t i = 0; i < nSamples; ++i) {
        FRAMEINFO frame;
        frame.nFrameNum = static_cast<uint32_t>(i);
        frame.nTrackID = 0xFFFFFFFFu;
        const uint64_t c = chunkCursor.Next();
        const uint64_t nInChunk = c == nPreviousChunk ? nRunningOffset : 0;
        if (c != nOffsetChunk) {
            nChunkOffset = qtsSTCO->OffsetForChunkNumber(c);
            nOffsetChunk = c;
        }
        KP_CHECK_TEXT(KpAddU64(nChunkOffset, nInChunk, frame.nPosition), "nPosition <= UINT64_MAX");
        frame.nSize = qtsSTSZ->GetEntrySize(i);
        bool bSync = false;
        frame.nFrameType = classifier.Classify(i, &bSync);
        if (bHeaderTyping) facts.SetFlags(i, static_cast<uint8_t>(FRAME_FLAG_HEADER_PENDING | (bSync ? FRAME_FLAG_SYNC : 0)));
        frameMap.Push_Back(0, frame);
        KP_CHECK_TEXT(KpAddU64(nInChunk, frame.nSize, nRunningOffset), "nPosition <= UINT64_MAX");
        nPreviousChunk = c;
    }
    return 0;
}

// ---- the range builder ----

int CKpQTFile::CreateFrameMap(uint32_t nTrackID, uint64_t& nStart, uint64_t& nCount, uint32_t nGroupTrackID) {
    // Once format info is initialized the whole map answers, or nothing does.
    if (m_bHasVideo) return 0;
    InputStreamCloser closer{*this};
    GetChildrenOnStream(GetInputByteStream(), false);
    CKpQTFileElement* moov = ChildOfType(kMOOV, false);
    if (!moov) KpThrowCheck("0");
    CKpQTElementRefs traks;
    moov->ChildrenOfType(traks, KpFourCC("trak"), false);
    const size_t qtTRAKCount = traks.size();
    KP_CHECK(qtTRAKCount > 0);

    CKpQTTrack* qtVideoTRAK = nullptr;
    uint32_t nVideo = 0;
    for (CKpQTFileElement* e : traks) {
        auto* track = dynamic_cast<CKpQTTrack*>(e);  // not a truncated tail
        if (track && track->IsVideoTrack(false) && nVideo++ == nTrackID) {
            qtVideoTRAK = track;
            break;
        }
    }
    if (!qtVideoTRAK) return 0;
    CKpQTSampleTable* qtST = qtVideoTRAK->GetSampleTable(false);

    TrackInfo* pChannel = FindTrack(nTrackID);
    if (!pChannel) {
        // A record for the map only; m_bHasVideo stays clear so that later ranges
        // can still be built. It carries the number it is looked up by, so one
        // record serves every range of the track.
        auto record = std::make_unique<TrackInfo>();
        record->nTrackID = nTrackID;
        record->wType = VIDEO_CHANNEL;
        CKpQTTimeToSam* pSTTS = qtVideoTRAK->GetTimeToSampleNumElement(false);
        KP_CHECK(pSTTS != NULL);
        record->VideoFormat.nFrameCount = pSTTS->GetTotalSampleCount();
        pChannel = record.get();
        m_trackList.push_back(std::move(record));
    }
    return InitializeFrameMap(pChannel, qtST, nStart, nCount, nGroupTrackID);
}

int CKpQTFile::InitializeFrameMap(TrackInfo* pChannel, CKpQTSampleTable* qtST, uint64_t& nStart, uint64_t& nCount,
                                  uint32_t nGroupTrackID) {
    InputStreamCloser closer{*this};
    if (!pChannel) return 0;
    KP_CHECK(qtST != NULL);
    auto* pSTSC = dynamic_cast<CKpQTSampleToChunk*>(TableWithBytes(qtST, "stsc"));
    KP_CHECK(pSTSC != NULL);
    auto* pSTSZ2 = dynamic_cast<CKpQTSampleSize*>(TableWithBytes(qtST, "stsz"));
    KP_CHECK(pSTSZ2 != NULL);
    auto* pSTTS = dynamic_cast<CKpQTTimeToSam*>(TableWithBytes(qtST, "stts"));
    KP_CHECK(pSTTS != NULL);
    CKpQTFileElement* pSTSD = TableWithBytes(qtST, "stsd");
    KP_CHECK(pSTSD != NULL);
    auto* pSTCO = dynamic_cast<CKpQTChunkOffset64*>(TableWithBytes(qtST, "co64"));
    if (!pSTCO) pSTCO = dynamic_cast<CKpQTChunkOffset*>(TableWithBytes(qtST, "stco"));
    KP_CHECK(pSTCO != NULL);
    CKpQTFileElement* pSDTP = TableWithBytes(qtST, "sdtp");
    KP_CHECK(pSDTP != NULL);

    // Every chunk is taken to hold the first entry's samples.
    KP_CHECK_TEXT(pSTSC->GetEntryCount() > 0, "stsc entryCount > 0");
    const uint64_t P = pSTSC->GetEntry(0).samplesPerChunk;
    KP_CHECK(P > 0);
    const uint64_t nBase = nStart / P * P;  // the first sample of the start's chunk
    uint64_t nEnd = 0;                      // one past the last sample built
    KP_CHECK_TEXT(KpAddU64(nStart, nCount, nEnd), "start + count <= UINT64_MAX");
    if (nEnd < nBase) nEnd = nBase;  // an empty range keeps the base

    // The sizes and the one-byte types of every sample of the range must exist
    // before the group is made (sdtp counts the bytes its atom really has).
    const CKpByteReader sdtp = pSDTP->GetDataReader();
    const uint64_t nSdtpEntries = sdtp.Remaining(12);
    if (nEnd > nBase) {
        const uint64_t i = nEnd - 1;
        const uint64_t numEntries = pSTSZ2->GetEntryCount();
        KP_CHECK(i < numEntries);
        KP_CHECK(i < nSdtpEntries);
    }

    CKpFrameMapList& frameMap = pChannel->FrameMapList;
    frameMap.CreateFrameGroup(nGroupTrackID, nBase, nEnd - nBase);
    frameMap.ReserveFrames(nEnd - nBase);
    const uint64_t nChunks = pSTCO->GetEntryCount();
    bool bAfterSyncI = false;
    uint64_t nPreviousChunk = 0;  // none yet
    uint64_t nChunkOffset = 0;
    uint64_t nRunningOffset = 0;
    for (uint64_t i = nBase; i < nEnd; ++i) {
        FRAMEINFO frame;
        frame.nFrameNum = static_cast<uint32_t>(i);
        frame.nTrackID = nGroupTrackID;
        const uint64_t c = i / P + 1;
        if (c != nPreviousChunk) {
            // A chunk the table does not list lies at 0.
            nChunkOffset = c <= nChunks ? pSTCO->OffsetForChunkNumber(c) : 0;
            nRunningOffset = 0;
            nPreviousChunk = c;
        }
        KP_CHECK_TEXT(KpAddU64(nChunkOffset, nRunningOffset, frame.nPosition), "nPosition <= UINT64_MAX");
        frame.nSize = pSTSZ2->GetEntrySize(i);
        nRunningOffset += frame.nSize;  // at most P sizes below 2^32 each: below 2^64
        frame.nFrameType = KpRangeFrameType(sdtp.U8(12 + i), bAfterSyncI);
        frameMap.Push_Back(nGroupTrackID, frame);
    }
    nStart = nBase;
    nCount = nEnd - nBase;
    return 0;
}
