/*
 * Checks BMP reading, probing and writing byte by byte, then against ImageMagick and netpbm.
 * Reading tests describe a file in a BmpLayout, turn it into bytes with MakeBmp, pass those to
 * ReadImage and compare the record's pixels through Rgb, which gives RGB triples with the top row
 * first. Writing tests go the other way: MakeImageWith builds a record, WriteImage returns the
 * bytes, and fields are checked at their fixed offsets. File rows are blue-green-red, padded to 4
 * bytes and normally bottom-up, so expected bytes look reversed against the pixels. Reader and
 * writer share a row buffer, so one has to finish before the other starts.
 */
#include "formats/bmp_format.h"
#include "formats/ports.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>

#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace bmp_format_test {

namespace {

// Padded file rows from rows of bytes: each row padded with zeros to 4 bytes.
Bytes Padded(const std::vector<Bytes>& rows)
{
    Bytes out;
    for (const Bytes& r : rows) {
        out.insert(out.end(), r.begin(), r.end());
        // Rounding the whole output works as rounding the row, because the output is already a
        // multiple of 4 before each row is added. A 9-byte row grows to 12, and a row of 8 gains
        // nothing.
        out.resize((out.size() + 3) / 4 * 4, 0);
    }
    return out;
}

// Builds n grey entries as 0xRRGGBB, evenly spaced. The ramp reaches exactly 255 only when n - 1
// divides 255: 16 entries give steps of 17 and 256 give steps of 1. n has to be at least 2, or the
// step divides by zero.
std::vector<std::uint32_t> GreyTable(int n, bool reversed)
{
    std::vector<std::uint32_t> t;
    const int step = 255 / (n - 1);
    for (int i = 0; i < n; ++i) {
        const std::uint32_t v = static_cast<std::uint32_t>(reversed ? 255 - i * step : i * step);
        t.push_back(v << 16 | v << 8 | v);
    }
    return t;
}

class BmpTest : public FormatTest {};

// One readable file and what the record should hold afterwards. Depth and type are those of the
// record, not of the file: a 4-bit file is expected at depth 8, and 16-bit and 32-bit files at
// depth 24.
struct ReadCase {
    const char* name;
    BmpLayout layout;
    std::int16_t depth;
    std::int16_t type;
    Bytes rgb;  // expected, top row first
};

TEST_F(BmpTest, EveryFormReadsPixelExact)
{
    const std::vector<std::uint32_t> colours = {0x102030, 0xFF0000, 0x00FF80};
    std::vector<ReadCase> cases;
    {
        BmpLayout s;  // 3 x 2, 24 bits, bottom-up: file rows bottom first
        s.width = 3;
        s.height = 2;
        // The first file row is the bottom of the picture. Its bytes 3, 2, 1 are blue, green, red,
        // so they come out as 1, 2, 3 at the start of the second expected row.
        s.rows = Padded({{3, 2, 1, 6, 5, 4, 9, 8, 7}, {30, 20, 10, 60, 50, 40, 90, 80, 70}});
        cases.push_back({"24 bits bottom-up", s, 24, kImageTypeRgb, {10, 20, 30, 40, 50, 60, 70, 80, 90, 1, 2, 3, 4, 5, 6, 7, 8, 9}});
        s.height = -2;  // the same rows, top-down
        cases.push_back({"24 bits top-down", s, 24, kImageTypeRgb, {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90}});
    }
    {
        BmpLayout s;  // a short table: only the colours used
        s.width = 3;
        s.height = 1;
        s.bits = 8;
        s.coloursUsed = 3;
        s.table = colours;
        // Indexes 2, 0, 1 pick 0x00FF80, 0x102030 and 0xFF0000, which gives the expected 0, 255,
        // 128, then 16, 32, 48, then 255, 0, 0. The three bytes are padded to four.
        s.rows = Padded({{2, 0, 1}});
        cases.push_back({"8 bits, 3-entry table", s, 8, kImageTypeIndexed, {0, 255, 128, 16, 32, 48, 255, 0, 0}});
        s.headerSize = 124;  // a V5 header: the table follows all of it
        cases.push_back({"8 bits after a V5 header", s, 8, kImageTypeIndexed, {0, 255, 128, 16, 32, 48, 255, 0, 0}});
    }
    {
        BmpLayout s;  // grey table in reverse: levels are the table's values
        s.width = 2;
        s.height = 1;
        s.bits = 8;
        s.table = GreyTable(256, true);
        // Index 0 stands for level 255 and index 200 for 255 - 200 = 55, so a reader that took the
        // indexes as levels would fail here.
        s.rows = Padded({{0, 200}});
        cases.push_back({"8 bits reversed grey", s, 8, kImageTypeGrey, {255, 255, 255, 55, 55, 55}});
    }
    {
        BmpLayout s;  // 16 grey levels, odd width: the last low nibble is unused
        s.width = 3;
        s.height = 1;
        s.bits = 4;
        s.table = GreyTable(16, false);
        // The high nibble is the left pixel: 1, F and 8 become 17, 255 and 136 at 17 per step. The
        // final A is the unused nibble and must not turn up as a fourth pixel.
        s.rows = Padded({{0x1F, 0x8A}});
        cases.push_back({"4 bits grey odd width", s, 8, kImageTypeGrey, {17, 17, 17, 255, 255, 255, 136, 136, 136}});
    }
    {
        BmpLayout s;
        s.width = 3;
        s.height = 1;
        s.bits = 4;
        s.table = colours;
        s.coloursUsed = 3;
        s.rows = Padded({{0x21, 0x00}});
        cases.push_back({"4 bits indexed", s, 8, kImageTypeIndexed, {0, 255, 128, 255, 0, 0, 16, 32, 48}});
    }
    {
        BmpLayout s;  // black then white: a set bit is white, as we keep it
        s.width = 10;
        s.height = 1;
        s.bits = 1;
        s.table = {0x000000, 0xFFFFFF};
        // 0xA0 sets pixels 0 and 2, counting from the top bit. The second byte holds pixels 8 and
        // 9, so 0x40 sets pixel 9. Its last six bits are beyond the width.
        s.rows = Padded({{0xA0, 0x40}});
        Bytes rgb;
        for (int x = 0; x < 10; ++x) {
            const bool white = x == 0 || x == 2 || x == 9;
            rgb.insert(rgb.end(), 3, white ? 255 : 0);
        }
        cases.push_back({"1 bit black then white", s, 1, kImageTypeBitmap, rgb});
        // The rows stay as they are and just the table is swapped, so the same set bits now mean
        // black. The record has no palette to carry that sense, so the reader has to flip the
        // pixels themselves.
        s.table = {0xFFFFFF, 0x000000};  // the opposite sense: inverted
        for (auto& v : rgb)
            v = static_cast<std::uint8_t>(255 - v);
        cases.push_back({"1 bit white then black", s, 1, kImageTypeBitmap, rgb});
        // A table of other colours keeps them: red and white read as a
        // two-colour indexed picture, two greys as their grey levels, and an
        // index past a one-entry table is black.
        const auto twoColours = [](std::uint32_t unset, std::uint32_t set) {
            Bytes out;
            for (int x = 0; x < 10; ++x) {
                const std::uint32_t c = (x == 0 || x == 2 || x == 9) ? set : unset;
                out.push_back(static_cast<std::uint8_t>(c >> 16));
                out.push_back(static_cast<std::uint8_t>(c >> 8));
                out.push_back(static_cast<std::uint8_t>(c));
            }
            return out;
        };
        s.table = {0xFF0000, 0xFFFFFF};
        cases.push_back({"1 bit red then white", s, 8, kImageTypeIndexed, twoColours(0xFF0000, 0xFFFFFF)});
        s.table = {0xFFFFFF, 0x0000C0};
        cases.push_back({"1 bit white then dark blue", s, 8, kImageTypeIndexed, twoColours(0xFFFFFF, 0x0000C0)});
        s.table = {0x404040, 0xC0C0C0};
        cases.push_back({"1 bit two greys", s, 8, kImageTypeGrey, twoColours(0x404040, 0xC0C0C0)});
        s.table = {0x00FF00};
        // With one entry declared, a set bit is index 1 and lies past the table. It has to read as
        // black, and the palette is still expected to count two colours, as checked in the loop
        // below.
        s.coloursUsed = 1;
        cases.push_back({"1 bit one green entry", s, 8, kImageTypeIndexed, twoColours(0x00FF00, 0x000000)});
    }
    {
        BmpLayout s;  // 5-5-5 without masks
        s.width = 2;
        s.height = 1;
        s.bits = 16;
        // Pixels are little-endian: 0x7C00 has the five red bits set, 0x03FF the five green and
        // five blue ones. A full 31 has to widen to 255, not to 31 * 8 = 248.
        s.rows = Padded({{0x00, 0x7C, 0xFF, 0x03}});  // pure red; green 31 + blue 31
        cases.push_back({"16 bits 5-5-5", s, 24, kImageTypeRgb, {255, 0, 0, 0, 255, 255}});
        s.compression = 3;  // 5-6-5 masks after the header
        s.masks = {0xF800, 0x07E0, 0x001F};
        // 0xF800 is full red. 0x0020 is green 1 out of 63, and 255 / 63 is about 4.05, hence the
        // expected 4. Green has six bits here, so scaling it by 31 would give 8.
        s.rows = Padded({{0x00, 0xF8, 0x20, 0x00}});  // red 31; green 1 of 63
        cases.push_back({"16 bits 5-6-5 bit fields", s, 24, kImageTypeRgb, {255, 0, 0, 0, 4, 0}});
    }
    {
        BmpLayout s;
        s.width = 2;
        s.height = 1;
        s.bits = 32;
        // The fourth byte of each pixel is filler. It is 99 in one pixel and 0 in the other to
        // show that its value has no effect.
        s.rows = Padded({{3, 2, 1, 99, 30, 20, 10, 0}});
        cases.push_back({"32 bits BGRx", s, 24, kImageTypeRgb, {1, 2, 3, 10, 20, 30}});
        s.compression = 3;  // alpha-first masks inside a V5 header
        s.headerSize = 124;
        s.masks = {0xFF000000, 0x00FF0000, 0x0000FF00};
        // Read little-endian, 9, 3, 2, 1 is 0x01020309, and the masks take red 1, green 2 and blue
        // 3 from the upper three bytes. The 9 falls outside the three masks and is dropped.
        s.rows = Padded({{9, 3, 2, 1, 9, 30, 20, 10}});
        cases.push_back({"32 bits bit fields in a V5 header", s, 24, kImageTypeRgb, {1, 2, 3, 10, 20, 30}});
    }

    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        ImageRecord* r = ReadImage(MakeBmp(c.layout), &status);
        // An ASSERT ends the whole test, so the record is not touched after a failed read. The
        // cases after the failing one do not run then.
        ASSERT_EQ(status, kStatusOk);
        EXPECT_EQ(r->buffers[0].depth, c.depth);
        EXPECT_EQ(r->imageType, c.type);
        EXPECT_EQ(Rgb(*r), c.rgb);
        if (c.type == kImageTypeGrey) {
            // The levels are mapped once, by the reader: the record keeps the ramp.
            EXPECT_FALSE(FormatGreyRemapNeeded(*r));
        }
        if (c.layout.bits == 1 && c.type == kImageTypeIndexed) {
            EXPECT_EQ(r->colourCount, 2) << "a two-colour table is a palette of two";
        }
    }
}

