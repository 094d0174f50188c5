/*
 * Checks histogram statistics, pixel counting, image analysis and the walk over a stored image,
 * each against figures small enough to work out by hand. The first three groups need no store:
 * they feed literal histograms or raw pixel bytes straight to the functions. The last group runs
 * on a fixture that starts the tile store before each test and shuts it down afterwards. There an
 * image record is built around planes written to the store, and the resulting histogram must match
 * the known layout of values.
 */
#include "operations/histogram.h"

#include <gtest/gtest.h>

#include <vector>

#include "document/image_record.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

namespace histogram_test {

namespace {

// Bins not listed stay zero because the histogram is value-initialised. A bin listed twice keeps
// its last count, since counts are assigned, not added.
Histogram With(std::initializer_list<std::pair<int, std::uint32_t>> bins)
{
    Histogram h{};
    for (const auto& [bin, n] : bins)
        h[static_cast<std::size_t>(bin)] = n;
    return h;
}

TEST(HistogramStatsTest, CountMeanMedianModeAndDeviationOfARange)
{
    struct Case {
        const char* what;
        Histogram h;
        int first, last;
        HistStats want;
    };
    // Expected values run count, mean, median, mode, deviation. In the first case the mean 50 / 4
    // = 12.5 rounds up to 13, and the squared distances from 12.5 sum to 75, which over n - 1 = 3
    // gives a deviation of 5. The second case gives the square root of 400 / 3, about 11.5, and
    // expects 11, so the deviation is cut, not rounded. With no pixels in range, mean and median
    // fall back to the midpoint 150 and the mode to the last bin.
    const Case cases[] = {
        {"three at 10, one at 20", With({{10, 3}, {20, 1}}), 0, 255, {4, 13, 10, 10, 5}},
        {"a tie goes to the later bin", With({{10, 2}, {30, 2}}), 0, 255, {4, 20, 10, 30, 11}},
        {"one pixel is its own median", With({{40, 1}}), 0, 255, {1, 40, 40, 40, 0}},
        {"an empty range", With({{5, 9}}), 100, 200, {0, 150, 150, 200, 0}},
        {"bins outside the range do not count", With({{5, 9}, {120, 2}}), 100, 200, {2, 120, 120, 120, 0}},
        {"two pixels at the ends", With({{0, 1}, {255, 1}}), 0, 255, {2, 128, 0, 255, 180}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const HistStats s = HistogramStats(c.h, c.first, c.last);
        EXPECT_EQ(s.count, c.want.count);
        EXPECT_EQ(s.mean, c.want.mean);
        EXPECT_EQ(s.median, c.want.median);
        EXPECT_EQ(s.mode, c.want.mode);
        EXPECT_EQ(s.deviation, c.want.deviation);
    }
    // Both ends are inclusive: bins 1 and 3 give 2 + 4, and bin 9 is left out.
    EXPECT_EQ(HistogramSum(With({{1, 2}, {3, 4}, {9, 8}}), 1, 3), 6u);
}

TEST(HistogramCountTest, ColourPixelsCountTheirGreyAndThreeDifferences)
{
    HistogramPair pair;
    // Mask, red, green, blue; the second pixel is not selected.
    const std::uint8_t pixels[] = {255, 200, 32, 16, 0, 9, 9, 9};
    HistogramCount(&pair, pixels, 2, 4);
    EXPECT_EQ(HistogramSum(pair.grey, 0, 255), 1u);
    // The weighted sum is 20664, and dividing by 256 truncates it to bin 80.
    EXPECT_EQ(pair.grey[(77 * 200 + 150 * 32 + 29 * 16) / 256], 1u);
    // Green and blue are lifted by a sixteenth: 34 and 17.
    EXPECT_EQ(pair.difference[166], 1u);
    // The differences are 200 - 34 = 166, 200 - 17 = 183 and 34 - 17 = 17, so one selected pixel
    // adds three entries here but one to the grey histogram.
    EXPECT_EQ(pair.difference[183], 1u);
    EXPECT_EQ(pair.difference[17], 1u);
    EXPECT_EQ(HistogramSum(pair.difference, 0, 255), 3u);
}

TEST(HistogramAnalyseTest, KindAndHighPointFollowTheHistograms)
{
    AutoFixAnalysis a;
    HistogramPair empty;
    EXPECT_FALSE(HistogramAnalyse(empty, &a)) << "nothing to analyse";

    // Fewer mid tones than shadows and than highlights: dark.
    HistogramPair dark;
    dark.grey = With({{20, 50}, {100, 10}, {230, 20}});
    dark.difference = With({{2, 90}});
    ASSERT_TRUE(HistogramAnalyse(dark, &a));
    EXPECT_EQ(a.bytes[0], 0);
    EXPECT_EQ(a.bytes[1], 255);
    EXPECT_EQ(a.bytes[2], 20) << "the shadows' mode";
    EXPECT_EQ(a.bytes[4], 230) << "the highlights' mode, bin 255 being emptier";
    EXPECT_EQ(a.bytes[5], 230);
    EXPECT_EQ(a.bytes[6], 20) << "median below the high point";
    // -2550 / 60 truncates towards zero to -42; subtracting 1 gives -43, which is stored in the
    // byte as 213.
    EXPECT_EQ(a.bytes[8], static_cast<std::uint8_t>((-255 * 10 / 60 - 1) & 0xFF));
    EXPECT_EQ(a.bytes[9], 255);

    // Nothing in the highlights: the high point is the top.
    HistogramPair mid = dark;
    mid.grey = With({{20, 10}, {100, 50}});
    ASSERT_TRUE(HistogramAnalyse(mid, &a));
    EXPECT_EQ(a.bytes[0], 1) << "mid tones";
    EXPECT_EQ(a.bytes[4], 255);
    EXPECT_EQ(a.bytes[5], 255);
    // Of 60 pixels only 10 lie at bin 20, so the halfway point is first reached at bin 100.
    EXPECT_EQ(a.bytes[6], 100);

    // More pixels at 255 than in the rest of the highlights.
    mid.grey = With({{100, 50}, {220, 2}, {255, 5}});
    ASSERT_TRUE(HistogramAnalyse(mid, &a));
    EXPECT_EQ(a.bytes[4], 255);

    // The grey histogram is the dark one unchanged, so the kind moves from 0 to 3 through the
    // differences alone.
    HistogramPair colourful = dark;
    colourful.difference = With({{2, 10}, {80, 10}});
    ASSERT_TRUE(HistogramAnalyse(colourful, &a));
    EXPECT_EQ(a.bytes[0], 3);
}

// The walk over a stored image counts only the selection bounds' pixels,
// an indexed pixel by its palette colour's grey.
class HistogramOfImageTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        TmmStartup settings;
        settings.maximumKB = 64 * 48;
        settings.spillCount = 0;
        // A fatal failure here makes GoogleTest skip the test body, so no test runs without a
        // store.
        ASSERT_EQ(TmmInit(settings), kStatusOk);
        TmmRegionReset();
    }
    void TearDown() override
    {
        TmmRegionReset();
        EXPECT_EQ(TmmShutdown(), kStatusOk);
    }
    // Expects width * height values in row order. Failures are reported with EXPECT because ASSERT
    // needs a function returning void.
    ImageRecord MakeGrey(std::int16_t type, int width, int height, const std::vector<std::uint8_t>& values)
    {
        const TmmHandle h = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0, 0,
                                           8, 0x81);
        EXPECT_GT(h, 0);
        const std::vector<std::uint8_t> mask(values.size(), 255);
        // The write call takes no handle and goes to the selected plane, so each select must come
        // before its write: the image at offset 0, then the mask at offset 7, with 255 marking
        // every pixel selected.
        EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 0)), h);
        EXPECT_EQ(TmmWriteRect8(values.data(), 0, 0, static_cast<std::uint16_t>(height),
                                static_cast<std::uint16_t>(width), 1),
                  kStatusOk);
        EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(h + 7)), h + 7);
        EXPECT_EQ(TmmWriteRect8(mask.data(), 0, 0, static_cast<std::uint16_t>(height),
                                static_cast<std::uint16_t>(width), 1),
                  kStatusOk);
        ImageRecord r{};
        r.imageType = type;
        r.bitsPerPixel = 8;
        r.width = static_cast<std::uint16_t>(width);
        r.height = static_cast<std::uint16_t>(height);
        r.currentPlane = kPlaneImage;
        ImageBuffer& b = r.buffers[0];
        b.imageType = type;
        b.depth = 8;
        b.storeHandle = h;
        b.width = static_cast<std::uint16_t>(width);
        b.height = static_cast<std::uint16_t>(height);
        // Bounds are given as left, top, right, bottom, while the store calls above take height
        // before width.
        b.bounds = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
        return r;
    }
};

