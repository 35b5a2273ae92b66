#include "KpQTFileElement.h"

#include <algorithm>
#include <cstdint>
#include <cstring>


namespace {

constexpr uint32_t kTypeXML = KpFourCC("xml ");

bool IsAsciiAlnum(uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

bool IsAsciiSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// Clears the borrowed stream pointer when the scan ends, however it ends.
struct StreamScope {
    CKpByteStream*& slot;
    StreamScope(CKpByteStream*& s, CKpByteStream* stream) : slot(s) { slot = stream; }
    ~StreamScope() { slot = nullptr; }
};

}  // namespace

// ---- CKpQTFileElement ----

CKpQTFileElement::CKpQTFileElement(CKpQTFileElement* parent, uint64_t position, uint32_t type)
    : m_type(type), m_parent(parent), m_posInStream(position) {
    KP_CHECK_TEXT((position & 0xffffff0000000000ULL) != 0xffffff0000000000ULL,
                  "(m_posInStream.get_int64() & 0xffffff0000000000LL) != 0xffffff0000000000LL");
    m_depth = parent ? parent->m_depth + 1 : 0;
}

CKpQTFileElement::CKpQTFileElement() : m_type(KpFourCC("FILE")) {}

CKpQTFileElement::~CKpQTFileElement() = default;

bool CKpQTFileElement::IsAlreadyParsed() { return false; }

CKpString CKpQTFileElement::toString() {
    CKpString s;
    s.Format(L"CKpQTFileElement(%08x[P=%08x]) - ", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this)),
             static_cast<unsigned>(reinterpret_cast<uintptr_t>(m_parent)));
    return s;
}

CKpString CKpQTFileElement::GetDisplayKey() const {
    CKpString tail;
    tail.Format(L" O(%lld), L(%lld)", static_cast<long long>(m_posInStream), static_cast<long long>(GetAtomSize()));
    return CKpString((GetAtomTypeString(m_type).Str() + tail.Str()).c_str());
}

CKpString CKpQTFileElement::GetDisplayClassName() { return L"CKpQTFileElement"; }
bool CKpQTFileElement::AlwaysParseData() { return false; }
bool CKpQTFileElement::ShouldSetDataDuringParse() { return false; }
bool CKpQTFileElement::IsSane() { return true; }
uint64_t CKpQTFileElement::GetAtomSize() const { return m_atomSize; }
void CKpQTFileElement::SetAtomSize(uint64_t size) { m_atomSize = size; }
bool CKpQTFileElement::IsKeyElement() { return false; }

void CKpQTFileElement::RemoveChild(CKpQTFileElement* child) {
    auto it = std::find_if(m_children.begin(), m_children.end(),
                           [child](const std::unique_ptr<CKpQTFileElement>& c) { return c.get() == child; });
    if (it != m_children.end()) m_children.erase(it);
}

void CKpQTFileElement::AddChild(std::unique_ptr<CKpQTFileElement> child) {
    if (child) m_children.push_back(std::move(child));
}

void CKpQTFileElement::DeleteChildren() { m_children.clear(); }

void CKpQTFileElement::ForgetChildren() {
    m_children.clear();
    m_children.shrink_to_fit();
    if (GetRoot() == this) m_treeElements = 0;
}

CKpQTElementList* CKpQTFileElement::GetChildren(bool deep) {
    if (!m_data.empty() || !m_children.empty() || m_bUnreadTail || IsAlreadyParsed()) return &m_children;
    return GetChildrenOnStream(GetRoot()->GetInputByteStream(), deep);
}

size_t CKpQTFileElement::ChildrenOfType(CKpQTElementRefs& list, uint32_t type, bool deep) {
    list.clear();
    CKpQTElementList* children = GetChildren(deep);
    if (!children) return 0;
    for (const auto& c : *children)
        if (c->m_type == type) list.push_back(c.get());
    return list.size();
}

