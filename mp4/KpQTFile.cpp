#include "KpQTFile.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "MPEG2Headers.h"


namespace {

constexpr uint32_t kMOOV = KpFourCC("moov");
constexpr uint32_t kMOOF = KpFourCC("moof");

// The aspect_ratio_information of the sequence header the first picture opens
// with (within its first 4 KiB), or 0 without one.
uint8_t SequenceAspectRatio(CKpByteStream& stream, uint64_t nPosition, uint64_t nSize) {
    uint8_t bytes[4096];
    const size_t nCount = static_cast<size_t>(std::min<uint64_t>(nSize, sizeof bytes));
    if (!stream.ReadExact(nPosition, bytes, nCount)) return 0;
    const defines::Video_sequence_header* pSequence = nullptr;
    if (FindVideoHeaders(bytes, nCount, &pSequence, nullptr, nullptr, nullptr, nullptr, nullptr) != kKpHeadersFound ||
        !pSequence)
        return 0;
    return static_cast<uint8_t>(KpHeaderBytes(pSequence)[7] >> 4);
}

}  // namespace

// ---- CKpQTFile ----

CKpQTFile* CKpQTFileElement::GetRootAsFile() { return dynamic_cast<CKpQTFile*>(GetRoot()); }

CKpQTFile::CKpQTFile(CKpByteSource source) : CKpClipReader(std::move(source)), m_rootAtomSize(kUnboundedSize) {}

CKpQTFile::~CKpQTFile() {
    try {
        ClearTrackList();
    } catch (const std::exception&) {
    }
    m_trackList.clear();
    DeAllocateInputByteStream();
}


CKpQTElementList* CKpQTFile::GetChildrenOnStream(CKpByteStream* stream, bool deep) {
    SetAtomSize(m_rootAtomSize);
    return CKpQTFileElement::GetChildrenOnStream(stream, deep);
}

