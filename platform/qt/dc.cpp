// The device context's state, clipping and the drawing of lines, shapes and
// regions. Every primitive is reduced to horizontal spans of device pixels
// that are clipped and combined with the surface here, so the raster
// operations, brush alignment and pixel rules hold the same way for all.

#include "platform/dc.h"

#include <QPainter>
#include <QPainterPath>
#include <QPen>

#include <algorithm>

#include "platform/qt/draw_internal.h"

namespace {

// Hatch rows, bit 7 = leftmost pixel of the 8-pixel cell.
constexpr std::uint8_t kHatches[6][8] = {
    {0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF},  // HS_HORIZONTAL
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01},  // HS_VERTICAL
    {0x80, 0x40, 0x20, 0x10, 0x08, 0x04, 0x02, 0x01},  // HS_FDIAGONAL
    {0x01, 0x02, 0x04, 0x08, 0x10, 0x20, 0x40, 0x80},  // HS_BDIAGONAL
    {0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0x01, 0xFF},  // HS_CROSS
    {0x81, 0x42, 0x24, 0x18, 0x18, 0x24, 0x42, 0x81},  // HS_DIAGCROSS
};

// Opaque alpha. Raster operations work on whole 32-bit words, so it is put back after them: XOR of
// two opaque pixels gives alpha 0 and NOT of one does too.
constexpr std::uint32_t kAlpha = 0xFF000000u;

// The weights add up to 100, so the weighted brightness stays within 0..255 and 128 or more turns
// white. Pure red gives 255 * 30 / 100 = 76 and becomes black, pure green gives 150 and becomes
// white.
std::uint32_t MonoOf(ColorRef c)
{
    return (RedOf(c) * 30 + GreenOf(c) * 59 + BlueOf(c) * 11) / 100 >= 128 ? 0xFFFFFFFFu : kAlpha;
}

// Lets the shape methods take their corners in either order; after it a <= b holds.
void Order(int& a, int& b)
{
    if (b < a)
        std::swap(a, b);
}

// Widths of zero and below draw as one pixel, so callers can divide the outline by a width of at
// least 1.
int PenWidth(const Pen& pen) { return pen.width < 1 ? 1 : pen.width; }

bool PenIsNull(const Pen& pen) { return pen.style == PS_NULL; }

}  // namespace

// A mask starts out black, which ApplyMask reads as unset because it ignores the alpha byte. Sizes
// below 1 are raised to 1 so that the image is never created empty.
QImage NewMask(int width, int height)
{
    QImage mask(std::max(width, 1), std::max(height, 1), QImage::Format_RGB32);
    mask.fill(kAlpha);
    return mask;
}

// Gives the device rectangle a mask has to cover. Both the bounds and the surface grow by pad, so
// a stroke centred just outside the edge still reaches in, while a huge shape never asks for a
// mask much larger than the surface. A 100 x 50 surface with pad 3 limits the columns to -3..102.
// The clip plays no part here; Span applies it later.
QRect VisibleArea(const Dc::Impl& d, const QRect& bounds, int pad)
{
    if (!d.HasSurface())
        return {};
    const QRect surface(-pad, -pad, d.target->Width() + 2 * pad, d.target->Height() + 2 * pad);
    return bounds.adjusted(-pad, -pad, pad, pad).intersected(surface);
}

// --- objects --------------------------------------------------------------

Pen MakePen(int style, int width, ColorRef color) { return Pen{style, width, color}; }

Brush SolidBrush(ColorRef color)
{
    Brush b;
    b.style = BS_SOLID;
    b.color = color;
    return b;
}

// A hatch number outside the known range is moved to the nearest end instead of being refused.
Brush HatchBrush(int hatch, ColorRef color)
{
    Brush b;
    b.style = BS_HATCHED;
    b.color = color;
    b.hatch = std::clamp(hatch, HS_HORIZONTAL, HS_DIAGCROSS);
    return b;
}

Brush PatternBrush(const std::array<std::uint8_t, 8>& rows)
{
    Brush b;
    b.style = BS_PATTERN;
    b.pattern = rows;
    return b;
}

Brush NullBrush()
{
    Brush b;
    b.style = BS_NULL;
    return b;
}

