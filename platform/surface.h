#pragma once
// A retained picture that the program draws into at any time: the client area
// of a window (its widget only copies the surface to the screen when it is
// painted) or a memory bitmap selected into a device context.
//
// Pixels are 32-bit 0xFFRRGGBB values, rows top-down. A monochrome surface
// holds only black (0xFF000000) and white (0xFFFFFFFF); the device context
// converts colours on the way in and out, as for a one-bit bitmap.
//
// The surface records the area drawn since the last TakeDirty, so the window
// that owns it knows what to put on screen.

#include <cstdint>
#include <memory>

#include "platform/color.h"
#include "platform/dib.h"
#include "platform/status.h"
#include "platform/geometry.h"

class Surface {
public:
    Surface();
    // A black surface of this size; IsNull() when the memory is refused.
    Surface(int width, int height, bool monochrome = false);
    ~Surface();
    Surface(Surface&&) noexcept;
    Surface& operator=(Surface&&) noexcept;
    Surface(const Surface&) = delete;
    Surface& operator=(const Surface&) = delete;

    // Replaces the contents by a black picture of this size. kStatusNoMemory
    // when refused (the surface is then null); a size below 1 gives a null surface.
    Status Create(int width, int height, bool monochrome = false);
    // A colour surface holding the picture. Fails as Create does.
    Status CreateFromDib(const DibView& dib);
    Surface Clone() const;

    bool IsNull() const;
    int Width() const;
    int Height() const;
    bool IsMonochrome() const;

    // Row y (0 <= y < Height()); the caller keeps inside the width.
    std::uint32_t* Row(int y);
    const std::uint32_t* Row(int y) const;

    // kClrNone outside the surface.
    ColorRef GetPixel(int x, int y) const;
    void Fill(ColorRef color);

    // New size keeping the top-left contents; new pixels get the fill colour.
    // Returns kStatusNoMemory (and keeps the old picture) when refused.
    Status Resize(int width, int height, ColorRef fill);

    void MarkDirty(const Rect16& rect);
    Rect16 Dirty() const;
    // The area drawn since the last call (empty when none), cleared.
    Rect16 TakeDirty();

    struct Impl;
    Impl& impl() const { return *impl_; }

private:
    std::unique_ptr<Impl> impl_;
};

// A moved-from surface is the null surface.

// Surface pixel value of a colour, and back.
constexpr std::uint32_t PixelOf(ColorRef c)
{
    return 0xFF000000u | (static_cast<std::uint32_t>(RedOf(c)) << 16) |
           (static_cast<std::uint32_t>(GreenOf(c)) << 8) | static_cast<std::uint32_t>(BlueOf(c));
}
constexpr ColorRef ColorOfPixel(std::uint32_t p)
{
    return Rgb(static_cast<int>((p >> 16) & 0xFF), static_cast<int>((p >> 8) & 0xFF), static_cast<int>(p & 0xFF));
}
