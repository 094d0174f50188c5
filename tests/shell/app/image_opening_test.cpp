// Opening real image files through the image template once the file-format
// layer's objects are installed: a named file becomes a document holding the
// file's pixels.
#include <cstdlib>
#include <fstream>

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QTreeView>
#include <QFileSystemModel>
#include <QElapsedTimer>
#include <QTest>
#include <QTimer>

#include "formats/bmp_format.h"
#include "formats/formats_startup.h"
#include "formats/import_filter.h"
#include "formats/jpeg_format.h"
#include "formats/open_dialog.h"
#include "formats/open_image.h"
#include "formats/ports.h"
#include "formats/reader_dispatch.h"
#include "formats/tiff_reader.h"
#include "platform/qt/metafile_canvas.h"
#include "services/app_services.h"
#include "tests/formats/support/wmf_builder.h"
#include "tests/shell/app/image_windows_fixture.h"
#include "tests/support/oracle.h"
#include "tests/support/test_scope.h"

namespace image_opening_test {
using namespace ::image_windows;

namespace image_windows {
namespace {

class ImageOpeningTest : public ImageWindowsTest {
protected:
    void SetUp() override
    {
        ImageWindowsTest::SetUp();
        TiffReaderResetForTests();
        OpenImageResetForTests();
        BmpRegister();
        TiffRegister();
        JpegRegister();
        UseProgramFileFormats();
    }
    void TearDown() override
    {
        ImageWindowsTest::TearDown();
        OpenDialogResetForTests();
        TiffReaderResetForTests();
        OpenImageResetForTests();
    }

    // Writes the metafile under the name and opens it as the program does,
    // drawn on the program's metafile canvas (the import filters registered
    // by the caller): the document, or null.
    Document* OpenMetafile(const WmfBuilder& w, const std::string& name)
    {
        const std::vector<std::uint8_t> bytes = w.Build();
        const std::string path = files_ + "/" + name;
        std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                    static_cast<std::streamsize>(bytes.size()));
        Formats().makeMetafileCanvas = &MakeMetafileCanvas;
        Document* d = OpenNamedFile(path);
        Formats().makeMetafileCanvas = nullptr;
        return d;
    }

