#include "operations/rank_filters.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

#include "core/progress.h"
#include "operations/tile_driver.h"

namespace {

constexpr std::uint8_t kMaskByteBit = 0x80;
constexpr std::uint8_t kRgbChannels = 0x07;
constexpr std::uint8_t kInkChannels = 0x0F;
constexpr std::int16_t kLastRegionMode = 6;
// The square medians of effect 36 by size code.
constexpr int kMedianSizes[] = {3, 4, 5};

std::int16_t Get16(EffectBlock b, std::size_t at)
{
    return static_cast<std::int16_t>(std::to_integer<int>(b[at]) | std::to_integer<int>(b[at + 1]) << 8);
}

bool IsSinglePlane(std::uint16_t code)
{
    return code == 1 || code == 2 || code == 4 || code == 8 || code == 16 || code == 32 || code == 64;
}

struct Layout {
    int passCount = 1;  // > 1: one channel per pass
};

// The region modes and channels as the tile driver takes them.
Status Setup(FilterContext* c, bool allChannels, Layout* layout)
{
    const Rect16& f = c->filterRect;
    const int width = f.right - f.left;
    const int height = f.bottom - f.top;
    if (width <= 0 || height <= 0)
        return kKernelRefused;
    const Rect16 firstRow{f.left, f.top, f.right, static_cast<std::int16_t>(f.top + 1)};
    c->source.wanted = 1;
    // Every byte of an output row is written, so the target is not read.
    c->target.wanted = 0;
    c->source.rect = firstRow;
    c->target.rect = firstRow;
    c->errorDetail = 0;
    c->rowsDone = 0;
    c->rowsTotal = height;

    const std::uint16_t code = c->channelCode;
    const std::uint8_t selection = c->hasSelection ? kRegionModeThroughMask : 0;
    std::uint8_t mode = 0;
    std::uint8_t mask = 0;
    if (c->mode < 0 || c->mode > kLastRegionMode)
        return kKernelRefused;
    if (c->mode <= kFilterModeIndexed) {
        mode = kRegionModeOneChannel;
        if (code == kChannelCodeMask)
            mask = kMaskByteBit;
        else if (code == kChannelCodeOne)
            mask = 1;
        else if (IsSinglePlane(code))
            mask = static_cast<std::uint8_t>(code);
        else
            return kKernelRefused;
    } else {
        const bool ink = c->mode == kFilterModeInk || c->mode == 6;
        mode = ink ? kRegionModeInk : kRegionModeRgb;
        if (code == kChannelCodeMask) {
            mask = kMaskByteBit;
        } else if (IsSinglePlane(code)) {
            mask = static_cast<std::uint8_t>(code);
        } else if (code == kChannelCodeRgb || code == kChannelCodeInk) {
            if (allChannels) {
                mask = code == kChannelCodeRgb ? kRgbChannels : kInkChannels;
            } else {
                mask = 1;
                layout->passCount = code == kChannelCodeRgb ? 3 : 4;
                c->rowsTotal = height * layout->passCount;
            }
        } else {
            return kKernelRefused;
        }
    }
    if (code != kChannelCodeMask)
        mode |= selection;
    return FilterPrepareRegions(c, mode, mask);
}

Status ReadRow(FilterContext* c, int y, std::uint8_t* into, std::size_t rowBytes)
{
    const Rect16& f = c->filterRect;
    c->source.rect = Rect16{f.left, static_cast<std::int16_t>(y), f.right, static_cast<std::int16_t>(y + 1)};
    if (Status s = c->readRegions(c); s != 0)
        return s;
    std::memcpy(into, c->source.data, rowBytes);
    return kStatusOk;
}

// Rows of the rectangle that one unit filters: about this many pixels of
// output each.
constexpr int kUnitPixels = 1 << 16;
constexpr int kUnitRowsMost = 64;

struct RankRun {
    int w = 0;
    int h = 0;
    RankRoutine routine = nullptr;
};

// The rows of one unit, with the channels of the context's requests. The
// window of output row y holds the rows y - (h + 1) / 2 + 1 .. y + h / 2 of
// the rectangle, each kept to its first and last row: the rolling window of
// a loop from the top, so that a unit can start anywhere.
Status RankUnit(FilterContext* c, const FilterUnit& unit, void* user)
{
    const auto* run = static_cast<const RankRun*>(user);
    const int w = run->w, h = run->h;
    const Rect16 f = c->filterRect;
    const int width = f.right - f.left;
    const int bytes = std::popcount(static_cast<unsigned>(c->source.channelMask));
    const std::size_t rowBytes = static_cast<std::size_t>(width) * bytes;
    std::vector<std::uint8_t> rows(rowBytes * static_cast<std::size_t>(h));
    // Every column a window reaches, clamped to the rectangle, for the first
    // output column: the window of column x starts x columns further on.
    std::vector<int> columns(static_cast<std::size_t>(width + w));
    for (int i = 0; i < width + w; ++i)
        columns[static_cast<std::size_t>(i)] = std::clamp(i - w / 2, 0, width - 1);
    std::uint8_t values[kRankWindowPixels];
    const int above = (h + 1) / 2;

    for (int y = unit.target.top; y < unit.target.bottom; ++y) {
        if (y == unit.target.top) {
            for (int i = 0; i < h; ++i) {
                const int source = std::clamp(y - above + 1 + i, static_cast<int>(f.top), f.bottom - 1);
                if (i > 0 && source == std::clamp(y - above + i, static_cast<int>(f.top), f.bottom - 1)) {
                    std::memcpy(rows.data() + rowBytes * static_cast<std::size_t>(i),
                                rows.data() + rowBytes * static_cast<std::size_t>(i - 1), rowBytes);
                    continue;
                }
                if (Status s = ReadRow(c, source, rows.data() + rowBytes * static_cast<std::size_t>(i), rowBytes);
                    s != 0)
                    return s;
            }
        } else {
            if (h > 1)
                std::memmove(rows.data(), rows.data() + rowBytes, rowBytes * static_cast<std::size_t>(h - 1));
            const int source = std::min(y + h / 2, f.bottom - 1);
            if (Status s = ReadRow(c, source, rows.data() + rowBytes * static_cast<std::size_t>(h - 1), rowBytes);
                s != 0)
                return s;
        }
        c->target.rect = Rect16{f.left, static_cast<std::int16_t>(y), f.right, static_cast<std::int16_t>(y + 1)};
        std::uint8_t* out = c->target.data;
        for (int x = 0; x < width; ++x) {
            const int* cols = &columns[static_cast<std::size_t>(x)];
            for (int k = 0; k < bytes; ++k) {
                int n = 0;
                for (int r = 0; r < h; ++r) {
                    const std::uint8_t* row = rows.data() + rowBytes * static_cast<std::size_t>(r) + k;
                    for (int j = 0; j < w; ++j)
                        values[n++] = row[static_cast<std::size_t>(cols[j]) * bytes];
                }
                out[static_cast<std::size_t>(x) * bytes + k] = run->routine(values, n);
            }
        }
        if (Status s = c->writeTarget(c); s != 0)
            return s;
    }
    return kStatusOk;
}

// Every output row, in units of a few rows, each unit with every channel
// pass of its rows.
Status Rows(FilterContext* c, int w, int h, RankRoutine routine, const std::vector<std::uint8_t>& passes)
{
    const Rect16 f = c->filterRect;
    const int width = f.right - f.left;
    const int unitRows = std::clamp(kUnitPixels / std::max(width, 1), 1, kUnitRowsMost);
    std::vector<FilterUnit> units;
    for (int top = f.top; top < f.bottom; top += unitRows) {
        const int bottom = std::min<int>(top + unitRows, f.bottom);
        for (std::size_t pass = 0; pass < passes.size(); ++pass) {
            FilterUnit u;
            u.target = Rect16{f.left, static_cast<std::int16_t>(top), f.right, static_cast<std::int16_t>(bottom)};
            u.source = Rect16{f.left, static_cast<std::int16_t>(top), f.right, static_cast<std::int16_t>(top + 1)};
            u.filter = c->filterRect;
            u.output = c->outputRect;
            u.channelMask = passes[pass];
            u.rowsDone = bottom - top;
            u.sectionEnd = pass + 1 == passes.size();
            u.reportEachRow = true;
            units.push_back(u);
        }
    }
    FilterRunOptions options;
    // Each output row is written whole and the target is never read.
    options.overwrite = true;
    RankRun run{w, h, routine};
    const Status s = FilterRunUnits(c, units, &RankUnit, &run, options);
    return s == kTileLoopCancelled ? kRankCancelled : s;
}

Status WindowEffect(FilterContext* c, EffectBlock block, std::uint32_t text, RankRoutine routine)
{
    if (block.size() < 4)
        return kKernelRefused;
    ProgressSetText(text);
    return RankFilterRun(c, Get16(block, 0), Get16(block, 2), true, routine);
}

}  // namespace

