/*
 * Reads the MP4 sample-table atoms and walks the track atoms that hold them. The factory gives
 * each known atom type its class as the child scan finds it. CKpQTTrack goes trak, mdia, minf,
 * stbl to reach a table, and TableOfType loads the table's bytes on first use, so the
 * GetDataReader-based getters and table classes below see loaded bytes only when called after it.
 * Table readers check once, through KpTableEntryCount, that a declared entry count fits the atom's
 * bytes, and then index entries directly. CKpQTSampleToChunkCursor turns 1-based sample numbers
 * into chunk numbers by walking stsc runs forward.
 */
#include "KpQTFileElements.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kMDIA = KpFourCC("mdia");
constexpr uint32_t kMINF = KpFourCC("minf");

}  // namespace

// Reads the entry count at countOffset and fails the check unless that many entries fit in the
// bytes from entriesOffset on. This is what lets the GetEntry readers index without checks of
// their own. Example: an stts count of 3 with 8-byte entries needs 24 bytes after offset 16.
uint32_t KpTableEntryCount(const CKpByteReader& atom, uint64_t countOffset, uint64_t entriesOffset,
                           uint64_t entrySize) {
    const uint32_t count = atom.U32BE(countOffset);
    const uint64_t needed = uint64_t(count) * entrySize;  // entrySize is at most 12: no overflow
    KP_CHECK_TEXT(needed <= atom.Remaining(entriesOffset), "entryCount * entrySize <= atom bytes");
    return count;
}

// ---- CKpQTSampleNumberTable ----

CKpQTSampleNumberTable::CKpQTSampleNumberTable(const CKpByteReader& atom)
    : m_atom(atom), m_count(KpTableEntryCount(atom, 12, 16, 4)) {}

// Entries are 4-byte sample numbers from offset 16; the index is checked against the count read at
// construction.
uint32_t CKpQTSampleNumberTable::GetEntry(uint32_t index) const {
    KP_CHECK_TEXT(index < m_count, "index < entryCount");
    return m_atom.U32BE(16 + uint64_t(index) * 4);
}

// ---- CKpQTEditList ----

// Version 1 entries have 64-bit duration and media time.
bool CKpQTEditList::FirstMediaTime(int64_t& mediaTime) const {
    // Returns the media time of the first edit that is not -1 (an empty edit). False when every
    // edit is empty, or when the table runs out of bytes first.
    const CKpByteReader& elst = m_atom;
    const bool v1 = elst.U8(8) == 1;
    const uint64_t entrySize = v1 ? 20 : 12;
    const uint32_t n = elst.U32BE(12);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t off = 16 + i * entrySize;
        if (!elst.Has(off, entrySize)) break;
        // In version 1 an entry is an 8-byte duration and then an 8-byte time. In version 0 both
        // are 4 bytes, and the time is sign-extended so -1 is seen.
        const int64_t t = v1 ? static_cast<int64_t>(elst.U64BE(off + 8)) : int32_t(elst.U32BE(off + 4));
        if (t != -1) {
            mediaTime = t;
            return true;
        }
    }
    return false;
}

// ---- CKpQTCompositionOffsets ----

// Within a stretch where neither table changes entry, decode times rise and the
// offset stays, so the stretch's first sample is its least: one step per entry.
// Offsets are unsigned in version 0 and signed in version 1.
std::optional<int64_t> CKpQTCompositionOffsets::FirstCompositionTime(const CKpQTTimeToSam& stts) const {
    // Walks stts and ctts together, one stretch at a time. Example: stts {3 samples, delta 10} and
    // ctts {1 at +20, 2 at +0} give stretch times 20 and then 10; then stts is used up, so the
    // result is 10. Empty when either table has no samples.
    const CKpByteReader& ctts = m_atom;
    const bool bSigned = ctts.U8(8) == 1;
    const uint32_t nCtts = KpTableEntryCount(ctts, 12, 16, 8);
    const uint32_t nStts = stts.GetEntryCount();
    std::optional<int64_t> first;
    uint32_t i = 0, j = 0;
    uint32_t sttsLeft = 0, sttsDelta = 0, cttsLeft = 0;
    int64_t offset = 0;
    uint64_t decode = 0;
    for (;;) {
        while (sttsLeft == 0 && i < nStts) stts.GetEntry(i++, sttsLeft, sttsDelta);
        while (cttsLeft == 0 && j < nCtts) {
            const uint64_t off = 16 + uint64_t(j++) * 8;
            cttsLeft = ctts.U32BE(off);
            offset = bSigned ? int64_t(int32_t(ctts.U32BE(off + 4))) : int64_t(ctts.U32BE(off + 4));
        }
        // Stops when either table is used up; a shorter ctts leaves the later samples out of the
        // minimum.
        if (sttsLeft == 0 || cttsLeft == 0 || decode > uint64_t(INT64_MAX) / 2) break;
        const int64_t t = int64_t(decode) + offset;  // |offset| < 2^32: no overflow
        if (!first || t < *first) first = t;
        const uint32_t take = std::min(sttsLeft, cttsLeft);
        if (!KpAddU64(decode, uint64_t(take) * sttsDelta, decode)) break;  // later samples start later still
        sttsLeft -= take;
        cttsLeft -= take;
    }
    return first;
}

