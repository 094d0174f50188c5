#include "store/flip_engine.h"

#include "core/progress.h"
#include "platform/worker_pool.h"
#include "store/small_blocks.h"
#include "store/plane_access.h"
#include "store/store_versions.h"
#include "store/tile_store_internal.h"

#include <algorithm>
#include <bit>
#include <climits>
#include <cstring>
#include <vector>

namespace {

constexpr int kBlockPixels = kTmmFlipBlock * kTmmFlipBlock;
// Bytes behind a block in each work buffer, for pixel moves wider than a pixel.
constexpr int kBufferSlack = 8;
constexpr std::uint16_t kFlagBits = kTmmFlipRows | kTmmFlipColumns | kTmmFlipExchange;

// A rectangle in 32 bits: destination positions reach beyond the 16-bit range
// (a point near 32767 plus a block offset) before they are clipped.
struct Box {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    bool Empty() const { return left >= right || top >= bottom; }
    Box Cut(const Box& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

Box BoxOf(const Rect16& r) { return {r.left, r.top, r.right, r.bottom}; }

// One pass of blocks from one plane to another.
struct Pass {
    int sourcePlane = 0;
    std::uint8_t sourceMask = 0;
    int destinationPlane = 0;
    std::uint8_t destinationMask = 0;
    int pixelBytes = 1;
    Box source;        // already cut to the source plane, not empty
    Rect16 clip;       // what may be written
    std::int32_t x = 0;  // where the result's top-left goes
    std::int32_t y = 0;
    std::uint16_t flags = 0;
    int progressBase = 0;
    int progressSpan = 0;
};

// One call's own: its two block buffers, freed and the progress box ended on
// every path out. A call made from inside another's progress report has its
// own, so the outer one's buffers stay where they were.
struct FlipCall {
    BlockHandle buffers[2] = {0, 0};
    std::uint8_t* in = nullptr;
    std::uint8_t* out = nullptr;

    FlipCall() = default;
    ~FlipCall()
    {
        for (BlockHandle b : buffers)
            if (b) {
                MemUnlock(b);
                MemFree(b);
            }
        ProgressUpdate(kProgressEnd, 0);
    }
    FlipCall(const FlipCall&) = delete;
    FlipCall& operator=(const FlipCall&) = delete;

    // Takes both buffers of bytes each; kTmmFlipNoBuffers when they cannot be had.
    Status TakeBuffers(std::uint16_t bytes)
    {
        for (BlockHandle& b : buffers) {
            b = MemAlloc(bytes);
            if (!b)
                return kTmmFlipNoBuffers;
        }
        in = static_cast<std::uint8_t*>(MemLock(buffers[0]));
        out = static_cast<std::uint8_t*>(MemLock(buffers[1]));
        return in && out ? kStatusOk : kTmmFlipNoBuffers;
    }
};

// Moves one P-byte pixel. Three-byte pixels move as four bytes: the copy
// reads one byte past the pixel (inside the source row or the buffer's slack)
// and writes one into the next destination pixel, which the caller writes
// afterwards; the last pixel of a destination row moves exactly.
template <int P>
inline void MovePixel(std::uint8_t* d, const std::uint8_t* s)
{
    if constexpr (P == 3)
        std::memcpy(d, s, 4);
    else
        std::memcpy(d, s, P);
}

// Moves n pixels into a destination row from a source walked by step bytes,
// the last one exactly, so nothing past the row is written.
template <int P>
inline void GatherRow(std::uint8_t* d, const std::uint8_t* s, std::ptrdiff_t step, int n)
{
    for (int i = 1; i < n; ++i, s += step, d += P)
        MovePixel<P>(d, s);
    std::memcpy(d, s, P);
}

// Rearranges an h x w block of P-byte pixels. Without the exchange the result
// is h x w with rows and/or columns reversed; with it, w x h where block pixel
// (r, c) lands at row c (w - 1 - c with kTmmFlipRows), column r (h - 1 - r
// with kTmmFlipColumns). The input buffer has kBufferSlack bytes behind the
// block for the four-byte moves.
template <int P>
void Rearrange(const std::uint8_t* in, std::uint8_t* out, int h, int w, std::uint16_t flags)
{
    const bool reverseRows = flags & kTmmFlipRows;
    const bool reverseColumns = flags & kTmmFlipColumns;
    if (!(flags & kTmmFlipExchange)) {
        const std::size_t rowBytes = static_cast<std::size_t>(w) * P;
        for (int r = 0; r < h; ++r) {
            const std::uint8_t* s = in + r * rowBytes;
            std::uint8_t* d = out + (reverseRows ? h - 1 - r : r) * rowBytes;
            if (reverseColumns)
                GatherRow<P>(d, s + rowBytes - P, -P, w);
            else if (w == kTmmFlipBlock)  // a size the compiler knows: vector moves, not a string copy
                std::memcpy(d, s, static_cast<std::size_t>(kTmmFlipBlock) * P);
            else
                std::memcpy(d, s, rowBytes);
        }
        return;
    }
    // Output row by output row: each gathers one source column, which a
    // 64 x 64 block keeps in the first-level cache.
    const std::ptrdiff_t sourceRowBytes = static_cast<std::ptrdiff_t>(w) * P;
    for (int ro = 0; ro < w; ++ro) {
        const int c = reverseRows ? w - 1 - ro : ro;
        std::uint8_t* d = out + static_cast<std::ptrdiff_t>(ro) * h * P;
        const std::uint8_t* s = in + static_cast<std::ptrdiff_t>(c) * P;
        if (reverseColumns)
            GatherRow<P>(d, s + (h - 1) * sourceRowBytes, -sourceRowBytes, h);
        else
            GatherRow<P>(d, s, sourceRowBytes, h);
    }
}

void RearrangeBlock(const std::uint8_t* in, std::uint8_t* out, int h, int w, std::uint16_t flags, int pixelBytes)
{
    switch (pixelBytes) {
    case 1: Rearrange<1>(in, out, h, w, flags); break;
    case 2: Rearrange<2>(in, out, h, w, flags); break;
    case 3: Rearrange<3>(in, out, h, w, flags); break;
    case 4: Rearrange<4>(in, out, h, w, flags); break;
    default: Rearrange<5>(in, out, h, w, flags); break;
    }
}

Status ReadBlock(const Pass& p, std::uint8_t* data, int top, int left, int rows, int columns)
{
    if (TmmHandle s = TmmSelectPlane(static_cast<TmmHandle>(p.sourcePlane)); s < 0)
        return s;
    const auto t = static_cast<std::uint16_t>(top), l = static_cast<std::uint16_t>(left);
    const auto r = static_cast<std::uint16_t>(rows), c = static_cast<std::uint16_t>(columns);
    return p.pixelBytes == 1 ? TmmReadRect(data, t, l, r, c) : TmmReadMasked(data, t, l, r, c, p.sourceMask);
}

Status WriteBlock(const Pass& p, const std::uint8_t* data, int top, int left, int rows, int columns)
{
    // A clip rectangle reaching left of or above the plane leaves a block at a
    // negative place, which the store's unsigned positions would wrap.
    if (top < 0 || left < 0)
        return kTmmOutOfRange;
    if (TmmHandle s = TmmSelectPlane(static_cast<TmmHandle>(p.destinationPlane)); s < 0)
        return s;
    const auto t = static_cast<std::uint16_t>(top), l = static_cast<std::uint16_t>(left);
    const auto r = static_cast<std::uint16_t>(rows), c = static_cast<std::uint16_t>(columns);
    return p.pixelBytes == 1 ? TmmWriteRect(data, t, l, r, c) : TmmWriteMasked(data, t, l, r, c, p.destinationMask);
}

// The progress step after a block: the area in 64 bits, since done area x 100
// passes 2^31 for images above about 21 million pixels.
int ProgressPercent(const Pass& p, std::int64_t done, std::int64_t total)
{
    const std::int64_t percent = done * 100 / total;
    return p.progressBase + static_cast<int>((percent * p.progressSpan) >> 8);
}

// Where a source block lands in the destination, before the clip.
struct Placed {
    std::int32_t top, left, rows, columns;
};

Placed PlaceBlock(const Pass& p, std::int32_t row, std::int32_t column, std::int32_t bh, std::int32_t bw)
{
    const std::int32_t width = p.source.right - p.source.left;
    const std::int32_t height = p.source.bottom - p.source.top;
    const std::int32_t dy = row - p.source.top, dx = column - p.source.left;
    if (!(p.flags & kTmmFlipExchange))
        return {(p.flags & kTmmFlipRows) ? p.y - dy - bh + height : p.y + dy,
                (p.flags & kTmmFlipColumns) ? p.x - dx - bw + width : p.x + dx, bh, bw};
    return {(p.flags & kTmmFlipRows) ? p.y - dx - bw + width : p.y + dx,
            (p.flags & kTmmFlipColumns) ? p.x - dy - bh + height : p.x + dy, bw, bh};
}

// One block: read, rearranged and written where it lands, cut to the clip.
// in and out hold a block each (the caller's, or a worker's own).
Status MoveBlock(const Pass& p, std::int32_t row, std::int32_t column, std::int32_t bh, std::int32_t bw,
                 std::uint8_t* in, std::uint8_t* out)
{
    Placed d = PlaceBlock(p, row, column, bh, bw);
    if (Status s = ReadBlock(p, in, row, column, bh, bw); s != kStatusOk)
        return s;
    std::uint8_t* block = in;
    if (p.flags & kFlagBits) {
        RearrangeBlock(in, out, bh, bw, p.flags, p.pixelBytes);
        block = out;
    }
    if (TmmClipBlock(&block, p.destinationMask, &d.top, &d.left, &d.rows, &d.columns, p.clip) == kStatusOk)
        return WriteBlock(p, block, d.top, d.left, d.rows, d.columns);
    return kStatusOk;
}

// What a group of blocks of a row lends: the source's rows for reading, the
// destination's part they land in (cut to the clip) for writing.
struct Lent {
    Box source, destination;
};

Lent LentBoxes(const Pass& p, std::int32_t row, std::int32_t bh, std::int32_t left, std::int32_t right)
{
    const Placed a = PlaceBlock(p, row, left, bh, right - left);
    return {Box{left, row, right, row + bh}, Box{a.left, a.top, a.left + a.columns, a.top + a.rows}.Cut(BoxOf(p.clip))};
}

// Counts the pages of the lend (countOnly), or lends: each block writes every
// byte of its part, so the part's pages are neither copied nor filled first
// when the pass writes every channel of the destination's plane. False when
// a lend failed: the blocks then move on the caller's thread.
bool LendBlocks(const Pass& p, const Lent& lent, bool countOnly, std::int64_t* pages)
{
    const auto sourceImage = static_cast<TmmHandle>(p.sourcePlane & ~7);
    const auto destinationImage = static_cast<TmmHandle>(p.destinationPlane & ~7);
    const std::uint8_t read = TmmLendPlanesOf(p.pixelBytes == 1 ? static_cast<std::uint8_t>(1u << (p.sourcePlane & 7))
                                                                : p.sourceMask);
    const std::uint8_t written = TmmLendPlanesOf(
        p.pixelBytes == 1 ? static_cast<std::uint8_t>(1u << (p.destinationPlane & 7)) : p.destinationMask);
    const TmmLendRect from{lent.source.left, lent.source.top, lent.source.right, lent.source.bottom};
    const TmmLendRect to{lent.destination.left, lent.destination.top, lent.destination.right, lent.destination.bottom};
    if (countOnly) {
        const std::int64_t a = TmmLendPagesNeeded(destinationImage, 0, written, to);
        const std::int64_t b = TmmLendPagesNeeded(sourceImage, read, 0, from);
        *pages = a == INT64_MAX || b == INT64_MAX ? INT64_MAX : a + b;
        return true;
    }
    // A one-channel pass into one channel of an interleaved plane leaves the
    // plane's other channels as they were: their bytes are copied first.
    const int slot = p.destinationPlane & 7;
    const bool whole = slot == 0 || slot >= 4;
    if (lent.destination.Empty())
        return TmmLendRead(sourceImage, read, from) == kStatusOk;
    return TmmLendWrite(destinationImage, written, to, whole) == kStatusOk &&
           TmmLendRead(sourceImage, read, from) == kStatusOk && (TmmLendMaterialize(), true);
}

Status RunPass(const Pass& p, const FlipCall& call)
{
    const std::int64_t total = static_cast<std::int64_t>(p.source.right - p.source.left) *
                               (p.source.bottom - p.source.top);
    std::int64_t done = 0;
    // Packed 1-bit planes are addressed in bytes: they stay on this thread.
    TmmPlaneInfo from, to;
    const bool across = WorkerCount() > 1 && !TmmLendIsOpen() &&
                        TmmPlaneDescOf(static_cast<TmmHandle>(p.sourcePlane), &from) == kStatusOk &&
                        TmmPlaneDescOf(static_cast<TmmHandle>(p.destinationPlane), &to) == kStatusOk &&
                        from.bitsPerSample == 8 && to.bitsPerSample == 8;
    std::vector<std::vector<std::uint8_t>> scratch;
    std::vector<std::int32_t> columns;
    std::vector<Status> statuses;
    const std::size_t bufferBytes = static_cast<std::size_t>(kBlockPixels) * p.pixelBytes + kBufferSlack;

    // The sides are at least 1: positions are never negative here, so
    // 64 - (row & 63) is 1..64, and the loop always advances.
    for (std::int32_t row = p.source.top; row < p.source.bottom;) {
        const std::int32_t bh = std::min(kTmmFlipBlock - (row & (kTmmFlipBlock - 1)), p.source.bottom - row);
        // The row's blocks: the first to the source's next 64-pixel column.
        columns.clear();
        for (std::int32_t column = p.source.left; column < p.source.right;) {
            columns.push_back(column);
            column += std::min(kTmmFlipBlock - (column & (kTmmFlipBlock - 1)), p.source.right - column);
        }
        columns.push_back(p.source.right);
        const int blocks = static_cast<int>(columns.size()) - 1;
        int group = across ? blocks : 1;
        for (int first = 0; first < blocks;) {
            int end = std::min(first + group, blocks);
            auto pagesOf = [&](int last) {
                std::int64_t pages = 0;
                LendBlocks(p, LentBoxes(p, row, bh, columns[first], columns[last]), true, &pages);
                return pages;
            };
            while (end - first > 1 && pagesOf(end) > TmmLendPageBudget()) {
                end = first + (end - first) / 2;
                group = end - first;  // the next groups of the row start at this size
            }
            const int count = end - first;
            statuses.assign(static_cast<std::size_t>(count), kStatusOk);
            bool moved = false;
            if (count > 1) {
                if (scratch.size() < static_cast<std::size_t>(2 * WorkerCount()))
                    scratch.resize(static_cast<std::size_t>(2 * WorkerCount()), std::vector<std::uint8_t>(bufferBytes));
                TmmLendScope lend;
                moved = LendBlocks(p, LentBoxes(p, row, bh, columns[first], columns[end]), false, nullptr);
                if (moved) {
                    WorkersRun(count, [&](int w, int k) {
                        TmmWorkerScope worker;
                        const int i = first + k;
                        statuses[static_cast<std::size_t>(k)] =
                            MoveBlock(p, row, columns[i], bh, columns[i + 1] - columns[i],
                                      scratch[static_cast<std::size_t>(2 * w)].data(),
                                      scratch[static_cast<std::size_t>(2 * w + 1)].data());
                    });
                }
            }
            for (int k = 0; k < count; ++k) {
                const int i = first + k;
                const std::int32_t bw = columns[i + 1] - columns[i];
                if (!moved)
                    statuses[static_cast<std::size_t>(k)] = MoveBlock(p, row, columns[i], bh, bw, call.in, call.out);
                if (Status s = statuses[static_cast<std::size_t>(k)]; s != kStatusOk)
                    return s;
                done += static_cast<std::int64_t>(bh) * bw;
                // The blocks after a cancel in a group were moved already:
                // the caller's answer to a cancel is the same.
                if (int answer = ProgressUpdate(kProgressStepTest, ProgressPercent(p, done, total)); answer != 0)
                    return static_cast<Status>(answer);
            }
            first = end;
        }
        row += bh;
    }
    return kStatusOk;
}

// The plane a handle and mask address, checked: a one-channel mask names the
// plane of its channel, any other mask must hold every channel of the handle's
// plane. -19 for a mask that does not fit; the store's status for a bad handle.
Status ResolvePlane(TmmHandle handle, std::uint8_t mask, int* plane, TmmPlaneInfo* info)
{
    if (Status s = TmmPlaneDescOf(handle, info); s < 0)
        return s;
    const int channels = std::popcount(mask);
    if (channels < 1 || channels > kTmmFlipMaxPixelBytes)
        return kTmmFlipBadMask;
    *plane = handle;
    if (channels == 1) {
        *plane = (handle & ~7) + std::countr_zero(mask);
        if (TmmPlaneDescOf(static_cast<TmmHandle>(*plane), info) < 0 || !(info->channelBits & mask))
            return kTmmFlipBadMask;
        return kStatusOk;
    }
    if ((mask & info->channelBits) != info->channelBits)
        return kTmmFlipBadMask;
    return kStatusOk;
}

// Source and destination share their pixels: the same image and either both
// in the interleaved plane (slots 0..3) or the same separate plane.
bool SameStorage(int a, int b)
{
    if ((a & ~7) != (b & ~7))
        return false;
    const int sa = a & 7, sb = b & 7;
    return (sa < 4 && sb < 4) || sa == sb;
}

// The channel mask of a scratch image holding pixels of n bytes as they are.
std::uint8_t ScratchMask(int pixelBytes)
{
    return pixelBytes == kTmmFlipMaxPixelBytes ? 0x8F : static_cast<std::uint8_t>((1 << pixelBytes) - 1);
}

}  // namespace

void TmmCopyPixels(std::uint8_t* destination, const std::uint8_t* source, int n, int pixelBytes)
{
    if (n > 0)
        std::memmove(destination, source, static_cast<std::size_t>(n) * pixelBytes);
}

Status TmmClipBlock(std::uint8_t** data, std::uint8_t mask, std::int32_t* top, std::int32_t* left,
                    std::int32_t* rows, std::int32_t* columns, const Rect16& clip)
{
    const int p = std::popcount(mask);
    if (p < 1 || p > kTmmFlipMaxPixelBytes)
        return kTmmOutOfRange;
    const Box kept = Box{*left, *top, *left + *columns, *top + *rows}.Cut(BoxOf(clip));
    if (kept.Empty())
        return kTmmOutOfRange;
    const std::int32_t stride = *columns * p;
    *data += static_cast<std::ptrdiff_t>(kept.top - *top) * stride;
    const std::int32_t keptColumns = kept.right - kept.left;
    const std::int32_t skip = kept.left - *left;
    if (keptColumns != *columns) {
        std::uint8_t* to = *data;
        const std::uint8_t* from = *data + skip * p;
        for (std::int32_t r = 0; r < kept.bottom - kept.top; ++r, to += keptColumns * p, from += stride)
            TmmCopyPixels(to, from, keptColumns, p);
    }
    *top = kept.top;
    *left = kept.left;
    *rows = kept.bottom - kept.top;
    *columns = keptColumns;
    return kStatusOk;
}

Status TmmFlipRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination, std::uint8_t destinationMask,
                     const Rect16& sourceRect, const Rect16& clip, Point16 destinationPoint, std::uint16_t flags,
                     int progressBase, int progressSpan)
{
    FlipCall call;
    if (!TmmIsStarted())
        return kTmmBadHandle;

    Pass pass;
    TmmPlaneInfo info;
    if (Status s = ResolvePlane(source, sourceMask, &pass.sourcePlane, &info); s < 0)
        return s;
    const std::int32_t planeWidth = info.columns * (info.bitsPerSample == 1 ? 8 : 1);
    pass.source = BoxOf(sourceRect).Cut(Box{0, 0, planeWidth, info.rows});
    if (pass.source.Empty())
        return kStatusOk;
    if (Status s = ResolvePlane(destination, destinationMask, &pass.destinationPlane, &info); s < 0)
        return s;
    if (std::popcount(sourceMask) != std::popcount(destinationMask))
        return kTmmFlipBadMask;

    pass.sourceMask = sourceMask;
    pass.destinationMask = destinationMask;
    pass.pixelBytes = std::popcount(sourceMask);
    pass.clip = clip;
    pass.x = destinationPoint.x;
    pass.y = destinationPoint.y;
    pass.flags = flags;
    pass.progressBase = progressBase;
    pass.progressSpan = progressSpan;

    if (Status s = call.TakeBuffers(static_cast<std::uint16_t>(kBlockPixels * pass.pixelBytes + kBufferSlack)); s < 0)
        return s;

    const std::int32_t width = pass.source.right - pass.source.left;
    const std::int32_t height = pass.source.bottom - pass.source.top;
    const bool exchange = flags & kTmmFlipExchange;
    const Box written =
        Box{pass.x, pass.y, pass.x + (exchange ? height : width), pass.y + (exchange ? width : height)}.Cut(
            BoxOf(clip));
    if (!SameStorage(pass.sourcePlane, pass.destinationPlane) || written.Cut(pass.source).Empty())
        return RunPass(pass, call);

    // The result overlaps its own source: blocks are written at mirrored places
    // that later blocks still have to read. Take the source aside first; the
    // scratch image's pages go to the spill files like any other.
    TmmPinGuard pin(pass.sourcePlane);
    const std::uint8_t scratchMask = ScratchMask(pass.pixelBytes);
    const TmmHandle scratch = TmmCreateImage(static_cast<std::uint16_t>(height), static_cast<std::uint16_t>(width), 0,
                                             0, 8, scratchMask);
    if (scratch < 0)
        return scratch;

    Pass aside = pass;
    aside.destinationPlane = scratch;
    aside.destinationMask = scratchMask;
    aside.clip = Rect16{0, 0, static_cast<std::int16_t>(width), static_cast<std::int16_t>(height)};
    aside.x = aside.y = 0;
    aside.flags = 0;
    aside.progressSpan = progressSpan / 2;
    Status status = RunPass(aside, call);
    if (status == kStatusOk) {
        Pass back = pass;
        back.sourcePlane = scratch;
        back.sourceMask = scratchMask;
        back.source = Box{0, 0, width, height};
        back.progressBase = progressBase + ((100 * aside.progressSpan) >> 8);
        back.progressSpan = progressSpan - aside.progressSpan;
        status = RunPass(back, call);
    }
    TmmDeleteImage(scratch);
    return status;
}
