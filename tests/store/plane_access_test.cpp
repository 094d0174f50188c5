/*
 * Tests reading, writing, filling and locking of image planes that are kept as tiles in pages. A
 * test calls Start, creates an image and then works on the selected plane; creating an image
 * selects it, and adding a channel number to its handle selects that channel's slot. Results are
 * judged by the bytes read back, the status codes, the tile entries and the number of resident
 * pages. One parameterised test runs random operations against a plain array model, while the
 * others pin down tile sizes, limits and refusals.
 */
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store.h"
#include "tests/store/store_fixture.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

namespace plane_access_test {

namespace {

// A plain model of one image: n interleaved channels and an optional mask.
struct Model {
    // n counts the colour channels; the mask is kept apart and is not part of n. Both arrays start
    // with the same fill byte, as a new image's colour and mask planes do.
    int rows, columns, n;
    bool hasMask;
    std::vector<std::uint8_t> pixels;
    std::vector<std::uint8_t> mask;
    Model(int r, int c, int channels, bool withMask, std::uint8_t fill)
        : rows(r), columns(c), n(channels), hasMask(withMask),
          pixels(static_cast<std::size_t>(r) * c * channels, fill), mask(static_cast<std::size_t>(r) * c, fill)
    {
    }
    // Widening the row first makes the whole index calculation run in size_t rather than int.
    std::uint8_t& At(int r, int c, int k) { return pixels[(static_cast<std::size_t>(r) * columns + c) * n + k]; }
};

// One low bit per colour channel, so n = 3 gives 0x07. The mask plane has its own bit, 0x80, which
// callers add.
std::uint8_t MaskBits(int n) { return static_cast<std::uint8_t>((1 << n) - 1); }

// Reads every channel and the mask back and compares them with the model.
void ExpectMatches(TmmHandle image, Model& m)
{
    // There is room for a mask byte per pixel even when the image has none; p below is the number
    // of bytes a pixel really takes. A failed ASSERT in this helper ends the helper, not the test
    // that called it.
    std::vector<std::uint8_t> got(static_cast<std::size_t>(m.rows) * m.columns * (m.n + 1));
    ASSERT_EQ(TmmSelectPlane(image), image);
    std::uint8_t set = static_cast<std::uint8_t>(MaskBits(m.n) | (m.hasMask ? 0x80 : 0));
    ASSERT_EQ(TmmReadMasked(got.data(), 0, 0, static_cast<std::uint16_t>(m.rows), static_cast<std::uint16_t>(m.columns), set),
              kStatusOk);
    const int p = m.n + (m.hasMask ? 1 : 0);
    for (int r = 0; r < m.rows; ++r)
        for (int c = 0; c < m.columns; ++c) {
            // Pixels are packed without gaps, and the mask byte comes before the colours. With RGB
            // and a mask, p is 4 and channel k sits at at + 1 + k.
            const std::size_t at = (static_cast<std::size_t>(r) * m.columns + c) * p;
            if (m.hasMask) {
                ASSERT_EQ(got[at], m.mask[static_cast<std::size_t>(r) * m.columns + c]) << "mask " << r << "," << c;
            }
            for (int k = 0; k < m.n; ++k)
                ASSERT_EQ(got[at + (m.hasMask ? 1 : 0) + k], m.At(r, c, k)) << r << "," << c << " channel " << k;
        }
    // One channel through its slot, with a step, agrees too.
    for (int k = 0; k < m.n; ++k) {
        // With a step of 2 the samples land on even offsets, so the odd bytes are left out of the
        // comparison.
        std::vector<std::uint8_t> channel(static_cast<std::size_t>(m.rows) * m.columns * 2);
        ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(image + k)), image + k);
        ASSERT_EQ(TmmReadRect8(channel.data(), 0, 0, static_cast<std::uint16_t>(m.rows),
                               static_cast<std::uint16_t>(m.columns), 2),
                  kStatusOk);
        for (int r = 0; r < m.rows; ++r)
            for (int c = 0; c < m.columns; ++c)
                ASSERT_EQ(channel[(static_cast<std::size_t>(r) * m.columns + c) * 2], m.At(r, c, k));
    }
    // The loop ends on the last channel's slot, so the image handle is selected again for the
    // caller.
    TmmSelectPlane(image);
}

