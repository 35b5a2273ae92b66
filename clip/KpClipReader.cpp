// The reader interface's shared bodies: the answers from the track records alone
// and the sample query contract, written once for every reader. Each reader gives
// the frame record of a video sample (VideoFrame); audio answers from the sample
// map's chunks.
#include "KpClipReader.h"

#include <algorithm>

#include "KpByteReader.h"  // KpAddU64
#include "KpException.h"

CKpClipReader::~CKpClipReader() = default;

CKpByteStream* CKpClipReader::GetInputByteStream() {
    if (!m_inputStream) {
        // Reopened for a query: held to the size the parse saw.
        m_inputStream = m_source.Open(m_nParsedFileSize);
        if (m_inputStream && m_nParsedFileSize == kKpUnknownFileSize && m_inputStream->IsOpen())
            m_nParsedFileSize = m_inputStream->Size();
    }
    return m_inputStream.get();
}

bool CKpClipReader::GetBytes(void* buffer, size_t count) {
    CKpByteStream* stream = GetInputByteStream();
    if (!stream) return true;
    stream->Read(buffer, count);
    return stream->Fail();
}

void CKpClipReader::ClearTrackList() {
    for (const auto& record : m_trackList) {
        if (record->wType == AUDIO_CHANNEL)
            record->vSampleInfo.clear();
        else if (record->wType == VIDEO_CHANNEL)
            record->FrameMapList.ClearAllFrameGroups();
        else
            KpThrowCheck("0");
    }
    m_trackList.clear();
}

TrackInfo* CKpClipReader::FindTrack(uint32_t nTrackID) const {
    for (const auto& record : GetTrackList())
        if (record->nTrackID == nTrackID) return record.get();
    return nullptr;
}

VideoFormatInfo CKpClipReader::GetVideoFormatInfo(uint32_t nTrackID) {
    TrackInfo* track = FindTrack(nTrackID);
    if (!track) KpThrowCheck("0");
    KP_CHECK(track->wType == VIDEO_CHANNEL);
    return track->VideoFormat;
}

AudioFormatInfo CKpClipReader::GetAudioFormatInfo(uint32_t nTrackID) {
    TrackInfo* track = FindTrack(nTrackID);
    if (!track) KpThrowCheck("0");
    KP_CHECK(track->wType == AUDIO_CHANNEL);
    return track->AudioFormat;
}

int32_t CKpClipReader::GetEditRateNumerator() {
    for (const auto& record : GetTrackList())
        if (record->wType == VIDEO_CHANNEL) return static_cast<int32_t>(record->VideoFormat.nTimeScale);
    return 0;
}

uint32_t CKpClipReader::GetEditRateDenominator() {
    for (const auto& record : GetTrackList())
        if (record->wType == VIDEO_CHANNEL) return static_cast<uint32_t>(record->VideoFormat.nSampleDuration);
    return 0;
}

uint64_t CKpClipReader::GetDuration() {
    for (const auto& record : GetTrackList())
        if (record->wType == VIDEO_CHANNEL) return record->VideoFormat.nFrameCount;
    return 0;
}

void CKpSampleInfoList::push_back(const SAMPLEINFO& info) {
    KP_CHECK(m_pSource == nullptr);  // a list answered by its tables is read-only
    m_vRecords.push_back(info);
}

void CKpSampleInfoList::SetSource(std::unique_ptr<const CKpChunkSource> pSource) {
    m_vRecords.clear();
    m_vRecords.shrink_to_fit();
    m_pSource = std::move(pSource);
}

std::optional<SAMPLEINFO> CKpSampleInfoList::Find(uint64_t nSample) const {
    if (m_pSource) return m_pSource->Find(nSample);
    // The builders number the samples of the chunks contiguously from 0, so the
    // holder is the last chunk that starts at or before the sample, if it reaches
    // that far.
    auto it = std::upper_bound(m_vRecords.begin(), m_vRecords.end(), nSample,
                               [](uint64_t s, const SAMPLEINFO& c) { return s < c.nFirstSample; });
    if (it == m_vRecords.begin()) return std::nullopt;
    const SAMPLEINFO& c = *(it - 1);
    if (nSample - c.nFirstSample < c.nSampleCount) return c;
    return std::nullopt;
}

