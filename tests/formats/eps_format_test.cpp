/*
 * Checks the EPS and DCS writer and reader from several sides. Sample pictures are written and
 * read back, the emitted text is searched for exact header lines, hand-made files are fed to the
 * reader, and external tools judge the output where they are installed. The first fixture
 * registers the EPS format and builds sample images, and many tests pass those through WriteImage
 * and ReadImage in memory. Two DCS tests call the writer's callbacks themselves, in the order
 * open, begin, rows, end, close. The second fixture extends the first with TIFF support and a
 * folder of its own, so that SaveImageAs can be judged by the files it leaves on disk.
 */
#include "formats/eps_format.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "formats/preview_loader.h"
#include "formats/safe_save.h"
#include "formats/save_driver.h"
#include "formats/tiff_reader.h"
#include "formats/tiff_writer.h"
#include "formats/writer_dispatch.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace eps_format_test {

namespace {

// Built from the iterator range, not from a C string, so zero bytes in binary image data survive
// and the length stays exact.
std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }
Bytes FromText(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The bytes after the token line.
std::string DataOf(const std::string& eps)
{
    // The newline in front keeps the search off the other places the token occurs: in quotes on
    // the %ImageData line, and after a slash where the PostScript defines it. The pattern is 12
    // characters long, a newline, ten letters and a newline, hence the 12 skipped below. Without a
    // token line the result is empty, so later comparisons fail instead of reading header text as
    // data.
    const std::size_t at = eps.find("\nbeginimage\n");
    return at == std::string::npos ? std::string() : eps.substr(at + 12);
}

// Fixture for tests that need only the EPS format. Registration is repeated for each test, because
// WriteImage and ReadImage are asked for the format by its id, kFormatEps.
class EpsFormatTest : public RoundTripTest {
protected:
    void SetUp() override
    {
        RoundTripTest::SetUp();
        EpsRegister();
    }

    // Builds a w by h test picture whose pixels follow from their position, so swapped rows,
    // columns or channels show up in a comparison. One byte is pushed per pixel for 1-bit, grey
    // and indexed images, and three for 24-bit. The result may be null when MakeImageWith gives
    // none, so callers assert on it before use.
    ImageRecord* Sample(std::int16_t depth, std::int16_t type, int w, int h)
    {
        Bytes pixels;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                if (depth == 24) {
                    // Red runs from 0 to 255 across the row and green does the same down the
                    // columns. For a width of 100, x = 1 gives 255 / 99 = 2 and x = 2 gives 510 /
                    // 99 = 5. The max keeps the divisor at 1 for a picture one pixel wide or high.
                    pixels.push_back(static_cast<std::uint8_t>(x * 255 / std::max(1, w - 1)));
                    pixels.push_back(static_cast<std::uint8_t>(y * 255 / std::max(1, h - 1)));
                    pixels.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
                } else if (depth == 1) {
                    // Runs of three equal pixels, inverted from one row to the next: row 0 starts
                    // 0, 0, 0, 255, 255, 255 and row 1 starts with 255. A run of three never lines
                    // up with whole bytes, so a mistake in bit order or row padding becomes
                    // visible.
                    pixels.push_back((x / 3 + y) % 2 ? 255 : 0);
                } else {
                    pixels.push_back(static_cast<std::uint8_t>((x * 5 + y * 11) % 256));
                }
            }
        ImageRecord* r = MakeImageWith(depth, type, static_cast<std::uint16_t>(w), static_cast<std::uint16_t>(h), pixels);
        if (r && type == kImageTypeIndexed) {
            // The second component, 255 - i, differs for each index, so two indices never share a
            // colour and a wrong index cannot pass unseen. The other two wrap at 256: entry 100 is
            // 300 - 256 = 44, then 155, then 1100 - 1024 = 76.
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

// Every kind written reads back through our reader with the same pixels.
TEST_F(EpsFormatTest, WrittenFilesReadBackWithTheirPixels)
{
    // readDepth is the depth expected after reading, which differs from the written one for
    // indexed images: they come back as 24-bit colour. Flags of 0 select hexadecimal data.
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        std::uint32_t flags;
        std::int16_t readDepth;
    } cases[] = {
        {"colour, hex", 24, kImageTypeRgb, 0, 24},
        {"colour, binary", 24, kImageTypeRgb, kEpsFlagBinary, 24},
        {"grey, hex", 8, kImageTypeGrey, 0, 8},
        {"grey, binary", 8, kImageTypeGrey, kEpsFlagBinary, 8},
        {"indexed becomes colour", 8, kImageTypeIndexed, 0, 24},
        {"1-bit", 1, kImageTypeBitmap, 0, 1},
        {"1-bit, binary", 1, kImageTypeBitmap, kEpsFlagBinary, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A width of 45 is no multiple of 8, so a packed 1-bit row fills five bytes and uses only
        // five bits of the sixth. Padding bits that leaked into the picture would break the
        // comparison below.
        ImageRecord* r = Sample(c.depth, c.type, 45, 11);
        ASSERT_NE(r, nullptr);
        // Starts at a value other than the expected one, so a call that never sets the status
        // cannot be taken for a success.
        Status status = -99;
        const Bytes file = WriteImage(r, kFormatEps, c.flags, &status);
        ASSERT_EQ(status, kStatusOk);
        ImageRecord* back = ReadImage(file, &status, kFormatEps);
        ASSERT_EQ(status, kStatusOk);
        ASSERT_NE(back, nullptr);
        EXPECT_EQ(back->width, 45);
        EXPECT_EQ(back->height, 11);
        EXPECT_EQ(back->buffers[0].depth, c.readDepth);
        EXPECT_EQ(back->buffers[0].resolutionX, kEpsResolution);
        // Both sides are expanded to RGB first, which lets an indexed original be compared with
        // the 24-bit image read back.
        EXPECT_EQ(Rgb(*back), Rgb(*r));
    }
}

// Pins the header text for a 100 by 50 colour image, in hexadecimal and in binary, then changes
// the resolution on the same record and writes again to see the box follow.
TEST_F(EpsFormatTest, HeaderNumbersDescribeTheImage)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 100, 50);
    ASSERT_NE(r, nullptr);
    Status status = -99;
    const std::string hex = Text(WriteImage(r, kFormatEps, 0, &status));
    ASSERT_EQ(status, kStatusOk);
    // Searching backwards from position 0 can match only at the start, so this requires the file
    // to begin with the line, not just to contain it.
    EXPECT_EQ(hex.rfind("%!PS-Adobe-3.0 EPSF-3.0\n", 0), 0u);
    EXPECT_NE(hex.find("\n%%BoundingBox: 0 0 100 50\n"), std::string::npos);
    // The numbers are width, height, bits per sample, 3 colour channels, 1 for the extra grey
    // line, bytes in one channel's line, and the data encoding. The encoding is 2 for hexadecimal
    // here and 1 for binary in the second file.
    EXPECT_NE(hex.find("\n%ImageData: 100 50 8 3 1 100 2 \"beginimage\"\n"), std::string::npos);
    const std::string binary = Text(WriteImage(r, kFormatEps, kEpsFlagBinary, &status));
    ASSERT_EQ(status, kStatusOk);
    EXPECT_NE(binary.find("\n%ImageData: 100 50 8 3 1 100 1 \"beginimage\"\n"), std::string::npos);
    // The name readstring is not a part of readhexstring, so the two checks are independent: the
    // binary file must use the first operator and must not mention the other.
    EXPECT_NE(binary.find("readstring"), std::string::npos);
    EXPECT_EQ(binary.find("readhexstring"), std::string::npos);
    // Red, green, blue and grey lines of 100 bytes for each of 50 rows.
    const std::string data = DataOf(binary);
    // The first three bytes are the red values of x = 0, 1 and 2, not one pixel's red, green and
    // blue: each row is stored channel by channel. The explicit length 3 is needed because the
    // leading zero byte would otherwise end the literal.
    EXPECT_EQ(data.substr(0, 3), std::string("\x00\x02\x05", 3));
    // Finding the trailer at exactly 20000 also shows that binary data carries no line breaks, as
    // any added byte would push the trailer further on.
    EXPECT_EQ(data.find("%\n%%Trailer"), std::size_t{50 * 4 * 100});

    // The axes are scaled separately: 100 pixels at 300 dpi are 100 * 72 / 300 = 24 points, and 50
    // pixels at 150 dpi are 50 * 72 / 150 = 24 points as well.
    r->buffers[0].resolutionX = 300;
    r->buffers[0].resolutionY = 150;
    const std::string scaled = Text(WriteImage(r, kFormatEps, 0, &status));
    EXPECT_NE(scaled.find("\n%%BoundingBox: 0 0 24 24\n"), std::string::npos);
}

// Hexadecimal data breaks after every 40 bytes and after each line's last.
TEST_F(EpsFormatTest, HexLinesBreakEveryFortyBytes)
{
    // The two widths cover both endings of a row. 100 bytes leave a remainder of 20 after two full
    // lines, while 40 bytes end exactly on a break, where the row's own line end still follows and
    // leaves an empty line.
    for (int width : {100, 40}) {
        SCOPED_TRACE(width);
        ImageRecord* r = Sample(8, kImageTypeGrey, width, 1);
        ASSERT_NE(r, nullptr);
        Status status = -99;
        const std::string data = DataOf(Text(WriteImage(r, kFormatEps, 0, &status)));
        ASSERT_EQ(status, kStatusOk);
        const std::string line = data.substr(0, data.find("%\n%%Trailer"));
        // Reduces the data to a readable shape: the number of bytes in each run, then R or N for
        // each carriage return or line feed. Two hex digits make one byte, hence run / 2. An empty
        // run adds no number, so 40 bytes followed by two breaks give 40RNRN.
        std::string shape;
        std::size_t run = 0;
        for (char ch : line) {
            if (ch == '\r' || ch == '\n') {
                if (run)
                    shape += std::to_string(run / 2);
                shape += ch == '\r' ? "R" : "N";
                run = 0;
            } else {
                ++run;
            }
        }
        EXPECT_EQ(shape, width == 100 ? "40RN40RN20RN" : "40RNRN");
    }
}

// A file name ends up inside a PostScript string and on a comment line, where a stray parenthesis
// or newline would change the meaning of the file. The test covers the helper alone first, then a
// title made from a hostile path.
TEST_F(EpsFormatTest, NamesAreMadeSafeForPostScript)
{
    // With true, parentheses and backslashes each gain a backslash in front. The next line shows
    // control characters, here the newline and 0x7F, each replaced by one underscore.
    EXPECT_EQ(EpsSafeName("a(b)\\c", true), "a\\(b\\)\\\\c");
    EXPECT_EQ(EpsSafeName("line\nbreak\x7F", false), "line_break_");
    ImageRecord* r = Sample(8, kImageTypeGrey, 4, 2);
    ASSERT_NE(r, nullptr);
    // The path unites the hard cases: a closing parenthesis that would end the title string, a
    // newline that would start a new line, and an %%EOF that would then read as the end of the
    // document. Only the part after the last slash reaches the title.
    std::strcpy(r->path, "/tmp/odd)\n%%EOF(name.x.eps");
    Status status = -99;
    const std::string eps = Text(WriteImage(r, kFormatEps, 0, &status));
    ASSERT_EQ(status, kStatusOk);
    // The title is the file's name as it is, its extension's case too.
    EXPECT_NE(eps.find("\n%%Title: (odd\\)_%%EOF\\(name.x.eps)\n"), std::string::npos) << eps.substr(0, 200);
    EXPECT_EQ(eps.find("\n%%EOF("), std::string::npos);
}

// Ghostscript draws what we wrote as the image's own pixels.
TEST_F(EpsFormatTest, GhostscriptRendersOurFilesAsTheImage)
{
    if (!HaveTool("gs"))
        VISTRL_ORACLE_MISSING("Ghostscript");
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        std::uint32_t flags;
    } cases[] = {
        {"colour-hex.eps", 24, kImageTypeRgb, 0},
        {"colour-binary.eps", 24, kImageTypeRgb, kEpsFlagBinary},
        {"grey-hex.eps", 8, kImageTypeGrey, 0},
        {"grey-binary.eps", 8, kImageTypeGrey, kEpsFlagBinary},
        {"indexed.eps", 8, kImageTypeIndexed, 0},
        {"mono.eps", 1, kImageTypeBitmap, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = Sample(c.depth, c.type, 61, 23);
        ASSERT_NE(r, nullptr);
        Status status = -99;
        const Bytes eps = WriteImage(r, kFormatEps, c.flags, &status);
        ASSERT_EQ(status, kStatusOk);
        // The case name doubles as the file name, so each case has its own file in the test
        // folder.
        const std::string path = dir_ + "/" + c.name;
        SaveFile(path, eps);
        int w = 0, h = 0;
        // Standard output carries the picture itself, so -q is needed to keep Ghostscript's
        // messages out of it. At -r72 one point is one pixel, and -dEPSCrop cuts the page to the
        // bounding box, which is why the drawn size must equal the image's.
        const Bytes drawn = PnmToRgb(
            RunForOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=- '" + path +
                         "' 2>/dev/null"),
            &w, &h);
        ASSERT_EQ(w, 61);
        ASSERT_EQ(h, 23);
        const Bytes own = Rgb(*r);
        // Must come before the loop, which indexes both buffers by the size of one of them.
        ASSERT_EQ(drawn.size(), own.size());
        int worst = 0;
        for (std::size_t i = 0; i < own.size(); ++i)
            worst = std::max(worst, std::abs(int(drawn[i]) - int(own[i])));
        // One level of difference per sample is allowed for rounding when the values pass through
        // the interpreter's colour arithmetic.
        EXPECT_LE(worst, 1);
    }
}

