// The committed clips with one field of one sample-table atom of their moov set to
// an edge value (0, 1, 2^31, 2^32-1) at a time: whatever the reader then answers,
// recognition and mapping agree, and every sample it offers lies inside the file.
// A hang fails the test by its ctest timeout.
#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <string>

#include "KpQTFile.h"
#include "Mp4Builder.h"
#include "OfferedSamples.h"

using namespace mp4test;

namespace {

// The fields from the entry count on, as far as the first 24 of them.
constexpr size_t kFieldsPerAtom = 24;
const char* const kTables[] = {"stts", "stsc", "stsz", "stco", "co64", "stss", "stps", "ctts", "elst", "mdhd"};
const uint32_t kEdgeValues[] = {0, 1, 0x80000000u, 0xFFFFFFFFu};

class QTEdgeValues : public ::testing::TestWithParam<const char*> {};

}  // namespace

TEST_P(QTEdgeValues, EveryAnswerLiesInsideTheFile) {
    const Bytes clip = ReadFile(ClipPath(GetParam()));
    ASSERT_FALSE(clip.empty());
    const size_t moov = FindType(clip, "moov");
    ASSERT_NE(moov, std::string::npos);
    const size_t moovEnd = moov + Peek32(clip, moov);
    size_t mutations = 0;
    for (const char* table : kTables) {
        for (size_t at = FindType(clip, table, moov); at < moovEnd; at = FindType(clip, table, at + 8)) {
            const size_t atomEnd = at + Peek32(clip, at);
            for (size_t field = at + 12; field + 4 <= atomEnd && field < at + 12 + 4 * kFieldsPerAtom; field += 4) {
                for (uint32_t value : kEdgeValues) {
                    Bytes bytes = clip;
                    Poke32(bytes, field, value);
                    SCOPED_TRACE(std::string(table) + " field at " + std::to_string(field) + " = " + std::to_string(value));
                    CKpQTFile recognised(CKpByteSource::Memory(bytes));
                    CKpQTFile mapped(CKpByteSource::Memory(bytes));
                    const int parsed = recognised.Parse(false);
                    ASSERT_EQ(mapped.Parse(true), parsed) << mapped.GetLastFailure() << " / " << recognised.GetLastFailure();
                    if (parsed == 0) ExpectEveryOfferedSampleInside(mapped, bytes.size());
                    ++mutations;
                }
            }
        }
    }
    EXPECT_GT(mutations, 100u);
}

INSTANTIATE_TEST_SUITE_P(Clips, QTEdgeValues,
                         ::testing::Values("telvio_xdv2_4ch.mp4", "telvio_hdv2_closedgop.mp4", "telvio_xdv3_nosdtp.mp4",
                                           "mp4v_mpeg2_esds.mp4", "telvio_xdv2_alaw.mp4"),
                         [](const ::testing::TestParamInfo<const char*>& info) {
                             const std::string n = info.param;
                             return n.substr(0, n.find('.'));
                         });
