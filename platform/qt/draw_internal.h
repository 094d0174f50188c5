#pragma once
// Private to the drawing implementation: what stands behind Surface, Region
// and Dc, shared by the files that draw.

#include <QFont>
#include <QImage>
#include <QRegion>

#include <algorithm>
#include <cstdint>
#include <vector>

#include "platform/dc.h"
#include "platform/region.h"
#include "platform/surface.h"

struct Surface::Impl {
    QImage image;  // Format_RGB32, never shared, so bits() never copies
    bool monochrome = false;
    Rect16 dirty;
};

struct Region::Impl {
    QRegion region;
};

// A half-open device rectangle.
struct Box {
    int left, top, right, bottom;
};

// A pen or brush turned into surface pixels for one drawing call.
struct ResolvedPaint {
    bool none = false;
    bool solid = true;
    std::uint32_t color = 0;
    std::uint32_t pattern[8][8] = {};  // [row][column], device phase already applied by the caller's index
    std::uint8_t paints[8] = {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF};  // bit 7-x: painted
    bool gaps = false;
};

struct Dc::Impl {
    Surface* target = nullptr;
    Pen pen;
    Brush brush;
    int rop2 = R2_COPYPEN;
    int bkMode = OPAQUE;
    ColorRef bkColor = Rgb(255, 255, 255);
    ColorRef textColor = 0;
    int orgX = 0, orgY = 0;
    int brushOrgX = 0, brushOrgY = 0;
    int curX = 0, curY = 0;
    bool hasClip = false;
    QRegion clip;  // device coordinates

    // Clip rectangles intersected with the surface; rebuilt when the clip or
    // the surface size changes.
    std::vector<Box> clipBoxes;
    bool clipValid = false;
    int clipForWidth = -1, clipForHeight = -1;

    LogFont font;
    QFont qfont;
    bool fontReady = false;

    bool HasSurface() const;
    bool Mono() const;
    const std::vector<Box>& Clips();
    QRegion ClipRegionOnSurface();  // the effective clip as a region

    std::uint32_t Px(ColorRef c) const;  // colour → surface pixel (black/white on monochrome)
    ResolvedPaint ResolveBrush(const Brush& brush, bool honourTransparent) const;
    ResolvedPaint ResolvePen(const Pen& pen) const;
    ResolvedPaint PenOrBrushAsSolid(std::uint32_t pixel) const;

    // Draws [x0, x1) of device row y, clipped.
    void Span(int y, int x0, int x1, const ResolvedPaint& paint, int rop);
    void Plot(int x, int y, const ResolvedPaint& paint, int rop) { Span(y, x, x + 1, paint, rop); }
    // Applies paint where mask (Format_RGB32, non-black = set) is set and
    // exclude (same geometry, may be null) is not; origin is the device point
    // of the mask's top-left.
    void ApplyMask(const QImage& mask, int originX, int originY, const QImage* exclude, const ResolvedPaint& paint,
                   int rop);
    void FillDeviceRegion(const QRegion& region, const ResolvedPaint& paint, int rop);

    const QFont& Font();
};

// A black mask image for bounds (device), to draw shapes into with white.
QImage NewMask(int width, int height);

// The part of a shape's device bounds (grown by pad) that can reach the
// surface; masks are only made this big, whatever coordinates a caller passes.
QRect VisibleArea(const Dc::Impl& d, const QRect& bounds, int pad);

// Calls plot(x, y) for each pixel of the one-pixel line from (x0, y0) towards
// (x1, y1), the end point excluded, skipping the steps whose major coordinate
// lies outside window. The minor coordinate of step i is
// floor((2 * minor * i + major - 1) / (2 * major)) steps from the start, so
// the walk can begin at the window's edge with the same pixels as from the start.
template <typename Plot> void ForLinePixels(int x0, int y0, int x1, int y1, const Box& window, Plot plot)
{
    const std::int64_t dx = x1 > x0 ? std::int64_t{x1} - x0 : std::int64_t{x0} - x1;
    const std::int64_t dy = y1 > y0 ? std::int64_t{y1} - y0 : std::int64_t{y0} - y1;
    const bool xMajor = dx >= dy;
    const std::int64_t major = xMajor ? dx : dy, minor = xMajor ? dy : dx;
    if (major == 0)
        return;
    const int m0 = xMajor ? x0 : y0, n0 = xMajor ? y0 : x0;
    const int ms = (xMajor ? x1 > x0 : y1 > y0) ? 1 : -1;
    const int ns = (xMajor ? y1 > y0 : x1 > x0) ? 1 : -1;
    const std::int64_t lo = xMajor ? window.left : window.top, hi = xMajor ? window.right : window.bottom;
    std::int64_t first = 0, last = major;
    if (ms > 0) {
        first = std::max<std::int64_t>(first, lo - m0);
        last = std::min<std::int64_t>(last, hi - m0);
    } else {
        first = std::max<std::int64_t>(first, m0 - (hi - 1));
        last = std::min<std::int64_t>(last, m0 - lo + 1);
    }
    if (first >= last)
        return;
    std::int64_t k = (2 * minor * first + major - 1) / (2 * major);
    std::int64_t err = 2 * minor - major + 2 * minor * first - 2 * major * k;
    for (std::int64_t i = first; i < last; ++i) {
        const int m = static_cast<int>(m0 + ms * i), n = static_cast<int>(n0 + ns * k);
        if (xMajor)
            plot(m, n);
        else
            plot(n, m);
        if (err > 0) {
            ++k;
            err -= 2 * major;
        }
        err += 2 * minor;
    }
}