    // A picture ImageMagick writes at path from a ramp it makes itself; the
    // pixels it decodes from the file, empty when it is not installed.
    static std::string Magick(const std::string& format, const std::string& path)
    {
        const std::string make = "convert-im6.q16 -size 23x9 gradient:red-blue -depth 8 " + format + ":'" + path + "' 2>/dev/null";
        if (std::system(make.c_str()) != 0)
            return {};
        std::string pixels;
        if (FILE* pipe = popen(("convert-im6.q16 '" + path + "' -depth 8 rgb:- 2>/dev/null").c_str(), "r")) {
            char buffer[4096];
            std::size_t n;
            while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
                pixels.append(buffer, n);
            pclose(pipe);
        }
        return pixels;
    }
};

TEST_F(ImageOpeningTest, NamedImageFilesOpenAsDocumentsWithTheirPixels)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    const struct {
        const char* name;
        const char* format;
    } cases[] = {{"ramp.bmp", "BMP3"}, {"ramp.tif", "TIFF"}};
    for (const auto& c : cases) {
        const std::string path = files_ + "/" + c.name;
        const std::string expected = Magick(c.format, path);
        ASSERT_EQ(expected.size(), 23u * 9 * 3) << c.name;
        Document* d = OpenNamedFile(path);
        ASSERT_NE(d, nullptr) << c.name;
        EXPECT_EQ(d->pathName(), path);
        ImageRecord* image = Image(d)->Image();
        ASSERT_NE(image, nullptr);
        EXPECT_EQ(image->width, 23);
        EXPECT_EQ(image->height, 9);
        EXPECT_FALSE(Image(d)->ImageModified());
        const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
        EXPECT_EQ(std::string(pixels.begin(), pixels.end()), expected) << c.name;
    }
    EXPECT_EQ(DocumentCount(), 2u);
}

// A photo named on the command line opens as a document holding the pixels
// the JPEG codec's own decoder gives.
TEST_F(ImageOpeningTest, NamedJpegFileOpensAsADocument)
{
    if (std::system("command -v cjpeg >/dev/null 2>&1 && command -v djpeg >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("libjpeg-turbo-progs");
    std::string ppm = "P6\n23 9\n255\n";
    for (int i = 0; i < 23 * 9; ++i)
        ppm += {static_cast<char>(i * 11), static_cast<char>(i % 23 * 10), static_cast<char>(200 - i % 9 * 20)};
    std::ofstream(files_ + "/photo.ppm", std::ios::binary) << ppm;
    const std::string path = files_ + "/photo.jpg";
    ASSERT_EQ(std::system(("cjpeg -outfile '" + path + "' '" + files_ + "/photo.ppm'").c_str()), 0);
    std::string expected;
    if (FILE* pipe = popen(("djpeg -pnm '" + path + "' | tail -c " + std::to_string(23 * 9 * 3)).c_str(), "r")) {
        char buffer[4096];
        std::size_t n;
        while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            expected.append(buffer, n);
        pclose(pipe);
    }
    ASSERT_EQ(expected.size(), 23u * 9 * 3);
    Document* d = OpenNamedFile(path);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pathName(), path);
    ImageRecord* image = Image(d)->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 23);
    EXPECT_EQ(image->height, 9);
    EXPECT_EQ(image->bitsPerPixel, 24);
    const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
    EXPECT_EQ(std::string(pixels.begin(), pixels.end()), expected);
    EXPECT_EQ(DocumentCount(), 1u);
}

// A Windows metafile opens through the program's own metafile filter, as a
// changed document (there is no writer of its format to save it back).
TEST_F(ImageOpeningTest, MetafilesOpenAsChangedDocumentsWithTheirDrawing)
{
    // The application's services list the filters, the program's own first.
    HVAppServices services;
    ImportRegister();
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfCreateBrushIndirect, {0, 0xFF, 0, 0});
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfCreatePenIndirect, {5, 0, 0, 0, 0});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {30, 60});
    w.Record(kWmfRectangle, {30, 30, 0, 0});
    Document* d = OpenMetafile(w, "plan.wmf");
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->width, 60);
    EXPECT_EQ(image->height, 30);
    EXPECT_EQ(image->formatCode, kFormatImport);
    EXPECT_TRUE(Image(d)->ImageModified());
    const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
    ASSERT_EQ(pixels.size(), 60u * 30 * 3);
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin(), pixels.begin() + 3), (std::vector<std::uint8_t>{255, 0, 0}));
    const std::size_t right = (10 * 60 + 45) * 3;
    EXPECT_EQ(std::vector<std::uint8_t>(pixels.begin() + right, pixels.begin() + right + 3),
              (std::vector<std::uint8_t>{255, 255, 255}));
}