struct Geometry {
    const char* name;
    int n;
    bool mask;
    int pageLimit;
};

// GetParam supplies the channel count, the mask and the page limit, so one test body covers all
// the layouts listed in the instantiation below.
class PlaneAccessModel : public StoreTest, public ::testing::WithParamInterface<Geometry> {};

// Random rectangles crossing tile borders, every transfer kind, against a model.
TEST_P(PlaneAccessModel, RandomRectanglesMatchAPlainModel)
{
    const Geometry g = GetParam();
    Start(g.pageLimit, 1, 0);
    // Neither side is a multiple of a tile side, so the last row and column of tiles are partly
    // used. A one-channel plane takes 2 x 3 tiles of 192 x 256, an RGB plane 3 x 5 tiles of 128 x
    // 128.
    const int rows = 301, columns = 530;
    std::uint8_t channels = static_cast<std::uint8_t>(MaskBits(g.n) | (g.mask ? 0x80 : 0));
    TmmHandle image = TmmCreateImage(rows, columns, 0x33, 0, 8, channels);
    ASSERT_GT(image, 0);
    Model m(rows, columns, g.n, g.mask, 0x33);
    // The seed is fixed for a given channel count, so a failure comes back at the same step.
    // Adding or reordering a pick call changes all the rectangles after it.
    std::mt19937 random(1234 + g.n);
    auto pick = [&random](int below) { return static_cast<int>(random() % static_cast<unsigned>(below)); };
    std::vector<std::uint8_t> buffer;
    for (int step = 0; step < 40; ++step) {
        // The size is drawn from what is left beyond the corner, so a rectangle is never empty and
        // never leaves the plane. With top = 300, pick(1) is 0 and h is 1.
        const int top = pick(rows), left = pick(columns);
        const int h = 1 + pick(rows - top), w = 1 + pick(columns - left);
        const auto t16 = static_cast<std::uint16_t>(top), l16 = static_cast<std::uint16_t>(left);
        const auto h16 = static_cast<std::uint16_t>(h), w16 = static_cast<std::uint16_t>(w);
        const int kind = pick(5);
        // Kinds 0 and 2 leave a single channel's slot selected, so the image is selected afresh at
        // each step.
        ASSERT_EQ(TmmSelectPlane(image), image);
        if (kind == 0) {  // one channel with a step
            // The bytes between samples are random as well, so a write that ignored the step would
            // store wrong values. With a step of 3, pixel c of a row is taken from byte (r * w +
            // c) * 3.
            const int k = pick(g.n), stepBytes = 1 + pick(3);
            buffer.assign(static_cast<std::size_t>(h) * w * stepBytes, 0);
            for (auto& b : buffer)
                b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(image + k)), image + k);
            ASSERT_EQ(TmmWriteRect8(buffer.data(), t16, l16, h16, w16, stepBytes), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    m.At(top + r, left + c, k) = buffer[(static_cast<std::size_t>(r) * w + c) * stepBytes];
        } else if (kind == 1) {  // whole pixels, with the mask when there is one
            // When an image has a mask but the write leaves it out, the model's mask stays as it
            // was, and the final comparison shows whether the store left it alone too.
            const bool withMask = g.mask && pick(2);
            const int p = g.n + (withMask ? 1 : 0);
            buffer.assign(static_cast<std::size_t>(h) * w * p, 0);
            for (auto& b : buffer)
                b = static_cast<std::uint8_t>(random());
            ASSERT_EQ(TmmWriteMasked(buffer.data(), t16, l16, h16, w16,
                                     static_cast<std::uint8_t>(MaskBits(g.n) | (withMask ? 0x80 : 0))),
                      kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c) {
                    const std::size_t at = (static_cast<std::size_t>(r) * w + c) * p;
                    if (withMask)
                        m.mask[static_cast<std::size_t>(top + r) * columns + left + c] = buffer[at];
                    for (int k = 0; k < g.n; ++k)
                        m.At(top + r, left + c, k) = buffer[at + (withMask ? 1 : 0) + k];
                }
        } else if (kind == 2) {  // fill one channel
            const int k = pick(g.n);
            const auto value = static_cast<std::uint8_t>(random());
            ASSERT_EQ(TmmSelectPlane(static_cast<TmmHandle>(image + k)), image + k);
            ASSERT_EQ(TmmFillRect(value, t16, l16, h16, w16), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    m.At(top + r, left + c, k) = value;
        } else if (kind == 3) {  // fill whole pixels
            // Channel k takes byte k of the value, counted from the lowest. With three channels
            // the top byte goes unused, and the mask is not in the set, so it keeps its contents.
            const std::uint32_t value = random();
            ASSERT_EQ(TmmFillPixel(value, t16, l16, h16, w16, MaskBits(g.n)), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int k = 0; k < g.n; ++k)
                        m.At(top + r, left + c, k) = static_cast<std::uint8_t>(value >> (8 * k));
        } else {  // read a rectangle of whole pixels back
            // Reading in the middle of the run catches damage close to the step that caused it,
            // rather than at the final comparison.
            buffer.assign(static_cast<std::size_t>(h) * w * g.n, 0);
            ASSERT_EQ(TmmReadMasked(buffer.data(), t16, l16, h16, w16, MaskBits(g.n)), kStatusOk);
            for (int r = 0; r < h; ++r)
                for (int c = 0; c < w; ++c)
                    for (int k = 0; k < g.n; ++k)
                        ASSERT_EQ(buffer[(static_cast<std::size_t>(r) * w + c) * g.n + k], m.At(top + r, left + c, k));
        }
        ASSERT_EQ(TmmCheckInvariants(), "") << "after step " << step;
    }
    ExpectMatches(image, m);
}

