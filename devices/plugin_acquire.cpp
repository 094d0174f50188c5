/*
 * Drives an acquire plug-in through prepare, start, continue, finish and an optional finalize
 * call, and turns each image it announces into an image record handed to the application services.
 * The run loop builds the record and its storage after start, then stores one rectangle after each
 * continue until the plug-in leaves its data pointer null. The row sink takes no arguments because
 * the plug-in can also call it, so the run publishes its block, image and region in one static
 * module object. Those pointers must be set before the first continue and cleared before the image
 * changes hands.
 */
#include "devices/plugin_acquire.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>
#include <vector>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "devices/plugin_host.h"
#include "devices/plugin_list.h"
#include "devices/plugin_module.h"
#include "document/image_buffer_storage.h"
#include "document/image_record.h"
#include "services/app_services.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"

namespace {

constexpr std::int32_t kFixedOne = 0x10000;
constexpr std::int32_t kTwipsPerInch = 1440;
constexpr int kPlaneMapEntries = 16;

// The pointers here are borrowed: the run owns the block, and its Acquired object owns the image
// and the region. For a 1-bit image the region stays null, as its pixels go through packed
// instead.
struct AcquireModule {
    VistrlAcquireRecord* block = nullptr;
    ImageRecord* image = nullptr;
    TmmRegionDesc* region = nullptr;
    int imagePlanes = 1;
    std::vector<std::uint8_t> packed;  // one piece of a 1-bit image's rows, a byte a pixel
};

AcquireModule& A()
{
    static AcquireModule module;
    return module;
}

// Wraps the sink as the record's callback, so a plug-in can deliver several rectangles inside one
// continue call and sees the sink's result itself.
std::int16_t AdvanceState() { return AcquireRowSink(); }
void HostProc(std::int16_t selector, std::intptr_t* data) { PluginHostProc(selector, data); }

struct ModeFormat {
    std::int16_t type;
    std::int16_t depth;
    int planes;
};

// The depth is bits per whole pixel, so it is eight times the planes except for bitmaps. An
// unknown mode returns false and leaves *f unset, so the result must be tested before use.
bool FormatOf(std::int16_t mode, ModeFormat* f)
{
    switch (mode) {
    case VISTRL_MODE_BITMAP: *f = {kImageTypeBitmap, 1, 1}; return true;
    case VISTRL_MODE_GREY: *f = {kImageTypeGrey, 8, 1}; return true;
    case VISTRL_MODE_INDEXED: *f = {kImageTypeIndexed, 8, 1}; return true;
    case VISTRL_MODE_RGB: *f = {kImageTypeRgb, 24, 3}; return true;
    case VISTRL_MODE_CMYK: *f = {kImageTypeCmyk, 32, 4}; return true;
    default: return false;
    }
}

// A resolution below 1.0 but above 0 was meant as whole dots per inch.
std::int32_t Resolution(std::int32_t fixed)
{
    if (fixed <= 0)
        return kPluginDefaultResolution;
    // A raw 300 lies below 0x10000 and becomes 300 << 16, which is 300.0 in 16.16. Zero and
    // negative values have already taken the default.
    if (fixed < kFixedOne)
        return fixed << 16;
    return fixed;
}

void Finalize(PluginRecord& record, VistrlAcquireRecord& block)
{
    // Only a plug-in that set wantFinalize gets this call. Its result is dropped, so it can't
    // replace the status the run is about to return.
    if (block.wantFinalize)
        (void)PluginCallChecked(record, VISTRL_ACQUIRE_FINALIZE, &block);
}

// Runs before every start call, so the plane map, resolution and other values a plug-in left for
// one image do not carry over to the next.
void SetStartValues(VistrlAcquireRecord& block)
{
    // The map begins as the identity: channel i of a pixel comes from byte i, which lets the sink
    // copy rows unchanged.
    for (int i = 0; i < kPlaneMapEntries; ++i)
        block.planeMap[i] = static_cast<std::int16_t>(i);
    block.canTranspose = 0;
    block.needTranspose = 0;
    block.vRefNum = 0;
    block.filename[0] = '\0';
    block.diskSpace = -1;
    block.spaceProc = nullptr;
    block.monitor[0] = 0;
    block.imageHRes = kPluginDefaultResolution;
    block.imageVRes = kPluginDefaultResolution;
}

// The image being acquired: its record, storage and region go together.
struct Acquired {
    ImageRecord* image = nullptr;
    TmmRegionLoan region;
    bool progressOn = false;

