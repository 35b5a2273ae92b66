// The layer's implementation classes: one object answers for its whole AAF class
// chain, one C++ base per AAF class.
#pragma once

#include "LayerCore.h"
#include "LayerProps.h"

#include <memory>

namespace aaflayer {

// LayerObject::IsA compares ClassInfo addresses while it walks the parent chain. Code must
// therefore refer to these single definitions; a copy of a ClassInfo would never match.
extern const ClassInfo kClass_Root;  // the file's root storage
extern const ClassInfo kClass_InterchangeObject;
extern const ClassInfo kClass_DefinitionObject;
extern const ClassInfo kClass_DataDefinition;
extern const ClassInfo kClass_MetaDefinition;
extern const ClassInfo kClass_ClassDefinition;
extern const ClassInfo kClass_PropertyDefinition;
extern const ClassInfo kClass_MetaDictionary;
extern const ClassInfo kClass_Header;
extern const ClassInfo kClass_ContentStorage;
extern const ClassInfo kClass_Identification;
extern const ClassInfo kClass_Dictionary;
extern const ClassInfo kClass_Mob;
extern const ClassInfo kClass_MasterMob;
extern const ClassInfo kClass_SourceMob;
extern const ClassInfo kClass_MobSlot;
extern const ClassInfo kClass_TimelineMobSlot;
extern const ClassInfo kClass_Component;
extern const ClassInfo kClass_Segment;
extern const ClassInfo kClass_Sequence;
extern const ClassInfo kClass_Filler;
extern const ClassInfo kClass_SourceReference;
extern const ClassInfo kClass_SourceClip;
extern const ClassInfo kClass_Timecode;
extern const ClassInfo kClass_EssenceDescriptor;
extern const ClassInfo kClass_FileDescriptor;
extern const ClassInfo kClass_MultipleDescriptor;
extern const ClassInfo kClass_DigitalImageDescriptor;
extern const ClassInfo kClass_CDCIDescriptor;
extern const ClassInfo kClass_MPEGVideoDescriptor;
extern const ClassInfo kClass_SoundDescriptor;
extern const ClassInfo kClass_PCMDescriptor;
extern const ClassInfo kClass_Locator;
extern const ClassInfo kClass_NetworkLocator;
extern const ClassInfo kClass_SubDescriptor;
extern const ClassInfo kClass_TypeDefinition;
extern const ClassInfo kClass_TypeDefinitionInteger;
extern const ClassInfo kClass_TypeDefinitionEnumeration;
extern const ClassInfo kClass_TypeDefinitionVariableArray;
extern const ClassInfo kClass_TypeDefinitionStrongObjectReference;

// A type of the object model, as a file's type definition describes it
// (LayerTypes.cpp). The table holds the types that properties with file-local tags
// name, and the types and classes those refer to.
enum class TypeKind : unsigned char { Integer, Enumeration, VariableArray, StrongObjectReference };
// The fields after kind are read according to kind. The fields that do not apply to a kind keep
// their defaults: null pointers, zero size and zero count.
struct TypeInfo {
    const char* name;
    aafUID_t auid;
    TypeKind kind;
    const ClassInfo* definedAs;           // its type-definition class
    const TypeInfo* element = nullptr;    // Enumeration, VariableArray
    const ClassInfo* target = nullptr;    // StrongObjectReference: the referenced class
    unsigned char size = 0;               // Integer: bytes
    bool isSigned = false;                // Integer
    const wchar_t* const* names = nullptr;  // Enumeration: its elements
    // For an Enumeration, read with names and count.
    const aafInt64* values = nullptr;
    // The number of entries in names and values for an Enumeration.
    size_t count = 0;
};

// The type with this identity, or null when the table lacks it.
const TypeInfo* FindType(const aafUID_t& auid);

// Makes an object of cls for the file of `dictionary` and hands out its face riid
// (the object is freed when it lacks that face).
HRESULT CreateObject(const ClassInfo& cls, LayerObject* dictionary, REFIID riid, IUnknown** ppvObject);

// An object the file makes for itself, of a class without operations of its own.
class ImplPlainObject final : public LayerObject {
public:
    AAF_LAYER_UNKNOWN
    explicit ImplPlainObject(const ClassInfo& cls) : LayerObject(cls) {}
    // QueryObject answers IID_IUnknown with Identity(). Every IUnknown query on this object
    // therefore returns this same IAAFObject pointer, which is what makes identity comparisons
    // work.
    IUnknown* Identity() override { return static_cast<IAAFObject*>(this); }
};

// ---------------------------------------------------------------------------
// File, header and dictionary.

class ImplHeader;
class ImplMob;

// Writes the graph under header to path as an AAF file (LayerWriter.cpp).
HRESULT SaveGraph(ImplHeader& header, const std::wstring& path);

// This is a LayerUnknown but not a LayerObject, so it has no class or properties of its own. It
// reaches the object graph only through the header it holds.
class ImplFile final : public LayerUnknown, public IAAFFile {
public:
    AAF_LAYER_UNKNOWN
    // A transient file when path is empty; else a new file that Save writes there.
    ImplFile(Held<ImplHeader> header, std::wstring path);

