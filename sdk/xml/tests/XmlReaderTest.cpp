// The XML reader component, used as the plug-in uses it.
#include <gtest/gtest.h>

#include <string>
#include <utility>

#include "AMAFaults.h"
#include "AMAUtil.h"
#include "XmlReader.h"
#include "acfxml.h"

using namespace kpxml;
using namespace UTIL;

namespace {

// A counted reference, released when it goes out of scope.
template <class T>
class CHostPtr {
public:
    CHostPtr() = default;
    // Copying adds a reference, so a holder can be returned or copied and each copy releases its
    // own reference.
    CHostPtr(const CHostPtr& other) : m_p(other.m_p) {
        if (m_p) m_p->AddRef();
    }
    // Takes the argument by value and swaps, so the previously held pointer is released when other
    // goes out of scope; self-assignment does no harm.
    CHostPtr& operator=(CHostPtr other) noexcept {
        std::swap(m_p, other.m_p);
        return *this;
    }
    ~CHostPtr() { Reset(); }
    T* Get() const { return m_p; }
    T* operator->() const { return m_p; }
    explicit operator bool() const { return m_p != nullptr; }
    // Releases any held object before handing out the slot, so reusing one holder for several out
    // calls does not leak, and a failed call leaves it empty when the callee nulls the slot.
    T** Out() {
        Reset();
        return &m_p;
    }
    // The same for QueryInterface, whose out parameter is void**.
    void** OutVoid() {
        Reset();
        return reinterpret_cast<void**>(&m_p);
    }
    void Reset() {
        // exchange empties the holder before Release is called on the old pointer.
        if (T* p = std::exchange(m_p, nullptr)) p->Release();
    }

private:
    T* m_p = nullptr;
};

ACFRESULT MakeString(const std::string& utf8, IACFString** ppOut) {
    // On a failing SetText the new string is released and the output nulled, so the caller is left
    // holding nothing.
    ACFRESULT r = AMAString::CreateString(ppOut);
    if (ACFFAILED(r)) return r;
    r = (*ppOut)->SetText(kACFEncoding_UTF8, utf8.c_str(), static_cast<acfUInt32>(utf8.size()));
    if (ACFFAILED(r)) {
        (*ppOut)->Release();
        *ppOut = nullptr;
    }
    return r;
}

ACFRESULT ReadString(IACFString* s, std::string* out) {
    acfUInt32 length = 0;
    ACFRESULT r = s->GetLength(kACFEncoding_UTF8, &length);
    if (ACFFAILED(r)) return r;
    // One byte is added for the terminator, and the string is cut back to the copied count.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    acfUInt32 copied = 0;
    r = s->GetText(kACFEncoding_UTF8, &text[0], length + 1, &copied);
    if (ACFFAILED(r)) return r;
    text.resize(copied);
    *out = std::move(text);
    return ACF_OK;
}

CHostPtr<IACFString> Str(const std::string& utf8) {
    CHostPtr<IACFString> s;
    // EXPECT, not ASSERT: the failure is recorded and an empty holder is returned instead of
    // leaving the function.
    EXPECT_EQ(ACF_OK, MakeString(utf8, s.Out()));
    return s;
}

std::string Text(IACFString* s) {
    std::string out;
    EXPECT_EQ(ACF_OK, ReadString(s, &out));
    return out;
}

// Returns the first failing code from the enclosing function. Holders declared so far release
// their objects on that return, which the leak check in EveryCallCanBeMadeToFail depends on.
#define KP_TRY(expr)                          \
    do {                                      \
        const ACFRESULT r_ = (expr);          \
        if (ACFFAILED(r_)) return r_;         \
    } while (0)

// Renders an element as name(attr=value ...)[children] with text as 'text' and
// CDATA as <text>, using every reader operation the plug-in's walk uses.
ACFRESULT Render(IACFXmlDomElement* element, std::string* out) {
    // Example: <r a="1">t<e/></r> renders as r(a=1)['t'e[]].
    CHostPtr<IACFString> name;
    KP_TRY(element->GetTagName(name.Out()));
    std::string nameText;
    KP_TRY(ReadString(name.Get(), &nameText));
    *out += nameText;
    acfBool hasAttributes = false;
    // The attribute list is fetched only when HasAttributes reports some, so an element without
    // attributes renders with no parentheses.
    KP_TRY(element->HasAttributes(&hasAttributes));
    if (hasAttributes) {
        CHostPtr<IACFXmlDomNameNodeList> attributes;
        KP_TRY(element->GetAttributes(attributes.Out()));
        acfUInt32 count = 0;
        KP_TRY(attributes->GetLength(&count));
        *out += "(";
        for (acfUInt32 i = 0; i < count; ++i) {
            CHostPtr<IACFXmlDomNode> node;
            KP_TRY(attributes->GetItem(i, node.Out()));
            acfUInt32 type = 0;
            KP_TRY(node->GetNodeType(&type));
            // A non-attribute item in an attribute list fails the walk with ACF_E_UNEXPECTED.
            if (type != ACFXML_ATTRIBUTE_NODE) return ACF_E_UNEXPECTED;
            CHostPtr<IACFXmlDomAttribute> attribute;
            KP_TRY(node->QueryInterface(IID_IACFXmlDomAttribute, attribute.OutVoid()));
            CHostPtr<IACFString> attrName, attrValue;
            KP_TRY(attribute->GetName(attrName.Out()));
            KP_TRY(attribute->GetValue(attrValue.Out()));
            std::string n, v;
            KP_TRY(ReadString(attrName.Get(), &n));
            KP_TRY(ReadString(attrValue.Get(), &v));
            *out += (i ? " " : "") + n + "=" + v;
        }
        *out += ")";
    }
    CHostPtr<IACFXmlDomNodeList> children;
    KP_TRY(element->GetChildNodes(children.Out()));
    acfUInt32 count = 0;
    KP_TRY(children->GetLength(&count));
    *out += "[";
    for (acfUInt32 i = 0; i < count; ++i) {
        CHostPtr<IACFXmlDomNode> node;
        KP_TRY(children->GetItem(i, node.Out()));
        acfUInt32 type = 0;
        KP_TRY(node->GetNodeType(&type));
        if (type == ACFXML_ELEMENT_NODE) {
            CHostPtr<IACFXmlDomElement> child;
            KP_TRY(node->QueryInterface(IID_IACFXmlDomElement, child.OutVoid()));
            KP_TRY(Render(child.Get(), out));
        } else {
            CHostPtr<IACFString> text;
            KP_TRY(node->GetText(text.Out()));
            std::string t;
            KP_TRY(ReadString(text.Get(), &t));
            *out += type == ACFXML_CDATA_SECTION_NODE ? "<" + t + ">" : "'" + t + "'";
        }
    }
    *out += "]";
    return ACF_OK;
}

// Parse, root, walk, close: the plug-in's order of use.
ACFRESULT ParseAndRender(CXmlFaults& faults, const std::string& document, std::string* out) {
    CHostPtr<IACFXmlParser> parser;
    // The gate from faults goes to the reader, so every gated call of the walk advances its
    // counters.
    KP_TRY(CreateXmlReader(faults.Gate(), IID_IACFXmlParser, parser.OutVoid()));
    CHostPtr<IACFString> text;
    KP_TRY(MakeString(document, text.Out()));
    KP_TRY(parser->ParseString(text.Get()));
    CHostPtr<IACFXmlDomElement> root;
    KP_TRY(parser->GetRootElement(root.Out()));
    KP_TRY(Render(root.Get(), out));
    // Close's own result is returned, so a failure injected into Close also reaches the caller.
    return parser->Close();
}

// Combines attributes on the root, empty elements, nested elements, and a Note whose content is
// text holding a predefined entity, a CDATA section, then text holding a character reference.
const char kClipXml[] =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    "<NonRealTimeMeta xmlns=\"urn:telvio:nrt\" lastUpdate=\"2024-05-01\">\n"
    "  <TargetMaterial umidRef=\"060A2B340101010501010D4313000000AABBCCDD\"/>\n"
    "  <LtcChangeTable tcFps=\"30\">\n"
    "    <LtcChange frameCount=\"0\" value=\"01000000\" status=\"increment\"/>\n"
    "  </LtcChangeTable>\n"
    "  <VideoFormat><VideoFrame videoCodec=\"MPEG2HD35_1920_1080_MPHL\" formatFps=\"29.97p\"/>"
    "<VideoLayout aspectRatio=\"16:9\"/></VideoFormat>\n"
    "  <Note>a &amp; b <![CDATA[<raw>]]> c&#x41;</Note>\n"
    "</NonRealTimeMeta>\n";

class XmlReaderTest : public ::testing::Test {
protected:
    // Records the live total before the test, so objects alive from elsewhere do not count.
    void SetUp() override { m_Baseline = LiveXmlObjects(); }
    // Test-body locals are already destroyed here, so the count must be back at the baseline. The
    // gate's counters and the utility library's switches are reset for the next test.
    void TearDown() override {
        m_Faults.Clear();
        AMA::Faults::ClearAll();
        EXPECT_EQ(m_Baseline, LiveXmlObjects()) << "reader objects leaked";
    }

