#include "platform/mdi_layout.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <utility>
#include <vector>

namespace mdi_layout_test {

namespace {

Rect16 R(int l, int t, int r, int b)
{
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                  static_cast<std::int16_t>(b)};
}

// How many frames of a stack (top first) have their caption, the top `step`
// rows, covered by a frame above them.
int CaptionsCovered(const std::vector<Rect16>& stack, int step)
{
    int covered = 0;
    for (std::size_t i = 0; i < stack.size(); ++i) {
        const Rect16& f = stack[i];
        const Rect16 caption{f.left, f.top, f.right, static_cast<std::int16_t>(f.top + step)};
        for (std::size_t above = 0; above < i; ++above)
            if (Rect16 both = caption; both.Intersect(stack[above])) {
                ++covered;
                break;
            }
    }
    return covered;
}

bool Inside(const Rect16& r, const Rect16& client)
{
    return r.left >= client.left && r.top >= client.top && r.right <= client.right && r.bottom <= client.bottom;
}

TEST(MdiLayout, CascadeStaggersByTheStepWithTheTopFrameMostOffset)
{
    // 600 / (3 x 25) = 8 stagger positions: every frame is 800 - 200 by 600 - 200.
    const Rect16 client = R(0, 0, 800, 600);
    const auto rects = MdiCascadeLayout(client, 3, 25);
    ASSERT_EQ(rects.size(), 3u);
    // Top of the stack first: it is the most offset.
    EXPECT_EQ(rects[0], R(50, 50, 650, 450));
    EXPECT_EQ(rects[1], R(25, 25, 625, 425));
    EXPECT_EQ(rects[2], R(0, 0, 600, 400));
}

// Past its places the cascade goes on in columns side by side: every
// caption shows, no frame lies exactly over another, the frames share one
// size inside the client, and the top frame ends the last column, most
// offset in it.
TEST(MdiLayout, BeyondItsPlacesTheCascadeGoesOnInColumnsAndEveryCaptionShows)
{
    const struct {
        const char* name;
        Rect16 client;
        int count, step;
        Point16 minimum;
        int columns;  // expected
    } cases[] = {
        {"nine places, nine frames: one cascade", R(0, 0, 800, 600), 9, 25, {}, 1},
        {"nine places, ten frames", R(0, 0, 800, 600), 10, 25, {}, 2},
        {"thirteen frames", R(0, 0, 800, 600), 13, 25, {}, 2},
        {"twenty-four frames", R(0, 0, 800, 600), 24, 25, {}, 3},
        {"twenty-four on a wide client", R(0, 0, 1600, 900), 24, 25, {152, 192}, 2},
        // Four columns of thirteen would leave frames too narrow: two of
        // twenty-five hold the largest that fit.
        {"fifty frames", R(0, 0, 1600, 900), 50, 25, {152, 192}, 2},
        // Three columns would leave frames narrower than the minimum: two
        // deeper ones hold them.
        {"columns give way to the minimum", R(0, 0, 1000, 600), 24, 25, {200, 150}, 2},
        {"a client that does not start at the origin", R(10, 20, 1210, 620), 13, 24, {150, 190}, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto rects = MdiCascadeLayout(c.client, c.count, c.step, c.minimum);
        ASSERT_EQ(rects.size(), static_cast<std::size_t>(c.count));
        EXPECT_EQ(CaptionsCovered(rects, c.step), 0);
        std::vector<std::pair<int, int>> corners;
        int columns = 0;
        for (const Rect16& r : rects) {
            EXPECT_TRUE(Inside(r, c.client)) << r.left << "," << r.top << " " << r.right << "," << r.bottom;
            EXPECT_EQ(r.right - r.left, rects[0].right - rects[0].left);
            EXPECT_EQ(r.bottom - r.top, rects[0].bottom - rects[0].top);
            EXPECT_GE(r.right - r.left, c.minimum.x);
            EXPECT_GE(r.bottom - r.top, c.minimum.y);
            corners.emplace_back(r.left, r.top);
            columns += r.top == c.client.top ? 1 : 0;
        }
        std::sort(corners.begin(), corners.end());
        EXPECT_EQ(std::adjacent_find(corners.begin(), corners.end()), corners.end()) << "two frames at one place";
        EXPECT_EQ(columns, c.columns);
        for (const Rect16& r : rects) {
            EXPECT_LE(r.left, rects[0].left) << "the top frame is in the last column";
        }
        EXPECT_EQ(rects.back().left, c.client.left) << "the bottom frame starts the first column";
        EXPECT_EQ(rects.back().top, c.client.top);
    }
}

TEST(MdiLayout, CascadeInATinyClientPutsFramesSideBySide)
{
    // Less than three steps high: no stagger room; one frame takes the
    // client, two go side by side rather than one over the other.
    EXPECT_EQ(MdiCascadeLayout(R(0, 0, 300, 60), 1, 25), (std::vector<Rect16>{R(0, 0, 300, 60)}));
    auto rects = MdiCascadeLayout(R(0, 0, 300, 60), 2, 25);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[0], R(150, 0, 300, 60));
    EXPECT_EQ(rects[1], R(0, 0, 150, 60));
    EXPECT_TRUE(MdiCascadeLayout(R(0, 0, 300, 60), 0, 25).empty());
    // A zero step is taken as one pixel, not a division by zero.
    EXPECT_EQ(MdiCascadeLayout(R(0, 0, 300, 60), 1, 0).size(), 1u);
}

TEST(MdiLayout, TileSplitsTheClientIntoColumnsThenRows)
{
    const Rect16 wide = R(0, 0, 900, 600);
    const Rect16 tall = R(0, 0, 600, 900);
    const Rect16 square = R(0, 0, 600, 600);
    struct Case {
        Rect16 client;
        int count;
        unsigned how;
        std::vector<Rect16> expected;
    } cases[] = {
        {wide, 1, MDITILE_VERTICAL, {R(0, 0, 900, 600)}},
        // A wide client lays a run of frames side by side, whichever the form.
        {wide, 2, MDITILE_VERTICAL, {R(0, 0, 450, 600), R(450, 0, 900, 600)}},
        {wide, 2, MDITILE_HORIZONTAL, {R(0, 0, 450, 600), R(450, 0, 900, 600)}},
        {wide, 3, MDITILE_HORIZONTAL, {R(0, 0, 300, 600), R(300, 0, 600, 600), R(600, 0, 900, 600)}},
        {wide, 4, MDITILE_VERTICAL, {R(0, 0, 450, 300), R(0, 300, 450, 600), R(450, 0, 900, 300), R(450, 300, 900, 600)}},
        // Five: two columns of two rows, the last column takes the three left.
        {wide,
         5,
         MDITILE_VERTICAL,
         {R(0, 0, 450, 300), R(0, 300, 450, 600), R(450, 0, 900, 200), R(450, 200, 900, 400), R(450, 400, 900, 600)}},
        // Nine is an exact square: three by three.
        {wide,
         9,
         MDITILE_VERTICAL,
         {R(0, 0, 300, 200), R(0, 200, 300, 400), R(0, 400, 300, 600), R(300, 0, 600, 200), R(300, 200, 600, 400),
          R(300, 400, 600, 600), R(600, 0, 900, 200), R(600, 200, 900, 400), R(600, 400, 900, 600)}},
        // A tall client lays them one above another.
        {tall, 2, MDITILE_VERTICAL, {R(0, 0, 600, 450), R(0, 450, 600, 900)}},
        {tall, 3, MDITILE_HORIZONTAL, {R(0, 0, 600, 300), R(0, 300, 600, 600), R(0, 600, 600, 900)}},
        // A square one leaves it to the form.
        {square, 2, MDITILE_VERTICAL, {R(0, 0, 300, 600), R(300, 0, 600, 600)}},
        {square, 2, MDITILE_HORIZONTAL, {R(0, 0, 600, 300), R(0, 300, 600, 600)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.count << " frames, how " << c.how << ", client " << c.client.right << "x"
                                        << c.client.bottom);
        EXPECT_EQ(MdiTileLayout(c.client, c.count, c.how), c.expected);
    }
    EXPECT_TRUE(MdiTileLayout(wide, 0, MDITILE_VERTICAL).empty());
}

// Twenty-four frames on a wide client: six columns of four rows, the form
// of the command notwithstanding; on a tall one four columns of six.
TEST(MdiLayout, TileOfManyFramesHasMoreColumnsThanRowsOnAWideClient)
{
    for (const unsigned how : {MDITILE_HORIZONTAL, MDITILE_VERTICAL}) {
        for (const bool wide : {true, false}) {
            SCOPED_TRACE(testing::Message() << "how " << how << (wide ? ", wide" : ", tall"));
            const Rect16 client = wide ? R(0, 0, 1600, 900) : R(0, 0, 900, 1600);
            const auto rects = MdiTileLayout(client, 24, how);
            ASSERT_EQ(rects.size(), 24u);
            std::vector<int> lefts, tops;
            for (const Rect16& r : rects) {
                lefts.push_back(r.left);
                tops.push_back(r.top);
            }
            std::sort(lefts.begin(), lefts.end());
            std::sort(tops.begin(), tops.end());
            const auto columns = std::unique(lefts.begin(), lefts.end()) - lefts.begin();
            const auto rows = std::unique(tops.begin(), tops.end()) - tops.begin();
            EXPECT_EQ(columns, wide ? 6 : 4);
            EXPECT_EQ(rows, wide ? 4 : 6);
        }
    }
}

// However many frames, the columns' counts differ by at most one (fourteen
// on a wide client: columns of 3, 3, 4 and 4, not 3, 3, 3 and 5), and the
// frames cover no one another.
TEST(MdiLayout, TileSpreadsTheFramesLeftOverSoColumnsDifferByOneAtMost)
{
    for (const Rect16 client : {R(0, 0, 1600, 900), R(0, 0, 900, 1600)}) {
        for (int count = 1; count <= 60; ++count) {
            SCOPED_TRACE(testing::Message() << count << " frames, client " << client.right << "x" << client.bottom);
            const auto rects = MdiTileLayout(client, count, MDITILE_VERTICAL);
            ASSERT_EQ(rects.size(), static_cast<std::size_t>(count));
            std::map<int, int> perColumn;
            for (std::size_t i = 0; i < rects.size(); ++i) {
                ++perColumn[rects[i].left];
                EXPECT_GE(rects[i].top, client.top);
                EXPECT_LE(rects[i].bottom, client.bottom);
                EXPECT_LE(rects[i].right, client.right);
                for (std::size_t j = 0; j < i; ++j) {
                    Rect16 both = rects[i];
                    EXPECT_FALSE(both.Intersect(rects[j])) << i << " covers " << j;
                }
            }
            const auto [fewest, most] = std::minmax_element(perColumn.begin(), perColumn.end(),
                                                            [](auto& a, auto& b) { return a.second < b.second; });
            EXPECT_LE(most->second - fewest->second, 1);
        }
    }
    std::map<int, int> perColumn;
    for (const Rect16& r : MdiTileLayout(R(0, 0, 1600, 900), 14, MDITILE_HORIZONTAL))
        ++perColumn[r.left];
    EXPECT_EQ(perColumn, (std::map<int, int>{{0, 3}, {400, 3}, {800, 4}, {1200, 4}}));
}

TEST(MdiLayout, TileKeepsToAClientThatDoesNotStartAtTheOrigin)
{
    auto rects = MdiTileLayout(R(0, 0, 500, 800), 2, MDITILE_HORIZONTAL);
    ASSERT_EQ(rects.size(), 2u);
    EXPECT_EQ(rects[1], R(0, 400, 500, 800));
    rects = MdiTileLayout(R(10, 20, 810, 520), 2, MDITILE_VERTICAL);
    EXPECT_EQ(rects[0], R(10, 20, 410, 520));
    EXPECT_EQ(rects[1], R(410, 20, 810, 520));
}

// New frames one after another, each in front of those before: each goes to
// the next place of the cascade, inside the client, and every caption stays
// in sight.
TEST(MdiLayout, NewFramesLieStaggeredEachCaptionInSight)
{
    const Rect16 client = R(0, 0, 1200, 560);
    constexpr int kStep = 24;
    const Point16 minimum{150, 190};
    const struct {
        const char* name;
        MdiFrameSizer size;
    } sizers[] = {
        // A large picture fills whatever room it has.
        {"large pictures", [](Point16 room) { return room; }},
        // A picture of 640 x 480 shown whole at a whole-number reduction.
        {"pictures of 640 x 480",
         [](Point16 room) {
             int d = 1;
             while (640 / d > room.x || 480 / d > room.y)
                 ++d;
             return Point16{static_cast<std::int16_t>(640 / d), static_cast<std::int16_t>(480 / d)};
         }},
        {"small pictures", [](Point16) { return Point16{40, 30}; }},
    };
    for (const auto& sizer : sizers) {
        SCOPED_TRACE(sizer.name);
        std::vector<Rect16> placed;  // in opening order
        for (int i = 0; i < 13; ++i) {
            const Rect16 r = MdiNewFramePlace(client, placed, kStep, minimum, sizer.size);
            EXPECT_EQ(r.left, i * kStep) << i;
            EXPECT_EQ(r.top, i * kStep) << i;
            EXPECT_TRUE(Inside(r, client)) << i;
            EXPECT_GE(r.right - r.left, minimum.x);
            EXPECT_GE(r.bottom - r.top, minimum.y);
            placed.push_back(r);
        }
        const std::vector<Rect16> stack(placed.rbegin(), placed.rend());
        EXPECT_EQ(CaptionsCovered(stack, kStep), 0);
    }
    // The first frame has the whole client.
    EXPECT_EQ(MdiNewFramePlace(client, {}, kStep, minimum, [](Point16 room) { return room; }), client);
}

// When the cascade runs out of room, the next one starts further right,
// beside the frames whose captions it would cover, and never lies exactly
// over one of them.
TEST(MdiLayout, ANewFrameGoesBesideACascadeThatRanOutOfRoom)
{
    const Rect16 client = R(0, 0, 800, 600);
    constexpr int kStep = 25;
    const auto fixed = [](Point16) { return Point16{150, 100}; };
    std::vector<Rect16> placed;
    for (int i = 0; i < 30; ++i)
        placed.push_back(MdiNewFramePlace(client, placed, kStep, Point16{150, 100}, fixed));
    // 500 / 25 + 1 = 21 places down the first cascade.
    EXPECT_EQ(placed[20], R(500, 500, 650, 600));
    // The next cascade starts at the top, the first place right of every
    // caption it would reach, and goes on down from there.
    EXPECT_EQ(placed[21], R(225, 0, 375, 100));
    EXPECT_EQ(placed[22], R(250, 25, 400, 125));
    EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(placed.rbegin(), placed.rend()), kStep), 0);
    for (const Rect16& r : placed)
        EXPECT_TRUE(Inside(r, client));
}

