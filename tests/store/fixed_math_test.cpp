/*
 * Checks integer routines for sine and cosine, direction, square root, bit length, distance and
 * segment crossing. Listed values pin exact answers at the corners, while sweeps and random values
 * are held against the floating-point library or against the inequality that defines the result.
 * Angles for the sine are in tenths of a degree, results are in units of 1/65536, and the sine has
 * the opposite sign of the library's. Arguments are often cast to 16 bits at the call because the
 * tables hold plain int.
 */
#include "store/fixed_math.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <numbers>
#include <random>

namespace fixed_math_test {

namespace {

TEST(FixedMathTest, SinCosListedValues)
{
    struct Case {
        int angle;
        bool cosine;
        std::int32_t expected;
    };
    // An angle of 15 lies halfway between 1 and 2 degrees, whose sines are 1144 and 2287 units.
    // The middle is 1715.5, which is expected as -1716 after rounding and the change of sign.
    const Case cases[] = {
        {900, false, -65536}, {900, true, 0},      {0, true, 65536},      {-900, false, 65536},
        {15, false, -1716},   {0, false, 0},       {1800, true, -65536},  {2700, false, 65536},
        {3600, true, 65536},  {-3600, false, 0},   {10, false, -1144},    {-10, false, 1144},
        {450, true, 46341},   {-450, true, 46341}, {1350, true, -46341},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.angle << (c.cosine ? " cos" : " sin"));
        EXPECT_EQ(FixedSinCos(static_cast<std::int16_t>(c.angle), c.cosine), c.expected);
    }
}

TEST(FixedMathTest, SinCosFollowTheLibraryOverEverySixteenBitAngle)
{
    // Linear interpolation between whole degrees is off by at most about 2.5
    // units of 1/65536; rounding adds one.
    constexpr double kTolerance = 4.0;
    double worst = 0;
    // The counter is an int: a 16-bit one could never exceed 32767, and the loop would not end.
    // The range covers about nine turns in each direction.
    for (int angle = -32768; angle <= 32767; ++angle) {
        double radians = angle * std::numbers::pi / 1800.0;
        // The negated angle brings the library to the sign that FixedSinCos uses: 90 degrees gives
        // -65536.
        double sine = kFixedOne * std::sin(-radians);
        double cosine = kFixedOne * std::cos(radians);
        std::int32_t s = FixedSinCos(static_cast<std::int16_t>(angle), false);
        std::int32_t c = FixedSinCos(static_cast<std::int16_t>(angle), true);
        ASSERT_NEAR(s, sine, kTolerance) << angle;
        ASSERT_NEAR(c, cosine, kTolerance) << angle;
        // The tolerance alone would let a result pass one by a few units, so the bound on the
        // magnitude is checked separately.
        ASSERT_LE(std::abs(s), kFixedOne);
        ASSERT_LE(std::abs(c), kFixedOne);
        worst = std::max({worst, std::abs(s - sine), std::abs(c - cosine)});
    }
    EXPECT_GT(worst, 0.5);  // the table interpolates: not every angle can be exact
}

TEST(FixedMathTest, Atan2ListedValues)
{
    struct Case {
        int x, y, turn, expected;
    };
    // The turn argument is the number of units in a full circle: straight up is 900 of 3600 and 64
    // of 256. The point (0, 0) has no direction and answers 0.
    const Case cases[] = {
        {10, 10, 3600, 450},   {0, 5, 3600, 900},  {-5, 0, 3600, 1800}, {0, -5, 3600, 2700},
        {5, 0, 3600, 0},       {0, 0, 3600, 0},    {-7, 7, 3600, 1350}, {-7, -7, 3600, 2250},
        {7, -7, 3600, 3150},   {1, 0, 360, 0},     {10, 10, 360, 45},   {0, 1, 256, 64},
        // Just below the x axis, far out: the same direction as 0, not a full turn.
        {30000, -1, 3600, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.x << "," << c.y << " turn " << c.turn);
        EXPECT_EQ(FixedAtan2(static_cast<std::int16_t>(c.x), static_cast<std::int16_t>(c.y),
                             static_cast<std::int16_t>(c.turn)),
                  c.expected);
    }
}

TEST(FixedMathTest, Atan2FollowsTheLibraryInTenthsOfADegree)
{
    // The octant estimate with its correction table is good to under a
    // degree (about 0.76 at worst, near a ratio of 0.82); what this guards is
    // the placement in the right octant and quadrant.
    constexpr double kTolerance = 8.0;
    for (int y = -300; y <= 300; y += 3) {
        for (int x = -300; x <= 300; x += 3) {
            if (x == 0 && y == 0)
                continue;
            double expected = std::atan2(static_cast<double>(y), static_cast<double>(x)) * 1800.0 / std::numbers::pi;
            // The library answers from -1800 to 1800; negative values move up a turn to match the
            // range of 0 to below 3600.
            if (expected < 0)
                expected += 3600;
            int got = FixedAtan2(static_cast<std::int16_t>(x), static_cast<std::int16_t>(y), 3600);
            ASSERT_GE(got, 0);
            ASSERT_LT(got, 3600);
            double diff = std::abs(got - expected);
            // Measures the shorter way round the circle: 3599 against 1 differs by 2, not by 3598.
            diff = std::min(diff, 3600 - diff);
            ASSERT_LE(diff, kTolerance) << x << "," << y << " got " << got << " expected " << expected;
        }
    }
}

TEST(FixedMathTest, SqrtValues)
{
    struct Case {
        std::uint32_t value;
        int shift;
        std::uint16_t expected;
    };
    // The value is shifted left before the root is taken: 2 << 8 is 512, whose root 22.6 is cut to
    // 22. The shift works in 32 bits, so 0x80000001 << 1 loses its top bit and leaves 2, with root
    // 1. 0xFFFE0001 is 65535 squared, and one less already gives 65534.
    const Case cases[] = {
        {15, 0, 3},     {16, 0, 4},        {2, 8, 22},         {0, 0, 0},         {1, 0, 1},
        {3, 0, 1},      {0xFFFFFFFFu, 0, 65535},               {0xFFFE0001u, 0, 65535},
        {0xFFFE0000u, 0, 65534},           {1, 31, 46340},     {0x80000001u, 1, 1},  // shifted out
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.value << " << " << c.shift);
        EXPECT_EQ(FixedSqrt(c.value, c.shift), c.expected);
    }
}

