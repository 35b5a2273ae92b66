// Writing a graph as an AAF file: one storage per object holding its "properties"
// stream, a storage per strongly referenced object and an index stream per
// collection; the meta-dictionary describes every class the graph holds, from the
// class table, and the types of the properties tagged in the file alone. Every value
// passes the checks other readers make before a byte is written, and the file
// reaches its name only when complete.
#include "AAFLayerSave.h"

#include "CompoundFile.h"
#include "LayerClasses.h"
#include "StoredFormat.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <stdexcept>
#include <string>

#include <csignal>

#if !defined(_WIN32)
#include <unistd.h>
#endif

#if defined(_WIN32)
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#endif

namespace aaflayer {

// Declared ahead so that SaveAt, inside the anonymous namespace, can call it. It builds the whole
// compound file in memory from the header's graph before any file is touched.
Bytes EncodeFile(ImplHeader& header);

namespace {

// A path as the system takes it: UTF-16 on Windows, bytes elsewhere.
#if defined(_WIN32)
using PathString = std::wstring;
#else
using PathString = std::string;
#endif

// ---------------------------------------------------------------------------
// The save log.

struct SaveLog {
    // Taken by LogClear, LogLine and AAFLayerSaveLog, so a save on one thread and a read of the
    // log on another do not interleave.
    std::mutex lock;
    // Holds only the latest save's messages, one per line, because SaveAt clears it on entry.
    std::string text;
};

SaveLog& Log() {
    // Allocated once and never deleted, so a log call made while statics are being destroyed still
    // finds a live object.
    static SaveLog* s_log = new SaveLog;  // outlives every static destructor
    return *s_log;
}

void LogClear() {
    std::lock_guard<std::mutex> guard(Log().lock);
    Log().text.clear();
}

void LogLine(const std::string& line) {
    std::lock_guard<std::mutex> guard(Log().lock);
    // Every line ends in '\n', so a non-empty log always ends with a newline.
    Log().text += line;
    Log().text += '\n';
}

// A failed check or step: the result and the message for the log.
struct SaveFailure {
    // The HRESULT that SaveAt returns. The message goes to the log after "save failed: ".
    HRESULT result;
    std::string message;
};

// Keeps only the low byte of each wide character. The result is compared with PropDef::owner and
// used in messages.
std::string Narrow(const wchar_t* w) {
    std::string s;
    for (; *w; ++w) s += static_cast<char>(*w);
    return s;
}

std::string Narrow(const std::u16string& w) {
    std::string s;
    // Non-ASCII units become '?', so message paths stay single-byte. ASCII names such as
    // u"Mobs-4401" pass through unchanged.
    for (const char16_t c : w) s += c < 0x80 ? static_cast<char>(c) : '?';
    return s;
}

// Ownership is decided by comparing the owner string with the narrowed class name, not by pointer.
bool OwnedBy(const PropDef& d, const ClassInfo& c) { return Narrow(c.name) == d.owner; }

// Root paths of the weak references the layer writes; a weak reference's tag is
// its path's index.
const std::vector<std::vector<std::uint16_t>> kWeakPaths = {
    {0x0002, 0x3b04, 0x2605},  // Header.Dictionary.DataDefinitions
    {0x0001, 0x0003},          // MetaDictionary.ClassDefinitions
    {0x0001, 0x0004},          // MetaDictionary.TypeDefinitions
};
// Each tag is an index into kWeakPaths, which ReferencedProperties writes in table order.
// Reordering the table therefore means changing these three constants.
constexpr std::uint16_t kTagDataDef = 0;
constexpr std::uint16_t kTagClassDef = 1;
constexpr std::uint16_t kTagTypeDef = 2;

// The AAF signature of 512-byte-sector files, where the header's class ID goes.
const std::uint8_t kAAF512Signature[16] = {0x41, 0x41, 0x46, 0x42, 0x0D, 0x00, 0x4F, 0x4D,
                                           0x06, 0x0E, 0x2B, 0x34, 0x01, 0x01, 0x01, 0xFF};

// The class ID is the AUID in its stored byte order, as PutAUID writes it.
void ClassID(const aafUID_t& id, std::uint8_t out[16]) {
    Bytes b;
    PutAUID(b, id);
    std::copy(b.begin(), b.end(), out);
}

// The identifying property of a strong-reference set's elements and its stored size: 32 bytes for
// a MobID, 16 for an AUID.
struct SetKey {
    std::uint16_t pid;
    std::uint8_t size;
};

SetKey KeyOf(const PropDef& set) {
    // Matches by the address of the PropDef, not by its value. Every other set, including class
    // and type definitions, is keyed on 0x0005 with 16 bytes.
    if (&set == &kProp_ContentStorage_Mobs) return {0x4401, 32};
    if (&set == &kProp_ContentStorage_EssenceData) return {0x2701, 32};  // EssenceData.MobID
    if (&set == &kProp_Dictionary_DataDefinitions) return {0x1b01, 16};
    return {0x0005, 16};  // meta-definitions
}

// ---------------------------------------------------------------------------

class GraphWriter {
public:
    // Classes of every object under `top`, with their ancestors.
    void CollectClasses(const LayerObject& top) {
        // Adds the class and each of its ancestors. The set absorbs repeats when many objects
        // share a class.
        for (const ClassInfo* c = &top.Class(); c; c = c->parent) m_classes.insert(c);
        ForEachProperty(top, [this](const PropRow&, const PropValue* v) {
            if (!v) return;
            // Single strong references are also held as vectors of ObjRef, so this recursion
            // follows them too.
            if (const auto* refs = std::get_if<std::vector<ObjRef>>(v)) {
                for (const ObjRef& r : *refs) CollectClasses(*r.get());
            }
        });
    }

