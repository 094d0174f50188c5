#include "devices/print_size.h"

#include <gtest/gtest.h>

#include <string>

#include "core/units.h"
#include "devices/print_job.h"
#include "document/image_record.h"
#include "platform/raster_print_device.h"

namespace print_size_test {

namespace {

// A 100 dpi printer with a 4 x 5 inch printable page.
PrintDeviceCaps Printer()
{
    PrintDeviceCaps c;
    c.dpiX = c.dpiY = 100;
    c.pageWidth = 400;
    c.pageHeight = 500;
    return c;
}

// An image of w x h pixels at dpi.
ImageRecord Image(int w, int h, int dpi)
{
    ImageRecord r{};
    r.width = static_cast<std::uint16_t>(w);
    r.height = static_cast<std::uint16_t>(h);
    r.resolutionX = r.resolutionY = static_cast<std::int16_t>(dpi);
    return r;
}

class PrintSizeTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PrintJobReset();
        RasterPrintDevice device(Printer());
        PrintQueryCaps(device);
    }
    void TearDown() override { PrintJobReset(); }
};

TEST_F(PrintSizeTest, EachModeGivesItsPrintedSize)
{
    // 200 x 100 pixels at 100 dpi: 2 x 1 inches.
    const ImageRecord image = Image(200, 100, 100);
    struct Case {
        const char* name;
        std::int16_t mode;
        long percent;
        double p;
        double q;
    };
    const Case cases[] = {
        {"one pixel per dot", kPrintSizeDots, 100, 2.0, 1.0},
        {"actual size", kPrintSizeActual, 100, 2.0, 1.0},
        {"fit: the width is the page's", kPrintSizeFit, 100, 4.0, 2.0},
        {"scaled 150 %", kPrintSizeScaled, 150, 3.0, 1.5},
        {"scaled 0 % is 1 %", kPrintSizeScaled, 0, 0.02, 0.01},
        {"empty field is 1 %", kPrintSizeScaled, -1, 0.02, 0.01},
    };
    for (const Case& c : cases) {
        PrintSizeSetScalePercent(c.percent, &image);
        PrintSizeSetMode(c.mode, &image);
        EXPECT_NEAR(PrintSizeGet().printWidth, c.p, 1e-9) << c.name;
        EXPECT_NEAR(PrintSizeGet().printHeight, c.q, 1e-9) << c.name;
    }
}

TEST_F(PrintSizeTest, FitToPageOfATallImageTakesThePageHeight)
{
    const ImageRecord image = Image(100, 400, 100);  // 1 x 4 inches on 4 x 5
    PrintSizeSetMode(kPrintSizeFit, &image);
    EXPECT_NEAR(PrintSizeGet().printHeight, 5.0, 1e-9);
    EXPECT_NEAR(PrintSizeGet().printWidth, 1.25, 1e-9);
}

TEST_F(PrintSizeTest, TheDisplayShowsTheSizeInEachUnit)
{
    const ImageRecord image = Image(150, 100, 100);  // 1.5 x 1 inches
    PrintSizeSetMode(kPrintSizeActual, &image);
    struct Case {
        int unit;
        const char* width;
        const char* height;
    };
    const Case cases[] = {
        {kPrintUnitDots, "150    ", "100    "},       {kPrintUnitInches, "1.5000 ", "1.0000 "},
        {kPrintUnitCentimetres, "3.810  ", "2.540  "}, {kPrintUnitPicas, "9.000  ", "6.000  "},
        {kPrintUnitPoints, "108.000", "72.000 "},
    };
    for (const Case& c : cases) {
        const PrintSizeTexts t = PrintSizeFormat(c.unit);
        EXPECT_EQ(t.width, c.width) << c.unit;
        EXPECT_EQ(t.height, c.height) << c.unit;
    }
    // A unit changes the figures, never the size.
    EXPECT_NEAR(PrintSizeGet().printWidth, 1.5, 1e-12);
}

TEST_F(PrintSizeTest, TheUnitListFollowsTheDefaultUnit)
{
    EXPECT_EQ(PrintUnitIndexFor(kUnitPoints, 1), kPrintUnitPoints);
    EXPECT_EQ(PrintUnitIndexFor(kUnitInches, 0), kPrintUnitInches);
    EXPECT_EQ(PrintUnitIndexFor(kUnitCentimetres, 1), kPrintUnitCentimetres);
    EXPECT_EQ(PrintUnitIndexFor(kUnitPicas, 1), kPrintUnitPicas);
    EXPECT_EQ(PrintUnitIndexFor(kUnitPixels, 1), kPrintUnitDots);
    // Resolution units say nothing about lengths: the last index stays.
    EXPECT_EQ(PrintUnitIndexFor(kUnitPixelsPerInch, 3), 3);
}