// ---- CKpQTElementaryStreamDescriptor ----

// With one-byte descriptor lengths and no optional ES fields the indication is at
// 19; muxers that write four-byte lengths (0x80 0x80 0x80 n) put it further on.
uint64_t CKpQTElementaryStreamDescriptor::ObjectTypeIndicationOffset() const {
    // Walks the ES descriptor (tag 0x03) to its decoder-config descriptor (tag 0x04) and returns
    // the offset of that descriptor's first body byte. With one-byte lengths and no flags: tag 12,
    // length 13, ES_ID 14-15, flags 16, tag 17, length 18, giving 19. With four-byte lengths the
    // result is 25.
    const CKpByteReader& esds = m_atom;
    constexpr uint64_t kFixed = 19;
    uint64_t off = 12;  // after size, type, version and flags
    // A length field is up to 4 bytes; each byte with the top bit set is followed by another.
    auto skipLength = [&] {
        for (int i = 0; i < 4; ++i)
            if ((esds.U8(off++) & 0x80) == 0) break;
    };
    if (!esds.Has(off, 1) || esds.U8(off) != 0x03) return kFixed;
    ++off;
    skipLength();
    off += 2;  // ES_ID
    const uint8_t flags = esds.U8(off++);
    if (flags & 0x80) off += 2;                     // dependsOn_ES_ID
    if (flags & 0x40) off += 1 + esds.U8(off);      // URL
    if (flags & 0x20) off += 2;                     // OCR_ES_Id
    if (esds.U8(off) != 0x04) return kFixed;        // not a decoder-config descriptor
    ++off;
    skipLength();
    return off;
}

// ---- the atom factory ----

std::unique_ptr<CKpQTFileElement> KpQTCreateAtom(CKpQTFileElement* parent, uint64_t position, uint32_t type) {
    // Only these types get their own class; stps, sdtp, ctts, elst and every other type become
    // plain elements, read through ReadAtomData or GetDataReader.
    switch (type) {
    case KpFourCC("trak"): return std::make_unique<CKpQTTrack>(parent, position, type);
    case KpFourCC("stbl"): return std::make_unique<CKpQTSampleTable>(parent, position, type);
    case KpFourCC("stts"): return std::make_unique<CKpQTTimeToSam>(parent, position, type);
    case KpFourCC("stss"): return std::make_unique<CKpQTSyncSample>(parent, position, type);
    case KpFourCC("stsd"): return std::make_unique<CKpQTSampleDesc>(parent, position, type);
    case KpFourCC("stsz"): return std::make_unique<CKpQTSampleSize>(parent, position, type);
    case KpFourCC("stsc"): return std::make_unique<CKpQTSampleToChunk>(parent, position, type);
    case KpFourCC("stco"): return std::make_unique<CKpQTChunkOffset>(parent, position, type);
    case KpFourCC("co64"): return std::make_unique<CKpQTChunkOffset64>(parent, position, type);
    case KpFourCC("mdhd"): return std::make_unique<CKpQTMediaHeader>(parent, position, type);
    default: return std::make_unique<CKpQTFileElement>(parent, position, type);
    }
}

// ---- CKpQTTrack ----

CKpQTFileElement* CKpQTTrack::GetMinf(bool deep) {
    // Each step fails the check when its atom is missing; deep is passed on to each child scan.
    CKpQTFileElement* qtMDIA = ChildOfType(kMDIA, deep);
    KP_CHECK(qtMDIA != NULL);
    CKpQTFileElement* qtMINF = qtMDIA->ChildOfType(kMINF, deep);
    KP_CHECK(qtMINF != NULL);
    return qtMINF;
}

// A track is video or audio by the media header its minf holds (vmhd or smhd). A track with
// neither is neither.
bool CKpQTTrack::IsVideoTrack(bool deep) { return GetMinf(deep)->ChildOfType(KpFourCC("vmhd"), deep) != nullptr; }

bool CKpQTTrack::IsAudioTrack(bool deep) { return GetMinf(deep)->ChildOfType(KpFourCC("smhd"), deep) != nullptr; }

