/*
 * Keeps a single block of points, made on first need, with the bounds held beside it rather than
 * inside. Resetting and adding work with or without a lock, borrowing the held pointer or locking
 * for just that call. Reading the points needs a lock that stays held while the span is in use.
 */
#include "paint/point_list.h"

#include <algorithm>

#include "platform/memory_block.h"

namespace {

// Larger than or equal to any coordinate, so the first point sets left and top. Adding (10, 20) to
// a fresh list gives 10, 20, 11, 21, with right and bottom excluded.
constexpr std::int16_t kBoundsStart = 32767;

struct PointListState {
    BlockHandle block = 0;
    PointListData* locked = nullptr;
    unsigned locks = 0;
    Rect16 bounds{kBoundsStart, kBoundsStart, 0, 0};
};
PointListState g;

bool EnsureBlock()
{
    if (g.block)
        return true;
    g.block = BlockAlloc(kPointListBlockBytes, kBlockZeroInit);
    return g.block != 0;
}

// Runs work on the list, locked for the call when nobody holds it.
template <typename Work> bool WithList(Work work)
{
    if (g.locked) {
        work(*g.locked);
        return true;
    }
    if (!EnsureBlock())
        return false;
    BlockLockGuard lock(g.block);
    if (!lock)
        return false;
    work(*lock.as<PointListData>());
    return true;
}

}  // namespace

PointListData* PointListLock()
{
    if (!EnsureBlock())
        return nullptr;
    auto* data = static_cast<PointListData*>(BlockLock(g.block));
    if (!data)
        return nullptr;
    g.locked = data;
    ++g.locks;
    return data;
}

void PointListUnlock()
{
    if (g.locks == 0)
        return;
    BlockUnlock(g.block);
    // Only the last unlock drops the pointer, so an inner pair leaves an outer holder's list
    // usable.
    if (--g.locks == 0)
        g.locked = nullptr;
}

bool PointListIsLocked() { return g.locked != nullptr; }

bool PointListReset()
{
    g.bounds = Rect16{kBoundsStart, kBoundsStart, 0, 0};
    return WithList([](PointListData& list) { list.count = 0; });
}

Status PointListAdd(Point16 point)
{
    // Stays -1 when the block cannot be had or locked, as the work then never runs.
    Status status = -1;
    WithList([&](PointListData& list) {
        if (list.count < 0 || list.count >= kPointListCapacity)
            return;
        list.points[list.count++] = point;
        Rect16& b = g.bounds;
        b.left = std::min(b.left, point.x);
        b.top = std::min(b.top, point.y);
        b.right = std::max<std::int16_t>(b.right, static_cast<std::int16_t>(point.x + 1));
        b.bottom = std::max<std::int16_t>(b.bottom, static_cast<std::int16_t>(point.y + 1));
        status = kStatusOk;
    });
    return status;
}

std::span<const Point16> PointListPoints()
{
    if (!g.locked)
        return {};
    // Lock holders can write the count directly, so it is limited to the array before a span is
    // built on it.
    const int n = std::clamp<int>(g.locked->count, 0, kPointListCapacity);
    return {g.locked->points, static_cast<std::size_t>(n)};
}

Rect16 PointListBounds() { return g.bounds; }

void PointListSetBounds(Rect16 bounds) { g.bounds = bounds; }

void PointListFree()
{
    if (g.block)
        BlockFree(g.block);
    // With the lock count also cleared, a late PointListUnlock does nothing. The bounds keep their
    // last values.
    g.block = 0;
    g.locked = nullptr;
    g.locks = 0;
}

void PointListRelease() { PointListFree(); }
