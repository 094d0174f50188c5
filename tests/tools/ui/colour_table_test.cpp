#include "tools/ui/colour_table.h"

#include <gtest/gtest.h>

#include <array>
#include <vector>

#include "tests/tools/ui/colour_window.h"

namespace colour_table_test {

namespace {

constexpr int kRows = 6;
constexpr int kColumns = 43;

std::vector<std::uint8_t> Colours(int count)
{
    std::vector<std::uint8_t> c(4 * static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        c[4 * i] = static_cast<std::uint8_t>(i);
        c[4 * i + 1] = static_cast<std::uint8_t>(255 - i);
        c[4 * i + 2] = static_cast<std::uint8_t>(i * 7);
        c[4 * i + 3] = 0x55;
    }
    return c;
}

ColorRef ListedColour(int i) { return Rgb(i & 0xFF, (255 - i) & 0xFF, (i * 7) & 0xFF); }

class ColourTable : public ColourWindowTest {
protected:
    void SetUp() override
    {
        ColourWindowTest::SetUp();
        context_.frame = Rect16{10, 20, 440, 80};  // 430 x 60
    }
};

TEST_F(ColourTable, CellsTakeTheSmallerFitAndTheGridIsCentred)
{
    const struct {
        Rect16 frame;
        int cell;
        Rect16 grid;
    } cases[] = {
        {{10, 20, 440, 80}, 10, {10, 20, 441, 81}},
        {{0, 0, 450, 75}, 10, {10, 7, 441, 68}},    // 450 / 43 = 10, 75 / 6 = 12
        {{5, 5, 140, 200}, 3, {8, 93, 138, 112}},  // 135 / 43 = 3
    };
    for (const auto& c : cases) {
        CColorTable table(4 * 256);
        context_.frame = c.frame;
        const auto colours = Colours(256);
        table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 256, colours.data());
        Rect16 grid{};
        table.GridRect(&grid);
        EXPECT_EQ(table.CellSize(), c.cell);
        EXPECT_EQ(grid.left, c.grid.left);
        EXPECT_EQ(grid.top, c.grid.top);
        EXPECT_EQ(grid.right, c.grid.right);
        EXPECT_EQ(grid.bottom, c.grid.bottom);
    }
}

TEST_F(ColourTable, IndexAtAPointFollowsTheOrderClampsToTheLastColumnAndSkipsEmptyCells)
{
    CColorTable table(4 * 258);
    const auto colours = Colours(256);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 256, colours.data());
    EXPECT_EQ(table.IndexAt(11, 21), 0);
    EXPECT_EQ(table.IndexAt(11, 31), 1);   // down the first column
    EXPECT_EQ(table.IndexAt(21, 21), 6);   // the next column
    EXPECT_EQ(table.IndexAt(435, 21), 252);
    EXPECT_EQ(table.IndexAt(440, 21), 252);  // on the right grid line: still the last column
    EXPECT_EQ(table.IndexAt(435, 61), -1);  // cell 256 holds no entry
    EXPECT_EQ(table.IndexAt(435, 79), -1);   // cell 257, clamped to the last row
    EXPECT_EQ(table.IndexAt(435, 51), 255);
    EXPECT_TRUE(table.PointInGrid(Point16{440, 80}));
    EXPECT_FALSE(table.PointInGrid(Point16{441, 50}));

    CColorTable rows(4 * 20);
    const auto few = Colours(20);
    rows.SetColorEntries(&context_, kRows, kColumns, kColorTableRowOrder, 20, few.data());
    EXPECT_EQ(rows.IndexAt(21, 21), 1);
    EXPECT_EQ(rows.IndexAt(11, 31), -1);  // row 1 starts at entry 43
}

