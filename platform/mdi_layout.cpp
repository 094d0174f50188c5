#include "platform/mdi_layout.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <utility>

namespace {

std::int16_t C16(int v) { return static_cast<std::int16_t>(std::clamp(v, -32768, 32767)); }

Rect16 At(int x, int y, int w, int h) { return Rect16{C16(x), C16(y), C16(x + w), C16(y + h)}; }

}  // namespace

std::vector<Rect16> MdiCascadeLayout(const Rect16& client, int count, int step, Point16 minimum)
{
    std::vector<Rect16> out;
    if (count <= 0)
        return out;
    step = std::max(1, step);
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    const int positions = height / (3 * step);
    const int places = positions + 1;
    out.resize(static_cast<std::size_t>(count));
    if (count <= places) {
        const int w = std::max(1, width - positions * step);
        const int h = std::max(1, height - positions * step);
        // The top of the stack takes the last place used and each frame below
        // it the place before, so the active frame is the most offset.
        for (int i = 0; i < count; ++i) {
            const int offset = step * (count - 1 - i);
            out[static_cast<std::size_t>(i)] = At(client.left + offset, client.top + offset, w, h);
        }
        return out;
    }
    // Columns side by side, none reaching into the next: a cascade that
    // wrapped round onto its own first place would lay frames exactly over
    // others and hide their captions.
    struct Columns {
        int columns, depth, w, h;
    };
    const auto columnsOf = [&](int columns) {
        const int depth = (count + columns - 1) / columns;
        return Columns{columns, depth, width / columns - (depth - 1) * step, height - (depth - 1) * step};
    };
    const auto fits = [&](const Columns& c) {
        return c.w >= std::max(1, int{minimum.x}) && c.h >= std::max(1, int{minimum.y});
    };
    Columns chosen = columnsOf((count + places - 1) / places);
    if (!fits(chosen)) {
        std::int64_t best = -1;
        for (int columns = 1; columns <= count; ++columns)
            if (const Columns c = columnsOf(columns); fits(c) && std::int64_t{c.w} * c.h > best) {
                best = std::int64_t{c.w} * c.h;
                chosen = c;
            }
    }
    const int columnWidth = width / chosen.columns;
    const int w = std::max(1, chosen.w), h = std::max(1, chosen.h);
    // From the bottom of the stack up, column by column: the top frame ends
    // the last column, most offset.
    for (int i = 0; i < count; ++i) {
        const int from = count - 1 - i;
        const int column = from / chosen.depth, place = from % chosen.depth;
        out[static_cast<std::size_t>(i)] =
            At(client.left + column * columnWidth + place * step, client.top + place * step, w, h);
    }
    return out;
}

std::vector<Rect16> MdiTileLayout(const Rect16& client, int count, unsigned how)
{
    std::vector<Rect16> out;
    if (count <= 0)
        return out;
    int shorter = static_cast<int>(std::sqrt(static_cast<double>(count)));
    shorter = std::max(1, shorter);
    // Guard against the square root rounding below an exact square.
    while ((shorter + 1) * (shorter + 1) <= count)
        ++shorter;
    const int longer = count / shorter;
    const int width = client.right - client.left;
    const int height = client.bottom - client.top;
    // The longer run of the grid lies along the longer side, so the cells
    // keep near the client's own shape; a square client leaves it to the form.
    const bool across = width != height ? width > height : !(how & MDITILE_HORIZONTAL);
    const int columns = across ? longer : shorter;
    const int rows = across ? shorter : longer;
    const int cellWidth = std::max(1, width / columns);
    // The frames beyond a full grid are spread one each over the last
    // columns, so no column holds more than one frame more than another.
    const int extra = count - columns * rows;
    int i = 0;
    for (int c = 0; c < columns && i < count; ++c) {
        const int rowsHere = rows + (c >= columns - extra ? 1 : 0);
        const int cellHeight = std::max(1, height / rowsHere);
        for (int r = 0; r < rowsHere && i < count; ++r, ++i)
            out.push_back(At(client.left + c * cellWidth, client.top + r * cellHeight, cellWidth, cellHeight));
    }
    return out;
}

