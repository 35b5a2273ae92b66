// Interfaces of the AAF API subset the project uses. Every interface derives from
// IUnknown only; move between the faces of one object with QueryInterface.
#ifndef AAF_H
#define AAF_H

#include "AAFCOMPlatform.h"
#include "AAFTypes.h"
#include "AAFLayerExport.h"

#ifdef __cplusplus

// Declares the COM-style faces of the AAF objects the project builds and reads: the file, the
// header that holds mobs, the dictionary that makes objects, mobs with their slots and segments,
// essence descriptors, locators, and enumerators over each collection. Every face derives from
// IUnknown and holds only pure methods that return HRESULT, and each has an exported IID that
// names it for QueryInterface and for the riid argument of the CreateInstance methods. Objects
// come from the dictionary or a class definition, are filled through their setters, and are linked
// together by calls such as AppendSlot, AppendComponent, SetEssenceDescriptor and AddMob. Every
// destructor is protected, so an object is let go through IUnknown's Release rather than by
// delete.
interface IAAFFile;
interface IAAFHeader;
interface IAAFDictionary;
interface IAAFClassDef;
interface IAAFDataDef;
interface IAAFDefObject;
interface IAAFObject;
interface IAAFMob;
interface IAAFMasterMob;
interface IAAFSourceMob;
interface IAAFMobSlot;
interface IAAFTimelineMobSlot;
interface IAAFEssenceDescriptor;
interface IAAFFileDescriptor;
interface IAAFMultipleDescriptor;
interface IAAFDigitalImageDescriptor;
interface IAAFCDCIDescriptor;
interface IAAFMPEGVideoDescriptor;
interface IAAFSoundDescriptor;
interface IAAFPCMDescriptor;
interface IAAFLocator;
interface IAAFNetworkLocator;
interface IAAFComponent;
interface IAAFSegment;
interface IAAFSequence;
interface IAAFSourceReference;
interface IAAFSourceClip;
interface IAAFFiller;
interface IAAFTimecode;
interface IEnumAAFMobs;
interface IEnumAAFMobSlots;
interface IEnumAAFComponents;
interface IEnumAAFLocators;
interface IEnumAAFFileDescriptors;

// Each IID is declared with C linkage and the layer's export macro, so all users share one object;
// pass it as the REFIID to QueryInterface or CreateInstance to ask for that face.
EXTERN_C AAF_LAYER_API const IID IID_IAAFFile;
EXTERN_C AAF_LAYER_API const IID IID_IAAFHeader;
EXTERN_C AAF_LAYER_API const IID IID_IAAFDictionary;
EXTERN_C AAF_LAYER_API const IID IID_IAAFClassDef;
EXTERN_C AAF_LAYER_API const IID IID_IAAFDataDef;
EXTERN_C AAF_LAYER_API const IID IID_IAAFDefObject;
EXTERN_C AAF_LAYER_API const IID IID_IAAFObject;
EXTERN_C AAF_LAYER_API const IID IID_IAAFMob;
EXTERN_C AAF_LAYER_API const IID IID_IAAFMasterMob;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSourceMob;
EXTERN_C AAF_LAYER_API const IID IID_IAAFMobSlot;
EXTERN_C AAF_LAYER_API const IID IID_IAAFTimelineMobSlot;
EXTERN_C AAF_LAYER_API const IID IID_IAAFEssenceDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFFileDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFMultipleDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFDigitalImageDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFCDCIDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFMPEGVideoDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSoundDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFPCMDescriptor;
EXTERN_C AAF_LAYER_API const IID IID_IAAFLocator;
EXTERN_C AAF_LAYER_API const IID IID_IAAFNetworkLocator;
EXTERN_C AAF_LAYER_API const IID IID_IAAFComponent;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSegment;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSequence;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSourceReference;
EXTERN_C AAF_LAYER_API const IID IID_IAAFSourceClip;
EXTERN_C AAF_LAYER_API const IID IID_IAAFFiller;
EXTERN_C AAF_LAYER_API const IID IID_IAAFTimecode;
EXTERN_C AAF_LAYER_API const IID IID_IEnumAAFMobs;
EXTERN_C AAF_LAYER_API const IID IID_IEnumAAFMobSlots;
EXTERN_C AAF_LAYER_API const IID IID_IEnumAAFComponents;
EXTERN_C AAF_LAYER_API const IID IID_IEnumAAFLocators;
EXTERN_C AAF_LAYER_API const IID IID_IEnumAAFFileDescriptors;

