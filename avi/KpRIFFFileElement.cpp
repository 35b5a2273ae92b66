#include "KpRIFFFileElement.h"

#include <algorithm>
#include <cstring>


namespace {

constexpr uint32_t kLIST = KpRIFFId("LIST");
constexpr uint32_t kXML = KpRIFFId("xml ");

bool IsAsciiAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}
bool IsAsciiSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// 64-bit display conversion: the Windows C library's own, elsewhere the standard one.
#ifdef _WIN32
#define KP_RIFF_POS L"%I64d"
#else
#define KP_RIFF_POS L"%lld"
#endif

// Clears the element's borrowed stream pointer when a scan ends, however it ends.
struct StreamScope {
    CKpByteStream*& slot;
    StreamScope(CKpByteStream*& s, CKpByteStream* stream) : slot(s) { slot = stream; }
    ~StreamScope() { slot = nullptr; }
};

}  // namespace

CKpRIFFFileElement::CKpRIFFFileElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID,
                                       uint32_t chunkSize, uint64_t posData, uint64_t dataSize)
    : m_pParent(parent), m_posInStream(position), m_posData(posData), m_nChunkID(chunkID), m_nChunkSize(chunkSize),
      m_nDataSize(dataSize) {
    KP_CHECK_TEXT((static_cast<uint64_t>(position) & 0xffffff0000000000ULL) != 0xffffff0000000000ULL,
                  "(m_posInStream.get_int64() & 0xffffff0000000000LL) != 0xffffff0000000000LL");
    m_nDepth = parent ? parent->m_nDepth + 1 : 0;
    KP_CHECK_TEXT(m_nDepth <= kMaxDepth, "element depth <= 16");
}

CKpRIFFFileElement::CKpRIFFFileElement() = default;

CKpRIFFFileElement::~CKpRIFFFileElement() = default;

bool CKpRIFFFileElement::IsAlreadyParsed() { return false; }
CKpString CKpRIFFFileElement::GetDisplayClassName() { return L"CKpRIFFFileElement"; }
bool CKpRIFFFileElement::AlwaysParseData() { return false; }
bool CKpRIFFFileElement::IsKeyElement() { return false; }
bool CKpRIFFFileElement::ShouldSetDataDuringParse() { return false; }
bool CKpRIFFFileElement::IsSane() { return true; }

CKpString CKpRIFFFileElement::GetDisplayKey() {
    CKpString s;
    s.Format(L" %s O(" KP_RIFF_POS L") L(%d)", static_cast<const wchar_t*>(GetChunkIDString(m_nChunkID)),
             static_cast<long long>(m_posInStream), static_cast<int>(m_nChunkSize));
    return s;
}

CKpString CKpRIFFListElement::GetDisplayClassName() { return L"CKpRIFFListElement"; }

CKpString CKpRIFFListElement::GetDisplayKey() {
    CKpString s;
    s.Format(L" %s(%s) O(" KP_RIFF_POS L") L(%d)", static_cast<const wchar_t*>(GetChunkIDString(m_nChunkID)),
             static_cast<const wchar_t*>(GetChunkIDString(m_nListType)), static_cast<long long>(m_posInStream),
             static_cast<int>(m_nChunkSize));
    return s;
}

// A stream's kind is told by its stream header; other elements ask upwards.
bool CKpRIFFFileElement::IsVideoStream() {
    CKpRIFFFileElement* strh = ChildOfType(KpRIFFId("strh"), false);
    if (strh && strh->IsStreamHeader()) return strh->IsVideoStream();
    return m_pParent ? m_pParent->IsVideoStream() : false;
}

bool CKpRIFFFileElement::IsAudioStream() {
    CKpRIFFFileElement* strh = ChildOfType(KpRIFFId("strh"), false);
    if (strh && strh->IsStreamHeader()) return strh->IsAudioStream();
    return m_pParent ? m_pParent->IsAudioStream() : false;
}

bool CKpRIFFFileElement::IsIAVStream() {
    CKpRIFFFileElement* strh = ChildOfType(KpRIFFId("strh"), false);
    if (strh && strh->IsStreamHeader()) return strh->IsIAVStream();
    return m_pParent ? m_pParent->IsIAVStream() : false;
}

