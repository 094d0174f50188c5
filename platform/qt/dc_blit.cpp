// Block transfers: the ternary raster operations (brush, source, destination)
// and the transfer of device-independent pictures. Each row is gathered into
// a buffer in the destination's pixel form first, so a source on the same
// surface may overlap the destination, and the operation then runs over the
// row through a loop chosen once per call.

#include "platform/dc.h"

#include <algorithm>
#include <vector>

#include "platform/qt/draw_internal.h"
#include "platform/worker_pool.h"

namespace {

constexpr std::uint32_t kAlpha = 0xFF000000u;
constexpr std::uint32_t kWhite = 0xFFFFFFFFu;

std::uint32_t MonoOfPixel(std::uint32_t p)
{
    const int r = (p >> 16) & 0xFF, g = (p >> 8) & 0xFF, b = p & 0xFF;
    return (r * 30 + g * 59 + b * 11) / 100 >= 128 ? kWhite : kAlpha;
}

// The 8 pattern pixels of device row y, starting at device column 0.
void PatternRow(const Dc::Impl& d, const ResolvedPaint& brush, int y, std::uint32_t out[8])
{
    if (brush.none) {
        std::fill_n(out, 8, kAlpha);
        return;
    }
    if (brush.solid) {
        std::fill_n(out, 8, brush.color);
        return;
    }
    const int py = (y - d.brushOrgY) & 7;
    for (int x = 0; x < 8; ++x)
        out[x] = brush.pattern[py][(x - d.brushOrgX) & 7];
}

// Runs op over [x0, x1) of device row y inside the clip, with src holding the
// source pixels for columns starting at srcOrigin.
void BlitRow(Dc::Impl& d, const Rop3& op, int y, int x0, int x1, const std::uint32_t* src, int srcOrigin,
             const std::uint32_t pattern[8])
{
    for (const Box& c : d.Clips()) {
        if (y < c.top || y >= c.bottom)
            continue;
        const int a = std::max(x0, c.left);
        const int b = std::min(x1, c.right);
        if (a >= b)
            continue;
        std::uint32_t* row = d.target->Row(y) + a;
        op.ApplyRow(row, src ? src + (a - srcOrigin) : nullptr, pattern, a & 7, b - a);
        for (int i = 0; i < b - a; ++i)
            row[i] |= kAlpha;
        d.target->MarkDirty(Rect16{static_cast<std::int16_t>(a), static_cast<std::int16_t>(y),
                                   static_cast<std::int16_t>(b), static_cast<std::int16_t>(y + 1)});
    }
}

// A destination-side copy of the monochrome rule: 1 → background, 0 → text.
struct MonoExpand {
    std::uint32_t one, zero;
};

}  // namespace

bool Dc::PatBlt(int x, int y, int width, int height, std::uint32_t rop)
{
    Impl& d = *impl_;
    if (!d.HasSurface())
        return false;
    if (width < 0) {
        x += width;
        width = -width;
    }
    if (height < 0) {
        y += height;
        height = -height;
    }
    const Rop3 op(Rop3Table(rop));
    const ResolvedPaint brush = d.ResolveBrush(d.brush, false);
    std::uint32_t pattern[8];
    const int dx = x + d.orgX, dy = y + d.orgY;
    const int rowEnd = static_cast<int>(std::min<std::int64_t>(std::int64_t{dy} + height, d.target->Height()));
    for (int row = std::max(dy, 0); row < rowEnd; ++row) {
        PatternRow(d, brush, row, pattern);
        BlitRow(d, op, row, dx, dx + width, nullptr, dx, pattern);
    }
    return true;
}

bool Dc::BitBlt(int x, int y, int width, int height, const Dc& source, int sx, int sy, std::uint32_t rop)
{
    Impl& d = *impl_;
    const Rop3 op(Rop3Table(rop));
    if (!op.UsesSource())
        return PatBlt(x, y, width, height, rop);
    const Impl& s = *source.impl_;
    if (!d.HasSurface() || !s.HasSurface() || width <= 0 || height <= 0)
        return false;
    int dx = x + d.orgX, dy = y + d.orgY;
    int ssx = sx + s.orgX, ssy = sy + s.orgY;
    // Keep to the part of the source that exists.
    if (ssx < 0) {
        dx -= ssx;
        width += ssx;
        ssx = 0;
    }
    if (ssy < 0) {
        dy -= ssy;
        height += ssy;
        ssy = 0;
    }
    width = std::min(width, s.target->Width() - ssx);
    height = std::min(height, s.target->Height() - ssy);
    if (width <= 0 || height <= 0)
        return true;

    const bool srcMono = s.target->IsMonochrome();
    const bool dstMono = d.target->IsMonochrome();
    const MonoExpand expand{d.Px(d.bkColor), d.Px(d.textColor)};
    const std::uint32_t srcBk = PixelOf(s.bkColor);
    const ResolvedPaint brush = d.ResolveBrush(d.brush, false);
    std::vector<std::uint32_t> buffer(static_cast<std::size_t>(width));
    std::uint32_t pattern[8];

    // Rows run bottom-up when the source lies above the destination on the
    // same surface, so no source row is overwritten before it is read.
    const bool upward = s.target == d.target && ssy < dy;
    for (int i = 0; i < height; ++i) {
        const int r = upward ? height - 1 - i : i;
        const std::uint32_t* in = s.target->Row(ssy + r) + ssx;
        if (srcMono && !dstMono) {
            for (int k = 0; k < width; ++k)
                buffer[k] = (in[k] & 0xFFFFFF) ? expand.one : expand.zero;
        } else if (!srcMono && dstMono) {
            for (int k = 0; k < width; ++k)
                buffer[k] = ((in[k] | kAlpha) == (srcBk | kAlpha)) ? kWhite : kAlpha;
        } else {
            std::copy(in, in + width, buffer.begin());
        }
        PatternRow(d, brush, dy + r, pattern);
        BlitRow(d, op, dy + r, dx, dx + width, buffer.data(), dx, pattern);
    }
    return true;
}

