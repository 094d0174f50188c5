#include "paint/build_up_inks.h"

#include <algorithm>

#include "paint/ink_pixels.h"

namespace {

// Bytes of the hue, saturation, brightness region.
constexpr int kSat = 1;
constexpr int kBright = 2;
constexpr int kHsbBytes = 3;

std::int16_t PrepareNone(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = 0;
    return 0;
}

std::int16_t PrepareHsb(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = kInkHsbRegion;
    return 0;
}

void StepAll(const BrushParams* brush, std::uint8_t* dst, std::int16_t stride, int bytesPerPixel)
{
    const std::uint8_t* k = brush->colour;
    InkForEachMasked(brush, stride, bytesPerPixel, [&](std::ptrdiff_t at, int w) {
        for (int i = 0; i < bytesPerPixel; ++i)
            dst[at + i] = InkStepToward(dst[at + i], k[i], w);
    });
}

void StepGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
              std::int16_t)
{
    StepAll(brush, dst, stride, 1);
}

void StepColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
               std::int16_t)
{
    StepAll(brush, dst, stride, InkColourChannels(brush));
}

void LightenGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    const int k = brush->colour[0];
    InkForEachMasked(brush, stride, 1, [&](std::ptrdiff_t at, int w) {
        const int c = dst[at];
        if (c < k)
            dst[at] = static_cast<std::uint8_t>(std::min(k, c + InkBuildUpStep(w)));
    });
}

void DarkenGray(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                std::int16_t)
{
    const int k = brush->colour[0];
    InkForEachMasked(brush, stride, 1, [&](std::ptrdiff_t at, int w) {
        const int c = dst[at];
        if (c > k)
            dst[at] = static_cast<std::uint8_t>(std::max(k, c - InkBuildUpStep(w)));
    });
}

// Brightens to full brightness first, then washes the colour out.
void LightenColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                  std::int16_t)
{
    InkForEachMasked(brush, stride, kHsbBytes, [&](std::ptrdiff_t at, int w) {
        std::uint8_t* p = dst + at;
        const int s = InkBuildUpStep(w);
        if (p[kBright] != 255)
            p[kBright] = static_cast<std::uint8_t>(std::min(255, p[kBright] + s));
        else if (p[kSat] > kLightenSaturationFloor)
            p[kSat] = static_cast<std::uint8_t>(std::max(kLightenSaturationFloor, p[kSat] - s));
    });
}

// Saturates a coloured pixel fully first, then darkens it; greyish pixels
// darken at once.
void DarkenColor(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    InkForEachMasked(brush, stride, kHsbBytes, [&](std::ptrdiff_t at, int w) {
        std::uint8_t* p = dst + at;
        const int s = InkBuildUpStep(w);
        if (p[kSat] == 255 || p[kSat] <= kDarkenSaturationGrey)
            p[kBright] = static_cast<std::uint8_t>(std::max(0, p[kBright] - s));
        else
            p[kSat] = static_cast<std::uint8_t>(std::min(255, p[kSat] + s));
    });
}

}  // namespace

const InkCallbackSet AirbrushInkGray{PrepareNone, nullptr, StepGray, StepGray, nullptr, nullptr};
const InkCallbackSet AirbrushInkColor{PrepareNone, nullptr, StepColor, StepColor, nullptr, nullptr};
const InkCallbackSet HighlightInk{PrepareNone, nullptr, StepGray, StepGray, nullptr, nullptr};
const InkCallbackSet HighlightInkColor{PrepareNone, nullptr, StepColor, StepColor, nullptr, nullptr};
const InkCallbackSet LightenInkGray{PrepareNone, nullptr, LightenGray, LightenGray, nullptr, nullptr};
const InkCallbackSet LightenInkColor{PrepareHsb, nullptr, LightenColor, LightenColor, nullptr, nullptr};
const InkCallbackSet DarkenInkGray{PrepareNone, nullptr, DarkenGray, DarkenGray, nullptr, nullptr};
const InkCallbackSet DarkenInkColor{PrepareHsb, nullptr, DarkenColor, DarkenColor, nullptr, nullptr};
