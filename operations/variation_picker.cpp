#include "operations/variation_picker.h"

#include <algorithm>

namespace {

std::int16_t S16(int v) { return static_cast<std::int16_t>(v); }

Rect16 Moved(const Rect16& r, int dx, int dy)
{
    return Rect16{S16(r.left + dx), S16(r.top + dy), S16(r.right + dx), S16(r.bottom + dy)};
}

}  // namespace

Rect16 VariationsPreviewItem(const Rect16& item)
{
    Rect16 r = item;
    if (r.Width() > kVariationsPreviewSide) {
        r.left = S16(r.left + (r.Width() - kVariationsPreviewSide) / 2);
        r.right = S16(r.left + kVariationsPreviewSide);
    }
    if (r.Height() > kVariationsPreviewSide) {
        r.top = S16(r.top + (r.Height() - kVariationsPreviewSide) / 2);
        r.bottom = S16(r.top + kVariationsPreviewSide);
    }
    return r;
}

VariationsFrameLayout VariationsLayout(int width, int height, int resolution, const Rect16& item)
{
    VariationsFrameLayout out;
    const int iw = std::max(0, static_cast<int>(item.Width()));
    const int ih = std::max(0, static_cast<int>(item.Height()));
    if (width <= 0 || height <= 0) {
        out.area = Rect16{item.left, item.top, item.left, item.top};
        out.frame = out.area;
        return out;
    }
    const bool wide = width > height;
    const int aw = wide ? iw : static_cast<int>(static_cast<std::int64_t>(width) * ih / height);
    const int ah = wide ? static_cast<int>(static_cast<std::int64_t>(height) * iw / width) : ih;
    out.area = Moved(Rect16{0, 0, S16(aw), S16(ah)}, item.left + (iw - aw) / 2, item.top + (ih - ah) / 2);

    if (resolution <= 0)
        resolution = kVariationsFallbackResolution;
    const int inch = std::min(resolution, kVariationsPreviewSide);
    int side = static_cast<int>(static_cast<std::int64_t>(inch) * (wide ? aw : ah) / (wide ? width : height));
    side = std::min({side, aw, ah});
    const int left = aw / 2 - side / 2;
    const int top = ah / 2 - side / 2;
    out.frame = Moved(Rect16{S16(left), S16(top), S16(left + side), S16(top + side)}, out.area.left, out.area.top);
    return out;
}

Rect16 VariationsSourceRect(const Rect16& frame, const Rect16& area, int width, int height)
{
    const int aw = area.Width();
    const int ah = area.Height();
    if (aw <= 0 || ah <= 0)
        return Rect16{};
    const auto scale = [](int v, int size, int span) {
        return static_cast<int>(static_cast<std::int64_t>(v) * size / span);
    };
    const int left = scale(frame.left - area.left, width, aw);
    const int top = scale(frame.top - area.top, height, ah);
    const int right = std::min(left + scale(frame.Width(), width, aw), width);
    const int bottom = std::min(top + scale(frame.Height(), height, ah), height);
    return Rect16{S16(left), S16(top), S16(right), S16(bottom)};
}

Rect16 VariationsClampFrame(const Rect16& base, const Rect16& area)
{
    Rect16 f = base;
    if (f.top < area.top)
        f = Moved(f, 0, area.top - f.top);
    if (f.left < area.left)
        f = Moved(f, area.left - f.left, 0);
    if (f.bottom > area.bottom)
        f = Moved(f, 0, area.bottom - f.bottom);
    if (f.right > area.right)
        f = Moved(f, area.right - f.right, 0);
    return f;
}

std::array<Point16, kVariationCells> VariationsPlaceCells(const Rect16& gridItem)
{
    const int spanX = kVariationColumns * kVariationsCellStride - (kVariationsCellStride - kVariationsCellSide);
    const int spanY = kVariationRows * kVariationsCellStride - (kVariationsCellStride - kVariationsCellSide);
    const int top = std::max(0, gridItem.top + (gridItem.Height() - spanY) / 2);
    const int left = std::max(0, gridItem.left + (gridItem.Width() - spanX) / 2);
    std::array<Point16, kVariationCells> cells{};
    for (int i = 0; i < kVariationCells; ++i)
        cells[static_cast<std::size_t>(i)] = Point16{S16(left + VariationColumnOf(i) * kVariationsCellStride),
                                                     S16(top + VariationRowOf(i) * kVariationsCellStride)};
    return cells;
}

int VariationsHitTest(const std::array<Point16, kVariationCells>& cells, Point16 point)
{
    for (int i = 0; i < kVariationCells; ++i) {
        const Point16 c = cells[static_cast<std::size_t>(i)];
        if (point.x >= c.x && point.x < c.x + kVariationsCellSide && point.y >= c.y &&
            point.y < c.y + kVariationsCellSide)
            return i + 1;
    }
    return -1;
}

int VariationsStartCell(const PrintOptionRecord& record)
{
    const int row = record.variation_row_code == kVariationRowCodes[0]   ? 0
                    : record.variation_row_code == kVariationRowCodes[1] ? 1
                                                                         : 2;
    const int column = std::clamp<int>(record.variation_column, 0, kVariationColumns - 1);
    return VariationCellIndex(column, row) + 1;
}

void VariationsStoreChoice(PrintOptionRecord& record, int cell)
{
    const int index = std::clamp(cell, 1, kVariationCells) - 1;
    record.tone_correction = 1;
    record.variation_column = static_cast<std::int16_t>(VariationColumnOf(index));
    record.variation_row_code = kVariationRowCodes[static_cast<std::size_t>(VariationRowOf(index))];
}