void CKpRIFFFileElement::RemoveChild(CKpRIFFFileElement* child) {
    auto it = std::find_if(m_vChildren.begin(), m_vChildren.end(),
                           [child](const std::unique_ptr<CKpRIFFFileElement>& c) { return c.get() == child; });
    if (it != m_vChildren.end()) m_vChildren.erase(it);
}

void CKpRIFFFileElement::AddChild(std::unique_ptr<CKpRIFFFileElement> child) {
    if (child) m_vChildren.push_back(std::move(child));
}

void CKpRIFFFileElement::DeleteChildren() { m_vChildren.clear(); }

uint32_t CKpRIFFFileElement::GetEntryCount() { KpThrowCheck("0"); }
void CKpRIFFFileElement::VMapToIPE(TrackInfo*, int32_t) { KpThrowCheck("0"); }
void CKpRIFFFileElement::AMapToIPE(TrackInfo*) { KpThrowCheck("0"); }

bool CKpRIFFFileElement::IsAlphaNumericNodeType(uint32_t chunkID) {
    for (int i = 0; i < 4; ++i) {
        const uint8_t c = uint8_t(chunkID >> (8 * i));
        if (c == 0) break;
        if (!IsAsciiAlnum(c) && !IsAsciiSpace(c)) return false;
    }
    return true;
}

CKpString CKpRIFFFileElement::GetChunkIDString(uint32_t chunkID) {
    CKpString s;
    if (IsAlphaNumericNodeType(chunkID)) {
        wchar_t text[5] = {0, 0, 0, 0, 0};
        for (int i = 0; i < 4; ++i) text[i] = wchar_t(uint8_t(chunkID >> (8 * i)));
        s = text;
    } else {
        s.Format(L"0x%04x", static_cast<unsigned>(chunkID));
    }
    return s;
}

CKpRIFFElementList* CKpRIFFFileElement::GetChildren(bool flag) {
    if (!m_pData.empty() || !m_vChildren.empty() || m_bHoldsOwnBytes || IsAlreadyParsed()) return &m_vChildren;
    return GetChildrenOnStream(RootStream(), flag);
}

size_t CKpRIFFFileElement::ChildrenOfType(CKpRIFFElementRefs& list, uint32_t chunkID, bool flag) {
    list.clear();
    CKpRIFFElementList* children = GetChildren(flag);
    for (const auto& c : *children)
        if (c->m_nChunkID == chunkID || (c->m_nChunkID == kLIST && c->GetListType() == chunkID))
            list.push_back(c.get());
    return list.size();
}

CKpRIFFFileElement* CKpRIFFFileElement::ChildOfType(uint32_t chunkID, bool flag) {
    CKpRIFFElementRefs list;
    return ChildrenOfType(list, chunkID, flag) > 0 ? list[0] : nullptr;
}

CKpRIFFFileElement* CKpRIFFFileElement::GetRoot() {
    CKpRIFFFileElement* e = this;
    while (e->m_pParent) e = e->m_pParent;
    return e;
}

CKpByteStream* CKpRIFFFileElement::GetInputByteStream() { return nullptr; }

CKpByteStream* CKpRIFFFileElement::RootStream() { return GetRoot()->GetInputByteStream(); }

void CKpRIFFFileElement::KeepBytes(uint64_t position, uint64_t count) {
    m_pData.clear();
    CKpByteStream* stream = RootStream();
    if (!stream) return;
    stream->ClearError();
    const uint64_t n = std::min(count, stream->BytesFrom(position));  // never more than the file holds
    CKpRIFFFileElement* root = GetRoot();
    uint64_t limit = UINT64_MAX;
    if (KpMulU64(kKeptBytesOverFileSize, stream->Size(), limit) && !KpAddU64(limit, kKeptBytesSlack, limit))
        limit = UINT64_MAX;
    KP_CHECK_TEXT(n <= limit && root->m_nTreeBytesKept <= limit - n, "bytes kept by the tree <= 4 * file size + 16 MiB");
    root->m_nTreeBytesKept += n;
    stream->ReadAvailable(position, n, m_pData);
}

const std::vector<uint8_t>& CKpRIFFFileElement::GetData() {
    if (m_bHoldsOwnBytes && !m_bOwnBytesRead) {
        // Read on first use: a large list that held its bytes (the rest of a
        // damaged movie list) stays on disk until somebody looks at them.
        m_bOwnBytesRead = true;
        KeepBytes(m_posData, m_nChunkSize);
    }
    return m_pData;
}