    // The types the file defines: the type of every property with a file-local tag of
    // the classes in the file, and every type and class those refer to (a referenced
    // class joins the file's classes, and may bring more such properties).
    void CollectTypes() {
        // Repeats until a fixed point, because a pass can add a class (as a strong-reference
        // type's target) that owns further tagged properties. It ends because both sets only grow
        // and are bounded by the class and type tables.
        for (;;) {
            const size_t before = m_classes.size() + m_types.size();
            // A copy, so this pass works over a fixed set of classes. Classes that AddType inserts
            // are visited on the next pass.
            const std::set<const ClassInfo*> classes = m_classes;
            for (size_t i = 0; i < kAllPropCount; ++i) {
                const PropDef& d = *kAllProps[i];
                // Only properties with pid 0 are considered; these are the ones AssignDynamicTags
                // tags.
                if (d.pid != 0) continue;
                for (const ClassInfo* c : classes) {
                    if (!OwnedBy(d, *c)) continue;
                    const TypeInfo* t = FindType(d.typeAuid);
                    if (!t)
                        throw SaveFailure{AAFRESULT_INTERNAL_ERROR,
                                          std::string("no definition of the type of ") + d.owner + "." + d.name};
                    AddType(*t);
                    // One owning class is enough to include the property's type.
                    break;
                }
            }
            if (m_classes.size() + m_types.size() == before) return;
        }
    }

    // Dynamic properties of the classes in the file get local tags from 0xFFFF down.
    void AssignDynamicTags() {
        // Example: the first pid-0 property in kAllProps order whose owner is in the file gets
        // 0xFFFF, the next 0xFFFE. This must run after CollectTypes and before Encode or
        // MetaDictionary, both of which call Pid.
        std::uint16_t next = 0xFFFF;
        for (size_t i = 0; i < kAllPropCount; ++i) {
            const PropDef* d = kAllProps[i];
            if (d->pid != 0) continue;
            for (const ClassInfo* c : m_classes) {
                if (OwnedBy(*d, *c)) {
                    m_dynamic[d] = next--;
                    break;
                }
            }
        }
    }

    // A fixed tag is returned as it is. Pid 0 needs a tag from AssignDynamicTags, otherwise the
    // save fails as an internal error.
    std::uint16_t Pid(const PropDef& d) const {
        if (d.pid) return d.pid;
        const auto it = m_dynamic.find(&d);
        if (it == m_dynamic.end()) throw SaveFailure{AAFRESULT_INTERNAL_ERROR, std::string("no tag for ") + d.name};
        return it->second;
    }

