#include "devices/print_job.h"

#include "devices/ports.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <string>

#include "platform/dib.h"
#include "platform/memory_block.h"
#include "platform/sinks.h"
#include "platform/strings.h"
#include "core/print_options.h"
#include "core/progress.h"
#include "core/status_subject.h"
#include "core/ui_state.h"
#include "document/floating_piece.h"
#include "store/pixel_rows.h"
#include "store/region_buffers.h"

namespace {

// One movable buffer carries each strip: the picture header with room for 256
// colours, then the pixel rows.
constexpr std::size_t kStripBufferBytes = 65536;
constexpr std::size_t kStripHeaderBytes = 1068;
constexpr std::size_t kStripPixelBytes = kStripBufferBytes - kStripHeaderBytes;  // 64468

// A resampled print copy is at most this many pixels on its longer side.
constexpr double kPrintCopyMaxSide = 2048.0;
// A contact sheet is laid out for a page whose longer side is at least this long.
constexpr double kContactSheetLongSideInches = 7.0;
constexpr double kPointsPerInch = 72.0;
constexpr std::int64_t kTwipsPerInch = 1440;

// Each sheet's progress runs from 0 to 90; the image's last step says 100.
constexpr int kSheetProgressRange = 90;

constexpr PrintRgb kFrameFill{240, 240, 240};
constexpr PrintRgb kBlack{0, 0, 0};
constexpr int kFontWeightNormal = 400;
inline constexpr std::string_view kCaptionFace = "Arial";
inline constexpr std::string_view kEllipsis = "\xE2\x80\xA6";  // U+2026

constexpr std::uint16_t kPrinterDisplayMode = 135;

// Printer-preferred image resolutions are at most this.
constexpr int kMaxImageResolution = 180;

struct JobState {
    std::unique_ptr<PrintDevice> device;
    PrintCaps caps;
    PrintJobRecord job;
    double dotsPerPointX = 0;
    double dotsPerPointY = 0;
    PrintSizeState size;
    Rect16 placement;
    Rect16 area;
    bool areaGiven = false;  // the contact sheet has been handed this sheet's area
    bool aborted = false;
    bool failed = false;
    // Images of the job printed, and refused as larger than the page.
    int imagesPrinted = 0;
    int imagesRefused = 0;
    int progressBase = 0;
    int progressRange = kSheetProgressRange;
    int progressHighest = 0;
    ViewContext printerView{};
};

JobState& S()
{
    static JobState state;
    return state;
}

std::int16_t Clamp16(std::int64_t v)
{
    return static_cast<std::int16_t>(std::clamp<std::int64_t>(v, INT16_MIN, INT16_MAX));
}

Rect16 WholePage()
{
    const JobState& s = S();
    return Rect16{0, 0, Clamp16(s.caps.pageWidth), Clamp16(s.caps.pageHeight)};
}

// Resolutions of 0 or less (an image made without one) would be divided by.
int SafeResolution(int resolution) { return std::max(1, resolution); }

bool IsSpoolerAbort(int answer) { return answer == kSpoolerAppAbort || answer == kSpoolerUserAbort; }

// Copies every field but the caption, which stays the caller's.
void CopyFields(PrintJobRecord& to, const PrintJobRecord& from)
{
    to.resolutionX = from.resolutionX;
    to.resolutionY = from.resolutionY;
    to.pageWidth = from.pageWidth;
    to.pageHeight = from.pageHeight;
    to.printerDepth = from.printerDepth;
    to.printableArea = from.printableArea;
    to.imageResolutionX = from.imageResolutionX;
    to.imageResolutionY = from.imageResolutionY;
    to.imageDepth = from.imageDepth;
    to.flattenText = from.flattenText;
    to.fitToPage = from.fitToPage;
    to.sizeFromDialog = from.sizeFromDialog;
    to.noImage = from.noImage;
}

// Ends the modal state of a job that is over or could not start.
void LeaveModal()
{
    ProgressUpdate(kProgressEnd, 0);
    ProgressSetModalPump(0);
    UiModalEnd();
    UiEnableWindows();
}

// Starts a new sheet when the current area has been used. 1 when an area is
// there, -12345 on a user abort, -1 on another spooler error.
int NewSheetIfUsed()
{
    JobState& s = S();
    if (!s.area.IsEmpty())
        return 1;
    const int answer = s.device->StartPage();
    if (answer <= 0) {
        if (IsSpoolerAbort(answer)) {
            s.aborted = true;
            return kStatusCancelled;
        }
        s.failed = true;
        return -1;
    }
    s.area = WholePage();
    s.areaGiven = false;
    s.progressBase = 0;
    s.progressRange = kSheetProgressRange;
    s.progressHighest = 0;
    return 1;
}

// The job's print dialog step: 0 when a printer was chosen, 1 otherwise.
int PrintChooseDevice(PrintJobRecord& job, const ImageRecord* image)
{
    JobState& s = S();
    const PrintPorts& ports = DevicesLayer().print;
    if (!ports.chooseDevice)
        return 1;
    std::unique_ptr<PrintDevice> device = ports.chooseDevice(image);
    if (!device)
        return 1;
    s.device = std::move(device);
    PrintQueryCaps(*s.device);
    PrintJobDefaults();
    s.job.fitToPage = s.size.mode == kPrintSizeFit ? 1 : 0;
    s.job.sizeFromDialog = (s.size.mode == kPrintSizeDots || s.size.mode == kPrintSizeScaled) ? 1 : 0;
    // The caller's caption is the document's name: only the printer's
    // figures go back, never the caption of an earlier job.
    CopyFields(job, s.job);
    return 0;
}

void BandProgress(const Rect16& done)
{
    JobState& s = S();
    const std::int64_t whole = std::int64_t{s.placement.right} * s.placement.bottom;
    if (whole <= 0)
        return;
    const int value = s.progressBase +
                      static_cast<int>(s.progressRange * (std::int64_t{done.right} * done.bottom) / whole);
    s.progressHighest = std::max(s.progressHighest, value);
    if (ProgressUpdate(kProgressStepTest, s.progressHighest) != 0)
        s.aborted = true;
}

// ---- Strips ----

struct StripBuffer {
    BlockHandle block = 0;
    std::uint8_t* data = nullptr;
    StripBuffer() : block(BlockAlloc(kStripBufferBytes))
    {
        if (block)
            data = static_cast<std::uint8_t*>(BlockLock(block));
    }
    ~StripBuffer()
    {
        if (block) {
            if (data)
                BlockUnlock(block);
            BlockFree(block);
        }
    }
    StripBuffer(const StripBuffer&) = delete;
    StripBuffer& operator=(const StripBuffer&) = delete;
};

std::uint8_t GreyOf(std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    const std::uint8_t rgb[3] = {r, g, b};
    std::uint8_t grey = 0;
    PixRgbToGray(&grey, rgb, 1);
    return grey;
}

// Sends rows source.top..source.bottom-1 of the image, columns
// source.left..source.right-1, stretched into dest.
Status StripToDevice(StripBuffer& buffer, const ImageRecord& image, const PrintRect& dest, const Rect16& source)
{
    JobState& s = S();
    const int width = source.right - source.left;
    const int rows = source.bottom - source.top;
    if (width <= 0 || rows <= 0)
        return kStatusOk;
    const ImageBuffer& pixels = image.buffers[0];
    const int imageDepth = pixels.depth;
    const bool colourOut = imageDepth >= 24 && s.job.imageDepth == 24;
    const int rowBytes = ((colourOut ? width * 3 : width) + 3) & ~3;
    if (static_cast<std::size_t>(rowBytes) * rows > kStripPixelBytes)
        return kStatusNoMemory;

    std::uint8_t* palette = buffer.data;
    std::uint8_t* bits = buffer.data + kStripHeaderBytes;
    int colours = 0;
    if (!colourOut) {
        colours = 256;
        for (int i = 0; i < 256; ++i) {
            std::uint8_t r = static_cast<std::uint8_t>(i), g = r, b = r;
            if (image.imageType == kImageTypeIndexed && imageDepth == 8) {
                r = image.palette[i][0];
                g = image.palette[i][1];
                b = image.palette[i][2];
                if (s.job.imageDepth == 8)
                    r = g = b = GreyOf(r, g, b);
            }
            palette[i * 4 + 0] = b;
            palette[i * 4 + 1] = g;
            palette[i * 4 + 2] = r;
            palette[i * 4 + 3] = 0;
        }
    }

    // A 1-bit plane reads as bytes 0 and 255, like a grey one.
    const bool threeChannels = imageDepth >= 24;
    const int channels = threeChannels ? 3 : 1;
    TmmRegionLoan region(pixels.storeHandle, static_cast<std::uint32_t>(width * channels),
                         threeChannels ? kTmmViewRgb : kTmmViewNative);
    if (Status st = region.status(); st < 0)
        return st;
    for (int i = 0; i < rows; ++i) {
        const int y = source.bottom - 1 - i;
        region->requested = threeChannels ? 7 : 1;
        region->rect = Rect16{source.left, Clamp16(y), source.right, Clamp16(y + 1)};
        if (Status st = TmmGetRegion(region.get()); st < 0)
            return st;
        std::uint8_t* out = bits + static_cast<std::size_t>(i) * rowBytes;
        const std::uint8_t* in = region->data;
        if (!threeChannels)
            std::memcpy(out, in, static_cast<std::size_t>(width));
        else if (!colourOut)
            PixRgbToGray(out, in, static_cast<std::size_t>(width));
        else
            for (int x = 0; x < width; ++x) {
                out[x * 3 + 0] = in[x * 3 + 2];
                out[x * 3 + 1] = in[x * 3 + 1];
                out[x * 3 + 2] = in[x * 3 + 0];
            }
    }

    DibView dib;
    dib.width = width;
    dib.height = rows;
    dib.topDown = false;
    dib.bitCount = colourOut ? 24 : 8;
    dib.rowBytes = rowBytes;
    dib.colorCount = colours;
    dib.colors = colours ? palette : nullptr;
    dib.bits = bits;
    s.device->StretchDib(dest, dib);
    if (ProgressPump() != 0)
        s.aborted = true;
    return kStatusOk;
}

// Prints the part of the placement that lies in the printable area; source
// is the image rectangle the placement shows.
Status ImageStrips(const ImageRecord& image, const Rect16& source, const Rect16& placement)
{
    JobState& s = S();
    const int printerX = SafeResolution(s.job.resolutionX);
    const int imageX = SafeResolution(image.resolutionX);

    ViewContext& view = s.printerView;
    view = ViewContext{};
    view.deviceContext = s.device.get();
    view.frame = WholePage();
    view.clientWidth = static_cast<std::uint16_t>(std::max(0, s.caps.pageWidth));
    view.clientHeight = static_cast<std::uint16_t>(std::max(0, s.caps.pageHeight));
    view.image = const_cast<ImageRecord*>(&image);
    view.visible = Rect16{Clamp16(-placement.left), Clamp16(-placement.top), 0, 0};
    view.zoomNumerator = Clamp16(printerX);
    view.zoomDenominator = Clamp16(imageX);
    view.displayMode = kPrinterDisplayMode;

    StripBuffer buffer;
    if (!buffer.data)
        return kStatusNoMemory;

    Status status = kStatusOk;
    Rect16 inter;
    if (inter.SetIntersection(s.area, placement)) {
        // Dots map to the tile's source in the proportion of the two, so the
        // image's last pixels are not lost to the rounding of the resolutions.
        const std::int64_t placeW = placement.right - placement.left;
        const std::int64_t placeH = placement.bottom - placement.top;
        const std::int64_t sourceW = source.right - source.left;
        const std::int64_t sourceH = source.bottom - source.top;
        auto toSourceX = [&](int dot) {
            return source.left + static_cast<int>((dot - placement.left) * sourceW / placeW);
        };
        auto toSourceY = [&](int dot) {
            return source.top + static_cast<int>((dot - placement.top) * sourceH / placeH);
        };
        const int sourceLeft = std::clamp(toSourceX(inter.left), int{source.left}, int{source.right});
        const int sourceRight = std::clamp(toSourceX(inter.right), sourceLeft, int{source.right});
        const int width = sourceRight - sourceLeft;
        const int rowBytes = ((image.buffers[0].depth >= 24 ? width * 3 : width) + 3) & ~3;
        // Source rows that fit the buffer; a strip covers the printer rows
        // they make, but never less than one printer row, so the loop always
        // moves on however small the print.
        const int bufferRows = width > 0 ? static_cast<int>(kStripPixelBytes / rowBytes) : 0;
        if (width > 0 && bufferRows < 1)
            return kStatusNoMemory;
        const int sourceRows = std::max(1, source.bottom - source.top);
        int stripRows = static_cast<int>(std::int64_t{bufferRows} * placeH / sourceRows);
        stripRows = std::clamp(stripRows, 1, std::max(1, inter.bottom - inter.top));

        for (int top = inter.top; width > 0 && top < inter.bottom; top += stripRows) {
            const int bottom = std::min(top + stripRows, int{inter.bottom});
            int first = std::clamp(toSourceY(top), int{source.top}, int{source.bottom});
            int end = std::clamp(toSourceY(bottom), first, int{source.bottom});
            if (end == first && first < source.bottom)
                end = first + 1;
            end = std::min(end, first + bufferRows);
            const PrintRect dest{inter.left, top, inter.right, bottom};
            const Rect16 rows{Clamp16(sourceLeft), Clamp16(first), Clamp16(sourceRight), Clamp16(end)};
            status = StripToDevice(buffer, image, dest, rows);
            if (status < 0)
                break;
            BandProgress(Rect16{inter.left, inter.top, inter.right, Clamp16(bottom)});
            if (s.aborted)
                break;
        }
    }
    s.area = Rect16{};
    return status;
}

struct TilePlacement {
    Rect16 placement;
    Rect16 source;
    // Dots of the whole printed image that lie before the tile, across and
    // down: where the tile's share begins.
    int originX = 0;
    int originY = 0;
};

// Dots and source pixels of the tile at column, row of the printed image.
TilePlacement TileAt(const ImageRecord& image, int dotsX, int dotsY, int column, int columns, int row, int rows)
{
    const JobState& s = S();
    TilePlacement t;
    auto axis = [](int page, int dots, int index, int count, int pixels, int imageRes, int printerRes,
                   std::int16_t& lo, std::int16_t& hi, std::int16_t& srcLo, std::int16_t& srcHi, int& origin) {
        origin = 0;
        if (count <= 1) {
            const int left = std::max(0, (page - dots) / 2);
            lo = Clamp16(left);
            hi = Clamp16(std::min(page, left + dots));
            srcLo = 0;
            // A placement cut by the page shows only the image's share of it.
            const std::int64_t shown = std::int64_t{hi - lo} * imageRes / printerRes;
            srcHi = Clamp16(hi - lo >= dots ? pixels : std::min<std::int64_t>(pixels, shown));
        } else {
            const std::int64_t start = std::int64_t{page} * index;
            const std::int64_t end = std::min<std::int64_t>(start + page, dots);
            origin = static_cast<int>(std::min<std::int64_t>(start, dots));
            lo = 0;
            hi = Clamp16(std::max<std::int64_t>(0, end - start));
            srcLo = Clamp16(std::min<std::int64_t>(pixels, start * imageRes / printerRes));
            // The last tile ends with the image, whatever the rounding of the resolutions.
            srcHi = Clamp16(end >= dots ? pixels : std::min<std::int64_t>(pixels, end * imageRes / printerRes));
        }
    };
    axis(s.caps.pageWidth, dotsX, column, columns, image.buffers[0].width, SafeResolution(image.resolutionX),
         SafeResolution(s.job.resolutionX), t.placement.left, t.placement.right, t.source.left, t.source.right,
         t.originX);
    axis(s.caps.pageHeight, dotsY, row, rows, image.buffers[0].height, SafeResolution(image.resolutionY),
         SafeResolution(s.job.resolutionY), t.placement.top, t.placement.bottom, t.source.top, t.source.bottom,
         t.originY);
    return t;
}

// Draws the text objects of textImage (the document's image, whose pixels
// may have been replaced by a copy of another size) over the tile just
// printed: through the printer's view context, its zoom taken from
// textImage's own resolution, scrolled so that the tile's share of the
// printed image lies on the placement.
void PaintTextObjects(const ImageRecord& textImage, const TilePlacement& tile)
{
    JobState& s = S();
    if (!DevicesLayer().print.paintText)
        return;
    ViewContext view = s.printerView;
    view.image = const_cast<ImageRecord*>(&textImage);
    view.zoomNumerator = Clamp16(SafeResolution(s.job.resolutionX));
    view.zoomDenominator = Clamp16(SafeResolution(textImage.resolutionX));
    view.visible = Rect16{Clamp16(tile.originX - tile.placement.left), Clamp16(tile.originY - tile.placement.top),
                          0, 0};
    DevicesLayer().print.paintText(textImage, view, *s.device, tile.placement);
}

// Lays the printed image out over its sheets; the text objects of textImage
// are drawn on them when drawText is set. 0, or the first failure.
Status LayoutPages(const ImageRecord& image, const ImageRecord& textImage, int page, double printW, double printH,
                   bool drawText)
{
    JobState& s = S();
    int columns = 1;
    int rows = 1;
    if (s.size.severalPages) {
        columns = std::max(1, static_cast<int>(std::ceil(printW / s.caps.pageWidthInches)));
        rows = std::max(1, static_cast<int>(std::ceil(printH / s.caps.pageHeightInches)));
    }
    const int dotsX = static_cast<int>(s.job.resolutionX * printW);
    const int dotsY = static_cast<int>(s.job.resolutionY * printH);
    for (int row = 0; row < rows; ++row) {
        for (int column = 0; column < columns; ++column) {
            const TilePlacement tile = TileAt(image, dotsX, dotsY, column, columns, row, rows);
            // A share that rounding left without dots gets no sheet of its own.
            if ((row > 0 || column > 0) && tile.placement.IsEmpty())
                continue;
            if (page != 1 && s.area.IsEmpty() && NewSheetIfUsed() != 1)
                return kStatusOk;
            s.placement = tile.placement;
            const Status status = ImageStrips(image, tile.source, tile.placement);
            // Text objects belong on every sheet that shows a part of them.
            if (drawText && status >= 0 && !s.aborted)
                PaintTextObjects(textImage, tile);
            PrintEndPage();
            ++page;
            if (status < 0)
                return status;
            if (s.aborted)
                return kStatusOk;
        }
    }
    return kStatusOk;
}

// A printed size of P x Q inches is larger than the page. The sizes are
// worked out twice (in the dialog and for the page), so equal to the page
// may come out a rounding step above it.
bool SizeExceedsPage(double p, double q)
{
    constexpr double kInchesRounding = 1e-6;
    const PrintCaps& caps = S().caps;
    return p > caps.pageWidthInches + kInchesRounding || q > caps.pageHeightInches + kInchesRounding;
}

// Tells the user that the image was not printed for its size, by its file name.
void TellRefused(const ImageRecord& image)
{
    std::string name(image.path, strnlen(image.path, sizeof image.path));
    if (const std::size_t slash = name.find_last_of('/'); slash != std::string::npos)
        name.erase(0, slash + 1);
    if (name.empty())
        name = S().job.caption.IsEmpty() ? UiGetAppTitle() : std::string(S().job.caption.Text());
    std::string text = LoadResString(kPrintPictureTooLargeText);
    if (const std::size_t at = text.find("%s"); at != std::string::npos)
        text.replace(at, 2, name);
    MessageRequest box;
    box.text = text;
    box.icon = MessageIcon::kInformation;
    (void)MessageShow(box);
}

// A copy of the image resampled to the target width, at most kPrintCopyMaxSide
// on its longer side; null when it cannot be made.
ImageRecord* MakeCopy(const ImageRecord& image, int targetWidth)
{
    if (image.width == 0 || image.height == 0 || targetWidth <= 0)
        return nullptr;
    double f = static_cast<double>(targetWidth) / image.width;
    if (image.width * f > kPrintCopyMaxSide || image.height * f > kPrintCopyMaxSide)
        f = kPrintCopyMaxSide / std::max(image.width, image.height);
    const ScaledCopyTarget target{static_cast<std::uint16_t>(image.width * f),
                                  Clamp16(std::max(1, static_cast<int>(image.resolutionX * f)))};
    ImageRecord* copy = CopyImageScaled(&image, &target, 0);
    if (!copy)
        return nullptr;
    copy->resolutionY = Clamp16(std::max(1, static_cast<int>(image.resolutionY * f)));
    copy->width = copy->buffers[0].width;
    copy->height = copy->buffers[0].height;
    copy->physicalWidth = Clamp16(std::int64_t{copy->width} * kTwipsPerInch / SafeResolution(copy->resolutionX));
    copy->physicalHeight = Clamp16(std::int64_t{copy->height} * kTwipsPerInch / SafeResolution(copy->resolutionY));
    return copy;
}

// A copy the job made and frees.
struct OwnedCopy {
    ImageRecord* record = nullptr;
    ~OwnedCopy()
    {
        if (record)
            FreeImage(record);
    }
};

// Puts the image's resolutions back however PrintImagePage is left.
struct ResolutionRestore {
    ImageRecord& image;
    std::int16_t x;
    std::int16_t y;
    ~ResolutionRestore()
    {
        image.resolutionX = x;
        image.resolutionY = y;
    }
};

}  // namespace

