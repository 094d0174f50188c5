/*
 * Moves rectangles of pixels between caller buffers and the tiled pages of the current plane, one
 * channel at a time or as whole pixels with an optional mask byte in front, and fills them with
 * constants. TmmSelectPlane sets the plane; the rectangle calls resolve it into a TmmPlaneView and
 * walk the tiles it touches. Reads load a page into slot 0 or expand the fill byte of an empty
 * tile, while writes obtain a private page from TmmPrepareWrite. One-bit planes go to the
 * bit-plane functions, and large masked writes are shared among the workers. The attached pages
 * and the direct lock on one tile build on the same entries.
 */
#include "store/plane_access.h"

#include "store/bit_plane.h"
#include "store/plane_walk.h"
#include "store/store_versions.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/worker_pool.h"

namespace {

// Copies h rows of w bytes between two strided layouts; the plain copy when
// both steps are 1 (the common case of packed buffers and single planes).
inline void CopyRows(std::uint8_t* dst, std::size_t dstStride, int dstStep, const std::uint8_t* src,
                     std::size_t srcStride, int srcStep, int h, int w)
{
    if (dstStep == 1 && srcStep == 1) {
        for (int r = 0; r < h; ++r, dst += dstStride, src += srcStride)
            std::memcpy(dst, src, static_cast<std::size_t>(w));
        return;
    }
    // A step above 1 picks one channel out of interleaved pixels. Copying a channel of a
    // three-channel tile into a packed buffer reads src[0], src[3], src[6] and writes dst[0],
    // dst[1], dst[2]; the callers have already added the channel's offset to the start address.
    for (int r = 0; r < h; ++r, dst += dstStride, src += srcStride) {
        std::uint8_t* d = dst;
        const std::uint8_t* s = src;
        for (int c = 0; c < w; ++c, d += dstStep, s += srcStep)
            *d = *s;
    }
}

// Sets w samples in each of h rows and leaves the bytes between the steps alone, so one channel
// can be filled without touching its neighbours. With dstStep 1, w is a count of bytes, which lets
// ReadPixels fill packed pixels by passing w * n.
inline void FillRows(std::uint8_t* dst, std::size_t dstStride, int dstStep, int h, int w, std::uint8_t value)
{
    if (dstStep == 1) {
        for (int r = 0; r < h; ++r, dst += dstStride)
            std::memset(dst, value, static_cast<std::size_t>(w));
        return;
    }
    for (int r = 0; r < h; ++r, dst += dstStride) {
        std::uint8_t* d = dst;
        for (int c = 0; c < w; ++c, d += dstStep)
            *d = value;
    }
}

// Whole pixels of N bytes between the tile and caller pixels of pixelStep bytes.
template <bool ToCaller, int N>
inline void CopyPixelsOf(std::uint8_t* caller, std::size_t callerStride, int pixelStep, std::uint8_t* tile,
                         std::size_t tileStride, int h, int w)
{
    // Caller pixels as tight as the tile's need one copy a row; a wider step means that a mask
    // byte sits in front of each pixel.
    if (pixelStep == N) {
        const std::size_t bytes = static_cast<std::size_t>(w) * N;
        for (int r = 0; r < h; ++r, caller += callerStride, tile += tileStride) {
            if constexpr (ToCaller)
                std::memcpy(caller, tile, bytes);
            else
                std::memcpy(tile, caller, bytes);
        }
        return;
    }
    for (int r = 0; r < h; ++r, caller += callerStride, tile += tileStride) {
        std::uint8_t* p = caller;
        std::uint8_t* t = tile;
        int c = 0;
        if constexpr (N == 3) {
            // Three-byte pixels move as four bytes: the extra byte lands on the
            // next pixel's first byte, which that pixel's own copy (or, towards the
            // caller, the mask pass that follows) writes again. The row's last
            // pixel moves exactly, so nothing outside the rectangle is touched.
            if (pixelStep == 4) {
                // Example towards the tile with w = 3: pixels 0 and 1 move four bytes each, so
                // tile bytes 3 and 6 hold mask bytes for a moment, until pixels 1 and 2 overwrite
                // them. Pixel 2 is left to the exact loop below.
                for (; c + 1 < w; ++c, p += 4, t += 3) {
                    if constexpr (ToCaller)
                        std::memcpy(p, t, 4);
                    else
                        std::memcpy(t, p, 4);
                }
            }
        }
        // Since c carries on from above, this loop copies just the last pixel of a three-byte row
        // that took the fast path, and the entire row otherwise.
        for (; c < w; ++c, p += pixelStep, t += N) {
            if constexpr (ToCaller)
                std::memcpy(p, t, N);
            else
                std::memcpy(t, p, N);
        }
    }
}

// The channel count picks a loop whose pixel size the compiler knows.
template <bool ToCaller>
inline void CopyPixels(std::uint8_t* caller, std::size_t callerStride, int pixelStep, std::uint8_t* tile,
                       std::size_t tileStride, int n, int h, int w)
{
    // TmmResolvePlane sets n to 1 or to the number of set bits among four, so the default case
    // stands for exactly four channels.
    switch (n) {
    case 1:
        return CopyPixelsOf<ToCaller, 1>(caller, callerStride, pixelStep, tile, tileStride, h, w);
    case 2:
        return CopyPixelsOf<ToCaller, 2>(caller, callerStride, pixelStep, tile, tileStride, h, w);
    case 3:
        return CopyPixelsOf<ToCaller, 3>(caller, callerStride, pixelStep, tile, tileStride, h, w);
    default:
        return CopyPixelsOf<ToCaller, 4>(caller, callerStride, pixelStep, tile, tileStride, h, w);
    }
}

// Whether a part of a tile is all of it: a write of every channel there need
// not fill or copy a new page first. Tiles that reach past the plane's edge
// keep the fill of their outside part.
inline bool CoversTile(const TmmPlaneView& v, int rowIn, int columnIn, int h, int w)
{
    return rowIn == 0 && columnIn == 0 && h == v.tileRows && w == v.tileWidth;
}

// The current plane is kept as a bare handle, so each call resolves it afresh and passes on a
// failed version check.
Status ResolveCurrent(TmmPlaneView* v) { return TmmResolvePlane(tmmThread.currentPlane, v); }

// Resolves the plane's mask partner (slot 7 of the same image) for a channel set
// with the mask bit; *withMask tells whether the set asks for it.
Status CheckChannelSet(const TmmPlaneView& v, std::uint8_t set, bool* withMask)
{
    *withMask = false;
    // The set must name the plane's channels exactly. A plane with bits 0x07 takes 0x07, or 0x07
    // together with the mask bit, but refuses a subset such as 0x03. A plane that itself carries
    // the mask bit can match only here.
    if (set == v.bits)
        return kStatusOk;
    if (set == (v.bits | kTmmMaskBit) && !(v.bits & kTmmMaskBit)) {
        *withMask = true;
        return kStatusOk;
    }
    return kTmmBadHandle;
}

// Checks a masked transfer before any pixel moves: the channel set, the
// rectangle and, when the set asks for the mask, the image's mask plane, so
// that a set the image cannot take changes nothing.
Status PrepareMasked(const TmmPlaneView& v, std::uint8_t channelSet, int top, int left, int rows, int columns,
                     bool* withMask, TmmPlaneView* mask)
{
    if (Status s = CheckChannelSet(v, channelSet, withMask); s < 0)
        return s;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    // The low three bits of a handle are the slot, so clearing them gives the image: plane 18
    // belongs to image 16, whose mask plane is 23.
    if (*withMask)
        return TmmResolvePlane((v.plane & ~7) + 7, mask);
    return kStatusOk;
}

// Copies all channels of each pixel to the caller. data points at the first colour byte, and
// pixelStep is n for packed pixels or n + 1 when mask bytes are interleaved; filling in the mask
// bytes is the caller's second pass.
Status ReadPixels(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int pixelStep)
{
    TmmPinGuard pin(v.plane);
    const std::size_t callerStride = static_cast<std::size_t>(columns) * pixelStep;
    const std::size_t tileStride = static_cast<std::size_t>(v.tileWidth) * v.n;
    // For each tile the walk passes its index, where the shared part starts inside the tile
    // (rowIn, columnIn), the part's size (h, w) and its place in the rectangle (br, bc). With
    // tiles 128 wide, left 100 and columns 60, one part has columnIn 100, w 28, bc 0 and its right
    // neighbour has columnIn 0, w 32, bc 28.
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* dst = data + static_cast<std::size_t>(br) * callerStride + static_cast<std::size_t>(bc) * pixelStep;
        const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
        // An empty tile has no page: the low byte of its entry is the value of every sample in it,
        // which is what the casts below extract.
        if (entry & kTmmEmptyTile) {
            if (pixelStep == v.n) {
                FillRows(dst, callerStride, 1, h, w * v.n, static_cast<std::uint8_t>(entry));
            } else {
                // With mask bytes in between, the colours are filled channel by channel so that
                // the mask positions are skipped.
                for (int k = 0; k < v.n; ++k)
                    FillRows(dst + k, callerStride, pixelStep, h, w, static_cast<std::uint8_t>(entry));
            }
            return kStatusOk;
        }
        if (Status s = TmmLoadBlock(entry, 0); s < 0)
            return s;
        // Taken after the load, because slot 0 is reused for each tile. Pixels are interleaved, so
        // in a tile 128 wide with three channels, row 2 and column 5 start at byte (2 * 128 + 5) *
        // 3 = 783.
        std::uint8_t* src = TmmSlotAddress(0) + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n;
        CopyPixels<true>(dst, callerStride, pixelStep, src, tileStride, v.n, h, w);
        return kStatusOk;
    });
}

