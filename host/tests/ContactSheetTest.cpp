// The contact sheet's choice of pictures and its layout, and the picture checksum
// taken from the decoder's planes, on frames made here.
#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
#include <libavutil/imgutils.h>
#include <libavutil/md5.h>
}

#include "ContactSheet.h"
#include "FrameDecoder.h"

namespace {

using kphost::CContactSheet;
using kphost::SheetPositions;

struct FrameFree {
    void operator()(AVFrame* f) const { av_frame_free(&f); }
};
using FramePtr = std::unique_ptr<AVFrame, FrameFree>;

// A frame of the format and size whose bytes follow a pattern, with rows padded
// beyond their width (as a decoder leaves them) and the padding filled with noise.
FramePtr PatternFrame(AVPixelFormat format, int width, int height, AVRational sar = {1, 1}) {
    FramePtr frame(av_frame_alloc());
    if (!frame) return nullptr;
    frame->format = format;
    frame->width = width;
    frame->height = height;
    frame->sample_aspect_ratio = sar;
    if (av_frame_get_buffer(frame.get(), 64) < 0) return nullptr;
    for (int p = 0; p < 4 && frame->buf[p]; ++p)
        for (size_t i = 0; i < frame->buf[p]->size; ++i) frame->buf[p]->data[i] = static_cast<uint8_t>(i * 7 + p * 31 + (i >> 9));
    return frame;
}

std::string PackedMD5(const AVFrame& frame) {
    const AVPixelFormat format = static_cast<AVPixelFormat>(frame.format);
    const int size = av_image_get_buffer_size(format, frame.width, frame.height, 1);
    std::vector<uint8_t> packed(static_cast<size_t>(size));
    av_image_copy_to_buffer(packed.data(), size, frame.data, frame.linesize, format, frame.width, frame.height, 1);
    uint8_t digest[16];
    av_md5_sum(digest, packed.data(), size);
    char hex[33];
    for (int i = 0; i < 16; ++i) std::snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

TEST(SheetPositionsTest, SpreadEvenlyFromFirstToLast) {
    const struct {
        uint64_t pictures;
        unsigned count;
        std::vector<uint64_t> want;
    } cases[] = {
        {15, 12, {0, 1, 3, 4, 5, 6, 8, 9, 10, 11, 13, 14}},
        {15, 6, {0, 3, 6, 8, 11, 14}},
        {100, 5, {0, 25, 50, 74, 99}},
        {2, 2, {0, 1}},
        // One picture: the first.
        {107892, 1, {0}},
        // More asked than the clip has: each picture once.
        {5, 12, {0, 1, 2, 3, 4}},
        {1, 1000, {0}},
        {0, 12, {}},
        {15, 0, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictures) + " pictures, count " + std::to_string(c.count));
        EXPECT_EQ(SheetPositions(c.pictures, c.count), c.want);
    }
}

TEST(SheetPositionsTest, LongClipsKeepStepsEvenWithoutOverflow) {
    const struct {
        uint64_t pictures;
        unsigned count;
    } cases[] = {{107892, 12}, {107892, 1000}, {UINT64_MAX, 1000}, {1000, 1000}, {1001, 1000}};
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.pictures) + " pictures, count " + std::to_string(c.count));
        const std::vector<uint64_t> positions = SheetPositions(c.pictures, c.count);
        ASSERT_EQ(positions.size(), c.count);
        EXPECT_EQ(positions.front(), 0u);
        EXPECT_EQ(positions.back(), c.pictures - 1);
        // Steps differ by at most one and never repeat a picture.
        const uint64_t step = (c.pictures - 1) / (c.count - 1);
        for (size_t i = 1; i < positions.size(); ++i) {
            const uint64_t d = positions[i] - positions[i - 1];
            EXPECT_GE(positions[i], positions[i - 1]);
            EXPECT_TRUE(d == step || d == step + 1) << "step " << d << " at " << i;
        }
    }
}

