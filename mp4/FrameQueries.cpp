#include "FrameQueries.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <string>
#include <utility>
#include <vector>

#include "KpException.h"
#include "MPEG2Headers.h"

// ---------------------------------------------------------------------------
// The whole-map classifier

CKpFrameTypeClassifier::Cursor::Cursor(const KpSampleNumberList& l) : list(l) {
    if (list.nEntries > 0) nNext = list.fnEntry(0);
}

void CKpFrameTypeClassifier::Cursor::Advance(uint64_t s) {
    // One entry per sample at most: sample numbers rise by one per step.
    if (nNext < s && nLoad < list.nEntries) nNext = list.fnEntry(nLoad++);
}

CKpFrameTypeClassifier::CKpFrameTypeClassifier(const KpSampleNumberList& stss, const KpSampleNumberList& stps,
                                               const uint8_t* pSdtp, uint64_t nSdtpEntries, bool bHasSdtpAtom,
                                               bool bMpeg2)
    : m_stss(stss), m_stps(stps), m_pSdtp(pSdtp), m_nSdtpEntries(pSdtp ? nSdtpEntries : 0),
      m_bHasSdtpAtom(bHasSdtpAtom), m_bMpeg2(bMpeg2) {}

uint8_t CKpFrameTypeClassifier::Classify(uint64_t i, bool* pbSync) {
    const uint64_t s = i + 1;  // the tables number samples from 1
    m_stss.Advance(s);
    m_stps.Advance(s);
    if (pbSync) *pbSync = m_stss.list.nEntries > 0 && s == m_stss.nNext;
    if (m_stss.list.nEntries == 0 && m_stps.list.nEntries == 0) {
        m_bAfterSyncI = false;  // no sync tables: an all-intra track
        return FRAME_TYPE_I;
    }
    if (s == m_stss.nNext) {
        m_bAfterSyncI = true;
        return FRAME_TYPE_I;
    }
    if (s == m_stps.nNext) {
        m_bAfterSyncI = false;
        return FRAME_TYPE_I;
    }
    if (i < m_nSdtpEntries && (m_pSdtp[i] & 0x08) != 0) {
        return m_bAfterSyncI ? FRAME_TYPE_B_UNRESOLVED : FRAME_TYPE_B;
    }
    if (!m_bHasSdtpAtom && m_bMpeg2) {
        m_bAfterSyncI = true;
        return FRAME_TYPE_B_UNRESOLVED;
    }
    m_bAfterSyncI = false;
    return FRAME_TYPE_P;
}

bool CKpFrameTypeClassifier::WantsHeaderTyping() const {
    return !m_bHasSdtpAtom && (m_stss.list.nEntries > 0 || m_stps.list.nEntries > 0);
}

uint8_t KpRangeFrameType(uint8_t nSdtpByte, bool& bAfterSyncI) {
    const uint8_t nDependsOn = (nSdtpByte >> 4) & 3;    // 2: independent (intra)
    const uint8_t nIsDependedOn = (nSdtpByte >> 2) & 3; // 2: no other sample depends on it
    if (nDependsOn == 2) {
        bAfterSyncI = true;
        return FRAME_TYPE_I;
    }
    if (nIsDependedOn == 2) return bAfterSyncI ? FRAME_TYPE_B_UNRESOLVED : FRAME_TYPE_B;
    bAfterSyncI = false;
    return FRAME_TYPE_P;
}

// ---------------------------------------------------------------------------
// Queries

CKpFrameQueries::CKpFrameQueries(CKpFrameMapList& frameMap, uint64_t nFrameCount, CreateFrameMapFn fnCreateFrameMap,
                                 ReadBytesFn fnReadBytes, ReadBatchFn fnReadBatch, MessageFn fnMessage)
    : m_frameMap(frameMap), m_nFrameCount(nFrameCount), m_fnCreateFrameMap(std::move(fnCreateFrameMap)),
      m_fnReadBytes(std::move(fnReadBytes)), m_fnReadBatch(std::move(fnReadBatch)), m_fnMessage(std::move(fnMessage)) {}

std::optional<FRAMEINFO> CKpFrameQueries::FindFrame(uint64_t nSample) {
    std::optional<FRAMEINFO> frame = m_frameMap.GetFrame(nSample);
    if (!frame && m_fnCreateFrameMap) {
        m_fnCreateFrameMap(nSample);
        frame = m_frameMap.GetFrame(nSample);
    }
    return frame;
}

