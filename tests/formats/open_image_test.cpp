// Opening an image file by path: the file-format object, its format found
// from the contents, reads the file into a record through the reader
// dispatcher, and serves as a project's source.

#include "formats/open_image.h"

#include <gtest/gtest.h>

#include <string>

#include "formats/format_codes.h"
#include "formats/formats_startup.h"
#include "formats/pcx_format.h"
#include "formats/reader_dispatch.h"
#include "formats/targa_format.h"
#include "formats/tiff_reader.h"
#include "tests/formats/support/tool_oracle.h"

namespace open_image_test {

namespace {

class OpenImageTest : public ToolOracleTest {
protected:
    void SetUp() override
    {
        ToolOracleTest::SetUp();
        OpenImageResetForTests();
        FormatReaderResetForTests();
        FileFormatsStartup();
    }
    void TearDown() override
    {
        FormatResetReaderHooks();
        TiffReaderResetForTests();
        OpenImageResetForTests();
        ToolOracleTest::TearDown();
    }

    // Reads the object's file into a new record kept until the test ends.
    ImageRecord* Read(CImageFileBase& file, Status* status)
    {
        ImageRecord* r = Track(CreateImageRecord());
        *status = file.ReadImage(r, 0, 1, nullptr);
        return r;
    }
};

TEST(FormatCodeForPathTest, ExtensionChoosesTheCodeIgnoringCase)
{
    const struct {
        const char* path;
        std::int16_t code;
    } cases[] = {
        {"/p/a.bmp", kFormatBmp},     {"/p/a.BMP", kFormatBmp},      {"a.Tif", kFormatTiff},
        {"/p/a.pcx", kFormatPcx},     {"/p/a.PCC", kFormatPcx},      {"/p/a.dcx", kFormatPcx},
        {"/p/a.tga", kFormatTarga},   {"/p/a.gif", kFormatGif},      {"/p/a.jpg", kFormatJpeg},
        {"/p/a.eps", kFormatEps},     {"/p/a.pct", kFormatPict},     {"/p/a.pcd", kFormatPhotoCd},
        {"/p/a.b.tif", kFormatTiff},  {"/p/a.txt", -1},              {"/p/noextension", -1},
        {"/p.tif/name", -1},          {"/p/a.", -1},                 {"/p/a.tiff", kFormatTiff},
        {"/p/PHOTO.TIFF", kFormatTiff}, {"/p/a.jpeg", kFormatJpeg},  {"/p/a.JPE", kFormatJpeg},
        {"/p/a.jfif", kFormatJpeg},   {"/p/a.Dib", kFormatBmp},      {"/p/a.pict", kFormatPict},
        {"/p/a.DCX", kFormatPcx},     {"/p/a.tiffx", -1},            {"/p/a.jp", -1},
        {"", -1},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FormatCodeForPath(c.path), c.code) << c.path;
}

// Files another program wrote open by their path into records with the
// pixels that program decodes; the object is an image of the right format.
TEST_F(OpenImageTest, FilesWrittenByImageMagickOpenWithExactPixels)
{
    if (!HaveTool(kMagick))
        GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        const char* name;
        const char* command;
        std::int16_t code;
    } cases[] = {
        {"picture.bmp", "convert-im6.q16 '%s' BMP3:'%s'", kFormatBmp},
        {"PICTURE.TIF", "convert-im6.q16 '%s' -compress LZW '%s'", kFormatTiff},
        {"plain.tif", "convert-im6.q16 '%s' -compress None '%s'", kFormatTiff},
        {"picture.pcx", "convert-im6.q16 '%s' '%s'", kFormatPcx},
        {"picture.tga", "convert-im6.q16 '%s' -compress RLE '%s'", kFormatTarga},
        {"picture.pict", "convert-im6.q16 '%s' PICT:'%s'", kFormatPict},
        {"PHOTO.JPG", "convert-im6.q16 '%s' -quality 90 '%s'", kFormatJpeg},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        ASSERT_EQ(std::system(Make(c.command, path).c_str()), 0) << c.command;
        const Bytes expected = RunForOutput("convert-im6.q16 '" + path + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3) << c.name;

        std::unique_ptr<CImageFileBase> file = OpenImagePath(path);
        ASSERT_NE(file, nullptr) << c.name;
        EXPECT_EQ(file->kind, kImageFileKindImage);
        EXPECT_STREQ(OpenLastPath(), path.c_str());
        std::unique_ptr<ProjectSourceFile> source = ImageFileSourceOf(file.get());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->FormatCode(), c.code) << c.name;
        EXPECT_EQ(source->Path(), path);