// The bounding box holds the whole picture as it is drawn, rounded up to
// whole points: Ghostscript cropping to it keeps every row and column, and a
// picture of a few pixels still gets a box it accepts.
TEST_F(EpsFormatTest, BoundingBoxEnclosesTheWholePicture)
{
    // Only asked here and reported at the end of the test, so the box text of every case is still
    // checked on a machine without Ghostscript.
    const bool gs = HaveTool("gs");
    const struct {
        int width;
        int height;
        int dpi;
        const char* box;
    } cases[] = {
        {100, 50, 72, "0 0 100 50"},
        {100, 50, 300, "0 0 24 12"},   // whole points stay as they are
        {301, 211, 300, "0 0 73 51"},  // 72.24 x 50.64 points
        {3, 2, 300, "0 0 1 1"},        // 0.72 x 0.48 points
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.box);
        ImageRecord* r = Sample(8, kImageTypeGrey, c.width, c.height);
        ASSERT_NE(r, nullptr);
        r->buffers[0].resolutionX = static_cast<std::uint16_t>(c.dpi);
        r->buffers[0].resolutionY = static_cast<std::uint16_t>(c.dpi);
        Status status = -99;
        const Bytes eps = WriteImage(r, kFormatEps, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        EXPECT_NE(Text(eps).find(std::string("\n%%BoundingBox: ") + c.box + "\n"), std::string::npos);
        if (!gs)
            continue;
        // Drawn at the picture's own resolution, the cropped page holds the
        // picture pixel for pixel in its lower left corner.
        const std::string path = dir_ + "/box.eps";
        SaveFile(path, eps);
        int w = 0, h = 0;
        const Bytes drawn = PnmToRgb(RunForOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r" +
                                                  std::to_string(c.dpi) + " -sDEVICE=ppmraw -sOutputFile=- '" +
                                                  path + "' 2>/dev/null"),
                                     &w, &h);
        // The page may exceed the picture because the box was rounded up: 73 points at 300 dpi are
        // about 304 pixels for a picture 301 wide. These two checks also keep the index arithmetic
        // below inside the buffer.
        ASSERT_GE(w, c.width);
        ASSERT_GE(h, c.height);
        const Bytes own = Rgb(*r);
        int worst = 0;
        for (int y = 0; y < c.height; ++y)
            for (int x = 0; x < c.width; ++x)
                for (int k = 0; k < 3; ++k) {
                    // The drawn page is stored top row first while the picture sits at the bottom,
                    // so its first row lies h - height rows down. With a page 213 rows high and a
                    // picture of 211, picture row 0 is page row 2.
                    const auto at = static_cast<std::size_t>(((h - c.height + y) * w + x) * 3 + k);
                    const auto mine = static_cast<std::size_t>((y * c.width + x) * 3 + k);
                    worst = std::max(worst, std::abs(int(drawn[at]) - int(own[mine])));
                }
        EXPECT_LE(worst, 1);
    }
    if (!gs)
        VISTRL_ORACLE_MISSING("Ghostscript");
}