FRAMEINFO CKpFrameQueries::GetFrame(uint64_t nSample) {
    const std::optional<FRAMEINFO> frame = FindFrame(nSample);
    KP_CHECK_TEXT(frame.has_value(), "pFrame != NULL");
    return *frame;
}

FRAMEINFO CKpFrameQueries::Typed(uint64_t nSample, FRAMEINFO frame) {
    if (m_frameMap.PictureFacts().Flags(nSample) & FRAME_FLAG_HEADER_PENDING) {
        TypeFromHeader(nSample);
        frame.nFrameType = m_frameMap.GetFrameType(nSample).value_or(frame.nFrameType);
    }
    return frame;
}

FRAMEINFO CKpFrameQueries::TypedFrame(uint64_t nSample) { return Typed(nSample, GetFrame(nSample)); }

FRAMEINFO CKpFrameQueries::Neighbour(uint64_t nSample) {
    const std::optional<FRAMEINFO> frame2 = FindFrame(nSample);
    KP_CHECK_TEXT(frame2.has_value(), "pFrame2 != NULL");
    return Typed(nSample, *frame2);
}

// Nearest frame below nSample that is an anchor (kWalkAnchor) or an I-picture
// (kWalkIntra), or kNone. Walks back frame by frame, but stops where a remembered
// earlier walk of the same kind began and takes its answer: walking the samples in
// order then costs O(1) per query however long the run between anchors is. Each
// kind has two memo slots, one following the queried sample and one that keeps the
// walk from an anchor to the anchor before it (asked for every B-picture after an I).
uint64_t CKpFrameQueries::FindEarlier(uint64_t nSample, WalkKind kind) {
    const uint64_t nGeneration = m_frameMap.GetGeneration();
    CKpPictureFacts& facts = m_frameMap.PictureFacts();
    KpFrameWalkMemo* slots[2] = {&facts.WalkMemo(2 * kind), &facts.WalkMemo(2 * kind + 1)};
    KpFrameWalkMemo* pShortcut = nullptr;
    for (KpFrameWalkMemo* pMemo : slots) {
        if (pMemo->nGeneration != nGeneration || pMemo->nFrom > nSample) continue;
        if (pMemo->nFrom == nSample) return pMemo->nFound;
        if (pShortcut == nullptr || pMemo->nFrom > pShortcut->nFrom) pShortcut = pMemo;
    }
    const uint64_t nStop = pShortcut ? pShortcut->nFrom : 0;
    uint64_t nFound = pShortcut ? pShortcut->nFound : KpFrameWalkMemo::kNone;
    for (uint64_t i = nSample; i > nStop;) {
        --i;
        const uint8_t nType = Neighbour(i).nFrameType;
        if (kind == kWalkAnchor ? KpIsAnchorFrameType(nType) : nType == FRAME_TYPE_I) {
            nFound = i;
            break;
        }
    }
    // A frame built during the walk changes the generation; the answer still holds,
    // but it is not kept against a map that changed under it.
    if (m_frameMap.GetGeneration() == nGeneration) {
        KpFrameWalkMemo* pStore = pShortcut;
        if (pStore == nullptr) {
            // Replace an empty or stale slot, else the one further on.
            pStore = slots[0];
            if (slots[0]->nGeneration == nGeneration &&
                (slots[1]->nGeneration != nGeneration || slots[1]->nFrom > slots[0]->nFrom))
                pStore = slots[1];
        }
        pStore->nGeneration = nGeneration;
        pStore->nFrom = nSample;
        pStore->nFound = nFound;
    }
    return nFound;
}

