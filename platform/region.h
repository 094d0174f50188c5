#pragma once
// Regions: sets of pixels built from rectangles and polygons, used as clips and
// drawn filled or framed. A pixel (x, y) belongs to a polygon region when the
// point (x, y) lies inside by the fill rule, with left and top edges inside and
// right and bottom edges outside, so the polygon (0,0) (4,0) (4,3) (0,3) holds
// exactly the pixels of the rectangle 0..4 × 0..3, half-open.

#include <memory>
#include <span>
#include <vector>

#include "platform/geometry.h"

enum class FillMode { Alternate = 1, Winding = 2 };
enum class RegionOp { And = 1, Or = 2, Xor = 3, Diff = 4, Copy = 5 };

class Region {
public:
    Region();  // empty
    ~Region();
    Region(const Region& other);
    Region& operator=(const Region& other);
    Region(Region&&) noexcept;
    Region& operator=(Region&&) noexcept;

    static Region FromRect(const Rect16& rect);
    static Region FromPolygon(std::span<const Point16> points, FillMode mode);

    bool IsEmpty() const;
    Rect16 Bounds() const;
    bool Contains(int x, int y) const;
    void Offset(int dx, int dy);
    // this = this op other (Copy: this = other).
    void Combine(const Region& other, RegionOp op);
    // The region as disjoint rectangles, top to bottom, left to right.
    std::vector<Rect16> Rects() const;

    friend bool operator==(const Region& a, const Region& b);

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};
