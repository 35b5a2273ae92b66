// Real clips made by ffmpeg (scripts/make-test-clips.sh): parsed from disk into the
// track records, their XML returned whole, and cut or fed from memory without
// reading media data.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {


struct AudioExpect {
    uint32_t channels;
    uint64_t codec, rate, totalSamples;
};

struct ClipExpect {
    const char* name;
    const char* xml;  // the document file, or null when the clip has none
    uint64_t videoCodec;
    uint16_t width, height;
    int32_t timeScale;
    uint32_t sampleDuration;
    uint64_t frames;
    uint32_t aspectH, aspectV;
    std::vector<AudioExpect> audio;
};

const ClipExpect kClips[] = {
    {"telvio_xdv2_4ch.mp4", "telvio_xdv2_4ch.xml", Video_Codec_MPEG2, 1920, 1080, 30000, 1001, 12, 1, 1,
     {{1, Audio_Codec_TWOS, 48000, 19200}, {1, Audio_Codec_TWOS, 48000, 19200}, {1, Audio_Codec_TWOS, 48000, 19200},
      {1, Audio_Codec_TWOS, 48000, 19200}}},
    // closed GOPs, a timecode track (no record), moov before mdat
    {"telvio_hdv2_closedgop.mp4", "telvio_hdv2_closedgop.xml", Video_Codec_MPEG2, 1440, 1080, 30000, 1001, 12, 4, 3,
     {{2, Audio_Codec_TWOS, 48000, 19200}, {2, Audio_Codec_TWOS, 48000, 19200}}},
    // 96 kHz: a version-2 sound description
    {"telvio_xdv3_nosdtp.mp4", nullptr, Video_Codec_MPEG2, 1440, 1080, 12800, 512, 12, 4, 3,
     {{2, Audio_Codec_LPCM, 96000, 46080}}},
    // ISO layout: mp4v whose esds names MPEG-2 behind four-byte descriptor lengths
    {"mp4v_mpeg2_esds.mp4", nullptr, Video_Codec_MPEG2, 720, 480, 30000, 1001, 6, 1, 1, {}},
};

// gtest names a failing case by the clip, not by its bytes.
void PrintTo(const ClipExpect& c, std::ostream* os) { *os << c.name; }

}  // namespace

class QTClips : public ::testing::TestWithParam<ClipExpect> {};

TEST_P(QTClips, ParsesIntoTheTrackRecords) {
    const ClipExpect& c = GetParam();
    CKpQTFile file(CKpByteSource::File(Wide(ClipPath(c.name))));
    ASSERT_EQ(file.Parse(false), 0) << file.GetLastFailure();
    EXPECT_FALSE(file.IsInputByteStreamOpen());

    const auto& list = file.GetTrackList();
    ASSERT_EQ(list.size(), 1 + c.audio.size());
    EXPECT_EQ(list[0]->wType, VIDEO_CHANNEL);
    const VideoFormatInfo v = file.GetVideoFormatInfo(0);
    EXPECT_EQ(v.nCodecType, c.videoCodec);
    EXPECT_EQ(v.wWidth, c.width);
    EXPECT_EQ(v.wHeight, c.height);
    EXPECT_EQ(v.nTimeScale, c.timeScale);
    EXPECT_EQ(v.nSampleDuration, c.sampleDuration);
    EXPECT_EQ(v.nFrameCount, c.frames);
    EXPECT_EQ(v.nAspectH, c.aspectH);  // the pasp right after the 86 bytes of fixed fields
    EXPECT_EQ(v.nAspectV, c.aspectV);
    // ffmpeg's edit starts at the first picture shown, after the composition delay
    // of the B-pictures: the clip starts at its first frame
    EXPECT_EQ(v.wStartFrame, 0);
    EXPECT_EQ(file.GetEditRateNumerator(), c.timeScale);
    EXPECT_EQ(file.GetEditRateDenominator(), c.sampleDuration);
    EXPECT_EQ(file.GetDuration(), c.frames);

    for (size_t i = 0; i < c.audio.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(list[1 + i]->nTrackID, 1 + i);
        EXPECT_EQ(list[1 + i]->wType, AUDIO_CHANNEL);
        const AudioFormatInfo a = file.GetAudioFormatInfo(uint32_t(1 + i));
        EXPECT_EQ(a.nCodecType, c.audio[i].codec);
        EXPECT_EQ(a.nChannels, c.audio[i].channels);
        EXPECT_EQ(a.nBitsPerSample, 16u);
        EXPECT_EQ(a.nSampleRate, c.audio[i].rate);
        EXPECT_EQ(a.nBytesPerPacket, 2u * c.audio[i].channels);
        EXPECT_EQ(a.nTotalSamples, c.audio[i].totalSamples);
    }
}