// An unknown id yields the null brush, which resolves to no paint, so filling with it leaves the
// surface alone.
Brush StockBrush(int id)
{
    switch (id) {
    case WHITE_BRUSH: return SolidBrush(Rgb(255, 255, 255));
    case LTGRAY_BRUSH: return SolidBrush(Rgb(192, 192, 192));
    case GRAY_BRUSH: return SolidBrush(Rgb(128, 128, 128));
    case DKGRAY_BRUSH: return SolidBrush(Rgb(64, 64, 64));
    case BLACK_BRUSH: return SolidBrush(Rgb(0, 0, 0));
    default: return NullBrush();
    }
}

// As with the brushes, an unknown id gives the null object, here a pen that draws nothing.
Pen StockPen(int id)
{
    switch (id) {
    case WHITE_PEN: return MakePen(PS_SOLID, 1, Rgb(255, 255, 255));
    case BLACK_PEN: return MakePen(PS_SOLID, 1, Rgb(0, 0, 0));
    default: return MakePen(PS_NULL, 1, 0);
    }
}

// --- implementation state ----------------------------------------------------

bool Dc::Impl::HasSurface() const { return target && !target->IsNull(); }
bool Dc::Impl::Mono() const { return target && target->IsMonochrome(); }

// Returns the clip as boxes cut to the surface, with right and bottom exclusive. The list is
// cached: whoever changes the clip must reset clipValid, while a change of surface size is noticed
// here. The reference points at the cache itself, so a later rebuild changes what it shows.
// Without a surface the list is empty and nothing gets drawn.
const std::vector<Box>& Dc::Impl::Clips()
{
    const int w = HasSurface() ? target->Width() : 0;
    const int h = HasSurface() ? target->Height() : 0;
    if (clipValid && w == clipForWidth && h == clipForHeight)
        return clipBoxes;
    clipBoxes.clear();
    if (w > 0 && h > 0) {
        if (!hasClip) {
            clipBoxes.push_back(Box{0, 0, w, h});
        } else {
            // QRect::right() is the last column inside, one less than the exclusive edge a Box
            // holds, hence left plus width.
            for (const QRect& r : clip.intersected(QRect(0, 0, w, h)))
                clipBoxes.push_back(Box{r.left(), r.top(), r.left() + r.width(), r.top() + r.height()});
        }
    }
    clipValid = true;
    clipForWidth = w;
    clipForHeight = h;
    return clipBoxes;
}

// Built from the cached boxes, so a context without a clip gives the whole surface rather than an
// empty region.
QRegion Dc::Impl::ClipRegionOnSurface()
{
    QRegion r;
    for (const Box& b : Clips())
        r += QRect(b.left, b.top, b.right - b.left, b.bottom - b.top);
    return r;
}

std::uint32_t Dc::Impl::Px(ColorRef c) const { return Mono() ? MonoOf(c) : PixelOf(c); }

// Turns a brush into ready pixels using the colours in force now, so a later change of text or
// background colour doesn't touch a paint already resolved. honourTransparent matters for hatches
// alone: when false, their gaps are painted in the background colour even in TRANSPARENT mode, as
// the block transfers ask for.
ResolvedPaint Dc::Impl::ResolveBrush(const Brush& b, bool honourTransparent) const
{
    ResolvedPaint p;
    switch (b.style) {
    case BS_SOLID:
        p.color = Px(b.color);
        return p;
    case BS_HATCHED:
    case BS_PATTERN: {
        p.solid = false;
        const bool hatch = b.style == BS_HATCHED;
        // The hatch is clamped again because a Brush can be filled in without going through
        // HatchBrush, and the value indexes the table.
        const std::uint8_t* rows = hatch ? kHatches[std::clamp(b.hatch, 0, 5)] : b.pattern.data();
        // Hatch: set bits are the lines in the brush colour. Pattern: 0-bits
        // take the text colour, 1-bits the background colour.
        const std::uint32_t on = hatch ? Px(b.color) : Px(bkColor);
        const std::uint32_t off = hatch ? Px(bkColor) : Px(textColor);
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                p.pattern[y][x] = ((rows[y] >> (7 - x)) & 1) ? on : off;
        // The pattern still holds a colour for every cell, but the row bits are kept as well, so
        // that Span can leave the pixels between the hatch lines untouched.
        if (hatch && honourTransparent && bkMode == TRANSPARENT) {
            p.gaps = true;
            for (int y = 0; y < 8; ++y)
                p.paints[y] = rows[y];
        }
        return p;
    }
    case BS_DIBPATTERN:
        p.solid = false;
        // The 64 colours lie row by row: column 3 of row 2 is entry 2 * 8 + 3 = 19.
        for (int y = 0; y < 8; ++y)
            for (int x = 0; x < 8; ++x)
                p.pattern[y][x] = Px(b.colors[static_cast<std::size_t>(y * 8 + x)]);
        return p;
    default:
        // Null and unknown styles share this path; Span and ApplyMask return at once for such a
        // paint.
        p.none = true;
        return p;
    }
}