// A client full of captions: the place covering the fewest, and never one
// where a frame shown has its top-left corner.
TEST(MdiLayout, WhereEveryPlaceCoversACaptionTheFewestAreCoveredAndNoFrameIsLaidOnAnother)
{
    const Rect16 client = R(0, 0, 400, 300);
    constexpr int kStep = 25;
    const Point16 minimum{100, 100};
    std::vector<Rect16> shown;
    // A frame across the whole width at every step down to the last place.
    for (int k = 0; k * kStep + 100 <= 300; ++k)
        shown.push_back(R(0, k * kStep, 400, k * kStep + 100));
    const auto room = [](Point16 r) { return r; };
    Rect16 r = MdiNewFramePlace(client, shown, kStep, minimum, room);
    // The last place down (200) covers one caption only.
    EXPECT_EQ(r.top, 200);
    EXPECT_EQ(r.left, 200);
    // A frame already there: the new one goes to another place.
    shown.push_back(R(200, 200, 400, 300));
    r = MdiNewFramePlace(client, shown, kStep, minimum, room);
    EXPECT_FALSE(r.left == 200 && r.top == 200);
    for (const Rect16& f : shown)
        EXPECT_FALSE(f.left == r.left && f.top == r.top);
}

// A picture of 640 x 480 shown whole at a whole-number reduction in the room.
Point16 Picture640(Point16 room)
{
    int d = 1;
    while (640 / d > room.x || 480 / d > room.y)
        ++d;
    return Point16{static_cast<std::int16_t>(640 / d), static_cast<std::int16_t>(480 / d)};
}

