// The frame map of one video track: for every stored picture its byte range in the
// file and its picture type, kept in groups of consecutive frames.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

// Picture types (FRAMEINFO::nFrameType). I and P are the anchors; every value of
// FRAME_TYPE_B or more is a B-picture.
enum : uint8_t {
    FRAME_TYPE_I = 0,             // intra; depends on nothing
    FRAME_TYPE_P = 1,             // predicted from the nearest earlier anchor
    FRAME_TYPE_B = 2,             // bidirectional
    FRAME_TYPE_B_CLOSED_GOP = 3,  // refers only to the I-picture stored before it
    FRAME_TYPE_B_UNRESOLVED = 4,  // after a sync I-picture, GOP header not read yet
};

inline bool KpIsAnchorFrameType(uint8_t nFrameType) { return nFrameType <= FRAME_TYPE_P; }

// FRAMEINFO::nTypeFlags, for tracks whose pictures are typed from their own picture
// headers (MPEG-2 without sdtp). The type a frame is built with stands until then.
enum : uint8_t {
    FRAME_FLAG_HEADER_PENDING = 0x01,  // picture header not read yet
    FRAME_FLAG_SYNC = 0x02,            // listed in stss: a GOP starts here
};

// One stored picture. Field order is chosen for a compact record (24 bytes); the
// map of an hour of video holds one per picture.
struct FRAMEINFO {
    uint64_t nPosition = 0;          // byte offset from the start of the file
    uint32_t nFrameNum = 0;          // 0-based sample number (decode order); no query reads it
    uint32_t nSize = 0;              // sample size in bytes
    uint32_t nTrackID = 0xFFFFFFFFu; // 0xFFFFFFFF in the whole-map build, else the group's track
    uint8_t nFrameType = FRAME_TYPE_I;
    uint8_t nTypeFlags = 0;          // FRAME_FLAG_*
};

// A run of consecutive frames: vFrames[k] is frame nFirstFrame + k. A deque keeps
// every frame at a fixed address while the group grows, so a frame pointer handed
// out by GetFrame stays valid for the life of the group.
struct FRAME_GROUP {
    uint32_t nTrackID = 0;
    uint64_t nFirstFrame = 0;
    uint64_t nFrameCount = 0;
    std::deque<FRAMEINFO> vFrames;
};

// The answer of one walk back from a frame to the nearest earlier frame of a kind
// (anchor, or I-picture): nFound is the nearest such frame below nFrom, or kNone.
// The frame queries keep a few of these in the map so that consecutive samples do
// not walk the same run again. Only anchors and I-pictures are remembered, whose
// types never change once a frame is added (resolution only turns unresolved
// B-pictures into B-pictures); any change to the groups makes every memo stale.
struct KpFrameWalkMemo {
    static constexpr uint64_t kNone = UINT64_MAX;
    uint64_t nGeneration = 0;  // the map's generation when recorded; 0 = empty
    uint64_t nFrom = 0;
    uint64_t nFound = kNone;
};

// Whether the frames flagged FRAME_FLAG_HEADER_PENDING take their type from their
// picture headers: never, once the first picture turns out to start with an MPEG-2
// sequence header (a codec tag outside the MPEG-2 table), or always.
enum class KpHeaderTyping : uint8_t { kOff, kIfMpeg2Start, kOn };

class CKpFrameMapList {
public:
    CKpFrameMapList() = default;
    ~CKpFrameMapList() = default;
    // A copy is deep (frames are copied, not shared); a move keeps every frame where it is.
    CKpFrameMapList(const CKpFrameMapList& other);
    CKpFrameMapList& operator=(const CKpFrameMapList& other);
    CKpFrameMapList(CKpFrameMapList&& other) noexcept;
    CKpFrameMapList& operator=(CKpFrameMapList&& other) noexcept;

    // Appends an empty group; a non-zero count fixes every group's count for good.
    void CreateFrameGroup(uint32_t nTrackID, uint64_t nFirstFrame, uint64_t nFrameCount);

    // Appends a frame to the group of nTrackID and owns it from then on. Null fails
    // "pFrameInfo!=NULL", an unknown track number fails "0". While counts are not
    // fixed the group's nFrameCount grows by one. With several groups of one track
    // number (ranges built one after another) the newest one takes the frame: it is
    // the group being filled, and an older, full group could never hand it out.
    void Push_Back(uint32_t nTrackID, std::unique_ptr<FRAMEINFO> pFrameInfo);
    // The same without a heap record of the caller's.
    void Push_Back(uint32_t nTrackID, const FRAMEINFO& frameInfo);

    // The frame with sample number nFrameIndex, or null: the first group in creation
    // order that covers the index and holds the frame answers. Borrowed: valid until
    // the groups are cleared. One group (the whole-map case) is one indexing step.
    FRAMEINFO* GetFrame(uint64_t nFrameIndex);
    const FRAMEINFO* GetFrame(uint64_t nFrameIndex) const;

    // Deletes every frame and group; the fixed-count flag keeps its value.
    void ClearAllFrameGroups();

    const std::vector<std::unique_ptr<FRAME_GROUP>>& GetFrameGroups() const { return m_vFrameGroups; }
    bool IsFixedCount() const { return m_bFixedCount; }

    // Changes (never to 0) whenever a group or frame is added or the map is cleared.
    uint64_t GetGeneration() const { return m_nGeneration; }
    static constexpr size_t kWalkMemoSlots = 4;
    // Scratch space of the frame queries; a copy of the map starts without memos.
    KpFrameWalkMemo& WalkMemo(size_t nSlot) const { return m_walkMemo[nSlot % kWalkMemoSlots]; }
    // Frame types were changed in place (typing from picture headers): remembered
    // walks may have passed over them.
    void TypesChanged() noexcept { Changed(); }

    KpHeaderTyping GetHeaderTyping() const { return m_headerTyping; }
    void SetHeaderTyping(KpHeaderTyping typing) { m_headerTyping = typing; }
    // A sync sample whose header gave another type is reported once per track.
    bool IsHeaderMismatchReported() const { return m_bHeaderMismatchReported; }
    void SetHeaderMismatchReported() { m_bHeaderMismatchReported = true; }

private:
    FRAME_GROUP* FindPushGroup(uint32_t nTrackID);
    void Changed() noexcept;
    const FRAMEINFO* FindFrame(uint64_t nFrameIndex) const;

    std::vector<std::unique_ptr<FRAME_GROUP>> m_vFrameGroups;
    bool m_bFixedCount = false;
    KpHeaderTyping m_headerTyping = KpHeaderTyping::kOff;
    bool m_bHeaderMismatchReported = false;
    uint64_t m_nGeneration = 1;
    mutable KpFrameWalkMemo m_walkMemo[kWalkMemoSlots];
};
