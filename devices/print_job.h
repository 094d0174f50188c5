#pragma once
// The print job: one document at a time on one printer, from PrintJobBegin to
// PrintJobEnd. Images are printed one per call of PrintImagePage, centred at
// their printed size, fitted to the page or tiled over several sheets, and
// sent to the printer in horizontal strips of plain device-independent
// pictures, in colour or grey as the printer prefers. A contact sheet draws its
// own pages with the page operations (PrintQueryPageArea, PrintDrawFrame,
// PrintDrawCaption, PrintDrawPreview, PrintEndPage), in points.
//
// The job keeps the program modal: the progress box is up with the full
// message pump, the windows are disabled, and the user cancels from the box.
// Halftone screens, transfer curves and the separation settings of the print
// option record are not applied here; four-channel images are printed through
// the separation tables as RGB.
//
// The printer comes from the print dialog, which a higher layer owns and
// reaches through the print ports (devices/ports.h); so do the text objects,
// which are drawn on the page or rendered into a copy of the printed image.
//
// Single user-interface thread; all job state is module state.

#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>

#include "document/image_record.h"
#include "platform/print_device.h"
#include "platform/resource_table.h"
#include "platform/status.h"
#include "platform/geometry.h"
#include "store/text_string.h"

// Layouts of a job.
constexpr int kPrintLayoutImages = 1;        // pages that each carry one image
constexpr int kPrintLayoutContactSheet = 6;  // a contact sheet lays out its own pages

constexpr Status kStatusPrintFailed = -7005;
constexpr std::uint32_t kPrintProgressText = rid::str::kProgressPrint;
constexpr std::uint32_t kPrintPictureTooLargeText = rid::str::kPrintPictureTooLarge;

// Print size modes of the print dialog.
constexpr std::int16_t kPrintSizeDots = 1300;    // one image pixel per printer dot
constexpr std::int16_t kPrintSizeActual = 1301;  // the image's own size in inches
constexpr std::int16_t kPrintSizeFit = 1302;     // fitted to the page
constexpr std::int16_t kPrintSizeScaled = 1303;  // the actual size times the scale

// What a caller hands to PrintJobBegin and reads back. The caller builds the
// caption before the call and frees it with MiniRecordFree when done with the
// record (MiniRecordScope does that on every way out).
struct PrintJobRecord {
    std::int16_t resolutionX = 0;  // printer dots per inch across
    std::int16_t resolutionY = 0;  // and down
    std::int16_t pageWidth = 0;    // printable width in dots
    std::int16_t pageHeight = 0;   // printable height in dots
    std::int16_t printerDepth = 0; // printer bits per pixel
    // The area of the current sheet that may be drawn, in dots: the whole page
    // once a sheet has been started, empty after it has been used.
    Rect16 printableArea;
    std::int16_t imageResolutionX = 0;  // resolution an image should be prepared at
    std::int16_t imageResolutionY = 0;
    std::int16_t imageDepth = 0;        // 8 (grey) or 24 (colour): the depth strips are sent in
    std::int32_t flattenText = 0;       // text objects rendered into the printed pixels
    std::int32_t fitToPage = 0;
    std::int32_t sizeFromDialog = 0;    // the size computed in the print dialog is used as it is
    std::int32_t noImage = 0;           // set when PrintJobBegin was given no image
    // The document name for the spooler; empty means the application's title.
    CTextString caption = CTextString();
};

// Destroys the record's caption. Safe to call more than once.
void MiniRecordFree(PrintJobRecord& record);

// Frees the record's caption when the scope is left, however it is left.
class MiniRecordScope {
public:
    explicit MiniRecordScope(PrintJobRecord& record) : record_(record) {}
    ~MiniRecordScope() { MiniRecordFree(record_); }
    MiniRecordScope(const MiniRecordScope&) = delete;
    MiniRecordScope& operator=(const MiniRecordScope&) = delete;

private:
    PrintJobRecord& record_;
};

