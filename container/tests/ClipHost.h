// A host for the clip-metadata tests: its factory makes the host's XML reader, the
// plug-in's clip collection and a log service that keeps the plug-in's messages;
// and a clip reader whose records a test writes itself.
#pragma once
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "AMALogService.h"
#include "KpClipReader.h"
#include "FakeHost.h"
#include "TelvioContainer.h"
#include "TelvioMP4UIDs.h"
#include "XmlReader.h"

// A clip collection of another class: the container must hand it back.
class CForeignClips final : public AMA::IAAFClips {
public:
    // Answers only IACFUnknown and IAAFClips, adding a reference that the caller then owns. Any
    // other interface leaves *ppOut null and gives ACF_E_NOINTERFACE, so code that asks this
    // object for any other interface finds none.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (!ppOut) return ACF_E_INVALIDARG;
        *ppOut = nullptr;
        if (iid != IID_IACFUnknown && iid != IID_IAAFClips) return ACF_E_NOINTERFACE;
        AddRef();
        *ppOut = this;
        return ACF_OK;
    }
    // The count starts at 1 from m_Refs's initializer, so the first AddRef makes it 2.
    ACFMETHOD_(acfUInt32, AddRef)() override { return ++m_Refs; }
    // When the last reference goes, the object deletes itself and lowers s_Live. s_Live therefore
    // counts objects made by Create and not yet released fully.
    ACFMETHOD_(acfUInt32, Release)() override {
        if (--m_Refs) return m_Refs;
        --s_Live;
        delete this;
        return 0;
    }
    // Claims one clip but has no metadata to give for it; GetMetadata fails for every index.
    ACFMETHOD_(acfUInt32, Count)() override { return 1; }
    ACFMETHOD(GetMetadata)(unsigned int, IAAFFile**) override { return ACF_E_NOTIMPL; }
    // Hands out the new object carrying its initial reference. It checks no interface ID, and
    // ppOut must not be null.
    static ACFRESULT Create(void** ppOut) {
        ++s_Live;
        *ppOut = static_cast<AMA::IAAFClips*>(new CForeignClips);
        return ACF_OK;
    }
    // Shared by every test in the process; ClipMetadata's TearDown expects it back at zero, so
    // every object handed out must be released.
    static inline int s_Live = 0;

private:
    // Starts at 1, for the reference Create hands out.
    acfUInt32 m_Refs = 1;
};

// Both bases declare the same IUnknown-style methods; the overrides below send them to the fake
// host, so one object and one count serve both interfaces.
class CClipHost : public CFakeHost, public IAMALogService {
public:
    // Adds the log service on top of the fake host's interfaces. A null ppOut, or any other
    // interface, is left to CFakeHost::QueryInterface.
    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut && iid == IID_IAMALogService) {
            AddRef();
            *ppOut = static_cast<IAMALogService*>(this);
            return ACF_OK;
        }
        return CFakeHost::QueryInterface(iid, ppOut);
    }
    // AddRef and Release both go to CFakeHost, so both interfaces share the fake host's single
    // count.
    ACFMETHOD_(acfUInt32, AddRef)() override { return CFakeHost::AddRef(); }
    ACFMETHOD_(acfUInt32, Release)() override { return CFakeHost::Release(); }
    // pOuter reaches only the clip collection; the reader and the log service ignore it.
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown* pOuter, acfIID iid, void** ppOut) override {
        if (ppOut) *ppOut = nullptr;
        // A refusal applies only when m_RefuseCreate holds a failure code and the component ID
        // matches. It is checked before any other branch, so it can refuse any of the three
        // components. With the default ACF_OK nothing is refused.
        if (ACFFAILED(m_RefuseCreate) && compID == m_RefuseCompID) return m_RefuseCreate;
        // Each reader made here gets the same shared m_XmlFaults, so a test's fault plan reaches
        // whichever reader the container creates.
        if (compID == CompID_ACFXmlReader) return kphost::CreateXmlReader(m_XmlFaults, iid, ppOut);
        if (compID == CompID_TelvioClips)
            return m_bWrongClass ? CForeignClips::Create(ppOut)
                                 : AMA::Impl::TelvioClips::ACFCreate(static_cast<IACFComponentFactory*>(this), pOuter,
                                                                     iid, ppOut);
        // The log service is the host object itself, reached through the QueryInterface above with
        // the caller's iid.
        if (compID == CompID_AMALogService) return QueryInterface(iid, ppOut);
        return ACF_CLASS_E_CLASSNOTAVAILABLE;
    }
    // Stores each message with its level in front: level 1 and "Unable to ..." become "1 Unable to
    // ...", the form the tests' Logged prefixes spell out. The first argument is dropped.
    ACFMETHOD(LogMessage)(const char*, acfUInt32 level, const char* message) override {
        m_Log.push_back(std::to_string(level) + " " + message);
        return ACF_OK;
    }
    // The messages logged so far, without the line numbers' digits' exact values.
    bool Logged(const std::string& prefix) const {
        // Matches prefixes only, so a test need not spell the line number at the end of a message.
        // An empty prefix is true as soon as anything is logged.
        for (const std::string& m : m_Log)
            if (m.compare(0, prefix.size(), prefix) == 0) return true;
        return false;
    }

    std::vector<std::string> m_Log;
    // Shared ownership: the fixture and every reader made by CreateInstance hold the same plan, so
    // a test can arm it and read Fired() after the walk.
    std::shared_ptr<kphost::CHostFaults> m_XmlFaults = std::make_shared<kphost::CHostFaults>();
    // ACF_OK means no refusal; a failure code here is returned for m_RefuseCompID.
    ACFRESULT m_RefuseCreate = ACF_OK;
    acfUID m_RefuseCompID{};
    // When set, a clip-collection request gets a CForeignClips instead of the plug-in's class.
    bool m_bWrongClass = false;
};

