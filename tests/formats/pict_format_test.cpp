#include "formats/pict_format.h"

#include <gtest/gtest.h>

#include <array>
#include <string>

#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace pict_format_test {

namespace {

void Be16(Bytes& b, std::uint32_t v)
{
    b.push_back(static_cast<std::uint8_t>(v >> 8));
    b.push_back(static_cast<std::uint8_t>(v));
}
void Be32(Bytes& b, std::uint32_t v)
{
    Be16(b, v >> 16);
    Be16(b, v);
}
void BeRect(Bytes& b, std::uint32_t bottom, std::uint32_t right)
{
    Be16(b, 0);
    Be16(b, 0);
    Be16(b, bottom);
    Be16(b, right);
}
// Where the image opcode of a written file stands: after the preamble, the
// size, the frame, the version and header opcodes with their 24 bytes and the
// rectangular clip.
constexpr std::size_t kOpcodeAt = 564;

std::uint32_t BeAt16(const Bytes& b, std::size_t o) { return (std::uint32_t{b[o]} << 8) | b[o + 1]; }

// PackBits data of literal runs only: a coding of its own, not the program's.
Bytes Literal(const Bytes& row)
{
    Bytes out;
    for (std::size_t at = 0; at < row.size(); at += 128) {
        const std::size_t n = std::min<std::size_t>(128, row.size() - at);
        out.push_back(static_cast<std::uint8_t>(n - 1));
        out.insert(out.end(), row.begin() + static_cast<std::ptrdiff_t>(at), row.begin() + static_cast<std::ptrdiff_t>(at + n));
    }
    return out;
}

// A version 2 picture with one map, written field by field.
struct PictLayout {
    int width = 4;
    int height = 2;
    std::uint16_t opcode = 0x98;
    std::uint16_t pixelSize = 8;
    std::uint16_t components = 1;
    std::uint16_t packType = 0;
    std::uint32_t rowBytes = 0;  // 0: the least that holds a row
    std::uint16_t tableSize = 0xFFFF;  // the size field; 0xFFFF: from the table
    std::vector<std::array<std::uint16_t, 3>> table;
    Bytes before;             // opcodes before the image
    std::vector<Bytes> rows;  // decoded rows, coded here
    std::uint8_t preambleByte = 0;
    std::uint32_t dpi = 72;
};

Bytes MakePict(const PictLayout& s)
{
    const std::uint32_t rowBytes =
        s.rowBytes ? s.rowBytes : (s.pixelSize == 32 ? 4u * s.width : (std::uint32_t(s.width) * s.pixelSize + 7) / 8);
    const auto h = static_cast<std::uint32_t>(s.height);
    const auto w = static_cast<std::uint32_t>(s.width);
    Bytes b(512, 0);
    b[100] = s.preambleByte;
    Be16(b, 0);
    BeRect(b, h, w);
    Be16(b, 0x0011);
    Be16(b, 0x02FF);
    Be16(b, 0x0C00);
    Be16(b, 0xFFFE);
    Be16(b, 0);
    Be32(b, s.dpi << 16);
    Be32(b, s.dpi << 16);
    BeRect(b, h, w);
    Be32(b, 0);
    b.insert(b.end(), s.before.begin(), s.before.end());
    Be16(b, s.opcode);
    if (s.opcode == 0x9A)
        Be32(b, 0xFF);
    Be16(b, rowBytes | 0x8000);
    BeRect(b, h, w);
    Be16(b, 0);
    Be16(b, s.packType);
    Be32(b, 0);
    Be32(b, s.dpi << 16);
    Be32(b, s.dpi << 16);
    Be16(b, s.pixelSize >= 16 ? 16 : 0);
    Be16(b, s.pixelSize);
    Be16(b, s.components);
    Be16(b, s.pixelSize >= 16 ? 8 : s.pixelSize);
    Be32(b, 0);
    Be32(b, 0);
    Be32(b, 0);
    if (s.opcode != 0x9A) {
        Be32(b, 0);
        Be16(b, 0);
        Be16(b, s.tableSize != 0xFFFF ? s.tableSize : static_cast<std::uint32_t>(s.table.size() - 1));
        for (std::size_t i = 0; i < s.table.size(); ++i) {
            Be16(b, static_cast<std::uint32_t>(i));
            for (std::uint16_t v : s.table[i])
                Be16(b, v);
        }
    }
    BeRect(b, h, w);
    BeRect(b, h, w);
    Be16(b, 0);
    for (const Bytes& row : s.rows) {
        const Bytes coded = Literal(row);
        if (rowBytes > 250)
            Be16(b, static_cast<std::uint32_t>(coded.size()));
        else
            b.push_back(static_cast<std::uint8_t>(coded.size()));
        b.insert(b.end(), coded.begin(), coded.end());
    }
    if (b.size() & 1)
        b.push_back(0);
    Be16(b, 0x00FF);
    return b;
}

// A colour table of n entries, entry i (r, g, b) = (i * 40, 255 - i * 30, i * 7), 16 bits each.
std::vector<std::array<std::uint16_t, 3>> ColourTable(int n)
{
    std::vector<std::array<std::uint16_t, 3>> t;
    for (int i = 0; i < n; ++i)
        t.push_back({static_cast<std::uint16_t>((i * 40 & 0xFF) * 0x101),
                     static_cast<std::uint16_t>(((255 - i * 30) & 0xFF) * 0x101),
                     static_cast<std::uint16_t>((i * 7 & 0xFF) * 0x101)});
    return t;
}

class PictFormatTest : public RoundTripTest {
protected:
    void SetUp() override
    {
        RoundTripTest::SetUp();
        PictRegister();
    }

