// The components the host creates per clip: the media container and the clip
// collection that carries the clip's AAF description to the host.
#pragma once
#include <array>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "AAF.h"
#include "ACFPtr.h"
#include "ACFUnknown.h"
#include "AMAInterfaces.h"
#include "AMAUtil.h"
#include "KpString.h"

class CKpClipReader;
class CAAFBuiltinDefs;
struct VideoFormatInfo;
namespace UTIL {
struct IACFXmlDomElement;
}

namespace AMA {
namespace Impl {

enum TelvioFileType { TELVIO_MP4 = 0, TELVIO_AVI = 1 };

class TelvioMP4Container : public AMA::IMediaContainer, public AMA::ISampleMapping, public CACFUnknown {
public:
    explicit TelvioMP4Container(IACFUnknown* pUnkOuter);
    ~TelvioMP4Container() override;

    static ACFRESULT ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut);

    ACF_DECLARE_STANDARD_UNKNOWN()

    // IMediaContainer
    ACFMETHOD(IsContainerSupported)() override;
    ACFMETHOD(IsAAFSupported)() override;
    ACFMETHOD(GetMasterClips)(IACFString* pFilter, AMA::IClips** ppClips) override;
    ACFMETHOD(GetAAFMasterClips)(AMA::IAAFClips** ppClips) override;
    ACFMETHOD(SetFilePath)(IACFString* pPath) override;
    ACFMETHOD(GetSampleMapping)(AMA::ISampleMapping** ppSampleMapping) override;
    ACFMETHOD(SetAttributeCallback)(AMA::IAttributeCallback* pCallback) override;

