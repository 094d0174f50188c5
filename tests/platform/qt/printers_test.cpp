/*
 * Checks the printer list, the page sizes a setup leads to, and opening a printer by name. The
 * built-in PDF printer is used throughout, so no installed printer is needed. A PrinterSetup
 * carries name, paper and orientation to PrinterCaps and PrinterOpen.
 */
#include "platform/printers.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "tests/support/temp_folder.h"

namespace printers_test {

namespace {

TEST(PrintersTest, ThePdfFilePrinterIsAlwaysOfferedLast)
{
    const std::vector<std::string> names = PrinterNames();
    ASSERT_FALSE(names.empty());
    EXPECT_EQ(names.back(), kPdfPrinterName);
    EXPECT_TRUE(PrinterExists(kPdfPrinterName));
    EXPECT_FALSE(PrinterExists("No such printer anywhere"));
    // The default is a printer of the list.
    EXPECT_NE(std::find(names.begin(), names.end(), PrinterDefaultName()), names.end());
}

TEST(PrintersTest, PaperAndOrientationGiveThePageInDots)
{
    // Sizes in dots drop the fraction: for A4, 210 / 25.4 * 300 = 2480.3 gives 2480, and 297 /
    // 25.4 * 300 = 3507.9 gives 3507, not 3508. Landscape swaps width and height.
    struct Case {
        int paper;
        bool landscape;
        int width;
        int height;
    };
    // 300 dots per inch: letter is 8.5 x 11 inches, A4 210 x 297 mm.
    const Case cases[] = {
        {kPaperLetter, false, 2550, 3300},
        {kPaperLetter, true, 3300, 2550},
        {2, false, 2480, 3507},
    };
    for (const Case& c : cases) {
        PrinterSetup setup;
        setup.name = std::string(kPdfPrinterName);
        setup.paper = c.paper;
        setup.landscape = c.landscape;
        const PrintDeviceCaps caps = PrinterCaps(setup);
        EXPECT_EQ(caps.dpiX, kPdfPrinterDpi);
        EXPECT_EQ(caps.pageWidth, c.width) << c.paper << c.landscape;
        EXPECT_EQ(caps.pageHeight, c.height) << c.paper << c.landscape;
    }
}

TEST(PrintersTest, ThePdfFilePrinterWritesTheChosenFile)
{
    TempFolder folder;
    ASSERT_TRUE(folder.ok());
    const std::string path = folder / "out.pdf";
    PrinterSetup setup;
    setup.name = std::string(kPdfPrinterName);
    // The path comes with the opening, not with the setup, and the caller owns the device.
    std::unique_ptr<PrintDevice> device = PrinterOpen(setup, path);
    ASSERT_NE(device, nullptr);
    ASSERT_GT(device->StartDoc("Out"), 0);
    ASSERT_GT(device->StartPage(), 0);
    ASSERT_GT(device->EndPage(), 0);
    ASSERT_GT(device->EndDoc(), 0);
    EXPECT_GT(std::filesystem::file_size(path), 0u);

    // An unknown name gives null; it doesn't fall back to another printer.
    setup.name = "No such printer anywhere";
    EXPECT_EQ(PrinterOpen(setup, path), nullptr);
}

}  // namespace

}  // namespace printers_test
