#include "operations/filter_context.h"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/small_blocks.h"
#include "store/region_buffers.h"

namespace {

// The store reads bit 6 of a region's mode as "refuse get"; for a request it
// means the flag byte, so it never reaches the store.
constexpr std::uint8_t kStoreModeBits = 0x8F;
constexpr std::uint8_t kFlagByteSet = 255;

struct ContextState {
    TmmHandle targetImage = 0;
    TmmHandle sourceImage = 0;
    std::int32_t clipWidth = 0;
    std::int32_t clipHeight = 0;
    TmmRegionDesc* targetRegion = nullptr;
    TmmRegionDesc* sourceRegion = nullptr;
    Status cancel = 0;
};

ContextState state;

int PixelBytes(std::uint8_t channelMask) { return std::popcount(static_cast<unsigned>(channelMask)); }

std::int32_t Width(const Rect16& r) { return std::int32_t{r.right} - r.left; }
std::int32_t Height(const Rect16& r) { return std::int32_t{r.bottom} - r.top; }

std::uint32_t RegionBytes(const RegionRequest& request)
{
    const std::int64_t bytes =
        std::int64_t{PixelBytes(request.channelMask)} * std::max(0, Width(request.rect)) * std::max(0, Height(request.rect));
    // Larger than any buffer the pool lends: the allocation is refused.
    return bytes > 0xFFFFFF ? 0xFFFFFF : static_cast<std::uint32_t>(bytes);
}

bool Inside(const Rect16& r, const Rect16& bounds)
{
    return r.left >= bounds.left && r.top >= bounds.top && r.right <= bounds.right && r.bottom <= bounds.bottom;
}

// The target rectangle where it lands in the target image.
Rect16 Shifted(const FilterContext* c, const Rect16& r)
{
    if (c->outputRect == c->filterRect)
        return r;
    Rect16 out = r;
    out.Offset(c->outputRect.left - c->filterRect.left, c->outputRect.top - c->filterRect.top);
    return out;
}

void SetBlock(TmmRegionDesc* region, const Rect16& r, std::uint8_t channelMask)
{
    region->requested = channelMask;
    region->rect = r;
    region->columns = static_cast<std::uint16_t>(std::max(0, Width(r)));
    region->rows = static_cast<std::uint16_t>(std::max(0, Height(r)));
}

TmmRegionDesc* Borrow(TmmHandle image, const RegionRequest& request)
{
    const std::uint32_t size = RegionBytes(request);
    if (size == 0)
        return nullptr;
    TmmRegionDesc* region = TmmAllocRegion(image, size, static_cast<std::uint8_t>(request.mode & kStoreModeBits));
    if (!region)
        return nullptr;
    if (region->status < 0 && region->status != kTmmRegionUnbound) {
        // Freeing only fails for a buffer that is not ours.
        (void)TmmFreeRegion(region);
        return nullptr;
    }
    region->callerFlag = (request.mode & kRegionModeFlagByte) ? kFlagByteSet : 0;
    return region;
}

Status ReleaseRegions(FilterContext* c)
{
    // Freeing only fails for a buffer that is not ours.
    if (state.targetRegion && state.targetRegion != state.sourceRegion)
        (void)TmmFreeRegion(state.targetRegion);
    if (state.sourceRegion)
        (void)TmmFreeRegion(state.sourceRegion);
    state.targetRegion = nullptr;
    state.sourceRegion = nullptr;
    if (c) {
        c->source.data = nullptr;
        c->target.data = nullptr;
    }
    return kStatusOk;
}

Status PrepareRegions(FilterContext* c)
{
    state.cancel = 0;
    if (c->source.wanted) {
        state.sourceRegion = Borrow(state.sourceImage, c->source);
        if (!state.sourceRegion)
            return kFilterRegionNoBuffer;
        c->source.data = state.sourceRegion->data;
    }
    if (!Inside(c->target.rect, c->filterRect)) {
        (void)ReleaseRegions(c);  // never fails
        return kFilterRegionOutside;
    }
    state.targetRegion = Borrow(state.targetImage, c->target);
    if (!state.targetRegion) {
        (void)ReleaseRegions(c);  // never fails
        return kFilterRegionNoBuffer;
    }
    c->target.data = state.targetRegion->data;
    if (!c->source.wanted)
        c->source.data = c->target.data;
    return kStatusOk;
}

Status ReadRegions(FilterContext* c)
{
    if (c->source.wanted) {
        TmmRegionDesc* region = state.sourceRegion;
        if (!region)
            return kFilterRegionNoBuffer;
        const Rect16 requested = c->source.rect;
        const std::int64_t requestedBytes =
            std::int64_t{PixelBytes(c->source.channelMask)} * Width(requested) * Height(requested);
        if (Width(requested) <= 0 || Height(requested) <= 0 || requestedBytes > region->size)
            return kFilterRegionOutside;
        Rect16 clipped = requested;
        const Rect16 image{0, 0, static_cast<std::int16_t>(state.clipWidth), static_cast<std::int16_t>(state.clipHeight)};
        // A request wholly outside the image has no pixel to replicate.
        if (!clipped.Intersect(image))
            return kFilterRegionOutside;
        SetBlock(region, clipped, c->source.channelMask);
        if (Status s = TmmGetRegion(region); s < 0)
            return s;
        if (!(clipped == requested))
            FilterReplicateEdges(region->data, requested, clipped, PixelBytes(c->source.channelMask));
    }
    if (c->target.wanted) {
        TmmRegionDesc* region = state.targetRegion;
        if (!region)
            return kFilterRegionNoBuffer;
        if (!Inside(c->target.rect, c->filterRect))
            return kFilterRegionOutside;
        SetBlock(region, Shifted(c, c->target.rect), c->target.channelMask);
        if (Status s = TmmGetRegion(region); s < 0)
            return s;
    }
    return kStatusOk;
}

Status WriteTarget(FilterContext* c)
{
    TmmRegionDesc* region = state.targetRegion;
    if (!region)
        return kFilterRegionNoBuffer;
    SetBlock(region, Shifted(c, c->target.rect), c->target.channelMask);
    return TmmPutRegion(region) < 0 ? kFilterRegionOutside : kStatusOk;
}

void ReportOutOfMemory(FilterContext* c) { ShowStatusError(kStatusNoMemory, c->errorDetail); }

Status IsAborted(FilterContext*) { return state.cancel; }

void ReportProgress(FilterContext* c)
{
    if (!c->showProgress || c->rowsTotal == 0)
        return;
    const auto percent = static_cast<int>(std::int64_t{c->rowsDone} * 100 / c->rowsTotal);
    state.cancel = static_cast<Status>(ProgressUpdate(kProgressStepTest, percent));
}

std::uint32_t Packed(const std::uint8_t* bytes)
{
    return std::uint32_t{bytes[0]} | std::uint32_t{bytes[1]} << 8 | std::uint32_t{bytes[2]} << 16 |
           std::uint32_t{bytes[3]} << 24;
}

void SetColour(std::uint8_t (&out)[4], std::int16_t mode, const std::uint8_t* rgb, std::uint8_t grey)
{
    if (mode < kFilterModeRgb) {
        out[0] = out[1] = out[2] = grey;
        out[3] = 0;
    } else {
        std::memcpy(out, rgb, 4);
    }
}

}  // namespace