// Of the style only PS_NULL counts; any other one resolves to the plain pen colour.
ResolvedPaint Dc::Impl::ResolvePen(const Pen& pen) const
{
    ResolvedPaint p;
    if (PenIsNull(pen))
        p.none = true;
    else
        p.color = Px(pen.color);
    return p;
}

// Takes a pixel already in the surface's form. A ColorRef has to go through Px first, as SetPixel
// does, or a monochrome surface would receive a colour.
ResolvedPaint Dc::Impl::PenOrBrushAsSolid(std::uint32_t pixel) const
{
    ResolvedPaint p;
    p.color = pixel;
    return p;
}

// The one place where the primitives here combine paint with the surface, apart from the single
// pixels given to Plot. It covers columns x0..x1-1 of device row y. Clip boxes come from a QRegion
// or are the single surface box, so they don't overlap and a pixel is combined once per call,
// which XOR and NOT depend on.
void Dc::Impl::Span(int y, int x0, int x1, const ResolvedPaint& paint, int rop)
{
    if (paint.none || x0 >= x1 || rop == R2_NOP)
        return;
    for (const Box& c : Clips()) {
        if (y < c.top || y >= c.bottom)
            continue;
        const int a = std::max(x0, c.left);
        const int b = std::min(x1, c.right);
        if (a >= b)
            continue;
        // The row is fetched after the clip test, so y is known to lie on the surface.
        std::uint32_t* row = target->Row(y);
        if (paint.solid) {
            const std::uint32_t s = paint.color;
            switch (rop) {
            case R2_COPYPEN:
                std::fill(row + a, row + b, s);
                break;
            case R2_XORPEN:
                for (int x = a; x < b; ++x)
                    row[x] = (row[x] ^ s) | kAlpha;
                break;
            case R2_NOT:
                for (int x = a; x < b; ++x)
                    row[x] = ~row[x] | kAlpha;
                break;
            default:
                for (int x = a; x < b; ++x)
                    row[x] = Rop2Apply(rop, s, row[x]) | kAlpha;
                break;
            }
        } else {
            // The pattern is anchored to the brush origin in device pixels, not to the shape, so
            // neighbouring fills join without a seam. Masking with 7 also wraps negative
            // distances: row 2 with origin 5 gives -3 & 7 = 5.
            const int py = (y - brushOrgY) & 7;
            const std::uint32_t* pat = paint.pattern[py];
            const std::uint8_t paints = paint.paints[py];
            // A plain copy without gaps needs neither the old pixel nor a test for each column,
            // and the resolved pattern pixels are stored as they are.
            if (rop == R2_COPYPEN && !paint.gaps) {
                for (int x = a; x < b; ++x)
                    row[x] = pat[(x - brushOrgX) & 7];
                target->MarkDirty(Rect16{static_cast<std::int16_t>(a), static_cast<std::int16_t>(y),
                                         static_cast<std::int16_t>(b), static_cast<std::int16_t>(y + 1)});
                continue;
            }
            for (int x = a; x < b; ++x) {
                const int px = (x - brushOrgX) & 7;
                // Bit 7 is the leftmost cell, so column px is tested at bit 7 - px. A clear bit
                // keeps the surface pixel whatever the raster operation.
                if (paint.gaps && !((paints >> (7 - px)) & 1))
                    continue;
                row[x] = Rop2Apply(rop, pat[px], row[x]) | kAlpha;
            }
        }
        target->MarkDirty(Rect16{static_cast<std::int16_t>(a), static_cast<std::int16_t>(y),
                                 static_cast<std::int16_t>(b), static_cast<std::int16_t>(y + 1)});
    }
}

