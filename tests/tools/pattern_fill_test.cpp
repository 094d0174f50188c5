/*
 * Checks filling an image with a tiled pattern, from loading the pattern file through conversion
 * to the target's pixel kind, to writing through the selection mask. The usual path is to write a
 * pattern file, load it into a CPatternFill, compute the expected pixels with a plain per-pixel
 * reference, run the fill and compare. The expected pixels must be computed before the fill,
 * because the reference starts from the image as it stands. Files are read through the format
 * dispatcher, where the fixture registers the BMP reader and a small four-channel reader of its
 * own. Region loans are counted, so a fill that keeps one fails its test.
 */
#include "tools/pattern_fill.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_block.h"
#include "document/undo_chain.h"
#include "formats/bmp_format.h"
#include "formats/format_codes.h"
#include "formats/reader_dispatch.h"
#include "store/region_buffers.h"
#include "store/region_convert.h"
#include "store/color_space.h"
#include "store/file_stream.h"
#include "tests/document/storage_fixture.h"
#include "tools/ports.h"

namespace pattern_fill_test {

namespace {

// Stores the low byte first, as BMP files require. Put32 does the same for four bytes.
void Put16(std::vector<std::uint8_t>& v, int x)
{
    v.push_back(static_cast<std::uint8_t>(x));
    v.push_back(static_cast<std::uint8_t>(x >> 8));
}
void Put32(std::vector<std::uint8_t>& v, std::uint32_t x)
{
    for (int i = 0; i < 4; ++i)
        v.push_back(static_cast<std::uint8_t>(x >> (8 * i)));
}

// A bottom-up BMP: 24 bits from rgb (3 bytes a pixel, top row first), or 8
// bits from indexes with a palette of red, green, blue triples.
std::vector<std::uint8_t> Bmp(int width, int height, const std::vector<std::uint8_t>& pixels,
                              const std::vector<std::array<std::uint8_t, 3>>& palette = {})
{
    const bool indexed = !palette.empty();
    const int bytes = indexed ? 1 : 3;
    // BMP rows are padded to a multiple of four bytes: 7 pixels of 3 bytes take 21 and are stored
    // as 24.
    const int stride = (width * bytes + 3) & ~3;
    const std::uint32_t paletteBytes = indexed ? static_cast<std::uint32_t>(palette.size()) * 4 : 0;
    // Pixels start after the 14-byte file header, the 40-byte info header and the palette, so at
    // 54 for 24 bits and at 70 with four colours.
    const std::uint32_t offset = 14 + 40 + paletteBytes;
    std::vector<std::uint8_t> v;
    v.push_back('B');
    v.push_back('M');
    Put32(v, offset + static_cast<std::uint32_t>(stride * height));
    Put32(v, 0);
    Put32(v, offset);
    Put32(v, 40);
    Put32(v, static_cast<std::uint32_t>(width));
    Put32(v, static_cast<std::uint32_t>(height));
    Put16(v, 1);
    Put16(v, indexed ? 8 : 24);
    Put32(v, 0);
    Put32(v, static_cast<std::uint32_t>(stride * height));
    Put32(v, 2835);
    Put32(v, 2835);
    Put32(v, indexed ? static_cast<std::uint32_t>(palette.size()) : 0);
    Put32(v, 0);
    // BMP palette entries are blue, green, red and a zero byte, the reverse of the order the
    // callers pass.
    for (const auto& e : palette) {
        v.push_back(e[2]);
        v.push_back(e[1]);
        v.push_back(e[0]);
        v.push_back(0);
    }
    // A positive height in the header means that the bottom row comes first in the file.
    for (int y = height - 1; y >= 0; --y) {
        for (int x = 0; x < width; ++x) {
            const std::size_t at = (static_cast<std::size_t>(y) * width + x) * bytes;
            if (indexed) {
                v.push_back(pixels[at]);
            } else {
                v.push_back(pixels[at + 2]);
                v.push_back(pixels[at + 1]);
                v.push_back(pixels[at]);
            }
        }
        // Fills the row up to the stride. Without it each following row would be read shifted.
        for (int p = width * bytes; p < stride; ++p)
            v.push_back(0);
    }
    return v;
}

// A pattern whose every pixel differs from its neighbours, so that a wrong
// phase shows.
std::vector<std::uint8_t> PatternRgb(int w, int h)
{
    // A step right adds 37, a step down 11 and the next channel 85, all modulo 256, so a tile that
    // is off by one pixel or one channel differs at once.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 3);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            for (int c = 0; c < 3; ++c)
                px[(static_cast<std::size_t>(y) * w + x) * 3 + c] = static_cast<std::uint8_t>((x * 37 + y * 11 + c * 85) % 256);
    return px;
}

// A four-channel format of the test's own ("CMYK", width, height, then
// four bytes a pixel), read through the dispatcher like any other.
constexpr std::int16_t kFakeCmykCode = kFormatTarga;
// Fills in what the dispatcher needs to know before it asks for rows: the size, the depth and a
// single component with the same geometry as the image. A short file or a wrong name is answered
// with an error status before anything in the context is set.
Status CmykOpen(FormatContext* c)
{
    std::uint8_t h[8] = {};
    if (c->file->Read(h, 8) != 8 || std::memcmp(h, "CMYK", 4) != 0)
        return kFormatPartMissing;
    ImageBuffer g{};
    g.depth = 32;
    g.imageType = kImageTypeCmyk;
    g.width = static_cast<std::uint16_t>(h[4] | (h[5] << 8));
    g.height = static_cast<std::uint16_t>(h[6] | (h[7] << 8));
    g.resolutionX = g.resolutionY = 72;
    g.bytesPerRow = static_cast<std::uint16_t>(g.width * 4);
    c->geometry = g;
    c->componentCount = 1;
    c->components[0] = g;
    c->channelWords[0] = 15;
    c->conversionWords[0] = 0;
    return kStatusOk;
}
// Stands in for the three callbacks that have nothing to do for this simple format.
Status CmykNothing(FormatContext*) { return kStatusOk; }
Status CmykRows(FormatContext* c)
{
    const std::uint32_t stride = c->components[0].bytesPerRow;
    // Rows follow the 8-byte header without padding. At 6 pixels a row the stride is 24, so row 2
    // starts at 8 + 48 = 56. The 64-bit sum cannot overflow for a large row number.
    const std::int64_t offset = 8 + std::int64_t{c->firstRow} * stride;
    const std::uint32_t bytes = stride * static_cast<std::uint32_t>(c->rowCount);
    // Both the seek and the full byte count must succeed, so that a short file is reported and not
    // passed on as half-filled rows.
    if (c->file->Seek(offset) != offset || c->file->Read(c->rowPointer, bytes) != bytes)
        return kFormatDataEnds;
    return kStatusOk;
}

std::vector<std::uint8_t> PatternCmyk(int w, int h)
{
    // 53 is odd, so the values repeat only after 256 bytes. The 120 bytes of a 6 x 5 pattern are
    // therefore all different.
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); ++i)
        px[i] = static_cast<std::uint8_t>((i * 53 + 17) % 256);
    return px;
}

