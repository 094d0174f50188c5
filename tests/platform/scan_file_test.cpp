/*
 * Checks a writer that stores scanned rows as TIFF, BMP or JFIF files. A small synthetic image is
 * written through Begin, one WriteRow per row and Finish, and the result is judged in two ways:
 * command-line decoders turn it back into RGB for comparison with the source pixels, and selected
 * header bytes are read directly for the resolution. Further tests stop a scan early or pass
 * unusable arguments, then count the files in the temporary folder to show that nothing is left
 * behind. The decoders must be installed for the comparison tests to pass.
 */
#include "platform/scan_file.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "tests/support/pnm_file.h"
#include "tests/support/temp_folder.h"

namespace scan_file_test {

namespace {

// Rows of a scan with an odd width, so that BMP rows need padding and line
// art rows end inside a byte.
constexpr int kWidth = 13;
constexpr int kHeight = 7;

// Builds the image for one pixel type as tightly indexed rows, each ScanRowBytes long. The buffer
// starts at zero, which the line art case relies on because it only ever sets bits.
std::vector<std::uint8_t> ScanRows(ScanPixels pixels)
{
    ScanFileLayout layout{kWidth, kHeight, pixels, 150};
    const std::size_t row = ScanRowBytes(layout);
    std::vector<std::uint8_t> out(row * kHeight, 0);
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t* r = out.data() + row * static_cast<std::size_t>(y);
            switch (pixels) {
            case ScanPixels::kLineArt:
                // The leftmost pixel is the highest bit of a byte: x = 12 in row 0 satisfies the
                // test and sets 0x80 >> 4 = 0x08 in byte 1. The 2 * y term shifts the pattern from
                // row to row, so swapped or repeated rows would show.
                if ((x + 2 * y) % 3 == 0)
                    r[x / 8] = static_cast<std::uint8_t>(r[x / 8] | (0x80 >> (x % 8)));
                break;
            case ScanPixels::kGrey:
                // The cast wraps modulo 256: the last pixel, x = 12 and y = 6, is 228 + 186 = 414
                // and is stored as 158.
                r[x] = static_cast<std::uint8_t>(19 * x + 31 * y);
                break;
            case ScanPixels::kRgb:
                // Each channel follows a different rule, so exchanged channels or axes give wrong
                // values. Nothing wraps here: the extremes are 240 for red, 216 for green and 255
                // - 120 - 30 = 105 for blue.
                r[3 * x] = static_cast<std::uint8_t>(20 * x);
                r[3 * x + 1] = static_cast<std::uint8_t>(36 * y);
                r[3 * x + 2] = static_cast<std::uint8_t>(255 - 10 * x - 5 * y);
                break;
            }
        }
    return out;
}

// The RGB of pixel x, y of the rows (line art: a set bit is black).
void Expected(ScanPixels pixels, const std::vector<std::uint8_t>& rows, int x, int y, std::uint8_t rgb[3])
{
    // The resolution is 0 here but 150 in ScanRows; the row offsets agree only while the row
    // length does not depend on the resolution.
    const std::size_t row = ScanRowBytes(ScanFileLayout{kWidth, kHeight, pixels, 0});
    const std::uint8_t* r = rows.data() + row * static_cast<std::size_t>(y);
    if (pixels == ScanPixels::kRgb) {
        for (int c = 0; c < 3; ++c)
            rgb[c] = r[3 * x + c];
        return;
    }
    // This undoes the packing in ScanRows: x = 9 looks at byte 1 and shifts by 7 - 1 = 6, the bit
    // that 0x80 >> 1 has set.
    const std::uint8_t v = pixels == ScanPixels::kGrey ? r[x] : ((r[x / 8] >> (7 - x % 8)) & 1) ? 0 : 255;
    rgb[0] = rgb[1] = rgb[2] = v;
}

// The file as an independent tool reads it, as RGB.
Pnm AsRgb(const std::string& path, TW_UINT16 format, const TempFolder& folder)
{
    // Any format other than TIFF and BMP goes to djpeg, so a new format in the test table needs
    // its own branch here.
    const std::string reader = format == TWFF_TIFF ? "tifftopnm" : format == TWFF_BMP ? "bmptopnm" : "djpeg -pnm";
    const std::string out = folder / "oracle.ppm";
    // ppmtoppm turns bitmap and grey output into RGB too, so the caller has one layout to compare.
    // The shell reports the status of the last command in the pipe; a reader that fails shows up
    // because ppmtoppm then gets no image.
    const std::string command = reader + " '" + path + "' 2>/dev/null | ppmtoppm > '" + out + "' 2>/dev/null";
    if (std::system(command.c_str()) != 0)
        return {};
    return ReadPnm(out);
}

// Counts the direct entries of the folder, subfolders included, without descending into them.
std::size_t FilesIn(const std::string& folder)
{
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) {
        (void)entry;
        ++n;
    }
    return n;
}

