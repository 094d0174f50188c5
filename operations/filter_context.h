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
#include <vector>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "platform/status.h"
#include "store/tile_store.h"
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
struct FilterContextState;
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

    // The module's state behind the callbacks (bound images, borrowed
    // buffers, cancel answer): the dispatcher's own, or a worker's.
    FilterContextState* state = nullptr;
    // In a parallel run (FilterRunUnits): the worker this context belongs to
    // and the unit it works on now. 0 outside a run.
    std::int32_t worker = 0;
    std::int32_t unitIndex = 0;
};

// ---- Parallel runs ----
//
// A driver cuts its loop into units (a tile, a few rows) and hands them to
// FilterRunUnits, which runs them across the workers of
// platform/worker_pool.h in sections of consecutive units. Before a section
// the caller's thread tests for cancel and lends the workers the tiles of
// the section (store/tile_store.h); each worker has a context of its own
// (its own region buffers from a pool of its own, the same images, modes,
// rectangles and colours), on which the unit's routine reads, works and
// writes as the driver's loop did. After the section the caller's thread
// adds each unit's rows to the progress in unit order and reports it. A
// unit's result depends on the unit alone, so the image is the same for any
// number of workers; a routine that needs the unit's place in the run finds
// it in the context's unitIndex (the unit's index in the run).
//
// A worker's context never reports progress, and its isAborted answers 0:
// the test for cancel stays on the caller's thread, between sections.

struct FilterUnit {
    Rect16 target;   // the target request
    Rect16 source;   // the source request (ignored when no source is read)
    Rect16 filter;   // the filter and output rectangles in force for the unit
    Rect16 output;
    std::uint8_t channelMask = 0;  // of both requests
    // A section may end after this unit (the units of one band and all its
    // channel passes stay together, so that a section writes whole tiles).
    bool sectionEnd = true;
    std::int32_t rowsDone = 0;  // rows the progress gains when this unit is done
    // The loop reported each of those rows on its own (a row driver): so
    // does the run, one report and cancel test per row.
    bool reportEachRow = false;
};

// One unit on a worker's context: its requests are set; the routine reads,
// works and writes. Answers 0 or the status that stops the run.
using FilterUnitRoutine = Status (*)(FilterContext* worker, const FilterUnit& unit, void* user);

struct FilterRunOptions {
    // Every unit reads of the target only its own area, and only before it
    // writes there, and writes every byte of it in its channels; the units
    // between two section ends cover every pixel of the rectangle their
    // targets span. A tile that a section covers in every channel of its
    // plane then gets a new page that is neither copied nor filled: the
    // workers read its old bytes where they are and write the new ones.
    bool overwrite = false;
    // Run the units one after the other on the caller's thread: a unit reads
    // what an earlier one wrote (the source is the target image and a unit
    // reads around its own area).
    bool serial = false;
    // Another image the units read whole (a texture): lent with the rest.
    TmmHandle alsoRead = 0;
};

// Runs the units; answers 0, the first failing unit's status (in unit order),
// or kTileLoopCancelled (2) when the cancel test answers before a section.
// *completed (may be null) receives the number of units done before the
// first that failed or was not run.
Status FilterRunUnits(FilterContext* context, const std::vector<FilterUnit>& units, FilterUnitRoutine routine,
                      void* user, const FilterRunOptions& options, std::size_t* completed = nullptr);

// The standard unit of the drivers: read the regions, run the tile routine
// on the target and source data, write the target back (unless skipWrite).
Status FilterTileUnit(FilterContext* worker, const FilterUnit& unit,
                      Status (*routine)(FilterContext*, std::uint8_t*, const Rect16&, const std::uint8_t*, void*),
                      void* user, bool skipWrite);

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