TEST_F(BmpTest, HostileHeadersGiveAStatusAndHoldNothing)
{
    // The smallest useful valid file: 14 + 40 header bytes and two rows of 6 bytes padded to 8, so
    // 70 bytes. The broken cases below start from this layout or from its bytes.
    BmpLayout good;
    good.width = 2;
    good.height = 2;
    good.rows = Padded({{1, 2, 3, 4, 5, 6}, {7, 8, 9, 10, 11, 12}});
    const Bytes valid = MakeBmp(good);

    struct Case {
        const char* name;
        Bytes bytes;
        Status status;
        // Damaged files leave these two at 0. The loop compares them for each case, so a refusal
        // left over from the case before would be noticed.
        std::uint32_t form = 0;  // the form a refusal names
        std::int64_t number = 0;
    };
    std::vector<Case> cases;
    // Changes a fresh copy of the good layout, so one case cannot leak into the next.
    auto with = [&](auto change) {
        BmpLayout s = good;
        change(s);
        return MakeBmp(s);
    };
    // Overwrites four bytes of the finished file, low byte first, for contradictions between a
    // header and the bytes around it. Offset 10 is where the rows start, offset 14 the size of the
    // info header.
    auto patched = [&](std::size_t offset, std::uint32_t value) {
        Bytes b = valid;
        b[offset] = static_cast<std::uint8_t>(value);
        b[offset + 1] = static_cast<std::uint8_t>(value >> 8);
        b[offset + 2] = static_cast<std::uint8_t>(value >> 16);
        b[offset + 3] = static_cast<std::uint8_t>(value >> 24);
        return b;
    };
    // A file that ends early or contradicts itself is damaged; a form the
    // reader does not read is refused by name.
    const Status damaged = kFormatDataEnds;
    const Status refused = kStatusUnsupported;
    cases.push_back({"empty", {}, damaged});
    cases.push_back({"not BM", [&] { Bytes b = valid; b[0] = 'X'; return b; }(), damaged});
    // The cut at 10 falls inside the 14-byte file header. The cut at 40 falls inside the info
    // header, which runs from 14 to 54.
    cases.push_back({"file header cut", Bytes(valid.begin(), valid.begin() + 10), damaged});
    cases.push_back({"info header cut", Bytes(valid.begin(), valid.begin() + 40), damaged});
    cases.push_back({"old 12-byte header", patched(14, 12), refused, rid::str::kFormOs2Bitmap});
    cases.push_back({"OS/2's second header", patched(14, 64), refused, rid::str::kFormOs2Bitmap});
    cases.push_back({"header size past the end", patched(14, 0x7FFFFFFF), damaged});
    cases.push_back({"two planes", with([](BmpLayout& s) { s.planes = 2; }), refused, rid::str::kFormPlanes, 2});
    cases.push_back({"no bits", with([&](BmpLayout& s) { s.bits = 0; }), damaged});
    // The refusal has to carry the bit count found in the file, so the number expected is the
    // loop's own value.
    for (std::uint16_t bits : {2, 3, 7, 64})
        cases.push_back({"odd bit count", with([&](BmpLayout& s) { s.bits = bits; }), refused,
                         rid::str::kFormBitsPerPixel, bits});
    cases.push_back({"RLE8", with([](BmpLayout& s) { s.bits = 8; s.compression = 1; s.table = {0}; }), refused, rid::str::kFormRle8});
    cases.push_back({"RLE4", with([](BmpLayout& s) { s.bits = 4; s.compression = 2; s.table = {0}; }), refused, rid::str::kFormRle4});
    cases.push_back({"JPEG inside", with([](BmpLayout& s) { s.compression = 4; }), refused, rid::str::kFormCompression, 4});
    cases.push_back({"bit fields on 24 bits", with([](BmpLayout& s) { s.compression = 3; }), damaged});
    cases.push_back({"mask of no bits", with([](BmpLayout& s) { s.bits = 32; s.compression = 3; s.masks = {0xFF0000, 0, 0xFF}; }), damaged});
    // 0xF801 has bits 11 to 15 and bit 0, with a gap between. Blue is 0x1E here to stay clear of
    // bit 0, so the gap is what is wrong and not two overlapping masks.
    cases.push_back({"mask with a hole", with([](BmpLayout& s) { s.bits = 16; s.compression = 3; s.masks = {0xF801, 0x07E0, 0x1E}; }), damaged});
    cases.push_back({"width 0", with([](BmpLayout& s) { s.width = 0; }), damaged});
    cases.push_back({"negative width", with([](BmpLayout& s) { s.width = -2; }), damaged});
    // The number named is the limit, 32767, and not the size found. The width is one past it, as
    // is the height of -32768 once its sign is dropped.
    cases.push_back({"width 32768", with([](BmpLayout& s) { s.width = 32768; }), refused, rid::str::kFormTooLarge, 32767});
    cases.push_back({"height 0", with([](BmpLayout& s) { s.height = 0; }), damaged});
    cases.push_back({"height -32768", with([](BmpLayout& s) { s.height = -32768; }), refused, rid::str::kFormTooLarge, 32767});
    // This value has no positive counterpart in 32 bits, so dropping the sign in that type would
    // overflow. It should still end up as an ordinary refusal for size.
    cases.push_back({"height of the lowest integer", with([](BmpLayout& s) { s.height = INT32_MIN; }), refused,
                     rid::str::kFormTooLarge, 32767});
    // The byte removed is padding, not a pixel, since each 6-byte row is stored as 8. The last row
    // has to be complete with its padding to be accepted.
    cases.push_back({"last row one byte short", Bytes(valid.begin(), valid.end() - 1), damaged});
    // The rows take 16 bytes, and 0xFFFFFFF0 + 16 wraps to 0 in 32 bits. A bounds check on such a
    // sum would find the rows inside the file.
    cases.push_back({"rows past the end", patched(10, 0xFFFFFFF0), damaged});
    // Both sides are within the limit, so it is the file's length that has to stop this one. A row
    // is 98304 bytes and 32767 of them make 3221127168, more than a signed 32-bit number holds.
    cases.push_back({"largest image in a small file", with([](BmpLayout& s) { s.width = 32767; s.height = -32767; }), damaged});
    {
        BmpLayout s = good;
        s.bits = 8;
        s.table = GreyTable(256, false);
        const Bytes full = MakeBmp(s);
        // The full table is 1024 bytes. 500 of them leave 125 whole entries of the 256 the indexes
        // may use.
        cases.push_back({"colour table cut", Bytes(full.begin(), full.begin() + 54 + 500), damaged});
    }
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadImage(c.bytes, &status), nullptr);
        EXPECT_EQ(status, c.status);
        EXPECT_EQ(FormatLastRefusal().textId, c.form);
        EXPECT_EQ(FormatLastRefusal().number, c.number);
        EXPECT_FALSE(FormatReadIsOpen());
        ImageBuffer probed{};
        MemoryFileStream file(c.bytes);
        // The probe has to turn down the same files as the reader. It gets its own stream, so
        // nothing depends on where a read stopped.
        EXPECT_EQ(BmpProbe(&file, &probed), 0);
    }
}

