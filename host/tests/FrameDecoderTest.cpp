// The decoding consumer against sample mappings that answer wrongly or hostilely: a
// scripted ISampleMapping over a committed clip's bytes (its video packets as
// ffprobe lists them) or over a small file of its own. Whatever the answers, the
// consumer reports them and goes on: no crash, no endless walk, no read or
// allocation beyond the file.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <limits>
#include <map>
#include <sstream>
#include <string>
#include <vector>

extern "C" {
#include <libavutil/frame.h>
}

#include "FrameDecoder.h"

namespace {

namespace fs = std::filesystem;
using kphost::CClipFile;
using kphost::CMappedVideo;

const fs::path kClip = fs::path(KP_MP4_CLIPS_DIR) / "telvio_xdv2_4ch.mp4";
constexpr acfUInt64 kPropI = 0x500401, kPropP = 0x700801, kPropB = 0x301001;

// Answers from tables the test fills. Track 0 is video; track 1, when it has runs,
// audio. A call whose name is in fail returns its code.
class CScriptedMapping : public AMA::ISampleMapping {
public:
    struct Run {
        acfUInt64 first, samples, position, bytes;
    };
    acfUInt64 count = 0;
    std::vector<acfUInt64> positions, sizes, properties;
    std::vector<acfSInt64> offsets;  // by display position
    std::map<acfUInt64, std::vector<acfUInt64>> dependencies;
    std::map<acfUInt64, acfUInt32> dependencyCounts;  // overrides the list's length
    acfUInt64 audioCount = 0;
    std::vector<Run> runs;
    std::map<std::string, ACFRESULT> fail;

    ACFMETHOD(QueryInterface)(acfIID, void**) override { return ACF_E_NOINTERFACE; }
    ACFMETHOD_(acfUInt32, AddRef)() override { return 1; }
    ACFMETHOD_(acfUInt32, Release)() override { return 1; }
    ACFMETHOD_(acfUInt32, GetNumberOfTracks)() override { return runs.empty() ? 1 : 2; }
    ACFMETHOD(GetNumberOfChannels)(acfUInt32, acfUInt32* n) override {
        *n = 1;
        return ACF_OK;
    }
    ACFMETHOD(GetNumberOfSamples)(acfUInt32 track, acfUInt64* n) override {
        if (Failing("GetNumberOfSamples")) return fail["GetNumberOfSamples"];
        *n = track == 0 ? count : audioCount;
        return ACF_OK;
    }
    ACFMETHOD(GetSampleStride)(acfUInt32 track, acfUInt64* stride) override {
        if (track == 0) return ACF_E_NOTIMPL;
        *stride = 2;
        return ACF_OK;
    }
    ACFMETHOD(GetSampleSize)(acfUInt32, acfUInt64 sample, acfUInt64* size) override {
        if (sample >= sizes.size()) return ACF_E_INVALIDARG;
        *size = sizes[sample];
        return ACF_OK;
    }
    ACFMETHOD(GetSamplePosition)(acfUInt32 track, acfUInt64 sample, acfUInt64* position) override {
        if (track == 1) {
            const Run* run = RunOf(sample);
            if (!run) return ACF_E_INVALIDARG;
            *position = run->position;
            return ACF_OK;
        }
        if (sample >= positions.size()) return ACF_E_INVALIDARG;
        *position = positions[sample];
        return ACF_OK;
    }
    ACFMETHOD(GetSampleTemporalOffset)(acfUInt32, acfUInt64 sample, acfSInt64* offset) override {
        if (sample >= offsets.size()) return ACF_E_INVALIDARG;
        *offset = offsets[sample];
        return ACF_OK;
    }
    ACFMETHOD(GetSampleProperties)(acfUInt32, acfUInt64 sample, acfUInt64* props, acfUInt32* n) override {
        if (sample >= count) return ACF_E_INVALIDARG;
        *props = sample < properties.size() ? properties[sample] : kPropI;
        const auto c = dependencyCounts.find(sample);
        *n = c != dependencyCounts.end() ? c->second : static_cast<acfUInt32>(dependencies[sample].size());
        return ACF_OK;
    }
    ACFMETHOD(GetSampleDependency)(acfUInt32, acfUInt64 sample, acfUInt32 k, acfUInt64* dependency) override {
        ++dependencyCalls;
        const std::vector<acfUInt64>& list = dependencies[sample];
        if (k >= list.size()) return ACF_E_UNEXPECTED;
        *dependency = list[k];
        return ACF_OK;
    }
    ACFMETHOD(GetNumberOfEncodedUnits)(acfUInt32, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitStride)(acfUInt32, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitPosition)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitSizeInBytes)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitSizeInSamples)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitFirstSample)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetEncodedUnitContainingSample)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(GetNumberOfContiguousSamples)(acfUInt32, acfUInt64 sample, acfUInt64* n) override {
        const Run* run = RunOf(sample);
        if (!run) return ACF_E_INVALIDARG;
        *n = run->samples;
        return ACF_OK;
    }
    ACFMETHOD(GetNumberOfContiguousBytes)(acfUInt32, acfUInt64 sample, acfUInt64* n) override {
        const Run* run = RunOf(sample);
        if (!run) return ACF_E_INVALIDARG;
        *n = run->bytes;
        return ACF_OK;
    }
    ACFMETHOD(GetNumberOfContiguousEncodedUnits)(acfUInt32, acfUInt64, acfUInt64*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(RegisterSampleRangeHint)(acfUInt32, acfUInt64, acfUInt64, acfUInt32*) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(UnregisterSampleRangeHint)(acfUInt32) override { return ACF_E_NOTIMPL; }
    ACFMETHOD(SetStorageCallback)(AMA::IStorageCallback*) override { return ACF_E_NOTIMPL; }

    int dependencyCalls = 0;

private:
    bool Failing(const std::string& call) { return fail.count(call) != 0; }
    const Run* RunOf(acfUInt64 sample) const {
        for (const Run& run : runs)
            if (run.first == sample) return &run;
        return nullptr;
    }
};

