// The content grid on pictures made here: white, all content, a speck, a
// hole, and a dark photograph on white whose mask must come out as exactly
// its rectangle; the refining scan's stop after seven light pixels.

#include <algorithm>
#include <functional>
#include <vector>

#include "operations/content_grid.h"
#include "tests/operations/effects_fixture.h"

namespace content_grid_test {

namespace {

class ContentGridTest : public EffectsTest {
protected:
    void TearDown() override
    {
        ContentGridFree();
        EffectsTest::TearDown();
    }

    // A grey or RGB picture of the given darkness function, the mask plane set to 77.
    ImageRecord* MakePicture(Kind kind, int w, int h, const std::function<int(int, int)>& value)
    {
        ImageRecord* r = Make(kind, w, h);
        if (!r)
            return nullptr;
        ::Picture p = Blank(kind, w, h);
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                for (int k = 0; k < p.channels; ++k)
                    p.at(x, y, k) = static_cast<std::uint8_t>(value(x, y) + (k == 1 ? 3 : 0));
        Write(r->buffers[0], p);
        WriteMask(r->buffers[0], std::vector<std::uint8_t>(static_cast<std::size_t>(w) * h, 77));
        return r;
    }

    static std::vector<std::uint8_t> Mask(const ImageBuffer& b)
    {
        std::vector<std::uint8_t> m(static_cast<std::size_t>(b.width) * b.height);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        EXPECT_EQ(TmmReadRect(m.data(), 0, 0, b.height, b.width), kStatusOk);
        return m;
    }
};

TEST_F(ContentGridTest, WhiteIsAllBackgroundAndFullIsAllContent)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        ImageRecord* white = MakePicture(kind, 70, 45, [](int, int) { return 250; });
        ASSERT_NE(white, nullptr);
        Rect16 bounds{};
        ASSERT_EQ(ContentGridRun(white, 255, &bounds), kStatusOk);
        EXPECT_EQ(bounds, (Rect16{0, 0, 70, 45}));
        const std::vector<std::uint8_t> none = Mask(white->buffers[0]);
        EXPECT_TRUE(std::all_of(none.begin(), none.end(), [](std::uint8_t v) { return v == 0; })) << KindName(kind);

        ImageRecord* dark = MakePicture(kind, 70, 45, [](int x, int y) { return (x * 3 + y) % 90; });
        ASSERT_NE(dark, nullptr);
        ASSERT_EQ(ContentGridAlloc(dark), kStatusOk);
        EXPECT_EQ(ContentGridColumns(), 5 + 4);
        EXPECT_EQ(ContentGridRows(), 3 + 4);
        ASSERT_EQ(ContentGridRun(dark, 255, &bounds), kStatusOk);
        EXPECT_EQ(bounds, (Rect16{0, 0, 70, 45}));
        const std::vector<std::uint8_t> all = Mask(dark->buffers[0]);
        EXPECT_TRUE(std::all_of(all.begin(), all.end(), [](std::uint8_t v) { return v == 255; })) << KindName(kind);
    }
}

TEST_F(ContentGridTest, TheCornerCellsOfAFullImageCountAsWholeContent)
{
    ImageRecord* dark = MakePicture(Kind::kGrey, 64, 48, [](int, int) { return 10; });
    ASSERT_NE(dark, nullptr);
    ASSERT_EQ(ContentGridAlloc(dark), kStatusOk);
    std::vector<std::uint8_t> px(64 * 48 * 2);
    for (std::size_t i = 1; i < px.size(); i += 2)
        px[i] = 10;
    ContentGridAccumulate(px.data(), Rect16{0, 0, 64, 48});
    ContentGridClassify(255);
    for (int r = 2; r < ContentGridRows() - 2; ++r)
        for (int c = 2; c < ContentGridColumns() - 2; ++c)
            EXPECT_EQ(ContentGridCode(r, c), kCellContent) << r << "," << c;
}

