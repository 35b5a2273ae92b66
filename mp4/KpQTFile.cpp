#include "KpQTFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#ifdef _WIN32
#include <share.h>
#include <windows.h>
#endif

namespace {

constexpr uint32_t kMOOV = KpFourCC("moov");

// The media time of the first edit that is not empty (an empty edit has media
// time -1), as far as the atom's bytes hold entries; false when there is none.
// Version 1 entries have 64-bit duration and media time.
bool FirstEditMediaTime(const CKpByteReader& elst, int64_t& mediaTime) {
    const bool v1 = elst.U8(8) == 1;
    const uint64_t entrySize = v1 ? 20 : 12;
    const uint32_t n = elst.U32BE(12);
    for (uint64_t i = 0; i < n; ++i) {
        const uint64_t off = 16 + i * entrySize;
        if (!elst.Has(off, entrySize)) break;
        const int64_t t = v1 ? static_cast<int64_t>(elst.U64BE(off + 8)) : int32_t(elst.U32BE(off + 4));
        if (t != -1) {
            mediaTime = t;
            return true;
        }
    }
    return false;
}

// The composition time of the first picture shown: the least decode time plus
// composition offset over the samples both tables describe. Within a stretch
// where neither table changes entry, decode times rise and the offset stays, so
// the stretch's first sample is its least: one step per entry. Offsets are
// unsigned in version 0 and signed in version 1. None for a table of no samples.
std::optional<int64_t> FirstCompositionTime(const CKpQTTimeToSam& stts, const CKpByteReader& ctts) {
    const bool bSigned = ctts.U8(8) == 1;
    const uint32_t nCtts = KpTableEntryCount(ctts, 12, 16, 8);
    const uint32_t nStts = stts.GetEntryCount();
    std::optional<int64_t> first;
    uint32_t i = 0, j = 0;
    uint32_t sttsLeft = 0, sttsDelta = 0, cttsLeft = 0;
    int64_t offset = 0;
    uint64_t decode = 0;
    for (;;) {
        while (sttsLeft == 0 && i < nStts) stts.GetEntry(i++, sttsLeft, sttsDelta);
        while (cttsLeft == 0 && j < nCtts) {
            const uint64_t off = 16 + uint64_t(j++) * 8;
            cttsLeft = ctts.U32BE(off);
            offset = bSigned ? int64_t(int32_t(ctts.U32BE(off + 4))) : int64_t(ctts.U32BE(off + 4));
        }
        if (sttsLeft == 0 || cttsLeft == 0 || decode > uint64_t(INT64_MAX) / 2) break;
        const int64_t t = int64_t(decode) + offset;  // |offset| < 2^32: no overflow
        if (!first || t < *first) first = t;
        const uint32_t take = std::min(sttsLeft, cttsLeft);
        if (!KpAddU64(decode, uint64_t(take) * sttsDelta, decode)) break;  // later samples start later still
        sttsLeft -= take;
        cttsLeft -= take;
    }
    return first;
}

// Offset of the object-type indication in an esds atom: after the ES descriptor's
// header and fields, and the decoder-config descriptor's tag and length. With
// one-byte descriptor lengths and no optional ES fields it is 19; muxers that
// write four-byte lengths (0x80 0x80 0x80 n) put it further on. An esds that
// does not start with an ES descriptor keeps the fixed offset.
uint64_t ObjectTypeIndicationOffset(const CKpByteReader& esds) {
    constexpr uint64_t kFixed = 19;
    uint64_t off = 12;  // after size, type, version and flags
    auto skipLength = [&] {
        for (int i = 0; i < 4; ++i)
            if ((esds.U8(off++) & 0x80) == 0) break;
    };
    if (!esds.Has(off, 1) || esds.U8(off) != 0x03) return kFixed;
    ++off;
    skipLength();
    off += 2;  // ES_ID
    const uint8_t flags = esds.U8(off++);
    if (flags & 0x80) off += 2;                     // dependsOn_ES_ID
    if (flags & 0x40) off += 1 + esds.U8(off);      // URL
    if (flags & 0x20) off += 2;                     // OCR_ES_Id
    if (esds.U8(off) != 0x04) return kFixed;        // not a decoder-config descriptor
    ++off;
    skipLength();
    return off;
}

}  // namespace

