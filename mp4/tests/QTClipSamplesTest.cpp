// The sample queries on the real clips (scripts/make-test-clips.sh), read from disk
// and checked against the clips' own bytes: every video sample is a picture whose
// coding type and temporal reference agree with the answers, and the video samples
// and audio runs together cover the media data exactly once.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "TestSupport.h"

using namespace mp4test;

namespace {


// With a sample-dependency table or without one (the types then come from the
// picture headers), the answers are the same.
struct ClipSamples {
    const char* name;
    uint64_t untrackedBytes;  // media data of tracks without a record (timecode)
};

const ClipSamples kClips[] = {
    {"telvio_xdv2_4ch.mp4", 0},
    {"telvio_hdv2_closedgop.mp4", 4},
    {"telvio_xdv3_nosdtp.mp4", 0},
    {"mp4v_mpeg2_esds.mp4", 0},
    {"telvio_xdv2_alaw.mp4", 0},  // A-law stereo: two bytes a sample frame
};

// The picture header of a stored picture: coding type (1 I, 2 P, 3 B) and temporal
// reference; type 0 when the sample holds none.
struct Picture {
    int type = 0;
    int temporalReference = -1;
};

Picture PictureIn(const Bytes& file, uint64_t position, uint64_t size) {
    const uint64_t end = std::min<uint64_t>(position + size, file.size());
    for (uint64_t i = position; i + 6 <= end; ++i) {
        if (file[i] == 0 && file[i + 1] == 0 && file[i + 2] == 1 && file[i + 3] == 0) {
            return Picture{(file[i + 5] >> 3) & 7, (file[i + 4] << 2) | (file[i + 5] >> 6)};
        }
    }
    return Picture{};
}

// gtest names a failing case by the clip, not by its bytes.
void PrintTo(const ClipSamples& c, std::ostream* os) { *os << c.name; }

}  // namespace

class QTClipSamples : public ::testing::TestWithParam<ClipSamples> {};

TEST_P(QTClipSamples, AnswersAgreeWithTheClipsBytes) {
    const ClipSamples& c = GetParam();
    const Bytes bytes = ReadFile(ClipPath(c.name));
    const size_t mdat = FindType(bytes, "mdat");
    ASSERT_NE(mdat, std::string::npos);
    const uint64_t payloadStart = mdat + 8, payloadEnd = mdat + Peek32(bytes, mdat);

    CKpQTFile file(CKpByteSource::File(Wide(ClipPath(c.name))));
    ASSERT_EQ(file.Parse(true), 0) << file.GetLastFailure();
    std::vector<std::pair<uint64_t, uint64_t>> ranges;  // [start, end) of every sample and run

    // video
    const uint64_t n = file.GetTotalEntriesforTrack(0);
    ASSERT_GT(n, 0u);
    std::vector<Picture> pictures;
    for (uint64_t k = 0; k < n; ++k) {
        const uint64_t pos = file.GetEntryPosition(0, k), size = file.GetEntrySize(0, k);
        ranges.emplace_back(pos, pos + size);
        pictures.push_back(PictureIn(bytes, pos, size));
        ASSERT_NE(pictures.back().type, 0) << "sample " << k << " holds no picture";
    }
    for (uint64_t k = 0; k < n; ++k) {
        SCOPED_TRACE(k);
        uint32_t deps = 99;
        const uint64_t props = file.GetSampleProperties(0, k, deps);
        const int type = pictures[k].type;
        if (type == 1) {
            EXPECT_EQ(props, 0x500401u);
        } else {
            EXPECT_EQ(props, type == 2 ? 0x700801u : 0x301001u);
        }
        for (uint32_t d = 0; d < deps; ++d) {
            const uint64_t dep = file.GetSampleDependency(0, k, d);
            EXPECT_LT(dep, k);
            EXPECT_TRUE(pictures[dep].type == 1 || pictures[dep].type == 2) << "dependency " << dep;
        }
        // display position k shows stored sample k + offset
        const int64_t shown = int64_t(k) + file.GetTemporalOffset(0, k);
        ASSERT_GE(shown, 0);
        ASSERT_LT(shown, int64_t(n));
        EXPECT_EQ(pictures[size_t(shown)].temporalReference, int(k));  // one GOP from 0
    }

    // audio: every track walked from sample 0 by its contiguous runs
    for (uint32_t t = 1; t < file.GetTrackList().size(); ++t) {
        SCOPED_TRACE(t);
        const uint64_t total = file.GetTotalEntriesforTrack(t);
        const uint64_t stride = file.GetSampleStride(t);
        ASSERT_GT(stride, 0u);
        EXPECT_EQ(file.GetEntrySize(t, 0), stride);
        uint64_t s = 0;
        while (s < total) {
            const uint64_t run = file.GetContiguousSamples(t, s);
            ASSERT_GT(run, 0u) << "sample " << s;
            ASSERT_LE(run, total - s);
            const uint64_t pos = file.GetEntryPosition(t, s);
            EXPECT_EQ(file.GetContiguousBytes(t, s), run * stride);
            EXPECT_EQ(file.GetEntryPosition(t, s + run - 1), pos + (run - 1) * stride);
            ranges.emplace_back(pos, pos + run * stride);
            s += run;
        }
    }

    // every byte range in the media data, none overlapping another, together all of it
    std::sort(ranges.begin(), ranges.end());
    uint64_t covered = 0, previousEnd = payloadStart;
    for (const auto& [start, end] : ranges) {
        EXPECT_GE(start, previousEnd) << start;
        EXPECT_LE(end, payloadEnd) << start;
        covered += end - start;
        previousEnd = end;
    }
    EXPECT_EQ(covered + c.untrackedBytes, payloadEnd - payloadStart);
}

INSTANTIATE_TEST_SUITE_P(Clips, QTClipSamples, ::testing::ValuesIn(kClips),
                         [](const ::testing::TestParamInfo<ClipSamples>& info) {
                             std::string n = info.param.name;
                             return n.substr(0, n.find('.'));
                         });