CKpByteReader CKpQTTrack::GetTrackHeaderAtom(bool deep) {
    CKpQTFileElement* qtTKHD = ChildOfType(KpFourCC("tkhd"), deep);
    KP_CHECK(qtTKHD != NULL);
    // Loads the tkhd bytes on first use; later calls reuse them.
    return qtTKHD->ReadAtomData();
}

CKpQTMediaHeader* CKpQTTrack::GetMediaHeaderElement(bool deep) {
    CKpQTFileElement* qtMDIA = ChildOfType(kMDIA, deep);
    KP_CHECK(qtMDIA != NULL);
    // A child of the type but of another class is a truncated tail: not a header.
    CKpQTMediaHeader* qtMDHD = dynamic_cast<CKpQTMediaHeader*>(qtMDIA->ChildOfType(KpFourCC("mdhd"), deep));
    KP_CHECK(qtMDHD != NULL);
    // Loads the header's bytes so that GetTimeScale, which reads only GetDataReader, sees them.
    qtMDHD->ReadAtomData();
    return qtMDHD;
}

CKpQTSampleTable* CKpQTTrack::GetSampleTable(bool deep) {
    CKpQTFileElement* qtMINF = GetMinf(deep);
    // An stbl that the scan kept as a truncated tail is a plain element, so the cast gives null
    // and the check fails.
    CKpQTSampleTable* qtSTBL = dynamic_cast<CKpQTSampleTable*>(qtMINF->ChildOfType(KpFourCC("stbl"), deep));
    KP_CHECK(qtSTBL != NULL);
    return qtSTBL;
}

// Null when stbl has no child of the type; a missing stbl still fails the check. A found table's
// bytes are loaded here, and this is the load the *Atom getters below rely on.
CKpQTFileElement* CKpQTTrack::TableOfType(uint32_t type, bool deep) {
    CKpQTFileElement* e = GetSampleTable(deep)->ChildOfType(type, deep);
    if (e) e->ReadAtomData();
    return e;
}

// Null both when the table is absent and when a truncated tail of that type stands in its place,
// since the tail is a plain element.
CKpQTTimeToSam* CKpQTTrack::GetTimeToSampleNumElement(bool deep) {
    return dynamic_cast<CKpQTTimeToSam*>(TableOfType(KpFourCC("stts"), deep));
}

CKpQTSampleDesc* CKpQTTrack::GetSampleDescriptionElement(bool deep) {
    return dynamic_cast<CKpQTSampleDesc*>(TableOfType(KpFourCC("stsd"), deep));
}

CKpQTSampleSize* CKpQTTrack::GetSampleSizeElement(bool deep) {
    return dynamic_cast<CKpQTSampleSize*>(TableOfType(KpFourCC("stsz"), deep));
}

CKpQTSampleToChunk* CKpQTTrack::GetSampleToChunkElement(bool deep) {
    return dynamic_cast<CKpQTSampleToChunk*>(TableOfType(KpFourCC("stsc"), deep));
}

CKpQTChunkOffset64* CKpQTTrack::GetChunkOffsetElement(bool deep) {
    // co64 is tried first; an stco element is returned through the 64-bit class's pointer. Its own
    // OffsetForChunkNumber reads 4-byte entries.
    if (auto* co64 = dynamic_cast<CKpQTChunkOffset64*>(TableOfType(KpFourCC("co64"), deep))) return co64;
    return dynamic_cast<CKpQTChunkOffset*>(TableOfType(KpFourCC("stco"), deep));
}

CKpQTSyncSample* CKpQTTrack::GetSyncSampleElement(bool deep) {
    return dynamic_cast<CKpQTSyncSample*>(TableOfType(KpFourCC("stss"), deep));
}

// The factory has no class for stps or sdtp, so these are returned as plain elements.
CKpQTFileElement* CKpQTTrack::GetPartialSyncSampleElement(bool deep) { return TableOfType(KpFourCC("stps"), deep); }

CKpQTFileElement* CKpQTTrack::GetSampleDependencyElement(bool deep) { return TableOfType(KpFourCC("sdtp"), deep); }

// Required tables: absence fails the check. The bytes returned are the ones TableOfType loaded.
CKpByteReader CKpQTTrack::GetTimeToSampleNumAtom(bool deep) {
    CKpQTFileElement* qtSTTS = GetTimeToSampleNumElement(deep);
    KP_CHECK(qtSTTS != NULL);
    return qtSTTS->GetDataReader();
}

SampleDescriptionAtom CKpQTTrack::GetSampleDescriptionAtom(bool deep) {
    CKpQTFileElement* qtSTSD = GetSampleDescriptionElement(deep);
    KP_CHECK(qtSTSD != NULL);
    return qtSTSD->GetDataReader();
}