// The program's metafile canvas draws what a metafile's bitmaps, pattern
// brushes, excluded clip rectangles and flood fills ask for.
TEST_F(ImageOpeningTest, MetafilesOpenWithTheirBitmapsPatternsClipsAndFloodFills)
{
    HVAppServices services;
    ImportRegister();
    auto with = [](std::vector<int> head, const std::vector<std::uint8_t>& bitmap) {
        const std::vector<int> words = WmfBuilder::Words(bitmap);
        head.insert(head.end(), words.begin(), words.end());
        return head;
    };
    WmfBuilder w;
    w.Record(kWmfSetMapMode, {kWmfMapText});
    w.Record(kWmfMoveTo, {0, 0}).Record(kWmfMoveTo, {40, 80});
    // A 2 x 2 bitmap (red, green over blue, black) stretched over 0..40 x 0..40.
    w.Record(kWmfStretchDib,
             with({0x20, 0xCC, 0, 2, 2, 0, 0, 40, 40, 0, 0},
                  WmfBuilder::PackedDib(2, 2, 24, {}, {0xFF0000, 0x00FF00, 0x0000FF, 0x000000})));
    // A brush of one bitmap dot, yellow, filling 40..80 x 0..40 but for a
    // hole excluded from the clip.
    w.Record(kWmfDibCreatePatternBrush, with({5, 0}, WmfBuilder::PackedDib(1, 1, 24, {}, {0xFFFF00})));
    w.Record(kWmfSelectObject, {0});
    w.Record(kWmfSaveDc, {});
    w.Record(kWmfExcludeClipRect, {30, 70, 10, 50});
    w.Record(kWmfPatBlt, {0x21, 0xF0, 40, 40, 0, 40});
    w.Record(kWmfRestoreDc, {-1});
    // The hole, white, filled up to the yellow border with a blue brush.
    w.Record(kWmfCreateBrushIndirect, {0, 0, 0xFF, 0});
    w.Record(kWmfSelectObject, {1});
    w.Record(kWmfFloodFill, {0xFFFF, 0, 20, 60});
    Document* d = OpenMetafile(w, "pictures.wmf");
    ASSERT_NE(d, nullptr);
    ImageRecord* image = Image(d)->Image();
    ASSERT_NE(image, nullptr);
    ASSERT_EQ(image->width, 80);
    ASSERT_EQ(image->height, 40);
    const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
    ASSERT_EQ(pixels.size(), 80u * 40 * 3);
    auto at = [&](int x, int y) {
        const std::size_t i = (std::size_t(y) * 80 + std::size_t(x)) * 3;
        return std::vector<int>{pixels[i], pixels[i + 1], pixels[i + 2]};
    };
    EXPECT_EQ(at(5, 5), (std::vector<int>{255, 0, 0}));
    EXPECT_EQ(at(35, 5), (std::vector<int>{0, 255, 0}));
    EXPECT_EQ(at(5, 35), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(35, 35), (std::vector<int>{0, 0, 0}));
    EXPECT_EQ(at(45, 5), (std::vector<int>{255, 255, 0})) << "the pattern brush";
    EXPECT_EQ(at(60, 20), (std::vector<int>{0, 0, 255})) << "the flood-filled hole";
    EXPECT_EQ(at(51, 11), (std::vector<int>{0, 0, 255}));
    EXPECT_EQ(at(49, 20), (std::vector<int>{255, 255, 0})) << "just outside the hole";
}

// Files the program cannot read open nothing and say why, naming the file:
// contents no reader recognises, whatever the name promises. (A file of a
// known format that ends early, or of a form its reader refuses, says that;
// the failed-opening tests below.)
TEST_F(ImageOpeningTest, FilesThatCannotBeReadOpenNothingAndSayWhy)
{
    FakeMessageSink messages;
    const std::string text = files_ + "/notes.txt";
    std::ofstream(text) << "not a picture";
    const std::string named = files_ + "/named.bmp";
    std::ofstream(named) << "a bitmap by its name only";
    const struct {
        std::string path;
        const char* message;
    } cases[] = {{text, "Not a format we read."}, {named, "Not a format we read."}};
    for (const auto& c : cases) {
        messages.shown.clear();
        EXPECT_EQ(OpenNamedFile(c.path), nullptr) << c.path;
        ASSERT_FALSE(messages.shown.empty()) << c.path;
        EXPECT_NE(messages.shown.back().text.find(c.message), std::string::npos) << messages.shown.back().text;
        EXPECT_NE(messages.shown.back().text.find(c.path), std::string::npos) << messages.shown.back().text;
    }
    EXPECT_EQ(DocumentCount(), 0u);
}

// The texts of a failed open: the fixture's, and the reasons a reader gives.
std::optional<std::string> OpeningTexts(std::uint32_t id)
{
    static const std::map<std::uint32_t, std::string> reasons = {
        {rid::str::kFileEndsEarly, "ends early"},
        {static_cast<std::uint32_t>(-kStatusUnsupported), "not supported"},
        {rid::str::kFormBitsPerSample, "(%d bits per sample)"},
        {rid::str::kFormPlanar, "(planar)"},
        {rid::str::kFormTiled, "(tiled)"},
        {rid::str::kFormCcittGroup4, "(group 4)"},
        {rid::str::kFormDeflate, "(deflate)"},
        {rid::str::kFormTiffNewJpeg, "(jpeg 7)"},
        {rid::str::kFormJpegAlpha, "(jpeg alpha)"},
        {rid::str::kFormJpegSamples, "(jpeg %d samples)"},
        {rid::str::kFormRle8, "(rle8)"},
        {rid::str::kFormOs2Bitmap, "(os/2)"},
        {rid::str::kFormNoBitmap, "(drawing)"},
    };
    if (const auto it = reasons.find(id); it != reasons.end())
        return it->second;
    if (const auto it = kStrings.find(id); it != kStrings.end())
        return it->second;
    return std::nullopt;
}