// {9346ACD3-2713-11D2-8035-006008143E6F}
DECLARE_INTERFACE_(IAAFFile, IUnknown) {
    // GetHeader and GetDictionary hand back interface pointers through double pointers; under the
    // COM rules this header follows through IUnknown, the caller releases what it gets.
    STDMETHOD(GetHeader)(IAAFHeader** ppHeader) PURE;
    STDMETHOD(Close)() PURE;
    STDMETHOD(Save)() PURE;
    STDMETHOD(Open)() PURE;
    // The file and the header both offer GetDictionary, so code that holds only the header can
    // still create objects.
    STDMETHOD(GetDictionary)(IAAFDictionary** ppDictionary) PURE;

protected:
    // The protected destructor makes delete through an IAAFFile pointer fail to compile outside
    // derived classes; the same holds for every face below.
    ~IAAFFile() = default;
};

// {B1A21382-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFHeader, IUnknown) {
    STDMETHOD(GetDictionary)(IAAFDictionary** ppDictionary) PURE;
    STDMETHOD(AddMob)(IAAFMob* pMob) PURE;
    // The mob ID goes in by const reference, and the found mob comes back as the general IAAFMob
    // face, to be queried for IAAFMasterMob or IAAFSourceMob.
    STDMETHOD(LookupMob)(aafMobID_constref mobID, IAAFMob** ppMob) PURE;
    // The count is filtered by mobKind and written through pResult; the HRESULT reports only
    // whether the call worked.
    STDMETHOD(CountMobs)(aafMobKind_t mobKind, aafNumSlots_t* pResult) PURE;
    // The search criteria go in by pointer and the matches come back as an IEnumAAFMobs to walk
    // with NextOne or Next.
    STDMETHOD(GetMobs)(aafSearchCrit_t* pSearchCriteria, IEnumAAFMobs** ppEnum) PURE;
    STDMETHOD(RemoveMob)(IAAFMob* pMob) PURE;

protected:
    ~IAAFHeader() = default;
};

// {B1A21398-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFDictionary, IUnknown) {
    // Takes two identities: id picks the class to build, riid the face the new object is returned
    // as, and the result is typed IUnknown** so the caller casts it to the face riid names.
    STDMETHOD(CreateInstance)(aafUID_constref id, REFIID riid, IUnknown** ppvObject) PURE;
    // A class definition found here makes objects with its own CreateInstance, which then needs
    // only the face IID.
    STDMETHOD(LookupClassDef)(aafUID_constref classId, IAAFClassDef** ppClassDef) PURE;
    // Data definitions found here are what Sequence, SourceClip, Filler, Component and
    // AddNilReference take to say what kind of data they carry.
    STDMETHOD(LookupDataDef)(aafUID_constref dataDefinitionId, IAAFDataDef** ppDataDef) PURE;

protected:
    ~IAAFDictionary() = default;
};

// {DFBD6525-1D81-11D2-BF96-006097116212}
DECLARE_INTERFACE_(IAAFClassDef, IUnknown) {
    STDMETHOD(CreateInstance)(REFIID riid, IUnknown** ppvObject) PURE;

protected:
    ~IAAFClassDef() = default;
};

