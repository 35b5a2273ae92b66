// The recovery's parts that read file bytes or make the clip XML, on crafted bytes:
// the strict picture-start parse, the box tree, the reference on a committed clip
// and on every cut of it, and the clip XML's timecode and identity.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "RecoverReference.h"
#include "RecoverScan.h"
#include "RecoverWrite.h"

using namespace kprecover;

namespace {

using Bytes = std::vector<uint8_t>;

void Add(Bytes* b, std::initializer_list<int> v) {
    for (int x : v) b->push_back(static_cast<uint8_t>(x));
}

// Sequence header 1920x1080, aspect 16:9 (3), frame rate code 4 (29.97), bit rate,
// marker bit (0x20 of byte 10), no quantiser matrices.
void SequenceHeader(Bytes* b) { Add(b, {0, 0, 1, 0xB3, 0x78, 0x04, 0x38, 0x34, 0xFF, 0xFF, 0xE0, 0x18}); }
// Sequence extension: MP@HL, interlaced (progressive_sequence 0), 4:2:0.
void SequenceExtension(Bytes* b) { Add(b, {0, 0, 1, 0xB5, 0x14, 0x42, 0x00, 0x01, 0x00, 0x00}); }
// GOP header 01:10:00:00, marker bit set, closed_gop as given.
void Gop(Bytes* b, bool closed) { Add(b, {0, 0, 1, 0xB8, 0x04, 0xA8, 0x00, closed ? 0x40 : 0x00}); }
// Picture header: temporal_reference, picture_coding_type; a P/B header has 9 bytes.
void Picture(Bytes* b, int temporalRef, int type) {
    Add(b, {0, 0, 1, 0x00, (temporalRef >> 2) & 0xFF, ((temporalRef & 3) << 6) | (type << 3) | 0x07, 0xFF, 0xF8});
    if (type != 1) b->push_back(0x80);
}
// Picture coding extension, frame picture (structure 3).
void CodingExtension(Bytes* b) { Add(b, {0, 0, 1, 0xB5, 0x8F, 0xFF, 0xF3, 0x80, 0x00}); }
void Slice(Bytes* b, int row) { Add(b, {0, 0, 1, row, 0x12, 0x34}); }

Bytes IPictureStart() {
    Bytes b;
    SequenceHeader(&b);
    SequenceExtension(&b);
    Gop(&b, false);
    Picture(&b, 2, 1);
    CodingExtension(&b);
    Slice(&b, 1);
    return b;
}

}  // namespace

TEST(PictureStartTest, ReadsTheHeadersOfAnIPictureThatOpensAGop) {
    const Bytes b = IPictureStart();
    PictureStart s;
    ASSERT_EQ(ParsePictureStart(b.data(), b.size(), &s), PictureStart::kValid);
    EXPECT_EQ(s.nWidth, 1920);
    EXPECT_EQ(s.nHeight, 1080);
    EXPECT_EQ(s.nSequenceBytes, 22u);
    EXPECT_EQ(s.nPictureHeader, 30u);
    EXPECT_EQ(s.nHeadersEnd, b.size() - 6);
    EXPECT_EQ(s.nType, 1);
    EXPECT_EQ(s.nTemporalReference, 2);
    EXPECT_TRUE(s.bGop);
    EXPECT_FALSE(s.bClosedGop);
    EXPECT_EQ(s.nHours, 1);
    EXPECT_EQ(s.nMinutes, 10);
    EXPECT_FALSE(s.bProgressiveSequence);
    uint32_t num = 0, den = 0;
    ASSERT_TRUE(SequenceFrameRate(s, &num, &den));
    EXPECT_EQ(num, 30000u);
    EXPECT_EQ(den, 1001u);
}

