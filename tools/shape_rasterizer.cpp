#include "tools/shape_rasterizer.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "document/image_record.h"
#include "platform/memory_block.h"
#include "store/pixel_rows.h"
#include "store/plane_access.h"
#include "store/region_buffers.h"
#include "store/store_versions.h"

namespace {

// Outline coordinates are in 1/8 pixel; the nib is sampled 8 x 8 per pixel.
constexpr int kSub = 8;
constexpr int kPhases = kSub * kSub;

// The nib work block: the nib bitmap at its start, the 64 phase masks from
// kNibMaskOffset. Once the masks exist, its start serves as the coverage
// window and then as the coverage rows of compositing.
constexpr std::size_t kNibWorkBytes = 65536;
constexpr std::size_t kNibMaskOffset = 0x8000;

// Bezier flattening works on outline coordinates x 256.
constexpr int kBezierShift = 8;
constexpr int kBezierRound = 127;
constexpr int kBezierDepthLimit = 4;
constexpr std::int64_t kBezierFlatness = 5000;
// Control points of a quarter arc lie this far (in 1/256) from its ends toward
// the corner of its box: close to the 0.5523 of a circle's best cubic.
constexpr int kArcControl = 141;

// Outline kinds.
constexpr int kOutlinePolyline = 1;
constexpr int kOutlineCurve = 3;
constexpr int kOutlinePolygon = 6;
constexpr int kOutlineBox = 8;
constexpr int kOutlineOther = 9;
constexpr int kOutlineEllipse = 10;

// Internal gradient codes (the description's modes map onto them).
constexpr int kGradientSolid = 0;
constexpr int kGradientColumns = 1;  // left to right: one value per column
constexpr int kGradientRows = 2;     // top to bottom: one value per row
constexpr int kGradientBox = 4;      // concentric rectangles

// Coverage is gathered in a window of the coverage image, reloaded with the
// stamp point this far from its left and top edge.
constexpr int kWindowSize = 64;
constexpr int kWindowMargin = 32;

// Compositing and fill painting: blocks of at most 64 rows and 256 columns,
// aligned so that none crosses a tile of the store (256 columns, 192 rows).
constexpr int kBlockRows = 64;
constexpr int kBlockColumns = 256;
constexpr std::uint32_t kRegionBytes = kBlockRows * kBlockColumns;

// Fill mask values.
constexpr std::uint8_t kFillInside = 255;
constexpr std::uint8_t kFillEdge = 1;
constexpr std::uint8_t kFillOutside = 0;

struct PointQ {
    std::int32_t x = 0;
    std::int32_t y = 0;
    friend bool operator==(const PointQ&, const PointQ&) = default;
};

// The outline: points in 1/8 pixel, appended segment by segment.
struct Outline {
    PointQ* points = nullptr;
    int count = 0;

    // Stores from only into an empty list, then to; nothing past the limit.
    void Append(PointQ from, PointQ to)
    {
        if (count == 0)
            points[count++] = from;
        if (count < kShapeMaxPoints)
            points[count++] = to;
    }
};

struct PixelRect {
    int left = 0;
    int top = 0;
    int right = 0;  // exclusive
    int bottom = 0;
    bool Empty() const { return left >= right || top >= bottom; }
};

// Everything one call works with.
struct Raster {
    ImageBuffer* buffer = nullptr;
    TmmHandle image = 0;
    int width = 0;
    int height = 0;
    int resolution = 0;
    bool intoMask = false;
    int planes = 0;
    std::uint8_t channelBits[4] = {};
    std::uint8_t strokeColour[4] = {};
    std::uint8_t fillColour[4] = {};
    std::uint8_t gradientColour[4] = {};

    int code = 0;
    int cornerMode = 0;  // 0 none, 1 size in 1/100 inch, 2 percent of half the shorter side
    int cornerSize = 0;
    int nibShape = kNibCircle;
    int pen = 1;
    bool strokeOn = false;
    bool edgeStroke = false;  // the stroke only smooths the fill's edge
    bool fillOn = false;
    int gradient = kGradientSolid;
    int gradientParameter = 0;
    Rect16 bounds;              // pixels, normalised
    std::int32_t x0 = 0, y0 = 0, x1 = 0, y1 = 0;  // bounds x 8

    Outline outline;
    int n = 1;
    std::uint8_t* work = nullptr;

    TmmHandle coverage = 0;
    PixelRect window;
    bool windowLoaded = false;
    bool windowDirty = false;
    PixelRect touched;
    bool anyTouched = false;
    Status failure = kStatusOk;

