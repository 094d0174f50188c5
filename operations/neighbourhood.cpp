/*
 * Filters an image from small windows of pixels. Each effect entry checks its parameter block,
 * leaves its settings in the shared state and calls NeighbourhoodRun, which prepares the regions
 * and cuts the filter rectangle into tiles. For each tile the grown source is read, a tile routine
 * runs and the result is written. Convolution and Sobel share tile routines that call a row
 * routine held in the state, while emboss works on the whole tile. The state must be filled before
 * the run and left alone until it returns, because the tile and row routines read it throughout.
 */
#include "operations/neighbourhood.h"

#include <algorithm>
#include <cstdlib>
#include <limits>
#include <vector>

#include "operations/tile_driver.h"
#include "core/progress.h"

namespace {

constexpr int kMaxWindow = 5;
constexpr int kMaxCoefficients = kMaxWindow * kMaxWindow;
constexpr std::uint8_t kMaskByteBit = 0x80;
constexpr std::uint8_t kChannelFirst = 0x01;

// The uniform-ring kernels with a shift in place of the division. Each is
// taken only when the block's divisor and offset are the ones its shift
// stands for, so the fast form never gives another image than the block.
enum class Fixed { kNone, kRingAverage, kSoften, kSharpen12, kSharpen16, kSharpen24 };
struct FixedKernel {
    int ring;
    int centre;
    int divisor;
    Fixed routine;
};
// In each entry 8 * ring + centre equals the divisor, so flat areas keep their value: {-1, 12, 4}
// on a flat 100 gives (1200 - 800) / 4 = 100.
constexpr FixedKernel kFixedKernels[] = {
    {1, 0, 8, Fixed::kRingAverage}, {1, 8, 16, Fixed::kSoften},     {-1, 12, 4, Fixed::kSharpen12},
    {-1, 16, 8, Fixed::kSharpen16}, {-1, 24, 16, Fixed::kSharpen24},
};

// Sobel: thresholds compare against (gy/2)^2 + (gx/2)^2 in 1/512.
constexpr int kSobelMagnitudeShift = 9;

// The two threshold orders differ only when lower is above upper. With upper 10, lower 20 and a
// magnitude of 15, white first gives 255 and black first gives 0.
enum class SobelRule { kMagnitude, kThresholdsWhiteFirst, kThresholdsBlackFirst, kInk };

// Emboss gain is in 1/128.
constexpr int kEmbossGainShift = 7;

struct BlurShape {
    int top, bottom, left, right;  // rows and columns of ones, inclusive
    int divisor;
};
// The divisor is the number of ones, so a blur keeps the brightness: rows 0 to 4 by columns 1 to 3
// make 15.
constexpr BlurShape kBlurShapes[kBlurShapeCount] = {
    {2, 2, 2, 2, 1}, {1, 3, 2, 2, 3}, {0, 4, 2, 2, 5},  {2, 2, 1, 3, 3},  {1, 3, 1, 3, 9},
    {0, 4, 1, 3, 15}, {2, 2, 0, 4, 5}, {1, 3, 0, 4, 15}, {0, 4, 0, 4, 25},
};

struct NeighbourState {
    int size = 0;
    Filter3x3Routine rows3 = nullptr;
    Matrix5x5Routine rows5 = nullptr;
    // Stored row by row from the top left; a 3 x 3 kernel uses the first nine entries, so its
    // centre is k[4].
    std::array<int, kMaxCoefficients> k{};
    // Never 0 when a general row routine runs, since ConvolveMatrix refuses such a block first.
    int divisor = 1;
    int offset = 0;
    SobelRule sobelRule = SobelRule::kMagnitude;
    int upper = 0;
    int lower = 0;
    int gain = 0;
    int embossSize = 0;
    int embossGain = 0;
    int embossBias = 0;
    int tap1Row = 0, tap1Column = 0, tap2Row = 0, tap2Column = 0;
    bool quietText = false;  // the blur shapes show their own progress text
};

NeighbourState state;

// Reads a little-endian signed value, so the bytes FF FF give -1. The caller must have checked
// that at + 1 lies inside the block.
std::int16_t Get16(EffectBlock b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

std::int32_t Get32(EffectBlock b, std::size_t at)
{
    std::uint32_t v = 0;
    for (int k = 0; k < 4; ++k)
        v |= std::uint32_t{std::to_integer<std::uint8_t>(b[at + k])} << (8 * k);
    return static_cast<std::int32_t>(v);
}

void Put16(std::byte* p, int v)
{
    p[0] = static_cast<std::byte>(v & 0xFF);
    p[1] = static_cast<std::byte>((v >> 8) & 0xFF);
}

std::uint8_t Clamp(int v) { return static_cast<std::uint8_t>(std::clamp(v, 0, 255)); }

bool IsSinglePlane(std::uint16_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

bool FitsInt16(int v) { return v >= std::numeric_limits<std::int16_t>::min() && v <= std::numeric_limits<std::int16_t>::max(); }

// Narrows to 16 bits without a check. Setup has already refused rectangles whose grown edges would
// not fit, and every tile lies inside the accepted one.
Rect16 Grown(const Rect16& r, int by)
{
    return Rect16{static_cast<std::int16_t>(r.left - by), static_cast<std::int16_t>(r.top - by),
                  static_cast<std::int16_t>(r.right + by), static_cast<std::int16_t>(r.bottom + by)};
}

// ---- the driver ----

struct Passes {
    int count = 1;  // colour images with all channels: one pass per channel
};

// Turns the context's mode and channel code into a region mode, a plane mask and a pass count. Its
// own refusals all come before FilterPrepareRegions is called.
Status Setup(FilterContext* c, int size, Passes* passes)
{
    const Rect16& f = c->filterRect;
    const int width = f.right - f.left;
    const int height = f.bottom - f.top;
    const int half = size / 2;
    // An empty or inverted rectangle is caught here too, its width or height being below size.
    if (size < 3 || width < size || height < size)
        return kKernelRefused;
    // The grown requests must stay addressable in 16-bit rectangles.
    if (!FitsInt16(f.left - half) || !FitsInt16(f.top - half) || !FitsInt16(f.right + half) ||
        !FitsInt16(f.bottom + half))
        return kKernelRefused;

    c->source.wanted = 1;
    c->target.wanted = 0;
    c->target.rect = Rect16{f.left, f.top, static_cast<std::int16_t>(f.left + std::min(width, kNeighbourTileWidth)),
                            static_cast<std::int16_t>(f.top + std::min(height, kNeighbourTileHeight))};
    c->source.rect = Grown(c->target.rect, half);
    c->errorDetail = 0;
    c->rowsDone = 0;
    c->rowsTotal = height;

    const std::uint16_t code = c->channelCode;
    const std::uint8_t selection = c->hasSelection ? kRegionModeThroughMask : 0;
    std::uint8_t mode = 0;
    std::uint8_t mask = 0;
    switch (c->mode) {
    case kFilterModeBilevel:
    case kFilterModeGrey:
        // Every pass carries exactly one byte a pixel; a code that names no
        // plane of a one-channel image is refused rather than run on nothing.
        if (code == kChannelCodeMask)
            mask = kMaskByteBit;
        else if (code == kChannelCodeOne)
            mask = kChannelFirst;
        else if (code == 16 || code == 32 || code == 64)
            mask = static_cast<std::uint8_t>(code);
        else
            return kKernelRefused;
        mode = kRegionModeOneChannel;
        break;
    case kFilterModeRgb:
    case kFilterModeInk: {
        const bool ink = c->mode == kFilterModeInk;
        mode = ink ? kRegionModeInk : kRegionModeRgb;
        if (code == kChannelCodeMask) {
            mask = kMaskByteBit;
        } else if (IsSinglePlane(code)) {
            mask = static_cast<std::uint8_t>(code);
        } else if (code == kChannelCodeRgb || code == kChannelCodeInk) {
            mask = kChannelFirst;
            passes->count = ink ? 4 : 3;
            // Each pass reports its own rows, so the total grows with the passes: 100 rows of RGB
            // count as 300.
            c->rowsTotal = height * passes->count;
        } else {
            return kKernelRefused;
        }
        break;
    }
    default:
        return kKernelRefused;
    }
    // The mask channel is processed without the selection bit, even when there is a selection.
    if (code != kChannelCodeMask)
        mode |= selection;
    return FilterPrepareRegions(c, mode, mask);
}

// One band: tile rows of at most 32 rows, tiles of at most 64 columns.
void AddTiles(const FilterContext* c, int size, int top, int bottom, std::uint8_t channels,
              std::vector<FilterUnit>* units)
{
    const Rect16 f = c->filterRect;
    for (int y = top; y < bottom; y += kNeighbourTileHeight) {
        const int tileBottom = std::min(y + kNeighbourTileHeight, bottom);
        for (int x = f.left; x < f.right; x += kNeighbourTileWidth) {
            FilterUnit u;
            u.target = Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                              static_cast<std::int16_t>(std::min<int>(x + kNeighbourTileWidth, f.right)),
                              static_cast<std::int16_t>(tileBottom)};
            u.source = Grown(u.target, size / 2);
            // Copied now, because RunPasses narrows these two rectangles on the context band by
            // band and restores them before the units run.
            u.filter = c->filterRect;
            u.output = c->outputRect;
            u.channelMask = channels;
            // Only the rightmost tile reports the rows, so they are counted once: columns 0 to 150
            // make tiles of 64, 64 and 22, and the third carries the count.
            const bool last = x + kNeighbourTileWidth >= f.right;
            u.rowsDone = last ? tileBottom - y : 0;
            u.sectionEnd = false;
            units->push_back(u);
        }
    }
}

// The rows whose windows reach above the rectangle, the middle, and the rows
// whose windows reach below it.
void AddBands(const FilterContext* c, int size, std::uint8_t channels, std::vector<FilterUnit>* units)
{
    const int top = c->filterRect.top;
    const int bottom = c->filterRect.bottom;
    // Limiting this to half the height keeps the cuts in order. With size 4 and 4 rows they are
    // top, top + 2, top + 2 and bottom, and the empty middle is skipped.
    const int half = std::min(size / 2, (bottom - top) / 2);
    const int cuts[4] = {top, top + half, bottom - half, bottom};
    for (int b = 0; b < 3; ++b)
        if (cuts[b] < cuts[b + 1])
            AddTiles(c, size, cuts[b], cuts[b + 1], channels, units);
}

struct TileRun {
    NeighbourTileRoutine routine;
};

// Units listed before a run of the banded passes starts.
constexpr std::size_t kUnitsPerBatch = 4096;

// Reads, filters and writes one tile, stopping at the first non-zero status, so a tile whose read
// or routine failed is not written.
Status TileUnit(FilterContext* w, const FilterUnit& unit, void* user)
{
    const auto* run = static_cast<const TileRun*>(user);
    if (Status s = w->readRegions(w); s != 0)
        return s;
    if (Status s = run->routine(w, w->target.data, unit.target, w->source.data); s != 0)
        return s;
    return w->writeTarget(w);
}

// A single pass makes one list of units for the whole rectangle. Several passes go band by band,
// with every channel of a band listed before the next band.
Status RunPasses(FilterContext* c, int size, int passCount, NeighbourTileRoutine routine)
{
    std::vector<FilterUnit> units;
    if (passCount == 1) {
        AddBands(c, size, c->target.channelMask, &units);
        // Every row of tiles is a place where a section may end.
        for (FilterUnit& u : units)
            u.sectionEnd = u.rowsDone != 0;
    }
    FilterRunOptions options;
    // Every byte of a tile is written, and the target is never read.
    options.overwrite = true;
    TileRun run{routine};
    if (passCount == 1)
        return FilterRunUnits(c, units, &TileUnit, &run, options);

    // Bands of a few rows, each split along its edges and again per channel,
    // make many small units: they run a batch of bands at a time, so that
    // the list stays small instead of growing with the image (a large list
    // is fresh memory every run).
    const Rect16 filter = c->filterRect;
    const Rect16 output = c->outputRect;
    Status status = kStatusOk;
    for (int top = filter.top; top < filter.bottom && status == kStatusOk;) {
        const int rest = filter.bottom - top;
        // A remainder of up to size + 16 rows becomes the last band, so no band is shorter than
        // the window. With size 5, 40 rows make bands of 16, 16 and 8, while 21 rows stay whole.
        const int bottom = rest <= size + kNeighbourBandRows ? filter.bottom : top + kNeighbourBandRows;
        c->filterRect = {filter.left, static_cast<std::int16_t>(top), filter.right, static_cast<std::int16_t>(bottom)};
        c->outputRect = {output.left, static_cast<std::int16_t>(output.top + (top - filter.top)), output.right,
                         static_cast<std::int16_t>(output.top + (bottom - filter.top))};
        for (int pass = 0; pass < passCount; ++pass)
            AddBands(c, size, static_cast<std::uint8_t>(1 << pass), &units);
        // A band's channels stay in one section, so that it writes whole pixels.
        units.back().sectionEnd = true;
        top = bottom;
        // Tested after whole bands, so a batch never cuts a band and may run past the limit by
        // part of one.
        if (units.size() >= kUnitsPerBatch || top >= filter.bottom) {
            c->filterRect = filter;
            c->outputRect = output;
            status = FilterRunUnits(c, units, &TileUnit, &run, options);
            units.clear();
        }
    }
    c->filterRect = filter;
    c->outputRect = output;
    return status;
}

// ---- convolution row routines ----

void RowsGeneral3(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                  int width)
{
    // The division truncates towards zero and the offset is added after it. Coefficients come from
    // 16-bit values, so the sum fits an int: 9 * 32768 * 255 is about 75 million. Reading x - 1
    // and x + 1 needs one margin pixel on each side.
    const auto& k = state.k;
    for (int x = 0; x < width; ++x) {
        const int sum = k[0] * above[x - 1] + k[1] * above[x] + k[2] * above[x + 1] + k[3] * row[x - 1] +
                        k[4] * row[x] + k[5] * row[x + 1] + k[6] * below[x - 1] + k[7] * below[x] +
                        k[8] * below[x + 1];
        out[x] = Clamp(sum / state.divisor + state.offset);
    }
}

int Ring(const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below, int x)
{
    return above[x - 1] + above[x] + above[x + 1] + row[x - 1] + row[x + 1] + below[x - 1] + below[x] + below[x + 1];
}

void RowsRingAverage(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                     int width)
{
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>(Ring(above, row, below, x) >> 3);
}

void RowsSoften(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                int width)
{
    // The weights add up to 16, so the largest sum, 4080, shifts down to 255 without a clamp.
    for (int x = 0; x < width; ++x)
        out[x] = static_cast<std::uint8_t>((8 * row[x] + Ring(above, row, below, x)) >> 4);
}

// kCentre must be 8 + (1 << kShift) for flat areas to stay unchanged. Testing the range before the
// shift gives the same result as dividing and clamping: with 12 and 2, a pixel of 100 among 90s
// gives 1200 - 720 = 480, then 120.
template <int kCentre, int kShift>
void RowsSharpen(std::uint8_t* out, const std::uint8_t* above, const std::uint8_t* row, const std::uint8_t* below,
                 int width)
{
    constexpr int kTop = 255 << kShift;
    for (int x = 0; x < width; ++x) {
        const int v = kCentre * row[x] - Ring(above, row, below, x);
        out[x] = v < 0 ? 0 : v < kTop ? static_cast<std::uint8_t>(v >> kShift) : 255;
    }
}

// Even 25 * 32768 * 255, about 209 million, fits the int sum. Each row needs two margin pixels on
// both sides.
void RowsGeneral5(std::uint8_t* out, const std::uint8_t* const* rows, int width)
{
    const auto& k = state.k;
    for (int x = 0; x < width; ++x) {
        int sum = 0;
        for (int i = 0; i < kMaxWindow; ++i) {
            const std::uint8_t* r = rows[i] + x - 2;
            const int* ki = &k[static_cast<std::size_t>(i * kMaxWindow)];
            sum += ki[0] * r[0] + ki[1] * r[1] + ki[2] * r[2] + ki[3] * r[3] + ki[4] * r[4];
        }
        out[x] = Clamp(sum / state.divisor + state.offset);
    }
}

Filter3x3Routine FixedRoutine(Fixed f)
{
    switch (f) {
    case Fixed::kRingAverage:
        return &RowsRingAverage;
    case Fixed::kSoften:
        return &RowsSoften;
    case Fixed::kSharpen12:
        return &RowsSharpen<12, 2>;
    case Fixed::kSharpen16:
        return &RowsSharpen<16, 3>;
    case Fixed::kSharpen24:
        return &RowsSharpen<24, 4>;
    default:
        return &RowsGeneral3;
    }
}

// ---- Sobel ----

void RowsSobel(std::uint8_t* out, const std::uint8_t* t, const std::uint8_t* m, const std::uint8_t* b, int width)
{
    const SobelRule rule = state.sobelRule;
    for (int x = 0; x < width; ++x) {
        // gy is the row above minus the row below, gx the left column minus the right, each with
        // its middle pixel counted twice. A vertical edge from 0 to 200 gives gy = 0 and gx =
        // -800, so the magnitude is 160000 >> 9 = 312.
        const int gy = (t[x - 1] + 2 * t[x] + t[x + 1]) - (b[x - 1] + 2 * b[x] + b[x + 1]);
        const int gx = (t[x - 1] + 2 * m[x - 1] + b[x - 1]) - (t[x + 1] + 2 * m[x + 1] + b[x + 1]);
        if (rule == SobelRule::kMagnitude) {
            out[x] = Clamp((std::abs(gx) + std::abs(gy)) * state.gain);
            continue;
        }
        // Arithmetic shifts: the halves are floored.
        const int hy = gy >> 1;
        const int hx = gx >> 1;
        const int mag = (hy * hy + hx * hx) >> kSobelMagnitudeShift;
        switch (rule) {
        case SobelRule::kThresholdsWhiteFirst:
            out[x] = mag < state.lower ? 255 : mag < state.upper ? m[x] : 0;
            break;
        case SobelRule::kThresholdsBlackFirst:
            out[x] = mag >= state.upper ? 0 : mag < state.lower ? 255 : m[x];
            break;
        default:  // ink values: edges carry ink
            out[x] = mag >= state.upper ? 255 : mag < state.lower ? 0 : m[x];
            break;
        }
    }
}

// ---- emboss ----

Status EmbossTile(FilterContext*, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source)
{
    const int width = tile.right - tile.left;
    const int height = tile.bottom - tile.top;
    // Has to match the growth in AddTiles, where size / 2 is rounded down as well: sizes 4 and 5
    // both add four columns.
    const int stride = width + 2 * (state.embossSize / 2);
    const std::uint8_t* tap1 = source + static_cast<std::ptrdiff_t>(state.tap1Row) * stride + state.tap1Column;
    const std::uint8_t* tap2 = source + static_cast<std::ptrdiff_t>(state.tap2Row) * stride + state.tap2Column;
    for (int y = 0; y < height; ++y) {
        const std::uint8_t* p1 = tap1 + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* p2 = tap2 + static_cast<std::ptrdiff_t>(y) * stride;
        std::uint8_t* out = target + static_cast<std::ptrdiff_t>(y) * width;
        // The shift rounds down, also for negative differences. With gain 64 and bias 128, taps of
        // 200 and 150 give 3200 >> 7 = 25, then 153.
        for (int x = 0; x < width; ++x)
            out[x] = Clamp((((p1[x] - p2[x]) * state.embossGain) >> kEmbossGainShift) + state.embossBias);
    }
    return kStatusOk;
}

}  // namespace

// Runs Setup, then RunPasses, and releases the regions whether they succeed or fail. A failure is
// also left in errorDetail, but a refusal or a cancel is returned without the memory report. A
// null routine is refused before the context is touched.
Status NeighbourhoodRun(FilterContext* c, int size, NeighbourTileRoutine routine)
{
    if (!routine)
        return kKernelRefused;
    Passes passes;
    if (Status s = Setup(c, size, &passes); s != 0) {
        c->errorDetail = s;
        // A refusal is the filter's answer, not a failure to show.
        if (s != kKernelRefused)
            c->reportOutOfMemory(c);
        (void)c->releaseRegions(c);  // releasing never fails
        return s;
    }
    Status status = RunPasses(c, size, passes.count, routine);
    if (status == kTileLoopCancelled) {
        status = kKernelCancelled;
        c->errorDetail = status;
    } else if (status != 0) {
        c->errorDetail = status;
        if (status != kKernelRefused)
            c->reportOutOfMemory(c);
    }
    (void)c->releaseRegions(c);  // releasing never fails
    return status;
}

void NeighbourhoodSetRowRoutines(Filter3x3Routine rows3, Matrix5x5Routine rows5)
{
    state.rows3 = rows3;
    state.rows5 = rows5;
}

// Needs a run of size 3, as the stride assumes one margin pixel on each side. The first source row
// lies above the tile, and the + 1 steps over the left margin.
Status Matrix3x3Rows(FilterContext*, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source)
{
    if (!state.rows3)
        return kKernelRefused;
    const int width = tile.right - tile.left;
    const int stride = width + 2;
    for (int y = 0; y < tile.bottom - tile.top; ++y) {
        const std::uint8_t* above = source + static_cast<std::ptrdiff_t>(y) * stride + 1;
        state.rows3(target + static_cast<std::ptrdiff_t>(y) * width, above, above + stride, above + 2 * stride, width);
    }
    return kStatusOk;
}

Status Matrix5x5Rows(FilterContext*, std::uint8_t* target, const Rect16& tile, const std::uint8_t* source)
{
    if (!state.rows5)
        return kKernelRefused;
    const int width = tile.right - tile.left;
    const int stride = width + 4;
    for (int y = 0; y < tile.bottom - tile.top; ++y) {
        const std::uint8_t* rows[kMaxWindow];
        for (int i = 0; i < kMaxWindow; ++i)
            rows[i] = source + static_cast<std::ptrdiff_t>(y + i) * stride + 2;
        state.rows5(target + static_cast<std::ptrdiff_t>(y) * width, rows, width);
    }
    return kStatusOk;
}

Status ConvolveMatrix(FilterContext* c, EffectBlock block)
{
    if (block.size() < kMatrixHeaderBytes)
        return kKernelRefused;
    int size = Get16(block, 0);
    if (size != 3 && size != kMaxWindow)
        return kKernelRefused;
    // The length depends on the size just read: 6 + 18 = 24 bytes for 3 x 3 and 6 + 50 = 56 for 5
    // x 5.
    if (block.size() < kMatrixHeaderBytes + 2 * static_cast<std::size_t>(size * size))
        return kKernelRefused;
    std::array<int, kMaxCoefficients> k{};
    for (int i = 0; i < size * size; ++i)
        k[static_cast<std::size_t>(i)] = Get16(block, kMatrixHeaderBytes + 2 * static_cast<std::size_t>(i));
    state.offset = Get16(block, 2);
    state.divisor = Get16(block, 4);

    if (size == kMaxWindow) {
        bool outerZero = true;
        for (int i = 0; i < kMaxWindow; ++i)
            for (int j = 0; j < kMaxWindow; ++j)
                if ((i == 0 || j == 0 || i == 4 || j == 4) && k[static_cast<std::size_t>(i * 5 + j)] != 0)
                    outerZero = false;
        // A 5 x 5 kernel with an empty border gives the same sums as its inner 3 x 3, where k[6]
        // becomes the first entry and k[18] the last. The smaller window also lets rectangles 3 or
        // 4 pixels wide through Setup and can match a fixed kernel.
        if (outerZero) {
            std::array<int, kMaxCoefficients> inner{};
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j)
                    inner[static_cast<std::size_t>(i * 3 + j)] = k[static_cast<std::size_t>((i + 1) * 5 + j + 1)];
            k = inner;
            size = 3;
        }
    }
    state.k = k;
    state.size = size;

