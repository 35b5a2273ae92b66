#include "KpRIFFFileElements.h"

#include <algorithm>

namespace {

constexpr uint32_t kINDX = KpRIFFId("indx");
constexpr uint32_t kIDX1 = KpRIFFId("idx1");
constexpr uint32_t kIX00 = KpRIFFId("ix00");
constexpr uint32_t kIX01 = KpRIFFId("ix01");

// Bytes of the super and standard index headers, and of their entries.
constexpr uint64_t kIndexHeader = 32;
constexpr uint64_t kSuperEntry = 16;
constexpr uint64_t kStandardEntry = 8;

// A hostile super index can name one standard index many times over; a track
// never holds more entries than the file could hold chunk headers.
void CheckEntryBudget(CKpRIFFFileElement& element, uint64_t nMapped, uint64_t nMore) {
    CKpByteStream* stream = element.GetRoot()->GetInputByteStream();
    const uint64_t nFileBytes = stream ? stream->Size() : 0;
    uint64_t nTotal = 0;
    KP_CHECK_TEXT(KpAddU64(nMapped, nMore, nTotal) && nTotal <= nFileBytes / 8, "index entries <= file size / 8");
}

uint64_t MappedEntries(const TrackInfo& track) {
    return track.wType == AUDIO_CHANNEL ? track.vSampleInfo.size() : track.VideoFormat.nFrameCount;
}

void AddFrame(TrackInfo* pTrackInfo, int32_t nTrackID, uint32_t nFrameNum, uint64_t nPosition, uint32_t nSize) {
    FRAMEINFO frame;
    frame.nFrameNum = nFrameNum;
    frame.nTrackID = static_cast<uint32_t>(nTrackID);
    frame.nSize = nSize;
    frame.nPosition = nPosition;
    frame.nFrameType = FRAME_TYPE_I;  // every DV frame is intra-coded
    pTrackInfo->FrameMapList.Push_Back(static_cast<uint32_t>(nTrackID), frame);
    ++pTrackInfo->VideoFormat.nFrameCount;
}

// The audio format fields the chunk arithmetic divides by; a format with a zero
// among them maps no chunk.
void CheckAudioDivisors(const TrackInfo* pTrackInfo) {
    const AudioFormatInfo& a = pTrackInfo->AudioFormat;
    KP_CHECK_TEXT(a.nChannels != 0 && a.nBitsPerSample != 0 && a.nBytesPerPacket != 0,
                  "nChannels != 0 && nBitsPerSample != 0 && nBytesPerPacket != 0");
}

}  // namespace

// ---- the element factory ----

std::unique_ptr<CKpRIFFFileElement> KpRIFFCreateElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID,
                                                        uint32_t chunkSize, uint64_t posData, uint64_t dataSize) {
    switch (chunkID) {
    case KpRIFFId("fmt "): return std::make_unique<CKpRIFFFmtElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("idx1"): return std::make_unique<CKpIdx1Element>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("avih"): return std::make_unique<CKpAVIHElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("strh"): return std::make_unique<CKpSTRHElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("strf"): return std::make_unique<CKpSTRFElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("indx"): return std::make_unique<CKpINDXElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    case KpRIFFId("ix00"): case KpRIFFId("ix01"): case KpRIFFId("ix02"): case KpRIFFId("ix03"):
    case KpRIFFId("ix04"): case KpRIFFId("ix05"): case KpRIFFId("ix06"): case KpRIFFId("ix07"):
    case KpRIFFId("ix08"): case KpRIFFId("ix09"):
        return std::make_unique<CKpIX00Element>(parent, position, chunkID, chunkSize, posData, dataSize);
    default: return std::make_unique<CKpRIFFFileElement>(parent, position, chunkID, chunkSize, posData, dataSize);
    }
}

// ---- the data classes ----

CKpRIFFElementList* CKpRIFFDataElement::GetChildrenOnStream(CKpByteStream*, bool) {
    if (!m_bLoaded) {
        m_bLoaded = true;
        if (KeepsHeader())
            KeepBytes(static_cast<uint64_t>(m_posInStream), uint64_t(m_nChunkSize) + 8);
        else
            KeepBytes(m_posData, m_nChunkSize);
        Decode();
    }
    return &m_vChildren;
}

CKpString CKpRIFFFmtElement::GetDisplayClassName() { return L"CKpRIFFFmtElement"; }

