/*
 * Checks the two overlapping colour squares pixel by pixel and the refresh that keeps the shared
 * colour model in step with the chosen colours. For the squares, BackWanted and ForeWanted state
 * what each pixel must be, independently of the code that draws them. For the refresh, the fixture
 * opens an image of a given depth as the current view, because the depth decides whether the RGB
 * colours are kept or derived from the four inks.
 */
#include "paint/paint_swatch.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

#include "core/option_record.h"
#include "document/image_record.h"
#include "paint/colour_convert.h"
#include "paint/paint_colours.h"

namespace paint_swatch_test {

namespace {

using Px = std::array<int, 4>;  // mask, red, green, blue

// cell is the side of the square image in pixels, and rows follow each other without padding.
Px At(const std::vector<std::uint8_t>& image, int cell, int x, int y)
{
    const std::uint8_t* p = image.data() + (static_cast<std::size_t>(y) * cell + x) * kSwatchPixelBytes;
    return {p[0], p[1], p[2], p[3]};
}

// What a swatch pixel is, written out from the layout: the background square
// outlined on its top row and left column, on its right column down to half
// its height and on its bottom row up to half its width (the rest lies under
// the foreground square); the foreground square outlined all round. The
// outline's top and bottom rows carry a mask byte of 0.
Px BackWanted(int s, int x, int y, Px fore, Px back)
{
    const Px black{255, 0, 0, 0}, clear{0, 0, 0, 0};
    // Rows are tested before columns, so the corners come out clear and not black. For a side of
    // 12, (11, 5) is the last black pixel of the right edge and (11, 6) already shows the
    // foreground; on the bottom row (5, 11) is clear and (6, 11) is foreground.
    if (y == 0)
        return clear;
    if (y == s - 1)
        return x < s / 2 ? clear : fore;
    // Comes before the half-height test because the left outline runs on past the middle; the
    // foreground square covers only the right half there.
    if (x == 0)
        return black;
    if (y < s / 2)
        return x == s - 1 ? black : back;
    return x < s / 2 ? back : fore;
}

Px ForeWanted(int s, int x, int y, Px fore)
{
    if (y == 0 || y == s - 1)
        return {0, 0, 0, 0};
    if (x == 0 || x == s - 1)
        return {255, 0, 0, 0};
    return fore;
}

TEST(PaintSwatchTest, TheSquaresAreLaidOutAndSizedByTheRectangle)
{
    const std::uint8_t fore[3] = {200, 10, 30}, back[3] = {5, 150, 250};
    const Px f{255, 200, 10, 30}, b{255, 5, 150, 250};
    // Widths 18 and 19 lie on either side of the switch between the two sizes; 1 and 48 show that
    // widths further out get the same two.
    for (const auto& [width, cell] : {std::pair{18, 12}, std::pair{19, 32}, std::pair{1, 12}, std::pair{48, 32}}) {
        const PaintSwatchImages images = PaintSwatchBuild(width, fore, back);
        ASSERT_EQ(images.cell, cell) << width;
        // Checked before the pixel loop, which would read past the end of a shorter image. A side
        // of 12 needs 12 * 12 * 4 = 576 bytes.
        ASSERT_EQ(images.back.size(), std::size_t(cell) * cell * 4);
        ASSERT_EQ(images.fore.size(), std::size_t(cell) * cell * 4);
        int bad = 0;
        for (int y = 0; y < cell; ++y)
            for (int x = 0; x < cell; ++x) {
                // The && makes bad++ run only on a mismatch, so the first wrong pixel of a width,
                // in either square, is reported by position and later ones are only counted.
                if (At(images.back, cell, x, y) != BackWanted(cell, x, y, f, b) && bad++ == 0)
                    ADD_FAILURE() << "background square " << cell << " at " << x << "," << y;
                if (At(images.fore, cell, x, y) != ForeWanted(cell, x, y, f) && bad++ == 0)
                    ADD_FAILURE() << "foreground square " << cell << " at " << x << "," << y;
            }
        EXPECT_EQ(bad, 0) << width;
    }
}

class PaintColorsRefreshTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        OptionsInitDefaults();
        SharedColorsReset();
        PaintColoursResetForTests();
    }
    void TearDown() override
    {
        // The view stops being current before it is freed, and it is freed before the image it
        // points to.
        SetCurrentViewContext(nullptr);
        if (view_)
            FreeViewContext(view_);
        if (image_)
            FreeImageRecord(image_);
        PaintColoursResetForTests();
        SharedColorsReset();
        OptionsInitDefaults();
    }
    void OpenView(std::int16_t bits)
    {
        image_ = CreateImageRecord();
        ASSERT_NE(image_, nullptr);
        image_->bitsPerPixel = bits;
        view_ = CreateViewContext(nullptr);
        ASSERT_NE(view_, nullptr);
        view_->image = image_;
        SetCurrentViewContext(view_);
    }