// ---- The record ----

void MiniRecordFree(PrintJobRecord& record)
{
    record.caption.~CTextString();
    new (&record.caption) CTextString();
}

PrintSizeState& PrintSizeGet() { return S().size; }
const PrintCaps& PrintCapsGet() { return S().caps; }
const PrintJobRecord& PrintJobGet() { return S().job; }
bool PrintJobIsRunning() { return S().device != nullptr; }
bool PrintJobAborted() { return S().aborted; }
bool PrintJobFailed() { return S().failed; }

void PrintQueryCaps(const PrintDevice& device)
{
    const PrintDeviceCaps d = device.Caps();
    PrintCaps& c = S().caps;
    c.bitsPerPixel = d.bitsPerPixel;
    c.numColors = d.numColors;
    c.dpiX = d.dpiX;
    c.dpiY = d.dpiY;
    c.pageWidth = d.pageWidth;
    c.pageHeight = d.pageHeight;
    c.pageWidthInches = static_cast<double>(d.pageWidth) / SafeResolution(d.dpiX);
    c.pageHeightInches = static_cast<double>(d.pageHeight) / SafeResolution(d.dpiY);
    c.sizeMmX = d.sizeMmX;
    c.sizeMmY = d.sizeMmY;
    c.canPrintDib = d.canPrintDib;
}