// The two Spilling cases set the page limit far below the number of tiles. RGB with a mask has 15
// colour tiles and 6 mask tiles against a limit of 2; CMYK has 4 x 5 = 20 tiles against 3.
INSTANTIATE_TEST_SUITE_P(Planes, PlaneAccessModel,
                         ::testing::Values(Geometry{"Grey", 1, false, 64}, Geometry{"GreyMask", 1, true, 64},
                                           Geometry{"TwoChannels", 2, false, 64}, Geometry{"Rgb", 3, false, 64},
                                           Geometry{"RgbMaskSpilling", 3, true, 2}, Geometry{"Cmyk", 4, false, 64},
                                           Geometry{"CmykSpilling", 4, false, 3}),
                         [](const auto& info) { return info.param.name; });

// All four shapes fill the same 49152 bytes: 192 * 256 * 1, 192 * 128 * 2, 128 * 128 * 3 and 96 *
// 128 * 4. More channels therefore mean fewer pixels per tile.
TEST_F(StoreTest, TileGeometryFollowsTheChannelCount)
{
    Start(8, 0);
    struct Case {
        std::uint8_t mask;
        int tileRows, tileWidth;
    } cases[] = {{0x01, 192, 256}, {0x03, 192, 128}, {0x07, 128, 128}, {0x0F, 96, 128}};
    for (const Case& c : cases) {
        TmmHandle image = TmmCreateImage(1000, 1000, 0, 0, 8, static_cast<std::uint8_t>(c.mask | 0x80));
        ASSERT_GT(image, 0);
        TmmPlaneInfo info;
        ASSERT_EQ(TmmPlaneDescOf(image, &info), kStatusOk);
        EXPECT_EQ(info.tileRows, c.tileRows);
        EXPECT_EQ(info.tileWidth, c.tileWidth);
        // Rounded up, so a partly used last column counts as a tile: 1000 columns take 4 tiles of
        // 256 or 8 tiles of 128.
        EXPECT_EQ(info.tilesAcross, (1000 + c.tileWidth - 1) / c.tileWidth);
        TmmPlaneInfo mask;
        // Slot 7 belongs to the mask, which has one channel and so keeps the 192 x 256 shape
        // whatever the colour planes use.
        ASSERT_EQ(TmmPlaneDescOf(static_cast<TmmHandle>(image + 7), &mask), kStatusOk);
        EXPECT_EQ(mask.tileRows, 192);
        EXPECT_EQ(mask.tileWidth, 256);
        EXPECT_EQ(mask.channelBits, 0x80);
        // Writing the last pixel of the first tile and the first of the next
        // touches exactly two pages.
        ASSERT_EQ(TmmSelectPlane(image), image);
        // The two pixels touch at a corner, so the second lies one tile down and one across, at
        // index tilesAcross + 1. For RGB that is tile 9, and tile 1 beside the first one must stay
        // empty.
        std::uint8_t two[2] = {1, 2};
        ASSERT_EQ(TmmWriteRect(two, static_cast<std::uint16_t>(c.tileRows - 1), static_cast<std::uint16_t>(c.tileWidth - 1), 1, 1), kStatusOk);
        ASSERT_EQ(TmmWriteRect(two + 1, static_cast<std::uint16_t>(c.tileRows), static_cast<std::uint16_t>(c.tileWidth), 1, 1), kStatusOk);
        // An entry without the kTmmEmptyTile bit has a page. An empty entry carries its fill byte
        // in the low bits, here 0.
        EXPECT_EQ(TmmTileEntry(image, 0) & kTmmEmptyTile, 0);
        EXPECT_EQ(TmmTileEntry(image, 1), kTmmEmptyTile);
        EXPECT_EQ(TmmTileEntry(image, info.tilesAcross + 1) & kTmmEmptyTile, 0);
        EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 2);
        // Deleting the image brings the resident count back to zero, which the exact count of 2 in
        // the next round relies on.
        ASSERT_EQ(TmmDeleteImage(image), 0);
    }
}

