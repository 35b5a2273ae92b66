// A clip reader whose records a test writes itself, for the clip-metadata tests.
#pragma once
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "KpClipReader.h"

// Records as a reader would fill them; the test writes them directly.
class CTestClipReader : public CKpClipReader {
public:
    // The base reader gets an empty in-memory byte source, so nothing is ever read; the kind a
    // test passes in is what GetKind reports.
    explicit CTestClipReader(KpClipKind kind) : CKpClipReader(CKpByteSource::Memory({})), m_kind(kind) {}
    KpClipKind GetKind() const override { return m_kind; }
    int Parse(bool) override { return 0; }
    // Find throws CKpException when no track of that type has the id, so asking for a format the
    // test never added fails the call instead of returning empty fields.
    VideoFormatInfo GetVideoFormatInfo(uint32_t id) override { return Find(id, VIDEO_CHANNEL).VideoFormat; }
    AudioFormatInfo GetAudioFormatInfo(uint32_t id) override { return Find(id, AUDIO_CHANNEL).AudioFormat; }
    // With a null buffer this gives the size a caller must allocate, the text plus its terminator;
    // with a buffer it copies that many bytes. Empty m_Xml gives 0 and writes nothing.
    size_t GetClipXMLString(char* buffer) override {
        if (m_Xml.empty()) return 0;
        if (buffer) std::memcpy(buffer, m_Xml.c_str(), m_Xml.size() + 1);
        return m_Xml.size() + 1;
    }
    int32_t GetEditRateNumerator() override { return m_Numerator; }
    uint32_t GetEditRateDenominator() override { return m_Denominator; }
    uint64_t GetDuration() override { return m_Duration; }
    PictureFacts ReadPictureFacts() override { return m_Facts; }

    // The clip-metadata code asks no sample query: any would be a fault of the test.
    bool IsValidSample(uint32_t, uint64_t) override { return false; }
    // Unused records a non-fatal gtest failure and returns 0, so the test runs on but is marked
    // failed.
    uint32_t GetTrackTotalChannels(uint32_t) override { return Unused(); }
    int32_t GetNumAudioChannelsOnTrack(uint32_t) override { return Unused(); }
    uint32_t GetSampleStride(uint32_t) override { return Unused(); }
    uint64_t GetTotalEntriesforTrack(uint32_t) override { return Unused(); }
    int32_t GetTotalSamples(uint32_t) override { return Unused(); }
    int32_t GetSampleRate(uint32_t) override { return Unused(); }
    uint64_t GetEntryPosition(uint32_t, uint64_t) override { return Unused(); }
    uint64_t GetEntrySize(uint32_t, uint64_t) override { return Unused(); }
    uint64_t GetContiguousBytes(uint32_t, uint64_t) override { return Unused(); }
    uint64_t GetContiguousSamples(uint32_t, uint64_t) override { return Unused(); }
    uint64_t GetSampleDependency(uint32_t, uint64_t, uint32_t) override { return Unused(); }
    uint64_t GetSampleProperties(uint32_t, uint64_t, uint32_t&) override { return Unused(); }
    int64_t GetTemporalOffset(uint32_t, uint64_t) override { return Unused(); }

protected:
    // A frame request counts as a sample query too, so it also fails the test.
    FRAMEINFO VideoFrame(TrackInfo&, uint64_t) override {
        Unused();
        return FRAMEINFO();
    }

public:

    // The returned reference stays valid after more tracks are added, because each TrackInfo is
    // held by its own unique_ptr and only the pointers move.
    TrackInfo& AddVideo(uint16_t width, uint16_t height, uint16_t startFrame = 0) {
        TrackInfo& t = Add(VIDEO_CHANNEL);
        t.VideoFormat.nCodecType = Video_Codec_MPEG2;
        t.VideoFormat.wWidth = width;
        t.VideoFormat.wHeight = height;
        t.VideoFormat.wDepth = 24;
        t.VideoFormat.wStartFrame = startFrame;
        return t;
    }
    TrackInfo& AddAudio(uint32_t channels, uint64_t samples, uint32_t bits = 16, uint64_t rate = 48000) {
        TrackInfo& t = Add(AUDIO_CHANNEL);
        t.AudioFormat.nCodecType = Audio_Codec_TWOS;
        t.AudioFormat.nChannels = channels;
        t.AudioFormat.nBitsPerSample = bits;
        t.AudioFormat.nSampleRate = rate;
        t.AudioFormat.nTotalSamples = samples;
        return t;
    }

    // Replaces the ranges the base reader keeps, as a parse would have set them.
    void SetMetadataRanges(std::vector<KpByteRange> ranges) { m_vMetadataRanges = std::move(ranges); }

    // The records: m_trackList, as a reader fills it.
    std::vector<std::unique_ptr<TrackInfo>>& Tracks() { return m_trackList; }
    // These public fields are what the overridden getters return; the defaults give a 30000/1001
    // edit rate and 300 units of duration.
    std::string m_Xml;
    int32_t m_Numerator = 30000;
    uint32_t m_Denominator = 1001;
    uint64_t m_Duration = 300;
    PictureFacts m_Facts;

private:
    KpClipKind m_kind;
    static int Unused() {
        ADD_FAILURE() << "the clip-metadata code asked a sample query";
        return 0;
    }
    // Every video track gets ID 0. Audio tracks are numbered from 1 in the order they are added,
    // counting the new one, since it is pushed before the count. Video, audio, audio gives IDs 0,
    // 1, 2.
    TrackInfo& Add(uint16_t type) {
        m_trackList.push_back(std::make_unique<TrackInfo>());
        TrackInfo& t = *m_trackList.back();
        t.wType = type;
        uint32_t audio = 0;
        for (const auto& other : m_trackList)
            if (other->wType == AUDIO_CHANNEL) ++audio;
        t.nTrackID = type == VIDEO_CHANNEL ? 0 : audio;
        return t;
    }
    // Both id and type must match, since video and audio IDs are separate series. With two video
    // tracks, both have ID 0 and the first one added is found.
    TrackInfo& Find(uint32_t id, uint16_t type) {
        for (auto& t : m_trackList)
            if (t->nTrackID == id && t->wType == type) return *t;
        throw CKpException(CKpException::kCheckFailed, "0");
    }
};
