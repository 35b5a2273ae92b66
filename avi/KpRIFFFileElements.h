// The chunk classes that carry data: the WAVE format, the stream header and format,
// the main AVI header, and the three index forms (the legacy "idx1", the OpenDML
// super index "indx" and standard index "ix00" to "ix09"). The stream and index
// classes fill the shared track records through VMapToIPE and AMapToIPE.
#pragma once
#include <cstdint>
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

// One entry of the legacy index.
struct KpIdx1Entry {
    uint32_t ckid = 0;
    uint32_t dwFlags = 0;
    uint32_t dwChunkOffset = 0;
    uint32_t dwChunkLength = 0;
};

// "idx1": the legacy index, for every stream of the file. Entries are loaded on
// first use and kept.
class CKpIdx1Element : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;

    const std::vector<KpIdx1Entry>& Entries() {
        Load();
        return m_vEntries;
    }

protected:
    bool KeepsHeader() const override { return false; }
    void Decode() override;

private:
    // Data position of the chunk an entry indexes: after the "movi" list type.
    uint64_t MoviBase();

    uint32_t m_nEntryCount = 0;
    std::vector<KpIdx1Entry> m_vEntries;
};

// "indx": an OpenDML super index, whose entries point at other index chunks.
class CKpINDXElement : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;

protected:
    bool KeepsHeader() const override { return true; }

private:
    // The entries in use, checked against the kept bytes.
    uint32_t EntriesInUse();
    // The element for entry i, added as a child.
    CKpRIFFFileElement* MakeReferenced(uint32_t i);
};

// "ix00" to "ix09": an OpenDML standard index.
class CKpIX00Element : public CKpRIFFDataElement {
public:
    using CKpRIFFDataElement::CKpRIFFDataElement;
    CKpString GetDisplayClassName() override;
    bool AlwaysParseData() override { return true; }
    uint32_t GetEntryCount() override;
    void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID) override;
    void AMapToIPE(TrackInfo* pTrackInfo) override;

protected:
    bool KeepsHeader() const override { return true; }

private:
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

private:
    CKpRIFFFileElement* FirstChild();
};