void PrintJobDefaults()
{
    JobState& s = S();
    const PrintCaps& c = s.caps;
    PrintJobRecord& j = s.job;
    j.resolutionX = Clamp16(c.dpiX);
    j.resolutionY = Clamp16(c.dpiY);
    j.pageWidth = Clamp16(c.pageWidth);
    j.pageHeight = Clamp16(c.pageHeight);
    j.printerDepth = Clamp16(c.bitsPerPixel);
    j.flattenText = 0;
    int depth = 24;
    int resolution = c.dpiX;
    const bool unlimited = c.numColors < 0;
    if (c.bitsPerPixel <= 1) {
        if (!unlimited && c.numColors <= 2) {
            depth = 8;
            resolution = c.dpiX / 4;
        } else {
            resolution = c.dpiX / 2;
        }
    } else if (!unlimited && c.numColors <= 2) {
        depth = 8;
        resolution = c.dpiX / 2;
    } else if (!unlimited && c.numColors <= 8) {
        resolution = c.dpiX / 2;
    }
    resolution = std::min(resolution, kMaxImageResolution);
    j.imageDepth = Clamp16(depth);
    j.imageResolutionX = j.imageResolutionY = Clamp16(resolution);
}

void PrintComputeSize(const ImageRecord* image)
{
    JobState& s = S();
    double w = s.caps.pageWidthInches;
    double h = s.caps.pageHeightInches;
    s.size.computedWithoutImage = image == nullptr;
    if (image) {
        w = static_cast<double>(image->width) / SafeResolution(image->resolutionX);
        h = static_cast<double>(image->height) / SafeResolution(image->resolutionY);
    }
    double p = w;
    double q = h;
    switch (s.size.mode) {
    case kPrintSizeDots:
        p = image ? static_cast<double>(image->width) / SafeResolution(s.caps.dpiX) : w;
        q = image ? static_cast<double>(image->height) / SafeResolution(s.caps.dpiY) : h;
        break;
    case kPrintSizeFit:
        if (w > 0 && h > 0) {
            p = (s.caps.pageHeightInches / h >= s.caps.pageWidthInches / w) ? s.caps.pageWidthInches
                                                                             : w * s.caps.pageHeightInches / h;
            q = p * h / w;
        }
        break;
    case kPrintSizeScaled:
        p = w * std::max(0.01, s.size.scale);
        q = h * std::max(0.01, s.size.scale);
        break;
    default:
        break;
    }
    s.size.printWidth = p;
    s.size.printHeight = q;
}