    ~Acquired() { Release(); }
    void Release()
    {
        // The region is on loan from the image's store, so it has to go back before that storage
        // is freed.
        region.reset();
        if (image) {
            // A handle of 0 means the storage was never made. MakeImage sets it to 0 when its
            // allocation fails, so there is nothing to free here.
            if (image->buffers[0].storeHandle > 0)
                ImgBufFree(&image->buffers[0], false, image->imageId);
            FreeImageRecord(image);
            // Clearing the pointer lets the destructor run after an explicit Release without
            // freeing the record twice.
            image = nullptr;
        }
        EndProgress();
    }
    void EndProgress()
    {
        // The flag pairs one end with one begin: EndProgress is called directly on success and
        // again from Release, and the second call does nothing.
        if (progressOn)
            ProgressUpdate(kProgressEnd, 0);
        progressOn = false;
    }
};

// Ends a run that failed while an image was being made.
Status Fail(PluginRecord& record, VistrlAcquireRecord& block, Acquired& acquired, Status status)
{
    (void)PluginCallChecked(record, VISTRL_ACQUIRE_FINISH, &block);
    // The image is released only after both plug-in calls, because the module object may still
    // point at it and a callback made during them would use it.
    Finalize(record, block);
    acquired.Release();
    return status;
}

// Builds the record and storage of the announced image.
Status MakeImage(VistrlAcquireRecord& block, Acquired& acquired, int* planes)
{
    ModeFormat format;
    if (!FormatOf(block.imageMode, &format))
        return kPluginBadImage;
    block.imageHRes = Resolution(block.imageHRes);
    block.imageVRes = Resolution(block.imageVRes);
    const int width = block.imageSize.h;
    const int height = block.imageSize.v;
    // Resolution has already replaced zero and negative input. Requiring at least 1.0 keeps dpiX
    // and dpiY, the whole parts, from being 0 where they divide below.
    if (width < 1 || height < 1 || block.imageHRes < kFixedOne || block.imageVRes < kFixedOne)
        return kPluginBadImage;
    ImageRecord* image = acquired.image;
    const auto dpiX = static_cast<std::int16_t>(block.imageHRes >> 16);
    const auto dpiY = static_cast<std::int16_t>(block.imageVRes >> 16);
    ImageBuffer& b = image->buffers[0];
    b = ImageBuffer{};
    b.imageType = format.type;
    b.depth = format.depth;
    b.width = static_cast<std::uint16_t>(width);
    b.height = static_cast<std::uint16_t>(height);
    b.resolutionX = static_cast<std::uint16_t>(dpiX);
    b.resolutionY = static_cast<std::uint16_t>(dpiY);
    // Rounds up to whole bytes: 10 pixels take 2 bytes at depth 1 and 30 bytes at depth 24.
    b.bytesPerRow = static_cast<std::uint32_t>((std::uint32_t(width) * format.depth + 7) / 8);
    image->imageType = format.type;
    image->bitsPerPixel = format.depth;
    image->formatCode = 0;
    image->formatFlags = 0;
    image->currentPlane = kPlaneImage;
    image->floatingFlags = 0;
    image->selectionActive = 0;
    image->modified = 0;
    image->width = b.width;
    image->height = b.height;
    image->resolutionX = dpiX;
    image->resolutionY = dpiY;
    // Pixels become twips through the resolution: 144 pixels at 72 dots per inch are 2 inches, or
    // 2880.
    image->physicalWidth = static_cast<std::int16_t>(std::int32_t(width) * kTwipsPerInch / dpiX);
    image->physicalHeight = static_cast<std::int16_t>(std::int32_t(height) * kTwipsPerInch / dpiY);
    // The plug-in gives three separate tables, one per colour, while the record keeps them as
    // triples per entry.
    if (format.type == kImageTypeIndexed) {
        for (int i = 0; i < kPaletteEntries; ++i) {
            image->palette[i][0] = block.redLUT[i];
            image->palette[i][1] = block.greenLUT[i];
            image->palette[i][2] = block.blueLUT[i];
        }
        image->colourCount = kPaletteEntries;
        image->paletteValue = static_cast<std::int16_t>(NextImageId());
    }
    // A positive result is the store handle, a negative one is passed on as the status, and 0 is
    // reported as lack of memory.
    if (const TmmHandle handle = ImgBufAlloc(&b, false, image->imageId); handle <= 0) {
        b.storeHandle = 0;
        return handle < 0 ? Status{handle} : kStatusNoMemory;
    }
    *planes = format.planes;
    // A 1-bit image borrows no region, since the sink writes its pixels straight to the store as
    // byte rectangles.
    if (format.depth == 1)
        return kStatusOk;
    // A row of the widest rectangle always fits, so every piece moves a row.
    const std::uint32_t bytes =
        std::max<std::uint32_t>(kPluginRegionBytes, std::uint32_t(width) * std::uint32_t(format.planes));
    // Four planes are stored as they come: the colour view takes no ink back.
    acquired.region =
        TmmRegionLoan(b.storeHandle, bytes, format.planes == 4 ? kTmmViewDeep : kTmmViewRgb);
    return acquired.region.status() < 0 ? kStatusNoMemory : kStatusOk;
}

}  // namespace

