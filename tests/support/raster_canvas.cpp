/*
 * Draws metafile output into a picture in memory, using the current pen, brush, font, colours, mix
 * mode and clip. Outlines and filled shapes work out which dots they cover, ask BrushAt for the
 * colour of the inner ones and pass through Plot, which clips and then mixes with the dot already
 * there. FillRect, SetPixel, TextOut and FloodFill also respect the clip but store their colour
 * directly, without the mix mode. Blit combines brush, source and picture by a raster operation of
 * its own. ReadRow hands the result out as RGB bytes.
 */
#include "tests/support/raster_canvas.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <new>

#include "platform/flood_spans.h"
#include "platform/rop.h"

namespace {

// Limits the sides of a canvas and also the height of a font, which bounds the loops that draw
// text.
constexpr int kMostSide = 8192;
constexpr int kDefaultFontHeight = 16;

// The canvas keeps its dots as 0xRRGGBB, as ReadRow hands them out.
std::uint32_t Dot(ColorRef c)
{
    return (static_cast<std::uint32_t>(RedOf(c)) << 16) | (static_cast<std::uint32_t>(GreenOf(c)) << 8) |
           static_cast<std::uint32_t>(BlueOf(c));
}

// A shape's box in pixel edges; a dot is inside when its centre is.
struct Box {
    double left, top, right, bottom;
    double cornerX = 0, cornerY = 0;  // the rounded corners' radii
};

// The inset moves all four edges inwards. For edges 2 and 5 the dots 2, 3 and 4 are inside, with
// centres 2.5 to 4.5; an inset of 1 leaves only dot 3.
bool InsideRect(const void* shape, double x, double y, double inset)
{
    const Box& b = *static_cast<const Box*>(shape);
    return x >= b.left + inset && x <= b.right - inset && y >= b.top + inset && y <= b.bottom - inset;
}

bool InsideEllipse(const void* shape, double x, double y, double inset)
{
    const Box& b = *static_cast<const Box*>(shape);
    const double rx = (b.right - b.left) / 2 - inset;
    const double ry = (b.bottom - b.top) / 2 - inset;
    // An inset that uses up a radius leaves no interior, so Shape gives the whole ellipse to the
    // pen. The check also keeps the divisions below from a zero radius.
    if (rx <= 0 || ry <= 0)
        return false;
    const double dx = (x - (b.left + b.right) / 2) / rx;
    const double dy = (y - (b.top + b.bottom) / 2) / ry;
    return dx * dx + dy * dy <= 1;
}

bool InsideRoundRect(const void* shape, double x, double y, double inset)
{
    if (!InsideRect(shape, x, y, inset))
        return false;
    const Box& b = *static_cast<const Box*>(shape);
    const double rx = b.cornerX - inset;
    const double ry = b.cornerY - inset;
    // Once the inset has used up a corner's radius, the inner corner is square and the rectangle
    // test above is enough.
    if (rx <= 0 || ry <= 0)
        return true;
    // The corners' centres stay where they are; only their radii shrink.
    const double cx = x < b.left + b.cornerX ? b.left + b.cornerX : x > b.right - b.cornerX ? b.right - b.cornerX : x;
    // cx and cy are the point moved to the nearest corner centre, and stay equal to x or y where
    // the point is between the corners on that axis. Only a point off on both axes needs the
    // ellipse test. With the box at 0, radii of 3 and an inset of 1, the point 1.5, 1.5 is 0.75 of
    // the shrunken radius away on each axis; the squares add up to 1.125, so it is outside.
    const double cy = y < b.top + b.cornerY ? b.top + b.cornerY : y > b.bottom - b.cornerY ? b.bottom - b.cornerY : y;
    if (cx == x || cy == y)
        return true;
    const double dx = (x - cx) / rx;
    const double dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1;
}

}  // namespace

RasterCanvas::RasterCanvas(int width, int height)
    : width_(width), height_(height), dots_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFFFFFF)
{
    // A fresh device context's defaults, as a metafile expects them.
    pen_ = Pen{PS_SOLID, 1, Rgb(0, 0, 0)};
    brush_.style = BS_SOLID;
    brush_.color = Rgb(255, 255, 255);
    bkColor_ = Rgb(255, 255, 255);
    textColor_ = Rgb(0, 0, 0);
    bkMode_ = OPAQUE;
    rop2_ = R2_COPYPEN;
}