    CHostPtr<IACFXmlParser> Parser() {
        CHostPtr<IACFXmlParser> parser;
        // The gate refers to m_Faults, and the fixture outlives every reader made in the test
        // body.
        EXPECT_EQ(ACF_OK, CreateXmlReader(m_Faults.Gate(), IID_IACFXmlParser, parser.OutVoid()));
        return parser;
    }
    CHostPtr<IACFXmlDomElement> Root(IACFXmlParser* parser, const std::string& document) {
        CHostPtr<IACFXmlDomElement> root;
        // The temporary string is needed only during ParseString, which reads its text into its
        // own buffer.
        EXPECT_EQ(ACF_OK, parser->ParseString(Str(document).Get()));
        EXPECT_EQ(ACF_OK, parser->GetRootElement(root.Out()));
        return root;
    }

    CXmlFaults m_Faults;
    int m_Baseline = 0;
};

TEST_F(XmlReaderTest, WalksClipDocumentInDocumentOrder) {
    std::string rendered;
    ASSERT_EQ(ACF_OK, ParseAndRender(m_Faults, kClipXml, &rendered));
    // Whitespace between elements gives no text items here. The Note yields three items, text,
    // CDATA and text, with the entity and the character reference decoded.
    EXPECT_EQ(
        "NonRealTimeMeta(xmlns=urn:telvio:nrt lastUpdate=2024-05-01)["
        "TargetMaterial(umidRef=060A2B340101010501010D4313000000AABBCCDD)[]"
        "LtcChangeTable(tcFps=30)[LtcChange(frameCount=0 value=01000000 status=increment)[]]"
        "VideoFormat[VideoFrame(videoCodec=MPEG2HD35_1920_1080_MPHL formatFps=29.97p)[]"
        "VideoLayout(aspectRatio=16:9)[]]"
        "Note['a & b '<<raw>>' cA']]",
        rendered);
}

TEST_F(XmlReaderTest, NodeAnswersOnlyTheInterfacesOfItsKind) {
    auto parser = Parser();
    // Gives text "t" at child 0, element e at child 1 and attribute a, so there is one node of
    // each kind.
    auto root = Root(parser.Get(), "<r a=\"1\">t<e/></r>");
    CHostPtr<IACFXmlDomNodeList> children;
    ASSERT_EQ(ACF_OK, root->GetChildNodes(children.Out()));
    CHostPtr<IACFXmlDomNameNodeList> attributes;
    ASSERT_EQ(ACF_OK, root->GetAttributes(attributes.Out()));
    CHostPtr<IACFXmlDomNode> text, element, attribute;
    ASSERT_EQ(ACF_OK, children->GetItem(0, text.Out()));
    ASSERT_EQ(ACF_OK, children->GetItem(1, element.Out()));
    ASSERT_EQ(ACF_OK, attributes->GetItem(0, attribute.Out()));

    struct Case {
        IACFXmlDomNode* node;
        acfUInt32 type;
        bool isElement, isAttribute;
    } cases[] = {{text.Get(), ACFXML_TEXT_NODE, false, false},
                 {element.Get(), ACFXML_ELEMENT_NODE, true, false},
                 {attribute.Get(), ACFXML_ATTRIBUTE_NODE, false, true}};
    for (const Case& c : cases) {
        acfUInt32 type = 0;
        EXPECT_EQ(ACF_OK, c.node->GetNodeType(&type));
        EXPECT_EQ(c.type, type);
        // Starts non-null so the test can see that a refused query nulls the output.
        void* out = reinterpret_cast<void*>(1);
        const ACFRESULT asElement = c.node->QueryInterface(IID_IACFXmlDomElement, &out);
        EXPECT_EQ(c.isElement ? ACF_OK : ACF_E_NOINTERFACE, asElement);
        if (asElement == ACF_OK) static_cast<IACFXmlDomElement*>(out)->Release();
        else EXPECT_EQ(nullptr, out);
        const ACFRESULT asAttribute = c.node->QueryInterface(IID_IACFXmlDomAttribute, &out);
        EXPECT_EQ(c.isAttribute ? ACF_OK : ACF_E_NOINTERFACE, asAttribute);
        if (asAttribute == ACF_OK) static_cast<IACFXmlDomAttribute*>(out)->Release();
        // Every face of a node leads back to one identity.
        CHostPtr<IACFUnknown> identity, again;
        ASSERT_EQ(ACF_OK, c.node->QueryInterface(IID_IACFUnknown, identity.OutVoid()));
        CHostPtr<IACFXmlDomNode> viaNode;
        ASSERT_EQ(ACF_OK, identity->QueryInterface(IID_IACFXmlDomNode, viaNode.OutVoid()));
        ASSERT_EQ(ACF_OK, viaNode->QueryInterface(IID_IACFUnknown, again.OutVoid()));
        EXPECT_EQ(identity.Get(), again.Get());
    }
    // An element's text is its own text children, not its descendants'.
    CHostPtr<IACFXmlDomNode> rootNode;
    ASSERT_EQ(ACF_OK, root->QueryInterface(IID_IACFXmlDomNode, rootNode.OutVoid()));
    CHostPtr<IACFString> rootText;
    ASSERT_EQ(ACF_OK, rootNode->GetText(rootText.Out()));
    EXPECT_EQ("t", Text(rootText.Get()));
}

TEST_F(XmlReaderTest, ListsRejectBadIndexesAndNullOutputs) {
    auto parser = Parser();
    // Two attributes in the order b, a, and a single child element x.
    auto root = Root(parser.Get(), "<r b=\"2\" a=\"1\"><x/></r>");
    CHostPtr<IACFXmlDomNodeList> children;
    CHostPtr<IACFXmlDomNameNodeList> attributes;
    ASSERT_EQ(ACF_OK, root->GetChildNodes(children.Out()));
    ASSERT_EQ(ACF_OK, root->GetAttributes(attributes.Out()));

    // A non-null marker shows that GetItem nulls *ppNode before refusing; index 1 is one past the
    // single child.
    IACFXmlDomNode* node = reinterpret_cast<IACFXmlDomNode*>(1);
    EXPECT_EQ(ACF_E_INVALIDARG, children->GetItem(1, &node));
    EXPECT_EQ(nullptr, node);
    // 2 is one past the two attributes, and the next call checks the top of the index range.
    EXPECT_EQ(ACF_E_INVALIDARG, attributes->GetItem(2, &node));
    EXPECT_EQ(ACF_E_INVALIDARG, attributes->GetItem(0xFFFFFFFFu, &node));
    EXPECT_EQ(ACF_E_POINTER, children->GetItem(0, nullptr));
    EXPECT_EQ(ACF_E_POINTER, children->GetLength(nullptr));
    EXPECT_EQ(ACF_E_POINTER, root->HasAttributes(nullptr));
    EXPECT_EQ(ACF_E_POINTER, root->GetTagName(nullptr));
    EXPECT_EQ(ACF_E_POINTER, parser->ParseString(nullptr));
    EXPECT_EQ(ACF_E_POINTER, parser->GetRootElement(nullptr));

    // Named lookup finds by whole name; a missing name is "no answer", not a failure.
    CHostPtr<IACFXmlDomNode> found;
    ASSERT_EQ(ACF_OK, attributes->GetNamedItem(Str("a").Get(), found.Out()));
    CHostPtr<IACFString> value;
    ASSERT_EQ(ACF_OK, found->GetText(value.Out()));
    EXPECT_EQ("1", Text(value.Get()));
    // found.Out() releases the earlier hit first, so after the two misses the holder is empty.
    EXPECT_EQ(ACF_FALSE, attributes->GetNamedItem(Str("").Get(), found.Out()));
    EXPECT_EQ(ACF_FALSE, attributes->GetNamedItem(Str("ab").Get(), found.Out()));
    EXPECT_FALSE(found);

    // An element without attributes says so and lists none.
    CHostPtr<IACFXmlDomNode> x;
    ASSERT_EQ(ACF_OK, children->GetItem(0, x.Out()));
    CHostPtr<IACFXmlDomElement> xe;
    ASSERT_EQ(ACF_OK, x->QueryInterface(IID_IACFXmlDomElement, xe.OutVoid()));
    // Starts true so the test sees HasAttributes write false.
    acfBool has = true;
    EXPECT_EQ(ACF_OK, xe->HasAttributes(&has));
    EXPECT_FALSE(has);
    CHostPtr<IACFXmlDomNameNodeList> none;
    ASSERT_EQ(ACF_OK, xe->GetAttributes(none.Out()));
    // Starts non-zero so the test sees GetLength write 0.
    acfUInt32 count = 99;
    EXPECT_EQ(ACF_OK, none->GetLength(&count));
    EXPECT_EQ(0u, count);
}

TEST_F(XmlReaderTest, NodesOutliveCloseAndParser) {
    CHostPtr<IACFXmlDomElement> root;
    {
        auto parser = Parser();
        // Before any parse, the parser has no document.
        EXPECT_EQ(ACFXML_E_NO_DOCUMENT, parser->GetRootElement(root.Out()));
        // The copy-assigned holder keeps root alive after the parser is released at the end of
        // this block.
        root = Root(parser.Get(), "<kept/>");
        ASSERT_EQ(ACF_OK, parser->Close());
        CHostPtr<IACFXmlDomElement> again;
        EXPECT_EQ(ACFXML_E_NO_DOCUMENT, parser->GetRootElement(again.Out()));
        // A second document replaces the first for the parser only.
        auto other = Root(parser.Get(), "<other/>");
        CHostPtr<IACFString> name;
        ASSERT_EQ(ACF_OK, other->GetTagName(name.Out()));
        EXPECT_EQ("other", Text(name.Get()));
    }
    // The parser, its second document and other are gone here; root still holds its own tree.
    CHostPtr<IACFString> name;
    ASSERT_EQ(ACF_OK, root->GetTagName(name.Out()));
    EXPECT_EQ("kept", Text(name.Get()));
}

TEST_F(XmlReaderTest, MalformedDocumentsFailAndLeaveNoDocument) {
    // Each case either fails in pugixml or has other than one root element: "<a/><b/>" has two,
    // and the declaration alone has none.
    const char* cases[] = {"",        "   ",           "plain text", "<a>",
                           "<a></b>", "<a x=\"1></a>", "<a/><b/>",   "<?xml version=\"1.0\"?>"};
    auto parser = Parser();
    for (const char* document : cases) {
        SCOPED_TRACE(document);
        // A good parse first shows that a failed ParseString also discards the previous document.
        Root(parser.Get(), "<previous/>");
        EXPECT_EQ(ACFXML_E_PARSE, parser->ParseString(Str(document).Get()));
        CHostPtr<IACFXmlDomElement> root;
        EXPECT_EQ(ACFXML_E_NO_DOCUMENT, parser->GetRootElement(root.Out()));
    }
}

TEST_F(XmlReaderTest, DeclaredEntitiesAreNeverExpanded) {
    // Nine levels of entities, each naming ten of the level below, so lol9 would be 10^9 copies of
    // "lol" (3 × 10^9 bytes) if expanded. The expected render keeps the reference as written, both
    // in the attribute and in the text.
    std::string laughs = "<?xml version=\"1.0\"?><!DOCTYPE lolz [<!ENTITY lol \"lol\">";
    for (int i = 1; i <= 9; ++i) {
        laughs += "<!ENTITY lol" + std::to_string(i) + " \"";
        for (int k = 0; k < 10; ++k) laughs += i == 1 ? "&lol;" : "&lol" + std::to_string(i - 1) + ";";
        laughs += "\">";
    }
    laughs += "]><lolz v=\"&lol9;\">&lol9;</lolz>";
    std::string rendered;
    ASSERT_EQ(ACF_OK, ParseAndRender(m_Faults, laughs, &rendered));
    EXPECT_EQ("lolz(v=&lol9;)['&lol9;']", rendered);
}

TEST_F(XmlReaderTest, DepthAndSizeAreBounded) {
    // Builds depth levels of <a>, 7 bytes per level.
    auto nested = [](unsigned depth) {
        std::string s;
        for (unsigned i = 0; i < depth; ++i) s += "<a>";
        for (unsigned i = 0; i < depth; ++i) s += "</a>";
        return s;
    };
    auto parser = Parser();
    // 256 levels pass, and 257 fail.
    EXPECT_EQ(ACF_OK, parser->ParseString(Str(nested(kXmlMaxDepth)).Get()));
    EXPECT_EQ(ACFXML_E_LIMIT, parser->ParseString(Str(nested(kXmlMaxDepth + 1)).Get()));
    // Deep nesting below a shallow sibling, and far beyond any stack.
    EXPECT_EQ(ACFXML_E_LIMIT, parser->ParseString(Str("<r><s/>" + nested(kXmlMaxDepth) + "</r>").Get()));
    // 200000 levels are 1,400,000 bytes, under the size limit, so the depth check is what refuses
    // them.
    EXPECT_EQ(ACFXML_E_LIMIT, parser->ParseString(Str(nested(200000)).Get()));
    // Siblings do not add depth.
    std::string wide = "<r>";
    // Each sibling reaches depth 3 and climbs back, so a thousand of them stay within the limit.
    for (int i = 0; i < 1000; ++i) wide += "<a><b/></a>";
    EXPECT_EQ(ACF_OK, parser->ParseString(Str(wide + "</r>").Get()));

    // 3 bytes of <a>, limit − 7 x's and 4 bytes of </a> total exactly kXmlMaxDocumentBytes, which
    // is accepted.
    std::string big = "<a>" + std::string(kXmlMaxDocumentBytes - 7, 'x') + "</a>";
    ASSERT_EQ(kXmlMaxDocumentBytes, big.size());
    EXPECT_EQ(ACF_OK, parser->ParseString(Str(big).Get()));
    // One inserted byte puts the text one byte over the limit, and the failure also drops the
    // document parsed just before.
    big.insert(3, "y");
    EXPECT_EQ(ACFXML_E_LIMIT, parser->ParseString(Str(big).Get()));
    CHostPtr<IACFXmlDomElement> root;
    EXPECT_EQ(ACFXML_E_NO_DOCUMENT, parser->GetRootElement(root.Out()));
}

TEST_F(XmlReaderTest, TextCrossesAsUnicodeIn16BitUnits) {
    auto parser = Parser();
    // e-acute, a CJK character and a character beyond the 16-bit plane.
    auto root = Root(parser.Get(), "<caf\xC3\xA9 n=\"\xE6\x97\xA5\xF0\x9D\x84\x9E\"/>");
    CHostPtr<IACFString> name;
    ASSERT_EQ(ACF_OK, root->GetTagName(name.Out()));
    acfUniChar units[8] = {};
    acfUInt32 count = 0;
    ASSERT_EQ(ACF_OK, name->GetText(kACFEncoding_UTF16, units, 8, &count));
    // caf takes three units and e-acute one, so 4.
    EXPECT_EQ(std::u16string(u"caf\u00E9"), std::u16string(units, count));

    CHostPtr<IACFXmlDomNameNodeList> attributes;
    ASSERT_EQ(ACF_OK, root->GetAttributes(attributes.Out()));
    CHostPtr<IACFXmlDomNode> node;
    ASSERT_EQ(ACF_OK, attributes->GetItem(0, node.Out()));
    CHostPtr<IACFString> value;
    ASSERT_EQ(ACF_OK, node->GetText(value.Out()));
    ASSERT_EQ(ACF_OK, value->GetText(kACFEncoding_UTF16, units, 8, &count));
    EXPECT_EQ(std::u16string(u"\u65E5\U0001D11E"), std::u16string(units, count));
    // The CJK character takes one unit and the character beyond the 16-bit plane a surrogate pair
    // of two, so 3.
    EXPECT_EQ(3u, count);
}

// Each XML call in turn fails: the walk reports exactly that code, and every host
// object made on the way is released.
TEST_F(XmlReaderTest, EveryCallCanBeMadeToFail) {
    std::string expected;
    // A run with the gate disarmed gives the render that the final, unfailed run is compared with.
    ASSERT_EQ(ACF_OK, ParseAndRender(m_Faults, kClipXml, &expected));
    const ACFRESULT injected = ACF_RESULT(0x8ABC0001);
    // n picks which gated call fails. n = 1 fails ParseString, the first gated call of the walk;
    // CreateXmlReader and reference counting are never gated.
    unsigned n = 1;
    for (;; ++n) {
        // Clear resets the call and fire counters, so Fired covers this run alone.
        m_Faults.Clear();
        m_Faults.Fail(injected, n);
        std::string rendered;
        const ACFRESULT r = ParseAndRender(m_Faults, kClipXml, &rendered);
        // If nothing fired, n is past the last gated call, so the walk must succeed and match; n
        // then equals the number of gated calls plus one.
        if (m_Faults.Fired() == 0) {
            EXPECT_EQ(ACF_OK, r);
            EXPECT_EQ(expected, rendered);
            break;
        }
        EXPECT_EQ(injected, r) << "call " << n;
        // Checked on every failing run: each object created before the failure must already be
        // released.
        EXPECT_EQ(m_Baseline, LiveXmlObjects()) << "call " << n;
    }
    // At least 40 gated calls must have been made, so the walk covers many reader operations.
    EXPECT_GT(n, 40u);
}

TEST_F(XmlReaderTest, StringFailuresOfTheUtilityLibraryReachTheCaller) {
    auto parser = Parser();
    auto root = Root(parser.Get(), "<r/>");
    // The utility library's own switch makes string creation fail. GetTagName passes the code
    // through and leaves the output empty, and the test expects the next call to succeed.
    AMA::Faults::Set(AMA::Faults::kStringCreate, ACF_E_OUTOFMEMORY);
    CHostPtr<IACFString> name;
    EXPECT_EQ(ACF_E_OUTOFMEMORY, root->GetTagName(name.Out()));
    EXPECT_FALSE(name);
    EXPECT_EQ(ACF_OK, root->GetTagName(name.Out()));

    // Made before the switch is set, so only the reader's read of the text fails, through
    // ReadXmlString inside ParseString.
    CHostPtr<IACFString> document = Str("<r/>");
    AMA::Faults::Set(AMA::Faults::kStringGetText, ACF_E_FAIL);
    EXPECT_EQ(ACF_E_FAIL, parser->ParseString(document.Get()));
}

}  // namespace
