#include "tools/ui/colour_ramp.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "document/undo_chain.h"
#include "paint/colour_convert.h"
#include "tests/document/storage_fixture.h"
#include "tests/tools/ui/colour_window.h"
#include "tools/ports.h"

namespace colour_ramp_test {

namespace {

std::array<int, 4> PixelOf(const std::vector<std::uint8_t>& p, int width, int x, int y)
{
    const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 4;
    return {p[i], p[i + 1], p[i + 2], p[i + 3]};
}

TEST(ColourRamp, AHorizontalRgbRampStepsByTheWidthAndNeverReachesItsEnd)
{
    constexpr int kWidth = 256, kHeight = 3;
    std::vector<std::uint8_t> p(kWidth * kHeight * 4, 0);
    GradFillRgbRamp(p, kWidth, kHeight, false, 0, 255, 255, 0, 7, 7);
    // Red at column x is x x 255 / 256, truncated; green falls from 255.
    const struct {
        int x, r, g;
    } cases[] = {{0, 0, 255}, {1, 0, 254}, {128, 127, 127}, {255, 254, 0}};
    for (const auto& c : cases)
        for (int y = 0; y < kHeight; ++y)
            EXPECT_EQ(PixelOf(p, kWidth, c.x, y), (std::array<int, 4>{255, c.r, c.g, 7})) << c.x << "," << y;
}

TEST(ColourRamp, AVerticalRampStepsByTheHeightAndFillsEveryColumnOfARow)
{
    constexpr int kWidth = 5, kHeight = 10;
    std::vector<std::uint8_t> p(kWidth * kHeight * 4, 0);
    GradFillRgbRamp(p, kWidth, kHeight, true, 100, 200, 0, 0, 50, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x)
            EXPECT_EQ(PixelOf(p, kWidth, x, y), (std::array<int, 4>{255, 100 + 10 * y, 0, 50 - 5 * y}));
}

TEST(ColourRamp, AHueRampAcrossTheWidthPassesThroughEveryHueOnce)
{
    constexpr int kWidth = 360;
    std::vector<std::uint8_t> p(kWidth * 4, 0);
    GradFillHsbRamp(p, kWidth, 1, false, 0, 360, 100, 100, 100, 100);
    EXPECT_EQ(PixelOf(p, kWidth, 0, 0), (std::array<int, 4>{255, 255, 0, 0}));
    EXPECT_EQ(PixelOf(p, kWidth, 120, 0), (std::array<int, 4>{255, 0, 255, 0}));
    int previous = -1;
    for (int x = 0; x < kWidth; ++x) {
        const auto px = PixelOf(p, kWidth, x, 0);
        std::uint8_t r, g, b;
        ColorHsbDisplayToRgb(x, 100, 100, &r, &g, &b);
        ASSERT_EQ(px, (std::array<int, 4>{255, r, g, b})) << x;
        std::int16_t h, s, v;
        ColorRgbToHsbDisplay(r, g, b, &h, &s, &v);
        ASSERT_GE(h, previous) << x;  // never turns back, so no hue comes twice
        previous = h;
    }
    EXPECT_GE(previous, 355);
}

TEST(ColourRamp, AVerticalHsbRampTruncatesTheRunningValuesBeforeConverting)
{
    constexpr int kHeight = 3;
    std::vector<std::uint8_t> p(2 * kHeight * 4, 0);
    // Brightness 0 -> 100 over 3 rows: 0, 33.3 -> 33, 66.6 -> 66.
    GradFillHsbRamp(p, 2, kHeight, true, 0, 0, 0, 0, 0, 100);
    const int levels[] = {0, (33 * 255 + 50) / 100, (66 * 255 + 50) / 100};
    for (int y = 0; y < kHeight; ++y)
        EXPECT_EQ(PixelOf(p, 2, 1, y), (std::array<int, 4>{255, levels[y], levels[y], levels[y]}));
}

class RampDrawing : public ColourWindowTest {
protected:
    void SetUp() override
    {
        ColourWindowTest::SetUp();
        blocksBefore_ = BlockCount();
    }
    std::size_t blocksBefore_ = 0;
};

TEST_F(RampDrawing, RampsReachTheWindowInsideTheirRectangleOnly)
{
    const Rect16 rect{20, 10, 276, 30};
    GradBuildRgbRamp(hwnd_, rect, 0, 255, 0, 0, 255, 255);
    EXPECT_EQ(At(20, 10), Rgb(0, 0, 255));
    EXPECT_EQ(At(275, 29), Rgb(254, 0, 255));
    EXPECT_EQ(At(148, 20), Rgb(127, 0, 255));
    EXPECT_EQ(At(19, 10), Rgb(10, 20, 30));
    EXPECT_EQ(At(276, 10), Rgb(10, 20, 30));
    EXPECT_EQ(At(20, 30), Rgb(10, 20, 30));

    GradBuildHsbRampVertical(hwnd_, Rect16{300, 0, 310, 100}, 0, 0, 100, 100, 100, 0);
    EXPECT_EQ(At(305, 0), Rgb(255, 0, 0));
    EXPECT_EQ(At(305, 50), Rgb(128, 0, 0));
    GradBuildRgbRampVertical(hwnd_, Rect16{320, 0, 330, 4}, 0, 40, 0, 0, 0, 0);
    EXPECT_EQ(At(329, 3), Rgb(30, 0, 0));
    GradBuildHsbRamp(hwnd_, Rect16{340, 0, 350, 2}, 120, 120, 100, 0, 100, 100);
    EXPECT_EQ(At(340, 1), Rgb(0, 255, 0));
    EXPECT_EQ(BlockCount(), blocksBefore_);  // each ramp's block is freed
}

TEST_F(RampDrawing, WithoutMemoryForTheBlockOrWithAnEmptyRectangleNothingIsDrawn)
{
    BlockSetLimit(BlockBytesInUse() + 100);
    GradBuildRgbRamp(hwnd_, Rect16{0, 0, 100, 100}, 255, 255, 255, 255, 255, 255);
    BlockSetLimit(SIZE_MAX);
    GradBuildRgbRamp(hwnd_, Rect16{50, 50, 50, 60}, 255, 255, 255, 255, 255, 255);
    GradBuildRgbRamp(hwnd_, Rect16{50, 50, 40, 60}, 255, 255, 255, 255, 255, 255);
    EXPECT_EQ(At(0, 0), Rgb(10, 20, 30));
    EXPECT_EQ(At(50, 55), Rgb(10, 20, 30));
    EXPECT_EQ(At(45, 55), Rgb(10, 20, 30));
}

// ---- palette replacement ------------------------------------------------------

class PaletteReplace : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        image_ = MakeImage(8, kImageTypeIndexed, 16, 8);
        ASSERT_NE(image_, nullptr);
        image_->colourCount = 16;
        for (int i = 0; i < kPaletteEntries; ++i)
            image_->palette[i][0] = image_->palette[i][1] = image_->palette[i][2] = static_cast<std::uint8_t>(i);
        image_->paletteValue = 5;
        Fill(image_->buffers[0], Rect16{0, 0, 16, 8}, 3);
        Fill(image_->buffers[0], Rect16{4, 2, 9, 6}, 12);
        view_.image = image_;
        view_.displayMode = 129;
        SetCurrentViewContext(&view_);
        for (int i = 0; i < kPaletteEntries; ++i) {
            list_[4 * i] = static_cast<std::uint8_t>(200 + i % 50);
            list_[4 * i + 1] = static_cast<std::uint8_t>(i);
            list_[4 * i + 2] = static_cast<std::uint8_t>(255 - i);
            list_[4 * i + 3] = 0xEE;
        }
    }
    void TearDown() override
    {
        SetCurrentViewContext(nullptr);
        ToolsLayer().colours.paletteChanged = {};
        if (image_)
            Release(image_);
        StorageTest::TearDown();
    }
    std::array<int, 3> Entry(int i) const
    {
        return {image_->palette[i][0], image_->palette[i][1], image_->palette[i][2]};
    }
    std::array<int, 3> Listed(int i) const { return {list_[4 * i], list_[4 * i + 1], list_[4 * i + 2]}; }