TEST_F(BmpTest, ProbeGivesTheGeometryOnly)
{
    BmpLayout s;
    s.width = 5;
    s.height = -3;
    s.bits = 8;
    s.ppm = 11811;
    s.table = GreyTable(256, false);
    // Five 8-bit pixels are padded to 8 bytes, and there are three rows. The negative height is
    // expected back as 3, since direction is not part of the geometry.
    s.rows = Bytes(8 * 3, 0);
    MemoryFileStream file(MakeBmp(s));
    ImageBuffer out{};
    ASSERT_EQ(BmpProbe(&file, &out), 1);
    EXPECT_EQ(out.serial, 1);
    EXPECT_EQ(out.width, 5);
    EXPECT_EQ(out.height, 3);
    EXPECT_EQ(out.depth, 8);
    EXPECT_EQ(out.resolutionX, 300);
}

// Both directions round to the nearest whole number. Going out and back is exact because one dot
// per inch spans about 39 pixels per metre, so an error of at most half a pixel per metre cannot
// reach the next dpi.
TEST(BmpResolution, PixelsPerMetreRoundToTheNearestDotPerInchAndBack)
{
    // An inch is 39.37 pixels per metre a dot: other programs write 72 dpi
    // as 2834 or 2835, 96 as 3780 and 300 as 11811.
    const struct {
        // Zero, negative values and those rounding to 0 dpi fall back to 72. The other edges lie
        // at halves: 59 / 39.37 is 1.499 and gives 1, while 60 gives 1.524 and so 2. The largest
        // input tells the factors apart: dividing by 39.37 gives 54546194, multiplying by 0.0254
        // would give about 54546085.
        std::int32_t ppm, dpi;
    } reads[] = {{0, 72},       {-5, 72},     {10, 72} /* rounds to 0 */, {2834, 72}, {2835, 72}, {2854, 72},
                 {3779, 96},    {3780, 96},   {11811, 300},              {11810, 300}, {39, 1},   {59, 1},
                 {60, 2},       {INT32_MAX, 54546194}};
    for (const auto& c : reads)
        EXPECT_EQ(BmpDpiFromPixelsPerMetre(c.ppm), c.dpi) << c.ppm << " px/m";
    const struct {
        // 150 * 39.37 is 5905.5 and goes up to 5906, and 72 gives 2834.64 and so 2835.
        std::int32_t dpi, ppm;
    } writes[] = {{72, 2835}, {96, 3780}, {150, 5906}, {300, 11811}, {1, 39}};
    for (const auto& c : writes)
        EXPECT_EQ(BmpPixelsPerMetre(c.dpi), c.ppm) << c.dpi << " dpi";
    // Every resolution a picture can carry comes back as it went out.
    for (std::int32_t dpi = 1; dpi <= 4800; ++dpi)
        ASSERT_EQ(BmpDpiFromPixelsPerMetre(BmpPixelsPerMetre(dpi)), dpi) << dpi << " dpi";
}

