/*
 * Turns a picture's pixels into brightness and colour-difference counts and draws a ten-byte
 * judgement of its exposure from them. HistogramOfSelection runs the chain: HistogramOfImage reads
 * the base picture tile by tile and counts it, HistogramAnalyse reduces the pair to its bytes, and
 * byte 4, the high point, drives the content grid and then the caller's scan. The range functions
 * HistogramSum and HistogramStats do the arithmetic for the analysis. A failing step ends the
 * chain, so the scan runs only after counting and grid have succeeded.
 */
#include "operations/histogram.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "document/image_record.h"
#include "operations/content_grid.h"
#include "store/region_buffers.h"

namespace {

// The grey of a colour, and the lift of green and blue before differences.
int Grey(int r, int g, int b) { return (77 * r + 150 * g + 29 * b) / 256; }
// Adds a sixteenth and stops at 255 so that the result stays a valid bin: 96 becomes 102, and 240
// already reaches 255.
int Lift(int v) { return std::min(v + v / 16, 255); }

// Rows read at a time: the region buffer holds this many bytes.
constexpr std::uint32_t kWalkBytes = 16384;
constexpr std::uint8_t kCodeColour = 135;
constexpr std::uint8_t kCodeOne = 129;

// The thresholds of the analysis.
constexpr int kShadowsEnd = 63;
constexpr int kMidEnd = 192;
constexpr int kHighStart = 193;
constexpr int kNeutralEnd = 31;
// Compared with the deviation over the whole difference histogram; a spread above 12 marks the
// picture as colourful even when most differences are small.
constexpr int kColourfulDeviation = 12;
// The scan's threshold lies this far below the background's high point.
constexpr int kThresholdBelowHigh = 32;
constexpr int kThresholdLeast = 64;

}  // namespace

std::uint32_t HistogramSum(std::span<const std::uint32_t, 256> histogram, int first, int last)
{
    // Both ends are clamped into the table, so a range from outside costs nothing but its excess.
    // A range whose first bin lies after its last sums to 0.
    first = std::clamp(first, 0, 255);
    last = std::clamp(last, 0, 255);
    std::uint32_t sum = 0;
    for (int i = first; i <= last; ++i)
        sum += histogram[static_cast<std::size_t>(i)];
    return sum;
}

// Two passes: the first gathers count, weighted sum and mode, the second walks to the median, and
// a third over the same bins gives the deviation when there are at least two pixels. One pixel
// each in bins 10 and 11 gives mean 11 (21 plus 1, divided by 2), median 10, mode 11 and deviation
// 1.
HistStats HistogramStats(std::span<const std::uint32_t, 256> histogram, int first, int last)
{
    HistStats s;
    first = std::clamp(first, 0, 255);
    last = std::clamp(last, 0, 255);
    // Sixty-four bits, because bin number times count can exceed 32 bits in a large picture.
    std::uint64_t weighted = 0;
    std::uint32_t best = 0;
    s.mode = static_cast<std::int16_t>(first);
    for (int i = first; i <= last; ++i) {
        const std::uint32_t n = histogram[static_cast<std::size_t>(i)];
        s.count += n;
        weighted += static_cast<std::uint64_t>(i) * n;
        // Ties go to the later bin.
        if (n >= best) {
            best = n;
            s.mode = static_cast<std::int16_t>(i);
        }
    }
    const auto middle = static_cast<std::int16_t>((first + last) / 2);
    // Set before the early return, so an empty range still answers with usable values and the
    // division below never sees a count of 0.
    s.mean = s.median = middle;
    if (s.count == 0)
        return s;
    s.mean = static_cast<std::int16_t>((weighted + s.count / 2) / s.count);
    // Half the count, but at least one pixel: a single pixel's median is its
    // own bin, not the first of the range.
    const std::uint32_t half = std::max<std::uint32_t>(s.count / 2, 1);
    std::uint32_t running = 0;
    for (int i = first; i <= last; ++i) {
        running += histogram[static_cast<std::size_t>(i)];
        if (running >= half) {
            s.median = static_cast<std::int16_t>(i);
            break;
        }
    }
    if (s.count >= 2) {
        double squares = 0;
        for (int i = first; i <= last; ++i) {
            // Distances are taken from the rounded mean, not the exact one, and the sum is divided
            // by count - 1; that is why a single pixel keeps the deviation 0.
            const double d = i - s.mean;
            squares += histogram[static_cast<std::size_t>(i)] * d * d;
        }
        const double deviation = std::floor(std::sqrt(squares / (s.count - 1)));
        s.deviation = static_cast<std::int16_t>(std::min(deviation, 255.0));
    }
    return s;
}

