/*
 * Fills a buffer in bands: each band is read into one borrowed region, rewritten row by row and
 * put back. The fill code first decides the view, the bytes per pixel and any tables, and
 * parameters that cannot be used return before a region is borrowed. For a blend, FountainRatio
 * turns a pixel's position into a share of 0 to 256, and FillRowRamp turns that share into channel
 * values. Setup has to succeed before At is called, because At divides by values that Setup
 * checks.
 */
#include "tools/fill_engine.h"

#include <algorithm>
#include <cstdlib>

#include "core/progress.h"
#include "document/image_record.h"
#include "document/palette_record.h"
#include "store/color_space.h"
#include "store/region_buffers.h"

namespace {

constexpr int kPercent = 100;
constexpr std::uint8_t kPlaneMaskBit = 0x80;
// Three bytes for each of the 256 values a luma byte can take.
constexpr std::size_t kColouriseTableBytes = 768;

// The shift that keeps the scaled distances of a rectangle whose farthest
// corner lies e pixels from the start within 32 bits: longer lines get fewer
// fractional bits.
int ShiftFor(std::int64_t e)
{
    // The first limit exceeded decides: a distance of 300 passes 4096 down to 512, exceeds 256,
    // the fifth, and gets shift 5. Above 4096 the shift is 1, and at 64 or less it is 8.
    constexpr std::int64_t kLimits[] = {4096, 2048, 1024, 512, 256, 128, 64};
    for (int i = 0; i < 7; ++i)
        if (e > kLimits[i])
            return i + 1;
    return 8;
}

// The blend for each interleaved channel. A difference may be negative, and for a hue it already
// includes the direction round the circle.
struct Channels {
    int count = 1;
    std::array<int, 4> start{};
    std::array<int, 4> difference{};
    std::array<int, 4> range{};
};

// One row of the blend: each channel moves from its start by the ratio's
// share of its difference, wrapping round its range (the hue's circle).
void FillRowRamp(std::uint8_t* row, int width, int left, int y, const FountainRatio& ratio, const Channels& c)
{
    for (int i = 0; i < width; ++i) {
        const int r = ratio.At(left + i, y);
        for (int k = 0; k < c.count; ++k) {
            // Adding 128 rounds the share to the nearest step, and the shift rounds down for
            // negative values too: a difference of 100 at ratio 128 adds 50, one of -100 takes 50
            // away.
            int v = c.start[static_cast<std::size_t>(k)] + ((c.difference[static_cast<std::size_t>(k)] * r + 128) >> 8);
            const int range = c.range[static_cast<std::size_t>(k)];
            // One correction is enough, because the start lies within the range and the difference
            // is never larger than it. A hue of 240 rising by 30 reaches 270 and wraps to 19. The
            // range itself is a legal value and is kept.
            if (v < 0)
                v += range;
            if (v > range)
                v -= range;
            row[i * c.count + k] = static_cast<std::uint8_t>(v & 0xFF);
        }
    }
}

}  // namespace

std::int64_t FillIntSqrt(std::int64_t a, int s)
{
    // Shifting the square by s scales the root by half as many bits, which is why the radial ratio
    // passes twice its shift.
    const std::int64_t b = a << s;
    // Shifted before the test: a pixel next to the start is one whole step
    // away, not a fraction of one.
    if (b < 2)
        return b;
    // Newton's method from above: b / 2 is never below the whole root for b of 2 or more, and the
    // loop stops as soon as a step no longer falls. For 10 it goes 5, 3 and returns 3, the root
    // rounded down.
    std::int64_t r = b / 2;
    for (;;) {
        const std::int64_t next = (r + b / r) / 2;
        if (next >= r)
            return r;
        r = next;
    }
}

bool FountainRatio::Setup(bool linear, const Rect16& rect, Point16 start, Point16 end, int midpoint)
{
    // Both midpoint and 100 - midpoint are divisors in FromDistance, and coinciding points would
    // leave a length of zero to divide by.
    if (midpoint < 1 || midpoint >= kPercent || (start.x == end.x && start.y == end.y))
        return false;
    linear_ = linear;
    p_ = start;
    q_ = end;
    midpoint_ = midpoint;
    const std::int64_t dx = end.x - start.x, dy = end.y - start.y;
    const std::int64_t length = FillIntSqrt(dx * dx + dy * dy, 0);
    // The distance to the farther edge on each axis, so the shift suits the remotest corner and
    // not just the length of the line.
    const std::int64_t ex = std::max<std::int64_t>(rect.right - start.x, start.x - rect.left);
    const std::int64_t ey = std::max<std::int64_t>(rect.bottom - start.y, start.y - rect.top);
    shift_ = ShiftFor(FillIntSqrt(ex * ex + ey * ey, 0));
    scaledLength_ = length << shift_;
    mid_ = (midpoint * scaledLength_ + kPercent / 2) / kPercent;
    // A linear blend is measured in steps along the longer axis. At scales its projection to this
    // length, so it needs no square root for each pixel.
    axisLength_ = (std::abs(dy) < std::abs(dx) ? std::abs(dx) : std::abs(dy)) << shift_;
    axisMid_ = (midpoint * axisLength_ + kPercent / 2) / kPercent;
    return scaledLength_ > 0 && axisLength_ > 0;
}

