// The frame map of one video track: for every stored picture its byte range in the
// file and its picture type, kept in groups of consecutive frames, packed.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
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

// Per-picture flags of the picture facts cache, for tracks whose pictures are
// typed from their own picture headers (MPEG-2 without sdtp). The type a frame is
// built with stands until then.
enum : uint8_t {
    FRAME_FLAG_HEADER_PENDING = 0x01,  // picture header not read yet
    FRAME_FLAG_SYNC = 0x02,            // listed in stss: a GOP starts here
};

// One stored picture, as it is handed to the map and handed out again. The map
// does not keep records of this form: it packs their fields (see FRAME_GROUP).
struct FRAMEINFO {
    uint64_t nPosition = 0;          // byte offset from the start of the file
    uint32_t nFrameNum = 0;          // 0-based sample number (decode order); no query reads it
    uint32_t nSize = 0;              // sample size in bytes
    uint32_t nTrackID = 0xFFFFFFFFu; // 0xFFFFFFFF in the whole-map build, else the group's track
    uint8_t nFrameType = FRAME_TYPE_I;
};

// A 32-bit field of the frames of a group that nearly always follows a rule (frame
// numbers count with the index, track numbers are one value): kept as the rule,
// and per frame only from the first frame that breaks it on.
class CKpFrameField32 {
public:
    // bCounts: the value of frame k is (the first frame's value + k), else the first frame's value.
    explicit CKpFrameField32(bool bCounts) : m_bCounts(bCounts) {}
    void Push(size_t k, uint32_t nValue);  // k: the frame's index, equal to the frames pushed so far
    uint32_t Get(size_t k) const;

private:
    uint32_t Rule(size_t k) const { return m_bCounts ? static_cast<uint32_t>(m_nFirst + k) : m_nFirst; }
    bool m_bCounts;
    uint32_t m_nFirst = 0;
    std::vector<uint32_t> m_vValues;  // empty while every frame follows the rule
};

// A run of consecutive frames: frame nFirstFrame + k is entry k of the packed
// columns (13 bytes a frame where the frame numbers and track numbers follow their
// rule, as every builder makes them).
struct FRAME_GROUP {
    uint32_t nTrackID = 0;
    uint64_t nFirstFrame = 0;
    uint64_t nFrameCount = 0;
    std::vector<uint64_t> vPosition;
    std::vector<uint32_t> vSize;
    std::vector<uint8_t> vFrameType;
    CKpFrameField32 frameNums{true};
    CKpFrameField32 trackIDs{false};

    size_t FramesHeld() const { return vFrameType.size(); }
    FRAMEINFO Frame(size_t k) const;  // k < FramesHeld()
};

// The answer of one walk back from a frame to the nearest earlier frame of a kind
// (anchor, or I-picture): nFound is the nearest such frame below nFrom, or kNone.
// The frame queries keep a few of these so that consecutive samples do not walk
// the same run again. Only anchors and I-pictures are remembered, whose types
// never change once a frame is added (resolution only turns unresolved
// B-pictures into B-pictures); any change to the groups makes every memo stale.
struct KpFrameWalkMemo {
    static constexpr uint64_t kNone = UINT64_MAX;
    uint64_t nGeneration = 0;  // the map's generation when recorded; 0 = empty
    uint64_t nFrom = 0;
    uint64_t nFound = kNone;
};

// The pictures the last batch of header typing read: where they ended and how many
// there were. A batch that starts where the last one ended (queries walking on)
// takes more pictures; any other starts again with its own GOP.
struct KpTypingWindow {
    uint64_t nEnd = 0;
    uint64_t nPictures = 0;
};

// Whether the frames flagged FRAME_FLAG_HEADER_PENDING take their type from their
// picture headers: never, once the first picture turns out to start with an MPEG-2
// sequence header (a codec tag outside the MPEG-2 table), or always.
enum class KpHeaderTyping : uint8_t { kOff, kIfMpeg2Start, kOn };

// What the frame queries learn about a track's pictures as they read them: the
// per-picture flags of typing from picture headers (one byte a picture, only for a
// track typed that way), whether and how that typing is done, and the memos of the
// walks back to an anchor. Kept beside the frame map, not in its records.
class CKpPictureFacts {
public:
    static constexpr size_t kWalkMemoSlots = 4;

    // Flags of picture n (FRAME_FLAG_*); 0 for a picture beyond the array.
    uint8_t Flags(uint64_t n) const { return n < m_vFlags.size() ? m_vFlags[static_cast<size_t>(n)] : 0; }
    void ClearFlags(uint64_t n, uint8_t nFlags) {
        if (n < m_vFlags.size()) m_vFlags[static_cast<size_t>(n)] &= static_cast<uint8_t>(~nFlags);
    }
    // Sized before the frames are built: one byte for each of nPictures, all 0.
    void ResetFlags(uint64_t nPictures) { m_vFlags.assign(static_cast<size_t>(nPictures), 0); }
    void SetFlags(uint64_t n, uint8_t nFlags) { m_vFlags[static_cast<size_t>(n)] = nFlags; }  // n < nPictures