    // The meta-dictionary: a class definition for each class in the file, each with
    // the properties the class itself defines.
    Held<LayerObject> MetaDictionary() const {
        // A freshly built object graph that EncodeFile then passes through Encode, so its values
        // get the same checks as the user's graph.
        Held<LayerObject> meta(new ImplPlainObject(kClass_MetaDictionary), false);
        // In AUID order, so that a graph gives the same bytes on every platform.
        std::vector<const ClassInfo*> classes(m_classes.begin(), m_classes.end());
        // Compares the stored AUID bytes lexicographically, so the order follows the file's bytes
        // rather than pointer addresses.
        std::sort(classes.begin(), classes.end(), [](const ClassInfo* a, const ClassInfo* b) {
            Bytes x, y;
            PutAUID(x, a->auid);
            PutAUID(y, b->auid);
            return x < y;
        });
        for (const ClassInfo* c : classes) {
            Held<ImplClassDef> cd(new ImplClassDef(*c), false);
            for (size_t i = 0; i < kAllPropCount; ++i) {
                const PropDef& d = *kAllProps[i];
                // Only properties the class itself owns are listed. Inherited ones appear under
                // the ancestor's definition, which CollectClasses also put in m_classes.
                if (!OwnedBy(d, *c)) continue;
                Held<LayerObject> pd(new ImplPlainObject(kClass_PropertyDefinition), false);
                pd->Set(kProp_MetaDefinition_Identification, d.auid);
                std::wstring name(d.name, d.name + std::strlen(d.name));
                pd->Set(kProp_MetaDefinition_Name, std::move(name));
                pd->Set(kProp_PropertyDefinition_Type, d.typeAuid);
                // Stored as 0 or 1 so that Encode's Boolean range check passes.
                pd->Set(kProp_PropertyDefinition_IsOptional, aafInt64(d.optional ? 1 : 0));
                // Pid throws for a pid-0 property that has no assigned tag.
                pd->Set(kProp_PropertyDefinition_LocalIdentification, aafInt64(Pid(d)));
                // Written only when true; otherwise the optional property is left absent.
                if (d.uniqueId) pd->Set(kProp_PropertyDefinition_IsUniqueIdentifier, aafInt64(1));
                cd->AppendRef(kProp_ClassDefinition_Properties, pd.get());
            }
            meta->AppendRef(kProp_MetaDictionary_ClassDefinitions, cd.get());
        }
        std::vector<const TypeInfo*> types(m_types.begin(), m_types.end());
        std::sort(types.begin(), types.end(), [](const TypeInfo* a, const TypeInfo* b) {
            Bytes x, y;
            PutAUID(x, a->auid);
            PutAUID(y, b->auid);
            return x < y;
        });
        for (const TypeInfo* t : types) {
            // Each type object's class is the type's definedAs class.
            Held<LayerObject> td(new ImplPlainObject(*t->definedAs), false);
            td->Set(kProp_MetaDefinition_Identification, t->auid);
            td->Set(kProp_MetaDefinition_Name, std::wstring(t->name, t->name + std::strlen(t->name)));
            // The AUIDs that element and target refer to are in the file's sets, because AddType
            // followed them. Encode's weak-reference checks therefore find them.
            switch (t->kind) {
                case TypeKind::Integer:
                    td->Set(kProp_TypeDefinitionInteger_Size, aafInt64(t->size));
                    td->Set(kProp_TypeDefinitionInteger_IsSigned, aafInt64(t->isSigned ? 1 : 0));
                    break;
                case TypeKind::Enumeration:
                    td->Set(kProp_TypeDefinitionEnumeration_ElementType, t->element->auid);
                    td->Set(kProp_TypeDefinitionEnumeration_ElementNames,
                            std::vector<std::wstring>(t->names, t->names + t->count));
                    td->Set(kProp_TypeDefinitionEnumeration_ElementValues,
                            std::vector<aafInt64>(t->values, t->values + t->count));
                    break;
                case TypeKind::VariableArray:
                    td->Set(kProp_TypeDefinitionVariableArray_ElementType, t->element->auid);
                    break;
                case TypeKind::StrongObjectReference:
                    td->Set(kProp_TypeDefinitionStrongObjectReference_ReferencedType, t->target->auid);
                    break;
            }
            meta->AppendRef(kProp_MetaDictionary_TypeDefinitions, td.get());
        }
        return meta;
    }

    // Not owned. If it is null, every data-definition weak reference fails during Encode.
    void SetDictionary(const ImplDictionary* dict) { m_dictionary = dict; }

