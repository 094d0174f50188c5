/*
 * Tests images that store one bit per pixel while callers pass one byte per pixel: a byte of 128
 * or more sets the bit, and a read returns 0 or 0xFF. Most calls name no image, so they act on the
 * one created or selected last, and each test starts the store before creating any. An empty tile
 * keeps only a fill byte in its entry and takes up no resident page, which several tests check
 * next to the pixels. A random walk compares the store with an unpacked model, and the last test
 * calls the row routines directly.
 */
#include "store/bit_plane.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace bit_plane_test {

namespace {

using Bytes = std::vector<std::uint8_t>;

// A bitmap whose first row starts with the bytes given, through the byte view of
// an 8-bit write: the packed bytes go in as pixels 0/255.
void SetFirstRowBytes(const Bytes& packed)
{
    // Pixel 0 is the top bit of the first byte: 0x2D becomes 0, 0, 255, 0, 255, 255, 0, 255.
    Bytes pixels;
    for (std::uint8_t b : packed)
        for (int k = 0; k < 8; ++k)
            pixels.push_back((b >> (7 - k)) & 1 ? 255 : 0);
    // A failed assertion leaves only this helper, not the test that called it.
    ASSERT_EQ(TmmWriteRect(pixels.data(), 0, 0, 1, static_cast<std::uint16_t>(pixels.size())), kStatusOk);
}

TEST_F(StoreTest, BitPlaneReadUnpacksFromAnyBit)
{
    Start(8, 0);
    // The width is given in bytes, so 4 means 32 pixels, while the rectangles of later calls count
    // pixels.
    ASSERT_GT(TmmCreateImage(4, 4, 0, 0, 1, 0x01), 0);
    SetFirstRowBytes({0xF0, 0x0F});
    // 0x55 is a value that no read of a bit plane yields, so a byte left unwritten would show up.
    Bytes got(10, 0x55);
    // The row is 1111 0000 0000 1111. Pixels 3 to 12 are its last leading one, eight zeros and the
    // first one of the second group.
    ASSERT_EQ(TmmReadRect(got.data(), 0, 3, 1, 10), kStatusOk);
    EXPECT_EQ(got, (Bytes{0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF}));
}

TEST_F(StoreTest, BitPlaneWriteKeepsTheOtherBitsOfTheByte)
{
    Start(8, 0);
    ASSERT_GT(TmmCreateImage(4, 4, 0, 0, 1, 0x01), 0);
    SetFirstRowBytes({0x2D});  // 0010 1101
    // The two values on either side of the threshold: 0x7F clears pixel 0 and 0x80 sets pixel 1,
    // while the other six bits must stay.
    const std::uint8_t two[2] = {0x7F, 0x80};
    ASSERT_EQ(TmmWriteRect(two, 0, 0, 1, 2), kStatusOk);
    Bytes got(8);
    ASSERT_EQ(TmmReadRect(got.data(), 0, 0, 1, 8), kStatusOk);
    EXPECT_EQ(got, (Bytes{0, 0xFF, 0xFF, 0, 0xFF, 0xFF, 0, 0xFF}));  // 0110 1101
}

TEST_F(StoreTest, BitPlaneEmptyTileReadsItsFillBitByBit)
{
    Start(8, 0);
    struct Case {
        std::uint8_t fill;
        Bytes expected;  // pixels 3..12
    } cases[] = {{0x00, Bytes(10, 0)}, {0xAA, {0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF, 0, 0xFF}}, {0xFF, Bytes(10, 0xFF)}};
    for (const Case& c : cases) {
        ASSERT_GT(TmmCreateImage(300, 400, c.fill, 0, 1, 0x01), 0);
        Bytes got(10 * 2, 0x11);
        // With a step of 2 only every second byte is written; the bytes between keep 0x11.
        ASSERT_EQ(TmmReadRect8(got.data(), 250, 3, 1, 10, 2), kStatusOk);
        for (int i = 0; i < 10; ++i) {
            EXPECT_EQ(got[2 * i], c.expected[i]) << int(c.fill) << " pixel " << i + 3;
            EXPECT_EQ(got[2 * i + 1], 0x11);
        }
        // Reading an empty tile expands its fill byte without making the tile resident.
        EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    }
}

TEST_F(StoreTest, BitPlaneFillOfAWholeTileEmptiesIt)
{
    Start(8, 0);
    // A tile spans 2048 pixels (256 bytes) by 192 rows, so 400 rows of 2400 pixels need two tiles
    // across and three down.
    TmmHandle image = TmmCreateImage(400, 300, 0, 0, 1, 0x01);  // 2400 pixels: 2 x 3 tiles
    Bytes row(2048, 0xFF);
    ASSERT_EQ(TmmWriteRect(row.data(), 5, 0, 1, 2048), kStatusOk);
    ASSERT_EQ(TmmGetInfo()[kTmmInfoResident], 1);
    // Covering all of tile 0 makes its page needless: the entry records the fill byte and the page
    // is released.
    ASSERT_EQ(TmmFillRect(255, 0, 0, 192, 2048), kStatusOk);
    EXPECT_EQ(TmmTileEntry(image, 0), kTmmEmptyTile | 0xFF);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    // A partial fill cannot be held in the entry, so the tile becomes resident again, and its
    // other pixels must carry on the earlier fill of ones.
    ASSERT_EQ(TmmFillRect(0, 0, 256, 192, 256), kStatusOk);  // only those pixels
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 1);
    Bytes got(2048);
    for (int r : {0, 100, 191}) {
        ASSERT_EQ(TmmReadRect(got.data(), static_cast<std::uint16_t>(r), 0, 1, 2048), kStatusOk);
        for (int c = 0; c < 2048; ++c)
            ASSERT_EQ(got[c], c >= 256 && c < 512 ? 0 : 0xFF) << r << "," << c;
    }
    // A fill with a byte of 128 or more sets bits, whatever its low bits.
    ASSERT_EQ(TmmFillRect(200, 192, 2048, 208, 352), kStatusOk);
    // The entry's byte stands for eight pixels, so 200 is recorded as 0xFF and not as its own bit
    // pattern. Tiles 3 and 5 are the right column's second and third.
    EXPECT_EQ(TmmTileEntry(image, 3), kTmmEmptyTile | 0xFF);
    EXPECT_EQ(TmmTileEntry(image, 5), kTmmEmptyTile | 0xFF);  // reaches the plane's last row
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, BitPlaneMaskedTransfers)
{
    Start(8, 0);
    TmmHandle plain = TmmCreateImage(10, 2, 0x00, 0, 1, 0x01);
    // Each pixel takes two bytes, mask first and then value, for 2 rows of 16 pixels.
    Bytes pixels(2 * 16 * 2, 0x5A);
    ASSERT_EQ(TmmReadMasked(pixels.data(), 0, 0, 2, 16, 0x81), kStatusOk);  // no mask plane
    for (std::size_t i = 0; i < pixels.size(); i += 2) {
        EXPECT_EQ(pixels[i], 0x5A);  // mask bytes untouched
        EXPECT_EQ(pixels[i + 1], 0x00);
    }
    EXPECT_EQ(TmmReadMasked(pixels.data(), 0, 0, 2, 16, 0x03), kTmmBadHandle);
    // Filling refuses an image without the mask plane, although the read above accepts the same
    // plane bits and just skips the mask.
    EXPECT_EQ(TmmFillPixel(0xFF, 0, 0, 2, 16, 0x81), kTmmBadHandle);
    EXPECT_EQ(TmmFillPixel(0xFF, 0, 0, 1, 16, 0x01), kStatusOk);

    TmmHandle masked = TmmCreateImage(10, 2, 0x00, 0, 1, 0x81);
    Bytes in(2 * 16 * 2);
    // Uses only 0xFF and 0x00, since other bytes would not survive storage as a bit. Index 1 gives
    // 5 and so 0x00; index 3 gives 16 % 7 = 2 and so 0xFF.
    for (std::size_t i = 0; i < in.size(); ++i)
        in[i] = (i * 5 + i / 3) % 7 < 3 ? 0xFF : 0x00;
    ASSERT_EQ(TmmWriteMasked(in.data(), 1, 0, 2, 16, 0x81), kStatusOk);
    Bytes out(in.size(), 0x5A);
    ASSERT_EQ(TmmReadMasked(out.data(), 1, 0, 2, 16, 0x81), kStatusOk);
    EXPECT_EQ(out, in);
    // The mask plane's handle lies 7 above the image's, matching bit 7 of 0x81. Selecting it lets
    // a plain read fetch the mask alone.
    ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(masked + 7)), masked + 7);
    Bytes mask(32);
    ASSERT_EQ(TmmReadRect(mask.data(), 1, 0, 2, 16), kStatusOk);
    for (int i = 0; i < 32; ++i)
        EXPECT_EQ(mask[i], in[2 * i]);
    ASSERT_GT(plain, 0);
}

