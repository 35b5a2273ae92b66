// The sniffer on files that nest a stream's list inside another's: each list's
// headers land on its own stream, whatever the nested one added meanwhile.
#include <gtest/gtest.h>

#include <string>

#include "MsphostSniff.h"

using namespace msphost;

namespace {

struct NestedCase {
    const char* file;
    const char* kind;
    // The outer list's stream comes first, the nested one after it.
    char outerType, innerType;
    const char* outerCodec;
    const char* innerCodec;
};

class SniffNestedLists : public ::testing::TestWithParam<NestedCase> {};

TEST_P(SniffNestedLists, OuterHeadersLandOnTheOuterStream) {
    const NestedCase& c = GetParam();
    const Sniff s = SniffFile(std::string(KP_SNIFF_CRASHES_DIR) + "/" + c.file);
    EXPECT_EQ(c.kind, s.kind);
    ASSERT_EQ(2u, s.streams.size());
    EXPECT_EQ(c.outerType, s.streams[0].type);
    EXPECT_EQ(c.outerCodec, s.streams[0].codec);
    EXPECT_EQ(2u, s.streams[0].channels);
    EXPECT_EQ(c.innerType, s.streams[1].type);
    EXPECT_EQ(c.innerCodec, s.streams[1].codec);
    EXPECT_EQ(1u, s.Count('V'));
    EXPECT_EQ(1u, s.Count('A'));
}

INSTANTIATE_TEST_SUITE_P(Crafted, SniffNestedLists,
                         ::testing::Values(NestedCase{"avi_strl_in_strl.avi", "AVI", 'A', 'V', "PCM", "DV"},
                                           NestedCase{"mp4_trak_in_trak.mp4", "MP4", 'A', 'V', "PCM", "MPEG-2"}),
                         [](const ::testing::TestParamInfo<NestedCase>& info) { return std::string(info.param.kind); });

}  // namespace
