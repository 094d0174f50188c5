/*
 * Checks the in-place pixel converters and the two mask blends byte for byte against fixed tables,
 * then exhaustively for a full mask. In a channel mask, the number of set bits is the bytes per
 * pixel, and bit 0x80 stands for a mask byte that leads the pixel. The table tests derive their
 * pixel count from that, run the call on a scratch copy and compare the bytes, naming the failing
 * row. Those two tests run inside a fixture that holds the separation tables; the weight test and
 * the exhaustive test need no tables and stand outside it.
 */
#include "store/region_pixels.h"

#include "core/print_options.h"
#include "store/separation.h"

#include <gtest/gtest.h>

#include <bit>
#include <vector>

namespace region_pixels_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

class RegionPixelsTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        // One fixed record keeps the tables the same for each fixture test, so expected bytes can
        // be written as literals. Changing a field here may shift the CMYK rows.
        PrintOptionRecord r;
        r.black_generation = kBlackUcr35;
        r.black_strength = 100;
        r.impurities = {10, 0, 33, 5, 45, 10};
        // A fatal failure in SetUp makes gtest skip the test body, so no conversion runs on tables
        // that failed to build; TearDown still runs.
        ASSERT_EQ(BuildSeparationTables(r), kStatusOk);
    }
    void TearDown() override { SeparationTablesFree(); }
};

using Converter = void (*)(std::uint8_t*, std::uint8_t, std::size_t);

struct ViewCase {
    const char* name;
    Converter to, from;
    // Low bits select the colour channels and 0x80 adds the leading mask byte: 0x87 has four bits
    // set, so four bytes a pixel.
    std::uint8_t mask;
    Bytes pixels;      // as read from the image
    Bytes view;        // after the converter to the view (the prefix it fills)
    Bytes written;     // after converting that view back
};

TEST_F(RegionPixelsTest, ConvertsEveryChannelSetToTheViewsAndBack)
{
    // The view has three bytes per pixel, plus the mask byte carried through in front. Grey 10
    // lands in the third HSB byte but in the first luma byte. For RGB 200, 120, 40 the HSB bytes
    // 204 and 200 agree with (200 - 40) × 255 / 200 and the largest channel. The way back is not
    // always exact, as 40 returning as 39 and the CMYK rows show, so written is listed apart from
    // pixels.
    const std::vector<ViewCase> cases = {
        {"grey to HSB", TmmRegionToHsb, TmmRegionFromHsb, 0x01, {10, 200}, {0, 0, 10, 0, 0, 200}, {10, 200}},
        {"grey to luma", TmmRegionToLumaChroma, TmmRegionFromLumaChroma, 0x01, {10, 200},
         {10, 0, 0, 200, 0, 0}, {10, 200}},
        {"masked grey to HSB", TmmRegionToHsb, TmmRegionFromHsb, 0x81, {7, 10, 9, 200},
         {7, 0, 0, 10, 9, 0, 0, 200}, {7, 10, 9, 200}},
        {"masked grey to luma", TmmRegionToLumaChroma, TmmRegionFromLumaChroma, 0x81, {7, 10, 9, 200},
         {7, 10, 0, 0, 9, 200, 0, 0}, {7, 10, 9, 200}},
        {"RGB to HSB", TmmRegionToHsb, TmmRegionFromHsb, 0x07, {255, 0, 128, 200, 120, 40},
         {231, 255, 255, 21, 204, 200}, {255, 0, 128, 200, 120, 40}},
        {"masked RGB to HSB", TmmRegionToHsb, TmmRegionFromHsb, 0x87, {9, 255, 0, 128, 7, 200, 120, 40},
         {9, 231, 255, 255, 7, 21, 204, 200}, {9, 255, 0, 128, 7, 200, 120, 40}},
        {"RGB to luma", TmmRegionToLumaChroma, TmmRegionFromLumaChroma, 0x07, {200, 120, 40},
         {135, 190, 120}, {200, 120, 39}},
        {"CMYK to HSB", TmmRegionToHsb, TmmRegionFromHsb, 0x0F, {118, 94, 86, 43, 47, 136, 219, 6},
         {25, 10, 133, 21, 202, 201}, {112, 86, 86, 47, 47, 136, 217, 6}},
        {"masked CMYK to luma", TmmRegionToLumaChroma, TmmRegionFromLumaChroma, 0x8F,
         {3, 118, 94, 86, 43}, {3, 131, 130, 128}, {3, 112, 94, 86, 43}},
        {"two channels are left alone", TmmRegionToHsb, TmmRegionFromHsb, 0x03, {1, 2, 3, 4}, {1, 2, 3, 4},
         {1, 2, 3, 4}},
    };
    for (const auto& c : cases) {
        // Conversion can grow the data in place: two masked grey pixels take 4 bytes and their
        // view takes 8. The buffer must hold the larger form of any row, and the 0xEE filler makes
        // bytes that were never written stand out.
        Bytes buf(16, 0xEE);
        std::copy(c.pixels.begin(), c.pixels.end(), buf.begin());
        const std::size_t count = c.pixels.size() / static_cast<std::size_t>(std::popcount(c.mask));
        c.to(buf.data(), c.mask, count);
        // Only the prefix is compared, because a CMYK view is shorter than its pixels: 6 bytes
        // against 8 for two pixels.
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(c.view.size())), c.view) << c.name;
        c.from(buf.data(), c.mask, count);
        EXPECT_EQ(Bytes(buf.begin(), buf.begin() + static_cast<long>(c.written.size())), c.written) << c.name;
    }
}