// The blend the fills are held to. A nonzero mask byte weighs one more than its value, so 255
// becomes 256 and gives exactly the new byte, while 0 keeps the old one. With mask 100, old 30 and
// new 200 the sum is 30 * 155 + 200 * 101 = 24850, and shifted right by 8 it gives 97.
std::uint8_t Weighted(std::uint8_t old, std::uint8_t now, std::uint8_t maskByte)
{
    const int w = maskByte == 0 ? 0 : maskByte + 1;
    return static_cast<std::uint8_t>((old * (256 - w) + now * w) >> 8);
}

// Keeps the images and files a test creates and releases them in TearDown, so a test that stops at
// a failed assertion leaves nothing behind. The image list holds pointers that Release takes back,
// so tests must not release them themselves.
class PatternFillTest : public StorageTest {
protected:
    void SetUp() override
    {
        StorageTest::SetUp();
        // The reader registrations are cleared before the two readers are added, so each test
        // starts with the same set.
        FormatReaderResetForTests();
        BmpRegister();
        FormatRegisterReader(kFakeCmykCode, FormatCallbacks{CmykOpen, CmykNothing, CmykRows, CmykNothing, CmykNothing});
        PatternFillResetForTests();
    }
    void TearDown() override
    {
        PatternFillResetForTests();
        // The open dialog hook may hold references to local variables of the test that set it, and
        // those are gone by now.
        ToolsLayer().pattern = {};
        for (ImageRecord* r : images_)
            Release(r);
        images_.clear();
        for (const std::string& f : files_)
            std::remove(f.c_str());
        FormatReaderResetForTests();
        // Checked after the pattern and the images are released, and before the base class takes
        // the storage down.
        EXPECT_EQ(TmmRegionsInUse(), 0);
        StorageTest::TearDown();
    }

