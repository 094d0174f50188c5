#include "platform/mdi_layout.h"

#include <algorithm>
#include <cmath>

namespace {

std::int16_t C16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

Rect16 At(int x, int y, int w, int h) { return Rect16{C16(x), C16(y), C16(x + w), C16(y + h)}; }

}  // namespace

std::vector<Rect16> MdiCascadeLayout(const Rect16& client, int count, int step)
{
    std::vector<Rect16> out;
    if (count <= 0)
        return out;
    step = std::max(1, step);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int positions = height / (3 * step);
    const int w = std::max(1, width - positions * step);
    const int h = std::max(1, height - positions * step);
    out.resize(static_cast<std::size_t>(count));
    // The top of the stack takes the last place used and each frame below it
    // the place before, so the active frame is the most offset and hides no
    // caption; past the first place the count starts again from the last,
    // each wrapped frame lying wholly under the one above it there.
    const int places = std::min(count, positions + 1);
    for (int i = 0; i < count; ++i) {
        const int offset = step * (places - 1 - i % places);
        out[static_cast<std::size_t>(i)] = At(client.left + offset, client.top + offset, w, h);
    }
    return out;
}

std::vector<Rect16> MdiTileLayout(const Rect16& client, int count, unsigned how)
{
    std::vector<Rect16> out;
    if (count <= 0)
        return out;
    int rows = static_cast<int>(std::sqrt(static_cast<double>(count)));
    rows = std::max(1, rows);
    // Guard against the square root rounding below an exact square.
    while ((rows + 1) * (rows + 1) <= count)
        ++rows;
    int columns = count / rows;
    if (how & MDITILE_HORIZONTAL)
        std::swap(rows, columns);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int cellWidth = std::max(1, width / columns);
    int i = 0;
    for (int c = 0; c < columns && i < count; ++c) {
        const int rowsHere = c == columns - 1 ? count - i : rows;
        const int cellHeight = std::max(1, height / rowsHere);
        for (int r = 0; r < rowsHere && i < count; ++r, ++i)
            out.push_back(At(client.left + c * cellWidth, client.top + r * cellHeight, cellWidth, cellHeight));
    }
    return out;
}

std::vector<Rect16> MdiIconLayout(const Rect16& client, int count, Point16 size, int* rowsUsed)
{
    std::vector<Rect16> out;
    const int w = std::max<int>(1, size.x);
    const int h = std::max<int>(1, size.y);
    const int perRow = std::max(1, (client.right - client.left) / w);
    for (int i = 0; i < count; ++i) {
        const int row = i / perRow;
        const int column = i % perRow;
        out.push_back(At(client.left + column * w, client.bottom - (row + 1) * h, w, h));
    }
    if (rowsUsed)
        *rowsUsed = count > 0 ? (count + perRow - 1) / perRow : 0;
    return out;
}
