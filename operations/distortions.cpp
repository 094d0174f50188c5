#include "operations/distortions.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>
#include <vector>

#include "core/progress.h"
#include "operations/tile_driver.h"

namespace {

constexpr std::uint8_t kMaskByteBit = 0x80;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr std::uint8_t kInkChannels = 0x0F;
constexpr std::uint8_t kOutside = 255;
// Source rows a cache load starts above the point, and the rows it holds.
constexpr int kCacheRowsAbove = 2;
constexpr int kCacheRows = 4;
// The wobble's walk moves offsets in fifths of the strength.
constexpr int kWobbleDivisor = 5;

bool IsSinglePlane(std::uint16_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

struct Geometry {
    Rect16 rect;
    int hw = 0, hh = 0;  // half width and height, rounded up
    int cx = 0, cy = 0;
    double radius = 0;
};

Geometry GeometryOf(const Rect16& r)
{
    Geometry g;
    g.rect = r;
    const int width = r.right - r.left;
    const int height = r.bottom - r.top;
    g.hw = (width + 1) / 2;
    g.hh = (height + 1) / 2;
    g.cx = r.left + g.hw;
    g.cy = r.top + g.hh;
    g.radius = static_cast<double>(std::max(width / 2, height / 2));
    return g;
}

// An offset truncated toward zero into 16 bits; beyond them it lands far
// outside any rectangle all the same.
int Truncate16(double v)
{
    if (!(v == v))  // not a number
        return std::numeric_limits<std::int16_t>::max();
    return static_cast<int>(std::clamp(v, -32767.0, 32767.0));
}

// The source cache: whole rows of the rectangle read through the context's
// source request.
struct Cache {
    Rect16 held{0, 0, 0, 0};
    int rows = kCacheRows;
    int above = kCacheRowsAbove;  // rows a load starts above the point
    int bytes = 1;
};

Status Fetch(FilterContext* c, Cache* cache, int x, int y, std::uint8_t* out)
{
    const Rect16& f = c->filterRect;
    if (x < f.left || x >= f.right || y < f.top || y >= f.bottom) {
        std::memset(out, kOutside, static_cast<std::size_t>(cache->bytes));
        return kStatusOk;
    }
    Rect16& h = cache->held;
    if (x < h.left || x >= h.right || y < h.top || y >= h.bottom) {
        const int top = std::max(std::min(y - cache->above, f.bottom - cache->rows), int{f.top});
        const int bottom = std::min(top + cache->rows, int{f.bottom});
        c->source.rect = Rect16{f.left, static_cast<std::int16_t>(top), f.right, static_cast<std::int16_t>(bottom)};
        if (Status s = c->readRegions(c); s != 0) {
            h = Rect16{0, 0, 0, 0};
            return s;
        }
        h = c->source.rect;
    }
    const std::size_t at =
        (static_cast<std::size_t>(y - h.top) * static_cast<std::size_t>(h.right - h.left) + (x - h.left)) *
        static_cast<std::size_t>(cache->bytes);
    std::memcpy(out, c->source.data + at, static_cast<std::size_t>(cache->bytes));
    return kStatusOk;
}

// Channels as the tile driver takes them with all channels at once; the
// cache request and the first target row.
Status Setup(FilterContext* c, int cacheRows, Cache* cache, int rowsTotal)
{
    const Rect16& f = c->filterRect;
    const int width = f.right - f.left;
    const int height = f.bottom - f.top;
    if (width <= 0 || height <= 0)
        return kKernelRefused;
    const std::uint16_t code = c->channelCode;
    const std::uint8_t selection = c->hasSelection ? kRegionModeThroughMask : 0;
    std::uint8_t mode = 0;
    std::uint8_t mask = 0;
    if (c->mode == kFilterModeBilevel || c->mode == kFilterModeGrey) {
        mode = kRegionModeOneChannel;
        if (code == kChannelCodeMask)
            mask = kMaskByteBit;
        else if (code == kChannelCodeOne)
            mask = 1;
        else if (code == 16 || code == 32 || code == 64)
            mask = static_cast<std::uint8_t>(code);
        else
            return kKernelRefused;
    } else if (c->mode == kFilterModeRgb || c->mode == kFilterModeInk) {
        mode = c->mode == kFilterModeInk ? kRegionModeInk : kRegionModeRgb;
        if (code == kChannelCodeMask)
            mask = kMaskByteBit;
        else if (IsSinglePlane(code))
            mask = static_cast<std::uint8_t>(code);
        else if (code == kChannelCodeRgb)
            mask = kRgbChannels;
        else if (code == kChannelCodeInk)
            mask = kInkChannels;
        else
            return kKernelRefused;
    } else {
        return kKernelRefused;
    }
    if (code != kChannelCodeMask)
        mode |= selection;
    cache->rows = std::clamp(cacheRows, 1, height);
    cache->bytes = std::popcount(static_cast<unsigned>(mask));
    cache->held = Rect16{0, 0, 0, 0};
    c->source.wanted = 1;
    c->target.wanted = 0;
    c->source.rect = Rect16{f.left, f.top, f.right, static_cast<std::int16_t>(f.top + cache->rows)};
    c->target.rect = Rect16{f.left, f.top, f.right, static_cast<std::int16_t>(f.top + 1)};
    c->errorDetail = 0;
    c->rowsDone = 0;
    c->rowsTotal = rowsTotal;
    return FilterPrepareRegions(c, mode, mask);
}

Status Finish(FilterContext* c, Status status)
{
    if (status != kStatusOk) {
        c->errorDetail = status;
        if (status != kDistortCancelled && status != kKernelRefused)
            c->reportOutOfMemory(c);
    }
    (void)c->releaseRegions(c);  // releasing never fails
    return status;
}

// The source of a point of quadrant band t (1 top-left, 2 top-right, 3
// bottom-left, 4 bottom-right): the top-left quadrant's remap, mirrored.
void RadialSourcePoint(const Geometry& g, double k, int band, int x, int y, int* sx, int* sy)
{
    // The centre is the fixed point of every remap; the mirror below would
    // take it from its diagonal neighbour's remap instead.
    if (x == g.cx && y == g.cy) {
        *sx = x;
        *sy = y;
        return;
    }
    const bool right = band == 2 || band == 4;
    const bool lower = band == 3 || band == 4;
    const int xm = right ? std::min(g.rect.left + g.rect.right - x, g.cx - 1) : x;
    const int ym = lower ? std::min(g.rect.top + g.rect.bottom - y, g.cy - 1) : y;
    int mx = 0, my = 0;
    RadialRemapPoint(g.rect, k, xm, ym, &mx, &my);
    *sx = right ? std::max(g.cx, x + xm - mx) : mx;
    *sy = lower ? std::max(g.cy, y + ym - my) : my;
}

// Rows of one unit: about this many pixels of output each.
constexpr int kUnitPixels = 1 << 16;
constexpr int kUnitRowsMost = 64;

int UnitRows(int width) { return std::clamp(kUnitPixels / std::max(width, 1), 1, kUnitRowsMost); }

FilterUnit RowsUnit(const FilterContext* c, int left, int top, int right, int bottom, const Rect16& source)
{
    FilterUnit u;
    u.target = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top), static_cast<std::int16_t>(right),
                      static_cast<std::int16_t>(bottom)};
    u.source = source;
    u.filter = c->filterRect;
    u.output = c->outputRect;
    u.channelMask = c->target.channelMask;
    u.rowsDone = bottom - top;
    u.reportEachRow = true;
    return u;
}

