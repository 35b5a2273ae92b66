// The committed AVI clips (scripts/make-avi-test-clips.sh): formats, rates and the
// clip XML as the reader finds them in files that ffmpeg and the project's tool wrote.
// Positions and sizes are cross-checked against ffprobe at the host level.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "KpRIFFFile.h"

namespace fs = std::filesystem;

namespace {

const fs::path kClips = KP_AVI_CLIPS_DIR;

struct ClipCase {
    const char* name;
    uint16_t width, height;
    int32_t rateNum;
    uint32_t rateDen;
    uint32_t channels;
    uint32_t frameBytes;
    bool odml;  // OpenDML indexes and clip XML
};

const ClipCase kCases[] = {
    {"telvio_dv25_pal.avi", 720, 576, 25, 1, 2, 144000, false},
    {"telvio_dv25_ntsc.avi", 720, 480, 30000, 1001, 1, 120000, true},
    {"telvio_dv50_pal.avi", 720, 576, 25, 1, 2, 288000, true},
};

std::string ReadText(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

TEST(AVIClips, FormatsRatesAndXml) {
    for (const ClipCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CKpRIFFFile file((kClips / c.name).wstring().c_str());
        ASSERT_EQ(0, file.Parse(false)) << file.GetLastFailure();
        ASSERT_EQ(2u, file.GetTrackList().size());
        const VideoFormatInfo v = file.GetVideoFormatInfo(0);
        EXPECT_EQ(Video_Codec_DV, v.nCodecType);
        EXPECT_EQ(c.width, v.wWidth);
        EXPECT_EQ(c.height, v.wHeight);
        EXPECT_EQ(3u, file.GetDuration());
        EXPECT_EQ(c.rateNum, file.GetEditRateNumerator());
        EXPECT_EQ(c.rateDen, file.GetEditRateDenominator());
        for (uint64_t n = 0; n < 3; ++n) EXPECT_EQ(c.frameBytes, file.GetEntrySize(0, n));
        const AudioFormatInfo a = file.GetAudioFormatInfo(1);
        EXPECT_EQ(c.channels, a.nChannels);
        EXPECT_EQ(16u, a.nBitsPerSample);
        EXPECT_EQ(48000u, a.nSampleRate);

        // The super index, when there is one, answers; the legacy index agrees.
        CKpRIFFFileElement* strl =
            file.ChildOfType(KpRIFFId("hdrl"), false)->ChildOfType(KpRIFFId("strl"), false);
        EXPECT_EQ(c.odml, strl->ChildOfType(KpRIFFId("indx"), false) != nullptr);

        const fs::path xml = (kClips / c.name).replace_extension(".xml");
        if (c.odml) {
            const std::string text = ReadText(xml);
            ASSERT_EQ(text.size() + 1, file.GetAVIXMLString(nullptr));
            std::vector<char> buffer(text.size() + 1);
            file.GetAVIXMLString(buffer.data());
            EXPECT_EQ(text, std::string(buffer.data()));
        } else {
            EXPECT_EQ(0u, file.GetAVIXMLString(nullptr));
        }
    }
}

}  // namespace
