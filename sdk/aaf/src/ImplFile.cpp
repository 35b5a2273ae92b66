// Transient file, header, content storage, dictionary and definitions.
#include "AAFClassDefUIDs.h"
#include "AAFDataDefs.h"
#include "LayerClasses.h"

#include <algorithm>

namespace aaflayer {

// Builds an instance of a described class for a caller: only Concrete classes are made, and
// abstract, internal and unsupported kinds each map to their own error before anything is
// allocated.
HRESULT CreateObject(const ClassInfo& cls, LayerObject* dictionary, REFIID riid, IUnknown** ppvObject) {
    // A null out pointer gives E_INVALIDARG here, not the AAFRESULT_NULL_PARAM used elsewhere.
    if (!ppvObject) return E_INVALIDARG;
    switch (cls.kind) {
        case ClassKind::Abstract:
            return AAFRESULT_ABSTRACT_CLASS;
        case ClassKind::Internal:
            return AAFRESULT_INVALID_CLASS_ID;
        case ClassKind::Unsupported:
            return AAFRESULT_NOT_IMPLEMENTED;
        case ClassKind::Concrete:
            break;
    }
    Held<LayerObject> obj(cls.create(), false);
    // The dictionary is set before any face is taken, so the new object resolves data definitions
    // through it, as GiveDataDef does.
    obj->SetDictionary(dictionary);
    // IUnknown is answered from Identity; any other IID goes through the class's Face chain, which
    // returns null for interfaces it lacks.
    void* face = SameGUID(riid, IID_IUnknown) ? static_cast<void*>(obj->Identity()) : obj->Face(riid);
    if (!face) return E_NOINTERFACE;  // the object goes with `obj`
    // The caller's reference is added only once a face is found, so on E_NOINTERFACE nothing
    // outlives this call.
    obj->AddRefObject();
    *ppvObject = static_cast<IUnknown*>(face);
    return AAFRESULT_SUCCESS;
}

// ---------------------------------------------------------------------------
// Data definitions.

enum class DataKind { Picture, Sound, Timecode, Other };

// One built-in data definition: its AUID, the name stored on its definition object, and a kind
// that groups legacy and current IDs.
struct DataDefInfo {
    aafUID_t auid;
    const wchar_t* name;
    DataKind kind;
};

namespace {

// Every data definition a dictionary holds, in the order ImplDictionary adds them; the Picture,
// Sound and Timecode kinds each pair a current ID with a legacy one.
const DataDefInfo kDataDefs[] = {
    {kAAFDataDef_Picture, L"DataDef_Picture", DataKind::Picture},
    {kAAFDataDef_LegacyPicture, L"DataDef_LegacyPicture", DataKind::Picture},
    {kAAFDataDef_Matte, L"DataDef_Matte", DataKind::Other},
    {kAAFDataDef_PictureWithMatte, L"DataDef_PictureWithMatte", DataKind::Other},
    {kAAFDataDef_Sound, L"DataDef_Sound", DataKind::Sound},
    {kAAFDataDef_LegacySound, L"DataDef_LegacySound", DataKind::Sound},
    {kAAFDataDef_Timecode, L"DataDef_Timecode", DataKind::Timecode},
    {kAAFDataDef_LegacyTimecode, L"DataDef_LegacyTimecode", DataKind::Timecode},
    {kAAFDataDef_Edgecode, L"DataDef_Edgecode", DataKind::Other},
    {kAAFDataDef_DescriptiveMetadata, L"DataDef_DescriptiveMetadata", DataKind::Other},
    {kAAFDataDef_Auxiliary, L"DataDef_Auxiliary", DataKind::Other},
};

// Legacy and current IDs of one kind count as the same definition.
bool Equivalent(const aafUID_t& a, const aafUID_t& b) {
    // Picture and LegacyPicture are equivalent because both are Picture kind; Matte and Edgecode
    // are not, though both are Other, since Other never matches a different ID; an unlisted ID
    // matches only itself.
    if (SameUID(a, b)) return true;
    const DataDefInfo* da = FindDataDef(a);
    const DataDefInfo* db = FindDataDef(b);
    return da && db && da->kind != DataKind::Other && da->kind == db->kind;
}

}  // namespace

// Linear search of the table, first match; null for any unlisted AUID.
const DataDefInfo* FindDataDef(const aafUID_t& auid) {
    for (const DataDefInfo& d : kDataDefs) {
        if (SameUID(d.auid, auid)) return &d;
    }
    return nullptr;
}

// Besides equivalent IDs, only PictureWithMatte converts, and only to a Picture kind:
// PictureWithMatte to LegacyPicture is true, but Picture to PictureWithMatte is false, as the
// check runs one way.
bool DataDefConverts(const aafUID_t& from, const aafUID_t& to) {
    if (Equivalent(from, to)) return true;
    const DataDefInfo* dt = FindDataDef(to);
    return SameUID(from, kAAFDataDef_PictureWithMatte) && dt && dt->kind == DataKind::Picture;
}

// The weak reference resolves in the object's own dictionary, as the SDK does: the
// same definition object on every call.
HRESULT GiveDataDef(const LayerObject& obj, const aafUID_t& auid, IAAFDataDef** ppDataDef) {
    // An object with no dictionary, or one that is not an ImplDictionary, fails with
    // AAFRESULT_OBJECT_NOT_FOUND, as does an AUID that dictionary lacks; the match is exact, so a
    // legacy ID does not find the current definition.
    auto* dict = dynamic_cast<ImplDictionary*>(obj.Dictionary());
    ImplDataDef* dd = dict ? dict->FindDataDefObject(auid) : nullptr;
    if (!dd) return AAFRESULT_OBJECT_NOT_FOUND;
    return GiveFace(dd, IID_IAAFDataDef, ppDataDef);
}

// The AUID and name are also written as properties, but the getters below read them from m_info.
ImplDataDef::ImplDataDef(const DataDefInfo& info) : LayerObject(kClass_DataDefinition), m_info(info) {
    Set(kProp_DefinitionObject_Identification, info.auid);
    Set(kProp_DefinitionObject_Name, std::wstring(info.name));
}

const aafUID_t& ImplDataDef::AUID() const { return m_info.auid; }

// Answers both IAAFDataDef and IAAFDefObject from the same object.
void* ImplDataDef::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFDataDef)) return static_cast<IAAFDataDef*>(this);
    if (SameGUID(riid, IID_IAAFDefObject)) return static_cast<IAAFDefObject*>(this);
    return LayerObject::Face(riid);
}