int CKpQTFile::Parse(bool bBuildMaps) {
    int result = 1;
    m_lastFailure.clear();
    ForgetParsedFileSize();  // the file as it is now
#ifdef _WIN32
    m_pPictureStream.reset();
#endif
    try {
        result = ReallyInitializeFormatInfo(bBuildMaps);
    } catch (const CKpReadError&) {
        // Not a verdict on the clip: the query that parsed fails with it.
        DeAllocateInputByteStream();
        throw;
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
    m_vMetadataRanges.clear();
    m_firstVideoSample = KpByteRange{};
    m_bHasAudio = m_bHasVideo = m_bMapsBuilt = m_bTablesReleased = false;
    if (!GetChildrenOnStream(GetInputByteStream(), true)) return 1;
    CKpQTFileElement* moov = ChildOfType(kMOOV, true);
    if (!moov) return 1;
    m_vMetadataRanges.push_back(KpByteRange{moov->GetPosition(), moov->GetAtomSize()});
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
    uint32_t nStream = 0;  // the trak's number in the file, as ffprobe numbers streams
    std::optional<uint32_t> videoWithoutSamples;
    for (CKpQTTrack* track : tracks) {
        const uint32_t nThisStream = nStream++;
        auto record = std::make_unique<TrackInfo>();
        const CKpQTTrackHeader tkhd(track->GetTrackHeaderAtom(true));
        tkhd.CopyTrackID(&record->nSourceTrackID);  // as stored, not converted
        const uint32_t nHeaderID = tkhd.TrackID();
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
            if (counts.nInside > 0) m_firstVideoSample = KpByteRange{counts.nFirstPosition, counts.nFirstSize};
            else videoWithoutSamples = nThisStream;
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
    // Fragments keep their samples in moof boxes after the movie atom, out of reach
    // of its sample tables; told before the empty tables they leave are.
    if (ChildOfType(kMOOF, true)) Refuse("Fragmented MP4 (moof) is not read");
    // A recording cut off before its first sample has nothing to play.
    if (nLeftOut > 0) KP_CHECK(nOffered > 0);
    // The editor would link a clip it cannot show a picture of.
    if (videoWithoutSamples) Refuse("Video stream %u has no samples", *videoWithoutSamples);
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
    } catch (const CKpReadError&) {
        DeAllocateInputByteStream();
        throw;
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

void CKpQTFile::Refuse(const char* format, ...) {
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    m_notes.emplace_back(text);
    throw CKpException(CKpException::kCheckFailed, text);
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
    std::optional<uint8_t> objectType;
    if (const std::optional<CKpByteReader> esds = track.GetESDS(pSDAtom)) {
        const uint32_t uESDSLen = esds->U32BE(0);
        const uint64_t uOffsetToObjectTypeIndication = CKpQTElementaryStreamDescriptor(*esds).ObjectTypeIndicationOffset();
        KP_CHECK(uESDSLen > uOffsetToObjectTypeIndication);
        objectType = esds->U8(uOffsetToObjectTypeIndication);  // inside the stsd bytes only
        if (*objectType >= 0x60 && *objectType <= 0x65) v.nCodecType = Video_Codec_MPEG2;
    }
    // An mp4v entry not named MPEG-2 is MPEG-4 Visual (or unnamed): its pictures
    // would be answered, and described to the editor, as MPEG-2.
    if (v.nCodecType == Video_Codec_MPEG4) {
        if (objectType) Refuse("Video codec 'mp4v' object type 0x%02X is not MPEG-2", static_cast<unsigned>(*objectType));
        Refuse("Video codec 'mp4v' without an object type is not MPEG-2");
    }

    CKpQTTimeToSam* qtSTTS = track.GetTimeToSampleNumElement(true);
    KP_CHECK(qtSTTS != NULL);
    const int64_t mediaTimeScale = track.GetMediaHeaderElement(true)->GetTimeScale();
    // The edit rate: a standard rate the mean of alternating durations rounds to,
    // else the dominant duration against the media time scale.
    const std::optional<CKpQTTimeToSam::Rate> standard = qtSTTS->StandardMeanRate(mediaTimeScale);
    if (standard) {
        v.nTimeScale = standard->nNumerator;
        v.nSampleDuration = standard->nDenominator;
    } else {
        v.nSampleDuration = qtSTTS->GetUniformDuration();
        v.nTimeScale = mediaTimeScale;
    }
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
    if (elst && CKpQTEditList(*elst).FirstMediaTime(mediaTime) && v.nSampleDuration != 0) {
        uint32_t nFromStart = static_cast<uint32_t>(mediaTime);  // the low 32 bits, as stored in version 0
        if (const std::optional<CKpByteReader> ctts = track.GetCompositionOffsetAtom(true)) {
            // With composition offsets the edit names a composition time: count it
            // from the first picture shown. Before that picture the clip starts at 0.
            const std::optional<int64_t> first = CKpQTCompositionOffsets(*ctts).FirstCompositionTime(*qtSTTS);
            const int64_t fromFirst = first && mediaTime > *first ? mediaTime - *first : 0;
            nFromStart = static_cast<uint32_t>(std::min<int64_t>(fromFirst, UINT32_MAX));
        }
        if (standard) {
            // Media time in frames of the standard rate, to the nearest frame
            // (334 of 10000 at 30000/1001 is frame 1).
            const uint64_t perFrame = uint64_t(mediaTimeScale) * standard->nDenominator;  // < 2^42
            const uint64_t scaled = uint64_t(nFromStart) * standard->nNumerator;             // < 2^48
            v.wStartFrame = static_cast<uint16_t>((scaled + perFrame / 2) / perFrame);
        } else {
            v.wStartFrame = static_cast<uint16_t>(nFromStart / v.nSampleDuration);
        }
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
        if (CKpQTEditList(*elst).FirstMediaTime(mediaTime)) a.nStartTime = static_cast<uint32_t>(mediaTime);
    CheckSampleTables(track);
}

// ---- the sample validation of every Parse: the samples each track offers ----

CKpQTFile::SampleCounts CKpQTFile::ValidateVideoSamples(TrackInfo& record, CKpQTTrack& track, uint64_t nFileSize,
                                                        uint64_t& nMapBytes) {
    const MapTables tables = RequireMapTables(track);
    CKpQTSampleToChunk* qtsSTSC = tables.stsc;
    CKpQTChunkOffset64* qtsSTCO = tables.stco;
    CKpQTSampleSize* qtsSTSZ = tables.stsz;

    // The sample count comes from stts alone. The tables must hold what the walk
    // reads for each sample, and the map must fit the bound, before a step is
    // taken, so that a small hostile moov cannot ask for billions of frames.
    SampleCounts counts;
    const uint64_t nSamples = static_cast<uint64_t>(track.SampleCount());
    counts.nClaimed = counts.nHeld = nSamples;
    const uint64_t numEntries = qtsSTSZ->GetEntryCount();  // varying sizes: checked against the atom
    KP_CHECK_TEXT(nSamples <= numEntries, "i < numEntries");
    ChargeMapBytes(nSamples, sizeof(FRAMEINFO), nFileSize, nMapBytes);
    if (nSamples > 0) {
        // Chunk numbers rise with the sample number: the last sample's chunk is the
        // highest the walk asks the chunk-offset table for.
        const uint64_t nLastChunk = qtsSTSC->ChunkNumberContainingSampleNumber(nSamples);
        if (nLastChunk > qtsSTCO->GetEntryCount()) KpThrowCheck("0");  // as OffsetForChunkNumber
    }
    if (const std::optional<CKpByteReader> stps = track.GetPartialSyncSampleAtom(true))
        CKpQTSampleNumberTable{*stps};  // its count against its bytes

    // The samples the track offers end before the first one that does not lie
    // wholly inside the file (a recording cut short).
    CKpQTSampleToChunkCursor chunkCursor(*qtsSTSC);
    uint64_t nOffsetChunk = 0;  // the chunk whose file offset nChunkOffset holds
    uint64_t nChunkOffset = 0;
    uint64_t nInChunk = 0;
    counts.nInside = nSamples;
    for (uint64_t i = 0; i < nSamples; ++i) {
        const uint64_t c = chunkCursor.Next();
        if (c != nOffsetChunk) {
            nChunkOffset = qtsSTCO->OffsetForChunkNumber(c);
            nOffsetChunk = c;
            nInChunk = 0;
        }
        uint64_t nPosition = 0, nEnd = 0;
        if (!KpAddU64(nChunkOffset, nInChunk, nPosition) || !KpAddU64(nPosition, qtsSTSZ->GetEntrySize(i), nEnd) ||
            nEnd > nFileSize) {
            counts.nInside = i;
            break;
        }
        nInChunk = nEnd - nChunkOffset;
        if (i == 0) {
            counts.nFirstPosition = nPosition;
            counts.nFirstSize = nEnd - nPosition;
        }
    }
    record.VideoFormat.nFrameCount = counts.nInside;
    return counts;
}

CKpQTFile::SampleCounts CKpQTFile::ValidateAudioSamples(TrackInfo& record, CKpQTTrack& track, uint64_t nFileSize,
                                                        uint64_t& nMapBytes) {
    const MapTables tables = RequireMapTables(track);
    CKpQTSampleToChunk* qtsSTSC = tables.stsc;
    CKpQTChunkOffset64* qtsSTCO = tables.stco;

    // stts counts the samples, the chunks hold them: the track offers no more than
    // both, and of those only the ones before the first that runs past the end of
    // the file. One step per chunk, over a table whose count its bytes back.
    SampleCounts counts;
    counts.nClaimed = static_cast<uint64_t>(track.SampleCount());
    const uint32_t nChunks = qtsSTCO->GetEntryCount();
    ChargeMapBytes(nChunks, sizeof(SAMPLEINFO), nFileSize, nMapBytes);
    if (nChunks > 0) KP_CHECK_TEXT(qtsSTSC->GetEntryCount() > 0, "stsc entryCount > 0");  // chunks without a layout
    const uint64_t nBytesPerFrame = KpBytesPerSampleFrame(record.AudioFormat);  // not 0: Parse checked the format
    CKpQTSampleToChunkCursor cursor(*qtsSTSC);
    bool bInside = true;
    for (uint64_t c = 1; c <= nChunks && counts.nHeld < counts.nClaimed; ++c) {
        cursor.NextChunk();
        const uint64_t nTake = std::min<uint64_t>(cursor.SamplesPerChunk(), counts.nClaimed - counts.nHeld);
        counts.nHeld += nTake;
        if (!bInside) continue;
        const uint64_t nPosition = qtsSTCO->OffsetForChunkNumber(c);
        const uint64_t nFit = nPosition <= nFileSize ? (nFileSize - nPosition) / nBytesPerFrame : 0;
        counts.nInside += std::min(nTake, nFit);
        bInside = nFit >= nTake;
    }
    record.AudioFormat.nTotalSamples = counts.nInside;
    return counts;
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
    CKpClipReader::ClearTrackList();
}

CKpClipReader::PictureFacts CKpQTFile::ReadPictureFacts() {
    PictureFacts facts;
    if (m_firstVideoSample.nSize == 0) return facts;
    const bool bWasOpen = IsInputByteStreamOpen();
    try {
        if (CKpByteStream* stream = GetInputByteStream())
            facts.nAspectRatioInformation =
                SequenceAspectRatio(*stream, m_firstVideoSample.nPosition, m_firstVideoSample.nSize);
    } catch (const CKpReadError&) {
        if (!bWasOpen) DeAllocateInputByteStream();
        throw;
    } catch (const std::exception&) {
        facts = PictureFacts{};
    }
    if (!bWasOpen) DeAllocateInputByteStream();
    return facts;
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
    } catch (const CKpReadError&) {
        DeAllocateInputByteStream();
        throw;  // not the clip's fault: no answer rather than "no document"
    } catch (const std::exception&) {
        return 0;  // unreadable: no document
    }
}
