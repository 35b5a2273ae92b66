/*
 * Implements an XML reader component over pugixml. CreateXmlReader makes a parser. ParseString
 * checks size, well-formedness, a single root and nesting depth before it keeps the tree.
 * GetRootElement hands out node objects, from which child lists and attribute lists are reached.
 * The parser, its nodes and its lists all share one read-only document through a shared pointer,
 * so any object handed out keeps its tree alive after Close or a later parse. Every interface call
 * except QueryInterface, AddRef and Release runs through Guard, which asks the optional call gate
 * first and turns exceptions into result codes.
 */
#include "XmlReader.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <utility>
#include <vector>

#include <pugixml.hpp>

#include "AMAUtil.h"

namespace kpxml {
namespace {

using namespace UTIL;

// Incremented by every CXmlRefCount constructor and decremented by its destructor, so it equals
// the number of readers, nodes and lists not yet deleted.
std::atomic<int> g_LiveXmlObjects{0};

// A counted reference, released when it goes out of scope.
template <class T>
class CXmlPtr {
public:
    CXmlPtr() = default;
    // Adopts a reference the caller already owns without calling AddRef, so it pairs with objects
    // fresh from new, whose count starts at 1.
    explicit CXmlPtr(T* p) : m_p(p) {}
    CXmlPtr(const CXmlPtr&) = delete;
    CXmlPtr& operator=(const CXmlPtr&) = delete;
    ~CXmlPtr() {
        if (m_p) m_p->Release();
    }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Gives the slot for a creation call's out parameter; it does not release a held pointer
    // first, so it is used only on an empty holder.
    T** Out() { return &m_p; }
    // Hands ownership to the caller and leaves the destructor nothing to release; this is how a
    // finished object leaves through an out parameter.
    T* Detach() { return std::exchange(m_p, nullptr); }

private:
    T* m_p = nullptr;
};

// Reference counting of every object the reader hands out, counted while alive.
class CXmlRefCount {
public:
    CXmlRefCount(const CXmlRefCount&) = delete;
    CXmlRefCount& operator=(const CXmlRefCount&) = delete;

protected:
    CXmlRefCount() { g_LiveXmlObjects.fetch_add(1); }
    virtual ~CXmlRefCount() { g_LiveXmlObjects.fetch_sub(1); }

