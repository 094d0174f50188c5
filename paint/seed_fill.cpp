#include "paint/seed_fill.h"

#include <algorithm>
#include <new>
#include <vector>

namespace {

struct Segment {
    std::int16_t y;
    std::int16_t xl;
    std::int16_t xr;
    std::int16_t dy;
};

struct SeedFillState {
    Rect16 bounds{};
    int deepest = 0;
};
SeedFillState fill;

// The pending segments. A fixed stack would drop segments of a shape with
// many concavities and leave the fill incomplete while reporting success.
class SegmentStack {
public:
    bool Reserve()
    {
        try {
            items_.reserve(kSeedFillInitialSegments);
        } catch (const std::bad_alloc&) {
            return false;
        }
        return true;
    }
    // Only segments whose next row lies inside the rectangle are kept.
    bool Push(int y, int xl, int xr, int dy, const Rect16& rect)
    {
        const int next = y + dy;
        if (next < rect.top || next >= rect.bottom)
            return true;
        try {
            items_.push_back({static_cast<std::int16_t>(y), static_cast<std::int16_t>(xl),
                              static_cast<std::int16_t>(xr), static_cast<std::int16_t>(dy)});
        } catch (const std::bad_alloc&) {
            return false;
        }
        fill.deepest = std::max(fill.deepest, static_cast<int>(items_.size()));
        return true;
    }
    bool Empty() const { return items_.empty(); }
    Segment Pop()
    {
        const Segment s = items_.back();
        items_.pop_back();
        return s;
    }

private:
    std::vector<Segment> items_;
};

void Grow(int y, int xl, int xr)
{
    Rect16& b = fill.bounds;
    b.left = static_cast<std::int16_t>(std::min<int>(b.left, xl));
    b.right = static_cast<std::int16_t>(std::max<int>(b.right, xr));
    b.top = static_cast<std::int16_t>(std::min<int>(b.top, y));
    b.bottom = static_cast<std::int16_t>(std::max<int>(b.bottom, y));
}

// Every exit after the reset makes the bounds half-open.
Status Finish(Status st)
{
    fill.bounds.right = static_cast<std::int16_t>(fill.bounds.right + 1);
    fill.bounds.bottom = static_cast<std::int16_t>(fill.bounds.bottom + 1);
    return st;
}

}  // namespace

Status SeedFillRun(const SeedFillRowFn& row, const SeedFillAbortFn& abort, Point16 seed, const Rect16& rect,
                   std::uint8_t testBits, std::uint8_t fillValue)
{
    if (seed.x < rect.left || seed.x >= rect.right || seed.y < rect.top || seed.y >= rect.bottom || !row)
        return kStatusOk;
    fill.bounds = {rect.right, rect.bottom, rect.left, rect.top};
    fill.deepest = 0;
    SegmentStack stack;
    if (!stack.Reserve())
        return Finish(kStatusNoMemory);
    auto fillable = [testBits](const std::uint8_t* p, int x) { return (p[x] & testBits) != 0; };

    // The second push is taken first and scans the seed's own row.
    if (!stack.Push(seed.y, seed.x, seed.x, 1, rect) || !stack.Push(seed.y + 1, seed.x, seed.x, -1, rect))
        return Finish(kStatusNoMemory);
    while (!stack.Empty()) {
        const Segment s = stack.Pop();
        const int dy = s.dy;
        const int r = s.y + dy;
        const int xl = s.xl;
        const int xr = s.xr;
        Grow(r, xl, xr);
        std::uint8_t* p = row(r);
        if (!p)
            return Finish(kStatusNoMemory);
        int x = xl;
        while (x >= rect.left && fillable(p, x)) {
            p[x] = fillValue;
            --x;
        }
        int l = x + 1;
        bool pushed = true;
        // With the pixel at xl fillable the run found so far goes on to the
        // right; otherwise the first step looks for the next run.
        bool inRun = x < xl;
        if (inRun) {
            if (l < xl)
                pushed = stack.Push(r, l, xl - 1, -dy, rect);  // the leak to the left
            x = xl + 1;
        } else {
            x = xl;
        }
        for (;;) {
            if (!inRun) {
                ++x;
                while (x <= xr && !fillable(p, x))
                    ++x;
                l = x;
                if (x > xr)
                    break;
            }
            inRun = false;
            while (x < rect.right && fillable(p, x)) {
                p[x] = fillValue;
                ++x;
            }
            pushed = pushed && stack.Push(r, l, x - 1, dy, rect);
            if (x > xr + 1)
                pushed = pushed && stack.Push(r, xr + 1, x - 1, -dy, rect);  // the leak to the right
        }
        if (!pushed)
            return Finish(kStatusNoMemory);
        if (abort && abort() != 0)
            return Finish(kStatusNoMemory);
    }
    return Finish(kStatusOk);
}

void SeedFillBounds(Rect16* bounds)
{
    if (bounds)
        *bounds = fill.bounds;
}

int SeedFillDeepestStack() { return fill.deepest; }