TEST_F(StoreTest, FreshImageReadsItsFillByteWithoutAnyPage)
{
    Start(8, 0);
    TmmHandle image = TmmCreateImage(500, 700, 0x9C, 0, 8, 0x07);
    std::vector<std::uint8_t> got(500 * 700 * 3, 0);
    ASSERT_EQ(TmmReadMasked(got.data(), 0, 0, 500, 700, 0x07), kStatusOk);
    EXPECT_EQ(got, std::vector<std::uint8_t>(got.size(), 0x9C));
    // The fill byte lives in the tile entries, so a read can be answered from them without making
    // a page or a record.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoRecordsInUse], 0);
    ASSERT_GT(image, 0);
}

TEST_F(StoreTest, FillingWholeSingleChannelTilesFreesTheirPages)
{
    Start(64, 0);
    // The last tiles hold 400 - 384 = 16 rows and 600 - 512 = 88 columns of the plane.
    TmmHandle image = TmmCreateImage(400, 600, 0, 0, 8, 0x01);  // 3 x 3 tiles, ragged edges
    std::vector<std::uint8_t> data(400 * 600, 7);
    ASSERT_EQ(TmmWriteRect(data.data(), 0, 0, 400, 600), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 9);
    // A tile counts as covered once the fill reaches the plane's edge, so the ragged tiles give up
    // their pages as well. All nine entries then hold just the byte 0xFF.
    ASSERT_EQ(TmmFillRect(255, 0, 0, 400, 600), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    for (int t = 0; t < 9; ++t)
        EXPECT_EQ(TmmTileEntry(image, t), kTmmEmptyTile | 0xFF);
    // From inside the last tile column to the right edge: only the covered pixels.
    ASSERT_EQ(TmmFillRect(1, 10, 550, 5, 50), kStatusOk);
    ASSERT_EQ(TmmReadRect(data.data(), 0, 0, 400, 600), kStatusOk);
    for (int r = 0; r < 400; ++r)
        for (int c = 0; c < 600; ++c)
            ASSERT_EQ(data[r * 600 + c], (r >= 10 && r < 15 && c >= 550) ? 1 : 255) << r << "," << c;
    // Columns 550 to 599 and rows 10 to 14 lie within one tile, so the partial fill needs one
    // page. Reading the other eight tiles added none.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 1);
    EXPECT_STORE_SOUND();
}

TEST_F(StoreTest, RectanglesOutsideThePlaneChangeNothing)
{
    Start(8, 0);
    // The 65535 attached bytes are held in two pages of 49152, 98304 bytes in all. That is why the
    // write further down, which ends at 66000, still fits.
    TmmHandle image = TmmCreateImage(300, 400, 5, 65535, 8, 0x83);
    std::vector<std::uint8_t> buffer(4 * 400 * 300, 1);
    // The first four end one past an edge: 299 + 2 = 301 for 300 rows. In the last four a 16-bit
    // sum would look valid: 65535 + 1 becomes 0, and 2 + 65535 becomes 1.
    struct Case {
        std::uint16_t top, left, rows, columns;
    } cases[] = {{0, 0, 301, 1}, {299, 0, 2, 1}, {0, 399, 1, 2}, {0, 0, 1, 401},
                 // 16-bit sums that wrap to small values
                 {65535, 0, 1, 1}, {1, 0, 65535, 1}, {0, 65535, 1, 1}, {0, 2, 1, 65535}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.top << "," << c.left << " " << c.rows << "x" << c.columns);
        ASSERT_EQ(TmmSelectPlane(image), image);
        EXPECT_EQ(TmmWriteRect(buffer.data(), c.top, c.left, c.rows, c.columns), kTmmOutOfRange);
        EXPECT_EQ(TmmReadRect(buffer.data(), c.top, c.left, c.rows, c.columns), kTmmOutOfRange);
        EXPECT_EQ(TmmFillRect(9, c.top, c.left, c.rows, c.columns), kTmmOutOfRange);
        EXPECT_EQ(TmmWriteMasked(buffer.data(), c.top, c.left, c.rows, c.columns, 0x83), kTmmOutOfRange);
        EXPECT_EQ(TmmFillPixel(9, c.top, c.left, c.rows, c.columns, 0x03), kTmmOutOfRange);
    }
    // The range is checked before any tile is touched, so the refused calls made no page.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    // Attached area of two pages: offset + length in 32 bits, never wrapped.
    EXPECT_EQ(TmmWriteAttached(buffer.data(), 65000, 1000), kStatusOk);
    // The new image is now the selected one, so the attached calls below act on its area. Its 100
    // bytes round up to a full page, which makes 49152 the limit.
    TmmHandle small = TmmCreateImage(10, 10, 0, 100, 8, 0x01);  // one attached page
    std::vector<std::uint8_t> area(49152, 0);
    EXPECT_EQ(TmmWriteAttached(buffer.data(), 65000, 1000), kTmmOutOfRange);
    // The first byte past the page is refused, and so is the read below, since 49000 + 153 =
    // 49153. A read of exactly 49152 bytes passes.
    EXPECT_EQ(TmmFillAttached(1, 49152, 1), kTmmOutOfRange);
    EXPECT_EQ(TmmReadAttached(area.data(), 49000, 153), kTmmOutOfRange);
    EXPECT_EQ(TmmReadAttached(area.data(), 0, 49152), kStatusOk);
    EXPECT_EQ(area, std::vector<std::uint8_t>(49152, 0));
    ASSERT_GT(small, 0);
}

