/*
 * Paints the smoothing and sharpening dabs. A set's prepare callback asks for the source buffer
 * and a border, then its paint callback runs Filter over the masked pixels, one channel at a time.
 * Targets are computed from the source buffer and written to the destination. Only the grey
 * sharpen set keeps state, a flag that its prepare sets and its release clears.
 */
#include "paint/filter_inks.h"

#include <algorithm>

#include "paint/ink_pixels.h"

namespace {

struct FilterState {
    // The grey sharpen set paints only between its prepare and its release.
    bool sharpenGrayEnabled = false;
};
FilterState filter;

std::int16_t PrepareNeighbours(BrushParams*, std::uint16_t* inkFlags)
{
    // The border of one pixel is needed because Neighbours reads a row above and below and a pixel
    // to either side, even at the edge of the dab.
    if (inkFlags)
        *inkFlags = kInkReadsSource | kInkBorderOne;
    return 0;
}

std::int16_t PrepareSharpenGray(BrushParams* brush, std::uint16_t* inkFlags)
{
    filter.sharpenGrayEnabled = true;
    return PrepareNeighbours(brush, inkFlags);
}

void ReleaseSharpenGray() { filter.sharpenGrayEnabled = false; }

// The sum of the eight neighbours of the byte at p (same channel).
inline int Neighbours(const std::uint8_t* p, std::ptrdiff_t stride, int bpp)
{
    const std::uint8_t* up = p - stride;
    const std::uint8_t* down = p + stride;
    // Steps of bpp bytes stay in the same channel of the adjacent pixels.
    return up[-bpp] + up[0] + up[bpp] + p[-bpp] + p[bpp] + down[-bpp] + down[0] + down[bpp];
}

template <bool kSharpen>
void Filter(const BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, int bpp)
{
    if (!src)
        return;
    InkForEachMasked(brush, stride, bpp, [&](std::ptrdiff_t at, int w) {
        for (int k = 0; k < bpp; ++k) {
            const std::uint8_t* s = src + at + k;
            const int mean = Neighbours(s, stride, bpp) >> 3;
            // A pixel of 200 among a mean of 180 is sharpened toward 220; 250 among 200 would give
            // 300 and is clamped to 255. In a flat area the target equals the source pixel.
            const int target = kSharpen ? std::clamp(2 * s[0] - mean, 0, 255) : mean;
            dst[at + k] = InkStepToward(dst[at + k], static_cast<std::uint8_t>(target), w);
        }
    });
}

void SmoothGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                std::int16_t)
{
    Filter<false>(brush, dst, src, stride, 1);
}

void SmoothColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    Filter<false>(brush, dst, src, stride, InkColourChannels(brush));
}

void SharpenGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    // A dab outside prepare and release leaves the destination untouched.
    if (filter.sharpenGrayEnabled)
        Filter<true>(brush, dst, src, stride, 1);
}

void SharpenColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t* src, std::int16_t stride, std::int16_t,
                  std::int16_t)
{
    Filter<true>(brush, dst, src, stride, InkColourChannels(brush));
}

}  // namespace

const InkCallbackSet SmoothInkGray{PrepareNeighbours, nullptr, SmoothGray, SmoothGray, nullptr, nullptr};
const InkCallbackSet SmoothInkColor{PrepareNeighbours, nullptr, SmoothColor, SmoothColor, nullptr, nullptr};
const InkCallbackSet SharpenInkGray{PrepareSharpenGray, nullptr, SharpenGray, SharpenGray, nullptr,
                                    ReleaseSharpenGray};
const InkCallbackSet SharpenInkColor{PrepareNeighbours, nullptr, SharpenColor, SharpenColor, nullptr, nullptr};