// What the job knows of the printer.
struct PrintCaps {
    int bitsPerPixel = 0;
    int numColors = 0;
    int dpiX = 0;
    int dpiY = 0;
    int pageWidth = 0;    // dots
    int pageHeight = 0;
    double pageWidthInches = 0;
    double pageHeightInches = 0;
    int sizeMmX = 0;
    int sizeMmY = 0;
    bool canPrintDib = false;
};

// The print size, chosen in the print dialog and kept from job to job.
struct PrintSizeState {
    std::int16_t mode = kPrintSizeActual;
    double scale = 1.0;           // of mode kPrintSizeScaled, at least 0.01
    bool severalPages = false;    // tile a large print over several sheets
    bool resample = false;        // print a resampled copy of the image
    double printWidth = 0;        // inches
    double printHeight = 0;
    // The size was computed from the page for want of an image; it is
    // computed again for each image printed.
    bool computedWithoutImage = false;
};


// ---- The job ----

// Starts a job: runs the print dialog (a cancel answers false silently),
// starts the document and its first sheet and fills job from the printer.
// layout: kPrintLayoutImages or kPrintLayoutContactSheet; image: the first
// image to be printed, or none. Failures of the spooler show -7005.
bool PrintJobBegin(PrintJobRecord& job, int layout, const ImageRecord* image);

// Prints the image starting on page `page` of the job (1 = the sheet already
// started). 1 when printed; 0 when the job was cancelled, or the image failed
// (the failure is shown and the job marked failed); kPrintImageRefused when
// its printed size is larger than the page and several pages are not chosen
// (the user is told which picture; the job goes on, its sheet still blank).
constexpr int kPrintImageRefused = 2;
int PrintImagePage(ImageRecord* image, int page);

// Ends the document, or throws it away when abort is set, the job was
// cancelled or failed, or every image it was given was refused; ends the
// progress box and the modal state. A document the device cannot finish is
// shown as a failure and marks the job failed (PrintJobFailed).
void PrintJobEnd(int abort);

// ---- Page operations of a contact sheet (coordinates in points) ----

// 1 while there is an area to draw (copied into job.printableArea), 0 at the
// end of a sheet; the call after that starts a new sheet. -12345 when the
// spooler reported a user abort, -1 on another spooler error (job failed).
int PrintQueryPageArea(PrintJobRecord& job);
void PrintEndPage();
// Reports percent with a cancel test; false once the user has cancelled.
bool PrintProgressStep(int percent);
// A rectangle filled with light grey and outlined in black.
void PrintDrawFrame(const Rect16& rect);
// One line of text in the top-left of rect, "Arial" at height points; a text
// wider than the rectangle loses characters at its end to an ellipsis.
void PrintDrawCaption(std::string_view text, const Rect16& rect, int height);

// A file object's preview: rows top-down of width samples. 24 bits: red,
// green, blue; 32 bits: a leading byte, then red, green, blue; 8 bits: one
// grey sample of 0..kPrintPreviewGreyMax; 1 bit: one byte per pixel, 0 black,
// anything else white.
struct PrintPreview {
    const std::uint8_t* pixels = nullptr;
    int width = 0;
    int height = 0;
    int rowBytes = 0;
    int depth = 0;
};
// Grey samples of previews run on the display converters' scale.
constexpr int kPrintPreviewGreyMax = 127;
// Prints the preview with its top-left at (x, y) points, one preview pixel per
// point, no wider than the print option record's page width, and frames it.
void PrintDrawPreview(const PrintPreview& preview, int x, int y);

// ---- Shared with the print dialog ----

// Reads the printer's capabilities into the job state.
void PrintQueryCaps(const PrintDevice& device);
// Fills the printer fields of the job from the capabilities, clears flatten text.
void PrintJobDefaults();
// The printed size P x Q (inches) for the mode, of the image or, without one,
// of the page (which marks the size to be computed again for the image).
void PrintComputeSize(const ImageRecord* image);

PrintSizeState& PrintSizeGet();
const PrintCaps& PrintCapsGet();
const PrintJobRecord& PrintJobGet();
bool PrintJobIsRunning();
bool PrintJobAborted();
bool PrintJobFailed();

// Tests: drops a running job without ending it and forgets every setting.
void PrintJobReset();