TEST(FixedMathTest, SqrtIsTheFloorOfTheRootForRandomValues)
{
    // The fixed seed yields the same values on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int i = 0; i < 20000; ++i) {
        std::uint32_t v = random();
        // 64 bits are needed because r + 1 can be 65536, whose square of 2^32 would wrap to 0 in
        // 32 bits.
        std::uint64_t r = FixedSqrt(v, 0);
        ASSERT_LE(r * r, v);
        ASSERT_GT((r + 1) * (r + 1), v);
    }
}

// The answer is the position of the highest set bit of the magnitude, counted from 1, with 0 for
// zero. So -8 counts as 8 and gives 4, and INT_MIN, with magnitude 2^31, gives 32.
TEST(FixedMathTest, HighBitIndexValues)
{
    EXPECT_EQ(HighBitIndex(0), 0);
    EXPECT_EQ(HighBitIndex(1), 1);
    EXPECT_EQ(HighBitIndex(-8), 4);
    EXPECT_EQ(HighBitIndex(1 << 30), 31);
    EXPECT_EQ(HighBitIndex(INT_MAX), 31);
    EXPECT_EQ(HighBitIndex(INT_MIN), 32);
    EXPECT_EQ(HighBitIndex(255), 8);
}

TEST(FixedMathTest, DistanceValues)
{
    EXPECT_EQ(FixedDistance(0, 0, 3, 4, 0), 5);
    EXPECT_EQ(FixedDistance(3, 4, 0, 0, 0), 5);
    // The last argument shifts the sum of squares before the root: 25 << 2 is 100, so the answer
    // is 10.
    EXPECT_EQ(FixedDistance(0, 0, 3, 4, 2), 10);
    EXPECT_EQ(FixedDistance(10, 10, 10, 10, 0), 0);
    // The largest 16-bit differences: the sum of squares is 2^31.
    EXPECT_EQ(FixedDistance(0, 0, -32768, -32768, 0), 46340);
    // Differences taken as 16-bit values: 32767 - (-32768) wraps to -1.
    EXPECT_EQ(FixedDistance(-32768, 0, 32767, 0, 0), 1);
}

