// The chunk classes that carry data: the WAVE format, the stream header and format,
// the main AVI header, and the three index forms (the legacy "idx1", the OpenDML
// super index "indx" and standard index "ix00" to "ix09"). The stream and index
// classes fill the shared track records through VMapToIPE and AMapToIPE.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "KpRIFFFileElement.h"

// The Windows headers define it already (mmreg.h), with the same value.
#ifndef WAVE_FORMAT_PCM
constexpr uint16_t WAVE_FORMAT_PCM = 1;
#endif
constexpr uint64_t Video_Codec_DVHD = 0x3800;

// A chunk class that reads its bytes when its children are asked for.
class CKpRIFFDataElement : public CKpRIFFFileElement {
public:
    using CKpRIFFFileElement::CKpRIFFFileElement;
    CKpRIFFElementList* GetChildrenOnStream(CKpByteStream* stream, bool flag) override;
    bool IsAlreadyParsed() override { return m_bLoaded; }

protected:
    // Whether the kept bytes start at the chunk header (size + 8 bytes) or at the
    // data (size bytes).
    virtual bool KeepsHeader() const = 0;
    // Called once the bytes are kept.
    virtual void Decode() {}
    // Loads the bytes when they are not yet loaded.
    void Load() { GetChildren(true); }

    bool m_bLoaded = false;
};

// "fmt ": a WAVE format.
class CKpRIFFFmtElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;

    uint16_t wFormatTag = 0;
    uint16_t nChannels = 0;
    uint32_t nSamplesPerSec = 0;
    uint32_t nAvgBytesPerSec = 0;
    uint16_t nBlockAlign = 0;
    uint16_t wBitsPerSample = 0;  // 0 unless PCM

protected:
    bool KeepsHeader() const override { return false; }
    void Decode() override;
};

// "avih": kept, not interpreted.
class CKpAVIHElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }

protected:
    bool KeepsHeader() const override { return true; }
};

// "strh": the stream header. Rate, scale and codec of a video stream.
class CKpSTRHElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    bool IsVideoStream() override { return FccType() == KpRIFFId("vids"); }
    bool IsAudioStream() override { return FccType() == KpRIFFId("auds"); }
    bool IsIAVStream() override { return FccType() == KpRIFFId("iavs"); }
    bool IsStreamHeader() const override { return true; }
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;

protected:
    bool KeepsHeader() const override { return true; }

private:
    uint32_t FccType();
};

// "strf": the stream format. Picture size of video, PCM format of audio.
class CKpSTRFElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;

protected:
    bool KeepsHeader() const override { return false; }
};

class CKpAVITrackMap;

// What mapping one index gave a track: the standard indexes that passed their
// checks and were mapped (0: the index is not usable), and why not.
struct KpIndexUse {
    uint32_t nUsed = 0;
    std::string reason;
};

// "idx1": the legacy index, for every stream of the file. Its bytes are read on
// first use and dropped again once the tracks are mapped.
class CKpIdx1Element : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    uint32_t GetEntryCount() override;
    // One track alone, with a budget of its own.
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;
    // Every track that takes its entries from this index, in one walk of the
    // entries: an entry goes to the track whose data chunk id it names.
    void MapStreams(const std::vector<CKpAVITrackMap*>& maps);

protected:
    bool KeepsHeader() const override { return false; }
    void Decode() override;

private:
    // Where the data of the chunk an entry names begins. Most writers count the
    // offset from the "movi" list type, some from the start of the file: the first
    // entry tells which (the chunk header it points at has its own id).
    uint64_t DataBase(const CKpByteReader& entries);

    uint32_t m_nEntryCount = 0;
};

// "indx": an OpenDML super index, whose entries point at standard indexes.
class CKpINDXElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;
    // Maps the standard indexes of the entries in use, in order, into the track.
    // Usable when it is an index of indexes whose first entry names a standard
    // index that passes its checks; a later entry that names none ends the track's
    // index there.
    KpIndexUse MapIndex(CKpAVITrackMap& map);

protected:
    bool KeepsHeader() const override { return true; }

private:
    // The entries in use, cut to those the chunk's bytes hold.
    uint32_t EntriesInUse();
    // The element for entry i, added as a child.
    CKpRIFFFileElement* MakeReferenced(uint32_t i);
    // Maps the standard index (or nested super index) of entry i; false, with the
    // reason, when it is missing or fails its checks.
    bool MapEntry(uint32_t i, CKpAVITrackMap& map, uint32_t& nUsed, std::string& reason);
};

// "ix00" to "ix09": an OpenDML standard index. Reads its header first, then only
// the entries in use.
class CKpIX00Element : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    CKpRIFFElementList* GetChildrenOnStream(CKpByteStream* stream, bool flag) override;
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;
    // A frame index of the track's stream: true, or false with the reason.
    bool CheckFor(const CKpAVITrackMap& map, std::string& reason);
    // Maps the entries in use (after CheckFor).
    void MapEntries(CKpAVITrackMap& map);

protected:
    bool KeepsHeader() const override { return true; }

private:
    // The entries in use, cut to those the chunk's size holds.
    uint32_t EntriesInUse();
};

// The chunk a super index entry points at when the entry's kind is no index id:
// its first child is the chunk found there.
class CKpIndexWrapperElement : public CKpRIFFFileElement {
public:
    using CKpRIFFFileElement::CKpRIFFFileElement;
    CKpString GetDisplayClassName() override;
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;
    // The standard index found there, or null.
    CKpIX00Element* StandardIndex();

private:
    CKpRIFFFileElement* FirstChild();
};
