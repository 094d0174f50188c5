#pragma once
// A bitmap with a cached size and a transparency mask, drawn plainly, with one
// colour left transparent, or embossed in the button colours when disabled.

#include <cstdint>

#include "platform/color.h"
#include "platform/status.h"
#include "platform/surface.h"

class Dc;
class ResourceLibrary;

class CMaskedBitmap {
public:
    // Drops the mask, then takes the picture of the library's bitmap `id`.
    Status LoadBitmap(const ResourceLibrary& library, std::uint32_t id);
    // The same for a picture made in memory.
    Status Attach(Surface&& picture);

    // Both read from the picture when either cached value is still 0.
    int GetWidth();
    int GetHeight();
    bool IsLoaded() const { return !bitmap_.IsNull(); }
    bool HasMask() const { return !mask_.IsNull(); }
    const Surface& Picture() const { return bitmap_; }

    void Draw(Dc& dc, int x, int y, std::uint32_t rop);
    // Replaces the mask: white where the picture has `color`, black elsewhere.
    bool CreateMask(ColorRef color);
    // The destination keeps its pixels where the picture has `color` (the first
    // colour asked for stays the mask's colour).
    void DrawTransparent(Dc& dc, int x, int y, ColorRef color);
    // The picture's shape embossed in highlight and shadow on the button face.
    void DrawDisabled(Dc& dc, int x, int y, ColorRef color);

private:
    void ReadSize();

    Surface bitmap_;
    int width_ = 0;
    int height_ = 0;
    Surface mask_;
};