struct WriteCase {
    // Becomes the last part of the test's name, where GoogleTest accepts only letters, digits and
    // underscores.
    const char* name;
    TW_UINT16 format;
    ScanPixels pixels;
    int tolerance;  // largest difference of a sample from the rows
};

class ScanFileWriteTest : public ::testing::TestWithParam<WriteCase> {};

// Runs once per WriteCase: writes the image, has AsRgb decode it, and compares each sample with
// what Expected derives from the same rows.
TEST_P(ScanFileWriteTest, ToolsReadTheRowsBack)
{
    const WriteCase& c = GetParam();
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "scan";
    const std::vector<std::uint8_t> rows = ScanRows(c.pixels);
    const ScanFileLayout layout{kWidth, kHeight, c.pixels, 150};
    ScanFileWriter writer;
    ASSERT_EQ(writer.Begin(path, c.format, layout), 0);
    EXPECT_FALSE(std::filesystem::exists(path)) << "the file appears only when it is whole";
    for (int y = 0; y < kHeight; ++y)
        ASSERT_EQ(writer.WriteRow(rows.data() + ScanRowBytes(layout) * static_cast<std::size_t>(y)), 0);
    // The image already has its seven rows. The refusal must not spoil them, since Finish still
    // has to succeed afterwards.
    EXPECT_EQ(writer.WriteRow(rows.data()), EINVAL) << "a row past the height";
    ASSERT_EQ(writer.Finish(), 0);
    // Count before calling AsRgb, which puts its own output file into the same folder.
    EXPECT_EQ(FilesIn(folder.path()), 1u) << "no temporary file is left";

    const Pnm read = AsRgb(path, c.format, folder);
    // These checks have to stop the test on failure, because the loops below index the decoded
    // data by kWidth and kHeight without testing its size.
    ASSERT_EQ(read.kind, '6');
    ASSERT_EQ(read.w, kWidth);
    ASSERT_EQ(read.h, kHeight);
    int worst = 0;
    for (int y = 0; y < kHeight; ++y)
        for (int x = 0; x < kWidth; ++x) {
            std::uint8_t want[3];
            Expected(c.pixels, rows, x, y, want);
            // The samples are promoted to int before the subtraction, so 10 - 250 gives -240 and
            // not a wrapped byte. Pixel x = 2, y = 1 starts at 3 * (13 + 2) = 45.
            for (int k = 0; k < 3; ++k)
                worst = std::max(worst, std::abs(read.data[3 * (static_cast<std::size_t>(y) * kWidth + x) + k] - want[k]));
        }
    EXPECT_LE(worst, c.tolerance);
}

