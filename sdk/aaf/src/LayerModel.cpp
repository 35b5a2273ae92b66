// The class table: each class's place in the hierarchy and the rows of its stored
// layout, in the order the dump shows them.
#include "AAFClassDefUIDs.h"
#include "LayerClasses.h"

namespace aaflayer {

namespace {

// Factory stored in each concrete class's entry. Make<ImplSequence> returns a new ImplSequence
// through the LayerObject base pointer, so a single function-pointer type serves every concrete
// class. Internal and abstract entries leave this slot null.
template <class T>
LayerObject* Make() {
    return new T;
}

// Builds an identifier whose second 16-bit field is n, with all other fields fixed.
// MetaClassID(0x0201) and MetaClassID(0x0202) therefore differ only in that field.
constexpr aafUID_t MetaClassID(aafUInt16 n) {
    return {0x0d010101, n, 0x0000, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01}};
}
// Unlike MetaClassID, this keeps the second field at 0x0101 and puts n in the third.
// ClassID(0x1a00) and MetaClassID(0x1a00) are therefore distinct identifiers, so the two helpers
// must not be swapped.
constexpr aafUID_t ClassID(aafUInt16 n) {
    return {0x0d010101, 0x0101, n, {0x06, 0x0e, 0x2b, 0x34, 0x02, 0x06, 0x01, 0x01}};
}

// N is deduced from the array reference at compile time, so a table's count always matches its
// array when rows are added or removed. Passing a pointer instead of an array does not compile.
template <size_t N>
constexpr size_t Count(const PropRow (&)[N]) {
    return N;
}

// Each row holds the property, an optional name and flags. Every internal class's rows leave the
// name null. The client classes from MasterMob on set it, except for Timecode's data-definition
// row and NetworkLocator's single row.
const PropRow kRows_Root[] = {
    {&kProp_Root_Header, nullptr, 0},
    {&kProp_Root_MetaDictionary, nullptr, 0},
};
// All eight Header rows have flags 0. AAF_ROWS(Header) derives the count through Count, so adding
// a row here needs no other edit.
const PropRow kRows_Header[] = {
    {&kProp_Header_ByteOrder, nullptr, 0},          {&kProp_Header_LastModified, nullptr, 0},
    {&kProp_Header_Content, nullptr, 0},            {&kProp_Header_Dictionary, nullptr, 0},
    {&kProp_Header_Version, nullptr, 0},            {&kProp_Header_IdentificationList, nullptr, 0},
    {&kProp_Header_ObjectModelVersion, nullptr, 0}, {&kProp_Header_OperationalPattern, nullptr, 0},
};
// Nine rows, all unnamed and with flags 0. The row order is the stored order, so inserting a row
// shifts every row after it.
const PropRow kRows_Identification[] = {
    {&kProp_Identification_CompanyName, nullptr, 0},    {&kProp_Identification_ProductName, nullptr, 0},
    {&kProp_Identification_ProductVersion, nullptr, 0}, {&kProp_Identification_ProductVersionString, nullptr, 0},
    {&kProp_Identification_ProductID, nullptr, 0},      {&kProp_Identification_Date, nullptr, 0},
    {&kProp_Identification_ToolkitVersion, nullptr, 0}, {&kProp_Identification_Platform, nullptr, 0},
    {&kProp_Identification_GenerationAUID, nullptr, 0},
};
// The layer writes no essence into files, but strict readers require the set.
const PropRow kRows_ContentStorage[] = {
    {&kProp_ContentStorage_Mobs, nullptr, 0},
    {&kProp_ContentStorage_EssenceData, nullptr, kRowWriteEmpty},
};
// A single row, so Count gives 1 for kClass_Dictionary.
const PropRow kRows_Dictionary[] = {{&kProp_Dictionary_DataDefinitions, nullptr, 0}};
// These rows use DefinitionObject's three properties, matching kClass_DataDefinition's parent.
// kClass_DefinitionObject is abstract and has no rows of its own, so DataDefinition lists them
// itself.
const PropRow kRows_DataDefinition[] = {
    {&kProp_DefinitionObject_Identification, nullptr, 0},
    {&kProp_DefinitionObject_Name, nullptr, 0},
    {&kProp_DefinitionObject_Description, nullptr, 0},
};
// Both sets are there even when empty: readers open their indexes.
const PropRow kRows_MetaDictionary[] = {
    {&kProp_MetaDictionary_ClassDefinitions, nullptr, 0},
    {&kProp_MetaDictionary_TypeDefinitions, nullptr, kRowWriteEmpty},
};
// Holds the three MetaDefinition rows shared by the four type-definition tables. It is undefined
// right after them, which is why ClassDefinition and PropertyDefinition spell out the same three
// rows in full.
#define AAF_META_ROWS                                                                        \
    {&kProp_MetaDefinition_Identification, nullptr, 0}, {&kProp_MetaDefinition_Name, nullptr, 0}, \
        {&kProp_MetaDefinition_Description, nullptr, 0}
// Three shared rows plus two, so Count gives 5.
const PropRow kRows_TypeDefinitionInteger[] = {
    AAF_META_ROWS,
    {&kProp_TypeDefinitionInteger_Size, nullptr, 0},
    {&kProp_TypeDefinitionInteger_IsSigned, nullptr, 0},
};
// Three shared rows plus element type, names and values, six rows in all.
const PropRow kRows_TypeDefinitionEnumeration[] = {
    AAF_META_ROWS,
    {&kProp_TypeDefinitionEnumeration_ElementType, nullptr, 0},
    {&kProp_TypeDefinitionEnumeration_ElementNames, nullptr, 0},
    {&kProp_TypeDefinitionEnumeration_ElementValues, nullptr, 0},
};
// Three shared rows plus the element type, four rows in all.
const PropRow kRows_TypeDefinitionVariableArray[] = {
    AAF_META_ROWS,
    {&kProp_TypeDefinitionVariableArray_ElementType, nullptr, 0},
};
// Three shared rows plus the referenced type, four rows in all.
const PropRow kRows_TypeDefinitionStrongObjectReference[] = {
    AAF_META_ROWS,
    {&kProp_TypeDefinitionStrongObjectReference_ReferencedType, nullptr, 0},
};
#undef AAF_META_ROWS
// Starts with the same three MetaDefinition rows written out, then the three ClassDefinition rows:
// six rows.
const PropRow kRows_ClassDefinition[] = {
    {&kProp_MetaDefinition_Identification, nullptr, 0}, {&kProp_MetaDefinition_Name, nullptr, 0},
    {&kProp_MetaDefinition_Description, nullptr, 0},    {&kProp_ClassDefinition_ParentClass, nullptr, 0},
    {&kProp_ClassDefinition_Properties, nullptr, 0},    {&kProp_ClassDefinition_IsConcrete, nullptr, 0},
};
// Starts with the same three MetaDefinition rows, then four PropertyDefinition rows: seven rows.
const PropRow kRows_PropertyDefinition[] = {
    {&kProp_MetaDefinition_Identification, nullptr, 0},        {&kProp_MetaDefinition_Name, nullptr, 0},
    {&kProp_MetaDefinition_Description, nullptr, 0},           {&kProp_PropertyDefinition_Type, nullptr, 0},
    {&kProp_PropertyDefinition_IsOptional, nullptr, 0},        {&kProp_PropertyDefinition_LocalIdentification, nullptr, 0},
    {&kProp_PropertyDefinition_IsUniqueIdentifier, nullptr, 0},
};

// Both mob tables end with these two time rows. Unlike the rest of the mob rows, they carry no
// name.
#define AAF_MOB_TIMES {&kProp_Mob_LastModified, nullptr, 0}, {&kProp_Mob_CreationTime, nullptr, 0}
// The flags combine bitwise, so the Slots row carries both kRowAlways and kRowIndexed. In this
// file kRowIndexed appears only on the two mobs' Slots rows.
const PropRow kRows_MasterMob[] = {
    {&kProp_Mob_Name, "name", 0},
    {&kProp_Mob_MobID, "mob_id", 0},
    {&kProp_Mob_Slots, "slots", kRowAlways | kRowIndexed},
    AAF_MOB_TIMES,
};
// These are MasterMob's rows with the "descriptor" row inserted between "mob_id" and "slots": six
// rows against MasterMob's five.
const PropRow kRows_SourceMob[] = {
    {&kProp_Mob_Name, "name", 0},
    {&kProp_Mob_MobID, "mob_id", 0},
    {&kProp_SourceMob_EssenceDescription, "descriptor", 0},
    {&kProp_Mob_Slots, "slots", kRowAlways | kRowIndexed},
    AAF_MOB_TIMES,
};
#undef AAF_MOB_TIMES
// Six named rows with flags 0, with "segment" last.
const PropRow kRows_TimelineMobSlot[] = {
    {&kProp_MobSlot_SlotID, "slot_id", 0},
    {&kProp_MobSlot_SlotName, "name", 0},
    {&kProp_MobSlot_PhysicalTrackNumber, "physical_number", 0},
    {&kProp_TimelineMobSlot_EditRate, "edit_rate", 0},
    {&kProp_TimelineMobSlot_Origin, "origin", 0},
    {&kProp_MobSlot_Segment, "segment", 0},
};
// "components" carries kRowAlways but not kRowIndexed, unlike a mob's "slots".
const PropRow kRows_Sequence[] = {
    {&kProp_Component_DataDefinition, "data_def", 0},
    {&kProp_Component_Length, "length", 0},
    {&kProp_Sequence_Components, "components", kRowAlways},
};
// Only the two Component rows, since Filler adds no properties of its own here.
const PropRow kRows_Filler[] = {
    {&kProp_Component_DataDefinition, "data_def", 0},
    {&kProp_Component_Length, "length", 0},
};
// Runs from base to derived: first the Component rows, then the SourceReference rows, then
// SourceClip's own start time.
const PropRow kRows_SourceClip[] = {
    {&kProp_Component_DataDefinition, "data_def", 0},
    {&kProp_Component_Length, "length", 0},
    {&kProp_SourceReference_SourceID, "source_mob_id", 0},
    {&kProp_SourceReference_SourceMobSlotID, "source_slot_id", 0},
    {&kProp_SourceClip_StartTime, "start_time", 0},
};
// "length" comes first and the data-definition row comes last with no name. In Sequence, Filler
// and SourceClip that row leads under "data_def".
const PropRow kRows_Timecode[] = {
    {&kProp_Component_Length, "length", 0},
    {&kProp_Timecode_Start, "start", 0},
    {&kProp_Timecode_FPS, "fps", 0},
    {&kProp_Timecode_Drop, "drop", 0},
    {&kProp_Component_DataDefinition, nullptr, 0},
};
// Holds the three FileDescriptor and EssenceDescriptor rows that end every CDCI and sound table
// built with the macros below.
#define AAF_FILE_ROWS                                                        \
    {&kProp_FileDescriptor_SampleRate, "sample_rate", 0},                    \
        {&kProp_FileDescriptor_Length, "length", 0},                         \
        {&kProp_EssenceDescriptor_Locator, "locators", 0}
// Writes the same three properties out by hand, with "length" ahead of "sample_rate" (the reverse
// of AAF_FILE_ROWS), then adds "sub" with kRowAlways.
const PropRow kRows_MultipleDescriptor[] = {
    {&kProp_FileDescriptor_Length, "length", 0},
    {&kProp_FileDescriptor_SampleRate, "sample_rate", 0},
    {&kProp_EssenceDescriptor_Locator, "locators", 0},
    {&kProp_MultipleDescriptor_FileDescriptors, "sub", kRowAlways},
};
// Eighteen CDCI and digital-image rows plus AAF_FILE_ROWS, 21 rows in all. The view rows use
// dotted names that share a prefix per view.
#define AAF_CDCI_ROWS                                                                          \
    {&kProp_CDCIDescriptor_HorizontalSubsampling, "horizontal_subsampling", 0},               \
        {&kProp_CDCIDescriptor_VerticalSubsampling, "vertical_subsampling", 0},               \
        {&kProp_CDCIDescriptor_ColorSiting, "color_siting", 0},                               \
        {&kProp_CDCIDescriptor_ComponentWidth, "component_width", 0},                         \
        {&kProp_DigitalImageDescriptor_Compression, "compression", 0},                        \
        {&kProp_DigitalImageDescriptor_ImageAspectRatio, "image_aspect_ratio", 0},            \
        {&kProp_DigitalImageDescriptor_DisplayHeight, "displayed_view.height", 0},            \
        {&kProp_DigitalImageDescriptor_DisplayWidth, "displayed_view.width", 0},              \
        {&kProp_DigitalImageDescriptor_DisplayXOffset, "displayed_view.x_offset", 0},         \
        {&kProp_DigitalImageDescriptor_DisplayYOffset, "displayed_view.y_offset", 0},         \
        {&kProp_DigitalImageDescriptor_SampledHeight, "sampled_view.height", 0},              \
        {&kProp_DigitalImageDescriptor_SampledWidth, "sampled_view.width", 0},                \
        {&kProp_DigitalImageDescriptor_SampledXOffset, "sampled_view.x_offset", 0},           \
        {&kProp_DigitalImageDescriptor_SampledYOffset, "sampled_view.y_offset", 0},           \
        {&kProp_DigitalImageDescriptor_StoredHeight, "stored_view.height", 0},                \
        {&kProp_DigitalImageDescriptor_StoredWidth, "stored_view.width", 0},                  \
        {&kProp_DigitalImageDescriptor_FrameLayout, "frame_layout", 0},                       \
        {&kProp_DigitalImageDescriptor_VideoLineMap, "video_line_map", 0}, AAF_FILE_ROWS
// Exactly the macro, so Count gives 21.
const PropRow kRows_CDCIDescriptor[] = {AAF_CDCI_ROWS};
// MPEGVideoDescriptor's three own rows come before the 21 CDCI rows, 24 in all. This table puts
// derived rows first, the opposite of SourceClip.
const PropRow kRows_MPEGVideoDescriptor[] = {
    {&kProp_MPEGVideoDescriptor_MaxGOP, "max_gop", 0},
    {&kProp_MPEGVideoDescriptor_BitRate, "bit_rate", 0},
    {&kProp_MPEGVideoDescriptor_ProfileAndLevel, "profile_and_level", 0},
    AAF_CDCI_ROWS,
};
// Four sound rows plus AAF_FILE_ROWS, seven rows in all.
#define AAF_SOUND_ROWS                                                         \
    {&kProp_SoundDescriptor_Channels, "channel_count", 0},                     \
        {&kProp_SoundDescriptor_AudioSamplingRate, "audio_sampling_rate", 0},  \
        {&kProp_SoundDescriptor_QuantizationBits, "quantization_bits", 0},     \
        {&kProp_SoundDescriptor_Compression, "compression", 0}, AAF_FILE_ROWS
// Exactly the macro, so Count gives 7.
const PropRow kRows_SoundDescriptor[] = {AAF_SOUND_ROWS};
// PCMDescriptor's two own rows come ahead of the seven sound rows, nine in all.
const PropRow kRows_PCMDescriptor[] = {
    {&kProp_PCMDescriptor_AverageBPS, "average_bps", 0},
    {&kProp_PCMDescriptor_BlockAlign, "block_align", 0},
    AAF_SOUND_ROWS,
};
#undef AAF_SOUND_ROWS
#undef AAF_CDCI_ROWS
#undef AAF_FILE_ROWS
// One unnamed row. The same property is also passed as the last member of kClass_NetworkLocator.
const PropRow kRows_NetworkLocator[] = {{&kProp_NetworkLocator_URLString, nullptr, 0}};

// Expands to two initializers, the array and its count, which fill the ClassInfo members that
// follow the factory and the name. The macro is undefined after the last exported entry.
#define AAF_ROWS(x) kRows_##x, Count(kRows_##x)

}  // namespace