// {DFBD6529-1D81-11D2-BF96-006097116212}
DECLARE_INTERFACE_(IAAFDataDef, IUnknown) {
    // Each answer comes back through an aafBoolean_t out pointer, separate from the HRESULT
    // status.
    STDMETHOD(IsPictureKind)(aafBoolean_t* bIsPictureKind) PURE;
    STDMETHOD(IsSoundKind)(aafBoolean_t* bIsSoundKind) PURE;
    STDMETHOD(IsDataDefOf)(IAAFDataDef* pDataDef, aafBoolean_t* bIsDataDefOf) PURE;
    STDMETHOD(DoesDataDefConvertTo)(IAAFDataDef* id, aafBoolean_t* bDoesConvertTo) PURE;

protected:
    ~IAAFDataDef() = default;
};

// {DFBD6527-1D81-11D2-BF96-006097116212}
DECLARE_INTERFACE_(IAAFDefObject, IUnknown) {
    STDMETHOD(GetAUID)(aafUID_t* pAuid) PURE;
    // pName carries no size of its own, so bufSize tells the callee how much it may write;
    // GetNameBufLen reports a length through its out pointer.
    STDMETHOD(GetName)(aafCharacter* pName, aafUInt32 bufSize) PURE;
    STDMETHOD(GetNameBufLen)(aafUInt32* pBufSize) PURE;

protected:
    ~IAAFDefObject() = default;
};

// {B1A213AB-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFObject, IUnknown) {

protected:
    // No methods beyond IUnknown; the face is still a distinct IID that QueryInterface can answer.
    ~IAAFObject() = default;
};

// {B1A21374-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFMob, IUnknown) {
    // The mob ID is read into caller storage and set from a const reference; LookupMob finds mobs
    // by this value.
    STDMETHOD(GetMobID)(aafMobID_t* pMobID) PURE;
    STDMETHOD(SetMobID)(aafMobID_constref mobID) PURE;
    STDMETHOD(SetName)(aafCharacter_constptr pName) PURE;
    STDMETHOD(GetName)(aafCharacter* pName, aafUInt32 bufSize) PURE;
    STDMETHOD(GetNameBufLen)(aafUInt32* pBufSize) PURE;
    STDMETHOD(CountSlots)(aafNumSlots_t* pNumSlots) PURE;
    // AppendSlot takes a slot the caller already has, while AppendNewTimelineSlot below returns
    // its new slot through ppNewSlot.
    STDMETHOD(AppendSlot)(IAAFMobSlot* pSlot) PURE;
    STDMETHOD(GetSlotAt)(aafUInt32 index, IAAFMobSlot** ppSlot) PURE;
    STDMETHOD(GetSlots)(IEnumAAFMobSlots** ppEnum) PURE;
    STDMETHOD(LookupSlot)(aafSlotID_t slotId, IAAFMobSlot** ppDestSlot) PURE;
    // One call takes the edit rate, segment, slot ID, slot name and origin together and returns
    // the slot as an IAAFTimelineMobSlot.
    STDMETHOD(AppendNewTimelineSlot)(aafRational_t editRate, IAAFSegment* pSegment, aafSlotID_t slotID, aafCharacter_constptr pSlotName, aafPosition_t origin, IAAFTimelineMobSlot** ppNewSlot) PURE;

protected:
    ~IAAFMob() = default;
};

// {B1A21372-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFMasterMob, IUnknown) {
    // Unlike the Initialize of Sequence, SourceClip, Filler and Timecode, this one takes no
    // arguments.
    STDMETHOD(Initialize)() PURE;

protected:
    ~IAAFMasterMob() = default;
};

// {B1A2137C-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFSourceMob, IUnknown) {
    STDMETHOD(Initialize)() PURE;
    // Takes the slot ID, its length, its data definition and its edit rate in one call; the edit
    // rate is a rational passed by value.
    STDMETHOD(AddNilReference)(aafSlotID_t slotID, aafLength_t length, IAAFDataDef* pDataDef, aafRational_t editRate) PURE;
    // Takes the base descriptor face, so a PCM, CDCI, MPEG video or multiple descriptor is passed
    // after QueryInterface for IAAFEssenceDescriptor.
    STDMETHOD(SetEssenceDescriptor)(IAAFEssenceDescriptor* pEssence) PURE;
    STDMETHOD(GetEssenceDescriptor)(IAAFEssenceDescriptor** ppEssence) PURE;