    std::string WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes)
    {
        const std::string path = folder_ + "/" + name;
        FILE* f = std::fopen(path.c_str(), "wb");
        EXPECT_NE(f, nullptr);
        if (f) {
            // An empty list still creates the file, which is how the empty-file case gets a file
            // of zero bytes.
            if (!bytes.empty())
                std::fwrite(bytes.data(), 1, bytes.size(), f);
            std::fclose(f);
        }
        // The path is noted even if the file could not be opened. Removing a file that does not
        // exist does no harm.
        files_.push_back(path);
        return path;
    }

    // An image whose pixels all differ, so that every change shows.
    ImageRecord* Image(std::int16_t depth, std::int16_t type, int width, int height)
    {
        ImageRecord* r = MakeImage(depth, type, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height));
        EXPECT_NE(r, nullptr);
        if (!r)
            return nullptr;
        images_.push_back(r);
        const ImageBuffer& b = r->buffers[0];
        const int ch = depth / 8;
        std::vector<std::uint8_t> data(static_cast<std::size_t>(width) * height * ch);
        // The bytes run through 30..219 in steps of 7 and neighbours always differ. They stay
        // clear of 0 and 255.
        for (std::size_t i = 0; i < data.size(); ++i)
            data[i] = static_cast<std::uint8_t>(30 + (i * 7) % 190);
        // Selecting the plane comes first, because the write names no plane and goes to the
        // selected one.
        EXPECT_GE(TmmSelectPlane(b.storeHandle), 0);
        EXPECT_EQ(TmmWriteMasked(data.data(), 0, 0, b.height, b.width, ColourBits(b)), kStatusOk);
        return r;
    }

    // Replaces the image's mask with one rectangle of the given value. The assertions inside leave
    // only this helper when they fail, not the calling test.
    void Select(ImageRecord* r, const Rect16& rect, std::uint8_t value)
    {
        const ImageBuffer& b = r->buffers[0];
        // The mask is the plane 7 above the image's own handle, the same one that the tests read
        // with PlaneBytes(b, 7).
        ASSERT_GE(TmmSelectPlane(static_cast<TmmHandle>(b.storeHandle + 7)), 0);
        // The whole mask is cleared first, so everything outside the rectangle has weight 0 and
        // must come through a fill unchanged.
        ASSERT_EQ(TmmFillRect8(0, 0, 0, b.height, b.width), kStatusOk);
        ASSERT_EQ(TmmFillRect8(value, static_cast<std::uint16_t>(rect.top), static_cast<std::uint16_t>(rect.left),
                               static_cast<std::uint16_t>(rect.bottom - rect.top),
                               static_cast<std::uint16_t>(rect.right - rect.left)),
                  kStatusOk);
    }

    // Loads an RGB pattern of w x h into a fresh fill object.
    std::unique_ptr<CPatternFill> RgbPattern(int w, int h)
    {
        auto p = std::make_unique<CPatternFill>();
        // The size is part of the file name, so patterns of different sizes in one test do not
        // overwrite each other.
        const std::string path = WriteFile("p" + std::to_string(w) + "x" + std::to_string(h) + ".bmp",
                                           Bmp(w, h, PatternRgb(w, h)));
        EXPECT_EQ(p->Load(path, kFormatBmp), 1);
        return p;
    }

    // The plain reference of a fill: each pixel inside the clip takes the
    // pattern pixel at its offset from the tiling origin, blended by its mask.
    static std::vector<std::uint8_t> Reference(std::vector<std::uint8_t> before, const std::vector<std::uint8_t>& mask,
                                               int width, int height, int ch, const std::vector<std::uint8_t>& pattern,
                                               int pw, int ph, Rect16 rect, bool aligned)
    {
        const int cl = std::max<int>(rect.left, 0), ct = std::max<int>(rect.top, 0);
        const int cr = std::min<int>(rect.right, width), cb = std::min<int>(rect.bottom, height);
        // Aligned tiling counts from the rectangle's own corner, even where that lies outside the
        // image. Otherwise the origin is the last multiple of the pattern size at or before the
        // clipped corner, which gives the same phase as tiling from (0, 0): for a left edge of 10
        // and a width of 32 it is 0, so the first tile starts at its column 10.
        const int ox = aligned ? rect.left : cl / pw * pw, oy = aligned ? rect.top : ct / ph * ph;
        for (int y = ct; y < cb; ++y)
            for (int x = cl; x < cr; ++x) {
                const int px = ((x - ox) % pw + pw) % pw, py = ((y - oy) % ph + ph) % ph;
                for (int c = 0; c < ch; ++c) {
                    std::uint8_t& v = before[(static_cast<std::size_t>(y) * width + x) * ch + c];
                    // The mask has one byte a pixel, so all channels of a pixel share one weight.
                    v = Weighted(v, pattern[(static_cast<std::size_t>(py) * pw + px) * ch + c],
                                 mask[static_cast<std::size_t>(y) * width + x]);
                }
            }
        return before;
    }

    static ::testing::AssertionResult SamePixels(const std::vector<std::uint8_t>& got,
                                                 const std::vector<std::uint8_t>& want, int width, int ch)
    {
        // The loop below indexes both lists by the length of the first, so they must be equally
        // long.
        if (got.size() != want.size())
            return ::testing::AssertionFailure() << "sizes differ";
        for (std::size_t i = 0; i < got.size(); ++i)
            if (got[i] != want[i])
                return ::testing::AssertionFailure()
                       << "pixel (" << (i / ch) % width << ", " << (i / ch) / width << ") channel " << i % ch
                       << ": " << int{got[i]} << " != " << int{want[i]};
        return ::testing::AssertionSuccess();
    }

    std::vector<ImageRecord*> images_;
    std::vector<std::string> files_;
};

