/*
 * Tests scaled image copies on real pixel storage: colour and grey images, a 1-bit result, an
 * indexed image, and scales that must be refused. The fixture puts shared state back around each
 * test and checks that no storage regions stay in use. Each test fills a source with flat areas,
 * converts it, and reads pixels back from the copy's own storage, then gives both images back
 * before the region count is taken.
 */
#include "document/image_convert.h"

#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "store/dither.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "tests/document/storage_fixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

namespace image_convert_test {

namespace {

class ImageConvertTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        DitherReset();
        ImgBufInstallStorageHooks();
    }
    void TearDown() override
    {
        // Counted before the base class tears the storage down, so a region that a test or a
        // conversion left open still shows.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        DitherReset();
        StorageTest::TearDown();
    }

    // Every pixel of a 1-bit buffer as 0 or 255.
    static std::vector<std::uint8_t> BitmapPixels(const ImageBuffer& b)
    {
        std::vector<std::uint8_t> data(std::size_t{b.width} * b.height);
        // EXPECT rather than ASSERT, because an ASSERT can only stand in a function returning
        // void. The extent is passed as height then width, the reverse of the right, bottom order
        // in Fill's rectangles.
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmReadRect(data.data(), 0, 0, b.height, b.width), kStatusOk);
        return data;
    }
};

TEST_F(ImageConvertTest, ScaledCopyResamplesTheImage)
{
    ImageRecord* source = MakeImage(24, kImageTypeRgb, 40, 30);
    ASSERT_NE(source, nullptr);
    // Left half red, right half blue.
    Fill(source->buffers[0], {0, 0, 20, 30}, 0x0000FF);
    Fill(source->buffers[0], {20, 0, 40, 30}, 0xFF0000);
    // Width 80 is twice the source's 40, so the height must follow as 2 x 30 = 60.
    const ScaledCopyTarget target{80, 150};
    ImageRecord* copy = CopyImageScaled(source, &target, 0);
    ASSERT_NE(copy, nullptr);
    const ImageBuffer& b = copy->buffers[0];
    EXPECT_EQ(b.width, 80);
    EXPECT_EQ(b.height, 60);
    ASSERT_GT(b.storeHandle, 0);
    EXPECT_NE(b.storeHandle, source->buffers[0].storeHandle);
    const std::vector<std::uint8_t> px = Pixels(b);
    for (int y = 0; y < 60; ++y) {
        const std::uint8_t* row = &px[static_cast<std::size_t>(y) * 80 * 3];
        // The colours meet at column 40 of the copy. Columns 38 to 42 are left unchecked, since
        // resampling may blend red and blue there.
        for (int x : {0, 1, 30, 37}) {
            EXPECT_EQ(row[x * 3], 255) << x << "," << y;
            EXPECT_EQ(row[x * 3 + 2], 0) << x << "," << y;
        }
        for (int x : {43, 60, 79}) {
            EXPECT_EQ(row[x * 3], 0) << x << "," << y;
            EXPECT_EQ(row[x * 3 + 2], 255) << x << "," << y;
        }
    }
    FreeImage(copy);
    Release(source);
}

TEST_F(ImageConvertTest, OneBitCopyKeepsTheMeanOfAFlatGrey)
{
    ImageRecord* source = MakeImage(8, kImageTypeGrey, 64, 64);
    ASSERT_NE(source, nullptr);
    Fill(source->buffers[0], {0, 0, 64, 64}, 100);
    const ScaledCopyTarget target{64, 72};
    ImageRecord* copy = CopyImageScaled(source, &target, 1);
    ASSERT_NE(copy, nullptr);
    EXPECT_EQ(copy->bitsPerPixel, 1);
    const std::vector<std::uint8_t> px = BitmapPixels(copy->buffers[0]);
    const long white = std::count(px.begin(), px.end(), 255);
    EXPECT_EQ(white + std::count(px.begin(), px.end(), 0), 64 * 64);
    // A grey of 100 needs about 4096 x 100 / 255 = 1606 white pixels. The tolerance of 1.0 grey
    // level allows about 16 pixels either way.
    EXPECT_NEAR(255.0 * white / (64 * 64), 100.0, 1.0);
    FreeImage(copy);
    Release(source);
}

TEST_F(ImageConvertTest, ScaleOfZeroOrLessIsRefusedBeforeAnyStorage)
{
    ImageRecord* source = MakeImage(8, kImageTypeGrey, 16, 16);
    ASSERT_NE(source, nullptr);
    for (std::int32_t scale : {0, -256}) {
        ImageBuffer target = source->buffers[0];
        // A handle of 0 at the start makes storage taken before the refusal visible. Each call has
        // one bad scale beside a good 128, so both arguments are tested separately.
        target.storeHandle = 0;
        target.width = 8;
        target.height = 8;
        EXPECT_EQ(ImageConvertScaleInto(*source, &target, source->imageId, scale, 128), kPixConvertBadArguments);
        EXPECT_EQ(ImageConvertScaleInto(*source, &target, source->imageId, 128, scale), kPixConvertBadArguments);
        EXPECT_EQ(target.storeHandle, 0);
    }
    Release(source);
}

TEST_F(ImageConvertTest, IndexedCopyKeepsItsIndexesUnderNearestSampling)
{
    // Indexes are not blended: an indexed image is sampled nearest.
    ImageRecord* source = MakeImage(8, kImageTypeIndexed, 20, 10);
    ASSERT_NE(source, nullptr);
    Fill(source->buffers[0], {0, 0, 10, 10}, 3);
    Fill(source->buffers[0], {10, 0, 20, 10}, 200);
    const ScaledCopyTarget target{40, 72};
    ImageRecord* copy = CopyImageScaled(source, &target, 0);
    ASSERT_NE(copy, nullptr);
    const std::vector<std::uint8_t> px = Pixels(copy->buffers[0]);
    // Checked right up to the edge at column 20: a blend of 3 and 200 would be an index for some
    // unrelated colour.
    for (int y = 0; y < 20; ++y)
        for (int x = 0; x < 40; ++x)
            ASSERT_EQ(px[static_cast<std::size_t>(y) * 40 + x], x < 20 ? 3 : 200) << x << "," << y;
    FreeImage(copy);
    Release(source);
}

}  // namespace

}  // namespace image_convert_test
