// One chunk of an AVI file's RIFF chunk tree. The tree is read lazily: a chunk's
// children are found only when somebody asks for them. A few element classes keep
// and decode their own chunk bytes as soon as they are made (stream headers and
// formats, the OpenDML indexes). The root of the tree is the file object,
// CKpRIFFFile. Every read is bounded by the bytes the file really has.
#pragma once
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "KpByteReader.h"
#include "KpByteStream.h"
#include "KpString.h"
#include "KpTrackInfo.h"

// A RIFF chunk id as read from the file: four characters as a little-endian 32-bit
// value, so KpRIFFId("LIST") == 0x5453494C.
constexpr uint32_t KpRIFFId(const char (&code)[5]) {
    return uint32_t(uint8_t(code[0])) | (uint32_t(uint8_t(code[1])) << 8) | (uint32_t(uint8_t(code[2])) << 16) |
           (uint32_t(uint8_t(code[3])) << 24);
}

class CKpRIFFFile;
class CKpRIFFFileElement;

// Children in file order, owned by their parent.
typedef std::vector<std::unique_ptr<CKpRIFFFileElement>> CKpRIFFElementList;
// Borrowed element pointers (ChildrenOfType results).
typedef std::vector<CKpRIFFFileElement*> CKpRIFFElementRefs;

class CKpRIFFFileElement {
public:
    // Chunk headers are read through a window of this many bytes.
    static constexpr uint64_t kWindowSize = 65536;
    // A clip nests four lists deep, an OpenDML index two elements below its stream
    // list. Deeper elements are refused, so a hostile nest, or a super index that
    // points at itself or into a loop, ends in a failure instead of a stack overflow.
    static constexpr int kMaxDepth = 16;
    // Elements one tree may make; a scan or mapping that would pass it fails.
    static constexpr uint64_t kMaxElementsPerTree = uint64_t(1) << 18;
    // Bytes the elements of one tree may keep, over the file's size: each index is
    // read once per mapping, so a clip keeps far less, while a super index naming
    // one large index again and again fails instead of reading it without end.
    static constexpr uint64_t kKeptBytesOverFileSize = 4;
    static constexpr uint64_t kKeptBytesSlack = uint64_t(16) << 20;
    // Largest xml payload read: the host's XML reader takes no larger document.
    static constexpr uint64_t kMaxXMLPayload = uint64_t(4) << 20;