// ---- writing ----

TEST_F(BmpTest, TwentyFourBitsWriteBottomUpWithEveryHeaderField)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 3, 2, pixels);
    ASSERT_NE(r, nullptr);
    // Only the vertical resolution is changed, so swapped fields would show: 2835 (72 dpi) is
    // expected at offset 38 and 11811 (300 dpi) at 42.
    r->buffers[0].resolutionY = 300;
    Status status = 0;
    // The clipboard flag by itself must not alter the file. Both passes are held to the same
    // bytes.
    for (std::uint32_t flags : {0u, kBmpFlagClipboard}) {
        const Bytes b = WriteImage(r, kFormatBmp, flags, &status);
        ASSERT_EQ(status, kStatusOk);
        // Two rows of 9 bytes, each padded to 12, follow the 54 header bytes.
        ASSERT_EQ(b.size(), 54u + 24u);
        EXPECT_EQ(At16(b, 0), 0x4D42);
        EXPECT_EQ(At32(b, 2), 78u);   // file size
        EXPECT_EQ(At32(b, 6), 0u);    // reserved
        EXPECT_EQ(At32(b, 10), 54u);  // rows
        EXPECT_EQ(At32(b, 14), 40u);
        EXPECT_EQ(At32(b, 18), 3u);
        EXPECT_EQ(At32(b, 22), 2u);
        EXPECT_EQ(At16(b, 26), 1);
        EXPECT_EQ(At16(b, 28), 24);
        EXPECT_EQ(At32(b, 30), 0u);
        EXPECT_EQ(At32(b, 34), 24u);
        EXPECT_EQ(At32(b, 38), 2835u);
        EXPECT_EQ(At32(b, 42), 11811u);
        EXPECT_EQ(At32(b, 46), 0u);
        EXPECT_EQ(At32(b, 50), 0u);
        const Bytes rows(b.begin() + 54, b.end());
        EXPECT_EQ(rows, Padded({{30, 20, 10, 60, 50, 40, 90, 80, 70}, {3, 2, 1, 6, 5, 4, 9, 8, 7}}));
    }
}