// The counterpart of ReadPixels, but it takes no pin of its own: TmmWriteMasked8 pins the plane
// before calling it, and WriteMaskedAcross calls it inside an open lend.
Status WritePixels(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns,
                   int pixelStep)
{
    const std::size_t callerStride = static_cast<std::size_t>(columns) * pixelStep;
    const std::size_t tileStride = static_cast<std::size_t>(v.tileWidth) * v.n;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* page = nullptr;
        // All channels are written here, so covering the tile's area is enough to overwrite every
        // byte of the page and to skip its fill or copy.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page, CoversTile(v, rowIn, columnIn, h, w)); s < 0)
            return s;
        // CopyPixels serves both directions and so takes both sides as writable; with ToCaller
        // false this side is only read.
        auto* src = const_cast<std::uint8_t*>(data) + static_cast<std::size_t>(br) * callerStride +
                    static_cast<std::size_t>(bc) * pixelStep;
        std::uint8_t* dst = page + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n;
        CopyPixels<false>(src, callerStride, pixelStep, dst, tileStride, v.n, h, w);
        return kStatusOk;
    });
}

// Reads one channel by sample depth. The step lets the same call place a mask plane's samples into
// the mask bytes of a buffer of whole pixels.
Status ReadAny(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int step)
{
    return v.bitsPerSample == 1 ? TmmBitRead(v, data, top, left, rows, columns, step)
                                : TmmPlaneRead8(v, data, top, left, rows, columns, step);
}