// The first cascade has no place left where the frame is whole: the next
// cascade starts beside it, right of every caption it would reach, and the
// frame keeps its size rather than being cut at the end of the first.
TEST(MdiLayout, ANewFrameStartsANewCascadeWhereItIsWholeRatherThanBeCut)
{
    const Rect16 client = R(0, 0, 1500, 600);
    constexpr int kStep = 25;
    const Point16 minimum{150, 190};
    std::vector<Rect16> placed;
    for (int i = 0; i < 7; ++i)
        placed.push_back(MdiNewFramePlace(client, placed, kStep, minimum, &Picture640));
    // 600 - 480 = 120: places 0 to 4 of the first cascade hold the whole frame.
    for (int i = 0; i < 5; ++i)
        EXPECT_EQ(placed[static_cast<std::size_t>(i)], R(i * kStep, i * kStep, i * kStep + 640, i * kStep + 480)) << i;
    // Right of the caption of the frame at 100: 100 + 640.
    EXPECT_EQ(placed[5], R(750, 0, 1390, 480));
    EXPECT_EQ(placed[6], R(775, 25, 1415, 505));
    EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(placed.rbegin(), placed.rend()), kStep), 0);
}

// A picture of `width` x `height` shown whole at a whole-number reduction in
// the room.
MdiFrameSizer Fitted(int width, int height)
{
    return [width, height](Point16 room) {
        int d = 1;
        while (width / d > room.x || height / d > room.y)
            ++d;
        return Point16{static_cast<std::int16_t>(width / d), static_cast<std::int16_t>(height / d)};
    };
}

