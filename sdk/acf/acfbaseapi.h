// The component framework's interfaces that a plug-in and its host exchange.
#pragma once
#include "acfunknown.h"
#include "acfuids.h"

// Attribute and text lengths: this value means "up to the zero terminator".
constexpr acfUInt32 kACFLength_ZeroTerminated = 0xFFFFFFFFu;

// Made by a plug-in's ACFGetClassFactory; creates instances of one component class.
struct IACFClassFactory : public IACFUnknown {
    // pUnkHost: the host object handed to every entry point. With pUnkOuter set
    // (aggregation) iid must be IID_IACFUnknown.
    ACFMETHOD(CreateInstance)(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) = 0;

protected:
    ~IACFClassFactory() = default;
};

// The host's factory for its own components (definitions, the XML reader, the log
// service of the media-access utility library) and for every registered plug-in
// component, found by component ID.
struct IACFComponentFactory : public IACFUnknown {
    ACFMETHOD(CreateInstance)(const acfUID& compID, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut) = 0;

protected:
    ~IACFComponentFactory() = default;
};

// Attributes of a plug-in or component definition. Values of type
// ACFTypeID_UnicodeString are acfWChar text; length counts bytes, or is
// kACFLength_ZeroTerminated for text up to its terminator.
struct IACFDefinition : public IACFUnknown {
    ACFMETHOD(DefineAttribute)(const acfUID& attributeID, const acfUID& typeID, const void* pValue, acfUInt32 length) = 0;

protected:
    ~IACFDefinition() = default;
};

// ACFCompID_PluginDefinition, filled by ACFRegisterPlugin. The two number pairs
// are passed to the host unchanged.
struct IACFPluginDefinition : public IACFDefinition {
    ACFMETHOD(InitializePlugin)(const acfUID& pluginID, acfUInt32 majorVersion, acfUInt32 minorVersion,
                                const acfWChar* name, const acfUID& vendorID, const acfWChar* vendorName,
                                acfUInt32 componentCount, acfUInt32 pluginFlags) = 0;

protected:
    ~IACFPluginDefinition() = default;
};

// ACFCompID_ComponentDefinition, filled by ACFRegisterComponent.
struct IACFComponentDefinition : public IACFDefinition {
    ACFMETHOD(InitializeComponent)(const acfUID& compID, const acfUID& compType, acfUInt32 majorVersion,
                                   acfUInt32 minorVersion, const acfUID& classID, const acfWChar* name) = 0;

protected:
    ~IACFComponentDefinition() = default;
};

// Text encodings of IACFString.
constexpr acfUInt32 kACFEncoding_UTF8 = 1;   // char
constexpr acfUInt32 kACFEncoding_UTF16 = 2;  // acfUniChar
constexpr acfUInt32 kACFEncoding_UTF32 = 3;  // char32_t
constexpr acfUInt32 kACFEncoding_WCHAR = 4;  // acfWChar: UTF-32 or UTF-16 by platform

// The framework's string. Implemented by the media-access utility library
// (AMAString::CreateString makes one); host and plug-in both use that one.
struct IACFString : public IACFUnknown {
    // Replaces the text. count is in units of the encoding, or
    // kACFLength_ZeroTerminated. Malformed text is refused (0x80000003).
    ACFMETHOD(SetText)(acfUInt32 encoding, const void* pText, acfUInt32 count) = 0;
    // Units the text takes in the encoding, terminator excluded.
    ACFMETHOD(GetLength)(acfUInt32 encoding, acfUInt32* pCount) = 0;
    // Copies the text and a zero terminator; capacity counts units including the
    // terminator (too small: 0x80000003, buffer untouched). pCount (may be null)
    // receives the units copied, terminator excluded.
    ACFMETHOD(GetText)(acfUInt32 encoding, void* pBuffer, acfUInt32 capacity, acfUInt32* pCount) = 0;

protected:
    ~IACFString() = default;
};
