#include "platform/raster_print_device.h"

#include <gtest/gtest.h>

namespace raster_print_device_test {

namespace {

PrintDeviceCaps Caps(int width, int height)
{
    PrintDeviceCaps c;
    c.pageWidth = width;
    c.pageHeight = height;
    return c;
}

TEST(RasterPrintDeviceTest, StretchTakesThePixelEachDotFallsOn)
{
    RasterPrintDevice d(Caps(8, 4));
    ASSERT_GT(d.StartPage(), 0);
    // Two 8-bit pixels a row, bottom row first: bottom (1, 2), top (3, 0);
    // entries (blue, green, red): red 10, green 20, blue 30, grey 40.
    const std::uint8_t colours[16] = {0, 0, 10, 0, 0, 20, 0, 0, 30, 0, 0, 0, 40, 40, 40, 0};
    const std::uint8_t bits[8] = {1, 2, 0, 0, 3, 0, 0, 0};
    DibView dib;
    ASSERT_EQ(DibMake(2, 2, 8, std::as_bytes(std::span(colours)), std::as_bytes(std::span(bits)), dib), kStatusOk);
    dib.colorCount = 4;
    EXPECT_EQ(d.StretchDib(PrintRect{1, 0, 6, 3}, dib), 2);
    const auto& page = d.pages[0];
    // Five dots across from two pixels: 0,0,0 | 1,1 ; three rows from two: 0,0 | 1.
    const std::uint32_t top[2] = {0x282828, 0x0A0000};
    const std::uint32_t bottom[2] = {0x001400, 0x00001E};
    for (int x = 1; x < 6; ++x) {
        const int sx = (x - 1) * 2 / 5;
        EXPECT_EQ(page.At(x, 0), top[sx]) << x;
        EXPECT_EQ(page.At(x, 1), top[sx]) << x;
        EXPECT_EQ(page.At(x, 2), bottom[sx]) << x;
    }
    EXPECT_EQ(page.At(0, 0), 0xFFFFFFu);
    EXPECT_EQ(page.At(6, 0), 0xFFFFFFu);
    EXPECT_EQ(page.At(1, 3), 0xFFFFFFu);
}

TEST(RasterPrintDeviceTest, AbortProcedureHearsTheSpoolerAndStopsThePages)
{
    RasterPrintDevice d(Caps(4, 4));
    std::vector<int> heard;
    ASSERT_TRUE(d.SetAbortProc([&](int error) {
        heard.push_back(error);
        return error == 0;
    }));
    ASSERT_GT(d.StartDoc("doc"), 0);
    ASSERT_GT(d.StartPage(), 0);
    d.spoolerErrorAtStretch = 1;
    d.spoolerError = kSpoolerOutOfMemory;
    DibView empty;
    d.StretchDib(PrintRect{0, 0, 1, 1}, empty);
    EXPECT_EQ(d.EndPage(), kSpoolerAppAbort);
    EXPECT_EQ(d.StartPage(), kSpoolerAppAbort);
    EXPECT_EQ(heard, (std::vector<int>{0, kSpoolerOutOfMemory}));
}

TEST(RasterPrintDeviceTest, BlockFontAndFramedRectangle)
{
    RasterPrintDevice d(Caps(40, 20));
    ASSERT_GT(d.StartPage(), 0);
    d.SelectFont("Arial", 6, 400);
    EXPECT_EQ(d.TextWidth("a b\xE2\x80\xA6"), 12);
    d.TextOut(1, 2, "a b");
    d.Rectangle(PrintRect{20, 5, 24, 9}, PrintRgb{1, 2, 3}, PrintRgb{9, 9, 9});
    const auto& p = d.pages[0];
    EXPECT_EQ(p.At(1, 2), 0u);
    EXPECT_EQ(p.At(3, 7), 0u);
    EXPECT_EQ(p.At(4, 2), 0xFFFFFFu) << "the space";
    EXPECT_EQ(p.At(7, 2), 0u);
    EXPECT_EQ(p.At(10, 2), 0xFFFFFFu);
    EXPECT_EQ(p.At(20, 5), 0x090909u);
    EXPECT_EQ(p.At(23, 8), 0x090909u);
    EXPECT_EQ(p.At(21, 6), 0x010203u);
    EXPECT_EQ(p.At(24, 6), 0xFFFFFFu);
}

// Coverage 255 takes the colour, 0 leaves the dot, values between blend; dots
// past the page are dropped, and a mask smaller than its rectangle draws nothing.
TEST(RasterPrintDeviceTest, MaskLaysItsColourOverTheDotsByCoverage)
{
    RasterPrintDevice d(Caps(4, 2));
    ASSERT_GT(d.StartPage(), 0);
    const std::uint8_t coverage[6] = {255, 0, 255, 128, 255, 0};
    // Three across, two down, from (2, 0): the third column lies past the page.
    d.FillMask(PrintRect{2, 0, 5, 2}, coverage, PrintRgb{200, 0, 100});
    const auto& page = d.pages[0];
    EXPECT_EQ(page.At(2, 0), 0xC80064u);
    EXPECT_EQ(page.At(3, 0), 0xFFFFFFu);
    // Half of (200, 0, 100) over white: (227, 127, 177).
    EXPECT_EQ(page.At(2, 1), 0xE37FB1u);
    EXPECT_EQ(page.At(3, 1), 0xC80064u);
    EXPECT_EQ(page.At(1, 0), 0xFFFFFFu);
    ASSERT_EQ(d.Count(RasterPrintDevice::Call::kFillMask), 1);

    d.FillMask(PrintRect{0, 0, 2, 2}, std::span(coverage, 3), PrintRgb{0, 0, 0});
    EXPECT_EQ(page.At(0, 0), 0xFFFFFFu);
}

}  // namespace

}  // namespace raster_print_device_test