std::int16_t FilterModeOfType(std::int16_t imageType)
{
    if (imageType == kImageTypeGrey16)
        return kFilterModeGrey;
    if (imageType == kImageTypeRgb32Level)
        return kFilterModeRgb;
    return imageType;
}

Status DispatchContextInit(FilterContext* c, const ImageBuffer& target, const Rect16& outputRect,
                           const ImageBuffer& source, const Rect16& filterRect, std::uint16_t channelCode,
                           bool showProgress, bool repaint, bool hasSelection)
{
    (void)ReleaseRegions(nullptr);  // never fails
    *c = FilterContext{};
    state.targetImage = target.storeHandle;
    state.sourceImage = source.storeHandle;
    state.clipWidth = source.width;
    state.clipHeight = source.height;
    state.cancel = 0;

    c->mode = FilterModeOfType(target.imageType);
    c->channelCode = channelCode;
    SetColour(c->foreColor, c->mode, OptionsGetForeColor(), OptionsGetForeGray());
    SetColour(c->backColor, c->mode, OptionsGetBackColor(), OptionsGetBackGray());
    if (c->mode == kFilterModeInk) {
        c->foreInk = Packed(OptionsGetForeHsb());
        c->backInk = Packed(OptionsGetBackHsb());
    }
    c->filterRect = filterRect;
    c->outputRect = outputRect;
    c->showProgress = showProgress ? 1 : 0;
    c->repaint = repaint ? 1 : 0;
    c->hasSelection = hasSelection ? 1 : 0;

    c->allocMemory = &BufAlloc;
    c->lockMemory = &BufLock;
    c->unlockMemory = &BufUnlock;
    c->freeMemory = &BufFree;
    c->prepareRegions = &PrepareRegions;
    c->readRegions = &ReadRegions;
    c->writeTarget = &WriteTarget;
    c->releaseRegions = &ReleaseRegions;
    c->reportOutOfMemory = &ReportOutOfMemory;
    c->isAborted = &IsAborted;
    c->reportProgress = &ReportProgress;
    return kStatusOk;
}