CKpQTFileElement* CKpQTFileElement::ChildOfType(uint32_t type, bool deep) {
    CKpQTElementList* children = GetChildren(deep);
    if (!children) return nullptr;
    for (const auto& c : *children)
        if (c->m_type == type) return c.get();
    return nullptr;
}

CKpQTFileElement* CKpQTFileElement::GetRoot() {
    CKpQTFileElement* e = this;
    while (e->m_parent) e = e->m_parent;
    return e;
}

CKpByteStream* CKpQTFileElement::GetInputByteStream() { return nullptr; }

bool CKpQTFileElement::GetBytes(void* buffer, size_t count) {
    CKpQTFileElement* root = GetRoot();
    return root != this ? root->GetBytes(buffer, count) : true;
}

bool CKpQTFileElement::AtomTypeMakesSense(uint32_t type) {
    const uint8_t c0 = uint8_t(type >> 24), c1 = uint8_t(type >> 16), c2 = uint8_t(type >> 8), c3 = uint8_t(type);
    return IsAsciiAlnum(c0) && IsAsciiAlnum(c1) && IsAsciiAlnum(c2) && (IsAsciiAlnum(c3) || IsAsciiSpace(c3));
}

bool CKpQTFileElement::ChildSizeMakesSense(uint64_t position, uint64_t size) {
    uint64_t childEnd = 0, ownEnd = 0;
    if (size <= 7) return false;
    if (!KpAddU64(position, size, childEnd)) return false;
    if (!KpAddU64(m_posInStream, GetAtomSize(), ownEnd)) return false;
    return childEnd <= ownEnd;
}

uint64_t CKpQTFileElement::IPE_EndianU64_BtoN(uint64_t value) {
    uint8_t b[8];
    std::memcpy(b, &value, 8);
    uint64_t r = 0;
    for (int i = 0; i < 8; ++i) r = (r << 8) | b[i];
    return r;
}

CKpString CKpQTFileElement::GetAtomTypeString(uint32_t type) {
    const uint8_t c[4] = {uint8_t(type >> 24), uint8_t(type >> 16), uint8_t(type >> 8), uint8_t(type)};
    CKpString s;
    if (IsAsciiAlnum(c[0]) && IsAsciiAlnum(c[1]) && IsAsciiAlnum(c[2]) && IsAsciiAlnum(c[3])) {
        const wchar_t text[5] = {wchar_t(c[0]), wchar_t(c[1]), wchar_t(c[2]), wchar_t(c[3]), 0};
        s = text;
    } else {
        // The value whose lowest byte is the first character.
        const uint32_t reversed = uint32_t(c[0]) | (uint32_t(c[1]) << 8) | (uint32_t(c[2]) << 16) | (uint32_t(c[3]) << 24);
        s.Format(L"%04x", static_cast<unsigned>(reversed));
    }
    return s;
}

bool CKpQTFileElement::TakeFromTreeBudget() {
    CKpQTFileElement* root = GetRoot();
    if (root->m_treeElements >= kMaxElementsPerTree) return false;
    ++root->m_treeElements;
    return true;
}

CKpByteReader CKpQTFileElement::ReadAtomData() {
    if (m_data.empty() && m_children.empty()) {
        CKpByteStream* stream = GetRoot()->GetInputByteStream();
        if (stream) {
            stream->ClearError();
            stream->ReadAvailable(m_posInStream, GetAtomSize(), m_data);
        }
    }
    return GetDataReader();
}