namespace {

// Reads the whole I-picture, or as much of it as the file holds: the buffer grows
// with what the reads really return, so a size field far beyond the file cannot
// size an allocation.
std::vector<uint8_t> ReadWholePicture(const CKpFrameQueries::ReadBytesFn& fnRead, uint64_t nPosition, uint64_t nSize) {
    constexpr uint64_t kFirstChunk = 1u << 20;
    std::vector<uint8_t> buffer;
    uint64_t nHave = 0;
    uint64_t nChunk = std::min(nSize, kFirstChunk);
    while (nHave < nSize) {
        nChunk = std::min(nChunk, nSize - nHave);
        if (nPosition > std::numeric_limits<uint64_t>::max() - nHave) break;
        buffer.resize(static_cast<size_t>(nHave + nChunk));
        const uint64_t nRead = std::min(fnRead(nPosition + nHave, buffer.data() + nHave, nChunk), nChunk);
        nHave += nRead;
        if (nRead < nChunk) break;
        nChunk = nHave;  // double the buffer with each full read
    }
    buffer.resize(static_cast<size_t>(nHave));
    return buffer;
}

// New type of the B-pictures after an I-picture from the bytes at its start: -1 when
// no GOP header is found there.
int ScanGop(const uint8_t* pData, uint64_t nBytes) {
    const defines::Group_of_pictures_header* pGop = nullptr;
    if (FindVideoHeaders(pData, nBytes, nullptr, nullptr, nullptr, &pGop, nullptr, nullptr) != kKpHeadersFound ||
        pGop == nullptr)
        return -1;
    // closed_gop set and broken_link clear: the B-pictures refer to the I-picture only.
    return (KpHeaderBytes(pGop)[7] & 0x60) == 0x40 ? FRAME_TYPE_B_CLOSED_GOP : FRAME_TYPE_B;
}

}  // namespace

// ---------------------------------------------------------------------------
// Typing from the picture headers

namespace {

// A slice start code (0x01 to 0xAF) among the bytes: the picture's headers lie
// before it, so reading further cannot find them.
bool ReachesSlice(const uint8_t* pData, uint64_t nBytes) {
    uint64_t nAt = 0;
    while (const uint8_t* pCode = NextStartCode(pData + nAt, nBytes - nAt)) {
        if (pCode[3] >= 0x01 && pCode[3] <= 0xAF) return true;
        nAt = static_cast<uint64_t>(pCode - pData) + 3;
    }
    return false;
}

// What the headers at the start of a picture say about its type.
enum class GopKind : uint8_t { kNone, kClosed, kOpen };
struct PictureStart {
    uint8_t nCodingType = 0;       // picture_coding_type; 0 when no picture header was found
    GopKind gop = GopKind::kNone;  // the GOP header before the picture header
};

bool ScanPictureStart(const uint8_t* pData, uint64_t nBytes, PictureStart& out) {
    const defines::Group_of_pictures_header* pGop = nullptr;
    const defines::Picture_header_I* pPicture = nullptr;
    if (FindVideoHeaders(pData, nBytes, nullptr, nullptr, nullptr, &pGop, &pPicture, nullptr) != kKpHeadersFound ||
        pPicture == nullptr)
        return false;
    out.nCodingType = (KpHeaderBytes(pPicture)[5] >> 3) & 7;  // a stored picture header has its 8 bytes
    if (pGop) out.gop = KpGopClosedGop(pGop) && !KpGopBrokenLink(pGop) ? GopKind::kClosed : GopKind::kOpen;
    return true;
}

// How much of a picture the first read takes.
uint64_t FirstReadSize(const FRAMEINFO& frame) { return std::min<uint64_t>(frame.nSize, kKpPictureFirstRead); }

// The start of a picture, enough for its headers, from the bytes of its first read
// (nFirst of nWant = FirstReadSize; fewer at the end of the file), and a longer
// read only when those ended inside the headers. The longer read stops at
// kKpPictureHeaderMaxRead rather than at the picture's end: every picture may
// take it, and a size field may claim the whole file. Nothing found: coding type 0.
PictureStart PictureStartFrom(const CKpFrameQueries::ReadBytesFn& fnRead, const FRAMEINFO& frame,
                              const uint8_t* pFirst, uint64_t nFirst) {
    PictureStart picture;
    const uint64_t nWant = FirstReadSize(frame);
    if (ScanPictureStart(pFirst, nFirst, picture)) return picture;
    if (nFirst < nWant || frame.nSize <= nWant || ReachesSlice(pFirst, nFirst)) return PictureStart();
    std::vector<uint8_t> more(static_cast<size_t>(std::min<uint64_t>(frame.nSize, kKpPictureHeaderMaxRead)));
    const uint64_t nMore = std::min<uint64_t>(fnRead(frame.nPosition, more.data(), more.size()), more.size());
    if (ScanPictureStart(more.data(), nMore, picture)) return picture;
    return PictureStart();
}

// The bytes of the last joined first read of a batch (kKpHeaderReadSpan at most,
// the buffer made on the first such read).
class JoinedRead {
public:
    explicit JoinedRead(const CKpFrameQueries::ReadBytesFn& fn) : m_fn(fn) {}