void CKpRIFFFmtElement::Decode() {
    const CKpByteReader r(m_pData.data(), m_pData.size());
    wFormatTag = r.U16LE(0);
    nChannels = r.U16LE(2);
    nSamplesPerSec = r.U32LE(4);
    nAvgBytesPerSec = r.U32LE(8);
    nBlockAlign = r.U16LE(12);
    wBitsPerSample = wFormatTag == WAVE_FORMAT_PCM ? r.U16LE(14) : 0;
}

CKpString CKpAVIHElement::GetDisplayClassName() { return L"CKpAVIHElement"; }

// ---- stream header and format ----

CKpString CKpSTRHElement::GetDisplayClassName() { return L"CKpSTRHElement"; }

uint32_t CKpSTRHElement::FccType() {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    return r.Has(8, 4) ? r.U32LE(8) : 0;
}

void CKpSTRHElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    VideoFormatInfo& v = pTrackInfo->VideoFormat;
    const uint32_t fccHandler = r.U32LE(8 + 4);
    const uint32_t dwScale = r.U32LE(8 + 20);
    const uint32_t dwRate = r.U32LE(8 + 24);
    // The frame rate is dwRate / dwScale: both are divisors in the rate arithmetic.
    KP_CHECK_TEXT(dwScale != 0 && dwRate != 0, "dwScale != 0 && dwRate != 0");
    v.nSampleDuration = dwScale;
    v.nTimeScale = dwRate;
    switch (fccHandler) {
    case KpRIFFId("dvsd"): case KpRIFFId("DVSD"): case KpRIFFId("dv25"): case KpRIFFId("DV25"):
    case KpRIFFId("dvc "): case KpRIFFId("DVC "): case KpRIFFId("dvcp"): case KpRIFFId("DVCP"):
        v.nCodecType = Video_Codec_DV;
        break;
    case KpRIFFId("dvhd"): case KpRIFFId("DVHD"): v.nCodecType = Video_Codec_DVHD; break;
    case KpRIFFId("dvsl"): case KpRIFFId("DVSL"): v.nCodecType = 0; break;
    default: KpThrowCheck("0");
    }
}

void CKpSTRHElement::AMapToIPE(TrackInfo*) {}

CKpString CKpSTRFElement::GetDisplayClassName() { return L"CKpSTRFElement"; }

void CKpSTRFElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    pTrackInfo->VideoFormat.wWidth = static_cast<uint16_t>(r.U32LE(4));
    pTrackInfo->VideoFormat.wHeight = static_cast<uint16_t>(r.U32LE(8));
}

void CKpSTRFElement::AMapToIPE(TrackInfo* pTrackInfo) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    KP_CHECK_TEXT(r.U16LE(0) == WAVE_FORMAT_PCM, "pSTRH->wFormatTag == WAVE_FORMAT_PCM");
    AudioFormatInfo& a = pTrackInfo->AudioFormat;
    const uint16_t nChannels = r.U16LE(2);
    const uint32_t nSamplesPerSec = r.U32LE(4);
    const uint16_t nBlockAlign = r.U16LE(12);
    const uint16_t wBitsPerSample = r.U16LE(14);
    a.nCodecType = Audio_Codec_LPCM;
    a.nChannels = nChannels;
    a.nBitsPerSample = wBitsPerSample;
    a.nSampleRate = nSamplesPerSec;
    a.nSamplesPerPacket = nChannels;
    a.nBytesPerPacket = nBlockAlign;
    a.dwSampleBitPitch = uint32_t(nChannels) * wBitsPerSample;  // below 2^32
    KP_CHECK_TEXT(a.nBytesPerPacket == a.dwSampleBitPitch / 8,
                  "pTrackInfo->AudioFormat.nBytesPerPacket == ( pTrackInfo->AudioFormat.dwSampleBitPitch / 8 )");
    CheckAudioDivisors(pTrackInfo);
}

// ---- the legacy index ----

CKpString CKpIdx1Element::GetDisplayClassName() { return L"CKpIdx1Element"; }