    const std::uint8_t* Mask(int py, int px) const
    {
        return work + kNibMaskOffset + static_cast<std::size_t>(py * kSub + px) * n * n;
    }
};

int Sign(std::int64_t v) { return (v > 0) - (v < 0); }

// ---- Nib ----

void BuildNibBitmap(int shape, int s, std::uint8_t* bitmap)
{
    std::memset(bitmap, 0, static_cast<std::size_t>(s) * s);
    const int c = s / 2;
    auto setRun = [&](int row, int from, int to) {  // columns from..to inclusive
        if (row < 0 || row >= s)
            return;
        from = std::max(from, 0);
        to = std::min(to, s - 1);
        for (int j = from; j <= to; ++j)
            bitmap[row * s + j] = 255;
    };
    switch (shape) {
    case kNibSquare:
        for (int i = 0; i < s; ++i)
            setRun(i, 0, s - 1);
        break;
    case kNibDiamond:
        for (int i = 0; i < s; ++i) {
            const int d = c - std::abs(i - c);
            const int lo = std::max(0, c - d);
            const int hi = std::min(s - 1, c + d);
            setRun(i, lo, hi - 1);
        }
        break;
    case kNibHorizontalBar: {
        const int t = s / 10 + 1;
        for (int i = c - t; i <= c + t; ++i)
            setRun(i, 0, s - 1);
        break;
    }
    case kNibVerticalBar: {
        const int t = s / 10 + 1;
        for (int i = 0; i < s; ++i)
            setRun(i, c - t, c + t);
        break;
    }
    case kNibFallingDiagonal:
        for (int i = 0; i < s; ++i)
            setRun(i, std::min(i, s - 1), std::min(s / 4 + 1 + i, s - 1));
        break;
    case kNibRisingDiagonal:
        for (int i = 0; i < s; ++i)
            setRun(i, std::max(s - s / 4 - 2 - i, 0), std::max(s - 1 - i, 0));
        break;
    default:
        for (int i = 0; i < s; ++i)
            for (int j = 0; j < s; ++j)
                if ((i - c) * (i - c) + (j - c) * (j - c) <= c * c)
                    bitmap[i * s + j] = 255;
        break;
    }
}

// Each mask pixel is the mean of the 8 x 8 samples it covers at its phase,
// so a stamp is a byte-wise maximum without arithmetic.
void BuildMasksFromBitmap(const std::uint8_t* bitmap, int s, int n, std::uint8_t* masks)
{
    for (int py = 0; py < kSub; ++py) {
        for (int px = 0; px < kSub; ++px) {
            std::uint8_t* mask = masks + static_cast<std::size_t>(py * kSub + px) * n * n;
            for (int u = 0; u < n; ++u) {
                for (int v = 0; v < n; ++v) {
                    int sum = 0;
                    for (int r = kSub * u - py; r < kSub * u - py + kSub; ++r) {
                        if (r < 0 || r >= s)
                            continue;
                        for (int q = kSub * v - px; q < kSub * v - px + kSub; ++q)
                            if (q >= 0 && q < s)
                                sum += bitmap[r * s + q];
                    }
                    mask[u * n + v] = static_cast<std::uint8_t>((sum + 31) >> 6);
                }
            }
        }
    }
}

// ---- Outline ----

void FlattenBezier(Outline& out, const std::int64_t (&p)[8], int depth)
{
    const std::int64_t flatness = std::llabs(p[0] - p[2]) + std::llabs(p[1] - p[3]) + std::llabs(p[2] - p[4]) +
                                  std::llabs(p[3] - p[5]) + std::llabs(p[4] - p[6]) + std::llabs(p[5] - p[7]);
    if (depth < kBezierDepthLimit && flatness >= kBezierFlatness) {
        std::int64_t left[8], right[8];
        for (int a = 0; a < 2; ++a) {
            const std::int64_t p01 = (p[a] + p[2 + a]) >> 1;
            const std::int64_t p12 = (p[2 + a] + p[4 + a]) >> 1;
            const std::int64_t p23 = (p[4 + a] + p[6 + a]) >> 1;
            const std::int64_t p012 = (p01 + p12) >> 1;
            const std::int64_t p123 = (p12 + p23) >> 1;
            const std::int64_t mid = (p012 + p123) >> 1;
            left[a] = p[a];
            left[2 + a] = p01;
            left[4 + a] = p012;
            left[6 + a] = mid;
            right[a] = mid;
            right[2 + a] = p123;
            right[4 + a] = p23;
            right[6 + a] = p[6 + a];
        }
        FlattenBezier(out, left, depth + 1);
        FlattenBezier(out, right, depth + 1);
        return;
    }
    auto back = [&](int i) {
        return PointQ{static_cast<std::int32_t>((p[2 * i] + kBezierRound) >> kBezierShift),
                      static_cast<std::int32_t>((p[2 * i + 1] + kBezierRound) >> kBezierShift)};
    };
    for (int i = 0; i < 3; ++i)
        out.Append(back(i), back(i + 1));
}

// A cubic from a through b and c to d, all in 1/8 pixel.
void AppendBezier(Outline& out, PointQ a, PointQ b, PointQ c, PointQ d)
{
    const std::int64_t p[8] = {
        std::int64_t{a.x} << kBezierShift, std::int64_t{a.y} << kBezierShift,
        std::int64_t{b.x} << kBezierShift, std::int64_t{b.y} << kBezierShift,
        std::int64_t{c.x} << kBezierShift, std::int64_t{c.y} << kBezierShift,
        std::int64_t{d.x} << kBezierShift, std::int64_t{d.y} << kBezierShift,
    };
    FlattenBezier(out, p, 1);
}

std::int32_t TowardCorner(std::int32_t from, std::int32_t corner)
{
    return from + static_cast<std::int32_t>((static_cast<std::int64_t>(corner - from) * kArcControl + 127) >> 8);
}

// A quarter arc from a to b bulging toward the corner between them.
void AppendArc(Outline& out, PointQ a, PointQ b, PointQ corner)
{
    AppendBezier(out, a, PointQ{TowardCorner(a.x, corner.x), TowardCorner(a.y, corner.y)},
                 PointQ{TowardCorner(b.x, corner.x), TowardCorner(b.y, corner.y)}, b);
}

void BuildEllipse(Raster& r)
{
    const std::int32_t left = r.x0, top = r.y0, right = r.x1 + 1, bottom = r.y1 + 1;
    const std::int32_t mx = (left + right + 1) / 2;
    const std::int32_t my = (top + bottom + 1) / 2;
    const PointQ north{mx, top}, east{right, my}, south{mx, bottom}, west{left, my};
    AppendArc(r.outline, north, east, PointQ{right, top});
    AppendArc(r.outline, east, south, PointQ{right, bottom});
    AppendArc(r.outline, south, west, PointQ{left, bottom});
    AppendArc(r.outline, west, north, PointQ{left, top});
}

void BuildRoundRect(Raster& r)
{
    const std::int32_t left = r.x0, top = r.y0, right = r.x1 + 1, bottom = r.y1 + 1;
    const std::int64_t half = std::min(right - left, bottom - top) / 2;
    std::int64_t b = r.cornerMode == 1
                         ? std::min<std::int64_t>(std::int64_t{r.cornerSize} * r.resolution * kSub / 100, half)
                         : std::int64_t{r.cornerSize} * half / 100;
    b = std::clamp<std::int64_t>(b, 0, half);
    const auto rb = static_cast<std::int32_t>(b);
    Outline& o = r.outline;
    auto side = [&](PointQ a, PointQ z) {
        if (!(a == z))
            o.Append(a, z);
    };
    const PointQ leftTop{left, top + rb}, topLeft{left + rb, top};
    const PointQ topRight{right - rb, top}, rightTop{right, top + rb};
    const PointQ rightBottom{right, bottom - rb}, bottomRight{right - rb, bottom};
    const PointQ bottomLeft{left + rb, bottom}, leftBottom{left, bottom - rb};
    if (rb > 0)
        AppendArc(o, leftTop, topLeft, PointQ{left, top});
    side(topLeft, topRight);
    if (rb > 0)
        AppendArc(o, topRight, rightTop, PointQ{right, top});
    side(rightTop, rightBottom);
    if (rb > 0)
        AppendArc(o, rightBottom, bottomRight, PointQ{right, bottom});
    side(bottomRight, bottomLeft);
    if (rb > 0)
        AppendArc(o, bottomLeft, leftBottom, PointQ{left, bottom});
    side(leftBottom, leftTop);
    // A box too small for any side or arc still has its single point.
    if (o.count == 0)
        o.Append(leftTop, leftTop);
}

void BuildOutline(Raster& r, const ShapeDescription& d)
{
    Outline& o = r.outline;
    auto scaled = [](const Point16& p) { return PointQ{p.x * kSub, p.y * kSub}; };
    const int count = d.points ? std::max<int>(d.pointCount, 0) : 0;
    switch (r.code) {
    case kOutlinePolyline:
    case kOutlinePolygon:
        if (count < 2)
            return;
        for (int i = 0; i + 1 < count; ++i)
            o.Append(scaled(d.points[i]), scaled(d.points[i + 1]));
        if (r.code == kOutlinePolygon && !(d.points[count - 1] == d.points[0]))
            o.Append(scaled(d.points[count - 1]), scaled(d.points[0]));
        return;
    case kOutlineCurve:
        if (count < 4)
            return;
        AppendBezier(o, scaled(d.points[0]), scaled(d.points[2]), scaled(d.points[3]), scaled(d.points[1]));
        return;
    case kOutlineBox:
        if (r.cornerMode != 0) {
            BuildRoundRect(r);
            return;
        }
        {
            const PointQ c0{r.x0, r.y0}, c1{r.x1, r.y0}, c2{r.x1, r.y1}, c3{r.x0, r.y1};
            o.Append(c0, c1);
            o.Append(c1, c2);
            o.Append(c2, c3);
            o.Append(c3, c0);
        }
        return;
    default:
        BuildEllipse(r);
        return;
    }
}

// ---- Blocks of the image ----

// Calls f(left, top, columns, rows) for blocks of the rectangle aligned to 64
// rows and 256 columns; stops at the first failure.
template <class F>
Status ForEachBlock(const PixelRect& area, F&& f)
{
    for (int y = area.top; y < area.bottom;) {
        const int yEnd = std::min(area.bottom, (y / kBlockRows + 1) * kBlockRows);
        for (int x = area.left; x < area.right;) {
            const int xEnd = std::min(area.right, (x / kBlockColumns + 1) * kBlockColumns);
            if (Status s = f(x, y, xEnd - x, yEnd - y); s < 0)
                return s;
            x = xEnd;
        }
        y = yEnd;
    }
    return kStatusOk;
}

// A region buffer for one channel of the target, painting through the
// selection mask unless the mask itself is the target.
TmmRegionLoan BorrowRegion(const Raster& r)
{
    const std::uint8_t mode = r.intoMask ? kTmmViewNative : static_cast<std::uint8_t>(kTmmViewNative | kTmmModeBlend);
    return TmmRegionLoan(r.image, kRegionBytes, mode);
}

// Reads a block of one channel into the region, lets edit change its bytes
// (stride = columns) and writes it back.
template <class F>
Status EditBlock(TmmRegionDesc* region, std::uint8_t channel, int left, int top, int columns, int rows, F&& edit)
{
    region->requested = channel;
    region->rect = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                          static_cast<std::int16_t>(left + columns), static_cast<std::int16_t>(top + rows)};
    if (Status s = TmmGetRegion(region); s < 0)
        return s;
    edit(region->data);
    return TmmPutRegion(region);
}

