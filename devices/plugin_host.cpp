/*
 * Provides the callbacks a plug-in receives (buffer and handle memory, abort, progress) and runs a
 * filter plug-in over the image's current buffer. The run fills the record, makes the parameters,
 * prepare and start calls, then loops: it reads the tiles the plug-in asks for, calls continue and
 * writes the output tile back, until all request rectangles are empty. Tiles travel between packed
 * byte blocks and a region borrowed from the store. An undo version is opened before the first
 * write, so a failed run can step back to the earlier pixels. The handle functions share one
 * static object with the sizes and the last error.
 */
#include "devices/plugin_host.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <unordered_map>
#include <vector>

#include "core/option_record.h"
#include "core/progress.h"
#include "devices/plugin_list.h"
#include "devices/ports.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "document/undo_chain.h"
#include "platform/resource_table.h"
#include "store/region_buffers.h"
#include "store/region_pixels.h"

// The buffer id given to a plug-in points to this block, so locking only has to read the data
// pointer.
struct VistrlBufferBlock {
    std::uint8_t* data = nullptr;
};

namespace {

constexpr std::uint32_t kStringFiltering = rid::str::kPluginFiltering;
// Height a progress total of 0 stands for when no view is current.
constexpr std::int32_t kProgressHeightWithoutView = 4095;
// What one suite block may hold: a plug-in asking more is refused as the
// suite refuses when memory runs out.
constexpr std::int32_t kMaxSuiteBlock = 0x10000000;
// Bytes per kilobyte of the memory figure; the width steps of maxSpace.
constexpr std::int32_t kKilobyte = 1024;
constexpr int kSpaceColumnStep = 256;
constexpr int kSpacePerColumnStep = 96;
constexpr int kSpaceReserveKb = 256;

struct HostModule {
    // Keeps the latest failure until PluginHandleClearError is called; a later success does not
    // reset it.
    std::int16_t handleError = 0;
    // Sizes of the handles' data, which the 8-byte handle block cannot hold.
    std::unordered_map<VistrlHandle, std::int32_t> handleSizes;
};

HostModule& H()
{
    static HostModule module;
    return module;
}

// ---- buffer suite ----

std::int16_t BufferAllocate(std::int32_t size, VistrlBufferID* id)
{
    // After this check *id is cleared before anything can fail, so a refused request leaves a null
    // id, not an old one.
    if (!id)
        return kPluginBufferNoMemory;
    *id = nullptr;
    if (size < 0 || size > kMaxSuiteBlock)
        return kPluginBufferNoMemory;
    auto* block = new (std::nothrow) VistrlBufferBlock;
    if (!block)
        return kPluginBufferNoMemory;
    // A size of 0 still reserves one byte, because calloc may return null for 0 and that would
    // look like a failure. The memory starts zeroed.
    block->data = static_cast<std::uint8_t*>(std::calloc(std::size_t(std::max(size, 1)), 1));
    if (!block->data) {
        delete block;
        return kPluginBufferNoMemory;
    }
    *id = block;
    return 0;
}

// A buffer is never resized, so its address holds until it is freed. Locking therefore keeps no
// count and unlocking has nothing to do.
void* BufferLock(VistrlBufferID id, std::uint8_t) { return id ? id->data : nullptr; }
void BufferUnlock(VistrlBufferID) {}
void BufferFree(VistrlBufferID id)
{
    if (!id)
        return;
    std::free(id->data);
    delete id;
}
// A fixed figure, which does not shrink as buffers are handed out.
std::int32_t BufferSpace() { return kPluginBufferSpace; }

// ---- handle suite ----

VistrlHandle HandleNew(std::int32_t size)
{
    // A null handle is the only failure the return value can show, so the reason goes into
    // handleError.
    if (size < 0 || size > kMaxSuiteBlock) {
        H().handleError = kPluginHandleNoMemory;
        return nullptr;
    }
    auto* handle = new (std::nothrow) VistrlHandleBlock{nullptr, kPluginHandleMarker};
    void* data = std::calloc(std::size_t(std::max(size, 1)), 1);
    // Both allocations are tried before the test. Whichever one failed is null, and delete and
    // free accept null, so one branch cleans up either case.
    if (!handle || !data) {
        delete handle;
        std::free(data);
        H().handleError = kPluginHandleNoMemory;
        return nullptr;
    }
    handle->data = data;
    // Adding the size entry can throw, and the exception must not travel into the plug-in that
    // called. The handle is undone and the failure reported like any other lack of memory.
    try {
        H().handleSizes[handle] = size;
    } catch (const std::bad_alloc&) {
        std::free(data);
        delete handle;
        H().handleError = kPluginHandleNoMemory;
        return nullptr;
    }
    return handle;
}

// A handle that is not one of ours is treated as none.
bool Known(VistrlHandle h) { return h && H().handleSizes.count(h) != 0; }

void HandleDispose(VistrlHandle h)
{
    if (!Known(h)) {
        H().handleError = kPluginHandleNullDispose;
        return;
    }
    // With the entry gone, a second dispose of the same handle fails the Known test and sets an
    // error, where it would otherwise free the memory twice.
    H().handleSizes.erase(h);
    std::free(h->data);
    delete h;
}

// A result of 0 can mean an empty handle or an unknown one; only the latter sets handleError.
std::int32_t HandleGetSize(VistrlHandle h)
{
    if (!Known(h)) {
        H().handleError = kPluginHandleNullDispose;
        return 0;
    }
    return H().handleSizes[h];
}

std::int16_t HandleSetSize(VistrlHandle h, std::int32_t size)
{
    HostModule& m = H();
    if (!Known(h))
        return m.handleError = kPluginHandleNullSetSize;
    if (size < 0 || size > kMaxSuiteBlock)
        return m.handleError = kPluginHandleNoMemory;
    const std::int32_t old = m.handleSizes[h];
    // The data may move, so an address taken from an earlier lock must not be used after this. If
    // realloc fails, the old block and its size stay valid.
    void* data = std::realloc(h->data, std::size_t(std::max(size, 1)));
    if (!data)
        return m.handleError = kPluginHandleNoMemory;
    // realloc leaves the added bytes unset, so they are cleared to match a new handle: growing
    // from 10 to 16 clears bytes 10 to 15.
    if (size > old)
        std::memset(static_cast<std::uint8_t*>(data) + old, 0, std::size_t(size - old));
    h->data = data;
    m.handleSizes[h] = size;
    return 0;
}

// Returns the present address without pinning it, so the plug-in has to lock again after a resize.
void* HandleLock(VistrlHandle h, std::uint8_t) { return Known(h) ? h->data : nullptr; }
void HandleUnlock(VistrlHandle) {}

void HostProc(std::int16_t selector, std::intptr_t* data) { PluginHostProc(selector, data); }

// ---- the filter run ----

struct PlaneFormat {
    std::int16_t planes;
    std::int16_t mode;
};

// The buffer's depth decides; the image type only separates indexed from grey at 8 bits. Other
// depths return false and leave *format unset.
bool FormatOf(const ImageRecord& image, const ImageBuffer& buffer, PlaneFormat* format)
{
    switch (buffer.depth) {
    case 32: *format = {4, VISTRL_MODE_CMYK}; return true;
    case 24: *format = {3, VISTRL_MODE_RGB}; return true;
    case 8:
        *format = {1, static_cast<std::int16_t>(image.imageType == kImageTypeIndexed ? VISTRL_MODE_INDEXED
                                                                                        : VISTRL_MODE_GREY)};
        return true;
    case 1: *format = {1, VISTRL_MODE_BITMAP}; return true;
    default: return false;
    }
}

VistrlRGBColor Wide(const std::uint8_t* rgb)
{
    // Multiplying by 257 repeats the byte in both halves, so the full range is kept: 0x80 becomes
    // 0x8080 and 255 becomes 65535.
    return {static_cast<std::uint16_t>(rgb[0] * 257), static_cast<std::uint16_t>(rgb[1] * 257),
            static_cast<std::uint16_t>(rgb[2] * 257)};
}

// The colour bytes of a mode: bitmaps see black or white, grey images the
// grey level, four-channel images the colours' four-byte forms.
void ColourBytes(std::int16_t mode, const std::uint8_t* rgb, std::uint8_t grey, const std::uint8_t* four,
                 std::uint8_t (&out)[4])
{
    // The modes below other than CMYK fill three bytes, so the fourth must already be 0.
    std::memset(out, 0, sizeof out);
    switch (mode) {
    // The threshold is the middle of the range: grey 127 gives black and 128 gives white.
    case VISTRL_MODE_BITMAP: std::memset(out, grey >= 128 ? 255 : 0, 3); break;
    case VISTRL_MODE_GREY: std::memset(out, grey, 3); break;
    case VISTRL_MODE_CMYK: std::memcpy(out, four, 4); break;
    // RGB and indexed images both take the plain colour bytes.
    default: std::memcpy(out, rgb, 3); break;
    }
}

// The plug-in's rectangle starts with top, ours with left, so the fields are matched by name; a
// copy by position would swap the axes.
Rect16 FromRecord(const VistrlRect& r) { return {r.left, r.top, r.right, r.bottom}; }
bool Empty(const VistrlRect& r) { return r.bottom <= r.top || r.right <= r.left; }

// A tile request cut to the filter rectangle, with its planes in range: the
// record shows the plug-in what it gets.
struct Tile {
    Rect16 rect;
    int planes = 1;
    int low = 0;
};

// Works on the record's own fields, so the plug-in reads the reduced rectangle and planes when it
// is next called.
Tile ClipRequest(VistrlRect* rect, std::int16_t* lo, std::int16_t* hi, const VistrlRect& bounds, int imagePlanes)
{
    // A request from left -5 to right 40 within bounds of 0 to 32 becomes 0 to 32. One wholly
    // outside ends up with right below left, which ReadRequest treats as empty.
    rect->top = std::max(rect->top, bounds.top);
    rect->left = std::max(rect->left, bounds.left);
    rect->bottom = std::min(rect->bottom, bounds.bottom);
    rect->right = std::min(rect->right, bounds.right);
    *lo = std::clamp<std::int16_t>(*lo, 0, static_cast<std::int16_t>(imagePlanes - 1));
    *hi = std::clamp<std::int16_t>(*hi, 0, static_cast<std::int16_t>(imagePlanes - 1));
    Tile tile;
    tile.rect = FromRecord(*rect);
    if (*lo == *hi || imagePlanes == 1) {
        tile.planes = 1;
        tile.low = imagePlanes == 1 ? 0 : *lo;
    } else {
        // The planes may come in either order: 2 and 0 give three planes starting at 0.
        tile.planes = std::abs(*hi - *lo) + 1;
        tile.low = std::min(*lo, *hi);
    }
    return tile;
}

// The tile's bytes in a block that grows when a request needs more.
Status Grow(std::vector<std::uint8_t>& block, std::size_t bytes)
{
    // Blocks never shrink during a run, so a smaller tile reuses the memory of a larger one. A
    // resize can move the data, so callers fetch the pointer afterwards.
    if (block.size() >= bytes)
        return kStatusOk;
    try {
        block.resize(bytes);
    } catch (const std::bad_alloc&) {
        return kStatusNoMemory;
    }
    return kStatusOk;
}

// Gathers what Fail needs to unwind. The record and block are references to objects that
// PluginFilterCall's caller and PluginFilterCall itself keep alive.
struct FilterRun {
    PluginRecord& record;
    ImageRecord* image;
    VistrlFilterRecord& block;
    std::vector<std::uint8_t> in;
    std::vector<std::uint8_t> out;
    TmmRegionLoan region;
    // These two flags are set only once their step has succeeded, so Fail reverses just what was
    // really begun.
    bool versionOpened = false;
    bool progressOn = false;
};

// The record's fields of one tile request (input or output) and the block
// that holds its tile.
struct TileRequest {
    // Pointers into the filter record let one routine serve both the input and the output request
    // and write its corrections back.
    VistrlRect* rect;
    std::int16_t* lo;
    std::int16_t* hi;
    std::int32_t* rowBytes;
    void** data;
    std::vector<std::uint8_t>* block;
};

// Cuts the request to the plane, grows its block and reads the tile's
// current pixels into it: 0 or -7001.
Status ReadRequest(FilterRun& run, const TileRequest& request, int imagePlanes, Tile* tile)
{
    *tile = ClipRequest(request.rect, request.lo, request.hi, run.block.filterRect, imagePlanes);
    // A request cut to nothing can have right below left; the limit at 0 stops a negative size
    // from becoming a huge unsigned one.
    const int width = std::max(0, tile->rect.right - tile->rect.left);
    const int height = std::max(0, tile->rect.bottom - tile->rect.top);
    *request.rowBytes = width * tile->planes;
    if (Grow(*request.block, std::size_t(*request.rowBytes) * std::size_t(height)) < 0)
        return kStatusNoMemory;
    *request.data = request.block->data();
    // Output tiles are read as well, so pixels the plug-in leaves alone go back with the values
    // they had.
    return PluginMoveTile(run.region.get(), request.block->data(), tile->rect, tile->planes, tile->low, imagePlanes,
                          true);
}

// Ends a failed run: the plug-in finishes, the image goes back to its version
// before the run.
Status Fail(FilterRun& run, Status status)
{
    (void)PluginCallChecked(run.record, VISTRL_FILTER_FINISH, &run.block);
    // The borrowed region is given back before the undo step changes the image's versions.
    run.region.reset();
    if (run.versionOpened) {
        Rect16 changed;
        // The plug-in's failure is what the caller hears, whether or not the
        // step back succeeds.
        (void)UndoStepVersion(run.image, &changed, kUndoCommandUndo);
        // Must follow the step back, since it works from whichever buffer is current at that
        // moment.
        ImgBufFreeNewerVersions(&run.image->CurrentBuffer());
    }
    if (run.progressOn)
        ProgressUpdate(kProgressEnd, 0);
    return status;
}

}  // namespace

