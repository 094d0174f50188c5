#pragma once
// A picture that a metafile is played into: the drawing calls a Windows
// metafile's records come down to, in device pixels, on a white picture of a
// fixed size, and its rows read back as red, green, blue. The file formats
// play metafiles through it without drawing themselves; the windowing layer
// makes it over a memory surface (MakeMetafileCanvas in platform/qt).

#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

#include "platform/color.h"
#include "platform/dc.h"
#include "platform/geometry.h"
#include "platform/region.h"

// Horizontal and vertical text alignment, as metafiles store it.
constexpr unsigned kMetafileAlignUpdateCp = 0x0001;
constexpr unsigned kMetafileAlignRight = 0x0002;
constexpr unsigned kMetafileAlignCenter = 0x0006;
constexpr unsigned kMetafileAlignHorizontalMask = 0x0006;
constexpr unsigned kMetafileAlignBottom = 0x0008;
constexpr unsigned kMetafileAlignBaseline = 0x0018;
constexpr unsigned kMetafileAlignVerticalMask = 0x0018;

class MetafileCanvas {
public:
    virtual ~MetafileCanvas() = default;

    virtual int Width() const = 0;
    virtual int Height() const = 0;

    // The drawing state (a pen, brush or font selected stays until the next).
    virtual void SetPen(const Pen& pen) = 0;
    virtual void SetBrush(const Brush& brush) = 0;
    virtual void SetFont(const LogFont& font) = 0;
    virtual void SetTextColor(ColorRef color) = 0;
    virtual void SetBkColor(ColorRef color) = 0;
    virtual void SetBkMode(int mode) = 0;  // TRANSPARENT or OPAQUE
    virtual void SetROP2(int rop2) = 0;
    // Drawing is kept inside the union of the rectangles (which do not
    // overlap; none at all hides everything); null: the whole picture.
    virtual void SetClip(const std::vector<Rect16>* rects) = 0;

    virtual void MoveTo(int x, int y) = 0;
    virtual void LineTo(int x, int y) = 0;
    virtual void Polyline(std::span<const Point16> points) = 0;
    // Filled with the brush and outlined with the pen.
    virtual void Polygon(std::span<const Point16> points, FillMode mode) = 0;
    // Filled with the brush only.
    virtual void FillPolygon(std::span<const Point16> points, FillMode mode) = 0;
    virtual void Rectangle(int left, int top, int right, int bottom) = 0;
    virtual void Ellipse(int left, int top, int right, int bottom) = 0;
    virtual void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) = 0;
    virtual void FillRect(const Rect16& rect, ColorRef color) = 0;
    virtual void SetPixel(int x, int y, ColorRef color) = 0;
    // UTF-8 text at (x, y), placed by the alignment bits (kMetafileAlign*).
    virtual void TextOut(int x, int y, std::string_view text, unsigned align) = 0;
    // Fills with the brush, as a plain copy, the dots four-connected to
    // (x, y) that have the colour (surface) or, without surface, that do not
    // have it (it is the border). Dots outside the clip bound the area.
    virtual void FloodFill(int x, int y, ColorRef color, bool surface) = 0;
    // Combines rect's dots through the ternary raster operation rop with the
    // brush as pattern and, when the operation uses one, the source: pixels
    // holds rect's dots row by row as 0xRRGGBB (null when rop needs none).
    // The rectangle lies inside the picture.
    virtual void Blit(const Rect16& rect, const std::uint32_t* pixels, std::uint32_t rop) = 0;

    // Row y (0 <= y < Height()) as width x 3 bytes of red, green, blue.
    virtual void ReadRow(int y, std::uint8_t* rgb) const = 0;
};