    // ISampleMapping
    ACFMETHOD_(acfUInt32, GetNumberOfTracks)() override;
    ACFMETHOD(GetNumberOfChannels)(acfUInt32 track, acfUInt32* pCount) override;
    ACFMETHOD(GetNumberOfSamples)(acfUInt32 track, acfUInt64* pCount) override;
    ACFMETHOD(GetSampleStride)(acfUInt32 track, acfUInt64* pStride) override;
    ACFMETHOD(GetSampleSize)(acfUInt32 track, acfUInt64 sample, acfUInt64* pSize) override;
    ACFMETHOD(GetSamplePosition)(acfUInt32 track, acfUInt64 sample, acfUInt64* pPosition) override;
    ACFMETHOD(GetSampleTemporalOffset)(acfUInt32 track, acfUInt64 sample, acfSInt64* pOffset) override;
    ACFMETHOD(GetSampleProperties)(acfUInt32 track, acfUInt64 sample, acfUInt64* pProperties,
                                   acfUInt32* pDependencyCount) override;
    ACFMETHOD(GetSampleDependency)(acfUInt32 track, acfUInt64 sample, acfUInt32 dependency,
                                   acfUInt64* pDependentSample) override;
    ACFMETHOD(GetNumberOfEncodedUnits)(acfUInt32 track, acfUInt64* pCount) override;
    ACFMETHOD(GetEncodedUnitStride)(acfUInt32 track, acfUInt64* pStride) override;
    ACFMETHOD(GetEncodedUnitPosition)(acfUInt32 track, acfUInt64 unit, acfUInt64* pPosition) override;
    ACFMETHOD(GetEncodedUnitSizeInBytes)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSize) override;
    ACFMETHOD(GetEncodedUnitSizeInSamples)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSize) override;
    ACFMETHOD(GetEncodedUnitFirstSample)(acfUInt32 track, acfUInt64 unit, acfUInt64* pSample) override;
    ACFMETHOD(GetEncodedUnitContainingSample)(acfUInt32 track, acfUInt64 sample, acfUInt64* pUnit) override;
    ACFMETHOD(GetNumberOfContiguousSamples)(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) override;
    ACFMETHOD(GetNumberOfContiguousBytes)(acfUInt32 track, acfUInt64 sample, acfUInt64* pCount) override;
    ACFMETHOD(GetNumberOfContiguousEncodedUnits)(acfUInt32 track, acfUInt64 unit, acfUInt64* pCount) override;
    ACFMETHOD(RegisterSampleRangeHint)(acfUInt32 track, acfUInt64 firstSample, acfUInt64 lastSample,
                                       acfUInt32* pHint) override;
    ACFMETHOD(UnregisterSampleRangeHint)(acfUInt32 hint) override;
    ACFMETHOD(SetStorageCallback)(AMA::IStorageCallback* pCallback) override;

    // Object model
    ACFRESULT InitializeInstance(IACFUnknown* pUnkHost) override;
    ACFRESULT InternalQueryInterface(acfIID iid, void** ppOut) override;

    // --- clip XML (ClipXml.cpp) ----------------------------------------------------
    // Parses the clip XML with the host's XML reader and walks it into the clip values.
    ACFRESULT ParseDOMString(IACFComponentFactory* pFactory, std::string text);
    // One element and, depth first, its child elements; elements nested deeper
    // than kMaxXmlDepth levels end the walk (logged) with ACFXML_E_LIMIT.
    ACFRESULT GetNext(UTIL::IACFXmlDomElement* pElement);
    static constexpr unsigned kMaxXmlDepth = 64;

    // --- timecode (Timecode.cpp) -----------------------------------------------------
    // Frames from 00:00:00:00; at 60, 50 and 48 fps the fields count frame pairs.
    static void ConvertTC(int16_t hours, int16_t minutes, int16_t seconds, int16_t frames, bool bDrop, int32_t fps,
                          uint32_t& frameCount);
    // A timecode slot "TC1" on the mob at the build's checked edit rate; 0 or a
    // failure code (logged).
    int32_t AddTimecode(IAAFMob* pMob, uint32_t slotID, int64_t length, const aafTimecode_t& timecode,
                        aafRational_t editRate);
    // The clip's start timecode from m_StartTimecode at this frame rate.
    aafTimecode_t StartTimecode(aafUInt16 fps) const;

    // --- essence descriptors (Descriptors.cpp) ---------------------------------------
    // Each appends one descriptor for the track at list position i to
    // m_pMultipleDescriptor and returns 0; a failure is logged and raised. The video
    // descriptors take the build's checked edit rate.
    int32_t CreateMPEGDescriptor(IAAFSourceMob* pSourceMob, uint32_t i, aafRational_t editRate);
    int32_t CreateDVDescriptor(IAAFSourceMob* pSourceMob, uint32_t i, aafRational_t editRate);
    int32_t CreatePCMDescriptor(IAAFSourceMob* pSourceMob, uint32_t i);

    // --- master clip (MasterClip.cpp) -----------------------------------------------
    int32_t InitializeAAF();
    int32_t UpdateAAF();
    // A master mob slot at the build's checked edit rate: a filler of the start
    // offset, then a clip of the file source mob's slot from the origin on.
    void GenerateMasterSlot(IAAFDataDef* pDataDef, uint32_t slotID, uint64_t startOffset, uint64_t origin,
                            aafRational_t editRate);
    void CreateEmptyTimelineSlot(IAAFMob* pMob, aafRational_t editRate, IAAFDataDef* pDataDef, uint32_t slotID,
                                 IAAFSequence** ppSequence);
    int32_t SetPhysicalTrack(IAAFMob* pMob);
    int32_t AppendLocator(IAAFEssenceDescriptor* pDescriptor);
    void CleanUpAAF();

    // Holds a reader parsed elsewhere (a test's) as one parsed for recognition.
    void SetClipReader(std::unique_ptr<CKpClipReader> pReader);

    // Read access for checks and tests.
    TelvioFileType GetFileType() const { return m_FileType; }
    const AMAString& GetFilePath() const { return m_FilePath; }
    AMA::IAttributeCallback* GetAttributeCallback() const { return m_pAttributeCallback; }
    // The reader held now (borrowed; null when there is none).
    const CKpClipReader* GetReader() const { return m_pReader.get(); }
    bool IsParsed() const { return m_bParsed; }
    const aafMobID_t& GetSourceMobID() const { return m_SourceMobID; }
    const AMAString& GetStartTimecodeText() const { return m_StartTimecode; }
    bool HasStartTimecode() const { return m_bHasStartTimecode; }
    acfUInt32 GetAspectNumerator() const { return m_AspectNumerator; }
    acfUInt32 GetAspectDenominator() const { return m_AspectDenominator; }
    bool IsProgressive() const { return m_bProgressive; }
    acfSInt32 GetAudioBitsPerSample() const { return m_AudioBitsPerSample; }
    const CKpString& GetVideoProfile() const { return m_VideoProfile; }
    acfSInt32 GetVideoBitRate() const { return m_VideoBitRate; }