TEST_F(StoreTest, ChannelSetsAndSlotsThePlaneDoesNotHoldAreRefused)
{
    Start(8, 0);
    TmmHandle rgb = TmmCreateImage(10, 10, 0, 0, 8, 0x07);
    // Bits 0 and 4 are set, so slot grey + 4 exists although slots 1 to 3 have no channel. The RGB
    // image has no slot 4, and the same offset is refused there.
    TmmHandle grey = TmmCreateImage(10, 10, 0, 0, 8, 0x11);
    std::vector<std::uint8_t> buffer(400, 0xAB);
    ASSERT_EQ(TmmSelectPlane(rgb), rgb);
    EXPECT_EQ(TmmReadMasked(buffer.data(), 0, 0, 10, 10, 0x87), kTmmBadHandle);  // no mask plane
    EXPECT_EQ(TmmWriteMasked(buffer.data(), 0, 0, 10, 10, 0x87), kTmmBadHandle);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);  // nothing written before the refusal
    // The colour channels must be named as a full set: 0x03 is too few for an RGB plane and 0x0F
    // too many. The mask alone may be left out, as the random test does.
    EXPECT_EQ(TmmReadMasked(buffer.data(), 0, 0, 10, 10, 0x03), kTmmBadHandle);
    EXPECT_EQ(TmmFillPixel(0, 0, 0, 10, 10, 0x0F), kTmmBadHandle);
    EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(rgb + 2)), rgb + 2);  // slots 1..2 share plane 0
    EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(rgb + 3)), kTmmBadHandle);  // no channel 3
    EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(rgb + 4)), kTmmBadHandle);
    EXPECT_EQ(TmmSelectPlane(static_cast<TmmHandle>(grey + 4)), grey + 4);
    // Slot grey + 4 is still selected here, so this fill and the read after it show that the slot
    // can be used, not just selected.
    EXPECT_EQ(TmmFillRect(8, 0, 0, 10, 10), kStatusOk);
    EXPECT_EQ(TmmReadRect(buffer.data(), 9, 9, 1, 1), kStatusOk);
    EXPECT_EQ(buffer[0], 8);
    for (TmmHandle bad : {TmmHandle{0}, TmmHandle{-1}, TmmHandle{2056}, TmmHandle{7}, TmmHandle{24}})
        EXPECT_EQ(TmmSelectPlane(bad), kTmmBadHandle) << bad;
}