TEST(FixedMathTest, SegmentsIntersectCases)
{
    struct Case {
        const char* what;
        int s[8];
        int answer;
        int x, y;
    };
    // The answer is 1 for a crossing, -1 for none and 0 for segments on one line. The point is
    // compared only for answer 1.
    const Case cases[] = {
        {"cross", {0, 0, 10, 10, 0, 10, 10, 0}, 1, 5, 5},
        {"second on one side", {0, 0, 10, 0, 0, 5, 10, 5}, -1, 0, 0},
        {"collinear", {0, 0, 10, 0, 20, 0, 30, 0}, 0, 0, 0},
        {"first misses the second's line", {0, 0, 4, 4, 10, 0, 10, 20}, -1, 0, 0},
        {"touching at an end counts", {0, 0, 10, 0, 5, 0, 5, 10}, 1, 5, 0},
        {"rounded to the nearest", {0, 0, 3, 1, 0, 1, 3, 0}, 1, 2, 1},  // (1.5, 0.5) rounds away from 0
        {"negative rounded", {0, 0, -3, -1, 0, -1, -3, 0}, 1, -2, -1},
        {"full range", {-32000, -32000, 32000, 32000, -32000, 32000, 32000, -32000}, 1, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::int16_t x = 0, y = 0;
        auto v = [&](int i) { return static_cast<std::int16_t>(c.s[i]); };
        EXPECT_EQ(SegmentsIntersect(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), &x, &y), c.answer);
        if (c.answer == 1) {
            EXPECT_EQ(x, c.x);
            EXPECT_EQ(y, c.y);
        }
    }
}

TEST(FixedMathTest, SegmentsIntersectWithLargeCoordinatesFindsTheRightPoint)
{
    // Side tests here exceed 32 bits; the point must still be where the
    // segments cross (within the rounding of the scaled-down constants).
    struct Case {
        int s[8];
    };
    const Case cases[] = {
        {{-32000, -30000, 32000, 30000, -31000, 32000, 31000, -32000}},
        {{-32767, 100, 32767, 200, 1000, -32767, 1200, 32767}},
        {{-20000, 32000, 30000, -31000, -32000, -32000, 32000, 31999}},
    };
    for (const Case& c : cases) {
        double x1 = c.s[0], y1 = c.s[1], x2 = c.s[2], y2 = c.s[3];
        double x3 = c.s[4], y3 = c.s[5], x4 = c.s[6], y4 = c.s[7];
        // Exact enough reference in doubles: d is the cross product of the two directions and t
        // the fraction of the way along the first segment. The products reach about 4 * 10^9, too
        // much for a signed 32-bit integer.
        double d = (x1 - x2) * (y3 - y4) - (y1 - y2) * (x3 - x4);
        double t = ((x1 - x3) * (y3 - y4) - (y1 - y3) * (x3 - x4)) / d;
        double ex = x1 + t * (x2 - x1), ey = y1 + t * (y2 - y1);
        std::int16_t x = 0, y = 0;
        auto v = [&](int i) { return static_cast<std::int16_t>(c.s[i]); };
        ASSERT_EQ(SegmentsIntersect(v(0), v(1), v(2), v(3), v(4), v(5), v(6), v(7), &x, &y), 1);
        EXPECT_NEAR(x, ex, 2.0);
        EXPECT_NEAR(y, ey, 2.0);
    }
}

}  // namespace

}  // namespace fixed_math_test
