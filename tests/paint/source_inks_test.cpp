/*
 * Runs the inks that take their paint from elsewhere (a clone source, a stamp or a picked-up
 * sample) directly through their callback sets, without the stroke engine. Most tests fill a Dab
 * with target, source and mask, call the ink as a stroke would, and compare the target with values
 * worked out pixel by pixel. The noise cursor, a locked stamp and a taken sample outlive a single
 * call, so the fixture resets them around each test.
 */
#include "paint/source_inks.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "platform/memory_block.h"
#include "tests/paint/support/ink_model.h"

namespace source_inks_test {

namespace {

using inktest::Bytes;
using inktest::Dab;
using inktest::ModelRandom;
using inktest::ModelStep;

class SourceInks : public ::testing::Test {
protected:
    void SetUp() override
    {
        InkResetForTests();
        SourceInksFree();
    }
    void TearDown() override
    {
        // The inks let go first and the stamp blocks are freed after, since a test that stops half
        // way may leave a stamp locked.
        SourceInksFree();
        for (BlockHandle b : blocks)
            BlockFree(b);
        InkResetForTests();
    }
    // A stamp of W x H pixels whose bytes say where they are: row x 16 + column + channel x 64.
    BlockHandle Stamp(int w, int h, int bytes)
    {
        const BlockHandle b = BlockAlloc(static_cast<std::size_t>(w * h * bytes));
        // The guard unlocks on return, so a lock count seen later comes from the ink alone.
        BlockLockGuard lock(b);
        auto* p = lock.as<std::uint8_t>();
        for (int r = 0; r < h; ++r)
            for (int c = 0; c < w; ++c)
                for (int k = 0; k < bytes; ++k)
                    p[(r * w + c) * bytes + k] = static_cast<std::uint8_t>(r * 16 + c + k * 64);
        blocks.push_back(b);
        return b;
    }
    std::vector<BlockHandle> blocks;
};

TEST_F(SourceInks, CloneStepsEveryChannelTowardTheSourceAsTheModelDoes)
{
    // One byte per pixel goes through the grey set, three and four through the colour set.
    for (int bytes : {1, 3, 4}) {
        const InkCallbackSet& ink = bytes == 1 ? CloneInkGray : CloneInkColor;
        std::uint16_t flags = 0;
        ASSERT_EQ(ink.prepare(nullptr, &flags), 0);
        EXPECT_EQ(flags, kInkCloneSource | kInkReadsSource);
        Dab d(6, 4, bytes);
        d.Scatter(5u + static_cast<std::uint32_t>(bytes));
        Bytes other{77};
        for (auto& v : d.src)
            v = other.Next();
        std::vector<std::uint8_t> want = d.dst;
        // Starts where the ink's cursor is set below. The model draws in row order, channel by
        // channel, so the final cursor checks how much noise the ink used as well as the pixels.
        ModelRandom rnd{200};
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 6; ++x)
                if (const int w = d.M(x, y))
                    for (int k = 0; k < bytes; ++k)
                        want[d.Index(x, y, k)] = ModelStep(want[d.Index(x, y, k)], d.S(x, y, k), w, rnd);
        InkSetRandomCursor(200);
        d.First(ink);
        EXPECT_EQ(d.dst, want) << bytes;
        EXPECT_EQ(InkRandomCursor(), rnd.cursor);
    }
}

TEST_F(SourceInks, CloneAtFullWeightOverAnIdenticalSourceChangesAndReadsNothing)
{
    Dab d(5, 5, 3);
    d.Scatter(3, false);
    InkSetRandomCursor(9);
    d.Row(CloneInkColor);
    EXPECT_EQ(d.dst, d.src);
    // A cursor still at 9 means no noise was drawn: a pixel with nowhere to move must not shift
    // the noise of those after it.
    EXPECT_EQ(InkRandomCursor(), 9);
}

TEST_F(SourceInks, StampTilesInAPhaseFixedByTheAnchor)
{
    for (int bytes : {1, 3, 4}) {
        const InkCallbackSet& ink = bytes == 1 ? StampInkGray : StampInkColor;
        Dab d(4, 3, bytes);
        d.brush.stamp = Stamp(4, 3, bytes);
        d.brush.stampWidth = 4;
        d.brush.stampHeight = 3;
        d.brush.stampAnchorX = 10;
        d.brush.stampAnchorY = 20;
        d.brush.spacing = 0;
        std::fill(d.mask.begin(), d.mask.end(), 0);  // the mask is not consulted
        // The model: the dab pixel (j, i) at centre (x, y) shows the stamp's
        // row (y + i - 20) mod 3, column (x - 10 + j) mod 4.
        for (auto [x, y] : {std::pair{10, 20}, std::pair{13, 25}, std::pair{-7, -30}, std::pair{1000, 3}}) {
            // Each position is a stroke of its own: the first dab locks the stamp and the end
            // below lets it go.
            d.First(ink, x, y);
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 4; ++j)
                    for (int k = 0; k < bytes; ++k) {
                        // The remainder of a negative number is negative in C++, so 3 is added and
                        // the remainder taken again: y = -30, i = 0 gives -50 % 3 = -2, then 1.
                        const int r = (((y + i - 20) % 3) + 3) % 3;
                        const int c = (((x - 10 + j) % 4) + 4) % 4;
                        ASSERT_EQ(d.D(j, i, k), r * 16 + c + k * 64)
                            << bytes << " bytes, dab at " << x << "," << y << " pixel " << j << "," << i;
                    }
            ink.end();
        }
        EXPECT_EQ(BlockLockCount(d.brush.stamp), 0u) << "the end unlocks the stamp";
    }
}

