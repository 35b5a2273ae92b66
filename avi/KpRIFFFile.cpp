#include "KpRIFFFile.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <exception>
#include <optional>

#include "KpAVITrackMap.h"
#include "KpByteStream.h"
#include "KpSampleProperties.h"

namespace {

constexpr uint32_t kHDRL = KpRIFFId("hdrl");
constexpr uint32_t kSTRL = KpRIFFId("strl");

// Chunk ids carry a stream's number in two digits.
constexpr size_t kMaxStreams = 100;

std::string Format(const char* format, ...) {
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    return text;
}

// The clip's metadata: the header list (with the streams' super indexes), the
// standard index chunks those name and the legacy index, headers included, in file
// order. From the elements the parse made and the super indexes' own bytes.
void CollectMetadataRanges(CKpRIFFFileElement& root, std::vector<KpByteRange>& ranges) {
    const auto add = [&ranges](CKpRIFFFileElement& e) {
        const uint64_t position = static_cast<uint64_t>(e.GetPosition());
        const uint64_t end = e.GetDataPosition() + e.GetDataSize();
        if (end > position) ranges.push_back(KpByteRange{position, end - position});
    };
    CKpRIFFFileElement* pHDRL = root.ChildOfType(kHDRL, false);
    if (pHDRL) {
        add(*pHDRL);
        CKpRIFFElementRefs streams;
        pHDRL->ChildrenOfType(streams, kSTRL, false);
        for (CKpRIFFFileElement* stream : streams) {
            CKpRIFFFileElement* pINDX = stream->ChildOfType(KpRIFFId("indx"), false);
            if (!pINDX) continue;
            // Entries of 16 bytes (offset, size, duration) after 32 bytes of header.
            const CKpByteReader r = pINDX->GetDataReader();
            if (!r.Has(12, 4)) continue;
            const uint64_t n = r.U32LE(12);
            for (uint64_t i = 0; i < n && r.Has(32 + 16 * i, 16); ++i)
                ranges.push_back(KpByteRange{r.U64LE(32 + 16 * i), r.U32LE(32 + 16 * i + 8)});
        }
    }
    if (CKpRIFFFileElement* pIDX1 = root.ChildOfType(KpRIFFId("idx1"), false)) add(*pIDX1);
    std::sort(ranges.begin(), ranges.end(),
              [](const KpByteRange& a, const KpByteRange& b) { return a.nPosition < b.nPosition; });
}

// The 16:9 flag of a DV frame: DISP of the VAUX source control pack (0x61) in the
// first DIF sequence, 2 (16:9 full format) or, in IEC 61834 frames (APT 0), 7.
bool DVFrameIsWide(const uint8_t* pFrame, size_t nSize) {
    constexpr size_t kBlock = 80;
    if (nSize < 6 * kBlock) return false;
    const uint8_t apt = pFrame[4] & 0x07;
    for (size_t block = 3; block <= 5; ++block) {  // the VAUX blocks after the header and subcode blocks
        const uint8_t* pPacks = pFrame + block * kBlock + 3;
        for (size_t k = 0; k < 15; ++k) {
            const uint8_t* pPack = pPacks + 5 * k;
            if (pPack[0] != 0x61) continue;
            const uint8_t disp = pPack[2] & 0x07;
            return disp == 2 || (apt == 0 && disp == 7);
        }
    }
    return false;
}

}  // namespace

CKpRIFFFile* CKpRIFFFileElement::GetRootAsFile() { return dynamic_cast<CKpRIFFFile*>(GetRoot()); }

CKpClipReader::PictureFacts CKpRIFFFile::ReadPictureFacts() {
    PictureFacts facts;
    const TrackInfo* video = FindTrack(0);
    if (!video || video->wType != VIDEO_CHANNEL) return facts;
    const std::optional<FRAMEINFO> first = video->FrameMapList.GetFrame(0);
    uint8_t header[6 * 80];
    if (!first || first->nSize < sizeof header) return facts;
    const bool bWasOpen = IsInputByteStreamOpen();
    CKpByteStream* stream = GetInputByteStream();
    try {
        if (stream && stream->ReadExact(first->nPosition, header, sizeof header))
            facts.bDVWide = DVFrameIsWide(header, sizeof header);
    } catch (const CKpReadError&) {
        if (!bWasOpen) DeAllocateInputByteStream();
        throw;
    }
    if (!bWasOpen) DeAllocateInputByteStream();
    return facts;
}