    // The storage of object o, named `name`, at `path` (for messages).
    CfbEntry Encode(const LayerObject& o, const std::u16string& name, const std::string& path) {
        // One storage per object, with its class AUID as clsid. Its children are referenced
        // objects' storages, collection index streams and, last, its "properties" stream.
        CfbEntry e;
        e.name = name;
        e.storage = true;
        ClassID(o.Class().auid, e.clsid);
        std::vector<StoredProperty> props;
        // Counts the values the walk visits. After the walk, a count below the object's property
        // count reveals a value its class does not list.
        size_t seen = 0;
        const std::string where = Narrow(o.Class().name) + " at " + path;
        ForEachProperty(o, [&](const PropRow& row, const PropValue* v) {
            const PropDef& d = *row.def;
            const std::string prop = std::string(d.owner) + "." + d.name;
            if (v) ++seen;
            const bool collection = d.type == PropType::StrongRefVector || d.type == PropType::StrongRefSet;
            static const std::vector<ObjRef> kEmpty;
            const std::vector<ObjRef>* refs = v ? std::get_if<std::vector<ObjRef>>(v) : nullptr;
            // An absent or empty collection is omitted when optional, unless its row has
            // kRowWriteEmpty. Otherwise it is written with an empty index.
            if (collection && (!refs || refs->empty())) {
                if (d.optional && !(row.flags & kRowWriteEmpty)) return;
                refs = &kEmpty;  // a required collection may be empty
            } else if (!v) {
                if (d.optional) return;
                throw SaveFailure{AAFRESULT_PROP_NOT_PRESENT, where + ": required property " + prop + " is missing"};
            }
            // Starts as plain data; the reference cases below change the form.
            StoredProperty sp{Pid(d), kSFData, {}};
            Bytes& b = sp.value;
            auto fail = [&](HRESULT hr, const std::string& why) {
                throw SaveFailure{hr, where + ": property " + prop + " " + why};
            };
            // Checks the range before narrowing. Example: UInt16 holding 70000 fails with "holds
            // 70000". Int16 holding -1 passes and becomes 0xFFFFFFFF, of which PutU16 keeps FF FF.
            auto integer = [&](aafInt64 lo, aafInt64 hi) {
                const aafInt64 n = std::get<aafInt64>(*v);
                if (n < lo || n > hi) fail(AAFRESULT_ILLEGAL_VALUE, "holds " + std::to_string(n) + ", out of its type's range");
                return n;
            };
            switch (d.type) {
                case PropType::UInt8:
                    PutU8(b, static_cast<std::uint32_t>(integer(0, 0xFF)));
                    break;
                case PropType::Boolean:
                    PutU8(b, static_cast<std::uint32_t>(integer(0, 1)));
                    break;
                case PropType::UInt16:
                    PutU16(b, static_cast<std::uint32_t>(integer(0, 0xFFFF)));
                    break;
                case PropType::Int16:
                    PutU16(b, static_cast<std::uint32_t>(integer(-0x8000, 0x7FFF)));
                    break;
                case PropType::UInt32:
                    PutU32(b, static_cast<std::uint32_t>(integer(0, 0xFFFFFFFFll)));
                    break;
                case PropType::Int32:
                    // Spelled this way to give the Int32 minimum as a 64-bit constant.
                    PutU32(b, static_cast<std::uint32_t>(integer(-0x7FFFFFFFll - 1, 0x7FFFFFFF)));
                    break;
                case PropType::Int64:
                    // Any aafInt64 fits, so no range check is made.
                    PutU64(b, static_cast<std::uint64_t>(std::get<aafInt64>(*v)));
                    break;
                case PropType::Rational: {
                    const aafRational_t& r = std::get<aafRational_t>(*v);
                    // The numerator may take any value; only a zero denominator is refused.
                    if (r.denominator == 0) fail(AAFRESULT_ILLEGAL_VALUE, "has a zero denominator");
                    PutU32(b, static_cast<std::uint32_t>(r.numerator));
                    PutU32(b, static_cast<std::uint32_t>(r.denominator));
                    break;
                }
                case PropType::AUID:
                    PutAUID(b, std::get<aafUID_t>(*v));
                    break;
                case PropType::MobID:
                    PutMobID(b, std::get<aafMobID_t>(*v));
                    break;
                case PropType::String:
                    PutString(b, std::get<std::wstring>(*v));
                    break;
                case PropType::Int32Array: {
                    const auto& a = std::get<std::vector<aafInt32>>(*v);
                    // An empty array would give a zero-byte value, which PropertiesStream rejects
                    // with a bare length_error. Failing here names the property instead.
                    if (a.empty()) fail(AAFRESULT_ILLEGAL_VALUE, "is an empty array");
                    for (const aafInt32 n : a) PutU32(b, static_cast<std::uint32_t>(n));
                    break;
                }
                case PropType::TimeStamp:
                    PutTimeStamp(b, std::get<aafTimeStamp_t>(*v));
                    break;
                case PropType::VersionType: {
                    const aafVersionType_t& ver = std::get<aafVersionType_t>(*v);
                    // Major and minor are each cut to one byte.
                    PutU8(b, static_cast<std::uint8_t>(ver.major));
                    PutU8(b, static_cast<std::uint8_t>(ver.minor));
                    break;
                }
                case PropType::ProductVersion: {
                    const aafProductVersion_t& pv = std::get<aafProductVersion_t>(*v);
                    PutU16(b, pv.major);
                    PutU16(b, pv.minor);
                    PutU16(b, pv.tertiary);
                    PutU16(b, pv.patchLevel);
                    // Four 16-bit fields plus a one-byte type make 9 bytes.
                    PutU8(b, static_cast<std::uint32_t>(pv.type));
                    break;
                }
                case PropType::WeakRefDataDef: {
                    const aafUID_t& id = std::get<aafUID_t>(*v);
                    // The data definition must be found in the header's dictionary at save time.
                    // The reference is written as tag 0, key pid 0x1b01 and the 16-byte AUID.
                    if (!m_dictionary || !m_dictionary->FindDataDefObject(id))
                        fail(AAFRESULT_OBJECT_NOT_FOUND, "refers to a data definition the dictionary lacks");
                    Bytes key;
                    PutAUID(key, id);
                    b = WeakRef(kTagDataDef, 0x1b01, key);
                    sp.form = kSFWeakRef;
                    break;
                }
                case PropType::WeakRefClassDef:
                case PropType::WeakRefTypeDef: {
                    // Meta-definitions refer only to definitions the file holds.
                    const aafUID_t& id = std::get<aafUID_t>(*v);
                    const bool toClass = d.type == PropType::WeakRefClassDef;
                    // Checked against the sets built by CollectClasses and CollectTypes, so those
                    // must run first.
                    if (toClass ? !HasClass(id) : !HasType(id))
                        fail(AAFRESULT_INTERNAL_ERROR, toClass ? "refers to a class the file does not define"
                                                               : "refers to a type the file does not define");
                    Bytes key;
                    PutAUID(key, id);
                    // Both use key pid 0x0005, the key KeyOf gives meta-definition sets.
                    b = WeakRef(toClass ? kTagClassDef : kTagTypeDef, 0x0005, key);
                    sp.form = kSFWeakRef;
                    break;
                }
                case PropType::StringArray: {
                    const auto& a = std::get<std::vector<std::wstring>>(*v);
                    if (a.empty()) fail(AAFRESULT_ILLEGAL_VALUE, "is an empty array");
                    for (const std::wstring& text : a) PutString(b, text);
                    break;
                }
                case PropType::Int64Array: {
                    const auto& a = std::get<std::vector<aafInt64>>(*v);
                    if (a.empty()) fail(AAFRESULT_ILLEGAL_VALUE, "is an empty array");
                    for (const aafInt64 n : a) PutU64(b, static_cast<std::uint64_t>(n));
                    break;
                }
                case PropType::StrongRef: {
                    // Example: a name "X" with pid 0x1234 gives "X-1234". The value is that name,
                    // and the child storage bears the same name.
                    const std::u16string child = StoredName(d.name, sp.pid, kRefNameLimit);
                    PutString(b, std::wstring(child.begin(), child.end()));
                    sp.form = kSFStrongRef;
                    // Only the vector's first element is written for a single strong reference.
                    e.children.push_back(Encode(*std::get<std::vector<ObjRef>>(*v).front().get(), child,
                                                path + "/" + Narrow(child)));
                    break;
                }
                case PropType::StrongRefVector:
                case PropType::StrongRefSet: {
                    // Elements are named "<coll>{k}" with k in hex; for example, k = 10 gives
                    // "...{a}".
                    const std::u16string coll = StoredName(d.name, sp.pid, kCollectionNameLimit);
                    PutString(b, std::wstring(coll.begin(), coll.end()));
                    const bool set = d.type == PropType::StrongRefSet;
                    sp.form = set ? kSFStrongRefSet : kSFStrongRefVector;
                    // Keeps the element count representable as the index's 32-bit counts.
                    if (refs->size() > 0xFFFFFFF0u) fail(AAFRESULT_BAD_SIZE, "has too many elements");
                    const SetKey key = KeyOf(d);
                    std::vector<Bytes> keys;
                    for (size_t k = 0; k < refs->size(); ++k) {
                        const LayerObject& child = *(*refs)[k].get();
                        const std::u16string en = ElementName(coll, static_cast<std::uint32_t>(k));
                        e.children.push_back(Encode(child, en, path + "/" + Narrow(en)));
                        // Set elements need their identifier as a key; KeyBytes fails if it is
                        // missing.
                        if (set) keys.push_back(KeyBytes(child, key, where + ": element of " + prop));
                    }
                    CfbEntry index;
                    // The index is a sibling stream of the element storages, named after the
                    // collection.
                    index.name = coll + u" index";
                    index.data = set ? SetIndex(key.pid, keys, key.size)
                                     : VectorIndex(static_cast<std::uint32_t>(refs->size()));
                    e.children.push_back(std::move(index));
                    break;
                }
                case PropType::Unset:
                    fail(AAFRESULT_INTERNAL_ERROR, "has a value the layer never sets");
            }
            // Each value's size field is 16 bits. Example: a string of 32768 UTF-16 units plus its
            // terminator takes 65538 bytes and fails.
            if (b.size() > 0xFFFF) fail(AAFRESULT_BAD_SIZE, "takes " + std::to_string(b.size()) + " bytes, more than 65535");
            props.push_back(std::move(sp));
        });
        // More values than visited rows means the object holds a property outside its class's
        // rows.
        if (seen != o.Properties().size())
            throw SaveFailure{AAFRESULT_INTERNAL_ERROR, where + ": holds a property its class does not list"};
        // The properties stream's count field is 16 bits.
        if (props.size() > 0xFFFF) throw SaveFailure{AAFRESULT_BAD_SIZE, where + ": more than 65535 properties"};
        CfbEntry stream;
        stream.name = u"properties";
        stream.data = PropertiesStream(props);
        e.children.push_back(std::move(stream));
        return e;
    }

private:
    void AddType(const TypeInfo& t) {
        // The insert fails for a type already present, which stops the recursion on repeated
        // element types.
        if (!m_types.insert(&t).second) return;
        if (t.element) AddType(*t.element);
        // The target class and its ancestors join the classes, which may bring new tagged
        // properties on CollectTypes' next pass.
        for (const ClassInfo* c = t.target; c; c = c->parent) m_classes.insert(c);
    }