CKpByteReader CKpQTTrack::GetSampleSizeAtom(bool deep) {
    CKpQTFileElement* qtSTSZ = GetSampleSizeElement(deep);
    KP_CHECK(qtSTSZ != NULL);
    return qtSTSZ->GetDataReader();
}

CKpByteReader CKpQTTrack::GetSampleToChunkAtom(bool deep) {
    CKpQTFileElement* qtSTSC = GetSampleToChunkElement(deep);
    KP_CHECK(qtSTSC != NULL);
    return qtSTSC->GetDataReader();
}

CKpByteReader CKpQTTrack::GetChunkOffsetAtom(bool deep) {
    CKpQTFileElement* qtSTCO = GetChunkOffsetElement(deep);
    KP_CHECK(qtSTCO != NULL);
    return qtSTCO->GetDataReader();
}

// Optional tables: nullopt when the track has none.
std::optional<CKpByteReader> CKpQTTrack::GetSyncSampleAtom(bool deep) {
    CKpQTFileElement* e = GetSyncSampleElement(deep);
    if (!e) return std::nullopt;
    return e->GetDataReader();
}

std::optional<CKpByteReader> CKpQTTrack::GetPartialSyncSampleAtom(bool deep) {
    CKpQTFileElement* e = GetPartialSyncSampleElement(deep);
    if (!e) return std::nullopt;
    return e->GetDataReader();
}

std::optional<CKpByteReader> CKpQTTrack::GetSampleDependencyAtom(bool deep) {
    CKpQTFileElement* e = GetSampleDependencyElement(deep);
    if (!e) return std::nullopt;
    return e->GetDataReader();
}

// The edit list is optional at both levels (edts and elst). Its bytes are loaded here because it
// is not reached through TableOfType.
std::optional<CKpByteReader> CKpQTTrack::GetEditListAtom(bool deep) {
    CKpQTFileElement* edts = ChildOfType(KpFourCC("edts"), deep);
    CKpQTFileElement* elst = edts ? edts->ChildOfType(KpFourCC("elst"), deep) : nullptr;
    if (!elst) return std::nullopt;
    return elst->ReadAtomData();
}

std::optional<CKpByteReader> CKpQTTrack::GetCompositionOffsetAtom(bool deep) {
    CKpQTFileElement* e = TableOfType(KpFourCC("ctts"), deep);
    if (!e) return std::nullopt;
    return e->GetDataReader();
}

// Cached after the first call, with a negative value meaning not yet counted. The count is the sum
// of the stts entry counts, read with a deep scan.
int64_t CKpQTTrack::SampleCount() {
    if (m_sampleCount < 0) {
        CKpQTTimeToSam* qtSTTS = GetTimeToSampleNumElement(true);
        KP_CHECK(qtSTTS != NULL);
        const uint64_t total = qtSTTS->GetTotalSampleCount();
        KP_CHECK_TEXT(total <= uint64_t(INT64_MAX), "sampleCount <= INT64_MAX");
        m_sampleCount = static_cast<int64_t>(total);
    }
    return m_sampleCount;
}

std::optional<CKpByteReader> CKpQTTrack::GetESDS(const SampleDescriptionAtom* pSDBuf) {
    KP_CHECK(pSDBuf != NULL);
    if (pSDBuf->Size() < 8) return std::nullopt;
    // The atom as far as both its size field and its bytes reach.
    const CKpByteReader atom = pSDBuf->SubClamped(0, pSDBuf->U32BE(0));
    // Steps one byte at a time and takes the first "esds" type found. The atom is returned from
    // the size field 4 bytes before it, clamped to the bytes that exist.
    for (uint64_t p = 4; atom.Has(p, 4); ++p) {
        if (atom.U32BE(p) == KpFourCC("esds")) return atom.SubClamped(p - 4, atom.U32BE(p - 4));
    }
    return std::nullopt;
}

// ---- CKpQTTimeToSam ----

bool CKpQTTimeToSam::IsSane() {
    const CKpByteReader atom = GetDataReader();
    // Sane when the declared count of 8-byte entries fits after offset 16.
    return atom.Has(12, 4) && uint64_t(atom.U32BE(12)) * 8 <= atom.Remaining(16);
}

uint32_t CKpQTTimeToSam::GetEntryCount() const { return KpTableEntryCount(GetDataReader(), 12, 16, 8); }

void CKpQTTimeToSam::GetEntry(uint32_t index, uint32_t& sampleCount, uint32_t& sampleDelta) const {
    const CKpByteReader atom = GetDataReader();
    // No bound check here: callers keep index below GetEntryCount, which has checked the count
    // against the bytes.
    sampleCount = atom.U32BE(16 + uint64_t(index) * 8);
    sampleDelta = atom.U32BE(20 + uint64_t(index) * 8);
}