    // A w x h image of the depth and type with a recognisable picture.
    ImageRecord* Sample(std::int16_t depth, std::int16_t type, int w, int h)
    {
        Bytes pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (depth == 24) {
                    pixels.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)));
                    pixels.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)));
                    pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
                } else if (depth == 1) {
                    pixels.push_back((x / 3 + y) % 2 ? 255 : 0);
                } else if (type == kImageTypeGrey16) {
                    pixels.push_back(static_cast<std::uint8_t>(((x + 2 * y) % 16) * 17));
                } else {
                    pixels.push_back(static_cast<std::uint8_t>((x * 5 + y * 11) % 256));
                }
            }
        ImageRecord* r = MakeImageWith(depth, type, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pixels);
        if (r && type == kImageTypeIndexed) {
            for (int i = 0; i < 256; ++i) {
                r->palette[i][0] = static_cast<std::uint8_t>(i * 3);
                r->palette[i][1] = static_cast<std::uint8_t>(255 - i);
                r->palette[i][2] = static_cast<std::uint8_t>(i * 11);
            }
            r->colourCount = 256;
        }
        return r;
    }
};

// Every form the writer writes reads back with its size, resolution, kind
// and pixels.
TEST_F(PictFormatTest, EveryWrittenFormReadsBackAsWritten)
{
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        int width;
    } cases[] = {
        {"direct colour", 24, kImageTypeRgb, 63},
        {"indexed", 8, kImageTypeIndexed, 301},
        {"grey", 8, kImageTypeGrey, 17},
        {"16-level grey", 8, kImageTypeGrey16, 33},
        {"1-bit", 1, kImageTypeBitmap, 45},
        {"one pixel", 24, kImageTypeRgb, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = Sample(c.depth, c.type, c.width, 9);
        ASSERT_NE(r, nullptr);
        r->buffers[0].resolutionX = 300;
        r->buffers[0].resolutionY = 300;
        Status status = -99;
        const Bytes file = WriteImage(r, kFormatPict, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        ImageRecord* back = ReadImage(file, &status, kFormatPict);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, c.width);
        EXPECT_EQ(back->height, 9);
        EXPECT_EQ(back->buffers[0].depth, c.depth);
        EXPECT_EQ(back->buffers[0].resolutionX, 300);
        EXPECT_EQ(back->buffers[0].resolutionY, 300);
        EXPECT_EQ(back->imageType, c.type);
        EXPECT_EQ(Rgb(*back), Rgb(*r));
    }
}

