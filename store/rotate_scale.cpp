#include "store/rotate_scale.h"

#include "core/progress.h"
#include "platform/worker_pool.h"
#include "store/fixed_math.h"
#include "platform/memory_block.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <utility>
#include <vector>

namespace {

// Weights of the top-left, right, below and below-right source pixels for each
// fraction pair (fy, fx) in eighths; every set sums to 256. The irregular
// entries are kept as they are: results stored in documents depend on them.
constexpr std::uint16_t kRotateWeights8x8[8][8][4] = {
    {{255, 0, 0, 1}, {224, 32, 0, 0}, {192, 64, 0, 0}, {160, 96, 0, 0},
     {128, 128, 0, 0}, {96, 160, 0, 0}, {64, 192, 0, 0}, {32, 224, 0, 0}},
    {{224, 0, 32, 0}, {181, 25, 25, 25}, {155, 51, 25, 25}, {130, 76, 25, 25},
     {104, 102, 25, 25}, {78, 128, 25, 25}, {53, 153, 25, 25}, {27, 179, 25, 25}},
    {{192, 0, 64, 0}, {155, 25, 51, 25}, {130, 42, 42, 42}, {108, 64, 42, 42},
     {87, 85, 42, 42}, {66, 106, 42, 42}, {44, 128, 42, 42}, {27, 153, 25, 51}},
    {{160, 0, 96, 0}, {130, 25, 76, 25}, {108, 42, 64, 42}, {94, 54, 54, 54},
     {75, 73, 54, 54}, {57, 91, 54, 54}, {44, 106, 42, 64}, {27, 128, 25, 76}},
    {{128, 0, 128, 0}, {104, 25, 102, 25}, {87, 42, 85, 42}, {75, 54, 73, 54},
     {64, 64, 64, 64}, {56, 73, 54, 73}, {44, 85, 42, 85}, {27, 102, 25, 102}},
    {{96, 0, 160, 0}, {78, 25, 128, 25}, {66, 42, 106, 42}, {57, 54, 91, 54},
     {56, 54, 73, 73}, {57, 54, 54, 91}, {44, 64, 42, 106}, {27, 76, 25, 128}},
    {{64, 0, 192, 0}, {53, 25, 153, 25}, {44, 42, 128, 42}, {44, 42, 106, 64},
     {44, 42, 85, 85}, {44, 42, 64, 106}, {44, 42, 42, 128}, {27, 51, 25, 153}},
    {{32, 0, 224, 0}, {27, 25, 179, 25}, {27, 25, 153, 51}, {27, 25, 128, 76},
     {27, 25, 102, 102}, {27, 25, 76, 128}, {27, 25, 51, 153}, {27, 25, 25, 179}},
};

constexpr int kMaxPixelBytes = 5;
// The inverse factors carry 24 fraction bits. A scale given in 1/256 keeps
// the rounding it always had (its inverse in 1/256, shifted up), and a fit of
// one size onto another is off by less than a 64th of an eighth across the
// largest image, so that its edge pixels sample inside the source.
constexpr int kInverseShift = 24;
constexpr std::int64_t kInverseOne = std::int64_t{1} << kInverseShift;
// Views of the region buffer that writes the result: CMYK data is marked as
// such, everything else goes through the RGB view (native for RGB images).
constexpr std::uint8_t kAllColourBits = 0x0F;

// A rectangle in 32 bits (right and bottom excluded): positions of the result
// and of mapped corners pass the 16-bit range before they are clipped.
struct Box {
    std::int32_t left = 0;
    std::int32_t top = 0;
    std::int32_t right = 0;
    std::int32_t bottom = 0;

    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
    bool Empty() const { return left >= right || top >= bottom; }
    Box Cut(const Box& o) const
    {
        return {std::max(left, o.left), std::max(top, o.top), std::min(right, o.right), std::min(bottom, o.bottom)};
    }
};

Box BoxOf(const Rect16& r) { return {r.left, r.top, r.right, r.bottom}; }

Rect16 RectOf(const Box& b)
{
    return {static_cast<std::int16_t>(b.left), static_cast<std::int16_t>(b.top), static_cast<std::int16_t>(b.right),
            static_cast<std::int16_t>(b.bottom)};
}

bool FitsRect16(const Box& b)
{
    auto fits = [](std::int32_t v) { return v >= INT16_MIN && v <= INT16_MAX; };
    return fits(b.left) && fits(b.top) && fits(b.right) && fits(b.bottom);
}

enum class Mapping { kIdentity, kAxisAligned, kGeneral };

struct RotateState {
    Box source;                  // source rectangle
    std::int64_t ix = kInverseOne;  // inverse factors (source pixels per destination pixel)
    std::int64_t iy = kInverseOne;
    std::int32_t kx = 1;         // pre-shrink steps
    std::int32_t ky = 1;
    std::int64_t sourceCx = 0;   // centres in eighths
    std::int64_t sourceCy = 0;
    std::int64_t destCx = 0;
    std::int64_t destCy = 0;

    std::int16_t angle = 0;
    std::int32_t sinAbs = 0;     // 1/65536
    std::int32_t cosAbs = kFixedOne;
    int sinSign = 0;
    int cosSign = 1;
    bool axisAligned = true;

    Box block;                   // destination pixels
    Box bounds;                  // source pixels the block needs

    BlockHandle work = 0;
    std::uint8_t* workData = nullptr;
    std::int32_t workBytes = 0;
    std::int32_t workWidth = 0;  // the work block after the pre-shrink
    std::int32_t workHeight = 0;
    std::int32_t workStride = 0;

    int blockWidth = kPixRotateBlock;
    int blockHeight = kPixRotateBlock;
    int pixelBytes = 1;