void CKpRIFFFileElement::TakeFromTreeBudget() {
    CKpRIFFFileElement* root = GetRoot();
    KP_CHECK_TEXT(root->m_nTreeElements < kMaxElementsPerTree, "elements per tree <= 2^18");
    ++root->m_nTreeElements;
}

// The child scan. Headers come from a window of up to 64 KiB, refilled when a
// header would not fit in what is left of it. A chunk that fails the acceptance
// test ends the list: the element keeps the children found before it and holds
// its own data bytes from then on.
//
// Odd sizes: RIFF writers pad an odd-sized chunk to an even length, but some do
// not. After an odd-sized chunk a zero byte is taken for the pad and skipped; any
// other byte starts the next chunk (no chunk id starts with a zero byte).
CKpRIFFElementList* CKpRIFFFileElement::GetChildrenOnStream(CKpByteStream* stream, bool flag) {
    if (!m_pData.empty() || !m_vChildren.empty() || m_bHoldsOwnBytes || IsAlreadyParsed()) return &m_vChildren;
    if (!stream) return &m_vChildren;  // no file to read
    StreamScope scope(m_pStream, stream);
    stream->ClearError();

    uint64_t end = 0;
    if (!KpAddU64(m_posData, m_nDataSize, end)) end = UINT64_MAX;
    std::vector<uint8_t> window;
    uint64_t windowPos = m_posData;
    stream->ReadAvailable(windowPos, kWindowSize, window);

    uint64_t pos = m_posData;
    while (pos < end) {
        if (pos - windowPos + 12 > window.size()) {
            windowPos = pos;
            stream->ClearError();
            stream->ReadAvailable(windowPos, kWindowSize, window);
        }
        const CKpByteReader w(window.data(), window.size());
        const uint64_t at = pos - windowPos;
        if (!w.Has(at, 8)) break;  // the end of the file
        const uint32_t chunkID = w.U32LE(at);
        const uint32_t chunkSize = w.U32LE(at + 4);
        const bool isList = chunkID == kLIST;

        // 64-bit sums: a size near 2^32 must not wrap. A list needs room for its type.
        const bool accepted = IsAlphaNumericNodeType(chunkID) && chunkSize != 0 &&
                              (chunkSize == m_nDataSize || uint64_t(chunkSize) + 4 <= m_nDataSize) &&
                              (!isList || chunkSize >= 4);
        if (!accepted) {
            m_bHoldsOwnBytes = true;
            m_bOwnBytesRead = false;
            m_pData.clear();
            stream->ClearError();
            break;
        }
        if (isList && !w.Has(at, 12)) break;  // the end of the file

        std::unique_ptr<CKpRIFFFileElement> child;
        if (isList) {
            const uint32_t listType = w.U32LE(at + 8);
            TakeFromTreeBudget();
            child = std::make_unique<CKpRIFFListElement>(this, static_cast<int64_t>(pos), chunkID, chunkSize, pos + 12,
                                                         uint64_t(chunkSize) - 4, listType);
        } else {
            TakeFromTreeBudget();
            child = KpRIFFCreateElement(this, static_cast<int64_t>(pos), chunkID, chunkSize, pos + 8, chunkSize);
        }
        CKpRIFFFileElement* pChild = child.get();
        if (chunkID == kXML && chunkSize > 8 && chunkSize - 8 <= kMaxXMLPayload) {
            // The payload is the size - 8 bytes after the header. A chunk too small
            // for them has none, one too large for a document is not read.
            pChild->KeepBytes(pos + 8, uint64_t(chunkSize) - 8);
        }
        AddChild(std::move(child));
        if (pChild->AlwaysParseData()) pChild->GetChildren(true);

        pos += 8 + uint64_t(chunkSize);  // below 2^64: pos < end <= 2^64 - 1, size < 2^32
        if (chunkID == 0) break;
        if ((chunkSize & 1) != 0 && pos < end) {
            uint8_t pad = 1;
            const uint64_t padAt = pos - windowPos;
            if (w.Has(padAt, 1)) {
                pad = w.U8(padAt);
            } else {
                stream->ClearError();
                if (!stream->ReadExact(pos, &pad, 1)) pad = 1;
            }
            if (pad == 0) ++pos;
        }
    }
    (void)flag;
    return &m_vChildren;
}
