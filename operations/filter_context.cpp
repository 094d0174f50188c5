#include "operations/filter_context.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>

#include "core/option_record.h"
#include "core/progress.h"
#include "core/ui_state.h"
#include "store/small_blocks.h"
#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/tile_store.h"

namespace {

// The store reads bit 6 of a region's mode as "refuse get"; for a request it
// means the flag byte, so it never reaches the store.
constexpr std::uint8_t kStoreModeBits = 0x8F;
constexpr std::uint8_t kFlagByteSet = 255;

}  // namespace

// The module's state behind a context: the bound images, the clipping bounds,
// the two borrowed buffers and the cancel answer. The dispatcher's context
// has the module's own; each worker of a parallel run has one of its own.
struct FilterContextState {
    TmmHandle targetImage = 0;
    TmmHandle sourceImage = 0;
    std::int32_t clipWidth = 0;
    std::int32_t clipHeight = 0;
    TmmRegionDesc* targetRegion = nullptr;
    TmmRegionDesc* sourceRegion = nullptr;
    Status cancel = 0;
};

namespace {

FilterContextState mainState;

FilterContextState& StateOf(FilterContext* c) { return c && c->state ? *c->state : mainState; }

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
    FilterContextState& state = StateOf(c);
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
    FilterContextState& state = StateOf(c);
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
    FilterContextState& state = StateOf(c);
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
    FilterContextState& state = StateOf(c);
    TmmRegionDesc* region = state.targetRegion;
    if (!region)
        return kFilterRegionNoBuffer;
    SetBlock(region, Shifted(c, c->target.rect), c->target.channelMask);
    return TmmPutRegion(region) < 0 ? kFilterRegionOutside : kStatusOk;
}

void ReportOutOfMemory(FilterContext* c) { ShowStatusError(kStatusNoMemory, c->errorDetail); }

Status IsAborted(FilterContext* c) { return StateOf(c).cancel; }

void ReportProgress(FilterContext* c)
{
    if (!c->showProgress || c->rowsTotal == 0)
        return;
    // A worker's context never reports: progress stays on the caller's thread.
    if (c->state && c->state != &mainState)
        return;
    const auto percent = static_cast<int>(std::int64_t{c->rowsDone} * 100 / c->rowsTotal);
    mainState.cancel = static_cast<Status>(ProgressUpdate(kProgressStepTest, percent));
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
    c->state = &mainState;
    FilterContextState& state = mainState;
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
    mainState.targetImage = 0;
    mainState.sourceImage = 0;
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
    mainState = FilterContextState{};
}

// ---------------------------------------------------------------- parallel runs

namespace {

// A section holds at least this many pixels of target, or this many units
// for each worker, before it may end: enough to keep every worker busy and
// the lend and the wake-up a small share of the work, few enough that the
// progress and the cancel test come several times a second.
constexpr std::int64_t kSectionPixels = std::int64_t{1} << 21;
constexpr int kSectionUnitsPerWorker = 8;
// What FilterRunUnits answers when the cancel test says stop.
constexpr Status kRunCancelled = 2;

std::int64_t Area(const Rect16& r) { return std::int64_t{std::max(0, Width(r))} * std::max(0, Height(r)); }

Rect16 Union(const Rect16& a, const Rect16& b)
{
    if (Width(a) <= 0 || Height(a) <= 0)
        return b;
    return Rect16{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
                  std::max(a.bottom, b.bottom)};
}

TmmLendRect LendRectOf(const Rect16& r) { return TmmLendRect{r.left, r.top, r.right, r.bottom}; }

// The unit's target rectangle where it lands in the target image.
Rect16 TargetInImage(const FilterUnit& u)
{
    Rect16 r = u.target;
    if (!(u.output == u.filter))
        r.Offset(u.output.left - u.filter.left, u.output.top - u.filter.top);
    return r;
}

// The per-worker side of a run: contexts, their states and region pools.
class Workers {
public:
    Workers(FilterContext* c, int count) : contexts_(static_cast<std::size_t>(count), *c)
    {
        const FilterContextState& from = StateOf(c);
        states_.resize(static_cast<std::size_t>(count));
        pools_.resize(static_cast<std::size_t>(count), nullptr);
        for (int w = 0; w < count; ++w) {
            FilterContextState& s = states_[static_cast<std::size_t>(w)];
            s.targetImage = from.targetImage;
            s.sourceImage = from.sourceImage;
            s.clipWidth = from.clipWidth;
            s.clipHeight = from.clipHeight;
            FilterContext& wc = contexts_[static_cast<std::size_t>(w)];
            wc.state = &s;
            wc.worker = w;
            wc.source.data = nullptr;
            wc.target.data = nullptr;
        }
    }
    ~Workers()
    {
        for (std::size_t w = 0; w < pools_.size(); ++w) {
            if (!pools_[w])
                continue;
            {
                TmmRegionPoolScope scope(pools_[w]);
                (void)ReleaseRegions(&contexts_[w]);  // never fails
            }
            TmmRegionPoolDestroy(pools_[w]);
        }
    }
    Workers(const Workers&) = delete;
    Workers& operator=(const Workers&) = delete;