int FountainRatio::FromDistance(std::int64_t d, std::int64_t ls, std::int64_t m) const
{
    if (d > ls)
        return kFillRatioOne;
    // Two straight pieces meet at the midpoint, each covering half the length. With ls 1000,
    // midpoint 25 and m 250, a distance of 125 gives t = 250 and ratio 64, while 250 gives t = 500
    // and ratio 128. Half of each divisor is added to round.
    const std::int64_t t = d < m ? (midpoint_ / 2 + 50 * d) / midpoint_
                                 : ((kPercent - midpoint_) / 2 + 50 * (d - m)) / (kPercent - midpoint_) + ls / 2;
    return static_cast<int>((kFillRatioOne * t + ls / 2) / ls);
}

int FountainRatio::At(int x, int y) const
{
    const std::int64_t px = x - p_.x, py = y - p_.y;
    if (!linear_)
        return FromDistance(FillIntSqrt(px * px + py * py, 2 * shift_), scaledLength_, mid_);
    // The foot of the pixel on the line, as a share of the line along its
    // main axis: the projection onto the line, kept between its ends.
    const std::int64_t dx = q_.x - p_.x, dy = q_.y - p_.y;
    const std::int64_t dot = px * dx + py * dy;
    const std::int64_t square = dx * dx + dy * dy;
    // Pixels before the start or past the end of the line take the pure end colours. The division
    // below therefore sees only projections strictly inside the line.
    if (dot <= 0)
        return 0;
    if (dot >= square)
        return kFillRatioOne;
    const std::int64_t t = (dot * axisLength_ + square / 2) / square;
    return FromDistance(t, axisLength_, axisMid_);
}