// Pictures opened together into an empty client (a maximised main window)
// until the first cascade has no place left where the frame is whole and no
// cascade beside it has one either: the frames go on down the cascade at the
// size they have alone, cut to the room (so each picture keeps the zoom of
// the first, scrolled), rather than sized down for the room there and their
// pictures further reduced.
TEST(MdiLayout, FramesOpenedTogetherKeepTheirSizeAloneCutToTheRoomDownTheCascade)
{
    constexpr int kStep = 24;
    const Point16 minimum{150, 190};
    const struct {
        const char* name;
        Rect16 client;
        MdiFrameSizer size;
        Rect16 alone;
        int count;
    } cases[] = {
        // Whole at 1:1 down to the fourth place.
        {"640 x 480 in a wide client", R(0, 0, 1200, 560), Fitted(640, 480), R(0, 0, 640, 480), 13},
        // Eleven at once in a maximised main window: seven whole at 1:1.
        {"1000 x 850 maximised", R(0, 0, 1600, 1000), Fitted(1000, 850), R(0, 0, 1000, 850), 11},
        // Just fits at 1:2 alone: one step down it would be 1:3.
        {"a photo filling the client at 1:2", R(0, 0, 1600, 1000), Fitted(3000, 2000), R(0, 0, 1500, 1000), 11},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<Rect16> placed;
        int cut = 0;
        for (int i = 0; i < c.count; ++i) {
            SCOPED_TRACE(i);
            bool cutToRoom = !(i % 2);  // a stale answer is overwritten
            const Rect16 r = MdiNewFramePlace(c.client, placed, kStep, minimum, c.size, {}, &cutToRoom);
            EXPECT_EQ(r.left, i * kStep);
            EXPECT_EQ(r.top, i * kStep);
            EXPECT_TRUE(Inside(r, c.client));
            EXPECT_EQ(r.Width(), std::min<int>(c.alone.Width(), c.client.right - r.left)) << "its width alone";
            EXPECT_EQ(r.Height(), std::min<int>(c.alone.Height(), c.client.bottom - r.top)) << "its height alone";
            EXPECT_EQ(cutToRoom, r.Width() != c.alone.Width() || r.Height() != c.alone.Height());
            cut += cutToRoom;
            placed.push_back(r);
        }
        EXPECT_GT(cut, 0) << "the case needs frames past the places where they are whole";
        EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(placed.rbegin(), placed.rend()), kStep), 0);
    }
}