// What the units of a run read: the set-up's cache form (nothing held) and
// the effect's own table.
struct RemapRun {
    Cache cache;
    Geometry g;
    double k = 0;
    const std::vector<int>* columnOffset = nullptr;  // the wobble's
    const std::vector<int>* rowShift = nullptr;      // the wobble's, per row from the rectangle's top
};

// Rows of one unit, each fetched point by point through the worker's own
// cache and written whole.
template <class SourceOf>
Status RemapRows(FilterContext* c, const FilterUnit& unit, const RemapRun& run, SourceOf&& sourceOf)
{
    Cache cache = run.cache;
    const int left = unit.target.left, right = unit.target.right;
    for (int y = unit.target.top; y < unit.target.bottom; ++y) {
        c->target.rect = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(y),
                                static_cast<std::int16_t>(right), static_cast<std::int16_t>(y + 1)};
        for (int x = left; x < right; ++x) {
            int sx = x, sy = y;
            sourceOf(x, y, &sx, &sy);
            if (Status s = Fetch(c, &cache, sx, sy,
                                 c->target.data + static_cast<std::size_t>(x - left) * static_cast<std::size_t>(cache.bytes));
                s != kStatusOk)
                return s;
        }
        if (Status s = c->writeTarget(c); s != kStatusOk)
            return s;
    }
    return kStatusOk;
}