// ---- The job ----

bool PrintJobBegin(PrintJobRecord& job, int layout, const ImageRecord* image)
{
    JobState& s = S();
    // One job at a time: a second would take the first one's printer away.
    if (s.device)
        return false;
    if (PrintChooseDevice(job, image) != 0)
        return false;
    if (!image)
        job.noImage = 1;
    CopyFields(s.job, job);
    s.job.caption.Assign(job.caption);

    // The document.
    const std::string name = s.job.caption.IsEmpty() ? UiGetAppTitle() : std::string(s.job.caption.Text());
    if (s.device->StartDoc(name) <= 0) {
        // The device says what stood in the way (a PDF file that cannot be
        // written names the file and the system's reason).
        const std::string why = s.device->FailureText();
        s.device.reset();
        ShowStatusError(kStatusPrintFailed, kStatusPrintFailed, why);
        return false;
    }
    s.aborted = false;
    s.failed = false;
    s.imagesPrinted = s.imagesRefused = 0;
    if (!s.device->SetAbortProc([](int spoolerError) {
            JobState& st = S();
            if (spoolerError < 0 && spoolerError != kSpoolerOutOfDisk)
                st.aborted = true;
            if (ProgressPump() != 0)
                st.aborted = true;
            return !st.aborted;
        })) {
        s.device->AbortDoc();
        s.device.reset();
        ShowStatusError(kStatusPrintFailed);
        return false;
    }
    ProgressSetText(kPrintProgressText);
    ProgressUpdate(kProgressBegin, 0);
    ProgressUpdate(kProgressStep, 0);
    ProgressSetModalPump(1);
    UiModalBegin();
    UiDisableWindows();

    // The first sheet.
    if (s.device->StartPage() <= 0) {
        // The modal state went up with the document: it comes down with it,
        // or the program would stay disabled with no job running.
        LeaveModal();
        s.device->AbortDoc();
        s.device.reset();
        ShowStatusError(kStatusPrintFailed);
        return false;
    }
    s.area = WholePage();
    s.areaGiven = false;
    s.progressBase = 0;
    s.progressRange = kSheetProgressRange;
    s.progressHighest = 0;

    s.dotsPerPointX = s.job.resolutionX * (1.0 / kPointsPerInch);
    s.dotsPerPointY = s.job.resolutionY * (1.0 / kPointsPerInch);
    if (layout == kPrintLayoutContactSheet) {
        const double longer = std::max(s.caps.pageWidthInches, s.caps.pageHeightInches);
        if (longer < kContactSheetLongSideInches) {
            const double f = longer / kContactSheetLongSideInches;
            s.dotsPerPointX *= f;
            s.dotsPerPointY *= f;
            job.resolutionX = static_cast<std::int16_t>(job.resolutionX * f);
            job.resolutionY = static_cast<std::int16_t>(job.resolutionY * f);
        }
    }
    job.printableArea = s.area;
    return true;
}

