// Essence descriptors: MPEG video and DV (CDCI) descriptors of the video track, a
// PCM descriptor per audio track, with their compression labels and line maps.
#include <array>
#include <cstring>
#include <limits>

#include "AAFResult.h"
#include "AAFStoredObjectIDs.h"
#include "ACFPtr.h"
#include "CAAFBuiltinDefs.h"
#include "KpClipReader.h"
#include "ContainerLog.h"
#include "TelvioContainer.h"

namespace AMA {
namespace Impl {

namespace {

using KLVKey = std::array<aafUInt8, 16>;

// Bytes keep their argument order: b1 becomes key[0], which LabelToAUID later places at the start
// of Data4.
KLVKey createKLVKey(aafUInt8 b1, aafUInt8 b2, aafUInt8 b3, aafUInt8 b4, aafUInt8 b5, aafUInt8 b6, aafUInt8 b7,
                    aafUInt8 b8, aafUInt8 b9, aafUInt8 b10, aafUInt8 b11, aafUInt8 b12, aafUInt8 b13, aafUInt8 b14,
                    aafUInt8 b15, aafUInt8 b16) {
    return KLVKey{b1, b2, b3, b4, b5, b6, b7, b8, b9, b10, b11, b12, b13, b14, b15, b16};
}

// Compression labels (SMPTE RP 224), made when the library is loaded.
const KLVKey MPEG2_MAIN_PROFILE_AT_HIGH_LEVEL_LONG_GOP =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x03, 0x03, 0x00);
const KLVKey MPEG2_MAIN_PROFILE_AT_HIGH_1440_LEVEL_LONG_GOP =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x08, 0x04, 0x01, 0x02, 0x02, 0x01, 0x05, 0x03, 0x00);
const KLVKey MPEG2_422_PROFILE_AT_HIGH_LEVEL_LONG_GOP =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x03, 0x04, 0x01, 0x02, 0x02, 0x01, 0x04, 0x03, 0x00);
const KLVKey DV_25Mbps_525_59 =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x01, 0x00);
const KLVKey DV_IEC_25Mbps_625_50 =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x01, 0x02, 0x00);
const KLVKey DV_50Mbps_525_59 =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x03, 0x00);
const KLVKey DV_50Mbps_625_50 =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x04, 0x01, 0x02, 0x02, 0x02, 0x02, 0x04, 0x00);
const KLVKey UncompressedPCM_BigEndian_AudioCoding =
    createKLVKey(0x06, 0x0E, 0x2B, 0x34, 0x04, 0x01, 0x01, 0x01, 0x0F, 0x02, 0x02, 0x02, 0x03, 0x01, 0x01, 0x00);

// Video line maps: the first line of each field.
const aafInt32 VIDEO_LINE_MAP_MPEGHD_720P[2] = {26, 0};
// The progressive maps carry 0 as their second entry; SetVideoLineMap is still given two entries.
const aafInt32 VIDEO_LINE_MAP_MPEGHD_1080P[2] = {42, 0};
const aafInt32 VIDEO_LINE_MAP_MPEGHD_1080I[2] = {21, 584};
const aafInt32 VIDEO_LINE_MAP_DV_625_50I[2] = {23, 335};
const aafInt32 VIDEO_LINE_MAP_DV_525_60I[2] = {23, 285};

// A label as an AUID: its second half, big-endian, in Data1 to Data3; its first half in Data4.
aafUID_t LabelToAUID(const KLVKey& key) {
    // For example, bytes 8 to 11 of 0A 0B 0C 0D give Data1 0x0A0B0C0D; bytes 12 to 15 fill Data2
    // and Data3 the same way, and bytes 0 to 7 are copied unchanged into Data4.
    aafUID_t id;
    id.Data1 = (aafUInt32(key[8]) << 24) | (aafUInt32(key[9]) << 16) | (aafUInt32(key[10]) << 8) | key[11];
    id.Data2 = static_cast<aafUInt16>((key[12] << 8) | key[13]);
    id.Data3 = static_cast<aafUInt16>((key[14] << 8) | key[15]);
    std::memcpy(id.Data4, key.data(), 8);
    return id;
}

