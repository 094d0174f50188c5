#include "paint/seed_fill.h"

#include <gtest/gtest.h>

#include <deque>
#include <string>
#include <vector>

namespace seed_fill_test {

namespace {

// A work plane drawn as text: '#' walls (byte 0), '.' fillable (byte 1).
struct Plane {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> bytes;
    int rowsFetched = 0;

    explicit Plane(const std::vector<std::string>& art)
    {
        height = static_cast<int>(art.size());
        width = static_cast<int>(art[0].size());
        for (const std::string& line : art)
            for (char c : line)
                bytes.push_back(c == '.' ? 1 : 0);
    }
    Plane(int w, int h) : width(w), height(h), bytes(static_cast<std::size_t>(w * h), 0) {}
    std::uint8_t& At(int x, int y) { return bytes[static_cast<std::size_t>(y * width + x)]; }
    SeedFillRowFn Rows()
    {
        return [this](std::int32_t y) {
            ++rowsFetched;
            EXPECT_GE(y, 0);
            EXPECT_LT(y, height);
            return &bytes[static_cast<std::size_t>(y * width)];
        };
    }
    Rect16 All() const { return {0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)}; }
};

// The reference: a plain breadth-first 4-connected fill from every fillable
// pixel the fill is meant to start from.
std::vector<std::uint8_t> ReferenceFill(Plane p, std::vector<std::pair<int, int>> starts, const Rect16& r)
{
    std::deque<std::pair<int, int>> queue(starts.begin(), starts.end());
    while (!queue.empty()) {
        auto [x, y] = queue.front();
        queue.pop_front();
        if (x < r.left || x >= r.right || y < r.top || y >= r.bottom || p.At(x, y) != 1)
            continue;
        p.At(x, y) = 2;
        queue.push_back({x + 1, y});
        queue.push_back({x - 1, y});
        queue.push_back({x, y + 1});
        queue.push_back({x, y - 1});
    }
    return p.bytes;
}

TEST(SeedFill, FillsTheRegionOfTheSeedAsAFloodFillDoes)
{
    struct Case {
        const char* name;
        std::vector<std::string> art;
        Point16 seed;
        Rect16 rect;  // {0,0,0,0}: the whole plane
    };
    const Case cases[] = {
        {"a room with a pillar",
         {"##########", "#........#", "#..##....#", "#..##....#", "#........#", "##########"},
         {2, 2},
         {}},
        {"a U that leaks round both sides",
         {"#########", "#.#...#.#", "#.#.#.#.#", "#...#...#", "#########"},
         {3, 1},
         {}},
        {"two rooms: only the seed's",
         {"#######", "#..#..#", "#..#..#", "#######"},
         {1, 1},
         {}},
        {"clipped by the rectangle", {".......", ".......", ".......", "......."}, {3, 1}, {2, 1, 5, 3}},
    };
    for (const Case& c : cases) {
        Plane p(c.art);
        const Rect16 r = c.rect.right ? c.rect : p.All();
        const auto want = ReferenceFill(p, {{c.seed.x, c.seed.y}}, r);
        EXPECT_EQ(SeedFillRun(p.Rows(), {}, c.seed, r, 1, 2), kStatusOk) << c.name;
        EXPECT_EQ(p.bytes, want) << c.name;
    }
}

// The bounds grow by the segments scanned: every filled pixel inside them,
// and at most the rows above and below that were looked at besides.
TEST(SeedFill, TheBoundsCoverTheFillAndTheRowsScannedAroundIt)
{
    Plane p({"#########", "#########", "###...###", "##.....##", "###.#.###", "#########", "#########"});
    ASSERT_EQ(SeedFillRun(p.Rows(), {}, {4, 3}, p.All(), 1, 2), kStatusOk);
    Rect16 b{};
    SeedFillBounds(&b);
    EXPECT_EQ(b.top, 1);
    EXPECT_EQ(b.bottom, 6);
    EXPECT_LE(b.left, 2);
    EXPECT_GE(b.right, 7);
    EXPECT_GE(b.left, 1);
    EXPECT_LE(b.right, 8);
    // At the rectangle's edges nothing beyond is scanned.
    Plane q({"...", "..."});
    ASSERT_EQ(SeedFillRun(q.Rows(), {}, {1, 1}, q.All(), 1, 2), kStatusOk);
    SeedFillBounds(&b);
    EXPECT_EQ(b, (Rect16{0, 0, 3, 2}));
}

TEST(SeedFill, ASeedOnAWallStillFillsTheRowBelow)
{
    Plane p({"#####", "#####", "#...#", "#####"});
    ASSERT_EQ(SeedFillRun(p.Rows(), {}, {2, 1}, p.All(), 1, 2), kStatusOk);
    EXPECT_EQ(p.At(1, 2), 2);
    EXPECT_EQ(p.At(3, 2), 2);
}

TEST(SeedFill, ASeedOutsideTheRectangleDoesNothing)
{
    Plane p({"....", "...."});
    Rect16 before{};
    ASSERT_EQ(SeedFillRun(p.Rows(), {}, {1, 0}, p.All(), 1, 2), kStatusOk);
    SeedFillBounds(&before);
    for (Point16 seed : {Point16{4, 0}, Point16{0, 2}, Point16{-1, 0}}) {
        EXPECT_EQ(SeedFillRun(p.Rows(), {}, seed, {0, 0, 4, 2}, 2, 4), kStatusOk);
        Rect16 after{};
        SeedFillBounds(&after);
        EXPECT_EQ(after, before) << "the bounds of the last fill stay";
    }
    EXPECT_EQ(p.bytes, std::vector<std::uint8_t>(8, 2));
}

TEST(SeedFill, TheAbortTestStopsTheFill)
{
    Plane p(40, 40);
    for (auto& v : p.bytes)
        v = 1;
    int asked = 0;
    EXPECT_EQ(SeedFillRun(p.Rows(), [&asked] { return static_cast<std::int16_t>(++asked >= 5); }, {20, 20},
                          p.All(), 1, 2),
              kStatusNoMemory);
    EXPECT_EQ(asked, 5);
    int filled = 0;
    for (auto v : p.bytes)
        filled += v == 2;
    EXPECT_GT(filled, 0);
    EXPECT_LT(filled, 1600) << "stopped short";
}

// A comb of many narrow teeth opening downward from a spine at the top:
// seeded at the bottom of the first tooth, each tooth leaves segments waiting
// far beyond what a stack of 1000 holds.
TEST(SeedFill, AShapeThatOverflowsAFixedStackIsFilledWhole)
{
    const int teeth = 1500;
    Plane p(teeth * 2 + 1, 40);
    for (int x = 1; x < p.width - 1; ++x)
        p.At(x, 1) = 1;  // the spine
    for (int t = 0; t < teeth; ++t)
        for (int y = 2; y < 39; ++y)
            p.At(1 + 2 * t, y) = 1;  // a tooth
    // Each tooth's foot has a notch to its right, so every tooth leaves more
    // pending segments.
    for (int t = 0; t < teeth; ++t)
        if (t % 2 == 0)
            p.At(2 + 2 * t, 37) = 1;
    const auto want = ReferenceFill(p, {{1, 38}}, p.All());
    ASSERT_EQ(SeedFillRun(p.Rows(), {}, {1, 38}, p.All(), 1, 2), kStatusOk);
    EXPECT_GT(SeedFillDeepestStack(), kSeedFillInitialSegments) << "the fixture must overflow a fixed stack";
    EXPECT_EQ(p.bytes, want);
}

}  // namespace

}  // namespace seed_fill_test