    Fixed fixed = Fixed::kNone;
    if (size == 3) {
        const int ring = k[0];
        const bool uniform = k[1] == ring && k[2] == ring && k[3] == ring && k[5] == ring && k[6] == ring &&
                             k[7] == ring && k[8] == ring;
        // At most one entry can match, since each has a different centre value.
        for (const FixedKernel& f : kFixedKernels)
            if (uniform && ring == f.ring && k[4] == f.centre && state.divisor == f.divisor && state.offset == 0)
                fixed = f.routine;
    }
    // A zero divisor can only come from a damaged block.
    if (fixed == Fixed::kNone && state.divisor == 0)
        return kKernelRefused;
    NeighbourhoodSetRowRoutines(FixedRoutine(fixed), &RowsGeneral5);
    if (!state.quietText)
        ProgressSetText(kTextConvolve);
    const Status s = NeighbourhoodRun(c, size, size == 3 ? &Matrix3x3Rows : &Matrix5x5Rows);
    NeighbourhoodSetRowRoutines(nullptr, nullptr);
    return s;
}

Status SobelEffect(FilterContext* c, EffectBlock block)
{
    // The last four bytes of the full block are not read, so ten are enough.
    if (block.size() < kSobelParamsBytes - 4)
        return kKernelRefused;
    state.upper = Get16(block, 0);
    state.lower = Get16(block, 2);
    state.gain = Get16(block, 4);
    const std::int32_t mode = Get32(block, 6);
    // Magnitude is tested first, so ink images can use it too. Any other mode gives them the ink
    // rule, whichever threshold order was asked for.
    if (mode == kSobelMagnitude)
        state.sobelRule = SobelRule::kMagnitude;
    else if (c->mode == kFilterModeInk)
        state.sobelRule = SobelRule::kInk;
    else
        state.sobelRule = mode == kSobelThresholds ? SobelRule::kThresholdsWhiteFirst : SobelRule::kThresholdsBlackFirst;
    NeighbourhoodSetRowRoutines(&RowsSobel, nullptr);
    ProgressSetText(kTextConvolve);
    const Status s = NeighbourhoodRun(c, 3, &Matrix3x3Rows);
    NeighbourhoodSetRowRoutines(nullptr, nullptr);
    return s;
}

