// The track records both readers fill (the MP4 reader and the AVI reader): one
// TrackInfo per video or audio track, with its format and its sample or frame map.
// Tracks are addressed by nTrackID: 0 for video, 1, 2, ... for audio.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "FrameMapList.h"

constexpr uint16_t VIDEO_CHANNEL = 'V';  // 86
constexpr uint16_t AUDIO_CHANNEL = 'A';  // 65

// Video codec values (VideoFormatInfo::nCodecType).
constexpr uint64_t Video_Codec_DV = 0x2800;
constexpr uint64_t Video_Codec_MPEG2 = 0x6000;
constexpr uint64_t Video_Codec_MPEG4 = 0x7000;
constexpr uint64_t Video_Codec_Other = 0x7800;

// Audio codec values (AudioFormatInfo::nCodecType).
constexpr uint64_t Audio_Codec_LPCM = 0x1000;
constexpr uint64_t Audio_Codec_ALAW = 0x2000;
constexpr uint64_t Audio_Codec_AC3 = 0x3000;
constexpr uint64_t Audio_Codec_TWOS = 0x4000;  // big-endian PCM
constexpr uint64_t Audio_Codec_SOWT = 0x5000;  // little-endian PCM

// Fields a reader does not set stay 0.
struct VideoFormatInfo {
    uint64_t nCodecType = 0;
    uint64_t nSampleDuration = 0;  // dominant sample duration: the edit-rate denominator
    int64_t nTimeScale = 0;        // media time scale: the edit-rate numerator
    uint64_t nFrameCount = 0;
    uint16_t wDepth = 0;
    uint16_t wWidth = 0;
    uint16_t wHeight = 0;
    uint32_t nAspectH = 0;  // pixel aspect (pasp), 0 without one
    uint32_t nAspectV = 0;
    int64_t nHRes = 0;  // 16.16 as stored
    int64_t nVRes = 0;
    uint16_t wStartFrame = 0;  // first edit's media time in frames
    uint64_t nDVFrameSize = 0;  // DV: the first frame's size as the index gives it
};

struct AudioFormatInfo {
    uint64_t nCodecType = 0;
    uint32_t nChannels = 0;
    uint32_t nBitsPerSample = 0;
    uint64_t nSampleRate = 0;
    uint64_t nSamplesPerPacket = 0;
    uint64_t nBytesPerPacket = 0;  // bytes per sample frame
    uint32_t dwSampleBitPitch = 0;  // nChannels * nBitsPerSample
    uint64_t nTotalSamples = 0;
    uint32_t nStartTime = 0;  // first edit's media time in media time units
};

// One audio chunk of the sample map.
struct SAMPLEINFO {
    uint64_t nFirstSample = 0;  // first sample frame of the chunk, from 0
    uint64_t nPosition = 0;     // byte position in the file
    uint64_t nSampleCount = 0;
    uint64_t nSize = 0;
};

// Audio chunks answered from tables a reader holds anyway (the MP4 reader's
// sample-to-chunk and chunk-offset tables) rather than from a record per chunk.
class CKpChunkSource {
public:
    virtual ~CKpChunkSource() = default;
    virtual uint64_t Count() const = 0;
    // Chunk k, k < Count().
    virtual SAMPLEINFO Chunk(uint64_t k) const = 0;
    // The chunk that holds sample frame nSample, or none.
    virtual std::optional<SAMPLEINFO> Find(uint64_t nSample) const = 0;
};

// The sample map of an audio track: one SAMPLEINFO per chunk, in chunk order,
// either held as records (pushed one by one) or answered by a chunk source.
class CKpSampleInfoList {
public:
    size_t size() const { return m_pSource ? static_cast<size_t>(m_pSource->Count()) : m_vRecords.size(); }
    bool empty() const { return size() == 0; }
    void clear() {
        m_vRecords.clear();
        m_vRecords.shrink_to_fit();
        m_pSource.reset();
    }
    // Appends a record; a list answered by a source is read-only (fails a check).
    void push_back(const SAMPLEINFO& info);
    // Chunk k, k < size().
    SAMPLEINFO operator[](size_t k) const { return m_pSource ? m_pSource->Chunk(k) : m_vRecords[k]; }
    // The chunk that holds sample frame nSample, or none.
    std::optional<SAMPLEINFO> Find(uint64_t nSample) const;
    // From now on the source answers (the records are dropped).
    void SetSource(std::unique_ptr<const CKpChunkSource> pSource);

private:
    std::vector<SAMPLEINFO> m_vRecords;
    std::unique_ptr<const CKpChunkSource> m_pSource;
};

struct TrackInfo {
    uint32_t nSourceTrackID = 0;  // the track-header ID bytes as they stand in the file
    uint32_t nTrackID = 0;
    uint16_t wType = 0;  // VIDEO_CHANNEL or AUDIO_CHANNEL
    VideoFormatInfo VideoFormat;
    CKpFrameMapList FrameMapList;  // video: the frame map
    AudioFormatInfo AudioFormat;
    CKpSampleInfoList vSampleInfo;  // audio: one SAMPLEINFO per chunk
};
