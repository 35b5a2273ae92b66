// The host's XML reader: a parser component and a read-only DOM over the parsed
// document (stand-in written for this project).
//
// All text crosses the interfaces as IACFString: the caller compares names with
// its own 16-bit literals and converts values to UTF-8 or wide characters as it
// needs, independent of the size of wchar_t. Every string, node and list handed
// out carries one reference that the caller releases; nodes and lists keep the
// document they belong to alive, also after the parser was closed or released.
#pragma once
#include "acfbasetypes.h"
#include "acfunknown.h"

struct IACFString;

// 56542293-7981-4D89-8347-22AD21542DB3
constexpr acfUID CompID_ACFXmlReader = {0x56542293, 0x7981, 0x4D89, {0x83, 0x47, 0x22, 0xAD, 0x21, 0x54, 0x2D, 0xB3}};
// 02BAE621-8A36-4C17-87DD-A57F43B0C503
constexpr acfUID IID_IACFXmlParser = {0x02BAE621, 0x8A36, 0x4C17, {0x87, 0xDD, 0xA5, 0x7F, 0x43, 0xB0, 0xC5, 0x03}};
// 9A93A6D5-798D-43F5-ADA1-F18A6D07454E
constexpr acfUID IID_IACFXmlDomElement = {0x9A93A6D5, 0x798D, 0x43F5, {0xAD, 0xA1, 0xF1, 0x8A, 0x6D, 0x07, 0x45, 0x4E}};
// 72AF0713-70D9-4992-B3C7-E83FFE18EBB7
constexpr acfUID IID_IACFXmlDomAttribute = {0x72AF0713, 0x70D9, 0x4992, {0xB3, 0xC7, 0xE8, 0x3F, 0xFE, 0x18, 0xEB, 0xB7}};
// DC6DCF43-8185-42FB-B18B-961532C947F3
constexpr acfUID IID_IACFXmlDomNode = {0xDC6DCF43, 0x8185, 0x42FB, {0xB1, 0x8B, 0x96, 0x15, 0x32, 0xC9, 0x47, 0xF3}};
// FF5ABC00-8293-4900-B34F-BB18ADC171AD
constexpr acfUID IID_IACFXmlDomNameNodeList = {0xFF5ABC00, 0x8293, 0x4900, {0xB3, 0x4F, 0xBB, 0x18, 0xAD, 0xC1, 0x71, 0xAD}};
// 8C774FF9-ABC4-4E1D-96FD-4671210DDD54
constexpr acfUID IID_IACFXmlDomNodeList = {0x8C774FF9, 0xABC4, 0x4E1D, {0x96, 0xFD, 0x46, 0x71, 0x21, 0x0D, 0xDD, 0x54}};

// Results of the XML reader beyond the framework's common codes.
constexpr ACFRESULT ACFXML_E_PARSE = ACF_RESULT(0x8A5C0001);   // the text is not well-formed XML
constexpr ACFRESULT ACFXML_E_LIMIT = ACF_RESULT(0x8A5C0002);   // document larger or deeper than the reader accepts
constexpr ACFRESULT ACFXML_E_NO_DOCUMENT = ACF_RESULT(0x8A5C0003);  // no document parsed, or closed

namespace UTIL {

// DOM node types.
enum : acfUInt32 {
    ACFXML_ELEMENT_NODE = 1,
    ACFXML_ATTRIBUTE_NODE = 2,
    ACFXML_TEXT_NODE = 3,
    ACFXML_CDATA_SECTION_NODE = 4,
};

struct IACFXmlDomElement;

// Any node of the tree. QueryInterface gives IACFXmlDomElement for an element and
// IACFXmlDomAttribute for an attribute (and 0x80000004 for the other one).
struct IACFXmlDomNode : public IACFUnknown {
    ACFMETHOD(GetNodeType)(acfUInt32* pType) = 0;
    // Text node and CDATA: its text; attribute: its value; element: its direct text
    // and CDATA children joined.
    ACFMETHOD(GetText)(IACFString** ppText) = 0;

protected:
    ~IACFXmlDomNode() = default;
};

// The children of an element, in document order.
struct IACFXmlDomNodeList : public IACFUnknown {
    ACFMETHOD(GetLength)(acfUInt32* pCount) = 0;
    // index >= length: 0x80000003.
    ACFMETHOD(GetItem)(acfUInt32 index, IACFXmlDomNode** ppNode) = 0;

protected:
    ~IACFXmlDomNodeList() = default;
};

// The attributes of an element, in document order; items are nodes of type 2.
struct IACFXmlDomNameNodeList : public IACFUnknown {
    ACFMETHOD(GetLength)(acfUInt32* pCount) = 0;
    // index >= length: 0x80000003.
    ACFMETHOD(GetItem)(acfUInt32 index, IACFXmlDomNode** ppNode) = 0;
    // The first attribute of that name; 1 (no answer) and a null node when there is none.
    ACFMETHOD(GetNamedItem)(IACFString* pName, IACFXmlDomNode** ppNode) = 0;

protected:
    ~IACFXmlDomNameNodeList() = default;
};

struct IACFXmlDomElement : public IACFUnknown {
    ACFMETHOD(GetTagName)(IACFString** ppName) = 0;
    ACFMETHOD(HasAttributes)(acfBool* pHasAttributes) = 0;
    ACFMETHOD(GetAttributes)(IACFXmlDomNameNodeList** ppAttributes) = 0;
    ACFMETHOD(GetChildNodes)(IACFXmlDomNodeList** ppChildren) = 0;

protected:
    ~IACFXmlDomElement() = default;
};

struct IACFXmlDomAttribute : public IACFUnknown {
    ACFMETHOD(GetName)(IACFString** ppName) = 0;
    ACFMETHOD(GetValue)(IACFString** ppValue) = 0;

protected:
    ~IACFXmlDomAttribute() = default;
};

// The reader component. ParseString replaces any document parsed before; entities
// declared in a DTD are never expanded. Close drops the parser's document (nodes
// handed out stay valid); GetRootElement then answers ACFXML_E_NO_DOCUMENT.
struct IACFXmlParser : public IACFUnknown {
    ACFMETHOD(ParseString)(IACFString* pDocument) = 0;
    ACFMETHOD(GetRootElement)(IACFXmlDomElement** ppRoot) = 0;
    ACFMETHOD(Close)() = 0;

protected:
    ~IACFXmlParser() = default;
};

}  // namespace UTIL