// TIFF and BMP must come back exactly, hence their tolerance of 0.
INSTANTIATE_TEST_SUITE_P(
    Formats, ScanFileWriteTest,
    ::testing::Values(WriteCase{"TiffLineArt", TWFF_TIFF, ScanPixels::kLineArt, 0},
                      WriteCase{"TiffGrey", TWFF_TIFF, ScanPixels::kGrey, 0},
                      WriteCase{"TiffRgb", TWFF_TIFF, ScanPixels::kRgb, 0},
                      WriteCase{"BmpLineArt", TWFF_BMP, ScanPixels::kLineArt, 0},
                      WriteCase{"BmpGrey", TWFF_BMP, ScanPixels::kGrey, 0},
                      WriteCase{"BmpRgb", TWFF_BMP, ScanPixels::kRgb, 0},
                      // JPEG loses a little; line art goes in as black and white grey.
                      WriteCase{"JfifLineArt", TWFF_JFIF, ScanPixels::kLineArt, 60},
                      WriteCase{"JfifGrey", TWFF_JFIF, ScanPixels::kGrey, 24},
                      WriteCase{"JfifRgb", TWFF_JFIF, ScanPixels::kRgb, 40}),
    [](const ::testing::TestParamInfo<WriteCase>& info) { return std::string(info.param.name); });

TEST(ScanFileTest, ResolutionIsRecorded)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const ScanFileLayout layout{kWidth, kHeight, ScanPixels::kGrey, 300};
    const std::vector<std::uint8_t> rows = ScanRows(ScanPixels::kGrey);
    for (TW_UINT16 format : {TWFF_TIFF, TWFF_BMP, TWFF_JFIF}) {
        const std::string path = folder / ("r" + std::to_string(format));
        ScanFileWriter writer;
        ASSERT_EQ(writer.Begin(path, format, layout), 0);
        // Grey rows are addressed as 13 bytes each with no padding, so row y starts at 13 * y.
        for (int y = 0; y < kHeight; ++y)
            ASSERT_EQ(writer.WriteRow(rows.data() + kWidth * y), 0);
        ASSERT_EQ(writer.Finish(), 0);
        std::ifstream in(path, std::ios::binary);
        // The extra parentheses around the first iterator keep this from being parsed as a
        // function declaration.
        std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        // Covers the fixed offsets read below; the furthest is the BMP field at 42, which ends at
        // byte 45.
        ASSERT_GT(bytes.size(), 60u);
        auto u16 = [&](std::size_t at, bool big) {
            return big ? (bytes[at] << 8) | bytes[at + 1] : bytes[at] | (bytes[at + 1] << 8);
        };
        // Little-endian only. Widening each byte before the shift keeps a high top byte out of the
        // sign bit of an int.
        auto u32 = [&](std::size_t at) {
            return std::uint32_t{bytes[at]} | (std::uint32_t{bytes[at + 1]} << 8) | (std::uint32_t{bytes[at + 2]} << 16) |
                   (std::uint32_t{bytes[at + 3]} << 24);
        };
        if (format == TWFF_BMP) {
            // 300 / 0.0254 is 11811.02, stored as a whole number. The field lies 24 bytes into the
            // info header, which follows the 14-byte file header.
            EXPECT_EQ(u32(38), 11811u) << "300 dpi in pixels per metre";
            EXPECT_EQ(u32(42), 11811u);
        } else if (format == TWFF_JFIF) {
            // The JFIF marker: its unit (dots per inch) and both densities.
            ASSERT_EQ(std::string(bytes.begin() + 6, bytes.begin() + 10), "JFIF");
            EXPECT_EQ(bytes[13], 1);
            // JPEG stores its numbers high byte first: 300 is the bytes 1 and 44, and 1 * 256 + 44
            // = 300.
            EXPECT_EQ(u16(14, true), 300);
            EXPECT_EQ(u16(16, true), 300);
        } else {
            // The directory's XResolution entry points at 300/1.
            const std::uint32_t dir = u32(4);
            const int count = u16(dir, false);
            bool found = false;
            for (int i = 0; i < count; ++i) {
                // The two-byte count comes first, then entries of 12 bytes; entry 2 therefore
                // starts at dir + 26.
                const std::size_t e = dir + 2 + 12u * static_cast<std::size_t>(i);
                if (u16(e, false) == 282) {
                    // A rational takes eight bytes and cannot fit the entry's four-byte value
                    // field, so that field holds an offset.
                    const std::uint32_t at = u32(e + 8);
                    ASSERT_LT(at + 8, bytes.size());
                    EXPECT_EQ(u32(at), 300u);
                    EXPECT_EQ(u32(at + 4), 1u);
                    found = true;
                }
            }
            // Without this, a directory lacking the entry would pass unnoticed.
            EXPECT_TRUE(found);
        }
    }
}

