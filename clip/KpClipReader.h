// What the container asks of a clip reader, whichever the file kind: the track
// list, the format records, the sample queries, the clip XML, edit rate and
// duration. The MP4 reader (CKpQTFile) and the AVI reader (CKpRIFFFile) both answer
// it, so that the container's queries and the AAF build need not know which one
// they hold.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "KpByteStream.h"
#include "KpTrackInfo.h"

// 0x80000003, the host's invalid-argument result: what a sample-addressed query
// raises for a sample the reader does not hold.
constexpr int32_t kKpResultInvalidArg = static_cast<int32_t>(0x80000003u);

// A piece of the clip file: position and size in bytes.
struct KpByteRange {
    uint64_t nPosition = 0;
    uint64_t nSize = 0;
};

// The file kinds, each with its own reader.
enum class KpClipKind { MP4, AVI };

class CKpClipReader {
public:
    virtual ~CKpClipReader();

    virtual KpClipKind GetKind() const = 0;

    // 0 on success, 1 when the file cannot be used. bBuildMaps: build the sample
    // and frame maps.
    virtual int Parse(bool bBuildMaps) = 0;
    // True when every Parse builds the maps, whatever it returns (the AVI reader):
    // the records it built answer the sample queries.
    virtual bool ParseAlwaysBuildsMaps() const { return false; }
    // For a reader without maps whose records are all it still answers from (a
    // reader with maps is replacing it): drops what it read that it can read again.
    virtual void ReleaseTables() {}

    // Records in list order; tracks are addressed by nTrackID.
    const std::vector<std::unique_ptr<TrackInfo>>& GetTrackList() const { return m_trackList; }
    bool HasVideo() const { return m_bHasVideo; }
    bool HasAudio() const { return m_bHasAudio; }
    // Why the last Parse failed: the check text, or the refusal.
    const std::string& GetLastFailure() const { return m_lastFailure; }
    // What the last Parse left out of the clip, a line each.
    const std::vector<std::string>& GetNotes() const { return m_notes; }

    // Where the bytes come from, as given when the reader was made.
    const CKpByteSource& GetSource() const { return m_source; }
    // The stream, opened on first use; null when the source has none.
    virtual CKpByteStream* GetInputByteStream();
    // Reads at the stream's current position; true when the stream reports failure.
    virtual bool GetBytes(void* buffer, size_t count);
    void DeAllocateInputByteStream() { m_inputStream.reset(); }
    bool IsInputByteStreamOpen() const { return m_inputStream != nullptr; }

    // The clip's XML document: the size a buffer needs (text length + 1), or 0 when
    // the file has none. With a buffer the text is copied.
    virtual size_t GetClipXMLString(char* buffer) = 0;

    // The pieces of the file that describe the clip, in file order (MP4: the moov
    // atom; AVI: the header list and the index chunks), as the last Parse found
    // them; empty when unknown. Sizes may run past the end of the file.
    const std::vector<KpByteRange>& GetMetadataRanges() const { return m_vMetadataRanges; }
    // The size of the clip file when the last Parse first opened it
    // (kKpUnknownFileSize for a reader of bytes in memory): every stream reopened
    // for this clip, the reader's own and any other, holds the file to that size, so
    // that bytes cut off since then fail the read.
    uint64_t GetParsedFileSize() const { return m_source.IsFile() ? m_nParsedFileSize : kKpUnknownFileSize; }

    // What the video track's first frame says of its picture, read from the file
    // when asked: the MPEG-2 sequence header's aspect_ratio_information (0 without
    // one) and the DV 16:9 flag. Nothing is known by default.
    struct PictureFacts {
        uint8_t nAspectRatioInformation = 0;
        bool bDVWide = false;
    };
    virtual PictureFacts ReadPictureFacts() { return {}; }

    // Answered from the track records alone, the same for every file kind: a
    // format record fails "0" for a track the list does not hold; the edit rate and
    // duration are the first video record's (0 without video).
    virtual VideoFormatInfo GetVideoFormatInfo(uint32_t nTrackID);
    virtual AudioFormatInfo GetAudioFormatInfo(uint32_t nTrackID);
    virtual int32_t GetEditRateNumerator();
    virtual uint32_t GetEditRateDenominator();
    virtual uint64_t GetDuration();

