#pragma once
// Private to the drawing implementation: what stands behind Surface, Region
// and Dc, shared by the files that draw.

#include <QFont>
#include <QImage>
#include <QRegion>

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

    FontSpec font;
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

// Calls plot(x, y) for each pixel of the one-pixel line from (x0, y0) towards
// (x1, y1), the end point excluded.
template <typename Plot> void ForLinePixels(int x0, int y0, int x1, int y1, Plot plot)
{
    const int dx = x1 > x0 ? x1 - x0 : x0 - x1;
    const int dy = y1 > y0 ? y1 - y0 : y0 - y1;
    const int sx = x1 > x0 ? 1 : -1;
    const int sy = y1 > y0 ? 1 : -1;
    if (dx >= dy) {
        int err = 2 * dy - dx;
        int y = y0;
        for (int i = 0, x = x0; i < dx; ++i, x += sx) {
            plot(x, y);
            if (err > 0) {
                y += sy;
                err -= 2 * dx;
            }
            err += 2 * dy;
        }
    } else {
        int err = 2 * dx - dy;
        int x = x0;
        for (int i = 0, y = y0; i < dy; ++i, y += sy) {
            plot(x, y);
            if (err > 0) {
                x += sx;
                err -= 2 * dy;
            }
            err += 2 * dx;
        }
    }
}