Status WriteAny(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns, int step)
{
    return v.bitsPerSample == 1 ? TmmBitWrite(v, data, top, left, rows, columns, step)
                                : TmmPlaneWrite8(v, data, top, left, rows, columns, step);
}

}  // namespace

// ---------------------------------------------------------------- planes

Status TmmResolvePlane(int plane, TmmPlaneView* v)
{
    // The view is complete only when the answer is kStatusOk: a refused channel leaves it partly
    // filled, so callers must test the status before using it.
    if (Status s = TmmVersionCheck(plane); s < 0)
        return s;
    const std::uint32_t offset = TmmPlaneOffset(plane);
    if (!offset)
        return kTmmBadHandle;
    const std::uint32_t* d = TmmDescAt(offset);
    v->plane = plane;
    // The descriptor packs the channel bits into the low byte of this word and the bits per sample
    // into the byte above.
    v->bits = static_cast<std::uint8_t>(d[kDescBits] & 0xFF);
    v->bitsPerSample = static_cast<int>((d[kDescBits] >> 8) & 0xFF);
    // Only the low four bits count as colour channels: 0x07 gives n = 3. A plane with none of them
    // set still has one sample a pixel.
    v->n = (v->bits & 0x0F) ? __builtin_popcount(v->bits & 0x0F) : 1;
    const int slot = plane & 7;
    // Slots 0 to 3 select a channel inside the pixel and the higher slots use channel 0. In a
    // three-channel plane slot 2 reads the third byte of each pixel, while slot 3 is refused
    // below.
    v->channel = slot < 4 ? slot : 0;
    if (v->channel >= v->n)
        return kTmmBadHandle;
    // One-bit planes store widths in bytes of eight pixels, while the view counts pixels: a stored
    // tile width of 32 becomes 256 here.
    const int unit = v->bitsPerSample == 1 ? 8 : 1;
    v->rows = static_cast<int>(d[kDescRows]);
    v->columns = static_cast<int>(d[kDescColumns]) * unit;
    v->tileRows = static_cast<int>(d[kDescTileRows]);
    v->tileWidth = static_cast<int>(d[kDescTileWidth]) * unit;
    v->tilesAcross = static_cast<int>(d[kDescTilesAcross]);
    return kStatusOk;
}

// Gives *page, the start of a page of this tile that may be written and is marked as changed. A
// worker gets the lent page, an empty or shared tile gets a private one, and a tile that already
// owns its page just has it loaded. With whole the caller promises to write every byte, since the
// page's former content need not be there.
Status TmmPrepareWrite(int plane, int tile, std::uint8_t** page, bool whole)
{
    TmmEntry entry = TmmPlaneEntries(plane)[tile];
    if (tmmThread.worker) {
        // The lend made the page private and marked it changed already.
        if ((entry & kTmmEmptyTile) || !TmmLendHolds(entry) || !tmmLend.writable[entry])
            return kTmmLockFailed;
        *page = tmmLend.address[entry];
        // Slot 0 describes the lent page as well, in line with the other paths, which hand out the
        // address of slot 0.
        tmmThread.slots[0] = TmmLockSlot{entry, 0, *page};
        return kStatusOk;
    }
    // A count other than 1 means that the page has other users, whose pixels must not change with
    // this write. With a count of 2, this tile moves to a private page and the other user keeps
    // the old one.
    if ((entry & kTmmEmptyTile) || TmmBlockRefCount(entry) != 1) {
        const std::int32_t record = TmmPrivateTile(entry, whole);
        if (record < 0)
            return static_cast<Status>(record);
        // Looked up anew: the call may have discarded versions or grown the arena.
        entry = static_cast<TmmEntry>(record);
        TmmPlaneEntries(plane)[tile] = entry;
    } else if (Status s = TmmLoadBlock(entry, 0); s < 0) {
        return s;
    }
    // Both ways of getting here leave the page in slot 0, so its address is taken from there.
    TmmMarkChanged(entry);
    *page = TmmSlotAddress(0);
    return kStatusOk;
}

