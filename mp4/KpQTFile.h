// The MP4 clip file: root of the atom tree, owner of the byte stream the whole
// tree reads from, and owner of the track list. The file is open only while it is
// being read: Parse closes it, and later reads reopen it.
#pragma once
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "KpClipReader.h"
#include "KpQTFileElement.h"
#include "KpQTFileElements.h"
#include "KpTrackInfo.h"

class CKpFrameQueries;

class CKpQTFile : public CKpQTFileElement, public CKpClipReader {
public:
    explicit CKpQTFile(CKpByteSource source);
    ~CKpQTFile() override;

    KpClipKind GetKind() const override { return KpClipKind::MP4; }
    // 0 on success, 1 when the file cannot be used. Builds the sample and frame
    // maps when asked. Closes the stream whatever the outcome.
    int Parse(bool bBuildMaps) override;
    // 0 on success; 1 when the atoms cannot be read or there is no moov; else the
    // first failing map build. A failed consistency check throws.
    int ReallyInitializeFormatInfo(bool bBuildMaps);

    CKpQTElementList* GetChildrenOnStream(CKpByteStream* stream, bool deep) override;
    uint64_t GetAtomSize() const override { return m_rootAtomSize; }

    // The tree reads the reader's stream.
    CKpByteStream* GetInputByteStream() override { return CKpClipReader::GetInputByteStream(); }
    bool GetBytes(void* buffer, size_t count) override { return CKpClipReader::GetBytes(buffer, count); }

    void ClearTrackList();

    // The clip's XML document: the size a buffer needs (text length + 1), or 0
    // when the file has none. With a buffer the text is copied and the stream closed.
    size_t GetMP4XMLString(char* buffer);
    size_t GetClipXMLString(char* buffer) override { return GetMP4XMLString(buffer); }
    // The sequence header the first video sample opens with (within its first 4 KiB).
    PictureFacts ReadPictureFacts() override;

    // The track list: the video record first (nTrackID 0), then the audio records
    // in file order (1, 2, ...), so that a record's position is its nTrackID; a
    // second video track's record comes last. GetLastFailure: the check text or
    // failure of the last Parse that failed by an exception. GetNotes: tracks not
    // offered and samples no chunk holds or that lie beyond the end of the file.

    // Where the reader's notes on a clip go (the plug-in's log); nowhere by default.
    using MessageSink = std::function<void(const char* pMessage)>;
    void SetMessageSink(MessageSink fnMessage) { m_fnMessage = std::move(fnMessage); }

    // Map builders, called per record by ReallyInitializeFormatInfo when the maps
    // are asked for, over the samples the record offers. Return 0. Every check
    // they could fail has run before, in both parse modes (ValidateVideoSamples,
    // ValidateAudioSamples).
    int ReallyInitializeFrameMapForChannelWithTrack(TrackInfo* pChannel, CKpQTTrack* qtTRAK);
    // The maps of every record the last Parse made, over the tables it read: what
    // Parse(true) adds to Parse(false). 0 (also when they are built already), or 1
    // (also after ReleaseTables).
    int BuildMaps();
    // Drops the atom tree and the sample tables it read, which a later need for the
    // tree reads again. Does nothing once maps are built, which answer from those
    // tables.
    void ReleaseTables() override;
    int ReallyInitializeSampleMapForChannelWithTrack(TrackInfo* pChannel, CKpQTTrack* qtTRAK);

    // Picture dependencies, properties and temporal offsets (video through the
    // frame map; audio: properties 0x4002 with no dependencies, offset 0). The
    // first query on an unresolved B-picture reads the I-picture before it through
    // the file's stream, which stays open for the next such read. In a track
    // without sdtp the pictures are typed from their own headers, read a GOP at a
    // time in one opening of the file, which is closed again after them.
    uint64_t GetSampleDependency(uint32_t nTrackID, uint64_t nSample, uint32_t nDependencyNum) override;
    uint64_t GetSampleProperties(uint32_t nTrackID, uint64_t nSample, uint32_t& nNumDependencies) override;
    int64_t GetTemporalOffset(uint32_t nTrackID, uint64_t nSample) override;
    // Resolves an unresolved B-picture and the run around it; true when types changed.
    bool UpdateBFrameType(uint32_t nTrackID, uint64_t nSample);

