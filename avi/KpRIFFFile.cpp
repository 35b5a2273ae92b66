#include "KpRIFFFile.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "FrameQueries.h"  // the property values answered to the host
#include "KpByteStream.h"

namespace {

constexpr uint32_t kHDRL = KpRIFFId("hdrl");
constexpr uint32_t kSTRL = KpRIFFId("strl");

// The chunk id of stream n's chunks of a kind: "00dc", "01wb", ...
uint32_t StreamChunkID(size_t n, const char (&kind)[3]) {
    const char text[5] = {char('0' + (n / 10) % 10), char('0' + n % 10), kind[0], kind[1], 0};
    return KpRIFFId(text);
}

}  // namespace

CKpRIFFFile* CKpRIFFFileElement::GetRootAsFile() { return dynamic_cast<CKpRIFFFile*>(GetRoot()); }

CKpRIFFFile::CKpRIFFFile(const CKpString& path)
    : CKpRIFFFileElement(path), m_rootAtomSize(0x7FFFFFFFFFFFFFFFULL) {}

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

std::unique_ptr<CKpByteStream> CKpRIFFFile::OpenInputByteStream() {
    return std::make_unique<CKpFileByteStream>(*m_pFilePath);
}

CKpByteStream* CKpRIFFFile::GetInputByteStream() {
    if (!m_inputStream) {
        if (!m_pFilePath || m_pFilePath->IsEmpty()) return nullptr;
        m_inputStream = OpenInputByteStream();
    }
    return m_inputStream.get();
}

bool CKpRIFFFile::GetBytes(void* buffer, size_t count) {
    CKpByteStream* stream = GetInputByteStream();
    if (!stream) return true;
    stream->Read(buffer, count);
    return stream->Fail();
}

void CKpRIFFFile::DeAllocateInputByteStream() { m_inputStream.reset(); }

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
    try {
        result = ReallyInitializeFormatInfo(bBuildMaps);
    } catch (const std::exception& e) {
        // A failed consistency check, or no memory for what the file claims.
        m_lastFailure = e.what();
        result = 1;
    }
    if (result != 0) return 1;  // the stream stays open
    DeAllocateInputByteStream();
    return 0;
}

int CKpRIFFFile::ReallyInitializeFormatInfo(bool) {
    ClearTrackList();
    m_bHasAudio = m_bHasVideo = false;
    GetChildrenOnStream(GetInputByteStream(), true);
    CKpRIFFFileElement* pHDRL = ChildOfType(kHDRL, true);
    CKpRIFFFileElement* pIDX1 = ChildOfType(KpRIFFId("idx1"), true);
    if (!pHDRL) return kNoHeaderList;

    CKpRIFFElementRefs streams;
    const size_t uStreamCount = pHDRL->ChildrenOfType(streams, kSTRL, true);
    KP_CHECK(uStreamCount > 0);

    int result = 0;
    uint32_t audioCount = 0;
    for (size_t n = 0; n < uStreamCount; ++n) {
        CKpRIFFFileElement* stream = streams[n];
        CKpRIFFFileElement* pSTRH = stream->ChildOfType(KpRIFFId("strh"), true);
        KP_CHECK(pSTRH != NULL);
        CKpRIFFFileElement* pSTRF = stream->ChildOfType(KpRIFFId("strf"), true);
        KP_CHECK(pSTRF != NULL);
        CKpRIFFFileElement* pINDX = stream->ChildOfType(KpRIFFId("indx"), true);
        if (!(pINDX != NULL || pIDX1 != NULL)) {
            result = kStreamWithoutIndex;  // "pINDX != NULL || pIDX1 != NULL"
            continue;
        }
        CKpRIFFFileElement* index = pINDX ? pINDX : pIDX1;

        if (pSTRH->IsVideoStream()) {
            auto record = std::make_unique<TrackInfo>();
            // The legacy index names a stream's chunks by its number: "00dc" for
            // the camera's video stream 0.
            record->nSourceTrackID = StreamChunkID(n, "dc");
            record->nTrackID = 0;
            record->wType = VIDEO_CHANNEL;
            record->FrameMapList.CreateFrameGroup(0, 0, 0);
            pSTRH->VMapToIPE(record.get(), 0);
            pSTRF->VMapToIPE(record.get(), 0);
            index->VMapToIPE(record.get(), 0);
            m_trackList.push_back(std::move(record));
            m_bHasVideo = true;
        } else if (pSTRH->IsAudioStream()) {
            auto record = std::make_unique<TrackInfo>();
            record->nSourceTrackID = StreamChunkID(n, "wb");  // "01wb" for the camera's stream 1
            record->nTrackID = audioCount + 1;
            record->wType = AUDIO_CHANNEL;
            pSTRH->AMapToIPE(record.get());
            pSTRF->AMapToIPE(record.get());
            index->AMapToIPE(record.get());
            m_trackList.push_back(std::move(record));
            ++audioCount;
            m_bHasAudio = true;
        }
        // Any other stream, an interleaved one ("iavs") too, has no record.
    }
    return result;
}

void CKpRIFFFile::ClearTrackList() {
    for (const auto& record : m_trackList) {
        if (record->wType == AUDIO_CHANNEL)
            record->vSampleInfo.clear();
        else if (record->wType == VIDEO_CHANNEL)
            record->FrameMapList.ClearAllFrameGroups();
        else
            KpThrowCheck("0");
    }
    m_trackList.clear();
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
        if (buffer) {
            // The text up to its first zero byte; the rest of the buffer zeroed.
            const auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
            const size_t text = static_cast<size_t>(zero - payload.begin());
            if (text) std::memcpy(buffer, payload.data(), text);
            std::memset(buffer + text, 0, length - text + 1);
        }
        return length + 1;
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