// The committed clip's video as ffprobe lists it: positions, sizes and picture
// types in stored order, and offsets from the presentation order.
void ScriptFromProbe(CScriptedMapping* m) {
    std::ifstream csv(fs::path(kClip).replace_extension(".ffprobe.csv"));
    std::string line;
    std::vector<long long> pts;
    while (std::getline(csv, line)) {
        std::vector<std::string> f;
        std::stringstream fields(line);
        for (std::string x; std::getline(fields, x, ',');) f.push_back(x);
        if (f.size() < 10 || f[0] != "packet" || f[1] != "0") continue;
        m->positions.push_back(std::stoull(f[2]));
        m->sizes.push_back(std::stoull(f[3]));
        pts.push_back(std::stoll(f[4]));
        m->properties.push_back(f[8] == "I" ? kPropI : f[8] == "P" ? kPropP : kPropB);
    }
    m->count = m->positions.size();
    std::vector<acfUInt64> order(m->count);
    for (acfUInt64 i = 0; i < m->count; ++i) order[i] = i;
    std::sort(order.begin(), order.end(), [&](acfUInt64 a, acfUInt64 b) { return pts[a] < pts[b]; });
    for (acfUInt64 d = 0; d < m->count; ++d)
        m->offsets.push_back(static_cast<acfSInt64>(order[d]) - static_cast<acfSInt64>(d));
}

struct Collected {
    std::vector<std::string> problems;
    kphost::ProblemSink Sink() {
        return [this](const std::string& text) { problems.push_back(text); };
    }
    bool Has(const std::string& part) const {
        return std::any_of(problems.begin(), problems.end(),
                           [&](const std::string& p) { return p.find(part) != std::string::npos; });
    }
};

class FrameDecoderTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(m_File.Open(kClip.u8string(), &m_Why)) << m_Why; }
    CClipFile m_File;
    CScriptedMapping m_Mapping;
    Collected m_Problems;
    std::string m_Why;
};