// ---- Fill ----

// Sutherland-Hodgman against one side of the image: keeps the points for which
// inside() holds and puts the crossing points on the side, which joins the
// places where the outline leaves and re-enters the image along the border.
template <class Inside, class Cross>
void ClipAgainst(const std::vector<PointQ>& in, std::vector<PointQ>& out, Inside inside, Cross cross)
{
    out.clear();
    const std::size_t count = in.size();
    for (std::size_t i = 0; i < count; ++i) {
        const PointQ& a = in[i];
        const PointQ& b = in[(i + 1) % count];
        const bool ina = inside(a), inb = inside(b);
        if (ina)
            out.push_back(a);
        if (ina != inb)
            out.push_back(cross(a, b));
    }
}

std::int32_t Interpolate(std::int32_t a0, std::int32_t a1, std::int32_t b0, std::int32_t b1, std::int32_t at)
{
    // The b value where the segment (a0, b0)-(a1, b1) meets a = at, rounded.
    const double t = static_cast<double>(at - a0) / (a1 - a0);
    return static_cast<std::int32_t>(std::lround(b0 + t * (b1 - b0)));
}

std::vector<PointQ> ClipToImage(std::vector<PointQ> poly, int width, int height)
{
    std::vector<PointQ> tmp;
    const std::int32_t xMax = width - 1, yMax = height - 1;
    ClipAgainst(poly, tmp, [](PointQ p) { return p.x >= 0; },
                [](PointQ a, PointQ b) { return PointQ{0, Interpolate(a.x, b.x, a.y, b.y, 0)}; });
    ClipAgainst(tmp, poly, [=](PointQ p) { return p.x <= xMax; },
                [=](PointQ a, PointQ b) { return PointQ{xMax, Interpolate(a.x, b.x, a.y, b.y, xMax)}; });
    ClipAgainst(poly, tmp, [](PointQ p) { return p.y >= 0; },
                [](PointQ a, PointQ b) { return PointQ{Interpolate(a.y, b.y, a.x, b.x, 0), 0}; });
    ClipAgainst(tmp, poly, [=](PointQ p) { return p.y <= yMax; },
                [=](PointQ a, PointQ b) { return PointQ{Interpolate(a.y, b.y, a.x, b.x, yMax), yMax}; });
    return poly;
}

