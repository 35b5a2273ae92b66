// The layer's model table: every stored property with its local tag, its identity
// and its type's identity (the meta-dictionary of a file is written from it).
#pragma once

#include "LayerCore.h"

namespace aaflayer {

// Namespace-scope const objects have internal linkage in C++, so each property needs extern to be
// defined once and shared. The two Root properties are used only by kRows_Root.
extern const PropDef kProp_Root_MetaDictionary;
extern const PropDef kProp_Root_Header;
// These three are shared by the ClassDefinition, PropertyDefinition and type-definition rows
// through AAF_META_ROWS or written out.
extern const PropDef kProp_MetaDefinition_Identification;
extern const PropDef kProp_MetaDefinition_Name;
extern const PropDef kProp_MetaDefinition_Description;
// Used only by kRows_ClassDefinition, after the three MetaDefinition rows.
extern const PropDef kProp_ClassDefinition_ParentClass;
extern const PropDef kProp_ClassDefinition_Properties;
extern const PropDef kProp_ClassDefinition_IsConcrete;
// Used only by kRows_PropertyDefinition.
extern const PropDef kProp_PropertyDefinition_Type;
extern const PropDef kProp_PropertyDefinition_IsOptional;
extern const PropDef kProp_PropertyDefinition_LocalIdentification;
extern const PropDef kProp_PropertyDefinition_IsUniqueIdentifier;
// The first of kRows_MetaDictionary's two rows.
extern const PropDef kProp_MetaDictionary_ClassDefinitions;
// Declared order here has no bearing on the dump; each class's rows set the order. Mob_MobID, for
// example, is declared before Mob_Name, but the mob rows put "name" first.
extern const PropDef kProp_Header_ByteOrder;
extern const PropDef kProp_Header_LastModified;
extern const PropDef kProp_Header_Content;
extern const PropDef kProp_Header_Dictionary;
extern const PropDef kProp_Header_Version;
extern const PropDef kProp_Header_IdentificationList;
extern const PropDef kProp_Header_ObjectModelVersion;
// Used only by kRows_Identification.
extern const PropDef kProp_Identification_CompanyName;
extern const PropDef kProp_Identification_ProductName;
extern const PropDef kProp_Identification_ProductVersion;
extern const PropDef kProp_Identification_ProductVersionString;
extern const PropDef kProp_Identification_ProductID;
extern const PropDef kProp_Identification_Date;
extern const PropDef kProp_Identification_Platform;
extern const PropDef kProp_Identification_GenerationAUID;
extern const PropDef kProp_ContentStorage_Mobs;
extern const PropDef kProp_Dictionary_DataDefinitions;
// These three are DataDefinition's rows, named after its abstract parent DefinitionObject.
extern const PropDef kProp_DefinitionObject_Identification;
extern const PropDef kProp_DefinitionObject_Name;
extern const PropDef kProp_DefinitionObject_Description;
// Shared by the MasterMob and SourceMob tables; the two time properties come through
// AAF_MOB_TIMES.
extern const PropDef kProp_Mob_MobID;
extern const PropDef kProp_Mob_Name;
extern const PropDef kProp_Mob_Slots;
extern const PropDef kProp_Mob_LastModified;
extern const PropDef kProp_Mob_CreationTime;
extern const PropDef kProp_SourceMob_EssenceDescription;
// Used by kRows_TimelineMobSlot, mixing MobSlot and TimelineMobSlot properties.
extern const PropDef kProp_MobSlot_SlotID;
extern const PropDef kProp_MobSlot_SlotName;
extern const PropDef kProp_MobSlot_Segment;
extern const PropDef kProp_MobSlot_PhysicalTrackNumber;
extern const PropDef kProp_TimelineMobSlot_EditRate;
extern const PropDef kProp_TimelineMobSlot_Origin;
// Shared by Sequence, Filler, SourceClip and Timecode, though Timecode orders them differently.
extern const PropDef kProp_Component_DataDefinition;
extern const PropDef kProp_Component_Length;
extern const PropDef kProp_Sequence_Components;
extern const PropDef kProp_SourceReference_SourceID;
extern const PropDef kProp_SourceReference_SourceMobSlotID;
extern const PropDef kProp_SourceClip_StartTime;
extern const PropDef kProp_Timecode_Start;
extern const PropDef kProp_Timecode_FPS;
extern const PropDef kProp_Timecode_Drop;
// Reach the descriptor tables through AAF_FILE_ROWS, and MultipleDescriptor's rows as well.
extern const PropDef kProp_EssenceDescriptor_Locator;
extern const PropDef kProp_FileDescriptor_SampleRate;
extern const PropDef kProp_FileDescriptor_Length;
extern const PropDef kProp_MultipleDescriptor_FileDescriptors;
// Used only through AAF_CDCI_ROWS, so every CDCI and MPEG video table carries them.
extern const PropDef kProp_DigitalImageDescriptor_Compression;
extern const PropDef kProp_DigitalImageDescriptor_StoredHeight;
extern const PropDef kProp_DigitalImageDescriptor_StoredWidth;
extern const PropDef kProp_DigitalImageDescriptor_SampledHeight;
extern const PropDef kProp_DigitalImageDescriptor_SampledWidth;
extern const PropDef kProp_DigitalImageDescriptor_SampledXOffset;
extern const PropDef kProp_DigitalImageDescriptor_SampledYOffset;
extern const PropDef kProp_DigitalImageDescriptor_DisplayHeight;
extern const PropDef kProp_DigitalImageDescriptor_DisplayWidth;
extern const PropDef kProp_DigitalImageDescriptor_DisplayXOffset;
extern const PropDef kProp_DigitalImageDescriptor_DisplayYOffset;
extern const PropDef kProp_DigitalImageDescriptor_FrameLayout;
extern const PropDef kProp_DigitalImageDescriptor_VideoLineMap;
extern const PropDef kProp_DigitalImageDescriptor_ImageAspectRatio;
extern const PropDef kProp_CDCIDescriptor_ComponentWidth;
extern const PropDef kProp_CDCIDescriptor_HorizontalSubsampling;
extern const PropDef kProp_CDCIDescriptor_ColorSiting;
extern const PropDef kProp_CDCIDescriptor_VerticalSubsampling;
extern const PropDef kProp_MPEGVideoDescriptor_MaxGOP;
extern const PropDef kProp_MPEGVideoDescriptor_ProfileAndLevel;
extern const PropDef kProp_MPEGVideoDescriptor_BitRate;
// Used only through AAF_SOUND_ROWS, so both the sound and PCM tables carry them.
extern const PropDef kProp_SoundDescriptor_QuantizationBits;
extern const PropDef kProp_SoundDescriptor_AudioSamplingRate;
extern const PropDef kProp_SoundDescriptor_Compression;
extern const PropDef kProp_SoundDescriptor_Channels;
extern const PropDef kProp_PCMDescriptor_AverageBPS;
extern const PropDef kProp_PCMDescriptor_BlockAlign;
// Used both as NetworkLocator's only row and as the extra member of kClass_NetworkLocator.
extern const PropDef kProp_NetworkLocator_URLString;

// Every property of the table, in table order.
extern const PropDef* const kAllProps[];
// An array declared extern with no bound is an incomplete type, so code that includes this header
// cannot take its sizeof. This separate count tells it how many entries kAllProps holds.
extern const size_t kAllPropCount;

}  // namespace aaflayer