uint64_t CKpQTTimeToSam::GetTotalSampleCount() const {
    const uint32_t n = GetEntryCount();
    uint64_t total = 0;  // at most 2^32 entries of less than 2^32: no overflow
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t count, delta;
        GetEntry(i, count, delta);
        total += count;
    }
    return total;
}

// Keeps a current delta and the samples counted for it. A different delta replaces it only when
// its entry alone holds more samples than that count. Example: {100×1001, 1×2002, 50×1001} gives
// 1001, and {1×500, 10×1001} gives 1001. Returns 0 for an empty table.
uint32_t CKpQTTimeToSam::GetUniformDuration() const {
    const uint32_t n = GetEntryCount();
    uint32_t currentDelta = 0;
    uint64_t accumulated = 0;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t count, delta;
        GetEntry(i, count, delta);
        if (currentDelta == 0) {
            currentDelta = delta;
            accumulated = count;
        } else if (delta == currentDelta) {
            accumulated += count;
        } else if (count > accumulated) {
            currentDelta = delta;
            accumulated = count;
        }
    }
    return currentDelta;
}

// Only for tables with more than one delta. Returns the standard rate within 1e-4 (relative) of
// timeScale·samples/sum of durations. Example: time scale 25000 with stts {1×999, 1×1001} gives a
// mean of exactly 25, so {25, 1}. Nullopt on overflow, on a zero sum or when no rate is close.
std::optional<CKpQTTimeToSam::Rate> CKpQTTimeToSam::StandardMeanRate(int64_t timeScale) const {
    static constexpr Rate kStandard[] = {{24000, 1001}, {24, 1}, {25, 1}, {30000, 1001},
                                         {30, 1},       {50, 1}, {60000, 1001}, {60, 1}};
    if (timeScale <= 0) return std::nullopt;
    const uint32_t n = GetEntryCount();
    uint64_t samples = 0, sum = 0;
    std::optional<uint32_t> firstDelta;
    bool bAllEqual = true;
    for (uint32_t i = 0; i < n; ++i) {
        uint32_t count, delta;
        GetEntry(i, count, delta);
        // Entries with a zero count add nothing and do not set the first delta.
        if (count == 0) continue;
        if (!firstDelta) firstDelta = delta;
        else if (delta != *firstDelta) bAllEqual = false;
        uint64_t part = 0;
        if (!KpMulU64(count, delta, part) || !KpAddU64(sum, part, sum)) return std::nullopt;
        samples += count;  // at most 2^32 entries of less than 2^32: no overflow
    }
    if (bAllEqual || sum == 0) return std::nullopt;
    // Relative closeness only: double carries it for any count and sum.
    const double mean = static_cast<double>(timeScale) * static_cast<double>(samples) / static_cast<double>(sum);
    std::optional<Rate> nearest;
    double nearestGap = 0;
    for (const Rate& r : kStandard) {
        const double rate = double(r.nNumerator) / double(r.nDenominator);
        const double gap = std::fabs(mean - rate);
        // The bound is relative to each candidate; of the candidates within it, the closest wins.
        if (gap <= rate * 1e-4 && (!nearest || gap < nearestGap)) {
            nearest = r;
            nearestGap = gap;
        }
    }
    return nearest;
}

// ---- CKpQTSyncSample ----

bool CKpQTSyncSample::IsSane() {
    // Sane when the declared count of 4-byte sample numbers fits after offset 16.
    const CKpByteReader atom = GetDataReader();
    return atom.Has(12, 4) && uint64_t(atom.U32BE(12)) * 4 <= atom.Remaining(16);
}

// ---- CKpQTSampleDesc ----

CKpByteReader CKpQTSampleDesc::GetFirstEntry() const {
    // The first sample entry starts at kKpSampleEntryOffset, and its size field must fit in the
    // stsd bytes. The returned reader spans exactly that entry.
    const CKpByteReader atom = GetDataReader();
    const uint32_t idSize = atom.U32BE(kKpSampleEntryOffset);
    KP_CHECK_TEXT(idSize <= atom.Remaining(kKpSampleEntryOffset), "idSize <= stsd bytes after 16");
    return atom.Sub(kKpSampleEntryOffset, idSize);
}

