// The round trip with the independent tools, through one table-driven
// helper: GIFs of every size from ImageMagick, netpbm and giflib, interlaced
// or not; TIFFs in the forms a user meets (read, or refused with a status);
// and the files written here, decoded by the tools.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "formats/formats_startup.h"
#include "formats/gif_format.h"
#include "formats/pcx_format.h"
#include "formats/targa_format.h"
#include "formats/tiff_reader.h"
#include "tests/formats/support/round_trip.h"
#include "tests/support/oracle.h"

namespace tool_round_trip_test {

namespace {

class ToolRoundTripTest : public RoundTripTest {
protected:
    void SetUp() override
    {
        RoundTripTest::SetUp();
        FileFormatsStartup();
    }
    void TearDown() override
    {
        FormatResetReaderHooks();
        TiffReaderResetForTests();
        RoundTripTest::TearDown();
    }
};

TEST_F(ToolRoundTripTest, GifsOfEverySizeFromThreeToolsReadPixelExact)
{
    if (!HaveTool(kMagick) || !HaveTool("ppmtogif") || !HaveTool("pnmquant") || !HaveTool("gif2rgb"))
        VISTRL_ORACLE_MISSING("ImageMagick, netpbm or giflib");
    std::vector<ToolFileCase> cases;
    // From one pixel up to tables that fill many times over; the larger
    // sizes stay modest, as each file goes through five tools.
    const int sizes[][2] = {{1, 1}, {2, 3}, {17, 5}, {64, 64}, {301, 203}, {700, 40}};
    for (const auto& size : sizes) {
        const int w = size[0];
        const int h = size[1];
        const std::string tag = std::to_string(w) + "x" + std::to_string(h);
        const std::string dims = std::to_string(w) + " " + std::to_string(h);
        cases.push_back({"magick" + tag + ".gif", std::string(kMagick) + " $I $O", kFormatGif, w, h});
        cases.push_back(
            {"magicki" + tag + ".gif", std::string(kMagick) + " $I -interlace GIF $O", kFormatGif, w, h});
        cases.push_back({"netpbm" + tag + ".gif", "pnmquant 256 $I | ppmtogif > $O", kFormatGif, w, h});
        cases.push_back(
            {"netpbmi" + tag + ".gif", "pnmquant 256 $I | ppmtogif -interlace > $O", kFormatGif, w, h});
        cases.push_back({"giflib" + tag + ".gif",
                         std::string(kMagick) + " $I -depth 8 rgb:- | gif2rgb -s " + dims + " > $O", kFormatGif, w,
                         h});
    }
    ExpectToolFilesRead(cases);
}

TEST_F(ToolRoundTripTest, TiffsInTheFormsAUserMeetsReadOrAreRefused)
{
    if (!HaveTool(kMagick) || !HaveTool("tiffcp"))
        VISTRL_ORACLE_MISSING("ImageMagick or libtiff's tools");
    const std::string m = std::string(kMagick) + " $I ";
    const std::vector<ToolFileCase> cases = {
        {"grey-le.tif", m + "-colorspace Gray -depth 8 -endian LSB -compress None $O", kFormatTiff},
        {"grey-be.tif", m + "-colorspace Gray -depth 8 -endian MSB -compress None $O", kFormatTiff},
        {"rgb-be-strips.tif", m + "-depth 8 -compress None t.tif && tiffcp -B -r 3 t.tif $O", kFormatTiff},
        {"rgb-lzw.tif", m + "-depth 8 -compress None t.tif && tiffcp -c lzw t.tif $O", kFormatTiff},
        {"rgb-lzw-predictor-be.tif", m + "-depth 8 -compress None t.tif && tiffcp -B -c lzw:2 -r 5 t.tif $O",
         kFormatTiff, 300, 200},
        {"rgb-packbits.tif", m + "-depth 8 -compress None t.tif && tiffcp -c packbits t.tif $O", kFormatTiff},
        {"rgb-packbits-fill2.tif", m + "-depth 8 -compress None t.tif && tiffcp -f lsb2msb -c packbits t.tif $O",
         kFormatTiff, 400, 120},
        {"palette.tif", m + "-colors 16 -type Palette -depth 8 -compress LZW $O", kFormatTiff},
        {"pages.tif", m + "$I -depth 8 -compress LZW $O", kFormatTiff},
        {"mono.tif", m + "-monochrome -compress None $O", kFormatTiff},
        {"mono-g3.tif",
         m + "-monochrome t.pbm && " + kMagick + " t.pbm -compress None t.tif && tiffcp -c g3:1d t.tif $O",
         kFormatTiff, 0, 0, kStatusUnsupported},
        {"mono-g4.tif", m + "-monochrome -compress Group4 $O", kFormatTiff, 0, 0, kStatusUnsupported},
        {"rgb16.tif", m + "-depth 16 -compress None $O", kFormatTiff, 0, 0, kStatusUnsupported},
        {"tiled.tif", m + "-depth 8 -compress None t.tif && tiffcp -t -w 16 -l 16 t.tif $O", kFormatTiff, 0, 0,
         kStatusUnsupported},
    };
    ExpectToolFilesRead(cases);
}

// What the program writes decodes in the tools as the image written.
TEST_F(ToolRoundTripTest, FilesWeWriteDecodeInTheToolsAsWritten)
{
    if (!HaveTool(kMagick) || !HaveTool("giftopnm") || !HaveTool("pcxtoppm") || !HaveTool("tgatoppm"))
        VISTRL_ORACLE_MISSING("ImageMagick or netpbm");
    const int w = 301;
    const int h = 77;
    Bytes rgb;
    Bytes grey;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            rgb.push_back(static_cast<std::uint8_t>(x * 255 / (w - 1)));
            rgb.push_back(static_cast<std::uint8_t>(y * 255 / (h - 1)));
            rgb.push_back(static_cast<std::uint8_t>((x * 7 + y * 13) % 256));
            grey.push_back(static_cast<std::uint8_t>((x ^ y) & 0xFF));
        }
    const std::string magick = std::string(kMagick) + " $O ppm:-";
    ImageRecord* colour = MakeImageWith(24, kImageTypeRgb, w, h, rgb);
    ImageRecord* greyImage = MakeImageWith(8, kImageTypeGrey, w, h, grey);
    ASSERT_NE(colour, nullptr);
    ASSERT_NE(greyImage, nullptr);
    PcxRegister();
    TgaRegister();
    GifRegister();
    ExpectWrittenFileReadsInTools(colour, kFormatBmp, 0, "ours.bmp", {magick, "bmptoppm $O"});
    ExpectWrittenFileReadsInTools(colour, kFormatPcx, 0, "ours.pcx", {magick, "pcxtoppm $O"});
    ExpectWrittenFileReadsInTools(colour, kFormatTarga, 0, "ours.tga", {magick, "tgatoppm $O"});
    ExpectWrittenFileReadsInTools(greyImage, kFormatGif, 0, "ours.gif", {magick, "giftopnm $O"});
}

}  // namespace

}  // namespace tool_round_trip_test