    // A chunk at position (its first header byte) with its id, size field, data
    // position and data size.
    CKpRIFFFileElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID, uint32_t chunkSize,
                       uint64_t posData, uint64_t dataSize);
    // The root form: the file.
    CKpRIFFFileElement();
    CKpRIFFFileElement(const CKpRIFFFileElement&) = delete;
    CKpRIFFFileElement& operator=(const CKpRIFFFileElement&) = delete;

    virtual bool IsAlreadyParsed();
    virtual ~CKpRIFFFileElement();
    virtual CKpString GetDisplayClassName();
    virtual bool AlwaysParseData();
    virtual CKpString GetDisplayKey();
    virtual bool IsKeyElement();
    virtual bool IsVideoStream();
    virtual bool IsAudioStream();
    virtual bool IsIAVStream();
    // True for the stream header element ("strh" read as one), which tells the kind.
    virtual bool IsStreamHeader() const { return false; }
    // The child scan; returns the child list (empty when nothing could be read).
    virtual CKpRIFFElementList* GetChildrenOnStream(CKpByteStream* stream, bool flag);
    virtual void RemoveChild(CKpRIFFFileElement* child);
    virtual void AddChild(std::unique_ptr<CKpRIFFFileElement> child);
    virtual void DeleteChildren();
    // Index entries, and the mappings that fill a track record; only the index,
    // stream-header and stream-format classes answer (the base fails "0").
    virtual uint32_t GetEntryCount();
    virtual void VMapToIPE(TrackInfo* pTrackInfo, int32_t nTrackID);
    virtual void AMapToIPE(TrackInfo* pTrackInfo);
    virtual bool ShouldSetDataDuringParse();
    virtual bool IsSane();

    // The id taken as text (its bytes in file order up to the first zero) holds only
    // letters, digits and white space; an empty text passes.
    static bool IsAlphaNumericNodeType(uint32_t chunkID);
    // The four characters, or "0x%04x" of the value when they are not all letters,
    // digits or white space.
    static CKpString GetChunkIDString(uint32_t chunkID);

    CKpRIFFElementList* GetChildren(bool flag);
    size_t ChildrenOfType(CKpRIFFElementRefs& list, uint32_t chunkID, bool flag);
    CKpRIFFFileElement* ChildOfType(uint32_t chunkID, bool flag);
    CKpRIFFFileElement* GetRoot();
    CKpRIFFFile* GetRootAsFile();
    uint32_t GetElementDataSize() const { return m_nChunkSize; }

    // The stream the tree reads from: the root's, which only the file object has
    // (null in any other element).
    virtual CKpByteStream* GetInputByteStream();

    // The bytes the element keeps (the class's own bytes, the xml payload, or for an
    // element whose scan met a chunk it could not accept, its data bytes, read from
    // the file on first use).
    const std::vector<uint8_t>& GetData();
    CKpByteReader GetDataReader() {
        const std::vector<uint8_t>& data = GetData();
        return CKpByteReader(data.data(), data.size());
    }

    uint32_t GetChunkID() const { return m_nChunkID; }
    int64_t GetPosition() const { return m_posInStream; }
    uint64_t GetDataPosition() const { return m_posData; }
    uint64_t GetDataSize() const { return m_nDataSize; }
    // The list type of a list (the form type of the root); 0 for other chunks.
    virtual uint32_t GetListType() const { return 0; }
    CKpRIFFFileElement* GetParent() const { return m_pParent; }
    const CKpRIFFElementList& Children() const { return m_vChildren; }
    int GetDepth() const { return m_nDepth; }
    // True once a scan met a chunk it could not accept: the element then holds its
    // own data bytes and is never scanned again.
    bool HoldsOwnBytes() const { return m_bHoldsOwnBytes; }

protected:
    // The root file's stream, or null.
    CKpByteStream* RootStream();
    // Reads count bytes at position into m_pData (only those that exist).
    void KeepBytes(uint64_t position, uint64_t count);
    // Counts one more element of the tree; fails past kMaxElementsPerTree.
    void TakeFromTreeBudget();

    CKpRIFFFileElement* m_pParent = nullptr;  // borrowed: the parent owns this element
    CKpRIFFElementList m_vChildren;
    CKpByteStream* m_pStream = nullptr;       // borrowed: the stream last used to read
    int64_t m_posInStream = 0;
    uint64_t m_posData = 0;
    std::vector<uint8_t> m_pData;
    uint32_t m_nChunkID = 0;
    uint32_t m_nChunkSize = 0;
    uint64_t m_nDataSize = 0;

private:
    int m_nDepth = 0;
    bool m_bHoldsOwnBytes = false;
    bool m_bOwnBytesRead = false;
    uint64_t m_nTreeElements = 0;  // on the root only: elements made in its tree
    uint64_t m_nTreeBytesKept = 0; // on the root only: bytes its elements read to keep
};

// The element factory: the element made for a chunk met in a scan, chosen by its
// id (the stream, format and index chunks of KpRIFFFileElements.h; any other id a
// plain element). Defined with the element classes, so that the base class knows
// none of them.
std::unique_ptr<CKpRIFFFileElement> KpRIFFCreateElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID,
                                                        uint32_t chunkSize, uint64_t posData, uint64_t dataSize);

// A "LIST" chunk: its list type, then its children.
class CKpRIFFListElement : public CKpRIFFFileElement {
public:
    CKpRIFFListElement(CKpRIFFFileElement* parent, int64_t position, uint32_t chunkID, uint32_t chunkSize,
                       uint64_t posData, uint64_t dataSize, uint32_t listType)
        : CKpRIFFFileElement(parent, position, chunkID, chunkSize, posData, dataSize), m_nListType(listType) {}
    CKpString GetDisplayClassName() override;
    CKpString GetDisplayKey() override;
    uint32_t GetListType() const override { return m_nListType; }

protected:
    uint32_t m_nListType;
};