void RasterCanvas::SetClip(const std::vector<Rect16>* rects)
{
    // A null pointer lifts the clip, while an empty list is a clip that hides every dot.
    if (rects)
        clip_ = *rects;
    else
        clip_.reset();
}

bool RasterCanvas::Visible(int x, int y) const
{
    if (x < 0 || y < 0 || x >= width_ || y >= height_)
        return false;
    if (!clip_)
        return true;
    return std::any_of(clip_->begin(), clip_->end(),
                       [&](const Rect16& r) { return x >= r.left && x < r.right && y >= r.top && y < r.bottom; });
}

// An empty result means that the dot keeps its colour: a hatch gap in transparent mode, or a style
// that paints nothing.
std::optional<std::uint32_t> RasterCanvas::BrushAt(int x, int y) const
{
    // The remainder of a negative number is negative in C++, so 8 is added to keep the pattern
    // running evenly across zero: -3 becomes 5.
    const int px = ((x % 8) + 8) % 8;
    const int py = ((y % 8) + 8) % 8;
    switch (brush_.style) {
    case BS_SOLID: return Dot(brush_.color);
    case BS_DIBPATTERN: return Dot(brush_.colors[static_cast<std::size_t>(py * 8 + px)]);
    case BS_PATTERN: {
        // The highest bit is the leftmost dot. A set bit takes the background colour and a clear
        // one the text colour.
        const bool one = (brush_.pattern[static_cast<std::size_t>(py)] >> (7 - px)) & 1;
        return Dot(one ? bkColor_ : textColor_);
    }
    case BS_HATCHED: {
        bool line = false;
        switch (brush_.hatch) {
        case HS_HORIZONTAL: line = py == 0; break;
        case HS_VERTICAL: line = px == 0; break;
        case HS_FDIAGONAL: line = px == py; break;
        case HS_BDIAGONAL: line = px == 7 - py; break;
        case HS_CROSS: line = px == 0 || py == 0; break;
        default: line = px == py || px == 7 - py; break;
        }
        if (line)
            return Dot(brush_.color);
        if (bkMode_ == OPAQUE)
            return Dot(bkColor_);
        return std::nullopt;
    }
    default: return std::nullopt;
    }
}

void RasterCanvas::Plot(int x, int y, std::uint32_t color)
{
    if (!Visible(x, y))
        return;
    std::uint32_t& d = dots_[Index(x, y)];
    // An inverting mix mode also sets bits above the colour, so these are masked off to keep the
    // dot a plain 0xRRGGBB.
    d = Rop2Apply(rop2_, color, d) & 0xFFFFFF;
}

void RasterCanvas::PenDot(int x, int y)
{
    const int w = PenWidth();
    // The square pen is centred on the point, an even width reaching one dot further left and up:
    // width 3 covers x-1 to x+1, width 2 covers x-1 and x.
    const int x0 = x - w / 2;
    const int y0 = y - w / 2;
    for (int j = 0; j < w; ++j)
        for (int i = 0; i < w; ++i)
            Plot(x0 + i, y0 + j, Dot(pen_.color));
}

// Steps with a running error (Bresenham) and leaves out the end point, so a line of no length
// draws nothing. From 0,0 to 3,1 the error starts at 2 and the dots are 0,0, then 1,0, then 2,1.
// Joined lines rely on this: each one's end is drawn as the next one's start, and a mix mode such
// as XOR does not undo the shared point of a thin line.
void RasterCanvas::Line(int x0, int y0, int x1, int y1)
{
    if (pen_.style == PS_NULL)
        return;
    const int dx = std::abs(x1 - x0);
    const int dy = -std::abs(y1 - y0);
    const int sx = x0 < x1 ? 1 : -1;
    const int sy = y0 < y1 ? 1 : -1;
    int err = dx + dy;
    while (x0 != x1 || y0 != y1) {
        PenDot(x0, y0);
        const int e2 = 2 * err;
        if (e2 >= dy) {
            err += dy;
            x0 += sx;
        }
        if (e2 <= dx) {
            err += dx;
            y0 += sy;
        }
    }
}