// ---- Tiling ----

TEST_F(PatternFillTest, TilesWithTheRightPhaseAndOnlyInsideTheRectangle)
{
    // The same rectangle appears with both origins. At (10, 10) the first case must show pattern
    // pixel (10, 10) and the aligned one pattern pixel (0, 0). The rectangle from (-20, -5) has to
    // be cut to the image on all four sides.
    struct Case {
        int pw, ph;
        Rect16 rect;
        bool aligned;
    } cases[] = {
        {32, 32, {10, 10, 100, 100}, false},  // tiles from (0, 0), first ones cut on the left and top
        {32, 32, {10, 10, 100, 100}, true},   // tiles from (10, 10)
        {7, 5, {3, 4, 118, 87}, false},       // partial tiles on every edge
        {7, 5, {3, 4, 118, 87}, true},
        {13, 9, {-20, -5, 200, 300}, false},  // a rectangle beyond the image is clipped to it
        {1, 1, {50, 60, 51, 61}, false},      // one pixel
        {96, 96, {0, 0, 120, 90}, false},     // exactly one chunk
    };
    for (const Case& c : cases) {
        ImageRecord* r = Image(24, kImageTypeRgb, 120, 90);
        ASSERT_NE(r, nullptr);
        auto p = RgbPattern(c.pw, c.ph);
        const ImageBuffer& b = r->buffers[0];
        // Takes copies of the pixels and the mask now, since the fill below overwrites the pixels.
        const auto want = Reference(Pixels(b), PlaneBytes(b, 7), 120, 90, 3, PatternRgb(c.pw, c.ph), c.pw, c.ph,
                                    c.rect, c.aligned);
        ASSERT_EQ(p->FillRect(r, c.rect, c.aligned), 1) << c.pw << "x" << c.ph;
        EXPECT_TRUE(SamePixels(Pixels(b), want, 120, 3)) << c.pw << "x" << c.ph << " aligned " << c.aligned;
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(PatternFillTest, LargePatternTravelsInChunksAcrossThenDown)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 230, 170);
    ASSERT_NE(r, nullptr);
    auto p = RgbPattern(200, 150);
    // An aligned rectangle of exactly the pattern's size needs one tile, so each chunk is read
    // once and the list of reads is easy to state.
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 200, 150}, true), 1);
    // Chunks are at most 96 x 96. The width of 200 splits into 96, 96 and 8, and the height of 150
    // into 96 and 54, which makes six reads with the upper row first.
    const std::vector<Rect16> want = {{0, 0, 96, 96},    {96, 0, 192, 96},    {192, 0, 200, 96},
                                      {0, 96, 96, 150},  {96, 96, 192, 150},  {192, 96, 200, 150}};
    EXPECT_EQ(p->ChunkReads(), want);

    // The same pattern over several partial tiles, against the reference.
    const ImageBuffer& b = r->buffers[0];
    // Tile borders at x = 200 and y = 150 cross this rectangle, so it touches four tiles and none
    // of them is complete.
    const Rect16 rect{5, 7, 229, 169};
    const auto expected = Reference(Pixels(b), PlaneBytes(b, 7), 230, 170, 3, PatternRgb(200, 150), 200, 150, rect, false);
    ASSERT_EQ(p->FillRect(r, rect, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), expected, 230, 3));
}

