/*
 * Checks a 16-bit random sequence and a point list with a fixed limit. The generator keeps its
 * state between calls, so the fixture resets it after each test.
 */
#include "store/small_routines.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class SmallRoutinesTest : public ::testing::Test {
protected:
    void TearDown() override { SmallRoutinesReset(); }
};

TEST_F(SmallRoutinesTest, RandomSequenceFromTheSeed)
{
    EXPECT_EQ(Random16(), 49692);  // 131 × 9353 + 4097 mod 65536
    // The previous result is the next seed; the cast keeps the low 16 bits, giving 57597.
    EXPECT_EQ(Random16(), static_cast<std::uint16_t>(49692u * 9353u + 4097u));
    SmallRoutinesReset();
    EXPECT_EQ(Random16(), 49692);
}

TEST_F(SmallRoutinesTest, PointListTakesTheStartFirstAndStopsAtItsLimit)
{
    std::vector<Point16> buffer(kPointListMax + 10);
    std::uint16_t count = 0;
    PointListAppend(buffer, count, {1, 2}, {3, 4});
    ASSERT_EQ(count, 2);
    EXPECT_EQ(buffer[0], (Point16{1, 2}));
    EXPECT_EQ(buffer[1], (Point16{3, 4}));
    PointListAppend(buffer, count, {9, 9}, {5, 6});
    ASSERT_EQ(count, 3);
    EXPECT_EQ(buffer[2], (Point16{5, 6}));

    while (count < kPointListMax)
        PointListAppend(buffer, count, {0, 0}, {7, 7});
    // The buffer has ten spare places, so only the limit can stop this append.
    PointListAppend(buffer, count, {0, 0}, {8, 8});
    EXPECT_EQ(count, kPointListMax);
    EXPECT_EQ(buffer[kPointListMax], Point16{});

    // A smaller buffer is never overrun.
    std::vector<Point16> small(1);
    count = 0;
    // An empty list needs two places, so with one nothing is added.
    PointListAppend(small, count, {1, 1}, {2, 2});
    EXPECT_EQ(count, 0);
}

}  // namespace