TEST(PictureStartTest, TakesOnlyStartCodesWhoseHeadersParseWithTheirFirstSliceNext) {
    struct Case {
        const char* what;
        Bytes bytes;
        PictureStart::EResult want;
    };
    auto picture = [](int type, bool extension, int slice) {
        Bytes b;
        Picture(&b, 0, type);
        if (extension) CodingExtension(&b);
        Slice(&b, slice);
        return b;
    };
    Bytes noMarker = IPictureStart();
    noMarker[10] &= ~0x20;  // the sequence header's marker bit
    Bytes badRate = IPictureStart();
    badRate[7] = 0x39;  // frame_rate_code 9 (reserved)
    Bytes gopNoMarker;
    Add(&gopNoMarker, {0, 0, 1, 0xB8, 0x04, 0xA0, 0x00, 0x00});  // marker bit clear
    CodingExtension(&gopNoMarker);
    Bytes gopAfterPicture = picture(3, true, 1);
    gopAfterPicture.insert(gopAfterPicture.begin() + 9, {0, 0, 1, 0xB8, 0x04, 0xA8, 0x00, 0x40});
    Bytes stuffed = picture(2, true, 1);
    stuffed.insert(stuffed.end() - 6, {0, 0});  // zero stuffing before the slice
    const Case cases[] = {
        {"a B-picture alone", picture(3, true, 1), PictureStart::kValid},
        {"a P-picture with zero stuffing before its slice", stuffed, PictureStart::kValid},
        {"picture_coding_type 0", picture(0, true, 1), PictureStart::kInvalid},
        {"picture_coding_type 4 (D)", picture(4, true, 1), PictureStart::kInvalid},
        {"no picture coding extension (MPEG-1)", picture(1, false, 1), PictureStart::kInvalid},
        {"a slice other than the first next", picture(1, true, 2), PictureStart::kInvalid},
        {"sequence header without its marker bit", noMarker, PictureStart::kInvalid},
        {"reserved frame rate code", badRate, PictureStart::kInvalid},
        {"GOP header without its marker bit", gopNoMarker, PictureStart::kInvalid},
        {"GOP header after the picture header", gopAfterPicture, PictureStart::kInvalid},
        {"no start code at the first byte", Bytes{1, 0, 0, 1, 0xB3}, PictureStart::kInvalid},
        {"PCM that holds a picture start code", Bytes{0, 0, 1, 0, 0x12, 0x34, 0x56, 0x78, 0x9A, 0, 0, 1, 1}, PictureStart::kInvalid},
    };
    for (const Case& c : cases) {
        PictureStart s;
        EXPECT_EQ(ParsePictureStart(c.bytes.data(), c.bytes.size(), &s), c.want) << c.what;
    }
}

TEST(PictureStartTest, EveryCutOfTheHeadersIsIncompleteOrInvalidNeverValid) {
    const Bytes b = IPictureStart();
    for (size_t n = 0; n + 1 < b.size() - 2; ++n) {
        const Bytes cut(b.begin(), b.begin() + static_cast<std::ptrdiff_t>(n));
        PictureStart s;
        EXPECT_NE(ParsePictureStart(cut.data(), cut.size(), &s), PictureStart::kValid) << n << " bytes";
    }
}

TEST(BoxTreeTest, RejectsSizesThatLeaveTheParentAndNestingWithoutEnd) {
    // moov { trak { size 0x40 but 8 bytes there } }
    const Bytes pastParent = {0, 0, 0, 16, 't', 'r', 'a', 'k', 0, 0, 0, 0x40, 'm', 'd', 'i', 'a'};
    std::vector<Box> boxes;
    std::string why;
    EXPECT_FALSE(ParseBoxes(pastParent.data(), pastParent.size(), 1, &boxes, &why));
    EXPECT_NE(why.find("runs past its parent"), std::string::npos) << why;

    // 64 nested trak boxes.
    Bytes deep;
    for (int i = 0; i < 64; ++i) {
        const uint32_t size = 8 * (64 - i);
        Add(&deep, {int(size >> 24), int((size >> 16) & 0xFF), int((size >> 8) & 0xFF), int(size & 0xFF), 't', 'r', 'a', 'k'});
    }
    boxes.clear();
    EXPECT_FALSE(ParseBoxes(deep.data(), deep.size(), 1, &boxes, &why));
    EXPECT_NE(why.find("deeper"), std::string::npos) << why;

    // A large size (64-bit field) smaller than its header.
    const Bytes tiny = {0, 0, 0, 1, 'f', 'r', 'e', 'e', 0, 0, 0, 0, 0, 0, 0, 8};
    boxes.clear();
    EXPECT_FALSE(ParseBoxes(tiny.data(), tiny.size(), 1, &boxes, &why));
}