void CKpIdx1Element::Decode() {
    // The entries that exist: a cut-off file gives fewer than size / 16.
    const CKpByteReader r(m_pData.data(), m_pData.size());
    m_nEntryCount = static_cast<uint32_t>(std::min<uint64_t>(m_nChunkSize, r.Size()) / 16);
    m_vEntries.resize(m_nEntryCount);
    for (uint32_t i = 0; i < m_nEntryCount; ++i) {
        const uint64_t at = uint64_t(i) * 16;
        m_vEntries[i] = {r.U32LE(at), r.U32LE(at + 4), r.U32LE(at + 8), r.U32LE(at + 12)};
    }
    m_pData.clear();
    m_pData.shrink_to_fit();
}

uint32_t CKpIdx1Element::GetEntryCount() {
    Load();
    return m_nEntryCount;
}

uint64_t CKpIdx1Element::MoviBase() {
    CKpRIFFFileElement* root = GetRoot();
    CKpRIFFFileElement* movi = root->ChildOfType(KpRIFFId("movi"), false);
    // Without a movie list the entries point nowhere.
    KP_CHECK_TEXT(movi != nullptr, "pMOVI != NULL");
    // The offsets count from the list type; the data follows the 8-byte header.
    return static_cast<uint64_t>(movi->GetPosition()) + 8 + 8;
}

// Entries of the track's own stream: "NNdc" for video and "NNwb" for audio, where
// NN is the stream's number (the record's nSourceTrackID).
void CKpIdx1Element::VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) {
    Load();
    CheckEntryBudget(*this, MappedEntries(*pTrackInfo), m_nEntryCount);
    const uint64_t base = MoviBase();
    uint32_t n = 0;
    for (const KpIdx1Entry& e : m_vEntries) {
        if (e.ckid == pTrackInfo->nSourceTrackID)
            AddFrame(pTrackInfo, nTrackID, n, base + e.dwChunkOffset, e.dwChunkLength);
        ++n;
    }
}

void CKpIdx1Element::AMapToIPE(TrackInfo* pTrackInfo) {
    Load();
    CheckAudioDivisors(pTrackInfo);
    CheckEntryBudget(*this, MappedEntries(*pTrackInfo), m_nEntryCount);
    const uint64_t base = MoviBase();
    const uint64_t bitsPerFrame = uint64_t(pTrackInfo->AudioFormat.nChannels) * pTrackInfo->AudioFormat.nBitsPerSample;
    uint64_t running = pTrackInfo->AudioFormat.nTotalSamples;
    for (const KpIdx1Entry& e : m_vEntries) {
        if (e.ckid != pTrackInfo->nSourceTrackID) continue;
        SAMPLEINFO info;
        info.nFirstSample = running;
        info.nPosition = base + e.dwChunkOffset;
        info.nSampleCount = uint64_t(e.dwChunkLength) * 8 / bitsPerFrame;  // 64-bit: no wrap
        info.nSize = e.dwChunkLength;
        pTrackInfo->vSampleInfo.push_back(info);
        running += info.nSampleCount;
    }
    pTrackInfo->AudioFormat.nTotalSamples = running;
}

// ---- the super index ----

CKpString CKpINDXElement::GetDisplayClassName() { return L"CKpINDXElement"; }

uint32_t CKpINDXElement::EntriesInUse() {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint32_t n = r.U32LE(12);
    KP_CHECK_TEXT(r.Has(kIndexHeader, uint64_t(n) * kSuperEntry), "nEntriesInUse * 16 + 32 <= chunk size");
    return n;
}

CKpRIFFFileElement* CKpINDXElement::MakeReferenced(uint32_t i) {
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint32_t dwChunkId = r.U32LE(16);
    const uint64_t at = kIndexHeader + uint64_t(i) * kSuperEntry;
    const uint64_t qwOffset = r.U64LE(at);
    const uint32_t dwSize = r.U32LE(at + 8);
    KP_CHECK_TEXT(qwOffset <= uint64_t(INT64_MAX), "qwOffset <= INT64_MAX");
    const int64_t position = static_cast<int64_t>(qwOffset);
    TakeFromTreeBudget();
    std::unique_ptr<CKpRIFFFileElement> e;
    if (dwChunkId == kIX00 || dwChunkId == kIX01)
        e = std::make_unique<CKpIX00Element>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    else if (dwChunkId == kINDX)
        e = std::make_unique<CKpINDXElement>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    else if (dwChunkId == kIDX1)
        e = std::make_unique<CKpIdx1Element>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    else
        e = std::make_unique<CKpIndexWrapperElement>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    CKpRIFFFileElement* p = e.get();
    AddChild(std::move(e));
    return p;
}

void CKpINDXElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) {
    const uint32_t n = EntriesInUse();
    for (uint32_t i = 0; i < n; ++i) {
        CKpRIFFFileElement* e = MakeReferenced(i);
        try {
            e->VMapToIPE(pTrackInfo, nTrackID);
        } catch (...) {
            RemoveChild(e);
            throw;
        }
        RemoveChild(e);
    }
}

void CKpINDXElement::AMapToIPE(TrackInfo* pTrackInfo) {
    const uint32_t n = EntriesInUse();
    for (uint32_t i = 0; i < n; ++i) {
        CKpRIFFFileElement* e = MakeReferenced(i);
        try {
            e->AMapToIPE(pTrackInfo);
        } catch (...) {
            RemoveChild(e);
            throw;
        }
        RemoveChild(e);
    }
}

uint32_t CKpINDXElement::GetEntryCount() {
    const uint32_t n = EntriesInUse();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += MakeReferenced(i)->GetEntryCount();
    return static_cast<uint32_t>(sum);
}

// ---- the standard index ----

CKpString CKpIX00Element::GetDisplayClassName() { return L"CKpIX00Element"; }

uint32_t CKpIX00Element::EntriesInUse() {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint32_t n = r.U32LE(12);
    KP_CHECK_TEXT(r.Has(kIndexHeader, uint64_t(n) * kStandardEntry), "nEntriesInUse * 8 + 32 <= chunk size");
    return n;
}

uint32_t CKpIX00Element::GetEntryCount() { return EntriesInUse(); }

void CKpIX00Element::VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) {
    const uint32_t n = EntriesInUse();
    CheckEntryBudget(*this, MappedEntries(*pTrackInfo), n);
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint64_t qwBaseOffset = r.U64LE(20);
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = kIndexHeader + uint64_t(i) * kStandardEntry;
        uint64_t position = 0;
        KP_CHECK_TEXT(KpAddU64(qwBaseOffset, r.U32LE(at), position), "qwBaseOffset + dwOffset <= UINT64_MAX");
        AddFrame(pTrackInfo, nTrackID, i, position, r.U32LE(at + 4) & 0x7FFFFFFF);  // key-frame bit ignored
    }
}

void CKpIX00Element::AMapToIPE(TrackInfo* pTrackInfo) {
    const uint32_t n = EntriesInUse();
    CheckAudioDivisors(pTrackInfo);
    CheckEntryBudget(*this, MappedEntries(*pTrackInfo), n);
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint64_t qwBaseOffset = r.U64LE(20);
    const uint64_t nBytesPerPacket = pTrackInfo->AudioFormat.nBytesPerPacket;
    uint64_t running = pTrackInfo->AudioFormat.nTotalSamples;
    for (uint32_t i = 0; i < n; ++i) {
        const uint64_t at = kIndexHeader + uint64_t(i) * kStandardEntry;
        SAMPLEINFO info;
        KP_CHECK_TEXT(KpAddU64(qwBaseOffset, r.U32LE(at), info.nPosition), "qwBaseOffset + dwOffset <= UINT64_MAX");
        info.nSize = r.U32LE(at + 4) & 0x7FFFFFFF;
        info.nSampleCount = info.nSize / nBytesPerPacket;
        info.nFirstSample = running;
        pTrackInfo->vSampleInfo.push_back(info);
        running += info.nSampleCount;
    }
    pTrackInfo->AudioFormat.nTotalSamples = running;
}

// ---- the index wrapper ----

CKpString CKpIndexWrapperElement::GetDisplayClassName() { return L"CKpIndexWrapperElement"; }

CKpRIFFFileElement* CKpIndexWrapperElement::FirstChild() {
    CKpRIFFElementList* children = GetChildren(true);
    KP_CHECK(children->size() > 0);
    return (*children)[0].get();
}

uint32_t CKpIndexWrapperElement::GetEntryCount() { return FirstChild()->GetEntryCount(); }

void CKpIndexWrapperElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) {
    FirstChild()->VMapToIPE(pTrackInfo, nTrackID);
}

void CKpIndexWrapperElement::AMapToIPE(TrackInfo* pTrackInfo) { FirstChild()->AMapToIPE(pTrackInfo); }
