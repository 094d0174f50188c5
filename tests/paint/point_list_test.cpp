/*
 * Exercises the point list, one block shared by the whole program that holds points up to a fixed
 * capacity together with their bounds. The block is made on first use and survives unlocking and
 * resetting, until PointListRelease gives it back. BlockCount shows when it comes and goes, and
 * BlockFailAfter makes an allocation fail on purpose.
 */
#include "paint/point_list.h"

#include <gtest/gtest.h>

#include "platform/memory_block.h"

namespace point_list_test {

namespace {

class PointListTest : public ::testing::Test {
protected:
    void TearDown() override
    {
        // A failed assertion can leave a lock held or a failure armed, so both are cleared here
        // for the next test.
        PointListRelease();
        BlockFailAfter(0);
    }
};

TEST_F(PointListTest, HoldsEightThousandOneHundredAndNinetyTwoPointsAndTheirBounds)
{
    const std::size_t blocksBefore = BlockCount();
    PointListData* list = PointListLock();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(BlockCount(), blocksBefore + 1);
    ASSERT_TRUE(PointListReset());
    EXPECT_EQ(PointListBounds(), (Rect16{32767, 32767, 0, 0}));
    // x runs from -5 to 94 and y from 0 to 8191 / 100 = 81, hence the bounds below.
    for (int i = 0; i < kPointListCapacity; ++i)
        ASSERT_EQ(PointListAdd(Point16{static_cast<std::int16_t>(i % 100 - 5), static_cast<std::int16_t>(i / 100)}),
                  kStatusOk);
    EXPECT_EQ(list->count, kPointListCapacity);
    // This point lies outside the bounds so far, so bounds grown before the capacity check would
    // show.
    EXPECT_EQ(PointListAdd(Point16{-100, -100}), -1);
    EXPECT_EQ(list->count, kPointListCapacity) << "the refused point is not added";
    // Left and top inclusive, right and bottom one past the last point.
    EXPECT_EQ(PointListBounds(), (Rect16{-5, 0, 95, 82}));
    ASSERT_EQ(PointListPoints().size(), static_cast<std::size_t>(kPointListCapacity));
    EXPECT_EQ(PointListPoints()[101], (Point16{-4, 1}));
    PointListUnlock();
    EXPECT_FALSE(PointListIsLocked());
    EXPECT_TRUE(PointListPoints().empty()) << "no points without a lock";

    // Reset empties it again; the block is kept.
    ASSERT_TRUE(PointListReset());
    // The caller holds no lock here, yet adding works.
    EXPECT_EQ(PointListAdd(Point16{7, 9}), kStatusOk);
    list = PointListLock();
    EXPECT_EQ(list->count, 1);
    EXPECT_EQ(PointListBounds(), (Rect16{7, 9, 8, 10}));
    PointListUnlock();
    EXPECT_EQ(BlockCount(), blocksBefore + 1);
}

TEST_F(PointListTest, LocksNestAndReleaseFreesTheBlockOnce)
{
    const std::size_t blocksBefore = BlockCount();
    ASSERT_NE(PointListLock(), nullptr);
    ASSERT_NE(PointListLock(), nullptr);
    PointListUnlock();
    EXPECT_TRUE(PointListIsLocked());
    PointListUnlock();
    EXPECT_FALSE(PointListIsLocked());
    PointListUnlock();  // one too many does no harm

    // Released while locked, as at shut-down after a failed gesture.
    ASSERT_NE(PointListLock(), nullptr);
    PointListRelease();
    EXPECT_FALSE(PointListIsLocked());
    EXPECT_EQ(BlockCount(), blocksBefore);
    PointListRelease();
    EXPECT_EQ(BlockCount(), blocksBefore);
    // It is made again on the next use.
    PointListData* list = PointListLock();
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->count, 0);
    PointListUnlock();
}

TEST_F(PointListTest, NoMemoryMeansNoList)
{
    // 1 makes the next allocation fail. It is armed again before each call, so that each one meets
    // the failure.
    BlockFailAfter(1);
    EXPECT_EQ(PointListLock(), nullptr);
    BlockFailAfter(1);
    EXPECT_FALSE(PointListReset());
    BlockFailAfter(1);
    EXPECT_EQ(PointListAdd(Point16{1, 1}), -1);
    BlockFailAfter(0);
    ASSERT_NE(PointListLock(), nullptr);
    PointListUnlock();
}

}  // namespace

}  // namespace point_list_test
