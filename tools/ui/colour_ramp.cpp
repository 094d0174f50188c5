/*
 * Computes linear colour ramps into 4-byte pixels, draws them in a window, and replaces the
 * palette of the current indexed image. The Fill functions write to the caller's buffer through
 * FillRamp; the Build functions go through BuildAndDraw, which fills a temporary block the same
 * way and passes it to ColourRampBlit. Both sets pack their channel ends as start and end pairs,
 * and a flag tells whether these mean RGB or hue, saturation and brightness. GradApplyPalette
 * stands apart from the ramps: it takes an undo step before it changes the image.
 */
#include "tools/ui/colour_ramp.h"

#include <algorithm>
#include <cstring>

#include "document/image_record.h"
#include "document/undo_chain.h"
#include "paint/colour_convert.h"
#include "platform/memory_block.h"
#include "tools/ports.h"
#include "view/display_blit.h"
#include "view/display_device.h"

namespace {

constexpr int kRampDepth = 32;
constexpr std::uint8_t kMaskByte = 255;
// Bytes from one colour of the list to the next; just the first three are compared and copied.
constexpr int kPaletteListStride = 4;

inline std::uint8_t* PixelAt(std::span<std::uint8_t> pixels, int width, int x, int y)
{
    return pixels.data() + (static_cast<std::size_t>(y) * width + x) * kRampPixelBytes;
}

inline void Put(std::uint8_t* p, std::uint8_t r, std::uint8_t g, std::uint8_t b)
{
    p[0] = kMaskByte;
    p[1] = r;
    p[2] = g;
    p[3] = b;
}

// Also rules out a zero width or height, which FillRamp would otherwise divide by. The product is
// formed as size_t so that large sizes don't overflow int; a buffer larger than needed is
// accepted.
bool Fits(std::span<std::uint8_t> pixels, int width, int height)
{
    return width > 0 && height > 0 &&
           pixels.size() >= static_cast<std::size_t>(width) * height * kRampPixelBytes;
}

// The value at position i of a ramp from a to b over n steps, truncated.
inline int RampValue(int a, double step, int i) { return static_cast<int>(a + i * step); }

// Channel triple of one ramp position; rgb false means hue, saturation, brightness.
void RampColour(bool rgb, const int ends[6], const double steps[3], int i, std::uint8_t out[3])
{
    // ends holds start and end in pairs, so the starts are at 0, 2 and 4. The RGB casts keep just
    // the low eight bits, so ends should lie within 0..255.
    const int c0 = RampValue(ends[0], steps[0], i);
    const int c1 = RampValue(ends[2], steps[1], i);
    const int c2 = RampValue(ends[4], steps[2], i);
    if (rgb) {
        out[0] = static_cast<std::uint8_t>(c0);
        out[1] = static_cast<std::uint8_t>(c1);
        out[2] = static_cast<std::uint8_t>(c2);
    } else {
        // Hue runs straight between its two numbers and doesn't wrap at the full circle: from 350
        // to 10 it passes through 180 at the middle.
        ColorHsbDisplayToRgb(c0, c1, c2, &out[0], &out[1], &out[2]);
    }
}

void FillRamp(std::span<std::uint8_t> pixels, int width, int height, bool vertical, bool rgb, const int ends[6])
{
    if (!Fits(pixels, width, height))
        return;
    const int n = vertical ? height : width;
    // Dividing by n, not n - 1, sets the spacing. From 0 to 255 over 100 columns the step is 2.55:
    // column 50 gets 127 and column 99 gets 252. A falling ramp simply has a negative step.
    const double steps[3] = {static_cast<double>(ends[1] - ends[0]) / n,
                             static_cast<double>(ends[3] - ends[2]) / n,
                             static_cast<double>(ends[5] - ends[4]) / n};
    std::uint8_t c[3];
    // Across, the rows are all alike, so the colours are computed once for row 0 and that row is
    // copied down. A vertical ramp has one colour per row instead.
    if (!vertical) {
        for (int x = 0; x < width; ++x) {
            RampColour(rgb, ends, steps, x, c);
            Put(PixelAt(pixels, width, x, 0), c[0], c[1], c[2]);
        }
        const std::size_t rowBytes = static_cast<std::size_t>(width) * kRampPixelBytes;
        for (int y = 1; y < height; ++y)
            std::memcpy(PixelAt(pixels, width, 0, y), pixels.data(), rowBytes);
        return;
    }
    for (int y = 0; y < height; ++y) {
        RampColour(rgb, ends, steps, y, c);
        for (int x = 0; x < width; ++x)
            Put(PixelAt(pixels, width, x, y), c[0], c[1], c[2]);
    }
}

// Needs a block only for the time of the drawing. An empty rectangle, a failed allocation or a
// failed lock ends it without drawing, and a block once allocated is freed on both remaining
// paths.
void BuildAndDraw(Hwnd window, const Rect16& rect, bool vertical, bool rgb, const int ends[6])
{
    const int width = rect.Width();
    const int height = rect.Height();
    if (width <= 0 || height <= 0)
        return;
    const std::size_t bytes = static_cast<std::size_t>(width) * height * kRampPixelBytes;
    const BlockHandle block = BlockAlloc(bytes);
    if (!block)
        return;
    {
        // The inner scope ends the lock before BlockFree is reached.
        BlockLockGuard lock(block);
        auto* data = static_cast<std::uint8_t*>(lock.get());
        if (data) {
            std::memset(data, kMaskByte, bytes);
            FillRamp(std::span<std::uint8_t>(data, bytes), width, height, vertical, rgb, ends);
            ColourRampBlit(window, rect, data, width, height);
        }
    }
    BlockFree(block);
}

}  // namespace

