#include "tools/bucket_fill.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "document/floating_piece.h"
#include "document/undo_chain.h"
#include "paint/point_list.h"
#include "paint/selection_tool_settings.h"
#include "tests/document/floating_fixture.h"

namespace bucket_fill_test {

namespace {

// The wand's tolerance these tests fill with.
constexpr int kTolerance = 32;

class BucketFillTest : public FloatingTest {
protected:
    void SetUp() override
    {
        FloatingTest::SetUp();
        SelToolResetSettings();
        SelWandSetTolerance(kSelKindWand, kTolerance);
        SelToolSetModeFlag(kSelKindWand, 0);
    }
    void TearDown() override
    {
        SelToolResetSettings();
        PointListFree();
        FloatingTest::TearDown();
    }
    // An 8 x 6 picture: a dark left half (10, 20, 30) with one slightly
    // lighter pixel, a light right half (200, 200, 200).
    ImageRecord* TwoHalves()
    {
        ImageRecord* r = MakeImage(24, kImageTypeRgb, 8, 6);
        if (!r)
            return nullptr;
        std::vector<std::uint8_t> px(8 * 6 * 3);
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x) {
                std::uint8_t* p = &px[(y * 8 + x) * 3];
                const bool left = x < 4;
                p[0] = left ? 10 : 200;
                p[1] = left ? 20 : 200;
                p[2] = left ? 30 : 200;
            }
        // Within the tolerance of the dark half: it is filled with it.
        px[(2 * 8 + 1) * 3] = 10 + kTolerance;
        EXPECT_GE(TmmSelectPlane(r->buffers[0].storeHandle), 0);
        EXPECT_EQ(TmmWriteMasked(px.data(), 0, 0, 6, 8, 7), kStatusOk);
        return r;
    }
    static std::array<std::uint8_t, 3> At(const std::vector<std::uint8_t>& px, int x, int y)
    {
        const std::uint8_t* p = &px[(y * 8 + x) * 3];
        return {p[0], p[1], p[2]};
    }
    // Each pixel: the fill colour where `filled`, else what it was.
    static void ExpectFilled(const std::vector<std::uint8_t>& before, const std::vector<std::uint8_t>& after,
                             const std::function<bool(int, int)>& filled)
    {
        const std::array<std::uint8_t, 3> colour{1, 2, 3};
        for (int y = 0; y < 6; ++y)
            for (int x = 0; x < 8; ++x)
                EXPECT_EQ(At(after, x, y), filled(x, y) ? colour : At(before, x, y)) << x << "," << y;
    }
    static BucketFill Fill(BucketArea area, Point16 p)
    {
        BucketFill f;
        f.area = area;
        f.point = p;
        f.colour = {1, 2, 3, 0};
        return f;
    }
};

TEST_F(BucketFillTest, TheRegionOfLikeColourOrTheWholeImageIsFilledAsOneUndoStep)
{
    ImageRecord* r = TwoHalves();
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {0, 0})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int) { return x < 4; });
    EXPECT_EQ(r->modified, 1);
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);

    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {7, 5})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int) { return x >= 4; });
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);

    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kWholeArea, {0, 0})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int, int) { return true; });
    Release(r);
}

TEST_F(BucketFillTest, WithASelectionTheFillStaysInsideIt)
{
    ImageRecord* r = TwoHalves();
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    Select(r, Rect16{0, 0, 6, 3});
    r->mask = SelectionEnsureMask(r);
    ASSERT_NE(r->mask, 0u);
    r->selectionActive = 1;
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {1, 1})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int y) { return x < 4 && y < 3; });
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kWholeArea, {0, 0})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int y) { return x < 6 && y < 3; });
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);
    // A click outside the selection fills nothing and leaves no undo step.
    EXPECT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {1, 4})), kStatusCancelled);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    r->selectionActive = 0;
    SelectionFreeMask(r);
    Release(r);
}