// ---- CKpQTFile ----

CKpQTFile::CKpQTFile(const CKpString& path) : CKpQTFileElement(path), m_rootAtomSize(kUnboundedSize) {
#ifdef _WIN32
    m_hFile = INVALID_HANDLE_VALUE;
#endif
}

CKpQTFile::~CKpQTFile() {
    try {
        ClearTrackList();
    } catch (const std::exception&) {
    }
    m_trackList.clear();
    DeAllocateInputByteStream();
#ifdef _WIN32
    if (m_hFile != INVALID_HANDLE_VALUE) CloseHandle(m_hFile);
#endif
}

#ifdef _WIN32
void* CKpQTFile::GetReadHandle() {
    if (m_hFile == INVALID_HANDLE_VALUE && !m_name.IsEmpty())
        m_hFile = CreateFileW(KpWin32Path(m_name).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
    return m_hFile;
}
#endif

std::unique_ptr<CKpByteStream> CKpQTFile::OpenInputByteStream() {
    return std::make_unique<CKpFileByteStream>(m_name);
}

CKpByteStream* CKpQTFile::GetInputByteStream() {
    if (!m_inputStream) {
        if (m_name.IsEmpty()) return nullptr;
        m_inputStream = OpenInputByteStream();
    }
    return m_inputStream.get();
}

bool CKpQTFile::GetBytes(void* buffer, size_t count) {
    CKpByteStream* stream = GetInputByteStream();
    if (!stream) return true;
    stream->Read(buffer, count);
    return stream->Fail();
}

void CKpQTFile::DeAllocateInputByteStream() { m_inputStream.reset(); }

CKpQTElementList* CKpQTFile::GetChildrenOnStream(CKpByteStream* stream, bool deep) {
    SetAtomSize(m_rootAtomSize);
    return CKpQTFileElement::GetChildrenOnStream(stream, deep);
}

int CKpQTFile::Parse(bool bBuildMaps) {
    int result = 1;
    m_lastFailure.clear();
    try {
        result = ReallyInitializeFormatInfo(bBuildMaps);
    } catch (const std::exception& e) {
        // A failed consistency check, or no memory for a table the file holds.
        m_lastFailure = e.what();
        result = 1;
    }
    // Closed also on failure: nothing reads from it until the next query reopens it.
    DeAllocateInputByteStream();
    return result == 0 ? 0 : 1;
}

int CKpQTFile::ReallyInitializeFormatInfo(bool bBuildMaps) {
    ClearTrackList();
    m_notes.clear();
    m_bHasAudio = m_bHasVideo = m_bMapsBuilt = m_bTablesReleased = false;
    if (!GetChildrenOnStream(GetInputByteStream(), true)) return 1;
    CKpQTFileElement* moov = ChildOfType(kMOOV, true);
    if (!moov) return 1;
    // A truncated movie atom would let a cut-off track pass for a track of no
    // interest; its size must not claim more than the file holds.
    const uint64_t moovEnd = moov->GetPosition() + moov->GetAtomSize();  // checked by the scan
    CKpByteStream* stream = GetInputByteStream();
    if (!stream) return 1;
    const uint64_t fileSize = stream->Size();
    KP_CHECK(moovEnd <= fileSize);

    CKpQTElementRefs traks;
    moov->ChildrenOfType(traks, KpFourCC("trak"), true);
    std::vector<CKpQTTrack*> tracks;
    for (CKpQTFileElement* e : traks)
        if (auto* t = dynamic_cast<CKpQTTrack*>(e)) tracks.push_back(t);  // not a truncated tail
    const size_t qtTRAKCount = tracks.size();
    KP_CHECK(qtTRAKCount > 0);

    // Every check of the map builds runs here, with or without the maps, so that a
    // clip that parses can be mapped, and each track offers only the samples its
    // tables and the file's bytes back.
    m_mapTracks.clear();
    uint64_t nMapBytes = 0, nOffered = 0, nLeftOut = 0;
    uint32_t audioCount = 0;
    bool bVideoSeen = false;
    for (CKpQTTrack* track : tracks) {
        auto record = std::make_unique<TrackInfo>();
        const CKpByteReader tkhd = track->GetTrackHeaderAtom(true);
        tkhd.CopyTo(tkhd.U8(8) == 1 ? 28 : 20, &record->nSourceTrackID, 4);  // as stored, not converted
        const uint32_t nHeaderID = tkhd.U32BE(tkhd.U8(8) == 1 ? 28 : 20);
        SampleCounts counts;
        if (track->IsVideoTrack(true)) {
            if (bVideoSeen) {
                // The queries know one video track (number 0).
                AddNote("Video track with ID %u not offered: the clip has a video track already", nHeaderID);
                continue;
            }
            bVideoSeen = true;
            BuildVideoRecord(*record, *track);
            record->nTrackID = 0;
            record->wType = VIDEO_CHANNEL;
            counts = ValidateVideoSamples(*record, *track, fileSize, nMapBytes);
        } else if (track->IsAudioTrack(true)) {
            BuildAudioRecord(*record, *track);
            if (record->AudioFormat.nCodecType == Audio_Codec_AC3) {
                AddNote("Audio track with ID %u not offered: AC-3 cannot be mapped as PCM", nHeaderID);
                continue;
            }
            record->nTrackID = audioCount + 1;
            record->wType = AUDIO_CHANNEL;
            counts = ValidateAudioSamples(*record, *track, fileSize, nMapBytes);
            ++audioCount;
        } else {
            continue;  // timecode, text and other tracks have no record
        }
        if (counts.nInside < counts.nClaimed) {
            AddNote("Track %u (%s): %llu of %llu samples left out (%llu in no chunk, %llu beyond the end of the file)",
                    record->nTrackID, record->wType == VIDEO_CHANNEL ? "video" : "audio",
                    static_cast<unsigned long long>(counts.nClaimed - counts.nInside),
                    static_cast<unsigned long long>(counts.nClaimed),
                    static_cast<unsigned long long>(counts.nClaimed - counts.nHeld),
                    static_cast<unsigned long long>(counts.nHeld - counts.nInside));
        }
        nOffered += counts.nInside;
        nLeftOut += counts.nClaimed - counts.nInside;
        m_mapTracks.emplace_back(record.get(), track);
        AddRecord(std::move(record));
    }
    // A recording cut off before its first sample has nothing to play.
    if (nLeftOut > 0) KP_CHECK(nOffered > 0);
    return bBuildMaps ? BuildTrackMaps() : 0;
}

void CKpQTFile::ReleaseTables() {
    if (m_bMapsBuilt) return;
    m_mapTracks.clear();
    m_bTablesReleased = true;
    DeAllocateInputByteStream();
    ForgetChildren();
}

int CKpQTFile::BuildMaps() {
    if (m_bMapsBuilt) return 0;
    if (m_bTablesReleased) return 1;
    int result = 1;
    try {
        result = BuildTrackMaps();
    } catch (const std::exception& e) {
        m_lastFailure = e.what();
        result = 1;
    }
    DeAllocateInputByteStream();
    return result;
}

int CKpQTFile::BuildTrackMaps() {
    for (const auto& [pRecord, pTrack] : m_mapTracks) {
        const int result = pRecord->wType == VIDEO_CHANNEL ? ReallyInitializeFrameMapForChannelWithTrack(pRecord, pTrack)
                                                           : ReallyInitializeSampleMapForChannelWithTrack(pRecord, pTrack);
        if (result != 0) return result;
    }
    m_bMapsBuilt = true;
    return 0;
}

void CKpQTFile::ChargeMapBytes(uint64_t nRecords, uint64_t nRecordSize, uint64_t nFileSize, uint64_t& nMapBytes) {
    uint64_t nBytes = 0, nLimit = 0;
    const bool fits = KpMulU64(nRecords, nRecordSize, nBytes) && KpAddU64(nMapBytes, nBytes, nMapBytes) &&
                      KpAddU64(nFileSize, kMapBytesOverFileSize, nLimit) && nMapBytes <= nLimit;
    KP_CHECK_TEXT(fits, "map bytes <= file size + 64 MiB");
}

void CKpQTFile::AddNote(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_notes.emplace_back(text);
}

void CKpQTFile::AddRecord(std::unique_ptr<TrackInfo> record) {
    // The container addresses a track by its position in the list and the queries
    // by nTrackID: keep the two equal whatever the order of the traks in the file.
    if (record->wType == VIDEO_CHANNEL) {
        m_trackList.insert(m_trackList.begin(), std::move(record));
        m_bHasVideo = true;
    } else {
        m_trackList.push_back(std::move(record));  // in file order, after the video record
        m_bHasAudio = true;
    }
}

void CKpQTFile::BuildVideoRecord(TrackInfo& record, CKpQTTrack& track) {
    VideoFormatInfo& v = record.VideoFormat;
    const SampleDescriptionAtom sd = track.GetSampleDescriptionAtom(true);
    CKpQTSampleDesc* stsd = track.GetSampleDescriptionElement(true);
    ImageDescription desc;
    stsd->EndianCorrectedImageDesc(desc);

    switch (desc.cType) {
    case KpFourCC("mp4v"): v.nCodecType = Video_Codec_MPEG4; break;
    case KpFourCC("hdv2"):
    case KpFourCC("hdv3"):
    case KpFourCC("xdv3"):
    case KpFourCC("xdv2"): v.nCodecType = Video_Codec_MPEG2; break;
    case KpFourCC("dvcp"):
    case KpFourCC("dvc "): v.nCodecType = Video_Codec_DV; break;
    default: v.nCodecType = Video_Codec_Other; break;
    }

    const SampleDescriptionAtom* pSDAtom = &sd;
    KP_CHECK(pSDAtom != NULL);
    if (const std::optional<CKpByteReader> esds = track.GetESDS(pSDAtom)) {
        const uint32_t uESDSLen = esds->U32BE(0);
        const uint64_t uOffsetToObjectTypeIndication = ObjectTypeIndicationOffset(*esds);
        KP_CHECK(uESDSLen > uOffsetToObjectTypeIndication);
        const uint8_t objectType = esds->U8(uOffsetToObjectTypeIndication);  // inside the stsd bytes only
        if (objectType >= 0x60 && objectType <= 0x65) v.nCodecType = Video_Codec_MPEG2;
    }

    CKpQTTimeToSam* qtSTTS = track.GetTimeToSampleNumElement(true);
    KP_CHECK(qtSTTS != NULL);
    v.nSampleDuration = qtSTTS->GetUniformDuration();
    v.nTimeScale = track.GetMediaHeaderElement(true)->GetTimeScale();
    v.wDepth = desc.depth;
    v.wWidth = desc.width;
    v.wHeight = desc.height;
    v.nHRes = static_cast<int32_t>(desc.hRes);
    v.nVRes = static_cast<int32_t>(desc.vRes);
    stsd->GetAspect(v.nAspectH, v.nAspectV);
    v.nFrameCount = static_cast<uint64_t>(track.SampleCount());

    int64_t mediaTime = 0;
    const std::optional<CKpByteReader> elst = track.GetEditListAtom(true);
    // Without a dominant duration there are no frames to count in.
    if (elst && FirstEditMediaTime(*elst, mediaTime) && v.nSampleDuration != 0) {
        uint32_t nFromStart = static_cast<uint32_t>(mediaTime);  // the low 32 bits, as stored in version 0
        if (const std::optional<CKpByteReader> ctts = track.GetCompositionOffsetAtom(true)) {
            // With composition offsets the edit names a composition time: count it
            // from the first picture shown. Before that picture the clip starts at 0.
            const std::optional<int64_t> first = FirstCompositionTime(*qtSTTS, *ctts);
            const int64_t fromFirst = first && mediaTime > *first ? mediaTime - *first : 0;
            nFromStart = static_cast<uint32_t>(std::min<int64_t>(fromFirst, UINT32_MAX));
        }
        v.wStartFrame = static_cast<uint16_t>(nFromStart / v.nSampleDuration);
    }
    CheckSampleTables(track);
}

void CKpQTFile::BuildAudioRecord(TrackInfo& record, CKpQTTrack& track) {
    track.GetSampleDescriptionAtom(true);  // "qtSTSD != NULL"
    CKpQTSampleDesc* stsd = track.GetSampleDescriptionElement(true);
    SoundDescription desc;
    stsd->EndianCorrectedSoundDesc(&desc);

    TrackInfo* pAudioChannel = &record;
    AudioFormatInfo& a = pAudioChannel->AudioFormat;
    switch (desc.dataFormat) {
    case KpFourCC("lpcm"): a.nCodecType = Audio_Codec_LPCM; break;
    case KpFourCC("alaw"): a.nCodecType = Audio_Codec_ALAW; break;
    case KpFourCC("ac-3"): a.nCodecType = Audio_Codec_AC3; break;
    case KpFourCC("twos"): a.nCodecType = Audio_Codec_TWOS; break;
    case KpFourCC("sowt"): a.nCodecType = Audio_Codec_SOWT; break;
    default: {
        CKpString text;
        text.Format(L"Unsupported Audio Format: %s", static_cast<const wchar_t*>(GetAtomTypeString(desc.dataFormat)));
        a.nCodecType = 0;
        std::string narrow;
        for (wchar_t c : text.Str()) narrow += static_cast<char>(c);  // ASCII: letters, digits, hex
        throw CKpException(CKpException::kCheckFailed, narrow);
    }
    }

    // AC-3 frames are not fixed-size PCM: their positions cannot be counted out.
    if (a.nCodecType == Audio_Codec_AC3) return;

    switch (desc.version) {
    case 0:
        a.nChannels = desc.numChannels;
        a.nBitsPerSample = desc.sampleSize;
        a.nSampleRate = desc.sampleRate;
        a.nBytesPerPacket = uint64_t(a.nChannels) * a.nBitsPerSample / 8;
        break;
    case 1:
        a.nChannels = desc.numChannels;
        a.nBitsPerSample = desc.sampleSize;
        a.nSampleRate = desc.sampleRate;
        a.nSamplesPerPacket = desc.samplesPerPacket;
        a.nBytesPerPacket = desc.bytesPerFrame;
        break;
    default: {  // 2; other versions were refused by the conversion
        a.nChannels = desc.numAudioChannels;
        a.nBitsPerSample = desc.constBitsPerChannel;
        // Converting a rate that is not a finite number in range is undefined: such
        // a description is unusable like any other bad one.
        const double audioSampleRate = desc.audioSampleRate;
        KP_CHECK(std::isfinite(audioSampleRate) && audioSampleRate >= 0 && audioSampleRate < 4294967296.0);
        a.nSampleRate = static_cast<uint32_t>(audioSampleRate);
        a.nSamplesPerPacket = desc.constLPCMFramesPerAudioPacket;
        a.nBytesPerPacket = desc.constBytesPerAudioPacket;
        break;
    }
    }

    // A sample frame of no bytes, or of part of a byte per channel, has no place in
    // the file to point to.
    KP_CHECK_TEXT(a.nChannels > 0, "nChannels > 0");
    KP_CHECK_TEXT(a.nBitsPerSample > 0 && a.nBitsPerSample % 8 == 0, "nBitsPerSample > 0 && nBitsPerSample % 8 == 0");
    const uint64_t pitch = uint64_t(a.nChannels) * a.nBitsPerSample;
    KP_CHECK_TEXT(pitch <= UINT32_MAX, "nChannels * nBitsPerSample <= UINT32_MAX");
    a.dwSampleBitPitch = static_cast<uint32_t>(pitch);
    if (a.nCodecType == Audio_Codec_ALAW) {
        // A-law codes each value in one byte; the entry's sample size is the
        // decoded width.
        if (desc.version == 0) a.nBytesPerPacket = a.nChannels;
        KP_CHECK_TEXT(a.nBytesPerPacket == a.nChannels, "nBytesPerPacket == nChannels");
    } else {
        KP_CHECK(pAudioChannel->AudioFormat.nBytesPerPacket == pAudioChannel->AudioFormat.dwSampleBitPitch / 8);
    }
    a.nTotalSamples = static_cast<uint64_t>(track.SampleCount());

    int64_t mediaTime = 0;
    if (const std::optional<CKpByteReader> elst = track.GetEditListAtom(true))
        if (FirstEditMediaTime(*elst, mediaTime)) a.nStartTime = static_cast<uint32_t>(mediaTime);
    CheckSampleTables(track);
}

CKpQTFile::MapTables CKpQTFile::RequireMapTables(CKpQTTrack& track) {
    MapTables tables;
    tables.stsc = track.GetSampleToChunkElement(true);
    KP_CHECK_TEXT(tables.stsc != NULL, "qtsSTSC != NULL");
    tables.stco = track.GetChunkOffsetElement(true);
    KP_CHECK_TEXT(tables.stco != NULL, "qtsSTCO != NULL");
    tables.stsz = track.GetSampleSizeElement(true);
    KP_CHECK_TEXT(tables.stsz != NULL, "qtsSTSZ != NULL");
    KP_CHECK_TEXT(track.GetTimeToSampleNumElement(true) != NULL, "qtsSTTS != NULL");
    KP_CHECK_TEXT(track.GetSampleDescriptionElement(true) != NULL, "qtsSTSD != NULL");
    return tables;
}

void CKpQTFile::CheckSampleTables(CKpQTTrack& track) {
    // A table whose entry count exceeds its atom fails here, at Parse, rather
    // than in a later query.
    if (CKpQTTimeToSam* stts = track.GetTimeToSampleNumElement(true)) stts->GetEntryCount();
    if (CKpQTSampleSize* stsz = track.GetSampleSizeElement(true)) stsz->GetEntryCount();
    if (CKpQTSampleToChunk* stsc = track.GetSampleToChunkElement(true)) stsc->GetEntryCount();
    if (CKpQTChunkOffset64* stco = track.GetChunkOffsetElement(true)) stco->GetEntryCount();
    if (CKpQTSyncSample* stss = track.GetSyncSampleElement(true)) stss->GetTable();
}

void CKpQTFile::ClearTrackList() {
    m_mapTracks.clear();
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

size_t CKpQTFile::GetMP4XMLString(char* buffer) {
    try {
        CKpQTFileElement* moov = ChildOfType(kMOOV, false);
        if (!moov) return 0;
        CKpQTElementRefs metas;
        if (moov->ChildrenOfType(metas, KpFourCC("meta"), false) == 0) return 0;
        CKpQTElementRefs xmls;
        if (metas[0]->ChildrenOfType(xmls, KpFourCC("xml "), false) == 0) return 0;
        const std::vector<uint8_t>& payload = xmls[0]->GetData();
        // A payload the scan left on disk: larger than any document the host reads.
        if (payload.empty() && xmls[0]->GetAtomSize() > kMaxXMLPayload) return 0;
        const size_t length = payload.size();
        if (buffer) {
            // The text up to its first zero byte; the rest of the buffer zeroed.
            const auto zero = std::find(payload.begin(), payload.end(), uint8_t(0));
            const size_t text = static_cast<size_t>(zero - payload.begin());
            if (text) std::memcpy(buffer, payload.data(), text);
            std::memset(buffer + text, 0, length - text + 1);
            DeAllocateInputByteStream();
        }
        return length + 1;
    } catch (const std::exception&) {
        return 0;  // unreadable: no document
    }
}