struct FillMask {
    std::uint8_t* bytes;
    PixelRect area;
    int stride;
    std::uint8_t& At(int x, int y) { return bytes[(y - area.top) * stride + (x - area.left)]; }
    bool Contains(int x, int y) const { return x >= area.left && x < area.right && y >= area.top && y < area.bottom; }
};

void DrawMaskLine(FillMask& m, PointQ a, PointQ b)
{
    const std::int32_t dx = std::abs(b.x - a.x), dy = -std::abs(b.y - a.y);
    const int sx = a.x < b.x ? 1 : -1, sy = a.y < b.y ? 1 : -1;
    std::int32_t err = dx + dy;
    std::int32_t x = a.x, y = a.y;
    for (;;) {
        if (m.Contains(x, y))
            m.At(x, y) = kFillEdge;
        if (x == b.x && y == b.y)
            break;
        const std::int32_t e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y += sy;
        }
    }
}

// Clears every run of 255 connected (through rows and columns) to the edge of
// the area: what remains non-zero is the inside and the outline. An explicit
// stack of seeds, so that deep pockets of a winding outline are cleared too.
void ClearOutside(FillMask& m)
{
    std::vector<PointQ> seeds;
    const PixelRect& a = m.area;
    for (int x = a.left; x < a.right; ++x) {
        seeds.push_back({x, a.top});
        seeds.push_back({x, a.bottom - 1});
    }
    for (int y = a.top; y < a.bottom; ++y) {
        seeds.push_back({a.left, y});
        seeds.push_back({a.right - 1, y});
    }
    while (!seeds.empty()) {
        const PointQ p = seeds.back();
        seeds.pop_back();
        if (m.At(p.x, p.y) != kFillInside)
            continue;
        int l = p.x, r = p.x;
        while (l > a.left && m.At(l - 1, p.y) == kFillInside)
            --l;
        while (r + 1 < a.right && m.At(r + 1, p.y) == kFillInside)
            ++r;
        for (int x = l; x <= r; ++x)
            m.At(x, p.y) = kFillOutside;
        for (const int y : {p.y - 1, p.y + 1}) {
            if (y < a.top || y >= a.bottom)
                continue;
            for (int x = l; x <= r; ++x) {
                if (m.At(x, y) != kFillInside)
                    continue;
                seeds.push_back({x, y});
                while (x + 1 <= r && m.At(x + 1, y) == kFillInside)
                    ++x;
            }
        }
    }
}