// One hand-written file with the status its reading must end in. Pixels are compared only for
// cases expected to succeed.
struct ReadCase {
    const char* name;
    std::string file;
    Status status;
};

// Assembles a small EPS file for a 3 by 2 picture. The text in before goes between the first line
// and the bounding box, to push the box down, and imageData becomes the %ImageData line. The body
// always uses the token beginimage, whatever token imageData announces, which is how the case
// without a matching token line is made.
std::string Hand(const std::string& before, const std::string& imageData, const std::string& data)
{
    return "%!PS-Adobe-3.0 EPSF-3.0\n" + before + "%%BoundingBox: 0 0 3 2\n%ImageData: " + imageData +
           "\n%%EndComments\n/beginimage {} def\nbeginimage\n" + data;
}

// Hand-written files: what is read and what is refused.
TEST_F(EpsFormatTest, HandWrittenFilesReadOrAreRefused)
{
    // Reads as 3 by 2 pixels, 8 bits, one channel, no extra grey line, 3 bytes per line,
    // hexadecimal. The data must therefore hold six bytes, and the valid cases supply 0A to 0F.
    const std::string grey = "3 2 8 1 0 3 2 \"beginimage\"";
    std::string twentyLines;
    for (int i = 0; i < 20; ++i)
        twentyLines += "%comment\n";
    const std::vector<ReadCase> cases = {
        {"hex split anyhow, with spaces", Hand("", grey, "0 A\r\n0B 0\nc\t0D\r\r\n  0e0F\n"), kStatusOk},
        {"lower-case hex", Hand("", grey, "0a0b0c0d0e0f\n"), kStatusOk},
        {"bounding box 20 lines on", Hand(twentyLines.substr(9), grey, "0A0B0C0D0E0F\n"), kStatusOk},
        {"bounding box 21 lines on", Hand(twentyLines, grey, "0A0B0C0D0E0F\n"), kFormatPartMissing},
        {"not PostScript", "%!PX-Adobe\n" + Hand("", grey, "0A0B0C0D0E0F\n").substr(24), kFormatPartMissing},
        {"data ends early", Hand("", grey, "0A0B0C0D0E\n"), kFormatPartMissing},
        {"mode 200", Hand("", "3 2 8 200 0 3 2 \"beginimage\"", "00\n"), kStatusUnsupported},
        {"bits 1 with colour", Hand("", "3 2 1 3 0 1 2 \"beginimage\"", "00\n"), kStatusUnsupported},
        {"bytes per line past the row", Hand("", "3 2 8 1 0 300 2 \"beginimage\"", "00\n"), kStatusUnsupported},
        {"negative width", Hand("", "-3 2 8 1 0 3 2 \"beginimage\"", "00\n"), kStatusUnsupported},
        {"huge height", Hand("", "3 70000 8 1 0 3 2 \"beginimage\"", "00\n"), kStatusUnsupported},
        {"token of 250 characters", Hand("", "3 2 8 1 0 3 2 \"" + std::string(250, 'x') + "\"", "00\n"),
         kStatusUnsupported},
        {"no token line", Hand("", "3 2 8 1 0 3 2 \"startdata\"", "0A0B0C0D0E0F\n"), kFormatPartMissing},
    };
    for (const ReadCase& c : cases) {
        SCOPED_TRACE(c.name);
        Status status = -99;
        ImageRecord* r = ReadImage(FromText(c.file), &status, kFormatEps);
        EXPECT_EQ(status, c.status);
        if (c.status == kStatusOk && r) {
            const Bytes rgb = Rgb(*r);
            // Grey expands to three equal samples, so the first of each triple is enough. The six
            // pixels must be 0A to 0F in order.
            for (int i = 0; i < 6; ++i)
                EXPECT_EQ(rgb[static_cast<std::size_t>(i) * 3], 0x0A + i);
        }
    }
}

