// The track and sample-table atoms: typed, read-only views of the bytes of the
// atoms a track's format and sample maps are built from. Every field is read
// through CKpByteReader by its offset from the atom's first byte; every table's
// entry count is checked against the bytes the atom really holds before an entry
// is read.
#pragma once
#include <cstdint>
#include <optional>

#include "KpQTFileElement.h"

// The stsd atom viewed from its first byte.
typedef CKpByteReader SampleDescriptionAtom;

// Offset of the first sample entry in an stsd atom.
constexpr uint64_t kKpSampleEntryOffset = 16;
// Where the extension atoms of a sample entry start: right after the 86 bytes of
// fixed fields of a video sample entry, where ISO/IEC 14496-12 and QuickTime put
// them (a pasp written by common muxers sits there).
constexpr uint64_t kKpSampleEntryExtensionOffset = 86;

// Video sample entry, fields in host order. Filled from the entry's bytes, never
// laid over them.
struct ImageDescription {
    static constexpr uint32_t kSize = 86;  // bytes of fixed fields on disk
    uint32_t idSize = 0;
    uint32_t cType = 0;
    uint32_t resvd1 = 0;
    uint16_t resvd2 = 0;
    uint16_t dataRefIndex = 0;
    uint16_t version = 0;
    uint16_t revisionLevel = 0;
    uint32_t vendor = 0;
    uint32_t temporalQuality = 0;
    uint32_t spatialQuality = 0;
    uint16_t width = 0;
    uint16_t height = 0;
    uint32_t hRes = 0;  // 16.16 fixed
    uint32_t vRes = 0;  // 16.16 fixed
    uint32_t dataSize = 0;
    uint16_t frameCount = 0;
    uint8_t name[32] = {};  // length-prefixed, as stored
    uint16_t depth = 0;
    uint16_t clutID = 0;
};

// Sound sample entry (QuickTime sound description versions 0, 1 and 2), fields
// in host order. The version-2 names cover the same bytes as the version-0/1
// names at offsets 24 to 52; only the set of the entry's version is filled.
struct SoundDescription {
    static constexpr uint32_t kSizeV0 = 36;
    static constexpr uint32_t kSizeV1 = 52;
    static constexpr uint32_t kSizeV2 = 72;
    uint32_t descSize = 0;
    uint32_t dataFormat = 0;
    uint32_t resvd1 = 0;
    uint16_t resvd2 = 0;
    uint16_t dataRefIndex = 0;
    uint16_t version = 0;
    uint16_t revlevel = 0;
    uint32_t vendor = 0;
    // versions 0 and 1
    uint16_t numChannels = 0;
    uint16_t sampleSize = 0;
    uint16_t compressionID = 0;
    uint16_t packetSize = 0;
    uint32_t sampleRate = 0;  // integer part of the 16.16 value
    // version 1
    uint32_t samplesPerPacket = 0;
    uint32_t bytesPerPacket = 0;
    uint32_t bytesPerFrame = 0;
    uint32_t bytesPerSample = 0;
    // version 2
    uint16_t always3 = 0;
    uint16_t always16 = 0;
    int16_t alwaysMinus2 = 0;
    uint16_t always0 = 0;
    uint32_t always65536 = 0;
    uint32_t sizeOfStructOnly = 0;
    double audioSampleRate = 0;
    uint32_t numAudioChannels = 0;
    uint32_t always7F000000 = 0;
    uint32_t constBitsPerChannel = 0;
    uint32_t formatSpecificFlags = 0;
    uint32_t constBytesPerAudioPacket = 0;
    uint32_t constLPCMFramesPerAudioPacket = 0;
};

class CKpQTMediaHeader;
class CKpQTSampleTable;
class CKpQTTimeToSam;
class CKpQTSyncSample;
class CKpQTSampleDesc;
class CKpQTSampleSize;
class CKpQTSampleToChunk;
class CKpQTChunkOffset64;