TEST_P(QTClips, ReturnsTheXmlDocumentWhole) {
    const ClipExpect& c = GetParam();
    CKpQTFile file(CKpByteSource::File(Wide(ClipPath(c.name))));
    ASSERT_EQ(file.Parse(false), 0);
    const size_t size = file.GetMP4XMLString(nullptr);
    if (!c.xml) {
        EXPECT_EQ(size, 0u);
        return;
    }
    const Bytes expected = ReadFile(ClipPath(c.xml));
    ASSERT_EQ(size, expected.size() + 1);
    std::string buffer(size, '\x7f');
    EXPECT_EQ(file.GetMP4XMLString(&buffer[0]), size);
    EXPECT_EQ(buffer, std::string(expected.begin(), expected.end()) + '\0');
    EXPECT_FALSE(file.IsInputByteStreamOpen());
}

TEST_P(QTClips, ParseReadsNoMediaData) {
    const ClipExpect& c = GetParam();
    const Bytes bytes = ReadFile(ClipPath(c.name));
    const size_t mdat = FindType(bytes, "mdat");
    ASSERT_NE(mdat, std::string::npos);
    const uint64_t payloadStart = mdat + 8, payloadEnd = mdat + Peek32(bytes, mdat);
    ReadLog log;
    CKpQTFile file(Recorded(bytes, log));
    ASSERT_EQ(file.Parse(false), 0);
    for (auto [pos, count] : log.reads)
        EXPECT_TRUE(pos + count <= payloadStart || pos >= payloadEnd) << pos << "+" << count;
    EXPECT_LT(log.BytesRead(), 16384u);
}

TEST_P(QTClips, CutMovieAtomFailsAndNeverBreaks) {
    const ClipExpect& c = GetParam();
    const Bytes bytes = ReadFile(ClipPath(c.name));
    const size_t moov = FindType(bytes, "moov");
    const size_t moovEnd = moov + Peek32(bytes, moov);
    for (size_t n = moov; n < moovEnd; n += 5) {
        CKpQTFile file(CKpByteSource::Memory(Bytes(bytes.begin(), bytes.begin() + long(n))));
        EXPECT_EQ(file.Parse(false), 1) << n;
        file.GetMP4XMLString(nullptr);
    }
}

INSTANTIATE_TEST_SUITE_P(Clips, QTClips, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipExpect>& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });

TEST(QTClipsFiles, TheClipIsOpenedReadOnlyAndLeftAsItWas) {
    const std::string path = ClipPath("telvio_hdv2_closedgop.mp4");
    const Bytes before = ReadFile(path);
    {
        CKpQTFile file(CKpByteSource::File(Wide(path)));
        ASSERT_EQ(file.Parse(true), 0);
        std::string buffer(file.GetMP4XMLString(nullptr), '\0');
        file.GetMP4XMLString(&buffer[0]);
    }
    EXPECT_EQ(ReadFile(path), before);
}

// The picture facts are read from the first video sample when asked, not at Parse:
// the sequence header's aspect_ratio_information (1 square samples, 2 4:3, 3 16:9),
// or 0 when the first sample does not open with one. The metadata range is the moov.
TEST(QTClipsFiles, PictureFactsComeFromTheFirstSampleAndMetadataIsTheMoov) {
    const struct {
        const char* name;
        uint8_t code;
    } cases[] = {
        {"mp4v_mpeg2_esds.mp4", 1},
        {"nosdtp_hdv2_1440_ip.mp4", 2},
        {"telvio_xdv2_4ch.mp4", 3},
        {"telvio_xdv9_5994p_pairtc.mp4", 3},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Bytes bytes = ReadFile(ClipPath(c.name));
        CKpQTFile file(CKpByteSource::Memory(bytes));
        ASSERT_EQ(file.Parse(false), 0);
        EXPECT_EQ(c.code, file.ReadPictureFacts().nAspectRatioInformation);
        EXPECT_FALSE(file.IsInputByteStreamOpen());
        const size_t moov = FindType(bytes, "moov");
        ASSERT_EQ(1u, file.GetMetadataRanges().size());
        EXPECT_EQ(moov, file.GetMetadataRanges()[0].nPosition);
        EXPECT_EQ(Peek32(bytes, moov), file.GetMetadataRanges()[0].nSize);

        // A first sample that does not open with a sequence header states nothing.
        const uint8_t kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3};
        const size_t at = static_cast<size_t>(
            std::search(bytes.begin(), bytes.end(), std::begin(kSequenceHeader), std::end(kSequenceHeader)) - bytes.begin());
        ASSERT_LT(at, bytes.size());
        bytes[at + 3] = 0xB2;  // user data
        CKpQTFile other(CKpByteSource::Memory(bytes));
        ASSERT_EQ(other.Parse(false), 0);
        EXPECT_EQ(0, other.ReadPictureFacts().nAspectRatioInformation);
    }
}
