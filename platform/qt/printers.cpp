/*
 * Lists the printers a job can go to and opens a device for the chosen one. Qt supplies the
 * system's printers, and the built-in kPdfPrinterName stands beside them for output to a PDF file.
 * Both kinds draw through PdfPrintDevice at the same resolution, so PrinterCaps needs only the
 * paper and orientation, not the name.
 */
#include "platform/printers.h"

#include <QPrinterInfo>
#include <QString>
#include <QStringList>

#include <algorithm>

#include "platform/qt/pdf_print_device.h"

namespace {

const PaperSize& Paper(int index)
{
    // An index outside the table takes the nearest end, so -1 gives the first paper; the table
    // must not be empty.
    return kPaperSizes[static_cast<std::size_t>(std::clamp(index, 0, static_cast<int>(kPaperSizes.size()) - 1))];
}

bool IsPdf(std::string_view name) { return name == kPdfPrinterName; }

}  // namespace

std::vector<std::string> PrinterNames()
{
    std::vector<std::string> names;
    const QString fallback = QPrinterInfo::defaultPrinterName();
    if (!fallback.isEmpty())
        names.push_back(fallback.toStdString());
    // The default already leads the list and must not appear twice.
    for (const QString& name : QPrinterInfo::availablePrinterNames())
        if (name != fallback)
            names.push_back(name.toStdString());
    names.emplace_back(kPdfPrinterName);
    return names;
}

std::string PrinterDefaultName()
{
    const QString name = QPrinterInfo::defaultPrinterName();
    // Without a system default the PDF printer answers, even when other printers are installed.
    return name.isEmpty() ? std::string(kPdfPrinterName) : name.toStdString();
}

bool PrinterExists(std::string_view name)
{
    if (IsPdf(name))
        return true;
    const QString wanted = QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
    return QPrinterInfo::availablePrinterNames().contains(wanted);
}

PrintDeviceCaps PrinterCaps(const PrinterSetup& setup)
{
    // The sheet the job would draw on tells its figures; nothing is started.
    const PaperSize& paper = Paper(setup.paper);
    // Landscape swaps the sides: a 210 x 297 sheet becomes 297 x 210.
    const double w = setup.landscape ? paper.heightMm : paper.widthMm;
    const double h = setup.landscape ? paper.widthMm : paper.heightMm;
    return PdfPrintDevice(std::string(), kPdfPrinterDpi, w, h).Caps();
}

std::unique_ptr<PrintDevice> PrinterOpen(const PrinterSetup& setup, const std::string& pdfPath)
{
    // An unknown name gives null, which the caller must check.
    if (!PrinterExists(setup.name))
        return nullptr;
    const PaperSize& paper = Paper(setup.paper);
    const double w = setup.landscape ? paper.heightMm : paper.widthMm;
    const double h = setup.landscape ? paper.widthMm : paper.heightMm;
    if (IsPdf(setup.name))
        return std::make_unique<PdfPrintDevice>(pdfPath, kPdfPrinterDpi, w, h);
    // A system printer is passed by name, and pdfPath is ignored.
    return std::make_unique<PdfPrintDevice>(std::string(), kPdfPrinterDpi, w, h, setup.name);
}