// True only for Picture and LegacyPicture; PictureWithMatte is kind Other and reports false.
STDMETHODIMP ImplDataDef::IsPictureKind(aafBoolean_t* bIsPictureKind) {
    AAF_LAYER_BEGIN("IAAFDataDef::IsPictureKind")
    if (!bIsPictureKind) return AAFRESULT_NULL_PARAM;
    *bIsPictureKind = m_info.kind == DataKind::Picture ? kAAFTrue : kAAFFalse;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDataDef::IsSoundKind(aafBoolean_t* bIsSoundKind) {
    AAF_LAYER_BEGIN("IAAFDataDef::IsSoundKind")
    if (!bIsSoundKind) return AAFRESULT_NULL_PARAM;
    *bIsSoundKind = m_info.kind == DataKind::Sound ? kAAFTrue : kAAFFalse;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDataDef::IsDataDefOf(IAAFDataDef* pDataDef, aafBoolean_t* bIsDataDefOf) {
    AAF_LAYER_BEGIN("IAAFDataDef::IsDataDefOf")
    if (!pDataDef || !bIsDataDefOf) return AAFRESULT_NULL_PARAM;
    // The argument must turn back into a layer data definition; otherwise AAFRESULT_INVALID_OBJ
    // and the out value is not written.
    ImplRef<ImplDataDef> other(pDataDef);
    if (!other) return AAFRESULT_INVALID_OBJ;
    *bIsDataDefOf = Equivalent(m_info.auid, other->AUID()) ? kAAFTrue : kAAFFalse;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Direction matters: this definition is the source and id the target, as in DataDefConverts(from,
// to).
STDMETHODIMP ImplDataDef::DoesDataDefConvertTo(IAAFDataDef* id, aafBoolean_t* bDoesConvertTo) {
    AAF_LAYER_BEGIN("IAAFDataDef::DoesDataDefConvertTo")
    if (!id || !bDoesConvertTo) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplDataDef> other(id);
    if (!other) return AAFRESULT_INVALID_OBJ;
    *bDoesConvertTo = DataDefConverts(m_info.auid, other->AUID()) ? kAAFTrue : kAAFFalse;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDataDef::GetAUID(aafUID_t* pAuid) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetAUID")
    if (!pAuid) return AAFRESULT_NULL_PARAM;
    *pAuid = m_info.auid;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// The name comes from the table entry, and CopyString's result is the call's result.
STDMETHODIMP ImplDataDef::GetName(aafCharacter* pName, aafUInt32 bufSize) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetName")
    return CopyString(m_info.name, pName, bufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplDataDef::GetNameBufLen(aafUInt32* pBufSize) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetNameBufLen")
    return StringBufLen(m_info.name, pBufSize);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Class definitions.

ImplClassDef::ImplClassDef(const ClassInfo& cls) : LayerObject(kClass_ClassDefinition), m_class(cls) {
    Set(kProp_MetaDefinition_Identification, cls.auid);
    Set(kProp_MetaDefinition_Name, std::wstring(cls.name));
    // A class with no parent records itself as its own parent.
    Set(kProp_ClassDefinition_ParentClass, (cls.parent ? cls.parent : &cls)->auid);
    // Only Abstract classes report 0; internal and unsupported classes report 1 even though
    // CreateObject refuses them.
    Set(kProp_ClassDefinition_IsConcrete, aafInt64(cls.kind == ClassKind::Abstract ? 0 : 1));
}

void* ImplClassDef::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFClassDef)) return static_cast<IAAFClassDef*>(this);
    if (SameGUID(riid, IID_IAAFDefObject)) return static_cast<IAAFDefObject*>(this);
    return LayerObject::Face(riid);
}

// Objects made here belong to the file of the dictionary that holds this definition.
STDMETHODIMP ImplClassDef::CreateInstance(REFIID riid, IUnknown** ppvObject) {
    AAF_LAYER_BEGIN("IAAFClassDef::CreateInstance")
    return CreateObject(m_class, Owner(), riid, ppvObject);
    AAF_LAYER_END
}

STDMETHODIMP ImplClassDef::GetAUID(aafUID_t* pAuid) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetAUID")
    if (!pAuid) return AAFRESULT_NULL_PARAM;
    *pAuid = m_class.auid;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplClassDef::GetName(aafCharacter* pName, aafUInt32 bufSize) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetName")
    return CopyString(m_class.name, pName, bufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplClassDef::GetNameBufLen(aafUInt32* pBufSize) {
    AAF_LAYER_BEGIN("IAAFDefObject::GetNameBufLen")
    return StringBufLen(m_class.name, pBufSize);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Dictionary.

// Every built-in data definition is there from the start, as the SDK registers them
// on open; components refer to them by AUID.
ImplDictionary::ImplDictionary() : LayerObject(kClass_Dictionary) {
    // One ImplDataDef per table entry, appended in table order, so each dictionary has its own
    // definition objects.
    for (const DataDefInfo& d : kDataDefs) {
        Held<LayerObject> dd(new ImplDataDef(d), false);
        AppendRef(kProp_Dictionary_DataDefinitions, dd.get());
    }
}

// The static_cast holds because the constructor appends only ImplDataDef objects to this list; the
// search is linear and exact on the AUID.
ImplDataDef* ImplDictionary::FindDataDefObject(const aafUID_t& auid) const {
    for (const ObjRef& r : Refs(kProp_Dictionary_DataDefinitions)) {
        auto* dd = static_cast<ImplDataDef*>(r.get());
        if (SameUID(dd->AUID(), auid)) return dd;
    }
    return nullptr;
}

void* ImplDictionary::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFDictionary)) return static_cast<IAAFDictionary*>(this);
    return LayerObject::Face(riid);
}

STDMETHODIMP ImplDictionary::CreateInstance(aafUID_constref id, REFIID riid, IUnknown** ppvObject) {
    AAF_LAYER_BEGIN("IAAFDictionary::CreateInstance")
    if (!ppvObject) return E_INVALIDARG;
    const ClassInfo* cls = FindClass(id);
    // An unknown class ID gives AAFRESULT_NO_MORE_OBJECTS, the same code LookupDataDef uses for an
    // unknown definition.
    if (!cls) return AAFRESULT_NO_MORE_OBJECTS;
    return CreateObject(*cls, this, riid, ppvObject);
    AAF_LAYER_END
}

STDMETHODIMP ImplDictionary::LookupClassDef(aafUID_constref classId, IAAFClassDef** ppClassDef) {
    AAF_LAYER_BEGIN("IAAFDictionary::LookupClassDef")
    if (!ppClassDef) return AAFRESULT_NULL_PARAM;
    const ClassInfo* cls = FindClass(classId);
    if (!cls) return AAFRESULT_NO_MORE_OBJECTS;
    // Class definitions are made on first lookup and kept in m_classDefs, matched by the address
    // of their ClassInfo, so later lookups for the same class return the same definition object.
    for (const ObjRef& r : m_classDefs) {
        if (&static_cast<ImplClassDef*>(r.get())->Described() == cls)
            return GiveFace(r.get(), IID_IAAFClassDef, ppClassDef);
    }
    Held<ImplClassDef> cd(new ImplClassDef(*cls), false);
    m_classDefs.emplace_back(cd.get(), this);
    return GiveFace(cd.get(), IID_IAAFClassDef, ppClassDef);
    AAF_LAYER_END
}

STDMETHODIMP ImplDictionary::LookupDataDef(aafUID_constref dataDefinitionId, IAAFDataDef** ppDataDef) {
    AAF_LAYER_BEGIN("IAAFDictionary::LookupDataDef")
    if (!ppDataDef) return AAFRESULT_NULL_PARAM;
    // Exact AUID match only: a legacy ID finds only its own legacy definition.
    ImplDataDef* dd = FindDataDefObject(dataDefinitionId);
    if (!dd) return AAFRESULT_NO_MORE_OBJECTS;
    return GiveFace(dd, IID_IAAFDataDef, ppDataDef);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Header.

ImplHeader::ImplHeader() : LayerObject(kClass_Header) {
    // Copies the first byte of the 16-bit value 1 as it lies in memory: 1 on a little-endian host
    // and 0 on a big-endian one, which picks the byte order code.
    const aafUInt16 probe = 1;
    aafUInt8 first = 0;
    std::memcpy(&first, &probe, 1);
    Set(kProp_Header_ByteOrder, aafInt64(first ? 0x4949 : 0x4d4d));  // 'II' little endian, 'MM' big
    // LastModified starts at the header's creation time.
    Set(kProp_Header_LastModified, Now());
    Set(kProp_Header_Version, aafVersionType_t{1, 1});
    Set(kProp_Header_ObjectModelVersion, aafInt64(1));
    // The Edit Protocol: the constraints on a file that editors exchange.
    Set(kProp_Header_OperationalPattern,
        aafUID_t{0x0d011201, 0x0100, 0x0000, {0x06, 0x0e, 0x2b, 0x34, 0x04, 0x01, 0x01, 0x05}});
    // Each header gets its own content storage and dictionary, so data definitions in two files
    // are distinct objects.
    Held<LayerObject> content(new ImplPlainObject(kClass_ContentStorage), false);
    SetRef(kProp_Header_Content, content.get());
    Held<LayerObject> dictionary(new ImplDictionary, false);
    SetRef(kProp_Header_Dictionary, dictionary.get());
}

void* ImplHeader::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFHeader)) return static_cast<IAAFHeader*>(this);
    return LayerObject::Face(riid);
}