Rect16 MdiNewFramePlace(const Rect16& client, const std::vector<Rect16>& shown, int step, Point16 minimum,
                        const MdiFrameSizer& size, const std::vector<Rect16>& above)
{
    step = std::max(1, step);
    const int minWidth = std::max(1, int{minimum.x}), minHeight = std::max(1, int{minimum.y});
    const auto frameAt = [&](int x, int y) {
        const int roomWidth = client.right - x, roomHeight = client.bottom - y;
        const Point16 room{C16(roomWidth), C16(roomHeight)};
        const Point16 wanted = size ? size(room) : room;
        const int w = std::clamp(int{wanted.x}, minWidth, std::max(minWidth, roomWidth));
        const int h = std::clamp(int{wanted.y}, minHeight, std::max(minHeight, roomHeight));
        return At(x, y, w, h);
    };
    // The frame as it would be alone in the client: what it shows at a place
    // that gives it less room is cut down (a picture further reduced).
    const Rect16 alone = frameAt(client.left, client.top);
    const auto whole = [&](const Rect16& r) { return r.Width() == alone.Width() && r.Height() == alone.Height(); };
    const auto captionsCovered = [&](const Rect16& r) {
        int covered = 0;
        for (const Rect16& f : shown) {
            Rect16 caption{f.left, f.top, f.right, C16(std::min<int>(f.bottom, f.top + step))};
            covered += caption.Intersect(r) ? 1 : 0;
        }
        const Rect16 own{r.left, r.top, r.right, C16(std::min<int>(r.bottom, r.top + step))};
        for (const Rect16& f : above) {
            Rect16 caption = own;
            covered += caption.Intersect(f) ? 1 : 0;
        }
        return covered;
    };
    const auto frameAtCorner = [&](int x, int y) {
        const auto at = [&](const Rect16& f) { return f.left == x && f.top == y; };
        return std::any_of(shown.begin(), shown.end(), at) || std::any_of(above.begin(), above.end(), at);
    };
    // Every place, cascade by cascade, in the order they are tried.
    struct Place {
        Rect16 frame;
        int covered;
        bool onCorner;
        bool followsCascade;  // the top of its cascade, or right after a frame at the place before
    };
    std::vector<Place> places;
    for (int start = client.left; start + minWidth <= client.right; start += step)
        for (int j = 0, x = start, y = client.top; x + minWidth <= client.right && y + minHeight <= client.bottom;
             ++j, x += step, y += step) {
            const Rect16 r = frameAt(x, y);
            const bool follows = j == 0 || frameAtCorner(x - step, y - step);
            places.push_back(Place{r, captionsCovered(r), frameAtCorner(x, y), follows});
        }
    // A cascade goes on from its last frame: a place below its top one is
    // taken only right after a frame at the place before, so a new cascade
    // starts at the top rather than in a gap low beside another. A place
    // where the frame is whole comes first; failing one, the frame is cut
    // down to keep every caption in sight.
    for (const bool wantWhole : {true, false})
        for (const Place& p : places)
            if (p.covered == 0 && p.followsCascade && (!wantWhole || whole(p.frame)))
                return p.frame;
    // Every place covers a caption: the frame stays whole where it hides the
    // fewest, never where a frame already lies; where it can be whole only on
    // other frames' corners, the place hiding the fewest at any size.
    const auto fewest = [&](bool wantWhole, bool offCorners) -> const Place* {
        const Place* best = nullptr;
        for (const Place& p : places)
            if ((!wantWhole || whole(p.frame)) && (!offCorners || !p.onCorner) && (!best || p.covered < best->covered))
                best = &p;
        return best;
    };
    for (const auto& [wantWhole, offCorners] : {std::pair{true, true}, std::pair{false, true}, std::pair{false, false}})
        if (const Place* p = fewest(wantWhole, offCorners))
            return p->frame;
    return alone;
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