    // Linear search by AUID value, not by pointer.
    bool HasClass(const aafUID_t& id) const {
        for (const ClassInfo* c : m_classes) {
            if (SameUID(c->auid, id)) return true;
        }
        return false;
    }

    bool HasType(const aafUID_t& id) const {
        for (const TypeInfo* t : m_types) {
            if (SameUID(t->auid, id)) return true;
        }
        return false;
    }

    // Appends the value of the identifier property whose pid is key.pid. The size check catches
    // both absence and a value of the wrong kind. Example: a mob lacking 0x4401 yields 0 bytes,
    // not 32, and fails.
    Bytes KeyBytes(const LayerObject& child, const SetKey& key, const std::string& where) const {
        Bytes b;
        ForEachProperty(child, [&](const PropRow& row, const PropValue* v) {
            if (!row.def->uniqueId || !v || row.def->pid != key.pid) return;
            if (const auto* id = std::get_if<aafMobID_t>(v)) PutMobID(b, *id);
            if (const auto* id = std::get_if<aafUID_t>(v)) PutAUID(b, *id);
        });
        if (b.size() != key.size) throw SaveFailure{AAFRESULT_PROP_NOT_PRESENT, where + " has no identifier"};
        return b;
    }

    // Every class the file defines, ancestors included.
    std::set<const ClassInfo*> m_classes;
    // Every type the file defines, including element types.
    std::set<const TypeInfo*> m_types;
    // Local tags of the pid-0 properties, filled by AssignDynamicTags.
    std::map<const PropDef*, std::uint16_t> m_dynamic;
    const ImplDictionary* m_dictionary = nullptr;
};

// ---------------------------------------------------------------------------
// Files: a temporary file in the target's folder, renamed onto the target. The
// temporary name is short and independent of the target's, so that any name the
// file system takes can be saved to.

HRESULT IOStep(const char* step) {
    // A nonzero result from FaultCheck makes the named step fail before it touches the file.
    // Messages then end in "(fault)".
    const HRESULT hr = FaultCheck(step);
    return hr;
}

#if defined(_WIN32)
// The system's text for an error code of GetLastError.
std::string SystemReason(DWORD code) {
    wchar_t* text = nullptr;
    // With ALLOCATE_BUFFER the system allocates the text, so the buffer argument is the address of
    // the pointer. LocalFree releases it.
    const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                       FORMAT_MESSAGE_IGNORE_INSERTS,
                                   nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring w = n && text ? std::wstring(text, n) : std::wstring();
    if (text) LocalFree(text);
    while (!w.empty() && (w.back() == L'\r' || w.back() == L'\n' || w.back() == L'.' || w.back() == L' ')) w.pop_back();
    return w.empty() ? "system error " + std::to_string(code) : Utf8(w);
}
std::string ErrnoReason(int e) { return std::strerror(e); }
FILE* OpenForWrite(const PathString& p) { return _wfopen(p.c_str(), L"wb"); }
void RemoveFile(const PathString& p) { _wremove(p.c_str()); }
// Empty, or the system's reason.
std::string ReplaceFile(const PathString& from, const PathString& to) {
    // REPLACE_EXISTING lets the move overwrite the target, and WRITE_THROUGH returns only once the
    // move is flushed.
    if (MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) return {};
    return SystemReason(GetLastError());
}
PathString Folder(const PathString& p) {
    // Accepts either separator and keeps the trailing one, so Folder(p) + TempName(n) is a path.
    // With no separator, the result is empty and names a relative file.
    const size_t at = p.find_last_of(L"\\/");
    return at == PathString::npos ? PathString() : p.substr(0, at + 1);
}
PathString TempName(std::uint32_t n) {
    wchar_t name[32];
    // Example: n = 0x1A2B gives ".~aaf00001a2b.tmp", 17 characters within the 32-character buffer.
    std::swprintf(name, sizeof name / sizeof name[0], L".~aaf%08x.tmp", n);
    return name;
}
#else
std::string ErrnoReason(int e) { return std::strerror(e); }
FILE* OpenForWrite(const PathString& p) { return std::fopen(p.c_str(), "wb"); }
void RemoveFile(const PathString& p) { std::remove(p.c_str()); }
std::string ReplaceFile(const PathString& from, const PathString& to) {
    // rename replaces an existing target in a single step.
    return std::rename(from.c_str(), to.c_str()) == 0 ? std::string() : ErrnoReason(errno);
}
PathString Folder(const PathString& p) {
    const size_t at = p.rfind('/');
    return at == PathString::npos ? PathString() : p.substr(0, at + 1);
}
PathString TempName(std::uint32_t n) {
    char name[32];
    std::snprintf(name, sizeof name, ".~aaf%08x.tmp", static_cast<unsigned>(n));
    return name;
}
#endif

// A number for the temporary name that differs between saves and processes (not
// from the layer's identities, which a fixed identity repeats).
std::uint32_t TempNumber() {
    static std::atomic<std::uint32_t> s_count{0};
    // The counter makes successive saves in one process differ even when both clocks repeat.
    std::uint64_t n = static_cast<std::uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
    n ^= static_cast<std::uint64_t>(std::chrono::system_clock::now().time_since_epoch().count()) * 0x9E3779B97F4A7C15ull;
    try {
        // random_device may throw where no source is available; the number is then built without
        // it.
        n ^= std::random_device{}();
    } catch (const std::exception&) {
        // the clocks and the count suffice
    }
    n += ++s_count * 0xC2B2AE3Dull;
    // Folds the 64 bits into 32 for the eight hex digits of the name.
    return static_cast<std::uint32_t>(n ^ (n >> 32));
}

// The temporary file being written, for AAFLayerRemoveSaveInProgress: a path kept
// in a fixed buffer before the file is made, and a flag, so that a signal handler
// only reads them.
PathString::value_type g_pendingPath[4096];
// Set only after g_pendingPath holds a complete, terminated path.
volatile std::sig_atomic_t g_pending = 0;
// Called after the bytes are written and closed, before the rename.
std::atomic<AAFLayerSaveHook> g_saveHook{nullptr};

class CPendingSave {
public:
    explicit CPendingSave(const PathString& temp) {
        // A path too long for the buffer is not recorded, so the flag stays 0 and
        // AAFLayerRemoveSaveInProgress does nothing for that save.
        if (temp.size() >= sizeof g_pendingPath / sizeof g_pendingPath[0]) return;
        std::copy(temp.begin(), temp.end(), g_pendingPath);
        g_pendingPath[temp.size()] = 0;
        // Stops the path's stores from being moved after the flag's store, as seen by a signal
        // handler on this thread.
        std::atomic_signal_fence(std::memory_order_seq_cst);
        g_pending = 1;
    }
    // Cleared on every exit, whether by return or by throw.
    ~CPendingSave() { g_pending = 0; }
    CPendingSave(const CPendingSave&) = delete;
    CPendingSave& operator=(const CPendingSave&) = delete;
};

// A faulted write fails as a full disk does.
void WriteAtomically(const PathString& to, const Bytes& bytes) {
    // The temporary file sits in the target's folder, so the final rename stays within one volume.
    const PathString temp = Folder(to) + TempName(TempNumber());
    // Recorded before the file exists, so a signal anywhere from creation to cleanup can still
    // remove it.
    const CPendingSave pending(temp);
    if (const HRESULT hr = IOStep("AAFFileIO::Create"); hr != 0)
        throw SaveFailure{hr, "cannot create a file beside the target: " + ErrnoReason(EACCES) + " (fault)"};
    // Cleared so that ErrnoReason reports the open's own error.
    errno = 0;
    FILE* f = OpenForWrite(temp);
    if (!f) throw SaveFailure{AAFRESULT_NOT_WRITEABLE, "cannot create a file beside the target: " + ErrnoReason(errno)};
    HRESULT hr = IOStep("AAFFileIO::Write");
    // A faulted write is reported with ENOSPC's text, like a full disk.
    int error = hr != 0 ? ENOSPC : 0;
    bool ok = hr == 0 && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    // The first error is kept: fflush and fclose record theirs only if every earlier step
    // succeeded. fclose always runs, so the handle is released.
    if (!ok && !error) error = errno;
    if (std::fflush(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    if (std::fclose(f) != 0 && ok) {
        ok = false;
        error = errno;
    }
    // On any write failure the temporary file is removed and the target is left as it was.
    if (!ok) {
        RemoveFile(temp);
        throw SaveFailure{hr ? hr : AAFRESULT_NOT_WRITEABLE,
                          "cannot write the file's bytes: " + ErrnoReason(error ? error : EIO) + (hr ? " (fault)" : "")};
    }
    if (const AAFLayerSaveHook hook = g_saveHook.load()) hook();
    hr = IOStep("AAFFileIO::Replace");
    // An empty reason means the temporary file now stands at the target's name.
    const std::string why = hr != 0 ? ErrnoReason(EACCES) + " (fault)" : ReplaceFile(temp, to);
    if (!why.empty()) {
        RemoveFile(temp);
        throw SaveFailure{hr ? hr : AAFRESULT_NOT_WRITEABLE, "cannot put the file in place of the target: " + why};
    }
}

// The log is cleared first so that it holds only this save's messages. LastModified is set before
// encoding so that the bytes carry it.
HRESULT SaveAt(ImplHeader& header, const PathString& path) {
    LogClear();
    try {
        if (path.empty()) throw SaveFailure{AAFRESULT_NOT_WRITEABLE, "empty path"};
        header.Set(kProp_Header_LastModified, Now());
        const Bytes bytes = EncodeFile(header);
        WriteAtomically(path, bytes);
        return AAFRESULT_SUCCESS;
    } catch (const SaveFailure& f) {
        LogLine("save failed: " + f.message);
        return f.result;
    } catch (const std::length_error& e) {
        LogLine(std::string("save failed: ") + e.what());
        return AAFRESULT_BAD_SIZE;
    }
}

// Accepts a header, or a file whose header is used. A file with no header gives NOT_OPEN, anything
// else gives INVALID_OBJ. result is written only on failure.
ImplHeader* HeaderOf(LayerUnknown* o, HRESULT* result) {
    ImplHeader* header = dynamic_cast<ImplHeader*>(o);
    if (const auto* file = dynamic_cast<ImplFile*>(o)) {
        header = file->Header();
        if (!header) {
            *result = AAFRESULT_NOT_OPEN;
            return nullptr;
        }
    }
    if (!header) *result = AAFRESULT_INVALID_OBJ;
    return header;
}

}  // namespace

// ---------------------------------------------------------------------------

Bytes EncodeFile(ImplHeader& header) {
    GraphWriter w;
    // Order matters: the dictionary, classes, types and tags must all be in place before the first
    // Encode.
    w.SetDictionary(dynamic_cast<const ImplDictionary*>(header.Dictionary()));
    w.CollectClasses(header);
    w.CollectTypes();
    w.AssignDynamicTags();
    CfbEntry root;
    root.storage = true;
    ClassID(kClass_Root.auid, root.clsid);
    // The root's two strong references: Header under pid 0x0002 and MetaDictionary under 0x0001,
    // the first pids of the kWeakPaths entries.
    const std::u16string headerName = StoredName("Header", 0x0002, kRefNameLimit);
    const std::u16string metaName = StoredName("MetaDictionary", 0x0001, kRefNameLimit);
    root.children.push_back(w.Encode(header, headerName, "/" + Narrow(headerName)));
    // Built after the header is encoded, from the same class and type sets, then encoded and
    // checked like any other object.
    const Held<LayerObject> meta = w.MetaDictionary();
    root.children.push_back(w.Encode(*meta.get(), metaName, "/" + Narrow(metaName)));
    // The root's properties stream lists just these two references. The "referenced properties"
    // stream lists the paths that weak-reference tags index.
    std::vector<StoredProperty> props(2);
    props[0] = {0x0002, kSFStrongRef, {}};
    PutString(props[0].value, std::wstring(headerName.begin(), headerName.end()));
    props[1] = {0x0001, kSFStrongRef, {}};
    PutString(props[1].value, std::wstring(metaName.begin(), metaName.end()));
    CfbEntry stream;
    stream.name = u"properties";
    stream.data = PropertiesStream(props);
    root.children.push_back(std::move(stream));
    CfbEntry refs;
    refs.name = u"referenced properties";
    refs.data = ReferencedProperties(kWeakPaths);
    root.children.push_back(std::move(refs));
    return BuildCompoundFile(root, kAAF512Signature);
}

HRESULT SaveGraph(ImplHeader& header, const std::wstring& path) {
#if defined(_WIN32)
    return SaveAt(header, path);
#else
    // The wide path is converted to UTF-8 bytes for the system's byte paths.
    return SaveAt(header, Utf8(path));  // the UTF-8 bytes of the text
#endif
}

}  // namespace aaflayer

using namespace aaflayer;

HRESULT AAFLayerSaveAs(IUnknown* pFile, aafCharacter_constptr pPath) {
    AAF_LAYER_BEGIN("AAFLayerSaveAs")
    if (!pFile || !pPath) return AAFRESULT_NULL_PARAM;
    Held<LayerUnknown> held(ImplOf(pFile), false);
    HRESULT result = AAFRESULT_SUCCESS;
    ImplHeader* header = HeaderOf(held.get(), &result);
    if (!header) return result;
    return SaveGraph(*header, pPath);
    AAF_LAYER_END
}

#if !defined(_WIN32)
HRESULT AAFLayerSaveAsBytes(IUnknown* pFile, const char* pPath) {
    AAF_LAYER_BEGIN("AAFLayerSaveAsBytes")
    if (!pFile || !pPath) return AAFRESULT_NULL_PARAM;
    Held<LayerUnknown> held(ImplOf(pFile), false);
    HRESULT result = AAFRESULT_SUCCESS;
    ImplHeader* header = HeaderOf(held.get(), &result);
    if (!header) return result;
    // The byte path is passed on unconverted, so names that are not valid text can still be saved
    // to.
    return SaveAt(*header, pPath);
    AAF_LAYER_END
}
#endif

void AAFLayerRemoveSaveInProgress(void) {
    // Reads only the flag and the fixed buffer and calls only unlink or DeleteFileW, so it can run
    // inside a signal handler. It does nothing when no save is pending.
    if (!aaflayer::g_pending) return;
    std::atomic_signal_fence(std::memory_order_seq_cst);
#if defined(_WIN32)
    DeleteFileW(aaflayer::g_pendingPath);
#else
    unlink(aaflayer::g_pendingPath);
#endif
}

// Passing null removes the hook.
void AAFLayerSetSaveHook(AAFLayerSaveHook hook) { aaflayer::g_saveHook.store(hook); }

// Call it first with a null buffer to learn the size, terminator included, then again with a large
// enough buffer. Example: a log of "save failed: x\n" is 15 characters, so 16 bytes are needed.
HRESULT AAFLayerSaveLog(char* pBuffer, aafUInt32 bufSize, aafUInt32* pBytesNeeded) {
    try {
        if (!pBytesNeeded) return AAFRESULT_NULL_PARAM;
        std::lock_guard<std::mutex> guard(Log().lock);
        const std::string& text = Log().text;
        const auto needed = static_cast<aafUInt32>(text.size() + 1);
        *pBytesNeeded = needed;
        if (!pBuffer || bufSize < needed) return AAFRESULT_SMALLBUF;
        std::memcpy(pBuffer, text.c_str(), needed);
        return AAFRESULT_SUCCESS;
    } catch (...) {
        return AAFRESULT_UNEXPECTED_EXCEPTION;
    }
}
