/*
 * Turns drawing calls into pixels of a memory surface, and reads the picture back as RGB rows.
 * Pen, brush, font, colours, clip and raster mode live in a single device context, so a setter
 * affects the drawing calls that follow it. Many calls pass straight through to that context; text
 * alignment, flood fill and blits are first converted here into forms it accepts. Flood fill and
 * row reading also look at the surface's words directly, which are 0x00RRGGBB.
 */
#include "platform/qt/metafile_canvas.h"

#include <new>

#include "platform/dib.h"
#include "platform/flood_spans.h"
#include "platform/rop.h"
#include "platform/surface.h"

namespace {

class SurfaceMetafileCanvas final : public MetafileCanvas {
public:
    // The context gets the address of the member, not of the parameter, which has been moved from
    // by then.
    explicit SurfaceMetafileCanvas(Surface surface) : surface_(std::move(surface)), dc_(&surface_)
    {
        // Whatever the metafile leaves unpainted stays white.
        surface_.Fill(Rgb(255, 255, 255));
        // A fresh device context's defaults, as a metafile expects them.
        (void)dc_.SelectPen(StockPen(BLACK_PEN));
        (void)dc_.SelectBrush(StockBrush(WHITE_BRUSH));
        (void)dc_.SetTextColor(Rgb(0, 0, 0));
        (void)dc_.SetBkColor(Rgb(255, 255, 255));
        (void)dc_.SetBkMode(OPAQUE);
    }

    int Width() const override { return surface_.Width(); }
    int Height() const override { return surface_.Height(); }

    void SetPen(const Pen& pen) override { (void)dc_.SelectPen(pen); }
    void SetBrush(const Brush& brush) override { (void)dc_.SelectBrush(brush); }
    void SetFont(const LogFont& font) override { (void)dc_.SelectFont(font); }
    void SetTextColor(ColorRef color) override { (void)dc_.SetTextColor(color); }
    void SetBkColor(ColorRef color) override { (void)dc_.SetBkColor(color); }
    void SetBkMode(int mode) override { (void)dc_.SetBkMode(mode); }
    void SetROP2(int rop2) override { (void)dc_.SetROP2(rop2); }
    // Null and an empty list differ: null removes the clip, while an empty list selects a region
    // with no rectangle added to it.
    void SetClip(const std::vector<Rect16>* rects) override
    {
        if (!rects) {
            dc_.SelectClipRgn(nullptr);
            return;
        }
        Region clip;
        for (const Rect16& r : *rects)
            clip.Combine(Region::FromRect(r), RegionOp::Or);
        dc_.SelectClipRgn(&clip);
    }

    void MoveTo(int x, int y) override { dc_.MoveTo(x, y); }
    void LineTo(int x, int y) override { dc_.LineTo(x, y); }
    void Polyline(std::span<const Point16> points) override { dc_.Polyline(points); }
    void Polygon(std::span<const Point16> points, FillMode mode) override { dc_.Polygon(points, mode); }
    // Fills without an outline by drawing with the null pen. SelectPen hands back the pen it
    // replaces, and that one is put back so later lines and shapes still use the caller's pen.
    void FillPolygon(std::span<const Point16> points, FillMode mode) override
    {
        const Pen pen = dc_.SelectPen(StockPen(NULL_PEN));
        dc_.Polygon(points, mode);
        (void)dc_.SelectPen(pen);
    }
    void Rectangle(int left, int top, int right, int bottom) override { dc_.Rectangle(left, top, right, bottom); }
    void Ellipse(int left, int top, int right, int bottom) override { dc_.Ellipse(left, top, right, bottom); }
    void RoundRect(int left, int top, int right, int bottom, int cornerWidth, int cornerHeight) override
    {
        dc_.RoundRect(left, top, right, bottom, cornerWidth, cornerHeight);
    }
    void FillRect(const Rect16& rect, ColorRef color) override { dc_.FillRect(rect, SolidBrush(color)); }
    void SetPixel(int x, int y, ColorRef color) override { (void)dc_.SetPixel(x, y, color); }
    // Moves the reference point to the text's top left corner, which is where the context draws
    // from. Centred text 41 wide at x = 100 starts at 100 - 20 = 80; with an ascent of 12, a
    // baseline at y = 50 puts the top at 38.
    void TextOut(int x, int y, std::string_view text, unsigned align) override
    {
        const TextSize size = dc_.GetTextExtent(text);
        switch (align & kMetafileAlignHorizontalMask) {
        case kMetafileAlignRight: x -= size.cx; break;
        case kMetafileAlignCenter: x -= size.cx / 2; break;
        default: break;
        }
        switch (align & kMetafileAlignVerticalMask) {
        case kMetafileAlignBottom: y -= dc_.GetTextMetrics().height; break;
        case kMetafileAlignBaseline: y -= dc_.GetTextMetrics().ascent; break;
        default: break;
        }
        dc_.TextOut(x, y, text);
    }

