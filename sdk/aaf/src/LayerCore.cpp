/*
 * Holds the shared core that every layer object stands on: reference counting and interface
 * dispatch for LayerUnknown, the property store of LayerObject, and helpers that check and copy
 * strings. QueryObject first answers a private IID with the raw layer object, which is how ImplOf
 * recognises the layer's own objects. For the interfaces in the named table it then runs
 * FaultCheck. After that it routes IUnknown to Identity and any other IID to the virtual Face.
 * Properties are kept as a vector of (definition pointer, value) pairs, searched by address.
 * Strong references are vectors of ObjRef, each built with the owning object as its second
 * argument.
 */
#include "LayerCore.h"

namespace aaflayer {

namespace {

// Private face: answers with the layer object itself, so that the layer can tell
// its own objects from others passed in through the API.
const IID kIID_LayerUnknown = {0x5a1f3c20, 0x6b7e, 0x4c1d, {0x9a, 0x43, 0x1e, 0x27, 0xd0, 0x88, 0x51, 0x6c}};

struct NamedIID {
    const IID* iid;
    const char* name;
};

// Builds an entry such as {&IID_IAAFFile, "IAAFFile::QueryInterface"}. The string is the name
// given to FaultCheck.
#define AAF_LAYER_IID(i) {&IID_##i, #i "::QueryInterface"}
// Only interfaces in this table get a fault check in QueryObject. Any other IID skips it.
const NamedIID kInterfaces[] = {
    AAF_LAYER_IID(IAAFFile),
    AAF_LAYER_IID(IAAFHeader),
    AAF_LAYER_IID(IAAFDictionary),
    AAF_LAYER_IID(IAAFClassDef),
    AAF_LAYER_IID(IAAFDataDef),
    AAF_LAYER_IID(IAAFDefObject),
    AAF_LAYER_IID(IAAFObject),
    AAF_LAYER_IID(IAAFMob),
    AAF_LAYER_IID(IAAFMasterMob),
    AAF_LAYER_IID(IAAFSourceMob),
    AAF_LAYER_IID(IAAFMobSlot),
    AAF_LAYER_IID(IAAFTimelineMobSlot),
    AAF_LAYER_IID(IAAFEssenceDescriptor),
    AAF_LAYER_IID(IAAFFileDescriptor),
    AAF_LAYER_IID(IAAFMultipleDescriptor),
    AAF_LAYER_IID(IAAFDigitalImageDescriptor),
    AAF_LAYER_IID(IAAFCDCIDescriptor),
    AAF_LAYER_IID(IAAFMPEGVideoDescriptor),
    AAF_LAYER_IID(IAAFSoundDescriptor),
    AAF_LAYER_IID(IAAFPCMDescriptor),
    AAF_LAYER_IID(IAAFLocator),
    AAF_LAYER_IID(IAAFNetworkLocator),
    AAF_LAYER_IID(IAAFComponent),
    AAF_LAYER_IID(IAAFSegment),
    AAF_LAYER_IID(IAAFSequence),
    AAF_LAYER_IID(IAAFSourceReference),
    AAF_LAYER_IID(IAAFSourceClip),
    AAF_LAYER_IID(IAAFFiller),
    AAF_LAYER_IID(IAAFTimecode),
    AAF_LAYER_IID(IEnumAAFMobs),
    AAF_LAYER_IID(IEnumAAFMobSlots),
    AAF_LAYER_IID(IEnumAAFComponents),
    AAF_LAYER_IID(IEnumAAFLocators),
    AAF_LAYER_IID(IEnumAAFFileDescriptors),
    {&IID_IUnknown, "IUnknown::QueryInterface"},
};
#undef AAF_LAYER_IID

// Returned by Refs when the property is absent. The returned reference then points at a lasting
// empty vector instead of a temporary.
const std::vector<ObjRef> kNoRefs;

}  // namespace

// A linear scan of kInterfaces. It returns null for an IID that is not listed.
const char* InterfaceName(REFIID riid) {
    for (const NamedIID& n : kInterfaces) {
        if (SameGUID(*n.iid, riid)) return n.name;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

ULONG LayerUnknown::ReleaseObject() noexcept {
    // After delete this no member may be touched, so the count is read into a local first.
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT LayerUnknown::QueryObject(REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    // Handled before the fault check, so ImplOf's probe never trips the fault switch.
    if (SameGUID(riid, kIID_LayerUnknown)) {
        AddRefObject();
        *ppv = this;
        return S_OK;
    }
    *ppv = nullptr;
    if (const char* name = InterfaceName(riid)) {
        try {
            // Any nonzero result from FaultCheck is passed back unchanged, and *ppv stays null.
            if (const HRESULT hr = FaultCheck(name); hr != 0) return hr;
        } catch (...) {
            return AAFRESULT_NOMEMORY;
        }
    }
    // IUnknown always maps to Identity, which gives one stable pointer per object. Every other IID
    // is left to the class's Face.
    void* f = SameGUID(riid, IID_IUnknown) ? static_cast<void*>(Identity()) : Face(riid);
    if (!f) return E_NOINTERFACE;
    AddRefObject();
    *ppv = f;
    return S_OK;
}

// Returns null for a null pointer and for any object that does not answer the private IID with a
// non-null pointer.
LayerUnknown* ImplOf(IUnknown* p) {
    if (!p) return nullptr;
    void* pv = nullptr;
    if (p->QueryInterface(kIID_LayerUnknown, &pv) != S_OK || !pv) return nullptr;
    return static_cast<LayerUnknown*>(pv);
}

// ---------------------------------------------------------------------------

LayerObject::~LayerObject() = default;

// Walks from the object's own class up through its parents. For example, a SourceClip object
// matches kClass_SourceReference and kClass_Segment as well.
bool LayerObject::IsA(const ClassInfo& cls) const {
    for (const ClassInfo* c = m_class; c; c = c->parent) {
        if (c == &cls) return true;
    }
    return false;
}

void* LayerObject::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFObject)) return static_cast<IAAFObject*>(this);
    return nullptr;
}

// Matches on the PropDef's address, so the same static definition must be used for both set and
// get.
const PropValue* LayerObject::Find(const PropDef& d) const {
    for (const Property& p : m_props) {
        if (p.def == &d) return &p.value;
    }
    return nullptr;
}

PropValue* LayerObject::FindMutable(const PropDef& d) {
    for (Property& p : m_props) {
        if (p.def == &d) return &p.value;
    }
    return nullptr;
}

// Replaces the value in place, keeping its position. Only the first Set of a definition appends,
// so each definition appears at most once.
void LayerObject::Set(const PropDef& d, PropValue v) {
    if (PropValue* cur = FindMutable(d)) {
        *cur = std::move(v);
        return;
    }
    m_props.push_back(Property{&d, std::move(v)});
}

// Stops at the first match, which is enough because Set never stores a definition twice.
void LayerObject::Remove(const PropDef& d) {
    for (auto it = m_props.begin(); it != m_props.end(); ++it) {
        if (it->def == &d) {
            m_props.erase(it);
            return;
        }
    }
}

// For example, with A owning B, attaching unowned A under B walks B, then A, finds A, and returns
// AAFRESULT_INVALID_PARAM.
HRESULT LayerObject::CanAttach(LayerObject* child) const {
    if (!child) return AAFRESULT_NULL_PARAM;
    if (child->m_pOwner) return AAFRESULT_OBJECT_ALREADY_ATTACHED;
    // A child that is this object or one of its owners would close a loop of
    // counted references (never freed, endless walks).
    for (const LayerObject* o = this; o; o = o->m_pOwner) {
        if (o == child) return AAFRESULT_INVALID_PARAM;
    }
    return AAFRESULT_SUCCESS;
}

// Replaces whatever references the property held before with a one-element vector owned by this
// object.
void LayerObject::SetRef(const PropDef& d, LayerObject* child) {
    std::vector<ObjRef> one;
    one.emplace_back(child, this);
    Set(d, std::move(one));
}

LayerObject* LayerObject::Ref(const PropDef& d) const {
    const std::vector<ObjRef>* v = Get<std::vector<ObjRef>>(d);
    return v && !v->empty() ? v->front().get() : nullptr;
}

// std::get throws if the property already holds a value that is not a reference vector.
void LayerObject::AppendRef(const PropDef& d, LayerObject* child) {
    if (PropValue* cur = FindMutable(d)) {
        std::get<std::vector<ObjRef>>(*cur).emplace_back(child, this);
        return;
    }
    SetRef(d, child);
}

const std::vector<ObjRef>& LayerObject::Refs(const PropDef& d) const {
    const std::vector<ObjRef>* v = Get<std::vector<ObjRef>>(d);
    return v ? *v : kNoRefs;
}

// An absent property or an out-of-range index is ignored silently.
void LayerObject::RemoveRefAt(const PropDef& d, size_t index) {
    PropValue* cur = FindMutable(d);
    if (!cur) return;
    auto& v = std::get<std::vector<ObjRef>>(*cur);
    if (index < v.size()) v.erase(v.begin() + static_cast<std::ptrdiff_t>(index));
}

// ---------------------------------------------------------------------------

HRESULT CheckString(aafCharacter_constptr p, std::wstring* out) {
    if (!p) return AAFRESULT_NULL_PARAM;
    const size_t n = wcslen(p);
    // Stored as 16-bit units in a property of at most 65535 bytes.
    if (n >= 65535 / 2 + 1) return AAFRESULT_BAD_SIZE;
    out->assign(p, n);
    return AAFRESULT_SUCCESS;
}

HRESULT StringBufLen(const std::wstring& s, aafUInt32* pBufSize) {
    if (!pBufSize) return AAFRESULT_NULL_PARAM;
    *pBufSize = static_cast<aafUInt32>((s.size() + 1) * sizeof(aafCharacter));
    return AAFRESULT_SUCCESS;
}

HRESULT CopyString(const std::wstring& s, aafCharacter* pBuf, aafUInt32 bufSize) {
    if (!pBuf) return AAFRESULT_NULL_PARAM;
    const size_t need = (s.size() + 1) * sizeof(aafCharacter);
    // bufSize is in bytes and must cover the terminator, the same figure that StringBufLen
    // reports.
    if (bufSize < need) return AAFRESULT_SMALLBUF;
    std::memcpy(pBuf, s.c_str(), need);
    return AAFRESULT_SUCCESS;
}

}  // namespace aaflayer
