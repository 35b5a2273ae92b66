/*
 * Builds the element for each chunk a scan meets and decodes the chunks that keep their own bytes:
 * the audio format, the main and stream headers, the stream format, the legacy idx1 index and the
 * OpenDML super (indx) and standard (ix##) indexes. The index classes fill a track record through
 * the same path: VMapToIPE or AMapToIPE makes a CKpAVIMapBudget sized by the file and a
 * CKpAVITrackMap for the record's stream, then hands the index's entries to the map through Charge
 * and Add. A super index makes a child element for each entry it uses, maps it and removes it
 * again, nesting into further super indexes down to kMaxDepth. Standard indexes and idx1 read
 * their entries only while mapping and drop them afterwards, so a later call reads them again.
 */
#include "KpRIFFFileElements.h"

#include <algorithm>
#include <memory>
#include <string>

#include "KpAVITrackMap.h"

namespace {

// The super index's own id, which a super-index entry may name in order to nest one super index
// inside another.
constexpr uint32_t kINDX = KpRIFFId("indx");

// Bytes of the super and standard index headers, and of their entries.
constexpr uint64_t kIndexHeader = 32;
// A super-index entry: its 8-byte offset is read at 0 and its 4-byte size at 8.
constexpr uint64_t kSuperEntry = 16;
// A standard-index entry: a 4-byte offset relative to the index's base offset at 0, and a size at
// 4 whose top bit is masked off.
constexpr uint64_t kStandardEntry = 8;
// The index kinds (bIndexType) and the entry sizes in 32-bit words
// (wLongsPerEntry) of a super index and of a standard index of frames; a
// sub-type other than 0 (two fields per entry) is another layout.
constexpr uint8_t kIndexOfIndexes = 0x00;
// The bIndexType of a standard index, required by CheckFor.
constexpr uint8_t kIndexOfChunks = 0x01;
// 4 longs an entry is 16 bytes, matching kSuperEntry; MapIndex refuses any other layout, so the
// entry arithmetic never runs on a different stride.
constexpr uint16_t kSuperLongsPerEntry = 4;
// 2 longs an entry is 8 bytes, matching kStandardEntry.
constexpr uint16_t kStandardLongsPerEntry = 2;

// The audio format fields the chunk arithmetic divides by; a format with a zero
// among them maps no chunk.
void CheckAudioDivisors(const TrackInfo* pTrackInfo) {
    const AudioFormatInfo& a = pTrackInfo->AudioFormat;
    // Every AMapToIPE of the index classes calls this before making its map, and the stream-format
    // mapping calls it last.
    KP_CHECK_TEXT(a.nChannels != 0 && a.nBitsPerSample != 0 && a.nBytesPerPacket != 0,
                  "nChannels != 0 && nBitsPerSample != 0 && nBytesPerPacket != 0");
}

// The file's size taken from the root's stream, or 0 when the root has no stream; it sizes both
// the map budget and the map.
uint64_t FileSizeOf(CKpRIFFFileElement& element) {
    CKpByteStream* stream = element.GetRoot()->GetInputByteStream();
    return stream ? stream->Size() : 0;
}

// The stream a record's data chunk id names (0 when it names none).
uint32_t StreamOfRecord(const TrackInfo& track) {
    // A record whose id names no stream therefore maps as stream 0.
    const int n = KpAVIStreamOfChunkID(track.nSourceTrackID);
    return n < 0 ? 0 : static_cast<uint32_t>(n);
}

// Each byte in file order (low byte first), printable ASCII kept and anything else shown as '?'.
// For example, 0x63643030 gives "00dc".
std::string IdText(uint32_t id) {
    std::string s;
    for (int i = 0; i < 4; ++i) {
        const char c = char(id >> (8 * i));
        s += (c >= 0x20 && c < 0x7F) ? c : '?';
    }
    return s;
}

}  // namespace

// ---- the element factory ----

std::unique_ptr<CKpRIFFFileElement> KpRIFFCreateElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID,
                                                        uint32_t chunkSize, uint64_t posData, uint64_t dataSize) {
    // The case labels are constexpr ids. Only ix00 to ix09 become standard indexes here, and any
    // other "ix" id becomes a plain element; MakeReferenced matches standard indexes by their
    // first two characters instead.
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
    // The bytes are kept and decoded once. KeepsHeader chooses between reading from the chunk
    // header (size + 8 bytes) and reading only the data. The element has no children, so the list
    // it returns stays empty.
    if (!m_bLoaded) {
        m_bLoaded = true;
        if (KeepsHeader())
            KeepBytes(static_cast<uint64_t>(m_posInStream), uint64_t(m_nChunkSize) + 8);
        else
            KeepBytes(m_posData, m_nChunkSize);
        // KeepBytes reads only the bytes that exist, so Decode may see fewer bytes than the size
        // field names.
        Decode();
    }
    return &m_vChildren;
}