    STDMETHODIMP GetHeader(IAAFHeader** ppHeader) override;
    STDMETHODIMP Close() override;
    STDMETHODIMP Save() override;
    STDMETHODIMP Open() override;
    STDMETHODIMP GetDictionary(IAAFDictionary** ppDictionary) override;

    // Answers only the file's own interface. IUnknown never reaches this method because
    // QueryObject routes it to Identity.
    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFFile*>(this); }
    ImplHeader* Header() const { return m_header.get(); }  // null once closed

private:
    // The root of the graph that Save hands to SaveGraph.
    Held<ImplHeader> m_header;
    // An empty path marks a transient file, as the constructor comment says.
    std::wstring m_path;
};

class ImplHeader final : public LayerObject, public IAAFHeader {
public:
    AAF_LAYER_UNKNOWN
    ImplHeader();

    STDMETHODIMP GetDictionary(IAAFDictionary** ppDictionary) override;
    STDMETHODIMP AddMob(IAAFMob* pMob) override;
    STDMETHODIMP LookupMob(aafMobID_constref mobID, IAAFMob** ppMob) override;
    STDMETHODIMP CountMobs(aafMobKind_t mobKind, aafNumSlots_t* pResult) override;
    STDMETHODIMP GetMobs(aafSearchCrit_t* pSearchCriteria, IEnumAAFMobs** ppEnum) override;
    STDMETHODIMP RemoveMob(IAAFMob* pMob) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFHeader*>(this); }

    HRESULT AddIdentification(const aafProductIdentification_t& ident);
    // Ref returns the first element of the strong-reference vector. It is null when the Dictionary
    // property is unset or empty.
    LayerObject* Dictionary() const { return Ref(kProp_Header_Dictionary); }
    // Mobs in the order they were added.
    const std::vector<ObjRef>& Mobs() const;
    // Looks the mob up by its MobID property among the header's mobs.
    ImplMob* FindMob(const aafMobID_t& id) const;
    // Changes the ID of a mob of this header, refusing one already in use.
    HRESULT ChangeMobID(ImplMob* mob, const aafMobID_t& id);

private:
    // Read in the same way as Dictionary(), through the header's Content property.
    LayerObject* Content() const { return Ref(kProp_Header_Content); }
};

class ImplClassDef;
class ImplDataDef;

// Holds every built-in data definition (DataDefinitions, a stored set) and the class
// definitions clients looked up (the file's meta-dictionary is written from the
// class table instead).
class ImplDictionary final : public LayerObject, public IAAFDictionary {
public:
    AAF_LAYER_UNKNOWN
    ImplDictionary();

    STDMETHODIMP CreateInstance(aafUID_constref id, REFIID riid, IUnknown** ppvObject) override;
    STDMETHODIMP LookupClassDef(aafUID_constref classId, IAAFClassDef** ppClassDef) override;
    STDMETHODIMP LookupDataDef(aafUID_constref dataDefinitionId, IAAFDataDef** ppDataDef) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFDictionary*>(this); }
    // This dictionary's definition object for auid, or null.
    ImplDataDef* FindDataDefObject(const aafUID_t& auid) const;

private:
    std::vector<ObjRef> m_classDefs;
};

// One object serves both the class-definition interface and the definition-object interface.
// Identity picks IAAFClassDef as the single IUnknown.
class ImplClassDef final : public LayerObject, public IAAFClassDef, public IAAFDefObject {
public:
    AAF_LAYER_UNKNOWN
    explicit ImplClassDef(const ClassInfo& cls);

    STDMETHODIMP CreateInstance(REFIID riid, IUnknown** ppvObject) override;
    STDMETHODIMP GetAUID(aafUID_t* pAuid) override;
    STDMETHODIMP GetName(aafCharacter* pName, aafUInt32 bufSize) override;
    STDMETHODIMP GetNameBufLen(aafUInt32* pBufSize) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFClassDef*>(this); }
    // Returns the table entry this definition stands for. It can be compared by address against
    // the kClass_* objects.
    const ClassInfo& Described() const { return m_class; }