TEST(ContactSheetTest, SizeFollowsCellsAndAspectRatio) {
    const struct {
        unsigned cells;
        int width, height;
        AVRational sar;
        int thumbHeight;
    } cases[] = {
        {12, 1920, 1080, {1, 1}, 108},    // 16:9
        {15, 1440, 1080, {4, 3}, 108},    // 1440 anamorphic to 16:9
        {1, 720, 576, {16, 15}, 144},     // 4:3 PAL
        {5, 720, 480, {8, 9}, 144},       // 4:3 NTSC
        {2, 400, 1600, {1, 1}, 768},      // taller than wide: at most four thumbnail widths
        {4, 1280, 720, {0, 1}, 108},      // no aspect ratio: square pixels
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.cells) + " cells of " + std::to_string(c.width) + "x" + std::to_string(c.height));
        FramePtr frame = PatternFrame(AV_PIX_FMT_YUV420P, c.width, c.height, c.sar);
        ASSERT_TRUE(frame);
        CContactSheet sheet(c.cells, {"CLIP", "01:00:00;00", "00:00:00;15  15 PICTURES"});
        std::string why;
        ASSERT_TRUE(sheet.Add(*frame, c.cells - 1, "01:00:00;14", 'P', 'P', &why)) << why;
        const int rows = static_cast<int>((c.cells + 3) / 4);
        EXPECT_EQ(sheet.ThumbHeight(), c.thumbHeight);
        EXPECT_EQ(sheet.Width(), 6 + 4 * (192 + 6));
        // No label is red: no legend line.
        EXPECT_EQ(sheet.Height(), 6 + 2 * 20 + rows * (c.thumbHeight + 20 + 6));
    }
}

TEST(ContactSheetTest, LabelsMarkATypeTheDecoderReadsOtherwise) {
    FramePtr frame = PatternFrame(AV_PIX_FMT_YUV420P, 320, 180);
    ASSERT_TRUE(frame);
    CContactSheet sheet(3, {"CLIP", "", "3 PICTURES"});
    std::string why;
    ASSERT_TRUE(sheet.Add(*frame, 0, "#0", 'I', 'I', &why)) << why;
    const int withoutLegend = sheet.Height();
    ASSERT_TRUE(sheet.Add(*frame, 1, "#1", 'B', 'P', &why)) << why;
    // The first red label brings the legend line; the cells above keep their pixels.
    EXPECT_EQ(sheet.Height(), withoutLegend + 20 + 6);
    ASSERT_TRUE(sheet.Add(*frame, 2, "#2", 'B', 'B', &why)) << why;
    const uint32_t red = 0xB01010;
    const int labelY = 6 + 2 * 20 + sheet.ThumbHeight() + 1;
    // The label's right end: beyond the text, the ground colour.
    EXPECT_NE(sheet.Pixel(6 + 190, labelY), red);
    EXPECT_EQ(sheet.Pixel(6 + 198 + 190, labelY), red);
    EXPECT_NE(sheet.Pixel(6 + 2 * 198 + 190, labelY), red);
    // The legend shows the same colour, at the bottom left.
    EXPECT_EQ(sheet.Pixel(7, sheet.Height() - 6 - 1), red);

    // Cells beyond the sheet and pictures without a size are refused.
    EXPECT_FALSE(sheet.Add(*frame, 3, "#3", 'B', 'B', &why));
    FramePtr empty(av_frame_alloc());
    ASSERT_TRUE(empty);
    EXPECT_FALSE(sheet.Add(*empty, 0, "#0", 'I', 'I', &why));
}

// The header's pixels of a sheet whose clip has the name.
std::vector<uint32_t> HeaderPixels(const std::string& name) {
    FramePtr frame = PatternFrame(AV_PIX_FMT_YUV420P, 320, 180);
    CContactSheet sheet(1, {name, "", "1 PICTURE"});
    std::string why;
    std::vector<uint32_t> pixels;
    if (!frame || !sheet.Add(*frame, 0, "#0", 'I', 'I', &why)) return pixels;
    for (int y = 0; y < CContactSheet::kMargin + CContactSheet::kLineHeight; ++y)
        for (int x = 0; x < sheet.Width(); ++x) pixels.push_back(sheet.Pixel(x, y));
    return pixels;
}