// The keyboard's steps through the palette editors' grid of 256 entries in
// 6 rows, column by column (the last column holds 252..255, two cells
// crossed out), and through a grid filled row by row.
TEST_F(ColourTable, AStepMovesOneCellInTheGridStaysAtItsEdgesAndReachesTheLastEntryPastTheEnd)
{
    using S = ColorTableStep;
    const struct {
        std::int16_t order;
        int count;
        int from;
        S step;
        int to;
        const char* why;
    } cases[] = {
        {kColorTableColumnOrder, 256, 0, S::kDown, 1, "down the column"},
        {kColorTableColumnOrder, 256, 7, S::kUp, 6, "up the column"},
        {kColorTableColumnOrder, 256, 6, S::kUp, 6, "the top of a column stays"},
        {kColorTableColumnOrder, 256, 5, S::kDown, 5, "the foot of a column stays"},
        {kColorTableColumnOrder, 256, 8, S::kRight, 14, "right: the same row of the next column"},
        {kColorTableColumnOrder, 256, 14, S::kLeft, 8, "left: the same row of the column before"},
        {kColorTableColumnOrder, 256, 3, S::kLeft, 3, "the first column stays"},
        {kColorTableColumnOrder, 256, 250, S::kRight, 255, "onto a crossed-out cell: the last entry"},
        {kColorTableColumnOrder, 256, 245, S::kRight, 251, "a whole column to the right"},
        {kColorTableColumnOrder, 256, 253, S::kRight, 253, "the last column stays"},
        {kColorTableColumnOrder, 256, 255, S::kDown, 255, "the crossed-out cells below the last stay out"},
        {kColorTableColumnOrder, 256, 100, S::kFirst, 0, "Home"},
        {kColorTableColumnOrder, 256, 100, S::kLast, 255, "End"},
        {kColorTableColumnOrder, 256, -1, S::kDown, 1, "no entry yet: from the first"},
        {kColorTableColumnOrder, 256, 300, S::kRight, 6, "an index past the entries: from the first"},
        {kColorTableColumnOrder, 1, 0, S::kRight, 0, "one entry"},
        {kColorTableRowOrder, 100, 0, S::kRight, 1, "row order: right along the row"},
        {kColorTableRowOrder, 100, 1, S::kDown, 44, "row order: down the column"},
        {kColorTableRowOrder, 100, 60, S::kDown, 99, "row order: below the last entry's row, the last entry"},
        {kColorTableRowOrder, 100, 99, S::kDown, 99, "row order: the last row stays"},
        {kColorTableRowOrder, 100, 42, S::kRight, 42, "row order: the end of a row stays"},
    };
    for (const auto& c : cases) {
        CColorTable table(4 * 258);
        const auto colours = Colours(c.count);
        table.SetColorEntries(&context_, kRows, kColumns, c.order, c.count, colours.data());
        EXPECT_EQ(table.StepFrom(c.from, c.step), c.to) << c.why;
    }
    CColorTable empty(4 * 258);
    EXPECT_EQ(empty.StepFrom(0, S::kDown), -1) << "no entries";
}

TEST_F(ColourTable, DrawingShowsEveryEntryInItsCellWithGridLinesAndCrossesOutTheEmptyCells)
{
    CColorTable table(4 * 258);
    const auto colours = Colours(256);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 256, colours.data());
    table.DrawAll();
    for (int index : {0, 1, 5, 6, 100, 252, 255}) {
        const int column = index / kRows, row = index % kRows;
        const int x = 10 + column * 10, y = 20 + row * 10;
        EXPECT_EQ(At(x + 5, y + 2), ListedColour(index)) << index;
        EXPECT_EQ(At(x + 9, y + 9), ListedColour(index)) << index;
        EXPECT_EQ(At(x, y + 5), Rgb(0, 0, 0)) << index;  // grid lines left and above
        EXPECT_EQ(At(x + 5, y), Rgb(0, 0, 0)) << index;
    }
    EXPECT_EQ(At(440, 50), Rgb(0, 0, 0));  // the right and the bottom lines
    EXPECT_EQ(At(200, 80), Rgb(0, 0, 0));
    EXPECT_EQ(At(441, 50), Rgb(10, 20, 30));  // nothing outside the grid
    EXPECT_EQ(At(200, 81), Rgb(10, 20, 30));
    // Cells 256 and 257 at the bottom of the last column: white, crossed.
    for (int y0 : {60, 70}) {
        EXPECT_EQ(At(433, y0 + 3), Rgb(0, 0, 0));
        EXPECT_EQ(At(436, y0 + 3), Rgb(255, 255, 255));
        EXPECT_EQ(At(434, y0 + 4), Rgb(0, 0, 0));
    }
    EXPECT_EQ(At(436, 53), ListedColour(255));
}

