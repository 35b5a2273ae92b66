#include "KpQTFile.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <exception>

#ifdef _WIN32
#include <share.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif

namespace {

constexpr uint32_t kMOOV = KpFourCC("moov");

#ifdef _WIN32
// The path as the wide Win32 and C runtime file functions take it. A path too long
// for them (MAX_PATH) is made absolute and given the long-path prefix ("\\?\",
// "\\?\UNC\" for a share), which takes up to 32767 characters; short paths stay as
// they are. Any UTF-16 text passes through, surrogate pairs included.
std::wstring Win32Path(const CKpString& path) {
    const std::wstring& p = path.Str();
    if (p.size() < MAX_PATH - 12 || p.compare(0, 4, L"\\\\?\\") == 0) return p;
    const DWORD need = GetFullPathNameW(p.c_str(), 0, NULL, NULL);
    if (need == 0) return p;
    std::wstring full(need, L'\0');
    const DWORD n = GetFullPathNameW(p.c_str(), need, &full[0], NULL);
    if (n == 0 || n >= need) return p;
    full.resize(n);
    if (full.compare(0, 4, L"\\\\.\\") == 0) return full;  // a device path
    if (full.compare(0, 2, L"\\\\") == 0) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

int Seek64(std::FILE* f, int64_t pos, int whence) { return _fseeki64(f, pos, whence); }
int64_t Tell64(std::FILE* f) { return _ftelli64(f); }
#else
// UTF-8, as the file system takes it (wchar_t holds code points here).
std::string NarrowPath(const CKpString& path) {
    std::string out;
    for (wchar_t wc : path.Str()) {
        const uint32_t c = static_cast<uint32_t>(wc);
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x110000) {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            return std::string();
        }
    }
    return out;
}

int Seek64(std::FILE* f, int64_t pos, int whence) { return fseeko(f, static_cast<off_t>(pos), whence); }
int64_t Tell64(std::FILE* f) { return static_cast<int64_t>(ftello(f)); }
#endif

// The media time of the first edit; false when the edit list has no entry.
// Version 1 entries have 64-bit fields; the low 32 bits of the media time are
// kept, so an empty edit (-1) reads the same in both versions.
bool FirstEditMediaTime(const CKpByteReader& elst, uint32_t& mediaTime) {
    const uint8_t version = elst.U8(8);
    if (elst.U32BE(12) == 0) return false;
    mediaTime = version == 1 ? static_cast<uint32_t>(elst.U64BE(24)) : elst.U32BE(20);
    return true;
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

// ---- CKpFileByteStream ----

CKpFileByteStream::CKpFileByteStream(const CKpString& path) {
#ifdef _WIN32
    // Opened by its wide path: no code-page conversion, no length limit.
    if (path.IsEmpty()) return;
    m_file = _wfsopen(Win32Path(path).c_str(), L"rb", _SH_DENYNO);
#else
    const std::string narrow = NarrowPath(path);
    if (narrow.empty()) return;
    m_file = std::fopen(narrow.c_str(), "rb");
    struct stat st;
    if (m_file && (fstat(fileno(m_file), &st) != 0 || !S_ISREG(st.st_mode))) {
        std::fclose(m_file);  // a directory or device is no clip
        m_file = nullptr;
    }
#endif
    if (!m_file) return;
    if (Seek64(m_file, 0, SEEK_END) == 0) {
        const int64_t end = Tell64(m_file);
        if (end > 0) m_size = static_cast<uint64_t>(end);
    }
    Seek64(m_file, 0, SEEK_SET);
}

CKpFileByteStream::~CKpFileByteStream() {
    if (m_file) std::fclose(m_file);
}

bool CKpFileByteStream::Seek(uint64_t position) {
    if (!m_file || position > m_size || Seek64(m_file, static_cast<int64_t>(position), SEEK_SET) != 0) {
        m_bFail = true;
        return false;
    }
    return true;
}

size_t CKpFileByteStream::Read(void* buffer, size_t count) {
    if (!m_file) {
        m_bFail = true;
        return 0;
    }
    const size_t got = std::fread(buffer, 1, count, m_file);
    if (got < count) m_bFail = true;
    return got;
}

// ---- CKpMemoryByteStream ----

bool CKpMemoryByteStream::Seek(uint64_t position) {
    if (position > m_size) {
        m_bFail = true;
        return false;
    }
    m_pos = position;
    return true;
}

size_t CKpMemoryByteStream::Read(void* buffer, size_t count) {
    const uint64_t left = m_size - m_pos;
    const size_t n = static_cast<size_t>(std::min<uint64_t>(count, left));
    if (n) std::memcpy(buffer, m_pData + m_pos, n);
    m_pos += n;
    if (n < count) m_bFail = true;
    return n;
}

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
        m_hFile = CreateFileW(Win32Path(m_name).c_str(), GENERIC_READ, FILE_SHARE_READ, NULL, OPEN_EXISTING, 0, NULL);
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
    m_bHasAudio = m_bHasVideo = false;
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

    int result = 0;
    uint32_t audioCount = 0;
    for (CKpQTTrack* track : tracks) {
        auto record = std::make_unique<TrackInfo>();
        const CKpByteReader tkhd = track->GetTrackHeaderAtom(true);
        tkhd.CopyTo(tkhd.U8(8) == 1 ? 28 : 20, &record->nSourceTrackID, 4);  // as stored, not converted
        if (track->IsVideoTrack(true)) {
            BuildVideoRecord(*record, *track);
            record->nTrackID = 0;
            record->wType = VIDEO_CHANNEL;
        } else if (track->IsAudioTrack(true)) {
            BuildAudioRecord(*record, *track);
            record->nTrackID = audioCount + 1;
            record->wType = AUDIO_CHANNEL;
        } else {
            continue;  // timecode, text and other tracks have no record
        }
        if (result != 0) continue;  // after a failed map build further records are discarded
        if (bBuildMaps) {
            result = record->wType == VIDEO_CHANNEL
                         ? ReallyInitializeFrameMapForChannelWithTrack(record.get(), track)
                         : ReallyInitializeSampleMapForChannelWithTrack(record.get(), track);
        }
        if (record->wType == AUDIO_CHANNEL) ++audioCount;
        AddRecord(std::move(record));
    }
    return result;
}

void CKpQTFile::AddRecord(std::unique_ptr<TrackInfo> record) {
    // The container addresses a track by its position in the list and the queries
    // by nTrackID: keep the two equal whatever the order of the traks in the file.
    if (record->wType == VIDEO_CHANNEL) {
        if (m_bHasVideo)
            m_trackList.push_back(std::move(record));  // a second video track: after the audio
        else
            m_trackList.insert(m_trackList.begin(), std::move(record));
        m_bHasVideo = true;
    } else {
        size_t pos = 0;
        while (pos < m_trackList.size() &&
               (m_trackList[pos]->wType == AUDIO_CHANNEL || (pos == 0 && m_trackList[pos]->wType == VIDEO_CHANNEL)))
            ++pos;
        m_trackList.insert(m_trackList.begin() + static_cast<std::ptrdiff_t>(pos), std::move(record));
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

    uint32_t mediaTime = 0;
    if (const std::optional<CKpByteReader> elst = track.GetEditListAtom(true)) {
        // Without a dominant duration there are no frames to count in.
        if (FirstEditMediaTime(*elst, mediaTime) && v.nSampleDuration != 0)
            v.wStartFrame = static_cast<uint16_t>(mediaTime / v.nSampleDuration);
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

    const uint64_t pitch = uint64_t(a.nChannels) * a.nBitsPerSample;
    KP_CHECK_TEXT(pitch <= UINT32_MAX, "nChannels * nBitsPerSample <= UINT32_MAX");
    a.dwSampleBitPitch = static_cast<uint32_t>(pitch);
    KP_CHECK(pAudioChannel->AudioFormat.nBytesPerPacket == pAudioChannel->AudioFormat.dwSampleBitPitch / 8);
    a.nTotalSamples = static_cast<uint64_t>(track.SampleCount());

    uint32_t mediaTime = 0;
    if (const std::optional<CKpByteReader> elst = track.GetEditListAtom(true))
        if (FirstEditMediaTime(*elst, mediaTime)) a.nStartTime = mediaTime;
    CheckSampleTables(track);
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

TrackInfo* CKpQTFile::FindTrack(uint32_t nTrackID) {
    for (const auto& record : m_trackList)
        if (record->nTrackID == nTrackID) return record.get();
    return nullptr;
}

VideoFormatInfo CKpQTFile::GetVideoFormatInfo(uint32_t nTrack) {
    TrackInfo* track = FindTrack(nTrack);
    if (!track) KpThrowCheck("0");
    KP_CHECK(track->wType == VIDEO_CHANNEL);
    return track->VideoFormat;
}

AudioFormatInfo CKpQTFile::GetAudioFormatInfo(uint32_t nTrack) {
    TrackInfo* track = FindTrack(nTrack);
    if (!track) KpThrowCheck("0");
    KP_CHECK(track->wType == AUDIO_CHANNEL);
    return track->AudioFormat;
}

int32_t CKpQTFile::GetEditRateNumerator() {
    for (const auto& record : m_trackList)
        if (record->wType == VIDEO_CHANNEL) return static_cast<int32_t>(record->VideoFormat.nTimeScale);
    return 0;
}

uint32_t CKpQTFile::GetEditRateDenominator() {
    for (const auto& record : m_trackList)
        if (record->wType == VIDEO_CHANNEL) return static_cast<uint32_t>(record->VideoFormat.nSampleDuration);
    return 0;
}

uint64_t CKpQTFile::GetDuration() {
    for (const auto& record : m_trackList)
        if (record->wType == VIDEO_CHANNEL) return record->VideoFormat.nFrameCount;
    return 0;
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
