/*
 * Builds and queries the packed frame map. Push_Back appends a frame to the newest group of its
 * track: position, size and type go to parallel columns, while frame and track numbers go through
 * CKpFrameField32, which stores values only once a frame breaks its rule. GetFrame, GetFrameType
 * and SetFrameType all locate the frame through FindGroup. Every change to the groups or frames
 * bumps the generation that walk memos are checked against, and copies and moves drop those memos.
 */
#include "FrameMapList.h"

#include "KpException.h"

// k == 0 starts the field over: the first value becomes the rule's base and any stored values are
// dropped. For a counting field with first value 10, pushing 11 at k = 1 matches Rule(1) and
// stores nothing; pushing 20 at k = 2 stores 10, 11, then 20.
void CKpFrameField32::Push(size_t k, uint32_t nValue) {
    if (k == 0) {
        m_nFirst = nValue;
        m_vValues.clear();
        return;
    }
    if (m_vValues.empty()) {
        if (nValue == Rule(k)) return;
        // The first frame off the rule: from here on every frame keeps its own value.
        m_vValues.reserve(k + 1);
        // Back-filling the rule's values makes entry i of m_vValues frame i, so Get can index
        // directly.
        for (size_t i = 0; i < k; ++i) m_vValues.push_back(Rule(i));
    }
    m_vValues.push_back(nValue);
}

// Once m_vValues is filled it holds every pushed frame, so only an index past the pushed frames
// falls back to the rule.
uint32_t CKpFrameField32::Get(size_t k) const { return k < m_vValues.size() ? m_vValues[k] : Rule(k); }

FRAMEINFO FRAME_GROUP::Frame(size_t k) const {
    FRAMEINFO frame;
    frame.nPosition = vPosition[k];
    frame.nFrameNum = frameNums.Get(k);
    frame.nSize = vSize[k];
    frame.nTrackID = trackIDs.Get(k);
    frame.nFrameType = vFrameType[k];
    return frame;
}

CKpFrameMapList::CKpFrameMapList(const CKpFrameMapList& other)
    : m_bFixedCount(other.m_bFixedCount), m_pictureFacts(other.m_pictureFacts) {
    m_vFrameGroups.reserve(other.m_vFrameGroups.size());
    for (const auto& pGroup : other.m_vFrameGroups) m_vFrameGroups.push_back(std::make_unique<FRAME_GROUP>(*pGroup));
    // The copy's generation starts at its default of 1, not the source's, so a copied memo could
    // match a generation it was never recorded at.
    m_pictureFacts.ForgetWalks();
}

CKpFrameMapList& CKpFrameMapList::operator=(const CKpFrameMapList& other) {
    if (this != &other) {
        // Copying first and then moving in leaves *this untouched if the copy throws.
        CKpFrameMapList copy(other);
        *this = std::move(copy);
    }
    return *this;
}

CKpFrameMapList::CKpFrameMapList(CKpFrameMapList&& other) noexcept
    : m_vFrameGroups(std::move(other.m_vFrameGroups)), m_bFixedCount(other.m_bFixedCount),
      m_nGeneration(other.m_nGeneration), m_pictureFacts(std::move(other.m_pictureFacts)) {
    other.m_vFrameGroups.clear();
    other.m_pictureFacts = CKpPictureFacts();
    other.Changed();
}

CKpFrameMapList& CKpFrameMapList::operator=(CKpFrameMapList&& other) noexcept {
    if (this != &other) {
        m_vFrameGroups = std::move(other.m_vFrameGroups);
        m_bFixedCount = other.m_bFixedCount;
        m_pictureFacts = std::move(other.m_pictureFacts);
        // The moved-in memos were recorded against the other map's generation count, which this
        // map does not take over.
        m_pictureFacts.ForgetWalks();
        Changed();
        other.m_vFrameGroups.clear();
        other.m_pictureFacts = CKpPictureFacts();
        other.Changed();
    }
    return *this;
}