// Subtracts a share for the image and a fixed reserve from the memory figure. Width 1000 with 3
// planes counts 4 column steps, so 8192 KB leaves 8192 - 4 * 3 * 96 - 256 = 6784 KB, or 6946816
// bytes before the upper limit applies. The sum is done in 64 bits because a large kilobyte figure
// times 1024 would not fit in 32.
std::int32_t PluginMaxSpace(int width, int planes, std::int32_t kilobytes)
{
    const std::int64_t space =
        (std::int64_t(kilobytes) - std::int64_t((width + kSpaceColumnStep - 1) / kSpaceColumnStep) * planes *
                                       kSpacePerColumnStep -
         kSpaceReserveKb) *
        kKilobyte;
    if (space < 0)
        return kPluginMinSpace;
    return static_cast<std::int32_t>(std::min<std::int64_t>(space, kPluginMaxSpace));
}

std::uint8_t PluginAbortProc() { return ProgressPump() ? 1 : 0; }

int PluginProgressPercent(std::int64_t done, std::int64_t total)
{
    // A plug-in that gives no total is taken to count rows of the current view's image.
    if (total == 0) {
        const ViewContext* view = GetCurrentViewContext();
        total = view && view->image ? view->image->height : kProgressHeightWithoutView;
    }
    // Catches a negative total and an image of height 0, either of which would spoil the division
    // below.
    if (total <= 0)
        return 0;
    // Adding half the total rounds to the nearest percent: 2 of 3 gives (1 + 200) / 3 = 67. The
    // clamp covers a plug-in that reports more than its total, or less than 0.
    const std::int64_t percent = (total / 2 + done * 100) / total;
    return static_cast<int>(std::clamp<std::int64_t>(percent, 0, 100));
}