CKpString CKpRIFFFmtElement::GetDisplayClassName() { return L"CKpRIFFFmtElement"; }

void CKpRIFFFmtElement::Decode() {
    // Fields at data offsets 0, 2, 4, 8 and 12. The bits per sample at 14 is read only for PCM and
    // is 0 for any other tag.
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

// Reads the field at 8 + 0. The same 8 + n layout is used by VMapToIPE, and 0 is returned when the
// kept bytes do not reach byte 12.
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
    // The codec is chosen by the handler, with upper and lower case both accepted. "dvsl" sets
    // codec 0, and any handler not listed fails the check "0", so the record is never left
    // half-filled with an unknown codec.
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

// The stream header adds nothing to an audio record; the stream format element fills it.
void CKpSTRHElement::AMapToIPE(TrackInfo*) {}

CKpString CKpSTRFElement::GetDisplayClassName() { return L"CKpSTRFElement"; }

// The width and height are read as 32-bit values at 4 and 8 and cut to 16 bits, so a width of 720
// stays 720 but a value of 65536 or more loses its high bits.
void CKpSTRFElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    pTrackInfo->VideoFormat.wWidth = static_cast<uint16_t>(r.U32LE(4));
    pTrackInfo->VideoFormat.wHeight = static_cast<uint16_t>(r.U32LE(8));
}

// Only PCM is accepted. A packet here is one sample across all channels, so the samples per packet
// equal the channel count and the bytes per packet must equal the block align.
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
    // For example, 16-bit stereo gives a pitch of 32 bits, so the block align must be 4; 24-bit
    // stereo gives 48 bits and a block align of 6.
    a.dwSampleBitPitch = uint32_t(nChannels) * wBitsPerSample;  // below 2^32
    // The queries count whole bytes per value: PCM of 4 or 12 bits a value has no
    // byte stride, and is an audio format the plug-in does not read.
    KP_CHECK_TEXT(wBitsPerSample != 0 && wBitsPerSample % 8 == 0, "wBitsPerSample != 0 && wBitsPerSample % 8 == 0");
    KP_CHECK_TEXT(a.nBytesPerPacket == a.dwSampleBitPitch / 8,
                  "pTrackInfo->AudioFormat.nBytesPerPacket == ( pTrackInfo->AudioFormat.dwSampleBitPitch / 8 )");
    // Checked last, so zero channels or a zero block align fail here even after the other fields
    // were set.
    CheckAudioDivisors(pTrackInfo);
}

// ---- the legacy index ----

CKpString CKpIdx1Element::GetDisplayClassName() { return L"CKpIdx1Element"; }

// Each idx1 entry is 16 bytes. For example, a size field of 160 with only 100 bytes kept gives
// min(160, 100) / 16 = 6 entries.
void CKpIdx1Element::Decode() {
    // The entries that exist: a cut-off file gives fewer than size / 16.
    m_nEntryCount = static_cast<uint32_t>(std::min<uint64_t>(m_nChunkSize, m_pData.size()) / 16);
}

// Load reads and decodes the entries again when MapStreams has dropped them.
uint32_t CKpIdx1Element::GetEntryCount() {
    Load();
    return m_nEntryCount;
}

// Decides whether entry offsets count from the movi list type or from the start of the file. It
// probes where the first entry's id would be under each reading. For example, movi at 2048 gives a
// list type at 2056, and a first offset of 4 is tried at 2060 and then at 4. When neither probe
// matches, relative offsets are assumed.
uint64_t CKpIdx1Element::DataBase(const CKpByteReader& entries) {
    CKpRIFFFileElement* movi = GetRoot()->ChildOfType(KpRIFFId("movi"), false);
    // Without a movie list the entries point nowhere.
    KP_CHECK_TEXT(movi != nullptr, "pMOVI != NULL");
    // Offsets count from the list type, at the list's position + 8.
    const uint64_t listType = static_cast<uint64_t>(movi->GetPosition()) + 8;
    if (m_nEntryCount == 0) return listType;
    const uint32_t ckid = entries.U32LE(0);
    const uint64_t offset = entries.U32LE(8);
    CKpByteStream* stream = RootStream();
    if (!stream) return listType;
    auto idAt = [&](uint64_t position) {
        uint8_t id[4];
        stream->ClearError();
        // A failed read yields 0, which matches only a zero chunk id.
        return stream->ReadExact(position, id, sizeof id) ? CKpByteReader(id, 4).U32LE(0) : 0u;
    };
    if (idAt(listType + offset) == ckid) return listType;
    if (idAt(offset) == ckid) return 0;
    return listType;
}

