#pragma once
// The printers of this machine as the print dialogs offer them: the printers
// the print system knows, then the printer that writes a PDF file, which is
// always there. A printer is chosen by name with a paper size and an
// orientation; opening it gives the PrintDevice a job prints on.
// Declared here for the program's dialogs; platform/qt implements it.

#include <array>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/print_device.h"

// The name of the printer that writes a PDF file.
inline constexpr std::string_view kPdfPrinterName = "PDF file";
// The resolution the PDF printer lays its pages out at.
constexpr int kPdfPrinterDpi = 300;

struct PaperSize {
    std::string_view name;
    double widthMm;
    double heightMm;
};
// The paper sizes of the setup's list, in its order.
inline constexpr std::array<PaperSize, 4> kPaperSizes = {{
    {"Letter 8 1/2 x 11 in", 215.9, 279.4},
    {"Legal 8 1/2 x 14 in", 215.9, 355.6},
    {"A4 210 x 297 mm", 210.0, 297.0},
    {"A5 148 x 210 mm", 148.0, 210.0},
}};
constexpr int kPaperLetter = 0;

struct PrinterSetup {
    std::string name;        // a name of PrinterNames()
    int paper = kPaperLetter;  // index into kPaperSizes
    bool landscape = false;
};

// The printers, the print system's first (its default leading), the PDF
// file printer last.
std::vector<std::string> PrinterNames();
// The print system's default printer, or the PDF file printer when it has none.
std::string PrinterDefaultName();
// The setup names a printer that can be opened.
bool PrinterExists(std::string_view name);

// What the printer reports with this paper and orientation, without a job.
PrintDeviceCaps PrinterCaps(const PrinterSetup& setup);

// The printer for one job. The PDF file printer writes pdfPath (which the
// caller chose); another printer ignores it. Null when the printer is gone.
std::unique_ptr<PrintDevice> PrinterOpen(const PrinterSetup& setup, const std::string& pdfPath);
