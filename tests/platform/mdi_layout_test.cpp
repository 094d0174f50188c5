#include "platform/mdi_layout.h"

#include <gtest/gtest.h>

#include <vector>

namespace mdi_layout_test {

namespace {

Rect16 R(int l, int t, int r, int b)
{
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                  static_cast<std::int16_t>(b)};
}

// With more frames than positions the top (active) frame still takes the
// last position, most offset and in front, and the frames that wrap round lie
// wholly under the ones above them, whose captions stay in sight.
TEST(MdiLayout, CascadeStaggersByTheStepAndWrapsUnderTheTopFrame)
{
    // 600 / (3 x 25) = 8 stagger positions: every frame is 800 - 200 by 600 - 200.
    const Rect16 client = R(0, 0, 800, 600);
    auto rects = MdiCascadeLayout(client, 3, 25);
    ASSERT_EQ(rects.size(), 3u);
    // Top of the stack first: it is the most offset.
    EXPECT_EQ(rects[0], R(50, 50, 650, 450));
    EXPECT_EQ(rects[1], R(25, 25, 625, 425));
    EXPECT_EQ(rects[2], R(0, 0, 600, 400));

    // Ten frames with 8 positions: nine places, 0 .. 200.
    rects = MdiCascadeLayout(client, 10, 25);
    ASSERT_EQ(rects.size(), 10u);
    EXPECT_EQ(rects[0].left, 200);  // the top frame: the last place
    EXPECT_EQ(rects[1].left, 175);
    EXPECT_EQ(rects[8].left, 0);    // the first place
    EXPECT_EQ(rects[9], rects[0]);  // the bottom frame wraps round, under the top one
    for (const Rect16& r : rects) {
        EXPECT_EQ(r.right - r.left, 600);
        EXPECT_EQ(r.bottom - r.top, 400);
    }
}

TEST(MdiLayout, CascadeInATinyClientKeepsFramesTheClientsSize)
{
    // Less than three steps high: no stagger room, every frame covers the client.
    auto rects = MdiCascadeLayout(R(0, 0, 300, 60), 2, 25);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], R(0, 0, 300, 60));
    EXPECT_EQ(rects[1], R(0, 0, 300, 60));
    EXPECT_TRUE(MdiCascadeLayout(R(0, 0, 300, 60), 0, 25).empty());
    // A zero step is taken as one pixel, not a division by zero.
    EXPECT_EQ(MdiCascadeLayout(R(0, 0, 300, 60), 1, 0).size(), 1u);
}

TEST(MdiLayout, TileSplitsTheClientIntoColumnsThenRows)
{
    const Rect16 client = R(0, 0, 900, 600);
    struct Case {
        int count;
        unsigned how;
        std::vector<Rect16> expected;
    } cases[] = {
        {1, MDITILE_VERTICAL, {R(0, 0, 900, 600)}},
        {2, MDITILE_VERTICAL, {R(0, 0, 450, 600), R(450, 0, 900, 600)}},
        {2, MDITILE_HORIZONTAL, {R(0, 0, 900, 300), R(0, 300, 900, 600)}},
        {3, MDITILE_VERTICAL, {R(0, 0, 300, 600), R(300, 0, 600, 600), R(600, 0, 900, 600)}},
        {3, MDITILE_HORIZONTAL, {R(0, 0, 900, 200), R(0, 200, 900, 400), R(0, 400, 900, 600)}},
        {4, MDITILE_VERTICAL, {R(0, 0, 450, 300), R(0, 300, 450, 600), R(450, 0, 900, 300), R(450, 300, 900, 600)}},
        // Five: two columns of two rows, the last column takes the three left.
        {5,
         MDITILE_VERTICAL,
         {R(0, 0, 450, 300), R(0, 300, 450, 600), R(450, 0, 900, 200), R(450, 200, 900, 400), R(450, 400, 900, 600)}},
        // Nine is an exact square: three by three.
        {9,
         MDITILE_VERTICAL,
         {R(0, 0, 300, 200), R(0, 200, 300, 400), R(0, 400, 300, 600), R(300, 0, 600, 200), R(300, 200, 600, 400),
          R(300, 400, 600, 600), R(600, 0, 900, 200), R(600, 200, 900, 400), R(600, 400, 900, 600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames, how " << c.how);
        EXPECT_EQ(MdiTileLayout(client, c.count, c.how), c.expected);
    }
    EXPECT_TRUE(MdiTileLayout(client, 0, MDITILE_VERTICAL).empty());
}

TEST(MdiLayout, TileKeepsToAClientThatDoesNotStartAtTheOrigin)
{
    auto rects = MdiTileLayout(R(0, 0, 800, 500), 2, MDITILE_HORIZONTAL);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1], R(0, 250, 800, 500));
    rects = MdiTileLayout(R(10, 20, 810, 520), 2, MDITILE_VERTICAL);
    EXPECT_EQ(rects[0], R(10, 20, 410, 520));
    EXPECT_EQ(rects[1], R(410, 20, 810, 520));
}

TEST(MdiLayout, IconsFillTheBottomFromTheLeftAndWrapUpward)
{
    int rows = -1;
    auto rects = MdiIconLayout(R(0, 0, 500, 400), 5, Point16{160, 24}, &rows);
    // Three fit across 500 pixels.
    ASSERT_EQ(rects.size(), 5u);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(rects[0], R(0, 376, 160, 400));
    EXPECT_EQ(rects[2], R(320, 376, 480, 400));
    EXPECT_EQ(rects[3], R(0, 352, 160, 376));
    EXPECT_EQ(rects[4], R(160, 352, 320, 376));
    MdiIconLayout(R(0, 0, 500, 400), 0, Point16{160, 24}, &rows);
    EXPECT_EQ(rows, 0);
    // Wider than the client: one per row, still from the left.
    rects = MdiIconLayout(R(0, 0, 100, 400), 2, Point16{160, 24}, &rows);
    EXPECT_EQ(rows, 2);
    EXPECT_EQ(rects[1], R(0, 352, 160, 376));
}

}  // namespace

}  // namespace mdi_layout_test
