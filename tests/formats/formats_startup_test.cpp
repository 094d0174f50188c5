#include "formats/formats_startup.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "formats/format_codes.h"
#include "formats/gif_format.h"
#include "formats/jpeg_format.h"
#include "formats/pcx_format.h"
#include "formats/save_dialog.h"
#include "formats/targa_format.h"
#include "formats/tiff_jpeg.h"
#include "formats/tiff_reader.h"
#include "tests/formats/support/tool_oracle.h"
#include "tests/support/oracle.h"

namespace formats_startup_test {

namespace {

class FormatsStartupTest : public ToolOracleTest {
protected:
    void SetUp() override
    {
        ToolOracleTest::SetUp();
        TiffReaderResetForTests();
    }
    void TearDown() override
    {
        FormatResetReaderHooks();
        TiffReaderResetForTests();
        ToolOracleTest::TearDown();
    }
};

// What the program registers at start-up opens the files other programs
// write: each format by its code, PackBits TIFF strips through the decoder
// handed to the TIFF reader.
TEST_F(FormatsStartupTest, ProgramReadsFilesOfEveryRegisteredFormat)
{
    if (!HaveTool(kMagick))
        VISTRL_ORACLE_MISSING("ImageMagick");
    FormatReaderResetForTests();
    FileFormatsStartup();
    const struct {
        const char* name;
        const char* command;
        std::int16_t code;
    } cases[] = {
        {"bmp", "convert-im6.q16 '%s' BMP3:'%s'", kFormatBmp},
        {"pcx", "convert-im6.q16 '%s' '%s'", kFormatPcx},
        {"gif", "convert-im6.q16 '%s' '%s'", kFormatGif},
        {"tga", "convert-im6.q16 '%s' -compress RLE '%s'", kFormatTarga},
        {"pct", "convert-im6.q16 '%s' '%s'", kFormatPict},
        {"tif", "convert-im6.q16 '%s' -compress RLE '%s'", kFormatTiff},  // PackBits strips
        {"tif", "convert-im6.q16 '%s' -compress LZW '%s'", kFormatTiff},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/picture." + c.name;
        ASSERT_EQ(std::system(Make(c.command, path).c_str()), 0) << c.command;
        // ImageMagick keeps a bottom-up Targa's rows as stored unless asked.
        const Bytes expected = RunForOutput("convert-im6.q16 '" + path + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3) << c.command;
        Status status = 0;
        ImageRecord* r = ReadImage(LoadFile(path), &status, c.code);
        ASSERT_NE(r, nullptr) << c.command << ": status " << status;
        EXPECT_EQ(Rgb(*r), expected) << c.command;
    }
}

}  // namespace

// JPEG files open by their code through what start-up registers, with the
// pixels the codec's own decoder gives, and the writer is there for code 11.
TEST_F(FormatsStartupTest, ProgramReadsAndWritesJpeg)
{
    if (!HaveTool("cjpeg") || !HaveTool("djpeg"))
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    FormatReaderResetForTests();
    FileFormatsStartup();
    const std::string path = dir_ + "/picture.jpg";
    ASSERT_EQ(std::system(("cjpeg -outfile '" + path + "' '" + dir_ + "/source.ppm'").c_str()), 0);
    int w = 0, h = 0;
    const Bytes expected = PnmToRgb(RunForOutput("djpeg -pnm '" + path + "' 2>/dev/null"), &w, &h);
    ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3);
    Status status = 0;
    ImageRecord* r = ReadImage(LoadFile(path), &status, kFormatJpeg);
    ASSERT_NE(r, nullptr) << status;
    EXPECT_EQ(Rgb(*r), expected);

    const Bytes written = WriteImage(r, kFormatJpeg, 75u << 16, &status);
    ASSERT_EQ(status, kStatusOk);
    SaveFile(dir_ + "/written.jpg", written);
    EXPECT_EQ(PnmToRgb(RunForOutput("djpeg -pnm '" + dir_ + "/written.jpg' 2>/dev/null"), &w, &h).size(),
              expected.size());
}

// The Save As dialog offers PICT and EPS once start-up has registered them,
// and what is saved in either opens again through the registered readers.
TEST_F(FormatsStartupTest, PictAndEpsAreOfferedWrittenAndRead)
{
    FormatReaderResetForTests();
    FormatWriterResetForTests();
    FileFormatsStartup();
    std::vector<std::string> offered;
    for (const SaveTypeRow& row : SaveDialogBuildTypes())
        offered.push_back(row.extension);
    EXPECT_NE(std::find(offered.begin(), offered.end(), "pct"), offered.end());
    EXPECT_NE(std::find(offered.begin(), offered.end(), "eps"), offered.end());
    Bytes rgb;
    for (int i = 0; i < 20 * 7; ++i)
        for (int k = 0; k < 3; ++k)
            rgb.push_back(static_cast<std::uint8_t>(i * (k + 2)));
    ImageRecord* image = MakeImageWith(24, kImageTypeRgb, 20, 7, rgb);
    ASSERT_NE(image, nullptr);
    for (std::int16_t code : {kFormatPict, kFormatEps}) {
        SCOPED_TRACE(code);
        Status status = -99;
        const Bytes file = WriteImage(image, code, 0, &status);
        ASSERT_EQ(status, kStatusOk);
        ImageRecord* back = ReadImage(file, &status, code);
        ASSERT_NE(back, nullptr) << status;
        EXPECT_EQ(Rgb(*back), rgb);
    }
}

}  // namespace formats_startup_test