void HistogramCount(HistogramPair* pair, const std::uint8_t* pixels, int count, int bytes)
{
    if (!pair || !pixels)
        return;
    // The step is the full pixel size, mask byte included, so bytes must match the layout that was
    // read.
    for (int i = 0; i < count; ++i, pixels += bytes) {
        if (pixels[0] == 0)
            continue;
        if (bytes < 4) {
            ++pair->grey[pixels[1]];
            continue;
        }
        const int r = pixels[1], g = pixels[2], b = pixels[3];
        ++pair->grey[static_cast<std::size_t>(Grey(r, g, b))];
        // Each counted colour pixel adds three differences, so that histogram holds three times as
        // many entries as the grey one. For red 100, green 96 and blue 96 the lifted values are
        // 102, which counts bin 2 twice and bin 0 once.
        const int g2 = Lift(g), b2 = Lift(b);
        ++pair->difference[static_cast<std::size_t>(std::abs(r - g2))];
        ++pair->difference[static_cast<std::size_t>(std::abs(r - b2))];
        ++pair->difference[static_cast<std::size_t>(std::abs(b2 - g2))];
    }
}

Status HistogramOfImage(ImageRecord* image, HistogramPair* pair)
{
    if (!image || !pair)
        return kStatusOk;
    *pair = HistogramPair{};
    const ImageBuffer& base = image->buffers[0];
    if (base.storeHandle <= 0 || base.width == 0 || base.height == 0)
        return kStatusOk;
    Rect16 area = base.bounds;
    // The bounds are cut to the picture before use; if nothing is left, the whole picture is
    // counted instead.
    area.left = std::max<std::int16_t>(area.left, 0);
    area.top = std::max<std::int16_t>(area.top, 0);
    area.right = static_cast<std::int16_t>(std::min<int>(area.right, base.width));
    area.bottom = static_cast<std::int16_t>(std::min<int>(area.bottom, base.height));
    if (area.left >= area.right || area.top >= area.bottom)
        area = Rect16{0, 0, static_cast<std::int16_t>(base.width), static_cast<std::int16_t>(base.height)};
    // Deep images are read as RGB (CMYK through the separation).
    const bool colour = base.depth >= 24;
    const bool indexed = image->imageType == kImageTypeIndexed;
    const int bytes = colour ? 4 : 2;
    const int width = area.right - area.left;
    // A tile is as wide as the buffer allows, then as high as what remains. A colour picture 1000
    // wide is read 4 rows at a time (16384 / 4000); one 5000 wide needs tiles of 4096 and 904
    // columns, one row each.
    const int columns = std::min<int>(width, static_cast<int>(kWalkBytes) / bytes);
    const int rows = std::max(1, static_cast<int>(kWalkBytes) / (columns * bytes));
    TmmRegionLoan region(base.storeHandle, kWalkBytes, kTmmViewRgb);
    if (!region || (region->status < 0 && region->status != kTmmRegionUnbound))
        return kStatusNoMemory;
    std::array<std::uint8_t, 4> expanded{};
    for (int top = area.top; top < area.bottom; top += rows) {
        const int bottom = std::min<int>(area.bottom, top + rows);
        for (int left = area.left; left < area.right; left += columns) {
            const int right = std::min<int>(area.right, left + columns);
            region->requested = colour ? kCodeColour : kCodeOne;
            region->rect = Rect16{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                                  static_cast<std::int16_t>(right), static_cast<std::int16_t>(bottom)};
            region->xScale = region->yScale = kTmmScaleOne;
            if (Status st = TmmGetRegion(region.get()); st < 0)
                return st;
            // The tile's pixels are walked as one run without gaps between rows. A read that fails
            // part way returns at once and leaves the pair holding the tiles counted so far.
            const int n = (right - left) * (bottom - top);
            if (!indexed) {
                HistogramCount(pair, region->data, n, bytes);
                continue;
            }
            // An index says nothing of brightness: its colour does.
            for (int i = 0; i < n; ++i) {
                const std::uint8_t* p = region->data + i * 2;
                expanded = {p[0], image->palette[p[1]][0], image->palette[p[1]][1], image->palette[p[1]][2]};
                if (expanded[0] != 0)
                    ++pair->grey[static_cast<std::size_t>(Grey(expanded[1], expanded[2], expanded[3]))];
            }
        }
    }
    return kStatusOk;
}