TEST(BoxTreeTest, WritesBackWhatItRead) {
    const Bytes moovBody = {0, 0, 0, 16, 't', 'r', 'a', 'k', 0, 0, 0, 8, 'e', 'd', 't', 's', 0, 0, 0, 9, 'f', 'r', 'e', 'e', 7};
    Box moov;
    moov.type = FourCC("moov");
    moov.bContainer = true;
    std::string why;
    ASSERT_TRUE(ParseBoxes(moovBody.data(), moovBody.size(), 1, &moov.children, &why)) << why;
    Bytes out;
    SerializeBox(moov, &out);
    ASSERT_EQ(out.size(), moovBody.size() + 8);
    EXPECT_TRUE(std::equal(moovBody.begin(), moovBody.end(), out.begin() + 8));
}

namespace {
// A name no other test run shares (build trees run their tests side by side).
std::filesystem::path WriteTemp(const std::string& name, const Bytes& bytes) {
    static const std::string run = std::to_string(std::random_device{}());
    // Removed when the test program ends.
    static struct Files {
        std::vector<std::filesystem::path> paths;
        ~Files() {
            std::error_code ignored;
            for (const auto& p : paths) std::filesystem::remove(p, ignored);
        }
    } files;
    const auto path = std::filesystem::temp_directory_path() / (run + "_" + name);
    if (std::find(files.paths.begin(), files.paths.end(), path) == files.paths.end()) files.paths.push_back(path);
    std::ofstream f(path, std::ios::binary | std::ios::trunc);
    f.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    return path;
}
Bytes ReadAll(const std::filesystem::path& path) {
    std::ifstream f(path, std::ios::binary);
    return Bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}
}  // namespace

TEST(ReferenceTest, LearnsTheLayoutOfACommittedClip) {
    CInputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(std::filesystem::path(KP_MP4_CLIPS_DIR) / "telvio_xdv2_4ch.mp4", &why)) << why;
    Reference ref;
    ASSERT_TRUE(LoadReference(file, &ref, &why)) << why;
    ASSERT_EQ(ref.tracks.size(), 5u);
    EXPECT_TRUE(ref.tracks[ref.nVideo].bVideo);
    EXPECT_EQ(ref.tracks[ref.nVideo].nWidth, 1920);
    EXPECT_EQ(ref.audioOrder.size(), 4u);
    EXPECT_EQ(ref.nChunkSamples, 1024u);
    EXPECT_EQ(ref.RoundBytes(1024), 4u * 2048u);
    EXPECT_LE(ref.dMinLead, ref.dMaxLead);
    EXPECT_NE(ref.xml.find("NonRealTimeMeta"), std::string::npos);
}