TEST_F(PatternFillTest, WritesThroughASoftSelection)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 64, 48);
    ASSERT_NE(r, nullptr);
    Select(r, Rect16{8, 4, 40, 30}, 100);
    auto p = RgbPattern(10, 6);
    const ImageBuffer& b = r->buffers[0];
    const auto mask = PlaneBytes(b, 7);
    // Makes sure that the soft value really reached the mask. With a mask of only 0 and 255 the
    // test would pass without any blending.
    ASSERT_EQ(mask[5 * 64 + 9], 100);
    // The fill covers the whole image, so it is the mask alone that limits the change to the
    // selected rectangle.
    const auto want = Reference(Pixels(b), mask, 64, 48, 3, PatternRgb(10, 6), 10, 6, Rect16{0, 0, 64, 48}, false);
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 64, 48}, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), want, 64, 3));
}

TEST_F(PatternFillTest, UndoAfterAFillPutsThePixelsBack)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 50, 40);
    ASSERT_NE(r, nullptr);
    const auto before = Pixels(r->buffers[0]);
    auto p = RgbPattern(9, 9);
    // The undo step has to be opened before the fill, while the old pixels are still there to be
    // kept.
    ASSERT_EQ(UndoBeginChange(r, 0, 7, true), kStatusOk);
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 50, 40}, false), 1);
    // Without this check the test would also pass if the fill did nothing at all.
    EXPECT_NE(Pixels(r->buffers[0]), before);
    Rect16 changed;
    ASSERT_EQ(UndoStepVersion(r, &changed, kUndoCommandUndo), kStatusOk);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
}

TEST_F(PatternFillTest, WithoutAChunkBufferTheFillStopsAndChangesNothing)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 30, 30);
    ASSERT_NE(r, nullptr);
    // The pattern is loaded before memory is limited, so it is the fill that runs short and not
    // the load.
    auto p = RgbPattern(8, 8);
    const auto before = Pixels(r->buffers[0]);
    {
        // Most of the pool lent elsewhere, and no memory left for a chunk of
        // its own either.
        TmmRegionLoan other(static_cast<TmmHandle>(r->buffers[0].storeHandle), 30000, kTmmViewNative);
        ASSERT_TRUE(other);
        // Sets the limit to what is in use now, so no further block can be had. The destructor
        // lifts it again even when an assertion leaves the test early, and later tests are not
        // starved.
        struct NoMoreBlocks {
            NoMoreBlocks() { BlockSetLimit(BlockBytesInUse()); }
            ~NoMoreBlocks() { BlockSetLimit(SIZE_MAX); }
        } full;
        EXPECT_EQ(p->FillRect(r, Rect16{0, 0, 30, 30}, false), 0);
        EXPECT_EQ(p->LastStatus(), kStatusNoMemory);
        EXPECT_EQ(p->TileAlongLine(r, Point16{0, 0}, Point16{29, 29}, 4), 0);
        // The one region still in use is the test's own loan, so neither failed call has kept one.
        EXPECT_EQ(TmmRegionsInUse(), 1);
    }
    EXPECT_EQ(Pixels(r->buffers[0]), before);
    {
        // With the pool lent but memory to spare, the chunk has memory of its own.
        TmmRegionLoan other(static_cast<TmmHandle>(r->buffers[0].storeHandle), 30000, kTmmViewNative);
        ASSERT_TRUE(other);
        // The loan alone does not stop the fill: with the block limit lifted, the same call
        // succeeds.
        EXPECT_EQ(p->FillRect(r, Rect16{0, 0, 30, 30}, false), 1);
    }
    EXPECT_NE(Pixels(r->buffers[0]), before);
}

// ---- Conversion ----