CKpRIFFFile::CKpRIFFFile(CKpByteSource source)
    : CKpClipReader(std::move(source)), m_rootAtomSize(0x7FFFFFFFFFFFFFFFULL) {}

CKpRIFFFile::~CKpRIFFFile() {
    try {
        ClearTrackList();
    } catch (const std::exception&) {
    }
    m_trackList.clear();
    // The children go before the stream they might still name.
    DeleteChildren();
    DeAllocateInputByteStream();
}

CKpString CKpRIFFFile::GetDisplayClassName() { return L"CKpRIFFFile"; }

// The root: the file's first chunk (id, size, form type), whose children follow
// from offset 12. A size below 4 leaves no room for the form type and fails the
// acceptance test like any other chunk; the root then has no children.
CKpRIFFElementList* CKpRIFFFile::GetChildrenOnStream(CKpByteStream* stream, bool flag) {
    if (!m_pData.empty() || !m_vChildren.empty() || HoldsOwnBytes()) return &m_vChildren;
    if (!stream) return &m_vChildren;
    stream->ClearError();
    uint8_t header[12];
    if (!stream->ReadExact(0, header, sizeof header)) return &m_vChildren;
    const CKpByteReader r(header, sizeof header);
    const uint32_t chunkID = r.U32LE(0);
    const uint32_t chunkSize = r.U32LE(4);
    KP_CHECK_TEXT(uint64_t(chunkSize) + 4 <= GetAtomSize(), "0");
    if (chunkSize < 4) return &m_vChildren;
    m_nChunkID = chunkID;
    m_nChunkSize = chunkSize;
    m_nFormType = r.U32LE(8);
    m_posInStream = 0;
    m_posData = 12;
    m_nDataSize = uint64_t(chunkSize) - 4;
    return CKpRIFFFileElement::GetChildrenOnStream(stream, flag);
}

int CKpRIFFFile::Parse(bool bBuildMaps) {
    int result = 1;
    m_lastFailure.clear();
    m_notes.clear();
    m_stream.clear();
    m_refusal.clear();
    ForgetParsedFileSize();  // the file as it is now
    try {
        result = ReallyInitializeFormatInfo(bBuildMaps);
        if (result == kRefused) {
            m_lastFailure = m_refusal;
            m_notes.push_back(m_refusal);
            return 1;
        }
        if (result == kNoHeaderList) m_lastFailure = "the file has no header list";
        if (result == kStreamWithoutIndex) m_lastFailure = "no stream has a usable index";
    } catch (const CKpReadError&) {
        // Not a verdict on the clip: the query that parsed fails with it.
        DeAllocateInputByteStream();
        throw;
    } catch (const std::exception& e) {
        // A failed consistency check, or no memory for what the file claims.
        m_lastFailure = e.what();
        result = 1;
    }
    if (result != 0) {
        // Why the clip is not supported, once (the container logs the notes).
        m_notes.push_back("AVI clip not supported: " + (m_stream.empty() ? "" : m_stream + ": ") + m_lastFailure);
        return 1;  // the stream stays open
    }
    DeAllocateInputByteStream();
    return 0;
}

void CKpRIFFFile::AddNote(const std::string& note) { m_notes.push_back(note); }

