#include "formats/row_reducer.h"

#include <gtest/gtest.h>

#include <vector>

namespace row_reducer_test {
namespace {

// Feeds the rows of a picture and gathers the output rows in order.
std::vector<std::vector<std::uint8_t>> Reduce(const std::vector<std::vector<std::uint8_t>>& rows, int bytesPerPixel,
                                              int factor, bool pick)
{
    RowReducer reducer;
    const auto width = static_cast<std::uint32_t>(rows[0].size() / static_cast<std::size_t>(bytesPerPixel));
    EXPECT_TRUE(reducer.Begin(width, static_cast<std::uint32_t>(rows.size()), bytesPerPixel, factor, pick));
    std::vector<std::vector<std::uint8_t>> out;
    for (const auto& row : rows)
        if (reducer.Add(row.data())) {
            EXPECT_EQ(reducer.RowIndex(), out.size());
            out.emplace_back(reducer.Row(), reducer.Row() + reducer.OutWidth() * std::uint32_t(bytesPerPixel));
        }
    EXPECT_EQ(out.size(), reducer.OutHeight());
    return out;
}

TEST(RowReducer, EachPixelIsTheRoundedMeanOfItsBlockAndTheLastBlocksAreSmaller)
{
    // 5 x 3 grey by 2: blocks of 2 x 2, then a last column of 1 x 2, and a
    // last row of 2 x 1 and 1 x 1.
    const std::vector<std::vector<std::uint8_t>> grey{
        {0, 2, 10, 20, 7},
        {4, 3, 30, 41, 8},
        {100, 200, 5, 6, 9},
    };
    EXPECT_EQ(Reduce(grey, 1, 2, false), (std::vector<std::vector<std::uint8_t>>{{2, 25, 8}, {150, 6, 9}}))
        << "9 / 4 rounds to 2, 101 / 4 to 25, 15 / 2 to 8";
    // Two bytes a pixel are kept apart.
    const std::vector<std::vector<std::uint8_t>> pairs{{0, 255, 2, 255}, {4, 0, 6, 0}};
    EXPECT_EQ(Reduce(pairs, 2, 2, false), (std::vector<std::vector<std::uint8_t>>{{3, 128}}));
}

TEST(RowReducer, PalettePixelsTakeTheirBlocksMiddlePixel)
{
    // By 3: the middle of a whole block is its (1, 1); of the last column of
    // two pixels, the second; of the last row of one, that row.
    const std::vector<std::vector<std::uint8_t>> indexes{
        {1, 2, 3, 4, 5},
        {6, 7, 8, 9, 10},
        {11, 12, 13, 14, 15},
        {16, 17, 18, 19, 20},
    };
    EXPECT_EQ(Reduce(indexes, 1, 3, true), (std::vector<std::vector<std::uint8_t>>{{7, 10}, {17, 20}}));
}

TEST(RowReducer, AFactorOfOneCopiesAndTooManyRowsAreRefused)
{
    const std::vector<std::vector<std::uint8_t>> rgb{{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}};
    EXPECT_EQ(Reduce(rgb, 3, 1, false), rgb);
    RowReducer reducer;
    ASSERT_TRUE(reducer.Begin(2, 1, 3, 4, false));
    EXPECT_TRUE(reducer.Add(rgb[0].data()));
    EXPECT_FALSE(reducer.Add(rgb[1].data())) << "a row past the picture";
    struct Bad {
        std::uint32_t width, height;
        int bytes, factor;
    };
    for (const Bad& b : {Bad{0, 1, 1, 1}, Bad{1, 0, 1, 1}, Bad{1, 1, 5, 1}, Bad{1, 1, 0, 1}, Bad{1, 1, 1, 0},
                         Bad{1, 1, 1, kRowReducerMaxFactor + 1}}) {
        EXPECT_FALSE(reducer.Begin(b.width, b.height, b.bytes, b.factor, false));
        EXPECT_FALSE(reducer.Add(rgb[0].data()));
    }
}

}  // namespace
}  // namespace row_reducer_test