    // Borrows each worker's buffers, sized as the caller's context asked.
    Status Prepare()
    {
        for (std::size_t w = 0; w < contexts_.size(); ++w) {
            pools_[w] = TmmRegionPoolCreate();
            if (!pools_[w])
                return kFilterRegionNoBuffer;
            TmmRegionPoolScope scope(pools_[w]);
            if (Status s = PrepareRegions(&contexts_[w]); s != kStatusOk)
                return s;
        }
        return kStatusOk;
    }

    FilterContext& Context(int w) { return contexts_[static_cast<std::size_t>(w)]; }
    TmmRegionPool* Pool(int w) { return pools_[static_cast<std::size_t>(w)]; }

private:
    std::vector<FilterContext> contexts_;
    std::vector<FilterContextState> states_;
    std::vector<TmmRegionPool*> pools_;
};

// Whether the section may go without copying the target's old bytes: see
// FilterRunOptions::overwrite.
bool SectionOverwrites(const FilterContext* c, const FilterRunOptions& o, std::uint8_t channels)
{
    const FilterContextState& s = StateOf(const_cast<FilterContext*>(c));
    // In place, a unit's source reads would find the new pages' old bytes
    // only where the lend sends them; the mask plane may be read around.
    if (!o.overwrite || s.targetImage == s.sourceImage || (channels & kTmmMaskBit))
        return false;
    TmmPlaneInfo info;
    if (TmmPlaneDescOf(s.targetImage, &info) != kStatusOk)
        return false;
    const std::uint8_t colours = channels & 0x0F;
    return colours == 0 || colours == (info.channelBits & 0x0F);
}

}  // namespace

Status FilterTileUnit(FilterContext* w, const FilterUnit& unit,
                      Status (*routine)(FilterContext*, std::uint8_t*, const Rect16&, const std::uint8_t*, void*),
                      void* user, bool skipWrite)
{
    if (Status s = w->readRegions(w); s != 0)
        return s;
    if (Status s = routine(w, w->target.data, unit.target, w->source.data, user); s != 0)
        return s;
    if (!skipWrite)
        if (Status s = w->writeTarget(w); s != 0)
            return s;
    return kStatusOk;
}

