// JPEG-compressed TIFF images in the program's own layout: the stream the
// writing steps append and the offsets they report, and the TIFF reader
// decoding a directory that points at them exactly as `djpeg` decodes the
// stream itself.

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "formats/jpeg_format.h"
#include "formats/tiff_jpeg.h"
#include "formats/tiff_reader.h"
#include "tests/formats/support/format_fixture.h"
#include "tests/formats/support/tiff_builder.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace tiff_jpeg_test {

namespace {

constexpr std::uint32_t kBase = 100;  // bytes already in the file before the stream

class TiffJpegTest : public FormatTest {
protected:
    void SetUp() override
    {
        FormatTest::SetUp();
        TiffReaderResetForTests();
        TiffRegister();
    }
    void TearDown() override
    {
        TiffReaderResetForTests();
        FormatTest::TearDown();
    }

    static Bytes Pattern(std::uint16_t width, std::uint16_t height, int components)
    {
        Bytes p(std::size_t{width} * height * static_cast<std::size_t>(components));
        for (std::size_t i = 0; i < p.size(); ++i)
            p[i] = static_cast<std::uint8_t>((i * 37 / 11 + (i / width) * 5) & 0xFF);
        return p;
    }

    // Runs the three writing steps over the rows, in bands of 16; the file
    // (kBase zero bytes, then the stream) and the context afterwards.
    Bytes Write(const Bytes& rows, std::uint16_t width, std::uint16_t height, int components, FormatContext* c,
                TiffJpegTags* tags)
    {
        MemoryFileStream file(Bytes(kBase, 0));
        *c = FormatContext{};
        c->file = &file;
        c->optionFlags = 0x80 | (90u << 16);
        ImageBuffer& g = c->components[0];
        g.width = width;
        g.height = height;
        g.depth = static_cast<std::int16_t>(8 * components);
        g.bytesPerRow = static_cast<std::uint16_t>(width * components);
        g.resolutionX = 150;
        g.resolutionY = 150;
        EXPECT_EQ(TiffJpegWriteTags(c, tags), kStatusOk);
        for (int top = 0; top < height; top += 16) {
            c->firstRow = static_cast<std::int16_t>(top);
            c->rowCount = static_cast<std::int16_t>(std::min(16, height - top));
            c->rowPointer = const_cast<std::uint8_t*>(rows.data()) + std::size_t(top) * g.bytesPerRow;
            const Status s = TiffJpegWriteRows(c);
            EXPECT_EQ(s, top + 16 >= height ? kFormatAllRowsDone : kStatusOk) << top;
        }
        EXPECT_EQ(TiffJpegWriteEnd(c), kStatusOk);
        EXPECT_EQ(c->jpegCodec, nullptr);
        c->file = nullptr;
        return file.bytes();
    }

    // A TIFF file around the written bytes, its tags as the layout says.
    static Bytes Tiff(const Bytes& written, const FormatContext& c, const TiffJpegTags& t, int components,
                      std::uint16_t omit = 0, std::uint16_t replace = 0, std::uint32_t value = 0)
    {
        TiffBuilder b;
        const std::uint32_t base = b.AddData(written);
        const ImageBuffer& g = c.components[0];
        const JpegTiffOffsets& j = c.jpeg;
        auto tables = [&](const std::uint32_t* offsets) {
            std::vector<std::uint32_t> v;
            for (int k = 0; k < components; ++k)
                v.push_back(base + offsets[k]);
            return v;
        };
        const int d = b.NewDirectory();
        auto put = [&](std::uint16_t tag, std::uint16_t type, std::vector<std::uint32_t> values) {
            if (tag == omit)
                return;
            if (tag == replace)
                values = {value};
            b.Tag(d, tag, type, values);
        };
        put(256, 4, {g.width});
        put(257, 4, {g.height});
        put(258, 3, std::vector<std::uint32_t>(std::size_t(components), 8));
        put(259, 3, {6});
        put(262, 3, {t.photometric});
        put(277, 3, {static_cast<std::uint32_t>(components)});
        put(282, 5, {150, 1});
        put(283, 5, {150, 1});
        put(284, 3, {t.planarConfiguration});
        put(kTiffTagTileWidth, 4, {t.tileWidth});
        put(kTiffTagTileLength, 4, {t.tileLength});
        put(kTiffTagTileOffsets, 4, {base + j.dataOffset});
        put(kTiffTagTileByteCounts, 4, {j.dataLength});
        put(kTiffTagJpegProc, 3, {t.jpegProc});
        put(kTiffTagJpegInterchangeFormat, 4, {base + j.streamOffset});
        put(kTiffTagJpegInterchangeFormatLength, 4, {j.streamLength});
        put(kTiffTagJpegQTables, 4, tables(j.quantTables));
        put(kTiffTagJpegDcTables, 4, tables(j.dcTables));
        put(kTiffTagJpegAcTables, 4, tables(j.acTables));
        return b.Build();
    }