TEST_F(FrameDecoderTest, WholeTrackFromTheClipsPacketsComesOutInStampOrder) {
    ScriptFromProbe(&m_Mapping);
    ASSERT_EQ(12u, m_Mapping.count);
    CMappedVideo video(&m_Mapping, &m_File);
    ASSERT_TRUE(video.Load(m_Problems.Sink(), &m_Why)) << m_Why;
    EXPECT_EQ(kphost::EVideoCoding::kMPEG2, video.Coding());
    std::vector<acfUInt64> all(m_Mapping.count), stamps;
    for (acfUInt64 i = 0; i < m_Mapping.count; ++i) all[i] = i;
    ASSERT_TRUE(video.Decode(
        all, [&](const kphost::DecodedPicture& p) { stamps.push_back(p.stamped ? p.stamp : 999); },
        m_Problems.Sink(), &m_Why));
    EXPECT_TRUE(m_Problems.problems.empty()) << m_Problems.problems.front();
    std::vector<acfUInt64> expected(12);
    for (acfUInt64 i = 0; i < 12; ++i) expected[i] = i;
    EXPECT_EQ(expected, stamps);
}

// A sample whose bytes are not a picture, or lie beyond the file, is reported with
// its number; the walk goes on and every other picture comes out.
TEST_F(FrameDecoderTest, BadSamplesAreReportedAndTheWalkGoesOn) {
    ScriptFromProbe(&m_Mapping);
    ASSERT_EQ(kPropB, m_Mapping.properties[2]);
    ASSERT_EQ(kPropB, m_Mapping.properties[5]);
    m_Mapping.positions[2] = 0;                      // the file's first atoms: no picture
    m_Mapping.sizes[2] = 200;
    m_Mapping.positions[5] = m_File.Size() - 10;     // runs past the end
    m_Mapping.sizes[5] = 11;
    m_Mapping.sizes[8] = 0;                          // nothing to decode
    CMappedVideo video(&m_Mapping, &m_File);
    ASSERT_TRUE(video.Load(m_Problems.Sink(), &m_Why)) << m_Why;
    std::vector<acfUInt64> all(m_Mapping.count), stamps;
    for (acfUInt64 i = 0; i < m_Mapping.count; ++i) all[i] = i;
    ASSERT_TRUE(video.Decode(
        all, [&](const kphost::DecodedPicture& p) { stamps.push_back(p.stamp); }, m_Problems.Sink(), &m_Why));
    EXPECT_TRUE(m_Problems.Has("sample 5: bytes ")) << ::testing::PrintToString(m_Problems.problems);
    EXPECT_TRUE(m_Problems.Has("sample 8: size 0"));
    EXPECT_TRUE(m_Problems.Has("sample 2: decoder error: ")) << ::testing::PrintToString(m_Problems.problems);
    // What a damaged picture does to its neighbours is the decoder's business; the
    // first picture and those after the bad samples come out, the unread ones not.
    auto shown = [&](acfUInt64 sample) {
        return std::count(stamps.begin(), stamps.end(), static_cast<acfUInt64>(video.StampOf(sample)));
    };
    for (acfUInt64 s : {0, 9, 10, 11}) EXPECT_EQ(1, shown(s)) << "sample " << s;
    for (acfUInt64 s : {5, 8}) EXPECT_EQ(0, shown(s)) << "sample " << s;
}