// A DOS binary header: the PostScript is read from its stored offset, and a
// preview before it that holds the token is not taken for the data.
TEST_F(EpsFormatTest, BinaryHeaderOffsetIsFollowed)
{
    const std::string ps = Hand("", "3 2 8 1 0 3 2 \"beginimage\"", "0A0B0C0D0E0F\n");
    Bytes file = {0xC5, 0xD0, 0xD3, 0xC6};
    // The four signature bytes are followed by the PostScript's offset and length, both
    // little-endian. The offset is 50: the 30-byte header plus 20 bytes of decoy.
    Le32(file, 30 + 20);
    Le32(file, static_cast<std::uint32_t>(ps.size()));
    file.resize(30, 0);
    // Holds a token line and hex digits for white pixels, 19 bytes in all; the resize below adds
    // one blank to reach offset 50. A reader that searched from the start of the file would return
    // FF as its first pixel instead of 0A.
    const std::string decoy = "beginimage\nFFFFFF\n\n";
    file.insert(file.end(), decoy.begin(), decoy.end());
    file.resize(50, ' ');
    file.insert(file.end(), ps.begin(), ps.end());
    Status status = -99;
    ImageRecord* r = ReadImage(file, &status, kFormatEps);
    ASSERT_EQ(status, kStatusOk);
    EXPECT_EQ(Rgb(*r)[0], 0x0A);
    MemoryFileStream probe(file);
    ImageBuffer out{};
    // The probe reports a match with 1 and fills in the picture's size; plain text gives 0.
    EXPECT_EQ(EpsProbe(&probe, &out), 1);
    EXPECT_EQ(out.width, 3);
    MemoryFileStream text(FromText("just some text\n"));
    EXPECT_EQ(EpsProbe(&text, &out), 0);
}