void DispatchContextClear()
{
    // A kernel that ended without releasing must not keep the shared buffers.
    (void)ReleaseRegions(nullptr);  // never fails
    state.targetImage = 0;
    state.sourceImage = 0;
}

void FilterReplicateEdges(std::uint8_t* data, const Rect16& requested, const Rect16& clipped, int pixelBytes)
{
    const std::int32_t width = Width(requested);
    const std::int32_t height = Height(requested);
    const std::int32_t clippedWidth = Width(clipped);
    const std::int32_t clippedHeight = Height(clipped);
    if (width <= 0 || height <= 0 || clippedWidth <= 0 || clippedHeight <= 0)
        return;
    const std::size_t rowBytes = static_cast<std::size_t>(width) * pixelBytes;
    const std::size_t clippedRowBytes = static_cast<std::size_t>(clippedWidth) * pixelBytes;
    const std::int32_t above = clipped.top - requested.top;
    const std::int32_t leftMissing = clipped.left - requested.left;
    const std::int32_t rightMissing = requested.right - clipped.right;

    // Last row first: a row's new place never lies before its old one.
    for (std::int32_t r = clippedHeight - 1; r >= 0; --r) {
        std::uint8_t* to = data + static_cast<std::size_t>(r + above) * rowBytes +
                           static_cast<std::size_t>(leftMissing) * pixelBytes;
        std::memmove(to, data + static_cast<std::size_t>(r) * clippedRowBytes, clippedRowBytes);
    }
    for (std::int32_t r = above; r < above + clippedHeight; ++r) {
        std::uint8_t* row = data + static_cast<std::size_t>(r) * rowBytes;
        const std::uint8_t* first = row + static_cast<std::size_t>(leftMissing) * pixelBytes;
        const std::uint8_t* last = first + clippedRowBytes - pixelBytes;
        for (std::int32_t x = 0; x < leftMissing; ++x)
            std::memcpy(row + static_cast<std::size_t>(x) * pixelBytes, first, pixelBytes);
        std::uint8_t* right = row + clippedRowBytes + static_cast<std::size_t>(leftMissing) * pixelBytes;
        for (std::int32_t x = 0; x < rightMissing; ++x)
            std::memcpy(right + static_cast<std::size_t>(x) * pixelBytes, last, pixelBytes);
    }
    const std::uint8_t* firstRow = data + static_cast<std::size_t>(above) * rowBytes;
    const std::uint8_t* lastRow = data + static_cast<std::size_t>(above + clippedHeight - 1) * rowBytes;
    for (std::int32_t r = 0; r < above; ++r)
        std::memcpy(data + static_cast<std::size_t>(r) * rowBytes, firstRow, rowBytes);
    for (std::int32_t r = above + clippedHeight; r < height; ++r)
        std::memcpy(data + static_cast<std::size_t>(r) * rowBytes, lastRow, rowBytes);
}

void FilterContextResetForTests()
{
    (void)ReleaseRegions(nullptr);  // never fails
    state = ContextState{};
}