protected:
    ~IAAFSourceMob() = default;
};

// {B1A21376-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFMobSlot, IUnknown) {
    // A slot's content is one IAAFSegment; a sequence or source clip is given here through its
    // segment face.
    STDMETHOD(GetSegment)(IAAFSegment** ppResult) PURE;
    STDMETHOD(SetSegment)(IAAFSegment* pSegment) PURE;
    STDMETHOD(SetName)(aafCharacter_constptr pName) PURE;
    STDMETHOD(GetName)(aafCharacter* pName, aafUInt32 bufSize) PURE;
    STDMETHOD(GetNameBufLen)(aafUInt32* pBufSize) PURE;
    STDMETHOD(GetPhysicalNum)(aafUInt32* pResult) PURE;
    STDMETHOD(SetPhysicalNum)(aafUInt32 number) PURE;
    STDMETHOD(GetDataDef)(IAAFDataDef** ppResult) PURE;
    // The slot ID read and set here is the value that LookupSlot and a source reference's mob slot
    // ID refer to.
    STDMETHOD(GetSlotID)(aafSlotID_t* pResult) PURE;
    STDMETHOD(SetSlotID)(aafSlotID_t value) PURE;

protected:
    ~IAAFMobSlot() = default;
};

// {B1A21378-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IAAFTimelineMobSlot, IUnknown) {
    STDMETHOD(Initialize)() PURE;
    // The edit rate is read into caller storage and set from a const reference, while the origin
    // is set by value.
    STDMETHOD(GetEditRate)(aafRational_t* pEditRate) PURE;
    STDMETHOD(SetEditRate)(aafRational_constref editRate) PURE;
    STDMETHOD(GetOrigin)(aafPosition_t* pOrigin) PURE;
    STDMETHOD(SetOrigin)(aafPosition_t origin) PURE;

protected:
    ~IAAFTimelineMobSlot() = default;
};

// {94659783-2A3C-11D2-BFA4-006097116212}
DECLARE_INTERFACE_(IAAFEssenceDescriptor, IUnknown) {
    // The locators can be reached by count and index or through an IEnumAAFLocators.
    STDMETHOD(CountLocators)(aafUInt32* pResult) PURE;
    STDMETHOD(AppendLocator)(IAAFLocator* pLocator) PURE;
    STDMETHOD(GetLocatorAt)(aafUInt32 index, IAAFLocator** ppLocator) PURE;
    STDMETHOD(GetLocators)(IEnumAAFLocators** ppEnum) PURE;

protected:
    ~IAAFEssenceDescriptor() = default;
};

// {E58A8561-2A3E-11D2-BFA4-006097116212}
DECLARE_INTERFACE_(IAAFFileDescriptor, IUnknown) {
    // The length is set by value, the sample rate from a const reference.
    STDMETHOD(SetLength)(aafLength_t length) PURE;
    STDMETHOD(GetLength)(aafLength_t* pLength) PURE;
    STDMETHOD(SetSampleRate)(aafRational_constref rate) PURE;
    STDMETHOD(GetSampleRate)(aafRational_t* pRate) PURE;

protected:
    ~IAAFFileDescriptor() = default;
};