struct BlendCase {
    const char* name;
    bool hard;
    // Describes the buffer's pixels, not the image's. With 0x80 set both have the same stride;
    // without it each image pixel is one byte longer, the extra byte being its mask.
    std::uint8_t mask;
    Bytes image;   // read with the mask byte first
    Bytes buffer;
    Bytes result;
};

TEST_F(RegionPixelsTest, BlendsThroughTheMask)
{
    // Soft rows mix by weight and drop the fraction in the shift, so 70.9 gives 70. Hard rows
    // switch at the midpoint: 127 keeps the old colours and 128 takes the new ones, yet the
    // buffer's mask byte is stored either way.
    const std::vector<BlendCase> cases = {
        // The buffer's own mask decides, and replaces the image's.
        {"soft, buffer mask 0", false, 0x87, {50, 100, 100, 100}, {0, 200, 200, 200}, {0, 100, 100, 100}},
        {"soft, buffer mask 255", false, 0x87, {50, 100, 100, 100}, {255, 200, 7, 0}, {255, 200, 7, 0}},
        // w = 129: (100 × 127 + 200 × 129) >> 8
        {"soft, buffer mask 128", false, 0x87, {50, 100, 100, 100}, {128, 200, 200, 200}, {128, 150, 150, 150}},
        // w = 65 in the second pixel: (10 × 191 + 250 × 65) >> 8
        {"soft, mask and grey", false, 0x81, {0, 10, 0, 10}, {255, 250, 64, 250}, {255, 250, 64, 70}},
        {"soft, mask and CMYK", false, 0x8F, {1, 0, 0, 0, 0}, {255, 1, 2, 3, 4}, {255, 1, 2, 3, 4}},
        // The image's mask decides and stays.
        {"soft, image mask 0", false, 0x07, {0, 100, 100, 100}, {200, 200, 200}, {0, 100, 100, 100}},
        {"soft, image mask 255", false, 0x07, {255, 100, 100, 100}, {200, 0, 9}, {255, 200, 0, 9}},
        {"soft, image mask 128, grey", false, 0x01, {128, 100, 0, 100}, {200, 200}, {128, 150, 0, 100}},
        {"soft, image mask 64, CMYK", false, 0x0F, {64, 0, 0, 0, 255}, {255, 255, 255, 0},
         {64, 64, 64, 64, 190}},  // w = 65: (255 × 65) >> 8 and (255 × 191) >> 8
        {"hard, buffer mask 127", true, 0x87, {50, 100, 100, 100}, {127, 200, 200, 200}, {127, 100, 100, 100}},
        {"hard, buffer mask 128", true, 0x87, {50, 100, 100, 100}, {128, 200, 201, 202}, {128, 200, 201, 202}},
        {"hard, image mask 127", true, 0x07, {127, 100, 100, 100}, {200, 200, 200}, {127, 100, 100, 100}},
        {"hard, image masks 200 and 0", true, 0x01, {200, 100, 0, 100}, {7, 8}, {200, 7, 0, 100}},
        // Pixels of three bytes are not a blendable form.
        {"three-byte pixels", false, 0x83, {9, 9, 9}, {255, 1, 1}, {9, 9, 9}},
        {"two channels", true, 0x03, {200, 9, 9}, {1, 1}, {200, 9, 9}},
    };
    for (const auto& c : cases) {
        Bytes image = c.image;
        // The count must come from the buffer, whose stride the mask gives. For 0x07, 3 buffer
        // bytes make one pixel, while the image holds 4 bytes for it.
        const std::size_t count = c.buffer.size() / static_cast<std::size_t>(std::popcount(c.mask));
        if (c.hard)
            CompositeThroughMaskHard(image.data(), c.buffer.data(), c.mask, count);
        else
            CompositeThroughMaskSoft(image.data(), c.buffer.data(), c.mask, count);
        EXPECT_EQ(image, c.result) << c.name;
    }
}

