/*
 * Checks that an image list cuts a strip into cells of one width and draws them with or without a
 * mask colour. Strip() paints the source on a memory surface, Create() cuts it, and Draw() puts
 * one cell on another surface, where the tests count pixels by colour.
 */
#include "platform/image_list.h"

#include <gtest/gtest.h>

#include "platform/dc.h"
#include "tests/platform/qt/support/pixels.h"

namespace image_list_test {

namespace {

constexpr ColorRef kGrey = Rgb(192, 192, 192);
constexpr ColorRef kRed = Rgb(255, 0, 0);
constexpr ColorRef kBlue = Rgb(0, 0, 255);
constexpr ColorRef kWhite = Rgb(255, 255, 255);
constexpr ColorRef kBlack = Rgb(0, 0, 0);

// Three 4 × 3 images: the middle one is a red column on grey (transparent).
Surface Strip()
{
    // The cells start at x = 0, 4 and 8, so the red column at x = 5 is column 1 of the middle
    // cell.
    Surface s(12, 3);
    Dc dc(&s);
    dc.FillRect(R(0, 0, 12, 3), SolidBrush(kGrey));
    dc.FillRect(R(0, 0, 4, 3), SolidBrush(kBlue));
    dc.FillRect(R(5, 0, 6, 3), SolidBrush(kRed));
    dc.FillRect(R(8, 0, 12, 3), SolidBrush(kBlack));
    return s;
}

TEST(ImageList, MaskedPixelsKeepOrReplaceTheDestination)
{
    ImageList list;
    ASSERT_EQ(list.Create(Strip(), 4, kGrey), kStatusOk);
    EXPECT_EQ(list.Count(), 3);
    EXPECT_EQ(list.ImageHeight(), 3);

    Surface dst(10, 5);
    dst.Fill(kWhite);
    Dc dc(&dst);
    dc.SetTextColor(kBlue);  // the list must not depend on the caller's colours
    dc.SetBkColor(kRed);
    ASSERT_TRUE(list.Draw(dc, 1, 2, 1));
    // Drawn at (2, 1), the red column 1 lands at x = 3, rows 1 to 3.
    EXPECT_EQ(Picture(dst, R(0, 0, 10, 5), kRed),
              "..........\n"
              "...#......\n"
              "...#......\n"
              "...#......\n"
              "..........\n");
    // The red column covers 3 of the 50 pixels.
    EXPECT_EQ(CountColor(dst, kWhite), 47);
    EXPECT_EQ(dc.GetTextColor(), kBlue);

    dst.Fill(kWhite);
    ASSERT_TRUE(list.Draw(dc, 1, 2, 1, kGrey));
    // A given background fills the masked pixels: 12 in the cell less 3 red.
    EXPECT_EQ(CountColor(dst, kGrey), 9);
    EXPECT_EQ(CountColor(dst, kRed), 3);

    dst.Fill(kWhite);
    ASSERT_TRUE(list.Draw(dc, 2, 0, 0));  // black ink stays black
    EXPECT_EQ(CountColor(dst, kBlack), 12);
}

TEST(ImageList, RefusesBadInput)
{
    ImageList list;
    EXPECT_EQ(list.Create(Surface(), 4, kGrey), kStatusFileError);
    EXPECT_EQ(list.Create(Strip(), 0, kGrey), kStatusFileError);
    // The strip is 12 wide, so not one cell of 13 fits.
    EXPECT_EQ(list.Create(Strip(), 13, kGrey), kStatusFileError);
    ASSERT_EQ(list.Create(Strip(), 4, kClrNone), kStatusOk);
    Surface dst(4, 3);
    Dc dc(&dst);
    EXPECT_FALSE(list.Draw(dc, 3, 0, 0));
    EXPECT_FALSE(list.Draw(dc, -1, 0, 0));
    ASSERT_TRUE(list.Draw(dc, 1, 0, 0));
    EXPECT_EQ(CountColor(dst, kGrey), 9);  // no mask colour: grey is drawn
}

}  // namespace

}  // namespace image_list_test