Status RadialUnit(FilterContext* c, const FilterUnit& unit, void* user)
{
    const RemapRun& run = *static_cast<const RemapRun*>(user);
    const Rect16& f = c->filterRect;
    const bool lower = unit.target.top >= f.top + run.g.hh;
    const bool right = unit.target.left != f.left;
    const int band = 1 + (right ? 1 : 0) + (lower ? 2 : 0);
    return RemapRows(c, unit, run,
                     [&](int x, int y, int* sx, int* sy) { RadialSourcePoint(run.g, run.k, band, x, y, sx, sy); });
}

// The quadrant bands in order (top-left, top-right, bottom-left,
// bottom-right), each in units of rows across the workers: every point reads
// wherever in the rectangle its remap sends it.
Status RadialRemapRun(FilterContext* c, double k)
{
    RemapRun run;
    run.g = GeometryOf(c->filterRect);
    run.k = k;
    if (Status s = Setup(c, kCacheRows, &run.cache, 2 * (c->filterRect.bottom - c->filterRect.top)); s != 0)
        return Finish(c, s);
    const Rect16 f = c->filterRect;
    const Geometry& g = run.g;
    std::vector<FilterUnit> units;
    for (int band = 1; band <= 4; ++band) {
        const int top = band <= 2 ? f.top : f.top + g.hh;
        const int bottom = band <= 2 ? f.top + g.hh : f.bottom;
        const int left = band == 1 || band == 3 ? f.left : f.left + g.hw;
        const int right = band == 1 || band == 3 ? f.left + g.hw : f.right;
        if (left >= right)
            continue;
        const int rows = UnitRows(right - left);
        for (int y = top; y < bottom; y += rows)
            units.push_back(RowsUnit(c, left, y, right, std::min(y + rows, bottom), f));
    }
    FilterRunOptions options;
    // Each row of a unit is written whole.
    options.overwrite = true;
    return Finish(c, FilterRunUnits(c, units, &RadialUnit, &run, options));
}

// One step of a walk: away from 0 while a random value clears the distance.
int WalkStep(int w, int reach)
{
    const int d = w < 0 ? -1 : 1;
    return ShuffleRandomNext() % reach >= std::abs(w) ? w + d : w - d;
}

Status WobbleUnit(FilterContext* c, const FilterUnit& unit, void* user)
{
    const RemapRun& run = *static_cast<const RemapRun*>(user);
    const Rect16& f = c->filterRect;
    return RemapRows(c, unit, run, [&](int x, int y, int* sx, int* sy) {
        *sx = x - (*run.rowShift)[static_cast<std::size_t>(y - f.top)];
        *sy = y + (*run.columnOffset)[static_cast<std::size_t>(x - f.left)];
    });
}

}  // namespace

double RadialStrengthExponent(int s) { return s <= 50 ? 0.02 * s + 1.0 : 0.1 * s - 3.0; }
double RadialAmountExponent(int s) { return 1.0 - 0.01 * s; }