// A name in any language reads on the sheet: letters with diacritics (composed or
// followed by combining marks) as their base letters, other scripts as code points.
TEST(ContactSheetTest, NamesOutsideAsciiReadAsLettersOrCodePoints) {
    const struct {
        const char* name;
        const char* drawnAs;
    } cases[] = {
        {"SZENE 1 \xC3\x9C" "BERGANG CAF\xC3\x89", "SZENE 1 UBERGANG CAFE"},           // composed
        {"SZENE 1 U\xCC\x88" "BERGANG CAFE\xCC\x81", "SZENE 1 UBERGANG CAFE"},         // combining marks
        {"\xC5\x81\xC3\xB3" "d\xC5\xBA \xC4\x8C\xC3\xA6sar \xC3\x9F", "Lodz Caesar ss"},  // Latin Extended-A
        {"\xE6\x9D\xB1\xE4\xBA\xAC 2", "U+6771 U+4EAC 2"},                            // other scripts
        {"\xF0\x9F\x8E\xAC \xCE\xB1", "U+1F3AC U+03B1"},
        {"\xE6\x9D\xB1\xCC\x81\xE4\xBA\xAC", "U+6771 U+4EAC"},                   // a mark between
        {"A\xFF" "B\xC3", "A?B?"},                                                       // no UTF-8
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drawnAs);
        EXPECT_EQ(kphost::SheetText(c.name), c.drawnAs);
        const std::vector<uint32_t> drawn = HeaderPixels(c.name);
        ASSERT_FALSE(drawn.empty());
        EXPECT_EQ(drawn, HeaderPixels(c.drawnAs));
    }
    // Not each unknown letter as '?', as before.
    EXPECT_NE(HeaderPixels("SZENE 1 \xC3\x9C" "BERGANG CAF\xC3\x89"), HeaderPixels("SZENE 1 ?BERGANG CAF?"));
}

TEST(ContactSheetTest, NoPictureNoFile) {
    CContactSheet sheet(4, {"CLIP", "", "4 PICTURES"});
    std::string why;
    EXPECT_FALSE(sheet.Write(testing::TempDir() + "/empty_sheet.png", &why));
    EXPECT_EQ(why, "no picture for the sheet");
}

// The checksum from the planes where they lie is the one of the packed copy ffmpeg's
// framemd5 hashes, whatever the padding, subsampling (odd sizes round the chroma up)
// or plane layout; palette formats take the packed copy.
TEST(PictureMD5Test, PlanesHashAsThePackedCopy) {
    const struct {
        AVPixelFormat format;
        int width, height;
    } cases[] = {
        {AV_PIX_FMT_YUV420P, 1920, 1080}, {AV_PIX_FMT_YUV420P, 33, 17}, {AV_PIX_FMT_YUV422P, 1440, 1080},
        {AV_PIX_FMT_YUV411P, 720, 480},   {AV_PIX_FMT_YUV411P, 35, 5},  {AV_PIX_FMT_NV12, 31, 9},
        {AV_PIX_FMT_GRAY8, 7, 3},         {AV_PIX_FMT_RGB24, 13, 11},   {AV_PIX_FMT_PAL8, 16, 4},
        {AV_PIX_FMT_YUV420P10LE, 19, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::string(av_get_pix_fmt_name(c.format)) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        FramePtr frame = PatternFrame(c.format, c.width, c.height);
        ASSERT_TRUE(frame);
        int size = 0;
        EXPECT_EQ(kphost::PictureMD5(*frame, &size), PackedMD5(*frame));
        EXPECT_EQ(size, av_image_get_buffer_size(c.format, c.width, c.height, 1));
    }
}

}  // namespace