    TmmSourceCallback sourceCallback = nullptr;
    TmmBandCallback bandCallback = nullptr;
    std::int32_t bandStart = 0;

    int interpolation = kPixWeighted;
    int edgeFlags = 0;
};

// The engine's settings between rotations: the interpolation, the options
// for the next rotation and the edge flags of the last one.
RotateState settings;
// The running rotation's own state, a copy of the settings it started with
// that holds its buffer and blocks: a rotation started from inside another's
// progress report gets one of its own and leaves the other's alone.
RotateState* callState = nullptr;
// A worker's copy of the rotation's state while a parallel run of blocks goes
// on (each worker samples with its own block, bounds, work buffer and edge
// flags).
thread_local RotateState* workerState = nullptr;

inline RotateState& State() { return workerState ? *workerState : callState ? *callState : settings; }

void FreeWork()
{
    if (State().work) {
        BlockUnlock(State().work);
        BlockFree(State().work);
    }
    State().work = 0;
    State().workData = nullptr;
    State().workBytes = 0;
}

Mapping MappingOf()
{
    if (State().angle == 0)
        return Mapping::kIdentity;
    return State().axisAligned ? Mapping::kAxisAligned : Mapping::kGeneral;
}

// Maps a destination point (in eighths) to the source (in eighths). The
// rotation keeps the rounding of the 16-bit original: products with half the
// sine and cosine, doubled, rounded up from just below a half and shifted.
inline void MapPoint(Mapping mapping, std::int64_t x, std::int64_t y, std::int64_t* sx, std::int64_t* sy)
{
    const std::int64_t dx = x - State().destCx;
    const std::int64_t dy = y - State().destCy;
    std::int64_t u, v;
    switch (mapping) {
    case Mapping::kIdentity:
        u = dx;
        v = dy;
        break;
    case Mapping::kAxisAligned:
        u = State().cosSign * dx - State().sinSign * dy;
        v = State().sinSign * dx + State().cosSign * dy;
        break;
    default: {
        const std::int64_t c = State().cosAbs >> 1, s = State().sinAbs >> 1;
        u = (((State().cosSign * dx) * c - (State().sinSign * dy) * s) * 2 + 32767) >> 16;
        v = (((State().sinSign * dx) * s + (State().cosSign * dy) * c) * 2 + 32767) >> 16;
        break;
    }
    }
    *sx = ((State().ix * u) >> kInverseShift) + State().sourceCx;
    *sy = ((State().iy * v) >> kInverseShift) + State().sourceCy;
}

// Integer division truncating toward zero, as the geometry was always done.
inline std::int64_t DivTrunc8(std::int64_t v) { return v / 8; }

// The source pixels the block's four corners map to. With grow, one more pixel
// on every side, cut to the source rectangle.
Box SourceBounds(const Box& block, bool grow)
{
    const Mapping mapping = MappingOf();
    const std::int64_t xs[4] = {block.left, block.right, block.right, block.left};
    const std::int64_t ys[4] = {block.top, block.top, block.bottom, block.bottom};
    std::int64_t minX = INT64_MAX, minY = INT64_MAX, maxX = INT64_MIN, maxY = INT64_MIN;
    for (int i = 0; i < 4; ++i) {
        std::int64_t sx, sy;
        MapPoint(mapping, xs[i] * 8, ys[i] * 8, &sx, &sy);
        minX = std::min(minX, sx);
        minY = std::min(minY, sy);
        maxX = std::max(maxX, sx);
        maxY = std::max(maxY, sy);
    }
    std::int64_t left = DivTrunc8(minX), top = DivTrunc8(minY);
    std::int64_t right = DivTrunc8(maxX + 7), bottom = DivTrunc8(maxY + 7);
    if (grow) {
        left = std::max<std::int64_t>(left - 1, State().source.left);
        top = std::max<std::int64_t>(top - 1, State().source.top);
        right = std::min<std::int64_t>(right + 1, State().source.right);
        bottom = std::min<std::int64_t>(bottom + 1, State().source.bottom);
    }
    auto clamp32 = [](std::int64_t v) { return static_cast<std::int32_t>(std::clamp<std::int64_t>(v, -(1 << 30), 1 << 30)); };
    return {clamp32(left), clamp32(top), clamp32(right), clamp32(bottom)};
}

// ---- Pre-shrink ----

// Shrinks count pixels spaced step bytes apart (a row or a column of the work
// block) by k in place; answers the new count.
inline std::int32_t ShrinkLine(std::uint8_t* line, std::int32_t count, std::ptrdiff_t step, int k, int pixelBytes,
                               bool weighted)
{
    const std::int32_t groups = (count - 1 + k) / k;
    for (std::int32_t j = 0; j < groups; ++j) {
        const std::int32_t g = j * k;
        const std::int32_t n = std::min<std::int32_t>(k, count - g);
        std::uint8_t* out = line + j * step;
        const std::uint8_t* in = line + g * step;
        for (int ch = 0; ch < pixelBytes; ++ch) {
            std::uint8_t value;
            if (!weighted) {
                value = in[ch];
            } else {
                std::int32_t sum = 0;
                for (std::int32_t i = 0; i < n; ++i)
                    sum += in[i * step + ch];
                if (n == k) {
                    const std::int32_t m = in[(k - (k + 1) / 2) * step + ch];
                    value = static_cast<std::uint8_t>((3 * m + sum / k) >> 2);
                } else {
                    value = static_cast<std::uint8_t>(sum / n);
                }
            }
            out[ch] = value;
        }
    }
    return groups;
}

// Reads the bounds area into the work buffer and pre-shrinks it.
Status FetchSource(TmmHandle source, std::uint8_t sourceMask)
{
    const Box& b = State().bounds;
    const std::int32_t w = b.Width(), h = b.Height();
    const int p = State().pixelBytes;
    if (static_cast<std::int64_t>(w) * h * p > State().workBytes)
        return kPixRotateNoBuffers;  // cannot happen with the sizing below; never overrun the buffer
    std::uint8_t* data = State().workData;
    if (State().sourceCallback) {
        if (Status s = State().sourceCallback(source, data, b.top, b.left, h, w); s != kStatusOk)
            return s;
    } else {
        const bool one = p == 1;
        const TmmHandle plane =
            one ? static_cast<TmmHandle>((source & ~7) + std::countr_zero(sourceMask)) : source;
        if (TmmHandle s = TmmSelectPlane(plane); s < 0)
            return s;
        const auto t = static_cast<std::uint16_t>(b.top), l = static_cast<std::uint16_t>(b.left);
        const auto r = static_cast<std::uint16_t>(h), c = static_cast<std::uint16_t>(w);
        const Status s = one ? TmmReadRect(data, t, l, r, c) : TmmReadMasked(data, t, l, r, c, sourceMask);
        if (s != kStatusOk)
            return s;
    }
    State().workStride = w * p;
    State().workWidth = w;
    State().workHeight = h;
    const bool weighted = State().interpolation != kPixNearest;
    if (State().kx > 1) {
        std::int32_t width = w;
        for (std::int32_t r = 0; r < h; ++r)
            width = ShrinkLine(data + static_cast<std::ptrdiff_t>(r) * State().workStride, w, p, State().kx, p, weighted);
        State().workWidth = width;
    }
    if (State().ky > 1) {
        std::int32_t height = h;
        for (std::int32_t c = 0; c < State().workWidth; ++c)
            height = ShrinkLine(data + static_cast<std::ptrdiff_t>(c) * p, h, State().workStride, State().ky, p, weighted);
        State().workHeight = height;
    }
    return kStatusOk;
}

// ---- Sampling ----

// The rotation's linear part before rounding, for a point dx, dy (eighths)
// from the destination centre: along a row it grows by a fixed step per pixel,
// so the sampling loop adds instead of multiplying; the rounding is the same.
template <Mapping M>
inline std::int64_t LinearU(std::int64_t dx, std::int64_t dy)
{
    if constexpr (M == Mapping::kIdentity)
        return dx;
    else if constexpr (M == Mapping::kAxisAligned)
        return State().cosSign * dx - State().sinSign * dy;
    else
        return (State().cosSign * dx) * (State().cosAbs >> 1) - (State().sinSign * dy) * (State().sinAbs >> 1);
}

template <Mapping M>
inline std::int64_t LinearV(std::int64_t dx, std::int64_t dy)
{
    if constexpr (M == Mapping::kIdentity)
        return dy;
    else if constexpr (M == Mapping::kAxisAligned)
        return State().sinSign * dx + State().cosSign * dy;
    else
        return (State().sinSign * dx) * (State().sinAbs >> 1) + (State().cosSign * dy) * (State().cosAbs >> 1);
}

template <Mapping M>
inline std::int64_t Finish(std::int64_t linear)
{
    if constexpr (M == Mapping::kGeneral)
        return (linear * 2 + 32767) >> 16;
    else
        return linear;
}

// Samples every pixel of the current block into out (block rows x columns,
// packed). Pixels that map outside the source are left as they are.
template <int P, Mapping M>
void SampleBlock(std::uint8_t* out)
{
    // Copies, not references: the byte stores below may alias the state as
    // far as the compiler knows, which would reload it for every pixel.
    const Box blk = State().block;
    const Box src = State().source;
    const Box bnd = State().bounds;
    const std::int64_t destCx = State().destCx, destCy = State().destCy;
    const bool weighted = State().interpolation != kPixNearest;
    const std::int32_t kx = State().kx, ky = State().ky;
    const std::int64_t ww = State().workWidth, wh = State().workHeight;
    const std::ptrdiff_t stride = State().workStride;
    const std::uint8_t* work = State().workData;
    const std::int64_t originX = 8 * static_cast<std::int64_t>(bnd.left);
    const std::int64_t originY = 8 * static_cast<std::int64_t>(bnd.top);
    const std::int64_t ix = State().ix, iy = State().iy;
    const std::int64_t scx = State().sourceCx, scy = State().sourceCy;
    const std::int64_t stepU = LinearU<M>(8, 0), stepV = LinearV<M>(8, 0);
    int flags = 0;

    for (std::int32_t y = blk.top; y < blk.bottom; ++y) {
        std::uint8_t* o = out + static_cast<std::ptrdiff_t>(y - blk.top) * blk.Width() * P;
        const std::int64_t dx0 = 8 * static_cast<std::int64_t>(blk.left) - destCx;
        const std::int64_t dy = 8 * static_cast<std::int64_t>(y) - destCy;
        std::int64_t lu = LinearU<M>(dx0, dy), lv = LinearV<M>(dx0, dy);
        for (std::int32_t x = blk.left; x < blk.right; ++x, o += P, lu += stepU, lv += stepV) {
            const std::int64_t sx = ((ix * Finish<M>(lu)) >> kInverseShift) + scx;
            const std::int64_t sy = ((iy * Finish<M>(lv)) >> kInverseShift) + scy;
            std::int64_t px = sx >> 3, py = sy >> 3;
            int fx = static_cast<int>(sx & 7), fy = static_cast<int>(sy & 7);
            if (px < src.left) {
                flags |= kPixEdgeLeft;
                continue;
            }
            if (py < src.top) {
                flags |= kPixEdgeAbove;
                continue;
            }
            if (px >= src.right) {
                flags |= kPixEdgeRight;
                continue;
            }
            if (py >= src.bottom) {
                flags |= kPixEdgeBelow;
                continue;
            }
            if (px == src.right - 1)
                fx = 0;
            if (py == src.bottom - 1)
                fy = 0;
            if (kx > 1) {
                const std::int64_t t = (sx - originX) / kx;
                px = t >> 3;
                fx = static_cast<int>(t & 7);
            } else {
                px -= bnd.left;
            }
            if (ky > 1) {
                const std::int64_t t = (sy - originY) / ky;
                py = t >> 3;
                fy = static_cast<int>(t & 7);
            } else {
                py -= bnd.top;
            }
            // The bounds hold every pixel the block maps to and its right and
            // lower neighbours; the clamps only keep a reading inside the work
            // block where a shrunk block ends, and the neighbour beyond the
            // block's last column or row takes no weight.
            px = std::clamp<std::int64_t>(px, 0, ww - 1);
            py = std::clamp<std::int64_t>(py, 0, wh - 1);
            if (px + 1 >= ww)
                fx = 0;
            if (py + 1 >= wh)
                fy = 0;
            const std::uint8_t* p00 = work + py * stride + px * P;
            if (!weighted || (fx | fy) == 0) {
                std::memcpy(o, p00, P);
                continue;
            }
            const std::uint8_t* p10 = fx ? p00 + P : p00;
            const std::uint8_t* p01 = fy ? p00 + stride : p00;
            const std::uint8_t* p11 = fx ? p01 + P : p01;
            const std::uint16_t* w = kRotateWeights8x8[fy][fx];
            const std::uint32_t w0 = w[0], w1 = w[1], w2 = w[2], w3 = w[3];
#pragma GCC unroll 5
            for (int ch = 0; ch < P; ++ch) {
                const std::uint32_t sum = w0 * p00[ch] + w1 * p10[ch] + w2 * p01[ch] + w3 * p11[ch];
                o[ch] = static_cast<std::uint8_t>((p00[ch] + (sum >> 8)) >> 1);
            }
        }
    }
    State().edgeFlags |= flags;
}

template <int P>
void SampleWith(std::uint8_t* out)
{
    switch (MappingOf()) {
    case Mapping::kIdentity: SampleBlock<P, Mapping::kIdentity>(out); break;
    case Mapping::kAxisAligned: SampleBlock<P, Mapping::kAxisAligned>(out); break;
    default: SampleBlock<P, Mapping::kGeneral>(out); break;
    }
}

void Sample(std::uint8_t* out)
{
    switch (State().pixelBytes) {
    case 1: SampleWith<1>(out); break;
    case 2: SampleWith<2>(out); break;
    case 3: SampleWith<3>(out); break;
    case 4: SampleWith<4>(out); break;
    default: SampleWith<5>(out); break;
    }
}

// ---- Edges ----

// Copies a row or a column of the rectangle over its neighbour through the
// region buffer, in pieces that fit it; a piece whose read fails is skipped.
void CopyLine(TmmRegionDesc* region, std::int32_t capacityPixels, bool rows, std::int32_t from, std::int32_t to,
              std::int32_t start, std::int32_t end)
{
    for (std::int32_t a = start; a < end; a += capacityPixels) {
        const std::int32_t b = std::min(end, a + capacityPixels);
        Box piece = rows ? Box{a, from, b, from + 1} : Box{from, a, from + 1, b};
        region->rect = RectOf(piece);
        if (TmmGetRegion(region) < 0)
            continue;
        piece = rows ? Box{a, to, b, to + 1} : Box{to, a, to + 1, b};
        region->rect = RectOf(piece);
        // Like a failed read, a failed write leaves that piece of the edge as it was.
        (void)TmmPutRegion(region);
    }
}

// Fills the border rows and columns of the rectangle (in the destination
// image's rows) that had pixels outside the source from their inner
// neighbours. A side of one pixel has no inner neighbour and stays.
void ReplicateEdges(TmmRegionDesc* region, const Box& r, bool top, bool bottom)
{
    if (r.Empty())
        return;
    const std::int32_t capacity = std::max<std::int32_t>(1, region->size / State().pixelBytes);
    const int flags = State().edgeFlags;
    if (r.Height() >= 2) {
        if ((flags & kPixEdgeAbove) && top)
            CopyLine(region, capacity, true, r.top + 1, r.top, r.left, r.right);
        if ((flags & kPixEdgeBelow) && bottom)
            CopyLine(region, capacity, true, r.bottom - 2, r.bottom - 1, r.left, r.right);
    }
    if (r.Width() >= 2) {
        if (flags & kPixEdgeLeft)
            CopyLine(region, capacity, false, r.left + 1, r.left, r.top, r.bottom);
        if (flags & kPixEdgeRight)
            CopyLine(region, capacity, false, r.right - 2, r.right - 1, r.top, r.bottom);
    }
}

// With a band callback each band's edges are mended before it is handed over:
// the band image holds one band only. bandRows rows from the band start.
void ReplicateBandEdges(TmmRegionDesc* region, const Box& processed, std::int32_t bandRows)
{
    if (State().angle != 0 || State().edgeFlags == 0 || bandRows <= 0)
        return;
    const std::int32_t first = State().bandStart, last = State().bandStart + bandRows;
    Box r = processed.Cut(Box{processed.left, first, processed.right, last});
    const bool top = r.top == processed.top;
    const bool bottom = r.bottom == processed.bottom;
    r.top -= first;
    r.bottom -= first;
    ReplicateEdges(region, r, top, bottom);
}

// ---- Buffers ----

// Finds the largest block (64 x 64 halved) whose buffers fit, and allocates
// the work buffer and the region buffer.
Status AllocateBuffers(TmmHandle destination, std::uint8_t destinationMask, std::uint8_t regionMode,
                       TmmRegionLoan* loan)
{
    const int p = State().pixelBytes;
    const std::uint8_t mode = static_cast<std::uint8_t>(
        regionMode + ((destinationMask & kAllColourBits) == kAllColourBits ? kTmmViewDeep : kTmmViewRgb));
    int bw = kPixRotateBlock, bh = kPixRotateBlock;
    while (bw >= 1) {
        const std::int64_t work =
            (((State().iy * bh) >> kInverseShift) + 4) * (((State().ix * bw) >> kInverseShift) + 4) * p * 2;
        // Only the block passes through the region buffer: the edge copies go
        // in pieces, so the result's width does not bound the block.
        const std::int64_t output = static_cast<std::int64_t>(bw) * bh * p;
        // A reduction so strong that even one destination pixel's source
        // area passes the budget (a camera picture's file preview) takes a
        // work buffer of that area's size, within the limit.
        const std::int64_t budget = bw == 1 ? kPixRotateWorkLimit : kPixRotateWorkBytes - 1;
        if (work <= budget && output <= kPixRotateOutputBytes) {
            State().work = BlockAlloc(static_cast<std::size_t>(work));
            if (State().work) {
                State().workData = static_cast<std::uint8_t*>(BlockLock(State().work));
                State().workBytes = static_cast<std::int32_t>(work);
                if (State().workData)
                    break;
                FreeWork();
            }
        }
        bw /= 2;
        bh /= 2;
    }
    if (bw < 1)
        return kPixRotateNoBuffers;
    State().blockWidth = bw;
    State().blockHeight = bh;
    *loan = TmmRegionLoan(destination, static_cast<std::uint32_t>(bw * bh * p), mode);
    if (!*loan || loan->status() != kStatusOk)
        return kPixRotateNoBuffers;
    (*loan)->requested = destinationMask;
    (*loan)->rows = static_cast<std::uint16_t>(bh);
    (*loan)->columns = static_cast<std::uint16_t>(bw);
    return kStatusOk;
}

// The plane a handle and mask address, checked as for every engine: a
// one-channel mask names its channel's plane; any other mask holds every
// channel of the handle's plane.
Status CheckMask(TmmHandle handle, std::uint8_t mask)
{
    TmmPlaneInfo info;
    if (Status s = TmmPlaneDescOf(handle, &info); s < 0)
        return s;
    const int channels = std::popcount(mask);
    if (channels < 1 || channels > kMaxPixelBytes)
        return kPixRotateBadArguments;
    if (channels == 1) {
        const auto plane = static_cast<TmmHandle>((handle & ~7) + std::countr_zero(mask));
        if (TmmPlaneDescOf(plane, &info) < 0 || !(info.channelBits & mask))
            return kPixRotateBadArguments;
        return kStatusOk;
    }
    return (mask & info.channelBits) == info.channelBits ? kStatusOk : kPixRotateBadArguments;
}

int ProgressValue(int base, int span, std::int64_t done, std::int64_t total)
{
    const std::int64_t percent = total > 0 ? done * 100 / total : 100;
    return base + static_cast<int>((percent * span) >> 8);
}

// The block loop over the processed rectangle.
Status RunBlocks(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination, TmmRegionDesc* region,
                 const Box& processed, std::int32_t bandRows, int progressBase, int progressSpan,
                 bool reportProgress, std::int32_t* lastBottom)
{
    const std::int64_t total = static_cast<std::int64_t>(processed.Width()) * processed.Height();
    std::int64_t done = 0;
    const bool banded = State().bandCallback != nullptr;
    // Each block row starts where the one before ended, so that a band of a
    // height other than a multiple of the block's loses no rows.
    for (std::int32_t top = processed.top; top < processed.bottom;) {
        std::int32_t bottom = std::min(processed.bottom, top + State().blockHeight);
        if (banded)
            bottom = std::min(bottom, State().bandStart + bandRows);
        if (bottom <= top)
            return kPixRotateBandOverrun;
        for (std::int32_t left = processed.left; left < processed.right; left += State().blockWidth) {
            const std::int32_t right = std::min(processed.right, left + State().blockWidth);
            if (reportProgress) {
                const int answer =
                    ProgressUpdate(kProgressStepTest, ProgressValue(progressBase, progressSpan, done, total));
                if (answer != 0)
                    return static_cast<Status>(answer);
            }
            done += static_cast<std::int64_t>(right - left) * (bottom - top);
            State().block = Box{left, top, right, bottom};
            State().bounds = SourceBounds(State().block, true);
            if (State().bounds.Width() <= 0 || State().bounds.Height() <= 0)
                continue;
            region->rect = RectOf(State().block);
            if (!banded) {
                if (Status s = TmmGetRegion(region); s < 0)
                    return s;
            } else {
                region->rows = static_cast<std::uint16_t>(bottom - top);
                region->columns = static_cast<std::uint16_t>(right - left);
            }
            if (Status s = FetchSource(source, sourceMask); s != kStatusOk)
                return s;
            Sample(region->data);
            if (banded)
                region->rect.Offset(0, -State().bandStart);
            if (Status s = TmmPutRegion(region); s < 0)
                return s;
        }
        *lastBottom = bottom;
        top = bottom;
        if (banded && bottom - State().bandStart == bandRows) {
            ReplicateBandEdges(region, processed, bandRows);
            if (int answer = State().bandCallback(destination, State().bandStart, bandRows); answer != 0)
                return static_cast<Status>(answer);
            State().bandStart += bandRows;
        }
    }
    return kStatusOk;
}

// ---- Blocks across the workers ----

// One block of the processed rectangle and the source pixels it needs.
struct BlockJob {
    Box block;
    Box bounds;
};

// What a worker samples with: its copy of the state (with a work buffer of
// its own) and a region buffer of its own pool.
struct BlockWorker {
    RotateState state;
    TmmRegionPool* pool = nullptr;
    TmmRegionLoan region;
};

// A section of blocks holds at most this many destination pixels: the
// progress comes between sections.
constexpr std::int64_t kSectionPixels = std::int64_t{1} << 20;

TmmLendRect LendOf(const Box& b) { return TmmLendRect{b.left, b.top, b.right, b.bottom}; }

Box Span(const Box& a, const Box& b)
{
    if (a.Empty())
        return b;
    if (b.Empty())
        return a;
    return Box{std::min(a.left, b.left), std::min(a.top, b.top), std::max(a.right, b.right),
               std::max(a.bottom, b.bottom)};
}

// The block loop over the processed rectangle with the blocks shared out
// among the workers, a section of rows of blocks at a time: the store's
// thread lends each section's destination and source tiles, reports the
// progress the loop reported before each block, and the workers sample. Only
// without callbacks, between two images: no block then reads what another
// writes. Answers as RunBlocks; a section whose tiles do not fit a lend runs
// on this thread as the loop did.
Status RunBlocksAcross(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination, TmmRegionDesc* region,
                       const Box& processed, int progressBase, int progressSpan, bool reportProgress)
{
    const RotateState& main = State();
    const int workers = WorkerCount();
    std::vector<BlockWorker> crew(static_cast<std::size_t>(workers));
    struct Cleanup {
        std::vector<BlockWorker>& crew;
        ~Cleanup()
        {
            for (BlockWorker& w : crew) {
                {
                    TmmRegionPoolScope scope(w.pool);
                    w.region.reset();
                }
                TmmRegionPoolDestroy(w.pool);
                if (w.state.work) {
                    BlockUnlock(w.state.work);
                    BlockFree(w.state.work);
                }
            }
        }
    } cleanup{crew};
    for (BlockWorker& w : crew) {
        w.state = main;
        w.state.work = BlockAlloc(static_cast<std::size_t>(main.workBytes));
        w.state.workData = w.state.work ? static_cast<std::uint8_t*>(BlockLock(w.state.work)) : nullptr;
        w.state.edgeFlags = 0;
        w.pool = TmmRegionPoolCreate();
        if (!w.state.workData || !w.pool)
            return kPixRotateNoBuffers;
        TmmRegionPoolScope scope(w.pool);
        w.region = TmmRegionLoan(destination, region->size, region->mode);
        if (!w.region || w.region.status() != kStatusOk)
            return kPixRotateNoBuffers;
        w.region->requested = region->requested;
        w.region->rows = region->rows;
        w.region->columns = region->columns;
    }

    const std::int64_t total = static_cast<std::int64_t>(processed.Width()) * processed.Height();
    std::int64_t done = 0;
    const std::uint8_t destinationPlanes = TmmLendPlanesOf(region->requested);
    std::vector<BlockJob> jobs;
    std::vector<Status> statuses;
    for (std::int32_t top = processed.top; top < processed.bottom;) {
        // Rows of blocks until the section is large enough or its tiles
        // would not fit a lend.
        jobs.clear();
        Box target{}, needed{};
        std::int32_t bottom = top;
        bool direct = false;
        while (bottom < processed.bottom) {
            const std::int32_t rowBottom = std::min(processed.bottom, bottom + main.blockHeight);
            std::vector<BlockJob> row;
            Box rowTarget = target, rowNeeded = needed;
            for (std::int32_t left = processed.left; left < processed.right; left += main.blockWidth) {
                BlockJob job;
                job.block = Box{left, bottom, std::min(processed.right, left + main.blockWidth), rowBottom};
                State().block = job.block;
                job.bounds = SourceBounds(job.block, true);
                row.push_back(job);
                rowTarget = Span(rowTarget, job.block);
                if (!job.bounds.Empty())
                    rowNeeded = Span(rowNeeded, job.bounds);
            }
            const std::int64_t pages =
                TmmLendPagesNeeded(destination, kTmmLendAllPlanes, destinationPlanes, LendOf(rowTarget)) +
                (rowNeeded.Empty() ? 0 : TmmLendPagesNeeded(source, kTmmLendAllPlanes, 0, LendOf(rowNeeded)));
            if (pages > TmmLendPageBudget()) {
                if (jobs.empty()) {
                    // One row of blocks alone is more than a lend may hold.
                    direct = true;
                    jobs = std::move(row);
                    bottom = rowBottom;
                }
                break;
            }
            jobs.insert(jobs.end(), row.begin(), row.end());
            target = rowTarget;
            needed = rowNeeded;
            bottom = rowBottom;
            if (static_cast<std::int64_t>(target.Width()) * target.Height() >= kSectionPixels)
                break;
        }
        // The progress the loop reported before each block, and its cancel.
        for (const BlockJob& job : jobs) {
            if (reportProgress) {
                const int answer =
                    ProgressUpdate(kProgressStepTest, ProgressValue(progressBase, progressSpan, done, total));
                if (answer != 0)
                    return static_cast<Status>(answer);
            }
            done += static_cast<std::int64_t>(job.block.Width()) * job.block.Height();
        }
        statuses.assign(jobs.size(), kStatusOk);
        auto one = [&](int w, int i) {
            BlockWorker& bw = crew[static_cast<std::size_t>(w)];
            const BlockJob& job = jobs[static_cast<std::size_t>(i)];
            TmmRegionPoolScope pool(bw.pool);
            workerState = &bw.state;
            bw.state.block = job.block;
            bw.state.bounds = job.bounds;
            // The destination is lent to be overwritten: its tiles' new pages
            // hold only what the blocks put. A block that maps wholly
            // outside the source samples nothing but still goes through, so
            // that it puts back what the destination held there.
            const bool samples = !job.bounds.Empty() && job.bounds.Width() > 0 && job.bounds.Height() > 0;
            bw.region->rect = RectOf(job.block);
            Status s = TmmGetRegion(bw.region.get());
            if (s >= 0)
                s = samples ? FetchSource(source, sourceMask) : kStatusOk;
            if (s == kStatusOk) {
                if (samples)
                    Sample(bw.region->data);
                s = TmmPutRegion(bw.region.get());
            }
            workerState = nullptr;
            statuses[static_cast<std::size_t>(i)] = s;
        };
        const int count = static_cast<int>(jobs.size());
        if (direct) {
            for (int i = 0; i < count; ++i)
                one(0, i);
        } else {
            TmmLendScope lend;
            if (Status s = TmmLendWrite(destination, destinationPlanes, LendOf(target), true); s < 0)
                return s;
            if (Status s = TmmLendRead(destination, kTmmLendAllPlanes, LendOf(target)); s < 0)
                return s;
            if (!needed.Empty())
                if (Status s = TmmLendRead(source, kTmmLendAllPlanes, LendOf(needed)); s < 0)
                    return s;
            TmmLendMaterialize();
            WorkersRun(count, [&](int w, int i) {
                TmmWorkerScope worker;
                one(w, i);
            });
        }
        for (Status s : statuses)
            if (s != kStatusOk)
                return s;
        top = bottom;
    }
    for (const BlockWorker& w : crew)
        State().edgeFlags |= w.state.edgeFlags;
    return kStatusOk;
}

}  // namespace

