// Components: sequence, filler, source clip and timecode.
#include "AAFDataDefs.h"
#include "LayerClasses.h"

#include <cstdint>

namespace aaflayer {

namespace {

// An ID counts as nil when SameMobID matches it against a value-initialised aafMobID_t.
bool IsNilMobID(const aafMobID_t& id) {
    static const aafMobID_t kNil{};
    return SameMobID(id, kNil);
}

}  // namespace

// ---------------------------------------------------------------------------
// Component.

void* ImplComponent::Face(REFIID riid) {
    // Each Face override answers its own interface IID and passes any other IID to its base class,
    // so one object answers every interface up its class chain.
    if (SameGUID(riid, IID_IAAFComponent)) return static_cast<IAAFComponent*>(this);
    return LayerObject::Face(riid);
}

HRESULT ImplComponent::StoreDataDef(IAAFDataDef* pDataDef) {
    // The data definition is kept only as its AUID; an IAAFDataDef that ImplRef cannot convert is
    // refused with AAFRESULT_INVALID_OBJ before anything is stored.
    if (!pDataDef) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplDataDef> dd(pDataDef);
    if (!dd) return AAFRESULT_INVALID_OBJ;  // not a definition of this layer's dictionaries
    Set(kProp_Component_DataDefinition, dd->AUID());
    return AAFRESULT_SUCCESS;
}

HRESULT ImplComponent::StoreLength(aafLength_t length) {
    // Refusing negative lengths here is what lets AppendComponent sum lengths without checking for
    // negatives.
    if (length < 0) return AAFRESULT_BAD_LENGTH;
    Set(kProp_Component_Length, aafInt64(length));
    return AAFRESULT_SUCCESS;
}

STDMETHODIMP ImplComponent::SetLength(aafLength_constref length) {
    AAF_LAYER_BEGIN("IAAFComponent::SetLength")
    return StoreLength(length);
    AAF_LAYER_END
}

STDMETHODIMP ImplComponent::GetLength(aafLength_t* pLength) {
    AAF_LAYER_BEGIN("IAAFComponent::GetLength")
    if (!pLength) return AAFRESULT_NULL_PARAM;
    // An unset length is reported as AAFRESULT_PROP_NOT_PRESENT, not as 0.
    const std::optional<aafInt64> len = Int(kProp_Component_Length);
    if (!len) return AAFRESULT_PROP_NOT_PRESENT;
    *pLength = *len;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplComponent::SetDataDef(IAAFDataDef* pDataDef) {
    AAF_LAYER_BEGIN("IAAFComponent::SetDataDef")
    return StoreDataDef(pDataDef);
    AAF_LAYER_END
}

STDMETHODIMP ImplComponent::GetDataDef(IAAFDataDef** ppDatadef) {
    AAF_LAYER_BEGIN("IAAFComponent::GetDataDef")
    if (!ppDatadef) return AAFRESULT_NULL_PARAM;
    // DataDef returns null when no data definition has been stored; GiveDataDef turns the stored
    // AUID back into an interface for the caller.
    const aafUID_t* dd = DataDef();
    if (!dd) return AAFRESULT_OBJECT_NOT_FOUND;
    return GiveDataDef(*this, *dd, ppDatadef);
    AAF_LAYER_END
}

void* ImplSegment::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFSegment)) return static_cast<IAAFSegment*>(this);
    return ImplComponent::Face(riid);
}

// ---------------------------------------------------------------------------
// Sequence.

void* ImplSequence::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFSequence)) return static_cast<IAAFSequence*>(this);
    return ImplSegment::Face(riid);
}

STDMETHODIMP ImplSequence::Initialize(IAAFDataDef* pDataDef) {
    AAF_LAYER_BEGIN("IAAFSequence::Initialize")
    return StoreDataDef(pDataDef);
    AAF_LAYER_END
}