private:
    // A reference into the static class table. The ClassInfo it names must outlive this object, as
    // the extern kClass_* objects do.
    const ClassInfo& m_class;
};

struct DataDefInfo;
const DataDefInfo* FindDataDef(const aafUID_t& auid);
// Whether data of kind `from` may stand where kind `to` is expected.
bool DataDefConverts(const aafUID_t& from, const aafUID_t& to);

class ImplDataDef final : public LayerObject, public IAAFDataDef, public IAAFDefObject {
public:
    AAF_LAYER_UNKNOWN
    explicit ImplDataDef(const DataDefInfo& info);

    STDMETHODIMP IsPictureKind(aafBoolean_t* bIsPictureKind) override;
    STDMETHODIMP IsSoundKind(aafBoolean_t* bIsSoundKind) override;
    STDMETHODIMP IsDataDefOf(IAAFDataDef* pDataDef, aafBoolean_t* bIsDataDefOf) override;
    STDMETHODIMP DoesDataDefConvertTo(IAAFDataDef* id, aafBoolean_t* bDoesConvertTo) override;
    STDMETHODIMP GetAUID(aafUID_t* pAuid) override;
    STDMETHODIMP GetName(aafCharacter* pName, aafUInt32 bufSize) override;
    STDMETHODIMP GetNameBufLen(aafUInt32* pBufSize) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFDataDef*>(this); }
    const aafUID_t& AUID() const;

private:
    // A reference to a static data-definition entry. FindDataDef looks entries up by AUID.
    const DataDefInfo& m_info;
};

// Hands out the definition object for auid of obj's dictionary, counted.
HRESULT GiveDataDef(const LayerObject& obj, const aafUID_t& auid, IAAFDataDef** ppDataDef);

// ---------------------------------------------------------------------------
// Mobs and slots.

class ImplMobSlot;

// Has no AAF_LAYER_UNKNOWN of its own. Each concrete mob class below adds it, together with the
// Face for its own interface.
class ImplMob : public LayerObject, public IAAFMob {
public:
    explicit ImplMob(const ClassInfo& cls);

    STDMETHODIMP GetMobID(aafMobID_t* pMobID) override;
    STDMETHODIMP SetMobID(aafMobID_constref mobID) override;
    STDMETHODIMP SetName(aafCharacter_constptr pName) override;
    STDMETHODIMP GetName(aafCharacter* pName, aafUInt32 bufSize) override;
    STDMETHODIMP GetNameBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP CountSlots(aafNumSlots_t* pNumSlots) override;
    STDMETHODIMP AppendSlot(IAAFMobSlot* pSlot) override;
    STDMETHODIMP GetSlotAt(aafUInt32 index, IAAFMobSlot** ppSlot) override;
    STDMETHODIMP GetSlots(IEnumAAFMobSlots** ppEnum) override;
    STDMETHODIMP LookupSlot(aafSlotID_t slotId, IAAFMobSlot** ppDestSlot) override;
    STDMETHODIMP AppendNewTimelineSlot(aafRational_t editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                                       aafCharacter_constptr pSlotName, aafPosition_t origin,
                                       IAAFTimelineMobSlot** ppNewSlot) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFMob*>(this); }
    // Dereferences the result of Get without a check. The MobID property must therefore be present
    // before this is called.
    const aafMobID_t& MobID() const { return *Get<aafMobID_t>(kProp_Mob_MobID); }

protected:
    // The work of AppendNewTimelineSlot without the fault switch.
    HRESULT NewTimelineSlot(const aafRational_t& editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                            aafCharacter_constptr pSlotName, aafPosition_t origin, IAAFTimelineMobSlot** ppNewSlot);
};

// Adds the master-mob interface on top of ImplMob. Per the file header, each C++ base layer here
// answers for one AAF class in the chain.
class ImplMasterMob final : public ImplMob, public IAAFMasterMob {
public:
    AAF_LAYER_UNKNOWN
    ImplMasterMob() : ImplMob(kClass_MasterMob) {}

    STDMETHODIMP Initialize() override;

    void* Face(REFIID riid) override;
};

class ImplSourceMob final : public ImplMob, public IAAFSourceMob {
public:
    AAF_LAYER_UNKNOWN
    ImplSourceMob() : ImplMob(kClass_SourceMob) {}

