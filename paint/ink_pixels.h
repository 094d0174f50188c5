#pragma once
// Pixel walks the ink families share: the bytes per pixel an ink meets and a
// loop over the dab's masked pixels. Inks only; the engine has its own loops.

#include <cstddef>
#include <cstdint>

#include "paint/brush_params.h"

// Three colour bytes, or four when the brush marks four channels.
inline int InkColourChannels(const BrushParams* brush) { return (brush->modeBits & kModeFourChannels) ? 4 : 3; }

// Walks the dab's pixels whose mask byte is not 0: f(pixel offset in the
// buffer, weight). The offset is the same in the destination and source
// buffers, which share the stride.
template <typename F>
inline void InkForEachMasked(const BrushParams* brush, std::int16_t stride, int bytesPerPixel, F&& f)
{
    const std::uint8_t* mask = brush->tip;
    if (!mask)
        return;
    const int w = brush->width;
    const int h = brush->height;
    for (int y = 0; y < h; ++y) {
        const std::ptrdiff_t row = static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x)
            if (m[x])
                f(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel, m[x]);
    }
}