    // [nPosition, nPosition + nWant) when the last read holds all of it, else null.
    const uint8_t* Find(uint64_t nPosition, uint64_t nWant) const {
        if (nPosition < m_nStart) return nullptr;
        const uint64_t nAt = nPosition - m_nStart;
        if (nAt > m_nHave || m_nHave - nAt < nWant) return nullptr;
        return m_buffer.data() + nAt;
    }

    void Read(uint64_t nStart, uint64_t nBytes) {  // nBytes <= kKpHeaderReadSpan
        if (m_buffer.empty()) m_buffer.resize(kKpHeaderReadSpan);
        m_nStart = nStart;
        m_nHave = std::min(m_fn(nStart, m_buffer.data(), nBytes), nBytes);
        // Short: the file ends (or fails) inside it. The rest of the batch reads
        // picture by picture, as if nothing were joined.
        if (m_nHave < nBytes) m_bStopped = true;
    }
    bool Stopped() const { return m_bStopped; }

private:
    const CKpFrameQueries::ReadBytesFn& m_fn;
    std::vector<uint8_t> m_buffer;
    uint64_t m_nStart = 0;
    uint64_t m_nHave = 0;
    bool m_bStopped = false;
};

// The start of frame k of a batch that types up to nEnd: from the batch's joined
// read when it holds the picture's first bytes, else from a read of its own.
PictureStart ReadPictureStart(const CKpFrameQueries::ReadBytesFn& fnRead, const CKpFrameMapList& frameMap, uint64_t k,
                              uint64_t nEnd, const FRAMEINFO& frame, JoinedRead& joined) {
    const uint64_t nWant = FirstReadSize(frame);
    const uint8_t* pFirst = joined.Find(frame.nPosition, nWant);
    if (!pFirst && !joined.Stopped() && nWant > 0 && frame.nPosition <= UINT64_MAX - kKpHeaderReadSpan) {
        // Join the first reads of the pending pictures that follow close behind.
        uint64_t nReadEnd = frame.nPosition + nWant;
        uint64_t nLast = frame.nPosition;
        bool bJoined = false;
        const CKpPictureFacts& facts = frameMap.PictureFacts();
        for (uint64_t j = k + 1; j < nEnd && (facts.Flags(j) & FRAME_FLAG_HEADER_PENDING) != 0; ++j) {
            const std::optional<FRAMEINFO> next = frameMap.GetFrame(j);
            if (!next || next->nPosition < nLast || next->nPosition - frame.nPosition > kKpHeaderReadSpan) break;
            const uint64_t nNextEnd = next->nPosition + FirstReadSize(*next);  // within the span, no overflow
            if (nNextEnd - frame.nPosition > kKpHeaderReadSpan ||
                (next->nPosition > nReadEnd && next->nPosition - nReadEnd > kKpHeaderReadGap))
                break;
            nReadEnd = std::max(nReadEnd, nNextEnd);
            nLast = next->nPosition;
            bJoined = true;
        }
        if (bJoined) {
            joined.Read(frame.nPosition, nReadEnd - frame.nPosition);
            pFirst = joined.Find(frame.nPosition, nWant);
        }
    }
    if (pFirst) return PictureStartFrom(fnRead, frame, pFirst, nWant);
    uint8_t first[kKpPictureFirstRead];
    const uint64_t nFirst = nWant > 0 ? std::min(fnRead(frame.nPosition, first, nWant), nWant) : 0;
    return PictureStartFrom(fnRead, frame, first, nFirst);
}

// Calls the batch callback around a batch's reads, however they end.
class ReadBatch {
public:
    explicit ReadBatch(const CKpFrameQueries::ReadBatchFn& fn) : m_fn(fn) {
        if (m_fn) m_fn(true);
    }
    ~ReadBatch() {
        if (m_fn) m_fn(false);
    }
    ReadBatch(const ReadBatch&) = delete;
    ReadBatch& operator=(const ReadBatch&) = delete;

private:
    const CKpFrameQueries::ReadBatchFn& m_fn;
};

}  // namespace