// Pictures of other shapes opened together: one too tall to be whole
// anywhere below the top of the client (it fills the client's height alone)
// takes the next place of the cascade, cut to the room, rather than the top
// of a new cascade right of the wide one before it; the pictures after it go
// on down the same cascade.
TEST(MdiLayout, AFrameWholeOnlyAtTheTopOfTheClientStaysInTheCascadeCutToTheRoom)
{
    const Rect16 client = R(0, 0, 1600, 1000);
    constexpr int kStep = 24;
    const Point16 minimum{150, 190};
    const struct {
        const char* name;
        MdiFrameSizer size;
        Rect16 alone;
    } pictures[] = {
        {"wide", Fitted(4000, 300), R(0, 0, 1333, 190)},
        {"tall", Fitted(300, 3000), R(0, 0, 150, 1000)},
        {"small", Fitted(400, 300), R(0, 0, 400, 300)},
        {"wide again", Fitted(4000, 300), R(0, 0, 1333, 190)},
    };
    std::vector<Rect16> placed;
    int i = 0;
    for (const auto& p : pictures) {
        SCOPED_TRACE(p.name);
        bool cutToRoom = false;
        const Rect16 r = MdiNewFramePlace(client, placed, kStep, minimum, p.size, {}, &cutToRoom);
        EXPECT_EQ(r.left, i * kStep);
        EXPECT_EQ(r.top, i * kStep);
        EXPECT_EQ(r.Width(), std::min<int>(p.alone.Width(), client.right - r.left)) << "its width alone";
        EXPECT_EQ(r.Height(), std::min<int>(p.alone.Height(), client.bottom - r.top)) << "its height alone";
        EXPECT_EQ(cutToRoom, r.Width() != p.alone.Width() || r.Height() != p.alone.Height());
        placed.push_back(r);
        ++i;
    }
    EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(placed.rbegin(), placed.rend()), kStep), 0);
}