// Root's identifier is a literal rather than one built by ClassID or MetaClassID. Its parent is
// null, so it sits outside both hierarchies.
const ClassInfo kClass_Root = {L"Root", {0xb3b398a5, 0x1c90, 0x11d4, {0x80, 0x53, 0x08, 0x00, 0x36, 0x21, 0x08, 0x04}},
                               nullptr, ClassKind::Internal, nullptr, nullptr, AAF_ROWS(Root)};
// Abstract entries give only name, identifier, parent and kind, so the trailing members take their
// defaults. InterchangeObject's null parent makes it the top of the client hierarchy.
const ClassInfo kClass_InterchangeObject = {L"InterchangeObject", kAAFClassID_InterchangeObject, nullptr,
                                            ClassKind::Abstract};
const ClassInfo kClass_Header = {L"Header", kAAFClassID_Header, &kClass_InterchangeObject, ClassKind::Internal,
                                 nullptr, nullptr, AAF_ROWS(Header)};
const ClassInfo kClass_ContentStorage = {L"ContentStorage", kAAFClassID_ContentStorage, &kClass_InterchangeObject,
                                         ClassKind::Internal, nullptr, nullptr, AAF_ROWS(ContentStorage)};
const ClassInfo kClass_Identification = {L"Identification", kAAFClassID_Identification, &kClass_InterchangeObject,
                                         ClassKind::Internal, nullptr, nullptr, AAF_ROWS(Identification)};