// Cuts each mask row into runs of set pixels and hands them to Span; mask pixel (0, 0) lies at
// device point (originX, originY). Pixels set in exclude count as unset. That image is read with
// the same indexes, so it must be at least as large as the mask. Set columns 1 and 2 with originX
// 10 become the span 11..13, end exclusive.
void Dc::Impl::ApplyMask(const QImage& mask, int originX, int originY, const QImage* exclude,
                         const ResolvedPaint& paint, int rop)
{
    if (paint.none)
        return;
    for (int my = 0; my < mask.height(); ++my) {
        const auto* m = reinterpret_cast<const std::uint32_t*>(mask.constScanLine(my));
        const auto* e = exclude ? reinterpret_cast<const std::uint32_t*>(exclude->constScanLine(my)) : nullptr;
        int mx = 0;
        const int w = mask.width();
        while (mx < w) {
            while (mx < w && !((m[mx] & 0xFFFFFF) && !(e && (e[mx] & 0xFFFFFF))))
                ++mx;
            const int start = mx;
            while (mx < w && (m[mx] & 0xFFFFFF) && !(e && (e[mx] & 0xFFFFFF)))
                ++mx;
            // A row that ends in unset pixels leaves an empty run behind, with start equal to the
            // width.
            if (start < mx)
                Span(originY + my, originX + start, originX + mx, paint, rop);
        }
    }
}

// Expects device coordinates. The rectangles of a QRegion don't overlap, so inverting operations
// hit each pixel once.
void Dc::Impl::FillDeviceRegion(const QRegion& region, const ResolvedPaint& paint, int rop)
{
    for (const QRect& r : region)
        for (int y = r.top(); y < r.top() + r.height(); ++y)
            Span(y, r.left(), r.left() + r.width(), paint, rop);
}

// --- state -------------------------------------------------------------------

Dc::Dc(Surface* target) : impl_(std::make_unique<Impl>()) { impl_->target = target; }
// Defaulted here, where Impl is a complete type, because unique_ptr needs that to delete it.
Dc::~Dc() = default;

// Changing the surface drops the clip, while pen, brush, colours, origins and position stay.
// Selecting the old surface again therefore doesn't bring its clip back.
Surface* Dc::SelectBitmap(Surface* target)
{
    Surface* old = impl_->target;
    impl_->target = target;
    impl_->hasClip = false;
    impl_->clip = QRegion();
    // Needed even though Clips checks the size: the new surface may measure the same as the old
    // one and the boxes of the old clip would live on.
    impl_->clipValid = false;
    return old;
}

Surface* Dc::Target() const { return impl_->target; }
// This setter and the ones below return the previous value, so a caller can put it back when done.
Pen Dc::SelectPen(const Pen& pen) { return std::exchange(impl_->pen, pen); }
Brush Dc::SelectBrush(const Brush& brush) { return std::exchange(impl_->brush, brush); }
const Pen& Dc::CurrentPen() const { return impl_->pen; }
const Brush& Dc::CurrentBrush() const { return impl_->brush; }
int Dc::SetROP2(int rop2) { return std::exchange(impl_->rop2, rop2); }
int Dc::GetROP2() const { return impl_->rop2; }
int Dc::SetBkMode(int mode) { return std::exchange(impl_->bkMode, mode); }
int Dc::GetBkMode() const { return impl_->bkMode; }
ColorRef Dc::SetBkColor(ColorRef color) { return std::exchange(impl_->bkColor, color); }
ColorRef Dc::GetBkColor() const { return impl_->bkColor; }
ColorRef Dc::SetTextColor(ColorRef color) { return std::exchange(impl_->textColor, color); }
ColorRef Dc::GetTextColor() const { return impl_->textColor; }

// The origin is added when something is drawn, not when coordinates are stored. The clip is held
// in device coordinates and doesn't move with it.
Point16 Dc::SetViewportOrg(int x, int y)
{
    const Point16 old{static_cast<std::int16_t>(impl_->orgX), static_cast<std::int16_t>(impl_->orgY)};
    impl_->orgX = x;
    impl_->orgY = y;
    return old;
}

Point16 Dc::GetViewportOrg() const
{
    return Point16{static_cast<std::int16_t>(impl_->orgX), static_cast<std::int16_t>(impl_->orgY)};
}

// Counted in device pixels and independent of the viewport origin. Patterns repeat every 8 pixels,
// so origins 1 and 9 look the same.
Point16 Dc::SetBrushOrg(int x, int y)
{
    const Point16 old{static_cast<std::int16_t>(impl_->brushOrgX), static_cast<std::int16_t>(impl_->brushOrgY)};
    impl_->brushOrgX = x;
    impl_->brushOrgY = y;
    return old;
}

// The region is taken as device coordinates, without adding the viewport origin. A null pointer
// removes the clip, whereas an empty region is a clip that hides everything.
void Dc::SelectClipRgn(const Region* region)
{
    impl_->hasClip = region != nullptr;
    impl_->clip = region ? region->impl().region : QRegion();
    impl_->clipValid = false;
}