int PrintImagePage(ImageRecord* image, int page)
{
    JobState& s = S();
    // An image without pixels has no printed size to divide by.
    if (!s.device || !image || s.aborted || image->width == 0 || image->height == 0)
        return 0;
    // A floating piece is part of the picture: the page is printed from a
    // copy with the piece put down, and the document's piece floats on.
    OwnedCopy placed;
    if (ImageHasFloating(image)) {
        placed.record = CloneImageRecord(image);
        if (!placed.record)
            return 0;
        image = placed.record;
    }
    const std::int32_t savedFlatten = s.job.flattenText;
    if (s.job.fitToPage)
        s.job.flattenText = 1;
    if (s.size.computedWithoutImage) {
        // The dialog saw no image: its choice applies to each image of the
        // job in turn, so the size is computed again for every one of them.
        PrintComputeSize(image);
        s.size.computedWithoutImage = true;
    }

    const double w = static_cast<double>(image->width) / SafeResolution(image->resolutionX);
    const double h = static_cast<double>(image->height) / SafeResolution(image->resolutionY);
    double p = s.size.printWidth;
    if (s.job.fitToPage) {
        p = (s.caps.pageWidthInches / w > s.caps.pageHeightInches / h) ? s.caps.pageHeightInches * w / h
                                                                       : s.caps.pageWidthInches;
    } else if (!s.job.sizeFromDialog) {
        p = w;
    }
    const double q = h / w * p;
    const double t = p / w;
    if (!s.size.severalPages && SizeExceedsPage(p, q)) {
        // The dialog refuses such a size for the image it shows; a job of
        // several pictures showed it none, so each is refused here, by name,
        // rather than cut at the page's edge.
        s.job.flattenText = savedFlatten;
        TellRefused(*image);
        ++s.imagesRefused;
        return kPrintImageRefused;
    }

    Status result = kStatusOk;
    bool flatten = s.job.flattenText != 0;
    {
        ResolutionRestore restore{*image, image->resolutionX, image->resolutionY};
        if (t > 0) {
            image->resolutionX = Clamp16(std::max(1, static_cast<int>(SafeResolution(image->resolutionX) / t)));
            image->resolutionY = Clamp16(std::max(1, static_cast<int>(SafeResolution(image->resolutionY) / t)));
        }
        ProgressUpdate(kProgressStep, 0);
        const int dotsX = static_cast<int>(s.job.resolutionX * p);
        const int dotsY = static_cast<int>(s.job.resolutionY * q);
        const bool fullDetail = dotsX + 1 >= image->width && dotsY + 1 >= image->height;

        OwnedCopy copy;
        if (s.caps.bitsPerPixel > 1 || (s.caps.canPrintDib && fullDetail)) {
            if (s.size.resample)
                copy.record = MakeCopy(*image, s.caps.pageWidth);
        } else {
            const int resolution = fullDetail ? s.job.resolutionX : s.job.resolutionX / 2;
            const int width = fullDetail ? dotsX : static_cast<int>(s.job.resolutionX * p * 0.5);
            if (s.size.resample) {
                copy.record = MakeCopy(*image, width);
            } else if (width > 0) {
                const ScaledCopyTarget target{static_cast<std::uint16_t>(std::min(width, 65535)),
                                              Clamp16(std::max(1, resolution))};
                copy.record = CopyImageScaled(image, &target, s.caps.canPrintDib ? 0 : 1);
                if (copy.record) {
                    // The copy covers the same printed size with its own pixels.
                    const double f = static_cast<double>(copy.record->buffers[0].width) / image->width;
                    copy.record->resolutionX = Clamp16(std::max(1, static_cast<int>(image->resolutionX * f)));
                    copy.record->resolutionY = Clamp16(std::max(1, static_cast<int>(image->resolutionY * f)));
                    copy.record->width = copy.record->buffers[0].width;
                    copy.record->height = copy.record->buffers[0].height;
                }
            }
        }

        // Text objects are rendered into pixels the job owns, never into the
        // document's own image: printing must leave the document as it was.
        ImageRecord* printed = copy.record ? copy.record : image;
        OwnedCopy flattenCopy;
        if (flatten && !DevicesLayer().print.flattenText) {
            flatten = false;
        } else if (flatten) {
            if (!copy.record && image->sideBlock != 0) {
                flattenCopy.record = CloneImageRecord(image);
                if (flattenCopy.record)
                    printed = flattenCopy.record;
            }
            if (printed == image && image->sideBlock != 0)
                flatten = false;  // no copy to render into: the objects are drawn on the page
            else if (printed != image && DevicesLayer().print.flattenText(printed) < 0)
                flatten = false;
        }
        result = LayoutPages(*printed, *image, page, p, q, !flatten);
    }
    s.job.flattenText = savedFlatten;
    ProgressUpdate(kProgressStep, 100);
    if (result != kStatusOk) {
        ShowStatusError(result);
        s.failed = true;
        return 0;
    }
    ++s.imagesPrinted;
    return s.aborted ? 0 : 1;
}