void RasterCanvas::MoveTo(int x, int y)
{
    curX_ = x;
    curY_ = y;
}

void RasterCanvas::LineTo(int x, int y)
{
    Line(curX_, curY_, x, y);
    // The position moves even when a null pen draws nothing.
    MoveTo(x, y);
}

void RasterCanvas::Polyline(std::span<const Point16> points)
{
    for (std::size_t i = 1; i < points.size(); ++i)
        Line(points[i - 1].x, points[i - 1].y, points[i].x, points[i].y);
}

// For each row, finds where the closed outline crosses it, sorts the crossings from left to right
// and fills the spans between neighbours that the fill mode counts as inside.
void RasterCanvas::FillScanlines(std::span<const Point16> points, FillMode mode)
{
    if (points.size() < 3 || brush_.style == BS_NULL)
        return;
    int top = points[0].y, bottom = points[0].y;
    for (const Point16& p : points) {
        top = std::min<int>(top, p.y);
        bottom = std::max<int>(bottom, p.y);
    }
    top = std::max(top, 0);
    bottom = std::min(bottom, height_);
    struct Crossing {
        double x;
        int direction;
    };
    std::vector<Crossing> crossings;
    for (int y = top; y < bottom; ++y) {
        // Rows and columns are sampled at the dots' top-left corners, as the
        // windowing side's polygon regions are.
        const double cy = y;
        crossings.clear();
        for (std::size_t i = 0; i < points.size(); ++i) {
            const Point16& a = points[i];
            const Point16& b = points[(i + 1) % points.size()];
            // A level edge adds no crossing, and its height of zero would be the divisor below.
            if (a.y == b.y)
                continue;
            const bool down = a.y < b.y;
            const double y0 = down ? a.y : b.y;
            const double y1 = down ? b.y : a.y;
            // The upper end belongs to an edge and the lower one does not. A corner where the
            // outline carries on downwards therefore counts once, and the number of crossings on a
            // row stays even.
            if (cy < y0 || cy >= y1)
                continue;
            // The crossing's x is interpolated along the edge: from 0,0 to 10,4, row 1 gives 1 *
            // 10 / 4 = 2.5.
            crossings.push_back({a.x + (cy - a.y) * (b.x - a.x) / double(b.y - a.y), down ? 1 : -1});
        }
        std::sort(crossings.begin(), crossings.end(), [](const Crossing& l, const Crossing& r) { return l.x < r.x; });
        int winding = 0;
        for (std::size_t i = 0; i + 1 < crossings.size(); ++i) {
            winding += crossings[i].direction;
            // Two nested squares drawn the same way round give windings of 1, 2 and 1 on a row
            // through both. Winding fills all three spans, while the other mode skips the middle
            // one, at index 1.
            const bool inside = mode == FillMode::Winding ? winding != 0 : (i % 2) == 0;
            if (!inside)
                continue;
            // Both ends round up and the right one is left out, so 2.5 to 6 fills dots 3, 4 and 5.
            // Polygons that share an edge neither overlap nor leave a gap along it.
            const int from = std::max(0, static_cast<int>(std::ceil(crossings[i].x)));
            const int to = std::min(width_, static_cast<int>(std::ceil(crossings[i + 1].x)));
            for (int x = from; x < to; ++x)
                if (const std::optional<std::uint32_t> c = BrushAt(x, y))
                    Plot(x, y, *c);
        }
    }
}

void RasterCanvas::Polygon(std::span<const Point16> points, FillMode mode)
{
    // The fill goes first so that the outline lies on top of it.
    FillScanlines(points, mode);
    if (points.size() < 2)
        return;
    Polyline(points);
    // Closes the outline and draws the last point, which Polyline leaves out.
    Line(points.back().x, points.back().y, points.front().x, points.front().y);
}

void RasterCanvas::FillPolygon(std::span<const Point16> points, FillMode mode) { FillScanlines(points, mode); }