        Status status = -99;
        ImageRecord* r = Read(*file, &status);
        ASSERT_EQ(status, kStatusOk) << c.name;
        EXPECT_EQ(r->width, kWidth);
        EXPECT_EQ(r->height, kHeight);
        EXPECT_EQ(r->formatCode, c.code);
        EXPECT_EQ(std::string(r->path), path);
        EXPECT_EQ(Rgb(*r), expected) << c.name;
    }
}

// Files many times the size of the readers' buffers, written by another
// program in the forms it writes by default, open by path with the pixels
// that program decodes. The picture is noisy so that no coder shrinks it
// below a few buffers; the LZW TIFFs have strips far above 256 KB decoded.
TEST_F(OpenImageTest, FilesLargerThanSeveralBuffersOpenWithExactPixels)
{
    if (!HaveTool(kMagick))
        GTEST_SKIP() << "ImageMagick is not installed";
    constexpr int kBigWidth = 400;
    constexpr int kBigHeight = 300;
    const std::string noise = dir_ + "/noise.ppm";
    ASSERT_EQ(std::system((std::string(kMagick) + " -size 400x300 -seed 7 plasma:fractal +noise Gaussian -depth 8 '" + noise +
                           "' 2>/dev/null")
                              .c_str()),
              0);
    const struct {
        const char* name;
        const char* options;
        std::int16_t code;
    } cases[] = {
        {"big.bmp", "BMP3:", kFormatBmp},
        {"big8.bmp", "-colors 256 -type Palette -compress None BMP3:", kFormatBmp},
        {"big.gif", "", kFormatGif},
        {"biginterlaced.gif", "-interlace GIF", kFormatGif},
        {"biggrey.gif", "-colorspace Gray", kFormatGif},
        {"big.pcx", "", kFormatPcx},
        {"big.dcx", "DCX:", kFormatPcx},
        {"big.tga", "-compress RLE", kFormatTarga},
        {"bigraw.tga", "-compress None", kFormatTarga},
        {"big.pct", "", kFormatPict},
        {"big.tif", "-compress None", kFormatTiff},
        {"biglzw.tif", "-compress LZW", kFormatTiff},
        {"biglzwone.tiff", "-compress LZW -define tiff:rows-per-strip=300", kFormatTiff},
        {"biglzwpredictor.TIFF", "-compress LZW -define tiff:predictor=2", kFormatTiff},
        {"bigpackbits.tif", "-compress RLE", kFormatTiff},
        {"bigmono.tif", "-monochrome -compress None", kFormatTiff},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        std::string options = c.options;
        std::string prefix;
        if (const std::size_t colon = options.rfind(':'); colon != std::string::npos && colon + 1 == options.size()) {
            const std::size_t space = options.rfind(' ');
            const std::size_t start = space == std::string::npos ? 0 : space + 1;
            prefix = options.substr(start);
            options.erase(start);
        }
        ASSERT_EQ(std::system((std::string(kMagick) + " '" + noise + "' " + options + " " + prefix + "'" + path +
                               "' 2>/dev/null")
                                  .c_str()),
                  0)
            << c.name;
        const Bytes expected = RunForOutput(std::string(kMagick) + " '" + path + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(expected.size(), std::size_t{kBigWidth} * kBigHeight * 3) << c.name;
        ASSERT_GT(LoadFile(path).size(), 3u * 4096) << c.name;

        std::unique_ptr<CImageFileBase> file = OpenImagePath(path);
        ASSERT_NE(file, nullptr) << c.name;
        Status status = -99;
        ImageRecord* r = Read(*file, &status);
        ASSERT_EQ(status, kStatusOk) << c.name;
        EXPECT_EQ(r->formatCode, c.code) << c.name;
        ASSERT_EQ(r->width, kBigWidth) << c.name;
        ASSERT_EQ(r->height, kBigHeight) << c.name;
        EXPECT_TRUE(Rgb(*r) == expected) << c.name;
    }
}

// What the program does not read gives no object: contents no reader
// recognises (whatever the extension promises), thumbnail files, missing
// files.
TEST_F(OpenImageTest, PathsThatDoNotOpenGiveNone)
{
    ASSERT_EQ(std::system(Make("cp '%s' '%s'", dir_ + "/picture.txt").c_str()), 0);
    ASSERT_EQ(std::system(Make("cp '%s' '%s'", dir_ + "/picture.pcd").c_str()), 0);
    ASSERT_EQ(std::system(Make("cp '%s' '%s'", dir_ + "/picture.bmp").c_str()), 0);
    ASSERT_EQ(std::system(Make("cp '%s' '%s'", dir_ + "/PHOTO.!TI").c_str()), 0);
    ASSERT_EQ(std::system(Make("cp '%s' '%s'", dir_ + "/PHOTO.!tif").c_str()), 0);
    SaveFile(dir_ + "/fake.jpg", Bytes{'n', 'o', 't', ' ', 'a', ' ', 'j', 'p', 'e', 'g'});
    SaveFile(dir_ + "/empty.tif", Bytes{});
    for (const char* name : {"picture.txt", "picture.pcd", "picture.bmp", "fake.jpg", "empty.tif", "PHOTO.!TI",
                             "PHOTO.!tif", "missing.bmp", ""}) {
        const std::string path = name[0] ? dir_ + "/" + name : std::string();
        EXPECT_EQ(OpenImagePath(path), nullptr) << name;
    }
    // A name longer than the program's paths is refused, not cut short.
    EXPECT_EQ(OpenImagePath(dir_ + "/" + std::string(kOpenLastPathChars, 'x') + ".bmp"), nullptr);
}

// The extension is only the first guess: a file opens as what its contents
// are, under a name of another format, of no format or without an
// extension, and reads the pixels its writer put in.
TEST_F(OpenImageTest, FilesOpenByTheirContentsWhateverTheirName)
{
    if (!HaveTool(kMagick))
        GTEST_SKIP() << "ImageMagick is not installed";
    const struct {
        const char* name;
        const char* command;
        const char* format;  // what ImageMagick is told the file holds, to read it back
        std::int16_t code;
    } cases[] = {
        {"photo.dat", "convert-im6.q16 '%s' -quality 90 JPEG:'%s'", "JPEG", kFormatJpeg},
        {"photo.tmp", "convert-im6.q16 '%s' -quality 90 JPEG:'%s'", "JPEG", kFormatJpeg},
        {"scan", "convert-im6.q16 '%s' -compress LZW TIFF:'%s'", "TIFF", kFormatTiff},
        {"really-a-gif.bmp", "convert-im6.q16 '%s' GIF:'%s'", "GIF", kFormatGif},
        {"really-a-bmp.jpg", "convert-im6.q16 '%s' BMP3:'%s'", "BMP", kFormatBmp},
        {"really-a-pcx.tif", "convert-im6.q16 '%s' PCX:'%s'", "PCX", kFormatPcx},
        {"really-a-pict.gif", "convert-im6.q16 '%s' PICT:'%s'", "PICT", kFormatPict},
        {"picture.pcd", "convert-im6.q16 '%s' -compress RLE TGA:'%s'", "TGA", kFormatTarga},
    };
    for (const auto& c : cases) {
        const std::string path = dir_ + "/" + c.name;
        ASSERT_EQ(std::system(Make(c.command, path).c_str()), 0) << c.command;
        const Bytes expected =
            RunForOutput(std::string("convert-im6.q16 ") + c.format + ":'" + path + "' -auto-orient -depth 8 rgb:- 2>/dev/null");
        ASSERT_EQ(expected.size(), std::size_t{kWidth} * kHeight * 3) << c.name;

        std::unique_ptr<CImageFileBase> file = OpenImagePath(path);
        ASSERT_NE(file, nullptr) << c.name;
        std::unique_ptr<ProjectSourceFile> source = ImageFileSourceOf(file.get());
        ASSERT_NE(source, nullptr);
        EXPECT_EQ(source->FormatCode(), c.code) << c.name;
        Status status = -99;
        ImageRecord* r = Read(*file, &status);
        ASSERT_EQ(status, kStatusOk) << c.name;
        EXPECT_EQ(r->formatCode, c.code) << c.name;
        EXPECT_EQ(Rgb(*r), expected) << c.name;
    }
}

// The project makes its own source objects and sets their path and format;
// such a source reads like an opened one. Other kinds of object are no source.
TEST_F(OpenImageTest, MadeSourceReadsTheFileItIsGiven)
{
    if (!HaveTool(kMagick))
        GTEST_SKIP() << "ImageMagick is not installed";
    const std::string path = dir_ + "/picture.bmp";
    ASSERT_EQ(std::system(Make("convert-im6.q16 '%s' BMP3:'%s'", path).c_str()), 0);
    std::unique_ptr<ProjectSourceFile> source = MakeImageFileSource();
    ASSERT_NE(source, nullptr);
    source->SetPath(path);
    source->SetFormat(kFormatBmp, 0);
    source->SetPageValue(3);
    EXPECT_EQ(source->PageValue(), 3u);
    ImageRecord* r = Track(CreateImageRecord());
    ASSERT_EQ(source->Read(r, 0, 1, nullptr), kStatusOk);
    EXPECT_EQ(Rgb(*r), MagickRgb(path));

    CImageFileBase plain;
    EXPECT_EQ(ImageFileSourceOf(&plain), nullptr);
    EXPECT_EQ(ImageFileSourceOf(nullptr), nullptr);
}

}  // namespace

}  // namespace open_image_test
