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

namespace {

// What of `r` lies outside every rectangle of `cover`, as rectangles.
std::vector<Rect16> Uncovered(const Rect16& r, const std::vector<const Rect16*>& cover)
{
    std::vector<Rect16> parts{r};
    for (const Rect16* c : cover) {
        std::vector<Rect16> next;
        for (const Rect16& p : parts) {
            Rect16 both = p;
            if (!both.Intersect(*c)) {
                next.push_back(p);
                continue;
            }
            // The part above, below, left and right of the cover.
            if (p.top < both.top)
                next.push_back(Rect16{p.left, p.top, p.right, both.top});
            if (both.bottom < p.bottom)
                next.push_back(Rect16{p.left, both.bottom, p.right, p.bottom});
            if (p.left < both.left)
                next.push_back(Rect16{p.left, both.top, both.left, both.bottom});
            if (both.right < p.right)
                next.push_back(Rect16{both.right, both.top, p.right, both.bottom});
        }
        parts = std::move(next);
    }
    return parts;
}

}  // namespace

Rect16 MdiNewFramePlace(const Rect16& client, const std::vector<Rect16>& shown, int step, Point16 minimum,
                        const MdiFrameSizer& size, const std::vector<Rect16>& above, bool* cutToRoom,
                        const std::vector<bool>& arranged)
{
    if (cutToRoom)
        *cutToRoom = false;
    step = std::max(1, step);
    const int minWidth = std::max(1, int{minimum.x}), minHeight = std::max(1, int{minimum.y});
    const auto fitted = [&](int x, int y, Point16 wanted) {
        const int roomWidth = client.right - x, roomHeight = client.bottom - y;
        const int w = std::clamp(int{wanted.x}, minWidth, std::max(minWidth, roomWidth));
        const int h = std::clamp(int{wanted.y}, minHeight, std::max(minHeight, roomHeight));
        return At(x, y, w, h);
    };
    const auto frameAt = [&](int x, int y) {
        const Point16 room{C16(client.right - x), C16(client.bottom - y)};
        return fitted(x, y, size ? size(room) : room);
    };
    // The frame as it would be alone in the client: what it shows at a place
    // that gives it less room is cut down (a picture further reduced).
    const Rect16 alone = frameAt(client.left, client.top);
    const auto whole = [&](const Rect16& r) { return r.Width() == alone.Width() && r.Height() == alone.Height(); };
    // The part of each caption still in sight: the frames in front of a
    // frame (those after it, and those above the new one) hide what they
    // lie on. A caption hidden already loses nothing more under the new one.
    std::vector<std::vector<Rect16>> inSight;
    for (std::size_t i = 0; i < shown.size(); ++i) {
        const Rect16& f = shown[i];
        std::vector<const Rect16*> front;
        for (std::size_t j = i + 1; j < shown.size(); ++j)
            front.push_back(&shown[j]);
        for (const Rect16& a : above)
            front.push_back(&a);
        inSight.push_back(Uncovered(Rect16{f.left, f.top, f.right, C16(std::min<int>(f.bottom, f.top + step))}, front));
    }
    // What a frame at `r` covers of the captions: how many, in whole or in
    // part; and of those still in sight, how many and how much of them. A
    // frame in front of the new one that lies on its own caption counts too.
    struct Covered {
        int captions = 0;
        std::int64_t area = 0;
    };
    const auto area = [](const Rect16& a, const Rect16& b) -> std::int64_t {
        Rect16 both = a;
        return both.Intersect(b) ? std::int64_t{both.Width()} * both.Height() : 0;
    };
    const auto ownCaptionCovered = [&](const Rect16& r, Covered& c) {
        const Rect16 own{r.left, r.top, r.right, C16(std::min<int>(r.bottom, r.top + step))};
        for (const Rect16& f : above)
            if (const std::int64_t a = area(own, f); a > 0) {
                ++c.captions;
                c.area += a;
            }
    };
    const auto anyCaptionCovered = [&](const Rect16& r) {
        Covered c;
        for (const Rect16& f : shown)
            c.captions += area(Rect16{f.left, f.top, f.right, C16(std::min<int>(f.bottom, f.top + step))}, r) > 0;
        ownCaptionCovered(r, c);
        return c.captions;
    };
    const auto inSightCovered = [&](const Rect16& r) {
        Covered c;
        for (const std::vector<Rect16>& parts : inSight) {
            std::int64_t a = 0;
            for (const Rect16& part : parts)
                a += area(part, r);
            c.captions += a > 0;
            c.area += a;
        }
        ownCaptionCovered(r, c);
        return c;
    };
    // Whether a frame at `r` leaves in sight the captions of every frame
    // placed as a new one (and its own caption clear of the frames above).
    const auto keepsNewCaptions = [&](const Rect16& r) {
        for (std::size_t i = 0; i < inSight.size(); ++i) {
            if (i < arranged.size() && arranged[i])
                continue;
            for (const Rect16& part : inSight[i])
                if (area(part, r) > 0)
                    return false;
        }
        Covered own;
        ownCaptionCovered(r, own);
        return own.captions == 0;
    };
    const auto frameAtCorner = [&](int x, int y) {
        const auto at = [&](const Rect16& f) { return f.left == x && f.top == y; };
        return std::any_of(shown.begin(), shown.end(), at) || std::any_of(above.begin(), above.end(), at);
    };
    // Every place, cascade by cascade, in the order they are tried.
    struct Place {
        Rect16 frame;
        Rect16 cut;    // the frame as alone, cut to the room at the place
        Covered hidden;    // of the captions in sight, what the frame covers
        Covered cutHidden; // the same for the cut frame
        int cutCovered;    // captions the cut frame covers, in sight or not
        bool onCorner;
        bool followsCascade;  // the top of its cascade, or right after a frame at the place before
    };
    std::vector<Place> places;
    for (int start = client.left; start + minWidth <= client.right; start += step)
        for (int j = 0, x = start, y = client.top; x + minWidth <= client.right && y + minHeight <= client.bottom;
             ++j, x += step, y += step) {
            const Rect16 r = frameAt(x, y);
            const Rect16 cut = fitted(x, y, Point16{C16(alone.Width()), C16(alone.Height())});
            const bool follows = j == 0 || frameAtCorner(x - step, y - step);
            places.push_back(Place{r, cut, inSightCovered(r), inSightCovered(cut),
                                   anyCaptionCovered(cut), frameAtCorner(x, y), follows});
        }
    // A cascade goes on from its last frame: a place below its top one is
    // taken only right after a frame at the place before, so a new cascade
    // starts at the top rather than in a gap low beside another. A place
    // where the frame is whole and every caption in sight stays so comes
    // first; failing one, the first place where the frame, cut to the room
    // there, covers no caption at all. It is cut rather than sized for that
    // room: sized, its picture would be reduced further than in the frames
    // before it, and pictures opened together would come at mixed zooms. No
    // frame goes exactly where another lies, even one whose caption is out
    // of sight already: it would look gone.
    // A frame whole nowhere below the top of the client (alone it fills the
    // client's height or width, less than a step to spare) gains nothing
    // from a new cascade: whole only at that cascade's top, it would leave
    // the cascade of the frames opened with it for a place far beside them,
    // and those after it would follow it there. It takes the next place of
    // the cascade, cut to the room there.
    const bool cascadesWhole = whole(frameAt(client.left + step, client.top + step));
    for (const Place& p : places)
        if (whole(p.frame) && p.hidden.captions == 0 && p.followsCascade && !p.onCorner &&
            (cascadesWhole || p.frame.left == client.left))
            return p.frame;
    for (const Place& p : places)
        if (p.cutCovered == 0 && p.followsCascade) {
            if (cutToRoom)
                *cutToRoom = !whole(p.cut);
            return p.cut;
        }
    // Every place covers a caption (a client crowded with frames, tiled):
    // the frame keeps the size it has alone, and the first place where it
    // hides no caption still in sight takes it, cut to the room there when
    // it must be; then the place hiding the least of them where it is
    // whole, never where a frame already lies; where it can be whole only on
    // other frames' corners, the place hiding the fewest at any size.
    for (const Place& p : places)
        if (p.cutHidden.captions == 0 && p.followsCascade && !p.onCorner) {
            if (cutToRoom)
                *cutToRoom = !whole(p.cut);
            return p.cut;
        }
    // Where that is not to be had either, the captions of the frames laid
    // out by a Window command (a tiled area) go under it before those of the
    // frames placed as new ones: first where it is whole, hiding the least
    // of the others' captions; then cut to the room, on down the cascade.
    {
        const Place* best = nullptr;
        for (const Place& p : places)
            if (whole(p.frame) && !p.onCorner && keepsNewCaptions(p.frame) &&
                (!best || p.hidden.area < best->hidden.area))
                best = &p;
        if (best)
            return best->frame;
        for (const Place& p : places)
            if (p.followsCascade && !p.onCorner && keepsNewCaptions(p.cut)) {
                if (cutToRoom)
                    *cutToRoom = !whole(p.cut);
                return p.cut;
            }
    }
    // Among frames of one size the one hiding the least area of captions;
    // among frames of any size, the one hiding the fewest captions (a
    // smaller frame hides less of them but is smaller).
    const auto fewest = [&](bool wantWhole, bool offCorners) -> const Place* {
        const Place* best = nullptr;
        for (const Place& p : places)
            if ((!wantWhole || whole(p.frame)) && (!offCorners || !p.onCorner) &&
                (!best || (wantWhole ? p.hidden.area < best->hidden.area : p.hidden.captions < best->hidden.captions)))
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