void GradFillRgbRamp(std::span<std::uint8_t> pixels, int width, int height, bool vertical, int r1, int r2, int g1,
                     int g2, int b1, int b2)
{
    const int ends[6] = {r1, r2, g1, g2, b1, b2};
    FillRamp(pixels, width, height, vertical, true, ends);
}

void GradFillHsbRamp(std::span<std::uint8_t> pixels, int width, int height, bool vertical, int h1, int h2, int s1,
                     int s2, int v1, int v2)
{
    const int ends[6] = {h1, h2, s1, s2, v1, v2};
    FillRamp(pixels, width, height, vertical, false, ends);
}

void GradBuildRgbRamp(Hwnd window, const Rect16& rect, int r1, int r2, int g1, int g2, int b1, int b2)
{
    const int ends[6] = {r1, r2, g1, g2, b1, b2};
    BuildAndDraw(window, rect, false, true, ends);
}

void GradBuildHsbRamp(Hwnd window, const Rect16& rect, int h1, int h2, int s1, int s2, int v1, int v2)
{
    const int ends[6] = {h1, h2, s1, s2, v1, v2};
    BuildAndDraw(window, rect, false, false, ends);
}

void GradBuildRgbRampVertical(Hwnd window, const Rect16& rect, int r1, int r2, int g1, int g2, int b1, int b2)
{
    const int ends[6] = {r1, r2, g1, g2, b1, b2};
    BuildAndDraw(window, rect, true, true, ends);
}

void GradBuildHsbRampVertical(Hwnd window, const Rect16& rect, int h1, int h2, int s1, int s2, int v1, int v2)
{
    const int ends[6] = {h1, h2, s1, s2, v1, v2};
    BuildAndDraw(window, rect, true, false, ends);
}

// Row bytes must fit 16 bits, so the widest ramp is 16383 pixels (65532 bytes); at 16384 nothing
// is drawn. The pixels are read from the caller's buffer during the call, one to one, without
// scaling to the rectangle.
void ColourRampBlit(Hwnd window, const Rect16& rect, const std::uint8_t* pixels, int width, int height)
{
    // Rows are described with 16-bit sizes.
    if (!pixels || width <= 0 || height <= 0 || width * kRampPixelBytes > 0xFFFF || height > 0xFFFF)
        return;
    ViewContext view{};
    view.window = reinterpret_cast<void*>(static_cast<std::uintptr_t>(window));
    view.displayMode = kRampDisplayMode;
    view.frame = rect;
    view.visible = rect;
    RowBlock block;
    block.width = static_cast<std::uint16_t>(width);
    block.rows = static_cast<std::uint16_t>(height);
    block.rowBytes = static_cast<std::uint16_t>(width * kRampPixelBytes);
    block.depth = kRampDepth;
    block.data = pixels;
    if (DisplayImageRows(&view, block, false) == kStatusOk)
        DisplayImageRowsNext(&view, block, rect.left, rect.top);
    DisplayImageRowsEnd(&view);
}

int GradApplyPalette(const std::uint8_t* colours, int count)
{
    ViewContext* view = GetCurrentViewContext();
    ImageRecord* image = view ? view->image : nullptr;
    if (!image || image->imageType != kImageTypeIndexed || !colours || count <= 0)
        return 1;
    // The shortest of the three limits counts: a list of 256 colours on an image with 16 compares
    // and copies 16. With a colour count of 0 the table counts as unchanged and no undo step is
    // taken.
    const int n = std::min({static_cast<int>(image->colourCount), count, kPaletteEntries});
    // A table given back as it was (a dialog's OK with nothing changed) is no
    // step: the picture stays unchanged and the step undone before stays to redo.
    const auto same = [&](int i) {
        return std::memcmp(image->palette[i], colours + static_cast<std::size_t>(i) * kPaletteListStride, 3) == 0;
    };
    bool unchanged = true;
    for (int i = 0; i < n && unchanged; ++i)
        unchanged = same(i);
    if (unchanged)
        return 1;
    // Must come before the first write to the image, so that the step holds the old palette. On
    // failure nothing has been altered yet.
    if (UndoBeginChange(image, 0, static_cast<std::uint8_t>(view->displayMode), true) < 0)
        return 0;
    // Set together with the new colours, so a changed palette gets a new serial value.
    image->paletteValue = static_cast<std::int16_t>(NextSerialNumber());
    for (int i = 0; i < n; ++i)
        std::memcpy(image->palette[i], colours + static_cast<std::size_t>(i) * kPaletteListStride, 3);
    image->modified = 1;
    // The listener is optional, and it is called after the palette and the modified mark are in
    // place.
    if (auto& refresh = ToolsLayer().colours.paletteChanged)
        refresh(view);
    return 1;
}