// {DABF53CF-1EC3-43A2-9418-F22FB87C38F4}
DECLARE_INTERFACE_(IAAFMultipleDescriptor, IUnknown) {
    // Besides count, index and enumerator access, it offers the inline AppendSubDescriptor, which
    // only forwards to AppendFileDescriptor and adds no slot of its own to the interface.
    STDMETHOD(Initialize)() PURE;
    STDMETHOD(CountFileDescriptors)(aafUInt32* pResult) PURE;
    STDMETHOD(AppendFileDescriptor)(IAAFFileDescriptor* pFileDescriptor) PURE;
    STDMETHOD(GetFileDescriptorAt)(aafUInt32 index, IAAFFileDescriptor** ppFileDescriptor) PURE;
    STDMETHOD(GetFileDescriptors)(IEnumAAFFileDescriptors** ppEnum) PURE;

    // Alias of AppendFileDescriptor (same object, same checks).
    HRESULT AppendSubDescriptor(IAAFFileDescriptor* pFileDescriptor) { return AppendFileDescriptor(pFileDescriptor); }

protected:
    ~IAAFMultipleDescriptor() = default;
};

// {44861701-8AEA-11D2-813C-006097310172}
DECLARE_INTERFACE_(IAAFDigitalImageDescriptor, IUnknown) {
    STDMETHOD(SetCompression)(aafUID_constref compression) PURE;
    STDMETHOD(GetCompression)(aafUID_t* pCompression) PURE;
    // Height comes before width in the stored, sampled and display views alike, the reverse of the
    // usual width-by-height order.
    STDMETHOD(SetStoredView)(aafUInt32 StoredHeight, aafUInt32 StoredWidth) PURE;
    STDMETHOD(GetStoredView)(aafUInt32* pStoredHeight, aafUInt32* pStoredWidth) PURE;
    STDMETHOD(SetSampledView)(aafUInt32 SampledHeight, aafUInt32 SampledWidth, aafInt32 SampledXOffset, aafInt32 SampledYOffset) PURE;
    STDMETHOD(GetSampledView)(aafUInt32* pSampledHeight, aafUInt32* pSampledWidth, aafInt32* pSampledXOffset, aafInt32* pSampledYOffset) PURE;
    STDMETHOD(SetDisplayView)(aafUInt32 DisplayHeight, aafUInt32 DisplayWidth, aafInt32 DisplayXOffset, aafInt32 DisplayYOffset) PURE;
    STDMETHOD(GetDisplayView)(aafUInt32* pDisplayHeight, aafUInt32* pDisplayWidth, aafInt32* pDisplayXOffset, aafInt32* pDisplayYOffset) PURE;
    STDMETHOD(SetFrameLayout)(aafFrameLayout_t FrameLayout) PURE;
    STDMETHOD(GetFrameLayout)(aafFrameLayout_t* pFrameLayout) PURE;
    // The line map is an array of numberElements signed values; GetVideoLineMapSize reports a
    // count through its out pointer.
    STDMETHOD(SetVideoLineMap)(aafUInt32 numberElements, aafInt32* pVideoLineMap) PURE;
    STDMETHOD(GetVideoLineMap)(aafUInt32 numberElements, aafInt32* pVideoLineMap) PURE;
    STDMETHOD(GetVideoLineMapSize)(aafUInt32* pNumberElements) PURE;
    STDMETHOD(SetImageAspectRatio)(aafRational_t ImageAspectRatio) PURE;
    STDMETHOD(GetImageAspectRatio)(aafRational_t* pImageAspectRatio) PURE;

protected:
    ~IAAFDigitalImageDescriptor() = default;
};

// {44861703-8AEA-11D2-813C-006097310172}
DECLARE_INTERFACE_(IAAFCDCIDescriptor, IUnknown) {
    // The width and both subsampling values are set one by one.
    STDMETHOD(Initialize)() PURE;
    STDMETHOD(SetComponentWidth)(aafInt32 ComponentWidth) PURE;
    STDMETHOD(GetComponentWidth)(aafInt32* pComponentWidth) PURE;
    STDMETHOD(SetHorizontalSubsampling)(aafUInt32 HorizontalSubsampling) PURE;
    STDMETHOD(GetHorizontalSubsampling)(aafUInt32* pHorizontalSubsampling) PURE;
    STDMETHOD(SetVerticalSubsampling)(aafUInt32 VerticalSubsampling) PURE;
    STDMETHOD(GetVerticalSubsampling)(aafUInt32* pVerticalSubsampling) PURE;
    STDMETHOD(SetColorSiting)(aafColorSiting_t ColorSiting) PURE;
    STDMETHOD(GetColorSiting)(aafColorSiting_t* pColorSiting) PURE;

protected:
    ~IAAFCDCIDescriptor() = default;
};