// Takes logical coordinates, unlike SelectClipRgn, and can only make the clip smaller. A negative
// width or height counts as zero, which leaves an empty clip.
void Dc::IntersectClipRect(const Rect16& rect)
{
    Impl& d = *impl_;
    QRect device(rect.left + d.orgX, rect.top + d.orgY, std::max(rect.Width(), 0), std::max(rect.Height(), 0));
    if (!d.hasClip) {
        // No clip yet means the whole surface.
        const int w = d.HasSurface() ? d.target->Width() : 0;
        // With no surface the starting area is 0 x 0, so the clip set here is empty.
        const int h = d.HasSurface() ? d.target->Height() : 0;
        d.clip = QRegion(0, 0, w, h);
        d.hasClip = true;
    }
    d.clip = d.clip.intersected(device);
    d.clipValid = false;
}

bool Dc::HasClip() const { return impl_->hasClip; }

// Without a clip the result is just a default Region; HasClip tells that case from a clip that
// happens to be empty.
Region Dc::GetClipRgn() const
{
    Region r;
    if (impl_->hasClip)
        r.impl().region = impl_->clip;
    return r;
}

// --- lines -------------------------------------------------------------------

namespace {

// Draws a pen wider than one pixel as a filled shape with round ends, through
// a mask so that every covered pixel is combined once.
void WideLine(Dc::Impl& d, const Pen& pen, int x0, int y0, int x1, int y1)
{
    // Half the width plus two spare pixels is the padding that keeps the round ends inside the
    // mask.
    const int w = PenWidth(pen);
    const QRect area = VisibleArea(d, QRect(QPoint(std::min(x0, x1), std::min(y0, y1)),
                                            QPoint(std::max(x0, x1), std::max(y0, y1))),
                                   w / 2 + 2);
    if (area.isEmpty())
        return;
    QImage mask = NewMask(area.width(), area.height());
    {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        // Shifts drawing so that mask pixel (0, 0) stands for the top left of area, the same
        // offset given to ApplyMask below.
        p.translate(-area.left(), -area.top());
        p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
        // Half a pixel is added to aim at pixel centres instead of their top left corners.
        p.drawLine(QPointF(x0 + 0.5, y0 + 0.5), QPointF(x1 + 0.5, y1 + 0.5));
    }
    d.ApplyMask(mask, area.left(), area.top(), nullptr, d.ResolvePen(pen), d.rop2);
}

}  // namespace

// Kept in logical coordinates, so moving the viewport origin before the next LineTo moves the
// start of that line too.
void Dc::MoveTo(int x, int y)
{
    impl_->curX = x;
    impl_->curY = y;
}

Point16 Dc::CurrentPosition() const
{
    return Point16{static_cast<std::int16_t>(impl_->curX), static_cast<std::int16_t>(impl_->curY)};
}

// The current position moves to the end point before any early return, so a null pen or a missing
// surface still advances it.
void Dc::LineTo(int x, int y)
{
    Impl& d = *impl_;
    const int x0 = d.curX + d.orgX, y0 = d.curY + d.orgY;
    const int x1 = x + d.orgX, y1 = y + d.orgY;
    d.curX = x;
    d.curY = y;
    if (!d.HasSurface() || PenIsNull(d.pen))
        return;
    if (PenWidth(d.pen) > 1) {
        WideLine(d, d.pen, x0, y0, x1, y1);
        return;
    }
    const ResolvedPaint paint = d.ResolvePen(d.pen);
    // Bounds the pixel walk to the surface; the clip is applied later, as each pixel is plotted.
    const Box window{0, 0, d.target->Width(), d.target->Height()};
    ForLinePixels(x0, y0, x1, y1, window, [&](int px, int py) { d.Plot(px, py, paint, d.rop2); });
}

// Draws through LineTo but restores the current position afterwards. A single point draws nothing.
void Dc::Polyline(std::span<const Point16> points)
{
    if (points.empty())
        return;
    const Point16 saved = CurrentPosition();
    MoveTo(points[0].x, points[0].y);
    for (std::size_t i = 1; i < points.size(); ++i)
        LineTo(points[i].x, points[i].y);
    MoveTo(saved.x, saved.y);
}

// --- shapes ------------------------------------------------------------------