    TempFolder temp_;
};

TEST_F(TiffJpegTest, WrittenStreamReadsBackAsDjpegDecodesIt)
{
    if (!HaveTool("djpeg"))
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    ASSERT_TRUE(temp_.ok());
    const struct {
        const char* name;
        int components;
        std::uint16_t photometric;
    } cases[] = {{"YCbCr", 3, 6}, {"grey", 1, 1}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const std::uint16_t width = 77;
        const std::uint16_t height = 45;
        FormatContext context;
        TiffJpegTags tags;
        const Bytes written = Write(Pattern(width, height, c.components), width, height, c.components, &context, &tags);
        const JpegTiffOffsets& j = context.jpeg;

        EXPECT_EQ(tags.photometric, c.photometric);
        EXPECT_EQ(tags.tileWidth, 80u);
        EXPECT_EQ(tags.tileLength, 48u);
        EXPECT_EQ(tags.jpegProc, 1);
        EXPECT_EQ(tags.planarConfiguration, 1);
        EXPECT_EQ(tags.tableCount, static_cast<std::uint32_t>(c.components));
        // The stream was appended at the end, and every offset points past
        // its segment's marker.
        ASSERT_EQ(j.streamOffset, kBase + 2);
        ASSERT_EQ(std::size_t{j.streamOffset} + j.streamLength, written.size());
        EXPECT_EQ(written[kBase], 0xFF);
        EXPECT_EQ(written[kBase + 1], 0xD8);
        EXPECT_EQ(written[written.size() - 2], 0xFF);
        EXPECT_EQ(written.back(), 0xD9);
        for (int k = 0; k < c.components; ++k) {
            EXPECT_EQ(written[j.quantTables[k] - 1], 0xDB) << k;
            EXPECT_EQ(written[j.dcTables[k] - 1], 0xC4) << k;
            EXPECT_EQ(written[j.acTables[k] - 1], 0xC4) << k;
            // The DC and AC segments of a component carry class 0 and 1.
            EXPECT_EQ(written[j.dcTables[k] + 2] >> 4, 0) << k;
            EXPECT_EQ(written[j.acTables[k] + 2] >> 4, 1) << k;
        }
        EXPECT_EQ(std::size_t{j.dataOffset} + j.dataLength + 2, written.size());

        // The stream on its own, as djpeg decodes it.
        Bytes stream = {0xFF, 0xD8};
        stream.insert(stream.end(), written.begin() + j.streamOffset, written.end());
        SaveFile(temp_ / "stream.jpg", stream);
        int w = 0, h = 0;
        const Bytes whole = PnmToRgb(RunForOutput("djpeg -pnm '" + (temp_ / "stream.jpg") + "'"), &w, &h);
        // The stream's frame is the tile, so that libtiff decodes it as one;
        // the image is its top left corner.
        ASSERT_EQ(w, static_cast<int>(tags.tileWidth));
        ASSERT_EQ(h, static_cast<int>(tags.tileLength));
        Bytes expected;
        for (int y = 0; y < height; ++y)
            expected.insert(expected.end(), whole.begin() + y * w * 3, whole.begin() + (y * w + width) * 3);

        Status status = 0;
        ImageRecord* r = ReadImage(Tiff(written, context, tags, c.components), &status, kFormatTiff);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_NE(r, nullptr);
        EXPECT_EQ(r->bitsPerPixel, 8 * c.components);
        EXPECT_NE(r->formatFlags & kTiffFlagJpeg, 0u);
        EXPECT_TRUE(Rgb(*r) == expected);
    }
}

TEST_F(TiffJpegTest, BrokenDirectoriesFailTheRead)
{
    FormatContext context;
    TiffJpegTags tags;
    const Bytes written = Write(Pattern(40, 30, 3), 40, 30, 3, &context, &tags);
    const struct {
        const char* name;
        std::uint16_t omit;
        std::uint16_t replace;
        std::uint32_t value;
    } cases[] = {
        {"no quantisation tables", kTiffTagJpegQTables, 0, 0},
        {"no AC tables", kTiffTagJpegAcTables, 0, 0},
        {"no data offset", kTiffTagTileOffsets, 0, 0},
        {"DC table past the end", 0, kTiffTagJpegDcTables, 0xFFFFFF00u},
        {"data past the end", 0, kTiffTagTileOffsets, 0x7FFFFFFFu},
        {"data cut short", 0, kTiffTagTileByteCounts, 10},
        {"table offset at the data", 0, kTiffTagJpegQTables, 8},
        // Four samples make a 32-bit image, which the layout has no form for.
        {"four samples", 0, 277, 4},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = 0;
        EXPECT_EQ(ReadImage(Tiff(written, context, tags, 3, c.omit, c.replace, c.value), &status, kFormatTiff),
                  nullptr);
        EXPECT_EQ(status, kTiffJpegReadFailed);
        EXPECT_FALSE(FormatReadIsOpen());
    }
}

TEST_F(TiffJpegTest, AnIncompleteImageIsReleasedAsAFailure)
{
    MemoryFileStream file;
    FormatContext c{};
    c.file = &file;
    ImageBuffer& g = c.components[0];
    g.width = 20;
    g.height = 20;
    g.depth = 8;
    g.bytesPerRow = 20;
    TiffJpegTags tags;
    ASSERT_EQ(TiffJpegWriteTags(&c, &tags), kStatusOk);
    const Bytes rows(20 * 5, 9);
    c.rowPointer = const_cast<std::uint8_t*>(rows.data());
    c.rowCount = 5;
    EXPECT_EQ(TiffJpegWriteRows(&c), kStatusOk);
    EXPECT_EQ(TiffJpegWriteEnd(&c), kJpegCompressFailed);
    EXPECT_EQ(c.jpegCodec, nullptr);
    EXPECT_TRUE(file.bytes().empty()) << "nothing is appended for an incomplete image";

    // A depth the layout has no form for is refused at once.
    g.depth = 32;
    EXPECT_EQ(TiffJpegWriteTags(&c, &tags), kJpegDecodeFailed);
    EXPECT_EQ(c.jpegCodec, nullptr);
}

}  // namespace

}  // namespace tiff_jpeg_test
