#include "view/band_draw.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <new>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "document/palette_record.h"
#include "document/selection_mask.h"
#include "platform/memory_block.h"
#include "platform/no_memory.h"
#include "platform/worker_pool.h"
#include "store/plane_access.h"
#include "store/tile_store.h"
#include "store/region_buffers.h"
#include "platform/dc.h"
#include "platform/surface.h"
#include "platform/window_dc.h"
#include "view/display_blit.h"
#include "view/display_cache.h"
#include "view/display_rows.h"
#include "view/ports.h"

namespace {

// A paint of at least this many screen pixels may take the straight path
// (see StraightPath), in bands of about this many.
constexpr std::int64_t kStraightPaintPixels = 1 << 17;
constexpr std::int64_t kStraightPaintBandPixels = 1 << 22;

// Grey-and-flag bytes of the grid: black, and white without the tint flag.
constexpr std::uint8_t kGridBlackGrey = 0;
constexpr std::uint8_t kGridWhiteGrey = 0x7F;

// One axis of the zoom mapping.
struct ZoomAxis {
    int num = 1;
    int den = 1;
    std::uint32_t step = 256;  // image pixels per screen pixel, 8.8 fixed point
    bool integerForm = true;

    void Set(int n, int d)
    {
        num = n;
        den = d;
        // Fit ratios can have large denominators: the step is kept in 32 bits.
        step = static_cast<std::uint32_t>(d) * 256u / static_cast<std::uint32_t>(n);
        integerForm = n == 1 || d == 1 || d < n;
    }
    // The image position shown at screen position k (k >= 0).
    int Pos(int k) const
    {
        if (integerForm)
            return static_cast<int>(static_cast<std::int64_t>(k) * den / num);
        return static_cast<int>((static_cast<std::int64_t>(k) * step) >> 8);
    }
    // The first screen position showing image position y or beyond.
    int First(int y) const
    {
        if (y <= 0)
            return 0;
        if (integerForm)
            return static_cast<int>((static_cast<std::int64_t>(y) * num + den - 1) / den);
        return static_cast<int>((static_cast<std::int64_t>(y) * 256 + step - 1) / step);
    }
};

struct ZoomState {
    ZoomAxis axis;
    int bpp = 1;  // bytes of a display pixel in the zoom
    bool grid = false;
    bool boxFilter = false;
    std::uint8_t gridBlack[4] = {};
    std::uint8_t gridWhite[4] = {};
    int imageWidth = 0;
    int imageHeight = 0;
    std::vector<int> columns;  // source byte offset of each output column of a chunk
};

struct BandModule {
    std::int32_t bandMode = 1;
    ZoomState zoom;
    BandTrace trace;
};

BandModule& B()
{
    static BandModule module;
    return module;
}

void NoteBand(int top, int rows)
{
    BandTrace& t = B().trace;
    if (t.bands < 64) {
        t.bandTop[t.bands] = top;
        t.bandRows[t.bands] = rows;
    }
    ++t.bands;
}

bool Interrupted()
{
    BandModule& b = B();
    return b.bandMode == 1 && ViewLayer().band.userInterrupt && ViewLayer().band.userInterrupt();
}

// An owned movable block, locked while it lives.
struct LockedBlock {
    BlockHandle handle = 0;
    std::uint8_t* data = nullptr;
    bool Alloc(std::size_t bytes)
    {
        handle = BlockAlloc(bytes);
        data = handle ? static_cast<std::uint8_t*>(BlockLock(handle)) : nullptr;
        return data != nullptr;
    }
    ~LockedBlock()
    {
        if (handle) {
            if (data)
                BlockUnlock(handle);
            BlockFree(handle);
        }
    }
};

// Grid colours for the pixel format; an indexed image's grid uses its own
// palette's nearest black and white.
void SetGridColours(ZoomState& z, const ImageRecord* image, bool indexRows)
{
    std::memset(z.gridBlack, 0, 4);
    std::memset(z.gridWhite, 255, 4);
    if (z.bpp == 4) {
        z.gridBlack[0] = 255;  // inside the selection: the grid is never tinted
        if (image->imageType == kImageTypeIndexed) {
            const int black = PalNearestIndex(image, 0, 0, 0);
            const int white = PalNearestIndex(image, 255, 255, 255);
            std::memcpy(z.gridBlack + 1, image->palette[black], 3);
            std::memcpy(z.gridWhite + 1, image->palette[white], 3);
        }
    } else if (z.bpp == 3) {
        std::memset(z.gridBlack, 0, 3);
    } else if (indexRows) {
        z.gridBlack[0] = static_cast<std::uint8_t>(PalNearestIndex(image, 0, 0, 0));
        z.gridWhite[0] = static_cast<std::uint8_t>(PalNearestIndex(image, 255, 255, 255));
    } else {
        z.gridBlack[0] = kGridBlackGrey;
        z.gridWhite[0] = kGridWhiteGrey;
    }
}

inline void PutPixel(std::uint8_t* d, const std::uint8_t* s, int bpp)
{
    if (bpp == 1)
        *d = *s;
    else if (bpp == 4)
        std::memcpy(d, s, 4);
    else
        std::memcpy(d, s, 3);
}

// One screen row of 3-byte pixels at a whole-number enlargement: screen
// columns [x0, x1) from the source row whose first pixel is image column
// srcLeft. Each source pixel is read once as a word and stored once per
// screen pixel showing it; a store's fourth byte is the next pixel's first,
// which the next store writes. The pixels of the row's last source pixel take
// their 3 bytes alone, so that nothing is read or written past the rows.
void EnlargeRow3(std::uint8_t* out, const std::uint8_t* in, int srcLeft, int x0, int x1, int num)
{
    std::uint8_t* d = out;
    for (int k = x0, source = x0 / num; k < x1; ++source) {
        const int runEnd = std::min((source + 1) * num, x1);
        const std::uint8_t* p = in + static_cast<std::ptrdiff_t>(source - srcLeft) * 3;
        if (runEnd < x1) {
            std::uint32_t px;
            std::memcpy(&px, p, 4);
            for (; k < runEnd; ++k, d += 3)
                std::memcpy(d, &px, 4);
        } else {
            for (; k < runEnd; ++k, d += 3)
                std::memcpy(d, p, 3);
        }
    }
}

// Renders screen rows [y0, y1) and columns [x0, x1) (zoomed-image
// coordinates) from source rows whose first pixel is image (srcLeft, srcTop),
// nearest image pixel per screen pixel. Consecutive screen rows of one image
// row are block copies. columns holds x1 - x0 entries of scratch (the zoom's
// own table on the store's thread, a worker's own on a worker).
void ZoomRender(const std::uint8_t* src, int srcStride, int srcLeft, int srcTop, std::uint8_t* dst, int dstStride,
                int x0, int x1, int y0, int y1, int* columns)
{
    const ZoomState& z = B().zoom;
    const int bpp = z.bpp;
    const int width = x1 - x0;
    const bool identity = z.axis.num == z.axis.den;
    if (!identity) {
        for (int i = 0; i < width; ++i)
            columns[i] = (z.axis.Pos(x0 + i) - srcLeft) * bpp;
    }
    const int num = z.axis.num;
    int lastSource = -1;
    std::uint8_t* lastRow = nullptr;
    for (int y = y0; y < y1; ++y) {
        std::uint8_t* out = dst + static_cast<std::ptrdiff_t>(y - y0) * dstStride;
        if (z.grid && y % num == num - 1) {
            for (int i = 0; i < width; ++i)
                PutPixel(out + i * bpp, (x0 + i) % num == 0 ? z.gridWhite : z.gridBlack, bpp);
            lastSource = -1;
            continue;
        }
        const int source = z.axis.Pos(y);
        if (source == lastSource) {
            std::memcpy(out, lastRow, static_cast<std::size_t>(width) * bpp);
            continue;
        }
        const std::uint8_t* in = src + static_cast<std::ptrdiff_t>(source - srcTop) * srcStride;
        if (identity) {
            std::memcpy(out, in + static_cast<std::ptrdiff_t>(x0 - srcLeft) * bpp, static_cast<std::size_t>(width) * bpp);
        } else if (bpp == 1) {
            for (int i = 0; i < width; ++i)
                out[i] = in[columns[i]];
        } else if (bpp == 4) {
            for (int i = 0; i < width; ++i)
                std::memcpy(out + 4 * i, in + columns[i], 4);
        } else if (z.axis.den == 1) {
            EnlargeRow3(out, in, srcLeft, x0, x1, num);
        } else {
            for (int i = 0; i < width; ++i)
                std::memcpy(out + 3 * i, in + columns[i], 3);
        }
        if (z.grid) {
            for (int i = (num - x0 % num) % num; i < width; i += num)
                PutPixel(out + i * bpp, z.gridBlack, bpp);
        }
        lastSource = source;
        lastRow = out;
    }
}

// One screen row of a box-filtered reduction of grey-and-flag bytes: each
// screen pixel averages the image block it covers; a block touching the
// unselected area shows flagged black or flagged white.
void ZoomRowBoxGrey(const std::uint8_t* src, int srcStride, int srcLeft, int srcRows, std::uint8_t* out, int x0,
                    int x1)
{
    const ZoomState& z = B().zoom;
    for (int x = x0; x < x1; ++x) {
        const int c0 = z.axis.Pos(x);
        const int c1 = std::max(std::min(z.axis.Pos(x + 1), z.imageWidth), c0 + 1);
        int sum = 0;
        bool flagged = false;
        for (int r = 0; r < srcRows; ++r) {
            const std::uint8_t* p = src + static_cast<std::ptrdiff_t>(r) * srcStride + (c0 - srcLeft);
            for (int c = 0; c < c1 - c0; ++c) {
                sum += p[c] & 0x7F;
                flagged |= (p[c] & 0x80) != 0;
            }
        }
        const int samples = (c1 - c0) * srcRows;
        if (!flagged)
            out[x - x0] = static_cast<std::uint8_t>(sum / samples);
        else
            out[x - x0] = sum > samples * 64 ? 255 : 128;
    }
}

// Per-call state, also handed to the tile callback.
struct BandCall {
    ViewContext* view = nullptr;
    DisplayPrep* prep = nullptr;
    Rect16 screen;  // being drawn, zoomed-image coordinates
    Rect16 imageRect;
    bool interrupted = false;
    bool failed = false;
    int remainingTop = 0;
    bool runBegun = false;
    RowBlock runBlock;
    std::uint8_t* zoomBuffer = nullptr;
    bool stroke = false;
    const std::uint8_t* palette = nullptr;
};

// The rows of one chunk reach the converters; the first chunk begins the run.
bool DrawChunk(BandCall& call, const RowBlock& block, int screenX, int screenY)
{
    if (!call.runBegun) {
        RowBlock like = block;
        like.width = static_cast<std::uint16_t>(call.screen.Width());
        if (DisplayImageRows(call.view, like, false) < 0) {
            call.failed = true;
            return false;
        }
        call.runBegun = true;
    }
    const Rect16& visible = call.view->visible;
    DisplayImageRowsNext(call.view, block, screenX - visible.left, screenY - visible.top);
    NoteBand(screenY - visible.top, block.rows);
    return true;
}

std::int16_t RowModeOf(const DisplayPrep& prep)
{
    if (prep.outputDepth != 8)
        return kRowModePlain;
    return prep.indexRows ? kRowModeIndexed : kRowModeGreyFlag;
}

void RegionPath(BandCall& call)
{
    ZoomState& z = B().zoom;
    DisplayPrep& prep = *call.prep;
    const Rect16& r = call.screen;
    const int width = r.Width();
    const int bpp = z.bpp;
    const int rowBytes = (width * bpp + 3) & ~3;
    RowBlock band;
    band.width = static_cast<std::uint16_t>(width);
    band.rowBytes = static_cast<std::uint16_t>(rowBytes);
    band.depth = static_cast<std::int16_t>(bpp * 8);
    band.rowMode = RowModeOf(prep);
    band.palette = call.palette;
    if (rowBytes > 0xFFFF) {
        call.failed = true;
        return;
    }
    LockedBlock buffer;
    if (!buffer.Alloc(static_cast<std::size_t>(kBandRows) * rowBytes)) {
        call.failed = true;
        return;
    }
    band.data = buffer.data;
    if (DisplayImageRows(call.view, band, false) < 0) {
        call.failed = true;
        return;
    }
    call.runBegun = true;

    const ZoomAxis& a = z.axis;
    const int readBytes = std::max(std::popcount(static_cast<unsigned>(prep.channelCode)), prep.expandIndexed ? 4 : 1);
    const std::uint32_t regionBytes = prep.region ? prep.region->size : kDisplayRegionBytes;
    const int subRows = a.den == 1 ? kBandRows : 1;
    int chunkColumns = width;
    if (a.den == 1) {
        chunkColumns = kZoomChunkColumns * a.num;
    } else if (z.boxFilter) {
        const int stepOut = static_cast<int>((a.step + 255) >> 8);
        chunkColumns = std::max(kBoxChunkMinColumns, kBoxChunkPixels / stepOut / stepOut);
    }
    chunkColumns = std::min(chunkColumns, width);

    for (int bandTop = r.top; bandTop < r.bottom; bandTop += kBandRows) {
        const int bandBottom = std::min<int>(bandTop + kBandRows, r.bottom);
        for (int sy = bandTop; sy < bandBottom; sy += subRows) {
            const int sye = std::min(sy + subRows, bandBottom);
            const int imageTop = a.Pos(sy);
            int imageBottom = z.boxFilter ? std::max(std::min(a.Pos(sye), z.imageHeight), imageTop + 1)
                                          : a.Pos(sye - 1) + 1;
            imageBottom = std::min(imageBottom, z.imageHeight);
            const int imageRows = imageBottom - imageTop;
            for (int sx = r.left; sx < r.right;) {
                int columns = std::min(chunkColumns, r.right - sx);
                int imageLeft = 0, imageRight = 0;
                // A chunk must fit the region buffer, also after the rows widen.
                for (;;) {
                    imageLeft = a.Pos(sx);
                    imageRight = z.boxFilter ? std::max(std::min(a.Pos(sx + columns), z.imageWidth), imageLeft + 1)
                                             : a.Pos(sx + columns - 1) + 1;
                    imageRight = std::min(imageRight, z.imageWidth);
                    const std::int64_t pixels = static_cast<std::int64_t>(imageRight - imageLeft) * imageRows;
                    if ((pixels * readBytes <= regionBytes && pixels <= kTmmRegionMaxPixels) || columns == 1)
                        break;
                    columns = std::max(1, columns / 2);
                }
                const Rect16 imageRect{static_cast<std::int16_t>(imageLeft), static_cast<std::int16_t>(imageTop),
                                       static_cast<std::int16_t>(imageRight), static_cast<std::int16_t>(imageBottom)};
                const std::uint8_t* rows = DisplayRowsRead(call.view, &prep, imageRect);
                if (!rows) {
                    call.failed = true;
                    return;
                }
                const int srcStride = (imageRight - imageLeft) * bpp;
                std::uint8_t* out = buffer.data + static_cast<std::ptrdiff_t>(sy - bandTop) * rowBytes +
                                    static_cast<std::ptrdiff_t>(sx - r.left) * bpp;
                if (z.boxFilter)
                    ZoomRowBoxGrey(rows, srcStride, imageLeft, imageRows, out, sx, sx + columns);
                else
                    ZoomRender(rows, srcStride, imageLeft, imageTop, out, rowBytes, sx, sx + columns, sy, sye,
                               z.columns.data());
                sx += columns;
                if (Interrupted()) {
                    call.interrupted = true;
                    call.remainingTop = bandTop;
                    return;
                }
            }
        }
        band.rows = static_cast<std::uint16_t>(bandBottom - bandTop);
        DisplayImageRowsNext(call.view, band, r.left - call.view->visible.left, bandTop - call.view->visible.top);
        NoteBand(bandTop - call.view->visible.top, band.rows);
    }
}

// One store block: its part inside the image rectangle is converted when
// needed and drawn, enlarged or reduced in chunks that fit the zoom buffer.
int BandTileCallback(std::uint8_t* data, const TmmBlockRect& block, void* user)
{
    BandCall& call = *static_cast<BandCall*>(user);
    ZoomState& z = B().zoom;
    DisplayPrep& prep = *call.prep;
    const ZoomAxis& a = z.axis;
    const int left = std::max<int>(block.left, call.imageRect.left);
    const int top = std::max<int>(block.top, call.imageRect.top);
    const int right = std::min<int>(block.right, call.imageRect.right);
    const int bottom = std::min<int>(block.bottom, call.imageRect.bottom);
    if (left >= right || top >= bottom)
        return 0;
    // The part's screen rows and columns, inside the rectangle being drawn.
    const int x0 = std::max<int>(a.First(left), call.screen.left);
    const int x1 = std::min<int>(a.First(right), call.screen.right);
    const int y0 = std::max<int>(a.First(top), call.screen.top);
    const int y1 = std::min<int>(a.First(bottom), call.screen.bottom);
    // Where a paint stopped in this row of blocks resumes: its first screen row.
    if (block.left <= call.imageRect.left || left == call.imageRect.left)
        call.remainingTop = std::max<int>(a.First(std::max<int>(block.top, call.imageRect.top)), call.screen.top);
    if (x0 >= x1 || y0 >= y1)
        return 0;

    const int inBytes = std::popcount(static_cast<unsigned>(prep.channelCode));
    const int blockStride = (block.right - block.left) * inBytes;
    const std::uint8_t* src = data + static_cast<std::ptrdiff_t>(top - block.top) * blockStride +
                              static_cast<std::ptrdiff_t>(left - block.left) * inBytes;
    int srcStride = blockStride;
    if (prep.needsConversion) {
        const Rect16 part{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
        src = DisplayRowsRead(call.view, &prep, part, src, blockStride);
        if (!src) {
            call.failed = true;
            return 1;
        }
        srcStride = (right - left) * z.bpp;
    }

    RowBlock rows;
    rows.depth = static_cast<std::int16_t>(z.bpp * 8);
    rows.rowMode = RowModeOf(prep);
    rows.palette = call.palette;
    if (a.num == a.den) {
        rows.width = static_cast<std::uint16_t>(x1 - x0);
        rows.rows = static_cast<std::uint16_t>(y1 - y0);
        rows.rowBytes = static_cast<std::uint16_t>(srcStride);
        rows.data = src + static_cast<std::ptrdiff_t>(y0 - top) * srcStride + static_cast<std::ptrdiff_t>(x0 - left) * z.bpp;
        if (!DrawChunk(call, rows, x0, y0))
            return 1;
    } else {
        const int maxColumns = static_cast<int>(kZoomBufferBytes / 4 / static_cast<std::uint32_t>(z.bpp)) * 4;
        for (int cx = x0; cx < x1;) {
            const int columns = std::min(x1 - cx, std::max(1, maxColumns / 4));
            const int rowBytes = (columns * z.bpp + 3) & ~3;
            const int rowsPerChunk = std::max(1, static_cast<int>(kZoomBufferBytes) / rowBytes);
            for (int cy = y0; cy < y1; cy += rowsPerChunk) {
                const int cye = std::min(cy + rowsPerChunk, y1);
                ZoomRender(src, srcStride, left, top, call.zoomBuffer, rowBytes, cx, cx + columns, cy, cye,
                           z.columns.data());
                rows.width = static_cast<std::uint16_t>(columns);
                rows.rows = static_cast<std::uint16_t>(cye - cy);
                rows.rowBytes = static_cast<std::uint16_t>(rowBytes);
                rows.data = call.zoomBuffer;
                if (!DrawChunk(call, rows, cx, cy))
                    return 1;
            }
            cx += columns;
        }
    }
    if (!call.stroke && Interrupted()) {
        call.interrupted = true;
        return 1;
    }
    return 0;
}

// What the workers of a straight paint share: read only while they run,
// but for each worker's own scratch and the failure flag.
struct StraightPaint {
    const BandCall* call = nullptr;
    TmmHandle image = 0;
    std::uint8_t channels = 0;
    int bandTop = 0;  // the screen row of the band's row 0
    struct Scratch {
        std::vector<std::uint8_t> source;  // one image row
        std::vector<std::uint8_t> zoomed;  // one screen row in display bytes
        std::vector<int> columns;
    };
    std::vector<Scratch> scratch;  // one per worker
    std::atomic<bool> failed{false};
};

// One part of a screen row: the image row it shows read from the lent
// tiles, enlarged when the zoom does, and converted into the surface.
void MakeScreenRow(void* user, int row, int column, int count, std::uint32_t* out)
{
    auto& paint = *static_cast<StraightPaint*>(user);
    const BandCall& call = *paint.call;
    const ZoomState& z = B().zoom;
    const ZoomAxis& a = z.axis;
    StraightPaint::Scratch& mine = paint.scratch[static_cast<std::size_t>(WorkersCurrent())];
    const int y = paint.bandTop + row;
    const int x0 = call.screen.left + column;
    const int x1 = x0 + count;
    const int imageRow = a.Pos(y);
    const int imageLeft = a.Pos(x0);
    const int imageRight = std::min(a.Pos(x1 - 1) + 1, z.imageWidth);
    TmmWorkerScope worker;
    if (TmmSelectPlane(paint.image) < 0 ||
        TmmReadMasked(mine.source.data(), static_cast<std::uint16_t>(imageRow), static_cast<std::uint16_t>(imageLeft),
                      1, static_cast<std::uint16_t>(imageRight - imageLeft), paint.channels) < 0) {
        paint.failed.store(true, std::memory_order_relaxed);
        return;
    }
    const std::uint8_t* pixels = mine.source.data();
    if (a.num != a.den) {
        ZoomRender(pixels, 0, imageLeft, imageRow, mine.zoomed.data(), 0, x0, x1, y, y + 1, mine.columns.data());
        pixels = mine.zoomed.data();
    }
    DisplayStraightRow(pixels, count, out);
}

// Whether the paint can take the straight path: a large rectangle, at 1 : 1
// or enlarged, of pixels shown as the store's colour plane holds them, on a
// true-colour screen that takes them without staging, with no lend open.
bool StraightPathFits(const BandCall& call, TmmHandle image)
{
    const ZoomState& z = B().zoom;
    const DisplayPrep& prep = *call.prep;
    const Rect16& r = call.screen;
    if (WorkerCount() < 2 || std::int64_t{r.Width()} * r.Height() < kStraightPaintPixels || z.axis.num < z.axis.den ||
        prep.needsConversion || z.boxFilter || (prep.regionMode & kTmmModeBlend) ||
        (prep.regionMode & kTmmModeViewBits) > kTmmViewRgb || TmmLendIsOpen() ||
        static_cast<std::int64_t>(r.Width()) * z.bpp > 0xFFFF)
        return false;
    TmmPlaneInfo plane;
    return TmmPlaneDescOf(image, &plane) == kStatusOk && plane.bitsPerSample == 8 &&
           plane.channelBits == prep.channelCode && std::popcount(static_cast<unsigned>(prep.channelCode)) == z.bpp;
}

// The straight path: the screen rows are made across the workers, each from
// the image row it shows, read on the worker out of tiles lent for the
// paint. Bands of rows go one after the other, so that waiting input still
// stops the paint between them. False when it does not fit (or its tiles
// would not all be held in memory at once): the caller walks the store's
// blocks instead.
bool StraightPath(BandCall& call, const ImageBuffer& buffer)
{
    const ZoomState& z = B().zoom;
    const Rect16& r = call.screen;
    StraightPaint paint;
    paint.call = &call;
    paint.image = static_cast<TmmHandle>(buffer.storeHandle & ~7);
    paint.channels = call.prep->channelCode;
    if (!StraightPathFits(call, paint.image))
        return false;
    // The run is begun for rows like the rectangle's (as the first block
    // would begin it): whether they go straight is the converters' to say.
    RowBlock like;
    like.width = static_cast<std::uint16_t>(r.Width());
    like.rows = 1;
    like.rowBytes = static_cast<std::uint16_t>(r.Width() * z.bpp);
    like.depth = static_cast<std::int16_t>(z.bpp * 8);
    like.rowMode = RowModeOf(*call.prep);
    like.palette = call.palette;
    if (DisplayImageRows(call.view, like, false) < 0)
        return false;
    call.runBegun = true;
    if (!DisplayRunIsStraight())
        return false;
    const TmmLendRect lent{call.imageRect.left, call.imageRect.top, call.imageRect.right, call.imageRect.bottom};
    TmmLendScope lend;
    if (TmmLendPagesNeeded(paint.image, kTmmLendColourPlane, 0, lent) > TmmLendPageBudget() ||
        TmmLendRead(paint.image, kTmmLendColourPlane, lent) < 0)
        return false;
    const std::size_t imageColumns = static_cast<std::size_t>(call.imageRect.right - call.imageRect.left);
    const std::size_t screenColumns = static_cast<std::size_t>(r.Width());
    // Room for a read of 32 bytes at a time past a row's last pixel.
    constexpr std::size_t kSlack = 32;
    try {
        paint.scratch.resize(static_cast<std::size_t>(WorkerCount()));
        for (StraightPaint::Scratch& s : paint.scratch) {
            s.source.resize(imageColumns * z.bpp + kSlack);
            s.zoomed.resize(screenColumns * z.bpp + kSlack);
            s.columns.resize(screenColumns);
        }
    } catch (const std::bad_alloc&) {
        return false;
    }
    B().trace.straightRows = true;
    const Rect16& visible = call.view->visible;
    const int bandRows = std::max(1, static_cast<int>(kStraightPaintBandPixels / r.Width()));
    for (int top = r.top; top < r.bottom; top += bandRows) {
        const int rows = std::min<int>(bandRows, r.bottom - top);
        paint.bandTop = top;
        DisplayPutStraightRows(call.view, r.left - visible.left, top - visible.top, r.Width(), rows, &MakeScreenRow,
                               &paint);
        if (paint.failed.load(std::memory_order_relaxed)) {
            call.failed = true;
            return true;
        }
        NoteBand(top - visible.top, rows);
        if (top + rows < r.bottom && !call.stroke && Interrupted()) {
            call.interrupted = true;
            call.remainingTop = top + rows;
            return true;
        }
    }
    return true;
}

void TilePath(BandCall& call, const ImageBuffer& buffer)
{
    B().trace.tilePath = true;
    if (StraightPath(call, buffer))
        return;
    LockedBlock zoom;
    if (call.view->zoomNumerator != call.view->zoomDenominator) {
        if (!zoom.Alloc(kZoomBufferBytes)) {
            call.failed = true;
            return;
        }
        call.zoomBuffer = zoom.data;
    }
    const TmmBlockSource source{buffer.storeHandle, buffer.width, buffer.height, buffer.depth};
    const Status s = TmmForEachBlock(source, call.imageRect, false, call.prep->regionMode, call.prep->channelCode,
                                     BandTileCallback, &call);
    if (s < 0)
        call.failed = true;
}

}  // namespace

int BandImagePosition(int num, int den, int k)
{
    ZoomAxis a;
    a.Set(std::max(num, 1), std::max(den, 1));
    return a.Pos(k);
}

bool BandGridPixel(int num, int den, int x, int y)
{
    // As the enlargement draws it: the last row of each image pixel, and the
    // first column.
    return den == 1 && num >= kZoomGridFrom && (y % num == num - 1 || x % num == 0);
}

std::int32_t BandModeSwap(std::int32_t value)
{
    const std::int32_t previous = B().bandMode;
    B().bandMode = value;
    return previous;
}

namespace {

// Draws the zoomed-image rectangle call.screen of the view (inside its
// visible area and the zoomed image): prepares the display rows, runs the
// region or the tile path and gives back what they borrowed. False when the
// rows could not be prepared.
bool DrawPrepared(BandCall& call)
{
    ViewContext* view = call.view;
    ImageRecord* image = view->image;
    ZoomState& z = B().zoom;
    DisplayPrep prep;
    Status s = DisplayRowsPrepare(view, &prep);
    bool prepared = s >= 0;
    // Box averaging of grey rows; palette indices are never averaged. Its
    // blocks must not end at the store's block edges, so it reads regions.
    const bool box = prepared && (view->displayMode & kModeBitBoxFilter) && prep.outputDepth == 8 &&
                     !prep.indexRows && z.axis.den > z.axis.num;
    if (box && !prep.useRegion) {
        DisplayRowsRelease(view, &prep);
        s = DisplayRowsPrepare(view, &prep, true);
        prepared = s >= 0;
    }
    if (!prepared)
        return false;
    const Rect16& r = call.screen;
    z.bpp = prep.outputDepth / 8;
    z.boxFilter = box;
    B().trace.boxFilter = box;
    z.grid = z.axis.den == 1 && z.axis.num >= kZoomGridFrom;
    SetGridColours(z, image, prep.indexRows);
    if (prep.indexRows)
        call.palette = DisplayImagePaletteRecord(image);
    call.prep = &prep;
    const ZoomAxis& a = z.axis;
    call.imageRect = Rect16{static_cast<std::int16_t>(a.Pos(r.left)), static_cast<std::int16_t>(a.Pos(r.top)),
                            static_cast<std::int16_t>(std::min(a.Pos(r.right - 1) + 1, z.imageWidth)),
                            static_cast<std::int16_t>(std::min(a.Pos(r.bottom - 1) + 1, z.imageHeight))};
    // The column table of the widest chunk is sized here, so that running
    // out of memory fails the band instead of throwing out of the store's
    // block walk.
    if (!TryAssign(z.columns, static_cast<std::size_t>(r.right - r.left)))
        call.failed = true;
    else if (prep.useRegion)
        RegionPath(call);
    else
        TilePath(call, image->buffers[0]);
    if (call.runBegun)
        DisplayImageRowsEnd(view);
    call.runBegun = false;
    call.prep = nullptr;
    DisplayRowsRelease(view, &prep);
    return true;
}

Hwnd WindowOf(const ViewContext* view)
{
    return static_cast<Hwnd>(reinterpret_cast<std::uintptr_t>(view->window));
}

// Draws a tile of the view's cache: band drawing into a scratch surface, as
// if the view's window showed exactly the tile's part of the zoomed image,
// then the tile's pixels taken from it.
bool RenderCacheTile(const ViewContext* view, Surface& scratch, std::uint32_t* pixels, const Rect16& tile)
{
    ViewContext shown = *view;
    Dc dc(&scratch);
    shown.deviceContext = &dc;
    shown.visible = tile;
    shown.offsetFlag = 0;
    BandCall call;
    call.view = &shown;
    call.screen = tile;
    call.remainingTop = tile.top;
    // A tile is drawn whole: waiting input is looked at between tile rows.
    const std::int32_t mode = BandModeSwap(0);
    const bool prepared = DrawPrepared(call);
    BandModeSwap(mode);
    if (!prepared || call.failed || call.interrupted)
        return false;
    for (int y = 0; y < tile.Height(); ++y)
        std::memcpy(pixels + static_cast<std::ptrdiff_t>(y) * kDisplayCacheTile, scratch.Row(y),
                    static_cast<std::size_t>(tile.Width()) * 4);
    return true;
}

struct TileRows {
    const std::uint32_t* pixels;  // the rectangle's first pixel in the tile
};

void CopyTileRow(void* user, int row, int column, int count, std::uint32_t* out)
{
    const auto& t = *static_cast<const TileRows*>(user);
    std::memcpy(out, t.pixels + static_cast<std::ptrdiff_t>(row) * kDisplayCacheTile + column,
                static_cast<std::size_t>(count) * 4);
}

// The paint through the view's cache: row of tiles by row of tiles, the
// missing tiles drawn first, then the rectangle's part of each copied into
// the window. Waiting input stops it between rows of tiles. False when a
// tile could not be had or drawn: the cache is then emptied, and the caller
// draws the rectangle without it.
bool CachedPaintRows(BandCall& call, DisplayCache* cache, Dc& dc)
{
    ViewContext* view = call.view;
    const Rect16 r = call.screen;
    const ZoomState& z = B().zoom;
    const int zoomedWidth = z.axis.First(z.imageWidth);
    const int zoomedHeight = z.axis.First(z.imageHeight);
    constexpr int T = kDisplayCacheTile;
    Surface scratch;
    const int tx0 = r.left / T, tx1 = (r.right - 1) / T;
    for (int ty = r.top / T; ty <= (r.bottom - 1) / T; ++ty) {
        const int rowTop = std::max<int>(r.top, ty * T);
        const int rowBottom = std::min<int>(r.bottom, (ty + 1) * T);
        for (int tx = tx0; tx <= tx1; ++tx) {
            bool valid = false;
            std::uint32_t* pixels = DisplayCacheTile(cache, tx, ty, &valid);
            if (!pixels)
                return false;
            if (!valid) {
                if (scratch.IsNull() && (scratch.Create(T, T) != kStatusOk || scratch.IsNull()))
                    return false;
                const Rect16 tile{static_cast<std::int16_t>(tx * T), static_cast<std::int16_t>(ty * T),
                                  static_cast<std::int16_t>(std::min(zoomedWidth, (tx + 1) * T)),
                                  static_cast<std::int16_t>(std::min(zoomedHeight, (ty + 1) * T))};
                if (!RenderCacheTile(view, scratch, pixels, tile))
                    return false;
                DisplayCacheMarkValid(cache, tx, ty);
            }
            const int columnLeft = std::max<int>(r.left, tx * T);
            const int columnRight = std::min<int>(r.right, (tx + 1) * T);
            TileRows rows{pixels + static_cast<std::ptrdiff_t>(rowTop - ty * T) * T + (columnLeft - tx * T)};
            dc.PutRows(columnLeft - view->visible.left, rowTop - view->visible.top, columnRight - columnLeft,
                       rowBottom - rowTop, &CopyTileRow, &rows);
        }
        if (rowBottom < r.bottom && Interrupted()) {
            call.interrupted = true;
            call.remainingTop = rowBottom;
            break;
        }
    }
    return true;
}

// The view's device context for a paint: its own when it has one, else one
// of its window, released on every way out.
struct PaintDc {
    Hwnd window = kNoWindow;
    Dc* dc = nullptr;
    bool owned = false;
    explicit PaintDc(const ViewContext* view) : window(WindowOf(view)), dc(static_cast<Dc*>(view->deviceContext))
    {
        if (!dc) {
            dc = GetDC(window);
            owned = dc != nullptr;
        }
    }
    ~PaintDc()
    {
        if (owned)
            ReleaseDC(window, dc);
    }
    PaintDc(const PaintDc&) = delete;
    PaintDc& operator=(const PaintDc&) = delete;
};

bool CachedPaint(BandCall& call, DisplayCache* cache)
{
    bool ok = false;
    try {
        PaintDc paint(call.view);
        ok = paint.dc && CachedPaintRows(call, cache, *paint.dc);
    } catch (const std::bad_alloc&) {
        ok = false;
    }
    if (!ok)
        DisplayCacheDropAll();
    return ok;
}

}  // namespace

int BandDraw(ViewContext* view, Rect16* rect)
{
    BandModule& m = B();
    m.trace = BandTrace{};
    if (!view || !view->image || rect->left == rect->right || rect->top == rect->bottom) {
        m.bandMode = 1;
        return 0;
    }
    if (ViewLayer().band.toolFeedback)
        ViewLayer().band.toolFeedback(view, false);

    BandCall call;
    call.view = view;
    call.stroke = ViewLayer().band.strokeInProgress && ViewLayer().band.strokeInProgress();
    // Released only when held, and always taken back, so the count stays balanced.
    const bool timerReleased = !call.stroke && MarqueeTimerUsers() > 0;
    if (timerReleased)
        MarqueeTimerRelease();

    ImageRecord* image = view->image;
    const ImageBuffer& buffer = image->buffers[0];
    ZoomState& z = m.zoom;
    z.axis.Set(std::max<int>(view->zoomNumerator, 1), std::max<int>(view->zoomDenominator, 1));
    z.imageWidth = buffer.width;
    z.imageHeight = buffer.height;

    Rect16 r = *rect;
    r.Offset(view->visible.left, view->visible.top);
    bool drawn = false;
    const int zoomedWidth = z.axis.First(z.imageWidth);
    const int zoomedHeight = z.axis.First(z.imageHeight);
    if (r.Intersect(view->visible) && r.left < zoomedWidth && r.top < zoomedHeight) {
        r.right = static_cast<std::int16_t>(std::min<int>(r.right, zoomedWidth));
        r.bottom = static_cast<std::int16_t>(std::min<int>(r.bottom, zoomedHeight));
        r.left = std::max<std::int16_t>(r.left, 0);
        r.top = std::max<std::int16_t>(r.top, 0);
        call.screen = r;
        call.remainingTop = r.top;

        DisplayCache* cache = DisplayCacheFor(view, call.stroke);
        if (cache && DisplayCacheBeginPaint(cache, r) && CachedPaint(call, cache)) {
            drawn = true;
            m.trace.cached = true;
        } else {
            call.interrupted = false;
            call.remainingTop = r.top;
            drawn = DrawPrepared(call);
        }

        // The rows painted now (all of them, or those above where input cut
        // the paint short) covered whatever of the marquee lay there: it is
        // drawn again over them, or a paint that is resumed elsewhere would
        // leave the selection there without its outline.
        const int paintedBottom = call.interrupted ? call.remainingTop : r.bottom;
        if (drawn && !call.failed && paintedBottom > r.top && view == GetCurrentViewContext()) {
            const ZoomAxis& a = z.axis;
            Rect16 shown;
            shown.left = static_cast<std::int16_t>(a.Pos(r.left));
            shown.top = static_cast<std::int16_t>(a.Pos(r.top));
            shown.right = static_cast<std::int16_t>(std::min(a.Pos(r.right - 1) + 1, z.imageWidth));
            shown.bottom = static_cast<std::int16_t>(std::min(a.Pos(paintedBottom - 1) + 1, z.imageHeight));
            Rect16 bounds;
            if (SelectionGetBounds(image, &bounds) && bounds.Intersect(shown))
                MarqueeDrawOnPaint(view);
        }
    }

    int result = 0;
    if (call.interrupted) {
        // The rows above where the paint stopped are final: their text goes
        // on now, as the rest's will when it is painted, or text lying over
        // them would stay off the screen.
        const Rect16 done{call.screen.left, call.screen.top, call.screen.right,
                          static_cast<std::int16_t>(call.remainingTop)};
        if (drawn && !call.failed && !done.IsEmpty() && ViewLayer().band.textObjectsPaint) {
            Rect16 painted = done;
            painted.Offset(-view->visible.left, -view->visible.top);
            ViewLayer().band.textObjectsPaint(view, painted);
        }
        Rect16 remaining{call.screen.left, static_cast<std::int16_t>(call.remainingTop), call.screen.right,
                         call.screen.bottom};
        remaining.Offset(-view->visible.left, -view->visible.top);
        *rect = remaining;
        result = 1;
    } else {
        if (drawn && !call.failed && ViewLayer().band.textObjectsPaint) {
            // Only what was painted now: text drawn again over text left
            // standing would thicken its edges.
            Rect16 painted = call.screen;
            painted.Offset(-view->visible.left, -view->visible.top);
            ViewLayer().band.textObjectsPaint(view, painted);
        }
        *rect = Rect16{};
    }

    m.bandMode = 1;
    if (ViewLayer().band.toolFeedback)
        ViewLayer().band.toolFeedback(view, true);
    if (timerReleased)
        MarqueeTimerAddRef();
    return result;
}


const BandTrace& BandLastTrace() { return B().trace; }

void BandDrawReset()
{
    B() = BandModule{};
}