TEST_F(PictFormatTest, HeaderFieldsFollowTheImage)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 600, 3);
    ASSERT_NE(r, nullptr);
    FormatContext c{};
    MemoryFileStream file;
    c.file = &file;
    // Only the header is written: the geometry alone decides it.
    c.geometry = r->buffers[0];
    c.geometry.height = 300;
    c.geometry.resolutionX = 300;
    c.geometry.resolutionY = 300;
    c.record = r;
    const FormatCallbacks writer = PictWriterCallbacks();
    ASSERT_EQ(writer.open(&c), kStatusOk);
    ASSERT_EQ(writer.close(&c), kStatusOk);
    const Bytes& b = file.bytes();
    ASSERT_GT(b.size(), 600u);
    // Picture frame at 72 dpi, then the source rectangle in pixels.
    EXPECT_EQ(BeAt16(b, 514), 0u);
    EXPECT_EQ(BeAt16(b, 518), 72u);
    EXPECT_EQ(BeAt16(b, 520), 144u);
    EXPECT_EQ(BeAt16(b, 544), 300u);
    EXPECT_EQ(BeAt16(b, 546), 600u);
    // Direct pixels: row bytes 4 x width with the map flag.
    EXPECT_EQ(BeAt16(b, kOpcodeAt), 0x009Au);
    EXPECT_EQ(BeAt16(b, kOpcodeAt + 6), 0x8000u | 2400u);
}

// Row counts are one byte up to 250 row bytes and two above; the file ends
// even, with the end opcode, and its size field holds the picture's length.
TEST_F(PictFormatTest, RowCountsPaddingAndSize)
{
    for (int width : {62, 63}) {
        SCOPED_TRACE(width);
        ImageRecord* r = Sample(24, kImageTypeRgb, width, 1);
        ASSERT_NE(r, nullptr);
        Status status = -99;
        const Bytes b = WriteImage(r, kFormatPict, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_EQ(b.size() % 2, 0u);
        EXPECT_EQ(BeAt16(b, b.size() - 2), 0x00FFu);
        EXPECT_EQ(BeAt16(b, 512), (b.size() - 512) & 0xFFFF);
        EXPECT_EQ(BeAt16(b, kOpcodeAt + 6), 0x8000u | (4u * width));
        // The row starts after the map: opcode, base address, 46 map bytes, 18 bytes.
        const std::size_t rowAt = kOpcodeAt + 2 + 4 + 46 + 18;
        const std::size_t end = b.size() - 2;
        const std::size_t count = width == 63 ? BeAt16(b, rowAt) : b[rowAt];
        const std::size_t countBytes = width == 63 ? 2 : 1;
        // The count covers the row's data exactly, leaving at most the pad byte.
        EXPECT_GE(end - rowAt - countBytes - count, 0u);
        EXPECT_LE(end - rowAt - countBytes - count, 1u);
    }
}

TEST_F(PictFormatTest, WritingRefusesRowsQuickDrawCannotHold)
{
    ImageRecord* r = MakeImage(24, kImageTypeRgb, 4096, 1);
    ASSERT_NE(Track(r), nullptr);
    Status status = -99;
    EXPECT_TRUE(WriteImage(r, kFormatPict, 0, &status).empty());
    EXPECT_EQ(status, kStatusUnsupported);
}

// A colour image reduced to a palette is written as 8 bits with that palette.
TEST_F(PictFormatTest, ColourImageReducedToAPaletteReadsAsIndexed)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 40, 6);
    ASSERT_NE(r, nullptr);
    Status status = -99;
    const Bytes b = WriteImage(r, kFormatPict, 0x2000 | 0x400, &status);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(BeAt16(b, kOpcodeAt), 0x0098u);
    ImageRecord* back = ReadImage(b, &status, kFormatPict);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(back->imageType, kImageTypeIndexed);
    EXPECT_EQ(back->buffers[0].depth, 8);
}

struct ReadCase {
    const char* name;
    PictLayout layout;
    Status status;
};

