/*
 * Runs the smoothing and sharpening inks over small dabs and compares the painted bytes with a
 * plain per-pixel model and with values worked by hand. ModelTarget takes the wanted value from
 * the source buffer, ModelStep moves the destination toward it by the mask weight, and the ink's
 * row call must give the same bytes. Model and ink draw on the same random bytes, so both start
 * from the same cursor.
 */
#include "paint/filter_inks.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "tests/paint/support/ink_model.h"

namespace filter_inks_test {

namespace {

using inktest::Dab;
using inktest::ModelRandom;
using inktest::ModelStep;

// The inks share state that outlives a test, such as the random cursor, so it is reset on both
// sides.
class FilterInks : public ::testing::Test {
protected:
    void SetUp() override { InkResetForTests(); }
    void TearDown() override { InkResetForTests(); }
};

// The target of a pixel from the 3 x 3 neighbourhood of the source buffer.
int ModelTarget(Dab& d, int x, int y, int k, bool sharpen)
{
    int sum = 0;
    for (int j = -1; j <= 1; ++j)
        for (int i = -1; i <= 1; ++i)
            if (i || j)
                sum += d.S(x + i, y + j, k);
    // The division drops the remainder: a single neighbour of 255 gives 255 / 8 = 31. Sharpening
    // pushes the pixel away from the mean by their difference, so 150 among 100s gives 300 - 100 =
    // 200.
    const int mean = sum / 8;
    return sharpen ? std::clamp(2 * d.S(x, y, k) - mean, 0, 255) : mean;
}

TEST_F(FilterInks, SmoothAndSharpenMatchTheModelWithTheBorderRead)
{
    struct Case {
        const char* name;
        const InkCallbackSet* ink;
        int bytes;
        bool sharpen;
    };
    const Case cases[] = {
        {"smooth grey", &SmoothInkGray, 1, false},   {"smooth RGB", &SmoothInkColor, 3, false},
        {"smooth CMYK", &SmoothInkColor, 4, false},  {"sharpen grey", &SharpenInkGray, 1, true},
        {"sharpen RGB", &SharpenInkColor, 3, true},  {"sharpen CMYK", &SharpenInkColor, 4, true},
    };
    for (const Case& c : cases) {
        Dab d(6, 5, c.bytes, 1);
        d.Scatter(91u + static_cast<std::uint32_t>(c.bytes));
        std::uint16_t flags = 0;
        ASSERT_EQ(c.ink->prepare(&d.brush, &flags), 0);
        EXPECT_EQ(flags, kInkReadsSource | kInkBorderOne) << c.name;
        std::vector<std::uint8_t> want = d.dst;
        ModelRandom rnd{7};
        // The order row, pixel, channel decides which random byte a channel gets, so the model
        // must walk as the ink does. Pixels with mask 0 are skipped and take no byte.
        for (int y = 0; y < 5; ++y)
            for (int x = 0; x < 6; ++x)
                if (const int w = d.M(x, y))
                    for (int k = 0; k < c.bytes; ++k)
                        want[d.Index(x, y, k)] =
                            ModelStep(want[d.Index(x, y, k)], ModelTarget(d, x, y, k, c.sharpen), w, rnd);
        InkSetRandomCursor(7);
        d.Row(*c.ink);
        EXPECT_EQ(d.dst, want) << c.name;
        // Equal pixels could still hide an extra or missing read, which would shift the bytes used
        // by later dabs.
        EXPECT_EQ(InkRandomCursor(), rnd.cursor) << c.name;
        if (c.ink->release)
            c.ink->release();
    }
}

TEST_F(FilterInks, TheSpikeAndClampCasesOfTheTargets)
{
    // A spike of 255 on 0: smooth pulls it to 0 and its neighbours to 31.
    Dab d(3, 3, 1, 1);
    d.S(1, 1) = d.D(1, 1) = 255;
    d.Row(SmoothInkGray);
    EXPECT_EQ(d.D(1, 1), 0);
    EXPECT_EQ(d.D(0, 0), 31);
    EXPECT_EQ(d.D(2, 1), 31);
    // 200 among neighbours of 100: sharpen's target 300 is clamped to 255.
    Dab s(1, 1, 1, 1);
    std::fill(s.src.begin(), s.src.end(), 100);
    s.dst = s.src;
    s.S(0, 0) = s.D(0, 0) = 200;
    std::uint16_t flags = 0;
    ASSERT_EQ(SharpenInkGray.prepare(&s.brush, &flags), 0);
    s.Row(SharpenInkGray);
    EXPECT_EQ(s.D(0, 0), 255);
    SharpenInkGray.release();
}

TEST_F(FilterInks, AUniformAreaStaysAndReadsNoRandomByte)
{
    // Both targets equal the pixel, 720 / 8 = 90 and 180 - 90 = 90, so even the partial weight 100
    // leaves nothing to round.
    for (const InkCallbackSet* ink : {&SmoothInkColor, &SharpenInkColor}) {
        Dab d(5, 5, 3, 1);
        std::fill(d.dst.begin(), d.dst.end(), 90);
        d.src = d.dst;
        std::fill(d.mask.begin(), d.mask.end(), 100);
        InkSetRandomCursor(12);
        d.Row(*ink);
        EXPECT_TRUE(std::all_of(d.dst.begin(), d.dst.end(), [](std::uint8_t v) { return v == 90; }));
        EXPECT_EQ(InkRandomCursor(), 12);
    }
}

TEST_F(FilterInks, TheGreySharpenPaintsOnlyBetweenPrepareAndRelease)
{
    Dab d(1, 1, 1, 1);
    std::fill(d.src.begin(), d.src.end(), 100);
    d.dst = d.src;
    d.S(0, 0) = d.D(0, 0) = 150;
    d.Row(SharpenInkGray);
    EXPECT_EQ(d.D(0, 0), 150) << "never prepared";
    std::uint16_t flags = 0;
    ASSERT_EQ(SharpenInkGray.prepare(&d.brush, &flags), 0);
    d.Row(SharpenInkGray);
    EXPECT_EQ(d.D(0, 0), 200);
    SharpenInkGray.release();
    // Back to 150, since a leftover 200 would look the same whether or not the row still painted.
    d.D(0, 0) = 150;
    d.Row(SharpenInkGray);
    EXPECT_EQ(d.D(0, 0), 150) << "released";
}

}  // namespace

}  // namespace filter_inks_test