// h is the lookup height, which is per field for interlaced pictures (see FindRaster). The
// displayed height may sit inside a taller stored height, starting displayedYOffset lines down, as
// with 1080 lines stored as 1088 at an offset of 8.
struct Raster {
    aafUInt32 h;
    aafUInt32 displayedHeight;
    aafInt32 displayedYOffset;
    aafUInt32 storedHeight;  // sampled and stored
};
// A height missing from this table makes FindRaster return null, which CheckRaster turns into a
// failed request before any descriptor is created.
const Raster kRasters[] = {
    {240, 240, 0, 240}, {288, 288, 0, 288}, {480, 480, 0, 480},     {540, 540, 4, 544},
    {576, 576, 0, 576}, {720, 720, 0, 720}, {1080, 1080, 8, 1088},
};

// i is a position in the reader's list, not a track ID. An out-of-range index or an empty slot is
// raised as an invalid argument, and the caller reads nTrackID from the record returned.
const TrackInfo& TrackAt(CKpClipReader& reader, uint32_t i) {
    const auto& tracks = reader.GetTrackList();
    if (i >= tracks.size() || !tracks[i]) KpThrowResult(ACF_E_INVALIDARG);
    return *tracks[i];
}

// Turns a null reader into an ACF_E_POINTER error so the descriptor builders can work through a
// reference; the reader is not owned here.
CKpClipReader& Borrowed(CKpClipReader* pReader) {
    if (!pReader) KpThrowResult(ACF_E_POINTER);
    return *pReader;
}

}  // namespace

// The view height: a field's for interlaced pictures except 720-line ones.
static const Raster* FindRaster(const VideoFormatInfo& format, bool bProgressive) {
    // A 1080-line interlaced picture looks up 540 and finds {540, 540, 4, 544}; progressive looks
    // up 1080. A 720-line picture is looked up as 720 either way, and an odd interlaced height
    // rounds down.
    const aafUInt32 h = format.wHeight != 720 && !bProgressive ? format.wHeight / 2u : format.wHeight;
    for (const Raster& raster : kRasters)
        if (raster.h == h) return &raster;
    return nullptr;
}

// The clip XML's ratio wins when both parts are positive. Otherwise, for AVI the DV wide flag
// picks 16:9 or 4:3, and for other kinds the sequence header's aspect code decides. If the essence
// yields nothing, the XML pair is returned as it is, possibly 0/0. If the essence yields a ratio
// while the XML held a partial pair, that pair is logged as unusable.
aafRational_t TelvioMP4Container::ImageAspectRatio(const VideoFormatInfo& format) {
    const aafRational_t xml = {static_cast<aafInt32>(m_AspectNumerator), static_cast<aafInt32>(m_AspectDenominator)};
    if (xml.numerator > 0 && xml.denominator > 0) return xml;
    // The display aspect ratio the essence states.
    CKpClipReader& reader = Borrowed(Reader());
    const CKpClipReader::PictureFacts facts = reader.ReadPictureFacts();
    aafRational_t essence = {0, 0};
    if (reader.GetKind() == KpClipKind::AVI) {
        essence = facts.bDVWide ? aafRational_t{16, 9} : aafRational_t{4, 3};
    } else {
        switch (facts.nAspectRatioInformation) {
        case 1: {
            // Square samples: the picture's own shape.
            aafInt32 a = format.wWidth, b = format.wHeight;
            // Euclid's algorithm reduces the width and height: 1920x1080 has a common divisor of
            // 120 and gives 16:9, and 1440x1080 has 360 and gives 4:3. A zero width and height
            // leave a at 0 and no ratio.
            while (b != 0) {
                const aafInt32 t = a % b;
                a = b;
                b = t;
            }
            if (a != 0) essence = {format.wWidth / a, format.wHeight / a};
            break;
        }
        case 2: essence = {4, 3}; break;
        case 3: essence = {16, 9}; break;
        case 4: essence = {221, 100}; break;
        default: break;  // reserved, or no sequence header read
        }
    }
    // A numerator of 0 means no branch above produced a ratio.
    if (essence.numerator == 0) return xml;
    if (xml.numerator != 0 || xml.denominator != 0)
        GetPluginLogger().Write(kLogLevelError, "Unable to use the picture aspect ratio %d:%d of the clip XML, %s(%d)",
                                static_cast<int>(xml.numerator), static_cast<int>(xml.denominator), kLogSource,
                                __LINE__);
    return essence;
}

