#pragma once
// A printer that writes a PDF file: each page of the job becomes a page of the
// file, the printable area being the whole sheet at the chosen resolution. It
// is the printer that is always there, also on machines without one.
//
// A document thrown away (AbortDoc) leaves no file behind.
//
// Given the name of a printer of the print system, the same pages go to that
// printer instead of a file: its sheet is the whole paper, at the chosen
// resolution, and the printer clips what falls in its own margins.

#include <memory>
#include <string>

#include "platform/print_device.h"

class PdfPrintDevice final : public PrintDevice {
public:
    // A sheet of widthMm x heightMm at dpi dots per inch, written to path.
    PdfPrintDevice(std::string path, int dpi = 300, double widthMm = 215.9, double heightMm = 279.4,
                   std::string printerName = {});
    ~PdfPrintDevice() override;
    PdfPrintDevice(const PdfPrintDevice&) = delete;
    PdfPrintDevice& operator=(const PdfPrintDevice&) = delete;

    PrintDeviceCaps Caps() const override;
    bool SetAbortProc(PrintAbortProc proc) override;
    int StartDoc(std::string_view documentName) override;
    int StartPage() override;
    int EndPage() override;
    int EndDoc() override;
    int AbortDoc() override;
    std::string FailureText() const override { return failure_; }
    int StretchDib(const PrintRect& dest, const DibView& picture) override;
    void Rectangle(const PrintRect& rect, std::optional<PrintRgb> fill, std::optional<PrintRgb> outline) override;
    void SelectFont(std::string_view face, int cellHeight, int weight) override;
    int TextWidth(std::string_view text) override;
    void TextOut(int x, int y, std::string_view text) override;
    void FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour) override;

    const std::string& Path() const { return path_; }

private:
    struct Impl;
    bool GoOn();

    std::string path_;
    int dpi_;
    double widthMm_;
    double heightMm_;
    std::string printerName_;  // empty: the PDF file
    PrintAbortProc abortProc_;
    bool stopped_ = false;
    std::string failure_;
    std::unique_ptr<Impl> impl_;
};