    void FloodFill(int x, int y, ColorRef color, bool surface) override
    {
        // Packed by hand because the surface keeps red in the high byte, whereas a ColorRef keeps
        // it in the low one: pure red becomes 0xFF0000 here.
        const std::uint32_t wanted = (static_cast<std::uint32_t>(RedOf(color)) << 16) |
                                     (static_cast<std::uint32_t>(GreenOf(color)) << 8) |
                                     static_cast<std::uint32_t>(BlueOf(color));
        const bool clipped = dc_.HasClip();
        const Region clip = clipped ? dc_.GetClipRgn() : Region();
        const Brush brush = dc_.CurrentBrush();
        (void)FloodSpans(
            surface_.Width(), surface_.Height(), x, y,
            [&](int cx, int cy) {
                // A pixel outside the clip counts as a barrier, so the fill neither paints it nor
                // spreads through it.
                if (clipped && !clip.Contains(cx, cy))
                    return false;
                // With `surface` true the fill spreads over pixels of the given colour; with false
                // it spreads over all others and stops at that colour as a border. The mask leaves
                // the unused top byte out of the comparison.
                return ((surface_.Row(cy)[cx] & 0xFFFFFFu) == wanted) == surface;
            },
            [&](int sy, int x0, int x1) {
                // A span covers x0 up to but not including x1, on a single row.
                dc_.FillRect(Rect16{static_cast<std::int16_t>(x0), static_cast<std::int16_t>(sy),
                                    static_cast<std::int16_t>(x1), static_cast<std::int16_t>(sy + 1)},
                             brush);
            });
    }

    void Blit(const Rect16& rect, const std::uint32_t* pixels, std::uint32_t rop) override
    {
        const int width = rect.right - rect.left;
        const int height = rect.bottom - rect.top;
        if (width <= 0 || height <= 0)
            return;
        // Without a source picture the operation works from the current brush alone.
        if (!pixels) {
            (void)dc_.PatBlt(rect.left, rect.top, width, height, rop);
            return;
        }
        // The pixels are little-endian 0x00RRGGBB words, which is a top-down
        // picture of 32 bits a pixel as it stands.
        DibView dib;
        // The caller must supply width * height words with no padding between rows: a 10 by 3
        // rectangle reads 120 bytes.
        const std::span<const std::byte> bits(reinterpret_cast<const std::byte*>(pixels),
                                              static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 4);
        // The negative height marks the top row as first.
        if (DibMake(width, -height, 32, {}, bits, dib) < 0)
            return;
        (void)dc_.StretchDIBits(rect.left, rect.top, width, height, 0, 0, width, height, dib, rop);
    }

    // Writes 3 * Width() bytes, red first, so `rgb` must have room for that many.
    void ReadRow(int y, std::uint8_t* rgb) const override
    {
        const std::uint32_t* row = surface_.Row(y);
        for (int x = 0; x < surface_.Width(); ++x) {
            const std::uint32_t p = row[x];
            *rgb++ = static_cast<std::uint8_t>(p >> 16);
            *rgb++ = static_cast<std::uint8_t>(p >> 8);
            *rgb++ = static_cast<std::uint8_t>(p);
        }
    }

private:
    // Declared before the context that points at it, so it is built first and destroyed last.
    Surface surface_;
    Dc dc_;
};

}  // namespace

std::unique_ptr<MetafileCanvas> MakeMetafileCanvas(int width, int height)
{
    if (width < 1 || height < 1)
        return nullptr;
    Surface surface;
    if (surface.Create(width, height) < 0 || surface.IsNull())
        return nullptr;
    // The nothrow form makes a failed allocation come back as null, like the other failures above.
    return std::unique_ptr<MetafileCanvas>(new (std::nothrow) SurfaceMetafileCanvas(std::move(surface)));
}