TEST_F(PatternFillTest, RgbPatternOnAGreyImageBecomesGrey)
{
    ImageRecord* r = Image(8, kImageTypeGrey, 40, 30);
    ASSERT_NE(r, nullptr);
    auto p = RgbPattern(6, 4);
    const auto rgb = PatternRgb(6, 4);
    std::vector<std::uint8_t> grey(24);
    // The expected grey comes from PixGrey, pixel by pixel, so the test fixes which conversion is
    // used and not its formula.
    for (int i = 0; i < 24; ++i)
        grey[i] = static_cast<std::uint8_t>(PixGrey(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
    const ImageBuffer& b = r->buffers[0];
    const auto want = Reference(Pixels(b), PlaneBytes(b, 7), 40, 30, 1, grey, 6, 4, Rect16{2, 3, 37, 29}, false);
    ASSERT_EQ(p->FillRect(r, Rect16{2, 3, 37, 29}, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), want, 40, 1));
}

TEST_F(PatternFillTest, IndexedPatternMapsToTheNearestEntriesOfAnotherPalette)
{
    // The pattern's four colours; the target's palette holds near colours in
    // another order.
    const std::vector<std::array<std::uint8_t, 3>> patternPalette = {
        {{250, 0, 0}}, {{0, 250, 0}}, {{0, 0, 250}}, {{250, 250, 250}}};
    std::vector<std::uint8_t> idx = {0, 1, 2, 3, 3, 2, 1, 0};  // 4 x 2
    auto p = std::make_unique<CPatternFill>();
    ASSERT_EQ(p->Load(WriteFile("ix.bmp", Bmp(4, 2, idx, patternPalette)), kFormatBmp), 1);
    ASSERT_EQ(p->PatternImage()->imageType, kImageTypeIndexed);

    ImageRecord* r = Image(8, kImageTypeIndexed, 16, 8);
    ASSERT_NE(r, nullptr);
    // Entry 0 matches no pattern colour. An index copied without mapping would therefore show a
    // clearly wrong value.
    const std::uint8_t targetPalette[5][3] = {{10, 10, 10}, {255, 255, 255}, {0, 0, 255}, {0, 255, 0}, {255, 0, 0}};
    std::memset(r->palette, 0, sizeof r->palette);
    std::memcpy(r->palette, targetPalette, sizeof targetPalette);
    // Ends the list after five colours. The entries behind it were set to zero and are not meant
    // to be used.
    r->colourCount = 5;
    // Pattern colour 0 is (250, 0, 0) and nearest to (255, 0, 0) at entry 4. Green goes to 3, blue
    // to 2 and near-white to 1.
    const std::uint8_t nearest[4] = {4, 3, 2, 1};
    std::vector<std::uint8_t> mapped(8);
    for (int i = 0; i < 8; ++i)
        mapped[i] = nearest[idx[i]];
    const ImageBuffer& b = r->buffers[0];
    const auto want = Reference(Pixels(b), PlaneBytes(b, 7), 16, 8, 1, mapped, 4, 2, Rect16{0, 0, 16, 8}, false);
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 16, 8}, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), want, 16, 1));

    // The same palette copies the indexes unchanged.
    for (int i = 0; i < 4; ++i)
        std::memcpy(r->palette[i], patternPalette[i].data(), 3);
    // Both lists are now equal in colours and in length, so the expected bytes are the pattern's
    // indexes themselves.
    r->colourCount = 4;
    const auto same = Reference(Pixels(b), PlaneBytes(b, 7), 16, 8, 1, idx, 4, 2, Rect16{0, 0, 16, 8}, false);
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 16, 8}, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), same, 16, 1));
}

TEST_F(PatternFillTest, FourChannelTargetGetsConvertedPixelsWithoutOverrun)
{
    // A full 96 x 96 chunk widened to four bytes a pixel.
    ImageRecord* r = Image(32, kImageTypeCmyk, 100, 100);
    ASSERT_NE(r, nullptr);
    auto p = RgbPattern(96, 96);
    std::vector<std::uint8_t> cmyk = PatternRgb(96, 96);
    // The buffer starts with 27648 bytes of RGB and needs 36864 for four channels. It is enlarged
    // first because the conversion widens the pixels in place.
    cmyk.resize(96 * 96 * 4);
    PixBlockRgbToCmyk(cmyk.data(), 96, 96, 0, false);
    const ImageBuffer& b = r->buffers[0];
    // The image is 100 pixels wide and high, so beside the full chunk there are strips of 4 pixels
    // from the next tiles.
    const auto want = Reference(Pixels(b), PlaneBytes(b, 7), 100, 100, 4, cmyk, 96, 96, Rect16{0, 0, 100, 100}, false);
    ASSERT_EQ(p->FillRect(r, Rect16{0, 0, 100, 100}, false), 1);
    EXPECT_TRUE(SamePixels(Pixels(b), want, 100, 4));
}