TEST_F(BmpTest, SmallDepthsWriteTheirTablesAndPackedRows)
{
    Status status = 0;
    // 1 bit, 10 wide: black then white, a set bit white, rows of 4 bytes.
    Bytes bits(20, 0);
    // In memory a 1-bit image takes a whole byte per pixel. Row 0 has pixels 0 and 9 set, row 1
    // has pixel 1, which is byte 11.
    bits[0] = bits[9] = bits[10 + 1] = 255;
    ImageRecord* mono = MakeImageWith(1, kImageTypeBitmap, 10, 2, bits);
    ASSERT_NE(mono, nullptr);
    Bytes b = WriteImage(mono, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 1);
    // The two-entry table takes 8 bytes after the 54 of the headers, so the rows start at 62.
    EXPECT_EQ(At32(b, 10), 62u);
    EXPECT_EQ(At32(b, 46), 2u);
    EXPECT_EQ(Bytes(b.begin() + 54, b.begin() + 62), (Bytes{0, 0, 0, 0, 255, 255, 255, 0}));
    // The bottom row comes first: pixel 1 alone is 0x40. The top row follows with pixel 0 as 0x80
    // and pixel 9 as 0x40 in the second byte.
    EXPECT_EQ(Bytes(b.begin() + 62, b.end()), (Bytes{0x40, 0x00, 0, 0, 0x80, 0x40, 0, 0}));

    // 8-bit grey: a ramp of 256 entries.
    ImageRecord* grey = MakeImageWith(8, kImageTypeGrey, 3, 1, {0, 128, 255});
    ASSERT_NE(grey, nullptr);
    b = WriteImage(grey, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 8);
    EXPECT_EQ(At32(b, 10), 54u + 1024u);
    // Table entries are 4 bytes each, so level 200 is at 54 + 800 and has 0xC8 in all three
    // colours.
    EXPECT_EQ(At32(b, 54 + 4 * 200), 0x00C8C8C8u);
    EXPECT_EQ(Bytes(b.begin() + 1078, b.end()), (Bytes{0, 128, 255, 0}));

    // Indexed with exactly 16 colours: 4 bits, the odd last pixel high.
    ImageRecord* sixteen = MakeImageWith(8, kImageTypeIndexed, 3, 1, {1, 15, 7});
    ASSERT_NE(sixteen, nullptr);
    sixteen->colourCount = 16;
    for (int i = 0; i < 16; ++i) {
        // Red, green and blue differ in each entry but one, so a swap of channels is likely to
        // show. Entry 1 is 16, 1, 254.
        sixteen->palette[i][0] = static_cast<std::uint8_t>(i * 16);
        sixteen->palette[i][1] = 1;
        sixteen->palette[i][2] = static_cast<std::uint8_t>(255 - i);
    }
    b = WriteImage(sixteen, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 4);
    EXPECT_EQ(At32(b, 46), 16u);
    EXPECT_EQ(At32(b, 54 + 4 * 15), (240u << 16) | (1u << 8) | 240u);
    // Pixels 1 and 15 share the first byte. Pixel 7 is left alone in the high nibble of the
    // second, with a zero low nibble and two bytes of padding.
    EXPECT_EQ(Bytes(b.begin() + 54 + 64, b.end()), (Bytes{0x1F, 0x70, 0, 0}));
    // Read back by ours: the same colours and a 16-entry palette.
    ImageRecord* again = ReadImage(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(again->colourCount, 16);
    EXPECT_EQ(Rgb(*again), Rgb(*sixteen));

    // Any other indexed image: 8 bits with its palette.
    sixteen->colourCount = 17;
    b = WriteImage(sixteen, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 8);
    EXPECT_EQ(Bytes(b.begin() + 1078, b.end()), (Bytes{1, 15, 7, 0}));
}

TEST_F(BmpTest, ReductionFlagsWriteAColourImageAsPaletteIndexes)
{
    Bytes pixels;
    const Bytes colours[] = {{255, 0, 0}, {0, 0, 255}, {10, 200, 30}};
    for (int i = 0; i < 12; ++i)
        pixels.insert(pixels.end(), colours[i % 3].begin(), colours[i % 3].end());
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 4, 3, pixels);
    ASSERT_NE(r, nullptr);
    Status status = 0;
    // An optimal palette of 256: an image of three colours keeps them exactly.
    const Bytes b = WriteImage(r, kFormatBmp, 0x400 | 0x2000, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 8);
    // The table is written with 256 entries even though the picture has three colours.
    EXPECT_EQ(At32(b, 46), 256u);
    ImageRecord* back = ReadImage(b, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    // Compared as colours and not as indexes, because the order in which the palette holds them is
    // not fixed here.
    EXPECT_EQ(Rgb(*back), pixels);
}

TEST_F(BmpTest, ColourImagesWithoutAPaletteStayTwentyFourBits)
{
    // Option bits that ask for no reduction (a TIFF setting left in the
    // record, the bitmap-record form) have no palette to write indexes of.
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 2, 1, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(r, nullptr);
    Status status = 0;
    Bytes b = WriteImage(r, kFormatBmp, 0x40 | 0x200, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 24);
    EXPECT_EQ(Bytes(b.begin() + 54, b.end()), (Bytes{3, 2, 1, 6, 5, 4, 0, 0}));
    b = WriteImage(r, kFormatBmp, kBmpFlagBitmapRecord | kBmpFlagClipboard, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 18), 24);
    // In the 24-byte record this field is the length of a row without padding, 2 * 3 = 6, while
    // the row below is stored in 8 bytes.
    EXPECT_EQ(At32(b, 12), 6u);
    EXPECT_EQ(Bytes(b.begin() + 24, b.end()), (Bytes{3, 2, 1, 6, 5, 4, 0, 0}));
}