TEST_F(HistogramOfImageTest, CountsTheSelectedRectangle)
{
    std::vector<std::uint8_t> values(300 * 80);
    for (std::size_t i = 0; i < values.size(); ++i)
        values[i] = static_cast<std::uint8_t>((i % 300) < 150 ? 10 : 200);
    ImageRecord grey = MakeGrey(kImageTypeGrey, 300, 80, values);
    HistogramPair pair;
    ASSERT_EQ(HistogramOfImage(&grey, &pair), kStatusOk);
    EXPECT_EQ(pair.grey[10], 150u * 80u);
    EXPECT_EQ(pair.grey[200], 150u * 80u);
    // This covers 20 columns by 10 rows with the right and bottom edges excluded. Columns 140 to
    // 149 hold 10 and 150 to 159 hold 200, hence 100 pixels each. The reused pair must also lose
    // its earlier counts for these totals to hold.
    grey.buffers[0].bounds = Rect16{140, 5, 160, 15};
    ASSERT_EQ(HistogramOfImage(&grey, &pair), kStatusOk);
    EXPECT_EQ(pair.grey[10], 100u);
    EXPECT_EQ(pair.grey[200], 100u);

    ImageRecord indexed = MakeGrey(kImageTypeIndexed, 300, 80, values);
    indexed.palette[10][0] = 255;  // pure red: grey 76
    indexed.palette[200][2] = 255; // pure blue: grey 28
    ASSERT_EQ(HistogramOfImage(&indexed, &pair), kStatusOk);
    EXPECT_EQ(pair.grey[76], 150u * 80u);
    EXPECT_EQ(pair.grey[28], 150u * 80u);
    // Three walks have run by now, and none may leave a region in use.
    EXPECT_EQ(TmmRegionsInUse(), 0);
}

}  // namespace

}  // namespace histogram_test