Status PaintFill(Raster& r, FillMask& m)
{
    // Ramps per plane: for rows, columns or the box distance.
    int rampLength = 0;
    const int shapeWidth = r.bounds.right - r.bounds.left + 1;
    const int shapeHeight = r.bounds.bottom - r.bounds.top + 1;
    if (r.gradient == kGradientRows)
        rampLength = shapeHeight;
    else if (r.gradient == kGradientColumns)
        rampLength = shapeWidth;
    else if (r.gradient == kGradientBox)
        rampLength = std::min((shapeWidth + 1) / 2, (shapeHeight + 1) / 2);
    BlockHandle rampBlock = 0;
    std::uint8_t* ramps = nullptr;
    if (rampLength > 0) {
        rampBlock = BlockAlloc(static_cast<std::size_t>(rampLength) * r.planes);
        ramps = rampBlock ? static_cast<std::uint8_t*>(BlockLock(rampBlock)) : nullptr;
        if (!ramps) {
            BlockFree(rampBlock);
            return kStatusNoMemory;
        }
        for (int c = 0; c < r.planes; ++c)
            ShapeBuildRamp(r.fillColour[c], r.gradientColour[c], rampLength, r.gradientParameter,
                           ramps + static_cast<std::size_t>(c) * rampLength);
    }

    TmmRegionLoan loan = BorrowRegion(r);
    Status status = loan.status();
    for (int c = 0; c < r.planes && status >= 0; ++c) {
        const std::uint8_t* ramp = ramps ? ramps + static_cast<std::size_t>(c) * rampLength : nullptr;
        const std::uint8_t solid = r.fillColour[c];
        const std::uint8_t outer = r.gradientColour[c];
        status = ForEachBlock(m.area, [&](int left, int top, int columns, int rows) {
            return EditBlock(loan.get(), r.channelBits[c], left, top, columns, rows, [&](std::uint8_t* data) {
                for (int y = 0; y < rows; ++y) {
                    const int iy = top + y;
                    for (int x = 0; x < columns; ++x) {
                        const int ix = left + x;
                        if (m.At(ix, iy) == kFillOutside)
                            continue;
                        std::uint8_t v = solid;
                        if (r.gradient == kGradientRows) {
                            v = ramp[std::clamp(iy - r.bounds.top, 0, rampLength - 1)];
                        } else if (r.gradient == kGradientColumns) {
                            v = ramp[std::clamp(ix - r.bounds.left, 0, rampLength - 1)];
                        } else if (r.gradient == kGradientBox) {
                            const int dx = std::min(ix - r.bounds.left, r.bounds.right - ix);
                            const int dy = std::min(iy - r.bounds.top, r.bounds.bottom - iy);
                            const int d = std::max(std::min(dx, dy), 0);
                            v = d < rampLength ? ramp[d] : outer;
                        }
                        data[y * columns + x] = v;
                    }
                }
            });
        });
    }
    if (rampBlock) {
        BlockUnlock(rampBlock);
        BlockFree(rampBlock);
    }
    return status;
}

