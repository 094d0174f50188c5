#pragma once
// The device context: drawing state and drawing calls with the exact pixel
// rules the program was written against, on a Surface.
//
// Rules kept on purpose (the program's outlines and rubber bands depend on them):
// - LineTo draws from the current position up to, but not including, the end
//   point, so four lines around a box touch each corner once and an inverting
//   outline drawn twice restores the screen.
// - FillRect, FrameRect, InvertRect and PatBlt cover left..right-1 and
//   top..bottom-1. Rectangle, RoundRect and Ellipse do the same with a pen;
//   with the null pen they fill one pixel less on the right and bottom.
// - Hatch and pattern brushes repeat every 8 pixels from the surface's origin
//   (moved by SetBrushOrg), whatever the shape's position.
// - Shapes, lines and region fills combine with the surface through the binary
//   raster operation (SetROP2); FillRect, FrameRect and the blits do not.
// - A monochrome pattern paints 0-bits in the text colour and 1-bits in the
//   background colour; hatch gaps get the background colour in opaque mode and
//   are left alone in transparent mode (for PatBlt and BitBlt they are always
//   the background colour).
// Coordinates are logical: device = logical + viewport origin. Clip regions
// are in device coordinates.

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

#include "platform/color.h"
#include "platform/dib.h"
#include "platform/region.h"
#include "platform/rop.h"
#include "platform/geometry.h"

class Surface;

constexpr int PS_SOLID = 0;
constexpr int PS_NULL = 5;

struct Pen {
    int style = PS_SOLID;
    int width = 1;  // 0 draws one pixel wide too
    ColorRef color = 0;
};

constexpr int BS_SOLID = 0;
constexpr int BS_NULL = 1;
constexpr int BS_HATCHED = 2;
constexpr int BS_PATTERN = 3;
constexpr int BS_DIBPATTERN = 5;

constexpr int HS_HORIZONTAL = 0;
constexpr int HS_VERTICAL = 1;
constexpr int HS_FDIAGONAL = 2;  // "\" : down from left to right
constexpr int HS_BDIAGONAL = 3;  // "/" : up from left to right
constexpr int HS_CROSS = 4;
constexpr int HS_DIAGCROSS = 5;

struct Brush {
    int style = BS_SOLID;
    ColorRef color = 0;                     // solid and hatch colour
    int hatch = HS_HORIZONTAL;
    std::array<std::uint8_t, 8> pattern{};  // BS_PATTERN rows, bit 7 = leftmost pixel
    std::array<ColorRef, 64> colors{};      // BS_DIBPATTERN: 8 rows of 8 colours, top row first
};

Pen MakePen(int style, int width, ColorRef color);
Brush SolidBrush(ColorRef color);
Brush HatchBrush(int hatch, ColorRef color);
Brush PatternBrush(const std::array<std::uint8_t, 8>& rows);
Brush NullBrush();

// Stock objects.
constexpr int WHITE_BRUSH = 0;
constexpr int LTGRAY_BRUSH = 1;
constexpr int GRAY_BRUSH = 2;
constexpr int DKGRAY_BRUSH = 3;
constexpr int BLACK_BRUSH = 4;
constexpr int NULL_BRUSH = 5;
constexpr int WHITE_PEN = 6;
constexpr int BLACK_PEN = 7;
constexpr int NULL_PEN = 8;
Brush StockBrush(int id);  // unknown ids give the null brush
Pen StockPen(int id);      // unknown ids give the null pen

constexpr int TRANSPARENT = 1;
constexpr int OPAQUE = 2;

constexpr int FW_DONTCARE = 0;
constexpr int FW_NORMAL = 400;
constexpr int FW_BOLD = 700;
constexpr int FW_BLACK = 900;

// A logical font description. height < 0: character height in pixels (the
// em, without internal leading); > 0: cell height; 0: a default size.
// escapement: direction of the text in tenths of a degree, anticlockwise.
inline constexpr std::uint8_t kFontQualityDefault = 0;
inline constexpr std::uint8_t kFontQualityNoSmoothing = 3;

struct LogFont {
    int height = 0;
    int width = 0;
    int escapement = 0;
    int orientation = 0;
    int weight = FW_NORMAL;
    bool italic = false;
    bool underline = false;
    bool strikeOut = false;
    std::uint8_t charSet = 0;
    std::uint8_t pitchAndFamily = 0;
    // kFontQualityDefault or kFontQualityNoSmoothing (the glyphs' edges drawn
    // hard, as a mask rendered from the font has them).
    std::uint8_t quality = 0;
    std::string face;
    friend bool operator==(const LogFont&, const LogFont&) = default;
};

struct TextMetrics {
    int height = 0;  // ascent + descent
    int ascent = 0;
    int descent = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    int weight = 0;
    bool fixedPitch = false;
};

struct TextSize {
    int cx = 0;
    int cy = 0;
};

// DrawText formats.
constexpr unsigned DT_LEFT = 0x0000;
constexpr unsigned DT_CENTER = 0x0001;
constexpr unsigned DT_RIGHT = 0x0002;
constexpr unsigned DT_VCENTER = 0x0004;  // single line only
constexpr unsigned DT_BOTTOM = 0x0008;   // single line only
constexpr unsigned DT_WORDBREAK = 0x0010;
constexpr unsigned DT_SINGLELINE = 0x0020;
constexpr unsigned DT_NOCLIP = 0x0100;
constexpr unsigned DT_CALCRECT = 0x0400;
constexpr unsigned DT_NOPREFIX = 0x0800;