TEST(ReferenceTest, EveryCutOfItsMoovIsRefusedWithAReason) {
    const Bytes whole = ReadAll(std::filesystem::path(KP_MP4_CLIPS_DIR) / "telvio_xdv2_4ch.mp4");
    ASSERT_GT(whole.size(), 4096u);
    // The moov is the last box: cut it at many points, and change single bytes of its tables.
    size_t refused = 0, tried = 0;
    for (size_t cut = whole.size() - 1; cut > whole.size() - 4096; cut -= 37) {
        const auto path = WriteTemp("telvio_recover_ref_cut.mp4", Bytes(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(cut)));
        CInputFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path, &why));
        Reference ref;
        ++tried;
        if (!LoadReference(file, &ref, &why)) {
            ++refused;
            EXPECT_FALSE(why.empty());
        }
    }
    EXPECT_EQ(refused, tried);
    for (size_t at = whole.size() - 3000; at < whole.size(); at += 7) {
        Bytes changed = whole;
        changed[at] = 0xFF;
        const auto path = WriteTemp("telvio_recover_ref_byte.mp4", changed);
        CInputFile file;
        std::string why;
        ASSERT_TRUE(file.Open(path, &why));
        Reference ref;
        LoadReference(file, &ref, &why);  // any answer, but no crash or overread
    }
}

TEST(ClipXmlTest, TakesTheGopTimeCodeDurationAndNilIdentity) {
    const std::string xml =
        "<NonRealTimeMeta><TargetMaterial umidRef=\"060A2B34\"/><Duration value=\"12\"/>"
        "<LtcChangeTable tcFps=\"30\"><LtcChange frameCount=\"0\" value=\"00001001\" status=\"increment\"/>"
        "<LtcChange frameCount=\"11\" value=\"11001001\" status=\"end\"/></LtcChangeTable></NonRealTimeMeta>";
    struct Case {
        const char* what;
        int h, m, s, f;
        bool drop;
        uint32_t fps;
        uint64_t frames;
        const char* start;
        const char* end;
    };
    const Case cases[] = {
        // 30 fps drop frame across a minute: ;00 and ;01 are left out.
        {"29.97 drop frame", 0, 0, 59, 28, true, 30, 3, "68590000", "42000100"},
        {"25 fps", 10, 0, 0, 0, false, 25, 50, "00000010", "24010010"},
        // 59.94: the frames count pairs, the odd frame is 8 in the seconds' tens digit.
        {"59.94 drop frame pairs", 0, 59, 59, 58, true, 60, 6, "69595900", "41800001"},
    };
    for (const Case& c : cases) {
        PictureStart s;
        s.bGop = true;
        s.nHours = static_cast<uint8_t>(c.h);
        s.nMinutes = static_cast<uint8_t>(c.m);
        s.nSeconds = static_cast<uint8_t>(c.s);
        s.nPictures = static_cast<uint8_t>(c.f);
        s.bDropFrame = c.drop;
        const std::string out = FitClipXml(xml, s, c.frames, c.fps);
        EXPECT_NE(out.find("umidRef=\"" + std::string(64, '0') + "\""), std::string::npos) << c.what;
        EXPECT_NE(out.find("<Duration value=\"" + std::to_string(c.frames) + "\"/>"), std::string::npos) << c.what;
        EXPECT_NE(out.find("<LtcChangeTable tcFps=\"30\">"), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find("frameCount=\"0\" value=\"" + std::string(c.start) + "\""), std::string::npos) << c.what << ": " << out;
        EXPECT_NE(out.find("frameCount=\"" + std::to_string(c.frames - 1) + "\" value=\"" + c.end + "\" status=\"end\""),
                  std::string::npos)
            << c.what << ": " << out;
    }
}

