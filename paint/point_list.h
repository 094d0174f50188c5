#pragma once
// The shared point list: one block of up to 8192 points in image coordinates
// with their bounding rectangle. The outline trackers fill it with the outline
// of a selection, the stroke engine with the points of a stroke for the
// journal, and journal replay with a stroke to paint again; only one of them
// uses it at a time. The block is made on first use and kept until shut-down.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/status.h"
#include "platform/geometry.h"

constexpr int kPointListCapacity = 8192;
// The block's size: the count, the points and a few spare bytes.
constexpr std::size_t kPointListBlockBytes = 32774;
// Shown when an outline would need more points than the list holds.
constexpr Status kStatusPointListFull = -7035;
// Shown with kStatusNoMemory when the list cannot be had.
constexpr Status kStatusNoPointList = -6010;

struct PointListData {
    std::int16_t count;
    Point16 points[kPointListCapacity];
};
static_assert(sizeof(PointListData) <= kPointListBlockBytes);

// The list, locked (made on first use); null when it cannot be had. Locks
// nest; each needs its unlock.
PointListData* PointListLock();
void PointListUnlock();
// Whether the list is locked now.
bool PointListIsLocked();
// Count 0; bounds left and top 32767, right and bottom 0. Makes the block when
// needed; false when it cannot be had.
bool PointListReset();
// Appends a point and grows the bounds to take it in; -1 when the list is
// full (the point is not added) or cannot be had.
Status PointListAdd(Point16 point);
// The points held, while the list is locked (empty otherwise).
std::span<const Point16> PointListPoints();
Rect16 PointListBounds();
void PointListSetBounds(Rect16 bounds);
// Unlock and free the block; safe to call again.
void PointListFree();
void PointListRelease();