    // The range builder: one frame group over [nStart, nStart + nCount), widened down
    // to the first sample of its chunk; on return nStart/nCount describe the group.
    // Does nothing once the file holds a video record.
    int CreateFrameMap(uint32_t nTrackID, uint64_t& nStart, uint64_t& nCount, uint32_t nGroupTrackID);
#ifdef _WIN32
    // The picture reads' own stream on the file (a second handle), once opened.
    const CKpByteStream* GetPictureStream() const { return m_pPictureStream.get(); }
#endif
    int InitializeFrameMap(TrackInfo* pChannel, CKpQTSampleTable* qtST, uint64_t& nStart, uint64_t& nCount,
                           uint32_t nGroupTrackID);

protected:
    // The maps of a clip may take at most the file's size plus this many bytes:
    // sizeof(FRAMEINFO) per picture and sizeof(SAMPLEINFO) per audio chunk, counted
    // from the tables before any map is allocated.
    static constexpr uint64_t kMapBytesOverFileSize = uint64_t(64) << 20;

private:
    // A track's samples as its tables claim them (stts), as many as its chunks
    // hold, and of those as many as lie wholly inside the file before the first
    // that does not: the samples the track offers.
    struct SampleCounts {
        uint64_t nClaimed = 0;
        uint64_t nHeld = 0;
        uint64_t nInside = 0;
        uint64_t nFirstPosition = 0;  // the first sample, when nInside > 0
        uint64_t nFirstSize = 0;
    };
    // The checks of the map builders, with the count each track offers. Add the
    // map's records to nMapBytes and fail once it passes the bound.
    SampleCounts ValidateVideoSamples(TrackInfo& record, CKpQTTrack& track, uint64_t nFileSize, uint64_t& nMapBytes);
    SampleCounts ValidateAudioSamples(TrackInfo& record, CKpQTTrack& track, uint64_t nFileSize, uint64_t& nMapBytes);
    // The tables every map walk needs; each must be there ("qtsSTSC != NULL",
    // "qtsSTCO != NULL", "qtsSTSZ != NULL", "qtsSTTS != NULL", "qtsSTSD != NULL").
    struct MapTables {
        CKpQTSampleToChunk* stsc = nullptr;
        CKpQTChunkOffset64* stco = nullptr;
        CKpQTSampleSize* stsz = nullptr;
    };
    static MapTables RequireMapTables(CKpQTTrack& track);
    static void ChargeMapBytes(uint64_t nRecords, uint64_t nRecordSize, uint64_t nFileSize, uint64_t& nMapBytes);
    void AddNote(const char* format, ...);
    // Refuses the clip for what it holds: the reason is noted as it stands, and the parse fails.
    [[noreturn]] void Refuse(const char* format, ...);
    int BuildTrackMaps();

    void BuildVideoRecord(TrackInfo& record, CKpQTTrack& track);
    void BuildAudioRecord(TrackInfo& record, CKpQTTrack& track);
    void CheckSampleTables(CKpQTTrack& track);
    void AddRecord(std::unique_ptr<TrackInfo> record);
    // The frame map's record of a valid video sample, built on demand.
    FRAMEINFO VideoFrame(TrackInfo& track, uint64_t nSample) override;
    // The frame queries over a video record, building missing frames with the range
    // builder and reading pictures through ReadPictureBytes.
    CKpFrameQueries FrameQueriesFor(TrackInfo& track);
    // Up to nCount bytes at nPosition, as many as the file holds.
    uint64_t ReadPictureBytes(uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount);
    // Around the picture-header reads of one batch: the stream they open is closed after them.
    void PictureReadBatch(bool bBegin);

    uint64_t m_rootAtomSize;
    KpByteRange m_firstVideoSample;  // set by Parse; size 0 without a video sample
    // The records of m_trackList the maps are built for, each with its trak.
    std::vector<std::pair<TrackInfo*, CKpQTTrack*>> m_mapTracks;
    bool m_bMapsBuilt = false;
    bool m_bTablesReleased = false;  // since the last Parse: m_mapTracks no longer point into a tree
    MessageSink m_fnMessage;
    bool m_bBatchOpenedStream = false;  // the stream was closed when the batch began
#ifdef _WIN32
    // The picture reads keep a handle of their own, apart from the atom stream,
    // opened on first use.
    std::unique_ptr<CKpByteStream> m_pPictureStream;
#endif
};