const ClassInfo kClass_Dictionary = {L"Dictionary", kAAFClassID_Dictionary, &kClass_InterchangeObject,
                                     ClassKind::Internal, nullptr, nullptr, AAF_ROWS(Dictionary)};
// DefinitionObject and DataDefinition build their identifiers with ClassID instead of the
// AAFClassDefUIDs.h constants.
const ClassInfo kClass_DefinitionObject = {L"DefinitionObject", ClassID(0x1a00), &kClass_InterchangeObject,
                                           ClassKind::Abstract};
const ClassInfo kClass_DataDefinition = {L"DataDefinition", ClassID(0x1b00), &kClass_DefinitionObject,
                                         ClassKind::Internal, nullptr, nullptr, AAF_ROWS(DataDefinition)};
// A null parent starts a separate meta hierarchy, under which ClassDefinition, PropertyDefinition
// and TypeDefinition hang.
const ClassInfo kClass_MetaDefinition = {L"MetaDefinition", MetaClassID(0x0224), nullptr, ClassKind::Abstract};
const ClassInfo kClass_ClassDefinition = {L"ClassDefinition", MetaClassID(0x0201), &kClass_MetaDefinition,
                                          ClassKind::Internal, nullptr, nullptr, AAF_ROWS(ClassDefinition)};