int CKpRIFFFile::ReallyInitializeFormatInfo(bool) {
    ClearTrackList();
    m_vMetadataRanges.clear();
    m_bHasAudio = m_bHasVideo = false;
    GetChildrenOnStream(GetInputByteStream(), true);
    CKpRIFFFileElement* pHDRL = ChildOfType(kHDRL, true);
    auto* pIDX1 = dynamic_cast<CKpIdx1Element*>(ChildOfType(KpRIFFId("idx1"), true));
    if (!pHDRL) return kNoHeaderList;
    CKpByteStream* stream = GetInputByteStream();
    const uint64_t nFileSize = stream ? stream->Size() : 0;

    CKpRIFFElementRefs streams;
    const size_t uStreamCount = pHDRL->ChildrenOfType(streams, kSTRL, true);
    KP_CHECK(uStreamCount > 0);

    // The records of the streams offered, in file order, each with its super index.
    struct Candidate {
        std::unique_ptr<TrackInfo> record;
        uint32_t nStream;
        CKpINDXElement* indx;
    };
    std::vector<Candidate> candidates;
    bool bVideoSeen = false;
    size_t nUnnumbered = 0;
    for (size_t n = 0; n < uStreamCount; ++n) {
        CKpRIFFFileElement* strl = streams[n];
        m_stream = Format("stream %u", static_cast<unsigned>(n));
        CKpRIFFFileElement* pSTRH = strl->ChildOfType(KpRIFFId("strh"), true);
        KP_CHECK(pSTRH != NULL);
        CKpRIFFFileElement* pSTRF = strl->ChildOfType(KpRIFFId("strf"), true);
        KP_CHECK(pSTRF != NULL);
        const bool video = pSTRH->IsVideoStream();
        if (!video && !pSTRH->IsAudioStream()) continue;  // an interleaved one ("iavs") too has no record
        if (n >= kMaxStreams) {
            ++nUnnumbered;  // told once below: a hostile file may hold thousands
            continue;
        }
        if (video && bVideoSeen) {
            // The queries know one video track (number 0).
            AddNote(Format("Video stream %u not offered: the clip has a video stream already", static_cast<unsigned>(n)));
            continue;
        }
        auto record = std::make_unique<TrackInfo>();
        if (video) {
            bVideoSeen = true;
            // The index names a stream's chunks by its number: "00dc" for the
            // camera's video stream 0, "01wb" for its audio stream 1.
            record->nSourceTrackID = KpAVIStreamChunkID(static_cast<uint32_t>(n), "dc");
            record->wType = VIDEO_CHANNEL;
            record->FrameMapList.CreateFrameGroup(0, 0, 0);
            pSTRH->VMapToIPE(record.get(), 0);
            pSTRF->VMapToIPE(record.get(), 0);
        } else {
            record->nSourceTrackID = KpAVIStreamChunkID(static_cast<uint32_t>(n), "wb");
            record->wType = AUDIO_CHANNEL;
            pSTRH->AMapToIPE(record.get());
            pSTRF->AMapToIPE(record.get());  // fails for a format the queries cannot count
        }
        candidates.push_back({std::move(record), static_cast<uint32_t>(n),
                              dynamic_cast<CKpINDXElement*>(strl->ChildOfType(KpRIFFId("indx"), true))});
    }
    m_stream.clear();
    if (nUnnumbered > 0)
        AddNote(Format("%u video and audio streams after stream 99 not offered: chunk ids number streams 0 to 99 only",
                       static_cast<unsigned>(nUnnumbered)));

    // Each stream's own OpenDML index when it is usable, else the legacy index;
    // the maps of all tracks share one budget.
    CKpAVIMapBudget budget(nFileSize);
    std::vector<std::unique_ptr<CKpAVITrackMap>> maps;
    std::vector<CKpAVITrackMap*> legacy;
    std::vector<bool> indexed(candidates.size(), false);
    for (size_t k = 0; k < candidates.size(); ++k) {
        Candidate& c = candidates[k];
        m_stream = Format("stream %u", c.nStream);
        maps.push_back(std::make_unique<CKpAVITrackMap>(*c.record, c.nStream, nFileSize, budget));
        CKpAVITrackMap& map = *maps.back();
        std::string unusable;
        if (c.indx) {
            const KpIndexUse use = c.indx->MapIndex(map);
            indexed[k] = use.nUsed > 0;
            unusable = use.reason;
        }
        if (indexed[k]) continue;
        if (pIDX1) {
            if (c.indx) AddNote(Format("Stream %u: OpenDML index not used (%s): the legacy index answers", c.nStream,
                                       unusable.c_str()));
            legacy.push_back(&map);
            indexed[k] = true;
        } else {
            AddNote(Format("Stream %u not offered: %s", c.nStream,
                           c.indx ? ("its OpenDML index is not usable (" + unusable + ")").c_str()
                                  : "it has no index"));
        }
    }
    m_stream = "the legacy index";
    if (pIDX1) pIDX1->MapStreams(legacy);
    m_stream.clear();

    // What the indexes left out, and the records of the streams offered.
    uint64_t nOffered = 0;
    bool bLeftOut = false, bAnyIndexed = false;
    std::optional<uint32_t> videoWithoutSamples;
    uint32_t audioCount = 0;
    for (size_t k = 0; k < candidates.size(); ++k) {
        if (!indexed[k]) continue;
        bAnyIndexed = true;
        Candidate& c = candidates[k];
        const CKpAVITrackMap& map = *maps[k];
        const char* kind = map.IsVideo() ? "video" : "audio";
        for (const std::string& note : map.Notes()) AddNote(Format("Stream %u (%s): %s", c.nStream, kind, note.c_str()));
        if (map.NotesLeftOut() > 0)
            AddNote(Format("Stream %u (%s): %llu more such index notes", c.nStream, kind,
                           static_cast<unsigned long long>(map.NotesLeftOut())));
        if (map.Ended()) {
            bLeftOut = true;
            AddNote(Format("Stream %u (%s): %llu samples offered, the rest left out: %s", c.nStream, kind,
                           static_cast<unsigned long long>(map.Offered()), map.EndReason().c_str()));
        }
        nOffered += map.Offered();
        if (map.IsVideo()) {
            if (map.Offered() == 0) videoWithoutSamples = c.nStream;
            c.record->nTrackID = 0;
            if (const std::optional<FRAMEINFO> first = c.record->FrameMapList.GetFrame(0))
                c.record->VideoFormat.nDVFrameSize = first->nSize;
            m_bHasVideo = true;
        } else {
            c.record->nTrackID = ++audioCount;
            m_bHasAudio = true;
        }
        m_trackList.push_back(std::move(c.record));
    }
    CollectMetadataRanges(*this, m_vMetadataRanges);
    if (!candidates.empty() && !bAnyIndexed) return kStreamWithoutIndex;
    // A recording cut off before its first sample has nothing to play.
    if (bLeftOut) KP_CHECK_TEXT(nOffered > 0, "a sample inside the file");
    // The editor would link a clip it cannot show a picture of.
    if (videoWithoutSamples) {
        m_refusal = Format("Video stream %u has no samples", *videoWithoutSamples);
        return kRefused;
    }
    return 0;
}