TEST_F(SourceInks, StampWithSpacingPutsAWholeCopyAtEveryDab)
{
    Dab d(4, 3, 3);
    d.brush.stamp = Stamp(4, 3, 3);
    d.brush.stampWidth = 4;
    d.brush.stampHeight = 3;
    d.brush.stampAnchorX = 1;
    d.brush.stampAnchorY = 2;
    // With this spacing neither the anchor (1, 2) nor the dab's centre matters: pixel (j, i) shows
    // the stamp's own pixel (j, i).
    d.brush.spacing = 25;
    d.First(StampInkColor, 37, 41);
    d.Row(StampInkColor, -5, 8);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 4; ++j)
            EXPECT_EQ(d.D(j, i, 1), i * 16 + j + 64);
    StampInkColor.end();
}

TEST_F(SourceInks, AStampThatCannotBeLockedPaintsNoDabOfTheStroke)
{
    Dab d(4, 3, 1);
    // Handle 0 gives nothing to lock. The later dab and the end are called all the same and must
    // cope with that.
    d.brush.stamp = 0;
    d.brush.stampWidth = 4;
    d.brush.stampHeight = 3;
    d.Scatter(2);
    const std::vector<std::uint8_t> before = d.dst;
    d.First(StampInkGray);
    d.Row(StampInkGray);
    StampInkGray.end();
    EXPECT_EQ(d.dst, before);
}

TEST_F(SourceInks, SamplePicksFollowTheirOwnGeneratorFromTheFirstPick)
{
    for (int bytes : {1, 3, 4}) {
        SourceInksFree();
        const InkCallbackSet& ink = bytes == 1 ? SampleInkGray : SampleInkColor;
        std::uint16_t flags = 0;
        ASSERT_EQ(ink.prepare(nullptr, &flags), 0);
        EXPECT_EQ(flags, kInkNeedsSample);
        // A 3 x 2 sample.
        Dab sample(3, 2, bytes);
        Bytes gen{1};
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(6 * bytes));
        for (auto& v : pixels)
            v = gen.Next();
        ink.sample(&sample.brush, pixels.data(), 5, 5);
        EXPECT_TRUE(bytes == 1 ? SampleInkGrayTaken() : SampleInkColorTaken(bytes));

        Dab d(5, 4, bytes);
        d.Scatter(40u + static_cast<std::uint32_t>(bytes));
        std::vector<std::uint8_t> want = d.dst;
        // The model's generator starts from 0 for each pixel size, and the ink's has to as well.
        std::uint16_t g = 0;
        ModelRandom rnd{0};
        bool firstPick = true;
        for (int y = 0; y < 4; ++y)
            for (int x = 0; x < 5; ++x)
                if (const int w = d.M(x, y)) {
                    // One step per masked pixel, shared by its channels; pixels outside the mask
                    // take none. The cast keeps the low 16 bits.
                    g = static_cast<std::uint16_t>(g * 9353 + 4097);
                    if (firstPick) {
                        EXPECT_EQ(g, 4097);
                    }
                    firstPick = false;
                    // Scales 0..65535 to the six sample pixels: 4097 gives 24582 >> 16 = 0, and
                    // 65535 gives 5.
                    const int pick = (6 * g) >> 16;
                    for (int k = 0; k < bytes; ++k)
                        want[d.Index(x, y, k)] =
                            ModelStep(want[d.Index(x, y, k)], pixels[static_cast<std::size_t>(pick * bytes + k)], w, rnd);
                }
        InkSetRandomCursor(0);
        d.Row(ink);
        EXPECT_EQ(d.dst, want) << bytes;
    }
}

TEST_F(SourceInks, AOnePixelSampleIsAnAirbrushOfItsColour)
{
    Dab sample(1, 1, 3);
    const std::uint8_t colour[3] = {12, 34, 56};
    SampleInkColor.sample(&sample.brush, colour, 0, 0);
    Dab d(4, 4, 3);
    std::fill(d.mask.begin(), d.mask.end(), 255);
    d.Scatter(6, false);
    // Filled once more, so that the weight is 255 everywhere whatever Scatter left in the mask.
    // With full weight a single step lands on the colour.
    std::fill(d.mask.begin(), d.mask.end(), 255);
    d.Row(SampleInkColor);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x)
            EXPECT_EQ((std::array<int, 3>{d.D(x, y, 0), d.D(x, y, 1), d.D(x, y, 2)}), (std::array<int, 3>{12, 34, 56}));
}

TEST_F(SourceInks, ASampleOfAnotherPixelSizeIsNotPainted)
{
    Dab sample(2, 2, 3);
    // Four pixels of three bytes. Read as four-byte pixels, pick 3 would reach up to byte 15 of
    // these 12, which is why the size must match.
    const std::uint8_t rgb[12] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    SampleInkColor.sample(&sample.brush, rgb, 0, 0);
    EXPECT_TRUE(SampleInkColorTaken(3));
    EXPECT_FALSE(SampleInkColorTaken(4));
    EXPECT_FALSE(SampleInkGrayTaken()) << "each set holds its own";
    Dab d(4, 4, 4);
    d.Scatter(1);
    const std::vector<std::uint8_t> before = d.dst;
    d.Row(SampleInkColor);
    EXPECT_EQ(d.dst, before);
    // A failed allocation leaves the set without a sample.
    BlockFailAfter(1);
    // The three-byte sample from above was still held before this call; it is given up and not
    // kept as a fallback.
    SampleInkColor.sample(&sample.brush, rgb, 0, 0);
    BlockFailAfter(0);
    EXPECT_FALSE(SampleInkColorTaken(3));
}

}  // namespace

}  // namespace source_inks_test