Status EmbossEffect(FilterContext* c, EffectBlock block)
{
    if (block.size() < kEmbossParamsBytes)
        return kKernelRefused;
    // Not limited to 3 or 5, though Setup refuses sizes below 3. A size of 0 or less already fails
    // the tap test, whatever the taps are.
    const int size = Get16(block, 0);
    const int taps[4] = {Get16(block, 6), Get16(block, 8), Get16(block, 10), Get16(block, 12)};
    // A tap outside the window would read outside the source tile.
    for (int t : taps)
        if (t < 0 || t >= size)
            return kKernelRefused;
    state.embossSize = size;
    state.embossGain = Get16(block, 2);
    state.embossBias = Get16(block, 4);
    state.tap1Row = taps[0];
    state.tap1Column = taps[1];
    state.tap2Row = taps[2];
    state.tap2Column = taps[3];
    ProgressSetText(kTextEmboss);
    return NeighbourhoodRun(c, size, &EmbossTile);
}

// Writes the block in the layout ConvolveMatrix reads, so a blur shape runs as an ordinary
// convolution. On false the block is left as it was.
bool BlurShapeBlock(std::int16_t shape, std::array<std::byte, 56>* block)
{
    if (shape < 0 || shape >= kBlurShapeCount)
        return false;
    const BlurShape& s = kBlurShapes[shape];
    block->fill(std::byte{0});
    Put16(&(*block)[0], kMaxWindow);
    Put16(&(*block)[2], 0);
    Put16(&(*block)[4], s.divisor);
    // Cell (1, 2) lands at byte 6 + 2 * 7 = 20, and the last cell, (4, 4), ends at byte 55.
    for (int i = s.top; i <= s.bottom; ++i)
        for (int j = s.left; j <= s.right; ++j)
            Put16(&(*block)[kMatrixHeaderBytes + 2 * static_cast<std::size_t>(i * kMaxWindow + j)], 1);
    return true;
}

Status BlurShapeEffect(FilterContext* c, std::int16_t shape)
{
    std::array<std::byte, 56> block{};
    // An unknown shape is answered as done, not as refused, and no progress text is set.
    if (!BlurShapeBlock(shape, &block))
        return kStatusOk;
    ProgressSetText(kTextBlurShape);
    // Holds for this one call only; left on, later convolutions would not set their own text.
    state.quietText = true;
    const Status s = ConvolveMatrix(c, block);
    state.quietText = false;
    return s;
}

void NeighbourRegister()
{
    EffectRegisterKernel(kEffectMatrix, &ConvolveMatrix);
    EffectRegisterKernel(kEffectSobel, &SobelEffect);
    EffectRegisterKernel(kEffectEmboss, &EmbossEffect);
    EffectRegisterKernel(kEffectBlurShape, [](FilterContext* c, EffectBlock block) -> Status {
        // Get16 reads two bytes, so a shorter block has to be refused first.
        if (block.size() < 2)
            return kKernelRefused;
        return BlurShapeEffect(c, Get16(block, 0));
    });
}

void NeighbourResetForTests() { state = NeighbourState{}; }