// Company and product names must pass CheckString; the version string is optional and defaults to
// "Unknown version" when the pointer is null.
HRESULT ImplHeader::AddIdentification(const aafProductIdentification_t& ident) {
    std::wstring company, product, versionText = L"Unknown version";
    HRESULT hr = CheckString(ident.companyName, &company);
    if (hr == AAFRESULT_SUCCESS) hr = CheckString(ident.productName, &product);
    if (hr == AAFRESULT_SUCCESS && ident.productVersionString) hr = CheckString(ident.productVersionString, &versionText);
    // All strings are checked before the identification object is made, so a failure leaves the
    // list unchanged.
    if (hr != AAFRESULT_SUCCESS) return hr;
    Held<LayerObject> id(new ImplPlainObject(kClass_Identification), false);
    id->Set(kProp_Identification_CompanyName, company);
    id->Set(kProp_Identification_ProductName, product);
    // The numeric version is written only when the caller passes one.
    if (ident.productVersion) id->Set(kProp_Identification_ProductVersion, *ident.productVersion);
    id->Set(kProp_Identification_ProductVersionString, versionText);
    id->Set(kProp_Identification_ProductID, ident.productID);
    id->Set(kProp_Identification_Date, Now());
    id->Set(kProp_Identification_ToolkitVersion, kLayerVersion);
    id->Set(kProp_Identification_Platform, PlatformName());
    id->Set(kProp_Identification_GenerationAUID, NewGenerationAUID());
    // Each call appends another entry; earlier entries stay.
    AppendRef(kProp_Header_IdentificationList, id.get());
    return AAFRESULT_SUCCESS;
}