void Dc::Rectangle(int left, int top, int right, int bottom)
{
    // Pen and brush areas never overlap, so under an inverting ROP2 no pixel is combined twice.
    Impl& d = *impl_;
    if (!d.HasSurface())
        return;
    Order(left, right);
    Order(top, bottom);
    left += d.orgX;
    right += d.orgX;
    top += d.orgY;
    bottom += d.orgY;
    const ResolvedPaint brush = d.ResolveBrush(d.brush, true);
    if (PenIsNull(d.pen)) {
        // With a null pen the last column and row are left out: a box from 0 to 10 fills columns
        // and rows 0..8.
        for (int y = std::max(top, 0); y < std::min(bottom - 1, d.target->Height()); ++y)
            d.Span(y, left, right - 1, brush, d.rop2);
        return;
    }
    const ResolvedPaint pen = d.ResolvePen(d.pen);
    // The pen straddles the outline of the box left..right-1; a wide pen
    // grows it by w/2 outwards and the rest inwards.
    const int w = PenWidth(d.pen);
    // The outer box is ol..orr-1 and the inner one il..ir-1. With left 10, right 20 and width 3
    // they are 9..20 and 12..17, so the pen takes columns 9..11 and 18..20.
    const int ol = left - w / 2, ot = top - w / 2;
    const int orr = right + (w - 1) / 2, ob = bottom + (w - 1) / 2;
    const int il = ol + w, it = ot + w, ir = orr - w, ib = ob - w;
    for (int y = std::max(ot, 0); y < std::min(ob, d.target->Height()); ++y) {
        // Top and bottom bands are all pen. So is every row when the pen leaves no inside, since
        // the left and right strips would otherwise overlap and be combined twice.
        if (y < it || y >= ib || il >= ir) {
            d.Span(y, ol, orr, pen, d.rop2);
            continue;
        }
        d.Span(y, ol, il, pen, d.rop2);
        d.Span(y, il, ir, brush, d.rop2);
        d.Span(y, ir, orr, pen, d.rop2);
    }
}

namespace {

// Picks the painter call in DrawRoundShape; the corner sizes have no effect on an ellipse.
enum class Shape { Ellipse, RoundRect };

// Rounded shapes are rasterised by the painter into masks (outline alone, and
// outline with inside) and then combined like every other primitive.
void DrawRoundShape(Dc::Impl& d, Shape shape, int left, int top, int right, int bottom, int cw, int ch)
{
    if (!d.HasSurface())
        return;
    Order(left, right);
    Order(top, bottom);
    left += d.orgX;
    right += d.orgX;
    top += d.orgY;
    bottom += d.orgY;
    const bool nullPen = PenIsNull(d.pen);
    // Shrinks the shape by one column and one row, the same rule Rectangle follows for a null pen.
    if (nullPen) {
        --right;
        --bottom;
    }
    if (right - left < 1 || bottom - top < 1)
        return;
    const int w = nullPen ? 1 : PenWidth(d.pen);
    const QRect area = VisibleArea(d, QRect(QPoint(left, top), QPoint(right - 1, bottom - 1)), w / 2 + 1);
    if (area.isEmpty())
        return;
    const int mw = area.width(), mh = area.height();
    // The painter's outline runs one pixel beyond the box's width and height, so both are reduced
    // by one: left 10 and right 20 give width 9 and an outline on columns 10..19.
    const QRect box(left, top, right - left - 1, bottom - top - 1);
    auto draw = [&](QImage& mask, bool fill) {
        QPainter p(&mask);
        p.setRenderHint(QPainter::Antialiasing, false);
        p.translate(-area.left(), -area.top());
        // Width 0 is Qt's cosmetic pen, which stays one pixel wide under any transform.
        p.setPen(QPen(Qt::white, w == 1 ? 0 : w, Qt::SolidLine, Qt::SquareCap, Qt::MiterJoin));
        p.setBrush(fill ? QBrush(Qt::white) : QBrush(Qt::NoBrush));
        if (shape == Shape::Ellipse)
            p.drawEllipse(box);
        else
            p.drawRoundedRect(box, cw / 2.0, ch / 2.0, Qt::AbsoluteSize);
    };
    QImage full = NewMask(mw, mh);
    draw(full, true);
    const ResolvedPaint brush = d.ResolveBrush(d.brush, true);
    if (nullPen) {
        d.ApplyMask(full, area.left(), area.top(), nullptr, brush, d.rop2);
        return;
    }
    QImage outline = NewMask(mw, mh);
    draw(outline, false);
    // Excluding the outline keeps the brush off the pen's pixels, so each pixel gets one
    // operation, from the brush or from the pen.
    d.ApplyMask(full, area.left(), area.top(), &outline, brush, d.rop2);
    d.ApplyMask(outline, area.left(), area.top(), nullptr, d.ResolvePen(d.pen), d.rop2);
}

}  // namespace