void CKpIdx1Element::MapStreams(const std::vector<CKpAVITrackMap*>& maps) {
    if (maps.empty()) return;
    Load();
    // The reader covers just the counted entries, not any bytes kept beyond them.
    const CKpByteReader r(m_pData.data(), uint64_t(m_nEntryCount) * 16);
    const uint64_t base = DataBase(r);

    // An entry's chunk id names its stream by its first two characters: one
    // look-up per entry, whatever the number of streams.
    std::vector<CKpAVITrackMap*> byStream(100, nullptr);
    // When two maps share a stream number, the later one takes the slot.
    for (CKpAVITrackMap* map : maps)
        if (map->Stream() < byStream.size()) byStream[map->Stream()] = map;
    // Two checks apply: the entry's stream must have a map, and that map must accept the id as a
    // data chunk, so other chunks of the same stream are skipped.
    auto mapOf = [&](uint32_t ckid) -> CKpAVITrackMap* {
        const int n = KpAVIStreamOfChunkID(ckid);
        CKpAVITrackMap* map = n < 0 ? nullptr : byStream[static_cast<size_t>(n)];
        return map && map->IsDataChunkID(ckid) ? map : nullptr;
    };

    // Count first, so that every track's map is charged before it grows.
    std::vector<uint64_t> counts(byStream.size(), 0);
    for (uint32_t i = 0; i < m_nEntryCount; ++i)
        if (CKpAVITrackMap* map = mapOf(r.U32LE(uint64_t(i) * 16))) ++counts[map->Stream()];
    for (CKpAVITrackMap* map : maps) {
        map->Charge(counts[map->Stream()]);
        map->ReserveTotal(counts[map->Stream()]);
    }
    // Entry numbers are passed as i. Once a map has ended, its remaining entries are skipped.
    for (uint32_t i = 0; i < m_nEntryCount; ++i) {
        const uint64_t at = uint64_t(i) * 16;
        CKpAVITrackMap* map = mapOf(r.U32LE(at));
        if (!map || map->Ended()) continue;
        // The offset points at the chunk's header; its data follows the 8 bytes.
        const uint64_t position = base + r.U32LE(at + 8) + 8;  // below 2^64: base < 2^63
        // For example, a base of 2056 and an offset of 4 give a chunk header at 2060 and data at
        // 2068.
        map->Add(i, position, r.U32LE(at + 12));
    }
    // The maps hold what the tracks need: the entries are read again if asked for.
    m_pData.clear();
    // Together with the cleared flag below, the next Load reads and decodes the entries again.
    m_pData.shrink_to_fit();
    m_bLoaded = false;
}

void CKpIdx1Element::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    // The budget and the map live only for this call and cover the record's own stream.
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    MapStreams({&map});
}

void CKpIdx1Element::AMapToIPE(TrackInfo* pTrackInfo) {
    // The divisors are checked before any map is made, so an audio record with a zero field maps
    // nothing.
    CheckAudioDivisors(pTrackInfo);
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    MapStreams({&map});
}

// ---- the super index ----

CKpString CKpINDXElement::GetDisplayClassName() { return L"CKpINDXElement"; }

// Example: a size field of 56 gives 64 bytes, and (64 - 32) / 16 = 2 entries of room, so a claimed
// count of 5 is cut to 2. Fewer kept bytes cut it further.
uint32_t CKpINDXElement::EntriesInUse() {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    if (!r.Has(0, kIndexHeader)) return 0;
    // The chunk's own size field and the bytes the file holds bound the entries.
    const uint64_t nBytes = std::min<uint64_t>(uint64_t(r.U32LE(4)) + 8, r.Size());
    const uint64_t nRoom = nBytes > kIndexHeader ? (nBytes - kIndexHeader) / kSuperEntry : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(r.U32LE(12), nRoom));
}

