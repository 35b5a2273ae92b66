#include "FrameMapList.h"

#include <gtest/gtest.h>

#include "KpException.h"
#include "TestSupport.h"

using mp4test::CheckText;

namespace {

FRAMEINFO Frame(uint32_t nFrameNum, uint64_t nPosition, uint8_t nType = FRAME_TYPE_I) {
    FRAMEINFO f;
    f.nFrameNum = nFrameNum;
    f.nPosition = nPosition;
    f.nSize = 100;
    f.nFrameType = nType;
    return f;
}

// AVI style: a group created with count 0 grows with every frame.
TEST(FrameMapList, GroupWithoutCountGrowsWithEveryFrame) {
    CKpFrameMapList map;
    map.CreateFrameGroup(7, 0, 0);
    EXPECT_FALSE(map.IsFixedCount());
    for (uint32_t k = 0; k < 3; ++k) map.Push_Back(7, std::make_unique<FRAMEINFO>(Frame(k, 1000 * k)));
    EXPECT_EQ(map.GetFrameGroups()[0]->nFrameCount, 3u);
    for (uint32_t k = 0; k < 3; ++k) {
        ASSERT_TRUE(map.GetFrame(k));
        EXPECT_EQ(map.GetFrame(k)->nPosition, 1000u * k);
    }
    EXPECT_FALSE(map.GetFrame(3));
}

TEST(FrameMapList, FixedCountGroupKeepsItsCount) {
    CKpFrameMapList map;
    map.CreateFrameGroup(0, 10, 3);
    EXPECT_TRUE(map.IsFixedCount());
    map.Push_Back(0, Frame(10, 1));
    map.Push_Back(0, Frame(11, 2));
    EXPECT_EQ(map.GetFrameGroups()[0]->nFrameCount, 3u);  // counts no longer grow
    EXPECT_FALSE(map.GetFrame(9));
    EXPECT_EQ(map.GetFrame(10)->nPosition, 1u);
    EXPECT_EQ(map.GetFrame(11)->nPosition, 2u);
    EXPECT_FALSE(map.GetFrame(12));  // covered, not yet held
    EXPECT_FALSE(map.GetFrame(13));
    EXPECT_FALSE(map.GetFrame(UINT64_MAX));
    // The flag is list-wide and outlives a clear.
    map.ClearAllFrameGroups();
    EXPECT_TRUE(map.GetFrameGroups().empty());
    EXPECT_TRUE(map.IsFixedCount());
    map.CreateFrameGroup(0, 0, 0);
    map.Push_Back(0, Frame(0, 5));
    EXPECT_EQ(map.GetFrameGroups()[0]->nFrameCount, 0u);
}

TEST(FrameMapList, PushBackRefusesNullFramesAndUnknownTracks) {
    CKpFrameMapList map;
    map.CreateFrameGroup(1, 0, 0);
    EXPECT_EQ(CheckText([&] { map.Push_Back(1, std::unique_ptr<FRAMEINFO>()); }), "pFrameInfo!=NULL");
    EXPECT_EQ(CheckText([&] { map.Push_Back(2, Frame(0, 0)); }), "0");
    CKpFrameMapList empty;
    EXPECT_EQ(CheckText([&] { empty.Push_Back(0, Frame(0, 0)); }), "0");
}

// Overlapping groups: the first group in creation order that holds the frame answers.
TEST(FrameMapList, FirstCoveringGroupAnswers) {
    CKpFrameMapList map;
    map.CreateFrameGroup(1, 0, 5);
    for (uint32_t k = 0; k < 5; ++k) map.Push_Back(1, Frame(k, k));
    map.CreateFrameGroup(2, 3, 5);
    for (uint32_t k = 3; k < 8; ++k) map.Push_Back(2, Frame(k, 100 + k));
    EXPECT_EQ(map.GetFrame(3)->nPosition, 3u);
    EXPECT_EQ(map.GetFrame(4)->nPosition, 4u);
    EXPECT_EQ(map.GetFrame(5)->nPosition, 105u);
}

// Ranges built one after another under the same track number (the ranged builder
// uses 0 for every one): each range's frames must land in its own group and be
// found there, also when an earlier range stopped short.
TEST(FrameMapList, RangesOfOneTrackNumberLandInTheirOwnGroups) {
    CKpFrameMapList map;
    map.CreateFrameGroup(0, 0, 4);
    map.Push_Back(0, Frame(0, 10));
    map.Push_Back(0, Frame(1, 11));  // range 0..3 stopped after two frames
    map.CreateFrameGroup(0, 6, 1);
    map.Push_Back(0, Frame(6, 16));
    map.CreateFrameGroup(0, 2, 1);
    map.Push_Back(0, Frame(2, 12));
    ASSERT_TRUE(map.GetFrame(6));
    EXPECT_EQ(map.GetFrame(6)->nPosition, 16u);
    ASSERT_TRUE(map.GetFrame(2));
    EXPECT_EQ(map.GetFrame(2)->nPosition, 12u);
    EXPECT_EQ(map.GetFrame(1)->nPosition, 11u);
    EXPECT_FALSE(map.GetFrame(3));
    // A type is set on the frame GetFrame answers with, in the group that holds it.
    EXPECT_TRUE(map.SetFrameType(2, FRAME_TYPE_P));
    EXPECT_EQ(map.GetFrameType(2), FRAME_TYPE_P);
    EXPECT_EQ(map.GetFrameType(1), FRAME_TYPE_I);
    EXPECT_FALSE(map.SetFrameType(3, FRAME_TYPE_P));
}

// The packed form hands every field back as it was pushed: frame numbers and
// track numbers that leave their rule (an AVI legacy index numbers its entries
// across streams) included, before and after the frame that leaves it.
TEST(FrameMapList, FramesComeBackAsPushed) {
    struct Case {
        const char* name;
        std::vector<uint32_t> frameNums, trackIDs;
    };
    const Case cases[] = {
        {"both follow their rule", {0, 1, 2, 3}, {9, 9, 9, 9}},
        {"numbers every other entry", {0, 2, 4, 6}, {9, 9, 9, 9}},
        {"one number off the count", {5, 6, 8, 9}, {9, 9, 9, 9}},
        {"the track changes", {0, 1, 2, 3}, {9, 9, 0xFFFFFFFFu, 9}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CKpFrameMapList map;
        map.CreateFrameGroup(9, 0, 0);
        for (size_t k = 0; k < c.frameNums.size(); ++k) {
            FRAMEINFO f = Frame(c.frameNums[k], (uint64_t(1) << 40) + k, static_cast<uint8_t>(k % 5));
            f.nSize = 0xFFFFFFF0u + static_cast<uint32_t>(k);
            f.nTrackID = c.trackIDs[k];
            map.Push_Back(9, f);
        }
        for (size_t k = 0; k < c.frameNums.size(); ++k) {
            const std::optional<FRAMEINFO> f = map.GetFrame(k);
            ASSERT_TRUE(f);
            EXPECT_EQ(f->nPosition, (uint64_t(1) << 40) + k);
            EXPECT_EQ(f->nSize, 0xFFFFFFF0u + k);
            EXPECT_EQ(f->nFrameNum, c.frameNums[k]);
            EXPECT_EQ(f->nTrackID, c.trackIDs[k]);
            EXPECT_EQ(f->nFrameType, k % 5);
        }
    }
}

TEST(FrameMapList, CopyIsDeepAndMoveEmptiesTheSource) {
    CKpFrameMapList map;
    map.CreateFrameGroup(0, 0, 2);
    map.Push_Back(0, Frame(0, 1, FRAME_TYPE_I));
    map.Push_Back(0, Frame(1, 2, FRAME_TYPE_B_UNRESOLVED));
    map.PictureFacts().ResetFlags(2);
    map.PictureFacts().SetFlags(1, FRAME_FLAG_HEADER_PENDING);
    CKpFrameMapList copy(map);
    copy.SetFrameType(1, FRAME_TYPE_B);
    copy.PictureFacts().ClearFlags(1, FRAME_FLAG_HEADER_PENDING);
    EXPECT_EQ(map.GetFrame(1)->nFrameType, FRAME_TYPE_B_UNRESOLVED);
    EXPECT_EQ(map.PictureFacts().Flags(1), FRAME_FLAG_HEADER_PENDING);
    EXPECT_TRUE(copy.IsFixedCount());
    CKpFrameMapList assigned;
    assigned = copy;
    EXPECT_EQ(assigned.GetFrame(1)->nFrameType, FRAME_TYPE_B);

    CKpFrameMapList moved(std::move(map));
    EXPECT_EQ(moved.GetFrame(1)->nPosition, 2u);
    EXPECT_EQ(moved.PictureFacts().Flags(1), FRAME_FLAG_HEADER_PENDING);
    EXPECT_FALSE(map.GetFrame(0));  // NOLINT(bugprone-use-after-move): moved-from is empty
    EXPECT_EQ(map.PictureFacts().Flags(1), 0u);
}

TEST(FrameMapList, EveryChangeMovesTheGeneration) {
    CKpFrameMapList map;
    uint64_t g = map.GetGeneration();
    EXPECT_NE(g, 0u);
    map.CreateFrameGroup(0, 0, 0);
    EXPECT_NE(map.GetGeneration(), g);
    g = map.GetGeneration();
    map.Push_Back(0, Frame(0, 0));
    EXPECT_NE(map.GetGeneration(), g);
    g = map.GetGeneration();
    map.ClearAllFrameGroups();
    EXPECT_NE(map.GetGeneration(), g);
}

}  // namespace