size_t CKpRIFFFile::GetAVIXMLString(char* buffer) {
    try {
        CKpRIFFFileElement* meta = ChildOfType(KpRIFFId("meta"), false);
        if (!meta) return 0;
        CKpRIFFFileElement* xml = meta->ChildOfType(KpRIFFId("xml "), false);
        if (!xml) return 0;
        // A payload too large for any document the host reads was left on disk.
        if (xml->GetElementDataSize() > 8 && uint64_t(xml->GetElementDataSize()) - 8 > kMaxXMLPayload) return 0;
        const std::vector<uint8_t>& payload = xml->GetData();
        const size_t length = payload.size();
        // A chunk of 8 bytes or fewer keeps no text: no document.
        if (length == 0) return 0;
        if (buffer) {
            // The text up to its first zero byte; the rest of the buffer zeroed.
            const auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
            const size_t text = static_cast<size_t>(zero - payload.begin());
            if (text) std::memcpy(buffer, payload.data(), text);
            std::memset(buffer + text, 0, length - text + 1);
        }
        return length + 1;
    } catch (const CKpReadError&) {
        DeAllocateInputByteStream();  // reopened for the next request
        throw;                        // not the clip's fault: no answer rather than "no document"
    } catch (const std::exception&) {
        return 0;  // unreadable: no document
    }
}

// ---- the frame record behind the shared queries; dependencies, properties ----

// Read from the one group without ever making one.
FRAMEINFO CKpRIFFFile::VideoFrame(TrackInfo& track, uint64_t nSample) {
    const std::optional<FRAMEINFO> pFrame = track.FrameMapList.GetFrame(nSample);
    KP_CHECK_TEXT(pFrame.has_value(), "pFrame != NULL");
    return *pFrame;
}

uint64_t CKpRIFFFile::GetSampleProperties(uint32_t nTrackID, uint64_t nSample, uint32_t& nNumDependencies) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    if (track.wType == AUDIO_CHANNEL) {
        nNumDependencies = 0;
        return kKpPropertiesAudio;
    }
    if (track.wType != VIDEO_CHANNEL) return 0;
    if (VideoFrame(track, nSample).nFrameType != FRAME_TYPE_I) KpThrowCheck("0");
    nNumDependencies = 0;
    return kKpPropertiesI;
}

uint64_t CKpRIFFFile::GetSampleDependency(uint32_t nTrackID, uint64_t nSample, uint32_t nDependencyNum) {
    TrackInfo& track = ValidTrack(nTrackID, nSample);
    (void)nDependencyNum;  // an intra frame has no dependency of any number
    if (track.wType == VIDEO_CHANNEL && VideoFrame(track, nSample).nFrameType == FRAME_TYPE_I)
        KpThrowCheck("nNumDependencies > nDependencyNum");
    KpThrowCheck("0");
}

int64_t CKpRIFFFile::GetTemporalOffset(uint32_t nTrackID, uint64_t nSample) {
    ValidTrack(nTrackID, nSample);
    return 0;  // stored order is display order
}
