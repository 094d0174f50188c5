// Feeds arbitrary bytes to the metafile reader, the measuring and the player,
// which plays onto a canvas that checks every point it is given lies inside
// the picture the measuring made.

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/wmf_player.h"

namespace {

// The largest side of the canvas the player draws on: it clips to the
// canvas, so a bitmap stretched over a picture of 1700 x 1700 would otherwise
// make three million pixels for every input that has one.
constexpr int kFuzzCanvasSide = 256;
// The most objects the player's table holds here: it is made at the size the
// header names, up to 65535 entries of a hundred bytes each, for every input.
// Past the bound the player meets a full table, which it handles as it must.
constexpr std::uint16_t kFuzzMostObjects = 256;

class CheckingCanvas final : public MetafileCanvas {
public:
    // The points are checked against the picture the measuring made; the
    // canvas it reports is that picture's top left corner at most
    // kFuzzCanvasSide a side.
    CheckingCanvas(int width, int height) : width_(width), height_(height) {}

    int Width() const override { return std::min(width_, kFuzzCanvasSide); }
    int Height() const override { return std::min(height_, kFuzzCanvasSide); }
    void SetPen(const Pen&) override {}
    void SetBrush(const Brush&) override {}
    void SetFont(const LogFont&) override {}
    void SetTextColor(ColorRef) override {}
    void SetBkColor(ColorRef) override {}
    void SetBkMode(int) override {}
    void SetROP2(int) override {}
    void SetClip(const std::vector<Rect16>* rects) override
    {
        if (!rects)
            return;
        if (rects->size() > kWmfMostClipRects)
            std::abort();
        for (const Rect16& r : *rects)
            Box(r.left, r.top, r.right, r.bottom);
    }
    void MoveTo(int x, int y) override { Point(x, y); }
    void LineTo(int x, int y) override { Point(x, y); }
    void Polyline(std::span<const Point16> points) override { Points(points); }
    void Polygon(std::span<const Point16> points, FillMode) override { Points(points); }
    void FillPolygon(std::span<const Point16> points, FillMode) override { Points(points); }
    void Rectangle(int l, int t, int r, int b) override { Box(l, t, r, b); }
    void Ellipse(int l, int t, int r, int b) override { Box(l, t, r, b); }
    void RoundRect(int l, int t, int r, int b, int, int) override { Box(l, t, r, b); }
    void FillRect(const Rect16&, ColorRef) override {}
    void SetPixel(int x, int y, ColorRef) override { Point(x, y); }
    void TextOut(int x, int y, std::string_view, unsigned) override { Point(x, y); }
    void FloodFill(int x, int y, ColorRef, bool) override { Point(x, y); }
    // The player hands over only the part of a blit on the picture, so every
    // source pixel it made is read here.
    void Blit(const Rect16& r, const std::uint32_t* pixels, std::uint32_t) override
    {
        if (r.left < 0 || r.top < 0 || r.right > Width() || r.bottom > Height() || r.left >= r.right ||
            r.top >= r.bottom)
            std::abort();
        if (!pixels)
            return;
        std::uint32_t any = 0;
        const std::size_t count = std::size_t(r.right - r.left) * std::size_t(r.bottom - r.top);
        for (std::size_t i = 0; i < count; ++i)
            any |= pixels[i];
        if (any > 0xFFFFFFu)
            std::abort();
    }
    void ReadRow(int, std::uint8_t*) const override {}

private:
    void Point(int x, int y) const
    {
        if (x < 0 || y < 0 || x > width_ || y > height_)
            std::abort();
    }
    void Points(std::span<const Point16> points) const
    {
        for (const Point16& p : points)
            Point(p.x, p.y);
    }
    void Box(int l, int t, int r, int b) const
    {
        if (l > r || t > b)
            std::abort();
        Point(l, t);
        Point(r, b);
    }

    int width_;
    int height_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    WmfMetafile metafile;
    if (WmfRead(std::span<const std::uint8_t>(data, size), &metafile) < 0)
        return 0;
    metafile.objectCount = std::min(metafile.objectCount, kFuzzMostObjects);
    WmfLayout layout;
    if (WmfMeasure(metafile, &layout) < 0)
        return 0;
    if (layout.width < 1 || layout.height < 1 || layout.width >= 2 * kWmfScaleDivisor ||
        layout.height >= 2 * kWmfScaleDivisor)
        std::abort();
    CheckingCanvas canvas(layout.width, layout.height);
    WmfPlay(metafile, layout, canvas);
    return 0;
}