TEST_F(ContentGridTest, ASpeckGoesAndAHoleIsFilled)
{
    // One dark cell in white: removed.
    ImageRecord* speck = MakePicture(Kind::kGrey, 96, 96, [](int x, int y) { return x >= 32 && x < 48 && y >= 48 && y < 64 ? 20 : 240; });
    ASSERT_NE(speck, nullptr);
    Rect16 bounds{};
    ASSERT_EQ(ContentGridRun(speck, 255, &bounds), kStatusOk);
    EXPECT_EQ(bounds, (Rect16{0, 0, 96, 96})) << "nothing found: the whole image";
    const std::vector<std::uint8_t> m = Mask(speck->buffers[0]);
    EXPECT_TRUE(std::all_of(m.begin(), m.end(), [](std::uint8_t v) { return v == 0; }));

    // One white cell in a dark area: filled.
    ImageRecord* hole = MakePicture(Kind::kGrey, 96, 96, [](int x, int y) { return x >= 32 && x < 48 && y >= 48 && y < 64 ? 250 : 30; });
    ASSERT_NE(hole, nullptr);
    ASSERT_EQ(ContentGridAlloc(hole), kStatusOk);
    std::vector<std::uint8_t> px(96 * 96 * 2);
    for (int y = 0; y < 96; ++y)
        for (int x = 0; x < 96; ++x)
            px[static_cast<std::size_t>((y * 96 + x) * 2 + 1)] = x >= 32 && x < 48 && y >= 48 && y < 64 ? 250 : 30;
    ContentGridAccumulate(px.data(), Rect16{0, 0, 96, 96});
    ContentGridClassify(255);
    EXPECT_EQ(ContentGridCode(2 + 3, 2 + 2), kCellContent);
}

// A dark photograph on a white bed whose edges cut cells: the grid finds
// its cells, and the refining scans make the mask exactly its rectangle.
TEST_F(ContentGridTest, APhotographOnWhiteGetsExactlyItsRectangle)
{
    for (Kind kind : {Kind::kGrey, Kind::kRgb}) {
        const Rect16 photo{40, 30, 120, 90};
        auto inside = [&](int x, int y) { return x >= photo.left && x < photo.right && y >= photo.top && y < photo.bottom; };
        ImageRecord* r = MakePicture(kind, 200, 150, [&](int x, int y) { return inside(x, y) ? 60 + (x + y) % 40 : 245; });
        ASSERT_NE(r, nullptr);
        WriteMask(r->buffers[0], std::vector<std::uint8_t>(200 * 150, 0));
        Rect16 bounds{};
        // The bed's own level is passed, so that its faint darkness does not count.
        ASSERT_EQ(ContentGridRun(r, 245, &bounds), kStatusOk);
        // Cells 2..7 across (32..128) and rows 2..5 down (32..96): the top
        // cells hold only two rows of the photograph, too few to count.
        EXPECT_EQ(bounds, (Rect16{32, 32, 128, 96})) << KindName(kind);
        const std::vector<std::uint8_t> m = Mask(r->buffers[0]);
        int wrong = 0;
        for (int y = 0; y < 150; ++y)
            for (int x = 0; x < 200; ++x)
                if (m[static_cast<std::size_t>(y * 200 + x)] != (inside(x, y) ? 255 : 0) && wrong++ < 5)
                    ADD_FAILURE() << KindName(kind) << " mask at " << x << "," << y << " is "
                                  << int{m[static_cast<std::size_t>(y * 200 + x)]};
        EXPECT_EQ(wrong, 0);
    }
}

TEST_F(ContentGridTest, TheRefiningScanStopsAfterSevenLightPixels)
{
    struct Case {
        const char* name;
        int gap;          // light pixels between the two dark ones
        int lastMarked;   // the last column selected, scanning from the left
    };
    for (const Case& c : {Case{"six light: the scan goes on", 6, 7}, Case{"seven light: it stopped", 7, 0},
                          Case{"twenty light", 20, 0}}) {
        const int w = 30;
        std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * 2, 0);
        for (int x = 0; x < w; ++x)
            px[static_cast<std::size_t>(x * 2 + 1)] = 250;
        px[1] = 10;                                                // dark at 0
        px[static_cast<std::size_t>((c.gap + 1) * 2 + 1)] = 10;    // and after the gap
        ContentEdgeRefine(px.data(), w, 1, 2, kSideRight);
        for (int x = 0; x < w; ++x)
            EXPECT_EQ(px[static_cast<std::size_t>(x * 2)], x <= c.lastMarked ? 255 : 0) << c.name << " at " << x;
    }
    // Background left: marked from the last dark pixel found to the row's end.
    std::vector<std::uint8_t> px(20 * 2, 0);
    for (int x = 0; x < 20; ++x)
        px[static_cast<std::size_t>(x * 2 + 1)] = x >= 12 ? 0 : 250;
    ContentEdgeRefine(px.data(), 20, 1, 2, kSideLeft);
    for (int x = 0; x < 20; ++x)
        EXPECT_EQ(px[static_cast<std::size_t>(x * 2)], x >= 12 ? 255 : 0) << x;
}

}  // namespace

}  // namespace content_grid_test