protected:
    // --- the reader (ReaderOwnership.cpp) --------------------------------------------
    // A new reader on m_FilePath for m_FileType (MP4 or AVI), not parsed yet.
    std::unique_ptr<CKpClipReader> NewReader();
    // The one place a reader is made and parsed: a new reader, parsed for
    // recognition (Parse(false), which sets m_bParsed when it returns 0) or with its
    // sample and frame maps (bWithMaps). What the parse left out is logged once. A
    // reader whose every parse builds its maps (AVI) replaces the one held. Else
    // the new reader is kept unless the one held serves the sample mapping better:
    // a reader with complete maps stays, and a reader held when maps are asked for
    // is replaced only by one that has them. True when the parse returned 0.
    // A read error during the parse is thrown on (CKpReadError): the new reader is
    // not kept, and the next request makes it again.
    bool ParseNewReader(bool bWithMaps);
    // Every replacement of m_pReader goes through here, so that the map state below
    // always describes the reader held. bHasMaps: its maps answer.
    void SetReader(std::unique_ptr<CKpClipReader> pReader, bool bHasMaps);
    // The sample queries answer only from complete maps. Without a reader one is
    // made with them. A reader parsed without them (by IsContainerSupported or the
    // AAF build) is replaced by a fresh one parsed with them; that parse gives the
    // same track list, so track numbers and counts the host already has stay
    // valid. When it fails the held reader stays and the failure is remembered, so
    // that a walk does not parse again per query.
    void EnsureMappedReader();
    // The reader for the sample-addressed queries: a reader with complete maps;
    // throws 0x8000FFFF when none could be built.
    CKpClipReader& MappedReader();
    // The reader held, or null.
    CKpClipReader* Reader() { return m_pReader.get(); }
    // Writes what the reader's parse left out of the clip to the log at level 1,
    // once per container.
    void LogReaderNotes(const std::vector<std::string>& notes);

    // The checks every track query starts with: 1 without a reader, 0x80000003 for
    // a track beyond the list; 0 when the query may go on.
    ACFRESULT CheckTrack(acfUInt32 track);
    // One track query at its boundary: no reader 1; a null out 0x80000003; a track
    // beyond the list 0x80000003; then `answer(reader, record, *pOuts...)` with the
    // reader that answers (MappedReader when bNeedsMaps, which may replace the
    // reader held: the track is checked again against the new one) and its record
    // of the track. The answer stores into the outs only once its value is had
    // (void, or its own result code). Any exception becomes its code, the outs
    // untouched.
    template <class FAnswer, class... TOut>
    ACFRESULT TrackQuery(acfUInt32 track, bool bNeedsMaps, FAnswer answer, TOut*... pOuts);
    // Master-clip request after the path check (MasterClip.cpp).
    ACFRESULT BuildAAFMasterClips(AMA::IAAFClips** ppClips);
    // Reads the clip XML into the clip values: 0, 1 without a document, or a failure.
    ACFRESULT ReadClipXML();
    // One attribute of the clip XML's vocabulary (ClipXml.cpp).
    enum class EXmlElement { None, TargetMaterial, LtcChange, VideoLayout, VideoFrame, AudioRecPort };
    void ApplyAttribute(EXmlElement element, AMAString& name, AMAString& value);
    // The edit rate of the build, read once per request and handed to every step;
    // fails (logged) when no frame count can be made of it.
    aafRational_t CheckedEditRate();
    // --- UpdateAAF's steps, in their order ---
    // The master mob and the file source mob, initialized and named after the file;
    // the file source mob's own face for the steps that follow.
    CACFPtr<IAAFSourceMob> CreateMobs(CAAFBuiltinDefs& defs);
    // The mob identifiers: the file source mob's from the host, the clip XML, or the
    // file itself; the master mob's from the host when there is a callback.
    void SetMobIDs();
    // The file source mob's multiple descriptor with the clip's length and edit rate;
    // each track's descriptor joins it in AddTrackSlots.
    void CreateMultipleDescriptor(CAAFBuiltinDefs& defs, aafRational_t editRate, aafLength_t duration);
    // The start timecode's slot in both mobs; the master mob's moved by the host's
    // start offset, which is returned.
    uint64_t AddTimecodeSlots(CKpClipReader& reader, aafRational_t editRate, aafLength_t duration);
    // A slot per video track and per audio channel (two at most), in both mobs at
    // the same index, and each track's descriptor. Each slot's ID is its index, so
    // that the master source clips keep referring to their own track and channel
    // also after a stereo track that is not the last.
    void AddTrackSlots(CKpClipReader& reader, IAAFSourceMob* pSourceMob, aafRational_t editRate, aafLength_t duration,
                       uint64_t offset);
    // The multiple descriptor, with a locator that points at the file, becomes the
    // file source mob's essence descriptor; 0 or the locator's failure code.
    int32_t AttachEssenceDescriptor(IAAFSourceMob* pSourceMob);
    // Both mobs into the file's header, the master mob first.
    void AddMobsToHeader();
    // The file source mob's identifier derived from the file: the size and the
    // clip's metadata bytes (the reader's metadata ranges, kIdentityHashLimit bytes
    // at most) hashed into a UMID's material number. False when they cannot be read.
    bool FileDerivedMobID(aafMobID_t& id);
    static constexpr uint64_t kIdentityHashLimit = 64ull * 1024 * 1024;
    // The host's master start offset; may move the start frame.
    uint64_t MasterStartOffset(aafTimecode_t& timecode);
    // The clip XML's picture aspect ratio; when it has a term of zero or below, the
    // one the essence states (MPEG-2 sequence header, DV 16:9 flag), the XML value
    // set aside logged; the XML's when the essence states none.
    aafRational_t ImageAspectRatio(const VideoFormatInfo& format);
    // The aspect ratio, the three views and the frame layout of both video descriptors.
    void SetImageViews(IAAFDigitalImageDescriptor* pImage, const VideoFormatInfo& format);
    // What the MPEG and DV descriptors share after their CDCI fields: compression,
    // views, line map, the file descriptor's rate and length, and the hand-over to
    // the multiple descriptor.
    void AppendVideoDescriptor(IAAFCDCIDescriptor* pCDCI, const aafUID_t& compression, const aafInt32 lineMap[2],
                               const VideoFormatInfo& format, aafRational_t editRate, uint64_t nDuration);

    // Per-clip state shared by file recognition, sample mapping, the clip XML
    // reader and the AAF builder.
    std::unique_ptr<CKpClipReader> m_pReader;  // made on demand
    bool m_bParsed;                      // a Parse(false) has returned 0; stays true
    TelvioFileType m_FileType;           // valid once SetFilePath succeeded
    CACFPtr<IACFComponentFactory> m_pComponentFactory;
    AMAString m_FilePath;                // as the host gave it; set once
    CACFPtr<IAAFFile> m_pAAFFile;        // the transient AAF file
    CACFPtr<IAAFHeader> m_pHeader;
    CACFPtr<IAAFDictionary> m_pDictionary;
    CACFPtr<IAAFMob> m_pMasterMob;       // while a build runs
    CACFPtr<IAAFMob> m_pSourceMob;       // while a build runs
    CACFPtr<IAAFMultipleDescriptor> m_pMultipleDescriptor;  // while a build runs
    aafMobID_t m_SourceMobID;
    AMAString m_StartTimecode;
    bool m_bHasStartTimecode;
    acfUInt32 m_AspectNumerator;
    acfUInt32 m_AspectDenominator;
    bool m_bProgressive;
    acfSInt32 m_AudioBitsPerSample;      // -1: none in the clip XML
    CKpString m_VideoProfile;
    acfSInt32 m_VideoBitRate;            // bits per second, -1: none
    AMA::IAttributeCallback* m_pAttributeCallback;  // borrowed, never counted
    unsigned m_nXmlDepth;                // nesting level of the element the walk is at
    bool m_bXmlTooDeep;                  // the last walk stopped at kMaxXmlDepth

    // The file source mob's own identifier when neither the clip XML nor the host
    // gives one: made at the first build and kept, so one file keeps one identity.
    aafMobID_t m_OwnSourceMobID;
    bool m_bHasOwnSourceMobID;

    // State of m_pReader's maps (set by SetReader only).
    bool m_bReaderHasMaps;     // its maps answer: parsed with Parse(true), which returned 0, or an AVI reader
    bool m_bReaderMapsFailed;  // a Parse(true) of this file failed since the reader was made
    bool m_bNotesLogged;       // what a parse left out of the clip has been logged
    // The last reader made failed on a read error and was not kept: the next
    // request makes one again rather than answering "no reader".
    bool m_bReadFailed = false;
};