// Checks the whole request first, then moves it in pieces of as many rows as the target block
// holds. A failure in a later piece leaves the earlier ones stored, and the run then drops the
// whole image.
std::int16_t AcquireRowSink()
{
    AcquireModule& m = A();
    // Both are null outside the delivery of an image, so a callback made during prepare or start
    // is refused.
    if (!m.block || !m.image)
        return kPluginBufferNoMemory;
    VistrlAcquireRecord& block = *m.block;
    const ImageBuffer& buffer = m.image->buffers[0];
    const VistrlRect r = block.theRect;
    // An empty rectangle counts as success and is tested before the data pointer, so it may come
    // without data.
    if (r.bottom <= r.top || r.right <= r.left)
        return 0;
    // The plug-in's rectangle, planes and plane map come from outside: what
    // the image cannot take is refused, never read or written past.
    if (r.top < 0 || r.left < 0 || r.bottom > buffer.height || r.right > buffer.width || !block.data)
        return kPluginBufferNoMemory;
    const int imagePlanes = m.imagePlanes;
    if (block.loPlane < 0 || block.hiPlane < 0 || block.loPlane >= imagePlanes || block.hiPlane >= imagePlanes)
        return kPluginBufferNoMemory;
    const bool onePlane = block.loPlane == block.hiPlane || imagePlanes == 1;
    // The planes may be given in either order: loPlane 2 and hiPlane 0 give n = 3 and low = 0.
    const int n = onePlane ? 1 : std::abs(block.hiPlane - block.loPlane) + 1;
    const int low = imagePlanes == 1 ? 0 : std::min(block.loPlane, block.hiPlane);
    const int width = r.right - r.left;
    const bool bits = buffer.depth == 1;
    // The least a source row must hold: 10 pixels need 2 bytes as bits, or 30 bytes with three
    // planes.
    const std::size_t b = bits ? (std::size_t(width) + 7) / 8 : std::size_t(width) * n;
    // Entries index bytes inside one source pixel, so each must lie in 0 to n - 1. Only the first
    // n are used; n is at most 4, well inside the map.
    for (int i = 0; i < n; ++i)
        if (block.planeMap[i] < 0 || block.planeMap[i] >= n)
            return kPluginBufferNoMemory;
    // Rows may be longer than the pixels need, and the surplus is skipped. A negative step is
    // refused.
    if (block.rowBytes < 0 || std::size_t(block.rowBytes) < b)
        return kPluginBufferNoMemory;
    const std::size_t rowBytes = std::size_t(block.rowBytes);

    std::uint8_t* target = nullptr;
    std::size_t capacity = 0;
    // The store takes a 1-bit plane's pixels one byte each (bit 1 as 255).
    const std::size_t targetRow = bits ? std::size_t(width) : b;
    if (bits) {
        try {
            // The block holds at least one full row and only grows, so later rectangles of the run
            // reuse it.
            if (m.packed.size() < std::max<std::size_t>(kPluginRegionBytes, targetRow))
                m.packed.resize(std::max<std::size_t>(kPluginRegionBytes, targetRow));
        } catch (const std::bad_alloc&) {
            return kPluginBufferNoMemory;
        }
        target = m.packed.data();
        capacity = m.packed.size();
    } else {
        if (!m.region)
            return kPluginBufferNoMemory;
        // One bit per plane, starting at low: three planes from 0 give binary 111, plane 2 alone
        // gives 100.
        m.region->requested = static_cast<std::uint8_t>(((1u << n) - 1) << low);
        target = m.region->data;
        capacity = m.region->size;
    }
    // Whole rows only: a capacity of 3000 with rows of 900 bytes moves 3 rows at a time. The
    // divisor is not 0, since the width is at least 1 here.
    const int perPiece = static_cast<int>(std::max<std::size_t>(1, capacity / targetRow));
    const auto* source = static_cast<const std::uint8_t*>(block.data);
    int top = r.top;
    int rowsLeft = r.bottom - r.top;
    // The predicate gets only the element, so it finds the index from the element's address and
    // compares it with the value.
    const bool identity = std::all_of(block.planeMap, block.planeMap + n,
                                      [&](const std::int16_t& p) { return &p - block.planeMap == p; });
    while (rowsLeft > 0) {
        const int rows = std::min(perPiece, rowsLeft);
        for (int y = 0; y < rows; ++y) {
            std::uint8_t* out = target + std::size_t(y) * targetRow;
            const std::uint8_t* in = source + std::size_t(y) * rowBytes;
            if (bits) {
                // The leftmost pixel is the highest bit: pixel 0 tests 0x80 of byte 0, pixel 9
                // tests 0x40 of byte 1.
                for (int x = 0; x < width; ++x)
                    out[x] = (in[x / 8] & (0x80 >> (x % 8))) ? 0xFF : 0x00;
            } else if (n == 1 || identity) {
                std::memcpy(out, in, b);
            } else {
                // With a map of {2, 1, 0} the first output byte comes from the third source byte,
                // which turns blue-green-red into red-green-blue.
                for (int x = 0; x < width; ++x)
                    for (int i = 0; i < n; ++i)
                        out[std::size_t(x) * n + i] = in[std::size_t(x) * n + std::size_t(block.planeMap[i])];
            }
        }
        if (bits) {
            if (TmmSelectPlane(buffer.storeHandle) < 0 ||
                TmmWriteRect8(target, static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(r.left),
                              static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(width), 1) < 0)
                return kPluginBufferNoMemory;
        } else {
            m.region->rect = Rect16{r.left, static_cast<std::int16_t>(top), r.right,
                                    static_cast<std::int16_t>(top + rows)};
            m.region->rows = static_cast<std::uint16_t>(rows);
            m.region->columns = static_cast<std::uint16_t>(width);
            if (TmmPutRegion(m.region) < 0)
                return kPluginBufferNoMemory;
        }
        // The source advances by the plug-in's row length, padding included, while the target
        // block is filled from its start again for each piece.
        source += std::size_t(rows) * rowBytes;
        top += rows;
        rowsLeft -= rows;
    }
    return 0;
}