// {F2768AAC-ED68-4ACE-A8A3-3304E94C799F}
DECLARE_INTERFACE_(IAAFMPEGVideoDescriptor, IUnknown) {
    STDMETHOD(Initialize)() PURE;
    // maxGOP is 16-bit, the bit rate 32-bit and the profile and level one byte.
    STDMETHOD(SetMaxGOP)(aafUInt16 maxGOP) PURE;
    STDMETHOD(GetMaxGOP)(aafUInt16* pMaxGOP) PURE;
    STDMETHOD(SetBitRate)(aafUInt32 bitRate) PURE;
    STDMETHOD(GetBitRate)(aafUInt32* pBitRate) PURE;
    STDMETHOD(SetProfileAndLevel)(aafUInt8 profileAndLevel) PURE;
    STDMETHOD(GetProfileAndLevel)(aafUInt8* pProfileAndLevel) PURE;

protected:
    ~IAAFMPEGVideoDescriptor() = default;
};

// {DDC8931E-1A32-4362-BD78-450D0D970047}
DECLARE_INTERFACE_(IAAFSoundDescriptor, IUnknown) {
    STDMETHOD(SetCompression)(aafUID_constref compression) PURE;
    STDMETHOD(GetCompression)(aafUID_t* pCompression) PURE;
    // The channel count and quantisation bits are 32-bit; the sampling rate is a rational passed
    // by value.
    STDMETHOD(SetChannelCount)(aafUInt32 channelCount) PURE;
    STDMETHOD(GetChannelCount)(aafUInt32* pChannelCount) PURE;
    STDMETHOD(SetAudioSamplingRate)(aafRational_t rate) PURE;
    STDMETHOD(GetAudioSamplingRate)(aafRational_t* pRate) PURE;
    STDMETHOD(SetQuantizationBits)(aafUInt32 bitsCount) PURE;
    STDMETHOD(GetQuantizationBits)(aafUInt32* pBitsCount) PURE;

protected:
    ~IAAFSoundDescriptor() = default;
};

// {F17D58D8-5107-47E4-9ABA-8329FC1B2C84}
DECLARE_INTERFACE_(IAAFPCMDescriptor, IUnknown) {
    STDMETHOD(Initialize)() PURE;
    // blockAlign is 16-bit and the average rate 32-bit.
    STDMETHOD(SetBlockAlign)(aafUInt16 blockAlign) PURE;
    STDMETHOD(GetBlockAlign)(aafUInt16* pBlockAlign) PURE;
    STDMETHOD(SetAverageBPS)(aafUInt32 bps) PURE;
    STDMETHOD(GetAverageBPS)(aafUInt32* pBps) PURE;

protected:
    ~IAAFPCMDescriptor() = default;
};

// {D4F89061-69D6-11D2-841B-00600832ACB8}
DECLARE_INTERFACE_(IAAFLocator, IUnknown) {
    // The path is set from a const character pointer and read back into a caller buffer whose size
    // bufSize gives.
    STDMETHOD(SetPath)(aafCharacter_constptr pPath) PURE;
    STDMETHOD(GetPath)(aafCharacter* pPath, aafUInt32 bufSize) PURE;
    STDMETHOD(GetPathBufLen)(aafUInt32* pBufSize) PURE;

protected:
    ~IAAFLocator() = default;
};

// {2C1097B2-69D6-11D2-841B-00600832ACB8}
DECLARE_INTERFACE_(IAAFNetworkLocator, IUnknown) {
    // The network locator face adds only Initialize; its path is set through IAAFLocator on the
    // same object.
    STDMETHOD(Initialize)() PURE;

protected:
    ~IAAFNetworkLocator() = default;
};