TEST_F(PatternFillTest, FourChannelPatternIsConvertedForOtherTargetsAndCopiedOntoItsOwnKind)
{
    const int w = 6, h = 5;
    // The header holds the name and then width and height, low byte first, as CmykOpen reads them.
    std::vector<std::uint8_t> file = {'C', 'M', 'Y', 'K', w, 0, h, 0};
    const auto cmyk = PatternCmyk(w, h);
    file.insert(file.end(), cmyk.begin(), cmyk.end());
    CPatternFill p;
    ASSERT_EQ(p.Load(WriteFile("p.cmyk", file), kFakeCmykCode), 1) << p.LastStatus();

    std::vector<std::uint8_t> rgb(static_cast<std::size_t>(w) * h * 3);
    TmmRunCmykToRgb(static_cast<std::size_t>(w) * h, 4, cmyk.data(), 3, rgb.data(), false);
    std::vector<std::uint8_t> grey(static_cast<std::size_t>(w) * h);
    // Grey is derived from the converted RGB and not from the four channels directly, so the fill
    // has to take the same two steps to match.
    for (std::size_t i = 0; i < grey.size(); ++i)
        grey[i] = static_cast<std::uint8_t>(PixGrey(rgb[i * 3], rgb[i * 3 + 1], rgb[i * 3 + 2]));
    struct Case {
        std::int16_t depth, type;
        const std::vector<std::uint8_t>* want;
    } cases[] = {{24, kImageTypeRgb, &rgb}, {8, kImageTypeGrey, &grey}, {32, kImageTypeCmyk, &cmyk}};
    // One loaded pattern serves all three targets in turn. A conversion that altered the loaded
    // pixels would spoil the targets after it, and the last one expects the file's own bytes.
    for (const Case& c : cases) {
        ImageRecord* r = Image(c.depth, c.type, 20, 13);
        ASSERT_NE(r, nullptr);
        const ImageBuffer& b = r->buffers[0];
        const int ch = c.depth / 8;
        const auto want = Reference(Pixels(b), PlaneBytes(b, 7), 20, 13, ch, *c.want, w, h, Rect16{1, 2, 19, 12}, false);
        ASSERT_EQ(p.FillRect(r, Rect16{1, 2, 19, 12}, false), 1) << c.depth;
        EXPECT_TRUE(SamePixels(Pixels(b), want, 20, ch)) << c.depth;
    }
}

// ---- Lines ----

TEST_F(PatternFillTest, StampsAlongALineAtEveryNthPoint)
{
    // The line runs from x = 0 to 20. Every 7th point gives 0, 7 and 14, as 21 would lie past the
    // end, and every 10th includes the end point 20 itself.
    struct Case {
        int every;
        std::vector<int> xs;  // stamp origins along y = 2
    } cases[] = {{10, {0, 10, 20}}, {7, {0, 7, 14}}, {0, {}}};  // 0 stamps everywhere
    for (const Case& c : cases) {
        ImageRecord* r = Image(24, kImageTypeRgb, 40, 10);
        ASSERT_NE(r, nullptr);
        auto p = RgbPattern(3, 3);
        const ImageBuffer& b = r->buffers[0];
        auto want = Pixels(b);
        std::vector<int> xs = c.xs;
        if (c.every == 0)
            for (int x = 0; x <= 20; ++x)
                xs.push_back(x);
        const auto pat = PatternRgb(3, 3);
        // Stamps are laid in order from the start of the line, with their top left corner on the
        // point. When they overlap, as with 0, a later stamp covers the earlier one, so this order
        // decides the result.
        for (int x0 : xs)
            for (int y = 2; y < 5; ++y)
                for (int x = x0; x < x0 + 3; ++x)
                    for (int ch = 0; ch < 3; ++ch)
                        want[(static_cast<std::size_t>(y) * 40 + x) * 3 + ch] =
                            pat[(static_cast<std::size_t>(y - 2) * 3 + (x - x0)) * 3 + ch];
        ASSERT_EQ(p->TileAlongLine(r, Point16{0, 2}, Point16{20, 2}, c.every), 1);
        EXPECT_TRUE(SamePixels(Pixels(b), want, 40, 3)) << "every " << c.every;
        EXPECT_EQ(TmmRegionsInUse(), 0);
    }
}

TEST_F(PatternFillTest, StampsNearTheEdgeAreClippedToTheImage)
{
    ImageRecord* r = Image(24, kImageTypeRgb, 20, 20);
    ASSERT_NE(r, nullptr);
    auto p = RgbPattern(8, 8);
    const ImageBuffer& b = r->buffers[0];
    auto want = Pixels(b);
    const auto pat = PatternRgb(8, 8);
    // A stamp at (-4, -3) shows only its columns from 4 and rows from 3, which leaves 4 x 5 pixels
    // in the corner.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 4; ++x)
            for (int ch = 0; ch < 3; ++ch)
                want[(static_cast<std::size_t>(y) * 20 + x) * 3 + ch] = pat[((y + 3) * 8 + (x + 4)) * 3 + ch];
    // At (16, 15) the opposite part is cut away, and the first 4 columns and 5 rows of the stamp
    // remain.
    for (int y = 15; y < 20; ++y)
        for (int x = 16; x < 20; ++x)
            for (int ch = 0; ch < 3; ++ch)
                want[(static_cast<std::size_t>(y) * 20 + x) * 3 + ch] = pat[((y - 15) * 8 + (x - 16)) * 3 + ch];
    ASSERT_EQ(p->FillAt(r, -4, -3), 1);
    ASSERT_EQ(p->FillAt(r, 16, 15), 1);
    // Ends the run of single stamps before the pixels are read. The tests of whole fills and lines
    // make no such call.
    p->EndFill();
    EXPECT_TRUE(SamePixels(Pixels(b), want, 20, 3));
}