// Always exactly one clip, offered only as AAF.
class TelvioClips : public AMA::IClips, public AMA::IAAFClips, public CACFUnknown {
public:
    explicit TelvioClips(IACFUnknown* pUnkOuter);
    ~TelvioClips() override;

    static ACFRESULT ACFCreate(IACFUnknown* pUnkHost, IACFUnknown* pUnkOuter, acfIID iid, void** ppOut);

    ACF_DECLARE_STANDARD_UNKNOWN()

    // IClips and IAAFClips
    ACFMETHOD_(acfUInt32, Count)() override;
    ACFMETHOD(GetMetadata)(unsigned int index, UTIL::IACFXmlParser** ppMetadata) override;
    ACFMETHOD(GetMetadata)(unsigned int index, IAAFFile** ppFile) override;

    // Object model
    ACFRESULT InitializeInstance(IACFUnknown* pUnkHost) override;
    ACFRESULT InternalQueryInterface(acfIID iid, void** ppOut) override;

    // The container hands over the file with the one reference it added for
    // this collection; the collection never adds or releases one itself.
    void SetAAFFile(IAAFFile* pFile) { m_pAAFFile = pFile; }

private:
    IAAFFile* m_pAAFFile;
    CACFPtr<IACFComponentFactory> m_pComponentFactory;
};

}  // namespace Impl
}  // namespace AMA