Status FilterRunUnits(FilterContext* c, const std::vector<FilterUnit>& units, FilterUnitRoutine routine, void* user,
                      const FilterRunOptions& options, std::size_t* completed)
{
    if (completed)
        *completed = 0;
    if (units.empty())
        return kStatusOk;
    const FilterContextState& main = StateOf(c);
    bool serial = options.serial;
    if (main.targetImage == main.sourceImage && c->source.wanted) {
        // In place, a unit that reads around its own area reads what its
        // neighbours write: only the order of the loop gives one answer.
        for (const FilterUnit& u : units)
            if (!(u.source == u.target))
                serial = true;
    }
    const int workers = serial ? 1 : WorkerCount();
    Workers run(c, workers);
    if (Status s = run.Prepare(); s != kStatusOk)
        return s;

    // What a section of units [first, end) lends: the target's planes
    // written and read, the source's read.
    struct Span {
        Rect16 target{}, source{};
        std::uint8_t channels = 0;
    };
    auto pagesOf = [&](const Span& span) {
        const std::uint8_t written = static_cast<std::uint8_t>(
            TmmLendPlanesOf(span.channels) | ((c->target.mode & kRegionModeThroughMask) ? 0x80 : 0));
        std::int64_t pages =
            TmmLendPagesNeeded(main.targetImage, kTmmLendAllPlanes, written, LendRectOf(span.target));
        if (c->source.wanted && pages < INT64_MAX)
            pages += TmmLendPagesNeeded(main.sourceImage, kTmmLendAllPlanes, 0, LendRectOf(span.source));
        if (options.alsoRead > 0 && pages < INT64_MAX)
            pages += TmmLendPagesNeeded(options.alsoRead, kTmmLendAllPlanes, 0, TmmLendRect{0, 0, INT32_MAX, INT32_MAX});
        return pages;
    };
    const std::int64_t budget = TmmLendPageBudget();

    std::vector<Status> statuses;
    for (std::size_t first = 0; first < units.size();) {
        if (c->isAborted(c) != 0)
            return kRunCancelled;
        // The section: whole bands, enough work for every worker, no more
        // pages than the lend may hold. A band that alone needs more runs on
        // this thread without a lend, as the loop ran.
        std::size_t end = first, fits = first;
        std::int64_t pixels = 0;
        Span span, fitting;
        bool direct = false;
        while (end < units.size()) {
            const FilterUnit& u = units[end++];
            pixels += Area(u.target);
            span.target = Union(span.target, TargetInImage(u));
            if (c->source.wanted)
                span.source = Union(span.source, u.source);
            span.channels = static_cast<std::uint8_t>(span.channels | u.channelMask);
            if (!u.sectionEnd && end < units.size())
                continue;
            if (pagesOf(span) > budget) {
                if (fits == first) {
                    direct = true;
                    fitting = span;
                } else {
                    end = fits;
                }
                break;
            }
            fits = end;
            fitting = span;
            if (pixels >= kSectionPixels || end - first >= static_cast<std::size_t>(kSectionUnitsPerWorker * workers))
                break;
        }
        const int count = static_cast<int>(end - first);
        statuses.assign(static_cast<std::size_t>(count), kStatusOk);
        const auto unitTask = [&](int w, int i) {
            TmmRegionPoolScope pool(run.Pool(w));
            FilterContext& wc = run.Context(w);
            const FilterUnit& u = units[first + static_cast<std::size_t>(i)];
            wc.filterRect = u.filter;
            wc.outputRect = u.output;
            wc.source.rect = u.source;
            wc.target.rect = u.target;
            wc.source.channelMask = u.channelMask;
            wc.target.channelMask = u.channelMask;
            wc.unitIndex = static_cast<std::int32_t>(first) + i;
            statuses[static_cast<std::size_t>(i)] = routine(&wc, u, user);
        };
        if (direct) {
            for (int i = 0; i < count; ++i)
                unitTask(0, i);
        } else {
            TmmLendScope lend;
            Status lent = TmmLendWrite(main.targetImage, TmmLendPlanesOf(fitting.channels), LendRectOf(fitting.target),
                                       SectionOverwrites(c, options, fitting.channels));
            // A write through the selection puts the mask bytes back with the pixels.
            if (lent == kStatusOk && (c->target.mode & kRegionModeThroughMask) && !(fitting.channels & kTmmMaskBit))
                lent = TmmLendMaskForBlending(main.targetImage, LendRectOf(fitting.target));
            if (lent == kStatusOk)
                lent = TmmLendRead(main.targetImage, kTmmLendAllPlanes, LendRectOf(fitting.target));
            if (lent == kStatusOk && c->source.wanted)
                lent = TmmLendRead(main.sourceImage, kTmmLendAllPlanes, LendRectOf(fitting.source));
            if (lent == kStatusOk && options.alsoRead > 0)
                lent = TmmLendRead(options.alsoRead, kTmmLendAllPlanes, TmmLendRect{0, 0, INT32_MAX, INT32_MAX});
            if (lent != kStatusOk)
                return lent;
            TmmLendMaterialize();
            const auto workerTask = [&](int w, int i) {
                TmmWorkerScope worker;
                unitTask(w, i);
            };
            if (workers == 1) {
                for (int i = 0; i < count; ++i)
                    workerTask(0, i);
            } else {
                WorkersRun(count, workerTask);
            }
        }
        for (int i = 0; i < count; ++i) {
            if (Status s = statuses[static_cast<std::size_t>(i)]; s != kStatusOk) {
                if (completed)
                    *completed = first + static_cast<std::size_t>(i);
                return s;
            }
            const FilterUnit& u = units[first + static_cast<std::size_t>(i)];
            const std::size_t next = first + static_cast<std::size_t>(i) + 1;
            const int reports = u.reportEachRow ? u.rowsDone : (u.rowsDone ? 1 : 0);
            for (int k = 0; k < reports; ++k) {
                c->rowsDone += u.reportEachRow ? 1 : u.rowsDone;
                c->reportProgress(c);
                // The loop would have tested for cancel before its next row or
                // unit: the run answers as it would have, although the workers
                // may have done more of it (the caller steps the change back).
                if ((k + 1 < reports || next < units.size()) && c->isAborted(c) != 0) {
                    if (completed)
                        *completed = next;
                    return kRunCancelled;
                }
            }
        }
        first = end;
        if (completed)
            *completed = first;
    }
    return kStatusOk;
}