TEST(ScanFileTest, UnfinishedScanLeavesTheTargetAsItWas)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "kept.tif";
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before any writer starts.
    std::ofstream(path) << "older file";
    const ScanFileLayout layout{kWidth, kHeight, ScanPixels::kRgb, 0};
    const std::vector<std::uint8_t> rows = ScanRows(ScanPixels::kRgb);
    for (TW_UINT16 format : {TWFF_TIFF, TWFF_BMP, TWFF_JFIF}) {
        SCOPED_TRACE(format);
        {
            // The inner block ends the writer's life before the folder is examined.
            ScanFileWriter writer;
            ASSERT_EQ(writer.Begin(path, format, layout), 0);
            ASSERT_EQ(writer.WriteRow(rows.data()), 0);
            EXPECT_EQ(writer.Finish(), EIO) << "six rows are missing";
        }
        {
            // Dropped halfway without a word: the destructor cleans up.
            ScanFileWriter writer;
            ASSERT_EQ(writer.Begin(path, format, layout), 0);
            ASSERT_EQ(writer.WriteRow(rows.data()), 0);
        }
        std::ifstream in(path);
        std::string text;
        std::getline(in, text);
        EXPECT_EQ(text, "older file");
        // Only kept.tif may remain, so the temporary files of both the failed and the abandoned
        // writer must be gone.
        EXPECT_EQ(FilesIn(folder.path()), 1u);
    }
}

TEST(ScanFileTest, RefusesWhatItCannotWrite)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    // The size limits in numbers: 60000 * 30000 * 3 is 5.4 billion bytes, beyond a 32-bit size
    // field, and 70000 exceeds the 65535 pixels a JPEG side can have.
    const struct {
        const char* name;
        std::string path;
        TW_UINT16 format;
        ScanFileLayout layout;
        FileError error;
    } cases[] = {
        {"another format", folder / "a", 1, {4, 4, ScanPixels::kGrey, 0}, EINVAL},
        {"no width", folder / "b", TWFF_TIFF, {0, 4, ScanPixels::kGrey, 0}, EINVAL},
        {"negative height", folder / "c", TWFF_BMP, {4, -4, ScanPixels::kGrey, 0}, EINVAL},
        {"no name", "", TWFF_TIFF, {4, 4, ScanPixels::kGrey, 0}, EINVAL},
        {"larger than a file can say", folder / "d", TWFF_BMP, {60000, 30000, ScanPixels::kRgb, 0}, EFBIG},
        {"larger than JPEG allows", folder / "e", TWFF_JFIF, {70000, 10, ScanPixels::kGrey, 0}, EFBIG},
        {"no folder", folder / "missing/f", TWFF_TIFF, {4, 4, ScanPixels::kGrey, 0}, ENOENT},
    };
    for (const auto& c : cases) {
        ScanFileWriter writer;
        EXPECT_EQ(writer.Begin(c.path, c.format, c.layout), c.error) << c.name;
        // A writer whose Begin failed has nothing to finish and must say so.
        EXPECT_EQ(writer.Finish(), EINVAL) << c.name;
    }
    EXPECT_EQ(FilesIn(folder.path()), 0u);
}

}  // namespace

}  // namespace scan_file_test