TEST_F(ColourTable, ARangeOutlinesOnlyItsTwoEndsAndClearingPutsTheGridLinesBack)
{
    CColorTable table(4 * 258);
    const auto colours = Colours(256);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 256, colours.data());
    table.DrawAll();
    table.SelectRange(10, 20);
    EXPECT_EQ(table.SelectionStart(), 10);
    EXPECT_EQ(table.SelectionEnd(), 20);
    const auto corner = [](int index) { return std::pair{10 + index / kRows * 10, 20 + index % kRows * 10}; };
    for (int index : {10, 20}) {
        const auto [x, y] = corner(index);
        EXPECT_EQ(At(x + 5, y), Rgb(255, 255, 255)) << index;
        EXPECT_EQ(At(x, y + 5), Rgb(255, 255, 255)) << index;
        EXPECT_EQ(At(x + 10, y + 5), Rgb(255, 255, 255)) << index;
    }
    const auto [x15, y15] = corner(15);
    EXPECT_EQ(At(x15 + 5, y15), Rgb(0, 0, 0));

    table.SetSelectionEnd(30);
    const auto [x20, y20] = corner(20);
    EXPECT_EQ(At(x20 + 5, y20), Rgb(0, 0, 0));
    const auto [x30, y30] = corner(30);
    EXPECT_EQ(At(x30 + 5, y30), Rgb(255, 255, 255));
    table.SelectOne(7);
    EXPECT_EQ(table.SelectionStart(), 7);
    EXPECT_EQ(table.SelectionEnd(), 7);
    const auto [x10, y10] = corner(10);
    EXPECT_EQ(At(x10 + 5, y10 + 1), ListedColour(10));
    EXPECT_EQ(At(x10, y10 + 5), Rgb(0, 0, 0));
    table.ClearSelection();
    EXPECT_EQ(table.SelectionStart(), -1);
    const auto [x7, y7] = corner(7);
    EXPECT_EQ(At(x7 + 5, y7), Rgb(0, 0, 0));
    EXPECT_EQ(table.ThirdIndex(), -1);
}

TEST_F(ColourTable, SettingOneEntryRedrawsItsCellAndChecksTheIndex)
{
    CColorTable table(4 * 258);
    const auto colours = Colours(256);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 256, colours.data());
    table.DrawAll();
    const std::uint8_t orange[4] = {255, 128, 0, 9};
    EXPECT_EQ(table.SetColorEntry(orange, 7, true), 1);
    EXPECT_EQ(At(10 + 10 + 5, 20 + 10 + 5), Rgb(255, 128, 0));
    EXPECT_EQ(At(10 + 10, 20 + 10 + 5), Rgb(0, 0, 0));
    std::uint8_t got[4] = {};
    EXPECT_EQ(table.GetColorEntry(got, 7), 1);
    EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{255, 128, 0, 9}));
    for (int bad : {-1, 256, 300}) {
        EXPECT_EQ(table.SetColorEntry(orange, bad, true), 0) << bad;
        EXPECT_EQ(table.GetColorEntry(got, bad), 0) << bad;
    }
    EXPECT_EQ(table.SetColorEntry(nullptr, 3, false), 0);
    EXPECT_EQ(table.GetColorEntry(nullptr, 3), 0);
}