// Answers the handle itself or a negative status, and a failure keeps the earlier selection.
// Whether the slot is a valid channel of the plane is tested only on access, by TmmResolvePlane.
TmmHandle TmmSelectPlane(TmmHandle plane)
{
    if (Status s = TmmVersionCheck(plane); s < 0)
        return s;
    if (!TmmPlaneOffset(plane))
        return kTmmBadHandle;
    tmmThread.currentPlane = plane;
    return plane;
}

TmmHandle TmmCurrentPlane() { return tmmThread.currentPlane; }

Status TmmPlaneDescOf(TmmHandle plane, TmmPlaneInfo* info)
{
    if (Status s = TmmVersionCheck(plane); s < 0)
        return s;
    const std::uint32_t offset = TmmPlaneOffset(plane);
    if (!offset)
        return kTmmBadHandle;
    const std::uint32_t* d = TmmDescAt(offset);
    // The links to other versions belong to the image and not to a single plane, so they are read
    // from the image's descriptor, found by clearing the slot bits.
    const std::uint32_t* d0 = TmmImageDesc(plane & ~7);
    info->rows = static_cast<std::uint16_t>(d[kDescRows]);
    // Columns and tile width are handed out as stored: for a one-bit plane they count bytes of
    // eight pixels, unlike the same fields of TmmPlaneView.
    info->columns = static_cast<std::uint16_t>(d[kDescColumns]);
    info->channelBits = static_cast<std::uint8_t>(d[kDescBits] & 0xFF);
    info->bitsPerSample = static_cast<std::uint8_t>(d[kDescBits] >> 8);
    info->tilesAcross = static_cast<std::uint16_t>(d[kDescTilesAcross]);
    info->tileRows = static_cast<std::uint16_t>(d[kDescTileRows]);
    info->tileWidth = static_cast<std::uint16_t>(d[kDescTileWidth]);
    info->attachedPages = d[kDescAttached];
    info->older = static_cast<TmmHandle>(d0[kDescOlder]);
    info->newer = static_cast<TmmHandle>(d0[kDescNewer]);
    info->ring = static_cast<TmmHandle>(d0[kDescRing]);
    return kStatusOk;
}

// The wide return type keeps any 32-bit entry non-negative, even one with its top bit set, so
// negative answers remain free for the status codes.
std::int64_t TmmTileEntry(TmmHandle plane, int tileIndex)
{
    if (Status s = TmmVersionCheck(plane); s < 0)
        return s;
    const std::uint32_t offset = TmmPlaneOffset(plane);
    if (!offset)
        return kTmmBadHandle;
    const std::uint32_t* d = TmmDescAt(offset);
    if (tileIndex < 0 || tileIndex >= TmmDescEntryCount(d))
        return kTmmOutOfRange;
    // The entries follow directly after the descriptor's header words.
    return d[kTmmDescHeaderWords + tileIndex];
}

// Answers 1 when every tile the rectangle touches is empty with this fill value, else 0, or a
// negative status. Only entries are compared and no page is loaded, so a tile with a page counts
// as not uniform even if all its pixels equal value.
Status TmmPlaneIsUniform(TmmHandle plane, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                         std::uint16_t columns, std::uint8_t value)
{
    TmmPlaneView v;
    if (Status s = TmmResolvePlane(plane, &v); s < 0)
        return s;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    const TmmEntry wanted = kTmmEmptyTile | value;
    bool uniform = true;
    const Status s = TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int, int, int, int, int, int) {
        if (TmmPlaneEntries(v.plane)[tile] != wanted) {
            // Cleared before the walk is stopped with an error status, so that the return below
            // can tell this stop from a real failure: an error with uniform still true is passed
            // on, and an error with it false becomes 0.
            uniform = false;
            return kTmmOutOfRange;  // stops the walk
        }
        return kStatusOk;
    });
    return s < 0 && uniform ? s : Status(uniform ? 1 : 0);
}

// ---------------------------------------------------------------- one channel

Status TmmPlaneRead8(const TmmPlaneView& v, std::uint8_t* data, int top, int left, int rows, int columns, int step)
{
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    // Loading pages may discard old versions, never the one being read.
    TmmPinGuard pin(v.plane);
    const std::size_t callerStride = static_cast<std::size_t>(columns) * step;
    const std::size_t tileStride = static_cast<std::size_t>(v.tileWidth) * v.n;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* dst = data + static_cast<std::size_t>(br) * callerStride + static_cast<std::size_t>(bc) * step;
        // Looked up anew for each tile and not kept as a pointer across the walk, because making
        // pages can grow the arena that holds the entries.
        const TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
        if (entry & kTmmEmptyTile) {
            FillRows(dst, callerStride, step, h, w, static_cast<std::uint8_t>(entry));
            return kStatusOk;
        }
        if (Status s = TmmLoadBlock(entry, 0); s < 0)
            return s;
        // Adding the channel selects its byte inside the first pixel, and the source step n stays
        // on it: channel 2 of a three-channel tile is read from bytes 2, 5, 8 and so on.
        const std::uint8_t* src =
            TmmSlotAddress(0) + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n + v.channel;
        CopyRows(dst, callerStride, step, src, tileStride, v.n, h, w);
        return kStatusOk;
    });
}