    STDMETHODIMP Initialize() override;
    STDMETHODIMP AddNilReference(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* pDataDef,
                                 aafRational_t editRate) override;
    STDMETHODIMP SetEssenceDescriptor(IAAFEssenceDescriptor* pEssence) override;
    STDMETHODIMP GetEssenceDescriptor(IAAFEssenceDescriptor** ppEssence) override;

    void* Face(REFIID riid) override;
};

// A base for slot kinds; concrete slots add AAF_LAYER_UNKNOWN. Identity fixes IAAFMobSlot as the
// object's IUnknown.
class ImplMobSlot : public LayerObject, public IAAFMobSlot {
public:
    explicit ImplMobSlot(const ClassInfo& cls) : LayerObject(cls) {}

    STDMETHODIMP GetSegment(IAAFSegment** ppResult) override;
    STDMETHODIMP SetSegment(IAAFSegment* pSegment) override;
    STDMETHODIMP SetName(aafCharacter_constptr pName) override;
    STDMETHODIMP GetName(aafCharacter* pName, aafUInt32 bufSize) override;
    STDMETHODIMP GetNameBufLen(aafUInt32* pBufSize) override;
    STDMETHODIMP GetPhysicalNum(aafUInt32* pResult) override;
    STDMETHODIMP SetPhysicalNum(aafUInt32 number) override;
    STDMETHODIMP GetDataDef(IAAFDataDef** ppResult) override;
    STDMETHODIMP GetSlotID(aafSlotID_t* pResult) override;
    STDMETHODIMP SetSlotID(aafSlotID_t value) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFMobSlot*>(this); }
    // A C++ entry point to segment attachment, alongside the interface's SetSegment.
    HRESULT AttachSegment(IAAFSegment* pSegment);
};

class ImplTimelineMobSlot final : public ImplMobSlot, public IAAFTimelineMobSlot {
public:
    AAF_LAYER_UNKNOWN
    ImplTimelineMobSlot();

    STDMETHODIMP Initialize() override;
    STDMETHODIMP GetEditRate(aafRational_t* pEditRate) override;
    STDMETHODIMP SetEditRate(aafRational_constref editRate) override;
    STDMETHODIMP GetOrigin(aafPosition_t* pOrigin) override;
    STDMETHODIMP SetOrigin(aafPosition_t origin) override;

    void* Face(REFIID riid) override;
};

// ---------------------------------------------------------------------------
// Components.

class ImplComponent : public LayerObject, public IAAFComponent {
public:
    // A base for every component class. It holds the length and data-definition properties that
    // Sequence, Filler, SourceClip and Timecode share.
    explicit ImplComponent(const ClassInfo& cls) : LayerObject(cls) {}

    STDMETHODIMP SetLength(aafLength_constref length) override;
    STDMETHODIMP GetLength(aafLength_t* pLength) override;
    STDMETHODIMP SetDataDef(IAAFDataDef* pDataDef) override;
    STDMETHODIMP GetDataDef(IAAFDataDef** ppDatadef) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFComponent*>(this); }
    // Get yields a pointer that is null when no data definition is stored yet. Callers must check
    // it before use.
    const aafUID_t* DataDef() const { return Get<aafUID_t>(kProp_Component_DataDefinition); }
    // The C++ path that stores a data definition, next to the interface's SetDataDef.
    HRESULT StoreDataDef(IAAFDataDef* pDataDef);
    HRESULT StoreLength(aafLength_t length);
};

class ImplSegment : public ImplComponent, public IAAFSegment {
public:
    explicit ImplSegment(const ClassInfo& cls) : ImplComponent(cls) {}
    void* Face(REFIID riid) override;
};

class ImplSequence final : public ImplSegment, public IAAFSequence {
public:
    AAF_LAYER_UNKNOWN
    ImplSequence() : ImplSegment(kClass_Sequence) {}

    STDMETHODIMP Initialize(IAAFDataDef* pDataDef) override;
    STDMETHODIMP AppendComponent(IAAFComponent* pComponent) override;
    STDMETHODIMP CountComponents(aafUInt32* pResult) override;
    STDMETHODIMP GetComponentAt(aafUInt32 index, IAAFComponent** ppComponent) override;
    STDMETHODIMP GetComponents(IEnumAAFComponents** ppEnum) override;

    void* Face(REFIID riid) override;
};

class ImplFiller final : public ImplSegment, public IAAFFiller {
public:
    AAF_LAYER_UNKNOWN
    ImplFiller() : ImplSegment(kClass_Filler) {}