// A fill carrying the wand's settings finds its region with them, and the
// wand keeps the user's settings afterwards.
TEST_F(BucketFillTest, TheRecordedWandSettingsFindTheRegion)
{
    ImageRecord* r = TwoHalves();
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    SelWandSetTolerance(kSelKindWand, 2);
    BucketFill f = Fill(BucketArea::kRegionAtPoint, {0, 0});
    f.hasWand = true;
    // No edge, hard, a tolerance of 32 below and above on every channel.
    f.wand = {0, 0x2020, 0x2020, 0x2020};
    ASSERT_EQ(BucketFillApply(r, 7, f), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int) { return x < 4; });
    SelToolRecord wand{};
    SelToolGetSettings(&wand, kSelKindWand);
    EXPECT_EQ(wand[0], 2);
    EXPECT_EQ(wand[5], 2);
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);

    // With the wand's tolerance of 2 the lighter pixel is left out.
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {0, 0})), kStatusOk);
    ExpectFilled(before, Pixels(r->buffers[0]), [](int x, int y) { return x < 4 && !(x == 1 && y == 2); });
    Release(r);
}

TEST_F(BucketFillTest, FillsItCannotDoChangeNothing)
{
    ImageRecord* r = TwoHalves();
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    for (const Point16 p : {Point16{-1, 0}, Point16{8, 0}, Point16{0, 6}})
        EXPECT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, p)), kStatusCancelled) << p.x << "," << p.y;
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    EXPECT_EQ(r->modified, 0);
    Release(r);
}

// The region is one of the picture as the window shows it: the light half
// lifted and laid over the dark half makes the whole picture light, so a
// click there fills it all, the piece put down in the fill's own step.
TEST_F(BucketFillTest, ARegionFillPutsAFloatingPieceDownAndFillsThePictureAsShown)
{
    ImageRecord* r = TwoHalves();
    ASSERT_NE(r, nullptr);
    const std::vector<std::uint8_t> before = Pixels(r->buffers[0]);
    Select(r, Rect16{4, 0, 8, 6});
    ASSERT_EQ(ImageMakeFloating(r, 135, kFloatLiftCopy, 0), kStatusOk);
    r->buffers[1].x = 0;
    const std::vector<std::uint8_t> piece = Pixels(r->buffers[1]);
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kRegionAtPoint, {1, 1})), kStatusOk);
    EXPECT_FALSE(ImageHasFloating(r));
    ExpectFilled(before, Pixels(r->buffers[0]), [](int, int) { return true; });
    ASSERT_EQ(UndoStepVersion(r, nullptr, kUndoCommandUndo), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r)) << "one step gives the piece back";
    EXPECT_EQ(r->buffers[1].x, 0);
    EXPECT_EQ(Pixels(r->buffers[1]), piece);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    // The whole-area fill fills the piece, which floats on.
    ASSERT_EQ(BucketFillApply(r, 7, Fill(BucketArea::kWholeArea, {0, 0})), kStatusOk);
    ASSERT_TRUE(ImageHasFloating(r));
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    const std::vector<std::uint8_t> filled = Pixels(r->buffers[1]);
    for (std::size_t i = 0; i < filled.size(); i += 3)
        EXPECT_EQ((std::array<std::uint8_t, 3>{filled[i], filled[i + 1], filled[i + 2]}),
                  (std::array<std::uint8_t, 3>{1, 2, 3}));
    Release(r);
}

// A 1-bit image takes black or white, whichever is nearer the fill's grey:
// the whole white image turns black with a dark colour, and white again
// with a light one.
TEST_F(BucketFillTest, AOneBitImageTakesTheNearerOfBlackAndWhite)
{
    ImageRecord* bits = MakeImage(1, kImageTypeBitmap, 16, 4);
    ASSERT_NE(bits, nullptr);
    const auto pixels = [bits] {
        std::vector<std::uint8_t> px(16 * 4);
        EXPECT_GE(TmmSelectPlane(bits->buffers[0].storeHandle), 0);
        EXPECT_EQ(TmmReadRect(px.data(), 0, 0, 4, 16), kStatusOk);
        return px;
    };
    ASSERT_EQ(pixels(), std::vector<std::uint8_t>(16 * 4, 255));
    ASSERT_EQ(BucketFillApply(bits, 1, Fill(BucketArea::kWholeArea, {0, 0})), kStatusOk);
    EXPECT_EQ(pixels(), std::vector<std::uint8_t>(16 * 4, 0));
    EXPECT_EQ(bits->modified, 1);

    BucketFill light = Fill(BucketArea::kWholeArea, {0, 0});
    light.colour = {200, 200, 200, 0};
    ASSERT_EQ(UndoStepVersion(bits, nullptr, kUndoCommandUndo), kStatusOk);
    ASSERT_EQ(pixels(), std::vector<std::uint8_t>(16 * 4, 255));
    ASSERT_EQ(BucketFillApply(bits, 1, Fill(BucketArea::kWholeArea, {0, 0})), kStatusOk);
    ASSERT_EQ(BucketFillApply(bits, 1, light), kStatusOk);
    EXPECT_EQ(pixels(), std::vector<std::uint8_t>(16 * 4, 255));
    Release(bits);
}