Status TmmPlaneWrite8(const TmmPlaneView& v, const std::uint8_t* data, int top, int left, int rows, int columns,
                      int step)
{
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    // Preparing a page can discard old versions just as loading one can, so the plane being
    // written is pinned too.
    TmmPinGuard pin(v.plane);
    const std::size_t callerStride = static_cast<std::size_t>(columns) * step;
    const std::size_t tileStride = static_cast<std::size_t>(v.tileWidth) * v.n;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        std::uint8_t* page = nullptr;
        // Only a single-channel tile may skip its old content. With more channels the bytes
        // between the written ones belong to the other channels and must survive, even if the
        // rectangle covers the tile.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page, v.n == 1 && CoversTile(v, rowIn, columnIn, h, w)); s < 0)
            return s;
        const std::uint8_t* src = data + static_cast<std::size_t>(br) * callerStride + static_cast<std::size_t>(bc) * step;
        std::uint8_t* dst = page + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n + v.channel;
        CopyRows(dst, tileStride, v.n, src, callerStride, step, h, w);
        return kStatusOk;
    });
}

Status TmmReadRect(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                   std::uint16_t columns)
{
    return TmmReadRect8(data, top, left, rows, columns, 1);
}

Status TmmWriteRect(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns)
{
    return TmmWriteRect8(data, top, left, rows, columns, 1);
}

// step is the distance between neighbouring samples in data, and the buffer's rows follow each
// other without padding, columns * step bytes apart. The guard spans the whole call, error returns
// included, as the tile loop leaves its last page in slot 0.
Status TmmReadRect8(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns, int step)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    return ReadAny(v, data, top, left, rows, columns, step);
}

// Writes one channel of the current plane from a buffer laid out as for TmmReadRect8; the bytes
// between the steps are not read.
Status TmmWriteRect8(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, int step)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    return WriteAny(v, data, top, left, rows, columns, step);
}

Status TmmFillRect(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                   std::uint16_t columns)
{
    return TmmFillRect8(value, top, left, rows, columns);
}

Status TmmFillRect8(std::uint8_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    // Sent on before the rectangle check and the pin below, which serve the byte planes only.
    if (v.bitsPerSample == 1)
        return TmmBitFill(v, value, top, left, rows, columns);
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    TmmPinGuard pin(v.plane);
    const std::size_t tileStride = static_cast<std::size_t>(v.tileWidth) * v.n;
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int br, int bc) {
        // Plane coordinates of the part, needed to see whether it ends at the plane's edge.
        const int r = top + br, c = left + bc;
        // A tile covered wherever it lies inside the plane needs no page at all.
        // A worker changes no tile entry: it fills the lent page instead.
        const bool whole = !tmmThread.worker && v.n == 1 && rowIn == 0 && columnIn == 0 && (h == v.tileRows || r + h == v.rows) &&
                           (w == v.tileWidth || c + w == v.columns);
        // Example: in a plane of 300 rows with tiles 128 high, the last tile row starts at 256, so
        // a fill down to the edge has h = 44. That is less than a tile, but r + h = 300 makes it
        // count as covered. With several channels this cannot apply, as an empty entry has a
        // single value for all of them.
        if (whole) {
            std::uint32_t* entries = TmmPlaneEntries(v.plane);
            // The release needs the old entry, so it comes before the entry is overwritten.
            TmmReleaseBlock(entries[tile]);
            entries[tile] = kTmmEmptyTile | value;
            return kStatusOk;
        }
        std::uint8_t* page = nullptr;
        // Asked for without the whole flag: samples outside the part and other channels keep their
        // values.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page); s < 0)
            return s;
        FillRows(page + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n + v.channel, tileStride, v.n,
                 h, w, value);
        return kStatusOk;
    });
}

// ---------------------------------------------------------------- whole pixels

Status TmmReadMasked(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, std::uint8_t channelSet)
{
    return TmmReadMasked8(data, top, left, rows, columns, channelSet);
}

Status TmmWriteMasked(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                      std::uint16_t columns, std::uint8_t channelSet)
{
    return TmmWriteMasked8(data, top, left, rows, columns, channelSet);
}

Status TmmReadMasked8(std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                      std::uint16_t columns, std::uint8_t channelSet)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    // The bit-plane call gets the original arguments, since it works on the current plane by
    // itself.
    if (v.bitsPerSample == 1)
        return BitPlaneReadMasked(data, top, left, rows, columns, channelSet);
    bool withMask;
    TmmPlaneView mask;
    if (Status s = PrepareMasked(v, channelSet, top, left, rows, columns, &withMask, &mask); s < 0)
        return s;
    // With a mask, each pixel starts with its mask byte: a three-channel plane gives mask, red,
    // green, blue in steps of 4, with the colours starting at data + 1.
    const int pixelStep = v.n + (withMask ? 1 : 0);
    // The colours must be read before the mask. The fast copy of three-byte pixels spills a byte
    // onto the next pixel's mask position, and only the mask pass afterwards puts the right value
    // there.
    if (Status s = ReadPixels(v, data + (withMask ? 1 : 0), top, left, rows, columns, pixelStep); s < 0)
        return s;
    return withMask ? ReadAny(mask, data, top, left, rows, columns, pixelStep) : kStatusOk;
}