    ImageRecord* image_ = nullptr;
    ViewContext view_{};
    std::array<std::uint8_t, 4 * kPaletteEntries> list_{};
};

ViewContext* g_refreshed = nullptr;

TEST_F(PaletteReplace, OnlyTheImagesColourCountChangesAndThePixelsStay)
{
    const std::vector<std::uint8_t> before = Pixels(image_->buffers[0]);
    g_refreshed = nullptr;
    ToolsLayer().colours.paletteChanged = [](ViewContext* v) { g_refreshed = v; };
    EXPECT_EQ(GradApplyPalette(list_.data(), 256), 1);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Entry(i), Listed(i)) << i;
    EXPECT_EQ(Entry(16), (std::array<int, 3>{16, 16, 16}));
    EXPECT_EQ(Entry(255), (std::array<int, 3>{255, 255, 255}));
    EXPECT_EQ(Pixels(image_->buffers[0]), before);
    EXPECT_EQ(image_->modified, 1);
    EXPECT_NE(image_->paletteValue, 5);
    EXPECT_EQ(g_refreshed, &view_);
    EXPECT_EQ(UndoCanUndo(image_), 1);
}

TEST_F(PaletteReplace, AShortListChangesItsOwnEntriesAndUndoBringsTheOldPaletteBack)
{
    EXPECT_EQ(GradApplyPalette(list_.data(), 8), 1);
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Entry(i), Listed(i)) << i;
    for (int i = 8; i < 16; ++i)
        EXPECT_EQ(Entry(i), (std::array<int, 3>{i, i, i})) << i;
    Rect16 changed{};
    ASSERT_EQ(UndoStepVersion(image_, &changed, kUndoCommandUndo), kStatusOk);
    for (int i = 0; i < 16; ++i)
        EXPECT_EQ(Entry(i), (std::array<int, 3>{i, i, i})) << i;
    EXPECT_EQ(image_->paletteValue, 5);
}

