// Each format keeps the state of an open file in that file's context, so two
// files of one format can be read at once: rows taken from two files in turn,
// one row at a time, are the rows each file gives when read alone.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/bmp_format.h"
#include "formats/formats_startup.h"
#include "formats/gif_format.h"
#include "formats/pcx_format.h"
#include "formats/targa_format.h"
#include "formats/tiff_reader.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/oracle.h"

namespace interleaved_read_test {

namespace {

// The entries stand in the order the helpers call them: open, begin, rows, end, close.
const FormatCallbacks kTiffReader{TiffReadStart, TiffReadBegin, TiffReadRows, TiffReadEnd, TiffReadClose};

// One file open through a reader's callbacks on a context of its own.
struct OpenRead {
    // Open stores the address of the file member in the context, so an OpenRead must stay where it
    // is, neither copied nor moved, while its read is open.
    explicit OpenRead(const Bytes& bytes) : file(bytes) {}
    MemoryFileStream file;
    FormatContext context{};
    // Set once the reader's open callback has succeeded, and it decides whether Close has anything
    // to end.
    bool open = false;
};

// The helpers are handed the reader and the OpenRead they work on, and the fixture keeps neither,
// so a test can hold two reads open and switch between them at each row.
class InterleavedReadTest : public ToolOracleTest {
protected:
    void SetUp() override
    {
        ToolOracleTest::SetUp();
        FileFormatsStartup();
    }
    // The reader hooks and the TIFF reader are reset before the base fixture is torn down, so
    // nothing a test left in them reaches the next test.
    void TearDown() override
    {
        FormatResetReaderHooks();
        TiffReaderResetForTests();
        ToolOracleTest::TearDown();
    }

    // Opens the file and begins component 0. A negative status from begin is returned in place of
    // the open status, and by then r.open is already true because the reader's open did succeed. A
    // begin status of zero or more is dropped and the open status returned.
    static Status Open(const FormatCallbacks& reader, OpenRead& r)
    {
        r.context.file = &r.file;
        const Status status = reader.open(&r.context);
        r.open = status == kStatusOk;
        if (r.open) {
            r.context.component = 0;
            if (Status begun = reader.begin(&r.context); begun < 0)
                return begun;
        }
        return status;
    }

    // Reads row y of the open file into its place in rows: true on success.
    static bool Row(const FormatCallbacks& reader, OpenRead& r, int y, Bytes& rows)
    {
        const ImageBuffer& g = r.context.components[0];
        r.context.firstRow = static_cast<std::int16_t>(y);
        r.context.rowCount = 1;
        // The pointer is set anew for each call because a call asks for one row: with 291 bytes to
        // a row, row 2 lands at byte 582 of rows. The buffer must already hold bytesPerRow times
        // height bytes.
        r.context.rowPointer = rows.data() + std::size_t(y) * g.bytesPerRow;
        return reader.rows(&r.context) >= 0;
    }

    // Undoes Open in reverse, end before close. It does nothing for a file that never opened, and
    // clearing the flag makes a second call harmless.
    static void Close(const FormatCallbacks& reader, OpenRead& r)
    {
        if (r.open) {
            EXPECT_EQ(reader.end(&r.context), kStatusOk);
            EXPECT_EQ(reader.close(&r.context), kStatusOk);
        }
        r.open = false;
    }

    // Every row of one file read alone.
    static Bytes Alone(const FormatCallbacks& reader, const Bytes& bytes)
    {
        OpenRead r(bytes);
        if (Open(reader, r) != kStatusOk)
            return {};
        const ImageBuffer& g = r.context.components[0];
        Bytes rows(std::size_t{g.bytesPerRow} * g.height);
        for (int y = 0; y < g.height; ++y)
            if (!Row(reader, r, y, rows)) {
                // A partly read picture is emptied, so callers need to test for one sign of
                // failure, an empty result. The break still passes through Close.
                rows.clear();
                break;
            }
        Close(reader, r);
        return rows;
    }