void PrintJobEnd(int abort)
{
    JobState& s = S();
    if (!s.device)
        return;
    // Every image refused: a document of blank sheets would print nothing.
    const bool nothing = s.imagesRefused > 0 && s.imagesPrinted == 0;
    bool ended = true;
    if (abort || s.aborted || s.failed || nothing)
        s.device->AbortDoc();
    else
        ended = s.device->EndDoc() > 0;
    LeaveModal();
    // A document that could not be finished (its PDF file not written) has
    // not been printed: that is said, and the job counts as failed.
    std::string why;
    if (!ended) {
        why = s.device->FailureText();
        s.failed = true;
    }
    s.device.reset();
    if (!ended)
        ShowStatusError(kStatusPrintFailed, kStatusPrintFailed, why);
}

// ---- Page operations ----

int PrintQueryPageArea(PrintJobRecord& job)
{
    JobState& s = S();
    if (!s.device)
        return -1;
    if (s.area.IsEmpty()) {
        if (const int answer = NewSheetIfUsed(); answer != 1)
            return answer;
    } else if (s.areaGiven) {
        // The sheet's one area has been drawn: the sheet is done.
        s.area = Rect16{};
        job.printableArea = s.area;
        return 0;
    }
    s.areaGiven = true;
    job.printableArea = s.area;
    return 1;
}

