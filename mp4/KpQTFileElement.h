// One atom of an MP4 file's atom tree. The tree is read lazily: an atom's children
// are found only when somebody asks for them, and only the atoms the reader needs
// are read into memory. The root of the tree is the file object, CKpQTFile.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KpByteReader.h"
#include "KpByteStream.h"
#include "KpString.h"

// A four-character code as held in memory: the first character in the top byte
// (KpFourCC("moov") == 0x6D6F6F76).
constexpr uint32_t KpFourCC(const char (&code)[5]) {
    return (uint32_t(uint8_t(code[0])) << 24) | (uint32_t(uint8_t(code[1])) << 16) |
           (uint32_t(uint8_t(code[2])) << 8) | uint32_t(uint8_t(code[3]));
}

class CKpQTFile;
class CKpQTFileElement;

// Children in file order, owned by their parent.
typedef std::vector<std::unique_ptr<CKpQTFileElement>> CKpQTElementList;
// Borrowed element pointers (ChildrenOfType results).
typedef std::vector<CKpQTFileElement*> CKpQTElementRefs;

class CKpQTFileElement {
public:
    // Extent of the file element: its scan runs until a header read fails.
    static constexpr uint64_t kUnboundedSize = 0x7FFFFFFFFFFFFFFFULL;
    // A clip nests fewer than 10 levels; deeper atoms are not scanned, so a hostile
    // nest can overflow neither the scan nor the destruction.
    static constexpr int kMaxDepth = 16;
    // Largest xml payload read: the host's XML reader takes no larger document, so
    // a bigger one (or a damaged size) is left on disk and yields no document.
    static constexpr uint64_t kMaxXMLPayload = uint64_t(4) << 20;
    // Elements one tree may hold; a scan that would pass it fails.
    static constexpr uint64_t kMaxElementsPerTree = uint64_t(1) << 18;

    CKpQTFileElement(CKpQTFileElement* parent, uint64_t position, uint32_t type);
    // The file element form.
    CKpQTFileElement();
    CKpQTFileElement(const CKpQTFileElement&) = delete;
    CKpQTFileElement& operator=(const CKpQTFileElement&) = delete;

    virtual bool IsAlreadyParsed();
    virtual ~CKpQTFileElement();
    virtual CKpString toString();
    virtual CKpString GetDisplayKey() const;
    virtual CKpString GetDisplayClassName();
    virtual bool AlwaysParseData();
    virtual bool ShouldSetDataDuringParse();
    virtual bool IsSane();
    virtual uint64_t GetAtomSize() const;
    virtual void SetAtomSize(uint64_t size);
    // The child scan. Returns the child list, or null when the scan fails (no
    // stream, an implausible first header in an unbounded element, too deep).
    virtual CKpQTElementList* GetChildrenOnStream(CKpByteStream* stream, bool deep);
    virtual void RemoveChild(CKpQTFileElement* child);
    virtual void AddChild(std::unique_ptr<CKpQTFileElement> child);
    virtual void DeleteChildren();
    virtual bool IsKeyElement();

    CKpQTElementList* GetChildren(bool deep);
    size_t ChildrenOfType(CKpQTElementRefs& list, uint32_t type, bool deep);
    CKpQTFileElement* ChildOfType(uint32_t type, bool deep);
    CKpQTFileElement* GetRoot();
    CKpQTFile* GetRootAsFile();  // defined with the file object
    // The stream the tree reads from: the root's, which only the file object has
    // (null in any other element).
    virtual CKpByteStream* GetInputByteStream();
    // Reads at the root's stream position; true when the stream reports failure,
    // and without a file root.
    virtual bool GetBytes(void* buffer, size_t count);

    // Raw type as read (first character in the top byte).
    static bool AtomTypeMakesSense(uint32_t type);
    bool ChildSizeMakesSense(uint64_t position, uint64_t size);
    static uint64_t IPE_EndianU64_BtoN(uint64_t value);
    static CKpString GetAtomTypeString(uint32_t type);

    // The atom's bytes from its first header byte, read whole on first use (for
    // the leaf atoms the accessors need, and for a top-level tail child, which the
    // scan does not read). Empty for an atom parsed as a container.
    CKpByteReader ReadAtomData();

    uint32_t GetType() const { return m_type; }
    uint64_t GetPosition() const { return m_posInStream; }
    uint64_t GetDataPosition() const { return m_dataPos; }
    CKpQTFileElement* GetParent() const { return m_parent; }
    const CKpQTElementList& Children() const { return m_children; }
    const std::vector<uint8_t>& GetData() const { return m_data; }
    CKpByteReader GetDataReader() const { return CKpByteReader(m_data.data(), m_data.size()); }
    int GetDepth() const { return m_depth; }

protected:
    // Drops the children and everything they read; a later scan reads them again.
    void ForgetChildren();

    uint64_t m_atomSize = 0;
    uint32_t m_type = 0;
    CKpQTFileElement* m_parent = nullptr;  // borrowed: the parent owns this element
    CKpQTElementList m_children;
    CKpByteStream* m_stream = nullptr;     // borrowed, set only while a scan runs
    uint64_t m_posInStream = 0;
    uint64_t m_dataPos = 0;
    std::vector<uint8_t> m_data;

private:
    bool TakeFromTreeBudget();

    int m_depth = 0;
    // A top-level tail child: a leaf whose bytes are read only by ReadAtomData.
    bool m_bUnreadTail = false;
    uint64_t m_treeElements = 0;  // on the root only: elements created in its tree
};

// The atom factory: the element class for an atom type (the track and sample-table
// atoms of KpQTFileElements.h; any other type a plain element). Defined with the
// atom classes, so that the base class knows none of them.
std::unique_ptr<CKpQTFileElement> KpQTCreateAtom(CKpQTFileElement* parent, uint64_t position, uint32_t type);