void TmmComputeSinCos(std::int16_t angle)
{
    State().angle = angle;
    const std::int32_t s = FixedSinCos(angle, false);
    const std::int32_t c = FixedSinCos(angle, true);
    State().sinAbs = s < 0 ? -s : s;
    State().cosAbs = c < 0 ? -c : c;
    State().sinSign = (s > 0) - (s < 0);
    State().cosSign = (c > 0) - (c < 0);
    State().axisAligned = s == 0 || c == 0;
}

void TmmSetInterpolation(int mode) { settings.interpolation = mode; }

int TmmGetInterpolation() { return settings.interpolation; }

void TmmSetRotateOptions(int /*pixelSize*/, TmmSourceCallback sourceCallback, TmmBandCallback bandCallback)
{
    settings.sourceCallback = sourceCallback;
    settings.bandCallback = bandCallback;
    if (bandCallback)
        settings.bandStart = 0;
}

int TmmRotateEdgeFlags() { return settings.edgeFlags; }

void TmmRotateReset() { settings = RotateState{}; }

namespace {

// A rotation or scaling works on its own copy of the settings; the options
// set for it are spent whatever its outcome, and its buffer goes with it.
class CallScope {
public:
    CallScope() : outer_(std::exchange(callState, &call_))
    {
        call_ = settings;
        call_.edgeFlags = 0;
        settings.sourceCallback = nullptr;
        settings.bandCallback = nullptr;
        settings.bandStart = 0;
    }
    ~CallScope()
    {
        FreeWork();
        settings.edgeFlags = callState->edgeFlags;
        callState = outer_;
    }
    CallScope(const CallScope&) = delete;
    CallScope& operator=(const CallScope&) = delete;

private:
    RotateState call_;
    RotateState* outer_;
};

// Draws the mapping the state holds over the processed rectangle (cut to
// clip): the block loop, the edge mending at angle 0 and the callbacks' last
// calls.
Status Render(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination, std::uint8_t destinationMask,
              std::uint8_t regionMode, const Box& processedUncut, const Rect16& clip, Rect16* outputRect,
              int progressBase, int progressSpan, bool reportProgress)
{
    if (Status s = CheckMask(source, sourceMask); s < 0)
        return s;
    if (Status s = CheckMask(destination, destinationMask); s < 0)
        return s;
    if (std::popcount(sourceMask) != std::popcount(destinationMask))
        return kPixRotateBadArguments;
    State().pixelBytes = std::popcount(sourceMask);

    const Box processed = processedUncut.Cut(BoxOf(clip));
    if (outputRect)
        *outputRect = processed.Empty() ? Rect16{} : RectOf(processed);

    std::int32_t bandRows = 0;
    if (State().bandCallback) {
        TmmPlaneInfo info;
        if (Status s = TmmPlaneDescOf(destination, &info); s < 0)
            return s;
        bandRows = info.rows;
    }

    TmmRegionLoan region;
    Status status = AllocateBuffers(destination, destinationMask, regionMode, &region);
    std::int32_t lastBottom = State().bandStart;
    // Blocks go across the workers unless a callback sees them one by one, a
    // block could read what another writes (the source is the destination)
    // or a put through the mask would write the mask plane too.
    const bool across = !State().bandCallback && !State().sourceCallback && (source & ~7) != (destination & ~7) &&
                        !(regionMode & kTmmModeBlend);
    if (status == kStatusOk && !processed.Empty())
        status = across ? RunBlocksAcross(source, sourceMask, destination, region.get(), processed, progressBase,
                                          progressSpan, reportProgress)
                        : RunBlocks(source, sourceMask, destination, region.get(), processed, bandRows, progressBase,
                                    progressSpan, reportProgress, &lastBottom);

    if (region && status != kPixRotateNoBuffers) {
        if (!State().bandCallback) {
            if (State().angle == 0 && State().edgeFlags != 0)
                ReplicateEdges(region.get(), processed, true, true);
        } else if (status == kStatusOk && lastBottom - State().bandStart > 0) {
            ReplicateBandEdges(region.get(), processed, lastBottom - State().bandStart);
        }
    }
    region.reset();

    // The closing call only lets the source let go of what it holds; the run's
    // own status is already settled.
    if (State().sourceCallback && status == kStatusOk)
        (void)State().sourceCallback(source, State().workData, 0, 0, 0, 0);
    if (State().bandCallback) {
        if (status == kStatusOk && lastBottom - State().bandStart > 0) {
            if (int answer = State().bandCallback(destination, State().bandStart, lastBottom - State().bandStart);
                answer != 0)
                status = static_cast<Status>(answer);
        }
        State().bandCallback(destination, 0, 0);
    }
    return status;
}

// The pre-shrink steps: whole source pixels per destination pixel.
void TakeInverse(std::int64_t ix, std::int64_t iy)
{
    State().ix = ix;
    State().iy = iy;
    State().kx = static_cast<std::int32_t>(ix >> kInverseShift);
    State().ky = static_cast<std::int32_t>(iy >> kInverseShift);
}

}  // namespace