const ClassInfo kClass_PropertyDefinition = {L"PropertyDefinition", MetaClassID(0x0202), &kClass_MetaDefinition,
                                             ClassKind::Internal, nullptr, nullptr, AAF_ROWS(PropertyDefinition)};
// Abstract like MetaDefinition, with no rows. The four concrete type definitions below each carry
// the shared rows themselves.
const ClassInfo kClass_TypeDefinition = {L"TypeDefinition", MetaClassID(0x0203), &kClass_MetaDefinition,
                                         ClassKind::Abstract};
const ClassInfo kClass_TypeDefinitionInteger = {L"TypeDefinitionInteger", MetaClassID(0x0204), &kClass_TypeDefinition,
                                                ClassKind::Internal, nullptr, nullptr,
                                                AAF_ROWS(TypeDefinitionInteger)};
const ClassInfo kClass_TypeDefinitionStrongObjectReference = {
    L"TypeDefinitionStrongObjectReference", MetaClassID(0x0205), &kClass_TypeDefinition, ClassKind::Internal,
    nullptr, nullptr, AAF_ROWS(TypeDefinitionStrongObjectReference)};
const ClassInfo kClass_TypeDefinitionEnumeration = {L"TypeDefinitionEnumeration", MetaClassID(0x0207),
                                                    &kClass_TypeDefinition, ClassKind::Internal, nullptr, nullptr,
                                                    AAF_ROWS(TypeDefinitionEnumeration)};