    // Has ImageMagick make a file in the test's folder and returns its bytes, or none if the
    // command fails. With "BMP3:" the command ends in BMP3:'folder/a.bmp', which the shell joins
    // into one argument; a space there would split the prefix from the name.
    Bytes Magick(const std::string& make, const std::string& name)
    {
        const std::string path = dir_ + "/" + name;
        // A format prefix such as "BMP3:" goes right before the name.
        const std::string gap = make.ends_with(':') ? "" : " ";
        const std::string command = std::string(kMagick) + " " + make + gap + "'" + path + "' 2>/dev/null";
        if (std::system(command.c_str()) != 0)
            return {};
        return LoadFile(path);
    }
};

// The two pictures differ in width and in height, so state shared between the reads would show as
// rows of the wrong length or place. The second is 9 rows taller, and rows 61 to 69 are read from
// it after the first has run out.
TEST_F(InterleavedReadTest, TwoFilesOfEachFormatReadRowByRowInTurnDecodeExactly)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    // The fixed seed makes the random plasma the same picture on each run.
    const std::string first = "-size 97x61 -seed 3 plasma:fractal -depth 8";
    const std::string second = "-size 83x70 gradient:navy-orange -swirl 200 -depth 8";
    const struct {
        const char* name;
        FormatCallbacks reader;
        const char* options;  // after the picture, before the file name
        const char* prefix;   // the file name's format prefix
        const char* extension;
    } cases[] = {
        {"BMP", BmpReaderCallbacks(), "", "BMP3:", "bmp"},
        {"BMP 8 bits", BmpReaderCallbacks(), "-colors 60 -type Palette -compress None", "BMP3:", "bmp"},
        {"PCX", PcxReaderCallbacks(), "", "", "pcx"},
        {"GIF", GifReaderCallbacks(), "", "", "gif"},
        {"GIF interlaced", GifReaderCallbacks(), "-interlace GIF", "", "gif"},
        {"Targa", TgaReaderCallbacks(), "-compress RLE", "", "tga"},
        {"TIFF LZW", kTiffReader, "-compress LZW", "", "tif"},
        {"TIFF LZW predictor", kTiffReader, "-compress LZW -define tiff:predictor=2", "", "tif"},
        {"TIFF PackBits", kTiffReader, "-compress RLE -define tiff:rows-per-strip=100", "", "tif"},
        {"TIFF none", kTiffReader, "-compress None", "", "tif"},
        {"TIFF 1 bit", kTiffReader, "-monochrome -compress RLE", "", "tif"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cases with the same extension overwrite each other's files, which does no harm because
        // the bytes are loaded into memory at once.
        const Bytes a = Magick(first + " " + c.options + " " + c.prefix, std::string("a.") + c.extension);
        const Bytes b = Magick(second + " " + c.options + " " + c.prefix, std::string("b.") + c.extension);
        ASSERT_FALSE(a.empty());
        ASSERT_FALSE(b.empty());
        // The reference rows are read first, each file opened and closed before the next, so no
        // other read is open to disturb them.
        const Bytes aloneA = Alone(c.reader, a);
        const Bytes aloneB = Alone(c.reader, b);
        ASSERT_FALSE(aloneA.empty());
        ASSERT_FALSE(aloneB.empty());

        OpenRead ra(a);
        OpenRead rb(b);
        ASSERT_EQ(Open(c.reader, ra), kStatusOk);
        ASSERT_EQ(Open(c.reader, rb), kStatusOk);
        // Equal pointers would mean that both contexts lean on one decoder state, or that neither
        // has any.
        EXPECT_NE(ra.context.codec, rb.context.codec) << "each file has a state of its own";
        const ImageBuffer& ga = ra.context.components[0];
        const ImageBuffer& gb = rb.context.components[0];
        Bytes rowsA(std::size_t{ga.bytesPerRow} * ga.height);
        Bytes rowsB(std::size_t{gb.bytesPerRow} * gb.height);
        for (int y = 0; y < std::max<int>(ga.height, gb.height); ++y) {
            if (y < ga.height) {
                ASSERT_TRUE(Row(c.reader, ra, y, rowsA)) << "row " << y;
            }
            if (y < gb.height) {
                ASSERT_TRUE(Row(c.reader, rb, y, rowsB)) << "row " << y;
            }
        }
        Close(c.reader, ra);
        Close(c.reader, rb);
        EXPECT_TRUE(rowsA == aloneA);
        EXPECT_TRUE(rowsB == aloneB);
        // If both files gave the same rows, a reader that mixed them up would still pass the two
        // checks above.
        EXPECT_NE(aloneA, aloneB);
    }
}

// The rows each file gives alone are the pixels ImageMagick decodes, so the
// rows read in turn are exact, not merely alike.
TEST_F(InterleavedReadTest, RowsReadAloneArePixelExact)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* name;
        FormatCallbacks reader;
        const char* make;
    } cases[] = {
        {"rgb.bmp", BmpReaderCallbacks(), "-size 97x61 -seed 3 plasma:fractal -depth 8 BMP3:"},
        {"rgb.pcx", PcxReaderCallbacks(), "-size 97x61 -seed 3 plasma:fractal -depth 8"},
        {"rgb.tga", TgaReaderCallbacks(), "-size 97x61 -seed 3 plasma:fractal -depth 8 -compress RLE"},
        {"rgb.tif", kTiffReader, "-size 97x61 -seed 3 plasma:fractal -depth 8 -compress LZW"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Bytes bytes = Magick(c.make, c.name);
        ASSERT_FALSE(bytes.empty());
        const Bytes expected =
            RunForOutput(std::string(kMagick) + " '" + dir_ + "/" + c.name + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
        // 97 x 61 pixels of three bytes make 17751 bytes with no padding. The reader's rows must
        // be packed the same way to match: a BMP file pads its 291-byte rows to 292, and that
        // extra byte must not come through. The size check also catches a failed command, whose
        // output would be short.
        ASSERT_EQ(expected.size(), 97u * 61u * 3u);
        EXPECT_TRUE(Alone(c.reader, bytes) == expected);
    }
}

}  // namespace

}  // namespace interleaved_read_test