namespace {

// The unscaled source copy of TransferDib for destination columns [c0, c1)
// and rows [r0, r1) of the rectangle at device point (dx, dy).
int CopyDib(Dc::Impl& d, int dx, int dy, int c0, int c1, int r0, int r1, int sx, int top, const DibView& dib)
{
    r0 = std::max(r0, -top);
    r1 = std::min(r1, dib.height - top);
    if (r0 >= r1)
        return 0;
    for (const Box& clip : d.Clips()) {
        const int a = std::max(dx + c0, clip.left), b = std::min(dx + c1, clip.right);
        const int y0 = std::max(dy + r0, clip.top), y1 = std::min(dy + r1, clip.bottom);
        if (a >= b || y0 >= y1)
            continue;
        for (int y = y0; y < y1; ++y)
            DibDecodeRow(dib, top + (y - dy), sx + (a - dx), b - a, d.target->Row(y) + a);
        d.target->MarkDirty(Rect16{static_cast<std::int16_t>(a), static_cast<std::int16_t>(y0),
                                   static_cast<std::int16_t>(b), static_cast<std::int16_t>(y1)});
    }
    return r1 - r0;
}

// Draws the source rectangle (sx, top) sourceWidth × sourceHeight, top counted
// in rows from the top of the picture, scaled to the destination rectangle.
int TransferDib(Dc::Impl& d, int x, int y, int width, int height, int sx, int top, int sourceWidth,
                int sourceHeight, const DibView& dib, std::uint32_t rop)
{
    if (!d.HasSurface() || !dib.bits || width <= 0 || height <= 0 || sourceWidth <= 0 || sourceHeight <= 0)
        return 0;
    const Rop3 op(Rop3Table(rop));
    const ResolvedPaint brush = d.ResolveBrush(d.brush, false);
    const bool dstMono = d.target->IsMonochrome();
    const int dx = x + d.orgX, dy = y + d.orgY;
    // Only the columns and rows that land on the surface are worked on, and
    // source columns outside the picture leave the destination alone.
    int c0 = std::max(0, -dx), c1 = static_cast<int>(std::min<std::int64_t>(width, std::int64_t{d.target->Width()} - dx));
    const int r0 = std::max(0, -dy);
    const int r1 = static_cast<int>(std::min<std::int64_t>(height, std::int64_t{d.target->Height()} - dy));
    while (c0 < c1 && sx + static_cast<std::int64_t>(c0) * sourceWidth / width < 0)
        ++c0;
    while (c1 > c0 && sx + static_cast<std::int64_t>(c1 - 1) * sourceWidth / width >= dib.width)
        --c1;
    if (c0 >= c1)
        return 0;
    // An unscaled copy decodes each row straight into the surface, clip box
    // by clip box: decoded pixels are already opaque, so nothing else of the
    // row operation changes them. This is the path of every view repaint.
    if (op.Table() == Rop3Table(SRCCOPY) && width == sourceWidth && height == sourceHeight && !dstMono)
        return CopyDib(d, dx, dy, c0, c1, r0, r1, sx, top, dib);
    // Decoded picture columns a..b-1, the only ones any destination column maps to.
    const int a = static_cast<int>(sx + static_cast<std::int64_t>(c0) * sourceWidth / width);
    const int b = static_cast<int>(sx + static_cast<std::int64_t>(c1 - 1) * sourceWidth / width) + 1;
    std::vector<std::uint32_t> decoded(static_cast<std::size_t>(b - a));
    std::vector<std::uint32_t> row(static_cast<std::size_t>(c1 - c0));  // destination columns c0..c1-1
    std::uint32_t pattern[8];
    int drawn = 0;
    int lastSrc = -1;
    for (int r = r0; r < r1; ++r) {
        const int srcRow = top + static_cast<int>(static_cast<std::int64_t>(r) * sourceHeight / height);
        if (srcRow < 0 || srcRow >= dib.height)
            continue;
        if (srcRow != lastSrc) {
            DibDecodeRow(dib, srcRow, a, b - a, decoded.data());
            if (dstMono)
                for (auto& px : decoded)
                    px = MonoOfPixel(px);
            lastSrc = srcRow;
        }
        for (int c = c0; c < c1; ++c)
            row[c - c0] = decoded[static_cast<std::size_t>(sx + static_cast<std::int64_t>(c) * sourceWidth / width - a)];
        PatternRow(d, brush, dy + r, pattern);
        BlitRow(d, op, dy + r, dx + c0, dx + c1, row.data(), dx + c0, pattern);
        ++drawn;
    }
    return drawn;
}

int TopRow(const DibView& dib, int sy, int height)
{
    const std::int64_t top = dib.topDown ? std::int64_t{sy} : std::int64_t{dib.height} - sy - height;
    return static_cast<int>(std::clamp<std::int64_t>(top, -(1 << 30), 1 << 30));
}

}  // namespace