// The mob list lives in the content storage, not on the header.
const std::vector<ObjRef>& ImplHeader::Mobs() const { return Content()->Refs(kProp_ContentStorage_Mobs); }

// Linear search, first match, null when no mob has the ID.
ImplMob* ImplHeader::FindMob(const aafMobID_t& id) const {
    for (const ObjRef& r : Mobs()) {
        auto* mob = static_cast<ImplMob*>(r.get());
        if (SameMobID(mob->MobID(), id)) return mob;
    }
    return nullptr;
}

HRESULT ImplHeader::ChangeMobID(ImplMob* mob, const aafMobID_t& id) {
    // Any mob already holding id blocks the change, including mob itself, so setting a mob's
    // current ID again gives AAFRESULT_DUPLICATE_MOBID; the mob need not be in the content
    // storage.
    if (FindMob(id)) return AAFRESULT_DUPLICATE_MOBID;
    mob->Set(kProp_Mob_MobID, id);
    return AAFRESULT_SUCCESS;
}

STDMETHODIMP ImplHeader::GetDictionary(IAAFDictionary** ppDictionary) {
    AAF_LAYER_BEGIN("IAAFHeader::GetDictionary")
    if (!ppDictionary) return AAFRESULT_NULL_PARAM;
    return GiveFace(Ref(kProp_Header_Dictionary), IID_IAAFDictionary, ppDictionary);
    AAF_LAYER_END
}

