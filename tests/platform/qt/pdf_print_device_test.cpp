/*
 * Drives a print device that writes PDF through whole jobs, from StartDoc over pages to EndDoc or
 * AbortDoc, and checks what is left on disk. The checks work outward: return values first, then
 * the raw bytes of the file, then its pages as Ghostscript draws them. Rendering uses the device's
 * own resolution, so one device dot becomes one pixel and a drawing coordinate can be probed as it
 * stands. Pixel checks come last in their test, after the missing-Ghostscript branch.
 */
#include "platform/qt/pdf_print_device.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <array>
#include <cctype>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/pnm_file.h"
#include "tests/support/temp_folder.h"
#include "tests/support/oracle.h"

namespace pdf_print_device_test {

namespace {

// A file that can't be opened gives an empty string, which the caller's "%PDF" check then rejects.
std::string ReadAll(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Page objects: "/Type /Page", not "/Type /Pages".
int CountPages(const std::string& pdf)
{
    int pages = 0;
    // Works on the raw bytes, so page objects must stand in the file uncompressed to be counted.
    for (std::size_t at = pdf.find("/Type"); at != std::string::npos; at = pdf.find("/Type", at + 1)) {
        std::size_t i = at + 5;
        // Whitespace between key and value is optional in PDF: "/Type/Page" counts like "/Type
        // /Page".
        while (i < pdf.size() && std::isspace(static_cast<unsigned char>(pdf[i])))
            ++i;
        // "/Pages" begins with the same five characters, so the sixth decides; the size test keeps
        // that read inside the string.
        if (pdf.compare(i, 5, "/Page") == 0 && i + 5 < pdf.size() && pdf[i + 5] != 's')
            ++pages;
    }
    return pages;
}

// A page rendered by Ghostscript, the independent reader of what we wrote.
struct Raster {
    // Zero sizes mean the rendering failed, so callers assert the size before they probe pixels.
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgb;
    std::array<int, 3> At(int x, int y) const
    {
        // Three bytes a pixel, rows from the top without padding: At(45, 45) in a raster 200 wide
        // starts at (45 * 200 + 45) * 3 = 27135. The index isn't checked against the size.
        const std::size_t i = (static_cast<std::size_t>(y) * width + x) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

bool HaveGhostscript() { return std::system("gs --version >/dev/null 2>&1") == 0; }

// Renders one page by giving it as both first and last page, then reads the picture back from out.
// A failed command or an unexpected file kind gives an empty Raster.
Raster RenderPage(const std::string& pdf, int page, int dpi, const std::string& out)
{
    const std::string command = "gs -q -dSAFER -dNOPAUSE -dBATCH -sDEVICE=ppmraw -r" + std::to_string(dpi) +
                                " -dFirstPage=" + std::to_string(page) + " -dLastPage=" + std::to_string(page) +
                                " -sOutputFile=" + out + " " + pdf;
    Raster r;
    if (std::system(command.c_str()) != 0)
        return r;
    const Pnm picture = ReadPnm(out);
    // Kind '6' is binary PPM with three channels, the layout At counts on.
    if (picture.kind != '6')
        return Raster{};
    r.width = picture.w;
    r.height = picture.h;
    r.rgb = picture.data;
    return r;
}

// The tolerance of 8 absorbs small colour rounding and still tells the frame's 240 from the
// paper's 255.
void ExpectNear(const std::array<int, 3>& got, std::array<int, 3> want, const char* where)
{
    for (int c = 0; c < 3; ++c)
        EXPECT_NEAR(got[c], want[c], 8) << where << " channel " << c;
}

// A 2 x 2 picture, 24-bit, bottom-up: red, green over blue, white.
struct Picture24 {
    // Two pixels take 6 bytes, and DIB rows are padded to a multiple of 4, hence 8.
    std::uint8_t bits[2][8] = {
        {255, 0, 0, 255, 255, 255, 0, 0},  // bottom row: blue, white (BGR)
        {0, 0, 255, 0, 255, 0, 0, 0},      // top row: red, green
    };
    // The view points into this object, which must outlive it.
    DibView View() const
    {
        DibView d;
        d.width = 2;
        d.height = 2;
        d.bitCount = 24;
        d.rowBytes = 8;
        d.bits = &bits[0][0];
        return d;
    }
};

TEST(PdfPrintDeviceTest, CapsFollowTheSheetAndResolution)
{
    // Millimetres become dots over inches: 50.8 / 25.4 * 100 = 200 and 38.1 / 25.4 * 100 = 150. No
    // document is started, so the path doesn't matter.
    PdfPrintDevice device("/nonexistent/never-written.pdf", 100, 50.8, 38.1);
    const PrintDeviceCaps c = device.Caps();
    EXPECT_EQ(c.dpiX, 100);
    EXPECT_EQ(c.dpiY, 100);
    EXPECT_EQ(c.pageWidth, 200);
    EXPECT_EQ(c.pageHeight, 150);
    EXPECT_TRUE(c.canPrintDib);
    EXPECT_EQ(c.numColors, -1);
}

TEST(PdfPrintDeviceTest, PagesArePicturesAndFramesWhereTheJobPutThem)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "job.pdf";
    PdfPrintDevice device(path, 100, 50.8, 38.1);  // 2 x 1.5 inches: 200 x 150 dots
    int abortCalls = 0;
    // Returning true lets the job go on; the count shows that the device really asked.
    ASSERT_TRUE(device.SetAbortProc([&](int) {
        ++abortCalls;
        return true;
    }));
    ASSERT_GT(device.StartDoc("Two pages"), 0);
    ASSERT_GT(device.StartPage(), 0);
    Picture24 picture;
    // Each source pixel becomes a cell of 50 x 50 dots. The result is the number of source rows,
    // as with StretchDIBits.
    EXPECT_EQ(device.StretchDib(PrintRect{20, 20, 120, 120}, picture.View()), 2);
    device.Rectangle(PrintRect{140, 20, 190, 70}, PrintRgb{240, 240, 240}, PrintRgb{0, 0, 0});
    device.SelectFont("Arial", 20, 400);
    EXPECT_GT(device.TextWidth("Wide text"), device.TextWidth("W"));
    device.TextOut(140, 100, "Ab");
    ASSERT_GT(device.EndPage(), 0);

    ASSERT_GT(device.StartPage(), 0);
    // Two palette entries of four bytes each; entry 1 is grey, so the order of its colour bytes
    // can't matter.
    std::uint8_t palette[8] = {0, 0, 0, 0, 128, 128, 128, 0};
    std::uint8_t greyBits[4] = {1, 0, 0, 0};  // one row: entry 1
    DibView grey;
    grey.width = 1;
    grey.height = 1;
    grey.bitCount = 8;
    grey.rowBytes = 4;
    grey.colorCount = 2;
    grey.colors = palette;
    grey.bits = greyBits;
    // One pixel stretched over the whole sheet, so the probe in the middle must find its grey.
    device.StretchDib(PrintRect{0, 0, 200, 150}, grey);
    ASSERT_GT(device.EndPage(), 0);
    ASSERT_GT(device.EndDoc(), 0);
    EXPECT_GT(abortCalls, 0) << "the job can stop the spooling";

    const std::string pdf = ReadAll(path);
    // Searching backwards from position 0 tests the start of the file and nothing else.
    ASSERT_EQ(pdf.rfind("%PDF", 0), 0u);
    EXPECT_EQ(CountPages(pdf), 2);

    if (!HaveGhostscript())
        VISTRL_ORACLE_MISSING("Ghostscript");
    const Raster first = RenderPage(path, 1, 100, folder / "p1.ppm");
    ASSERT_EQ(first.width, 200);
    ASSERT_EQ(first.height, 150);
    // The cells meet at 70, so 45 and 95 are their centres, far from any blending at the borders.
    ExpectNear(first.At(45, 45), {255, 0, 0}, "top left cell");
    ExpectNear(first.At(95, 45), {0, 255, 0}, "top right cell");
    ExpectNear(first.At(45, 95), {0, 0, 255}, "bottom left cell");
    ExpectNear(first.At(95, 95), {255, 255, 255}, "bottom right cell");
    ExpectNear(first.At(10, 10), {255, 255, 255}, "outside the picture");
    ExpectNear(first.At(165, 45), {240, 240, 240}, "inside the frame");
    ExpectNear(first.At(140, 45), {0, 0, 0}, "the frame's left edge");
    const Raster second = RenderPage(path, 2, 100, folder / "p2.ppm");
    ASSERT_EQ(second.width, 200);
    ExpectNear(second.At(100, 75), {128, 128, 128}, "grey page");
}

TEST(PdfPrintDeviceTest, AbortedDocumentLeavesNoFileAndStoppedSpoolingRefusesPages)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "aborted.pdf";
    PdfPrintDevice device(path, 72);
    bool goOn = true;
    // The procedure reads goOn by reference, so the test can stop the job between two calls.
    device.SetAbortProc([&](int) { return goOn; });
    ASSERT_GT(device.StartDoc("Aborted"), 0);
    ASSERT_GT(device.StartPage(), 0);
    goOn = false;
    // The refusal comes back as the result of EndPage, and the next StartPage is refused the same
    // way.
    EXPECT_EQ(device.EndPage(), kSpoolerAppAbort);
    EXPECT_EQ(device.StartPage(), kSpoolerAppAbort);
    device.AbortDoc();
    EXPECT_FALSE(std::filesystem::exists(path));
}

// A job thrown away leaves the file it was to replace as it was.
TEST(PdfPrintDeviceTest, AbortedDocumentKeepsTheFileItWouldReplace)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "kept.pdf";
    {
        std::FILE* f = std::fopen(path.c_str(), "wb");
        ASSERT_NE(f, nullptr);
        std::fputs("old contents", f);
        std::fclose(f);
    }
    PdfPrintDevice device(path, 72);
    ASSERT_GT(device.StartDoc("Replaced"), 0);
    ASSERT_GT(device.StartPage(), 0);
    device.Rectangle(PrintRect{0, 0, 10, 10}, PrintRgb{0, 0, 0}, std::nullopt);
    // "old contents" is 12 bytes long: with a page already drawn on, the path still holds the old
    // file.
    EXPECT_EQ(std::filesystem::file_size(path), 12u);
    device.AbortDoc();
    ASSERT_TRUE(std::filesystem::exists(path));
    EXPECT_EQ(std::filesystem::file_size(path), 12u);

    // Ended, the new document takes its place.
    ASSERT_GT(device.StartDoc("Replaced"), 0);
    // The same device takes a second job, so AbortDoc must leave it ready for StartDoc.
    ASSERT_GT(device.StartPage(), 0);
    ASSERT_GT(device.EndPage(), 0);
    ASSERT_GT(device.EndDoc(), 0);
    std::FILE* f = std::fopen(path.c_str(), "rb");
    ASSERT_NE(f, nullptr);
    // One byte more than is read, so the zeroed last one ends the string.
    char head[5] = {};
    EXPECT_EQ(std::fread(head, 1, 4, f), 4u);
    std::fclose(f);
    EXPECT_STREQ(head, "%PDF");
}

TEST(PdfPrintDeviceTest, UnwritableFileRefusesTheDocument)
{
    PdfPrintDevice device("/nonexistent-folder/x.pdf", 72);
    // Zero or less means failure, and without an open document StartPage has to fail too.
    EXPECT_LE(device.StartDoc("Nowhere"), 0);
    EXPECT_LE(device.StartPage(), 0);
}

}  // namespace

}  // namespace pdf_print_device_test
