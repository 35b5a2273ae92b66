#include "LayerCore.h"

#include <chrono>
#include <ctime>
#include <mutex>
#include <random>

namespace aaflayer {

namespace {

// Private face: answers with the layer object itself, so that the layer can tell
// its own objects from others passed in through the API.
const IID kIID_LayerUnknown = {0x5a1f3c20, 0x6b7e, 0x4c1d, {0x9a, 0x43, 0x1e, 0x27, 0xd0, 0x88, 0x51, 0x6c}};

struct NamedIID {
    const IID* iid;
    const char* name;
};

#define AAF_LAYER_IID(i) {&IID_##i, #i "::QueryInterface"}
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

const std::vector<ObjRef> kNoRefs;

}  // namespace

const char* InterfaceName(REFIID riid) {
    for (const NamedIID& n : kInterfaces) {
        if (SameGUID(*n.iid, riid)) return n.name;
    }
    return nullptr;
}

// ---------------------------------------------------------------------------

ULONG LayerUnknown::ReleaseObject() noexcept {
    const ULONG left = --m_refs;
    if (left == 0) delete this;
    return left;
}

HRESULT LayerUnknown::QueryObject(REFIID riid, void** ppv) {
    if (!ppv) return E_INVALIDARG;
    if (SameGUID(riid, kIID_LayerUnknown)) {
        AddRefObject();
        *ppv = this;
        return S_OK;
    }
    *ppv = nullptr;
    if (const char* name = InterfaceName(riid)) {
        try {
            if (const HRESULT hr = FaultCheck(name); hr != 0) return hr;
        } catch (...) {
            return AAFRESULT_NOMEMORY;
        }
    }
    void* f = SameGUID(riid, IID_IUnknown) ? static_cast<void*>(Identity()) : Face(riid);
    if (!f) return E_NOINTERFACE;
    AddRefObject();
    *ppv = f;
    return S_OK;
}

LayerUnknown* ImplOf(IUnknown* p) {
    if (!p) return nullptr;
    void* pv = nullptr;
    if (p->QueryInterface(kIID_LayerUnknown, &pv) != S_OK || !pv) return nullptr;
    return static_cast<LayerUnknown*>(pv);
}

// ---------------------------------------------------------------------------

LayerObject::~LayerObject() = default;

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

void LayerObject::Set(const PropDef& d, PropValue v) {
    if (PropValue* cur = FindMutable(d)) {
        *cur = std::move(v);
        return;
    }
    m_props.push_back(Property{&d, std::move(v)});
}

void LayerObject::Remove(const PropDef& d) {
    for (auto it = m_props.begin(); it != m_props.end(); ++it) {
        if (it->def == &d) {
            m_props.erase(it);
            return;
        }
    }
}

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

void LayerObject::SetRef(const PropDef& d, LayerObject* child) {
    std::vector<ObjRef> one;
    one.emplace_back(child, this);
    Set(d, std::move(one));
}

LayerObject* LayerObject::Ref(const PropDef& d) const {
    const std::vector<ObjRef>* v = Get<std::vector<ObjRef>>(d);
    return v && !v->empty() ? v->front().get() : nullptr;
}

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
    if (bufSize < need) return AAFRESULT_SMALLBUF;
    std::memcpy(pBuf, s.c_str(), need);
    return AAFRESULT_SUCCESS;
}

aafTimeStamp_t Now() {
    // UTC calendar date from the day count (proleptic Gregorian), free of the C
    // library's shared or platform-specific conversion state.
    const long long t = static_cast<long long>(std::time(nullptr));
    long long days = t / 86400;
    long long secs = t % 86400;
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    days += 719468;
    const long long era = (days >= 0 ? days : days - 146096) / 146097;
    const long long doe = days - era * 146097;
    const long long yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const long long doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const long long mp = (5 * doy + 2) / 153;
    const long long day = doy - (153 * mp + 2) / 5 + 1;
    const long long month = mp < 10 ? mp + 3 : mp - 9;
    const long long year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    aafTimeStamp_t ts{};
    ts.date.year = static_cast<aafInt16>(year);
    ts.date.month = static_cast<aafUInt8>(month);
    ts.date.day = static_cast<aafUInt8>(day);
    ts.time.hour = static_cast<aafUInt8>(secs / 3600);
    ts.time.minute = static_cast<aafUInt8>(secs / 60 % 60);
    ts.time.second = static_cast<aafUInt8>(secs % 60);
    return ts;
}

// Mob IDs in the SDK's own form: an OMF-compatible UMID whose material number holds
// the time in seconds and a tick count that never repeats within the process.
aafMobID_t NewMobID() {
    static std::mutex s_lock;
    static aafUInt32 s_lastTick = 0;
    aafUInt32 tick;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        const auto now = std::chrono::steady_clock::now().time_since_epoch();
        tick = static_cast<aafUInt32>(std::chrono::duration_cast<std::chrono::milliseconds>(now).count());
        if (tick <= s_lastTick) tick = s_lastTick + 1;
        s_lastTick = tick;
    }
    static const aafUInt8 kLabel[12] = {0x06, 0x0A, 0x2B, 0x34, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x0F, 0x00};
    static const aafUInt8 kPrefix[8] = {0x06, 0x0E, 0x2B, 0x34, 0x7F, 0x7F, 0x2A, 0x80};
    aafMobID_t id{};
    std::memcpy(id.SMPTELabel, kLabel, sizeof kLabel);
    id.length = 0x13;
    id.material.Data1 = static_cast<aafUInt32>(std::time(nullptr));
    id.material.Data2 = static_cast<aafUInt16>(tick & 0xFFFF);
    id.material.Data3 = static_cast<aafUInt16>(tick >> 16);
    std::memcpy(id.material.Data4, kPrefix, sizeof kPrefix);
    return id;
}

aafUID_t NewAUID() {
    static std::mutex s_lock;
    static std::mt19937_64 s_random{std::random_device{}()};
    aafUInt64 a, b;
    {
        std::lock_guard<std::mutex> guard(s_lock);
        a = s_random();
        b = s_random();
    }
    aafUID_t id{};
    id.Data1 = static_cast<aafUInt32>(a >> 32);
    id.Data2 = static_cast<aafUInt16>(a >> 16);
    id.Data3 = static_cast<aafUInt16>((a & 0x0FFF) | 0x4000);
    for (int i = 0; i < 8; ++i) id.Data4[i] = static_cast<aafUInt8>(b >> (8 * i));
    id.Data4[0] = static_cast<aafUInt8>((id.Data4[0] & 0x3F) | 0x80);
    return id;
}

}  // namespace aaflayer