TEST_F(PaletteReplace, NothingToDoAnswersOneAndChangesNothing)
{
    const auto unchanged = [&] {
        for (int i = 0; i < 16; ++i)
            if (Entry(i) != std::array<int, 3>{i, i, i})
                return false;
        return image_->modified == 0 && UndoCanUndo(image_) == 0;
    };
    image_->imageType = kImageTypeRgb;
    EXPECT_EQ(GradApplyPalette(list_.data(), 256), 1);
    EXPECT_TRUE(unchanged());
    image_->imageType = kImageTypeIndexed;
    SetCurrentViewContext(nullptr);
    EXPECT_EQ(GradApplyPalette(list_.data(), 256), 1);
    EXPECT_TRUE(unchanged());
    SetCurrentViewContext(&view_);
    EXPECT_EQ(GradApplyPalette(nullptr, 256), 1);
    EXPECT_EQ(GradApplyPalette(list_.data(), 0), 1);
    EXPECT_TRUE(unchanged());
}

TEST_F(PaletteReplace, WithoutAnUndoVersionItAnswersZeroAndKeepsThePalette)
{
    // Every image handle in use and no older version to give one up: no new version.
    std::vector<TmmHandle> fillers;
    for (TmmHandle h; (h = TmmCreateImage(1, 1, 0, 0, 8, 0x01)) > 0;)
        fillers.push_back(h);
    const int answer = GradApplyPalette(list_.data(), 256);
    for (TmmHandle h : fillers)
        TmmDeleteImage(h);
    EXPECT_EQ(answer, 0);
    EXPECT_EQ(Entry(0), (std::array<int, 3>{0, 0, 0}));
    EXPECT_EQ(image_->paletteValue, 5);
}

}  // namespace

}  // namespace colour_ramp_test