void PrintEndPage()
{
    JobState& s = S();
    if (!s.device)
        return;
    const int answer = s.device->EndPage();
    if (answer <= 0) {
        // A page the spooler lost must not end as a printed document.
        if (IsSpoolerAbort(answer))
            s.aborted = true;
        else
            s.failed = true;
    }
    s.area = Rect16{};
}

bool PrintProgressStep(int percent)
{
    JobState& s = S();
    if (ProgressUpdate(kProgressStepTest, percent) != 0)
        s.aborted = true;
    return !s.aborted;
}

namespace {

PrintRect PointsToDots(const Rect16& rect)
{
    const JobState& s = S();
    return PrintRect{static_cast<int>(rect.left * s.dotsPerPointX), static_cast<int>(rect.top * s.dotsPerPointY),
                     static_cast<int>(rect.right * s.dotsPerPointX), static_cast<int>(rect.bottom * s.dotsPerPointY)};
}

// Byte length of the last character of a UTF-8 text.
std::size_t LastCharBytes(const std::string& text)
{
    std::size_t n = 1;
    while (n < text.size() && (static_cast<unsigned char>(text[text.size() - n]) & 0xC0) == 0x80)
        ++n;
    return std::min(n, text.size());
}

}  // namespace

void PrintDrawFrame(const Rect16& rect)
{
    JobState& s = S();
    if (s.device)
        s.device->Rectangle(PointsToDots(rect), kFrameFill, kBlack);
}