// Records as a reader would fill them; the test writes them directly.
class CTestClipReader : public CKpClipReader {
public:
    // Nothing to parse: the tests fill m_Tracks and the other fields directly.
    int Parse(bool) override { return 0; }
    const std::vector<std::unique_ptr<TrackInfo>>& GetTrackList() const override { return m_Tracks; }
    // Find throws a CKpException when no track has that ID and type.
    VideoFormatInfo GetVideoFormatInfo(uint32_t id) override { return Find(id, VIDEO_CHANNEL).VideoFormat; }
    AudioFormatInfo GetAudioFormatInfo(uint32_t id) override { return Find(id, AUDIO_CHANNEL).AudioFormat; }
    // Two-call form: with a null buffer only the size is returned, and that size counts the
    // terminator, which is copied too. An empty m_Xml gives 0, which the tests use as a clip
    // without clip XML.
    size_t GetClipXMLString(char* buffer) override {
        if (m_Xml.empty()) return 0;
        if (buffer) std::memcpy(buffer, m_Xml.c_str(), m_Xml.size() + 1);
        return m_Xml.size() + 1;
    }
    // The default 30000/1001 gives the 30 fps timecodes the tests expect.
    int32_t GetEditRateNumerator() override { return m_Numerator; }
    uint32_t GetEditRateDenominator() override { return m_Denominator; }
    uint64_t GetDuration() override { return m_Duration; }
    PictureFacts ReadPictureFacts() override { return m_Facts; }

    // The clip-metadata code asks no sample query: any would be a fault of the test.
    bool IsValidSample(uint32_t, uint64_t) override { return false; }
    // Each sample query records a test failure through Unused and answers 0, converted to its own
    // return type.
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
    // Frame reads are sample queries as well: a failure is recorded and an empty FRAMEINFO is
    // returned.
    FRAMEINFO VideoFrame(TrackInfo&, uint64_t) override {
        Unused();
        return FRAMEINFO();
    }

public:

    // An MPEG-2, 24-bit video track. Its ID is 0 whatever other tracks exist (see Add).
    TrackInfo& AddVideo(uint16_t width, uint16_t height, uint16_t startFrame = 0) {
        TrackInfo& t = Add(VIDEO_CHANNEL);
        t.VideoFormat.nCodecType = Video_Codec_MPEG2;
        t.VideoFormat.wWidth = width;
        t.VideoFormat.wHeight = height;
        t.VideoFormat.wDepth = 24;
        t.VideoFormat.wStartFrame = startFrame;
        return t;
    }
    // Defaults to 16-bit big-endian PCM ("twos") at 48 kHz; tests change nCodecType on the
    // returned track for other codecs.
    TrackInfo& AddAudio(uint32_t channels, uint64_t samples, uint32_t bits = 16, uint64_t rate = 48000) {
        TrackInfo& t = Add(AUDIO_CHANNEL);
        t.AudioFormat.nCodecType = Audio_Codec_TWOS;
        t.AudioFormat.nChannels = channels;
        t.AudioFormat.nBitsPerSample = bits;
        t.AudioFormat.nSampleRate = rate;
        t.AudioFormat.nTotalSamples = samples;
        return t;
    }

    // Replaces the byte ranges held in the inherited m_vMetadataRanges.
    void SetMetadataRanges(std::vector<KpByteRange> ranges) { m_vMetadataRanges = std::move(ranges); }

    std::vector<std::unique_ptr<TrackInfo>> m_Tracks;
    std::string m_Xml;
    int32_t m_Numerator = 30000;
    uint32_t m_Denominator = 1001;
    // 300 frames, the length the master-clip tests expect for timecode and video slots.
    uint64_t m_Duration = 300;
    PictureFacts m_Facts;

private:
    // ADD_FAILURE records a non-fatal failure, so the test keeps running after an unexpected
    // query.
    static int Unused() {
        ADD_FAILURE() << "the clip-metadata code asked a sample query";
        return 0;
    }
    // Audio tracks are counted after the new one is pushed, so each gets its 1-based position
    // among the audio tracks. Example: AddVideo, AddAudio, AddAudio gives IDs 0, 1 and 2.
    TrackInfo& Add(uint16_t type) {
        m_Tracks.push_back(std::make_unique<TrackInfo>());
        TrackInfo& t = *m_Tracks.back();
        t.wType = type;
        uint32_t audio = 0;
        for (const auto& other : m_Tracks)
            if (other->wType == AUDIO_CHANNEL) ++audio;
        t.nTrackID = type == VIDEO_CHANNEL ? 0 : audio;
        return t;
    }
    // Returns the first track matching both ID and type. A miss throws rather than returning a
    // default track.
    TrackInfo& Find(uint32_t id, uint16_t type) {
        for (auto& t : m_Tracks)
            if (t->nTrackID == id && t->wType == type) return *t;
        throw CKpException(CKpException::kCheckFailed, "0");
    }
};