// Writes what ImageMagick makes of a small picture (a ramp, or noise that
// does not compress) under the name, with the options given; false when it
// could not.
bool MagickPicture(const std::string& options, const std::string& target, bool noise = false)
{
    const std::string picture = noise ? "-seed 7 plasma:red-blue" : "gradient:red-blue";
    const std::string make = "convert-im6.q16 -size 40x30 " + picture + " " + options + " '" + target + "' 2>/dev/null";
    return std::system(make.c_str()) == 0;
}

// Files that every reader of the program fails on, made by ImageMagick, and
// the texts of the one box each failure shows.
class FailedOpeningTest : public ImageOpeningTest {
protected:
    void SetUp() override
    {
        ImageOpeningTest::SetUp();
        if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
            VISTRL_ORACLE_MISSING("ImageMagick");
        FileFormatsStartup();
        SetStringSource(OpeningTexts);
    }
};

// A file that ends early, of each format the program reads, opens nothing
// and says so in one box that names it: not that the format is unsupported,
// not a second box after the first.
TEST_F(FailedOpeningTest, ATruncatedFileOfEachFormatSaysItIsDamagedOnce)
{
    struct Case {
        const char* name;
        const char* options;  // how ImageMagick writes it
        std::string format;
    };
    const Case cases[] = {
        {"photo.tif", "-depth 8 -compress lzw", "TIFF:"},
        {"plain.tif", "-depth 8 -compress none", "TIFF:"},
        {"photo.bmp", "-depth 8", "BMP3:"},
        {"photo.pcx", "-depth 8", "PCX:"},
        {"indexed.pcx", "-depth 8 -colors 16 -type Palette", "PCX:"},
        {"photo.tga", "-depth 8 -compress rle", "TGA:"},
        {"plain.tga", "-depth 8 -compress none", "TGA:"},
        {"photo.pct", "-depth 8", "PICT:"},
        {"photo.gif", "-depth 8", "GIF:"},
    };
    for (const Case& c : cases) {
        const std::string whole = files_ + "/whole-" + c.name;
        ASSERT_TRUE(MagickPicture(c.options, c.format + whole, true)) << c.name;
        std::ifstream in(whole, std::ios::binary);
        const std::string bytes((std::istreambuf_iterator<char>(in)), {});
        ASSERT_GT(bytes.size(), 200u) << c.name;
        // Cut in the middle, three quarters in, and short of the header's end.
        for (const std::size_t keep : {bytes.size() / 2, bytes.size() * 3 / 4, std::size_t{60}}) {
            const std::string path = files_ + "/" + std::to_string(keep) + "-" + c.name;
            std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(keep));
            FakeMessageSink messages;
            EXPECT_EQ(OpenNamedFile(path), nullptr) << path;
            ASSERT_EQ(messages.shown.size(), 1u) << path << ": one box";
            EXPECT_EQ(messages.shown[0].text, "cannot load\n\n" + path + "\nends early") << path;
        }
    }
    EXPECT_EQ(DocumentCount(), 0u);
}