bool CKpFrameQueries::TrackStartsWithSequenceHeader() {
    const std::optional<FRAMEINFO> pFirst = m_frameMap.GetFrame(0);
    if (!pFirst || pFirst->nSize < 4) return false;
    uint8_t start[4] = {};
    return m_fnReadBytes(pFirst->nPosition, start, sizeof start) == sizeof start && start[0] == 0 && start[1] == 0 &&
           start[2] == 1 && start[3] == 0xB3;
}

uint64_t CKpFrameQueries::GopEnd(uint64_t nFrom) {
    const CKpPictureFacts& facts = m_frameMap.PictureFacts();
    uint64_t nEnd = nFrom;
    while (nEnd < m_nFrameCount) {
        if ((facts.Flags(nEnd) & (FRAME_FLAG_HEADER_PENDING | FRAME_FLAG_SYNC)) != FRAME_FLAG_HEADER_PENDING ||
            !m_frameMap.GetFrameType(nEnd))
            break;
        ++nEnd;
    }
    return nEnd;
}

void CKpFrameQueries::TypeFromHeader(uint64_t nSample) {
    CKpPictureFacts& facts = m_frameMap.PictureFacts();
    if (facts.GetHeaderTyping() == KpHeaderTyping::kOff || !m_fnReadBytes) return;
    // The GOP around the sample: back to its sync sample (or to the first frame of
    // the pending run), forward to the next sync sample. Only frames already in the
    // map are taken; none is built for it (a frame the map lacks has no flags).
    uint64_t nFirst = nSample;
    while (nFirst > 0 && (facts.Flags(nFirst) & FRAME_FLAG_SYNC) == 0) {
        if ((facts.Flags(nFirst - 1) & FRAME_FLAG_HEADER_PENDING) == 0 || !m_frameMap.GetFrameType(nFirst - 1)) break;
        --nFirst;
    }
    uint64_t nEnd = GopEnd(nSample + 1);
    // Walking on from the last batch: whole GOPs after it, up to twice its pictures.
    KpTypingWindow& window = facts.TypingWindow();
    uint64_t nBudget = 0;
    if (window.nPictures > 0 && nFirst == window.nEnd)
        nBudget = window.nPictures < kKpTypingWindowMax / 2 ? 2 * window.nPictures : kKpTypingWindowMax;
    constexpr uint8_t kPendingSync = FRAME_FLAG_HEADER_PENDING | FRAME_FLAG_SYNC;
    while (nEnd < m_nFrameCount && nEnd - nFirst < nBudget && (facts.Flags(nEnd) & kPendingSync) == kPendingSync &&
           m_frameMap.GetFrameType(nEnd))
        nEnd = GopEnd(nEnd + 1);
    window.nEnd = nEnd;
    window.nPictures = nEnd - nFirst;
    TypeGop(nFirst, nEnd);
}

