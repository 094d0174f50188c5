/*
 * Keeps an area of pixels as a QRegion behind a private pointer and trades it with callers as
 * 16-bit rectangles and points. Each constructor allocates the holder and moves swap only the
 * contents, so impl_ is never null and the methods use it unchecked.
 */
#include "platform/region.h"

#include <QPolygon>

#include "platform/qt/draw_internal.h"

namespace {

// The far edges are exclusive and come from left + width, since QRect::right() is one less: left
// 10, width 5 gives right 15, not 14.
Rect16 ToRect16(const QRect& r)
{
    return Rect16{static_cast<std::int16_t>(r.left()), static_cast<std::int16_t>(r.top()),
                  static_cast<std::int16_t>(r.left() + r.width()), static_cast<std::int16_t>(r.top() + r.height())};
}

}  // namespace

Region::Region() : impl_(std::make_unique<Impl>()) {}
Region::~Region() = default;
Region::Region(const Region& other) : impl_(std::make_unique<Impl>(*other.impl_)) {}
Region& Region::operator=(const Region& other)
{
    *impl_ = *other.impl_;
    return *this;
}
// The source is left with the fresh empty region and stays usable.
Region::Region(Region&& other) noexcept : impl_(std::make_unique<Impl>())
{
    impl_->region.swap(other.impl_->region);
}
Region& Region::operator=(Region&& other) noexcept
{
    // The source receives this object's former area, not an empty one.
    impl_->region.swap(other.impl_->region);
    return *this;
}

Region Region::FromRect(const Rect16& rect)
{
    Region r;
    if (!rect.IsEmpty())
        r.impl_->region = QRegion(rect.left, rect.top, rect.Width(), rect.Height());
    return r;
}

Region Region::FromPolygon(std::span<const Point16> points, FillMode mode)
{
    Region r;
    // Fewer than three points enclose nothing, so the result is the empty region.
    if (points.size() < 3)
        return r;
    QPolygon polygon;
    polygon.reserve(static_cast<int>(points.size()));
    for (const Point16& p : points)
        polygon << QPoint(p.x, p.y);
    r.impl_->region = QRegion(polygon, mode == FillMode::Winding ? Qt::WindingFill : Qt::OddEvenFill);
    return r;
}

bool Region::IsEmpty() const { return impl_->region.isEmpty(); }
Rect16 Region::Bounds() const { return IsEmpty() ? Rect16{} : ToRect16(impl_->region.boundingRect()); }
bool Region::Contains(int x, int y) const { return impl_->region.contains(QPoint(x, y)); }
void Region::Offset(int dx, int dy) { impl_->region.translate(dx, dy); }

void Region::Combine(const Region& other, RegionOp op)
{
    // Each QRegion operation returns a new value before the assignment, so combining a region with
    // itself works: Xor then leaves it empty.
    QRegion& a = impl_->region;
    const QRegion& b = other.impl_->region;
    switch (op) {
    case RegionOp::And: a = a.intersected(b); break;
    case RegionOp::Or: a = a.united(b); break;
    case RegionOp::Xor: a = a.xored(b); break;
    case RegionOp::Diff: a = a.subtracted(b); break;
    case RegionOp::Copy: a = b; break;
    }
}

std::vector<Rect16> Region::Rects() const
{
    std::vector<Rect16> out;
    for (const QRect& r : impl_->region)
        out.push_back(ToRect16(r));
    return out;
}

bool operator==(const Region& a, const Region& b) { return a.impl_->region == b.impl_->region; }