// Entry count of a table atom whose count sits at countOffset and whose entries
// of entrySize bytes start at entriesOffset; a count the atom cannot hold fails
// "entryCount * entrySize <= atom bytes".
uint32_t KpTableEntryCount(const CKpByteReader& atom, uint64_t countOffset, uint64_t entriesOffset,
                           uint64_t entrySize);

// A table of 1-based sample numbers (stss, stps): count at 12, 32-bit entries from 16.
class CKpQTSampleNumberTable {
public:
    explicit CKpQTSampleNumberTable(const CKpByteReader& atom);
    uint32_t GetEntryCount() const { return m_count; }
    uint32_t GetEntry(uint32_t index) const;  // index < GetEntryCount()

private:
    CKpByteReader m_atom;
    uint32_t m_count;
};

// The track header (tkhd) from its first byte. The track ID follows the creation
// and modification times, 32-bit in version 0 and 64-bit in version 1.
class CKpQTTrackHeader {
public:
    explicit CKpQTTrackHeader(const CKpByteReader& atom) : m_atom(atom) {}
    uint64_t TrackIDOffset() const { return m_atom.U8(8) == 1 ? 28 : 20; }
    uint32_t TrackID() const { return m_atom.U32BE(TrackIDOffset()); }
    // The four track ID bytes as they stand in the file.
    void CopyTrackID(void* pOut) const { m_atom.CopyTo(TrackIDOffset(), pOut, 4); }

private:
    CKpByteReader m_atom;
};

// The edit list (edts/elst) from its first byte.
class CKpQTEditList {
public:
    explicit CKpQTEditList(const CKpByteReader& atom) : m_atom(atom) {}
    // The media time of the first edit that is not empty (an empty edit has media
    // time -1), as far as the atom's bytes hold entries; false when there is none.
    bool FirstMediaTime(int64_t& mediaTime) const;

private:
    CKpByteReader m_atom;
};

// The composition offsets (ctts) from the atom's first byte.
class CKpQTCompositionOffsets {
public:
    explicit CKpQTCompositionOffsets(const CKpByteReader& atom) : m_atom(atom) {}
    // The composition time of the first picture shown: the least decode time plus
    // composition offset over the samples both tables describe. None for a table
    // of no samples.
    std::optional<int64_t> FirstCompositionTime(const CKpQTTimeToSam& stts) const;

private:
    CKpByteReader m_atom;
};

// An esds atom from its first byte (inside a sample description).
class CKpQTElementaryStreamDescriptor {
public:
    explicit CKpQTElementaryStreamDescriptor(const CKpByteReader& atom) : m_atom(atom) {}
    // Offset of the object-type indication: after the ES descriptor's header and
    // fields, and the decoder-config descriptor's tag and length. An esds that
    // does not start with an ES descriptor keeps the fixed offset, 19.
    uint64_t ObjectTypeIndicationOffset() const;

private:
    CKpByteReader m_atom;
};

class CKpQTTrack : public CKpQTFileElement {
public:
    using CKpQTFileElement::CKpQTFileElement;
    CKpString GetDisplayClassName() override { return L"CKpQTTrack"; }
    bool AlwaysParseData() override { return true; }
    bool ShouldSetDataDuringParse() override { return false; }

    bool IsVideoTrack(bool deep);
    bool IsAudioTrack(bool deep);
    CKpByteReader GetTrackHeaderAtom(bool deep);
    CKpQTMediaHeader* GetMediaHeaderElement(bool deep);
    CKpQTSampleTable* GetSampleTable(bool deep);