bool HistogramAnalyse(const HistogramPair& pair, AutoFixAnalysis* analysis)
{
    const auto& g = pair.grey;
    const auto& d = pair.difference;
    if (!analysis || HistogramSum(g, 0, 255) == 0)
        return false;
    auto& out = analysis->bytes;
    const std::uint32_t shadows = HistogramSum(g, 0, kShadowsEnd);
    const std::uint32_t mids = HistogramSum(g, kShadowsEnd + 1, kMidEnd);
    const std::uint32_t highs = HistogramSum(g, kHighStart, 255);
    // A quarter of the small differences is weighed against all the large ones: 400 small and 101
    // large count as colourful, since 100 is less than 101. A picture read as one value has an
    // empty difference histogram and fails both tests.
    const bool colourful = HistogramSum(d, 0, kNeutralEnd) / 4 < HistogramSum(d, kNeutralEnd + 1, 255) ||
                           HistogramStats(d, 0, 255).deviation > kColourfulDeviation;
    out[0] = colourful ? 3 : (mids >= shadows || mids >= highs) ? 1 : 0;
    out[1] = 255;
    const HistStats low = HistogramStats(g, 0, kShadowsEnd);
    out[2] = static_cast<std::uint8_t>(low.mode);
    out[3] = static_cast<std::uint8_t>(255 - low.deviation);
    // Bin 255 is left out so that pure white can be weighed against the other highlights.
    const HistStats high = HistogramStats(g, kHighStart, 254);
    int h = 255;
    bool top = true;
    // With nothing in the highlights at all the high point is the top.
    if (highs != 0 && g[255] <= high.count) {
        top = g[static_cast<std::size_t>(high.mode)] < g[255];
        if (!top)
            h = high.mode;
    }
    out[4] = static_cast<std::uint8_t>(h);
    out[5] = top ? 255 : static_cast<std::uint8_t>(std::min(high.median, high.mode));
    // The high point is at least 193, so this range holds every mid tone and the share computed
    // below cannot exceed one.
    const HistStats below = HistogramStats(g, 0, h - 1);
    out[6] = static_cast<std::uint8_t>(below.median);
    out[7] = static_cast<std::uint8_t>(255 - std::abs(below.mean - below.median));
    // The byte runs against the share of mid tones: none gives -1, stored as 255, half gives 128,
    // and all give -256, stored as 0. With no pixels below the high point there is nothing to
    // divide by, and 128 is stored.
    if (below.count == 0)
        out[8] = 128;
    else
        out[8] = static_cast<std::uint8_t>(
            (-255 * static_cast<std::int64_t>(mids) / static_cast<std::int64_t>(below.count) - 1) & 0xFF);
    out[9] = 255;
    return true;
}

Status HistogramOfSelection(ImageRecord* image, const ContentScan& scan)
{
    if (!image || image->buffers[0].storeHandle <= 0)
        return kStatusNoMemory;
    HistogramPair pair;
    if (const Status s = HistogramOfImage(image, &pair); s != kStatusOk)
        return s;
    AutoFixAnalysis analysis;
    // An empty picture has no background to tell content from: all of it is background.
    const int high = HistogramAnalyse(pair, &analysis) ? analysis.bytes[4] : 255;
    Rect16 bounds{};
    if (const Status s = ContentGridRun(image, high, &bounds); s != kStatusOk)
        return s;
    // A high point of 240 gives the threshold 208.
    const std::uint32_t threshold = static_cast<std::uint32_t>(high < kThresholdLeast ? kThresholdBelowHigh
                                                                                      : high - kThresholdBelowHigh);
    // An empty scan is allowed; the content grid's run is then the whole job.
    return scan ? scan(image->buffers[0], threshold) : kStatusOk;
}