void PrintDrawCaption(std::string_view text, const Rect16& rect, int height)
{
    JobState& s = S();
    if (!s.device || text.empty())
        return;
    const PrintRect box = PointsToDots(rect);
    s.device->SelectFont(kCaptionFace, static_cast<int>(height * s.dotsPerPointY), kFontWeightNormal);
    std::string line(text);
    while (s.device->TextWidth(line) > box.Width() && line != kEllipsis) {
        // The last two characters give way to one ellipsis.
        for (int i = 0; i < 2 && !line.empty(); ++i)
            line.resize(line.size() - LastCharBytes(line));
        line += kEllipsis;
    }
    s.device->TextOut(box.left, box.top, line);
}

void PrintDrawPreview(const PrintPreview& preview, int x, int y)
{
    JobState& s = S();
    if (!s.device || !preview.pixels || preview.width <= 0 || preview.height <= 0)
        return;
    const int pageColumns = std::max<int>(0, PrintOptionsGet()->page_width);
    const int columns = std::min(preview.width, pageColumns);
    if (columns <= 0)
        return;
    const bool colour = preview.depth == 24 || preview.depth == 32;
    const int rowBytes = ((colour ? columns * 3 : columns) + 3) & ~3;
    const std::size_t bytes = static_cast<std::size_t>(rowBytes) * preview.height;
    StripBuffer buffer;
    if (!buffer.data || bytes > kStripPixelBytes)
        return;
    std::uint8_t* palette = buffer.data;
    std::uint8_t* bits = buffer.data + kStripHeaderBytes;
    for (int i = 0; i < 256; ++i) {
        palette[i * 4 + 0] = palette[i * 4 + 1] = palette[i * 4 + 2] = static_cast<std::uint8_t>(i);
        palette[i * 4 + 3] = 0;
    }
    for (int row = 0; row < preview.height; ++row) {
        const std::uint8_t* in = preview.pixels + static_cast<std::size_t>(row) * preview.rowBytes;
        std::uint8_t* out = bits + static_cast<std::size_t>(preview.height - 1 - row) * rowBytes;
        for (int c = 0; c < columns; ++c) {
            if (colour) {
                const std::uint8_t* px = in + (preview.depth == 32 ? c * 4 + 1 : c * 3);
                out[c * 3 + 0] = px[2];
                out[c * 3 + 1] = px[1];
                out[c * 3 + 2] = px[0];
            } else if (preview.depth == 1) {
                out[c] = in[c] ? 255 : 0;
            } else {
                out[c] = static_cast<std::uint8_t>(std::min(255, in[c] * 255 / kPrintPreviewGreyMax));
            }
        }
    }
    DibView dib;
    dib.width = columns;
    dib.height = preview.height;
    dib.bitCount = colour ? 24 : 8;
    dib.rowBytes = rowBytes;
    dib.colorCount = colour ? 0 : 256;
    dib.colors = colour ? nullptr : palette;
    dib.bits = bits;
    const PrintRect dest{static_cast<int>(x * s.dotsPerPointX), static_cast<int>(y * s.dotsPerPointY),
                         static_cast<int>((x + columns) * s.dotsPerPointX),
                         static_cast<int>((y + preview.height) * s.dotsPerPointY)};
    s.device->StretchDib(dest, dib);
    s.device->Rectangle(dest, std::nullopt, kBlack);
}

void PrintJobReset()
{
    JobState& s = S();
    s.device.reset();
    MiniRecordFree(s.job);
    s.job = PrintJobRecord{};
    s.caps = PrintCaps{};
    s.size = PrintSizeState{};
    s.placement = s.area = Rect16{};
    s.areaGiven = s.aborted = s.failed = false;
    s.imagesPrinted = s.imagesRefused = 0;
    s.progressBase = s.progressHighest = 0;
    s.progressRange = kSheetProgressRange;
    s.dotsPerPointX = s.dotsPerPointY = 0;
    s.printerView = ViewContext{};
}