    // The first table of the type in the sample table, or null. The leaf
    // elements come back with their bytes read.
    CKpQTTimeToSam* GetTimeToSampleNumElement(bool deep);
    CKpQTSampleDesc* GetSampleDescriptionElement(bool deep);
    CKpQTSampleSize* GetSampleSizeElement(bool deep);
    CKpQTSampleToChunk* GetSampleToChunkElement(bool deep);
    CKpQTChunkOffset64* GetChunkOffsetElement(bool deep);  // co64 when present, else stco
    CKpQTSyncSample* GetSyncSampleElement(bool deep);
    CKpQTFileElement* GetPartialSyncSampleElement(bool deep);
    CKpQTFileElement* GetSampleDependencyElement(bool deep);

    // The atoms' bytes from their first header byte. The first five are required.
    CKpByteReader GetTimeToSampleNumAtom(bool deep);
    SampleDescriptionAtom GetSampleDescriptionAtom(bool deep);
    CKpByteReader GetSampleSizeAtom(bool deep);
    CKpByteReader GetSampleToChunkAtom(bool deep);
    CKpByteReader GetChunkOffsetAtom(bool deep);
    std::optional<CKpByteReader> GetSyncSampleAtom(bool deep);
    std::optional<CKpByteReader> GetPartialSyncSampleAtom(bool deep);
    std::optional<CKpByteReader> GetSampleDependencyAtom(bool deep);

    // The edts/elst atom's bytes, when the track has one.
    std::optional<CKpByteReader> GetEditListAtom(bool deep);
    // The ctts atom's bytes (composition offsets), when the sample table has one.
    std::optional<CKpByteReader> GetCompositionOffsetAtom(bool deep);

    int64_t SampleCount();

    // The first esds atom inside the sample-description atom, as far as its bytes
    // lie inside that atom; none when absent.
    std::optional<CKpByteReader> GetESDS(const SampleDescriptionAtom* pSDBuf);

private:
    CKpQTFileElement* GetMinf(bool deep);
    CKpQTFileElement* TableOfType(uint32_t type, bool deep);

    int64_t m_sampleCount = -1;
};

class CKpQTSampleTable : public CKpQTFileElement {
public:
    using CKpQTFileElement::CKpQTFileElement;
    CKpString GetDisplayClassName() override { return L"CKpQTSampleTable"; }
    bool AlwaysParseData() override { return true; }
    bool ShouldSetDataDuringParse() override { return false; }
};

// Base of the leaf table atoms: read whole during a deep parse.
class CKpQTLeafAtom : public CKpQTFileElement {
public:
    using CKpQTFileElement::CKpQTFileElement;
    bool AlwaysParseData() override { return true; }
    bool ShouldSetDataDuringParse() override { return true; }
};

class CKpQTTimeToSam : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTTimeToSam"; }
    bool IsSane() override;

    uint32_t GetEntryCount() const;
    void GetEntry(uint32_t index, uint32_t& sampleCount, uint32_t& sampleDelta) const;
    uint64_t GetTotalSampleCount() const;
    uint32_t GetUniformDuration() const;

    // A muxer without an exact frame rate alternates durations (334/333 at 10000):
    // when the durations are not all equal and the mean rate (timeScale x samples /
    // sum of durations) lies within 0.01% of a standard video rate, that rate.
    struct Rate {
        uint32_t nNumerator;
        uint32_t nDenominator;
    };
    std::optional<Rate> StandardMeanRate(int64_t timeScale) const;
};

class CKpQTSyncSample : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTSyncSample"; }
    bool IsSane() override;
    CKpQTSampleNumberTable GetTable() const { return CKpQTSampleNumberTable(GetDataReader()); }
};

class CKpQTSampleDesc : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTSampleDesc"; }

    // The first sample entry's bytes (idSize of them), which must lie in the atom.
    CKpByteReader GetFirstEntry() const;
    // Payload of the first extension atom of the type in the first sample entry,
    // with its length; null and 0 when absent.
    const uint8_t* GetProperty(uint32_t type, uint32_t& length) const;
    void GetAspect(uint32_t& h, uint32_t& v) const;
    // A sample entry shorter than the record for its kind is rejected.
    bool EndianCorrectedImageDesc(ImageDescription& desc) const;
    bool EndianCorrectedSoundDesc(SoundDescription* desc) const;
};

