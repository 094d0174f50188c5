// Feeds arbitrary bytes to the metafile reader, the measuring and the player,
// which plays onto a canvas that checks every point it is given lies inside
// the picture the measuring made.

#include <cstdint>
#include <cstdlib>
#include <vector>

#include "formats/wmf_player.h"

namespace {

class CheckingCanvas final : public MetafileCanvas {
public:
    CheckingCanvas(int width, int height) : width_(width), height_(height) {}

    int Width() const override { return width_; }
    int Height() const override { return height_; }
    void SetPen(const Pen&) override {}
    void SetBrush(const Brush&) override {}
    void SetFont(const LogFont&) override {}
    void SetTextColor(ColorRef) override {}
    void SetBkColor(ColorRef) override {}
    void SetBkMode(int) override {}
    void SetROP2(int) override {}
    void SetClip(const Rect16* rect) override
    {
        if (rect)
            Point(rect->left, rect->top), Point(rect->right, rect->bottom);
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
