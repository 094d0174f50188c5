#pragma once
// Small readers of surfaces for golden-pixel tests.

#include <string>

#include "platform/surface.h"
#include "platform/geometry.h"

// Number of pixels of this colour.
inline int CountColor(const Surface& s, ColorRef c)
{
    int n = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            n += s.GetPixel(x, y) == c;
    return n;
}

// Bounding box (half-open) of the pixels that differ from background; empty when none.
inline Rect16 BoundsOfChange(const Surface& s, ColorRef background)
{
    int l = s.Width(), t = s.Height(), r = 0, b = 0;
    for (int y = 0; y < s.Height(); ++y)
        for (int x = 0; x < s.Width(); ++x)
            if (s.GetPixel(x, y) != background) {
                l = std::min(l, x);
                t = std::min(t, y);
                r = std::max(r, x + 1);
                b = std::max(b, y + 1);
            }
    if (r == 0)
        return Rect16{};
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                  static_cast<std::int16_t>(b)};
}

// The picture as text, one character per pixel: '#' for mark, '.' otherwise.
inline std::string Picture(const Surface& s, const Rect16& area, ColorRef mark)
{
    std::string out;
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x)
            out += s.GetPixel(x, y) == mark ? '#' : '.';
        out += '\n';
    }
    return out;
}

inline bool SamePixels(const Surface& a, const Surface& b)
{
    if (a.Width() != b.Width() || a.Height() != b.Height())
        return false;
    for (int y = 0; y < a.Height(); ++y)
        for (int x = 0; x < a.Width(); ++x)
            if (a.Row(y)[x] != b.Row(y)[x])
                return false;
    return true;
}

inline Rect16 R(int l, int t, int r, int b)
{
    return Rect16{static_cast<std::int16_t>(l), static_cast<std::int16_t>(t), static_cast<std::int16_t>(r),
                  static_cast<std::int16_t>(b)};
}