    STDMETHODIMP Initialize(IAAFDataDef* pDataDef, aafLength_t length) override;

    void* Face(REFIID riid) override;
};

class ImplSourceReference : public ImplSegment, public IAAFSourceReference {
public:
    explicit ImplSourceReference(const ClassInfo& cls) : ImplSegment(cls) {}

    STDMETHODIMP GetSourceID(aafMobID_t* pSourceID) override;
    STDMETHODIMP SetSourceID(aafMobID_constref sourceID) override;
    STDMETHODIMP GetSourceMobSlotID(aafSlotID_t* pMobSlotID) override;
    STDMETHODIMP SetSourceMobSlotID(aafSlotID_t mobSlotID) override;

    void* Face(REFIID riid) override;
};

class ImplSourceClip final : public ImplSourceReference, public IAAFSourceClip {
public:
    AAF_LAYER_UNKNOWN
    ImplSourceClip() : ImplSourceReference(kClass_SourceClip) {}

    STDMETHODIMP Initialize(IAAFDataDef* pDataDef, aafLength_constref length, aafSourceRef_t sourceRef) override;
    STDMETHODIMP GetSourceReference(aafSourceRef_t* pSourceRef) override;
    STDMETHODIMP SetSourceReference(aafSourceRef_t sourceRef) override;

    void* Face(REFIID riid) override;
    void StoreSourceReference(const aafSourceRef_t& ref);
};

class ImplTimecode final : public ImplSegment, public IAAFTimecode {
public:
    AAF_LAYER_UNKNOWN
    ImplTimecode() : ImplSegment(kClass_Timecode) {}

    STDMETHODIMP Initialize(aafLength_t length, aafTimecode_t* pTimecode) override;
    STDMETHODIMP GetTimecode(aafTimecode_t* pTimecode) override;
    STDMETHODIMP SetTimecode(aafTimecode_t* timecode) override;

    void* Face(REFIID riid) override;

private:
    // Whether Initialize has run on this timecode. It is kept as a C++ field, not as a stored
    // property.
    bool m_initialized = false;
};

// ---------------------------------------------------------------------------
// Essence descriptors and locators.

class ImplEssenceDescriptor : public LayerObject, public IAAFEssenceDescriptor {
public:
    explicit ImplEssenceDescriptor(const ClassInfo& cls) : LayerObject(cls) {}

    STDMETHODIMP CountLocators(aafUInt32* pResult) override;
    STDMETHODIMP AppendLocator(IAAFLocator* pLocator) override;
    STDMETHODIMP GetLocatorAt(aafUInt32 index, IAAFLocator** ppLocator) override;
    STDMETHODIMP GetLocators(IEnumAAFLocators** ppEnum) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFEssenceDescriptor*>(this); }
};

class ImplFileDescriptor : public ImplEssenceDescriptor, public IAAFFileDescriptor {
public:
    explicit ImplFileDescriptor(const ClassInfo& cls) : ImplEssenceDescriptor(cls) {}

    STDMETHODIMP SetLength(aafLength_t length) override;
    STDMETHODIMP GetLength(aafLength_t* pLength) override;
    STDMETHODIMP SetSampleRate(aafRational_constref rate) override;
    STDMETHODIMP GetSampleRate(aafRational_t* pRate) override;

    void* Face(REFIID riid) override;
};

class ImplMultipleDescriptor final : public ImplFileDescriptor, public IAAFMultipleDescriptor {
public:
    AAF_LAYER_UNKNOWN
    ImplMultipleDescriptor() : ImplFileDescriptor(kClass_MultipleDescriptor) {}

    STDMETHODIMP Initialize() override;
    STDMETHODIMP CountFileDescriptors(aafUInt32* pResult) override;
    STDMETHODIMP AppendFileDescriptor(IAAFFileDescriptor* pFileDescriptor) override;
    STDMETHODIMP GetFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor** ppFileDescriptor) override;
    STDMETHODIMP GetFileDescriptors(IEnumAAFFileDescriptors** ppEnum) override;

    void* Face(REFIID riid) override;
};

class ImplDigitalImageDescriptor : public ImplFileDescriptor, public IAAFDigitalImageDescriptor {
public:
    explicit ImplDigitalImageDescriptor(const ClassInfo& cls);