// Fills in the edges of the caller's Box, in which only the corner radii may be set beforehand,
// and then tests the centre of every dot. The shape pointer must point to a Box, as the inside
// functions cast it back to one.
void RasterCanvas::Shape(int left, int top, int right, int bottom, void* shape, Inside inside)
{
    Box& box = *static_cast<Box*>(shape);
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    const bool pen = pen_.style != PS_NULL;
    // Without a pen the shape is one column and one row smaller.
    if (!pen) {
        --right;
        --bottom;
    }
    box.left = left;
    box.top = top;
    box.right = right;
    box.bottom = bottom;
    // Radii stop at half a side, or the corner areas of a small box would overlap.
    box.cornerX = std::min(box.cornerX, (right - left) / 2.0);
    box.cornerY = std::min(box.cornerY, (bottom - top) / 2.0);
    const int w = PenWidth();
    for (int y = std::max(top, 0); y < std::min(bottom, height_); ++y)
        for (int x = std::max(left, 0); x < std::min(right, width_); ++x) {
            const double cx = x + 0.5, cy = y + 0.5;
            if (!inside(shape, cx, cy, 0))
                continue;
            // A dot inside the shape but outside it once shrunk by the pen's width belongs to the
            // outline. The pen thus lies wholly within the box here, unlike in Rectangle.
            if (pen && !inside(shape, cx, cy, w))
                Plot(x, y, Dot(pen_.color));
            else if (const std::optional<std::uint32_t> c = BrushAt(x, y))
                Plot(x, y, *c);
        }
}

void RasterCanvas::Rectangle(int left, int top, int right, int bottom)
{
    if (left > right)
        std::swap(left, right);
    if (top > bottom)
        std::swap(top, bottom);
    if (pen_.style == PS_NULL) {
        Box box{};
        Shape(left, top, right, bottom, &box, &InsideRect);
        return;
    }
    // The pen straddles the box's outline: a wide one grows it by w/2
    // outwards and the rest inwards.
    const int w = PenWidth();
    // With width 3 and sides 10 and 20 the outer edges are 9 and 21, so the pen covers columns 9
    // to 11 and 18 to 20. With width 1 it covers just 10 and 19.
    const int outerLeft = left - w / 2, outerTop = top - w / 2;
    const int outerRight = right + (w - 1) / 2, outerBottom = bottom + (w - 1) / 2;
    for (int y = std::max(outerTop, 0); y < std::min(outerBottom, height_); ++y)
        for (int x = std::max(outerLeft, 0); x < std::min(outerRight, width_); ++x) {
            const bool outline =
                x < outerLeft + w || x >= outerRight - w || y < outerTop + w || y >= outerBottom - w;
            if (outline)
                Plot(x, y, Dot(pen_.color));
            else if (const std::optional<std::uint32_t> c = BrushAt(x, y))
                Plot(x, y, *c);
        }
}

void RasterCanvas::Ellipse(int left, int top, int right, int bottom)
{
    Box box{};
    Shape(left, top, right, bottom, &box, &InsideEllipse);
}

void RasterCanvas::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    Box box{};
    // The arguments are the full width and height of the corner ellipse, so half of each is the
    // radius; the sign does not matter.
    box.cornerX = std::abs(cornerWidth) / 2.0;
    box.cornerY = std::abs(cornerHeight) / 2.0;
    Shape(left, top, right, bottom, &box, &InsideRoundRect);
}

void RasterCanvas::FillRect(const Rect16& rect, ColorRef color)
{
    for (int y = std::max<int>(rect.top, 0); y < std::min<int>(rect.bottom, height_); ++y)
        for (int x = std::max<int>(rect.left, 0); x < std::min<int>(rect.right, width_); ++x)
            if (Visible(x, y))
                dots_[Index(x, y)] = Dot(color);
}

void RasterCanvas::SetPixel(int x, int y, ColorRef color)
{
    if (Visible(x, y))
        dots_[Index(x, y)] = Dot(color);
}

