#pragma once
// A metafile canvas in plain memory, for the tests of layers that link no
// windowing toolkit. It keeps the device context's pixel rules (platform/dc.h):
// lines leave out their end point, FillRect covers left..right-1, Rectangle,
// RoundRect and Ellipse fill one pixel less on the right and bottom with the
// null pen, shapes and lines combine through the binary raster operation,
// hatch and pattern brushes repeat every 8 pixels from the origin, flood fills
// and blits paint the brush as a plain copy.
//
// Text uses a block font so that tests can count on exact places: a character
// cell is |height| tall (16 for a font of height 0) and half as wide; in
// opaque mode the cell gets the background colour; every character but a space
// is a box of the text colour one pixel inside its cell.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "platform/metafile_canvas.h"

class RasterCanvas final : public MetafileCanvas {
public:
    RasterCanvas(int width, int height);

    int Width() const override { return width_; }
    int Height() const override { return height_; }

    void SetPen(const Pen& pen) override { pen_ = pen; }
    void SetBrush(const Brush& brush) override { brush_ = brush; }
    void SetFont(const LogFont& font) override { font_ = font; }
    void SetTextColor(ColorRef color) override { textColor_ = color; }
    void SetBkColor(ColorRef color) override { bkColor_ = color; }
    void SetBkMode(int mode) override { bkMode_ = mode; }
    void SetROP2(int rop2) override { rop2_ = rop2; }
    void SetClip(const std::vector<Rect16>* rects) override;

    void MoveTo(int x, int y) override;
    void LineTo(int x, int y) override;
    void Polyline(std::span<const Point16> points) override;
    void Polygon(std::span<const Point16> points, FillMode mode) override;
    void FillPolygon(std::span<const Point16> points, FillMode mode) override;
    void Rectangle(int left, int top, int right, int bottom) override;
    void Ellipse(int left, int top, int right, int bottom) override;
    void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) override;
    void FillRect(const Rect16& rect, ColorRef color) override;
    void SetPixel(int x, int y, ColorRef color) override;
    void TextOut(int x, int y, std::string_view text, unsigned align) override;
    void FloodFill(int x, int y, ColorRef color, bool surface) override;
    void Blit(const Rect16& rect, const std::uint32_t* pixels, std::uint32_t rop) override;

    void ReadRow(int y, std::uint8_t* rgb) const override;

    // The dot at (x, y) as 0xRRGGBB.
    std::uint32_t At(int x, int y) const { return dots_[Index(x, y)]; }

private:
    // Answers whether (x, y) lies inside a shape; the shapes below fill the
    // dots it answers true for and outline those inside but no longer inside
    // when shrunk by the pen's width.
    using Inside = bool (*)(const void* shape, double x, double y, double inset);

    std::size_t Index(int x, int y) const { return static_cast<std::size_t>(y) * width_ + x; }
    bool Visible(int x, int y) const;
    // The brush's colour at (x, y); nullopt where it leaves the dot alone.
    std::optional<std::uint32_t> BrushAt(int x, int y) const;
    void Plot(int x, int y, std::uint32_t color);       // through the raster operation
    void PenDot(int x, int y);                          // a pen-sized square
    void Line(int x0, int y0, int x1, int y1);          // end point left out
    void Shape(int left, int top, int right, int bottom, void* shape, Inside inside);
    void FillScanlines(std::span<const Point16> points, FillMode mode);
    int PenWidth() const { return pen_.width < 1 ? 1 : pen_.width; }

    int width_ = 0;
    int height_ = 0;
    std::vector<std::uint32_t> dots_;
    Pen pen_;
    Brush brush_;
    LogFont font_;
    ColorRef textColor_ = 0;
    ColorRef bkColor_ = 0xFFFFFF;
    int bkMode_ = 2;  // OPAQUE
    int rop2_ = 13;   // R2_COPYPEN
    std::optional<std::vector<Rect16>> clip_;
    int curX_ = 0;
    int curY_ = 0;
};

// A white canvas of width x height; null when a side is below 1 or above 8192.
std::unique_ptr<MetafileCanvas> MakeRasterCanvas(int width, int height);