    KpHeaderTyping GetHeaderTyping() const { return m_headerTyping; }
    void SetHeaderTyping(KpHeaderTyping typing) { m_headerTyping = typing; }
    // A sync sample whose header gave another type is reported once per track.
    bool IsHeaderMismatchReported() const { return m_bHeaderMismatchReported; }
    void SetHeaderMismatchReported() { m_bHeaderMismatchReported = true; }

    KpTypingWindow& TypingWindow() { return m_typingWindow; }

    KpFrameWalkMemo& WalkMemo(size_t nSlot) { return m_walkMemo[nSlot % kWalkMemoSlots]; }
    void ForgetWalks() {
        for (auto& memo : m_walkMemo) memo = KpFrameWalkMemo();
    }

private:
    std::vector<uint8_t> m_vFlags;
    KpHeaderTyping m_headerTyping = KpHeaderTyping::kOff;
    bool m_bHeaderMismatchReported = false;
    KpTypingWindow m_typingWindow;
    KpFrameWalkMemo m_walkMemo[kWalkMemoSlots];
};

class CKpFrameMapList {
public:
    CKpFrameMapList() = default;
    ~CKpFrameMapList() = default;
    // A copy is deep and starts without walk memos; a moved-from map is empty.
    CKpFrameMapList(const CKpFrameMapList& other);
    CKpFrameMapList& operator=(const CKpFrameMapList& other);
    CKpFrameMapList(CKpFrameMapList&& other) noexcept;
    CKpFrameMapList& operator=(CKpFrameMapList&& other) noexcept;

    // Appends an empty group; a non-zero count fixes every group's count for good.
    void CreateFrameGroup(uint32_t nTrackID, uint64_t nFirstFrame, uint64_t nFrameCount);
    // Room for nFrames frames in the newest group, so that a build whose count the
    // tables give fills arrays of exactly that size.
    void ReserveFrames(uint64_t nFrames);

    // Appends a frame to the group of nTrackID. Null fails "pFrameInfo!=NULL", an
    // unknown track number fails "0". While counts are not fixed the group's
    // nFrameCount grows by one. With several groups of one track number (ranges
    // built one after another) the newest one takes the frame: it is the group
    // being filled, and an older, full group could never hand it out.
    void Push_Back(uint32_t nTrackID, std::unique_ptr<FRAMEINFO> pFrameInfo);
    void Push_Back(uint32_t nTrackID, const FRAMEINFO& frameInfo);

    // The frame with sample number nFrameIndex, or none: the first group in creation
    // order that covers the index and holds the frame answers. One group (the
    // whole-map case) is one indexing step.
    std::optional<FRAMEINFO> GetFrame(uint64_t nFrameIndex) const;
    // The type of that frame, or none; the cheap form of GetFrame for the walks.
    std::optional<uint8_t> GetFrameType(uint64_t nFrameIndex) const;
    // Sets the type of the frame GetFrame answers with; false when there is none.
    bool SetFrameType(uint64_t nFrameIndex, uint8_t nFrameType);

    // Deletes every frame and group and the picture facts; the fixed-count flag
    // keeps its value.
    void ClearAllFrameGroups();

    const std::vector<std::unique_ptr<FRAME_GROUP>>& GetFrameGroups() const { return m_vFrameGroups; }
    bool IsFixedCount() const { return m_bFixedCount; }

    // Changes (never to 0) whenever a group or frame is added or the map is cleared.
    uint64_t GetGeneration() const { return m_nGeneration; }
    // Frame types were changed in place (typing from picture headers): remembered
    // walks may have passed over them.
    void TypesChanged() noexcept { Changed(); }

    CKpPictureFacts& PictureFacts() { return m_pictureFacts; }
    const CKpPictureFacts& PictureFacts() const { return m_pictureFacts; }

private:
    FRAME_GROUP* FindPushGroup(uint32_t nTrackID);
    void Changed() noexcept;
    // The group that answers for the index and the frame's place in it, or null.
    // The groups are the map's own: a const map hands them out as const only.
    FRAME_GROUP* FindGroup(uint64_t nFrameIndex, size_t& k) const;

    std::vector<std::unique_ptr<FRAME_GROUP>> m_vFrameGroups;
    bool m_bFixedCount = false;
    uint64_t m_nGeneration = 1;
    CKpPictureFacts m_pictureFacts;
};