// A DCS set: the master names its plates; each plate holds its channel inverted.
TEST_F(EpsFormatTest, DcsPlatesHoldTheirChannelsInverted)
{
    MemoryFileStream master, cyan, magenta, yellow, black;
    // Set up by hand because the writer is driven without the save driver: the context needs a
    // stream for the master and for each plate, in the order cyan, magenta, yellow, black.
    FormatContext c{};
    c.file = &master;
    c.plates[0] = &cyan;
    c.plates[1] = &magenta;
    c.plates[2] = &yellow;
    c.plates[3] = &black;
    c.printOptions.output_kind = kPrintKindDcs;
    c.optionFlags = kEpsFlagBinary;
    c.geometry.width = 3;
    c.geometry.height = 1;
    c.geometry.depth = 32;
    c.geometry.imageType = kImageTypeCmyk;
    c.geometry.resolutionX = 72;
    c.geometry.resolutionY = 72;
    ImageRecord* record = Track(CreateImageRecord());
    ASSERT_NE(record, nullptr);
    // The plate names and titles are derived from this path: the folder is dropped, and the
    // extension gives way to the plate's letter.
    std::strcpy(record->path, "/a/photo.dcs");
    c.record = record;
    const FormatCallbacks w = EpsWriterCallbacks();
    // The callbacks depend on this order: open sets up the component that describes the rows
    // expected, and rows takes its input from rowPointer, firstRow and rowCount, which must be
    // filled in before the call.
    ASSERT_EQ(w.open(&c), kStatusOk);
    EXPECT_EQ(c.components[0].depth, 32);
    ASSERT_EQ(w.begin(&c), kStatusOk);
    // Three interleaved CMYK pixels. The cyan plate takes every fourth byte from the first, 10, 11
    // and 12, and must hold 245, 244 and 243.
    std::uint8_t row[12] = {10, 20, 30, 40, 11, 21, 31, 41, 12, 22, 32, 42};
    c.rowPointer = row;
    c.firstRow = 0;
    c.rowCount = 1;
    ASSERT_EQ(w.rows(&c), kStatusOk);
    ASSERT_EQ(w.end(&c), kStatusOk);
    ASSERT_EQ(w.close(&c), kStatusOk);
    const std::string m = Text(master.bytes());
    EXPECT_NE(m.find("%%Title: (photo.dcs)"), std::string::npos);
    EXPECT_NE(m.find("%%CyanPlate: photo.C\n"), std::string::npos);
    EXPECT_NE(m.find("%%BlackPlate: photo.K\n"), std::string::npos);
    MemoryFileStream* plates[] = {&cyan, &magenta, &yellow, &black};
    const char* letters[] = {"C", "M", "Y", "K"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(letters[k]);
        const std::string p = Text(plates[k]->bytes());
        EXPECT_NE(p.find(std::string("%%Title: (photo.") + letters[k] + ")"), std::string::npos);
        const std::string data = DataOf(p);
        // Guards the indexing below. The bytes can be compared directly because the binary flag
        // was set; hexadecimal output would hold two characters for each.
        ASSERT_GE(data.size(), 3u);
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(static_cast<std::uint8_t>(data[static_cast<std::size_t>(x)]), 255 - row[4 * x + k]);
    }
}

}  // namespace