namespace {

// Media data of two pictures with one round of audio between (two mono tracks of
// 16-bit samples, chunks of 4 samples): A = I-picture, then 16 bytes of audio, then
// B = P-picture up to the end of the file. Each picture has a slice for its first
// and its last macroblock row (68 for 1080 lines, interlaced frame pictures).
struct TwoPictures {
    Bytes bytes;
    uint64_t aEnd = 0, bStart = 0;
};
TwoPictures MakeTwoPictures() {
    TwoPictures t;
    Bytes& b = t.bytes;
    b = IPictureStart();
    Slice(&b, 68);
    for (int i = 0; i < 48; ++i) b.push_back(static_cast<uint8_t>(0x55 + i));
    t.aEnd = b.size();
    for (int i = 0; i < 16; ++i) b.push_back(static_cast<uint8_t>(0x81 + i));  // PCM
    t.bStart = b.size();
    Picture(&b, 1, 2);
    CodingExtension(&b);
    Slice(&b, 1);
    Slice(&b, 68);
    for (int i = 0; i < 40; ++i) b.push_back(static_cast<uint8_t>(0x33 + i));
    return t;
}

Reference TwoPictureReference() {
    Reference ref;
    RefTrack video;
    video.bVideo = true;
    video.nTimescale = 30000;
    video.nDelta = 1001;
    video.nWidth = 1920;
    video.nHeight = 1080;
    video.nMaxSample = 1000;
    RefTrack audio;
    audio.nTimescale = 48000;
    audio.nDelta = 1;
    audio.nBytesPerSample = 2;
    ref.tracks = {video, audio, audio};
    ref.nVideo = 0;
    ref.audioOrder = {1, 2};
    ref.nChunkSamples = 4;
    ref.nMaxRounds = 2;
    ref.nMaxPicturesPerChunk = 1;
    // After the first picture: one round (lead 4 - 1601.6) and two rounds both lie
    // within one chunk of the lead the reference shows.
    ref.dMinLead = ref.dMaxLead = -1596;
    return ref;
}

}  // namespace

TEST(ScanTest, TakesTheOneEndThatDecodesAndStopsWhereSeveralOrNoneDo) {
    const TwoPictures t = MakeTwoPictures();
    const auto path = WriteTemp("telvio_recover_scan.mp4", t.bytes);
    CInputFile file;
    std::string why;
    ASSERT_TRUE(file.Open(path, &why));
    MediaData media;
    media.nStart = 0;
    media.nDataEnd = t.bytes.size();
    const Reference ref = TwoPictureReference();

    // A decoder that passes exactly the true picture sizes.
    const uint64_t aSize = t.aEnd, bSize = t.bytes.size() - t.bStart;
    std::vector<uint64_t> tried;
    const ScanResult exact = ScanMediaData(file, media, ref, [&](const std::vector<uint8_t>&, const uint8_t*, size_t n, bool) {
        tried.push_back(n);
        return n == aSize || n == bSize ? EDecode::kClean : n > bSize ? EDecode::kTrailing : EDecode::kBroken;
    });
    ASSERT_EQ(exact.pictures.size(), 2u) << exact.stop;
    EXPECT_EQ(exact.pictures[0].nSize, aSize);
    EXPECT_EQ(exact.pictures[1].nPosition, t.bStart);
    EXPECT_EQ(exact.pictures[1].nSize, bSize);
    EXPECT_TRUE(exact.pictures[0].bSync);
    EXPECT_EQ(exact.pictures[1].nType, 2);
    ASSERT_EQ(exact.audio.size(), 2u);  // one round: a chunk of each track
    EXPECT_EQ(exact.audio[0].nPosition, t.aEnd);
    EXPECT_EQ(exact.audio[1].nPosition, t.aEnd + 8);
    EXPECT_EQ(exact.nEnd, t.bytes.size());
    // Both ends the interleave allows for A were decoded (one and two rounds of audio).
    EXPECT_NE(std::find(tried.begin(), tried.end(), aSize - 16), tried.end());

    const ScanResult several = ScanMediaData(file, media, ref, [](const std::vector<uint8_t>&, const uint8_t*, size_t, bool) {
        return EDecode::kClean;
    });
    EXPECT_TRUE(several.pictures.empty());
    EXPECT_NE(several.stop.find("2 of 2 possible ends decode cleanly"), std::string::npos) << several.stop;

    const ScanResult none = ScanMediaData(file, media, ref, [](const std::vector<uint8_t>&, const uint8_t*, size_t, bool) {
        return EDecode::kBroken;
    });
    EXPECT_TRUE(none.pictures.empty());
    EXPECT_NE(none.stop.find("none of 2 possible ends decodes cleanly"), std::string::npos) << none.stop;
}