const ClassInfo kClass_TypeDefinitionVariableArray = {L"TypeDefinitionVariableArray", MetaClassID(0x0209),
                                                      &kClass_TypeDefinition, ClassKind::Internal, nullptr, nullptr,
                                                      AAF_ROWS(TypeDefinitionVariableArray)};
// The parent is null here too, so MetaDictionary sits under neither MetaDefinition nor
// InterchangeObject.
const ClassInfo kClass_MetaDictionary = {L"MetaDictionary", MetaClassID(0x0225), nullptr, ClassKind::Internal,
                                         nullptr, nullptr, AAF_ROWS(MetaDictionary)};
const ClassInfo kClass_Mob = {L"Mob", kAAFClassID_Mob, &kClass_InterchangeObject, ClassKind::Abstract};
// Concrete entries add the factory and a short name, here "master", before the rows from AAF_ROWS.
const ClassInfo kClass_MasterMob = {L"MasterMob", kAAFClassID_MasterMob, &kClass_Mob, ClassKind::Concrete,
                                    Make<ImplMasterMob>, "master", AAF_ROWS(MasterMob)};
const ClassInfo kClass_SourceMob = {L"SourceMob", kAAFClassID_SourceMob, &kClass_Mob, ClassKind::Concrete,
                                    Make<ImplSourceMob>, "source", AAF_ROWS(SourceMob)};