namespace {

// The composite pass of a DCS set: a 72 dpi image appended to the master,
// without a second header, grey or CMYK as the flags ask.
TEST_F(EpsFormatTest, DcsCompositeIsASeventyTwoDpiImage)
{
    const struct {
        std::uint32_t flags;
        int depth;
        const char* drawing;
    } cases[] = {
        {kDcsFlagCompositeGrey, 8, "image\n"},
        {kDcsFlagCompositeCmyk, 32, "true 4 colorimage\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.depth);
        MemoryFileStream master;
        FormatContext ctx{};
        ctx.file = &master;
        ctx.printOptions.output_kind = kPrintKindDcs;
        ctx.optionFlags = c.flags;
        ctx.geometry.width = 300;
        ctx.geometry.height = 150;
        ctx.geometry.depth = 32;
        ctx.geometry.imageType = kImageTypeCmyk;
        ctx.geometry.resolutionX = 300;
        ctx.geometry.resolutionY = 300;
        const FormatCallbacks w = EpsWriterCallbacks();
        ASSERT_EQ(w.open(&ctx), kStatusOk);
        // Open announces the size it wants its rows in: 300 by 150 pixels at 300 dpi become 72 by
        // 36 at 72 dpi. The caller has to deliver rows already reduced to this size and depth.
        const ImageBuffer& component = ctx.components[0];
        EXPECT_EQ(component.width, 72);
        EXPECT_EQ(component.height, 36);
        EXPECT_EQ(component.resolutionX, 72);
        EXPECT_EQ(component.depth, c.depth);
        ASSERT_EQ(w.begin(&ctx), kStatusOk);
        // Sized from the component, not from the geometry, since the component describes what the
        // writer will read. The constant fill makes the first hex digits predictable, 4040, in
        // grey and CMYK alike.
        Bytes rows(std::size_t{component.bytesPerRow} * component.height, 0x40);
        ctx.rowPointer = rows.data();
        ctx.firstRow = 0;
        ctx.rowCount = static_cast<std::int16_t>(component.height);
        ASSERT_EQ(w.rows(&ctx), kStatusOk);
        ASSERT_EQ(w.end(&ctx), kStatusOk);
        ASSERT_EQ(w.close(&ctx), kStatusOk);
        const std::string text = Text(master.bytes());
        EXPECT_EQ(text.find("%!PS-Adobe"), std::string::npos);
        EXPECT_EQ(text.find("%ImageData"), std::string::npos);
        EXPECT_NE(text.find("/width 72 def\n"), std::string::npos);
        EXPECT_NE(text.find(c.drawing), std::string::npos);
        // Hexadecimal lines: 72 bytes as 40 and 32, each line ending its row.
        const std::string data = DataOf(text);
        EXPECT_EQ(data.substr(0, 4), "4040");
        EXPECT_NE(text.find("%%EOF\n"), std::string::npos);
    }
}

}  // namespace

// ---- saving through the save driver: the TIFF preview and DCS sets ----

class EpsSaveTest : public EpsFormatTest {
protected:
    void SetUp() override
    {
        EpsFormatTest::SetUp();
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        TiffRegister();
        TiffWriterRegister();
        // A fatal failure in SetUp keeps the test body from running, so no test goes on with the
        // folder name still empty.
        ASSERT_EQ(std::system(("mkdir -p '" + dir_ + "/save'").c_str()), 0);
        folder = dir_ + "/save";
    }
    void TearDown() override
    {
        TiffReaderResetForTests();
        TiffWriterResetForTests();
        EpsFormatTest::TearDown();
    }
    // Every name in the save folder, sorted.
    std::vector<std::string> Names() const
    {
        std::vector<std::string> names;
        for (const auto& e : std::filesystem::directory_iterator(folder))
            names.push_back(e.path().filename().string());
        std::sort(names.begin(), names.end());
        return names;
    }
    std::string folder;
};

// An EPS file with a preview: the DOS binary header points at the
// PostScript from offset 30 and at a TIFF of the image at 72 dpi behind it.
// The TIFF reads in libtiff and in our reader, the EPS in our reader and in
// Ghostscript, and nothing else is left in the folder.
TEST_F(EpsSaveTest, APreviewIsAppendedAsATiffTheHeaderPointsAt)
{
    const bool tiffinfo = HaveTool("tiffinfo");
    const bool gs = HaveTool("gs");
    if (!tiffinfo || !gs)
        VISTRL_ORACLE_MISSING("libtiff-tools or Ghostscript");
    const struct {
        const char* name;
        std::int16_t depth;
        std::int16_t type;
        std::uint32_t flags;
        // The picture's own resolution. At 144 dpi the preview has to be reduced by half to reach
        // 72 dpi, while at 72 dpi it keeps every pixel.
        std::int16_t dpi;
    } cases[] = {
        {"colour.eps", 24, kImageTypeRgb, 0x06, 72},
        {"colour-binary.eps", 24, kImageTypeRgb, 0x07, 72},
        {"grey.eps", 8, kImageTypeGrey, 0x06, 72},
        {"half.eps", 24, kImageTypeRgb, 0x06, 144},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ImageRecord* r = Sample(c.depth, c.type, 62, 24);
        ASSERT_NE(r, nullptr);
        r->buffers[0].resolutionX = c.dpi;
        r->buffers[0].resolutionY = c.dpi;
        r->formatFlags = c.flags;
        const std::string path = folder + "/" + c.name;
        Status status = -99;
        ASSERT_EQ(SaveImageAs(r, kFormatEps, path, &status), 1);
        EXPECT_EQ(status, kStatusOk);
        const Bytes file = LoadFile(path);
        MemoryFileStream stream(file);
        std::uint32_t psOffset = 0, psLength = 0, tiffOffset = 0, tiffLength = 0;
        ASSERT_TRUE(EpsHeaderSection(&stream, 0, &psOffset, &psLength));
        ASSERT_TRUE(EpsHeaderSection(&stream, 1, &tiffOffset, &tiffLength));
        EXPECT_EQ(psOffset, 30u);
        // The three checks together leave no gap and no overlap: the header fills bytes 0 to 29,
        // the PostScript starts at 30, the TIFF starts where that ends, and the TIFF reaches to
        // the last byte of the file.
        EXPECT_EQ(tiffOffset, 30u + psLength);
        EXPECT_EQ(std::size_t{tiffOffset} + tiffLength, file.size());
        // The last two header bytes are the checksum field, where FFFF says that no checksum is
        // given.
        EXPECT_EQ(file[28], 0xFF);
        EXPECT_EQ(file[29], 0xFF);
        EXPECT_EQ(Text(Bytes(file.begin() + 30, file.begin() + 41)), "%!PS-Adobe-");

        // The preview, at 72 dpi, in our TIFF reader and in libtiff.
        const Bytes tiff(file.begin() + tiffOffset, file.end());
        ImageRecord* preview = ReadImage(tiff, &status, kFormatTiff);
        ASSERT_NE(preview, nullptr) << status;
        // At 144 dpi this is 62 * 72 / 144 = 31 pixels, and the height becomes 12. Pixels are
        // compared only at 72 dpi, since a reduced preview no longer matches the original one to
        // one.
        const int side = 62 * 72 / c.dpi;
        EXPECT_EQ(preview->buffers[0].width, side);
        EXPECT_EQ(preview->buffers[0].height, 24 * 72 / c.dpi);
        if (c.dpi == 72) {
            EXPECT_EQ(Rgb(*preview), Rgb(*r));
        }
        if (tiffinfo) {
            // Placed beside the save folder, not in it, because the listing at the end of the test
            // must show nothing but the saved files.
            const std::string extracted = folder + "/../preview.tif";
            SaveFile(extracted, tiff);
            const Bytes said = RunForOutput("tiffinfo '" + extracted + "' 2>&1");
            const std::string text = Text(said);
            EXPECT_NE(text.find("Image Width: " + std::to_string(side)), std::string::npos) << text;
            // The first letter is left out so that both spellings, capital and small, are found.
            // Error output was merged into the text above, as the tool's complaints arrive there.
            EXPECT_EQ(text.find("arning"), std::string::npos) << text;
            EXPECT_EQ(text.find("rror"), std::string::npos) << text;
        }

        // Its reduced image is what the Open dialog shows for the EPS file.
        PreviewPicture shown;
        ASSERT_TRUE(LoadFilePreview(path, &shown));
        int pw = 0, ph = 0;
        // The expected size is worked out from the full 62 by 24 picture in each case, also for
        // the one whose TIFF is only 31 by 12.
        TiffFitPreview(62, 24, &pw, &ph);
        EXPECT_EQ(shown.width, pw);
        EXPECT_EQ(shown.height, ph);

        // The EPS itself, past its header, in our reader and in Ghostscript.
        ImageRecord* back = ReadImage(file, &status, kFormatEps);
        ASSERT_NE(back, nullptr) << status;
        EXPECT_EQ(Rgb(*back), Rgb(*r));
        if (gs && c.dpi == 72) {
            int w = 0, h = 0;
            const Bytes drawn = PnmToRgb(
                RunForOutput("gs -q -dSAFER -dBATCH -dNOPAUSE -dEPSCrop -r72 -sDEVICE=ppmraw -sOutputFile=- '" +
                             path + "' 2>/dev/null"),
                &w, &h);
            ASSERT_EQ(w, 62);
            ASSERT_EQ(h, 24);
            const Bytes own = Rgb(*r);
            int worst = 0;
            for (std::size_t i = 0; i < own.size(); ++i)
                worst = std::max(worst, std::abs(int(drawn[i]) - int(own[i])));
            EXPECT_LE(worst, 1);
        }
    }
    std::vector<std::string> expected;
    for (const auto& c : cases)
        expected.push_back(c.name);
    std::sort(expected.begin(), expected.end());
    // Comparing the whole listing, not just looking for the four names, also catches temporary
    // files left behind by the save.
    EXPECT_EQ(Names(), expected);
}

// A DCS set: the master and the four plates beside it, named after the
// target, each plate holding its channel inverted.
TEST_F(EpsSaveTest, ADcsSaveWritesTheMasterAndItsFourPlates)
{
    const int w = 9, h = 5;
    Bytes cmyk;
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 4; ++k)
            cmyk.push_back(static_cast<std::uint8_t>(i * 5 + k * 60));
    ImageRecord* r = MakeImageWith(32, kImageTypeCmyk, w, h, cmyk);
    ASSERT_NE(r, nullptr);
    r->formatFlags = 0;
    const std::string path = folder + "/photo.dcs";
    Status status = -99;
    ASSERT_EQ(SaveImageAs(r, kFormatDcs, path, &status), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"photo.C", "photo.K", "photo.M", "photo.Y", "photo.dcs"}));
    const std::string master = Text(LoadFile(path));
    EXPECT_NE(master.find("photo.C"), std::string::npos);
    EXPECT_NE(master.find("photo.K"), std::string::npos);
    const char* letters[] = {"C", "M", "Y", "K"};
    for (int k = 0; k < 4; ++k) {
        SCOPED_TRACE(letters[k]);
        // A plate is an EPS file of its own and reads as a grey picture. For the first pixel, 0,
        // 60, 120, 180, the four plates must hold 255, 195, 135 and 75.
        ImageRecord* plate = ReadImage(LoadFile(folder + "/photo." + letters[k]), &status, kFormatEps);
        ASSERT_NE(plate, nullptr) << status;
        const Bytes grey = Rgb(*plate);
        ASSERT_EQ(grey.size(), std::size_t(w * h * 3));
        for (int i = 0; i < w * h; ++i)
            ASSERT_EQ(grey[std::size_t(i) * 3], 255 - cmyk[std::size_t(i) * 4 + std::size_t(k)]) << i;
    }
}