namespace {

// A write of whole pixels this large from the store's thread goes across the
// workers: the tiles are lent (a tile the rectangle covers gets a page that is
// written once, never filled first), and each worker writes a band of the
// rows, so that the first touches of fresh memory, and their clearing by the
// system, are shared out too.
constexpr std::int64_t kWriteAcrossPixels = std::int64_t{1} << 18;

Status WriteMaskedAcross(const TmmPlaneView& v, const TmmPlaneView& mask, bool withMask, const std::uint8_t* data,
                         int top, int left, int rows, int columns, int pixelStep)
{
    // Must stay open until all tasks have finished, because they write straight into the lent
    // pages.
    TmmLendScope lend;
    const std::uint8_t planes = static_cast<std::uint8_t>(kTmmLendColourPlane | (withMask ? kTmmMaskBit : 0));
    // Left, top, right, bottom, with the right and bottom ends excluded.
    const TmmLendRect rect{left, top, left + columns, top + rows};
    if (Status s = TmmLendWrite(static_cast<TmmHandle>(v.plane & ~7), planes, rect, true); s < 0)
        return s;
    TmmLendMaterialize();
    // Two tasks a worker, but never more than there are rows. The caller sends at least 2^18
    // pixels with at most 65535 columns, so there are at least five rows and tasks cannot be 0 in
    // the division below.
    const int tasks = std::min(rows, 2 * WorkerCount());
    const int perTask = (rows + tasks - 1) / tasks;
    const std::size_t stride = static_cast<std::size_t>(columns) * pixelStep;
    std::vector<Status> statuses(static_cast<std::size_t>(tasks), kStatusOk);
    // The bands are cut by rows and not by tiles, so two tasks may write to the same page but
    // never to the same row of it.
    WorkersRun(tasks, [&](int, int i) {
        const int first = i * perTask;
        const int n = std::min(perTask, rows - first);
        // Rounding perTask up can leave the last tasks without work: 10 rows in 8 tasks give bands
        // of 2, so tasks 0 to 4 take all the rows and task 5 starts at row 10 with n = 0.
        if (n <= 0)
            return;
        // Within this scope TmmPrepareWrite takes its worker path and answers with lent pages.
        TmmWorkerScope worker;
        TmmSlotsGuard unlock;
        const std::uint8_t* at = data + static_cast<std::size_t>(first) * stride;
        Status s = WritePixels(v, at + (withMask ? 1 : 0), top + first, left, n, columns, pixelStep);
        if (s == kStatusOk && withMask)
            s = WriteAny(mask, at, top + first, left, n, columns, pixelStep);
        // Each task stores into its own element, so the statuses need no lock.
        statuses[static_cast<std::size_t>(i)] = s;
    });
    // The topmost failing band decides the answer; the other bands may have been written by then.
    for (Status s : statuses)
        if (s != kStatusOk)
            return s;
    return kStatusOk;
}

}  // namespace

Status TmmWriteMasked8(const std::uint8_t* data, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                       std::uint16_t columns, std::uint8_t channelSet)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    if (v.bitsPerSample == 1)
        return BitPlaneWriteMasked(data, top, left, rows, columns, channelSet);
    bool withMask;
    TmmPlaneView mask;
    if (Status s = PrepareMasked(v, channelSet, top, left, rows, columns, &withMask, &mask); s < 0)
        return s;
    // The shared write is for the store's own thread with no lend open, at least 2^18 pixels (512
    // x 512 just qualifies), more than one worker and a page need within the lend budget. Anything
    // else takes the sequential path below, so a rectangle too big for the budget is still
    // written.
    if (!tmmThread.worker && !TmmLendIsOpen() && std::int64_t{rows} * columns >= kWriteAcrossPixels &&
        WorkerCount() > 1 && (!withMask || mask.bitsPerSample == 8) &&
        TmmLendPagesNeeded(static_cast<TmmHandle>(v.plane & ~7), 0,
                           static_cast<std::uint8_t>(kTmmLendColourPlane | (withMask ? kTmmMaskBit : 0)),
                           TmmLendRect{left, top, left + columns, top + rows}) <= TmmLendPageBudget())
        return WriteMaskedAcross(v, mask, withMask, data, top, left, rows, columns, v.n + (withMask ? 1 : 0));
    TmmPinGuard pin(v.plane);
    const int pixelStep = v.n + (withMask ? 1 : 0);
    // Colours first, then the mask, which starts at data itself. PrepareMasked has already
    // resolved the mask plane, so an image without one is refused before any colour changes.
    if (Status s = WritePixels(v, data + (withMask ? 1 : 0), top, left, rows, columns, pixelStep); s < 0)
        return s;
    return withMask ? WriteAny(mask, data, top, left, rows, columns, pixelStep) : kStatusOk;
}