void PluginProgressProc(std::int32_t done, std::int32_t total)
{
    ProgressUpdate(kProgressStep, PluginProgressPercent(done, total));
}

// Moves a tile in pieces of as many rows as the region holds. The buffer is tightly packed, with
// planes bytes per pixel and no padding between rows. A failure part way leaves the earlier pieces
// moved, so the caller has to undo them.
Status PluginMoveTile(TmmRegionDesc* region, std::uint8_t* buffer, const Rect16& rect, int planes, int low,
                      int imagePlanes, bool read)
{
    const int width = rect.right - rect.left;
    int rowsLeft = rect.bottom - rect.top;
    // Tested before the region, so an empty tile succeeds without one.
    if (rowsLeft <= 0 || width <= 0)
        return kStatusOk;
    if (!region || planes < 1 || low < 0 || low + planes > imagePlanes || imagePlanes > 4)
        return kStatusNoMemory;
    // The colour view gives one channel or all three: two of them come out
    // of (and go back into) whole pixels.
    const bool whole = planes > 1 && planes < imagePlanes && (region->mode & kTmmModeViewBits) != kTmmViewDeep;
    // For planes 1 and 2 of a three-plane image, moved is 3 and first is 0: whole pixels pass
    // through the region, and bytes 1 and 2 of each belong to the tile.
    const int moved = whole ? imagePlanes : planes;
    const int first = whole ? 0 : low;
    const std::size_t pixelBytes = std::size_t(width) * moved;
    const std::size_t rowBytes = std::size_t(width) * planes;
    // The region is at least one row wide (the host borrows it so).
    const int perPiece = static_cast<int>(std::max<std::size_t>(1, region->size / pixelBytes));
    // One bit per channel wanted: three channels from 0 give binary 111, channel 2 alone gives
    // 100.
    region->requested = static_cast<std::uint8_t>(((1u << moved) - 1) << first);
    int top = rect.top;
    while (rowsLeft > 0) {
        const int rows = std::min(perPiece, rowsLeft);
        region->rect = Rect16{rect.left, static_cast<std::int16_t>(top), rect.right,
                              static_cast<std::int16_t>(top + rows)};
        const std::size_t count = std::size_t(width) * rows;
        // Writing part of a pixel needs the present pixels first, or the channels outside the tile
        // would be overwritten with whatever the region last held.
        if (read || whole) {
            region->callerFlag = 0;
            if (TmmGetRegion(region) < 0)
                return kStatusNoMemory;
        }
        if (read) {
            // Region and buffer have the same layout here, so the piece is copied as one block.
            if (!whole)
                std::memcpy(buffer, region->data, count * planes);
            else
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(buffer + i * planes, region->data + i * moved + low, std::size_t(planes));
        } else {
            if (!whole)
                std::memcpy(region->data, buffer, count * planes);
            else
                for (std::size_t i = 0; i < count; ++i)
                    std::memcpy(region->data + i * moved + low, buffer + i * planes, std::size_t(planes));
            // A put writes the block size the last get left; this piece's own.
            region->rows = static_cast<std::uint16_t>(rows);
            region->columns = static_cast<std::uint16_t>(width);
            region->callerFlag = 1;
            if (TmmPutRegion(region) < 0)
                return kStatusNoMemory;
        }
        // The buffer moves on by the tile's own bytes, while the region's data is used from its
        // start for each piece.
        buffer += rowBytes * std::size_t(rows);
        top += rows;
        rowsLeft -= rows;
    }
    return kStatusOk;
}

