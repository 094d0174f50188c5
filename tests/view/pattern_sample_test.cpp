/*
 * Takes samples out of a grey image in the tile store, around a point, from the selection or from
 * a given rectangle, then fetches them by depth and compares size, phase and pixels. Pixel values
 * follow from their position, so a sample shows where it was cut from. The store must be running
 * before an image is made, and the sample buffer is reset on both sides of each test because it
 * keeps its last sample between calls.
 */
#include "view/pattern_sample.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace pattern_sample_test {

namespace {

class PatternSampleTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TmmStartup settings;
        settings.maximumKB = 64 * 48;
        settings.spillCount = 0;
        ASSERT_EQ(TmmInit(settings), kStatusOk);
        TmmRegionReset();
        SampleBufferReset();
    }
    // Undoes SetUp in reverse: the sample buffer and the regions are reset while the store still
    // runs, and only then is the store shut down and its status checked.
    void TearDown() override
    {
        SampleBufferReset();
        TmmRegionReset();
        EXPECT_EQ(TmmShutdown(), kStatusOk);
    }
    // A grey picture whose pixel (x, y) is x + 3y (mod 256).
    ImageBuffer MakeGrey(int width, int height)
    {
        // The store takes height before width, here and in TmmWriteRect8, while this helper takes
        // width first. Swapping them would still compile.
        const TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0, 0,
                                           8, 0x81);
        EXPECT_GT(h, 0);
        std::vector<std::uint8_t> values(static_cast<std::size_t>(width) * height);
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                values[static_cast<std::size_t>(y) * width + x] = Value(x, y);
        // The write below names no image, so the plane has to be selected first.
        EXPECT_EQ(TmmSelectPlane(h), h);
        EXPECT_EQ(TmmWriteRect8(values.data(), 0, 0, static_cast<std::uint16_t>(height),
                                static_cast<std::uint16_t>(width), 1),
                  kStatusOk);
        ImageBuffer b{};
        b.imageType = kImageTypeGrey;
        b.depth = 8;
        b.storeHandle = h;
        b.width = static_cast<std::uint16_t>(width);
        b.height = static_cast<std::uint16_t>(height);
        // Right and bottom are exclusive, so these bounds cover the whole picture. The selection
        // test narrows them to make a selection.
        b.bounds = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        return b;
    }
    // The cast does the modulo: (99, 59) gives 99 + 177 = 276, stored as 20. Neighbouring pixels
    // in a row or column differ, so a sample shifted by one pixel is caught.
    static std::uint8_t Value(int x, int y) { return static_cast<std::uint8_t>(x + 3 * y); }
};

TEST_F(PatternSampleTest, ASampleAroundAPointStaysInsideTheImage)
{
    const ImageBuffer b = MakeGrey(100, 60);
    struct Case {
        int x, y;
        int left, top, width, height;
    };
    // The expected origin is the point less 16, held between 0 and the image size less 32. For x =
    // 50 that is 34; for x = 5 it is -11, raised to 0; for x = 99 it is 83, lowered to 100 - 32 =
    // 68.
    const Case cases[] = {
        {50, 30, 34, 14, 32, 32},  // centred
        {5, 3, 0, 0, 32, 32},      // near the top left: from 0
        {99, 59, 68, 28, 32, 32},  // near the bottom right: moved back in
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.x) + "," + std::to_string(c.y));
        ASSERT_EQ(SampleBufferAround(b, c.x, c.y), kStatusOk);
        PatternSampleView s;
        ASSERT_TRUE(SampleBufferGet(8, &s));
        ASSERT_EQ(s.width, c.width);
        ASSERT_EQ(s.height, c.height);
        ASSERT_EQ(BlockSize(s.block), 32u * 32u);
        BlockLockGuard lock(s.block);
        const auto* pixels = lock.as<const std::uint8_t>();
        for (int y = 0; y < s.height; ++y)
            for (int x = 0; x < s.width; ++x)
                ASSERT_EQ(pixels[static_cast<std::size_t>(y) * s.width + x], Value(c.left + x, c.top + y));
        // The tiling phase is never negative, also for a sample taken at 0.
        EXPECT_EQ(s.phaseX, ((c.left - 1) % 32 + 32) % 32);
        // The phase is the origin less one, modulo 32. A top of 14 gives 13; a top of 0 gives -1,
        // and adding 32 before the second modulo makes it 31.
        EXPECT_EQ(s.phaseY, ((c.top - 1) % 32 + 32) % 32);
    }
    // Samples are held by depth, so the 8-bit one taken above does not answer for 24. With nothing
    // held, a null view is accepted too.
    EXPECT_FALSE(SampleBufferGet(24, nullptr));
    PatternSampleView none;
    EXPECT_FALSE(SampleBufferGet(24, &none)) << "no colour sample taken";
}