    STDMETHODIMP SetCompression(aafUID_constref compression) override;
    STDMETHODIMP GetCompression(aafUID_t* pCompression) override;
    STDMETHODIMP SetStoredView(aafUInt32 StoredHeight, aafUInt32 StoredWidth) override;
    STDMETHODIMP GetStoredView(aafUInt32* pStoredHeight, aafUInt32* pStoredWidth) override;
    STDMETHODIMP SetSampledView(aafUInt32 SampledHeight, aafUInt32 SampledWidth, aafInt32 SampledXOffset,
                                aafInt32 SampledYOffset) override;
    STDMETHODIMP GetSampledView(aafUInt32* pSampledHeight, aafUInt32* pSampledWidth, aafInt32* pSampledXOffset,
                                aafInt32* pSampledYOffset) override;
    STDMETHODIMP SetDisplayView(aafUInt32 DisplayHeight, aafUInt32 DisplayWidth, aafInt32 DisplayXOffset,
                                aafInt32 DisplayYOffset) override;
    STDMETHODIMP GetDisplayView(aafUInt32* pDisplayHeight, aafUInt32* pDisplayWidth, aafInt32* pDisplayXOffset,
                                aafInt32* pDisplayYOffset) override;
    STDMETHODIMP SetFrameLayout(aafFrameLayout_t FrameLayout) override;
    STDMETHODIMP GetFrameLayout(aafFrameLayout_t* pFrameLayout) override;
    STDMETHODIMP SetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) override;
    STDMETHODIMP GetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) override;
    STDMETHODIMP GetVideoLineMapSize(aafUInt32* pNumberElements) override;
    STDMETHODIMP SetImageAspectRatio(aafRational_t ImageAspectRatio) override;
    STDMETHODIMP GetImageAspectRatio(aafRational_t* pImageAspectRatio) override;

    void* Face(REFIID riid) override;
};

// IAAFCDCIDescriptor and IAAFMPEGVideoDescriptor both have Initialize(); these faces
// give each its own implementation (and its own name for the fault switch).
struct CDCIFace : public IAAFCDCIDescriptor {
    STDMETHODIMP Initialize() override { return InitializeCDCI(); }
    virtual HRESULT InitializeCDCI() = 0;

protected:
    // A protected, non-virtual destructor, so nothing can delete through this face. Objects are
    // freed by LayerUnknown::ReleaseObject's delete this.
    ~CDCIFace() = default;
};

// Does for IAAFMPEGVideoDescriptor::Initialize what CDCIFace does for the CDCI one, forwarding it
// to InitializeMPEG.
struct MPEGVideoFace : public IAAFMPEGVideoDescriptor {
    STDMETHODIMP Initialize() override { return InitializeMPEG(); }
    virtual HRESULT InitializeMPEG() = 0;

protected:
    // Protected for the same reason as CDCIFace's destructor.
    ~MPEGVideoFace() = default;
};

// Not final. ImplMPEGVideoDescriptor derives from it, and the protected constructor lets it pass
// its own class.
class ImplCDCIDescriptor : public ImplDigitalImageDescriptor, public CDCIFace {
public:
    AAF_LAYER_UNKNOWN
    ImplCDCIDescriptor() : ImplCDCIDescriptor(kClass_CDCIDescriptor) {}

    HRESULT InitializeCDCI() override;
    STDMETHODIMP SetComponentWidth(aafInt32 ComponentWidth) override;
    STDMETHODIMP GetComponentWidth(aafInt32* pComponentWidth) override;
    STDMETHODIMP SetHorizontalSubsampling(aafUInt32 HorizontalSubsampling) override;
    STDMETHODIMP GetHorizontalSubsampling(aafUInt32* pHorizontalSubsampling) override;
    STDMETHODIMP SetVerticalSubsampling(aafUInt32 VerticalSubsampling) override;
    STDMETHODIMP GetVerticalSubsampling(aafUInt32* pVerticalSubsampling) override;
    STDMETHODIMP SetColorSiting(aafColorSiting_t ColorSiting) override;
    STDMETHODIMP GetColorSiting(aafColorSiting_t* pColorSiting) override;

    void* Face(REFIID riid) override;

protected:
    // Lets a subclass set the object's class. For example, ImplMPEGVideoDescriptor passes
    // kClass_MPEGVideoDescriptor so that IsA reports the MPEG class.
    explicit ImplCDCIDescriptor(const ClassInfo& cls);
};

// Reaches IAAFCDCIDescriptor through ImplCDCIDescriptor and adds MPEGVideoFace. A call to
// Initialize through the CDCI interface runs InitializeCDCI, and a call through the MPEG interface
// runs InitializeMPEG.
class ImplMPEGVideoDescriptor final : public ImplCDCIDescriptor, public MPEGVideoFace {
public:
    AAF_LAYER_UNKNOWN
    ImplMPEGVideoDescriptor() : ImplCDCIDescriptor(kClass_MPEGVideoDescriptor) {}

