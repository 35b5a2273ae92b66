// The clip XML reader: picks the clip values out of the camera's XML document.
#include <cwchar>
#include <limits>
#include <string>

#include "ACFPtr.h"
#include "AMAUtil.h"
#include "ContainerLog.h"
#include "KpClipReader.h"
#include "TelvioContainer.h"
#include "acfxml.h"

namespace AMA {
namespace Impl {

namespace {

// Only the 26 Latin letters in either case count, so the bit-rate scan in ApplyAttribute treats
// digits, dots and any non-Latin character alike as part of the number run.
bool IsAsciiLetter(wchar_t c) { return (c >= L'A' && c <= L'Z') || (c >= L'a' && c <= L'z'); }
bool IsAsciiDigit(wchar_t c) { return c >= L'0' && c <= L'9'; }

// wcstol over a piece of text: a partial number, or 0, as the text allows.
long long ReadLong(const std::wstring& text) { return std::wcstoll(text.c_str(), nullptr, 10); }

}  // namespace

// Creates the host XML parser through the factory, parses the UTF-8 text and walks the tree from
// the root with GetNext, which fills the clip members through ApplyAttribute. The depth counter
// and its flag are reset first, so each parse starts at level zero. A failing step leaves through
// ACFCheck, so Close is reached only after a complete walk.
ACFRESULT TelvioMP4Container::ParseDOMString(IACFComponentFactory* pFactory, std::string text) {
    ACF_BOUNDARY_BEGIN
    if (!pFactory) return ACF_E_POINTER;
    CACFPtr<UTIL::IACFXmlParser> parser;
    ACFCheck(pFactory->CreateInstance(CompID_ACFXmlReader, nullptr, IID_IACFXmlParser, parser.OutVoid()));
    AMAString document;
    // A length of -1 lets Assign take the text up to its terminator; the by-value string keeps
    // c_str valid for the whole call.
    ACFCheck(document.Assign(kACFEncoding_UTF8, text.c_str(), -1));
    ACFCheck(parser->ParseString(document.InArg()));
    CACFPtr<UTIL::IACFXmlDomElement> root;
    ACFCheck(parser->GetRootElement(root.Out()));
    m_nXmlDepth = 0;
    m_bXmlTooDeep = false;
    ACFCheck(GetNext(root.Get()));
    ACFCheck(parser->Close());
    return ACF_OK;
    ACF_BOUNDARY_END
}

// Recursive walk: classifies the element by tag, hands each attribute to ApplyAttribute, then
// descends into each child element in document order. An element with an unknown tag is still
// walked, and its attributes arrive as EXmlElement::None, which ApplyAttribute ignores.
ACFRESULT TelvioMP4Container::GetNext(UTIL::IACFXmlDomElement* pElement) {
    ACF_BOUNDARY_BEGIN
    if (!pElement) return ACF_E_POINTER;
    // One call per nesting level: the depth is bounded here, whatever the host's
    // XML reader accepts, so that a deep document cannot exhaust the stack.
    struct DepthGuard {
        unsigned& depth;
        // The destructor decrements on every exit, including the too-deep return and a raised
        // error, so the counter always equals the current nesting level.
        explicit DepthGuard(unsigned& d) : depth(d) { ++depth; }
        ~DepthGuard() { --depth; }
    } guard(m_nXmlDepth);
    // The check follows the increment, so the root counts as level 1 and exactly kMaxXmlDepth
    // levels are accepted; the flag stays set until the next ParseDOMString.
    if (m_nXmlDepth > kMaxXmlDepth) {
        m_bXmlTooDeep = true;
        GetPluginLogger().Write(kLogLevelError, "Unable to read the clip XML nested deeper than %u levels, %s(%d)",
                                kMaxXmlDepth, kLogSource, __LINE__);
        // Each parent's ACFCheck on this result ends its own loop, so one over-deep element stops
        // the whole walk.
        return ACFXML_E_LIMIT;
    }
    AMAString tag;
    ACFCheck(pElement->GetTagName(tag.OutArg()));
    EXmlElement element = EXmlElement::None;
    // Tags are matched exactly and case-sensitively; any other tag stays None.
    if (tag == u"TargetMaterial") element = EXmlElement::TargetMaterial;
    else if (tag == u"LtcChange") element = EXmlElement::LtcChange;
    else if (tag == u"VideoLayout") element = EXmlElement::VideoLayout;
    else if (tag == u"VideoFrame") element = EXmlElement::VideoFrame;
    else if (tag == u"AudioRecPort") element = EXmlElement::AudioRecPort;

    acfBool bHasAttributes = false;
    ACFCheck(pElement->HasAttributes(&bHasAttributes));
    if (bHasAttributes) {
        CACFPtr<UTIL::IACFXmlDomNameNodeList> attributes;
        ACFCheck(pElement->GetAttributes(attributes.Out()));
        acfUInt32 count = 0;
        ACFCheck(attributes->GetLength(&count));
        // Only attribute nodes are applied; any other node type in the list is skipped.
        for (acfUInt32 i = 0; i < count; ++i) {
            CACFPtr<UTIL::IACFXmlDomNode> node;
            ACFCheck(attributes->GetItem(i, node.Out()));
            acfUInt32 type = 0;
            ACFCheck(node->GetNodeType(&type));
            if (type != UTIL::ACFXML_ATTRIBUTE_NODE) continue;
            CACFPtr<UTIL::IACFXmlDomAttribute> attribute;
            attribute.QueryFrom(node.Get(), IID_IACFXmlDomAttribute);
            AMAString name, value;
            ACFCheck(attribute->GetName(name.OutArg()));
            ACFCheck(attribute->GetValue(value.OutArg()));
            ApplyAttribute(element, name, value);
        }
    }

    CACFPtr<UTIL::IACFXmlDomNodeList> children;
    ACFCheck(pElement->GetChildNodes(children.Out()));
    acfUInt32 count = 0;
    ACFCheck(children->GetLength(&count));
    for (acfUInt32 i = 0; i < count; ++i) {
        CACFPtr<UTIL::IACFXmlDomNode> node;
        ACFCheck(children->GetItem(i, node.Out()));
        acfUInt32 type = 0;
        ACFCheck(node->GetNodeType(&type));
        if (type == UTIL::ACFXML_ELEMENT_NODE) {
            CACFPtr<UTIL::IACFXmlDomElement> child;
            child.QueryFrom(node.Get(), IID_IACFXmlDomElement);
            ACFCheck(GetNext(child.Get()));
        } else if (type == UTIL::ACFXML_TEXT_NODE) {
            AMAString text;  // read, carries nothing
            ACFCheck(node->GetText(text.OutArg()));
        }
    }
    return ACF_OK;
    ACF_BOUNDARY_END
}

// Each element kind reads only its own attribute names. Where several elements set the same
// member, a later one overwrites it, except the start timecode and the audio depth, which keep the
// first value found, and the progressive flag, which is only ever set.
void TelvioMP4Container::ApplyAttribute(EXmlElement element, AMAString& name, AMAString& value) {
    switch (element) {
        case EXmlElement::TargetMaterial:
            if (name == u"umidRef") {
                aafMobID_t id{};
                // A MobID string that fails to convert is logged and raised, ending the parse
                // instead of keeping the earlier ID.
                const ACFRESULT r = AMA::GetMobIDFromString(value.GetUTF8String(), &id);
                if (r != ACF_OK) {
                    LogResult(__LINE__, "Unable to convert MobID string, ACFRESULT = 0x%x, %s(%d)", r);
                    KpThrowResult(r);
                }
                m_SourceMobID = id;
            }
            return;
        case EXmlElement::LtcChange:
            // The first LtcChange value wins; it is converted to wide characters before being
            // stored.
            if (name == u"value" && !m_bHasStartTimecode) {
                ACFCheck(value.ConvertTo(kACFEncoding_WCHAR));
                m_StartTimecode = value;
                m_bHasStartTimecode = true;
            }
            return;
        case EXmlElement::VideoLayout:
            if (name == u"aspectRatio") {
                const std::wstring text = value.GetWCHARString();
                // For example "16:9" gives 16 and 9. Text without a colon stores numerator 0 and
                // the number as denominator, such as "4" giving 0/4, which ImageAspectRatio treats
                // as unusable. Non-numeric parts read as 0.
                const size_t colon = text.find(L':');
                if (colon == std::wstring::npos) {
                    m_AspectNumerator = 0;
                    m_AspectDenominator = static_cast<acfUInt32>(ReadLong(text));
                } else {
                    m_AspectNumerator = static_cast<acfUInt32>(ReadLong(text.substr(0, colon)));
                    m_AspectDenominator = static_cast<acfUInt32>(ReadLong(text.substr(colon + 1)));
                }
            }
            return;
        case EXmlElement::VideoFrame: {
            // The reader's kind; the path's for a walk before a reader is made.
            const bool bMP4 = m_pReader ? m_pReader->GetKind() == KpClipKind::MP4 : m_FileType == TELVIO_MP4;
            // Only a trailing p or P sets the flag, as in "59.94p"; nothing here clears it, so one
            // progressive rate anywhere in the document is enough.
            if ((bMP4 && name == u"formatFps") || (!bMP4 && name == u"captureFps")) {
                const std::wstring text = value.GetWCHARString();
                if (!text.empty() && (text.back() == L'p' || text.back() == L'P')) m_bProgressive = true;
            } else if (name == u"videoCodec") {
                const std::wstring text = value.GetWCHARString();
                const size_t lastUnderscore = text.rfind(L'_');
                // The profile is the text after the last underscore, or the whole text when there
                // is none; for "X35M_AB_CD" the profile is "CD" and the head is "X35M".
                m_VideoProfile = lastUnderscore == std::wstring::npos ? text.c_str() : text.c_str() + lastUnderscore + 1;
                const size_t firstUnderscore = text.find(L'_');
                // Without any underscore the head is empty, start equals end, and the bit rate
                // keeps its previous value.
                const std::wstring head = firstUnderscore == std::wstring::npos ? std::wstring() : text.substr(0, firstUnderscore);
                // From the end: letters skipped, then the run of non-letters before them.
                size_t end = head.size();
                while (end > 0 && IsAsciiLetter(head[end - 1])) --end;
                size_t start = end;
                while (start > 0 && !IsAsciiLetter(head[start - 1])) --start;
                // For the head "X35M", the trailing "M" is skipped and "35" is read, giving
                // 35000000. A run holding only signs or dots reads as 0.
                if (start < end) {
                    // Megabits to bits; a rate a 32-bit value cannot hold is no rate.
                    const long long megabits = ReadLong(head.substr(start, end - start));
                    // The limit is 2147 megabits; 2148 stores -1, which the descriptor code treats
                    // as no rate.
                    const long long limit = std::numeric_limits<int32_t>::max() / 1000000;
                    m_VideoBitRate = megabits >= -limit && megabits <= limit ? static_cast<acfSInt32>(megabits * 1000000) : -1;
                }
            }
            return;
        }
        case EXmlElement::AudioRecPort:
            // This applies only while the depth is still -1, so the first audioCodec value with a
            // number wins. The first digit run is read, such as 24 from "PCM24". A value beyond 32
            // bits leaves -1 and still ends the scan.
            if (name == u"audioCodec" && m_AudioBitsPerSample == -1) {
                const std::wstring text = value.GetWCHARString();
                for (size_t i = 0; i < text.size(); ++i) {
                    if (!IsAsciiDigit(text[i])) continue;
                    const long long bits = ReadLong(text.substr(i));
                    // A depth beyond 32 bits names none.
                    if (bits <= std::numeric_limits<int32_t>::max()) m_AudioBitsPerSample = static_cast<acfSInt32>(bits);
                    break;
                }
            }
            return;
        case EXmlElement::None:
            return;
    }
}

}  // namespace Impl
}  // namespace AMA