Status FillEngine(ImageRecord* image, const ImageBuffer& buffer, const FillEngineParams& params)
{
    const std::uint8_t planes = params.planeMode;
    int depth = buffer.depth;
    // A deep buffer with only some of its colour channels chosen is filled as a single channel,
    // with one byte per pixel taken from the first byte of the colour.
    if ((depth == 24 && (planes & 7) != 7) || (depth == 32 && (planes & 15) != 15))
        depth = 8;
    // Decided by address: the image's own first buffer has to be passed by reference, since a copy
    // of it would count as floating.
    const bool floating = image && &buffer != &image->buffers[0];
    const bool masked = floating || params.masked;
    const Rect16 rect = masked && !floating ? buffer.bounds
                                            : Rect16{0, 0, static_cast<std::int16_t>(buffer.width),
                                                     static_cast<std::int16_t>(buffer.height)};
    // An empty rectangle counts as done. Past this point w and h are positive, as the divisions by
    // them need.
    const int w = rect.right - rect.left, h = rect.bottom - rect.top;
    if (w <= 0 || h <= 0)
        return kStatusOk;

    std::uint8_t view = buffer.depth == 32 ? kTmmViewDeep : kTmmViewRgb;
    // The mask bit survives only when the mask alone is asked for; together with colour channels
    // it is dropped.
    std::uint8_t requested = planes == kPlaneMaskBit ? planes : static_cast<std::uint8_t>(planes & 0x7F);
    int bytes = depth >= 24 ? (buffer.depth == 32 && depth == 32 ? 4 : 3) : 1;
    FountainRatio ratio;
    Channels channels;
    std::array<std::uint8_t, kColouriseTableBytes> table{};
    const bool blend = params.code == kFillLinear || params.code == kFillRadial;
    const auto& c1 = params.colour1;
    const auto& c2 = params.colour2;

    if (params.code == kFillColourise) {
        // A colourise needs colour: a single channel has no chroma to take.
        if (depth < 24)
            return kStatusOk;
        std::uint8_t luma = 0, chroma1 = 0, chroma2 = 0;
        // Only the two chroma values are used; the luma of the fill colour is discarded because
        // each pixel keeps its own.
        RgbToLumaChroma(1, 1, &c1[0], &c1[1], &c1[2], 1, &luma, &chroma1, &chroma2);
        BuildChromaLimitTable(table.data(), chroma1, chroma2, 256, 256);
        view = kTmmViewLumaChroma;
        requested = 7;
        bytes = 3;
    } else if (blend) {
        if (!ratio.Setup(params.code == kFillLinear, rect, params.start, params.end, params.midpoint))
            return kStatusCancelled;
        const bool hsb = depth >= 24 && (params.model == kFillModelHueDown || params.model == kFillModelHueUp);
        if (depth < 24) {
            channels.count = 1;
            channels.start[0] = c1[0];
            channels.difference[0] = c2[0] - c1[0];
            channels.range[0] = kFillChannelRange;
        } else if (hsb) {
            std::array<std::uint8_t, 3> a{}, b{};
            RgbToHsb(1, 1, &c1[0], &c1[1], &c1[2], 1, &a[0], &a[1], &a[2]);
            RgbToHsb(1, 1, &c2[0], &c2[1], &c2[2], 1, &b[0], &b[1], &b[2]);
            channels.count = 3;
            for (std::size_t k = 0; k < 3; ++k) {
                channels.start[k] = a[k];
                channels.difference[k] = b[k] - a[k];
                channels.range[k] = kFillChannelRange;
            }
            channels.range[0] = kFillHueRange;
            // The hue difference is forced to one sign. From 10 to 200, falling gives 200 - 10 -
            // 251 = -61 and rising gives 190; both end at 200 after the wrap. Equal hues make a
            // full turn of the circle.
            if (params.model == kFillModelHueDown)
                channels.difference[0] = b[0] < a[0] ? b[0] - a[0] : b[0] - a[0] - kFillHueRange;
            else
                channels.difference[0] = b[0] > a[0] ? b[0] - a[0] : b[0] - a[0] + kFillHueRange;
            view = kTmmViewHsb;
            requested = 7;
            bytes = 3;
        } else {
            channels.count = bytes;
            for (std::size_t k = 0; k < static_cast<std::size_t>(bytes); ++k) {
                channels.start[k] = c1[k];
                channels.difference[k] = c2[k] - c1[k];
                channels.range[k] = kFillChannelRange;
            }
        }
    } else if (params.code != kFillSolid) {
        return kStatusCancelled;
    }

    // A grey blend on a picture of fewer levels (16 greys, black and white)
    // lays the level the picture keeps for each grey of the ramp, as every
    // other paint there does: what shows is then what its file holds.
    std::array<std::uint8_t, 256> levelOf{};
    const std::array<std::uint8_t, 256>* levels = nullptr;
    if (blend && bytes == 1 && requested != kPlaneMaskBit && image) {
        bool every = true;
        for (int v = 0; v < 256; ++v) {
            levelOf[static_cast<std::size_t>(v)] = PalHeldGrey(image, static_cast<std::uint8_t>(v));
            every = every && levelOf[static_cast<std::size_t>(v)] == v;
        }
        // The pointer stays null when every grey maps to itself, which spares the extra pass over
        // each row.
        if (!every)
            levels = &levelOf;
    }

    // Blending through the mask applies to colour channels only; a fill of the mask plane itself
    // is written directly.
    if (requested != kPlaneMaskBit && masked)
        view = static_cast<std::uint8_t>(view | kTmmModeBlend);
    // A width of 3000 gives bands of 2 rows. A row wider than the band limit still gets a band of
    // its own.
    const int rowsPerBand = std::max(1, kFillBandPixels / w);
    TmmRegionLoan region(static_cast<TmmHandle>(buffer.storeHandle),
                         static_cast<std::uint32_t>(bytes) * static_cast<std::uint32_t>(w) *
                             static_cast<std::uint32_t>(rowsPerBand),
                         view);
    // Checked before the progress begins, so this return leaves no progress open. Later failures
    // leave the loop by break to reach the closing call.
    if (!region || region.status() < 0)
        return kStatusNoMemory;

    (void)ProgressUpdate(kProgressBegin, 0);
    Status result = kStatusOk;
    for (int top = rect.top; top < rect.bottom && result == kStatusOk; top += rowsPerBand) {
        const int rows = std::min(rowsPerBand, rect.bottom - top);
        region->requested = requested;
        region->rect = Rect16{rect.left, static_cast<std::int16_t>(top), rect.right,
                              static_cast<std::int16_t>(top + rows)};
        // The colourise works out each new pixel from the one read here; the other codes overwrite
        // every byte of the band.
        if (TmmGetRegion(region.get()) < 0) {
            result = kStatusNoMemory;
            break;
        }
        for (int r = 0; r < rows; ++r) {
            std::uint8_t* row = region->data + static_cast<std::size_t>(r) * w * bytes;
            if (blend) {
                FillRowRamp(row, w, rect.left, top + r, ratio, channels);
                if (levels)
                    for (int i = 0; i < w; ++i)
                        row[i] = (*levels)[row[i]];
            } else if (params.code == kFillColourise) {
                // The first byte of a pixel in this view is its luma. It selects the table entry
                // before the copy replaces it.
                for (int i = 0; i < w; ++i)
                    std::copy_n(&table[static_cast<std::size_t>(row[i * 3]) * 3], 3, row + i * 3);
            } else {
                for (int i = 0; i < w; ++i)
                    std::copy_n(c1.begin(), bytes, row + i * bytes);
            }
        }
        if (TmmPutRegion(region.get()) < 0) {
            result = kStatusNoMemory;
            break;
        }
        // Progress is tested after the band has been put back, so a cancel leaves the bands
        // written so far in the image.
        const int percent = (top + rows - rect.top) * 100 / h;
        if (ProgressUpdate(kProgressStepTest, percent) != 0)
            result = kStatusCancelled;
    }
    if (result == kStatusOk)
        (void)ProgressUpdate(kProgressStep, 100);
    (void)ProgressUpdate(kProgressEnd, 0);
    return result;
}