CKpQTElementList* CKpQTFileElement::GetChildrenOnStream(CKpByteStream* stream, bool deep) {
    if (!m_data.empty() || !m_children.empty() || m_bUnreadTail || IsAlreadyParsed()) return &m_children;
    if (!stream) return nullptr;  // no file to read: an unreadable file
    if (m_depth >= kMaxDepth) return nullptr;
    StreamScope scope(m_stream, stream);
    stream->ClearError();

    uint64_t end = 0;
    if (!KpAddU64(m_posInStream, GetAtomSize(), end)) return nullptr;
    uint64_t pos = m_dataPos;
    while (pos < end) {
        uint8_t header[16];
        if (!stream->ReadExact(pos, header, 8)) break;  // end of the file
        const CKpByteReader head(header, 8);  // the large size, when there is one, is read apart
        const uint32_t rawSize = head.U32BE(0);
        const uint32_t rawType = head.U32BE(4);
        uint32_t type = 0;
        uint64_t size = 0;
        uint64_t headerSize = 8;
        if (AtomTypeMakesSense(rawType)) {
            type = rawType;
            if (rawSize == 0) {
                // To the end of this element; for the unbounded file element,
                // the end of the file.
                size = GetAtomSize() >= kUnboundedSize ? stream->BytesFrom(pos) : end - pos;
            } else if (rawSize == 1) {
                if (!stream->ReadExact(pos + 8, header + 8, 8)) break;  // end of the file
                size = CKpByteReader(header, 16).U64BE(8);
                headerSize = 16;
            } else {
                size = rawSize;
            }
        }

        if (!ChildSizeMakesSense(pos, size)) {
            if (m_children.empty()) {
                // Cannot identify children: a leaf after all, unless this is the
                // unbounded file element, which is never read whole.
                if (GetAtomSize() >= kUnboundedSize) return nullptr;
                stream->ClearError();
                stream->ReadAvailable(m_posInStream, GetAtomSize(), m_data);
                return &m_children;
            }
            // Child length error: the rest of this element becomes one last child
            // holding the bytes that exist.
            if (!TakeFromTreeBudget()) return nullptr;
            auto tail = std::make_unique<CKpQTFileElement>(this, pos, type);
            tail->m_dataPos = pos + headerSize;
            tail->SetAtomSize(end - pos);
            if (GetAtomSize() >= kUnboundedSize) {
                // The rest of a damaged file, possibly gigabytes of media: nothing
                // looks inside it, so its bytes stay on disk until ReadAtomData asks.
                tail->m_bUnreadTail = true;
            } else {
                stream->ClearError();
                stream->ReadAvailable(pos, end - pos, tail->m_data);
            }
            AddChild(std::move(tail));
            return &m_children;
        }

        if (!TakeFromTreeBudget()) return nullptr;
        std::unique_ptr<CKpQTFileElement> owned = KpQTCreateAtom(this, pos, type);
        CKpQTFileElement* child = owned.get();
        child->m_dataPos = pos + headerSize;
        child->SetAtomSize(size);
        AddChild(std::move(owned));
        pos += size;  // ChildSizeMakesSense: no overflow, never past the end

        if (type == kTypeXML) {
            // The payload after the header and the 4 bytes of version and flags;
            // an atom too small for them has none, one too large for a document
            // is not read.
            stream->ClearError();
            const uint64_t skip = headerSize + 4;
            if (size > skip && std::min(size - skip, stream->BytesFrom(child->m_posInStream + skip)) <= kMaxXMLPayload)
                stream->ReadAvailable(child->m_posInStream + skip, size - skip, child->m_data);
            continue;
        }
        // Track and table atoms are read ahead only inside the movie: at the top
        // level nothing looks for them, and one claiming the rest of the file would
        // be read whole.
        if (!child->AlwaysParseData() || GetAtomSize() >= kUnboundedSize) continue;
        if (deep) {
            if (child->ShouldSetDataDuringParse()) {
                stream->ClearError();
                stream->ReadAvailable(child->m_posInStream, size, child->m_data);
            } else {
                child->GetChildrenOnStream(stream, true);
            }
            child->IsSane();
        } else {
            if (!child->ShouldSetDataDuringParse()) child->GetChildrenOnStream(stream, false);
            child->IsSane();
        }
    }
    return &m_children;
}