TEST(MaskWeightTest, ZeroWeighsNothingAndFullWeighsAll)
{
    // Nonzero masks weigh one more than their value, so 255 reaches 256 and a shift by 8 returns
    // the new byte exactly. Zero must stay 0, or unselected pixels would drift towards the buffer.
    EXPECT_EQ(MaskWeight(0), 0);
    EXPECT_EQ(MaskWeight(1), 2);
    EXPECT_EQ(MaskWeight(128), 129);
    EXPECT_EQ(MaskWeight(255), 256);
}

// A put through a wholly selected mask skips the read-back and writes the
// buffer plainly; that is right only because the blend through a mask byte
// of 255 gives the buffer's byte for every pair of old and new values. Both
// blends, over every pair, on grey, RGB and four-channel pixels.
TEST(CompositeTest, ThroughAFullMaskTheBlendIsTheBuffersBytesForEveryPair)
{
    for (std::uint8_t requested : {std::uint8_t{0x01}, std::uint8_t{0x07}, std::uint8_t{0x0F}}) {
        const int channels = std::popcount(static_cast<unsigned>(requested));
        const std::size_t count = 256 * 256;
        std::vector<std::uint8_t> buffer(count * static_cast<std::size_t>(channels));
        // The requested sets lack 0x80, so the image supplies the mask and needs one more byte per
        // pixel than the buffer.
        std::vector<std::uint8_t> image(count * static_cast<std::size_t>(channels + 1));
        for (std::size_t i = 0; i < count; ++i) {
            image[i * (channels + 1)] = 255;
            for (int c = 0; c < channels; ++c) {
                // The pixel index encodes the pair: the high byte is the old value and the low
                // byte the new one. Index 0x1234 blends old 0x12 with new 0x34, and 65536 pixels
                // cover each pair once.
                image[i * (channels + 1) + 1 + c] = static_cast<std::uint8_t>(i >> 8);
                buffer[i * channels + c] = static_cast<std::uint8_t>(i & 0xFF);
            }
        }
        for (bool hard : {false, true}) {
            // The blend overwrites its first argument, so each mode starts from a fresh copy with
            // the old values intact.
            std::vector<std::uint8_t> blended = image;
            if (hard)
                CompositeThroughMaskHard(blended.data(), buffer.data(), requested, count);
            else
                CompositeThroughMaskSoft(blended.data(), buffer.data(), requested, count);
            // Mismatches are counted so that a broken blend reports one line per mode and channel
            // set, not one per byte.
            int bad = 0;
            for (std::size_t i = 0; i < count; ++i)
                for (int c = 0; c < channels; ++c)
                    bad += blended[i * (channels + 1) + 1 + c] != buffer[i * channels + c];
            EXPECT_EQ(bad, 0) << (hard ? "hard" : "soft") << ", " << channels << " channels";
        }
    }
}

}  // namespace

}  // namespace region_pixels_test