// Walks the extension atoms of the first entry from kKpSampleEntryExtensionOffset. It returns a
// pointer into the stsd's own bytes (valid while they are held) and the payload length without the
// 8-byte header. Null with length 0 when absent.
const uint8_t* CKpQTSampleDesc::GetProperty(uint32_t type, uint32_t& length) const {
    length = 0;
    const CKpByteReader entry = GetFirstEntry();
    uint64_t off = kKpSampleEntryExtensionOffset;
    while (entry.Remaining(off) > 7) {
        const uint32_t size = entry.U32BE(off);
        // An extension that cannot advance, or that runs past the entry, ends the search.
        if (size < 8 || size > entry.Remaining(off)) break;
        if (entry.U32BE(off + 4) == type) {
            length = size - 8;
            return entry.Data() + off + 8;
        }
        off += size;
    }
    return nullptr;
}

void CKpQTSampleDesc::GetAspect(uint32_t& h, uint32_t& v) const {
    h = v = 0;
    uint32_t uAspectBufLength = 0;
    const uint8_t* p = GetProperty(KpFourCC("pasp"), uAspectBufLength);
    if (!p) return;
    // A pasp payload must be exactly two 4-byte values (horizontal, vertical); another length
    // fails the check. Without pasp both results are 0.
    KP_CHECK(uAspectBufLength == 8);
    const CKpByteReader pasp(p, uAspectBufLength);
    h = pasp.U32BE(0);
    v = pasp.U32BE(4);
}

// Copies the image description fields from fixed big-endian offsets in the first entry, which must
// hold at least ImageDescription::kSize bytes. Returns true or fails the check.
bool CKpQTSampleDesc::EndianCorrectedImageDesc(ImageDescription& desc) const {
    const CKpByteReader e = GetFirstEntry();
    KP_CHECK_TEXT(e.Size() >= ImageDescription::kSize, "idSize >= sizeof(ImageDescription)");
    desc.idSize = e.U32BE(0);
    desc.cType = e.U32BE(4);
    desc.resvd1 = e.U32BE(8);
    desc.resvd2 = e.U16BE(12);
    desc.dataRefIndex = e.U16BE(14);
    desc.version = e.U16BE(16);
    desc.revisionLevel = e.U16BE(18);
    desc.vendor = e.U32BE(20);
    desc.temporalQuality = e.U32BE(24);
    desc.spatialQuality = e.U32BE(28);
    desc.width = e.U16BE(32);
    desc.height = e.U16BE(34);
    desc.hRes = e.U32BE(36);
    desc.vRes = e.U32BE(40);
    desc.dataSize = e.U32BE(44);
    desc.frameCount = e.U16BE(48);
    e.CopyTo(50, desc.name, sizeof(desc.name));
    desc.depth = e.U16BE(82);
    desc.clutID = e.U16BE(84);
    return true;
}

// The version field picks the minimum entry size; a version other than 0, 1 or 2 fails the check.
bool CKpQTSampleDesc::EndianCorrectedSoundDesc(SoundDescription* desc) const {
    KP_CHECK(desc != NULL);
    const CKpByteReader e = GetFirstEntry();
    const uint16_t version = e.U16BE(16);
    uint32_t needed = 0;
    switch (version) {
    case 0: needed = SoundDescription::kSizeV0; break;
    case 1: needed = SoundDescription::kSizeV1; break;
    case 2: needed = SoundDescription::kSizeV2; break;
    default: KpThrowCheck("0");
    }
    KP_CHECK_TEXT(e.Size() >= needed, "descSize >= sizeof(SoundDescription) for its version");

    *desc = SoundDescription();
    desc->descSize = e.U32BE(0);
    desc->dataFormat = e.U32BE(4);
    desc->resvd1 = e.U32BE(8);
    desc->resvd2 = e.U16BE(12);
    desc->dataRefIndex = e.U16BE(14);
    desc->version = version;
    desc->revlevel = e.U16BE(18);
    desc->vendor = e.U32BE(20);
    if (version < 2) {
        desc->numChannels = e.U16BE(24);
        desc->sampleSize = e.U16BE(26);
        desc->compressionID = e.U16BE(28);
        desc->packetSize = e.U16BE(30);
        // The rate field is 16.16 fixed point; only the integer part is kept.
        desc->sampleRate = e.U32BE(32) >> 16;
        if (version == 1) {
            desc->samplesPerPacket = e.U32BE(36);
            desc->bytesPerPacket = e.U32BE(40);
            desc->bytesPerFrame = e.U32BE(44);
            desc->bytesPerSample = e.U32BE(48);
        }
    } else {
        desc->always3 = e.U16BE(24);
        desc->always16 = e.U16BE(26);
        desc->alwaysMinus2 = static_cast<int16_t>(e.U16BE(28));
        desc->always0 = e.U16BE(30);
        desc->always65536 = e.U32BE(32);
        desc->sizeOfStructOnly = e.U32BE(36);
        const uint64_t bits = e.U64BE(40);
        // Version 2 stores the rate as a big-endian 64-bit floating-point value; its bits are
        // copied unchanged into the double.
        std::memcpy(&desc->audioSampleRate, &bits, sizeof(bits));
        desc->numAudioChannels = e.U32BE(48);
        desc->always7F000000 = e.U32BE(52);
        desc->constBitsPerChannel = e.U32BE(56);
        desc->formatSpecificFlags = e.U32BE(60);
        desc->constBytesPerAudioPacket = e.U32BE(64);
        desc->constLPCMFramesPerAudioPacket = e.U32BE(68);
    }
    return true;
}