// Random unaligned rectangles crossing tile borders against an unpacked model.
TEST_F(StoreTest, BitPlaneRandomRectanglesMatchAnUnpackedModel)
{
    Start(3, 1, 0);  // few pages: the walk spills too
    // With 420 rows of 2400 pixels the rectangles can cross the tile borders at rows 192 and 384
    // and at pixel 2048.
    const int rows = 420, bytes = 300, width = bytes * 8;
    ASSERT_GT(TmmCreateImage(rows, bytes, 0x0F, 0, 1, 0x01), 0);
    Bytes model(static_cast<std::size_t>(rows) * width);
    // The model starts from the fill: in 0x0F, pixels 0 to 3 of every eight are clear and 4 to 7
    // set.
    for (int r = 0; r < rows; ++r)
        for (int c = 0; c < width; ++c)
            model[static_cast<std::size_t>(r) * width + c] = (0x0F >> (7 - c % 8)) & 1 ? 0xFF : 0;
    // The fixed seed repeats the same rectangles on every run, so a failure can be reproduced.
    std::mt19937 random(77);
    auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    Bytes buffer;
    for (int step = 0; step < 40; ++step) {
        const int top = pick(rows), left = pick(width);
        // At least 1 each way and never past the plane's edge. The cap of 200 rows still exceeds a
        // tile's height.
        const int h = 1 + pick(std::min(rows - top, 200)), w = 1 + pick(width - left);
        const auto t16 = static_cast<std::uint16_t>(top), l16 = static_cast<std::uint16_t>(left);
        const auto h16 = static_cast<std::uint16_t>(h), w16 = static_cast<std::uint16_t>(w);
        const int stepBytes = 1 + pick(2);
        if (step % 3 == 0) {
            const auto value = static_cast<std::uint8_t>(random());
            ASSERT_EQ(TmmFillRect(value, t16, l16, h16, w16), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    model[static_cast<std::size_t>(top + r) * width + left + c] = value >= 128 ? 0xFF : 0;
        } else if (step % 3 == 1) {
            // With a step of 2 the bytes between the pixels are random too, and the model ignores
            // them just as the store must.
            buffer.resize(static_cast<std::size_t>(h) * w * stepBytes);
            for (auto& b : buffer)
                b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(TmmWriteRect8(buffer.data(), t16, l16, h16, w16, stepBytes), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    model[static_cast<std::size_t>(top + r) * width + left + c] =
                        buffer[(static_cast<std::size_t>(r) * w + c) * stepBytes] >= 128 ? 0xFF : 0;
        } else {
            buffer.assign(static_cast<std::size_t>(h) * w * stepBytes, 0x33);
            ASSERT_EQ(TmmReadRect8(buffer.data(), t16, l16, h16, w16, stepBytes), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    ASSERT_EQ(buffer[(static_cast<std::size_t>(r) * w + c) * stepBytes],
                              model[static_cast<std::size_t>(top + r) * width + left + c])
                        << top + r << "," << left + c;
        }
        // Checked after every step, so that a broken invariant is tied to the operation that
        // caused it.
        ASSERT_EQ(TmmCheckInvariants(), "");
    }
    Bytes all(static_cast<std::size_t>(rows) * width);
    for (int r = 0; r < rows; r += 100) {
        const int h = std::min(100, rows - r);
        ASSERT_EQ(TmmReadRect(all.data() + static_cast<std::size_t>(r) * width, static_cast<std::uint16_t>(r), 0,
                              static_cast<std::uint16_t>(h), static_cast<std::uint16_t>(width)),
                  kStatusOk);
    }
    EXPECT_EQ(all, model);
}

TEST_F(StoreTest, BitPlaneBoundsCountPixels)
{
    Start(8, 0);
    ASSERT_GT(TmmCreateImage(10, 3, 0, 0, 1, 0x01), 0);  // 24 pixels wide
    Bytes buffer(64, 0);
    EXPECT_EQ(TmmReadRect(buffer.data(), 0, 20, 1, 4), kStatusOk);
    EXPECT_EQ(TmmReadRect(buffer.data(), 0, 20, 1, 5), kTmmOutOfRange);
    EXPECT_EQ(TmmWriteRect(buffer.data(), 9, 0, 2, 1), kTmmOutOfRange);
    // In 16 bits 65535 + 2 would wrap to 1 and seem to lie inside the plane, so the sum has to be
    // compared in a wider type.
    EXPECT_EQ(TmmFillRect(0xFF, 0, 65535, 1, 2), kTmmOutOfRange);
}

TEST(BitRows, PackUnpackAndRuns)
{
    std::uint8_t row[4] = {0xA5, 0x00, 0xFF, 0x3C};
    std::uint8_t out[12] = {};
    UnpackBits8(out, row, 6, 12, 1, 12);  // bits 6,7 of 0xA5 then 0x00 then 0xFF's first two
    const std::uint8_t expected[12] = {0, 0xFF, 0, 0, 0, 0, 0, 0, 0, 0, 0xFF, 0xFF};
    EXPECT_EQ(Bytes(out, out + 12), Bytes(expected, expected + 12));

    std::uint8_t packed[3] = {0xFF, 0xFF, 0xFF};
    // Of these only 200 and 128 reach the threshold; 127 stays clear. The target starts as all
    // ones to show that bits 0 to 2 and 13 to 23 are kept.
    const std::uint8_t pixels[10] = {0, 200, 0, 127, 128, 0, 0, 0, 0, 0};
    PackBits8(packed, pixels, 3, 10);  // bits 3..12
    EXPECT_EQ(packed[0], 0xE9);  // 111 0 1 0 0 1
    EXPECT_EQ(packed[1], 0x07);  // 0000 0 111
    EXPECT_EQ(packed[2], 0xFF);

    std::uint8_t run[3] = {0, 0, 0};
    // Thirteen bits from bit 5 on: three in the first byte, all eight of the second and two of the
    // third.
    BitFillRun(run, 255, 5, 13);
    EXPECT_EQ(run[0], 0x07);
    EXPECT_EQ(run[1], 0xFF);
    EXPECT_EQ(run[2], 0xC0);
    // A value below 128 clears: bits 6 and 7 turn 0x07 into 0x04, and bits 8 and 9 turn 0xFF into
    // 0x3F.
    BitFillRun(run, 3, 6, 4);
    EXPECT_EQ(run[0], 0x04);
    EXPECT_EQ(run[1], 0x3F);

    std::uint8_t expanded[2 * 5];
    // From bit 1 on, 0xAA reads 0, 1, 0, 1, 0, and both rows start at that same bit.
    BitExpandFill(expanded, 0xAA, 1, 5, 2, 5);
    for (int r = 0; r < 2; ++r)
        EXPECT_EQ(Bytes(expanded + 5 * r, expanded + 5 * r + 5), (Bytes{0, 0xFF, 0, 0xFF, 0}));
}

}  // namespace

}  // namespace bit_plane_test
