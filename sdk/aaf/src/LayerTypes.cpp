// The type table: the object model's types that a file defines in its own
// meta-dictionary. Readers know the model's built-in properties by their fixed tags,
// but a property with a file-local tag is known only through the file, so the file
// carries the definition of its type and of every type and class that type refers to.
#include "LayerClasses.h"

namespace aaflayer {

namespace {

constexpr aafUID_t TypeID(aafUInt32 d1) {
    return {d1, 0x0000, 0x0000, {0x06, 0x0e, 0x2b, 0x34, 0x01, 0x04, 0x01, 0x01}};
}

TypeInfo Integer(const char* name, aafUInt32 id, unsigned char size, bool isSigned) {
    TypeInfo t{name, TypeID(id), TypeKind::Integer, &kClass_TypeDefinitionInteger};
    t.size = size;
    t.isSigned = isSigned;
    return t;
}

template <size_t N>
TypeInfo Enumeration(const char* name, aafUInt32 id, const TypeInfo& element, const wchar_t* const (&names)[N],
                     const aafInt64 (&values)[N]) {
    TypeInfo t{name, TypeID(id), TypeKind::Enumeration, &kClass_TypeDefinitionEnumeration};
    t.element = &element;
    t.names = names;
    t.values = values;
    t.count = N;
    return t;
}

const TypeInfo kUInt8 = Integer("aafUInt8", 0x01010100, 1, false);
const TypeInfo kUInt16 = Integer("aafUInt16", 0x01010200, 2, false);
const TypeInfo kUInt32 = Integer("aafUInt32", 0x01010300, 4, false);

const wchar_t* const kBooleanNames[] = {L"False", L"True"};
const aafInt64 kBooleanValues[] = {0, 1};
const TypeInfo kBoolean = Enumeration("Boolean", 0x01040100, kUInt8, kBooleanNames, kBooleanValues);

const wchar_t* const kScanningNames[] = {L"ContentScanning_NotKnown", L"ContentScanning_Progressive",
                                         L"ContentScanning_Interlace", L"ContentScanning_Mixed"};
const aafInt64 kScanningValues[] = {0, 1, 2, 3};
const TypeInfo kContentScanningType =
    Enumeration("ContentScanningType", 0x0201012a, kUInt8, kScanningNames, kScanningValues);

TypeInfo SubDescriptorReference() {
    TypeInfo t{"kAAFTypeID_SubDescriptorStrongReference", TypeID(0x05022600), TypeKind::StrongObjectReference,
               &kClass_TypeDefinitionStrongObjectReference};
    t.target = &kClass_SubDescriptor;
    return t;
}
const TypeInfo kSubDescriptorReference = SubDescriptorReference();

TypeInfo SubDescriptorVector() {
    TypeInfo t{"kAAFTypeID_SubDescriptorStrongReferenceVector", TypeID(0x05060e00), TypeKind::VariableArray,
               &kClass_TypeDefinitionVariableArray};
    t.element = &kSubDescriptorReference;
    return t;
}
const TypeInfo kSubDescriptorVector = SubDescriptorVector();

const TypeInfo* const kTypes[] = {
    &kUInt8, &kUInt16, &kUInt32, &kBoolean, &kContentScanningType, &kSubDescriptorReference, &kSubDescriptorVector,
};

}  // namespace

const TypeInfo* FindType(const aafUID_t& auid) {
    for (const TypeInfo* t : kTypes) {
        if (SameUID(t->auid, auid)) return t;
    }
    return nullptr;
}

}  // namespace aaflayer