    ImageRecord* image_ = nullptr;
    ViewContext* view_ = nullptr;
};

TEST_F(PaintColorsRefreshTest, OnAFourInkImageTheRgbFormsComeFromTheInks)
{
    const std::uint8_t rgb[4] = {1, 2, 3, 0}, back[4] = {4, 5, 6, 0};
    // No cyan, full magenta, full yellow and no black make a strong red, far from the RGB value 1,
    // 2, 3, so a refresh that skipped the conversion would fail.
    const std::uint8_t foreInks[4] = {0, 255, 255, 0}, backInks[4] = {40, 0, 0, 200};
    struct Case {
        const char* what;
        std::int16_t bits;  // 0: no view
        bool fromInks;
    };
    for (const Case& c : {Case{"no view", 0, false}, Case{"24-bit image", 24, false}, Case{"32-bit image", 32, true}}) {
        // Called by hand so that each case starts from default options and no view, as if it were
        // a test of its own.
        SetUp();
        if (c.bits)
            OpenView(c.bits);
        OptionsSetForeColor(rgb);
        OptionsSetBackColor(back);
        OptionsSetForeHsb(foreInks);
        OptionsSetBackHsb(backInks);
        PaintColorsRefresh();
        std::uint8_t want[3] = {rgb[0], rgb[1], rgb[2]}, wantBack[3] = {back[0], back[1], back[2]};
        if (c.fromInks) {
            ColorCmykToRgb(foreInks, &want[0], &want[1], &want[2]);
            ColorCmykToRgb(backInks, &wantBack[0], &wantBack[1], &wantBack[2]);
            // Those inks are far from the RGB forms set before.
            EXPECT_GT(want[0], 200) << c.what;
        }
        EXPECT_EQ(std::memcmp(OptionsGetForeColor(), want, 3), 0) << c.what;
        EXPECT_EQ(std::memcmp(OptionsGetBackColor(), wantBack, 3), 0) << c.what;
        // The model follows the foreground in every case.
        const SharedColorModel& m = SharedColors();
        EXPECT_EQ((std::array<int, 3>{m.red, m.green, m.blue}), (std::array<int, 3>{want[0], want[1], want[2]}))
            << c.what;
        TearDown();
        // The framework runs TearDown once more after the test; without these two resets it would
        // free the last view and image a second time.
        image_ = nullptr;
        view_ = nullptr;
    }
}

TEST_F(PaintColorsRefreshTest, TheResetLeavesTheGreyModelAndFollowsTheForeground)
{
    const std::uint8_t rgb[4] = {9, 99, 199, 0};
    OptionsSetForeColor(rgb);
    // 50 matches none of the three foreground channels, so a model still led by the grey could not
    // pass for one that follows the colour.
    OptionsSetForeGray(50);
    ColorEditorSetGreyModel(true);
    PaintColorsReset();
    const SharedColorModel& m = SharedColors();
    EXPECT_EQ((std::array<int, 3>{m.red, m.green, m.blue}), (std::array<int, 3>{9, 99, 199}));
}

}  // namespace

}  // namespace paint_swatch_test