std::uint8_t RankMode(std::uint8_t* values, int n)
{
    std::sort(values, values + n);
    std::uint8_t best = n > 0 ? values[0] : 0;
    int bestCount = 0;
    for (int i = 0; i < n;) {
        int j = i;
        while (j < n && values[j] == values[i])
            ++j;
        // Strictly more: a tie keeps the smaller value found first.
        if (j - i > bestCount) {
            bestCount = j - i;
            best = values[i];
        }
        i = j;
    }
    return best;
}

std::uint8_t RankMedian(std::uint8_t* values, int n)
{
    if (n <= 0)
        return 0;
    // The smallest value whose running count reaches (n + 1) / 2: the lower
    // median of an even window.
    const int k = (n + 1) / 2 - 1;
    std::nth_element(values, values + k, values + n);
    return values[k];
}

std::uint8_t RankMinimum(std::uint8_t* values, int n) { return n > 0 ? *std::min_element(values, values + n) : 0; }
std::uint8_t RankMaximum(std::uint8_t* values, int n) { return n > 0 ? *std::max_element(values, values + n) : 0; }

Status RankFilterRun(FilterContext* c, int width, int height, bool allChannels, RankRoutine routine)
{
    // The window buffer has room for 49 pixels; a larger window would run
    // past it.
    if (!routine || width < 1 || height < 1 || width * height > kRankWindowPixels)
        return kKernelRefused;
    Layout layout;
    if (Status s = Setup(c, allChannels, &layout); s != 0) {
        c->errorDetail = s;
        if (s != kKernelRefused)
            c->reportOutOfMemory(c);
        (void)c->releaseRegions(c);  // releasing never fails
        return s;
    }
    std::vector<std::uint8_t> passes;
    if (layout.passCount > 1) {
        for (int pass = 0; pass < layout.passCount; ++pass)
            passes.push_back(static_cast<std::uint8_t>(1 << pass));
    } else {
        passes.push_back(c->target.channelMask);
    }
    Status status = Rows(c, width, height, routine, passes);
    if (status != 0) {
        c->errorDetail = status;
        if (status != kRankCancelled && status != kKernelRefused)
            c->reportOutOfMemory(c);
    }
    (void)c->releaseRegions(c);  // releasing never fails
    return status;
}

Status ModeFilterEffect(FilterContext* c, EffectBlock block)
{
    return WindowEffect(c, block, kTextModeFilter, &RankMode);
}
Status MedianFilterEffect(FilterContext* c, EffectBlock block)
{
    return WindowEffect(c, block, kTextMedianFilter, &RankMedian);
}
Status MinimumFilterEffect(FilterContext* c, EffectBlock block)
{
    return WindowEffect(c, block, kTextMinimumFilter, &RankMinimum);
}
Status MaximumFilterEffect(FilterContext* c, EffectBlock block)
{
    return WindowEffect(c, block, kTextMaximumFilter, &RankMaximum);
}

Status MedianSizeEffect(FilterContext* c, std::int16_t sizeCode)
{
    if (sizeCode < 0 || sizeCode >= static_cast<std::int16_t>(std::size(kMedianSizes)))
        return kMedianSizeUnknown;
    const int size = kMedianSizes[sizeCode];
    ProgressSetText(kTextMedianSize);
    return RankFilterRun(c, size, size, true, &RankMedian);
}