// Expects m_pData to be loaded already; callers reach it after EntriesInUse. The child's chunk
// size, data position and data size come from entry i, and its class from the index's chunk id.
// The child is counted in the tree budget, owned by this element, and returned as a borrowed
// pointer.
CKpRIFFFileElement* CKpINDXElement::MakeReferenced(uint32_t i) {
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint32_t dwChunkId = r.U32LE(16);
    const uint64_t at = kIndexHeader + uint64_t(i) * kSuperEntry;
    const uint64_t qwOffset = r.U64LE(at);
    const uint32_t dwSize = r.U32LE(at + 8);
    // Element positions are signed, so a larger offset cannot be represented.
    KP_CHECK_TEXT(qwOffset <= uint64_t(INT64_MAX), "qwOffset <= INT64_MAX");
    const int64_t position = static_cast<int64_t>(qwOffset);
    TakeFromTreeBudget();
    std::unique_ptr<CKpRIFFFileElement> e;
    // The low 16 bits are the first two characters, so any "ix" id, with any stream digits,
    // becomes a standard index.
    if ((dwChunkId & 0xFFFF) == (KpRIFFId("ix00") & 0xFFFF))
        e = std::make_unique<CKpIX00Element>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    else if (dwChunkId == kINDX)
        e = std::make_unique<CKpINDXElement>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    else
        e = std::make_unique<CKpIndexWrapperElement>(this, position, dwChunkId, dwSize, qwOffset, dwSize);
    CKpRIFFFileElement* p = e.get();
    AddChild(std::move(e));
    return p;
}

// Returns the number of standard indexes mapped together with a reason. A failure before anything
// is mapped fails the whole index. A failure after some entries ends the map with a note and keeps
// what was already added.
KpIndexUse CKpINDXElement::MapIndex(CKpAVITrackMap& map) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    if (!r.Has(0, kIndexHeader)) return {0, "the super index is cut by the end of the file"};
    const uint16_t wLongsPerEntry = r.U16LE(8);
    const uint8_t bIndexSubType = r.U8(10);
    const uint8_t bIndexType = r.U8(11);
    const uint32_t dwChunkId = r.U32LE(16);
    if (bIndexType != kIndexOfIndexes || bIndexSubType != 0 || wLongsPerEntry != kSuperLongsPerEntry)
        return {0, "the super index is not an index of indexes of 4 longs an entry"};
    // The named id must be a data chunk of the stream, the stream's own index chunk, or "indx" for
    // nesting; an index for another stream is refused.
    if (!map.IsDataChunkID(dwChunkId) && dwChunkId != map.IndexChunkID() && dwChunkId != kINDX)
        return {0, "the super index names chunks \"" + IdText(dwChunkId) + "\", not this stream's"};
    const uint32_t nClaimed = r.U32LE(12);
    const uint32_t n = EntriesInUse();
    // The two texts tell a count of zero apart from a claimed count the chunk has no room for.
    if (n == 0) return {0, nClaimed == 0 ? "the super index has no entry in use" : "the super index holds no entry"};
    if (n < nClaimed)
        map.Note("super index claims " + std::to_string(nClaimed) + " entries, its chunk holds " + std::to_string(n));
    uint32_t nUsed = 0;
    // Stops once the map has ended, for example after its budget runs out or after a cut standard
    // index.
    for (uint32_t i = 0; i < n && !map.Ended(); ++i) {
        std::string reason;
        if (!MapEntry(i, map, nUsed, reason)) {
            if (nUsed == 0) return {0, reason};
            map.End("super index entry " + std::to_string(i) + " of " + std::to_string(n) +
                    " names no usable standard index (" + reason + ")");
            break;
        }
    }
    return {nUsed, ""};
}