// A DCS set with a preview: the master starts with the DOS binary header,
// which points at its PostScript and at a TIFF of the picture (CMYK, as the
// set is) behind it, which libtiff reads; the plates are as without one.
TEST_F(EpsSaveTest, ADcsSaveWithAPreviewJoinsItBehindTheMastersHeader)
{
    if (!HaveTool("tiffinfo"))
        VISTRL_ORACLE_MISSING("libtiff-tools");
    const int w = 9, h = 5;
    Bytes cmyk;
    for (int i = 0; i < w * h; ++i)
        for (int k = 0; k < 4; ++k)
            cmyk.push_back(static_cast<std::uint8_t>(i * 5 + k * 60));
    ImageRecord* r = MakeImageWith(32, kImageTypeCmyk, w, h, cmyk);
    ASSERT_NE(r, nullptr);
    r->formatFlags = 0x06;
    const std::string path = folder + "/photo.dcs";
    Status status = -99;
    ASSERT_EQ(SaveImageAs(r, kFormatDcs, path, &status), 1);
    EXPECT_EQ(status, kStatusOk);
    EXPECT_EQ(Names(), (std::vector<std::string>{"photo.C", "photo.K", "photo.M", "photo.Y", "photo.dcs"}));
    const Bytes file = LoadFile(path);
    MemoryFileStream stream(file);
    std::uint32_t psOffset = 0, psLength = 0, tiffOffset = 0, tiffLength = 0;
    ASSERT_TRUE(EpsHeaderSection(&stream, 0, &psOffset, &psLength));
    ASSERT_TRUE(EpsHeaderSection(&stream, 1, &tiffOffset, &tiffLength));
    EXPECT_EQ(psOffset, 30u);
    EXPECT_EQ(Text(Bytes(file.begin() + 30, file.begin() + 41)), "%!PS-Adobe-");
    EXPECT_NE(Text(Bytes(file.begin() + psOffset, file.begin() + psOffset + psLength)).find("photo.K"),
              std::string::npos);
    // Cut by the stored length, not to the end of the file, so a wrong length in the header would
    // damage the TIFF and show in the reads below.
    const Bytes tiff(file.begin() + tiffOffset, file.begin() + tiffOffset + tiffLength);
    ImageRecord* preview = ReadImage(tiff, &status, kFormatTiff);
    ASSERT_NE(preview, nullptr) << status;
    EXPECT_EQ(preview->buffers[0].width, w);
    EXPECT_EQ(preview->buffers[0].depth, 32);
    // The preview is neither reduced nor turned into RGB: it has the picture's width and 32-bit
    // depth, so all its pixels can be compared.
    EXPECT_EQ(Rgb(*preview), Rgb(*r));
    const std::string extracted = folder + "/../dcs-preview.tif";
    SaveFile(extracted, tiff);
    const std::string said = Text(RunForOutput("tiffinfo '" + extracted + "' 2>&1"));
    EXPECT_NE(said.find("Image Width: 9 Image Length: 5"), std::string::npos) << said;
    EXPECT_EQ(said.find("arning"), std::string::npos) << said;
    EXPECT_EQ(said.find("rror"), std::string::npos) << said;
}