int Dc::SetDIBitsToDevice(int x, int y, int width, int height, int sx, int sy, const DibView& dib)
{
    return TransferDib(*impl_, x, y, width, height, sx, TopRow(dib, sy, height), width, height, dib, SRCCOPY);
}

namespace {

// Rows of a larger rectangle are made across the workers, a few at a time.
constexpr std::int64_t kPutRowsParallelPixels = 1 << 17;
constexpr std::int64_t kPutRowsTaskPixels = 1 << 15;

}  // namespace

int Dc::PutRows(int x, int y, int width, int height, RowMaker make, void* user)
{
    Impl& d = *impl_;
    if (!d.HasSurface() || !make || width <= 0 || height <= 0)
        return 0;
    const std::int64_t dx = std::int64_t{x} + d.orgX, dy = std::int64_t{y} + d.orgY;
    const std::int64_t left = std::max<std::int64_t>(dx, 0), right = std::min<std::int64_t>(dx + width, d.target->Width());
    const std::int64_t top = std::max<std::int64_t>(dy, 0), bottom = std::min<std::int64_t>(dy + height, d.target->Height());
    if (left >= right || top >= bottom)
        return 0;
    const bool mono = d.target->IsMonochrome();
    for (const Box& clip : d.Clips()) {
        const int a = static_cast<int>(std::max<std::int64_t>(left, clip.left));
        const int b = static_cast<int>(std::min<std::int64_t>(right, clip.right));
        const int y0 = static_cast<int>(std::max<std::int64_t>(top, clip.top));
        const int y1 = static_cast<int>(std::min<std::int64_t>(bottom, clip.bottom));
        if (a >= b || y0 >= y1)
            continue;
        // The rows' addresses are taken here, on the caller's thread: the
        // workers only fill the memory.
        std::uint32_t* first = d.target->Row(y0);
        const std::ptrdiff_t stride = y1 - y0 > 1 ? d.target->Row(y0 + 1) - first : 0;
        auto makeRows = [&](int from, int to) {
            for (int row = from; row < to; ++row) {
                std::uint32_t* out = first + (row - y0) * stride + a;
                make(user, static_cast<int>(row - dy), static_cast<int>(a - dx), b - a, out);
                if (mono)
                    for (int i = 0; i < b - a; ++i)
                        out[i] = MonoOfPixel(out[i]);
            }
        };
        const std::int64_t pixels = std::int64_t{b - a} * (y1 - y0);
        if (pixels < kPutRowsParallelPixels) {
            makeRows(y0, y1);
        } else {
            const int rowsPerTask = std::max(1, static_cast<int>(kPutRowsTaskPixels / (b - a)));
            const int tasks = (y1 - y0 + rowsPerTask - 1) / rowsPerTask;
            WorkersRun(tasks, [&](int, int task) {
                const int from = y0 + task * rowsPerTask;
                makeRows(from, std::min(y1, from + rowsPerTask));
            });
        }
        d.target->MarkDirty(Rect16{static_cast<std::int16_t>(a), static_cast<std::int16_t>(y0),
                                   static_cast<std::int16_t>(b), static_cast<std::int16_t>(y1)});
    }
    return static_cast<int>(bottom - top);
}

int Dc::StretchDIBits(int x, int y, int width, int height, int sx, int sy, int sourceWidth, int sourceHeight,
                      const DibView& dib, std::uint32_t rop)
{
    return TransferDib(*impl_, x, y, width, height, sx, TopRow(dib, sy, sourceHeight), sourceWidth, sourceHeight,
                       dib, rop);
}