void CKpFrameQueries::TypeGop(uint64_t nFirst, uint64_t nEnd) {
    ReadBatch batch(m_fnReadBatch);
    CKpPictureFacts& facts = m_frameMap.PictureFacts();
    if (facts.GetHeaderTyping() == KpHeaderTyping::kIfMpeg2Start) {
        // A codec tag outside the MPEG-2 table: MPEG-2 all the same when the first
        // picture opens with a sequence header. Asked once per track.
        facts.SetHeaderTyping(TrackStartsWithSequenceHeader() ? KpHeaderTyping::kOn : KpHeaderTyping::kOff);
        if (facts.GetHeaderTyping() == KpHeaderTyping::kOff) return;
    }
    JoinedRead joined(m_fnReadBytes);
    // The types learnt, given to the map only once every read of the batch has
    // succeeded: a read that throws leaves each picture of it pending, to be read
    // again (a type taken from the pictures before a failed one would also lose
    // the GOP state the next attempt needs).
    std::vector<std::pair<uint64_t, uint8_t>> typed;
    std::string mismatch;
    enum class After : uint8_t { kNone, kClosedGop, kOpenGop, kUnknown } after = After::kNone;
    for (uint64_t k = nFirst; k < nEnd; ++k) {
        const std::optional<FRAMEINFO> pFrame = m_frameMap.GetFrame(k);
        if (!pFrame || (facts.Flags(k) & FRAME_FLAG_HEADER_PENDING) == 0) continue;
        const PictureStart picture = ReadPictureStart(m_fnReadBytes, m_frameMap, k, nEnd, *pFrame, joined);
        const bool bSync = (facts.Flags(k) & FRAME_FLAG_SYNC) != 0;
        uint8_t nType = pFrame->nFrameType;  // the tables' type, kept when the header tells nothing
        switch (picture.nCodingType) {
        case 1:
            nType = FRAME_TYPE_I;
            // An I-picture without a GOP header is taken to start a closed GOP.
            after = !bSync ? After::kNone : picture.gop == GopKind::kOpen ? After::kOpenGop : After::kClosedGop;
            break;
        case 2:
            nType = FRAME_TYPE_P;
            after = After::kNone;
            break;
        case 3:
            nType = after == After::kClosedGop ? FRAME_TYPE_B_CLOSED_GOP
                    : after == After::kUnknown ? FRAME_TYPE_B_UNRESOLVED
                                               : FRAME_TYPE_B;
            break;
        default:
            if (KpIsAnchorFrameType(nType)) after = nType == FRAME_TYPE_I && bSync ? After::kUnknown : After::kNone;
            break;
        }
        if (pFrame->nFrameType == FRAME_TYPE_I && nType != FRAME_TYPE_I && mismatch.empty() &&
            !facts.IsHeaderMismatchReported()) {
            char text[160];
            std::snprintf(text, sizeof text,
                          "Video sample %llu is listed as a sync sample but its picture header says %c; "
                          "typed as the header says",
                          static_cast<unsigned long long>(k), picture.nCodingType == 2 ? 'P' : 'B');
            mismatch = text;
        }
        typed.emplace_back(k, nType);
    }
    for (const auto& [k, nType] : typed) {
        facts.ClearFlags(k, FRAME_FLAG_HEADER_PENDING);
        m_frameMap.SetFrameType(k, nType);
    }
    if (!mismatch.empty()) {
        facts.SetHeaderMismatchReported();
        if (m_fnMessage) m_fnMessage(mismatch.c_str());
    }
    m_frameMap.TypesChanged();
}

uint8_t CKpFrameQueries::ResolvedBType(const FRAMEINFO& iPicture) {
    if (!m_fnReadBytes) return FRAME_TYPE_B_CLOSED_GOP;
    uint8_t first[kKpGopFirstRead];
    const uint64_t nFirst = std::min<uint64_t>(m_fnReadBytes(iPicture.nPosition, first, sizeof first), sizeof first);
    int nType = ScanGop(first, nFirst);
    if (nType < 0) {
        const std::vector<uint8_t> whole = ReadWholePicture(m_fnReadBytes, iPicture.nPosition, iPicture.nSize);
        nType = ScanGop(whole.data(), whole.size());
    }
    // An I-picture without a GOP header is taken to start a closed GOP.
    return nType < 0 ? static_cast<uint8_t>(FRAME_TYPE_B_CLOSED_GOP) : static_cast<uint8_t>(nType);
}

bool CKpFrameQueries::UpdateBFrameType(uint64_t nSample) {
    if (TypedFrame(nSample).nFrameType != FRAME_TYPE_B_UNRESOLVED) return false;
    const uint64_t nIntra = FindEarlier(nSample, kWalkIntra);
    if (nIntra == KpFrameWalkMemo::kNone) return false;
    const uint8_t nNewType = ResolvedBType(Neighbour(nIntra));

    m_frameMap.SetFrameType(nSample, nNewType);
    // The unresolved run around the sample shares the I-picture. Backwards the run
    // ends at that I-picture at the latest; forwards it ends at the last sample of
    // the track, where the walk stops instead of asking for a frame beyond it.
    for (uint64_t i = nSample; i > 0;) {
        --i;
        if (Neighbour(i).nFrameType != FRAME_TYPE_B_UNRESOLVED) break;
        m_frameMap.SetFrameType(i, nNewType);
    }
    for (uint64_t i = nSample + 1; i < m_nFrameCount; ++i) {
        if (Neighbour(i).nFrameType != FRAME_TYPE_B_UNRESOLVED) break;
        m_frameMap.SetFrameType(i, nNewType);
    }
    return true;
}