// A client tiled full of frames, where every place covers some caption: the
// new frames keep the size they would have alone in the client, lie inside
// it, and hide no caption of one another.
TEST(MdiLayout, InAClientFullOfCaptionsNewFramesKeepTheirSize)
{
    const Rect16 client = R(0, 0, 1400, 760);
    constexpr int kStep = 25;
    const Point16 minimum{150, 190};
    std::vector<Rect16> shown = MdiTileLayout(client, 11, MDITILE_VERTICAL);
    std::vector<Rect16> added;
    for (int i = 0; i < 5; ++i) {
        const Rect16 r = MdiNewFramePlace(client, shown, kStep, minimum, &Picture640);
        EXPECT_EQ(r.right - r.left, 640) << i;
        EXPECT_EQ(r.bottom - r.top, 480) << i;
        EXPECT_TRUE(Inside(r, client)) << i;
        for (const Rect16& f : shown)
            EXPECT_FALSE(f.left == r.left && f.top == r.top) << i << ": laid on another frame";
        shown.push_back(r);
        added.push_back(r);
    }
    EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(added.rbegin(), added.rend()), kStep), 0);
}

// A picture of 3000 x 2000 shown whole at a whole-number reduction in the room.
Point16 Photo(Point16 room)
{
    int d = 1;
    while (3000 / d > room.x || 2000 / d > room.y)
        ++d;
    return Point16{static_cast<std::int16_t>(3000 / d), static_cast<std::int16_t>(2000 / d)};
}

