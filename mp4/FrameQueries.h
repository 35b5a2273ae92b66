// Picture typing and the per-sample queries over a video track's frame map:
// dependencies, properties and temporal offsets, with the lazy resolution of the
// B-pictures that follow a sync I-picture. Nothing here knows the file object; it
// reaches the file only through the two callbacks of CKpFrameQueries.
#pragma once
#include <cstdint>
#include <functional>
#include <optional>

#include "FrameMapList.h"
#include "KpSampleProperties.h"

// How much of an I-picture is read first when looking for its GOP header.
constexpr uint64_t kKpGopFirstRead = 4096;
// How much of each picture is read first when typing it from its picture header:
// enough for the headers before a picture's first slice as cameras write them (an
// I-picture's sequence header with both matrices, its extensions, the GOP header,
// the picture header: under 200 bytes); every picture takes this read, so it is
// kept small. When the headers run past it (long user data), a second read takes
// the picture's start up to the bound below.
constexpr uint64_t kKpPictureFirstRead = 256;
constexpr uint64_t kKpPictureHeaderMaxRead = 64 * 1024;
// The first reads of pictures that lie close together are made as one: a call into
// the system costs about what copying some ten thousand bytes does, and small
// pictures interleaved with a frame's audio lie a few KiB apart. Pictures are
// joined while the gap before the next one stays under kKpHeaderReadGap and the
// whole read under kKpHeaderReadSpan.
constexpr uint64_t kKpHeaderReadGap = 4 * 1024;
constexpr uint64_t kKpHeaderReadSpan = 64 * 1024;
// A query types the GOP of its sample. When it starts where the last batch ended
// (the host walks on in order) the batch takes whole GOPs up to twice as many
// pictures as the last one, up to this bound: fewer openings of the file per GOP,
// and a query elsewhere still reads only its own GOP.
constexpr uint64_t kKpTypingWindowMax = 512;

// A sorted list of 1-based sample numbers (an stss or stps table) seen through its
// accessor; the table's reader has checked the count against the atom's bytes.
struct KpSampleNumberList {
    uint64_t nEntries = 0;
    std::function<uint32_t(uint64_t nIndex)> fnEntry;  // nIndex < nEntries
};

// Types the samples of a track one after another, in sample order, from its sync
// (stss), partial-sync (stps) and sample-dependency (sdtp) tables: the whole-map
// build. Feed Classify with i = 0, 1, 2, ...
class CKpFrameTypeClassifier {
public:
    // pSdtp/nSdtpEntries: one byte per sample (the sdtp atom's bytes from 12), or
    // null/0. bHasSdtpAtom tells an absent sdtp from an empty one. bMpeg2: the
    // track's codec is MPEG-2 (Video_Codec_MPEG2).
    CKpFrameTypeClassifier(const KpSampleNumberList& stss, const KpSampleNumberList& stps, const uint8_t* pSdtp,
                           uint64_t nSdtpEntries, bool bHasSdtpAtom, bool bMpeg2);

    // pbSync (optional) tells whether sample i is listed in stss.
    uint8_t Classify(uint64_t i, bool* pbSync = nullptr);

    // Without sdtp the tables cannot tell P- from B-pictures: the track's pictures
    // are worth typing from their own headers when it is MPEG-2 video (all-intra
    // tracks, without sync tables, stay as they are).
    bool WantsHeaderTyping() const;

private:
    struct Cursor {
        KpSampleNumberList list;
        uint64_t nNext = 0;   // next listed sample number (0 when the list is empty)
        uint64_t nLoad = 1;   // index of the entry to load next
        explicit Cursor(const KpSampleNumberList& l);
        void Advance(uint64_t s);
    };
    Cursor m_stss;
    Cursor m_stps;
    const uint8_t* m_pSdtp;
    uint64_t m_nSdtpEntries;
    bool m_bHasSdtpAtom;
    bool m_bMpeg2;
    bool m_bAfterSyncI = false;
};