// ---- Loading ----

TEST_F(PatternFillTest, UnreadableFilesFailWithAStatusAndTheMessage)
{
    const std::vector<std::uint8_t> good = Bmp(4, 4, PatternRgb(4, 4));
    // The truncated file breaks off after 30 of the 54 header bytes, while the garbage one has a
    // correct first two bytes and nonsense after them. The missing file is never written.
    struct Case {
        const char* name;
        std::vector<std::uint8_t> bytes;
        bool write;
    } cases[] = {
        {"missing.bmp", {}, false},
        {"empty.bmp", {}, true},
        {"truncated.bmp", std::vector<std::uint8_t>(good.begin(), good.begin() + 30), true},
        {"garbage.bmp", {'B', 'M', 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16}, true},
    };
    for (const Case& c : cases) {
        // Cleared for each case, so that a message from the case before cannot satisfy the check.
        messages_.shown.clear();
        const std::string path = c.write ? WriteFile(c.name, c.bytes) : folder_ + "/" + c.name;
        CPatternFill p;
        EXPECT_EQ(p.Load(path, kFormatBmp), 0) << c.name;
        EXPECT_LT(p.LastStatus(), 0) << c.name;
        EXPECT_FALSE(p.Loaded());
        EXPECT_TRUE(ShownCode(p.LastStatus())) << c.name;
        ASSERT_FALSE(messages_.shown.empty());
        // With no pattern loaded the call returns 0 even when the image is null.
        EXPECT_EQ(p.FillRect(nullptr, Rect16{0, 0, 1, 1}, false), 0);
    }
    ImageRecord* r = Image(24, kImageTypeRgb, 8, 8);
    ASSERT_NE(r, nullptr);
    // An object that never loaded anything must refuse in the same way as one whose load failed,
    // and leave a real image alone.
    CPatternFill empty;
    const auto before = Pixels(r->buffers[0]);
    EXPECT_EQ(empty.FillRect(r, Rect16{0, 0, 8, 8}, false), 0);
    EXPECT_EQ(Pixels(r->buffers[0]), before);
}

TEST_F(PatternFillTest, ChoosingAPatternRemembersItsFolderAndAFailureLeavesNone)
{
    const std::string good = WriteFile("good.bmp", Bmp(5, 5, PatternRgb(5, 5)));
    const std::string bad = WriteFile("bad.bmp", {'B', 'M', 0});
    std::vector<std::string> starts;
    std::string answer;
    bool cancel = false;
    // Replaces the file dialog. It records the folder it is asked to start in and answers with the
    // test's current choice, which the lambda reads by reference so that each step can change it.
    ToolsLayer().pattern.openDialog = [&](const std::string& start, std::string& path, std::int16_t& code) {
        starts.push_back(start);
        if (cancel)
            return false;
        path = answer;
        code = kFormatBmp;
        return true;
    };
    answer = good;
    ASSERT_EQ(LoadPatternList(), 1);
    ASSERT_NE(PatternFillCurrent(), nullptr);
    // Nothing has been chosen yet, so the dialog starts in the TILES folder. After a successful
    // load it starts in the folder of the chosen file.
    EXPECT_TRUE(starts[0].ends_with("/TILES/")) << starts[0];
    EXPECT_EQ(PatternFolderPath(), folder_ + "/");

    cancel = true;
    // A cancelled dialog also returns 0, but the pattern object in use must stay the same one.
    CPatternFill* kept = PatternFillCurrent();
    EXPECT_EQ(LoadPatternList(), 0);
    EXPECT_EQ(PatternFillCurrent(), kept);
    EXPECT_EQ(starts[1], folder_ + "/");

    cancel = false;
    answer = bad;
    // A file that was chosen but cannot be read returns 0 as well. Unlike a cancel it also drops
    // the earlier pattern, so callers cannot tell the two apart by the return value alone.
    EXPECT_EQ(LoadPatternList(), 0);
    EXPECT_EQ(PatternFillCurrent(), nullptr);
}

}  // namespace

}  // namespace pattern_fill_test