    HRESULT InitializeMPEG() override;
    STDMETHODIMP SetMaxGOP(aafUInt16 maxGOP) override;
    STDMETHODIMP GetMaxGOP(aafUInt16* pMaxGOP) override;
    STDMETHODIMP SetBitRate(aafUInt32 bitRate) override;
    STDMETHODIMP GetBitRate(aafUInt32* pBitRate) override;
    STDMETHODIMP SetProfileAndLevel(aafUInt8 profileAndLevel) override;
    STDMETHODIMP GetProfileAndLevel(aafUInt8* pProfileAndLevel) override;

    void* Face(REFIID riid) override;
};

class ImplSoundDescriptor : public ImplFileDescriptor, public IAAFSoundDescriptor {
public:
    AAF_LAYER_UNKNOWN
    ImplSoundDescriptor() : ImplSoundDescriptor(kClass_SoundDescriptor) {}

    STDMETHODIMP SetCompression(aafUID_constref compression) override;
    STDMETHODIMP GetCompression(aafUID_t* pCompression) override;
    STDMETHODIMP SetChannelCount(aafUInt32 channelCount) override;
    STDMETHODIMP GetChannelCount(aafUInt32* pChannelCount) override;
    STDMETHODIMP SetAudioSamplingRate(aafRational_t rate) override;
    STDMETHODIMP GetAudioSamplingRate(aafRational_t* pRate) override;
    STDMETHODIMP SetQuantizationBits(aafUInt32 bitsCount) override;
    STDMETHODIMP GetQuantizationBits(aafUInt32* pBitsCount) override;

    void* Face(REFIID riid) override;

protected:
    // Used by ImplPCMDescriptor so that the object carries kClass_PCMDescriptor.
    explicit ImplSoundDescriptor(const ClassInfo& cls) : ImplFileDescriptor(cls) {}
    // Whether the sound operations may run yet (a PCM descriptor waits for Initialize).
    virtual HRESULT Ready() const { return AAFRESULT_SUCCESS; }
};

class ImplPCMDescriptor final : public ImplSoundDescriptor, public IAAFPCMDescriptor {
public:
    AAF_LAYER_UNKNOWN
    ImplPCMDescriptor() : ImplSoundDescriptor(kClass_PCMDescriptor) {}

    STDMETHODIMP Initialize() override;
    STDMETHODIMP SetBlockAlign(aafUInt16 blockAlign) override;
    STDMETHODIMP GetBlockAlign(aafUInt16* pBlockAlign) override;
    STDMETHODIMP SetAverageBPS(aafUInt32 bps) override;
    STDMETHODIMP GetAverageBPS(aafUInt32* pBps) override;

    void* Face(REFIID riid) override;

protected:
    // Returns AAFRESULT_NOT_INITIALIZED until m_initialized is set. The base Ready always returns
    // success.
    HRESULT Ready() const override { return m_initialized ? AAFRESULT_SUCCESS : AAFRESULT_NOT_INITIALIZED; }

private:
    // Set by Initialize, then read by Ready to decide whether the sound operations may run.
    bool m_initialized = false;
};

class ImplLocator : public LayerObject, public IAAFLocator {
public:
    // A base for locator classes. Identity makes IAAFLocator the object's IUnknown.
    explicit ImplLocator(const ClassInfo& cls) : LayerObject(cls) {}

    STDMETHODIMP SetPath(aafCharacter_constptr pPath) override;
    STDMETHODIMP GetPath(aafCharacter* pPath, aafUInt32 bufSize) override;
    STDMETHODIMP GetPathBufLen(aafUInt32* pBufSize) override;

    void* Face(REFIID riid) override;
    IUnknown* Identity() override { return static_cast<IAAFLocator*>(this); }
};

class ImplNetworkLocator final : public ImplLocator, public IAAFNetworkLocator {
public:
    AAF_LAYER_UNKNOWN
    ImplNetworkLocator();

    STDMETHODIMP Initialize() override;

    void* Face(REFIID riid) override;
};

// ---------------------------------------------------------------------------
// Enumerators over a snapshot of objects.

template <class IEnum, class IItem>
class ImplEnum final : public LayerUnknown, public IEnum {
public:
    AAF_LAYER_UNKNOWN
    ImplEnum(const IID& enumIID, const IID& itemIID, const char* nextOneName, std::vector<Held<LayerObject>> items)
        : m_enumIID(enumIID), m_itemIID(itemIID), m_nextOneName(nextOneName), m_items(std::move(items)) {}

