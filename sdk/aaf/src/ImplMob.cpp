// Mobs and mob slots.
#include "LayerClasses.h"

namespace aaflayer {

std::vector<Held<LayerObject>> Snapshot(const std::vector<ObjRef>& refs) {
    std::vector<Held<LayerObject>> items;
    items.reserve(refs.size());
    for (const ObjRef& r : refs) items.emplace_back(r.get(), true);
    return items;
}

// ---------------------------------------------------------------------------
// Mob.

ImplMob::ImplMob(const ClassInfo& cls) : LayerObject(cls) {
    // Each new mob gets a fresh ID, and the clock is read once so that LastModified and
    // CreationTime start out equal.
    Set(kProp_Mob_MobID, NewMobID());
    const aafTimeStamp_t now = Now();
    Set(kProp_Mob_LastModified, now);
    Set(kProp_Mob_CreationTime, now);
}

// Answers IAAFMob with this object and passes any other interface ID to LayerObject; the mob
// subclasses below put their own ID in front of this one the same way.
void* ImplMob::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFMob)) return static_cast<IAAFMob*>(this);
    return LayerObject::Face(riid);
}

STDMETHODIMP ImplMob::GetMobID(aafMobID_t* pMobID) {
    AAF_LAYER_BEGIN("IAAFMob::GetMobID")
    if (!pMobID) return AAFRESULT_NULL_PARAM;
    *pMobID = MobID();
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// The header path is taken only when the mob's owner is itself owned by an ImplHeader; then the
// header's result is returned and the Set below is skipped.
STDMETHODIMP ImplMob::SetMobID(aafMobID_constref mobID) {
    AAF_LAYER_BEGIN("IAAFMob::SetMobID")
    // In a file the ID is the mob's key there and must stay unique.
    if (LayerObject* content = Owner()) {
        // A mob that has an owner, but whose owner is not held by a header, falls through to the
        // plain Set.
        if (auto* header = dynamic_cast<ImplHeader*>(content->Owner())) return header->ChangeMobID(this, mobID);
    }
    Set(kProp_Mob_MobID, mobID);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMob::SetName(aafCharacter_constptr pName) {
    AAF_LAYER_BEGIN("IAAFMob::SetName")
    std::wstring name;
    // CheckString validates and converts the caller's string; if it fails, the stored name is left
    // untouched.
    if (const HRESULT hr = CheckString(pName, &name); hr != AAFRESULT_SUCCESS) return hr;
    Set(kProp_Mob_Name, std::move(name));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// A mob whose name was never set yields AAFRESULT_PROP_NOT_PRESENT. The buffer size a caller needs
// comes from GetNameBufLen, and both methods go through the same helper pair.
STDMETHODIMP ImplMob::GetName(aafCharacter* pName, aafUInt32 bufSize) {
    AAF_LAYER_BEGIN("IAAFMob::GetName")
    if (!pName) return AAFRESULT_NULL_PARAM;
    const std::wstring* name = Get<std::wstring>(kProp_Mob_Name);
    if (!name) return AAFRESULT_PROP_NOT_PRESENT;
    return CopyString(*name, pName, bufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplMob::GetNameBufLen(aafUInt32* pBufSize) {
    AAF_LAYER_BEGIN("IAAFMob::GetNameBufLen")
    if (!pBufSize) return AAFRESULT_NULL_PARAM;
    const std::wstring* name = Get<std::wstring>(kProp_Mob_Name);
    if (!name) return AAFRESULT_PROP_NOT_PRESENT;
    return StringBufLen(*name, pBufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplMob::CountSlots(aafNumSlots_t* pNumSlots) {
    AAF_LAYER_BEGIN("IAAFMob::CountSlots")
    if (!pNumSlots) return AAFRESULT_NULL_PARAM;
    *pNumSlots = static_cast<aafNumSlots_t>(Refs(kProp_Mob_Slots).size());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// ImplRef yields null when the interface is not backed by this layer's ImplMobSlot, giving
// AAFRESULT_INVALID_OBJ. CanAttach runs before AppendRef, so a refused slot leaves the slot list
// unchanged.
STDMETHODIMP ImplMob::AppendSlot(IAAFMobSlot* pSlot) {
    AAF_LAYER_BEGIN("IAAFMob::AppendSlot")
    if (!pSlot) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplMobSlot> slot(pSlot);
    if (!slot) return AAFRESULT_INVALID_OBJ;
    if (const HRESULT hr = CanAttach(slot.get()); hr != AAFRESULT_SUCCESS) return hr;
    AppendRef(kProp_Mob_Slots, slot.get());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMob::GetSlotAt(aafUInt32 index, IAAFMobSlot** ppSlot) {
    AAF_LAYER_BEGIN("IAAFMob::GetSlotAt")
    if (!ppSlot) return AAFRESULT_NULL_PARAM;
    const std::vector<ObjRef>& slots = Refs(kProp_Mob_Slots);
    // Indexes are zero-based: with three slots, index 3 or higher returns AAFRESULT_BADINDEX.
    if (index >= slots.size()) return AAFRESULT_BADINDEX;
    return GiveFace(slots[index].get(), IID_IAAFMobSlot, ppSlot);
    AAF_LAYER_END
}

// The enumerator gets a Snapshot copy of the slot list, so slots appended after this call are not
// seen by it.
STDMETHODIMP ImplMob::GetSlots(IEnumAAFMobSlots** ppEnum) {
    AAF_LAYER_BEGIN("IAAFMob::GetSlots")
    if (!ppEnum) return AAFRESULT_NULL_PARAM;
    *ppEnum = new ImplEnum<IEnumAAFMobSlots, IAAFMobSlot>(IID_IEnumAAFMobSlots, IID_IAAFMobSlot,
                                                          "IEnumAAFMobSlots::NextOne", Snapshot(Refs(kProp_Mob_Slots)));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Scans the slots in list order and returns the first whose SlotID matches, so with duplicate IDs
// the earliest slot wins. Slots without a SlotID are skipped. IDs are compared as aafInt64, the
// type NewTimelineSlot and SetSlotID store.
STDMETHODIMP ImplMob::LookupSlot(aafSlotID_t slotId, IAAFMobSlot** ppDestSlot) {
    AAF_LAYER_BEGIN("IAAFMob::LookupSlot")
    if (!ppDestSlot) return AAFRESULT_NULL_PARAM;
    for (const ObjRef& r : Refs(kProp_Mob_Slots)) {
        const std::optional<aafInt64> id = r.get()->Int(kProp_MobSlot_SlotID);
        if (id && *id == static_cast<aafInt64>(slotId)) return GiveFace(r.get(), IID_IAAFMobSlot, ppDestSlot);
    }
    return AAFRESULT_SLOT_NOT_FOUND;
    AAF_LAYER_END
}

// The public entry point wraps the helper in the layer's begin/end block; AddNilReference calls
// the helper directly from inside its own block.
STDMETHODIMP ImplMob::AppendNewTimelineSlot(aafRational_t editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                                            aafCharacter_constptr pSlotName, aafPosition_t origin,
                                            IAAFTimelineMobSlot** ppNewSlot) {
    AAF_LAYER_BEGIN("IAAFMob::AppendNewTimelineSlot")
    return NewTimelineSlot(editRate, pSegment, slotID, pSlotName, origin, ppNewSlot);
    AAF_LAYER_END
}

HRESULT ImplMob::NewTimelineSlot(const aafRational_t& editRate, IAAFSegment* pSegment, aafSlotID_t slotID,
                                 aafCharacter_constptr pSlotName, aafPosition_t origin,
                                 IAAFTimelineMobSlot** ppNewSlot) {
    // All three pointers are checked before anything is created, so a null argument never leaves a
    // half-built slot behind.
    if (!pSegment || !pSlotName || !ppNewSlot) return AAFRESULT_NULL_PARAM;
    std::wstring name;
    if (const HRESULT hr = CheckString(pSlotName, &name); hr != AAFRESULT_SUCCESS) return hr;
    // The false passed with a freshly created object differs from the true Snapshot passes for
    // objects already referenced. If any step below returns early, the slot goes away with this
    // holder and the mob is unchanged.
    Held<ImplTimelineMobSlot> slot(new ImplTimelineMobSlot, false);
    // The slot takes this mob's dictionary before its segment is attached.
    slot->SetDictionary(Dictionary());
    // The segment is attached before any property is set or the slot is appended, so a refused
    // segment returns before the mob is touched.
    if (const HRESULT hr = slot->AttachSegment(pSegment); hr != AAFRESULT_SUCCESS) return hr;
    // SlotID and Origin are widened to aafInt64 because LookupSlot, GetSlotID and GetOrigin read
    // them back through Int.
    slot->Set(kProp_MobSlot_SlotID, aafInt64(slotID));
    slot->Set(kProp_MobSlot_SlotName, std::move(name));
    slot->Set(kProp_TimelineMobSlot_EditRate, editRate);
    slot->Set(kProp_TimelineMobSlot_Origin, aafInt64(origin));
    // The slot is appended before the interface is handed out, so it stays in the mob even if
    // GiveFace then fails.
    AppendRef(kProp_Mob_Slots, slot.get());
    return GiveFace(slot.get(), IID_IAAFTimelineMobSlot, ppNewSlot);
}

// ---------------------------------------------------------------------------
// Master and source mob.

void* ImplMasterMob::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFMasterMob)) return static_cast<IAAFMasterMob*>(this);
    return ImplMob::Face(riid);
}

// Nothing to set here: the mob ID and the time stamps were already set by the ImplMob constructor.
STDMETHODIMP ImplMasterMob::Initialize() {
    AAF_LAYER_BEGIN("IAAFMasterMob::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

void* ImplSourceMob::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFSourceMob)) return static_cast<IAAFSourceMob*>(this);
    return ImplMob::Face(riid);
}

STDMETHODIMP ImplSourceMob::Initialize() {
    AAF_LAYER_BEGIN("IAAFSourceMob::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// The end of a source chain: a slot holding a source clip that refers to nothing.
STDMETHODIMP ImplSourceMob::AddNilReference(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* pDataDef,
                                            aafRational_t editRate) {
    AAF_LAYER_BEGIN("IAAFSourceMob::AddNilReference")
    if (editRate.denominator == 0) return AAFRESULT_BADRATE;
    if (!pDataDef) return AAFRESULT_NULL_PARAM;
    Held<ImplSourceClip> clip(new ImplSourceClip, false);
    clip->SetDictionary(Dictionary());
    // The data definition and length are stored in that order, and the first failure returns
    // before the slot exists.
    if (const HRESULT hr = clip->StoreDataDef(pDataDef); hr != AAFRESULT_SUCCESS) return hr;
    if (const HRESULT hr = clip->StoreLength(length); hr != AAFRESULT_SUCCESS) return hr;
    clip->StoreSourceReference(aafSourceRef_t{});
    IAAFTimelineMobSlot* slot = nullptr;
    // The slot always gets the fixed name L"Test" and origin 0. The clip goes in through its
    // IAAFSegment face, the same path a caller's segment takes.
    const HRESULT hr = NewTimelineSlot(editRate, static_cast<IAAFSegment*>(clip.get()), slotID, L"Test", 0, &slot);
    // NewTimelineSlot hands back an interface for the caller, but this method returns none, so it
    // is released at once. If the slot was never created, the pointer stays null and nothing is
    // released.
    if (slot) slot->Release();
    return hr;
    AAF_LAYER_END
}

STDMETHODIMP ImplSourceMob::SetEssenceDescriptor(IAAFEssenceDescriptor* pEssence) {
    AAF_LAYER_BEGIN("IAAFSourceMob::SetEssenceDescriptor")
    if (!pEssence) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplEssenceDescriptor> desc(pEssence);
    if (!desc) return AAFRESULT_INVALID_OBJ;
    if (const HRESULT hr = CanAttach(desc.get()); hr != AAFRESULT_SUCCESS) return hr;
    // SetRef replaces any descriptor already held, so the mob keeps at most one.
    SetRef(kProp_SourceMob_EssenceDescription, desc.get());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Without a descriptor the SDK succeeds and leaves *ppEssence as it was.
STDMETHODIMP ImplSourceMob::GetEssenceDescriptor(IAAFEssenceDescriptor** ppEssence) {
    AAF_LAYER_BEGIN("IAAFSourceMob::GetEssenceDescriptor")
    if (!ppEssence) return AAFRESULT_NULL_PARAM;
    // GiveFace is asked for IAAFEssenceDescriptor only once a descriptor is present.
    LayerObject* desc = Ref(kProp_SourceMob_EssenceDescription);
    if (!desc) return AAFRESULT_SUCCESS;
    return GiveFace(desc, IID_IAAFEssenceDescriptor, ppEssence);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Mob slots.

void* ImplMobSlot::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFMobSlot)) return static_cast<IAAFMobSlot*>(this);
    return LayerObject::Face(riid);
}

// Shared by SetSegment and NewTimelineSlot and not wrapped in the layer's begin/end block, because
// both callers already run inside one. SetRef replaces any existing segment.
HRESULT ImplMobSlot::AttachSegment(IAAFSegment* pSegment) {
    if (!pSegment) return AAFRESULT_NULL_PARAM;
    ImplRef<ImplSegment> seg(pSegment);
    if (!seg) return AAFRESULT_INVALID_OBJ;
    if (const HRESULT hr = CanAttach(seg.get()); hr != AAFRESULT_SUCCESS) return hr;
    SetRef(kProp_MobSlot_Segment, seg.get());
    return AAFRESULT_SUCCESS;
}

STDMETHODIMP ImplMobSlot::GetSegment(IAAFSegment** ppResult) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetSegment")
    if (!ppResult) return AAFRESULT_NULL_PARAM;
    LayerObject* seg = Ref(kProp_MobSlot_Segment);
    // A missing segment reports AAFRESULT_NULLOBJECT, unlike a missing name or ID, which reports
    // AAFRESULT_PROP_NOT_PRESENT.
    if (!seg) return AAFRESULT_NULLOBJECT;
    return GiveFace(seg, IID_IAAFSegment, ppResult);
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::SetSegment(IAAFSegment* pSegment) {
    AAF_LAYER_BEGIN("IAAFMobSlot::SetSegment")
    return AttachSegment(pSegment);
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::SetName(aafCharacter_constptr pName) {
    AAF_LAYER_BEGIN("IAAFMobSlot::SetName")
    std::wstring name;
    if (const HRESULT hr = CheckString(pName, &name); hr != AAFRESULT_SUCCESS) return hr;
    Set(kProp_MobSlot_SlotName, std::move(name));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::GetName(aafCharacter* pName, aafUInt32 bufSize) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetName")
    if (!pName) return AAFRESULT_NULL_PARAM;
    const std::wstring* name = Get<std::wstring>(kProp_MobSlot_SlotName);
    if (!name) return AAFRESULT_PROP_NOT_PRESENT;
    return CopyString(*name, pName, bufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::GetNameBufLen(aafUInt32* pBufSize) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetNameBufLen")
    if (!pBufSize) return AAFRESULT_NULL_PARAM;
    const std::wstring* name = Get<std::wstring>(kProp_MobSlot_SlotName);
    if (!name) return AAFRESULT_PROP_NOT_PRESENT;
    return StringBufLen(*name, pBufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::GetPhysicalNum(aafUInt32* pResult) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetPhysicalNum")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    const std::optional<aafInt64> n = Int(kProp_MobSlot_PhysicalTrackNumber);
    if (!n) return AAFRESULT_PROP_NOT_PRESENT;
    *pResult = static_cast<aafUInt32>(*n);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::SetPhysicalNum(aafUInt32 number) {
    AAF_LAYER_BEGIN("IAAFMobSlot::SetPhysicalNum")
    Set(kProp_MobSlot_PhysicalTrackNumber, aafInt64(number));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// The data definition is read from the slot's segment, not from the slot. A missing segment gives
// AAFRESULT_NULLOBJECT, and a segment without a data definition gives AAFRESULT_OBJECT_NOT_FOUND.
STDMETHODIMP ImplMobSlot::GetDataDef(IAAFDataDef** ppResult) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetDataDef")
    if (!ppResult) return AAFRESULT_NULL_PARAM;
    // The static_cast relies on the segment reference holding an ImplSegment; AttachSegment, the
    // only setter here, stores only objects that ImplRef<ImplSegment> accepted.
    auto* seg = static_cast<ImplSegment*>(Ref(kProp_MobSlot_Segment));
    if (!seg) return AAFRESULT_NULLOBJECT;
    const aafUID_t* dd = seg->DataDef();
    if (!dd) return AAFRESULT_OBJECT_NOT_FOUND;
    return GiveDataDef(*seg, *dd, ppResult);
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::GetSlotID(aafSlotID_t* pResult) {
    AAF_LAYER_BEGIN("IAAFMobSlot::GetSlotID")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    const std::optional<aafInt64> id = Int(kProp_MobSlot_SlotID);
    if (!id) return AAFRESULT_PROP_NOT_PRESENT;
    *pResult = static_cast<aafSlotID_t>(*id);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMobSlot::SetSlotID(aafSlotID_t value) {
    AAF_LAYER_BEGIN("IAAFMobSlot::SetSlotID")
    Set(kProp_MobSlot_SlotID, aafInt64(value));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Passes kClass_TimelineMobSlot up, so the slot reports the timeline class rather than the plain
// mob slot class.
ImplTimelineMobSlot::ImplTimelineMobSlot() : ImplMobSlot(kClass_TimelineMobSlot) {}

void* ImplTimelineMobSlot::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFTimelineMobSlot)) return static_cast<IAAFTimelineMobSlot*>(this);
    return ImplMobSlot::Face(riid);
}

STDMETHODIMP ImplTimelineMobSlot::Initialize() {
    AAF_LAYER_BEGIN("IAAFTimelineMobSlot::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimelineMobSlot::GetEditRate(aafRational_t* pEditRate) {
    AAF_LAYER_BEGIN("IAAFTimelineMobSlot::GetEditRate")
    if (!pEditRate) return AAFRESULT_NULL_PARAM;
    // A slot built by NewTimelineSlot always has an edit rate, since that helper sets it before
    // appending.
    const aafRational_t* r = Get<aafRational_t>(kProp_TimelineMobSlot_EditRate);
    if (!r) return AAFRESULT_PROP_NOT_PRESENT;
    *pEditRate = *r;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimelineMobSlot::SetEditRate(aafRational_constref editRate) {
    AAF_LAYER_BEGIN("IAAFTimelineMobSlot::SetEditRate")
    Set(kProp_TimelineMobSlot_EditRate, editRate);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimelineMobSlot::GetOrigin(aafPosition_t* pOrigin) {
    AAF_LAYER_BEGIN("IAAFTimelineMobSlot::GetOrigin")
    if (!pOrigin) return AAFRESULT_NULL_PARAM;
    // Origin is read through Int because every writer stores it as aafInt64; it is assigned
    // straight to aafPosition_t.
    const std::optional<aafInt64> o = Int(kProp_TimelineMobSlot_Origin);
    if (!o) return AAFRESULT_PROP_NOT_PRESENT;
    *pOrigin = *o;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplTimelineMobSlot::SetOrigin(aafPosition_t origin) {
    AAF_LAYER_BEGIN("IAAFTimelineMobSlot::SetOrigin")
    Set(kProp_TimelineMobSlot_Origin, aafInt64(origin));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

}  // namespace aaflayer