TEST_F(BmpTest, CmykImagesAreWrittenAsTwentyFourBits)
{
    // Four bytes per pixel, so 24 in memory. The file also has 24 bytes of rows, but as two rows
    // of 9 padded to 12. The test checks depth and size, not the converted colours.
    ImageRecord* r = MakeImageWith(32, kImageTypeCmyk, 3, 2, Bytes(24, 0));
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(At16(b, 28), 24);
    EXPECT_EQ(b.size(), 54u + 2u * 12u);
    EXPECT_EQ(At32(b, 2), b.size());
}

TEST_F(BmpTest, NoWriteRunsInsideAnOpenRead)
{
    BmpLayout s;
    s.width = 2;
    s.height = 1;
    s.rows = Padded({{1, 2, 3, 4, 5, 6}});
    MemoryFileStream file(MakeBmp(s));
    ImageRecord* reading = Track(CreateImageRecord());
    reading->formatCode = kFormatBmp;
    RecordSetFile(reading, &file);
    // This opens the read and leaves it open until ImgBufFinishImage. The stream is declared in
    // the test body so that it outlives both calls.
    ASSERT_EQ(ImgBufCreateForImage(reading), kStatusOk);
    // The reader's row buffer is shared with the writer: a write now would take it.
    ImageRecord* other = MakeImageWith(8, kImageTypeGrey, 2, 1, {7, 8});
    ASSERT_NE(other, nullptr);
    Status status = 0;
    WriteImage(other, kFormatBmp, 0, &status);
    EXPECT_EQ(status, kStatusNoMemory);
    // The refused write must not have disturbed the read, so it still finishes and gives the right
    // pixels.
    ASSERT_EQ(ImgBufFinishImage(reading), kStatusOk);
    EXPECT_EQ(Rgb(*reading), (Bytes{3, 2, 1, 6, 5, 4}));
}

TEST_F(BmpTest, ShortWritesGiveTheirStatuses)
{
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 2, 2, Bytes(12, 9));
    ASSERT_NE(r, nullptr);
    struct Case {
        std::size_t limit;
        Status status;
    };
    // File header, info header, then the rows.
    for (const Case& c : {Case{10, kFormatFileFailed}, Case{30, kStatusUnsupported}, Case{60, kFormatFileFailed}}) {
        MemoryFileStream file;
        file.writeLimit = c.limit;
        r->formatCode = kFormatBmp;
        r->formatFlags = 0;
        RecordSetFile(r, &file);
        EXPECT_EQ(ImageWriterDispatch(r, 0, nullptr), c.status) << c.limit;
        // A write that failed half way still has to be closed, since the next pass starts another
        // with the same record.
        EXPECT_FALSE(FormatWriteIsOpen());
    }
}

TEST_F(BmpTest, WallpaperIsTheSameFile)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 5, 3, Bytes(15, 77));
    ASSERT_NE(r, nullptr);
    Status a = 0, b = 0;
    const Bytes bmp = WriteImage(r, kFormatBmp, 0, &a);
    const Bytes wallpaper = WriteImage(r, kFormatWallpaper, 0, &b);
    ASSERT_EQ(a, kStatusOk);
    ASSERT_EQ(b, kStatusOk);
    EXPECT_EQ(bmp, wallpaper);
}