// At 300 % an image that fills half the page is larger than the page:
// several pages is offered, and the size is refused until it is chosen.
TEST_F(PrintSizeTest, SeveralPagesIsOfferedOnlyForAScaledSizeLargerThanThePage)
{
    const ImageRecord image = Image(200, 250, 100);  // 2 x 2.5 inches: half of 4 x 5
    PrintSizeSetScalePercent(300, &image);
    PrintSizeSetMode(kPrintSizeScaled, &image);
    EXPECT_TRUE(PrintSizeExceedsPage());
    EXPECT_TRUE(PrintSeveralPagesOffered());
    EXPECT_FALSE(PrintSizeAccepted());
    PrintSizeGet().severalPages = true;
    EXPECT_TRUE(PrintSizeAccepted());
    PrintSizeGet().severalPages = false;

    PrintSizeSetMode(kPrintSizeFit, &image);
    EXPECT_FALSE(PrintSeveralPagesOffered());
    EXPECT_TRUE(PrintSizeAccepted());
    EXPECT_NEAR(PrintSizeGet().printWidth, 4.0, 1e-9);  // the page on one side

    PrintSizeSetScalePercent(100, &image);
    PrintSizeSetMode(kPrintSizeScaled, &image);
    EXPECT_FALSE(PrintSeveralPagesOffered());
    EXPECT_TRUE(PrintSizeAccepted());
}

TEST_F(PrintSizeTest, OpeningTheDialogStartsAtActualSizeOnOnePage)
{
    const ImageRecord image = Image(200, 100, 100);
    PrintSizeSetMode(kPrintSizeFit, &image);
    PrintSizeGet().severalPages = true;
    PrintSizeDialogOpened(&image);
    EXPECT_EQ(PrintSizeGet().mode, kPrintSizeActual);
    EXPECT_FALSE(PrintSizeGet().severalPages);
    EXPECT_NEAR(PrintSizeGet().printWidth, 2.0, 1e-9);
}

TEST_F(PrintSizeTest, WithoutAnImageThePageIsMeasuredAndMarkedForLater)
{
    PrintSizeDialogOpened(nullptr);
    EXPECT_TRUE(PrintSizeGet().computedWithoutImage);
    EXPECT_NEAR(PrintSizeGet().printWidth, 4.0, 1e-9);
    EXPECT_NEAR(PrintSizeGet().printHeight, 5.0, 1e-9);
}

// Without an image the size shown is the page's, while the pictures printed
// later may be any size: several pages is a choice of every scale, and of
// the scaled mode only.
TEST_F(PrintSizeTest, WithoutAnImageSeveralPagesIsOfferedAtEveryScale)
{
    PrintSizeDialogOpened(nullptr);
    const struct {
        std::int16_t mode;
        long percent;
        bool offered;
    } cases[] = {
        {kPrintSizeScaled, 100, true}, {kPrintSizeScaled, 50, true},   {kPrintSizeScaled, 300, true},
        {kPrintSizeActual, 100, false}, {kPrintSizeFit, 100, false},   {kPrintSizeDots, 100, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.mode << " at " << c.percent);
        PrintSizeSetScalePercent(c.percent, nullptr);
        PrintSizeSetMode(c.mode, nullptr);
        EXPECT_EQ(PrintSeveralPagesOffered(), c.offered);
    }
}

TEST_F(PrintSizeTest, ControlsAreOfferedByMode)
{
    EXPECT_FALSE(PrintResampleOffered(kPrintSizeDots));
    EXPECT_FALSE(PrintResampleOffered(kPrintSizeActual));
    EXPECT_TRUE(PrintResampleOffered(kPrintSizeFit));
    EXPECT_TRUE(PrintResampleOffered(kPrintSizeScaled));
    EXPECT_FALSE(PrintScaleOffered(kPrintSizeFit));
    EXPECT_TRUE(PrintScaleOffered(kPrintSizeScaled));
}

}  // namespace

}  // namespace print_size_test