// Once prepare has succeeded, each return below offers finalize first. Failures after an image
// record exists go through Fail, which also sends finish.
Status AcquirePlugInRun(PluginRecord& record)
{
    auto block = std::make_unique<VistrlAcquireRecord>();
    std::memset(block.get(), 0, sizeof *block);
    // The suites and platform data are locals of this function because the block stores their
    // addresses, which must hold for every plug-in call of the run.
    VistrlBufferProcs bufferProcs;
    VistrlHandleProcs handleProcs;
    PluginBufferProcs(&bufferProcs);
    PluginHandleProcs(&handleProcs);
    VistrlPlatformData platform{reinterpret_cast<void*>(static_cast<std::uintptr_t>(UiGetMainWindow()))};
    const OptionRecord* options = OptionsGet();
    const std::int32_t memoryKb = options && options->maxSysMemory > 0 ? options->maxSysMemory
                                                                      : kPluginDefaultMemoryKb;
    // The record's field is 32-bit: a memory figure past it offers the most it holds.
    const auto offered = static_cast<std::int32_t>(
        std::min<std::int64_t>(std::int64_t(memoryKb) * 1024, std::numeric_limits<std::int32_t>::max()));
    block->abortProc = &PluginAbortProc;
    block->progressProc = &PluginProgressProc;
    block->maxData = offered;
    block->hostSig = VISTRL_HOST_SIGNATURE;
    block->hostProc = &HostProc;
    block->hostModes = kPluginHostModes;
    block->hostIsReady = 1;
    block->advanceState = &AdvanceState;
    block->platformData = &platform;
    block->bufferProcs = &bufferProcs;
    block->handleProcs = &handleProcs;

    AcquireModule& m = A();
    // Clears the module object on every way out, so a later callback finds no block or image. It
    // is declared before the loop's Acquired object and therefore runs after that one has released
    // its image.
    struct Scope {
        AcquireModule& m;
        ~Scope() { m = AcquireModule{}; }
    } scope{m};

    if (const std::int16_t r = PluginCallChecked(record, VISTRL_ACQUIRE_PREPARE, block.get()); r != 0)
        return r;
    // The plug-in may lower the offered memory during prepare, but asking for more ends the run.
    if (block->maxData > offered) {
        Finalize(record, *block);
        return kStatusNoMemory;
    }
    for (;;) {
        SetStartValues(*block);
        if (const std::int16_t r = PluginCallChecked(record, VISTRL_ACQUIRE_START, block.get()); r != 0) {
            Finalize(record, *block);
            return r;
        }
        Acquired acquired;
        acquired.image = CreateImageRecord();
        // Start has succeeded, so the plug-in still gets its finish call, and the run counts as
        // ended normally with no image made.
        if (!acquired.image) {
            (void)PluginCallChecked(record, VISTRL_ACQUIRE_FINISH, block.get());
            Finalize(record, *block);
            return kStatusOk;
        }
        int planes = 1;
        if (const Status s = MakeImage(*block, acquired, &planes); s < 0)
            return Fail(record, *block, acquired, s);
        // Set before the first continue, since the plug-in may call the advance-state callback
        // from inside it.
        m.block = block.get();
        m.image = acquired.image;
        m.region = acquired.region.get();
        m.imagePlanes = planes;
        ProgressUpdate(kProgressBegin, 0);
        acquired.progressOn = true;
        for (;;) {
            if (const std::int16_t r = PluginCallChecked(record, VISTRL_ACQUIRE_CONTINUE, block.get()); r != 0)
                return Fail(record, *block, acquired, r);
            // A null data pointer is the plug-in's sign that the image is complete; the rectangle
            // is not looked at then.
            if (!block->data)
                break;
            if (AcquireRowSink() == kPluginBufferNoMemory)
                return Fail(record, *block, acquired, kStatusNoMemory);
        }
        (void)PluginCallChecked(record, VISTRL_ACQUIRE_FINISH, block.get());
        // The loan ends before the image goes to the application, and the module's pointers are
        // cleared with it, so nothing here can still write to the image.
        acquired.region.reset();
        m.region = nullptr;
        m.image = nullptr;
        acquired.EndProgress();
        HVAppServices* services = AppServices();
        // Without services, or with a result of 0, the image still belongs to this run and is
        // freed. The run itself still ends normally.
        if (!services || services->OpenImageRecord(acquired.image, 0) == 0) {
            Finalize(record, *block);
            acquired.Release();
            return kStatusOk;
        }
        // The document holds the image now.
        acquired.image = nullptr;
        // Another image starts again at the start call, not at prepare, with a fresh Acquired
        // object and reset start values.
        if (!block->acquireAgain) {
            Finalize(record, *block);
            return kStatusOk;
        }
    }
}