void CKpFrameQueries::ResolveIfUnresolved(uint64_t nSample, FRAMEINFO& frame) {
    if (frame.nFrameType == FRAME_TYPE_B_UNRESOLVED) {
        KP_CHECK_TEXT(UpdateBFrameType(nSample) == true, "UpdateBFrameType( nTrackID, sample ) == true");
        frame = GetFrame(nSample);
    }
}

uint32_t CKpFrameQueries::Dependencies(uint64_t nSample, const FRAMEINFO& frame, uint64_t deps[2]) {
    switch (frame.nFrameType) {
    case FRAME_TYPE_I:
        return 0;
    case FRAME_TYPE_P: {
        const uint64_t nAnchor = FindEarlier(nSample, kWalkAnchor);
        if (nAnchor == KpFrameWalkMemo::kNone) return 0;
        deps[0] = nAnchor;
        return 1;
    }
    case FRAME_TYPE_B: {
        const uint64_t nAnchor = FindEarlier(nSample, kWalkAnchor);
        if (nAnchor == KpFrameWalkMemo::kNone) return 0;
        // Leading picture of an open GOP: it also refers to the anchor before the
        // I-picture, which comes first in the list. A B-picture among the first three
        // samples lists the older anchor too whenever there is one: the host expects
        // two references this early, and the count it is told must match the list.
        if (Neighbour(nAnchor).nFrameType == FRAME_TYPE_I || nSample < 3) {
            const uint64_t nOlder = FindEarlier(nAnchor, kWalkAnchor);
            if (nOlder != KpFrameWalkMemo::kNone) {
                deps[0] = nOlder;
                deps[1] = nAnchor;
                return 2;
            }
        }
        deps[0] = nAnchor;
        return 1;
    }
    case FRAME_TYPE_B_CLOSED_GOP: {
        const uint64_t nIntra = FindEarlier(nSample, kWalkIntra);
        if (nIntra == KpFrameWalkMemo::kNone) return 0;
        deps[0] = nIntra;
        return 1;
    }
    default:
        KpThrowCheck("0");
    }
}

uint64_t CKpFrameQueries::GetSampleDependency(uint64_t nSample, uint32_t nDependencyNum) {
    FRAMEINFO frame = TypedFrame(nSample);
    ResolveIfUnresolved(nSample, frame);
    uint64_t deps[2] = {};
    const uint32_t nNumDependencies = Dependencies(nSample, frame, deps);
    KP_CHECK(nNumDependencies > nDependencyNum);
    return deps[nDependencyNum];
}

uint64_t CKpFrameQueries::GetSampleProperties(uint64_t nSample, uint32_t& nNumDependencies) {
    FRAMEINFO frame = TypedFrame(nSample);
    ResolveIfUnresolved(nSample, frame);
    uint64_t deps[2] = {};
    switch (frame.nFrameType) {
    case FRAME_TYPE_I:
        nNumDependencies = 0;
        return kKpPropertiesI;
    case FRAME_TYPE_P:
        nNumDependencies = Dependencies(nSample, frame, deps);
        return kKpPropertiesP;
    case FRAME_TYPE_B:
        nNumDependencies = Dependencies(nSample, frame, deps);
        return kKpPropertiesB;
    case FRAME_TYPE_B_CLOSED_GOP:
        nNumDependencies = Dependencies(nSample, frame, deps);
        return kKpPropertiesBClosedGop;
    default:
        KpThrowCheck("0");
    }
}

int64_t CKpFrameQueries::GetTemporalOffset(uint64_t nSample) {
    const FRAMEINFO frame = TypedFrame(nSample);
    // Unresolved frames count as B-pictures: no resolution is needed here.
    if (m_nFrameCount > 0 && nSample < m_nFrameCount - 1 && Neighbour(nSample + 1).nFrameType >= FRAME_TYPE_B) return 1;
    if (KpIsAnchorFrameType(frame.nFrameType)) return 0;
    // A B-picture before an anchor (or the last sample): it shows the anchor stored
    // before it, as many samples back as it lies after that anchor.
    const uint64_t nAnchor = FindEarlier(nSample, kWalkAnchor);
    const uint64_t nBack = nAnchor == KpFrameWalkMemo::kNone ? nSample : nSample - nAnchor;
    KP_CHECK(nBack <= static_cast<uint64_t>(std::numeric_limits<int64_t>::max()));
    return -static_cast<int64_t>(nBack);
}