// ---- CKpQTSampleSize ----

bool CKpQTSampleSize::IsSane() {
    const CKpByteReader atom = GetDataReader();
    // A 20-byte header (size, type, version and flags, common size, count) comes before any table.
    // Per-sample sizes follow only when the common size is 0.
    if (atom.Size() < 20) return false;
    uint64_t calculated = 20;
    if (atom.U32BE(12) == 0) calculated += uint64_t(atom.U32BE(16)) * 4;
    return calculated <= atom.Size();
}

uint32_t CKpQTSampleSize::GetSampleSize() const { return GetDataReader().U32BE(12); }

uint32_t CKpQTSampleSize::GetEntryCount() const {
    const CKpByteReader atom = GetDataReader();
    // With a common size there is no table, so the count is returned without a bytes check.
    if (atom.U32BE(12) != 0) return atom.U32BE(16);
    return KpTableEntryCount(atom, 16, 20, 4);
}

uint32_t CKpQTSampleSize::GetEntrySize(uint64_t i) const {
    const uint64_t numEntries = GetEntryCount();
    KP_CHECK(i < numEntries);
    const uint32_t common = GetSampleSize();
    // A nonzero common size is the size of every sample.
    return common != 0 ? common : GetDataReader().U32BE(20 + i * 4);
}

// ---- CKpQTSampleToChunk ----

bool CKpQTSampleToChunk::IsSane() {
    // Sane when the declared count of 12-byte entries fits after offset 16.
    const CKpByteReader atom = GetDataReader();
    return atom.Has(12, 4) && uint64_t(atom.U32BE(12)) * 12 <= atom.Remaining(16);
}

uint32_t CKpQTSampleToChunk::GetEntryCount() const { return KpTableEntryCount(GetDataReader(), 12, 16, 12); }

CKpQTSampleToChunk::Entry CKpQTSampleToChunk::GetEntry(uint32_t index) const {
    const CKpByteReader atom = GetDataReader();
    const uint64_t off = 16 + uint64_t(index) * 12;
    // Each entry yields only its first chunk and samples per chunk.
    return Entry{atom.U32BE(off), atom.U32BE(off + 4)};
}

// Sample numbers start at 1. Each call walks with a fresh cursor from the start of the table.
uint64_t CKpQTSampleToChunk::ChunkNumberContainingSampleNumber(uint64_t sample) const {
    if (sample == 0) KpThrowCheck("chunkNumber > 0");
    CKpQTSampleToChunkCursor cursor(*this);
    return cursor.MoveTo(sample);
}

// ---- CKpQTSampleToChunkCursor ----

CKpQTSampleToChunkCursor::CKpQTSampleToChunkCursor(const CKpQTSampleToChunk& table)
    : m_table(&table), m_entryCount(table.GetEntryCount()) {}

// Enters the run of entry index: its samples per chunk, which must be nonzero, and how many chunks
// it spans. The last entry's run is unbounded. An entry whose successor starts at the same chunk
// spans no chunks and is passed over. Example: {1,5}, {3,2}, {3,7} enters the second entry as
// nothing and spans chunks 3 onward with the third.
void CKpQTSampleToChunkCursor::EnterEntry(uint32_t index) {
    for (;;) {
        const CKpQTSampleToChunk::Entry entry = m_table->GetEntry(index);
        const uint32_t samplesPerChunk = entry.samplesPerChunk;
        KP_CHECK(samplesPerChunk > 0);
        m_entry = index;
        m_samplesPerChunk = samplesPerChunk;
        if (index + 1 == m_entryCount) {
            m_chunksLeftInRun = UINT64_MAX;
            return;
        }
        const uint32_t nextFirst = m_table->GetEntry(index + 1).firstChunk;
        KP_CHECK_TEXT(nextFirst >= entry.firstChunk, "firstChunk >= previous firstChunk");
        m_chunksLeftInRun = nextFirst - entry.firstChunk;
        if (m_chunksLeftInRun > 0) return;
        ++index;  // a run of no chunks holds no samples
    }
}

