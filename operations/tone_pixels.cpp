#include "operations/tone_pixels.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "store/color_space.h"
#include "store/separation.h"

namespace {

// Pixels converted at a time, in buffers on the stack.
constexpr std::size_t kChunk = 256;
constexpr int kNeutralGain = 256;
// The widest ink pixel kept whole: a mask byte and four inks, with room.
constexpr std::size_t kInkPixelRoom = 8;

}  // namespace

void HsbThroughTables(std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step, const std::uint8_t* mask,
                      const std::uint8_t* hue, const std::uint8_t* saturation, const std::uint8_t* brightness)
{
    const std::uint8_t* const tables[3] = {hue, saturation, brightness};
    std::array<std::uint8_t, 3 * kChunk> hsb{};
    std::array<bool, kChunk> changed{};
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(start) * step;
        RgbToHsb(n, step, p, p + 1, p + 2, 3, &hsb[0], &hsb[1], &hsb[2]);
        for (std::size_t i = 0; i < n; ++i) {
            changed[i] = false;
            if (mask && mask[static_cast<std::ptrdiff_t>(start + i) * step] == 0)
                continue;
            for (std::size_t k = 0; k < 3; ++k) {
                std::uint8_t& v = hsb[3 * i + k];
                changed[i] = changed[i] || tables[k][v] != v;
                v = tables[k][v];
            }
        }
        HsbToRgb(n, 3, &hsb[0], &hsb[1], &hsb[2], 3, &hsb[0], &hsb[1], &hsb[2]);
        for (std::size_t i = 0; i < n; ++i)
            if (changed[i])
                std::memcpy(p + static_cast<std::ptrdiff_t>(i) * step, &hsb[3 * i], 3);
    }
}

void ScaleChroma(std::uint8_t* rgb, std::size_t count, std::ptrdiff_t step, const std::uint8_t* mask, int gain1,
                 int gain2)
{
    // Unit gains are no change at all, not even the gamut limit's pull on a
    // colour whose rounded chroma lies just outside the cube.
    if (gain1 == kNeutralGain && gain2 == kNeutralGain)
        return;
    std::array<std::uint8_t, 3 * kChunk> ycc{};
    std::array<std::uint8_t, 2 * kChunk> chroma{};
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        std::uint8_t* p = rgb + static_cast<std::ptrdiff_t>(start) * step;
        RgbToLumaChroma(n, step, p, p + 1, p + 2, 3, &ycc[0], &ycc[1], &ycc[2]);
        for (std::size_t i = 0; i < n; ++i) {
            chroma[2 * i] = ycc[3 * i + 1];
            chroma[2 * i + 1] = ycc[3 * i + 2];
        }
        LimitChromaGamut(nullptr, n, 3, &ycc[0], &ycc[1], &ycc[2], gain1, gain2);
        std::array<std::uint8_t, 3 * kChunk> back{};
        LumaChromaToRgb(n, 3, &ycc[0], &ycc[1], &ycc[2], 3, &back[0], &back[1], &back[2]);
        for (std::size_t i = 0; i < n; ++i) {
            if (mask && mask[static_cast<std::ptrdiff_t>(start + i) * step] == 0)
                continue;
            if (ycc[3 * i + 1] != chroma[2 * i] || ycc[3 * i + 2] != chroma[2 * i + 1])
                std::memcpy(p + static_cast<std::ptrdiff_t>(i) * step, &back[3 * i], 3);
        }
    }
}

void InkThroughRgb(std::uint8_t* ink, std::size_t count, std::ptrdiff_t step, bool hasMask, const RgbWork& work)
{
    if (step <= 0 || static_cast<std::size_t>(step) > kInkPixelRoom)
        return;
    const std::size_t off = hasMask ? 1 : 0;
    const auto bytes = static_cast<std::size_t>(step);
    std::array<std::uint8_t, kInkPixelRoom * kChunk> saved{};
    std::array<std::uint8_t, 3 * kChunk> before{};
    for (std::size_t start = 0; start < count; start += kChunk) {
        const std::size_t n = std::min(kChunk, count - start);
        std::uint8_t* p = ink + static_cast<std::ptrdiff_t>(start) * step;
        std::memcpy(saved.data(), p, n * bytes);
        SeparatePixelRun(n, step, p, step, p, hasMask);
        for (std::size_t i = 0; i < n; ++i)
            std::memcpy(&before[3 * i], p + i * bytes + off, 3);
        work(p + off, n, step);
        std::array<bool, kChunk> kept{};
        for (std::size_t i = 0; i < n; ++i)
            kept[i] = std::memcmp(&before[3 * i], p + i * bytes + off, 3) == 0;
        SeparateRow(n, step, p, step, p, hasMask);
        for (std::size_t i = 0; i < n; ++i)
            if (kept[i])
                std::memcpy(p + i * bytes, &saved[i * bytes], bytes);
    }
}