// A writer that puts bytes into the master and every plate, then fails.
Status PlatesThenFail(FormatContext* c)
{
    const std::string bytes(64, 'x');
    c->file->Write(bytes.data(), 64);
    for (CFileStream* plate : c->plates)
        if (plate)
            plate->Write(bytes.data(), 64);
    return kFormatFileFailed;
}
Status NothingToDo(FormatContext*) { return kStatusOk; }

// A failing write, over an older set: every old file stays byte for byte,
// and no new file is left; a new name leaves nothing at all.
TEST_F(EpsSaveTest, AFailedDcsSaveLeavesTheOldSetAndNoNewFiles)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 8, 4);
    ASSERT_NE(r, nullptr);
    const std::string path = folder + "/set.dcs";
    // The set to be protected is made by the real writer first; its bytes are kept before the
    // failing writer replaces it for this format.
    ASSERT_EQ(SaveImageAs(r, kFormatDcs, path), 1);
    const std::vector<std::string> names = Names();
    ASSERT_EQ(names.size(), 5u);
    std::vector<Bytes> old;
    for (const std::string& n : names)
        old.push_back(LoadFile(folder + "/" + n));

    // The failing function takes the first slot and the rest do nothing, so the failure can come
    // only from there.
    FormatRegisterWriter(kFormatDcs, FormatCallbacks{PlatesThenFail, NothingToDo, NothingToDo, NothingToDo,
                                                     NothingToDo});
    Status status = 0;
    EXPECT_EQ(SaveImageAs(r, kFormatDcs, path, &status), 0);
    EXPECT_EQ(status, kFormatFileFailed);
    EXPECT_EQ(Names(), names);
    for (std::size_t i = 0; i < names.size(); ++i)
        EXPECT_EQ(LoadFile(folder + "/" + names[i]), old[i]) << names[i];

    // The second half has no earlier set to fall back on: with a new target name, the unchanged
    // listing shows that neither a master nor a plate was left.
    EXPECT_EQ(SaveImageAs(r, kFormatDcs, folder + "/other.dcs", &status), 0);
    EXPECT_EQ(Names(), names);
}

// A plate name taken by something that is not a file refuses the save
// before anything is written.
TEST_F(EpsSaveTest, APlateNameThatCannotBeWrittenRefusesTheSave)
{
    ImageRecord* r = Sample(24, kImageTypeRgb, 8, 4);
    ASSERT_NE(r, nullptr);
    // A directory takes the yellow plate's name, so only one of the five names is blocked. The
    // listing must still hold nothing else: the master and the other plates, whose names are free,
    // may not be written either.
    ASSERT_TRUE(std::filesystem::create_directory(folder + "/blocked.Y"));
    Status status = 0;
    EXPECT_EQ(SaveImageAs(r, kFormatDcs, folder + "/blocked.dcs", &status), 0);
    EXPECT_EQ(status, kStatusCancelled);
    EXPECT_EQ(Names(), std::vector<std::string>{"blocked.Y"});
}

}  // namespace eps_format_test
