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

TEST(AVIClips, CommittedClipsGiveTheirFormatsRatesAndXml) {
    for (const ClipCase& c : kCases) {
        SCOPED_TRACE(c.name);
        CKpRIFFFile file(CKpByteSource::File((kClips / c.name).wstring().c_str()));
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
        EXPECT_EQ(c.frameBytes, v.nDVFrameSize);
        EXPECT_FALSE(file.ReadPictureFacts().bDVWide) << "ffmpeg writes 4:3 DV unless told otherwise";
        EXPECT_FALSE(file.IsInputByteStreamOpen());
        const AudioFormatInfo a = file.GetAudioFormatInfo(1);
        EXPECT_EQ(c.channels, a.nChannels);
        EXPECT_EQ(16u, a.nBitsPerSample);
        EXPECT_EQ(48000u, a.nSampleRate);

        // The super index, when there is one, answers; the legacy index agrees.
        CKpRIFFFileElement* strl =
            file.ChildOfType(KpRIFFId("hdrl"), false)->ChildOfType(KpRIFFId("strl"), false);
        EXPECT_EQ(c.odml, strl->ChildOfType(KpRIFFId("indx"), false) != nullptr);

        // The metadata: the header list, then the index chunks, in file order, each
        // range starting at its chunk's header.
        const std::string bytes = ReadText(kClips / c.name);
        const std::vector<KpByteRange>& ranges = file.GetMetadataRanges();
        ASSERT_FALSE(ranges.empty());
        EXPECT_EQ(12u, ranges[0].nPosition);
        EXPECT_EQ("LIST", bytes.substr(12, 4));
        EXPECT_EQ("hdrl", bytes.substr(20, 4));
        std::vector<std::string> ids;
        for (size_t k = 0; k < ranges.size(); ++k) {
            ASSERT_LE(ranges[k].nPosition + ranges[k].nSize, bytes.size());
            if (k > 0) {
                EXPECT_GE(ranges[k].nPosition, ranges[k - 1].nPosition + ranges[k - 1].nSize);
                ids.push_back(bytes.substr(ranges[k].nPosition, 4));
            }
        }
        std::vector<std::string> expected = {"idx1"};
        if (c.odml) expected = {"ix00", "ix01", "idx1"};
        EXPECT_EQ(expected, ids);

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

// The 16:9 flag of the first frame's VAUX source control pack: DISP 2 (16:9 full
// format), or 7 in an IEC 61834 frame (APT 0); letterbox (1) and 4:3 (0) are not.
TEST(AVIClips, WideFlagComesFromTheFirstFramesSourceControlPack) {
    const fs::path source = kClips / "telvio_dv25_pal.avi";
    const std::string original = ReadText(source);
    uint64_t framePosition = 0;
    {
        CKpRIFFFile file(CKpByteSource::File(source.wstring().c_str()));
        ASSERT_EQ(0, file.Parse(false));
        framePosition = file.GetEntryPosition(0, 0);
    }
    // The pack in the VAUX blocks (3 to 5) of the first DIF sequence.
    size_t pack = 0;
    for (size_t block = 3; block <= 5 && !pack; ++block)
        for (size_t k = 0; k < 15 && !pack; ++k)
            if (static_cast<uint8_t>(original[framePosition + block * 80 + 3 + 5 * k]) == 0x61)
                pack = framePosition + block * 80 + 3 + 5 * k;
    ASSERT_NE(0u, pack);
    ASSERT_EQ(0, original[framePosition + 4] & 0x07) << "an IEC 61834 frame";
    const fs::path copy = fs::path(::testing::TempDir()) / "kp_dv_wide.avi";
    for (const auto& [disp, wide] : {std::pair<int, bool>{2, true}, {7, true}, {1, false}, {0, false}}) {
        SCOPED_TRACE(disp);
        std::string bytes = original;
        bytes[pack + 2] = static_cast<char>((bytes[pack + 2] & ~0x07) | disp);
        std::ofstream(copy, std::ios::binary | std::ios::trunc) << bytes;
        CKpRIFFFile file(CKpByteSource::File(copy.wstring().c_str()));
        ASSERT_EQ(0, file.Parse(false));
        EXPECT_EQ(wide, file.ReadPictureFacts().bDVWide);
    }
    fs::remove(copy);
}

}  // namespace