Status TmmRotateRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination,
                       std::uint8_t destinationMask, std::uint8_t regionMode, const Rect16& sourceRect,
                       Rect16* outputRect, const Rect16& clip, std::int32_t centreX, std::int32_t centreY,
                       std::int32_t xScale, std::int32_t yScale, std::int16_t angle, bool boundsOnly,
                       int progressBase, int progressSpan, bool reportProgress)
{
    CallScope scope;

    // A scale can arrive from a project file: 0 would divide by zero and a
    // negative one has no meaning.
    if (xScale <= 0 || yScale <= 0)
        return kPixRotateBadArguments;

    State().source = BoxOf(sourceRect);
    TmmComputeSinCos(angle);
    TakeInverse(kInverseOne, kInverseOne);
    State().sourceCx = State().sourceCy = 0;
    State().destCx = State().destCy = 0;

    const std::int64_t w = (static_cast<std::int64_t>(State().source.Width()) * xScale + 127) >> 8;
    const std::int64_t h = (static_cast<std::int64_t>(State().source.Height()) * yScale + 127) >> 8;
    if (w > INT32_MAX / 16 || h > INT32_MAX / 16)
        return kPixRotateBadArguments;
    const Box size = SourceBounds(Box{0, 0, static_cast<std::int32_t>(w), static_cast<std::int32_t>(h)}, false);
    const std::int32_t width = size.Width(), height = size.Height();

    // The inverse of a scale in 1/256 is itself rounded to 1/256.
    TakeInverse(std::int64_t{(xScale / 2 + 65536) / xScale} << (kInverseShift - 8),
                std::int64_t{(yScale / 2 + 65536) / yScale} << (kInverseShift - 8));
    State().sourceCx = (static_cast<std::int64_t>(State().source.left) + State().source.right) * 8 / 2;
    State().sourceCy = (static_cast<std::int64_t>(State().source.top) + State().source.bottom) * 8 / 2;
    State().destCx = centreX;
    State().destCy = centreY;

    Box result;
    result.left = static_cast<std::int32_t>((static_cast<std::int64_t>(centreX) + 4) / 8 - width / 2);
    result.top = static_cast<std::int32_t>((static_cast<std::int64_t>(centreY) + 4) / 8 - height / 2);
    result.right = result.left + width;
    result.bottom = result.top + height;
    if (boundsOnly) {
        if (!FitsRect16(result))
            return kPixRotateBadArguments;
        if (outputRect)
            *outputRect = RectOf(result);
        return kStatusOk;
    }
    // The result's own size is rounded: two more pixels on every side take
    // what the rounding may have left out.
    const Box processed{result.left - 2, result.top - 2, result.right + 2, result.bottom + 2};
    return Render(source, sourceMask, destination, destinationMask, regionMode, processed, clip, outputRect,
                  progressBase, progressSpan, reportProgress);
}