// A correction table whose effect is easy to see: 30 becomes 225. Applied twice it would cancel
// out, so the test using it also notices a second pass.
bool InvertingLookup(const ImageRecord*, std::span<std::uint8_t, 256> table)
{
    for (int i = 0; i < 256; ++i)
        table[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(255 - i);
    return true;
}

TEST_F(BmpTest, MemoryFormRoundTripsThroughTheMemoryStream)
{
    const Bytes pixels = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 20, 30, 40, 50, 60, 70, 80, 90};
    ImageRecord* r = MakeImageWith(24, kImageTypeRgb, 3, 2, pixels);
    ASSERT_NE(r, nullptr);
    // The clipboard's way: an empty block that grows as the bitmap is written.
    const BlockHandle start = BlockAlloc(1);
    ASSERT_NE(start, 0u);
    ASSERT_TRUE(MemSinkOpen(start, 0));
    r->formatCode = kFormatBmp;
    r->formatFlags = kBmpFlagMemory | kBmpFlagClipboard;
    RecordSetFile(r, nullptr);
    ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
    // The size is taken while the sink is still open, because closing it hands back just the
    // block.
    const std::uint32_t size = MemSinkSize();
    const BlockHandle block = MemSinkClose();
    ASSERT_NE(block, 0u);
    EXPECT_EQ(size, 40u + 24u);  // no file header, no table
    Bytes held(size);
    {
        // The lock is held in its own scope, so it is released before the block is opened again
        // for reading.
        BlockLockGuard lock(block);
        std::memcpy(held.data(), lock.as<const std::uint8_t>(), size);
    }
    EXPECT_EQ(At32(held, 0), 40u);
    EXPECT_EQ(Bytes(held.begin() + 40, held.begin() + 49), (Bytes{30, 20, 10, 60, 50, 40, 90, 80, 70}));

    // And back from memory.
    ASSERT_TRUE(MemSinkOpen(block, size));
    Status status = 0;
    // No file bytes are passed: with the memory flag the data comes from the sink opened above.
    // Closing it afterwards should return the same block, which the test then frees itself.
    ImageRecord* back = ReadImage({}, &status, kFormatBmp, kBmpFlagMemory);
    EXPECT_EQ(MemSinkClose(), block);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*back), pixels);
    BlockFree(block);

    // Colours written for the screen go through its correction table, and
    // only in the memory form.
    Formats().bmpDisplayLookup = &InvertingLookup;
    const BlockHandle other = BlockAlloc(1);
    ASSERT_TRUE(MemSinkOpen(other, 0));
    r->formatFlags = kBmpFlagMemory;
    ASSERT_EQ(ImageWriterDispatch(r, 0, nullptr), kStatusOk);
    const std::uint32_t otherSize = MemSinkSize();
    const BlockHandle written = MemSinkClose();
    {
        BlockLockGuard lock(written);
        const auto* p = lock.as<const std::uint8_t>();
        EXPECT_EQ(Bytes(p + 40, p + 43), (Bytes{255 - 30, 255 - 20, 255 - 10}));
        EXPECT_EQ(otherSize, 64u);
    }
    BlockFree(written);
    Status fileStatus = 0;
    const Bytes file = WriteImage(r, kFormatBmp, 0, &fileStatus);
    // Cleared ahead of the assertions, since a failed ASSERT leaves the test at once and would
    // keep the table installed.
    Formats().bmpDisplayLookup = {};
    ASSERT_EQ(fileStatus, kStatusOk);
    EXPECT_EQ(Bytes(file.begin() + 54, file.begin() + 57), (Bytes{30, 20, 10}));
}

TEST_F(BmpTest, BitmapRecordFormWritesRowsTopFirstWithoutTable)
{
    ImageRecord* r = MakeImageWith(8, kImageTypeGrey, 3, 2, {1, 2, 3, 4, 5, 6});
    ASSERT_NE(r, nullptr);
    Status status = 0;
    const Bytes b = WriteImage(r, kFormatBmp, kBmpFlagBitmapRecord, &status);
    ASSERT_EQ(status, kStatusOk);
    // Six fields fill 24 bytes: type 0, width 3, height 2, row length 3, one plane with 8 bits,
    // and an empty pointer. The rows follow from the top, each padded to 4 bytes.
    const Bytes expected = {0, 0, 0, 0, 3, 0, 0, 0, 2, 0, 0, 0, 3, 0, 0, 0, 1, 0, 8, 0, 0, 0, 0, 0,
                            1, 2, 3, 0, 4, 5, 6, 0};
    EXPECT_EQ(b, expected);
}

// ---- the independent tools ----

class BmpOracleTest : public RoundTripTest {};

// ImageMagick and netpbm decoding a file ($O) as PNM.
constexpr const char* kMagickPnm = "convert-im6.q16 $O -depth 8 ppm:-";
constexpr const char* kNetpbmPnm = "bmptopnm $O";