// {38E6F8A1-2A2C-11D2-8411-00600832ACB8}
DECLARE_INTERFACE_(IAAFComponent, IUnknown) {
    // The length goes in by const reference and the data definition by interface pointer.
    STDMETHOD(SetLength)(aafLength_constref length) PURE;
    STDMETHOD(GetLength)(aafLength_t* pLength) PURE;
    STDMETHOD(SetDataDef)(IAAFDataDef* pDataDef) PURE;
    STDMETHOD(GetDataDef)(IAAFDataDef** ppDatadef) PURE;

protected:
    ~IAAFComponent() = default;
};

// {7A2F0570-1BA3-11D2-BFAA-006097116212}
DECLARE_INTERFACE_(IAAFSegment, IUnknown) {

protected:
    // Like IAAFObject, this face has no methods of its own; it is the type that slots and timeline
    // slots take for their content.
    ~IAAFSegment() = default;
};

// {66E855F0-2BC2-11D2-BFAA-006097116212}
DECLARE_INTERFACE_(IAAFSequence, IUnknown) {
    // A sequence is initialised with its data definition; components appended afterwards can be
    // counted, fetched by index or enumerated.
    STDMETHOD(Initialize)(IAAFDataDef* pDataDef) PURE;
    STDMETHOD(AppendComponent)(IAAFComponent* pComponent) PURE;
    STDMETHOD(CountComponents)(aafUInt32* pResult) PURE;
    STDMETHOD(GetComponentAt)(aafUInt32 index, IAAFComponent** ppComponent) PURE;
    STDMETHOD(GetComponents)(IEnumAAFComponents** ppEnum) PURE;

protected:
    ~IAAFSequence() = default;
};

// {92B88033-2B2B-11D2-BF7E-00104BC9156D}
DECLARE_INTERFACE_(IAAFSourceReference, IUnknown) {
    // The mob ID and the slot ID inside that mob together name what is referenced.
    STDMETHOD(GetSourceID)(aafMobID_t* pSourceID) PURE;
    STDMETHOD(SetSourceID)(aafMobID_constref sourceID) PURE;
    STDMETHOD(GetSourceMobSlotID)(aafSlotID_t* pMobSlotID) PURE;
    STDMETHOD(SetSourceMobSlotID)(aafSlotID_t mobSlotID) PURE;

protected:
    ~IAAFSourceReference() = default;
};

// {38E6F8A7-2A2C-11D2-8411-00600832ACB8}
DECLARE_INTERFACE_(IAAFSourceClip, IUnknown) {
    // The source reference passes by value, while the length passes by const reference.
    STDMETHOD(Initialize)(IAAFDataDef* pDataDef, aafLength_constref length, aafSourceRef_t sourceRef) PURE;
    STDMETHOD(GetSourceReference)(aafSourceRef_t* pSourceRef) PURE;
    STDMETHOD(SetSourceReference)(aafSourceRef_t sourceRef) PURE;

protected:
    ~IAAFSourceClip() = default;
};

// {38E6F8A9-2A2C-11D2-8411-00600832ACB8}
DECLARE_INTERFACE_(IAAFFiller, IUnknown) {
    // A filler takes its data definition and length at Initialize, with no setters declared
    // afterwards.
    STDMETHOD(Initialize)(IAAFDataDef* pDataDef, aafLength_t length) PURE;

protected:
    ~IAAFFiller() = default;
};

// {92B88035-2B2B-11D2-BF7E-00104BC9156D}
DECLARE_INTERFACE_(IAAFTimecode, IUnknown) {
    // The timecode goes in by pointer at Initialize and at SetTimecode, and comes back by pointer
    // from GetTimecode.
    STDMETHOD(Initialize)(aafLength_t length, aafTimecode_t* pTimecode) PURE;
    STDMETHOD(GetTimecode)(aafTimecode_t* pTimecode) PURE;
    STDMETHOD(SetTimecode)(aafTimecode_t* timecode) PURE;

protected:
    ~IAAFTimecode() = default;
};