// A form of a format that the reader does not read opens nothing, and the one
// box about it names the file and the form after the text that says so, so
// the user knows what to convert to.
TEST_F(FailedOpeningTest, ARefusedFormIsNamedInTheMessage)
{
    struct Case {
        const char* name;
        const char* options;
        std::string format;
        const char* form;
    };
    const Case cases[] = {
        {"deep.tif", "-depth 16 -compress none", "TIFF:", "(16 bits per sample)"},
        {"planar.tif", "-depth 8 -interlace plane -compress none", "TIFF:", "(planar)"},
        {"tiled.tif", "-depth 8 -define tiff:tile-geometry=16x16 -compress none", "TIFF:", "(tiled)"},
        {"fax.tif", "-monochrome -compress group4", "TIFF:", "(group 4)"},
        {"zip.tif", "-depth 8 -compress zip", "TIFF:", "(deflate)"},
        // New-style JPEG is read in one strip only.
        {"jpeg.tif", "-depth 8 -compress jpeg -define tiff:rows-per-strip=16", "TIFF:", "(jpeg 7)"},
        // Colour with transparency, or CMYK, is not decoded, in one strip or
        // several: the reason is that, not the bits of a sample.
        {"alpha-jpeg.tif", "-depth 8 -alpha set -channel A -evaluate set 50% +channel -compress jpeg", "TIFF:",
         "(jpeg alpha)"},
        {"alpha-strips-jpeg.tif",
         "-depth 8 -alpha set -channel A -evaluate set 50% +channel -compress jpeg -define tiff:rows-per-strip=16",
         "TIFF:", "(jpeg alpha)"},
        {"cmyk-jpeg.tif", "-depth 8 -colorspace cmyk -compress jpeg", "TIFF:", "(jpeg 4 samples)"},
        {"rle.bmp", "-colors 16 -type Palette -compress rle", "BMP3:", "(rle8)"},
        {"old.bmp", "-depth 8", "BMP2:", "(os/2)"},
    };
    for (const Case& c : cases) {
        const std::string path = files_ + "/" + c.name;
        ASSERT_TRUE(MagickPicture(c.options, c.format + path)) << c.name;
        FakeMessageSink messages;
        EXPECT_EQ(OpenNamedFile(path), nullptr) << c.name;
        ASSERT_EQ(messages.shown.size(), 1u) << c.name;
        EXPECT_EQ(messages.shown[0].text, "cannot load\n\n" + path + "\nnot supported " + c.form) << c.name;
    }
    // An EPS that only draws, written by hand: no image data to read.
    const std::string drawing = files_ + "/drawing.eps";
    std::ofstream(drawing) << "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 40 30\n%%EndComments\n"
                              "0 0 1 setrgbcolor 5 5 30 20 rectfill\nshowpage\n%%EOF\n";
    FakeMessageSink messages;
    EXPECT_EQ(OpenNamedFile(drawing), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u);
    EXPECT_EQ(messages.shown[0].text, "cannot load\n\n" + drawing + "\nnot supported (drawing)");
    EXPECT_EQ(DocumentCount(), 0u);
}

// An image the spill folder has no room for opens nothing, and one box says
// so, naming the folder and its free space: not worded as memory, and not
// followed by a second box saying the file could not be loaded.
TEST_F(ImageOpeningTest, AnImageTheSpillFolderHasNoRoomForIsToldOnceWithTheFolder)
{
    // A 1000 x 1000 true-colour bitmap, which needs 95 pages of 48 KB where
    // memory and the spill file hold 2048 KB, and the disk has nothing to
    // spare beyond what it keeps free.
    constexpr std::uint32_t kSide = 1000, kRow = kSide * 3, kPixels = kRow * kSide;
    std::string bmp;
    auto u16 = [&](std::uint32_t v) { bmp += {char(v & 0xFF), char(v >> 8 & 0xFF)}; };
    auto u32 = [&](std::uint32_t v) {
        u16(v & 0xFFFF);
        u16(v >> 16);
    };
    bmp += "BM";
    u32(54 + kPixels);  // file size
    u32(0);             // reserved
    u32(54);            // offset of the pixels
    u32(40);            // header size
    u32(kSide);         // width
    u32(kSide);         // height
    u16(1);             // planes
    u16(24);            // bits per pixel
    u32(0);             // no compression
    u32(kPixels);       // image size
    for (std::uint32_t rest : {2835u, 2835u, 0u, 0u})  // resolution, colours used and important
        u32(rest);
    bmp.append(kPixels, '\x60');
    const std::string path = files_ + "/large.bmp";
    std::ofstream(path, std::ios::binary) << bmp;

    StorageLimits limits;
    limits.spillReserveKB = std::numeric_limits<std::uint32_t>::max();
    ASSERT_EQ(Start(limits), kStatusOk);
    SetStringSource([](std::uint32_t id) -> std::optional<std::string> {
        if (id == static_cast<std::uint32_t>(rid::str::kSpillFoldersTooFull))
            return "needs %d KB, can have %d KB";
        if (id == static_cast<std::uint32_t>(rid::str::kSpillFolderFree))
            return "%d KB free";
        return OpeningTexts(id).value_or("text " + std::to_string(id));
    });
    FakeMessageSink messages;
    EXPECT_EQ(OpenNamedFile(path), nullptr);
    ASSERT_EQ(messages.shown.size(), 1u) << messages.shown.back().text;
    const std::string& text = messages.shown[0].text;
    int needed = 0;
    ASSERT_EQ(std::sscanf(text.c_str(), "needs %d KB", &needed), 1) << text;
    EXPECT_GE(needed, 95 * 48) << "the image's pages at least";
    EXPECT_EQ(text, "needs " + std::to_string(needed) + " KB, can have 2048 KB\n\n" + folder_ + "\n0 KB free");
    EXPECT_EQ(DocumentCount(), 0u);
}