// Type of one sample of the range build from its sdtp byte. Independent pictures
// are I (and open a run of unresolved B-pictures), not-depended-on pictures B, the
// rest P. The six bytes a camera writes (0x25, 0x26, 0x15, 0x16, 0x19, 0x1A) fall
// into these classes; other bytes are classed by the same two fields
// (sample_depends_on, sample_is_depended_on), ignoring the leading and redundancy bits.
uint8_t KpRangeFrameType(uint8_t nSdtpByte, bool& bAfterSyncI);

// The queries over one track's frame map. Cheap to make: hold one per call or per track.
class CKpFrameQueries {
public:
    // Builds a group for one sample that the map lacks (the range builder); may do nothing.
    using CreateFrameMapFn = std::function<void(uint64_t nSample)>;
    // Reads up to nCount bytes at file position nPosition into pBuffer and returns the
    // number read (short at the end of the file or on a failed read).
    using ReadBytesFn = std::function<uint64_t(uint64_t nPosition, uint8_t* pBuffer, uint64_t nCount)>;
    // Called with true before the reads of one batch of picture headers (one GOP or
    // more) and with false after them (also when they end by an exception): the file
    // is opened once for them.
    using ReadBatchFn = std::function<void(bool bBegin)>;
    // Receives a message for the log.
    using MessageFn = std::function<void(const char* pMessage)>;

    // nFrameCount: the track's sample count (VideoFormat.nFrameCount).
    CKpFrameQueries(CKpFrameMapList& frameMap, uint64_t nFrameCount, CreateFrameMapFn fnCreateFrameMap = {},
                    ReadBytesFn fnReadBytes = {}, ReadBatchFn fnReadBatch = {}, MessageFn fnMessage = {});

    // The frame of a sample, built on demand; a frame still missing fails
    // "pFrame != NULL".
    FRAMEINFO GetFrame(uint64_t nSample);

    // Resolves an unresolved B-picture and the unresolved run around it from the GOP
    // header of the nearest earlier I-picture. False when the frame is not
    // unresolved or no I-picture precedes it.
    bool UpdateBFrameType(uint64_t nSample);

    // Dependency nDependencyNum of the sample ("nNumDependencies > nDependencyNum"
    // when the list is shorter).
    uint64_t GetSampleDependency(uint64_t nSample, uint32_t nDependencyNum);

    // Property flags of a video sample and its dependency count.
    uint64_t GetSampleProperties(uint64_t nSample, uint32_t& nNumDependencies);

    // Offset from display position nSample to the stored sample shown there.
    int64_t GetTemporalOffset(uint64_t nSample);

private:
    enum WalkKind { kWalkAnchor = 0, kWalkIntra = 1 };

    // The frame of the queried sample, typed (GetFrame does not read).
    FRAMEINFO TypedFrame(uint64_t nSample);
    // A frame a query examines besides the sample, typed; "pFrame2 != NULL" when missing.
    FRAMEINFO Neighbour(uint64_t nSample);
    std::optional<FRAMEINFO> FindFrame(uint64_t nSample);
    // The frame with its type read from its picture header if that is still pending.
    FRAMEINFO Typed(uint64_t nSample, FRAMEINFO frame);
    // Types a frame still waiting for its picture header, and with it its whole GOP.
    void TypeFromHeader(uint64_t nSample);
    bool TrackStartsWithSequenceHeader();
    // The end of the pending run of frames from nFrom that reaches up to the next sync sample.
    uint64_t GopEnd(uint64_t nFrom);
    void TypeGop(uint64_t nFirst, uint64_t nEnd);
    uint64_t FindEarlier(uint64_t nSample, WalkKind kind);
    void ResolveIfUnresolved(uint64_t nSample, FRAMEINFO& frame);
    // The dependency list; returns its length and writes up to two entries.
    uint32_t Dependencies(uint64_t nSample, const FRAMEINFO& frame, uint64_t deps[2]);
    uint8_t ResolvedBType(const FRAMEINFO& iPicture);

    CKpFrameMapList& m_frameMap;
    uint64_t m_nFrameCount;
    CreateFrameMapFn m_fnCreateFrameMap;
    ReadBytesFn m_fnReadBytes;
    ReadBatchFn m_fnReadBatch;
    MessageFn m_fnMessage;
};
