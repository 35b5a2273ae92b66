// The layer's property table against the AAF object model, row by row: every
// property of every class the layer knows, with its AUID, local tag, type, optional
// and unique-identifier flags. The facts below are the object model's (as published
// in the model's class tables); the table in the layer must list each of them for
// its class, nothing else, and with the same values. A dynamically tagged property
// (tag 0 in the model) has no fixed tag to compare.
#include "LayerProps.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <utility>

namespace {

// One expected row of the object model, holding the owner class, the property name, the property
// AUID as text, the local tag, the type AUID as text, and the optional and unique-identifier
// flags. The tests join on owner and name together, because the same property name appears under
// several owners. For example, Name belongs to MetaDefinition, DefinitionObject and Mob, and
// LastModified to both Header and Mob, so matching by name alone would pair rows with the wrong
// class.
struct ModelFact {
    // Class name spelled exactly as the layer's PropDef::owner spells it. Matching is by exact
    // string content, so a difference in case or spelling in either table shows up as "not a
    // property of the model" in the first test and as "missing" in the second.
    const char* owner;
    // Property name. It is compared as exact text together with owner, and it forms the second
    // half of the Key used by both tests.
    const char* name;
    // Lowercase hex in 8-4-4-4-12 groups, the exact form Text produces. The comparison is between
    // strings, not bytes, so an uppercase digit or a different grouping here fails even when the
    // underlying UID is the same.
    const char* auid;
    // The layer's row must carry 0 too, because EveryRowEqualsTheObjectModel compares tags without
    // exception. The uniqueness pass skips 0, so the eleven rows tagged 0 here can all share it.
    // These are the ten MPEGVideoDescriptor rows and EssenceDescriptor.SubDescriptors.
    unsigned pid;  // 0: tagged dynamically in each file
    // AUID of the property's type, in the same text form as auid. It is checked against
    // Text(d.typeAuid), so the layer must reference the type by this exact UID, not merely a type
    // that has the same shape.
    const char* type;
    // Must equal PropDef::optional for the same owner and name. A mismatch in either direction
    // fails the first test.
    bool optional;
    // True on three rows here: MetaDefinition.Identification, DefinitionObject.Identification and
    // Mob.MobID. Every other row expects the layer's uniqueId to be false.
    bool uniqueId;
};

// The expected set, with the order of rows free. The first test indexes it by owner and name, and
// the second only asks whether each pair is present. Rows within a class are therefore not sorted
// by tag: Mob lists 0x4409 before 0x4408, and SoundDescriptor starts at 0x3d03. Each owner and
// name pair must appear at most once, because the map in the first test keeps only the last row
// stored under a key. No test checks the tags in this array for duplicates; only the layer's tags
// are checked.
const ModelFact kModel[] = {
    {"InterchangeObject", "ObjClass", "06010104-0101-0000-060e-2b3401010102", 0x0101, "05010100-0000-0000-060e-2b3401040101", false, false},
    {"InterchangeObject", "Generation", "05200701-0800-0000-060e-2b3401010102", 0x0102, "01030100-0000-0000-060e-2b3401040101", true, false},
    {"MetaDefinition", "Identification", "06010107-1300-0000-060e-2b3401010102", 0x0005, "01030100-0000-0000-060e-2b3401040101", false, true},
    {"MetaDefinition", "Name", "03020401-0201-0000-060e-2b3401010102", 0x0006, "01100200-0000-0000-060e-2b3401040101", false, false},
    {"MetaDefinition", "Description", "06010107-1401-0000-060e-2b3401010102", 0x0007, "01100200-0000-0000-060e-2b3401040101", true, false},
    {"ClassDefinition", "ParentClass", "06010107-0100-0000-060e-2b3401010102", 0x0008, "05010100-0000-0000-060e-2b3401040101", false, false},
    {"ClassDefinition", "Properties", "06010107-0200-0000-060e-2b3401010102", 0x0009, "05050b00-0000-0000-060e-2b3401040101", true, false},
    {"ClassDefinition", "IsConcrete", "06010107-0300-0000-060e-2b3401010102", 0x000a, "01040100-0000-0000-060e-2b3401040101", false, false},
    {"PropertyDefinition", "Type", "06010107-0400-0000-060e-2b3401010102", 0x000b, "01030100-0000-0000-060e-2b3401040101", false, false},
    {"PropertyDefinition", "IsOptional", "03010202-0100-0000-060e-2b3401010102", 0x000c, "01040100-0000-0000-060e-2b3401040101", false, false},
    {"PropertyDefinition", "LocalIdentification", "06010107-0500-0000-060e-2b3401010102", 0x000d, "01010200-0000-0000-060e-2b3401040101", false, false},
    {"PropertyDefinition", "IsUniqueIdentifier", "06010107-0600-0000-060e-2b3401010102", 0x000e, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MetaDictionary", "ClassDefinitions", "06010107-0700-0000-060e-2b3401010102", 0x0003, "05050100-0000-0000-060e-2b3401040101", true, false},
    {"MetaDictionary", "TypeDefinitions", "06010107-0800-0000-060e-2b3401010102", 0x0004, "05050c00-0000-0000-060e-2b3401040101", true, false},
    {"TypeDefinitionInteger", "Size", "03010203-0100-0000-060e-2b3401010102", 0x000f, "01010100-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionInteger", "IsSigned", "03010203-0200-0000-060e-2b3401010102", 0x0010, "01040100-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionStrongObjectReference", "ReferencedType", "06010107-0900-0000-060e-2b3401010102", 0x0011, "05010100-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionEnumeration", "ElementType", "06010107-0b00-0000-060e-2b3401010102", 0x0014, "05010900-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionEnumeration", "ElementNames", "03010203-0400-0000-060e-2b3401010102", 0x0015, "04010500-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionEnumeration", "ElementValues", "03010203-0500-0000-060e-2b3401010102", 0x0016, "04010400-0000-0000-060e-2b3401040101", false, false},
    {"TypeDefinitionVariableArray", "ElementType", "06010107-0d00-0000-060e-2b3401010102", 0x0019, "05010900-0000-0000-060e-2b3401040101", false, false},
    {"Header", "ByteOrder", "03010201-0200-0000-060e-2b3401010101", 0x3b01, "01010600-0000-0000-060e-2b3401040101", false, false},
    {"Header", "LastModified", "07020110-0204-0000-060e-2b3401010102", 0x3b02, "03010700-0000-0000-060e-2b3401040101", false, false},
    {"Header", "Content", "06010104-0201-0000-060e-2b3401010102", 0x3b03, "05020100-0000-0000-060e-2b3401040101", false, false},
    {"Header", "Dictionary", "06010104-0202-0000-060e-2b3401010102", 0x3b04, "05020200-0000-0000-060e-2b3401040101", false, false},
    {"Header", "Version", "03010201-0500-0000-060e-2b3401010102", 0x3b05, "03010300-0000-0000-060e-2b3401040101", false, false},
    {"Header", "IdentificationList", "06010104-0604-0000-060e-2b3401010102", 0x3b06, "05060300-0000-0000-060e-2b3401040101", false, false},
    {"Header", "ObjectModelVersion", "03010201-0400-0000-060e-2b3401010102", 0x3b07, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"Header", "PrimaryMob", "06010104-0108-0000-060e-2b3401010104", 0x3b08, "05010600-0000-0000-060e-2b3401040101", true, false},
    {"Header", "OperationalPattern", "01020203-0000-0000-060e-2b3401010105", 0x3b09, "01030100-0000-0000-060e-2b3401040101", true, false},
    {"Header", "EssenceContainers", "01020210-0201-0000-060e-2b3401010105", 0x3b0a, "04030100-0000-0000-060e-2b3401040101", true, false},
    {"Header", "DescriptiveSchemes", "01020210-0202-0000-060e-2b3401010105", 0x3b0b, "04030100-0000-0000-060e-2b3401040101", true, false},
    {"Identification", "CompanyName", "05200701-0201-0000-060e-2b3401010102", 0x3c01, "01100200-0000-0000-060e-2b3401040101", false, false},
    {"Identification", "ProductName", "05200701-0301-0000-060e-2b3401010102", 0x3c02, "01100200-0000-0000-060e-2b3401040101", false, false},
    {"Identification", "ProductVersion", "05200701-0400-0000-060e-2b3401010102", 0x3c03, "03010200-0000-0000-060e-2b3401040101", true, false},
    {"Identification", "ProductVersionString", "05200701-0501-0000-060e-2b3401010102", 0x3c04, "01100200-0000-0000-060e-2b3401040101", false, false},
    {"Identification", "ProductID", "05200701-0700-0000-060e-2b3401010102", 0x3c05, "01030100-0000-0000-060e-2b3401040101", false, false},
    {"Identification", "Date", "07020110-0203-0000-060e-2b3401010102", 0x3c06, "03010700-0000-0000-060e-2b3401040101", false, false},
    {"Identification", "ToolkitVersion", "05200701-0a00-0000-060e-2b3401010102", 0x3c07, "03010200-0000-0000-060e-2b3401040101", true, false},
    {"Identification", "Platform", "05200701-0601-0000-060e-2b3401010102", 0x3c08, "01100200-0000-0000-060e-2b3401040101", true, false},
    {"Identification", "GenerationAUID", "05200701-0100-0000-060e-2b3401010102", 0x3c09, "01030100-0000-0000-060e-2b3401040101", false, false},
    {"ContentStorage", "Mobs", "06010104-0501-0000-060e-2b3401010102", 0x1901, "05050700-0000-0000-060e-2b3401040101", false, false},
    {"ContentStorage", "EssenceData", "06010104-0502-0000-060e-2b3401010102", 0x1902, "05050500-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "OperationDefinitions", "06010104-0503-0000-060e-2b3401010102", 0x2603, "05050800-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "ParameterDefinitions", "06010104-0504-0000-060e-2b3401010102", 0x2604, "05050900-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "DataDefinitions", "06010104-0505-0000-060e-2b3401010102", 0x2605, "05050400-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "PluginDefinitions", "06010104-0506-0000-060e-2b3401010102", 0x2606, "05050a00-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "CodecDefinitions", "06010104-0507-0000-060e-2b3401010102", 0x2607, "05050200-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "ContainerDefinitions", "06010104-0508-0000-060e-2b3401010102", 0x2608, "05050300-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "InterpolationDefinitions", "06010104-0509-0000-060e-2b3401010102", 0x2609, "05050600-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "KLVDataDefinitions", "06010104-050a-0000-060e-2b3401010107", 0x260a, "05050d00-0000-0000-060e-2b3401040101", true, false},
    {"Dictionary", "TaggedValueDefinitions", "06010104-050b-0000-060e-2b3401010107", 0x260b, "05050e00-0000-0000-060e-2b3401040101", true, false},
    {"DefinitionObject", "Identification", "01011503-0000-0000-060e-2b3401010102", 0x1b01, "01030100-0000-0000-060e-2b3401040101", false, true},
    {"DefinitionObject", "Name", "01070102-0301-0000-060e-2b3401010102", 0x1b02, "01100200-0000-0000-060e-2b3401040101", false, false},
    {"DefinitionObject", "Description", "03020301-0201-0000-060e-2b3401010102", 0x1b03, "01100200-0000-0000-060e-2b3401040101", true, false},
    {"Mob", "MobID", "01011510-0000-0000-060e-2b3401010101", 0x4401, "01030200-0000-0000-060e-2b3401040101", false, true},
    {"Mob", "Name", "01030302-0100-0000-060e-2b3401010101", 0x4402, "01100200-0000-0000-060e-2b3401040101", true, false},
    {"Mob", "Slots", "06010104-0605-0000-060e-2b3401010102", 0x4403, "05060500-0000-0000-060e-2b3401040101", false, false},
    {"Mob", "LastModified", "07020110-0205-0000-060e-2b3401010102", 0x4404, "03010700-0000-0000-060e-2b3401040101", false, false},
    {"Mob", "CreationTime", "07020110-0103-0000-060e-2b3401010102", 0x4405, "03010700-0000-0000-060e-2b3401040101", false, false},
    {"Mob", "UserComments", "03020102-0c00-0000-060e-2b3401010102", 0x4406, "05060800-0000-0000-060e-2b3401040101", true, false},
    {"Mob", "KLVData", "03010210-0300-0000-060e-2b3401010102", 0x4407, "05060900-0000-0000-060e-2b3401040101", true, false},
    {"Mob", "Attributes", "03010210-0700-0000-060e-2b3401010107", 0x4409, "05060800-0000-0000-060e-2b3401040101", true, false},
    {"Mob", "UsageCode", "05010108-0000-0000-060e-2b3401010107", 0x4408, "02020104-0000-0000-060e-2b3401040101", true, false},
    {"SourceMob", "EssenceDescription", "06010104-0203-0000-060e-2b3401010102", 0x4701, "05020300-0000-0000-060e-2b3401040101", false, false},
    {"MobSlot", "SlotID", "01070101-0000-0000-060e-2b3401010102", 0x4801, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"MobSlot", "SlotName", "01070102-0100-0000-060e-2b3401010102", 0x4802, "01100200-0000-0000-060e-2b3401040101", true, false},
    {"MobSlot", "Segment", "06010104-0204-0000-060e-2b3401010102", 0x4803, "05020600-0000-0000-060e-2b3401040101", false, false},
    {"MobSlot", "PhysicalTrackNumber", "01040103-0000-0000-060e-2b3401010102", 0x4804, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"TimelineMobSlot", "EditRate", "05300405-0000-0000-060e-2b3401010102", 0x4b01, "03010100-0000-0000-060e-2b3401040101", false, false},
    {"TimelineMobSlot", "Origin", "07020103-0103-0000-060e-2b3401010102", 0x4b02, "01012001-0000-0000-060e-2b3401040101", false, false},
    {"TimelineMobSlot", "MarkIn", "07020103-010c-0000-060e-2b3401010107", 0x4b03, "01012001-0000-0000-060e-2b3401040101", true, false},
    {"TimelineMobSlot", "MarkOut", "07020103-0203-0000-060e-2b3401010107", 0x4b04, "01012001-0000-0000-060e-2b3401040101", true, false},
    {"TimelineMobSlot", "UserPos", "07020103-010d-0000-060e-2b3401010107", 0x4b05, "01012001-0000-0000-060e-2b3401040101", true, false},
    {"Component", "DataDefinition", "04070100-0000-0000-060e-2b3401010102", 0x0201, "05010300-0000-0000-060e-2b3401040101", false, false},
    {"Component", "Length", "07020201-0103-0000-060e-2b3401010102", 0x0202, "01012002-0000-0000-060e-2b3401040101", true, false},
    {"Component", "KLVData", "03010210-0400-0000-060e-2b3401010102", 0x0203, "05060900-0000-0000-060e-2b3401040101", true, false},
    {"Component", "UserComments", "03020102-1600-0000-060e-2b3401010107", 0x0204, "05060800-0000-0000-060e-2b3401040101", true, false},
    {"Component", "Attributes", "03010210-0800-0000-060e-2b3401010107", 0x0205, "05060800-0000-0000-060e-2b3401040101", true, false},
    {"Sequence", "Components", "06010104-0609-0000-060e-2b3401010102", 0x1001, "05060100-0000-0000-060e-2b3401040101", false, false},
    {"SourceReference", "SourceID", "06010103-0100-0000-060e-2b3401010102", 0x1101, "01030200-0000-0000-060e-2b3401040101", true, false},
    {"SourceReference", "SourceMobSlotID", "06010103-0200-0000-060e-2b3401010102", 0x1102, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"SourceReference", "ChannelIDs", "06010103-0700-0000-060e-2b3401010107", 0x1103, "04010900-0000-0000-060e-2b3401040101", true, false},
    {"SourceReference", "MonoSourceSlotIDs", "06010103-0800-0000-060e-2b3401010108", 0x1104, "04010900-0000-0000-060e-2b3401040101", true, false},
    {"SourceClip", "StartTime", "07020103-0104-0000-060e-2b3401010102", 0x1201, "01012001-0000-0000-060e-2b3401040101", true, false},
    {"SourceClip", "FadeInLength", "07020201-0105-0200-060e-2b3401010102", 0x1202, "01012002-0000-0000-060e-2b3401040101", true, false},
    {"SourceClip", "FadeInType", "05300501-0000-0000-060e-2b3401010101", 0x1203, "02010107-0000-0000-060e-2b3401040101", true, false},
    {"SourceClip", "FadeOutLength", "07020201-0105-0300-060e-2b3401010102", 0x1204, "01012002-0000-0000-060e-2b3401040101", true, false},
    {"SourceClip", "FadeOutType", "05300502-0000-0000-060e-2b3401010101", 0x1205, "02010107-0000-0000-060e-2b3401040101", true, false},
    {"Timecode", "Start", "07020103-0105-0000-060e-2b3401010102", 0x1501, "01012001-0000-0000-060e-2b3401040101", false, false},
    {"Timecode", "FPS", "04040101-0206-0000-060e-2b3401010102", 0x1502, "01010200-0000-0000-060e-2b3401040101", false, false},
    {"Timecode", "Drop", "04040101-0500-0000-060e-2b3401010101", 0x1503, "01040100-0000-0000-060e-2b3401040101", false, false},
    {"EssenceDescriptor", "Locator", "06010104-0603-0000-060e-2b3401010102", 0x2f01, "05060400-0000-0000-060e-2b3401040101", true, false},
    {"EssenceDescriptor", "SubDescriptors", "06010104-0610-0000-060e-2b3401010109", 0x0000, "05060e00-0000-0000-060e-2b3401040101", true, false},
    {"FileDescriptor", "SampleRate", "04060101-0000-0000-060e-2b3401010101", 0x3001, "03010100-0000-0000-060e-2b3401040101", false, false},
    {"FileDescriptor", "Length", "04060102-0000-0000-060e-2b3401010101", 0x3002, "01012002-0000-0000-060e-2b3401040101", false, false},
    {"FileDescriptor", "ContainerFormat", "06010104-0102-0000-060e-2b3401010102", 0x3004, "05010200-0000-0000-060e-2b3401040101", true, false},
    {"FileDescriptor", "CodecDefinition", "06010104-0103-0000-060e-2b3401010102", 0x3005, "05010b00-0000-0000-060e-2b3401040101", true, false},
    {"FileDescriptor", "LinkedSlotID", "06010103-0500-0000-060e-2b3401010105", 0x3006, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"MultipleDescriptor", "FileDescriptors", "06010104-060b-0000-060e-2b3401010104", 0x3f01, "05060b00-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "Compression", "04010601-0000-0000-060e-2b3401010102", 0x3201, "01030100-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "StoredHeight", "04010502-0100-0000-060e-2b3401010101", 0x3202, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "StoredWidth", "04010502-0200-0000-060e-2b3401010101", 0x3203, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "SampledHeight", "04010501-0700-0000-060e-2b3401010101", 0x3204, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "SampledWidth", "04010501-0800-0000-060e-2b3401010101", 0x3205, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "SampledXOffset", "04010501-0900-0000-060e-2b3401010101", 0x3206, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "SampledYOffset", "04010501-0a00-0000-060e-2b3401010101", 0x3207, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "DisplayHeight", "04010501-0b00-0000-060e-2b3401010101", 0x3208, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "DisplayWidth", "04010501-0c00-0000-060e-2b3401010101", 0x3209, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "DisplayXOffset", "04010501-0d00-0000-060e-2b3401010101", 0x320a, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "DisplayYOffset", "04010501-0e00-0000-060e-2b3401010101", 0x320b, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "FrameLayout", "04010301-0400-0000-060e-2b3401010101", 0x320c, "02010108-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "VideoLineMap", "04010302-0500-0000-060e-2b3401010102", 0x320d, "04010300-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "ImageAspectRatio", "04010101-0100-0000-060e-2b3401010101", 0x320e, "03010100-0000-0000-060e-2b3401040101", false, false},
    {"DigitalImageDescriptor", "AlphaTransparency", "05200102-0000-0000-060e-2b3401010102", 0x320f, "02010120-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "TransferCharacteristic", "04010201-0101-0200-060e-2b3401010102", 0x3210, "02020102-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "ColorPrimaries", "04010201-0106-0100-060e-2b3401010109", 0x3219, "02020105-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "CodingEquations", "04010201-0103-0100-060e-2b3401010102", 0x321a, "02020106-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "ImageAlignmentFactor", "04180101-0000-0000-060e-2b3401010102", 0x3211, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "FieldDominance", "04010301-0600-0000-060e-2b3401010102", 0x3212, "02010121-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "FieldStartOffset", "04180102-0000-0000-060e-2b3401010102", 0x3213, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "FieldEndOffset", "04180103-0000-0000-060e-2b3401010102", 0x3214, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "SignalStandard", "04050113-0000-0000-060e-2b3401010105", 0x3215, "02010127-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "StoredF2Offset", "04010302-0800-0000-060e-2b3401010105", 0x3216, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "DisplayF2Offset", "04010302-0700-0000-060e-2b3401010105", 0x3217, "01010700-0000-0000-060e-2b3401040101", true, false},
    {"DigitalImageDescriptor", "ActiveFormatDescriptor", "04010302-0900-0000-060e-2b3401010105", 0x3218, "01010100-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "ComponentWidth", "04010503-0a00-0000-060e-2b3401010102", 0x3301, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"CDCIDescriptor", "HorizontalSubsampling", "04010501-0500-0000-060e-2b3401010101", 0x3302, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"CDCIDescriptor", "ColorSiting", "04010501-0600-0000-060e-2b3401010101", 0x3303, "02010105-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "BlackReferenceLevel", "04010503-0300-0000-060e-2b3401010101", 0x3304, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "WhiteReferenceLevel", "04010503-0400-0000-060e-2b3401010101", 0x3305, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "ColorRange", "04010503-0500-0000-060e-2b3401010102", 0x3306, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "PaddingBits", "04180104-0000-0000-060e-2b3401010102", 0x3307, "01010600-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "VerticalSubsampling", "04010501-1000-0000-060e-2b3401010102", 0x3308, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "AlphaSamplingWidth", "04010503-0700-0000-060e-2b3401010102", 0x3309, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"CDCIDescriptor", "ReversedByteOrder", "03010201-0a00-0000-060e-2b3401010105", 0x330b, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "SingleSequence", "04010602-0102-0000-060e-2b3401010105", 0x0000, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "ConstantBPictureCount", "04010602-0103-0000-060e-2b3401010105", 0x0000, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "CodedContentScanning", "04010602-0104-0000-060e-2b3401010105", 0x0000, "0201012a-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "LowDelay", "04010602-0105-0000-060e-2b3401010105", 0x0000, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "ClosedGOP", "04010602-0106-0000-060e-2b3401010105", 0x0000, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "IdenticalGOP", "04010602-0107-0000-060e-2b3401010105", 0x0000, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "MaxGOP", "04010602-0108-0000-060e-2b3401010105", 0x0000, "01010200-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "MaxBPictureCount", "04010602-0109-0000-060e-2b3401010105", 0x0000, "01010200-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "BitRate", "04010602-010b-0000-060e-2b3401010105", 0x0000, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"MPEGVideoDescriptor", "ProfileAndLevel", "04010602-010a-0000-060e-2b3401010105", 0x0000, "01010100-0000-0000-060e-2b3401040101", true, false},
    {"SoundDescriptor", "AudioSamplingRate", "04020301-0101-0000-060e-2b3401010105", 0x3d03, "03010100-0000-0000-060e-2b3401040101", false, false},
    {"SoundDescriptor", "Locked", "04020301-0400-0000-060e-2b3401010104", 0x3d02, "01040100-0000-0000-060e-2b3401040101", true, false},
    {"SoundDescriptor", "AudioRefLevel", "04020101-0300-0000-060e-2b3401010101", 0x3d04, "01010500-0000-0000-060e-2b3401040101", true, false},
    {"SoundDescriptor", "ElectroSpatial", "04020101-0100-0000-060e-2b3401010101", 0x3d05, "02010122-0000-0000-060e-2b3401040101", true, false},
    {"SoundDescriptor", "Channels", "04020101-0400-0000-060e-2b3401010105", 0x3d07, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"SoundDescriptor", "QuantizationBits", "04020303-0400-0000-060e-2b3401010104", 0x3d01, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"SoundDescriptor", "DialNorm", "04020701-0000-0000-060e-2b3401010105", 0x3d0c, "01010500-0000-0000-060e-2b3401040101", true, false},
    {"SoundDescriptor", "Compression", "04020402-0000-0000-060e-2b3401010102", 0x3d06, "01030100-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "BlockAlign", "04020302-0100-0000-060e-2b3401010105", 0x3d0a, "01010200-0000-0000-060e-2b3401040101", false, false},
    {"PCMDescriptor", "SequenceOffset", "04020302-0200-0000-060e-2b3401010105", 0x3d0b, "01010100-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "AverageBPS", "04020303-0500-0000-060e-2b3401010105", 0x3d09, "01010300-0000-0000-060e-2b3401040101", false, false},
    {"PCMDescriptor", "ChannelAssignment", "04020101-0500-0000-060e-2b3401010107", 0x3d32, "01030100-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakEnvelopeVersion", "04020301-0600-0000-060e-2b3401010108", 0x3d29, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakEnvelopeFormat", "04020301-0700-0000-060e-2b3401010108", 0x3d2a, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PointsPerPeakValue", "04020301-0800-0000-060e-2b3401010108", 0x3d2b, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakEnvelopeBlockSize", "04020301-0900-0000-060e-2b3401010108", 0x3d2c, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakChannels", "04020301-0a00-0000-060e-2b3401010108", 0x3d2d, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakFrames", "04020301-0b00-0000-060e-2b3401010108", 0x3d2e, "01010300-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakOfPeaksPosition", "04020301-0c00-0000-060e-2b3401010108", 0x3d2f, "01012001-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakEnvelopeTimestamp", "04020301-0d00-0000-060e-2b3401010108", 0x3d30, "03010700-0000-0000-060e-2b3401040101", true, false},
    {"PCMDescriptor", "PeakEnvelopeData", "04020301-0e00-0000-060e-2b3401010108", 0x3d31, "04100200-0000-0000-060e-2b3401040101", true, false},
    {"NetworkLocator", "URLString", "01020101-0100-0000-060e-2b3401010101", 0x4001, "01100200-0000-0000-060e-2b3401040101", false, false},
};

// Renders an aafUID_t in the same text form kModel uses, so every UID comparison becomes a plain
// string equality. Data1 gives the first 8 hex digits and Data2 and Data3 give 4 each. Data4 bytes
// 0 and 1 form the fourth group and bytes 2 to 7 the last 12 digits. For example, Data1
// 0x06010104, Data2 0x0101, Data3 0 and Data4 {06,0e,2b,34,01,01,01,02} print as
// 06010104-0101-0000-060e-2b3401010102, the AUID of the first row.
std::string Text(const aafUID_t& u) {
    // The result is 32 hex digits plus 4 hyphens, 36 characters, and with the terminator that
    // makes 37. The 40-byte buffer therefore holds every possible output, and snprintf never has
    // to truncate.
    char s[40];
    // Uses %x rather than %X so the digits come out lowercase to match kModel. Each Data4 element
    // is a single byte promoted to int, so %02x prints exactly two digits and keeps leading zeros,
    // for example 0x06 as 06.
    std::snprintf(s, sizeof s, "%08x-%04x-%04x-%02x%02x-%02x%02x%02x%02x%02x%02x", u.Data1, u.Data2, u.Data3,
                  u.Data4[0], u.Data4[1], u.Data4[2], u.Data4[3], u.Data4[4], u.Data4[5], u.Data4[6], u.Data4[7]);
    // Building the returned std::string copies the characters out of the local buffer, so the
    // result stays valid after the buffer goes out of scope.
    return s;
}

using Key = std::pair<std::string, std::string>;

// Checks from the layer toward the model: each row of the layer's table, apart from Root, must be
// a model property whose AUID, tag, type, optional flag and unique-identifier flag all match.
// Model properties that the layer omits are not caught here; the next test covers that direction.
TEST(ModelTable, EveryRowEqualsTheObjectModel) {
    // Maps owner and name to the matching kModel row. The pointers refer to the static array, so
    // they stay valid for the whole test.
    std::map<Key, const ModelFact*> model;
    // Builds the lookup once before the loop, which makes each layer row a single map search
    // instead of a scan of kModel.
    for (const ModelFact& f : kModel) model[{f.owner, f.name}] = &f;
    // Walks the layer's table by index up to kAllPropCount. The count and the pointer array must
    // agree, or the loop reads past the array's end.
    for (size_t i = 0; i < aaflayer::kAllPropCount; ++i) {
        // kAllProps holds pointers to PropDef, so each entry is dereferenced here and every entry
        // is expected to be non-null.
        const aaflayer::PropDef& d = *aaflayer::kAllProps[i];
        // Root rows are skipped only in this test. The second test still counts them when it
        // checks for duplicate owner and name pairs and for duplicate tags.
        if (std::string(d.owner) == "Root") continue;  // the file's own root, not a model class
        // Attaches "Owner.name" to every failure raised in this iteration. A wrong tag on
        // Mob.UsageCode, for example, is reported with Mob.UsageCode beside it, even though the
        // EXPECT lines below do not mention the property.
        SCOPED_TRACE(std::string(d.owner) + "." + d.name);
        // The braced pair converts both const char* values to std::string to form a Key, so the
        // lookup compares text, not pointer values.
        const auto it = model.find({d.owner, d.name});
        // Being an ASSERT, the first layer row that is unknown to the model ends the whole test,
        // and the rows after it go unchecked in that run. The value checks below are EXPECTs, so a
        // wrong value fails but the loop carries on to the remaining rows.
        ASSERT_NE(it, model.end()) << "not a property of the model";
        const ModelFact& f = *it->second;
        // f.auid is a const char* and Text returns a std::string, so this uses std::string
        // equality and compares the contents of the two strings.
        EXPECT_EQ(f.auid, Text(d.auid));
        // Compared even when the model's tag is 0, so a dynamically tagged property must also have
        // 0 in the layer rather than any fixed tag.
        EXPECT_EQ(f.pid, d.pid);
        // Both sides are text in the same form, so this checks that the layer's typeAuid prints to
        // exactly the model's type string.
        EXPECT_EQ(f.type, Text(d.typeAuid));
        // A property the model marks as required must not be optional in the layer, and the
        // reverse also fails.
        EXPECT_EQ(f.optional, d.optional);
        // Only the three rows marked true in kModel may carry the unique-identifier flag in the
        // layer.
        EXPECT_EQ(f.uniqueId, d.uniqueId);
    }
}

// A class definition in a file lists the properties the table gives its class, so
// the table must hold every property the model gives each class it knows.
TEST(ModelTable, EveryModelPropertyOfTheClassesIsInTheTable) {
    // Collects each owner and name pair in the layer's table, detecting duplicates as it goes.
    // Root rows are included here.
    std::set<Key> table;
    for (size_t i = 0; i < aaflayer::kAllPropCount; ++i) {
        const aaflayer::PropDef& d = *aaflayer::kAllProps[i];
        // insert returns false in .second when the pair is already present. A property listed
        // twice under the same owner therefore fails with its name, while the same name under two
        // different owners is fine.
        EXPECT_TRUE(table.insert({d.owner, d.name}).second) << d.owner << "." << d.name << " listed twice";
    }
    // Checks from the model toward the layer. Together with the first test, it requires the
    // non-Root rows of the layer and the rows of kModel to hold exactly the same owner and name
    // pairs.
    for (const ModelFact& f : kModel) {
        // For a std::set, count returns only 0 or 1, so a pair that is absent from the layer fails
        // with "missing".
        EXPECT_TRUE(table.count({f.owner, f.name})) << f.owner << "." << f.name << " missing";
    }
    // Tags are unique within a file.
    std::set<unsigned> pids;
    // A third pass over the whole table, regardless of owner, so a tag must be unique across all
    // classes and not just within one. For example, Mob's 0x4401 to 0x4409 may not reappear under
    // any other class, and Root's tag takes part as well.
    for (size_t i = 0; i < aaflayer::kAllPropCount; ++i) {
        // Reads only the tag; owner and name play no part in this check.
        const unsigned pid = aaflayer::kAllProps[i]->pid;
        // Tag 0 is skipped, so the many dynamically tagged rows do not count as duplicates of one
        // another.
        if (pid) {
            // The tag streams as an unsigned value in decimal, so a duplicate of 0x3b01 is
            // reported as "tag 15105 twice".
            EXPECT_TRUE(pids.insert(pid).second) << "tag " << pid << " twice";
        }
    }
}

}  // namespace