// All three views share the picture width and take their heights from the raster. The display view
// starts displayedYOffset lines into the stored area, and the frame layout follows the XML's
// progressive flag. Each failing setter is logged and raised as kAAFErrSet.
void TelvioMP4Container::SetImageViews(IAAFDigitalImageDescriptor* pImage, const VideoFormatInfo& format) {
    const Raster* raster = FindRaster(format, m_bProgressive);
    if (!raster) KpThrowResult(kAAFErrSet);  // checked before the descriptor was made
    KP_STEP(pImage->SetImageAspectRatio(ImageAspectRatio(format)),
            "Unable to Set DigitalImage Descriptor ImageAspectRatio, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pImage->SetDisplayView(raster->displayedHeight, format.wWidth, 0, raster->displayedYOffset),
            "Unable to Set DigitalImage Descriptor DisplayView, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pImage->SetSampledView(raster->storedHeight, format.wWidth, 0, 0),
            "Unable to Set DigitalImage Descriptor SampledView, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pImage->SetStoredView(raster->storedHeight, format.wWidth),
            "Unable to Set DigitalImage Descriptor StoredView, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pImage->SetFrameLayout(m_bProgressive ? kAAFFullFrame : kAAFSeparateFields),
            "Unable to Set DigitalImage Descriptor FrameLayout, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
}

// A raster outside the table would leave the views undefined: the request fails.
static void CheckRaster(const VideoFormatInfo& format, bool bProgressive) {
    if (FindRaster(format, bProgressive)) return;
    GetPluginLogger().Write(kLogLevelError, "Unable to find the picture views of height %u, %s(%d)",
                            static_cast<unsigned>(format.wHeight), kLogSource, __LINE__);
    KpThrowResult(kAAFErrSet);
}

// Requires an MP4 reader and a listed raster, and both are checked before any AAF object is made.
// The XML profile selects the profile-and-level byte, and that byte in turn selects the label, the
// vertical subsampling and the siting. The line map follows the height and the progressive flag,
// and AppendVideoDescriptor finishes the descriptor and appends it.
int32_t TelvioMP4Container::CreateMPEGDescriptor(IAAFSourceMob*, uint32_t i, aafRational_t editRate) {
    CKpClipReader& reader = Borrowed(Reader());
    KP_CHECK(reader.GetKind() == KpClipKind::MP4);
    const VideoFormatInfo format = reader.GetVideoFormatInfo(TrackAt(reader, i).nTrackID);
    CheckRaster(format, m_bProgressive);

    // 0x44 is used for every profile other than the two matched strings, including an empty one.
    aafUInt8 profileAndLevel = 0x44;
    if (m_VideoProfile == L"MP@H-14") profileAndLevel = 0x46;
    else if (m_VideoProfile == L"422P@HL") profileAndLevel = 0x82;

    CAAFBuiltinDefs defs(m_pDictionary.Get());
    CACFPtr<IAAFMPEGVideoDescriptor> mpeg;
    KP_STEP(defs.cdMPEGVideoDescriptor()->CreateInstance(IID_IAAFMPEGVideoDescriptor,
                                                         reinterpret_cast<IUnknown**>(mpeg.Out())),
            "Unable to create MPEG Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    KP_STEP(mpeg->Initialize(), "Unable to initialize MPEG Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // This is integer division: 25/1 gives 25 and a MaxGOP of 12, while 30000/1001 gives 29 and
    // 24000/1001 gives 23, so every other rate gets 15.
    const uint32_t framesPerSecond = static_cast<uint32_t>(editRate.numerator) / static_cast<uint32_t>(editRate.denominator);
    KP_STEP(mpeg->SetMaxGOP(framesPerSecond == 25 ? 12 : 15),
            "Unable to Set MPEG Descriptor MaxGOP, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // Without a bit rate in the clip XML the property stays unset.
    if (m_VideoBitRate >= 0)
        KP_STEP(mpeg->SetBitRate(static_cast<aafUInt32>(m_VideoBitRate)),
                "Unable to Set MPEG Descriptor BitRate, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(mpeg->SetProfileAndLevel(profileAndLevel),
            "Unable to Set MPEG Descriptor ProfileAndLevel, AAFResult = 0x%x, %s(%d)", kAAFErrSet);

    CACFPtr<IAAFCDCIDescriptor> cdci;
    KP_STEP(mpeg->QueryInterface(IID_IAAFCDCIDescriptor, cdci.OutVoid()),
            "Unable to query CDCI Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(cdci->Initialize(), "Unable to Initialize CDCI Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // Only the 0x82 byte counts as 4:2:2, giving vertical subsampling 1 and Rec 601 siting; the
    // other bytes get 2 and unknown siting.
    const bool b422 = profileAndLevel == 0x82;
    KP_STEP(cdci->SetHorizontalSubsampling(2),
            "Unable to Set CDCI Descriptor HorizontalSubsampling, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(cdci->SetVerticalSubsampling(b422 ? 1 : 2),
            "Unable to Set CDCI Descriptor VerticalSubsampling, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(cdci->SetColorSiting(b422 ? kAAFRec601 : kAAFUnknownSiting),
            "Unable to Set CDCI Descriptor ColorSiting, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // A 24-bit picture depth gives 8-bit components; any other depth gives 10.
    KP_STEP(cdci->SetComponentWidth(format.wDepth == 24 ? 8 : 10),
            "Unable to Set CDCI Descriptor ComponentWidth, AAFResult = 0x%x, %s(%d)", kAAFErrSet);

    const KLVKey& label = profileAndLevel == 0x46   ? MPEG2_MAIN_PROFILE_AT_HIGH_1440_LEVEL_LONG_GOP
                          : profileAndLevel == 0x82 ? MPEG2_422_PROFILE_AT_HIGH_LEVEL_LONG_GOP
                                                    : MPEG2_MAIN_PROFILE_AT_HIGH_LEVEL_LONG_GOP;
    // 720 lines always take the 720p map; other heights take the 1080 progressive or interlaced
    // map by the XML flag.
    const aafInt32* lineMap = format.wHeight == 720 ? VIDEO_LINE_MAP_MPEGHD_720P
                              : m_bProgressive      ? VIDEO_LINE_MAP_MPEGHD_1080P
                                                    : VIDEO_LINE_MAP_MPEGHD_1080I;
    AppendVideoDescriptor(cdci.Get(), LabelToAUID(label), lineMap, format, editRate, reader.GetDuration());
    return 0;
}

// Shared by both video builders: it sets the compression, views and line map through the digital
// image interface, then the sample rate and length through the file interface. Appending to
// m_pMultipleDescriptor comes last, so a failed setter leaves nothing appended.
void TelvioMP4Container::AppendVideoDescriptor(IAAFCDCIDescriptor* pCDCI, const aafUID_t& compression,
                                               const aafInt32 lineMap[2], const VideoFormatInfo& format,
                                               aafRational_t editRate, uint64_t nDuration) {
    CACFPtr<IAAFDigitalImageDescriptor> image;
    KP_STEP(pCDCI->QueryInterface(IID_IAAFDigitalImageDescriptor, image.OutVoid()),
            "Unable to query Digital Image Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(image->SetCompression(compression),
            "Unable to Set DigitalImage Descriptor Compression, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    SetImageViews(image.Get(), format);
    aafInt32 lines[2] = {lineMap[0], lineMap[1]};
    KP_STEP(image->SetVideoLineMap(2, lines), "Unable to Set DigitalImage Descriptor VideoLineMap, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);

    CACFPtr<IAAFFileDescriptor> file;
    KP_STEP(pCDCI->QueryInterface(IID_IAAFFileDescriptor, file.OutVoid()),
            "Unable to query File Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(file->SetSampleRate(editRate), "Unable to Set File Descriptor SampleRate, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);
    // GetDuration counts video frames, so the length uses the same units as the edit rate set just
    // before it.
    KP_STEP(file->SetLength(static_cast<aafLength_t>(nDuration)),
            "Unable to Set File Descriptor Length, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(m_pMultipleDescriptor->AppendSubDescriptor(file.Get()),
            "Unable to Append Video File Descriptor to Multiple Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
}

// Requires an AVI reader. The XML profile must be "411", "420" or "422", which fix the subsampling
// pair: "411" gives 4 across and 1 down. DV always gets 8-bit components and Rec 601 siting, and
// the label depends on the frame rate and the bit rate.
int32_t TelvioMP4Container::CreateDVDescriptor(IAAFSourceMob*, uint32_t i, aafRational_t editRate) {
    CKpClipReader& reader = Borrowed(Reader());
    KP_CHECK(reader.GetKind() == KpClipKind::AVI);
    const VideoFormatInfo format = reader.GetVideoFormatInfo(TrackAt(reader, i).nTrackID);
    CheckRaster(format, m_bProgressive);
    aafUInt32 horizontal = 0, vertical = 0;
    if (m_VideoProfile == L"411") horizontal = 4, vertical = 1;
    else if (m_VideoProfile == L"420") horizontal = 2, vertical = 2;
    else if (m_VideoProfile == L"422") horizontal = 2, vertical = 1;
    else {
        // Any other sampling would leave the subsampling undefined.
        LogAtLine(__LINE__, "Unable to Set CDCI Descriptor subsampling of an unknown DV profile, %s(%d)");
        KpThrowResult(kAAFErrSet);
    }

    CAAFBuiltinDefs defs(m_pDictionary.Get());
    CACFPtr<IAAFCDCIDescriptor> cdci;
    KP_STEP(defs.cdCDCIDescriptor()->CreateInstance(IID_IAAFCDCIDescriptor, reinterpret_cast<IUnknown**>(cdci.Out())),
            "Unable to create CDCI Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    KP_STEP(cdci->Initialize(), "Unable to Initialize CDCI Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(cdci->SetHorizontalSubsampling(horizontal),
            "Unable to Set CDCI Descriptor HorizontalSubsampling, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(cdci->SetVerticalSubsampling(vertical),
            "Unable to Set CDCI Descriptor VerticalSubsampling, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(cdci->SetColorSiting(kAAFRec601), "Unable to Set CDCI Descriptor ColorSiting, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);
    KP_STEP(cdci->SetComponentWidth(8), "Unable to Set CDCI Descriptor ComponentWidth, AAFResult = 0x%x, %s(%d)",
            kAAFErrSet);

    // Frames per second as numerator over denominator, for the label and the line map alike.
    const bool b625 =
        static_cast<uint32_t>(editRate.numerator) / static_cast<uint32_t>(editRate.denominator) == 25;
    // Without a bit rate in the clip XML, the frame size tells: 120000 (525/60) and
    // 144000 (625/50) bytes are 25 Mbit/s, twice that 50 Mbit/s.
    bool b25Mbps = m_VideoBitRate == 25000000;
    // An XML rate of exactly 25000000 selects 25 Mbit/s. With no rate (-1, which includes one over
    // the limit) the frame size decides. Any other rate, such as 50000000, gets the 50 Mbit/s
    // labels.
    if (m_VideoBitRate == -1 && (format.nDVFrameSize == 120000 || format.nDVFrameSize == 144000)) b25Mbps = true;
    const KLVKey& label = b25Mbps ? (b625 ? DV_IEC_25Mbps_625_50 : DV_25Mbps_525_59)
                                  : (b625 ? DV_50Mbps_625_50 : DV_50Mbps_525_59);
    const aafInt32* lineMap = b625 ? VIDEO_LINE_MAP_DV_625_50I : VIDEO_LINE_MAP_DV_525_60I;
    AppendVideoDescriptor(cdci.Get(), LabelToAUID(label), lineMap, format, editRate, reader.GetDuration());
    return 0;
}

// Builds one PCM descriptor for the audio track at position i. For MP4 only big-endian PCM passes,
// and only MP4 sets a compression label. The sizes are range-checked before any AAF object is
// created.
int32_t TelvioMP4Container::CreatePCMDescriptor(IAAFSourceMob*, uint32_t i) {
    CKpClipReader& reader = Borrowed(Reader());
    const AudioFormatInfo format = reader.GetAudioFormatInfo(TrackAt(reader, i).nTrackID);
    if (reader.GetKind() == KpClipKind::MP4 && format.nCodecType != Audio_Codec_TWOS) {
        // Only big-endian PCM has a label here. The codec by name too, so that a
        // user reading the log knows what the clip holds.
        const char* name = "";
        switch (format.nCodecType) {
        case Audio_Codec_SOWT: name = " (little-endian PCM 'sowt')"; break;
        case Audio_Codec_LPCM: name = " (PCM 'lpcm')"; break;
        case Audio_Codec_ALAW: name = " (A-law 'alaw')"; break;
        default: break;
        }
        GetPluginLogger().Write(kLogLevelError, "Unable to Set Sound Descriptor Compression of audio codec 0x%llx%s, %s(%d)",
                                static_cast<unsigned long long>(format.nCodecType), name, kLogSource, __LINE__);
        KpThrowResult(kAAFErrSet);
    }
    // A block of all channels, and the byte rate of the whole track: both must fit their fields.
    const uint64_t blockAlign = uint64_t(format.nChannels) * format.nBitsPerSample / 8;
    const uint64_t rate = format.nSampleRate;
    // A rate of 0 is refused. The other limits match the target fields: a signed 32-bit rate
    // numerator, a 16-bit block align, a 32-bit byte rate and a signed 64-bit length.
    if (rate == 0 || rate > uint64_t(std::numeric_limits<aafInt32>::max()) || blockAlign > 0xFFFF ||
        rate * blockAlign > 0xFFFFFFFFull || format.nTotalSamples > uint64_t(std::numeric_limits<aafInt64>::max())) {
        GetPluginLogger().Write(kLogLevelError,
                                "Unable to describe audio of %llu Hz, %u channels of %u bits, %s(%d)",
                                static_cast<unsigned long long>(rate), format.nChannels, format.nBitsPerSample,
                                kLogSource, __LINE__);
        KpThrowResult(kAAFErrSet);
    }
    const aafRational_t sampleRate = {static_cast<aafInt32>(rate), 1};

    CACFPtr<IAAFPCMDescriptor> pcm;
    KP_STEP(m_pDictionary->CreateInstance(AUID_AAFPCMDescriptor, IID_IAAFPCMDescriptor,
                                          reinterpret_cast<IUnknown**>(pcm.Out())),
            "Unable to create PCM Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrCreate);
    KP_STEP(pcm->Initialize(), "Unable to initialize PCM Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pcm->SetAverageBPS(static_cast<aafUInt32>(rate * blockAlign)),
            "Unable to Set PCM Descriptor BPS, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(pcm->SetBlockAlign(static_cast<aafUInt16>(blockAlign)),
            "Unable to Set PCM Descriptor Block Align, AAFResult = 0x%x, %s(%d)", kAAFErrSet);

    CACFPtr<IAAFSoundDescriptor> sound;
    KP_STEP(pcm->QueryInterface(IID_IAAFSoundDescriptor, sound.OutVoid()),
            "Unable to query Sound Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    if (reader.GetKind() == KpClipKind::MP4)
        KP_STEP(sound->SetCompression(LabelToAUID(UncompressedPCM_BigEndian_AudioCoding)),
                "Unable to Set Sound Descriptor Compression, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(sound->SetChannelCount(format.nChannels),
            "Unable to Set Sound Descriptor Channel Count, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    KP_STEP(sound->SetAudioSamplingRate(sampleRate),
            "Unable to Set Sound Descriptor Sample Rate, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    // The clip XML's depth only when the track's samples can hold it (20 bits in
    // 24-bit samples are fine); else the track's own.
    aafUInt32 bits = format.nBitsPerSample;
    // An XML depth of 20 on a 24-bit track sets 20. A depth of 24 on a 16-bit track, or a depth of
    // 0, is logged and the track's own depth is used. A depth of -1, meaning none was found, uses
    // the track's depth without a message.
    if (m_AudioBitsPerSample >= 1 && static_cast<uint32_t>(m_AudioBitsPerSample) <= format.nBitsPerSample) {
        bits = static_cast<aafUInt32>(m_AudioBitsPerSample);
    } else if (m_AudioBitsPerSample != -1) {
        GetPluginLogger().Write(kLogLevelError, "Unable to use the audio bit depth %d of a %u-bit track, %s(%d)",
                                static_cast<int>(m_AudioBitsPerSample), format.nBitsPerSample, kLogSource, __LINE__);
    }
    KP_STEP(sound->SetQuantizationBits(bits),
            "Unable to Set Sound Descriptor QuantizationBits, AAFResult = 0x%x, %s(%d)", kAAFErrSet);

    CACFPtr<IAAFFileDescriptor> file;
    KP_STEP(pcm->QueryInterface(IID_IAAFFileDescriptor, file.OutVoid()),
            "Unable to query File Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    // The length counts samples of the whole track at the audio sample rate, not video frames.
    KP_STEP(file->SetLength(static_cast<aafLength_t>(format.nTotalSamples)),
            "Unable to Set File Descriptor Length, AAFResult = 0x%x, %s(%d)", kAAFErrQuery);
    KP_STEP(file->SetSampleRate(sampleRate), "Unable to Set File Descriptor Sample Rate, AAFResult = 0x%x, %s(%d)",
            kAAFErrQuery);
    KP_STEP(m_pMultipleDescriptor->AppendSubDescriptor(file.Get()),
            "Unable to Append Audio File Descriptor to Multiple Descriptor, AAFResult = 0x%x, %s(%d)", kAAFErrSet);
    return 0;
}

}  // namespace Impl
}  // namespace AMA