// The Open dialog shows the toolkit's file dialog with the type list, starts
// in the last folder on the all-supported type, and the file picked there
// comes back as its object.
TEST_F(ImageOpeningTest, OpenDialogRunsTheFileDialogAndAnswersThePickedFile)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files_ + "/picked.bmp";
    ASSERT_FALSE(Magick("BMP3", path).empty());
    AppSetLastFolder(path);
    QStringList filters;
    QString selectedFilter;
    QString directory;
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        filters = dialog->nameFilters();
        selectedFilter = dialog->selectedNameFilter();
        directory = dialog->directory().absolutePath();
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
    });
    std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
    ASSERT_NE(file, nullptr);
    EXPECT_STREQ(file->GetPathText(), path.c_str());
    EXPECT_EQ(file->kind, kImageFileKindImage);
    ASSERT_GE(filters.size(), 11);
    EXPECT_TRUE(filters.front().contains("*.bmp")) << filters.front().toStdString();
    EXPECT_EQ(selectedFilter.toStdString(), filters.back().toStdString());
    EXPECT_TRUE(filters.back().contains("*.tif")) << filters.back().toStdString();
    EXPECT_TRUE(filters.back().contains("*.tiff")) << filters.back().toStdString();
    // Each row shows each of its patterns once.
    for (const QString& filter : filters)
        for (const QString& pattern : {QStringLiteral("*.bmp"), QStringLiteral("*.tif "), QStringLiteral("*.gif")})
            EXPECT_LE(filter.count(pattern, Qt::CaseInsensitive), 1) << filter.toStdString();
    EXPECT_EQ(directory.toStdString(), files_);

    // Cancelling answers nothing.
    QTimer::singleShot(0, TestScope(), [] {
        if (auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget()))
            dialog->reject();
    });
    EXPECT_EQ(OpenImageDialog(0), nullptr);
}

// The first sight of the Open dialog shows the files' names whole, beside
// their sizes and dates, though a preview stands beside the list.
TEST_F(ImageOpeningTest, OpenDialogShowsTheFileNamesAtFirstSight)
{
    const std::vector<std::string> names = {"holiday-beach-sunset.tif", "grandmother-garden.bmp", "a.gif"};
    for (const std::string& name : names)
        std::ofstream(files_ + "/" + name) << "x";
    AppSetLastFolder(files_ + "/" + names.front());
    std::vector<std::string> cut;
    int nameWidth = -1, listWidth = -1;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        ASSERT_TRUE(QTest::qWaitForWindowExposed(dialog, kPatienceMs));
        auto* model = dialog->findChild<QFileSystemModel*>();
        auto* tree = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
        ASSERT_TRUE(model && tree);
        const QModelIndex folder = model->index(QString::fromStdString(files_));
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPatienceMs && model->rowCount(folder) < static_cast<int>(names.size()))
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        // The names that do not show whole, after their icons, inside their
        // column and the list.
        const QFontMetrics metrics(tree->font());
        const auto cutNames = [&] {
            std::vector<std::string> found;
            for (int i = 0; i < model->rowCount(folder); ++i) {
                const QModelIndex row = tree->model()->index(i, 0, tree->rootIndex());
                const QString text = row.data().toString();
                const QRect cell = tree->visualRect(row);
                const int needed = metrics.horizontalAdvance(text) + tree->iconSize().width() + 12;
                if (cell.width() < needed || cell.left() + needed > tree->viewport()->width())
                    found.push_back(text.toStdString() + " in " + std::to_string(cell.width()) + " pixels");
            }
            return found;
        };
        // The details take their widths once the rows are in, at the
        // dialog's next layout: the user sees the names whole without
        // touching anything.
        (void)QTest::qWaitFor([&] { return cutNames().empty(); }, kPatienceMs);
        cut = cutNames();
        nameWidth = tree->header()->sectionSize(0);
        listWidth = tree->viewport()->width();
        dialog->reject();
    });
    EXPECT_EQ(OpenImageDialog(0), nullptr);
    EXPECT_TRUE(cut.empty()) << cut.front();
    EXPECT_GT(nameWidth, 0);
    EXPECT_LT(nameWidth, listWidth) << "the details have room beside the names";
}