bool CKpINDXElement::MapEntry(uint32_t i, CKpAVITrackMap& map, uint32_t& nUsed, std::string& reason) {
    const CKpByteReader r(m_pData.data(), m_pData.size());
    const uint64_t at = kIndexHeader + uint64_t(i) * kSuperEntry;
    const uint64_t qwOffset = r.U64LE(at);
    // A standard index needs at least its 32-byte header inside the file. For example, in a file
    // of 1000 bytes, an offset of 980 leaves 20 bytes and is refused.
    if (qwOffset >= map.FileSize() || map.FileSize() - qwOffset < kIndexHeader) {
        reason = "its standard index lies past the end of the file";
        return false;
    }
    // This stops one level before kMaxDepth, so a super index that names itself, or a loop of
    // them, ends with a reason.
    if (GetDepth() >= kMaxDepth - 1) {
        reason = "super indexes nest deeper than " + std::to_string(kMaxDepth);
        return false;
    }
    CKpRIFFFileElement* e = MakeReferenced(i);
    // The element lives for this mapping only.
    struct Remove {
        CKpINDXElement* self;
        CKpRIFFFileElement* e;
        // The destructor runs on every return and on an exception, so each child made here is
        // removed once its entry is mapped.
        ~Remove() { self->RemoveChild(e); }
    } remove{this, e};
    // A nested super index maps the same map recursively, and the standard indexes it used are
    // added to the count.
    if (auto* nested = dynamic_cast<CKpINDXElement*>(e)) {
        const KpIndexUse use = nested->MapIndex(map);
        if (use.nUsed == 0) {
            reason = use.reason;
            return false;
        }
        nUsed += use.nUsed;
        return true;
    }
    CKpIX00Element* ix = dynamic_cast<CKpIX00Element*>(e);
    // A wrapper's scan yields its first child as the standard index, or null when that child is
    // anything else.
    if (auto* wrapper = dynamic_cast<CKpIndexWrapperElement*>(e)) ix = wrapper->StandardIndex();
    if (!ix) {
        reason = "no standard index chunk at its offset";
        return false;
    }
    // The header is checked before MapEntries charges the map.
    if (!ix->CheckFor(map, reason)) return false;
    ix->MapEntries(map);
    ++nUsed;
    return true;
}

void CKpINDXElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    MapIndex(map);
}

void CKpINDXElement::AMapToIPE(TrackInfo* pTrackInfo) {
    CheckAudioDivisors(pTrackInfo);
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    MapIndex(map);
}

// The referenced indexes' counts are summed in 64 bits and then clamped, so a large total does not
// wrap.
uint32_t CKpINDXElement::GetEntryCount() {
    const uint32_t n = EntriesInUse();
    uint64_t sum = 0;
    for (uint32_t i = 0; i < n; ++i) sum += MakeReferenced(i)->GetEntryCount();
    return static_cast<uint32_t>(std::min<uint64_t>(sum, UINT32_MAX));
}

// ---- the standard index ----

CKpString CKpIX00Element::GetDisplayClassName() { return L"CKpIX00Element"; }

// The kept bytes start at the chunk header, so the fields in the header are read at offsets that
// count from the id.
CKpRIFFElementList* CKpIX00Element::GetChildrenOnStream(CKpByteStream*, bool) {
    if (!m_bLoaded) {
        m_bLoaded = true;
        // The header alone: the entries are read when they are mapped, after the
        // map is charged for them, and the room after those in use never.
        KeepBytes(static_cast<uint64_t>(m_posInStream), kIndexHeader);
    }
    return &m_vChildren;
}

// Example: a size of 56 gives 64 - 32 = 32 bytes, which is 4 entries of room, cut further by the
// claimed count.
uint32_t CKpIX00Element::EntriesInUse() {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    if (!r.Has(0, kIndexHeader)) return 0;
    // The chunk's own size bounds the entries (not the size the super index gave).
    const uint64_t nSize = r.U32LE(4);
    const uint64_t nRoom = nSize + 8 > kIndexHeader ? (nSize + 8 - kIndexHeader) / kStandardEntry : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(r.U32LE(12), nRoom));
}

// Example: in a file of 1000 bytes, an index at 900 has 68 bytes after its header, which holds 8
// entries.
uint32_t CKpIX00Element::GetEntryCount() {
    const uint32_t n = EntriesInUse();
    // Of those, the ones the file holds.
    const uint64_t nFile = FileSizeOf(*this), position = static_cast<uint64_t>(m_posInStream);
    const uint64_t nHeld =
        nFile > position && nFile - position > kIndexHeader ? (nFile - position - kIndexHeader) / kStandardEntry : 0;
    return static_cast<uint32_t>(std::min<uint64_t>(n, nHeld));
}