void RadialRemapPoint(const Rect16& rect, double k, int x, int y, int* sourceX, int* sourceY)
{
    const Geometry g = GeometryOf(rect);
    const int dx = x - g.cx;
    const int dy = g.cy - y;
    const int ax = std::abs(dx);
    const int ay = std::abs(dy);
    // The centre, and a rectangle too small to have a radius, stay where they are.
    if ((ay >= ax && dy == 0) || g.radius <= 0) {
        *sourceX = x;
        *sourceY = y;
        return;
    }
    const double m = std::max(ax, ay);
    const double n = std::min(ax, ay);
    const double q = n / m;
    const double s = std::sqrt(q * q + 1.0);
    const double rn = m * s / g.radius;
    const double f = g.radius * std::pow(rn, k) / s;
    const int larger = Truncate16(f);
    const int smaller = Truncate16(f * q);
    int ox = ax >= ay ? larger : smaller;
    int oy = ax >= ay ? smaller : larger;
    if (dx < 0)
        ox = -ox;
    if (dy < 0)
        oy = -oy;
    *sourceX = g.cx + ox;
    *sourceY = g.cy - oy;
}

Status RadialRemapStrength(FilterContext* c, const DistortParams& p)
{
    ProgressSetText(kTextRadialStrength);
    return RadialRemapRun(c, RadialStrengthExponent(p.strength));
}

Status RadialRemapAmount(FilterContext* c, const DistortParams& p)
{
    ProgressSetText(kTextRadialAmount);
    return RadialRemapRun(c, RadialAmountExponent(p.strength));
}

Status AxisRemapExponent(FilterContext* c, const DistortParams& p)
{
    const Rect16 f = c->filterRect;
    const int sourceWidth = p.source ? p.source->width : f.right - f.left;
    const int reach = std::min(sourceWidth / kWobbleDivisor, kWobbleMaxReach);
    // A reach of 0 has no walk (and would divide by it).
    if (reach <= 0)
        return kKernelRefused;
    ProgressSetText(kTextWobble);
    const int k = p.strength;
    // The walks move rows up to k x reach / 5 rows away: the cache holds
    // enough rows for that, within a few megabytes.
    const int spread = std::abs(k) * reach / kWobbleDivisor;
    const int width = f.right - f.left;
    constexpr std::int64_t kCacheBudget = 4 << 20;
    const int budgetRows = static_cast<int>(std::max<std::int64_t>(kCacheRows, kCacheBudget / (std::int64_t{width} * 4)));
    const int rows = std::clamp(2 * spread + kCacheRows, kCacheRows, budgetRows);
    Cache cache;
    if (Status s = Setup(c, rows, &cache, f.bottom - f.top); s != 0)
        return Finish(c, s);
    cache.above = cache.rows / 2;

    ShuffleRandomSeed(kWobbleSeed);
    std::vector<int> columnOffset(static_cast<std::size_t>(width));
    int w = 0;
    for (int i = 0; i < width; ++i) {
        w = WalkStep(w, reach);
        columnOffset[static_cast<std::size_t>(i)] = k * w / kWobbleDivisor;
    }
    // The rows' walk is taken here, in row order, so that the generator
    // ends where the row-by-row loop left it whoever runs the rows.
    std::vector<int> rowShift(static_cast<std::size_t>(f.bottom - f.top));
    int v = 0;
    for (int& shift : rowShift) {
        v = WalkStep(v, reach);
        shift = k * v / kWobbleDivisor;
    }
    RemapRun run;
    run.cache = cache;
    run.columnOffset = &columnOffset;
    run.rowShift = &rowShift;
    // A unit's cache loads reach a cache's height beyond the furthest row a
    // walk sends a point to.
    const int margin = spread + cache.rows;
    std::vector<FilterUnit> units;
    const int unitRows = UnitRows(width);
    for (int y = f.top; y < f.bottom; y += unitRows) {
        const int bottom = std::min<int>(y + unitRows, f.bottom);
        const Rect16 source{f.left, static_cast<std::int16_t>(std::max<int>(f.top, y - margin)), f.right,
                            static_cast<std::int16_t>(std::min<int>(f.bottom, bottom + margin))};
        units.push_back(RowsUnit(c, f.left, y, f.right, bottom, source));
    }
    FilterRunOptions options;
    options.overwrite = true;
    return Finish(c, FilterRunUnits(c, units, &WobbleUnit, &run, options));
}