// A JPEG photo saved as photo.dat, picked under all files in the toolkit's
// file dialog, opens as File > Open opens it, with the photo's pixels.
TEST_F(ImageOpeningTest, AJpegNamedDatOpensFromTheOpenDialog)
{
    if (std::system("command -v convert-im6.q16 >/dev/null 2>&1") != 0)
        VISTRL_ORACLE_MISSING("ImageMagick");
    const std::string path = files_ + "/photo.dat";
    const std::string expected = Magick("JPEG", path);
    ASSERT_EQ(expected.size(), 23u * 9 * 3);
    AppSetLastFolder(path);
    QTimer::singleShot(0, TestScope(), [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        for (const QString& filter : dialog->nameFilters())
            if (filter.contains(QStringLiteral("(*.*)")))
                dialog->selectNameFilter(filter);
        dialog->selectFile(QString::fromStdString(path));
        static_cast<QDialog*>(dialog)->accept();
    });
    FakeMessageSink messages;
    std::unique_ptr<CImageFileBase> file = OpenImageDialog(0);
    ASSERT_NE(file, nullptr);
    EXPECT_TRUE(messages.shown.empty());
    SetPendingFileObject(file.release());
    SetPendingLoadMode(AppPrefs().imageResolution, kOpenResolution);
    SetPendingReplayMode(0);
    Document* d = OpenDocumentByType(path, kDocumentKindImage);
    ASSERT_NE(d, nullptr);
    EXPECT_EQ(d->pathName(), path);
    ImageRecord* image = Image(d)->Image();
    ASSERT_NE(image, nullptr);
    EXPECT_EQ(image->formatCode, kFormatJpeg);
    const std::vector<std::uint8_t> pixels = Pixels(image->buffers[0]);
    EXPECT_EQ(std::string(pixels.begin(), pixels.end()), expected);
    EXPECT_TRUE(messages.shown.empty());
}

// Under the all-images row the file list shows the files of every type the
// program reads whatever the case of their names, and hides the rest.
TEST_F(ImageOpeningTest, OpenDialogListsImageFilesWhateverTheCaseOfTheirNames)
{
    for (const char* name : {"photo.TIFF", "scan.Tif", "picture.BMP", "anim.gif", "notes.txt"})
        std::ofstream(files_ + "/" + name) << "x";
    AppSetLastFolder(files_ + "/photo.TIFF");
    QStringList shown;
    QObject context;
    QTimer::singleShot(0, &context, [&] {
        auto* dialog = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        auto* model = dialog->findChild<QFileSystemModel*>();
        ASSERT_NE(model, nullptr);
        const QModelIndex folder = model->index(QString::fromStdString(files_));
        // The model lists the folder in the background; the files the filter
        // hides never arrive, so wait for the four shown and a little more.
        QElapsedTimer waited;
        waited.start();
        while (waited.elapsed() < kPatienceMs && model->rowCount(folder) < 4)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        const qint64 settled = waited.elapsed() + 300;
        while (waited.elapsed() < settled)
            QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        for (int i = 0; i < model->rowCount(folder); ++i)
            shown.push_back(model->index(i, 0, folder).data().toString());
        dialog->reject();
    });
    EXPECT_EQ(OpenImageDialog(0), nullptr);
    shown.sort();
    EXPECT_EQ(shown.join(',').toStdString(), "anim.gif,photo.TIFF,picture.BMP,scan.Tif");
}

}  // namespace
}  // namespace image_windows

}  // namespace image_opening_test
