// Essence descriptors and locators.
#include "LayerClasses.h"

namespace aaflayer {

namespace {

// Getter of an optional integer property into an out argument of type T.
template <class T>
HRESULT GetIntProp(const LayerObject& obj, const PropDef& d, T* out) {
    // The out pointer is checked before the property is looked up, so a null pointer gives
    // AAFRESULT_NULL_PARAM whether or not the property is set; on any failure *out keeps its old
    // value.
    if (!out) return AAFRESULT_NULL_PARAM;
    // Integer properties are stored as aafInt64 and narrowed to T by static_cast on the way out,
    // so the value must fit T: 300 stored and read into an aafUInt8 comes back as 44, the value
    // modulo 256.
    const std::optional<aafInt64> v = obj.Int(d);
    if (!v) return AAFRESULT_PROP_NOT_PRESENT;
    *out = static_cast<T>(*v);
    return AAFRESULT_SUCCESS;
}

// Same order of checks as GetIntProp, for rational properties; the stored struct is copied whole
// into *out only when present.
HRESULT GetRationalProp(const LayerObject& obj, const PropDef& d, aafRational_t* out) {
    if (!out) return AAFRESULT_NULL_PARAM;
    // A null result from Get becomes AAFRESULT_PROP_NOT_PRESENT.
    const aafRational_t* v = obj.Get<aafRational_t>(d);
    if (!v) return AAFRESULT_PROP_NOT_PRESENT;
    *out = *v;
    return AAFRESULT_SUCCESS;
}

// UID counterpart of GetRationalProp, shared by the image and sound compression getters.
HRESULT GetUIDProp(const LayerObject& obj, const PropDef& d, aafUID_t* out) {
    if (!out) return AAFRESULT_NULL_PARAM;
    const aafUID_t* v = obj.Get<aafUID_t>(d);
    if (!v) return AAFRESULT_PROP_NOT_PRESENT;
    *out = *v;
    return AAFRESULT_SUCCESS;
}

// A view (height, width, x and y offset) is present when its height is.
HRESULT GetView(const LayerObject& obj, const PropDef& h, const PropDef& w, const PropDef& x, const PropDef& y,
                aafUInt32* pH, aafUInt32* pW, aafInt32* pX, aafInt32* pY) {
    // All four out pointers must be given, even when the caller wants only height and width.
    if (!pH || !pW || !pX || !pY) return AAFRESULT_NULL_PARAM;
    // Only the height decides presence; a missing width or offset reads as 0, so a view with
    // height 480 and nothing else returns 480, 0, 0, 0. The view setters in this file always write
    // all four together.
    if (!obj.Has(h)) return AAFRESULT_PROP_NOT_PRESENT;
    *pH = static_cast<aafUInt32>(obj.Int(h).value_or(0));
    *pW = static_cast<aafUInt32>(obj.Int(w).value_or(0));
    *pX = static_cast<aafInt32>(obj.Int(x).value_or(0));
    *pY = static_cast<aafInt32>(obj.Int(y).value_or(0));
    return AAFRESULT_SUCCESS;
}

}  // namespace

// ---------------------------------------------------------------------------
// Essence descriptor.

void* ImplEssenceDescriptor::Face(REFIID riid) {
    // Each Face in this file answers its own interface and passes any other IID to its base
    // class's Face, so an object answers for every interface up its chain; this one ends the
    // descriptor chain at LayerObject.
    if (SameGUID(riid, IID_IAAFEssenceDescriptor)) return static_cast<IAAFEssenceDescriptor*>(this);
    return LayerObject::Face(riid);
}

// The count is the size of the locator reference list, narrowed to 32 bits; a descriptor with no
// locators reports 0.
STDMETHODIMP ImplEssenceDescriptor::CountLocators(aafUInt32* pResult) {
    AAF_LAYER_BEGIN("IAAFEssenceDescriptor::CountLocators")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    *pResult = static_cast<aafUInt32>(Refs(kProp_EssenceDescriptor_Locator).size());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplEssenceDescriptor::AppendLocator(IAAFLocator* pLocator) {
    AAF_LAYER_BEGIN("IAAFEssenceDescriptor::AppendLocator")
    if (!pLocator) return AAFRESULT_NULL_PARAM;
    // The interface pointer is turned back into the layer's own locator; when that yields nothing
    // the call fails with AAFRESULT_INVALID_OBJ and nothing is appended.
    ImplRef<ImplLocator> loc(pLocator);
    if (!loc) return AAFRESULT_INVALID_OBJ;
    // CanAttach is asked before the list changes; its failure code is returned unchanged and the
    // locator list stays the same.
    if (const HRESULT hr = CanAttach(loc.get()); hr != AAFRESULT_SUCCESS) return hr;
    // Locators go on the end, so the index GetLocatorAt takes follows the order of appending,
    // starting at 0.
    AppendRef(kProp_EssenceDescriptor_Locator, loc.get());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplEssenceDescriptor::GetLocatorAt(aafUInt32 index, IAAFLocator** ppLocator) {
    AAF_LAYER_BEGIN("IAAFEssenceDescriptor::GetLocatorAt")
    if (!ppLocator) return AAFRESULT_NULL_PARAM;
    const std::vector<ObjRef>& locs = Refs(kProp_EssenceDescriptor_Locator);
    // Indexes are zero based: with three locators, index 3 or more gives AAFRESULT_BADINDEX and
    // *ppLocator is not written.
    if (index >= locs.size()) return AAFRESULT_BADINDEX;
    // GiveFace hands the locator out through IAAFLocator, and its result is the call's result.
    return GiveFace(locs[index].get(), IID_IAAFLocator, ppLocator);
    AAF_LAYER_END
}

// The enumerator is built over Snapshot of the locator list as it stands at this call and goes
// straight to *ppEnum; its NextOne yields IAAFLocator faces.
STDMETHODIMP ImplEssenceDescriptor::GetLocators(IEnumAAFLocators** ppEnum) {
    AAF_LAYER_BEGIN("IAAFEssenceDescriptor::GetLocators")
    if (!ppEnum) return AAFRESULT_NULL_PARAM;
    *ppEnum = new ImplEnum<IEnumAAFLocators, IAAFLocator>(IID_IEnumAAFLocators, IID_IAAFLocator,
                                                          "IEnumAAFLocators::NextOne",
                                                          Snapshot(Refs(kProp_EssenceDescriptor_Locator)));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// File descriptor.

void* ImplFileDescriptor::Face(REFIID riid) {
    // File descriptors add IAAFFileDescriptor and defer to the essence descriptor, which also
    // gives them the locator methods.
    if (SameGUID(riid, IID_IAAFFileDescriptor)) return static_cast<IAAFFileDescriptor*>(this);
    return ImplEssenceDescriptor::Face(riid);
}

// The length is widened to aafInt64 and stored with no range check; GetLength narrows it back.
STDMETHODIMP ImplFileDescriptor::SetLength(aafLength_t length) {
    AAF_LAYER_BEGIN("IAAFFileDescriptor::SetLength")
    Set(kProp_FileDescriptor_Length, aafInt64(length));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Until the length property is set this returns AAFRESULT_PROP_NOT_PRESENT.
STDMETHODIMP ImplFileDescriptor::GetLength(aafLength_t* pLength) {
    AAF_LAYER_BEGIN("IAAFFileDescriptor::GetLength")
    return GetIntProp(*this, kProp_FileDescriptor_Length, pLength);
    AAF_LAYER_END
}

// The rational is stored as given; a zero denominator is not checked here.
STDMETHODIMP ImplFileDescriptor::SetSampleRate(aafRational_constref rate) {
    AAF_LAYER_BEGIN("IAAFFileDescriptor::SetSampleRate")
    Set(kProp_FileDescriptor_SampleRate, rate);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplFileDescriptor::GetSampleRate(aafRational_t* pRate) {
    AAF_LAYER_BEGIN("IAAFFileDescriptor::GetSampleRate")
    return GetRationalProp(*this, kProp_FileDescriptor_SampleRate, pRate);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Multiple descriptor.

void* ImplMultipleDescriptor::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFMultipleDescriptor)) return static_cast<IAAFMultipleDescriptor*>(this);
    return ImplFileDescriptor::Face(riid);
}

// Does no work: nothing is set and repeated calls all succeed, so no call order is needed before
// the other methods.
STDMETHODIMP ImplMultipleDescriptor::Initialize() {
    AAF_LAYER_BEGIN("IAAFMultipleDescriptor::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Counts the file descriptor references, 0 when none have been appended.
STDMETHODIMP ImplMultipleDescriptor::CountFileDescriptors(aafUInt32* pResult) {
    AAF_LAYER_BEGIN("IAAFMultipleDescriptor::CountFileDescriptors")
    if (!pResult) return AAFRESULT_NULL_PARAM;
    *pResult = static_cast<aafUInt32>(Refs(kProp_MultipleDescriptor_FileDescriptors).size());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMultipleDescriptor::AppendFileDescriptor(IAAFFileDescriptor* pFileDescriptor) {
    AAF_LAYER_BEGIN("IAAFMultipleDescriptor::AppendFileDescriptor")
    if (!pFileDescriptor) return AAFRESULT_NULL_PARAM;
    // As in AppendLocator, the pointer must turn back into a layer file descriptor and CanAttach
    // must allow it before it is appended at the end of the list.
    ImplRef<ImplFileDescriptor> desc(pFileDescriptor);
    if (!desc) return AAFRESULT_INVALID_OBJ;
    if (const HRESULT hr = CanAttach(desc.get()); hr != AAFRESULT_SUCCESS) return hr;
    AppendRef(kProp_MultipleDescriptor_FileDescriptors, desc.get());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMultipleDescriptor::GetFileDescriptorAt(aafUInt32 index, IAAFFileDescriptor** ppFileDescriptor) {
    AAF_LAYER_BEGIN("IAAFMultipleDescriptor::GetFileDescriptorAt")
    if (!ppFileDescriptor) return AAFRESULT_NULL_PARAM;
    const std::vector<ObjRef>& descs = Refs(kProp_MultipleDescriptor_FileDescriptors);
    // Zero based, as in GetLocatorAt: an index equal to the count gives AAFRESULT_BADINDEX.
    if (index >= descs.size()) return AAFRESULT_BADINDEX;
    return GiveFace(descs[index].get(), IID_IAAFFileDescriptor, ppFileDescriptor);
    AAF_LAYER_END
}

// Same pattern as GetLocators, over the file descriptor list, yielding IAAFFileDescriptor faces.
STDMETHODIMP ImplMultipleDescriptor::GetFileDescriptors(IEnumAAFFileDescriptors** ppEnum) {
    AAF_LAYER_BEGIN("IAAFMultipleDescriptor::GetFileDescriptors")
    if (!ppEnum) return AAFRESULT_NULL_PARAM;
    *ppEnum = new ImplEnum<IEnumAAFFileDescriptors, IAAFFileDescriptor>(
        IID_IEnumAAFFileDescriptors, IID_IAAFFileDescriptor, "IEnumAAFFileDescriptors::NextOne",
        Snapshot(Refs(kProp_MultipleDescriptor_FileDescriptors)));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Digital image descriptor: the SDK stores every value as given.

ImplDigitalImageDescriptor::ImplDigitalImageDescriptor(const ClassInfo& cls) : ImplFileDescriptor(cls) {
    // This constructor gives stored height and width 0, a full frame layout and an aspect ratio of
    // 0/1, so their getters succeed on a new object; compression, the sampled and display views
    // and the video line map are not set here, so their getters report AAFRESULT_PROP_NOT_PRESENT
    // until set.
    Set(kProp_DigitalImageDescriptor_StoredHeight, aafInt64(0));
    Set(kProp_DigitalImageDescriptor_StoredWidth, aafInt64(0));
    Set(kProp_DigitalImageDescriptor_FrameLayout, aafInt64(kAAFFullFrame));
    Set(kProp_DigitalImageDescriptor_ImageAspectRatio, aafRational_t{0, 1});
}

void* ImplDigitalImageDescriptor::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFDigitalImageDescriptor)) return static_cast<IAAFDigitalImageDescriptor*>(this);
    return ImplFileDescriptor::Face(riid);
}

// The compression UID is stored as given; it is not checked against any list.
STDMETHODIMP ImplDigitalImageDescriptor::SetCompression(aafUID_constref compression) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetCompression")
    Set(kProp_DigitalImageDescriptor_Compression, compression);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::GetCompression(aafUID_t* pCompression) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetCompression")
    return GetUIDProp(*this, kProp_DigitalImageDescriptor_Compression, pCompression);
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::SetStoredView(aafUInt32 StoredHeight, aafUInt32 StoredWidth) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetStoredView")
    Set(kProp_DigitalImageDescriptor_StoredHeight, aafInt64(StoredHeight));
    Set(kProp_DigitalImageDescriptor_StoredWidth, aafInt64(StoredWidth));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Unlike the sampled and display views, the stored view never reports a missing property: a part
// not set reads as 0, and the constructor sets both.
STDMETHODIMP ImplDigitalImageDescriptor::GetStoredView(aafUInt32* pStoredHeight, aafUInt32* pStoredWidth) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetStoredView")
    if (!pStoredHeight || !pStoredWidth) return AAFRESULT_NULL_PARAM;
    *pStoredHeight = static_cast<aafUInt32>(Int(kProp_DigitalImageDescriptor_StoredHeight).value_or(0));
    *pStoredWidth = static_cast<aafUInt32>(Int(kProp_DigitalImageDescriptor_StoredWidth).value_or(0));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::SetSampledView(aafUInt32 SampledHeight, aafUInt32 SampledWidth,
                                                        aafInt32 SampledXOffset, aafInt32 SampledYOffset) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetSampledView")
    Set(kProp_DigitalImageDescriptor_SampledHeight, aafInt64(SampledHeight));
    Set(kProp_DigitalImageDescriptor_SampledWidth, aafInt64(SampledWidth));
    Set(kProp_DigitalImageDescriptor_SampledXOffset, aafInt64(SampledXOffset));
    Set(kProp_DigitalImageDescriptor_SampledYOffset, aafInt64(SampledYOffset));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Fails with AAFRESULT_PROP_NOT_PRESENT until SetSampledView has stored a height.
STDMETHODIMP ImplDigitalImageDescriptor::GetSampledView(aafUInt32* pSampledHeight, aafUInt32* pSampledWidth,
                                                        aafInt32* pSampledXOffset, aafInt32* pSampledYOffset) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetSampledView")
    return GetView(*this, kProp_DigitalImageDescriptor_SampledHeight, kProp_DigitalImageDescriptor_SampledWidth,
                   kProp_DigitalImageDescriptor_SampledXOffset, kProp_DigitalImageDescriptor_SampledYOffset,
                   pSampledHeight, pSampledWidth, pSampledXOffset, pSampledYOffset);
    AAF_LAYER_END
}

// Same layout as SetSampledView, into the display properties.
STDMETHODIMP ImplDigitalImageDescriptor::SetDisplayView(aafUInt32 DisplayHeight, aafUInt32 DisplayWidth,
                                                        aafInt32 DisplayXOffset, aafInt32 DisplayYOffset) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetDisplayView")
    Set(kProp_DigitalImageDescriptor_DisplayHeight, aafInt64(DisplayHeight));
    Set(kProp_DigitalImageDescriptor_DisplayWidth, aafInt64(DisplayWidth));
    Set(kProp_DigitalImageDescriptor_DisplayXOffset, aafInt64(DisplayXOffset));
    Set(kProp_DigitalImageDescriptor_DisplayYOffset, aafInt64(DisplayYOffset));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Like GetSampledView; presence follows the display height only.
STDMETHODIMP ImplDigitalImageDescriptor::GetDisplayView(aafUInt32* pDisplayHeight, aafUInt32* pDisplayWidth,
                                                        aafInt32* pDisplayXOffset, aafInt32* pDisplayYOffset) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetDisplayView")
    return GetView(*this, kProp_DigitalImageDescriptor_DisplayHeight, kProp_DigitalImageDescriptor_DisplayWidth,
                   kProp_DigitalImageDescriptor_DisplayXOffset, kProp_DigitalImageDescriptor_DisplayYOffset,
                   pDisplayHeight, pDisplayWidth, pDisplayXOffset, pDisplayYOffset);
    AAF_LAYER_END
}

// The frame layout is stored as its integer value with no check that it names a known layout.
STDMETHODIMP ImplDigitalImageDescriptor::SetFrameLayout(aafFrameLayout_t FrameLayout) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetFrameLayout")
    Set(kProp_DigitalImageDescriptor_FrameLayout, aafInt64(FrameLayout));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// GetIntProp casts the stored integer back to aafFrameLayout_t.
STDMETHODIMP ImplDigitalImageDescriptor::GetFrameLayout(aafFrameLayout_t* pFrameLayout) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetFrameLayout")
    return GetIntProp(*this, kProp_DigitalImageDescriptor_FrameLayout, pFrameLayout);
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::SetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetVideoLineMap")
    if (!pVideoLineMap) return AAFRESULT_NULL_PARAM;
    // The byte size is computed in 64 bits so numberElements * 4 cannot wrap; the 65535-byte limit
    // allows at most 16383 elements (16383 * 4 = 65532), while 16384 gives AAFRESULT_BAD_SIZE. A
    // count of 0 with a non-null pointer stores an empty map.
    if (static_cast<aafUInt64>(numberElements) * sizeof(aafInt32) > 65535) return AAFRESULT_BAD_SIZE;
    // The caller's array is copied into a new vector, so its buffer can be freed or reused after
    // the call.
    Set(kProp_DigitalImageDescriptor_VideoLineMap, std::vector<aafInt32>(pVideoLineMap, pVideoLineMap + numberElements));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::GetVideoLineMap(aafUInt32 numberElements, aafInt32* pVideoLineMap) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetVideoLineMap")
    if (!pVideoLineMap) return AAFRESULT_NULL_PARAM;
    const auto* map = Get<std::vector<aafInt32>>(kProp_DigitalImageDescriptor_VideoLineMap);
    if (!map) return AAFRESULT_PROP_NOT_PRESENT;
    // The caller's buffer must hold at least the stored count; a larger one is accepted and only
    // the first map->size() elements are written, the rest left as they were. With 4 stored and
    // numberElements 3 the result is AAFRESULT_SMALLBUF and nothing is copied.
    if (numberElements < map->size()) return AAFRESULT_SMALLBUF;
    std::copy(map->begin(), map->end(), pVideoLineMap);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Gives the element count for sizing the buffer passed to GetVideoLineMap;
// AAFRESULT_PROP_NOT_PRESENT when no map was set.
STDMETHODIMP ImplDigitalImageDescriptor::GetVideoLineMapSize(aafUInt32* pNumberElements) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetVideoLineMapSize")
    if (!pNumberElements) return AAFRESULT_NULL_PARAM;
    const auto* map = Get<std::vector<aafInt32>>(kProp_DigitalImageDescriptor_VideoLineMap);
    if (!map) return AAFRESULT_PROP_NOT_PRESENT;
    *pNumberElements = static_cast<aafUInt32>(map->size());
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

// Stored as given, replacing the 0/1 the constructor set.
STDMETHODIMP ImplDigitalImageDescriptor::SetImageAspectRatio(aafRational_t ImageAspectRatio) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::SetImageAspectRatio")
    Set(kProp_DigitalImageDescriptor_ImageAspectRatio, ImageAspectRatio);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplDigitalImageDescriptor::GetImageAspectRatio(aafRational_t* pImageAspectRatio) {
    AAF_LAYER_BEGIN("IAAFDigitalImageDescriptor::GetImageAspectRatio")
    return GetRationalProp(*this, kProp_DigitalImageDescriptor_ImageAspectRatio, pImageAspectRatio);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// CDCI descriptor.

ImplCDCIDescriptor::ImplCDCIDescriptor(const ClassInfo& cls) : ImplDigitalImageDescriptor(cls) {
    // A new CDCI descriptor starts with component width 8 and horizontal subsampling 1 on top of
    // the digital image defaults; vertical subsampling and color siting are not set here, so their
    // getters report AAFRESULT_PROP_NOT_PRESENT until set.
    Set(kProp_CDCIDescriptor_ComponentWidth, aafInt64(8));
    Set(kProp_CDCIDescriptor_HorizontalSubsampling, aafInt64(1));
}

void* ImplCDCIDescriptor::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFCDCIDescriptor)) return static_cast<IAAFCDCIDescriptor*>(this);
    return ImplDigitalImageDescriptor::Face(riid);
}

// Does no work and can be called any number of times.
HRESULT ImplCDCIDescriptor::InitializeCDCI() {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::SetComponentWidth(aafInt32 ComponentWidth) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::SetComponentWidth")
    if (ComponentWidth < 0) return AAFRESULT_BAD_PROP;
    Set(kProp_CDCIDescriptor_ComponentWidth, aafInt64(ComponentWidth));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::GetComponentWidth(aafInt32* pComponentWidth) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::GetComponentWidth")
    return GetIntProp(*this, kProp_CDCIDescriptor_ComponentWidth, pComponentWidth);
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::SetHorizontalSubsampling(aafUInt32 HorizontalSubsampling) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::SetHorizontalSubsampling")
    if (HorizontalSubsampling != 1 && HorizontalSubsampling != 2 && HorizontalSubsampling != 4) return AAFRESULT_BAD_PROP;
    Set(kProp_CDCIDescriptor_HorizontalSubsampling, aafInt64(HorizontalSubsampling));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::GetHorizontalSubsampling(aafUInt32* pHorizontalSubsampling) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::GetHorizontalSubsampling")
    return GetIntProp(*this, kProp_CDCIDescriptor_HorizontalSubsampling, pHorizontalSubsampling);
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::SetVerticalSubsampling(aafUInt32 VerticalSubsampling) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::SetVerticalSubsampling")
    if (VerticalSubsampling != 1 && VerticalSubsampling != 2) return AAFRESULT_BAD_PROP;
    Set(kProp_CDCIDescriptor_VerticalSubsampling, aafInt64(VerticalSubsampling));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::GetVerticalSubsampling(aafUInt32* pVerticalSubsampling) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::GetVerticalSubsampling")
    return GetIntProp(*this, kProp_CDCIDescriptor_VerticalSubsampling, pVerticalSubsampling);
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::SetColorSiting(aafColorSiting_t ColorSiting) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::SetColorSiting")
    Set(kProp_CDCIDescriptor_ColorSiting, aafInt64(ColorSiting));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplCDCIDescriptor::GetColorSiting(aafColorSiting_t* pColorSiting) {
    AAF_LAYER_BEGIN("IAAFCDCIDescriptor::GetColorSiting")
    return GetIntProp(*this, kProp_CDCIDescriptor_ColorSiting, pColorSiting);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// MPEG video descriptor: every MPEG property is optional and stored unchecked.

void* ImplMPEGVideoDescriptor::Face(REFIID riid) {
    // MPEG descriptors extend CDCI, so through the chain they also answer the CDCI, digital image,
    // file and essence descriptor interfaces.
    if (SameGUID(riid, IID_IAAFMPEGVideoDescriptor)) return static_cast<IAAFMPEGVideoDescriptor*>(this);
    return ImplCDCIDescriptor::Face(riid);
}

// Does no work and can be called any number of times.
HRESULT ImplMPEGVideoDescriptor::InitializeMPEG() {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::SetMaxGOP(aafUInt16 maxGOP) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::SetMaxGOP")
    Set(kProp_MPEGVideoDescriptor_MaxGOP, aafInt64(maxGOP));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::GetMaxGOP(aafUInt16* pMaxGOP) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::GetMaxGOP")
    return GetIntProp(*this, kProp_MPEGVideoDescriptor_MaxGOP, pMaxGOP);
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::SetBitRate(aafUInt32 bitRate) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::SetBitRate")
    Set(kProp_MPEGVideoDescriptor_BitRate, aafInt64(bitRate));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::GetBitRate(aafUInt32* pBitRate) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::GetBitRate")
    return GetIntProp(*this, kProp_MPEGVideoDescriptor_BitRate, pBitRate);
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::SetProfileAndLevel(aafUInt8 profileAndLevel) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::SetProfileAndLevel")
    Set(kProp_MPEGVideoDescriptor_ProfileAndLevel, aafInt64(profileAndLevel));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplMPEGVideoDescriptor::GetProfileAndLevel(aafUInt8* pProfileAndLevel) {
    AAF_LAYER_BEGIN("IAAFMPEGVideoDescriptor::GetProfileAndLevel")
    return GetIntProp(*this, kProp_MPEGVideoDescriptor_ProfileAndLevel, pProfileAndLevel);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Sound and PCM descriptor.

void* ImplSoundDescriptor::Face(REFIID riid) {
    // Sound descriptors branch off the file descriptor, not off the image chain.
    if (SameGUID(riid, IID_IAAFSoundDescriptor)) return static_cast<IAAFSoundDescriptor*>(this);
    return ImplFileDescriptor::Face(riid);
}

STDMETHODIMP ImplSoundDescriptor::SetCompression(aafUID_constref compression) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::SetCompression")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    Set(kProp_SoundDescriptor_Compression, compression);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::GetCompression(aafUID_t* pCompression) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::GetCompression")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    // The null check inside GetUIDProp comes after Ready, so when Ready fails a null out pointer
    // is not what gets reported.
    return GetUIDProp(*this, kProp_SoundDescriptor_Compression, pCompression);
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::SetChannelCount(aafUInt32 channelCount) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::SetChannelCount")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    // The channel count is stored unchecked; 0 is accepted.
    Set(kProp_SoundDescriptor_Channels, aafInt64(channelCount));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::GetChannelCount(aafUInt32* pChannelCount) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::GetChannelCount")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    return GetIntProp(*this, kProp_SoundDescriptor_Channels, pChannelCount);
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::SetAudioSamplingRate(aafRational_t rate) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::SetAudioSamplingRate")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    // Stored as given, zero denominators included.
    Set(kProp_SoundDescriptor_AudioSamplingRate, rate);
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::GetAudioSamplingRate(aafRational_t* pRate) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::GetAudioSamplingRate")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    return GetRationalProp(*this, kProp_SoundDescriptor_AudioSamplingRate, pRate);
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::SetQuantizationBits(aafUInt32 bitsCount) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::SetQuantizationBits")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    Set(kProp_SoundDescriptor_QuantizationBits, aafInt64(bitsCount));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplSoundDescriptor::GetQuantizationBits(aafUInt32* pBitsCount) {
    AAF_LAYER_BEGIN("IAAFSoundDescriptor::GetQuantizationBits")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    return GetIntProp(*this, kProp_SoundDescriptor_QuantizationBits, pBitsCount);
    AAF_LAYER_END
}

void* ImplPCMDescriptor::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFPCMDescriptor)) return static_cast<IAAFPCMDescriptor*>(this);
    return ImplSoundDescriptor::Face(riid);
}

STDMETHODIMP ImplPCMDescriptor::Initialize() {
    AAF_LAYER_BEGIN("IAAFPCMDescriptor::Initialize")
    if (m_initialized) return AAFRESULT_ALREADY_INITIALIZED;
    // Block align, channels and quantization bits start at 0 and the sampling rate at 0/0; average
    // BPS is not set, so GetAverageBPS reports AAFRESULT_PROP_NOT_PRESENT until SetAverageBPS
    // runs.
    Set(kProp_PCMDescriptor_BlockAlign, aafInt64(0));
    Set(kProp_SoundDescriptor_Channels, aafInt64(0));
    Set(kProp_SoundDescriptor_QuantizationBits, aafInt64(0));
    Set(kProp_SoundDescriptor_AudioSamplingRate, aafRational_t{0, 0});
    // The flag is raised only after every default is written.
    m_initialized = true;
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplPCMDescriptor::SetBlockAlign(aafUInt16 blockAlign) {
    AAF_LAYER_BEGIN("IAAFPCMDescriptor::SetBlockAlign")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    // The 16-bit block align is widened for storage and narrowed back by GetBlockAlign.
    Set(kProp_PCMDescriptor_BlockAlign, aafInt64(blockAlign));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplPCMDescriptor::GetBlockAlign(aafUInt16* pBlockAlign) {
    AAF_LAYER_BEGIN("IAAFPCMDescriptor::GetBlockAlign")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    return GetIntProp(*this, kProp_PCMDescriptor_BlockAlign, pBlockAlign);
    AAF_LAYER_END
}

STDMETHODIMP ImplPCMDescriptor::SetAverageBPS(aafUInt32 bps) {
    AAF_LAYER_BEGIN("IAAFPCMDescriptor::SetAverageBPS")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    // Stored unchecked; 0 is accepted.
    Set(kProp_PCMDescriptor_AverageBPS, aafInt64(bps));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplPCMDescriptor::GetAverageBPS(aafUInt32* pBps) {
    AAF_LAYER_BEGIN("IAAFPCMDescriptor::GetAverageBPS")
    if (const HRESULT hr = Ready(); hr != AAFRESULT_SUCCESS) return hr;
    return GetIntProp(*this, kProp_PCMDescriptor_AverageBPS, pBps);
    AAF_LAYER_END
}

// ---------------------------------------------------------------------------
// Locators.

void* ImplLocator::Face(REFIID riid) {
    // Locators answer IAAFLocator and then LayerObject; they are not part of the descriptor chain.
    if (SameGUID(riid, IID_IAAFLocator)) return static_cast<IAAFLocator*>(this);
    return LayerObject::Face(riid);
}

STDMETHODIMP ImplLocator::SetPath(aafCharacter_constptr pPath) {
    AAF_LAYER_BEGIN("IAAFLocator::SetPath")
    std::wstring path;
    // CheckString validates the caller's string and fills path; on failure its code is returned
    // and the stored path is untouched.
    if (const HRESULT hr = CheckString(pPath, &path); hr != AAFRESULT_SUCCESS) return hr;
    // The path lives in the network locator's URL property, the one GetPath and GetPathBufLen
    // read; it is moved in rather than copied.
    Set(kProp_NetworkLocator_URLString, std::move(path));
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

STDMETHODIMP ImplLocator::GetPath(aafCharacter* pPath, aafUInt32 bufSize) {
    AAF_LAYER_BEGIN("IAAFLocator::GetPath")
    if (!pPath) return AAFRESULT_NULL_PARAM;
    const std::wstring* path = Get<std::wstring>(kProp_NetworkLocator_URLString);
    if (!path) return AAFRESULT_PROP_NOT_PRESENT;
    // CopyString judges whether bufSize is large enough, and its result is the call's result.
    return CopyString(*path, pPath, bufSize);
    AAF_LAYER_END
}

STDMETHODIMP ImplLocator::GetPathBufLen(aafUInt32* pBufSize) {
    AAF_LAYER_BEGIN("IAAFLocator::GetPathBufLen")
    if (!pBufSize) return AAFRESULT_NULL_PARAM;
    const std::wstring* path = Get<std::wstring>(kProp_NetworkLocator_URLString);
    if (!path) return AAFRESULT_PROP_NOT_PRESENT;
    // StringBufLen gives the size the caller should pass to GetPath.
    return StringBufLen(*path, pBufSize);
    AAF_LAYER_END
}

ImplNetworkLocator::ImplNetworkLocator() : ImplLocator(kClass_NetworkLocator) {
    // A new network locator holds an empty path, so GetPath and GetPathBufLen succeed before
    // SetPath.
    Set(kProp_NetworkLocator_URLString, std::wstring());
}

void* ImplNetworkLocator::Face(REFIID riid) {
    if (SameGUID(riid, IID_IAAFNetworkLocator)) return static_cast<IAAFNetworkLocator*>(this);
    return ImplLocator::Face(riid);
}

// Does no work and can be called any number of times.
STDMETHODIMP ImplNetworkLocator::Initialize() {
    AAF_LAYER_BEGIN("IAAFNetworkLocator::Initialize")
    return AAFRESULT_SUCCESS;
    AAF_LAYER_END
}

}  // namespace aaflayer
