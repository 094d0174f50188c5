/*
 * Checks the 256-entry window palette: which of its three modes an image calls for, what the
 * entries then hold, and how edits, nearest-colour lookups and restores behave in each mode.
 * PalSync picks the mode from the image and the shown channels and fills the palette, and
 * PalColour reads single entries back. The palette is shared state that outlives a test, so the
 * order of PalSync and PalWindowSetColors calls matters within each test.
 */
#include "tools/palette_colours.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "document/image_record.h"

namespace palette_colours_test {

namespace {

// Resets the shared window palette on both sides of each test, so an edit made in one cannot show
// up in the next.
class PaletteColoursTest : public ::testing::Test {
protected:
    void SetUp() override { PalWindowReset(); }
    void TearDown() override { PalWindowReset(); }

    // Entry i is (16i, 0, 255 - 16i), so entry 15 is (240, 0, 15). With 16 entries or fewer no
    // component wraps and no entry is white, which keeps the list distinct from its padding.
    static ImageRecord Indexed(int count)
    {
        ImageRecord image{};
        image.imageType = kImageTypeIndexed;
        image.bitsPerPixel = 8;
        image.colourCount = static_cast<std::int16_t>(count);
        for (int i = 0; i < count; ++i) {
            image.palette[i][0] = static_cast<std::uint8_t>(i * 16);
            image.palette[i][1] = 0;
            image.palette[i][2] = static_cast<std::uint8_t>(255 - i * 16);
        }
        return image;
    }
};

TEST_F(PaletteColoursTest, StandardPaletteIsTheCubeAndFourRamps)
{
    std::uint8_t p[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(p);
    // The first 216 entries are a cube in steps of 51 with index 36r + 6g + b, so 215 is white.
    // Four ramps of ten follow, grey from 216, blue from 226, green from 236 and red from 246. The
    // grey and red ones are checked at both ends, 17 and 238.
    const struct {
        int index;
        std::uint8_t r, g, b;
    } cases[] = {
        {0, 0, 0, 0},        {1, 0, 0, 51},      {6, 0, 51, 0},     {36, 51, 0, 0},
        {215, 255, 255, 255}, {216, 17, 17, 17}, {225, 238, 238, 238}, {226, 0, 0, 17},
        {236, 0, 17, 0},     {246, 17, 0, 0},    {255, 238, 0, 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(p[c.index][0], c.r) << c.index;
        EXPECT_EQ(p[c.index][1], c.g) << c.index;
        EXPECT_EQ(p[c.index][2], c.b) << c.index;
    }
}

TEST_F(PaletteColoursTest, ModeFollowsTheImageAndTheViewsChannels)
{
    ImageRecord rgb{};
    rgb.imageType = kImageTypeRgb;
    rgb.bitsPerPixel = 24;
    ImageRecord grey{};
    grey.imageType = kImageTypeGrey;
    grey.bitsPerPixel = 8;
    ImageRecord indexed = Indexed(16);
    // A colour image changes mode with its channels: 0x87 gives the standard palette, 0x81 the
    // grey ramp. Grey and indexed images are checked with 0x87 only, and a null image counts as
    // standard.
    const struct {
        const char* name;
        const ImageRecord* image;
        std::uint16_t channels;
        std::int16_t mode;
    } cases[] = {
        {"colour image, all channels", &rgb, 0x87, kPalModeStandard},
        {"colour image, red only", &rgb, 0x81, kPalModeGrey},
        {"grey image", &grey, 0x87, kPalModeGrey},
        {"indexed image", &indexed, 0x87, kPalModeIndexed},
        {"no image", nullptr, 0x87, kPalModeStandard},
    };
    for (const auto& c : cases)
        EXPECT_EQ(PalModeFor(c.image, c.channels), c.mode) << c.name;
}

TEST_F(PaletteColoursTest, IndexedImageShowsItsTableThenWhiteAndEditsOfTheStandardSurvive)
{
    std::uint8_t edited[4] = {1, 2, 3, 0};
    std::uint8_t all[kPalWindowColours * kPalColourBytes];
    ASSERT_EQ(PalWindowGetColors(all, kPalWindowColours), kPalWindowColours);
    // Entries are four bytes, so entry 10 starts at byte 40. The edit is made while the standard
    // palette is current, and that is what makes it an edit of the standard palette.
    std::memcpy(all + 4 * 10, edited, 4);
    ASSERT_EQ(PalWindowSetColors(all, kPalWindowColours), kPalWindowColours);

    const ImageRecord indexed = Indexed(16);
    ASSERT_EQ(PalSync(&indexed, 0x87), kPalModeIndexed);
    EXPECT_EQ(PalColour(15)[0], 240);
    // The AND of the three bytes is 255 only if each of them is 255, so one comparison proves
    // white. Entry 16 is the first one past the image's 16 colours.
    EXPECT_EQ(PalColour(16)[0] & PalColour(16)[1] & PalColour(16)[2], 255);
    EXPECT_EQ(PalColour(255)[1], 255);

    ImageRecord rgb{};
    rgb.imageType = kImageTypeRgb;
    rgb.bitsPerPixel = 24;
    ASSERT_EQ(PalSync(&rgb, 0x87), kPalModeStandard);
    EXPECT_EQ(std::memcmp(PalColour(10), edited, 3), 0) << "the user's edit of the standard palette is kept";

    ImageRecord grey{};
    grey.imageType = kImageTypeGrey;
    ASSERT_EQ(PalSync(&grey, 0x87), kPalModeGrey);
    EXPECT_EQ(PalColour(10)[0], 10);
    EXPECT_EQ(PalColour(200)[2], 200);
}

// A grey picture of fewer levels shows only its own levels, darkest first,
// then white; a full grey picture and a colour picture's single channel show
// the whole ramp; with no picture the standard palette is back.
TEST_F(PaletteColoursTest, TheGreyModeShowsThePicturesOwnLevels)
{
    // With 16 levels, entry i has level 17i, so entry 7 is 119 and entry 15 is 255. From entry 16
    // on everything checked is white. A 1-bit image has just the levels 0 and 255.
    const struct {
        const char* name;
        std::int16_t type, bits;
        std::uint16_t channels;
        std::vector<std::pair<int, int>> entries;  // index, level
    } cases[] = {
        {"16-level grey", kImageTypeGrey16, 8, 0x87, {{0, 0}, {1, 17}, {7, 119}, {15, 255}, {16, 255}, {200, 255}}},
        {"1-bit", kImageTypeBitmap, 1, 0x87, {{0, 0}, {1, 255}, {2, 255}, {128, 255}}},
        {"grey", kImageTypeGrey, 8, 0x87, {{0, 0}, {1, 1}, {17, 17}, {128, 128}, {255, 255}}},
        {"colour, one channel shown", kImageTypeRgb, 24, 0x81, {{1, 1}, {100, 100}}},
    };
    for (const auto& c : cases) {
        ImageRecord image{};
        image.imageType = c.type;
        image.bitsPerPixel = c.bits;
        ASSERT_EQ(PalSync(&image, c.channels), kPalModeGrey) << c.name;
        for (const auto& [index, level] : c.entries)
            for (int k = 0; k < 3; ++k)
                EXPECT_EQ(PalColour(index)[k], level) << c.name << " entry " << index;
    }
    ASSERT_EQ(PalSync(nullptr, 0), kPalModeStandard);
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    // One entry from each end of the cube's range and the first red one are enough to tell the
    // standard palette from the grey ramp left by the loop.
    for (int index : {1, 100, 246})
        EXPECT_EQ(std::memcmp(PalColour(index), standard[index], 3), 0) << index;
}

TEST_F(PaletteColoursTest, NearestColourTakesTheFirstOfEqualDistances)
{
    ImageRecord image = Indexed(4);
    // Entries 1 and 2 are equally far from (20, 0, 0).
    image.palette[0][0] = 100; image.palette[0][1] = 100; image.palette[0][2] = 100;
    image.palette[1][0] = 10;  image.palette[1][1] = 0;   image.palette[1][2] = 0;
    image.palette[2][0] = 30;  image.palette[2][1] = 0;   image.palette[2][2] = 0;
    // This entry is off by just 1 in blue, so it beats entries 1 and 2, which are off by 10 in
    // red.
    image.palette[3][0] = 20;  image.palette[3][1] = 0;   image.palette[3][2] = 1;
    ASSERT_EQ(PalSync(&image, 0x87), kPalModeIndexed);
    std::uint8_t c[3] = {20, 0, 0};
    EXPECT_EQ(PalWindowNearestEntry(c), 3);
    PalWindowNearestColor(c);
    EXPECT_EQ(c[0], 20);
    EXPECT_EQ(c[2], 1);
    std::uint8_t d[3] = {20, 0, 0};
    // Entry 3 is now 40 away, which leaves the tie between 1 and 2 to decide the result. The list
    // is synced again before the next lookup.
    image.palette[3][2] = 40;
    ASSERT_EQ(PalSync(&image, 0x87), kPalModeIndexed);
    EXPECT_EQ(PalWindowNearestEntry(d), 1);
    PalWindowNearestColor(d);
    EXPECT_EQ(d[0], 10) << "10 and 30 are equally far from 20: the first wins";
    // Without an indexed image's list there is no entry, and the colour stays.
    ASSERT_EQ(PalSync(nullptr, 0), kPalModeStandard);
    std::uint8_t e[3] = {20, 0, 0};
    EXPECT_EQ(PalWindowNearestEntry(e), -1);
    PalWindowNearestColor(e);
    EXPECT_EQ(e[0], 20);
}

TEST_F(PaletteColoursTest, SetColorsTakesAtMost256AndPadsWithWhite)
{
    std::uint8_t many[300 * kPalColourBytes];
    for (int i = 0; i < 300; ++i) {
        // Red repeats the index modulo 256 while green and blue stay 0, so a stored entry 255
        // reads (255, 0, 0) and cannot be mistaken for white padding.
        many[4 * i] = static_cast<std::uint8_t>(i);
        many[4 * i + 1] = many[4 * i + 2] = many[4 * i + 3] = 0;
    }
    EXPECT_EQ(PalWindowSetColors(many, 300), 256);
    EXPECT_EQ(PalColour(255)[0], 255);
    EXPECT_EQ(PalColour(255)[1], 0);
    // A shorter list replaces the whole palette: entries from 16 on turn white instead of keeping
    // the colours of the previous call.
    EXPECT_EQ(PalWindowSetColors(many, 16), 16);
    EXPECT_EQ(PalColour(16)[1], 255);
    std::uint8_t out[260 * kPalColourBytes];
    std::memset(out, 0, sizeof out);
    EXPECT_EQ(PalWindowGetColors(out, 260), 256);
    // The caller asked for 260 entries. The return value is 256, but the four extra ones are
    // filled too, with white and a zero spare byte.
    EXPECT_EQ(out[4 * 259], 255);
    EXPECT_EQ(out[4 * 259 + 3], 0);
}

TEST_F(PaletteColoursTest, RestoreEntryBringsBackTheStandardColourExceptOnTheGreyRamp)
{
    std::uint8_t all[kPalWindowColours * kPalColourBytes];
    (void)PalWindowGetColors(all, kPalWindowColours);
    // Changes the red byte of entry 40, whose standard colour is (51, 0, 204) since 40 = 36 + 4.
    all[4 * 40] = 7;
    (void)PalWindowSetColors(all, kPalWindowColours);
    EXPECT_TRUE(PalRestoreEntry(40));
    std::uint8_t standard[kPalWindowColours][kPalColourBytes];
    PalBuildStandard(standard);
    EXPECT_EQ(std::memcmp(PalColour(40), standard[40], 3), 0);
    EXPECT_FALSE(PalRestoreEntry(40)) << "nothing left to restore";

    ImageRecord grey{};
    grey.imageType = kImageTypeGrey;
    (void)PalSync(&grey, 0x87);
    // In grey mode the call reports false and the entry keeps its ramp level of 40.
    EXPECT_FALSE(PalRestoreEntry(40));
    EXPECT_EQ(PalColour(40)[0], 40);
}

}  // namespace

}  // namespace palette_colours_test