STDMETHODIMP ImplSequence::AppendComponent(IAAFComponent* pComponent) {
    AAF_LAYER_BEGIN("IAAFSequence::AppendComponent")
    if (!pComponent) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplComponent> comp(pComponent);
    // Every check below runs before the first change, so a failed append leaves the component list
    // and the length as they were.
    if (!comp) return AAFRESULT_INVALID_OBJ;
    if (const HRESULT hr = CanAttach(comp.get()); hr != AAFRESULT_SUCCESS) return hr;
    const aafUID_t* mine = DataDef();
    const aafUID_t* theirs = comp->DataDef();
    if (!mine || !theirs) return AAFRESULT_OBJECT_NOT_FOUND;
    // The component's data definition must convert to the sequence's, passed in that order.
    if (!DataDefConverts(*theirs, *mine)) return AAFRESULT_INVALID_DATADEF;
    const std::optional<aafInt64> add = comp->Int(kProp_Component_Length);
    if (!add) return AAFRESULT_PROP_NOT_PRESENT;
    // A sequence with no length yet counts as 0.
    const aafInt64 cur = Int(kProp_Component_Length).value_or(0);
    // Both lengths are never negative (SetLength refuses that).
    if (*add > INT64_MAX - cur) return AAFRESULT_BAD_LENGTH;
    const aafInt64 sum = cur + *add;
    // The sequence length stays equal to the sum of its appended components' lengths.
    AppendRef(kProp_Sequence_Components, comp.get());
    Set(kProp_Component_Length, sum);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSequence::CountComponents(aafUInt32* pResult) {
    AAF_LAYER_BEGIN("IAAFSequence::CountComponents")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    *pResult = static_cast<aafUInt32>(Refs(kProp_Sequence_Components).size());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSequence::GetComponentAt(aafUInt32 index, IAAFComponent** ppComponent) {
    AAF_LAYER_BEGIN("IAAFSequence::GetComponentAt")
    if (!ppComponent) return AAFRESULT_NULL_PARAM;
    const std::vector<ObjRef>& comps = Refs(kProp_Sequence_Components);
    // Valid indices run from 0 to count − 1.
    if (index >= comps.size()) return AAFRESULT_BADINDEX;
    return GiveFace(comps[index].get(), IID_IAAFComponent, ppComponent);
    AAF_LAYER_END
}

STDMETHODIMP ImplSequence::GetComponents(IEnumAAFComponents** ppEnum) {
    AAF_LAYER_BEGIN("IAAFSequence::GetComponents")
    if (!ppEnum) return AAFRESULT_NULL_PARAM;
    *ppEnum = new ImplEnum<IEnumAAFComponents, IAAFComponent>(IID_IEnumAAFComponents, IID_IAAFComponent,
                                                              "IEnumAAFComponents::NextOne",
                                                              Snapshot(Refs(kProp_Sequence_Components)));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Filler.

void* ImplFiller::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFFiller)) return static_cast<IAAFFiller*>(this);
    return ImplSegment::Face(riid);
}

STDMETHODIMP ImplFiller::Initialize(IAAFDataDef* pDataDef, aafLength_t length) {
    AAF_LAYER_BEGIN("IAAFFiller::Initialize")
    if (length < 0) return AAFRESULT_BAD_LENGTH;
    if (const HRESULT hr = StoreDataDef(pDataDef); hr != AAFRESULT_SUCCESS) return hr;
    return StoreLength(length);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Source reference and source clip.

void* ImplSourceReference::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFSourceReference)) return static_cast<IAAFSourceReference*>(this);
    return ImplSegment::Face(riid);
}

