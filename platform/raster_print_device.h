#pragma once
// A printer that prints into memory: every page becomes a picture of 0xRRGGBB
// dots, white to start with, and every call is logged. Tests read the pages to
// check where and how large things landed, and script the spooler's answers
// (a refused document, a failing page, a spooler error during a drawing call).
//
// Text uses a built-in block font so that tests can count on exact widths: a
// character is a solid box cellHeight / 2 dots wide (at least 1) and
// cellHeight tall, followed by no gap; a space is the same width and left
// empty.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/print_device.h"

class RasterPrintDevice final : public PrintDevice {
public:
    enum class Call { kSetAbortProc, kStartDoc, kStartPage, kEndPage, kEndDoc, kAbortDoc, kStretchDib, kRectangle,
                      kSelectFont, kTextOut, kFillMask };
    struct Event {
        Call call;
        PrintRect rect;       // kStretchDib, kRectangle, kFillMask; kTextOut: the text's box
        int bitCount = 0;     // kStretchDib
        int sourceWidth = 0;  // kStretchDib
        int sourceHeight = 0;
        int value = 0;        // kSelectFont: the cell height; kFillMask: the colour 0xRRGGBB
        std::string text;     // kStartDoc: the name; kSelectFont: the face; kTextOut: the text
    };
    struct Page {
        int width = 0;
        int height = 0;
        std::vector<std::uint32_t> dots;  // row after row, 0xRRGGBB
        bool ended = false;
        std::uint32_t At(int x, int y) const { return dots[static_cast<std::size_t>(y) * width + x]; }
    };

    explicit RasterPrintDevice(const PrintDeviceCaps& caps = {});

    PrintDeviceCaps Caps() const override { return caps; }
    bool SetAbortProc(PrintAbortProc proc) override;
    int StartDoc(std::string_view documentName) override;
    int StartPage() override;
    int EndPage() override;
    int EndDoc() override;
    int AbortDoc() override;
    int StretchDib(const PrintRect& dest, const DibView& picture) override;
    void Rectangle(const PrintRect& rect, std::optional<PrintRgb> fill, std::optional<PrintRgb> outline) override;
    void SelectFont(std::string_view face, int cellHeight, int weight) override;
    int TextWidth(std::string_view text) override;
    void TextOut(int x, int y, std::string_view text) override;
    void FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour) override;

    // ---- Script ----
    PrintDeviceCaps caps;
    int startDocAnswer = 1;
    bool acceptAbortProc = true;
    // Answers of the next StartPage calls, in order; 1 once they are used up.
    std::deque<int> startPageAnswers;
    // The spooler reports this error to the abort procedure during the
    // StretchDib call with this number (from 1); 0: never.
    int spoolerErrorAtStretch = 0;
    int spoolerError = kSpoolerError;

    // ---- What happened ----
    std::vector<Event> events;
    std::vector<Page> pages;
    std::string documentName;
    bool docStarted = false;
    bool docEnded = false;
    bool docAborted = false;
    int stretchCalls = 0;

    int Count(Call call) const;
    // Characters of a text in the block font (UTF-8 sequences count once).
    static int CharacterCount(std::string_view text);

private:
    Page* CurrentPage();
    bool RunAbortProc(int error);
    void FillDots(const PrintRect& rect, std::uint32_t colour);

    PrintAbortProc abortProc_;
    bool stopped_ = false;  // the abort procedure asked to stop
    int cellHeight_ = 0;
};