class CKpQTSampleSize : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTSampleSize"; }
    bool IsSane() override;

    uint32_t GetSampleSize() const;  // 0: sizes vary
    // The sample count; with varying sizes checked against the bytes.
    uint32_t GetEntryCount() const;
    // Size of sample index (0-based); fails "i < numEntries" past the table.
    uint32_t GetEntrySize(uint64_t i) const;
};

class CKpQTSampleToChunk : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTSampleToChunk"; }
    bool IsSane() override;

    struct Entry {
        uint32_t firstChunk;
        uint32_t samplesPerChunk;
    };
    uint32_t GetEntryCount() const;
    Entry GetEntry(uint32_t index) const;
    // 1-based chunk of a 1-based sample, by the cursor's rule (below).
    uint64_t ChunkNumberContainingSampleNumber(uint64_t sample) const;
};

// The one reading of the sample-to-chunk rule: walks the samples of a track in
// order and tells the chunk of each, at constant cost per sample. The first
// entry is taken to begin at chunk 1; an entry runs up to the first chunk of the
// next one, so two entries with one first chunk leave the earlier one no chunk,
// and first chunks that go backwards fail "firstChunk >= previous firstChunk". A
// samples-per-chunk of 0 fails "samplesPerChunk > 0", an empty table
// "chunkNumber > 0". The lookup by sample number and the audio map's walk over
// the chunks step through the same runs.
class CKpQTSampleToChunkCursor {
public:
    explicit CKpQTSampleToChunkCursor(const CKpQTSampleToChunk& table);
    // Moves to the next sample (the first call: sample 1) and returns its 1-based chunk.
    uint64_t Next();
    // Moves to the first sample of the next chunk (the first call: chunk 1) and
    // returns the chunk's number.
    uint64_t NextChunk();
    // Moves on to the 1-based sample s, not before the current one, a run at a
    // time, and returns its chunk.
    uint64_t MoveTo(uint64_t sample);
    uint64_t Chunk() const { return m_chunk; }
    uint64_t IndexInChunk() const { return m_indexInChunk; }  // 0-based
    uint32_t SamplesPerChunk() const { return m_samplesPerChunk; }

private:
    void Start();
    void EnterEntry(uint32_t index);

    const CKpQTSampleToChunk* m_table;  // borrowed; a pointer so that cursors can be assigned
    uint32_t m_entryCount;
    uint32_t m_entry = 0;
    uint32_t m_samplesPerChunk = 0;
    uint64_t m_chunksLeftInRun = 0;  // chunks of the current entry from this one on; UINT64_MAX: last entry
    uint64_t m_chunk = 0;
    uint64_t m_indexInChunk = 0;
    uint64_t m_sample = 0;  // 1-based; 0 before the first
    bool m_bStarted = false;
};

class CKpQTChunkOffset64 : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTChunkOffset64"; }
    bool IsSane() override;

    uint32_t GetEntryCount() const;
    // File position of a 1-based chunk; outside 1 to the entry count fails "0".
    virtual uint64_t OffsetForChunkNumber(uint64_t chunk) const;

protected:
    virtual uint32_t EntryWidth() const { return 8; }
};

class CKpQTChunkOffset : public CKpQTChunkOffset64 {
public:
    using CKpQTChunkOffset64::CKpQTChunkOffset64;
    CKpString GetDisplayClassName() override { return L"CKpQTChunkOffset"; }
    uint64_t OffsetForChunkNumber(uint64_t chunk) const override;

protected:
    uint32_t EntryWidth() const override { return 4; }
};

class CKpQTMediaHeader : public CKpQTLeafAtom {
public:
    using CKpQTLeafAtom::CKpQTLeafAtom;
    CKpString GetDisplayClassName() override { return L"CKpQTMediaHeader"; }
    int64_t GetTimeScale() const;
};