TEST_F(StoreTest, FillPixelPutsEachByteOfTheValueInItsChannel)
{
    Start(8, 0);
    TmmHandle image = TmmCreateImage(200, 200, 0, 0, 8, 0x07);
    // The lowest byte goes to channel 0, so the channels receive 0x40, 0x80 and 0xFF, and the top
    // byte is unused. RGB tiles are 128 x 128, so this rectangle crosses a border both ways and
    // touches four tiles.
    ASSERT_EQ(TmmFillPixel(0x00FF8040u, 100, 100, 50, 60, 0x07), kStatusOk);
    std::vector<std::uint8_t> got(3 * 200 * 200);
    ASSERT_EQ(TmmReadMasked(got.data(), 0, 0, 200, 200, 0x07), kStatusOk);
    for (int r = 0; r < 200; ++r)
        for (int c = 0; c < 200; ++c) {
            bool inside = r >= 100 && r < 150 && c >= 100 && c < 160;
            const std::uint8_t* p = &got[(r * 200 + c) * 3];
            ASSERT_EQ(p[0], inside ? 0x40 : 0);
            ASSERT_EQ(p[1], inside ? 0x80 : 0);
            ASSERT_EQ(p[2], inside ? 0xFF : 0);
        }
    ASSERT_GT(image, 0);
}

TEST_F(StoreTest, AttachedAreaAcrossPages)
{
    Start(8, 0);
    // The attached area takes three pages: bytes 0 to 49151, 49152 to 98303 and 98304 to 147455.
    // The range 40000 to 99999 used below touches all three.
    TmmHandle image = TmmCreateImage(10, 10, 0x21, 3 * 49152, 8, 0x01);
    std::vector<std::uint8_t> bytes(60000);
    for (std::size_t i = 0; i < bytes.size(); ++i)
        bytes[i] = static_cast<std::uint8_t>(i * 13);
    std::vector<std::uint8_t> got(60000, 0);
    // A length of zero is accepted as a read that has nothing to do.
    EXPECT_EQ(TmmReadAttached(got.data(), 0, 0), kStatusOk);
    ASSERT_EQ(TmmReadAttached(got.data(), 40000, 60000), kStatusOk);
    // Attached bytes start out with the image's fill byte, just like its pixels.
    EXPECT_EQ(got, std::vector<std::uint8_t>(60000, 0x21));
    ASSERT_EQ(TmmWriteAttached(bytes.data(), 40000, 60000), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 3);
    ASSERT_EQ(TmmReadAttached(got.data(), 40000, 60000), kStatusOk);
    EXPECT_EQ(got, bytes);
    // A fill covering page 1 whole empties it; the parts of pages 0 and 2 stay pages.
    ASSERT_EQ(TmmFillAttached(0x77, 49000, 49152 + 400), kStatusOk);
    // The fill ends at 49000 + 49552 = 98552. It covers 152 bytes of page 0, the whole of page 1
    // and 248 bytes of page 2.
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 2);
    // The attached pages follow the pixel tiles in the same table. A 10 x 10 image has one pixel
    // tile, entry 0, so attached page 1 is entry 2.
    EXPECT_EQ(TmmTileEntry(image, 1 + 1), kTmmEmptyTile | 0x77);
    ASSERT_EQ(TmmReadAttached(got.data(), 40000, 60000), kStatusOk);
    for (std::size_t i = 0; i < got.size(); ++i) {
        std::size_t at = 40000 + i;
        ASSERT_EQ(got[i], at >= 49000 && at < 49000 + 49152 + 400 ? 0x77 : bytes[i]) << at;
    }
    // The pixels are not the attached area.
    std::uint8_t pixel = 0;
    ASSERT_EQ(TmmReadRect(&pixel, 9, 9, 1, 1), kStatusOk);
    EXPECT_EQ(pixel, 0x21);
    ASSERT_GT(image, 0);
}