STDMETHODIMP ImplSourceReference::GetSourceID(aafMobID_t* pSourceID) {
    AAF_LAYER_BEGIN("IAAFSourceReference::GetSourceID")
    if (!pSourceID) return AAFRESULT_NULL_PARAM;
    const aafMobID_t* id = Get<aafMobID_t>(kProp_SourceReference_SourceID);
    if (!id) return AAFRESULT_PROP_NOT_PRESENT;
    *pSourceID = *id;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceReference::SetSourceID(aafMobID_constref sourceID) {
    AAF_LAYER_BEGIN("IAAFSourceReference::SetSourceID")
    Set(kProp_SourceReference_SourceID, sourceID);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceReference::GetSourceMobSlotID(aafSlotID_t* pMobSlotID) {
    AAF_LAYER_BEGIN("IAAFSourceReference::GetSourceMobSlotID")
    if (!pMobSlotID) return AAFRESULT_NULL_PARAM;
    const std::optional<aafInt64> id = Int(kProp_SourceReference_SourceMobSlotID);
    if (!id) return AAFRESULT_PROP_NOT_PRESENT;
    *pMobSlotID = static_cast<aafSlotID_t>(*id);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceReference::SetSourceMobSlotID(aafSlotID_t mobSlotID) {
    AAF_LAYER_BEGIN("IAAFSourceReference::SetSourceMobSlotID")
    Set(kProp_SourceReference_SourceMobSlotID, aafInt64(mobSlotID));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

void* ImplSourceClip::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFSourceClip)) return static_cast<IAAFSourceClip*>(this);
    return ImplSourceReference::Face(riid);
}

// A nil source ID ends the source chain; slot and start then mean nothing and are 0.
void ImplSourceClip::StoreSourceReference(const aafSourceRef_t& ref) {
    // Example: a nil source ID with slot 3 and start 100 stores slot 0 and start 0.
    const bool nil = IsNilMobID(ref.sourceID);
    Set(kProp_SourceReference_SourceID, ref.sourceID);
    Set(kProp_SourceReference_SourceMobSlotID, aafInt64(nil ? 0 : ref.sourceSlotID));
    Set(kProp_SourceClip_StartTime, aafInt64(nil ? 0 : ref.startTime));
}

STDMETHODIMP ImplSourceClip::Initialize(IAAFDataDef* pDataDef, aafLength_constref length, aafSourceRef_t sourceRef) {
    AAF_LAYER_BEGIN("IAAFSourceClip::Initialize")
    if (length < 0) return AAFRESULT_BAD_LENGTH;
    if (const HRESULT hr = StoreDataDef(pDataDef); hr != AAFRESULT_SUCCESS) return hr;
    StoreLength(length);
    StoreSourceReference(sourceRef);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceClip::GetSourceReference(aafSourceRef_t* pSourceRef) {
    AAF_LAYER_BEGIN("IAAFSourceClip::GetSourceReference")
    if (!pSourceRef) return AAFRESULT_NULL_PARAM;
    // Only the start time must be present; a missing source ID or slot reads as the zeroed
    // default.
    const std::optional<aafInt64> start = Int(kProp_SourceClip_StartTime);
    if (!start) return AAFRESULT_PROP_NOT_PRESENT;
    aafSourceRef_t ref{};
    if (const aafMobID_t* id = Get<aafMobID_t>(kProp_SourceReference_SourceID)) ref.sourceID = *id;
    ref.sourceSlotID = static_cast<aafSlotID_t>(Int(kProp_SourceReference_SourceMobSlotID).value_or(0));
    ref.startTime = *start;
    *pSourceRef = ref;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceClip::SetSourceReference(aafSourceRef_t sourceRef) {
    AAF_LAYER_BEGIN("IAAFSourceClip::SetSourceReference")
    StoreSourceReference(sourceRef);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Timecode.

void* ImplTimecode::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFTimecode)) return static_cast<IAAFTimecode*>(this);
    return ImplSegment::Face(riid);
}

STDMETHODIMP ImplTimecode::Initialize(aafLength_t length, aafTimecode_t* pTimecode) {
    AAF_LAYER_BEGIN("IAAFTimecode::Initialize")
    if (m_initialized) return AAFRESULT_ALREADY_INITIALIZED;
    if (!pTimecode) return AAFRESULT_NULL_PARAM;
    // The drop flag must be exactly kAAFTcNonDrop or kAAFTcDrop.
    if (pTimecode->drop != kAAFTcNonDrop && pTimecode->drop != kAAFTcDrop) return AAFRESULT_INVALID_TIMECODE;
    if (length < 0) return AAFRESULT_BAD_LENGTH;
    // The data definition is fixed to kAAFDataDef_LegacyTimecode rather than taken from the
    // caller.
    Set(kProp_Component_DataDefinition, kAAFDataDef_LegacyTimecode);
    StoreLength(length);
    Set(kProp_Timecode_Start, aafInt64(pTimecode->startFrame));
    Set(kProp_Timecode_FPS, aafInt64(pTimecode->fps));
    Set(kProp_Timecode_Drop, aafInt64(pTimecode->drop));
    m_initialized = true;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimecode::GetTimecode(aafTimecode_t* pTimecode) {
    AAF_LAYER_BEGIN("IAAFTimecode::GetTimecode")
    if (!m_initialized) return AAFRESULT_NOT_INITIALIZED;
    if (!pTimecode) return AAFRESULT_NULL_PARAM;
    aafTimecode_t tc{};
    tc.startFrame = Int(kProp_Timecode_Start).value_or(0);
    tc.drop = static_cast<aafDropType_t>(Int(kProp_Timecode_Drop).value_or(0));
    // The frame rate is narrowed to 16 bits on read.
    tc.fps = static_cast<aafUInt16>(Int(kProp_Timecode_FPS).value_or(0));
    *pTimecode = tc;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimecode::SetTimecode(aafTimecode_t* timecode) {
    AAF_LAYER_BEGIN("IAAFTimecode::SetTimecode")
    if (!m_initialized) return AAFRESULT_NOT_INITIALIZED;
    if (!timecode) return AAFRESULT_NULL_PARAM;
    // Only start, rate and drop change; the length and data definition set by Initialize stay.
    if (timecode->drop != kAAFTcNonDrop && timecode->drop != kAAFTcDrop) return AAFRESULT_INVALID_TIMECODE;
    Set(kProp_Timecode_Start, aafInt64(timecode->startFrame));
    Set(kProp_Timecode_FPS, aafInt64(timecode->fps));
    Set(kProp_Timecode_Drop, aafInt64(timecode->drop));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

}  // namespace aaflayer
