/*
 * Keeps a horizontal strip of equally wide pictures and draws one by index with transparent parts.
 * Create clones the strip and builds a mask of the same size, white where the target shows
 * through; Draw ANDs that mask onto the target, then ORs the picture in.
 */
#include "platform/image_list.h"

#include "platform/dc.h"

Status ImageList::Create(const Surface& strip, int imageWidth, ColorRef maskColor)
{
    // Zeroed first, so after a failed Create the index check in Draw refuses every index.
    count_ = 0;
    imageWidth_ = 0;
    if (strip.IsNull() || imageWidth < 1 || strip.Width() < imageWidth)
        return kStatusFileError;
    const int w = strip.Width(), h = strip.Height();
    images_ = strip.Clone();
    if (images_.IsNull())
        return kStatusNoMemory;
    if (Status s = mask_.Create(w, h, true); s < 0 || mask_.IsNull())
        return kStatusNoMemory;
    const std::uint32_t key = PixelOf(maskColor);
    for (int y = 0; y < h; ++y) {
        std::uint32_t* px = images_.Row(y);
        std::uint32_t* m = mask_.Row(y);
        for (int x = 0; x < w; ++x) {
            // The top byte is forced on, so it never affects the match; kClrNone leaves every
            // pixel opaque.
            const bool clear = maskColor != kClrNone && (px[x] | 0xFF000000u) == key;
            m[x] = clear ? 0xFFFFFFFFu : 0xFF000000u;
            // Black adds nothing in Draw's OR step, so the target survives there.
            if (clear)
                px[x] = 0xFF000000u;
        }
    }
    imageWidth_ = imageWidth;
    // Rounds down: a strip 100 wide with 16-wide pictures gives 6, and the last 4 columns are
    // never drawn.
    count_ = w / imageWidth;
    return kStatusOk;
}

bool ImageList::Draw(Dc& dc, int index, int x, int y, ColorRef background) const
{
    if (index < 0 || index >= count_)
        return false;
    // Surfaces are only read here, but a context takes them as drawing targets.
    Dc source(const_cast<Surface*>(&images_));
    Dc mask(const_cast<Surface*>(&mask_));
    const int sx = index * imageWidth_, h = images_.Height();
    const ColorRef oldText = dc.SetTextColor(Rgb(0, 0, 0));
    const ColorRef oldBk = dc.SetBkColor(Rgb(255, 255, 255));
    if (background != kClrNone)
        dc.FillRect(Rect16{static_cast<std::int16_t>(x), static_cast<std::int16_t>(y),
                           static_cast<std::int16_t>(x + imageWidth_), static_cast<std::int16_t>(y + h)},
                    SolidBrush(background));
    // Clear the picture's pixels to black through the mask, then OR them in.
    dc.BitBlt(x, y, imageWidth_, h, mask, sx, 0, SRCAND);
    dc.BitBlt(x, y, imageWidth_, h, source, sx, 0, SRCPAINT);
    dc.SetTextColor(oldText);
    dc.SetBkColor(oldBk);
    return true;
}