TEST_F(BmpOracleTest, FilesTheToolsWriteReadPixelExact)
{
    if (!HaveTool(kMagick) || !HaveTool("ppmtobmp"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    // Each entry gives a file name, the command that makes it and the format, and ends with the
    // status and the depth expected in the record. So the 4-bit file expects 8 and the 32-bit one
    // 24. The refused file has no depth to give.
    ExpectToolFilesRead({
        {"netpbm1.bmp", "ppmtopgm $I | pgmtopbm -threshold | ppmtobmp -bpp 1 > $O", kFormatBmp, 0, 0, kStatusOk, 1},
        {"netpbm4.bmp", "pnmquant 16 $I 2>/dev/null | ppmtobmp -bpp 4 > $O", kFormatBmp, 0, 0, kStatusOk, 8},
        {"netpbm8.bmp", "pnmquant 200 $I 2>/dev/null | ppmtobmp -bpp 8 > $O", kFormatBmp, 0, 0, kStatusOk, 8},
        {"netpbm24.bmp", "ppmtobmp -bpp 24 $I > $O", kFormatBmp, 0, 0, kStatusOk, 24},
        {"magick24.bmp", "convert-im6.q16 $I BMP3:$O", kFormatBmp, 0, 0, kStatusOk, 24},
        {"magickv5.bmp", "convert-im6.q16 $I -type TrueColor BMP:$O", kFormatBmp, 0, 0, kStatusOk, 24},
        {"netpbmgrey.bmp", "ppmtopgm $I | ppmtobmp -bpp 8 > $O", kFormatBmp, 0, 0, kStatusOk, 8},
        {"magickpalette.bmp", "convert-im6.q16 $I -colors 50 -type Palette -compress None BMP3:$O", kFormatBmp, 0, 0,
         kStatusOk, 8},
        {"magick1.bmp", "convert-im6.q16 $I -monochrome BMP3:$O", kFormatBmp, 0, 0, kStatusOk, 1},
        {"magick32.bmp", "convert-im6.q16 $I -alpha set -channel A -evaluate set 100% +channel BMP:$O", kFormatBmp, 0,
         0, kStatusOk, 24},
        // Run-length coded files are refused plainly.
        {"magickrle.bmp", "convert-im6.q16 $I -colors 50 -type Palette -compress RLE BMP3:$O", kFormatBmp, 0, 0,
         kStatusUnsupported},
    });
}

TEST_F(BmpOracleTest, FilesWeWriteReadPixelExactInTheTools)
{
    if (!HaveTool(kMagick) || !HaveTool("bmptopnm") || !HaveTool("ppmtobmp"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    // Images of every kind we write, made by reading files of the tools.
    struct Source {
        const char* name;
        const char* make;
    };
    const Source sources[] = {
        {"1 bit", "ppmtopgm $I | pgmtopbm -threshold | ppmtobmp -bpp 1 > $O"},
        {"16 colours, written as 4 bits", "pnmquant 16 $I 2>/dev/null | ppmtobmp -bpp 4 > $O"},
        {"indexed, written as 8 bits", "pnmquant 200 $I 2>/dev/null | ppmtobmp -bpp 8 > $O"},
        {"grey", "ppmtopgm $I | ppmtobmp -bpp 8 > $O"},
        {"24 bits", "ppmtobmp -bpp 24 $I > $O"},
    };
    for (const Source& c : sources) {
        SCOPED_TRACE(c.name);
        const std::string foreign = dir_ + "/foreign.bmp";
        const std::string command = Expand(c.make, Picture(kWidth, kHeight), foreign);
        // For a pipeline the shell reports the result of the last command, here ppmtobmp. The file
        // is overwritten on each pass, so it is loaded straight after.
        ASSERT_EQ(std::system(command.c_str()), 0) << command;
        Status status = 0;
        ImageRecord* r = ReadImage(LoadFile(foreign), &status);
        ASSERT_EQ(status, kStatusOk);
        ExpectWrittenFileReadsInTools(r, kFormatBmp, 0, "ours.bmp", {kMagickPnm, kNetpbmPnm});
    }
}

// A two-colour file of red and white, as another program writes it: we read
// what ImageMagick reads, and a save of it (ours) reads the same in the tools
// and in our reader again.
TEST_F(BmpOracleTest, ATwoColourFileKeepsItsColoursAsImageMagickReadsThem)
{
    if (!HaveTool(kMagick) || !HaveTool("bmptopnm"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    // 37 pixels need 5 bytes and leave 3 bits unused, and padding brings the row to 8. The odd
    // width thus tests the row's end as well as its colours.
    constexpr int w = 37, h = 5;
    BmpLayout s;
    s.width = w;
    s.height = h;
    s.bits = 1;
    s.table = {0xE01010, 0xFFFFFF};
    std::vector<Bytes> rows;
    for (int y = 0; y < h; ++y) {
        Bytes row((w + 7) / 8, 0);
        // Slanted stripes, shifted by one pixel per row, so a picture turned upside down would not
        // match. Pixel 9 of row 0 is set: byte 1, mask 0x40.
        for (int x = 0; x < w; ++x)
            if ((x + y) % 3 == 0)
                row[static_cast<std::size_t>(x / 8)] |= static_cast<std::uint8_t>(0x80 >> (x % 8));
        rows.push_back(row);
    }
    s.rows = Padded(rows);
    const Bytes file = MakeBmp(s);
    const std::string path = dir_ + "/redwhite.bmp";
    SaveFile(path, file);
    int tw = 0, th = 0;
    const Bytes magick = PnmToRgb(RunForOutput(Expand(kMagickPnm, "", path) + " 2>/dev/null"), &tw, &th);
    // The sizes are settled first, so a failed or empty decode stops here and not in a comparison
    // of pixels.
    ASSERT_EQ(tw, w);
    ASSERT_EQ(th, h);
    Status status = 0;
    ImageRecord* r = ReadImage(file, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(r->imageType, kImageTypeIndexed);
    // The file's rows are bottom-up; both sides give the top row first.
    EXPECT_EQ(Rgb(*r), magick);
    ExpectWrittenFileReadsInTools(r, kFormatBmp, 0, "ours.bmp", {kMagickPnm, kNetpbmPnm});
    // A second trip through our own writer and reader is held to ImageMagick's pixels, not to our
    // first reading, so an error made in both directions cannot hide.
    const Bytes ours = WriteImage(r, kFormatBmp, 0, &status);
    ASSERT_EQ(status, kStatusOk);
    ImageRecord* back = ReadImage(ours, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*back), magick);
}

}  // namespace

}  // namespace bmp_format_test
