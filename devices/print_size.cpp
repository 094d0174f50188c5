#include "devices/print_size.h"

#include <algorithm>
#include <cstdio>

#include "core/units.h"
#include "devices/print_job.h"

namespace {

constexpr double kCentimetresPerInch = 2.54;
constexpr double kPicasPerInch = 6.0;
constexpr double kPointsPerInch = 72.0;
constexpr double kPercent = 100.0;

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string FormatDots(double dots)
{
    char text[64];
    std::snprintf(text, sizeof text, "%-7d", static_cast<int>(dots));
    return text;
}

}  // namespace

int PrintUnitIndexFor(int defaultUnit, int lastIndex)
{
    switch (defaultUnit) {
    case kUnitPoints: return kPrintUnitPoints;
    case kUnitInches: return kPrintUnitInches;
    case kUnitCentimetres: return kPrintUnitCentimetres;
    case kUnitPicas: return kPrintUnitPicas;
    case kUnitPixels: return kPrintUnitDots;
    default: return lastIndex;
    }
}

PrintSizeTexts PrintSizeFormat(int unitIndex)
{
    const PrintSizeState& size = PrintSizeGet();
    const PrintCaps& caps = PrintCapsGet();
    const double p = size.printWidth;
    const double q = size.printHeight;
    switch (unitIndex) {
    case kPrintUnitDots: return {FormatDots(caps.dpiX * p), FormatDots(caps.dpiY * q)};
    case kPrintUnitCentimetres:
        return {Format("%-7.3f", p * kCentimetresPerInch), Format("%-7.3f", q * kCentimetresPerInch)};
    case kPrintUnitPicas: return {Format("%-7.3f", p * kPicasPerInch), Format("%-7.3f", q * kPicasPerInch)};
    case kPrintUnitPoints: return {Format("%-7.3f", p * kPointsPerInch), Format("%-7.3f", q * kPointsPerInch)};
    default: return {Format("%-7.4f", p), Format("%-7.4f", q)};
    }
}

void PrintSizeSetMode(std::int16_t mode, const ImageRecord* image)
{
    if (mode < kPrintSizeDots || mode > kPrintSizeScaled)
        return;
    PrintSizeGet().mode = mode;
    PrintComputeSize(image);
}

void PrintSizeSetScalePercent(long percent, const ImageRecord* image)
{
    PrintSizeGet().scale = std::max(kPrintScaleFloor, static_cast<double>(std::max(0L, percent)) / kPercent);
    PrintComputeSize(image);
}

bool PrintSizeExceedsPage()
{
    const PrintSizeState& size = PrintSizeGet();
    const PrintCaps& caps = PrintCapsGet();
    return size.printWidth > caps.pageWidthInches || size.printHeight > caps.pageHeightInches;
}

bool PrintSeveralPagesOffered()
{
    const PrintSizeState& size = PrintSizeGet();
    if (size.mode != kPrintSizeScaled)
        return false;
    // Without an image the size shown is the page's: the pictures printed
    // later may be larger than the page at any scale, so the choice is
    // always there to make.
    return size.computedWithoutImage || PrintSizeExceedsPage();
}

bool PrintSizeAccepted() { return PrintSizeGet().severalPages || !PrintSizeExceedsPage(); }

bool PrintResampleOffered(std::int16_t mode) { return mode == kPrintSizeFit || mode == kPrintSizeScaled; }

bool PrintScaleOffered(std::int16_t mode) { return mode == kPrintSizeScaled; }

void PrintSizeDialogOpened(const ImageRecord* image)
{
    PrintSizeState& size = PrintSizeGet();
    size.mode = kPrintSizeActual;
    size.severalPages = false;
    PrintComputeSize(image);
}