TEST_F(PatternSampleTest, AnImageSmallerThanASampleGivesItsWholePicture)
{
    const ImageBuffer b = MakeGrey(10, 7);
    ASSERT_EQ(SampleBufferAround(b, 4, 4), kStatusOk);
    PatternSampleView s;
    ASSERT_TRUE(SampleBufferGet(8, &s));
    EXPECT_EQ(s.width, 10);
    EXPECT_EQ(s.height, 7);
    // 10 by 7 pixels at one byte each: the rows are packed without padding.
    ASSERT_EQ(BlockSize(s.block), 70u);
    BlockLockGuard lock(s.block);
    // Index 69 is 6 * 10 + 9, the bottom right pixel, whose value is 9 + 18 = 27.
    EXPECT_EQ(lock.as<const std::uint8_t>()[69], Value(9, 6));
}

TEST_F(PatternSampleTest, ASelectionLargerThanASampleIsRefused)
{
    ImageBuffer b = MakeGrey(100, 60);
    // 43 - 10 is 33 columns, one more than a sample holds. The 10 rows would fit, so the width
    // alone causes the refusal.
    b.bounds = Rect16{10, 10, 43, 20};
    EXPECT_EQ(SampleBufferFromSelection(b), kStatusSampleTooLarge);
    PatternSampleView s;
    EXPECT_FALSE(SampleBufferGet(8, &s));
    // One column less makes exactly 32, the largest width accepted.
    b.bounds = Rect16{10, 10, 42, 20};
    ASSERT_EQ(SampleBufferFromSelection(b), kStatusOk);
    ASSERT_TRUE(SampleBufferGet(8, &s));
    EXPECT_EQ(s.width, 32);
    EXPECT_EQ(s.height, 10);
    {
        BlockLockGuard lock(s.block);
        EXPECT_EQ(lock.as<const std::uint8_t>()[0], Value(10, 10));
    }
    // Columns 90 to 109 are asked of an image 100 wide. The refusal is -1 here, not the too-large
    // status, since 20 by 5 would fit a sample.
    EXPECT_EQ(SampleBufferTake(b, 90, 0, 20, 5), -1) << "beyond the right edge";
}

// A new sample of a depth replaces the one held, whose block is freed; the
// reset frees what is left, so nothing outlives the program's shut-down.
TEST_F(PatternSampleTest, ANewSampleFreesTheOneItReplacesAndTheResetFreesTheLast)
{
    const ImageBuffer b = MakeGrey(100, 60);
    ASSERT_EQ(SampleBufferAround(b, 50, 30), kStatusOk);
    PatternSampleView first;
    ASSERT_TRUE(SampleBufferGet(8, &first));
    // The arguments are left, top, width and height: 5 columns and 6 rows from (3, 4).
    ASSERT_EQ(SampleBufferTake(b, 3, 4, 5, 6), kStatusOk);
    PatternSampleView second;
    ASSERT_TRUE(SampleBufferGet(8, &second));
    // The view fetched earlier still names the old block, so a view must not be used after another
    // sample of its depth is taken.
    EXPECT_FALSE(BlockIsValid(first.block));
    EXPECT_TRUE(BlockIsValid(second.block));
    {
        BlockLockGuard lock(second.block);
        // With rows of 5, index 6 is the second pixel of the second row, which is (4, 5) in the
        // image.
        EXPECT_EQ(lock.as<const std::uint8_t>()[6], Value(4, 5));
    }
    EXPECT_EQ(second.phaseX, 2);
    EXPECT_EQ(second.phaseY, 3);
    SampleBufferReset();
    EXPECT_FALSE(BlockIsValid(second.block));
    EXPECT_FALSE(SampleBufferGet(8, &second));
}

}  // namespace

}  // namespace pattern_sample_test