// Checks the id (first two characters "ix"), the type at 11, the subtype at 10, the longs per
// entry at 8, and that the chunk id at 16 is a data chunk of the map's stream.
bool CKpIX00Element::CheckFor(const CKpAVITrackMap& map, std::string& reason) {
    Load();
    const CKpByteReader r(m_pData.data(), m_pData.size());
    if (!r.Has(0, kIndexHeader)) {
        reason = "the standard index is cut by the end of the file";
        return false;
    }
    const uint32_t id = r.U32LE(0);
    if ((id & 0xFFFF) != (KpRIFFId("ix00") & 0xFFFF)) {
        reason = "no standard index chunk at its offset";
        return false;
    }
    if (r.U8(11) != kIndexOfChunks || r.U8(10) != 0 || r.U16LE(8) != kStandardLongsPerEntry) {
        reason = "the standard index is not a frame index of 2 longs an entry";
        return false;
    }
    const uint32_t dwChunkId = r.U32LE(16);
    if (!map.IsDataChunkID(dwChunkId)) {
        reason = "the standard index names chunks \"" + IdText(dwChunkId) + "\", not this stream's";
        return false;
    }
    return true;
}

// n comes from the chunk's own size, and the 64-bit base offset is read at 20. The map is charged
// for n entries before their bytes are read. A read that falls short of n entries ends the map at
// the first missing one.
void CKpIX00Element::MapEntries(CKpAVITrackMap& map) {
    const uint32_t n = EntriesInUse();
    uint32_t nClaimed = 0;
    uint64_t qwBaseOffset = 0;
    {
        const CKpByteReader header(m_pData.data(), m_pData.size());
        nClaimed = header.U32LE(12);
        qwBaseOffset = header.U64LE(20);
    }
    if (n < nClaimed)
        map.Note("standard index at " + std::to_string(m_posInStream) + " claims " + std::to_string(nClaimed) +
                 " entries, its chunk holds " + std::to_string(n));
    map.Charge(n);
    if (n == 0) return;
    KeepBytes(static_cast<uint64_t>(m_posInStream), kIndexHeader + uint64_t(n) * kStandardEntry);
    const CKpByteReader r(m_pData.data(), m_pData.size());
    for (uint32_t i = 0; i < n && !map.Ended(); ++i) {
        const uint64_t at = kIndexHeader + uint64_t(i) * kStandardEntry;
        if (!r.Has(at, kStandardEntry)) {
            map.End("the standard index is cut by the end of the file");
            break;
        }
        uint64_t position = 0;
        // An offset that overflows becomes UINT64_MAX, which lies past any file.
        if (!KpAddU64(qwBaseOffset, r.U32LE(at), position)) position = UINT64_MAX;  // beyond any file
        map.Add(i, position, r.U32LE(at + 4) & 0x7FFFFFFF);  // key-frame bit ignored
    }
    // Back to the header: the entries are in the map now.
    m_pData.resize(kIndexHeader);
    // The header stays kept, so EntriesInUse and CheckFor still work without reading again.
    m_pData.shrink_to_fit();
}

void CKpIX00Element::VMapToIPE(TrackInfo* pTrackInfo, int32_t) {
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    std::string reason;
    // A failed check maps nothing, and its reason is discarded.
    if (CheckFor(map, reason)) MapEntries(map);
}

void CKpIX00Element::AMapToIPE(TrackInfo* pTrackInfo) {
    CheckAudioDivisors(pTrackInfo);
    CKpAVIMapBudget budget(FileSizeOf(*this));
    CKpAVITrackMap map(*pTrackInfo, StreamOfRecord(*pTrackInfo), FileSizeOf(*this), budget);
    std::string reason;
    if (CheckFor(map, reason)) MapEntries(map);
}

// ---- the index wrapper ----

CKpString CKpIndexWrapperElement::GetDisplayClassName() { return L"CKpIndexWrapperElement"; }

// Scans the wrapper's children and fails the check when none are found; the count and mapping
// calls below all forward to this child.
CKpRIFFFileElement* CKpIndexWrapperElement::FirstChild() {
    CKpRIFFElementList* children = GetChildren(true);
    KP_CHECK(children->size() > 0);
    return (*children)[0].get();
}

// Returns null instead of failing, so MapEntry can report a reason.
CKpIX00Element* CKpIndexWrapperElement::StandardIndex() {
    CKpRIFFElementList* children = GetChildren(true);
    return children->empty() ? nullptr : dynamic_cast<CKpIX00Element*>((*children)[0].get());
}

uint32_t CKpIndexWrapperElement::GetEntryCount() { return FirstChild()->GetEntryCount(); }

void CKpIndexWrapperElement::VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) {
    FirstChild()->VMapToIPE(pTrackInfo, nTrackID);
}

void CKpIndexWrapperElement::AMapToIPE(TrackInfo* pTrackInfo) { FirstChild()->AMapToIPE(pTrackInfo); }