class Dc {
public:
    // A context drawing into target; with no target it is a memory context
    // that draws nothing until a bitmap is selected.
    explicit Dc(Surface* target = nullptr);
    ~Dc();
    Dc(const Dc&) = delete;
    Dc& operator=(const Dc&) = delete;

    // Selects a memory bitmap (or any surface); answers the previous one. The
    // clip region is dropped, as it belonged to the old surface.
    Surface* SelectBitmap(Surface* target);
    Surface* Target() const;

    Pen SelectPen(const Pen& pen);  // each Select answers the previous object
    Brush SelectBrush(const Brush& brush);
    const Pen& CurrentPen() const;
    const Brush& CurrentBrush() const;
    int SetROP2(int rop2);
    int GetROP2() const;
    int SetBkMode(int mode);
    int GetBkMode() const;
    ColorRef SetBkColor(ColorRef color);
    ColorRef GetBkColor() const;
    ColorRef SetTextColor(ColorRef color);
    ColorRef GetTextColor() const;
    Point16 SetViewportOrg(int x, int y);
    Point16 GetViewportOrg() const;
    Point16 SetBrushOrg(int x, int y);  // device coordinates

    // Clipping. SelectClipRgn copies the region (device coordinates); null
    // removes the clip. IntersectClipRect takes logical coordinates.
    void SelectClipRgn(const Region* region);
    void IntersectClipRect(const Rect16& rect);
    bool HasClip() const;
    Region GetClipRgn() const;  // empty when there is no clip

    // Lines with the current pen.
    void MoveTo(int x, int y);
    Point16 CurrentPosition() const;
    void LineTo(int x, int y);
    void Polyline(std::span<const Point16> points);

    // Shapes: outline with the pen, inside with the brush; no pixel gets both.
    // A pen w pixels wide straddles the one-pixel outline: w/2 outside it,
    // the rest on and inside it.
    void Rectangle(int left, int top, int right, int bottom);
    void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight);
    void Ellipse(int left, int top, int right, int bottom);
    void Polygon(std::span<const Point16> points, FillMode mode = FillMode::Alternate);

    // Rectangles with a brush, ignoring the binary raster operation.
    void FillRect(const Rect16& rect, const Brush& brush);
    void FrameRect(const Rect16& rect, const Brush& brush);
    void InvertRect(const Rect16& rect);

    // Regions (logical coordinates), with the binary raster operation.
    void FillRgn(const Region& region, const Brush& brush);
    void PaintRgn(const Region& region);  // current brush
    void InvertRgn(const Region& region);
    // The pixels of the region that lie within width (height) of its edge.
    void FrameRgn(const Region& region, const Brush& brush, int width, int height);

    ColorRef SetPixel(int x, int y, ColorRef color);  // answers the colour set, kClrNone outside
    ColorRef GetPixel(int x, int y) const;            // kClrNone outside or clipped away

    // Ternary raster operations with the current brush as pattern. A
    // monochrome source is 1 = background colour, 0 = text colour of this
    // context; a colour source into a monochrome target gives 1 where it
    // equals the source context's background colour. Source pixels outside the
    // source surface are not transferred. False without surfaces.
    bool PatBlt(int x, int y, int width, int height, std::uint32_t rop);
    bool BitBlt(int x, int y, int width, int height, const Dc& source, int sx, int sy, std::uint32_t rop);

    // Device-independent pictures. sy counts from the bottom row for bottom-up
    // pictures and from the top row for top-down ones; answers the number of
    // rows drawn.
    int SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib);
    // Scales by dropping or repeating pixels; same source convention.
    int StretchDIBits(int x, int y, int width, int height, int sx, int sy, int sourceWidth, int sourceHeight,
                      const DibView& dib, std::uint32_t rop);
    // Rows the caller makes straight in the surface's pixel form, as opaque
    // 0xFFRRGGBB words: make(user, row, column, count, out) fills the count
    // pixels from column `column` of row `row` of the width x height rectangle
    // at (x, y). Only the parts inside the clip and the surface are asked for,
    // each at most once; a monochrome surface gets them as black and white.
    // A plain source copy; answers the rows that lie on the surface. A large
    // rectangle's rows are made across the workers of platform/worker_pool.h,
    // several at once: make reads its source and writes out only.
    using RowMaker = void (*)(void* user, int row, int column, int count, std::uint32_t* out);
    int PutRows(int x, int y, int width, int height, RowMaker make, void* user);

    // Text (UTF-8). TextOut's point is the top-left of the first character cell.
    LogFont SelectFont(const LogFont& font);
    const LogFont& CurrentFont() const;
    TextMetrics GetTextMetrics() const;
    TextSize GetTextExtent(std::string_view text) const;
    void TextOut(int x, int y, std::string_view text);
    // Lays out and draws text in rect; with DT_CALCRECT only measures and
    // sets rect. Answers the text height.
    int DrawText(std::string_view text, Rect16& rect, unsigned format);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};
