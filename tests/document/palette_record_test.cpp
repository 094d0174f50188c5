/*
 * Checks how the current palette is made from an image record, stored back into an indexed one and
 * searched for the nearest colour. Grey and indexed records need nothing but the record, while RGB
 * and CMYK records are cut from pixels, so those tests start the tile store, create an image,
 * select it, write to it and put its handle in buffer 0 before asking for a palette. The current
 * palette and the store outlive a single test, which is why the fixture resets them.
 */
#include "document/palette_record.h"

#include "platform/memory_block.h"
#include "core/progress.h"
#include "store/plane_access.h"
#include "store/separation.h"
#include "store/store_versions.h"
#include "store/tile_store.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

namespace palette_record_test {

namespace {

class PaletteRecordTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        PalReset();
        record_ = std::make_unique<ImageRecord>();  // zero-filled
    }
    void TearDown() override
    {
        PalReset();
        // A test that broke the store has failed on its own checks.
        (void)TmmShutdown();
        ProgressReset();
    }
    std::unique_ptr<ImageRecord> record_;
};

TEST_F(PaletteRecordTest, SetupFollowsTheImageType)
{
    ImageRecord& r = *record_;
    r.imageType = kImageTypeBitmap;
    // A bitmap succeeds without a palette, so a caller has to expect null from PalGetCurrent even
    // after kStatusOk.
    EXPECT_EQ(PalSetupForImage(&r, 256, 0), kStatusOk);
    EXPECT_EQ(PalGetCurrent(), nullptr);
    r.imageType = kImageTypeGrey;
    // The 2 asked for does not shorten a grey palette: it gets the full ramp, in which entry 200
    // is (200, 200, 200).
    ASSERT_EQ(PalSetupForImage(&r, 2, 0), kStatusOk);
    EXPECT_EQ(PalGetCount(), 256);
    EXPECT_EQ(PalGetCurrent()[200], (PalEntry{200, 200, 200, 0}));

    r.imageType = kImageTypeIndexed;
    // The record's own count decides, not the 256 asked for below.
    r.colourCount = 3;
    const std::uint8_t colours[3][3] = {{250, 0, 0}, {0, 0, 0}, {9, 200, 30}};
    std::memcpy(r.palette, colours, sizeof colours);
    ASSERT_EQ(PalSetupForImage(&r, 256, 0), kStatusOk);
    EXPECT_EQ(PalGetCount(), 3);
    EXPECT_EQ(PalGetCurrent()[2], (PalEntry{9, 200, 30, 0}));
}

TEST_F(PaletteRecordTest, AnRgbImageIsCutFromItsImageBuffer)
{
    TmmStartup s;
    s.maximumKB = 100 * 48;
    ASSERT_EQ(TmmInit(s), kStatusOk);
    // 20 rows of 30 columns, in the order opposite to the width and height set on the buffer
    // below. The mask 0x07 has three bits for the three bytes of a pixel.
    const TmmHandle h = TmmCreateImage(20, 30, 0, 0, 8, 0x07);
    ASSERT_GT(h, 0);
    std::vector<std::uint8_t> pixels(20 * 30 * 3, 0);
    // i / 3 is the pixel number and its remainder by 30 the column, so columns 15 to 29 become
    // (64, 0, 192) and the others stay black.
    for (std::size_t i = 0; i < pixels.size(); i += 3)
        if (i / 3 % 30 >= 15) {
            pixels[i] = 64;
            pixels[i + 2] = 192;
        }
    // The write takes no handle and goes to the selected image, so the selection must come first.
    ASSERT_EQ(TmmSelectPlane(h), h);
    ASSERT_EQ(TmmWriteMasked(pixels.data(), 0, 0, 20, 30, 0x07), kStatusOk);
    ImageRecord& r = *record_;
    r.imageType = kImageTypeRgb;
    r.buffers[0].storeHandle = h;
    r.buffers[0].width = 30;
    r.buffers[0].height = 20;
    r.buffers[0].depth = 24;
    // 16 colours: depth code 4; the image's two colours are all it needs.
    ASSERT_EQ(PalSetupForImage(&r, 16, 0), kStatusOk);
    ASSERT_EQ(PalGetCount(), 2);
    EXPECT_EQ(PalGetCurrent()[0], (PalEntry{0, 0, 0, 0}));
    EXPECT_EQ(PalGetCurrent()[1], (PalEntry{64, 0, 192, 0}));

    // Stored into an indexed record.
    ImageRecord indexed{};
    indexed.imageType = kImageTypeIndexed;
    PalStoreInImage(&indexed);
    EXPECT_EQ(indexed.colourCount, 2);
    EXPECT_EQ(indexed.palette[0][0], 0);
    EXPECT_EQ(indexed.palette[1][0], 64);
    EXPECT_EQ(indexed.palette[1][2], 192);
    // Other records are left alone.
    r.colourCount = 77;
    // 77 is a marker: this record is RGB, so storing must not replace it with the palette's count
    // of 2.
    PalStoreInImage(&r);
    EXPECT_EQ(r.colourCount, 77);
}