TEST_F(FrameDecoderTest, TrackLevelFailuresRefuseTheClip) {
    struct Case {
        const char* name;
        acfUInt64 count;
        bool failCount;
        acfUInt64 firstPosition;
        const char* why;
    } cases[] = {
        {"no samples", 0, false, 0, "has no samples"},
        {"failed count", 3, true, 0, "GetNumberOfSamples failed"},
        {"more samples than bytes", 0, false, 0, "claims"},
        {"first sample not video", 3, false, 8, "neither MPEG-2 video nor DV"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedMapping m;
        ScriptFromProbe(&m);
        m.count = std::string(c.name) == "more samples than bytes" ? m_File.Size() + 1 : c.count;
        if (c.failCount) m.fail["GetNumberOfSamples"] = ACF_E_UNEXPECTED;
        if (c.firstPosition) m.positions[0] = c.firstPosition;
        CMappedVideo video(&m, &m_File);
        std::string why;
        EXPECT_FALSE(video.Load(m_Problems.Sink(), &why));
        EXPECT_NE(std::string::npos, why.find(c.why)) << why;
    }
}

// Offsets that point outside the track, at extreme values, or at a sample already
// shown are reported; the rest of the display order stands.
TEST_F(FrameDecoderTest, DisplayOrderFaultsAreReported) {
    ScriptFromProbe(&m_Mapping);
    const acfUInt64 n = m_Mapping.count;
    m_Mapping.offsets.assign(n, 0);
    m_Mapping.offsets[1] = -2;                                         // before sample 0
    m_Mapping.offsets[2] = std::numeric_limits<acfSInt64>::min();
    m_Mapping.offsets[3] = std::numeric_limits<acfSInt64>::max();
    m_Mapping.offsets[4] = static_cast<acfSInt64>(n - 4);              // one past the end
    m_Mapping.offsets[5] = 1;                                          // sample 6, shown again at 6
    CMappedVideo video(&m_Mapping, &m_File);
    ASSERT_TRUE(video.Load(m_Problems.Sink(), &m_Why)) << m_Why;
    for (const char* text : {"display position 1: temporal offset -2 points outside",
                             "display position 2: temporal offset -9223372036854775808 points outside",
                             "display position 3: temporal offset 9223372036854775807 points outside",
                             "display position 4: temporal offset 8 points outside",
                             "display position 6 shows sample 6, already shown at display position 5",
                             "sample 5: shown at no display position"})
        EXPECT_TRUE(m_Problems.Has(text)) << text << " in " << ::testing::PrintToString(m_Problems.problems);
    EXPECT_EQ(6, video.SampleAt(5));
    EXPECT_EQ(-1, video.SampleAt(6));
    EXPECT_EQ(7, video.SampleAt(7));
}

// Dependencies in a loop, outside the track, stored later, failing, or counted in
// billions: followed once each, reported, and the walk ends.
TEST_F(FrameDecoderTest, DependencyWalkIsBoundedAndReportsWrongAnswers) {
    ScriptFromProbe(&m_Mapping);
    m_Mapping.dependencies[6] = {4, 99};        // 99 is outside the track
    m_Mapping.dependencies[4] = {1, 6};         // back to 6: a loop, and stored later
    m_Mapping.dependencies[1] = {0};
    m_Mapping.dependencyCounts[0] = 0xFFFFFFFF; // but names none
    CMappedVideo video(&m_Mapping, &m_File);
    ASSERT_TRUE(video.Load(m_Problems.Sink(), &m_Why)) << m_Why;
    const std::vector<acfUInt64> set = video.DependencySet(6, m_Problems.Sink());
    EXPECT_EQ((std::vector<acfUInt64>{0, 1, 4, 6}), set);
    EXPECT_TRUE(m_Problems.Has("sample 6: dependency 1 is sample 99, outside the track"));
    EXPECT_TRUE(m_Problems.Has("sample 4: dependency 1 is sample 6, not stored before it"));
    EXPECT_TRUE(m_Problems.Has("sample 0: 4294967295 dependencies, only the first 256 followed"));
    EXPECT_TRUE(m_Problems.Has("sample 0: GetSampleDependency(0) failed"));
    EXPECT_LE(m_Mapping.dependencyCalls, 2 + 2 + 1 + 256);
}

// A sample that names itself needs itself decoded first: a wrong answer, reported.
TEST_F(FrameDecoderTest, ASampleNamingItselfIsReported) {
    ScriptFromProbe(&m_Mapping);
    m_Mapping.dependencies[4] = {1, 4};
    m_Mapping.dependencies[1] = {0};
    CMappedVideo video(&m_Mapping, &m_File);
    ASSERT_TRUE(video.Load(m_Problems.Sink(), &m_Why)) << m_Why;
    EXPECT_EQ((std::vector<acfUInt64>{0, 1, 4}), video.DependencySet(4, m_Problems.Sink()));
    EXPECT_TRUE(m_Problems.Has("sample 4: dependency 1 is sample 4, not stored before it"));
}

// Audio runs that would loop forever or read beyond the file fail the digest.
TEST_F(FrameDecoderTest, AudioRunsMustAdvanceAndStayInTheFile) {
    const acfUInt64 size = m_File.Size();
    struct Case {
        const char* name;
        acfUInt64 count;
        std::vector<CScriptedMapping::Run> runs;
        const char* why;  // nullptr: the digest succeeds
    } cases[] = {
        {"two runs", 6, {{0, 4, 100, 8}, {4, 2, 300, 4}}, nullptr},
        {"a run of no samples", 6, {{0, 0, 100, 8}}, "a run of 0 samples"},
        {"a run past the track", 6, {{0, 7, 100, 14}}, "a run of 7 samples"},
        {"a run past the file", 6, {{0, 6, size - 4, 12}}, "leaves the file"},
        {"a run at a wrapping position", 6, {{0, 6, ~0ull - 2, 12}}, "leaves the file"},
        {"a sample without a run", 6, {{0, 4, 100, 8}}, "sample 4: GetSamplePosition failed"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CScriptedMapping m;
        m.audioCount = c.count;
        m.runs = c.runs;
        kphost::AudioDigest digest;
        std::string why;
        const bool ok = kphost::DigestAudioTrack(&m, 1, &m_File, &digest, &why);
        EXPECT_EQ(c.why == nullptr, ok) << why;
        if (c.why) {
            EXPECT_NE(std::string::npos, why.find(c.why)) << why;
        }
        if (ok) {
            EXPECT_EQ(12u, digest.bytes);
            EXPECT_EQ(2u, digest.runs);
            EXPECT_EQ(32u, digest.md5.size());
        }
    }
}

}  // namespace

// The sequence header handed to a fresh decoder is the one a sample opens with,
// extensions and user data included, up to its GOP or picture header; a header
// after the first picture, one cut by the sample's end or one too long is none.
TEST(FindSequenceHeader, TakesTheHeaderBeforeTheFirstPicture) {
    const std::vector<uint8_t> header = {0, 0, 1, 0xB3, 0x16, 0x00, 0xF0, 0x13, 0, 0, 1, 0xB5, 0x14, 0x8A,
                                         0, 0, 1, 0xB2, 'u', 's', 'e', 'r'};
    const std::vector<uint8_t> gop = {0, 0, 1, 0xB8, 0x00, 0x08, 0x00, 0x00};
    const std::vector<uint8_t> picture = {0, 0, 1, 0x00, 0x00, 0x0F, 0xFF, 0xF8};
    auto cat = [](std::initializer_list<std::vector<uint8_t>> parts) {
        std::vector<uint8_t> out = {0xFF};  // a stray byte before the first start code
        for (const auto& p : parts) out.insert(out.end(), p.begin(), p.end());
        return out;
    };
    struct Case {
        const char* name;
        std::vector<uint8_t> sample;
        bool found;
        size_t offset, length;
    };
    std::vector<uint8_t> longHeader = header;
    longHeader.insert(longHeader.end(), 5000, 0x11);
    const Case cases[] = {
        {"before a GOP header", cat({header, gop, picture}), true, 1, header.size()},
        {"before a picture", cat({header, picture}), true, 1, header.size()},
        {"after the first picture", cat({picture, header, gop}), false, 0, 0},
        {"none", cat({gop, picture}), false, 0, 0},
        {"cut by the sample's end", cat({header}), false, 0, 0},
        {"longer than any header", cat({longHeader, picture}), false, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        size_t offset = 0, length = 0;
        EXPECT_EQ(c.found, kphost::FindSequenceHeader(c.sample.data(), c.sample.size(), &offset, &length));
        if (c.found) {
            EXPECT_EQ(c.offset, offset);
            EXPECT_EQ(c.length, length);
        }
    }
}
