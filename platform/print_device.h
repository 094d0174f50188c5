#pragma once
// A printer as the print job sees it: what the device reports about itself,
// a document made of pages, and the few drawing calls printing needs (device
// independent pictures stretched onto the page, framed rectangles and one
// line of text). Coordinates are printer dots from the top-left of the
// printable area.
//
// The spooler's rules are kept: StartDoc answers a job number above 0 or a
// failure; StartPage and EndPage answer above 0, or a spooler error at or
// below 0; while the device spools it calls the abort procedure, which
// answers false to stop the job, after which the next page call answers
// kSpoolerAppAbort.
//
// Implementations: RasterPrintDevice (platform/raster_print_device.h), which
// renders pages into memory for the tests, and the PDF writer of the Qt
// layer (platform/qt/pdf_print_device.h).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "platform/dib.h"

// Spooler errors of the page calls.
constexpr int kSpoolerError = -1;
constexpr int kSpoolerAppAbort = -2;   // the abort procedure answered false
constexpr int kSpoolerUserAbort = -3;  // the user deleted the job at the spooler
constexpr int kSpoolerOutOfDisk = -4;
constexpr int kSpoolerOutOfMemory = -5;

struct PrintDeviceCaps {
    int bitsPerPixel = 24;       // bits per pixel of the device
    int numColors = -1;          // colours it can show; -1: no limit
    int dpiX = 300;              // dots per inch across
    int dpiY = 300;              // and down
    int pageWidth = 2550;        // printable width in dots
    int pageHeight = 3300;       // printable height in dots
    int sizeMmX = 216;           // printable width in millimetres
    int sizeMmY = 279;           // printable height in millimetres
    bool canPrintDib = true;     // takes device-independent pictures
};

struct PrintRgb {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    friend bool operator==(const PrintRgb&, const PrintRgb&) = default;
};

// A rectangle in dots; right and bottom excluded.
struct PrintRect {
    int left = 0;
    int top = 0;
    int right = 0;
    int bottom = 0;
    int Width() const { return right - left; }
    int Height() const { return bottom - top; }
    friend bool operator==(const PrintRect&, const PrintRect&) = default;
};

// Called with the spooler's error (0 when there is none, or a kSpooler code);
// answers true to let the job go on.
using PrintAbortProc = std::function<bool(int spoolerError)>;

class PrintDevice {
public:
    virtual ~PrintDevice() = default;

    virtual PrintDeviceCaps Caps() const = 0;

    // Installs the abort procedure; false when the device refuses it.
    virtual bool SetAbortProc(PrintAbortProc proc) = 0;

    // The document, named in the spooler's list (UTF-8). Above 0 when started.
    virtual int StartDoc(std::string_view documentName) = 0;
    virtual int StartPage() = 0;
    virtual int EndPage() = 0;
    virtual int EndDoc() = 0;
    // Throws the document away; nothing of it is printed.
    virtual int AbortDoc() = 0;
    // Why the last StartDoc or EndDoc failed, in the user's words (the file
    // that could not be written and the system's reason); empty when the
    // device cannot tell.
    virtual std::string FailureText() const { return {}; }

    // Draws the whole picture into dest, each dot taking the picture pixel it
    // falls on (no smoothing), copying over what was there. Answers the number
    // of picture rows used, 0 when nothing was drawn.
    virtual int StretchDib(const PrintRect& dest, const DibView& picture) = 0;

    // A rectangle covering left..right-1 and top..bottom-1: its outline one
    // dot wide in the outline colour, the inside in the fill colour; either
    // may be left out.
    virtual void Rectangle(const PrintRect& rect, std::optional<PrintRgb> fill, std::optional<PrintRgb> outline) = 0;

    // Selects a font by face name, cell height in dots and weight (400 normal).
    virtual void SelectFont(std::string_view face, int cellHeight, int weight) = 0;
    // Width in dots of a line of text (UTF-8) in the selected font.
    virtual int TextWidth(std::string_view text) = 0;
    // One line of black text with its cell's top-left at (x, y), on a
    // transparent background, no clipping.
    virtual void TextOut(int x, int y, std::string_view text) = 0;
    // Lays colour over dest through a coverage mask of dest's size, one byte
    // per dot, row after row: 0 leaves the dot as it is, 255 covers it, and
    // values between blend. Text laid out by the caller prints this way, so
    // it wraps on paper exactly as it does on the screen.
    virtual void FillMask(const PrintRect& dest, std::span<const std::uint8_t> coverage, PrintRgb colour) = 0;
};