// A CMYK image's palette is made of the colours its inks show, as its
// conversion to indexed colour reads them: two ink mixes, two entries.
TEST_F(PaletteRecordTest, ACmykImageIsCutFromTheColoursItsInksShow)
{
    TmmStartup s;
    s.maximumKB = 100 * 48;
    ASSERT_EQ(TmmInit(s), kStatusOk);
    const TmmHandle h = TmmCreateImage(20, 30, 0, 0, 8, 0x0F);
    ASSERT_GT(h, 0);
    const std::uint8_t green[4] = {200, 20, 190, 10}, red[4] = {10, 210, 200, 30};
    std::vector<std::uint8_t> inks(20 * 30 * 4);
    // Columns 0 to 14 get the first mix and columns 15 to 29 the second.
    for (std::size_t i = 0; i < inks.size(); i += 4)
        std::memcpy(&inks[i], i / 4 % 30 < 15 ? green : red, 4);
    ASSERT_EQ(TmmSelectPlane(h), h);
    ASSERT_EQ(TmmWriteMasked(inks.data(), 0, 0, 20, 30, 0x0F), kStatusOk);
    ImageRecord& r = *record_;
    r.imageType = kImageTypeCmyk;
    r.buffers[0].storeHandle = h;
    r.buffers[0].width = 30;
    r.buffers[0].height = 20;
    r.buffers[0].depth = 32;
    ASSERT_EQ(PalSetupForImage(&r, 256, 0), kStatusOk);
    ASSERT_EQ(PalGetCount(), 2);
    std::uint8_t greenRgb[3] = {}, redRgb[3] = {};
    SeparatePixel(greenRgb, green);
    SeparatePixel(redRgb, red);
    std::vector<PalEntry> want{{greenRgb[0], greenRgb[1], greenRgb[2], 0}, {redRgb[0], redRgb[1], redRgb[2], 0}};
    std::vector<PalEntry> got{PalGetCurrent()[0], PalGetCurrent()[1]};
    // The order of the entries is not what is tested, so both lists are sorted. Red alone serves
    // as the key while the two colours differ in it.
    std::sort(want.begin(), want.end(), [](const PalEntry& a, const PalEntry& b) { return a.red < b.red; });
    std::sort(got.begin(), got.end(), [](const PalEntry& a, const PalEntry& b) { return a.red < b.red; });
    EXPECT_EQ(got, want);
}

TEST_F(PaletteRecordTest, NearestIndexAndInverseMapOfTheRecordsPalette)
{
    ImageRecord& r = *record_;
    r.imageType = kImageTypeIndexed;
    r.colourCount = 3;
    // Entries 0 and 2 are equal on purpose. The direct search returns the first of them and the
    // inverse map the last, so the two ways cannot be exchanged where the index itself matters.
    const std::uint8_t colours[3][3] = {{250, 0, 0}, {0, 0, 0}, {250, 0, 0}};
    std::memcpy(r.palette, colours, sizeof colours);
    EXPECT_EQ(PalNearestIndex(&r, 240, 10, 0), 0);
    EXPECT_EQ(PalNearestIndex(&r, 20, 10, 0), 1);
    const std::uint8_t* map = PalBuildInverseMap(&r);
    ASSERT_NE(map, nullptr);
    EXPECT_EQ(map[PalCell(240, 0, 0)], 2) << "the last of equals";
    // Without an indexed type the palette is not searched: (20, 10, 0) gave 1 above and gives 0
    // now.
    r.imageType = kImageTypeRgb;
    EXPECT_EQ(PalNearestIndex(&r, 240, 10, 0), 0);
    EXPECT_EQ(PalNearestIndex(&r, 20, 10, 0), 0) << "not indexed";
}

}  // namespace

}  // namespace palette_record_test