// ---- the sample query contract ----

bool CKpClipReader::IsValidSample(uint32_t nTrackID, uint64_t nSample) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return false;
    if (track->wType == VIDEO_CHANNEL) return nSample < track->VideoFormat.nFrameCount;
    return nSample < track->AudioFormat.nTotalSamples;
}

uint32_t CKpClipReader::GetTrackTotalChannels(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return 0;
    return track->wType == VIDEO_CHANNEL ? 1 : track->AudioFormat.nChannels;
}

int32_t CKpClipReader::GetNumAudioChannelsOnTrack(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return 0;
    KP_CHECK(track->wType == AUDIO_CHANNEL);
    return static_cast<int32_t>(track->AudioFormat.nChannels);
}

uint32_t CKpClipReader::GetSampleStride(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track || track->wType != AUDIO_CHANNEL) return 0;
    return static_cast<uint32_t>(KpBytesPerSampleFrame(track->AudioFormat));
}

uint64_t CKpClipReader::GetTotalEntriesforTrack(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return 0;
    return track->wType == VIDEO_CHANNEL ? track->VideoFormat.nFrameCount : track->AudioFormat.nTotalSamples;
}

int32_t CKpClipReader::GetTotalSamples(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return 0;
    KP_CHECK(track->wType == AUDIO_CHANNEL);
    return static_cast<int32_t>(track->AudioFormat.nTotalSamples);
}

int32_t CKpClipReader::GetSampleRate(uint32_t nTrackID) {
    const TrackInfo* track = FindTrack(nTrackID);
    if (!track) return 0;
    KP_CHECK(track->wType == AUDIO_CHANNEL);
    return static_cast<int32_t>(track->AudioFormat.nSampleRate);
}

TrackInfo& CKpClipReader::ValidTrack(uint32_t nTrackID, uint64_t nSample) {
    if (!IsValidSample(nTrackID, nSample)) KpThrowResult(kKpResultInvalidArg);
    return *FindTrack(nTrackID);  // a valid sample has a record
}

SAMPLEINFO CKpClipReader::AudioChunk(const TrackInfo& track, uint64_t nSample) {
    // A position of 0 for a sample no chunk places would send the host to the
    // file's first byte: a failure instead, whether or not the maps were built.
    const std::optional<SAMPLEINFO> chunk = track.vSampleInfo.Find(nSample);
    if (!chunk) KpThrowResult(kKpResultInvalidArg);
    return *chunk;
}

uint64_t CKpClipReader::GetEntryPosition(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    if (track.wType == VIDEO_CHANNEL) return VideoFrame(track, nSample).nPosition;
    const SAMPLEINFO chunk = AudioChunk(track, nSample);
    // The offset in the chunk is below 2^61; a chunk offset near 2^64 cannot take it.
    uint64_t nPosition = 0;
    KP_CHECK_TEXT(KpAddU64(chunk.nPosition, (nSample - chunk.nFirstSample) * KpBytesPerSampleFrame(track.AudioFormat),
                           nPosition),
                  "nPosition + offset in chunk <= UINT64_MAX");
    return nPosition;
}

uint64_t CKpClipReader::GetEntrySize(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    if (track.wType == VIDEO_CHANNEL) return VideoFrame(track, nSample).nSize;
    return KpBytesPerSampleFrame(track.AudioFormat);
}

uint64_t CKpClipReader::GetContiguousBytes(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    // Pictures are not read as runs: a video sample answers 0, as for the samples.
    if (track.wType == VIDEO_CHANNEL) return 0;
    const SAMPLEINFO chunk = AudioChunk(track, nSample);
    return chunk.nSize - (nSample - chunk.nFirstSample) * KpBytesPerSampleFrame(track.AudioFormat);
}

uint64_t CKpClipReader::GetContiguousSamples(uint32_t nTrackID, uint64_t nSample) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    if (track.wType == VIDEO_CHANNEL) return 0;
    const SAMPLEINFO chunk = AudioChunk(track, nSample);
    return chunk.nFirstSample + chunk.nSampleCount - nSample;
}