    // Returns the count after the increment.
    acfUInt32 AddRefImpl() { return m_cRef.fetch_add(1, std::memory_order_relaxed) + 1; }
    acfUInt32 ReleaseImpl() {
        // acq_rel ordering makes earlier writes through other references visible before the object
        // is deleted by whichever release drops the count from 1.
        const acfUInt32 before = m_cRef.fetch_sub(1, std::memory_order_acq_rel);
        if (before == 0) {
            // A release without a reference is the caller's fault; loud rather than a
            // corrupted heap later.
            std::fprintf(stderr, "kpxml: Release on an XML reader object without a reference\n");
            std::abort();
        }
        // The release that sees 1 took the last reference. The virtual destructor runs the derived
        // class's destructor and lowers the live total. Example: a fresh object (1), AddRef'd once
        // (2), is deleted on its second Release.
        if (before == 1) delete this;
        return before - 1;
    }

private:
    // Starts at 1 because the creator owns the first reference, which CXmlPtr adopts and Detach
    // passes on.
    std::atomic<acfUInt32> m_cRef{1};
};

// Expands into the AddRef and Release overrides each concrete class needs. They forward to the
// base, which is inherited privately, so only these methods expose it.
#define KPXML_REFCOUNT_METHODS                                                     \
    ACFMETHOD_(acfUInt32, AddRef)() override { return AddRefImpl(); }              \
    ACFMETHOD_(acfUInt32, Release)() override { return ReleaseImpl(); }

// Adds a reference before storing the pointer, so a successful QueryInterface always leaves the
// caller one reference of its own. The Face type picks which base pointer is stored, which matters
// for the node class with three interface bases.
template <class Face>
ACFRESULT AnswerFace(Face* face, void** ppOut) {
    face->AddRef();
    *ppOut = face;
    return ACF_OK;
}

// A new string of the utility library holding the UTF-8 text.
ACFRESULT MakeXmlString(const std::string& utf8, IACFString** ppOut) {
    if (ppOut == nullptr) return ACF_E_POINTER;
    *ppOut = nullptr;
    // Keeps the length passed to SetText below kACFLength_ZeroTerminated.
    if (utf8.size() >= kACFLength_ZeroTerminated) return ACF_E_INVALIDARG;
    CXmlPtr<IACFString> text;
    // The holder keeps the new string until Detach, so a failing SetText releases it and leaves
    // *ppOut null.
    ACFRESULT r = AMAString::CreateString(text.Out());
    if (ACFFAILED(r)) return r;
    // A success without a string is returned as ACF_E_UNEXPECTED instead of being dereferenced.
    if (!text) return ACF_E_UNEXPECTED;
    r = text->SetText(kACFEncoding_UTF8, utf8.empty() ? "" : utf8.data(), static_cast<acfUInt32>(utf8.size()));
    if (ACFFAILED(r)) return r;
    *ppOut = text.Detach();
    return ACF_OK;
}

// The string's text as UTF-8; longer than maxBytes yields limitResult.
ACFRESULT ReadXmlString(IACFString* pString, std::string* pOut, size_t maxBytes, ACFRESULT limitResult) {
    if (pString == nullptr || pOut == nullptr) return ACF_E_POINTER;
    acfUInt32 length = 0;
    ACFRESULT r = pString->GetLength(kACFEncoding_UTF8, &length);
    if (ACFFAILED(r)) return r;
    // Too long text yields the caller's own code: ParseString passes ACFXML_E_LIMIT and
    // GetNamedItem passes ACF_E_INVALIDARG.
    if (length > maxBytes || length == kACFLength_ZeroTerminated) return limitResult;
    // Allows one byte more than the length, for the terminator GetText writes. For "abc": length
    // 3, a 4-byte buffer, 3 copied, and the string is cut back to 3.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    acfUInt32 copied = 0;
    r = pString->GetText(kACFEncoding_UTF8, &text[0], length + 1, &copied);
    if (ACFFAILED(r)) return r;
    // A copy count beyond the reported length means GetText and GetLength disagree, so the result
    // is ACF_E_UNEXPECTED.
    if (copied > length) return ACF_E_UNEXPECTED;
    text.resize(copied);
    *pOut = std::move(text);
    return ACF_OK;
}

// Shared by the parser and every node and list made from it, so handed-out nodes
// never outlive their tree.
struct CXmlDocument {
    pugi::xml_document doc;
};
using DocPtr = std::shared_ptr<const CXmlDocument>;
using FaultsPtr = std::shared_ptr<const XmlCallGate>;  // null: no gate

// Runs one interface operation: the fault switch first, then the body; no
// exception crosses the interface.
template <class Body>
ACFRESULT Guard(const FaultsPtr& faults, Body body) {
    // The gate is asked before any argument check, so a test can fail any call, even one that
    // would fail on a null pointer. A fired gate returns its code without running the body.
    if (faults) {
        const ACFRESULT injected = (*faults)();
        if (injected != ACF_OK) return injected;
    }
    // bad_alloc from new, vectors or strings becomes ACF_E_OUTOFMEMORY; any other exception
    // becomes ACF_E_UNEXPECTED.
    try {
        return body();
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    } catch (...) {
        return ACF_E_UNEXPECTED;
    }
}

// CDATA counts as text both for an element's text and for which children are listed.
bool IsTextKind(pugi::xml_node_type type) { return type == pugi::node_pcdata || type == pugi::node_cdata; }

// Elements deeper than the limit make the document unacceptable. Iterative, so a
// hostile nesting cannot exhaust the stack here either.
bool WithinDepth(const pugi::xml_document& doc) {
    // Counts the elements on the path from the document down to node. For <a><b/></a>: a makes 1.
    // b makes 2 and, having no children, drops back to 1. Climbing from b to a drops to 0.
    // Climbing to the document node, which is not an element, leaves 0 and ends the walk.
    unsigned depth = 0;
    // The first child may be a declaration; non-element nodes go straight to the sibling search.
    pugi::xml_node node = doc.first_child();
    while (node) {
        if (node.type() == pugi::node_element) {
            ++depth;
            // Rejects on entering element kXmlMaxDepth + 1, so 256 nested elements pass and 257
            // fail.
            if (depth > kXmlMaxDepth) return false;
            if (node.first_child()) {
                node = node.first_child();
                continue;
            }
            // A leaf element is left at once, undoing its own increment.
            --depth;
        }
        // Climb until a sibling is found.
        while (node && !node.next_sibling()) {
            node = node.parent();
            // Only element parents were counted on the way down, so only they are subtracted on
            // the way up.
            if (node && node.type() == pugi::node_element) --depth;
        }
        if (node) node = node.next_sibling();
    }
    return true;
}

// One class serves elements, text, CDATA and attributes. QueryInterface grants the element or
// attribute face according to which handle is set, so a text node answers only IACFXmlDomNode.
class CXmlNode final : public IACFXmlDomNode,
                       public IACFXmlDomElement,
                       public IACFXmlDomAttribute,
                       private CXmlRefCount {
public:
    // Each constructor copies the DocPtr, which keeps the pugixml tree behind the handles alive
    // for as long as this node lives.
    CXmlNode(FaultsPtr faults, DocPtr doc, pugi::xml_node node)
        : m_Faults(std::move(faults)), m_Doc(std::move(doc)), m_Node(node) {}
    CXmlNode(FaultsPtr faults, DocPtr doc, pugi::xml_attribute attribute)
        : m_Faults(std::move(faults)), m_Doc(std::move(doc)), m_Attribute(attribute) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        // IACFUnknown and IACFXmlDomNode both return the node face, so querying any face for
        // IACFUnknown yields the same pointer.
        if (iid == IID_IACFUnknown || iid == IID_IACFXmlDomNode)
            return AnswerFace(static_cast<IACFXmlDomNode*>(this), ppOut);
        if (iid == IID_IACFXmlDomElement && IsElement()) return AnswerFace(static_cast<IACFXmlDomElement*>(this), ppOut);
        if (iid == IID_IACFXmlDomAttribute && IsAttribute())
            return AnswerFace(static_cast<IACFXmlDomAttribute*>(this), ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPXML_REFCOUNT_METHODS

    // IACFXmlDomNode
    ACFMETHOD(GetNodeType)(acfUInt32* pType) override {
        return Guard(m_Faults, [&] {
            if (pType == nullptr) return ACF_E_POINTER;
            // Attributes are tested first because an attribute node's m_Node is empty. Anything
            // that is neither an element nor CDATA is reported as text.
            if (IsAttribute()) *pType = ACFXML_ATTRIBUTE_NODE;
            else if (IsElement()) *pType = ACFXML_ELEMENT_NODE;
            else if (m_Node.type() == pugi::node_cdata) *pType = ACFXML_CDATA_SECTION_NODE;
            else *pType = ACFXML_TEXT_NODE;
            return ACF_OK;
        });
    }
    ACFMETHOD(GetText)(IACFString** ppText) override {
        return Guard(m_Faults, [&] {
            if (ppText == nullptr) return ACF_E_POINTER;
            *ppText = nullptr;
            if (IsAttribute()) return MakeXmlString(m_Attribute.value(), ppText);
            if (!IsElement()) return MakeXmlString(m_Node.value(), ppText);
            // An element's text joins only its direct text and CDATA children, in order. Example:
            // <r>t<e>x</e>u</r> gives "tu"; the descendant's x is left out.
            std::string text;
            for (pugi::xml_node child : m_Node.children())
                if (IsTextKind(child.type())) text += child.value();
            return MakeXmlString(text, ppText);
        });
    }

    // IACFXmlDomElement
    ACFMETHOD(GetTagName)(IACFString** ppName) override {
        return Guard(m_Faults, [&] {
            if (ppName == nullptr) return ACF_E_POINTER;
            *ppName = nullptr;
            return MakeXmlString(m_Node.name(), ppName);
        });
    }
    ACFMETHOD(HasAttributes)(acfBool* pHasAttributes) override {
        return Guard(m_Faults, [&] {
            if (pHasAttributes == nullptr) return ACF_E_POINTER;
            *pHasAttributes = static_cast<bool>(m_Node.first_attribute());
            return ACF_OK;
        });
    }
    // These two are defined after the list classes, which must be complete before they can be
    // created with new.
    ACFMETHOD(GetAttributes)(IACFXmlDomNameNodeList** ppAttributes) override;
    ACFMETHOD(GetChildNodes)(IACFXmlDomNodeList** ppChildren) override;

    // IACFXmlDomAttribute
    ACFMETHOD(GetName)(IACFString** ppName) override {
        return Guard(m_Faults, [&] {
            if (ppName == nullptr) return ACF_E_POINTER;
            *ppName = nullptr;
            return MakeXmlString(m_Attribute.name(), ppName);
        });
    }
    ACFMETHOD(GetValue)(IACFString** ppValue) override {
        return Guard(m_Faults, [&] {
            if (ppValue == nullptr) return ACF_E_POINTER;
            *ppValue = nullptr;
            return MakeXmlString(m_Attribute.value(), ppValue);
        });
    }

private:
    // An attribute node is recognised by its non-empty attribute handle; element and text nodes
    // leave it default-constructed.
    bool IsAttribute() const { return static_cast<bool>(m_Attribute); }
    bool IsElement() const { return !IsAttribute() && m_Node.type() == pugi::node_element; }

    FaultsPtr m_Faults;
    // Keeps the tree alive; m_Node and m_Attribute are handles into it.
    DocPtr m_Doc;
    pugi::xml_node m_Node;            // element, text or CDATA
    pugi::xml_attribute m_Attribute;  // set for attribute nodes only
};

// Hands out a new node object for a pugixml node or attribute.
template <class Item>
ACFRESULT MakeNode(const FaultsPtr& faults, const DocPtr& doc, Item item, IACFXmlDomNode** ppNode) {
    // The new node starts with one reference, which Detach passes to the caller. A failing new
    // throws, and the caller's Guard turns that into ACF_E_OUTOFMEMORY.
    CXmlPtr<IACFXmlDomNode> node(new CXmlNode(faults, doc, item));
    *ppNode = node.Detach();
    return ACF_OK;
}

// Children and attributes are collected once, so item access by index is constant
// time however many siblings a hostile document has.
// GetLength and GetItem of both node lists, over the items indexed when the list was made.
template <class Item>
ACFRESULT ListLength(const FaultsPtr& faults, const std::vector<Item>& items, acfUInt32* pCount) {
    return Guard(faults, [&] {
        if (pCount == nullptr) return ACF_E_POINTER;
        *pCount = static_cast<acfUInt32>(items.size());
        return ACF_OK;
    });
}

template <class Item>
ACFRESULT ListItem(const FaultsPtr& faults, const DocPtr& doc, const std::vector<Item>& items, acfUInt32 index,
                   IACFXmlDomNode** ppNode) {
    return Guard(faults, [&] {
        if (ppNode == nullptr) return ACF_E_POINTER;
        *ppNode = nullptr;
        // Refuses every index at or beyond the count, up to the largest acfUInt32; *ppNode is
        // already null when this fails.
        if (index >= items.size()) return ACF_E_INVALIDARG;
        // Each call makes a new node object, so two GetItem calls for the same index return
        // different pointers.
        return MakeNode(faults, doc, items[index], ppNode);
    });
}

class CXmlChildList final : public IACFXmlDomNodeList, private CXmlRefCount {
public:
    CXmlChildList(FaultsPtr faults, DocPtr doc, pugi::xml_node parent)
        : m_Faults(std::move(faults)), m_Doc(std::move(doc)) {
        // Only elements, text and CDATA are listed; any other node kind pugixml keeps is left out,
        // so indexes count only these.
        for (pugi::xml_node child : parent.children())
            if (child.type() == pugi::node_element || IsTextKind(child.type())) m_Items.push_back(child);
    }

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IACFXmlDomNodeList) return AnswerFace(this, ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPXML_REFCOUNT_METHODS

    ACFMETHOD(GetLength)(acfUInt32* pCount) override { return ListLength(m_Faults, m_Items, pCount); }
    ACFMETHOD(GetItem)(acfUInt32 index, IACFXmlDomNode** ppNode) override {
        return ListItem(m_Faults, m_Doc, m_Items, index, ppNode);
    }

private:
    FaultsPtr m_Faults;
    DocPtr m_Doc;
    std::vector<pugi::xml_node> m_Items;
};

class CXmlAttributeList final : public IACFXmlDomNameNodeList, private CXmlRefCount {
public:
    CXmlAttributeList(FaultsPtr faults, DocPtr doc, pugi::xml_node element)
        : m_Faults(std::move(faults)), m_Doc(std::move(doc)) {
        // Attributes are kept in document order, so <r b="2" a="1"> lists b at index 0 and a at
        // index 1.
        for (pugi::xml_attribute attribute : element.attributes()) m_Items.push_back(attribute);
    }

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IACFXmlDomNameNodeList) return AnswerFace(this, ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPXML_REFCOUNT_METHODS

    ACFMETHOD(GetLength)(acfUInt32* pCount) override { return ListLength(m_Faults, m_Items, pCount); }
    ACFMETHOD(GetItem)(acfUInt32 index, IACFXmlDomNode** ppNode) override {
        return ListItem(m_Faults, m_Doc, m_Items, index, ppNode);
    }
    ACFMETHOD(GetNamedItem)(IACFString* pName, IACFXmlDomNode** ppNode) override {
        return Guard(m_Faults, [&] {
            if (pName == nullptr || ppNode == nullptr) return ACF_E_POINTER;
            *ppNode = nullptr;
            std::string name;
            // The name is read under the document size limit; a longer name fails as
            // ACF_E_INVALIDARG.
            const ACFRESULT r = ReadXmlString(pName, &name, kXmlMaxDocumentBytes, ACF_E_INVALIDARG);
            if (ACFFAILED(r)) return r;
            // A linear scan with exact byte comparison, so "a" never matches "ab". The first match
            // in document order is returned.
            for (const pugi::xml_attribute& attribute : m_Items)
                if (name == attribute.name()) return MakeNode(m_Faults, m_Doc, attribute, ppNode);
            // ACF_FALSE is a success code meaning no such attribute; *ppNode is left null.
            return ACF_FALSE;
        });
    }

private:
    FaultsPtr m_Faults;
    DocPtr m_Doc;
    std::vector<pugi::xml_attribute> m_Items;
};

ACFRESULT CXmlNode::GetAttributes(IACFXmlDomNameNodeList** ppAttributes) {
    return Guard(m_Faults, [&] {
        if (ppAttributes == nullptr) return ACF_E_POINTER;
        *ppAttributes = new CXmlAttributeList(m_Faults, m_Doc, m_Node);
        return ACF_OK;
    });
}

ACFRESULT CXmlNode::GetChildNodes(IACFXmlDomNodeList** ppChildren) {
    return Guard(m_Faults, [&] {
        if (ppChildren == nullptr) return ACF_E_POINTER;
        *ppChildren = new CXmlChildList(m_Faults, m_Doc, m_Node);
        return ACF_OK;
    });
}

class CXmlParser final : public IACFXmlParser, private CXmlRefCount {
public:
    explicit CXmlParser(FaultsPtr faults) : m_Faults(std::move(faults)) {}

    ACFMETHOD(QueryInterface)(acfIID iid, void** ppOut) override {
        if (ppOut == nullptr) return ACF_E_POINTER;
        *ppOut = nullptr;
        if (iid == IID_IACFUnknown || iid == IID_IACFXmlParser) return AnswerFace(this, ppOut);
        return ACF_E_NOINTERFACE;
    }
    KPXML_REFCOUNT_METHODS

    ACFMETHOD(ParseString)(IACFString* pDocument) override {
        return Guard(m_Faults, [&] {
            if (pDocument == nullptr) return ACF_E_POINTER;
            // The old document is dropped before anything can fail, so a failed parse leaves
            // GetRootElement reporting ACFXML_E_NO_DOCUMENT. Nodes from the old document keep
            // their own reference to it.
            m_Doc.reset();
            std::string text;
            // Size is checked on the UTF-8 byte length before parsing; exactly
            // kXmlMaxDocumentBytes bytes is accepted.
            ACFRESULT r = ReadXmlString(pDocument, &text, kXmlMaxDocumentBytes, ACFXML_E_LIMIT);
            if (ACFFAILED(r)) return r;
            auto doc = std::make_shared<CXmlDocument>();
            // parse_default: no DTD processing, so declared entities stay unexpanded
            // text; only the five predefined ones and character references are decoded.
            const pugi::xml_parse_result parsed =
                doc->doc.load_buffer(text.data(), text.size(), pugi::parse_default, pugi::encoding_utf8);
            if (!parsed) return ACFXML_E_PARSE;
            // pugixml takes several top-level elements; XML allows one.
            size_t roots = 0;
            for (pugi::xml_node top : doc->doc.children())
                if (top.type() == pugi::node_element) ++roots;
            // Zero roots (empty text, whitespace, a declaration alone) and two or more roots both
            // fail as ACFXML_E_PARSE.
            if (roots != 1) return ACFXML_E_PARSE;
            // Depth is checked only after a successful parse, so too deep nesting reports
            // ACFXML_E_LIMIT instead of a parse error.
            if (!WithinDepth(doc->doc)) return ACFXML_E_LIMIT;
            // Only a fully accepted document is stored.
            m_Doc = std::move(doc);
            return ACF_OK;
        });
    }
    ACFMETHOD(GetRootElement)(IACFXmlDomElement** ppRoot) override {
        return Guard(m_Faults, [&] {
            if (ppRoot == nullptr) return ACF_E_POINTER;
            *ppRoot = nullptr;
            if (!m_Doc) return ACFXML_E_NO_DOCUMENT;
            pugi::xml_node root = m_Doc->doc.document_element();
            // The one-root check makes the first element child the only one; an empty handle is
            // still refused.
            if (!root) return ACFXML_E_NO_DOCUMENT;
            *ppRoot = new CXmlNode(m_Faults, m_Doc, root);
            return ACF_OK;
        });
    }
    ACFMETHOD(Close)() override {
        return Guard(m_Faults, [&] {
            // Drops only the parser's share; nodes and lists already handed out keep the tree.
            m_Doc.reset();
            return ACF_OK;
        });
    }

private:
    FaultsPtr m_Faults;
    DocPtr m_Doc;
};

}  // namespace

// Callers compare this before and after a run to find unreleased objects.
int LiveXmlObjects() { return g_LiveXmlObjects.load(); }

ACFRESULT CreateXmlReader(XmlCallGate faults, acfIID iid, void** ppOut) {
    if (ppOut == nullptr) return ACF_E_POINTER;
    *ppOut = nullptr;
    try {
        // An empty gate becomes a null FaultsPtr, which Guard skips. A set gate is shared by the
        // parser and everything it hands out.
        FaultsPtr gate = faults ? std::make_shared<const XmlCallGate>(std::move(faults)) : nullptr;
        // The parser starts at 1 from new, a successful QueryInterface adds 1 for *ppOut, and the
        // holder's release leaves 1 for the caller. After a failed query, the holder's release
        // deletes the parser.
        CXmlPtr<IACFXmlParser> parser(new CXmlParser(std::move(gate)));
        return parser->QueryInterface(iid, ppOut);
    } catch (const std::bad_alloc&) {
        return ACF_E_OUTOFMEMORY;
    }
}

}  // namespace kpxml