Status FillShape(Raster& r)
{
    const Outline& o = r.outline;
    if (!r.fillOn || o.count < 3 || !(o.points[0] == o.points[o.count - 1]))
        return kStatusOk;
    std::vector<PointQ> poly;
    poly.reserve(static_cast<std::size_t>(o.count));
    std::int32_t minX = INT32_MAX, minY = INT32_MAX, maxX = INT32_MIN, maxY = INT32_MIN;
    for (int i = 0; i + 1 < o.count; ++i) {  // the last point repeats the first
        const PointQ p{o.points[i].x >> 3, o.points[i].y >> 3};
        poly.push_back(p);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    // One pixel of margin keeps the outside connected around the shape.
    PixelRect area{std::max(minX - 1, 0), std::max(minY - 1, 0), std::min(maxX + 2, r.width),
                   std::min(maxY + 2, r.height)};
    if (area.Empty())
        return kStatusOk;
    const std::vector<PointQ> clipped = ClipToImage(std::move(poly), r.width, r.height);
    if (clipped.empty())
        return kStatusOk;

    const int stride = area.right - area.left;
    const std::size_t bytes = static_cast<std::size_t>(stride) * (area.bottom - area.top);
    BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return kStatusNoMemory;
    Status status;
    {
        BlockLockGuard guard(block);
        if (!guard) {
            status = kStatusNoMemory;
        } else {
            FillMask m{guard.as<std::uint8_t>(), area, stride};
            std::memset(m.bytes, kFillInside, bytes);
            for (std::size_t i = 0; i < clipped.size(); ++i)
                DrawMaskLine(m, clipped[i], clipped[(i + 1) % clipped.size()]);
            ClearOutside(m);
            status = PaintFill(r, m);
        }
    }
    BlockFree(block);
    return status;
}

// ---- Stroke ----

Status FlushWindow(Raster& r)
{
    if (!r.windowLoaded || !r.windowDirty)
        return kStatusOk;
    r.windowDirty = false;
    if (Status s = TmmSelectPlane(r.coverage); s < 0)
        return s;
    return TmmWriteRect(r.work, static_cast<std::uint16_t>(r.window.top), static_cast<std::uint16_t>(r.window.left),
                        static_cast<std::uint16_t>(r.window.bottom - r.window.top),
                        static_cast<std::uint16_t>(r.window.right - r.window.left));
}

Status LoadWindow(Raster& r, int px, int py)
{
    if (Status s = FlushWindow(r); s < 0)
        return s;
    const int ww = std::min(kWindowSize, r.width), wh = std::min(kWindowSize, r.height);
    const int left = std::clamp(px - kWindowMargin, 0, r.width - ww);
    const int top = std::clamp(py - kWindowMargin, 0, r.height - wh);
    r.window = PixelRect{left, top, left + ww, top + wh};
    r.windowLoaded = false;
    if (Status s = TmmSelectPlane(r.coverage); s < 0)
        return s;
    if (Status s = TmmReadRect(r.work, static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(left),
                               static_cast<std::uint16_t>(wh), static_cast<std::uint16_t>(ww));
        s < 0)
        return s;
    r.windowLoaded = true;
    return kStatusOk;
}

// Stamps the nib at (X, Y) in 1/8 pixel into the coverage: the larger of what
// is there and the nib's coverage at this phase. A stamp whose nib misses the
// image is skipped.
Status Stamp(Raster& r, std::int32_t X, std::int32_t Y)
{
    const int px = X >> 3, py = Y >> 3;
    const int tx = px - r.n / 2, ty = py - r.n / 2;
    const PixelRect nib{std::max(tx, 0), std::max(ty, 0), std::min(tx + r.n, r.width), std::min(ty + r.n, r.height)};
    if (nib.Empty())
        return kStatusOk;
    const PixelRect& w = r.window;
    if (!r.windowLoaded || nib.left < w.left || nib.top < w.top || nib.right > w.right || nib.bottom > w.bottom) {
        if (Status s = LoadWindow(r, px, py); s < 0)
            return s;
    }
    const std::uint8_t* mask = r.Mask(Y & 7, X & 7);
    const int ww = w.right - w.left;
    for (int y = nib.top; y < nib.bottom; ++y) {
        const std::uint8_t* from = mask + (y - ty) * r.n - tx;
        std::uint8_t* to = r.work + (y - w.top) * ww - w.left;
        for (int x = nib.left; x < nib.right; ++x)
            to[x] = std::max(to[x], from[x]);
    }
    r.windowDirty = true;
    if (!r.anyTouched) {
        r.touched = nib;
        r.anyTouched = true;
    } else {
        r.touched.left = std::min(r.touched.left, nib.left);
        r.touched.top = std::min(r.touched.top, nib.top);
        r.touched.right = std::max(r.touched.right, nib.right);
        r.touched.bottom = std::max(r.touched.bottom, nib.bottom);
    }
    return kStatusOk;
}

// Walks one segment in 1/8-pixel steps along its longer axis, stamping every
// point but the last (the next segment's first).
Status StrokeSegment(Raster& r, PointQ a, PointQ b)
{
    const std::int64_t dx = std::int64_t{b.x} - a.x, dy = std::int64_t{b.y} - a.y;
    const int sx = Sign(dx), sy = Sign(dy);
    const std::int64_t ax = std::llabs(dx), ay = std::llabs(dy);
    std::int32_t x = a.x, y = a.y;
    if (ax >= ay) {
        std::int64_t err = 2 * ay - ax;
        for (std::int64_t i = 0; i < ax; ++i) {
            if (Status s = Stamp(r, x, y); s < 0)
                return s;
            if (err >= 0) {
                y += sy;
                err -= 2 * ax;
            }
            err += 2 * ay;
            x += sx;
        }
    } else {
        std::int64_t err = 2 * ax - ay;
        for (std::int64_t i = 0; i < ay; ++i) {
            if (Status s = Stamp(r, x, y); s < 0)
                return s;
            if (err >= 0) {
                x += sx;
                err -= 2 * ay;
            }
            err += 2 * ax;
            y += sy;
        }
    }
    return kStatusOk;
}

Status StrokeOutline(Raster& r)
{
    const Outline& o = r.outline;
    // The nib's top-left lies n / 2 pixels before the point; the shift by one
    // pixel centres the narrow pens on the outline's pixels.
    auto moved = [&](int i) { return PointQ{o.points[i].x + kSub, o.points[i].y + kSub}; };
    for (int i = 0; i + 1 < o.count; ++i)
        if (Status s = StrokeSegment(r, moved(i), moved(i + 1)); s < 0)
            return s;
    const PointQ last = moved(o.count - 1);
    if (Status s = Stamp(r, last.x, last.y); s < 0)
        return s;
    return FlushWindow(r);
}

Status Composite(Raster& r)
{
    if (!r.anyTouched)
        return kStatusOk;
    TmmRegionLoan loan = BorrowRegion(r);
    if (Status s = loan.status(); s < 0)
        return s;
    std::uint8_t* coverage = r.work;  // the masks are no longer needed
    for (int c = 0; c < r.planes; ++c) {
        const int k = r.strokeColour[c];
        Status s = ForEachBlock(r.touched, [&](int left, int top, int columns, int rows) {
            if (Status st = TmmSelectPlane(r.coverage); st < 0)
                return st;
            if (Status st = TmmReadRect(coverage, static_cast<std::uint16_t>(top), static_cast<std::uint16_t>(left),
                                        static_cast<std::uint16_t>(rows), static_cast<std::uint16_t>(columns));
                st < 0)
                return st;
            return EditBlock(loan.get(), r.channelBits[c], left, top, columns, rows, [&](std::uint8_t* data) {
                const int count = rows * columns;
                for (int i = 0; i < count; ++i) {
                    const int cv = coverage[i];
                    if (cv == 255)
                        data[i] = static_cast<std::uint8_t>(k);
                    else if (cv != 0)
                        data[i] = static_cast<std::uint8_t>((cv * k + (256 - cv) * data[i]) >> 8);
                }
            });
        });
        if (s < 0)
            return s;
    }
    return kStatusOk;
}

// ---- Set-up ----

// Which planes are drawn and in which colours. False for an image the
// renderer cannot draw into.
bool SetUpTarget(Raster& r, ImageRecord* image, const ShapeDescription& d, bool intoMask)
{
    ImageBuffer& b = image->buffers[0];
    if (b.storeHandle <= 0 || b.width == 0 || b.height == 0)
        return false;
    r.buffer = &b;
    r.image = b.storeHandle;
    r.width = b.width;
    r.height = b.height;
    r.resolution = image->resolutionX;
    r.intoMask = intoMask;
    const std::uint8_t* colours[3] = {d.colour1, d.colour2, d.gradientColour};
    std::uint8_t* targets[3] = {r.strokeColour, r.fillColour, r.gradientColour};
    if (intoMask) {
        if (b.depth == 1 || !(b.modeCode & kTmmMaskBit))
            return false;
        r.planes = 1;
        r.channelBits[0] = kTmmMaskBit;
        for (int i = 0; i < 3; ++i)
            targets[i][0] = colours[i][0];
        return true;
    }
    switch (b.depth) {
    case 8:
        r.planes = 1;
        r.channelBits[0] = 0x01;
        for (int i = 0; i < 3; ++i)
            targets[i][0] = colours[i][0];
        return true;
    case 24:
        r.planes = 3;
        for (int c = 0; c < 3; ++c) {
            r.channelBits[c] = static_cast<std::uint8_t>(1 << c);
            for (int i = 0; i < 3; ++i)
                targets[i][c] = colours[i][c];
        }
        return true;
    case 32:
        // Ink images get the colours separated into their four inks.
        r.planes = 4;
        for (int c = 0; c < 4; ++c)
            r.channelBits[c] = static_cast<std::uint8_t>(1 << c);
        for (int i = 0; i < 3; ++i)
            PixRgbToCmyk(targets[i], colours[i], 1);
        return true;
    default:
        return false;
    }
}

void SetUpShape(Raster& r, const ShapeDescription& d)
{
    switch (d.kind) {
    case kShapeRectangle: r.code = kOutlineBox; break;
    case kShapeRoundRect:
        r.code = kOutlineBox;
        r.cornerMode = d.cornerMode == 0 ? 1 : 2;
        r.cornerSize = d.cornerSize;
        break;
    case kShapeEllipse: r.code = kOutlineEllipse; break;
    case kShapeLine: r.code = kOutlinePolyline; break;
    case kShapePolygon: r.code = kOutlinePolygon; break;
    case kShapeCurve: r.code = kOutlineCurve; break;
    default: r.code = kOutlineOther; break;
    }
    r.nibShape = (d.nibShape >= kNibSquare && d.nibShape <= kNibRisingDiagonal) ? d.nibShape : kNibCircle;
    r.bounds = d.bounds;
    r.bounds.Normalize();
    r.x0 = r.bounds.left * kSub;
    r.y0 = r.bounds.top * kSub;
    r.x1 = r.bounds.right * kSub;
    r.y1 = r.bounds.bottom * kSub;

    r.pen = std::max<int>(d.penWidth, 1);
    if (d.outline) {
        r.strokeOn = true;
    } else if (d.fill) {
        // A thin stroke in the fill colour smooths the filled shape's edge.
        // The narrowest pen is one pixel wide: a pen of one 1/720 inch
        // unit has no samples below 720 dpi and would leave the edge hard.
        r.strokeOn = true;
        r.edgeStroke = true;
        r.pen = std::max(1, (kShapePenUnitsPerInch + r.resolution - 1) / std::max(r.resolution, 1));
        std::memcpy(r.strokeColour, r.fillColour, sizeof r.strokeColour);
    }
    r.fillOn = d.fill != 0;
    if (d.kind == kShapeRectangle) {
        switch (d.gradientMode) {
        case kShapeGradientTopToBottom: r.gradient = kGradientRows; break;
        case kShapeGradientLeftToRight: r.gradient = kGradientColumns; break;
        case kShapeGradientBox: r.gradient = kGradientBox; break;
        default: r.gradient = kGradientSolid; break;
        }
        if (r.gradient != kGradientSolid) {
            r.gradientParameter = d.gradientParameter;
            if (!d.outline)
                r.strokeOn = false;
        }
    }
    r.n = ShapeNibSize(r.pen, r.resolution);
}

Status Draw(Raster& r, const ShapeDescription& description)
{
    BuildOutline(r, description);
    const int s = kSub * (r.n - 1);
    BuildNibBitmap(r.nibShape, s, r.work);
    BuildMasksFromBitmap(r.work, s, r.n, r.work + kNibMaskOffset);

    // A nib of one pixel has no samples and leaves no coverage. An open
    // outline has no fill, so it has no fill edge to smooth either.
    const Outline& o = r.outline;
    const bool closed = o.count >= 3 && o.points[0] == o.points[o.count - 1];
    const bool stroke = r.strokeOn && o.count > 0 && r.n > 1 && (!r.edgeStroke || closed);
    if (stroke) {
        r.coverage = TmmCreateImage(static_cast<std::uint16_t>(r.height), static_cast<std::uint16_t>(r.width), 0, 0,
                                    8, 0x01);
        if (r.coverage <= 0)
            return r.coverage < 0 ? Status(r.coverage) : kStatusNoMemory;
    }
    Status status = FillShape(r);
    if (status >= 0 && stroke)
        status = StrokeOutline(r);
    if (status >= 0 && stroke)
        status = Composite(r);
    if (r.coverage > 0)
        TmmDeleteImage(r.coverage);
    return status;
}

}  // namespace