    // The sample query contract, one body for every reader (KpClipReader.cpp).
    // Tracks are addressed by nTrackID; a track no record has answers 0 or false.
    // Sample-addressed queries throw 0x80000003 for a track and sample pair the
    // reader does not hold, and for an audio sample no chunk of the map places
    // (also when the maps were not built); the audio-only ones fail a check for
    // video. Video samples answer from the reader's frame record (VideoFrame);
    // they are not read as runs (contiguous bytes and samples 0).
    virtual bool IsValidSample(uint32_t nTrackID, uint64_t nSample);
    virtual uint32_t GetTrackTotalChannels(uint32_t nTrackID);
    virtual int32_t GetNumAudioChannelsOnTrack(uint32_t nTrackID);
    virtual uint32_t GetSampleStride(uint32_t nTrackID);
    virtual uint64_t GetTotalEntriesforTrack(uint32_t nTrackID);
    virtual int32_t GetTotalSamples(uint32_t nTrackID);
    virtual int32_t GetSampleRate(uint32_t nTrackID);
    virtual uint64_t GetEntryPosition(uint32_t nTrackID, uint64_t nSample);
    virtual uint64_t GetEntrySize(uint32_t nTrackID, uint64_t nSample);
    virtual uint64_t GetContiguousBytes(uint32_t nTrackID, uint64_t nSample);
    virtual uint64_t GetContiguousSamples(uint32_t nTrackID, uint64_t nSample);
    // Picture dependencies, properties and temporal offsets: each reader's own.
    virtual uint64_t GetSampleDependency(uint32_t nTrackID, uint64_t nSample, uint32_t nDependencyNum) = 0;
    virtual uint64_t GetSampleProperties(uint32_t nTrackID, uint64_t nSample, uint32_t& nNumDependencies) = 0;
    virtual int64_t GetTemporalOffset(uint32_t nTrackID, uint64_t nSample) = 0;

    // The record with this nTrackID, or null.
    TrackInfo* FindTrack(uint32_t nTrackID) const;

protected:
    explicit CKpClipReader(CKpByteSource source) : m_source(std::move(source)) {}

    // Empties every record's map, then the list.
    void ClearTrackList();
    // At the start of a parse: the stream closed, and the file taken as it is now.
    void ForgetParsedFileSize() {
        DeAllocateInputByteStream();
        m_nParsedFileSize = kKpUnknownFileSize;
    }

    // The record of a sample-addressed query; 0x80000003 when the sample is not valid.
    TrackInfo& ValidTrack(uint32_t nTrackID, uint64_t nSample);
    // The frame record of a valid video sample ("pFrame != NULL" when the map
    // lacks it).
    virtual FRAMEINFO VideoFrame(TrackInfo& track, uint64_t nSample) = 0;

    std::vector<KpByteRange> m_vMetadataRanges;  // filled by Parse
    std::vector<std::unique_ptr<TrackInfo>> m_trackList;
    bool m_bHasAudio = false;
    bool m_bHasVideo = false;
    std::string m_lastFailure;
    std::vector<std::string> m_notes;

private:
    CKpByteSource m_source;
    std::unique_ptr<CKpByteStream> m_inputStream;
    uint64_t m_nParsedFileSize = kKpUnknownFileSize;

    // The audio chunk that holds a valid sample; 0x80000003 when none does.
    static SAMPLEINFO AudioChunk(const TrackInfo& track, uint64_t nSample);
};

// Bytes per audio sample frame as the queries count them: whole bytes per value
// times the channels.
// A-law stores one byte per value whatever width it decodes to.
inline uint64_t KpBytesPerSampleFrame(const AudioFormatInfo& a) {
    const uint64_t nBytesPerValue = a.nCodecType == Audio_Codec_ALAW ? 1 : a.nBitsPerSample / 8;
    return nBytesPerValue * a.nChannels;
}

