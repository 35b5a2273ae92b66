// The AVI clip file: root of the RIFF chunk tree, owner of the byte stream the whole
// tree reads from, and owner of the track list. The stream header, stream format
// and index chunks fill the track records; every map is built at Parse, so no query
// reads the file afterwards. Every DV frame is intra-coded.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KpClipReader.h"
#include "KpRIFFFileElement.h"
#include "KpRIFFFileElements.h"
#include "KpTrackInfo.h"

class CKpRIFFFile : public CKpRIFFFileElement, public CKpClipReader {
public:
    // ReallyInitializeFormatInfo results besides 0.
    static constexpr int kNoHeaderList = 3;
    static constexpr int kStreamWithoutIndex = 6;
    // A clip refused for what it holds (the video stream has no samples): the
    // reason is the note as it stands.
    static constexpr int kRefused = 7;

    explicit CKpRIFFFile(CKpByteSource source);
    ~CKpRIFFFile() override;

    KpClipKind GetKind() const override { return KpClipKind::AVI; }
    // 0 on success, 1 when the file cannot be used (no header list, no stream with
    // a usable index, or a failed check; the reason is kept, and noted). The
    // argument changes nothing: an AVI file always builds its maps.
    int Parse(bool bBuildMaps) override;
    bool ParseAlwaysBuildsMaps() const override { return true; }
    // Builds the track list: 0, kNoHeaderList, kStreamWithoutIndex (no stream
    // has a usable index of either kind) or kRefused; a failed consistency check throws. Each
    // stream offers the samples of its index whose bytes lie inside the file, up
    // to the first that does not.
    int ReallyInitializeFormatInfo(bool bBuildMaps);
    CKpRIFFElementList* GetChildrenOnStream(CKpByteStream* stream, bool flag) override;
    uint64_t GetAtomSize() const { return m_rootAtomSize; }
    CKpString GetDisplayClassName() override;
    uint32_t GetListType() const override { return m_nFormType; }

    // The tree reads the reader's stream.
    CKpByteStream* GetInputByteStream() override { return CKpClipReader::GetInputByteStream(); }

    // The clip XML of the root "meta" element: the size a buffer needs (text
    // length + 1), or 0 when the file has none.
    size_t GetAVIXMLString(char* buffer);
    size_t GetClipXMLString(char* buffer) override { return GetAVIXMLString(buffer); }
    // The 16:9 flag of the first video frame's VAUX source control pack.
    PictureFacts ReadPictureFacts() override;

    // GetNotes: streams not offered, indexes not used or cut, and why the last
    // Parse refused the clip.

    // No AVI sample depends on another: properties 0x500401 (video) or 0x4002
    // (audio) with 0 dependencies, temporal offset 0.
    uint64_t GetSampleDependency(uint32_t nTrackID, uint64_t nSample, uint32_t nDependencyNum) override;
    uint64_t GetSampleProperties(uint32_t nTrackID, uint64_t nSample, uint32_t& nNumDependencies) override;
    int64_t GetTemporalOffset(uint32_t nTrackID, uint64_t nSample) override;

protected:
    // The frame of a valid video sample ("pFrame != NULL" when the map lacks it).
    FRAMEINFO VideoFrame(TrackInfo& track, uint64_t nSample) override;

private:
    void AddNote(const std::string& note);

    uint64_t m_rootAtomSize;
    uint32_t m_nFormType = 0;
    std::string m_stream;  // the stream or index being read, for the refusal note
    std::string m_refusal;  // with kRefused: why
};