int ShapeNibSize(int penWidth, int resolution)
{
    const std::int64_t pen = std::max(penWidth, 1);
    const std::int64_t n = pen * resolution / kShapePenUnitsPerInch + 1;
    return static_cast<int>(std::clamp<std::int64_t>(n, 1, kShapeMaxNib));
}

void ShapeBuildNibMasks(int nibShape, int n, std::uint8_t* masks)
{
    n = std::clamp(n, 1, kShapeMaxNib);
    const int s = kSub * (n - 1);
    std::vector<std::uint8_t> bitmap(static_cast<std::size_t>(s) * s + 1);
    BuildNibBitmap(nibShape, s, bitmap.data());
    BuildMasksFromBitmap(bitmap.data(), s, n, masks);
}

void ShapeBuildRamp(std::uint8_t fill, std::uint8_t gradient, int n, int parameter, std::uint8_t* ramp)
{
    if (n <= 0)
        return;
    // The split entry; an empty half takes a one-entry step so that nothing
    // divides by zero.
    const int k = static_cast<int>(std::clamp<std::int64_t>(std::int64_t{n} * parameter / 100, 0, n));
    const double span = static_cast<double>(gradient) - fill;
    const double before = span / std::max(k, 1) * 0.5;
    const double after = span / std::max(n - k, 1) * 0.5;
    double v = fill;
    for (int i = 0; i < n; ++i) {
        ramp[i] = static_cast<std::uint8_t>(std::trunc(v + 0.5));
        v += i <= k ? before : after;
        v = std::clamp(v, 0.0, 255.0);
    }
}

Status ShapeRasterize(ImageRecord* image, const ShapeDescription& description, int intoMask)
{
    if (!image)
        return kStatusUnsupported;
    Raster r;
    if (!SetUpTarget(r, image, description, intoMask != 0))
        return kStatusUnsupported;
    SetUpShape(r, description);

    BlockHandle workBlock = BlockAlloc(kNibWorkBytes);
    BlockHandle pointBlock = BlockAlloc(sizeof(PointQ) * kShapeMaxPoints);
    Status status = kStatusOk;
    {
        BlockLockGuard work(workBlock);
        BlockLockGuard points(pointBlock);
        if (!work || !points) {
            status = kStatusNoMemory;
        } else {
            r.work = work.as<std::uint8_t>();
            r.outline.points = points.as<PointQ>();
            status = Draw(r, description);
        }
    }
    BlockFree(workBlock);
    BlockFree(pointBlock);
    return status;
}