// Hand-made files: what is skipped, what is read and what is refused.
TEST_F(PictFormatTest, HandMadeFilesReadOrAreRefused)
{
    auto rows = [](int n, int bytes, int seed) {
        std::vector<Bytes> out;
        for (int y = 0; y < n; ++y) {
            Bytes row;
            for (int i = 0; i < bytes; ++i)
                row.push_back(static_cast<std::uint8_t>((i * 3 + y * 5 + seed) % 6));
            out.push_back(row);
        }
        return out;
    };
    PictLayout indexed;
    indexed.table = ColourTable(6);
    indexed.rows = rows(2, 4, 0);

    std::vector<ReadCase> cases;
    cases.push_back({"indexed", indexed, kStatusOk});
    {
        // An odd-length comment, so the next opcode is realigned.
        PictLayout s = indexed;
        Be16(s.before, 0xA1);
        Be16(s.before, 100);
        Be16(s.before, 999);
        s.before.resize(s.before.size() + 999, 0x5A);
        s.before.push_back(0);
        cases.push_back({"long odd comment skipped", s, kStatusOk});
    }
    {
        PictLayout s = indexed;
        Be16(s.before, 0x01);
        Be16(s.before, 20);
        s.before.resize(s.before.size() + 18, 0x33);
        cases.push_back({"clip region of 20 bytes skipped", s, kStatusOk});
    }
    {
        PictLayout s = indexed;
        Be16(s.before, 0x1A);
        Be16(s.before, 0);
        Be16(s.before, 0);
        Be16(s.before, 0);
        cases.push_back({"foreground colour refused", s, kStatusUnsupported});
    }
    {
        PictLayout s = indexed;
        s.preambleByte = 1;
        cases.push_back({"non-zero preamble", s, kFormatDataEnds});
    }
    {
        PictLayout s = indexed;
        s.tableSize = 0xFFFE;
        cases.push_back({"table of 65535 entries", s, kFormatDataEnds});
    }
    {
        PictLayout s;
        s.opcode = 0x9A;
        s.pixelSize = 32;
        s.packType = 4;
        s.components = 255;
        s.rows = rows(2, 12, 0);
        cases.push_back({"component count 255", s, kStatusUnsupported});
    }
    {
        PictLayout s;
        s.opcode = 0x9A;
        s.pixelSize = 32;
        s.packType = 4;
        s.components = 3;
        s.rowBytes = 12;  // below 4 x width
        s.rows = rows(2, 9, 0);
        cases.push_back({"row bytes below 4 x width", s, kFormatDataEnds});
    }
    {
        PictLayout s;
        s.opcode = 0x9A;
        s.pixelSize = 32;
        s.packType = 3;
        s.rows = rows(2, 12, 0);
        cases.push_back({"pack type 3", s, kStatusUnsupported});
    }
    {
        PictLayout s = indexed;
        s.rows.pop_back();
        cases.push_back({"a row missing", s, kFormatDataEnds});
    }
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = -99;
        ImageRecord* r = ReadImage(MakePict(c.layout), &status, kFormatPict);
        EXPECT_EQ(status, c.status);
        if (c.status == kStatusOk && r) {
            ASSERT_EQ(r->imageType, kImageTypeIndexed);
            const Bytes rgb = Rgb(*r);
            for (int y = 0; y < 2; ++y)
                for (int x = 0; x < 4; ++x) {
                    const int index = c.layout.rows[y][x];
                    for (int k = 0; k < 3; ++k)
                        ASSERT_EQ(rgb[(y * 4 + x) * 3 + k], c.layout.table[index][k] >> 8);
                }
        }
    }
}

// Indexes past a short table take its last colour instead of reading past it.
TEST_F(PictFormatTest, IndexesPastTheTableTakeItsLastEntry)
{
    PictLayout s;
    s.table = ColourTable(3);
    s.rows = {Bytes{0, 1, 2, 200}, Bytes{255, 2, 1, 0}};
    Status status = -99;
    ImageRecord* r = ReadImage(MakePict(s), &status, kFormatPict);
    ASSERT_EQ(status, kStatusOk);
    const Bytes rgb = Rgb(*r);
    for (int at : {3, 4})
        for (int k = 0; k < 3; ++k)
            EXPECT_EQ(rgb[at * 3 + k], s.table[2][k] >> 8);
}

// 16-bit 1-5-5-5 pixels widen each 5-bit value by repeating its top bits.
TEST_F(PictFormatTest, SixteenBitPixelsWiden)
{
    PictLayout s;
    s.opcode = 0x9A;
    s.pixelSize = 16;
    s.width = 2;
    s.height = 1;
    s.rows = {Bytes{0x7C, 0x00, 0x04, 0x21}};  // red 31; then 1, 1, 1
    Status status = -99;
    ImageRecord* r = ReadImage(MakePict(s), &status, kFormatPict);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*r), (Bytes{255, 0, 0, 8, 8, 8}));
}