void RasterCanvas::TextOut(int x, int y, std::string_view text, unsigned align)
{
    const int height = font_.height == 0 ? kDefaultFontHeight : std::min(std::abs(font_.height), kMostSide);
    // A character is half as wide as it is high: the default height of 16 gives cells of 8 dots.
    const int cell = std::max(1, height / 2);
    int count = 0;
    for (const char ch : text)
        count += (static_cast<unsigned char>(ch) & 0xC0) != 0x80;  // one per character, not per byte
    switch (align & kMetafileAlignHorizontalMask) {
    // Three characters in cells of 8 move the start left by 24 dots, or by 12 when centred.
    case kMetafileAlignRight: x -= count * cell; break;
    case kMetafileAlignCenter: x -= count * cell / 2; break;
    default: break;
    }
    // The block font stands on its baseline: the cell is all ascent.
    if ((align & kMetafileAlignVerticalMask) != 0)
        y -= height;
    int i = 0;
    for (std::size_t k = 0; k < text.size(); ++k) {
        // Continuation bytes of UTF-8 draw nothing; i counts characters while k counts bytes, so a
        // character of several bytes takes one cell.
        if ((static_cast<unsigned char>(text[k]) & 0xC0) == 0x80)
            continue;
        const int left = x + i * cell;
        ++i;
        for (int dy = 0; dy < height; ++dy)
            for (int dx = 0; dx < cell; ++dx) {
                // Every character but the space is a solid block with a margin of one dot, which
                // keeps neighbours apart: 6 by 14 dots in a cell of 8 by 16.
                const bool glyph = text[k] != ' ' && dx > 0 && dx < cell - 1 && dy > 0 && dy < height - 1;
                if (glyph)
                    SetPixel(left + dx, y + dy, textColor_);
                else if (bkMode_ == OPAQUE)
                    SetPixel(left + dx, y + dy, bkColor_);
            }
    }
}

// With surface set, the fill spreads over dots that have the given colour; without it, over all
// dots up to a border of that colour. Clipped dots stop it either way.
void RasterCanvas::FloodFill(int x, int y, ColorRef color, bool surface)
{
    const std::uint32_t wanted = Dot(color);
    (void)FloodSpans(
        width_, height_, x, y,
        [&](int cx, int cy) { return Visible(cx, cy) && (At(cx, cy) == wanted) == surface; },
        [&](int sy, int x0, int x1) {
            for (int i = x0; i < x1; ++i)
                if (const std::optional<std::uint32_t> c = BrushAt(i, sy))
                    dots_[Index(i, sy)] = *c;
        });
}

// The source is packed in rows as wide as rect, and a null pointer stands for a black source.
void RasterCanvas::Blit(const Rect16& rect, const std::uint32_t* pixels, std::uint32_t rop)
{
    const Rop3 op(Rop3Table(rop));
    const int width = rect.right - rect.left;
    for (int y = rect.top; y < rect.bottom; ++y)
        for (int x = rect.left; x < rect.right; ++x) {
            if (!Visible(x, y))
                continue;
            // Hatch gaps take the background colour in a blit, whatever the
            // background mode; the null brush is black.
            const std::uint32_t p = brush_.style == BS_NULL ? 0 : BrushAt(x, y).value_or(Dot(bkColor_));
            // The index counts from the corner of rect, not from the first visible dot, so
            // clipping does not shift the picture: with left at -2, column 0 takes the third pixel
            // of the row.
            const std::uint32_t s =
                pixels ? pixels[static_cast<std::size_t>(y - rect.top) * static_cast<std::size_t>(width) +
                                static_cast<std::size_t>(x - rect.left)]
                       : 0;
            std::uint32_t& d = dots_[Index(x, y)];
            d = op.Apply(p, s, d) & 0xFFFFFF;
        }
}

void RasterCanvas::ReadRow(int y, std::uint8_t* rgb) const
{
    // The row must lie on the canvas and rgb must have room for three bytes per column, as neither
    // is checked.
    for (int x = 0; x < width_; ++x) {
        const std::uint32_t p = dots_[Index(x, y)];
        *rgb++ = static_cast<std::uint8_t>(p >> 16);
        *rgb++ = static_cast<std::uint8_t>(p >> 8);
        *rgb++ = static_cast<std::uint8_t>(p);
    }
}

std::unique_ptr<MetafileCanvas> MakeRasterCanvas(int width, int height)
{
    // The constructor takes its sides as they come, so they are limited here; the largest canvas
    // has 67,108,864 dots of four bytes, or 256 MiB.
    if (width < 1 || height < 1 || width > kMostSide || height > kMostSide)
        return nullptr;
    return std::unique_ptr<MetafileCanvas>(new (std::nothrow) RasterCanvas(width, height));
}
