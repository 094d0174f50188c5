/*
 * Paints button frames, edges and bevels onto a small green surface and checks the pixels, so
 * green means the drawing left a pixel alone. Drawing goes through the fixture's context, while
 * the checks read the surface behind it, as a whole picture in letters or pixel by pixel. Where a
 * call takes a rectangle variable, what it leaves in it is part of what some tests check.
 */
#include "platform/classic_paint.h"

#include <gtest/gtest.h>

#include "platform/dc.h"
#include "platform/surface.h"
#include "tests/platform/qt/support/pixels.h"

namespace classic_paint_test {

namespace {

constexpr ColorRef kGreen = Rgb(0, 255, 0);
const ClassicColors kC;

class Classic : public ::testing::Test {
protected:
    Classic() : surface(12, 10), dc(&surface) { surface.Fill(kGreen); }
    // Must stay declared before dc: members are built in this order, and dc is given this
    // surface's address.
    Surface surface;
    Dc dc;
};

// Letters: W highlight, L light/face, S shadow, K dark shadow, C checker.
std::string Rows(const Surface& s)
{
    std::string out;
    for (int y = 0; y < s.Height(); ++y) {
        for (int x = 0; x < s.Width(); ++x) {
            const ColorRef c = s.GetPixel(x, y);
            // The first match wins; a colour outside these four, the green background included,
            // becomes '?'.
            out += c == kC.highlight ? 'W' : c == kC.face ? 'L' : c == kC.shadow ? 'S' : c == kC.darkShadow ? 'K' : '?';
        }
        out += '\n';
    }
    return out;
}

TEST_F(Classic, RaisedPushButton)
{
    Rect16 r = R(0, 0, 12, 10);
    ASSERT_TRUE(DrawFrameControl(dc, r, DFC_BUTTON, DFCS_BUTTONPUSH));
    // Two rings, each one pixel wide, come off every side, leaving the interior.
    EXPECT_EQ(r, R(2, 2, 10, 8));
    EXPECT_EQ(Rows(surface),
              "WWWWWWWWWWWK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WLLLLLLLLLSK\n"
              "WSSSSSSSSSSK\n"
              "KKKKKKKKKKKK\n");
}

TEST_F(Classic, PushedButtonIsSunken)
{
    Rect16 r = R(0, 0, 12, 10);
    ASSERT_TRUE(DrawFrameControl(dc, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED));
    EXPECT_EQ(Rows(surface),
              "KKKKKKKKKKKW\n"
              "KSSSSSSSSSLW\n"
              "KSLLLLLLLLLW\n"
              "KSLLLLLLLLLW\n"
              "KSLLLLLLLLLW\n"
              "KSLLLLLLLLLW\n"
              "KSLLLLLLLLLW\n"
              "KSLLLLLLLLLW\n"
              "KLLLLLLLLLLW\n"
              "WWWWWWWWWWWW\n");
}

TEST_F(Classic, CheckedButtonFillsWithACheckerboardAlignedToTheSurface)
{
    Rect16 r = R(1, 1, 11, 9);
    ASSERT_TRUE(DrawFrameControl(dc, r, DFC_BUTTON, DFCS_BUTTONPUSH | DFCS_PUSHED | DFCS_CHECKED));
    // r is walked as the call left it. Parity uses surface coordinates: (3,3) sums to 6,
    // highlight; (4,3) to 7, face.
    for (int y = r.top; y < r.bottom; ++y)
        for (int x = r.left; x < r.right; ++x)
            ASSERT_EQ(surface.GetPixel(x, y), ((x + y) % 2 == 0) ? kC.highlight : kC.face) << x << "," << y;
}

TEST_F(Classic, OtherKindsDrawNothing)
{
    Rect16 r = R(0, 0, 12, 10);
    EXPECT_FALSE(DrawFrameControl(dc, r, 3, DFCS_BUTTONPUSH));
    EXPECT_FALSE(DrawFrameControl(dc, r, DFC_BUTTON, 0x0001));
    // 12 x 10 = 120, so not one pixel was touched.
    EXPECT_EQ(CountColor(surface, kGreen), 120);
    EXPECT_EQ(r, R(0, 0, 12, 10));
}

TEST_F(Classic, EdgesOnChosenSidesAndAdjust)
{
    Rect16 r = R(0, 0, 12, 10);
    DrawEdge(dc, r, BDR_SUNKENOUTER, BF_TOP | BF_LEFT | BF_ADJUST);
    // Only the drawn sides move inwards; right and bottom stay.
    EXPECT_EQ(r, R(1, 1, 12, 10));
    EXPECT_EQ(surface.GetPixel(0, 0), kC.shadow);
    EXPECT_EQ(surface.GetPixel(0, 8), kC.shadow);
    EXPECT_EQ(surface.GetPixel(0, 9), kGreen);  // the far corner belongs to the bottom side
    EXPECT_EQ(surface.GetPixel(11, 9), kGreen);
}

TEST_F(Classic, BevelOfTwoRings)
{
    DrawBevel(dc, R(0, 0, 12, 10), kC.highlight, kC.shadow, 2);
    // A row is 12 letters plus a newline, hence 13.
    EXPECT_EQ(Rows(surface).substr(0, 13 * 3),
              "WWWWWWWWWWWS\n"
              "WWWWWWWWWWSS\n"
              "WW????????SS\n");
}

}  // namespace

}  // namespace classic_paint_test
