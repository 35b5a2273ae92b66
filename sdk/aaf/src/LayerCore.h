// Core of the in-memory AAF layer: counted objects, strong references with single
// ownership, and the property store that keeps every value with its AAF identity.
#pragma once

#include "AAF.h"
#include "AAFResult.h"

#include <atomic>
#include <cstring>
#include <new>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace aaflayer {

inline bool SameUID(const aafUID_t& a, const aafUID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }
inline bool SameGUID(REFIID a, REFIID b) { return std::memcmp(&a, &b, sizeof(IID)) == 0; }
inline bool SameMobID(const aafMobID_t& a, const aafMobID_t& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// wchar_t text (UTF-16 or UTF-32, by platform) as UTF-8; broken units become U+FFFD.
std::string Utf8(const std::wstring& w);

// ---------------------------------------------------------------------------
// Fault switch (LayerFaults.cpp). Returns the result to fail with, or 0.
HRESULT FaultCheck(const char* operation);

// Every API operation runs inside these: a pending fault answers first, and no
// exception leaves the library.
#define AAF_LAYER_BEGIN(operation)                                          \
    try {                                                                   \
        if (const HRESULT hrFault_ = ::aaflayer::FaultCheck(operation); hrFault_ != 0) \
            return hrFault_;
#define AAF_LAYER_END                                \
    }                                                \
    catch (const std::bad_alloc&) {                  \
        return AAFRESULT_NOMEMORY;                   \
    }                                                \
    catch (...) {                                    \
        return AAFRESULT_UNEXPECTED_EXCEPTION;       \
    }

// ---------------------------------------------------------------------------
// Classes and properties.

struct ClassInfo;
class LayerObject;
typedef LayerObject* (*CreateFn)();

enum class ClassKind : unsigned char {
    Abstract,     // never instantiated
    Concrete,     // made by CreateInstance
    Internal,     // made by the file itself (header, dictionary, ...), not by clients
    Unsupported,  // a concrete AAF class this layer does not implement
};

struct PropDef;

// One property of a class's stored layout: the walk over an object's properties
// goes through these rows in order, for the JSON dump and for the file alike.
enum : unsigned char {
    kRowAlways = 1,   // the dump shows an empty list when the collection is absent
    kRowIndexed = 2,  // the dump numbers the elements ("index")
    kRowWriteEmpty = 4,  // the file holds the collection even when empty (readers look for its index)
};
struct PropRow {
    const PropDef* def;
    const char* key;  // name in the dump ("a.b" nests b in object a); null: file only
    unsigned char flags;
};

struct ClassInfo {
    const wchar_t* name;
    aafUID_t auid;
    const ClassInfo* parent;
    ClassKind kind;
    CreateFn create = nullptr;        // set for Concrete classes
    const char* dumpKind = nullptr;   // "kind" in the dump
    const PropRow* rows = nullptr;    // every property an object of the class may hold
    size_t rowCount = 0;
    const PropDef* dumpAs = nullptr;  // the dump shows the object as this property's value
};

const ClassInfo* FindClass(const aafUID_t& auid);

enum class PropType : unsigned char {
    UInt8,
    UInt16,
    UInt32,
    Int16,
    Int32,
    Int64,
    Boolean,
    Rational,
    AUID,
    MobID,
    String,
    Int32Array,
    TimeStamp,
    VersionType,
    ProductVersion,
    WeakRefDataDef,   // kept as the AUID of the data definition
    WeakRefClassDef,  // kept as the AUID of the class definition
    WeakRefTypeDef,   // kept as the AUID of the type definition
    StringArray,
    Int64Array,
    StrongRef,
    StrongRefVector,
    StrongRefSet,     // kept in insertion order; keyed by the elements' unique identifier
    Unset,            // never given a value by the layer: listed so that class definitions are whole
};

// Identity of a stored property: its local tag in an AAF file (pid) for built-in
// properties, or its AUID for dynamically tagged ones (pid 0).
struct PropDef {
    const char* owner;  // class that defines the property
    const char* name;
    aafUInt16 pid;      // 0: tagged dynamically in each file
    aafUID_t auid;      // the property's identity
    PropType type;
    bool optional;
    aafUID_t typeAuid;  // identity of its type
    bool uniqueId;      // the key of the object in a set
};

class ObjRef;
using PropValue = std::variant<aafInt64, aafRational_t, aafUID_t, aafMobID_t, std::wstring, std::vector<aafInt32>,
                               aafTimeStamp_t, aafVersionType_t, aafProductVersion_t, std::vector<ObjRef>,
                               std::vector<std::wstring>, std::vector<aafInt64>>;

// ---------------------------------------------------------------------------
// Counted object with the IUnknown behaviour shared by all layer objects.

class LayerUnknown {
public:
    LayerUnknown() = default;
    LayerUnknown(const LayerUnknown&) = delete;
    LayerUnknown& operator=(const LayerUnknown&) = delete;
    virtual ~LayerUnknown() = default;

    ULONG AddRefObject() noexcept { return ++m_refs; }
    ULONG ReleaseObject() noexcept;
    HRESULT QueryObject(REFIID riid, void** ppv);

    // The face for riid (not counted), or null.
    virtual void* Face(REFIID riid) = 0;
    // The object's IUnknown identity.
    virtual IUnknown* Identity() = 0;

private:
    std::atomic<ULONG> m_refs{1};
};

// The IUnknown methods of a concrete class; one set overrides those of every face.
#define AAF_LAYER_UNKNOWN                                                                     \
    STDMETHODIMP QueryInterface(REFIID riid, void** ppv) override { return QueryObject(riid, ppv); } \
    STDMETHODIMP_(ULONG) AddRef() override { return AddRefObject(); }                         \
    STDMETHODIMP_(ULONG) Release() override { return ReleaseObject(); }

// The layer object behind an interface pointer of this layer, counted (caller
// releases), or null for null and for objects from elsewhere.
LayerUnknown* ImplOf(IUnknown* p);

// Counted holder of a layer object (not an ownership link).
template <class T>
class Held {
public:
    Held() = default;
    explicit Held(T* p, bool addRef) : m_p(p) {
        if (m_p && addRef) m_p->AddRefObject();
    }
    Held(const Held& o) : m_p(o.m_p) {
        if (m_p) m_p->AddRefObject();
    }
    Held(Held&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    Held& operator=(Held o) noexcept {
        std::swap(m_p, o.m_p);
        return *this;
    }
    ~Held() {
        if (m_p) m_p->ReleaseObject();
    }
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    T* m_p = nullptr;
};

// Looks up the layer object behind p as a T; holds it while in scope.
template <class T>
class ImplRef {
public:
    explicit ImplRef(IUnknown* p) : m_held(ImplOf(p), false), m_p(m_held ? dynamic_cast<T*>(m_held.get()) : nullptr) {}
    T* get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }

private:
    Held<LayerUnknown> m_held;
    T* m_p;
};

// Hands out face riid of obj, counted, into *pp.
template <class I>
HRESULT GiveFace(LayerUnknown* obj, REFIID riid, I** pp) {
    void* f = obj->Face(riid);
    if (!f) return E_NOINTERFACE;
    obj->AddRefObject();
    *pp = static_cast<I*>(f);
    return AAFRESULT_SUCCESS;
}

// ---------------------------------------------------------------------------
// AAF object: a class, an owner (the object that holds it by strong reference) and
// its properties.

class LayerObject : public LayerUnknown, public IAAFObject {
public:
    explicit LayerObject(const ClassInfo& cls) : m_class(&cls) {}
    ~LayerObject() override;

    const ClassInfo& Class() const { return *m_class; }
    bool IsA(const ClassInfo& cls) const;
    LayerObject* Owner() const { return m_pOwner; }
    // The dictionary of the file the object was made for (held), or null.
    LayerObject* Dictionary() const { return m_dictionary.get(); }
    void SetDictionary(LayerObject* dictionary) { m_dictionary = Held<LayerObject>(dictionary, true); }

    void* Face(REFIID riid) override;

    // Properties in the order they were first set.
    struct Property {
        const PropDef* def;
        PropValue value;
    };
    const std::vector<Property>& Properties() const { return m_props; }

    bool Has(const PropDef& d) const { return Find(d) != nullptr; }
    const PropValue* Find(const PropDef& d) const;
    template <class T>
    const T* Get(const PropDef& d) const {
        const PropValue* v = Find(d);
        return v ? std::get_if<T>(v) : nullptr;
    }
    std::optional<aafInt64> Int(const PropDef& d) const {
        const aafInt64* v = Get<aafInt64>(d);
        return v ? std::optional<aafInt64>(*v) : std::nullopt;
    }
    void Set(const PropDef& d, PropValue v);
    void Remove(const PropDef& d);

    // Strong references. CanAttach tells whether child may be stored here; the
    // setters take a count on the child and make this object its owner.
    HRESULT CanAttach(LayerObject* child) const;
    void SetRef(const PropDef& d, LayerObject* child);
    LayerObject* Ref(const PropDef& d) const;
    void AppendRef(const PropDef& d, LayerObject* child);
    const std::vector<ObjRef>& Refs(const PropDef& d) const;
    void RemoveRefAt(const PropDef& d, size_t index);

private:
    friend class ObjRef;
    PropValue* FindMutable(const PropDef& d);

    const ClassInfo* m_class;
    LayerObject* m_pOwner = nullptr;
    Held<LayerObject> m_dictionary;
    std::vector<Property> m_props;
};

// The one walk over an object's properties: every row of its class in order, with
// the value the object holds (null when absent).
template <class F>
void ForEachProperty(const LayerObject& o, F&& visit) {
    const ClassInfo& c = o.Class();
    for (size_t i = 0; i < c.rowCount; ++i) visit(c.rows[i], o.Find(*c.rows[i].def));
}

// Ownership link from a container to a child: counted, and marks the child owned.
class ObjRef {
public:
    ObjRef(LayerObject* child, LayerObject* owner) : m_p(child) {
        m_p->AddRefObject();
        m_p->m_pOwner = owner;
    }
    ObjRef(ObjRef&& o) noexcept : m_p(o.m_p) { o.m_p = nullptr; }
    ObjRef& operator=(ObjRef&& o) noexcept {
        if (this != &o) {
            Drop();
            m_p = o.m_p;
            o.m_p = nullptr;
        }
        return *this;
    }
    ObjRef(const ObjRef&) = delete;
    ObjRef& operator=(const ObjRef&) = delete;
    ~ObjRef() { Drop(); }
    LayerObject* get() const { return m_p; }

private:
    void Drop() noexcept {
        if (m_p) {
            m_p->m_pOwner = nullptr;
            m_p->ReleaseObject();
            m_p = nullptr;
        }
    }
    LayerObject* m_p;
};

// ---------------------------------------------------------------------------
// Helpers shared by the operations.

// Strings: setters reject null and lengths whose 16-bit form does not fit 65535 bytes.
HRESULT CheckString(aafCharacter_constptr p, std::wstring* out);
// Copies s into a caller buffer of bufSize bytes.
HRESULT CopyString(const std::wstring& s, aafCharacter* pBuf, aafUInt32 bufSize);
HRESULT StringBufLen(const std::wstring& s, aafUInt32* pBufSize);

// Clock, generated IDs and platform name (LayerIdentity.cpp); all but NewAUID answer
// with the values AAFLayerFixIdentity fixed, when fixed.
aafTimeStamp_t Now();
aafMobID_t NewMobID();
aafUID_t NewAUID();            // random (version 4), never fixed
aafUID_t NewGenerationAUID();  // an Identification's GenerationAUID
std::wstring PlatformName();   // an Identification's Platform

// The layer's own version: the ToolkitVersion of every Identification it makes.
extern const aafProductVersion_t kLayerVersion;

// Name of the interface with this IID, or null for one the layer does not declare.
const char* InterfaceName(REFIID riid);

}  // namespace aaflayer