// An empty table fails the check; otherwise the cursor sits on sample 1, chunk 1, at the start of
// the first run.
void CKpQTSampleToChunkCursor::Start() {
    const uint64_t chunkNumber = m_entryCount;  // an empty table has no chunk 1
    KP_CHECK(chunkNumber > 0);
    EnterEntry(0);
    m_bStarted = true;
    m_chunk = 1;
    m_indexInChunk = 0;
    m_sample = 1;
}

// Moves to the first sample of the next chunk and enters the next run once the current one is used
// up. The first call only starts the cursor.
uint64_t CKpQTSampleToChunkCursor::NextChunk() {
    if (!m_bStarted) {
        Start();
        return m_chunk;
    }
    m_sample += m_samplesPerChunk - m_indexInChunk;  // below 2^64: at most one step past a real sample
    m_indexInChunk = 0;
    ++m_chunk;
    if (m_chunksLeftInRun != UINT64_MAX && --m_chunksLeftInRun == 0) EnterEntry(m_entry + 1);
    return m_chunk;
}

// Moves one sample forward and returns its chunk; the first call gives sample 1.
uint64_t CKpQTSampleToChunkCursor::Next() {
    if (!m_bStarted || m_indexInChunk + 1 >= m_samplesPerChunk) return NextChunk();
    ++m_indexInChunk;
    ++m_sample;
    return m_chunk;
}

// Moves forward only; a sample behind the cursor fails the check. Whole runs are skipped in one
// step each. Example: {1,5}, {3,2} to sample 12: the first run holds samples 1-10 in chunks 1-2,
// so the cursor enters the second run at sample 11, chunk 3, and sample 12 is index 1 of chunk 3.
uint64_t CKpQTSampleToChunkCursor::MoveTo(uint64_t sample) {
    if (!m_bStarted) Start();
    KP_CHECK_TEXT(sample >= m_sample, "sample >= cursor sample");
    uint64_t left = sample - m_sample;
    while (left > 0) {
        const uint64_t p = m_samplesPerChunk;
        if (m_chunksLeftInRun != UINT64_MAX) {
            // Samples of the run after the current one: below 2^32 * 2^32.
            const uint64_t after = (m_chunksLeftInRun - 1) * p + (p - 1 - m_indexInChunk);
            if (left > after) {
                // On to the first sample of the next run.
                left -= after + 1;
                m_sample += after + 1;
                m_chunk += m_chunksLeftInRun;
                m_indexInChunk = 0;
                EnterEntry(m_entry + 1);
                continue;
            }
            // Within the run: the chunks stepped over are taken from those the run has left.
            m_chunksLeftInRun -= (m_indexInChunk + left) / p;
        }
        const uint64_t index = m_indexInChunk + left;  // wraps only for a sample near 2^64: checked
        uint64_t chunk = 0;
        if (index < m_indexInChunk || !KpAddU64(m_chunk, index / p, chunk)) KpThrowCheck("chunkNumber > 0");
        m_chunk = chunk;
        m_indexInChunk = index % p;
        m_sample = sample;
        left = 0;
    }
    return m_chunk;
}

// ---- CKpQTChunkOffset64 / CKpQTChunkOffset ----

bool CKpQTChunkOffset64::IsSane() {
    // Sane when the count times the entry width (8 here, 4 for stco) fits after offset 16.
    const CKpByteReader atom = GetDataReader();
    return atom.Has(12, 4) && uint64_t(atom.U32BE(12)) * EntryWidth() <= atom.Remaining(16);
}

uint32_t CKpQTChunkOffset64::GetEntryCount() const { return KpTableEntryCount(GetDataReader(), 12, 16, EntryWidth()); }

uint64_t CKpQTChunkOffset64::OffsetForChunkNumber(uint64_t chunk) const {
    // Chunk numbers start at 1; 0 or a number past the count fails the check.
    if (chunk < 1 || chunk > GetEntryCount()) KpThrowCheck("0");
    return GetDataReader().U64BE(16 + (chunk - 1) * 8);
}

uint64_t CKpQTChunkOffset::OffsetForChunkNumber(uint64_t chunk) const {
    if (chunk < 1 || chunk > GetEntryCount()) KpThrowCheck("0");
    // stco entries are 4-byte offsets, widened to 64 bits.
    return GetDataReader().U32BE(16 + (chunk - 1) * 4);
}

// ---- CKpQTMediaHeader ----

int64_t CKpQTMediaHeader::GetTimeScale() const {
    // Version 0: 8 header bytes, then 4 bytes of version and flags and two 4-byte times, so the
    // time scale is at 20. Version 1 places it at 28.
    const CKpByteReader atom = GetDataReader();
    // Version 1 has 64-bit creation and modification times before the time scale.
    return atom.U8(8) == 1 ? atom.U32BE(28) : atom.U32BE(20);
}