const ClassInfo kClass_MobSlot = {L"MobSlot", kAAFClassID_MobSlot, &kClass_InterchangeObject, ClassKind::Abstract};
// Concrete, with a factory but a null name; NetworkLocator is the only other concrete entry like
// this.
const ClassInfo kClass_TimelineMobSlot = {L"TimelineMobSlot", kAAFClassID_TimelineMobSlot, &kClass_MobSlot,
                                          ClassKind::Concrete, Make<ImplTimelineMobSlot>, nullptr,
                                          AAF_ROWS(TimelineMobSlot)};
const ClassInfo kClass_Component = {L"Component", kAAFClassID_Component, &kClass_InterchangeObject,
                                    ClassKind::Abstract};
// Sequence, Filler, SourceReference and Timecode all take Segment as their parent.
const ClassInfo kClass_Segment = {L"Segment", kAAFClassID_Segment, &kClass_Component, ClassKind::Abstract};
const ClassInfo kClass_Sequence = {L"Sequence", kAAFClassID_Sequence, &kClass_Segment, ClassKind::Concrete,
                                   Make<ImplSequence>, "sequence", AAF_ROWS(Sequence)};
const ClassInfo kClass_Filler = {L"Filler", kAAFClassID_Filler, &kClass_Segment, ClassKind::Concrete,
                                 Make<ImplFiller>, "filler", AAF_ROWS(Filler)};
const ClassInfo kClass_SourceReference = {L"SourceReference", kAAFClassID_SourceReference, &kClass_Segment,
                                          ClassKind::Abstract};
// The parent is the abstract SourceReference, whose two properties appear only in SourceClip's
// rows.
const ClassInfo kClass_SourceClip = {L"SourceClip", kAAFClassID_SourceClip, &kClass_SourceReference,
                                     ClassKind::Concrete, Make<ImplSourceClip>, "source_clip", AAF_ROWS(SourceClip)};
const ClassInfo kClass_Timecode = {L"Timecode", kAAFClassID_Timecode, &kClass_Segment, ClassKind::Concrete,
                                   Make<ImplTimecode>, "timecode", AAF_ROWS(Timecode)};
const ClassInfo kClass_EssenceDescriptor = {L"EssenceDescriptor", kAAFClassID_EssenceDescriptor,
                                            &kClass_InterchangeObject, ClassKind::Abstract};
const ClassInfo kClass_FileDescriptor = {L"FileDescriptor", kAAFClassID_FileDescriptor, &kClass_EssenceDescriptor,
                                         ClassKind::Abstract};
const ClassInfo kClass_MultipleDescriptor = {L"MultipleDescriptor", kAAFClassID_MultipleDescriptor,
                                             &kClass_FileDescriptor, ClassKind::Concrete,
                                             Make<ImplMultipleDescriptor>, "multiple",
                                             AAF_ROWS(MultipleDescriptor)};
const ClassInfo kClass_DigitalImageDescriptor = {L"DigitalImageDescriptor", kAAFClassID_DigitalImageDescriptor,
                                                 &kClass_FileDescriptor, ClassKind::Abstract};
// The parent DigitalImageDescriptor is abstract and has no rows, so the digital-image rows live in
// AAF_CDCI_ROWS.
const ClassInfo kClass_CDCIDescriptor = {L"CDCIDescriptor", kAAFClassID_CDCIDescriptor,
                                         &kClass_DigitalImageDescriptor, ClassKind::Concrete,
                                         Make<ImplCDCIDescriptor>, "cdci", AAF_ROWS(CDCIDescriptor)};