void CKpFrameMapList::Changed() noexcept {
    ++m_nGeneration;
    // Generation 0 marks an empty memo, so a wrapped counter must skip it.
    if (m_nGeneration == 0) {
        // Wrapped (never in practice): start over with every memo dropped.
        m_nGeneration = 1;
        m_pictureFacts.ForgetWalks();
    }
}

void CKpFrameMapList::CreateFrameGroup(uint32_t nTrackID, uint64_t nFirstFrame, uint64_t nFrameCount) {
    auto pGroup = std::make_unique<FRAME_GROUP>();
    pGroup->nTrackID = nTrackID;
    pGroup->nFirstFrame = nFirstFrame;
    pGroup->nFrameCount = nFrameCount;
    m_vFrameGroups.push_back(std::move(pGroup));
    // The flag covers the whole map: from then on Push_Back stops growing the count of any group.
    if (nFrameCount != 0) m_bFixedCount = true;
    Changed();
}

void CKpFrameMapList::ReserveFrames(uint64_t nFrames) {
    if (m_vFrameGroups.empty()) return;
    FRAME_GROUP& group = *m_vFrameGroups.back();
    const size_t n = static_cast<size_t>(nFrames);
    group.vPosition.reserve(n);
    group.vSize.reserve(n);
    group.vFrameType.reserve(n);
}

FRAME_GROUP* CKpFrameMapList::FindPushGroup(uint32_t nTrackID) {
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
    // The frames held before this push are the new frame's index, as CKpFrameField32::Push
    // requires.
    const size_t k = pGroup->FramesHeld();
    pGroup->vPosition.push_back(frameInfo.nPosition);
    pGroup->vSize.push_back(frameInfo.nSize);
    pGroup->vFrameType.push_back(frameInfo.nFrameType);
    pGroup->frameNums.Push(k, frameInfo.nFrameNum);
    pGroup->trackIDs.Push(k, frameInfo.nTrackID);
    if (!m_bFixedCount) ++pGroup->nFrameCount;
    Changed();
}

FRAME_GROUP* CKpFrameMapList::FindGroup(uint64_t nFrameIndex, size_t& k) const {
    for (const auto& pGroup : m_vFrameGroups) {
        // This skip keeps the unsigned subtraction below from wrapping. For a group with first
        // frame 100, count 50 and 30 frames held, index 140 gives offset 40, which is below 50 but
        // not below 30, so the search goes on.
        if (nFrameIndex < pGroup->nFirstFrame) continue;
        const uint64_t nOffset = nFrameIndex - pGroup->nFirstFrame;
        // A group that covers the index but holds fewer frames (a range whose build
        // stopped early) does not end the search: a later group may hold the frame.
        if (nOffset < pGroup->nFrameCount && nOffset < pGroup->FramesHeld()) {
            k = static_cast<size_t>(nOffset);
            return pGroup.get();
        }
    }
    return nullptr;
}

std::optional<FRAMEINFO> CKpFrameMapList::GetFrame(uint64_t nFrameIndex) const {
    size_t k = 0;
    const FRAME_GROUP* pGroup = FindGroup(nFrameIndex, k);
    if (!pGroup) return std::nullopt;
    return pGroup->Frame(k);
}

std::optional<uint8_t> CKpFrameMapList::GetFrameType(uint64_t nFrameIndex) const {
    size_t k = 0;
    const FRAME_GROUP* pGroup = FindGroup(nFrameIndex, k);
    if (!pGroup) return std::nullopt;
    return pGroup->vFrameType[k];
}

bool CKpFrameMapList::SetFrameType(uint64_t nFrameIndex, uint8_t nFrameType) {
    size_t k = 0;
    FRAME_GROUP* pGroup = FindGroup(nFrameIndex, k);
    if (!pGroup) return false;
    pGroup->vFrameType[k] = nFrameType;
    return true;
}

void CKpFrameMapList::ClearAllFrameGroups() {
    m_vFrameGroups.clear();
    // Flags, header typing and the typing window go too, not just the walk memos.
    m_pictureFacts = CKpPictureFacts();
    Changed();
}