void PluginBufferProcs(VistrlBufferProcs* suite)
{
    *suite = VistrlBufferProcs{2, 5, &BufferAllocate, &BufferLock, &BufferUnlock, &BufferFree, &BufferSpace};
}

// The last entry of the suite is null, so this host offers no routine for it.
void PluginHandleProcs(VistrlHandleProcs* suite)
{
    *suite = VistrlHandleProcs{1,           7,           &HandleNew,  &HandleDispose, &HandleGetSize,
                               &HandleSetSize, &HandleLock, &HandleUnlock, nullptr};
}

std::int16_t PluginHandleError() { return H().handleError; }
void PluginHandleClearError() { H().handleError = 0; }

// A return before the undo version is opened needs no cleanup. From there on, each failure goes
// through Fail, which sends finish and restores the image.
Status PluginFilterCall(PluginRecord& record, ViewContext* view)
{
    // Nothing to filter: a quiet refusal, as a plug-in's own failure.
    if (!view || !view->image)
        return 1;
    ImageRecord* image = view->image;
    PlaneFormat format;
    if (!FormatOf(*image, image->CurrentBuffer(), &format))
        return 1;
    // A copy, so size and position stay fixed for the run even though opening the undo version may
    // change the current buffer.
    const ImageBuffer plane = image->CurrentBuffer();
    const bool floating = image->currentPlane == kPlaneFloating;

    VistrlBufferProcs bufferProcs;
    PluginBufferProcs(&bufferProcs);
    VistrlPlatformData platform{view->window};
    VistrlFilterRecord block;
    // Fields that are not filled in below reach the plug-in as 0.
    std::memset(&block, 0, sizeof block);
    block.abortProc = &PluginAbortProc;
    block.progressProc = &PluginProgressProc;
    // The vertical value comes first, here and in filterRect, floatCoord and wholeSize.
    block.imageSize = {static_cast<std::int16_t>(plane.height), static_cast<std::int16_t>(plane.width)};
    block.planes = format.planes;
    block.imageMode = format.mode;
    block.filterRect = {0, 0, static_cast<std::int16_t>(plane.height), static_cast<std::int16_t>(plane.width)};
    block.background = Wide(OptionsGetBackColor());
    block.foreground = Wide(OptionsGetForeColor());
    ColourBytes(format.mode, OptionsGetBackColor(), OptionsGetBackGray(), OptionsGetBackHsb(), block.backColor);
    ColourBytes(format.mode, OptionsGetForeColor(), OptionsGetForeGray(), OptionsGetForeHsb(), block.foreColor);
    block.isFloating = floating ? 1 : 0;
    block.haveMask = 0;
    block.autoMask = 1;
    block.hostSig = VISTRL_HOST_SIGNATURE;
    block.hostProc = &HostProc;
    // Whole dots per inch move into the upper half of the 16.16 value: 300 becomes 0x12C0000.
    block.imageHRes = VistrlFixed(plane.resolutionX) << 16;
    block.imageVRes = VistrlFixed(plane.resolutionY) << 16;
    block.floatCoord = {plane.y, plane.x};
    // Taken from the image, whereas imageSize comes from the buffer being filtered, so the two can
    // differ for a floating piece.
    block.wholeSize = {static_cast<std::int16_t>(image->height), static_cast<std::int16_t>(image->width)};
    block.platformData = &platform;
    block.bufferProcs = &bufferProcs;

    if (const std::int16_t r = PluginCallChecked(record, VISTRL_FILTER_PARAMETERS, &block); r != 0)
        return r;
    const OptionRecord* options = OptionsGet();
    const std::int32_t memoryKb = options && options->maxSysMemory > 0 ? options->maxSysMemory
                                                                      : kPluginDefaultMemoryKb;
    block.maxSpace = PluginMaxSpace(plane.width, format.planes, memoryKb);
    block.bufferSpace = block.maxSpace;
    if (const std::int16_t r = PluginCallChecked(record, VISTRL_FILTER_PREPARE, &block); r != 0)
        return r;

    FilterRun run{record, image, block, {}, {}, {}, false, false};
    const std::uint8_t channels = format.planes == 4 ? kChannelsCmyk : format.planes == 3 ? kChannelsRgb : kChannelsGrey;
    // Comes before the region is borrowed and before any tile is written. If it fails,
    // versionOpened is still false and Fail takes no step back.
    if (UndoBeginChange(image, 0, channels, true) != 0)
        return Fail(run, kStatusNoMemory);
    run.versionOpened = true;
    // A row of the widest tile always fits, so every piece moves at least one row.
    const std::uint32_t regionBytes =
        std::max<std::uint32_t>(kPluginRegionBytes, std::uint32_t(plane.width) * std::uint32_t(format.planes));
    // The store handle is read from the current buffer again, not from the earlier copy, because
    // the undo version has been opened in between.
    run.region = TmmRegionLoan(image->CurrentBuffer().storeHandle, regionBytes,
                               format.planes == 4 ? kTmmViewDeep : kTmmViewRgb);
    if (run.region.status() < 0)
        return Fail(run, kStatusNoMemory);

    ProgressSetText(kStringFiltering);
    ProgressUpdate(kProgressBegin, 0);
    run.progressOn = true;
    // Cleared so that a plug-in whose start call asks for nothing ends the loop at once.
    block.inRect = block.outRect = block.maskRect = VistrlRect{};
    block.inRowBytes = block.outRowBytes = 0;
    if (const std::int16_t r = PluginCallChecked(record, VISTRL_FILTER_START, &block); r != 0)
        return Fail(run, r);

    bool wrote = false;
    for (;;) {
        // The plug-in ends the run by leaving all three rectangles empty after start or after a
        // continue call.
        if (Empty(block.inRect) && Empty(block.outRect) && Empty(block.maskRect))
            break;
        if (!Empty(block.inRect)) {
            Tile t;
            const TileRequest in{&block.inRect, &block.inLoPlane, &block.inHiPlane, &block.inRowBytes,
                                 &block.inData, &run.in};
            if (ReadRequest(run, in, format.planes, &t) < 0)
                return Fail(run, kStatusNoMemory);
        }
        bool pending = false;
        // Keeps the output tile's place, because during continue the plug-in replaces outRect with
        // its next request while the finished pixels still belong to the old one.
        Tile written;
        if (!Empty(block.outRect)) {
            const TileRequest out{&block.outRect, &block.outLoPlane, &block.outHiPlane, &block.outRowBytes,
                                  &block.outData, &run.out};
            if (ReadRequest(run, out, format.planes, &written) < 0)
                return Fail(run, kStatusNoMemory);
            pending = true;
        }
        // A failing continue returns before the write, so the output tile of that round never
        // reaches the store.
        if (const std::int16_t r = PluginCallChecked(record, VISTRL_FILTER_CONTINUE, &block); r != 0)
            return Fail(run, r);
        if (pending) {
            // Writes from the host's own block and the saved tile, not from the record's fields,
            // which the plug-in may have changed by now.
            if (PluginMoveTile(run.region.get(), run.out.data(), written.rect, written.planes, written.low,
                               format.planes, false) < 0)
                return Fail(run, kStatusNoMemory);
            wrote = true;
        }
    }

    (void)PluginCallChecked(record, VISTRL_FILTER_FINISH, &block);
    run.region.reset();
    // A run that only read tiles leaves the image's modified mark as it was.
    if (wrote)
        image->modified = 1;
    ProgressUpdate(kProgressEnd, 0);
    Rect16 repaint{0, 0, static_cast<std::int16_t>(plane.width), static_cast<std::int16_t>(plane.height)};
    // The buffer's rectangle starts at 0, 0, so a floating piece has to be moved to its place: 100
    // by 50 at x 20, y 10 repaints 20, 10 to 120, 60.
    if (floating)
        repaint.Offset(plane.x, plane.y);
    // The repaint port is optional, and without one the run still succeeds.
    if (auto& port = DevicesLayer().plugin.repaintImageRect)
        port(view, repaint);
    return kStatusOk;
}