// The parent is the concrete CDCIDescriptor, and this entry's rows repeat all 21 CDCI rows after
// its own three.
const ClassInfo kClass_MPEGVideoDescriptor = {L"MPEGVideoDescriptor", kAAFClassID_MPEGVideoDescriptor,
                                              &kClass_CDCIDescriptor, ClassKind::Concrete,
                                              Make<ImplMPEGVideoDescriptor>, "mpeg_video",
                                              AAF_ROWS(MPEGVideoDescriptor)};
const ClassInfo kClass_SoundDescriptor = {L"SoundDescriptor", kAAFClassID_SoundDescriptor, &kClass_FileDescriptor,
                                          ClassKind::Concrete, Make<ImplSoundDescriptor>, "sound",
                                          AAF_ROWS(SoundDescriptor)};
// The parent is the concrete SoundDescriptor, and the rows repeat its seven after PCM's two.
const ClassInfo kClass_PCMDescriptor = {L"PCMDescriptor", kAAFClassID_PCMDescriptor, &kClass_SoundDescriptor,
                                        ClassKind::Concrete, Make<ImplPCMDescriptor>, "pcm", AAF_ROWS(PCMDescriptor)};
// Abstract, with no rows; NetworkLocator is the only class here derived from it.
const ClassInfo kClass_Locator = {L"Locator", kAAFClassID_Locator, &kClass_InterchangeObject, ClassKind::Abstract};
// Described in files only as the class EssenceDescriptor.SubDescriptors refers to.
const ClassInfo kClass_SubDescriptor = {L"SubDescriptor", ClassID(0x5900), &kClass_InterchangeObject,
                                        ClassKind::Abstract};
// The only entry that sets a member after the rows, here the URL property pointer.
const ClassInfo kClass_NetworkLocator = {L"NetworkLocator", kAAFClassID_NetworkLocator, &kClass_Locator,
                                         ClassKind::Concrete, Make<ImplNetworkLocator>, nullptr,
                                         AAF_ROWS(NetworkLocator), &kProp_NetworkLocator_URLString};
#undef AAF_ROWS

namespace {

// Both entries are Unsupported, with no factory and no rows. Sitting in the unnamed namespace,
// they can be reached from outside this file only through FindClass.
const ClassInfo kClass_RGBADescriptor = {L"RGBADescriptor", kAAFClassID_RGBADescriptor,
                                         &kClass_DigitalImageDescriptor, ClassKind::Unsupported};
const ClassInfo kClass_WAVEDescriptor = {L"WAVEDescriptor", kAAFClassID_WAVEDescriptor, &kClass_FileDescriptor,
                                         ClassKind::Unsupported};

// The classes clients may name (the meta classes are the file's own business).
const ClassInfo* const kClasses[] = {
    &kClass_InterchangeObject, &kClass_Header,          &kClass_ContentStorage,     &kClass_Identification,
    &kClass_Dictionary,        &kClass_Mob,             &kClass_MasterMob,          &kClass_SourceMob,
    &kClass_MobSlot,           &kClass_TimelineMobSlot, &kClass_Component,          &kClass_Segment,
    &kClass_Sequence,          &kClass_Filler,          &kClass_SourceReference,    &kClass_SourceClip,
    &kClass_Timecode,          &kClass_EssenceDescriptor, &kClass_FileDescriptor,   &kClass_MultipleDescriptor,
    &kClass_DigitalImageDescriptor, &kClass_CDCIDescriptor, &kClass_MPEGVideoDescriptor, &kClass_SoundDescriptor,
    &kClass_PCMDescriptor,     &kClass_Locator,         &kClass_NetworkLocator,     &kClass_RGBADescriptor,
    &kClass_WAVEDescriptor,
};

}  // namespace

// A linear scan of kClasses in array order that returns the first entry SameUID matches. It
// returns nullptr for any identifier missing from kClasses, including Root, the meta classes,
// DefinitionObject, DataDefinition and SubDescriptor. RGBADescriptor and WAVEDescriptor return an
// Unsupported entry, so callers must check the kind as well as null.
const ClassInfo* FindClass(const aafUID_t& auid) {
    for (const ClassInfo* c : kClasses) {
        if (SameUID(c->auid, auid)) return c;
    }
    return nullptr;
}

}  // namespace aaflayer