Status TmmScaleRegion(TmmHandle source, std::uint8_t sourceMask, TmmHandle destination,
                      std::uint8_t destinationMask, std::uint8_t regionMode, const Rect16& sourceRect,
                      const Rect16& destinationRect, int phase, Rect16* outputRect, const Rect16& clip,
                      int progressBase, int progressSpan, bool reportProgress)
{
    CallScope scope;
    if (sourceRect.IsEmpty() || destinationRect.IsEmpty() || phase < 0 || phase > 7)
        return kPixRotateBadArguments;

    const Box from = BoxOf(sourceRect), to = BoxOf(destinationRect);
    State().source = from;
    TmmComputeSinCos(0);
    // Truncated, so that the last pixel's sample stays short of the source's
    // far edge; the first one's lies at or after its near edge.
    TakeInverse((static_cast<std::int64_t>(from.Width()) << kInverseShift) / to.Width(),
                (static_cast<std::int64_t>(from.Height()) << kInverseShift) / to.Height());
    State().sourceCx = (static_cast<std::int64_t>(from.left) + from.right) * 4;
    State().sourceCy = (static_cast<std::int64_t>(from.top) + from.bottom) * 4;
    State().destCx = (static_cast<std::int64_t>(to.left) + to.right) * 4 - phase;
    State().destCy = (static_cast<std::int64_t>(to.top) + to.bottom) * 4 - phase;
    return Render(source, sourceMask, destination, destinationMask, regionMode, to, clip, outputRect, progressBase,
                  progressSpan, reportProgress);
}