// A client tiled full of frames, then photos far larger than it, more than
// fit whole: once no place is left where a new frame is whole without lying
// on the caption of one placed before it, the next one goes on down the
// cascade of new frames, cut to the room, and every new frame's caption
// stays in sight; the tiled frames' captions are what they cover. Without
// telling which frames the tiling laid out, a new frame takes the place
// covering the least caption, a new one's included.
TEST(MdiLayout, InACrowdedClientTheNewFramesCaptionsStayInSightBeforeTheTiledOnes)
{
    const Rect16 client = R(0, 0, 1600, 837);
    constexpr int kStep = 24;
    const Point16 minimum{152, 190};
    std::vector<Rect16> shown = MdiTileLayout(client, 11, MDITILE_VERTICAL);
    std::vector<bool> arranged(shown.size(), true);
    std::vector<Rect16> added;
    int cut = 0;
    for (int i = 0; i < 13; ++i) {
        bool cutToRoom = false;
        const Rect16 r = MdiNewFramePlace(client, shown, kStep, minimum, &Photo, {}, &cutToRoom, arranged);
        SCOPED_TRACE(i);
        EXPECT_TRUE(Inside(r, client));
        EXPECT_LE(r.right - r.left, 1000) << "at most its size alone (1:3)";
        EXPECT_LE(r.bottom - r.top, 666);
        EXPECT_GE(r.right - r.left, minimum.x);
        EXPECT_GE(r.bottom - r.top, minimum.y);
        for (const Rect16& f : shown)
            EXPECT_FALSE(f.left == r.left && f.top == r.top) << "laid on another frame";
        cut += cutToRoom;
        shown.push_back(r);
        arranged.push_back(false);
        added.push_back(r);
    }
    EXPECT_GT(cut, 0) << "the case needs frames cut to the room";
    EXPECT_EQ(CaptionsCovered(std::vector<Rect16>(added.rbegin(), added.rend()), kStep), 0);
    // The last one lies one step below and right of the one before.
    EXPECT_EQ(added[12].left - added[11].left, kStep);
    EXPECT_EQ(added[12].top - added[11].top, kStep);
}

// A frame placed behind another one already in front of it: its caption
// goes where the frame in front leaves it in sight.
TEST(MdiLayout, AFramePlacedBehindAnotherKeepsItsCaptionOutFromUnderIt)
{
    const Rect16 client = R(0, 0, 800, 600);
    constexpr int kStep = 25;
    const auto fixed = [](Point16) { return Point16{300, 200}; };
    const std::vector<Rect16> inFront = {R(0, 0, 400, 300)};
    const Rect16 r = MdiNewFramePlace(client, {}, kStep, Point16{150, 100}, fixed, inFront);
    EXPECT_EQ(r, R(400, 0, 700, 200));
    // Behind nothing, the same frame takes the client's top-left corner.
    EXPECT_EQ(MdiNewFramePlace(client, {}, kStep, Point16{150, 100}, fixed), R(0, 0, 300, 200));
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