Status TmmFillPixel(std::uint32_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                    std::uint16_t columns, std::uint8_t channelSet)
{
    return TmmFillPixel8(value, top, left, rows, columns, channelSet);
}

// Sets every channel of each pixel to a byte of value, the lowest byte going to channel 0.
Status TmmFillPixel8(std::uint32_t value, std::uint16_t top, std::uint16_t left, std::uint16_t rows,
                     std::uint16_t columns, std::uint8_t channelSet)
{
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    if (v.bitsPerSample == 1)
        return BitPlaneFillPixel(static_cast<std::uint8_t>(value), top, left, rows, columns, channelSet);
    // Stricter than the masked transfers: the set must equal the plane's bits, so asking for the
    // mask as well is refused.
    if (channelSet != v.bits)
        return kTmmBadHandle;
    if (!TmmRectInside(v, top, left, rows, columns))
        return kTmmOutOfRange;
    TmmPinGuard pin(v.plane);
    // One tile row of the pattern, built once.
    std::uint8_t pattern[4 * 256];
    // The pattern buffer relies on tileWidth * n being at most 1024 bytes, that is 256 pixels of
    // four channels.
    const std::size_t rowBytes = static_cast<std::size_t>(v.tileWidth) * v.n;
    for (std::size_t i = 0; i < rowBytes; ++i)
        pattern[i] = static_cast<std::uint8_t>(value >> (8 * (i % v.n)));
    return TmmWalkTiles(v, top, left, rows, columns, [&](int tile, int rowIn, int columnIn, int h, int w, int, int) {
        std::uint8_t* page = nullptr;
        // Even a covered tile gets a page here, because an empty entry holds one byte for all
        // channels and could not express a pixel with differing ones.
        if (Status s = TmmPrepareWrite(v.plane, tile, &page, CoversTile(v, rowIn, columnIn, h, w)); s < 0)
            return s;
        std::uint8_t* dst = page + (static_cast<std::size_t>(rowIn) * v.tileWidth + columnIn) * v.n;
        // Each part starts on a pixel boundary, so every row can copy the pattern from its first
        // byte, whatever columnIn is.
        for (int r = 0; r < h; ++r, dst += rowBytes)
            std::memcpy(dst, pattern, static_cast<std::size_t>(w) * v.n);
        return kStatusOk;
    });
}

// ---------------------------------------------------------------- attached area

namespace {

// Walks the attached pages that [offset, offset + length) touches.
template <class F>
Status WalkAttached(std::uint16_t offset, std::uint16_t length, F&& f)
{
    // Splits the byte range at page borders and calls f with the plane, the entry index, the start
    // inside the page, the part's length and the bytes done before it. The first failing part ends
    // the walk, and the parts before it stay done.
    TmmPlaneView v;
    if (Status s = ResolveCurrent(&v); s < 0)
        return s;
    const std::uint32_t* d = TmmDescAt(TmmPlaneOffset(v.plane));
    // The entries of the attached pages come after those of the tiles, so attached page 0 has this
    // index. The descriptor is read only before the loop, as f may prepare pages and so make the
    // arena grow.
    const int firstEntry = TmmDescTileCount(d);
    // In 32 bits: a 16-bit offset + length wraps and would pass the check.
    if (static_cast<std::uint32_t>(offset) + length > static_cast<std::uint32_t>(d[kDescAttached]) * kTmmPageBytes)
        return kTmmOutOfRange;
    std::uint32_t position = offset;
    std::uint32_t done = 0;
    // With pages of P bytes, offset P - 10 and length 30 give two parts: 10 bytes at the end of
    // page 0 with done = 0, then 20 bytes from the start of page 1 with done = 10. Length 0 calls
    // nothing and succeeds.
    while (done < length) {
        const int page = static_cast<int>(position / kTmmPageBytes);
        const std::uint32_t in = position % kTmmPageBytes;
        const std::uint32_t part = std::min<std::uint32_t>(kTmmPageBytes - in, length - done);
        if (Status s = f(v.plane, firstEntry + page, in, part, done); s < 0)
            return s;
        position += part;
        done += part;
    }
    return kStatusOk;
}

}  // namespace

Status TmmReadAttached(std::uint8_t* data, std::uint16_t offset, std::uint16_t length)
{
    TmmSlotsGuard unlock;
    TmmPinGuard pin(tmmThread.currentPlane);
    return WalkAttached(offset, length, [&](int plane, int index, std::uint32_t in, std::uint32_t part, std::uint32_t done) {
        const TmmEntry entry = TmmPlaneEntries(plane)[index];
        // A page never written to has no memory and reads as the fill byte of its entry.
        if (entry & kTmmEmptyTile) {
            std::memset(data + done, entry & 0xFF, part);
            return kStatusOk;
        }
        // Whatever made the load fail, the caller is told kTmmBrokenLinks.
        if (TmmLoadBlock(entry, 0) < 0)
            return kTmmBrokenLinks;
        std::memcpy(data + done, TmmSlotAddress(0) + in, part);
        return kStatusOk;
    });
}