    // Advances only when handing out the face succeeds. A failed call leaves m_pos alone, so the
    // next call retries the same item.
    STDMETHODIMP NextOne(IItem** ppItem) override {
        AAF_LAYER_BEGIN(m_nextOneName)
        if (!ppItem) return AAFRESULT_NULL_PARAM;
        // m_pos == size means the snapshot is used up. Reset or a new enumerator is needed to read
        // it again.
        if (m_pos >= m_items.size()) return AAFRESULT_NO_MORE_OBJECTS;
        const HRESULT hr = GiveFace(m_items[m_pos].get(), m_itemIID, ppItem);
        if (hr == AAFRESULT_SUCCESS) ++m_pos;
        return hr;
        AAF_LAYER_END
    }
    // Fetches up to count items and stops early at the end or at the first face that cannot be
    // handed out. For example, with 5 items, m_pos at 3 and count 4, it fills 2 entries, sets
    // *pNumFetched to 2 and returns AAFRESULT_NO_MORE_OBJECTS.
    STDMETHODIMP Next(aafUInt32 count, IItem** ppItems, aafUInt32* pNumFetched) override {
        try {
            // Checked before anything is written, so a null out-pointer leaves m_pos unchanged.
            if (!ppItems || !pNumFetched) return AAFRESULT_NULL_PARAM;
            aafUInt32 n = 0;
            while (n < count && m_pos < m_items.size()) {
                if (GiveFace(m_items[m_pos].get(), m_itemIID, &ppItems[n]) != AAFRESULT_SUCCESS) break;
                ++m_pos;
                ++n;
            }
            *pNumFetched = n;
            // count 0 yields success with 0 fetched.
            return n == count ? AAFRESULT_SUCCESS : AAFRESULT_NO_MORE_OBJECTS;
        } catch (...) {
            return AAFRESULT_UNEXPECTED_EXCEPTION;
        }
    }
    // Relies on m_pos never exceeding m_items.size(), which keeps the subtraction from wrapping.
    // NextOne and Next advance only while below the size, and this method clamps. For example,
    // with 5 items and m_pos at 3, Skip(4) moves to 5 and reports no more objects, while Skip(2)
    // moves to 5 with success.
    STDMETHODIMP Skip(aafUInt32 count) override {
        if (count > m_items.size() - m_pos) {
            m_pos = m_items.size();
            return AAFRESULT_NO_MORE_OBJECTS;
        }
        m_pos += count;
        return AAFRESULT_SUCCESS;
    }
    // Rewinds over the same snapshot. Changes made since to the source collection stay unseen.
    STDMETHODIMP Reset() override {
        m_pos = 0;
        return AAFRESULT_SUCCESS;
    }
    STDMETHODIMP Clone(IEnum** ppEnum) override {
        try {
            if (!ppEnum) return AAFRESULT_NULL_PARAM;
            // Copies the item vector, so the clone shares the objects but moves through them on
            // its own. It starts at this enumerator's current position.
            auto* copy = new ImplEnum(m_enumIID, m_itemIID, m_nextOneName, m_items);
            copy->m_pos = m_pos;
            *ppEnum = copy;
            return AAFRESULT_SUCCESS;
        } catch (const std::bad_alloc&) {
            // Only a failed allocation is caught here. Other exceptions propagate.
            return AAFRESULT_NOMEMORY;
        }
    }

    // Answers only the enumerator IID given at construction. IUnknown goes through Identity in
    // QueryObject.
    void* Face(REFIID riid) override { return SameGUID(riid, m_enumIID) ? static_cast<IEnum*>(this) : nullptr; }
    IUnknown* Identity() override { return static_cast<IEnum*>(this); }

private:
    // Held by reference, so the IID passed to the constructor must outlive the enumerator, as the
    // global IID_* constants do.
    const IID& m_enumIID;
    const IID& m_itemIID;
    // The fault-switch name that NextOne passes to AAF_LAYER_BEGIN.
    const char* m_nextOneName;
    // Taken when the enumerator is made, so adding or removing objects later does not shift the
    // positions being read.
    std::vector<Held<LayerObject>> m_items;
    size_t m_pos = 0;
};

// Snapshot of the objects held by a vector of strong references.
std::vector<Held<LayerObject>> Snapshot(const std::vector<ObjRef>& refs);

}  // namespace aaflayer