// {B1A21386-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IEnumAAFMobs, IUnknown) {
    // NextOne yields one item per call; Next takes an array of count pointers and reports through
    // pNumFetched how many it filled.
    STDMETHOD(NextOne)(IAAFMob** ppMob) PURE;
    STDMETHOD(Next)(aafUInt32 count, IAAFMob** ppMobs, aafUInt32* pNumFetched) PURE;
    STDMETHOD(Skip)(aafUInt32 count) PURE;
    STDMETHOD(Reset)() PURE;
    // Clone returns a second enumerator of the same face; Skip and Reset move a cursor.
    STDMETHOD(Clone)(IEnumAAFMobs** ppEnum) PURE;

protected:
    ~IEnumAAFMobs() = default;
};

// {B1A21388-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IEnumAAFMobSlots, IUnknown) {
    STDMETHOD(NextOne)(IAAFMobSlot** ppMobSlot) PURE;
    STDMETHOD(Next)(aafUInt32 count, IAAFMobSlot** ppMobSlots, aafUInt32* pNumFetched) PURE;
    STDMETHOD(Skip)(aafUInt32 count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumAAFMobSlots** ppEnum) PURE;

protected:
    ~IEnumAAFMobSlots() = default;
};

// {B1A21394-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IEnumAAFComponents, IUnknown) {
    STDMETHOD(NextOne)(IAAFComponent** ppComponent) PURE;
    STDMETHOD(Next)(aafUInt32 count, IAAFComponent** ppComponents, aafUInt32* pNumFetched) PURE;
    STDMETHOD(Skip)(aafUInt32 count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumAAFComponents** ppEnum) PURE;

protected:
    ~IEnumAAFComponents() = default;
};

// {B1A2139E-1A7D-11D2-BF78-00104BC9156D}
DECLARE_INTERFACE_(IEnumAAFLocators, IUnknown) {
    STDMETHOD(NextOne)(IAAFLocator** ppLocator) PURE;
    STDMETHOD(Next)(aafUInt32 count, IAAFLocator** ppLocators, aafUInt32* pNumFetched) PURE;
    STDMETHOD(Skip)(aafUInt32 count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumAAFLocators** ppEnum) PURE;

protected:
    ~IEnumAAFLocators() = default;
};

// {FD4B6BC0-0787-4F5E-9FBD-37282B8706E7}
DECLARE_INTERFACE_(IEnumAAFFileDescriptors, IUnknown) {
    STDMETHOD(NextOne)(IAAFFileDescriptor** ppFileDescriptor) PURE;
    STDMETHOD(Next)(aafUInt32 count, IAAFFileDescriptor** ppFileDescriptors, aafUInt32* pNumFetched) PURE;
    STDMETHOD(Skip)(aafUInt32 count) PURE;
    STDMETHOD(Reset)() PURE;
    STDMETHOD(Clone)(IEnumAAFFileDescriptors** ppEnum) PURE;

protected:
    // The last face follows the same enumerator shape as the four before it, over file
    // descriptors.
    ~IEnumAAFFileDescriptors() = default;
};

// Opens a new AAF file held in memory only; pIdent names the writing product.
EXTERN_C AAF_LAYER_API HRESULT STDAPICALLTYPE AAFFileOpenTransient(aafProductIdentification_t* pIdent,
                                                             IAAFFile** ppFile);
// A new file at pFileName; Save (and Close) write it. modeFlags must be 0 (the
// default kind: 512-byte sectors).
EXTERN_C AAF_LAYER_API HRESULT STDAPICALLTYPE AAFFileOpenNewModify(aafCharacter_constptr pFileName,
                                                             aafUInt32 modeFlags,
                                                             aafProductIdentification_t* pIdent,
                                                             IAAFFile** ppFile);


#endif  // __cplusplus

#endif