Status TmmWriteAttached(const std::uint8_t* data, std::uint16_t offset, std::uint16_t length)
{
    TmmSlotsGuard unlock;
    TmmPinGuard pin(tmmThread.currentPlane);
    return WalkAttached(offset, length, [&](int plane, int index, std::uint32_t in, std::uint32_t part, std::uint32_t done) {
        std::uint8_t* page = nullptr;
        // A part may leave some of the page untouched, so the page is prepared with its old
        // content, without the whole flag.
        if (Status s = TmmPrepareWrite(plane, index, &page); s < 0)
            return s;
        std::memcpy(page + in, data + done, part);
        return kStatusOk;
    });
}

Status TmmFillAttached(std::uint8_t value, std::uint16_t offset, std::uint16_t length)
{
    TmmSlotsGuard unlock;
    TmmPinGuard pin(tmmThread.currentPlane);
    return WalkAttached(offset, length, [&](int plane, int index, std::uint32_t in, std::uint32_t part, std::uint32_t) {
        if (part == static_cast<std::uint32_t>(kTmmPageBytes)) {
            std::uint32_t* entries = TmmPlaneEntries(plane);
            TmmReleaseBlock(entries[index]);
            entries[index] = kTmmEmptyTile | value;
            return kStatusOk;
        }
        // A shorter part must keep the rest of the page, so this needs a real page with its old
        // content.
        std::uint8_t* page = nullptr;
        if (Status s = TmmPrepareWrite(plane, index, &page); s < 0)
            return s;
        std::memset(page + in, value, part);
        return kStatusOk;
    });
}

// ---------------------------------------------------------------- direct tile

std::uint8_t* TmmLockTile(std::uint16_t row, std::uint16_t column, bool forWriting)
{
    // There is one direct lock at a time. The previous one ends here, even if this call then
    // fails, so an address from an earlier call must no longer be used.
    TmmUnlockTile();
    TmmSlotsGuard unlock;
    TmmPlaneView v;
    if (ResolveCurrent(&v) < 0)
        return nullptr;
    // Works on the stored units, not on a view's pixels: in a one-bit plane column counts bytes of
    // eight pixels.
    const std::uint32_t* d = TmmDescAt(TmmPlaneOffset(v.plane));
    if (row >= d[kDescRows] || column >= d[kDescColumns])
        return nullptr;
    // The integer divisions give the tile's row and column: with tiles of 128 x 128, three across,
    // row 200 and column 300 lie in tile 1 * 3 + 2 = 5.
    const int tile = static_cast<int>(row / d[kDescTileRows] * d[kDescTilesAcross] + column / d[kDescTileWidth]);
    TmmEntry entry = TmmPlaneEntries(v.plane)[tile];
    // Reading an empty tile gives it no page. Its value is spread over a scratch page that is kept
    // for later calls, so anything the caller wrote there would not reach the plane.
    if (!forWriting && (entry & kTmmEmptyTile)) {
        if (!tmmState.scratchPage)
            tmmState.scratchPage = BlockAlloc(kTmmPageBytes);
        auto* scratch = static_cast<std::uint8_t*>(BlockLock(tmmState.scratchPage));
        if (!scratch)
            return nullptr;
        std::memset(scratch, entry & 0xFF, kTmmPageBytes);
        tmmState.directMemory = tmmState.scratchPage;
        tmmState.directScratch = true;
        return scratch;
    }
    if (forWriting) {
        TmmPinGuard pin(v.plane);
        std::uint8_t* page = nullptr;
        if (TmmPrepareWrite(v.plane, tile, &page) < 0)
            return nullptr;
        // Read again, because TmmPrepareWrite may have replaced an empty or shared entry with a
        // private page's record.
        entry = TmmPlaneEntries(v.plane)[tile];
    } else {
        TmmPinGuard pin(v.plane);
        if (TmmLoadBlock(entry, 0) < 0)
            return nullptr;
    }
    // The caller keeps the address after this function and its slot guard have ended, so the page
    // is locked once more through its own memory handle, until TmmUnlockTile.
    BlockHandle memory = TmmRecMemory(entry);
    auto* address = static_cast<std::uint8_t*>(BlockLock(memory));
    if (!address)
        return nullptr;
    tmmState.directMemory = memory;
    tmmState.directRecord = entry;
    tmmState.directScratch = false;
    // This is the start of the tile, not the address of the pixel at row and column; the caller
    // adds the offset inside the tile.
    return address;
}

void TmmUnlockTile()
{
    // Without a lock this does nothing, and clearing the fields makes a second call harmless. The
    // scratch page is unlocked like any other but stays allocated for the next empty tile.
    if (tmmState.directMemory)
        BlockUnlock(tmmState.directMemory);
    tmmState.directMemory = 0;
    tmmState.directRecord = 0;
    tmmState.directScratch = false;
}