STDMETHODIMP ImplHeader::AddMob(IAAFMob* pMob) {
    AAF_LAYER_BEGIN("IAAFHeader::AddMob")
    if (!pMob) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplMob> mob(pMob);
    if (!mob) return AAFRESULT_INVALID_OBJ;
    // The ID check comes first, so adding the same mob twice fails with AAFRESULT_DUPLICATE_MOBID
    // rather than through CanAttach.
    if (FindMob(mob->MobID())) return AAFRESULT_DUPLICATE_MOBID;
    LayerObject* content = Content();
    // CanAttach on the content storage has the last word; its code is returned unchanged.
    if (const HRESULT hr = content->CanAttach(mob.get()); hr != AAFRESULT_SUCCESS) return hr;
    content->AppendRef(kProp_ContentStorage_Mobs, mob.get());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplHeader::LookupMob(aafMobID_constref mobID, IAAFMob** ppMob) {
    AAF_LAYER_BEGIN("IAAFHeader::LookupMob")
    if (!ppMob) return AAFRESULT_NULL_PARAM;
    ImplMob* mob = FindMob(mobID);
    if (!mob) return AAFRESULT_MOB_NOT_FOUND;
    return GiveFace(mob, IID_IAAFMob, ppMob);
    AAF_LAYER_END
}

namespace {

// Whether mob is of the kind asked for; *pSupported is false for kinds the layer
// cannot tell.
bool IsKind(const ImplMob& mob, aafMobKind_t kind, bool* pSupported) {
    *pSupported = true;
    switch (kind) {
        case kAAFAllMob:
            return true;
        case kAAFMasterMob:
            return mob.IsA(kClass_MasterMob);
        // A file mob is a source mob whose essence descriptor is a file descriptor; a source mob
        // with no descriptor is not one.
        case kAAFFileMob: {
            if (!mob.IsA(kClass_SourceMob)) return false;
            const LayerObject* d = mob.Ref(kProp_SourceMob_EssenceDescription);
            return d && d->IsA(kClass_FileDescriptor);
        }
        case kAAFCompMob:  // the layer makes no composition mobs
        case kAAFTapeMob:  // nor tape or film descriptors
        case kAAFFilmMob:
            return false;
        default:
            *pSupported = false;
            return false;
    }
}

}  // namespace

STDMETHODIMP ImplHeader::CountMobs(aafMobKind_t mobKind, aafNumSlots_t* pResult) {
    AAF_LAYER_BEGIN("IAAFHeader::CountMobs")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    aafNumSlots_t n = 0;
    // An unsupported kind is found only inside this loop, so with no mobs the call succeeds with a
    // count of 0.
    for (const ObjRef& r : Mobs()) {
        bool supported = true;
        if (IsKind(*static_cast<ImplMob*>(r.get()), mobKind, &supported)) ++n;
        // The first unsupported result ends the count with AAFRESULT_NOT_IMPLEMENTED, and *pResult
        // is not written.
        if (!supported) return AAFRESULT_NOT_IMPLEMENTED;
    }
    *pResult = n;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplHeader::GetMobs(aafSearchCrit_t* pSearchCriteria, IEnumAAFMobs** ppEnum) {
    AAF_LAYER_BEGIN("IAAFHeader::GetMobs")
    if (!ppEnum) return AAFRESULT_NULL_PARAM;
    // A null criteria pointer means no search: every mob matches.
    const aafSearchTag_t tag = pSearchCriteria ? pSearchCriteria->searchTag : kAAFNoSearch;
    std::vector<Held<LayerObject>> items;
    for (const ObjRef& r : Mobs()) {
        auto* mob = static_cast<ImplMob*>(r.get());
        bool match = true;
        // The tag is checked per mob, so an unknown tag, a null name or an unsupported mob kind is
        // reported only when at least one mob exists; with none the call returns an empty
        // enumerator.
        switch (tag) {
            case kAAFNoSearch:
                break;
            case kAAFByMobID:
                match = SameMobID(mob->MobID(), pSearchCriteria->tags.mobID);
                break;
            case kAAFByMobKind: {
                bool supported = true;
                match = IsKind(*mob, pSearchCriteria->tags.mobKind, &supported);
                if (!supported) return AAFRESULT_NOT_IMPLEMENTED;
                break;
            }
            case kAAFByName: {
                if (!pSearchCriteria->tags.name) return AAFRESULT_NULL_PARAM;
                const std::wstring* name = mob->Get<std::wstring>(kProp_Mob_Name);
                // A mob with no name never matches.
                match = name && *name == pSearchCriteria->tags.name;
                break;
            }
            default:
                return AAFRESULT_NOT_IMPLEMENTED;
        }
        if (match) items.emplace_back(mob, true);
    }
    // The SDK keeps mobs in a set keyed by their ID and enumerates in key order.
    std::sort(items.begin(), items.end(), [](const Held<LayerObject>& a, const Held<LayerObject>& b) {
        // memcmp orders the raw bytes of each ID as they lie in memory, not field by field.
        return std::memcmp(&static_cast<ImplMob*>(a.get())->MobID(), &static_cast<ImplMob*>(b.get())->MobID(),
                           sizeof(aafMobID_t)) < 0;
    });
    *ppEnum = new ImplEnum<IEnumAAFMobs, IAAFMob>(IID_IEnumAAFMobs, IID_IAAFMob, "IEnumAAFMobs::NextOne",
                                                  std::move(items));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Removal is by object identity: a different mob object with the same ID gives
// AAFRESULT_MOB_NOT_FOUND.
STDMETHODIMP ImplHeader::RemoveMob(IAAFMob* pMob) {
    AAF_LAYER_BEGIN("IAAFHeader::RemoveMob")
    if (!pMob) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplMob> mob(pMob);
    if (!mob) return AAFRESULT_INVALID_OBJ;
    const std::vector<ObjRef>& mobs = Mobs();
    for (size_t i = 0; i < mobs.size(); ++i) {
        if (mobs[i].get() == mob.get()) {
            // The call returns right after removing, so the loop never runs on the changed list.
            Content()->RemoveRefAt(kProp_ContentStorage_Mobs, i);
            return AAFRESULT_SUCCESS;
        }
    }
    return AAFRESULT_MOB_NOT_FOUND;
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// File.

ImplFile::ImplFile(Held<ImplHeader> header, std::wstring path) : m_header(std::move(header)), m_path(std::move(path)) {}

// Only IAAFFile is answered here; no base Face is consulted.
void* ImplFile::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFFile)) return static_cast<IAAFFile*>(this);
    return nullptr;
}

STDMETHODIMP ImplFile::GetHeader(IAAFHeader** ppHeader) {
    AAF_LAYER_BEGIN("IAAFFile::GetHeader")
    if (!ppHeader) return AAFRESULT_NULL_PARAM;
    // After Close m_header is empty, so this and GetDictionary give AAFRESULT_NOT_OPEN.
    if (!m_header) return AAFRESULT_NOT_OPEN;
    return GiveFace(m_header.get(), IID_IAAFHeader, ppHeader);
    AAF_LAYER_END
}

STDMETHODIMP ImplFile::GetDictionary(IAAFDictionary** ppDictionary) {
    AAF_LAYER_BEGIN("IAAFFile::GetDictionary")
    if (!ppDictionary) return AAFRESULT_NULL_PARAM;
    if (!m_header) return AAFRESULT_NOT_OPEN;
    return GiveFace(m_header->Ref(kProp_Header_Dictionary), IID_IAAFDictionary, ppDictionary);
    AAF_LAYER_END
}

// A transient file is discarded on Close; a new file is written first, and stays
// open when that fails. Pointers clients still hold stay counted.
STDMETHODIMP ImplFile::Close() {
    AAF_LAYER_BEGIN("IAAFFile::Close")
    if (!m_header) return AAFRESULT_NOT_OPEN;
    // An empty path marks a transient file, which has nothing to write.
    if (!m_path.empty()) {
        if (const HRESULT hr = SaveGraph(*m_header.get(), m_path); hr != AAFRESULT_SUCCESS) return hr;
    }
    // Emptying the header is what makes later calls see the file as closed.
    m_header = Held<ImplHeader>();
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// A transient file lives in memory only: saving has nothing to write.
STDMETHODIMP ImplFile::Save() {
    AAF_LAYER_BEGIN("IAAFFile::Save")
    if (!m_header) return AAFRESULT_NOT_OPEN;
    if (m_path.empty()) return AAFRESULT_SUCCESS;
    return SaveGraph(*m_header.get(), m_path);
    AAF_LAYER_END
}

// Opened at creation; a closed transient file has nothing left to open.
STDMETHODIMP ImplFile::Open() {
    AAF_LAYER_BEGIN("IAAFFile::Open")
    return m_header ? AAFRESULT_ALREADY_OPEN : AAFRESULT_OPERATION_NOT_PERMITTED;
    AAF_LAYER_END
}

}  // namespace aaflayer

using namespace aaflayer;

EXTERN_C HRESULT STDAPICALLTYPE AAFFileOpenTransient(aafProductIdentification_t* pIdent, IAAFFile** ppFile) {
    AAF_LAYER_BEGIN("AAFFileOpenTransient")
    if (!pIdent || !ppFile) return AAFRESULT_NULL_PARAM;
    // The header and its identification are built before the file object, so on failure *ppFile is
    // not written.
    Held<ImplHeader> header(new ImplHeader, false);
    if (const HRESULT hr = header->AddIdentification(*pIdent); hr != AAFRESULT_SUCCESS) return hr;
    *ppFile = new ImplFile(header, std::wstring());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Nothing reaches the path before Save or Close.
EXTERN_C HRESULT STDAPICALLTYPE AAFFileOpenNewModify(aafCharacter_constptr pFileName, aafUInt32 modeFlags,
                                                     aafProductIdentification_t* pIdent, IAAFFile** ppFile) {
    AAF_LAYER_BEGIN("AAFFileOpenNewModify")
    if (!pFileName || !pIdent || !ppFile) return AAFRESULT_NULL_PARAM;
    // Only mode flags of 0 are accepted; an empty file name gives AAFRESULT_NOT_WRITEABLE, and the
    // name is not otherwise checked here.
    if (modeFlags != 0) return AAFRESULT_NOT_IMPLEMENTED;
    if (!*pFileName) return AAFRESULT_NOT_WRITEABLE;
    Held<ImplHeader> header(new ImplHeader, false);
    if (const HRESULT hr = header->AddIdentification(*pIdent); hr != AAFRESULT_SUCCESS) return hr;
    *ppFile = new ImplFile(header, pFileName);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}