TEST_F(StoreTest, LockTileLendsTheTileInPlace)
{
    Start(8, 0);
    TmmHandle image = TmmCreateImage(400, 300, 0x42, 0, 8, 0x01);
    // The pointer is to the start of the tile holding row 200, column 10, not to that pixel. A
    // one-channel tile is 49152 bytes, so index 49151 is its last.
    const std::uint8_t* reading = TmmLockTile(200, 10, false);
    ASSERT_NE(reading, nullptr);
    EXPECT_EQ(reading[0], 0x42);
    EXPECT_EQ(reading[49151], 0x42);
    // The plane is two tiles wide, and row 200 lies in the second row of tiles, so the index is 1
    // * 2 + 0 = 2.
    EXPECT_EQ(TmmTileEntry(image, 2), kTmmEmptyTile | 0x42);  // reading an empty tile makes no page
    TmmUnlockTile();
    std::uint8_t* writing = TmmLockTile(200, 260, true);
    ASSERT_NE(writing, nullptr);
    // This tile begins at row 192, column 256, and its rows are 256 bytes apart. Pixel (210, 270)
    // is therefore at 18 * 256 + 14 = 4622.
    writing[(210 - 192) * 256 + (270 - 256)] = 0x99;
    TmmUnlockTile();
    std::uint8_t pixel = 0;
    ASSERT_EQ(TmmReadRect(&pixel, 210, 270, 1, 1), kStatusOk);
    EXPECT_EQ(pixel, 0x99);
    // Row 400 and column 300 are one past the plane. Nothing is locked when the result is null, so
    // no unlock follows.
    EXPECT_EQ(TmmLockTile(400, 0, false), nullptr);
    EXPECT_EQ(TmmLockTile(0, 300, true), nullptr);
    EXPECT_STORE_SOUND();
}

// The largest side a 16-bit geometry allows, on a plane whose descriptor still
// fits the arena: every tile empty, one page for one written pixel.
TEST_F(StoreTest, LargestPlane32767Square)
{
    Start(8, 0);
    // The plane has 171 x 128 = 21888 tiles, all described by entries alone until a pixel is
    // written.
    TmmHandle image = TmmCreateImage(32767, 32767, 0x10, 0, 8, 0x01);
    ASSERT_GT(image, 0);
    std::uint8_t corner[4] = {1, 2, 3, 4};
    ASSERT_EQ(TmmWriteRect(corner, 32765, 32765, 2, 2), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 1);
    std::uint8_t got[9];
    ASSERT_EQ(TmmReadRect(got, 32764, 32764, 3, 3), kStatusOk);
    // The block starts one row and one column before the written corner, so its first row and
    // first column still show the fill byte.
    const std::uint8_t expected[9] = {0x10, 0x10, 0x10, 0x10, 1, 2, 0x10, 3, 4};
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 9), std::vector<std::uint8_t>(expected, expected + 9));
    EXPECT_EQ(TmmWriteRect(corner, 32767, 0, 1, 1), kTmmOutOfRange);
    // Covering the whole plane turns the one written tile back into an empty entry and releases
    // its page.
    ASSERT_EQ(TmmFillRect(0, 0, 0, 32767, 32767), kStatusOk);
    EXPECT_EQ(TmmGetInfo()[kTmmInfoResident], 0);
    ASSERT_EQ(TmmReadRect(got, 32764, 32764, 3, 3), kStatusOk);
    EXPECT_EQ(std::vector<std::uint8_t>(got, got + 9), std::vector<std::uint8_t>(9, 0));
    // A tall RGB strip of the same height.
    TmmHandle tall = TmmCreateImage(32767, 128, 0, 0, 8, 0x07);
    ASSERT_GT(tall, 0);
    ASSERT_EQ(TmmFillPixel(0x030201, 32766, 127, 1, 1, 0x07), kStatusOk);
    ASSERT_EQ(TmmReadMasked(got, 32766, 127, 1, 1, 0x07), kStatusOk);
    // One sum checks all three channels and their order: 1 + 10 * 2 + 100 * 3 = 321.
    EXPECT_EQ(got[0] + 10 * got[1] + 100 * got[2], 321);
    EXPECT_STORE_SOUND();
}

}  // namespace

}  // namespace plane_access_test
