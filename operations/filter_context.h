#pragma once
// The filter context: the one record through which every kernel of the effect
// dispatcher sees an image. It says what kind of image it is, which channels
// to touch, the current colours and the rectangle to work on, and carries the
// callbacks through which a kernel's driver borrows region buffers from the
// store, reads the source around a tile (replicating the image's edge where
// the request reaches past it), writes the result back, reports progress,
// tests for cancel and reports a lack of memory.
//
// One context is active at a time (the module keeps the bound images and the
// two borrowed buffers); DispatchContextInit starts it and DispatchContextClear
// ends it. Single-threaded.

#include <cstdint>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "platform/status.h"
#include "platform/geometry.h"

// Image modes of the context.
constexpr std::int16_t kFilterModeBilevel = 0;
constexpr std::int16_t kFilterModeGrey = 1;
constexpr std::int16_t kFilterModeIndexed = 2;
constexpr std::int16_t kFilterModeRgb = 3;
constexpr std::int16_t kFilterModeInk = 4;

// Channel codes: the mask plane alone, and one, three or four channels with it.
constexpr std::uint16_t kChannelCodeMask = 128;
constexpr std::uint16_t kChannelCodeOne = 129;
constexpr std::uint16_t kChannelCodeRgb = 135;
constexpr std::uint16_t kChannelCodeInk = 143;

// Region request modes: the colour space in the low bits, bit 7 writes
// through the selection mask, bit 6 sets the region's flag byte.
constexpr std::uint8_t kRegionModeOneChannel = 0;
constexpr std::uint8_t kRegionModeRgb = 1;
constexpr std::uint8_t kRegionModeInk = 4;
constexpr std::uint8_t kRegionModeThroughMask = 0x80;
constexpr std::uint8_t kRegionModeFlagByte = 0x40;

constexpr std::int16_t kRegionScaleOne = 256;

// Answers of the region callbacks.
constexpr Status kFilterRegionNoBuffer = -1;    // a region buffer could not be had
constexpr Status kFilterRegionOutside = -2;     // target outside the filter rectangle, or a refused write

// The cancel answer of the last progress report.
constexpr Status kFilterCancelled = 27;

struct RegionRequest {
    std::int32_t wanted = 0;  // source: a separate source is read; target: read before the kernel runs
    Rect16 rect;              // image coordinates; a source may reach outside the image
    std::uint8_t mode = 0;
    std::uint8_t channelMask = 0;  // bit 7 the mask byte, first in each pixel
    std::uint8_t depth = 8;
    std::uint8_t reserved = 0;
    std::int16_t xScale = kRegionScaleOne;
    std::int16_t yScale = kRegionScaleOne;
    std::uint8_t* data = nullptr;  // pixels once prepared
};

struct FilterContext;
using FilterRegionCallback = Status (*)(FilterContext* context);

struct FilterContext {
    std::int16_t mode = 0;
    std::uint16_t channelCode = 0;
    std::uint8_t foreColor[4] = {};  // RGB, or the grey level three times below RGB
    std::uint8_t backColor[4] = {};
    std::uint32_t foreInk = 0;  // four-channel images: the ink form of the colours
    std::uint32_t backInk = 0;
    Rect16 filterRect;  // the source area the kernel processes
    Rect16 outputRect;  // where it lands in the target
    std::int16_t effectId = 0;
    RegionRequest source;
    RegionRequest target;
    std::int16_t errorDetail = 0;
    // Progress counters in 32 bits: a tall image run one channel at a time
    // counts up to four times its height.
    std::int32_t rowsDone = 0;
    std::int32_t rowsTotal = 0;
    std::int32_t showProgress = 0;
    std::int32_t repaint = 0;  // carried for the caller; kernels do not read it
    std::int32_t hasSelection = 0;

    BlockHandle (*allocMemory)(std::uint16_t size) = nullptr;
    void* (*lockMemory)(BlockHandle block) = nullptr;
    bool (*unlockMemory)(BlockHandle block) = nullptr;
    void (*freeMemory)(BlockHandle block) = nullptr;
    FilterRegionCallback prepareRegions = nullptr;
    FilterRegionCallback readRegions = nullptr;
    FilterRegionCallback writeTarget = nullptr;
    FilterRegionCallback releaseRegions = nullptr;
    void (*reportOutOfMemory)(FilterContext* context) = nullptr;
    FilterRegionCallback isAborted = nullptr;
    void (*reportProgress)(FilterContext* context) = nullptr;
};

// Asks for the source and target regions of a pass: 8-bit, unscaled, with
// the mode and channel mask the kernel chose.
inline Status FilterPrepareRegions(FilterContext* c, decltype(RegionRequest::mode) mode,
                                   decltype(RegionRequest::channelMask) mask)
{
    for (RegionRequest* r : {&c->source, &c->target}) {
        r->mode = mode;
        r->channelMask = mask;
        r->depth = 8;
        r->reserved = 0;
        r->xScale = kRegionScaleOne;
        r->yScale = kRegionScaleOne;
    }
    return c->prepareRegions(c);
}

// Fills the context for one dispatch: the target region is bound to the
// target buffer's store image, the source region to the source's, and source
// requests are clipped to the source buffer's size. Answers 0.
Status DispatchContextInit(FilterContext* context, const ImageBuffer& target, const Rect16& outputRect,
                           const ImageBuffer& source, const Rect16& filterRect, std::uint16_t channelCode,
                           bool showProgress, bool repaint, bool hasSelection);

// Forgets the bound images (and returns any buffer a kernel left borrowed).
void DispatchContextClear();

// The image mode of a buffer type: 8 counts as grey, 9 as RGB.
std::int16_t FilterModeOfType(std::int16_t imageType);

// Spreads a block read clipped to the image over the requested layout: the
// clipped rows (clippedColumns x pixelBytes each, packed at the start of data)
// move to their places, rows missing above and below copy the nearest clipped
// row, and columns missing left and right copy the nearest clipped pixel.
void FilterReplicateEdges(std::uint8_t* data, const Rect16& requested, const Rect16& clipped, int pixelBytes);

// Tests: forget the module state.
void FilterContextResetForTests();
