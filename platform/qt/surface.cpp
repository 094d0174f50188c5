#include "platform/surface.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/qt/draw_internal.h"

namespace {

QImage NewImage(int width, int height, std::uint32_t fill)
{
    if (width < 1 || height < 1)
        return {};
    QImage image(width, height, QImage::Format_RGB32);
    if (!image.isNull())
        image.fill(fill);
    return image;
}

}  // namespace

Surface::Surface() : impl_(std::make_unique<Impl>()) {}

Surface::Surface(int width, int height, bool monochrome) : impl_(std::make_unique<Impl>())
{
    // A surface that cannot be had stays null, which its owner checks with IsNull.
    (void)Create(width, height, monochrome);
}

Surface::~Surface() = default;
// A moved-from surface stays usable: it becomes the null surface.
Surface::Surface(Surface&& other) noexcept : impl_(std::make_unique<Impl>()) { impl_.swap(other.impl_); }

Surface& Surface::operator=(Surface&& other) noexcept
{
    if (this != &other) {
        *impl_ = Impl{};
        impl_.swap(other.impl_);
    }
    return *this;
}

Status Surface::Create(int width, int height, bool monochrome)
{
    impl_->image = NewImage(width, height, 0xFF000000u);
    impl_->monochrome = monochrome;
    impl_->dirty = Rect16{};
    if (impl_->image.isNull())
        return width < 1 || height < 1 ? kStatusOk : kStatusNoMemory;
    return kStatusOk;
}

Status Surface::CreateFromDib(const DibView& dib)
{
    if (Status s = Create(dib.width, dib.height, false); s < 0)
        return s;
    if (IsNull())
        return kStatusFileError;
    for (int y = 0; y < dib.height; ++y)
        DibDecodeRow(dib, y, 0, dib.width, Row(y));
    return kStatusOk;
}

Surface Surface::Clone() const
{
    Surface copy;
    copy.impl_->image = impl_->image.copy();
    copy.impl_->monochrome = impl_->monochrome;
    return copy;
}

bool Surface::IsNull() const { return impl_->image.isNull(); }
int Surface::Width() const { return impl_->image.width(); }
int Surface::Height() const { return impl_->image.height(); }
bool Surface::IsMonochrome() const { return impl_->monochrome; }

std::uint32_t* Surface::Row(int y) { return reinterpret_cast<std::uint32_t*>(impl_->image.scanLine(y)); }

const std::uint32_t* Surface::Row(int y) const
{
    return reinterpret_cast<const std::uint32_t*>(impl_->image.constScanLine(y));
}

ColorRef Surface::GetPixel(int x, int y) const
{
    if (x < 0 || y < 0 || x >= Width() || y >= Height())
        return kClrNone;
    return ColorOfPixel(Row(y)[x]);
}

void Surface::Fill(ColorRef color)
{
    if (IsNull())
        return;
    std::uint32_t px = PixelOf(color);
    if (impl_->monochrome)
        px = (RedOf(color) * 30 + GreenOf(color) * 59 + BlueOf(color) * 11) / 100 >= 128 ? 0xFFFFFFFFu : 0xFF000000u;
    impl_->image.fill(px);
    MarkDirty(Rect16{0, 0, static_cast<std::int16_t>(Width()), static_cast<std::int16_t>(Height())});
}

Status Surface::Resize(int width, int height, ColorRef fill)
{
    if (width == Width() && height == Height())
        return kStatusOk;
    QImage next = NewImage(width, height, PixelOf(fill));
    if (next.isNull() && width >= 1 && height >= 1)
        return kStatusNoMemory;
    const int w = std::min(width, Width());
    const int h = std::min(height, Height());
    for (int y = 0; y < h; ++y)
        std::memcpy(next.scanLine(y), impl_->image.constScanLine(y), static_cast<std::size_t>(w) * 4);
    impl_->image = std::move(next);
    Rect16 bounds{0, 0, static_cast<std::int16_t>(std::max(width, 0)), static_cast<std::int16_t>(std::max(height, 0))};
    impl_->dirty.Intersect(bounds);
    if (impl_->dirty.IsEmpty())
        impl_->dirty = Rect16{};
    return kStatusOk;
}

void Surface::MarkDirty(const Rect16& rect) { impl_->dirty.Union(rect); }
Rect16 Surface::Dirty() const { return impl_->dirty; }

Rect16 Surface::TakeDirty()
{
    const Rect16 d = impl_->dirty;
    impl_->dirty = Rect16{};
    return d;
}