void Dc::Ellipse(int left, int top, int right, int bottom)
{
    DrawRoundShape(*impl_, Shape::Ellipse, left, top, right, bottom, 0, 0);
}

// The corner sizes are full diameters; the drawing code halves them into the radii Qt expects.
void Dc::RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight)
{
    DrawRoundShape(*impl_, Shape::RoundRect, left, top, right, bottom, cornerWidth, cornerHeight);
}

void Dc::Polygon(std::span<const Point16> points, FillMode mode)
{
    // Inside and outline are gathered in two masks before the surface is touched. Edges share
    // their corner pixels, and drawing them directly under XOR would flip those pixels back.
    Impl& d = *impl_;
    if (!d.HasSurface() || points.size() < 2)
        return;
    int minX = points[0].x, maxX = minX, minY = points[0].y, maxY = minY;
    for (const Point16& p : points) {
        minX = std::min<int>(minX, p.x);
        maxX = std::max<int>(maxX, p.x);
        minY = std::min<int>(minY, p.y);
        maxY = std::max<int>(maxY, p.y);
    }
    const int w = PenIsNull(d.pen) ? 1 : PenWidth(d.pen);
    const QRect area =
        VisibleArea(d, QRect(QPoint(minX + d.orgX, minY + d.orgY), QPoint(maxX + d.orgX, maxY + d.orgY)), w / 2 + 2);
    if (area.isEmpty())
        return;
    const int ox = area.left(), oy = area.top();
    const int mw = area.width(), mh = area.height();

    QImage fill = NewMask(mw, mh);
    Region inside = Region::FromPolygon(points, mode);
    // Moves the polygon from logical to mask coordinates in one step: the viewport origin is added
    // and the mask's top left subtracted.
    inside.Offset(d.orgX - ox, d.orgY - oy);
    for (const QRect& r : inside.impl().region.intersected(QRect(0, 0, mw, mh)))
        for (int y = r.top(); y < r.top() + r.height(); ++y)
            std::fill_n(reinterpret_cast<std::uint32_t*>(fill.scanLine(y)) + r.left(), r.width(), 0xFFFFFFFFu);

    QImage outline = NewMask(mw, mh);
    // A null pen leaves this mask empty, so the brush keeps the whole inside and the last
    // ApplyMask does nothing.
    if (!PenIsNull(d.pen)) {
        if (w == 1) {
            const Box window{0, 0, mw, mh};
            const std::size_t n = points.size();
            for (std::size_t i = 0; i < n; ++i) {
                // The modulo closes the figure: with three points the last edge runs from point 2
                // back to point 0.
                const Point16 a = points[i], b = points[(i + 1) % n];
                ForLinePixels(a.x + d.orgX - ox, a.y + d.orgY - oy, b.x + d.orgX - ox, b.y + d.orgY - oy, window,
                              [&](int x, int y) {
                                  // Guards the direct write into the scan line, which has no
                                  // clipping of its own.
                                  if (y >= 0 && y < mh && x >= 0 && x < mw)
                                      reinterpret_cast<std::uint32_t*>(outline.scanLine(y))[x] = ~0u;
                              });
            }
        } else {
            QPainter p(&outline);
            p.setRenderHint(QPainter::Antialiasing, false);
            p.setPen(QPen(Qt::white, w, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
            QPolygonF poly;
            for (const Point16& pt : points)
                poly << QPointF(pt.x + d.orgX - ox + 0.5, pt.y + d.orgY - oy + 0.5);
            p.drawPolygon(poly);
        }
    }
    d.ApplyMask(fill, ox, oy, &outline, d.ResolveBrush(d.brush, true), d.rop2);
    d.ApplyMask(outline, ox, oy, nullptr, d.ResolvePen(d.pen), d.rop2);
}

// --- rectangles with a brush ---------------------------------------------------

void Dc::FillRect(const Rect16& rect, const Brush& brush)
{
    // Always copies, whatever ROP2 is set, and includes the column right - 1 and row bottom - 1.
    // Edges in reverse order aren't swapped, so such a rectangle draws nothing.
    Impl& d = *impl_;
    if (!d.HasSurface())
        return;
    const ResolvedPaint paint = d.ResolveBrush(brush, true);
    for (int y = rect.top; y < rect.bottom; ++y)
        d.Span(y + d.orgY, rect.left + d.orgX, rect.right + d.orgX, paint, R2_COPYPEN);
}

// Draws a border one pixel thick, inside the rectangle, with the brush and plain copying; the pen
// and ROP2 aren't used.
void Dc::FrameRect(const Rect16& rect, const Brush& brush)
{
    Impl& d = *impl_;
    if (!d.HasSurface() || rect.IsEmpty())
        return;
    const ResolvedPaint paint = d.ResolveBrush(brush, true);
    const int l = rect.left + d.orgX, r = rect.right + d.orgX;
    for (int y = rect.top + d.orgY; y < rect.bottom + d.orgY; ++y) {
        if (y == rect.top + d.orgY || y == rect.bottom + d.orgY - 1) {
            d.Span(y, l, r, paint, R2_COPYPEN);
        } else {
            d.Plot(l, y, paint, R2_COPYPEN);
            // In a rectangle one column wide the left and right edges are the same pixel, already
            // plotted above.
            if (r - 1 > l)
                d.Plot(r - 1, y, paint, R2_COPYPEN);
        }
    }
}

void Dc::InvertRect(const Rect16& rect)
{
    Impl& d = *impl_;
    if (!d.HasSurface())
        return;
    // R2_NOT ignores the paint's colour, so 0 is only a filler; the paint merely must not be a
    // null one. Inverting the same rectangle twice restores it.
    const ResolvedPaint any = d.PenOrBrushAsSolid(0);
    for (int y = rect.top; y < rect.bottom; ++y)
        d.Span(y + d.orgY, rect.left + d.orgX, rect.right + d.orgX, any, R2_NOT);
}

// --- regions -------------------------------------------------------------------

void Dc::FillRgn(const Region& region, const Brush& brush)
{
    // Unlike FillRect, this follows the current ROP2. The region is in logical coordinates and is
    // shifted by the viewport origin.
    Impl& d = *impl_;
    if (!d.HasSurface())
        return;
    d.FillDeviceRegion(region.impl().region.translated(d.orgX, d.orgY), d.ResolveBrush(brush, true), d.rop2);
}

void Dc::PaintRgn(const Region& region) { FillRgn(region, impl_->brush); }

void Dc::InvertRgn(const Region& region)
{
    Impl& d = *impl_;
    if (!d.HasSurface())
        return;
    d.FillDeviceRegion(region.impl().region.translated(d.orgX, d.orgY), d.PenOrBrushAsSolid(0), R2_NOT);
}

void Dc::FrameRgn(const Region& region, const Brush& brush, int width, int height)
{
    Impl& d = *impl_;
    if (!d.HasSurface() || width < 1 || height < 1)
        return;
    const QRegion r = region.impl().region.translated(d.orgX, d.orgY);
    // A pixel stays inside the frame unless the region also holds the pixels
    // width to its left and right and height above and below.
    const QRegion inner = r.intersected(r.translated(width, 0))
                              .intersected(r.translated(-width, 0))
                              .intersected(r.translated(0, height))
                              .intersected(r.translated(0, -height));
    // For a region covering columns 0..9 and a width of 2, inner keeps 2..7 and the frame takes 0,
    // 1, 8 and 9. Where the region is too thin to have an inside, the frame fills it completely.
    d.FillDeviceRegion(r.subtracted(inner), d.ResolveBrush(brush, true), d.rop2);
}

// --- pixels ----------------------------------------------------------------------

ColorRef Dc::SetPixel(int x, int y, ColorRef color)
{
    Impl& d = *impl_;
    // GetPixel doubles as the test for surface and clip, so nothing is written where a pixel
    // couldn't be read.
    if (GetPixel(x, y) == kClrNone)
        return kClrNone;
    const std::uint32_t px = d.Px(color);
    d.Plot(x + d.orgX, y + d.orgY, d.PenOrBrushAsSolid(px), R2_COPYPEN);
    // Reports the colour actually stored, which on a monochrome surface is black or white instead
    // of the one asked for.
    return ColorOfPixel(px);
}

// Returns kClrNone outside the clip too, even if the surface has a pixel there. Although const, it
// may rebuild the cached clip boxes, since the constness doesn't reach through the impl_ pointer.
ColorRef Dc::GetPixel(int x, int y) const
{
    Impl& d = *impl_;
    if (!d.HasSurface())
        return kClrNone;
    const int dx = x + d.orgX, dy = y + d.orgY;
    for (const Box& c : d.Clips())
        if (dx >= c.left && dx < c.right && dy >= c.top && dy < c.bottom)
            return ColorOfPixel(d.target->Row(dy)[dx]);
    return kClrNone;
}