TEST_F(PictFormatTest, ProbeReadsTheGeometry)
{
    PictLayout s;
    s.table = ColourTable(6);
    s.width = 4;
    s.dpi = 150;
    MemoryFileStream good(MakePict(s));
    ImageBuffer out{};
    EXPECT_EQ(PictProbe(&good, &out), 1);
    EXPECT_EQ(out.width, 4);
    EXPECT_EQ(out.height, 2);
    EXPECT_EQ(out.resolutionX, 150);
    Bytes text(600, 'x');
    MemoryFileStream bad(text);
    EXPECT_EQ(PictProbe(&bad, &out), 0);
}

// ImageMagick's PICT files read as ImageMagick decodes them.
TEST_F(PictFormatTest, ImageMagickFilesReadAsItDecodesThem)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string m = std::string(kMagick) + " $I ";
    ExpectToolFilesRead({
        {"colour.pct", m + "$O", kFormatPict},
        {"wide.pct", m + "$O", kFormatPict, 301, 40},
        {"palette.pct", m + "-colors 40 -type Palette $O", kFormatPict},
        {"palette-wide.pct", m + "-colors 200 -type Palette $O", kFormatPict, 260, 30},
    });
}

// What we write, ImageMagick decodes as our pixels, in every form.
TEST_F(PictFormatTest, ImageMagickDecodesOurFilesAsWritten)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string magick = std::string(kMagick) + " $O ppm:-";
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
    } cases[] = {
        {"direct.pct", 24, kImageTypeRgb},
        {"indexed.pct", 8, kImageTypeIndexed},
        {"grey.pct", 8, kImageTypeGrey},
        {"grey16.pct", 8, kImageTypeGrey16},
        {"mono.pct", 1, kImageTypeBitmap},
    };
    for (const auto& c : cases) {
        ImageRecord* r = Sample(c.depth, c.type, 70, 23);
        ASSERT_NE(r, nullptr);
        ExpectWrittenFileReadsInTools(r, kFormatPict, 0, c.name, {magick});
    }
}

}  // namespace

namespace {

// A version 1 picture: one-byte opcodes and a bitmap, checked against the frame.
TEST_F(PictFormatTest, VersionOneBitmapReads)
{
    auto make = [](int frameRight) {
        Bytes b(512, 0);
        Be16(b, 0);
        BeRect(b, 2, static_cast<std::uint32_t>(frameRight));
        b.push_back(0x11);  // version opcode
        b.push_back(0x01);  // version 1
        b.push_back(0xA0);  // short comment
        Be16(b, 7);
        b.push_back(0x98);  // packed bits
        Be16(b, 2);         // row bytes, a bitmap
        BeRect(b, 2, 12);
        BeRect(b, 2, 12);
        BeRect(b, 2, 12);
        Be16(b, 0);
        for (const Bytes& row : {Bytes{0xF0, 0x30}, Bytes{0x0F, 0xC0}}) {
            const Bytes coded = Literal(row);
            b.push_back(static_cast<std::uint8_t>(coded.size()));
            b.insert(b.end(), coded.begin(), coded.end());
        }
        b.push_back(0xFF);
        return b;
    };
    Status status = -99;
    ImageRecord* r = ReadImage(make(12), &status, kFormatPict);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(r->width, 12);
    EXPECT_EQ(r->buffers[0].depth, 1);
    EXPECT_EQ(r->buffers[0].resolutionX, 72);
    const Bytes rgb = Rgb(*r);
    // Set bits are black in the picture: the first four pixels of row 0.
    for (int x = 0; x < 12; ++x) {
        const bool black = x < 4 || x == 10 || x == 11;
        EXPECT_EQ(rgb[static_cast<std::size_t>(x) * 3], black ? 0 : 255) << x;
    }
    // A frame of another size than the bitmap's is a damaged file.
    EXPECT_EQ(ReadImage(make(13), &status, kFormatPict), nullptr);
    EXPECT_EQ(status, kFormatDataEnds);
}

}  // namespace

}  // namespace pict_format_test
