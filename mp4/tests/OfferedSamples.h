// The invariant every parsed clip keeps, checked by the damaged-clip and the
// edge-value tests: each sample a track offers answers, and lies inside the file.
#pragma once
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "KpQTFile.h"
#include "TestSupport.h"

namespace mp4test {

// Every sample a parsed file offers answers, and lies inside the file; the one
// after the last is refused. Video per picture, audio by contiguous runs.
inline void ExpectEveryOfferedSampleInside(CKpQTFile& file, uint64_t nFileSize) {
    for (const auto& record : file.GetTrackList()) {
        const uint32_t t = record->nTrackID;
        SCOPED_TRACE("track " + std::to_string(t));
        const uint64_t n = file.GetTotalEntriesforTrack(t);
        if (record->wType == VIDEO_CHANNEL) {
            for (uint64_t s = 0; s < n; ++s) {
                const uint64_t position = file.GetEntryPosition(t, s), size = file.GetEntrySize(t, s);
                ASSERT_LE(position + size, nFileSize) << "sample " << s;
            }
        } else {
            const uint64_t stride = file.GetSampleStride(t);
            ASSERT_GT(stride, 0u);
            for (uint64_t s = 0; s < n;) {
                const uint64_t run = file.GetContiguousSamples(t, s);
                ASSERT_GT(run, 0u) << "sample " << s;
                ASSERT_LE(run, n - s) << "sample " << s;
                const uint64_t position = file.GetEntryPosition(t, s);
                ASSERT_EQ(file.GetContiguousBytes(t, s), run * stride);
                ASSERT_LE(position + run * stride, nFileSize) << "sample " << s;
                s += run;
            }
        }
        EXPECT_EQ(ResultOf([&] { file.GetEntryPosition(t, n); }), kKpResultInvalidArg);
        EXPECT_EQ(ResultOf([&] { file.GetEntrySize(t, n); }), kKpResultInvalidArg);
    }
}

}  // namespace mp4test
