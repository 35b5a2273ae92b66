/*
 * Holds frame records in per-track groups, each owning its frames in one heap allocation. A group
 * is opened with CreateFrameGroup, and Push_Back then appends to the newest group of that track,
 * so a group must exist before frames are pushed for it. FindFrame resolves an index against each
 * group's nFirstFrame and count, in creation order. Every change bumps a generation counter, so
 * walk memos recorded against an older generation no longer match.
 */
#include "FrameMapList.h"

#include "KpException.h"

// Deep copy: each group is copied into its own new allocation, so the two lists share no
// FRAME_GROUP.
CKpFrameMapList::CKpFrameMapList(const CKpFrameMapList& other)
    : m_bFixedCount(other.m_bFixedCount), m_headerTyping(other.m_headerTyping),
      m_bHeaderMismatchReported(other.m_bHeaderMismatchReported) {
    m_vFrameGroups.reserve(other.m_vFrameGroups.size());
    for (const auto& pGroup : other.m_vFrameGroups) m_vFrameGroups.push_back(std::make_unique<FRAME_GROUP>(*pGroup));
}

CKpFrameMapList& CKpFrameMapList::operator=(const CKpFrameMapList& other) {
    if (this != &other) {
        // The copy is built before anything in this object is touched, so a throw while copying
        // leaves this list as it was.
        CKpFrameMapList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CKpFrameMapList::CKpFrameMapList(CKpFrameMapList&& other) noexcept
    : m_vFrameGroups(std::move(other.m_vFrameGroups)), m_bFixedCount(other.m_bFixedCount),
      m_headerTyping(other.m_headerTyping), m_bHeaderMismatchReported(other.m_bHeaderMismatchReported) {
    // The moved-from list's groups are gone, so its generation is bumped too and anything memoized
    // against it stops matching.
    other.Changed();
}

CKpFrameMapList& CKpFrameMapList::operator=(CKpFrameMapList&& other) noexcept {
    if (this != &other) {
        m_vFrameGroups = std::move(other.m_vFrameGroups);
        m_bFixedCount = other.m_bFixedCount;
        m_headerTyping = other.m_headerTyping;
        m_bHeaderMismatchReported = other.m_bHeaderMismatchReported;
        // Both lists changed content, so both generations move on.
        Changed();
        other.Changed();
    }
    return *this;
}

// Generation 0 is skipped after a wrap, so a value of 0 is never current once a change has
// happened.
void CKpFrameMapList::Changed() noexcept {
    ++m_nGeneration;
    if (m_nGeneration == 0) {
        // Wrapped (never in practice): start over with every memo dropped.
        m_nGeneration = 1;
        for (auto& memo : m_walkMemo) memo = KpFrameWalkMemo();
    }
}

void CKpFrameMapList::CreateFrameGroup(uint32_t nTrackID, uint64_t nFirstFrame, uint64_t nFrameCount) {
    auto pGroup = std::make_unique<FRAME_GROUP>();
    pGroup->nTrackID = nTrackID;
    pGroup->nFirstFrame = nFirstFrame;
    pGroup->nFrameCount = nFrameCount;
    m_vFrameGroups.push_back(std::move(pGroup));
    // One group created with a nonzero count sets m_bFixedCount for the whole list, and later
    // pushes then stop growing any group's count.
    if (nFrameCount != 0) m_bFixedCount = true;
    Changed();
}

FRAME_GROUP* CKpFrameMapList::FindPushGroup(uint32_t nTrackID) {
    // Searches from the back so that frames go to the newest group of the track; a track with no
    // group at all fails the check.
    for (auto it = m_vFrameGroups.rbegin(); it != m_vFrameGroups.rend(); ++it)
        if ((*it)->nTrackID == nTrackID) return it->get();
    KpThrowCheck("0");
}

void CKpFrameMapList::Push_Back(uint32_t nTrackID, std::unique_ptr<FRAMEINFO> pFrameInfo) {
    KP_CHECK_TEXT(pFrameInfo != nullptr, "pFrameInfo!=NULL");
    Push_Back(nTrackID, *pFrameInfo);
}

void CKpFrameMapList::Push_Back(uint32_t nTrackID, const FRAMEINFO& frameInfo) {
    FRAME_GROUP* pGroup = FindPushGroup(nTrackID);
    pGroup->vFrames.push_back(frameInfo);
    // Counts grow with pushes only while no group was given a fixed count; otherwise the preset
    // count stays and may differ from vFrames.size().
    if (!m_bFixedCount) ++pGroup->nFrameCount;
    Changed();
}

const FRAMEINFO* CKpFrameMapList::FindFrame(uint64_t nFrameIndex) const {
    for (const auto& pGroup : m_vFrameGroups) {
        if (nFrameIndex < pGroup->nFirstFrame) continue;
        const uint64_t k = nFrameIndex - pGroup->nFirstFrame;
        // A group that covers the index but holds fewer frames (a range whose build
        // stopped early) does not end the search: a later group may hold the frame.
        if (k < pGroup->nFrameCount && k < pGroup->vFrames.size()) return &pGroup->vFrames[static_cast<size_t>(k)];
    }
    return nullptr;
}

FRAMEINFO* CKpFrameMapList::GetFrame(uint64_t nFrameIndex) {
    // Safe to cast away const here because this overload is only reachable through a non-const
    // list.
    return const_cast<FRAMEINFO*>(FindFrame(nFrameIndex));
}

const FRAMEINFO* CKpFrameMapList::GetFrame(uint64_t nFrameIndex) const { return FindFrame(nFrameIndex); }

void CKpFrameMapList::ClearAllFrameGroups() {
    // Dropping the groups releases every frame they own; the generation bump makes memos of the
    // old groups stale.
    m_vFrameGroups.clear();
    Changed();
}