TEST_F(ColourTable, CopyingOutAndInPadsWithWhite)
{
    CColorTable table(4 * 258);
    const auto colours = Colours(4);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 4, colours.data());
    std::vector<std::uint8_t> out(4 * 6, 7);
    EXPECT_EQ(table.CopyColorOut(out.data(), 6), 4);
    EXPECT_EQ(std::vector<std::uint8_t>(out.begin(), out.begin() + 16), colours);
    EXPECT_EQ(std::vector<int>(out.begin() + 16, out.end()),
              (std::vector<int>{255, 255, 255, 7, 255, 255, 255, 7}));
    EXPECT_EQ(table.CopyColorOut(out.data(), 2), 2);

    const std::uint8_t in[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_EQ(table.CopyColorIn(in, 2), 2);
    std::uint8_t e[4];
    table.GetColorEntry(e, 1);
    EXPECT_EQ(std::vector<int>(e, e + 4), (std::vector<int>{5, 6, 7, 8}));
    table.GetColorEntry(e, 3);
    EXPECT_EQ(std::vector<int>(e, e + 3), (std::vector<int>{255, 255, 255}));
}

TEST_F(ColourTable, GreyEntriesAreDrawnOnTheGreyPathAndPaddedWith255)
{
    CColorTable table(16);
    const std::uint8_t greys[3] = {0, 128, 254};
    table.SetGreyEntries(&context_, 1, 4, kColorTableRowOrder, 3, greys);
    EXPECT_TRUE(table.IsGrey());
    EXPECT_EQ(table.CellSize(), 60);
    table.DrawAll();
    Rect16 grid{};
    table.GridRect(&grid);
    const ColorRef dark = At(grid.left + 30, grid.top + 30);
    const ColorRef middle = At(grid.left + 90, grid.top + 30);
    const ColorRef light = At(grid.left + 150, grid.top + 30);
    EXPECT_EQ(dark, Rgb(0, 0, 0));
    EXPECT_EQ(RedOf(middle), GreenOf(middle));
    EXPECT_GT(RedOf(middle), 100);
    EXPECT_LT(RedOf(middle), 160);
    EXPECT_GT(RedOf(light), 240);
    std::uint8_t out[5] = {};
    EXPECT_EQ(table.CopyGreyOut(out, 5), 3);
    EXPECT_EQ(std::vector<int>(out, out + 5), (std::vector<int>{0, 128, 254, 255, 255}));
    std::uint8_t g = 0;
    EXPECT_EQ(table.SetGreyEntry(&g, 3, false), 0);
    EXPECT_EQ(table.GetColorEntry(out, 0), 0);  // the colour calls refuse a grey table
}

TEST_F(ColourTable, EntriesBeyondTheBlockAreNotTakenAndBadCallsChangeNothing)
{
    CColorTable table(4 * 2);
    const auto colours = Colours(5);
    table.SetColorEntries(nullptr, kRows, kColumns, kColorTableColumnOrder, 5, colours.data());
    EXPECT_EQ(table.Count(), 0);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 0, colours.data());
    EXPECT_EQ(table.Count(), 0);
    table.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 5, colours.data());
    EXPECT_EQ(table.Count(), 2);
    std::uint8_t e[4];
    EXPECT_EQ(table.GetColorEntry(e, 2), 0);
    table.DrawAll();  // cells from 2 on are crossed, nothing read past the block
    EXPECT_EQ(At(26, 32), Rgb(255, 255, 255));
    EXPECT_EQ(At(25, 35), Rgb(0, 0, 0));

    BlockSetLimit(BlockBytesInUse());
    CColorTable starved(4 * 256);
    BlockSetLimit(SIZE_MAX);
    EXPECT_FALSE(starved.IsValid());
    starved.SetColorEntries(&context_, kRows, kColumns, kColorTableColumnOrder, 5, colours.data());
    EXPECT_EQ(starved.Count(), 0);
    EXPECT_EQ(starved.IndexAt(15, 25), -1);
}

}  // namespace

}  // namespace colour_table_test