// On a 1-bit image with a selection the region fill stays inside the
// region and the selection, and the selection is whole again afterwards.
TEST_F(BucketFillTest, AOneBitImageKeepsItsSelectionWholeAfterARegionFill)
{
    ImageRecord* bits = MakeImage(1, kImageTypeBitmap, 16, 4);
    ASSERT_NE(bits, nullptr);
    // The fill takes a new version: the planes are read from the current one.
    const auto read = [bits](int slot) {
        std::vector<std::uint8_t> px(16 * 4);
        EXPECT_GE(TmmSelectPlane(static_cast<TmmHandle>(bits->buffers[0].storeHandle + slot)), 0);
        EXPECT_EQ(TmmReadRect(px.data(), 0, 0, 4, 16), kStatusOk);
        return px;
    };
    // White, with a black band across columns 4..7 that parts the left of
    // the selection from its right.
    ASSERT_GE(TmmSelectPlane(bits->buffers[0].storeHandle), 0);
    ASSERT_EQ(TmmFillRect(0, 0, 4, 4, 4), kStatusOk);
    Select(bits, Rect16{0, 0, 12, 4});
    bits->mask = SelectionEnsureMask(bits);
    ASSERT_NE(bits->mask, 0u);
    bits->selectionActive = 1;
    const std::vector<std::uint8_t> mask = read(7);
    ASSERT_EQ(mask[11], 255);
    ASSERT_EQ(mask[12], 0);

    ASSERT_EQ(BucketFillApply(bits, 1, Fill(BucketArea::kRegionAtPoint, {1, 1})), kStatusOk);
    const std::vector<std::uint8_t> px = read(0);
    for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 16; ++x)
            EXPECT_EQ(px[static_cast<std::size_t>(y) * 16 + x], x < 8 ? 0 : 255) << x << "," << y;
    EXPECT_EQ(read(7), mask) << "the selection is what it was";
    bits->selectionActive = 0;
    SelectionFreeMask(bits);
    Release(bits);
}

TEST_F(BucketFillTest, TheRecordCarriesTheFillBothWays)
{
    BucketFill f;
    f.area = BucketArea::kWholeArea;
    f.point = {-3, 700};
    f.colour = {9, 8, 7, 6};
    const auto bytes = BucketRecordBytes(f);
    EXPECT_EQ(std::to_integer<int>(bytes[0]), 1);
    EXPECT_EQ(std::to_integer<int>(bytes[1]), 0);
    EXPECT_EQ(std::to_integer<int>(bytes[2]) | std::to_integer<int>(bytes[3]) << 8, 0xFFFD);
    EXPECT_EQ(std::to_integer<int>(bytes[4]) | std::to_integer<int>(bytes[5]) << 8, 700);
    BucketFill back;
    ASSERT_TRUE(BucketFillFromRecord(std::span(bytes).first(10), &back));
    EXPECT_FALSE(back.hasWand) << "an older record of ten bytes";
    f.wand = {0x0103, 0x0A05, -1, 0x2020};
    const auto withWand = BucketRecordBytes(f);
    ASSERT_TRUE(BucketFillFromRecord(withWand, &back));
    EXPECT_TRUE(back.hasWand);
    EXPECT_EQ(back.wand, f.wand);
    EXPECT_EQ(std::to_integer<int>(withWand[12]), 5);
    EXPECT_EQ(std::to_integer<int>(withWand[13]), 10);
    ASSERT_TRUE(BucketFillFromRecord(bytes, &back));
    EXPECT_EQ(back.area, f.area);
    EXPECT_EQ(back.point.x, -3);
    EXPECT_EQ(back.point.y, 700);
    EXPECT_EQ(back.colour, f.colour);
    // A short or damaged record is refused.
    auto other = bytes;
    other[1] = std::byte{3};
    EXPECT_FALSE(BucketFillFromRecord(other, &back));
    other = bytes;
    other[0] = std::byte{5};
    EXPECT_FALSE(BucketFillFromRecord(other, &back));
    EXPECT_FALSE(BucketFillFromRecord(std::span(bytes).first(9), &back));
}

}  // namespace

}  // namespace bucket_fill_test
