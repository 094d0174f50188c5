/*
 * These are the inks a brush paints with, each a set of callbacks whose dab function changes the
 * destination pixels in place. The dabs walk the brush tip's mask through ForEachMasked, except
 * the grey colour eraser, which covers the whole rectangle. Plain, burn and add inks take their
 * colour from the brush, the colour erasers theirs from the option record. Colorize alone keeps
 * state between dabs: a table allocated by its prepare step, filled by the first dab and freed by
 * its release.
 */
#include "paint/paint_inks.h"

#include <algorithm>

#include "core/option_record.h"
#include "platform/memory_block.h"
#include "store/color_space.h"

namespace {

std::int16_t PrepareNoFlags(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = 0;
    return 0;
}

int ColourChannels(const BrushParams* brush) { return (brush->modeBits & kModeFourChannels) ? 4 : 3; }

// Walks the dab's masked pixels: f(pixel, weight).
template <typename F>
void ForEachMasked(const BrushParams* brush, std::uint8_t* dst, std::int16_t stride, int bytesPerPixel, F&& f)
{
    // The mask holds one byte per pixel in rows of exactly the brush width, without padding. Zero
    // bytes are skipped, so the callback sees weights from 1 to 255; a brush without a tip paints
    // nothing.
    const std::uint8_t* mask = brush->tip;
    if (!mask)
        return;
    const int w = brush->width;
    const int h = brush->height;
    for (int y = 0; y < h; ++y) {
        std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        const std::uint8_t* m = mask + static_cast<std::ptrdiff_t>(y) * w;
        for (int x = 0; x < w; ++x)
            if (m[x])
                f(row + static_cast<std::ptrdiff_t>(x) * bytesPerPixel, m[x]);
    }
}

void PaintGrayDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                  std::int16_t)
{
    const std::uint8_t k = brush->colour[0];
    ForEachMasked(brush, dst, stride, 1, [k](std::uint8_t* p, int w) { *p = InkBlendToward(*p, k, w); });
}

void PaintColorDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                   std::int16_t)
{
    const int n = ColourChannels(brush);
    const std::uint8_t* k = brush->colour;
    ForEachMasked(brush, dst, stride, n, [n, k](std::uint8_t* p, int w) {
        for (int i = 0; i < n; ++i)
            p[i] = InkBlendToward(p[i], k[i], w);
    });
}

// Darkens each channel halfway towards a target that falls with the weight but not below a
// percentage of the brush colour. With pixel 200, colour 100, weight 255 and floor 50 percent, the
// target 200 - 155 = 45 is raised to 50, and the result is (200 + 50) / 2 = 125.
void PaintBurnDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                  std::int16_t)
{
    const int n = ColourChannels(brush);
    int floor[4];
    for (int i = 0; i < n; ++i)
        floor[i] = brush->colour[i] * brush->floorPercent / 100;
    const std::uint8_t* k = brush->colour;
    const std::uint8_t* clamp = ClampTable();
    ForEachMasked(brush, dst, stride, n, [&](std::uint8_t* p, int w) {
        for (int i = 0; i < n; ++i) {
            const int c = p[i];
            // The index runs from -255 to 255, so the clamp table has to accept negative offsets.
            int u = clamp[c + (((k[i] - 255) * (w + 1)) >> 8)];
            u = (c + std::max(u, floor[i])) >> 1;
            // A floor above the pixel would lighten it: pixel 20 with floor 50 averages to 35, and
            // the minimum keeps it at 20.
            p[i] = static_cast<std::uint8_t>(std::min(u, c));
        }
    });
}

void PaintAddDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    const int n = ColourChannels(brush);
    int add[4] = {0, 0, 0, 0};
    // A full-weight dab adds a third of the colour, so channel value 255 adds 85 and three such
    // dabs bring black to 255. Weight 127 adds 85 x 128 / 256, rounded down to 42.
    for (int i = 0; i < n; ++i)
        add[i] = brush->colour[i] / 3;
    if (n == 3)
        add[3] = 0;
    ForEachMasked(brush, dst, stride, n, [&](std::uint8_t* p, int w) {
        for (int i = 0; i < n; ++i)
            p[i] = static_cast<std::uint8_t>(std::min(255, p[i] + ((add[i] * (w + 1)) >> 8)));
    });
}

// ---- colorize ----

struct ColorizeState {
    // The table outlives single dabs; the two markers are ints so that -1 differs from every
    // possible chroma byte.
    BlockHandle table = 0;
    int builtFor1 = -1;  // the chroma bytes the table holds, -1 none
    int builtFor2 = -1;
};
ColorizeState colorize;

void ColorizeRelease()
{
    BlockFree(colorize.table);
    colorize = ColorizeState{};
}

// Keeps a table that is already there but marks it as unbuilt, so the next dab fills it again.
// Returns -1 when there is no memory for it.
std::int16_t ColorizePrepare(BrushParams*, std::uint16_t* inkFlags)
{
    if (inkFlags)
        *inkFlags = kInkLumaChroma;
    if (!colorize.table)
        colorize.table = BlockAlloc(kColorizeTableBytes);
    colorize.builtFor1 = colorize.builtFor2 = -1;
    return colorize.table ? 0 : -1;
}

void ColorizeDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride, std::int16_t,
                 std::int16_t)
{
    // Without its table (prepare got no memory) the ink paints nothing.
    BlockLockGuard lock(colorize.table);
    auto* table = lock.as<std::uint8_t>();
    if (!table)
        return;
    const std::uint8_t k1 = brush->colour[1];
    const std::uint8_t k2 = brush->colour[2];
    // Rebuilt just when the brush's chroma bytes change, so the dabs of a stroke in one colour
    // share the work.
    if (colorize.builtFor1 != k1 || colorize.builtFor2 != k2) {
        BuildChromaLimitTable(table, k1, k2, 256, 256);
        colorize.builtFor1 = k1;
        colorize.builtFor2 = k2;
    }
    // The pixel's first byte selects a three-byte entry that replaces the whole pixel: value 100
    // reads table bytes 300 to 302. The weight is ignored, so a faint mask pixel is recoloured as
    // fully as a solid one.
    ForEachMasked(brush, dst, stride, 3, [table](std::uint8_t* p, int) {
        const std::uint8_t* entry = table + p[0] * 3;
        p[0] = entry[0];
        p[1] = entry[1];
        p[2] = entry[2];
    });
}

// ---- colour eraser ----

int ColorEraserTolerance()
{
    const OptionRecord* o = OptionsGet();
    return o ? static_cast<int>((o->colorEraserOptions >> kColorEraserToleranceShift) & kColorEraserToleranceMask)
             : 0;
}

// Swaps the foreground colour for the background colour wherever the mask is not zero, at full
// strength whatever the weight. With tolerance 20 a foreground channel of 250 accepts 230 to 255,
// the upper end being held at 255.
void ColorEraserColorDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride,
                         std::int16_t, std::int16_t)
{
    const int n = ColourChannels(brush);
    // Four-channel images paint with the colours' four-byte ink form.
    const std::uint8_t* fore = n == 4 ? OptionsGetForeHsb() : OptionsGetForeColor();
    const std::uint8_t* back = n == 4 ? OptionsGetBackHsb() : OptionsGetBackColor();
    const int t = ColorEraserTolerance();
    int lo[4];
    int hi[4];
    for (int i = 0; i < n; ++i) {
        lo[i] = std::max(fore[i] - t, 0);
        hi[i] = std::min(fore[i] + t, 255);
    }
    ForEachMasked(brush, dst, stride, n, [&](std::uint8_t* p, int) {
        // One channel out of range leaves the pixel untouched; the return ends this pixel's
        // callback, not the dab.
        for (int i = 0; i < n; ++i)
            if (p[i] < lo[i] || p[i] > hi[i])
                return;
        for (int i = 0; i < n; ++i)
            p[i] = back[i];
    });
}

// Unlike the colour form it replaces matching pixels in the whole dab
// rectangle, the corners outside a round tip included.
void ColorEraserGrayDab(BrushParams* brush, std::uint8_t* dst, const std::uint8_t*, std::int16_t stride,
                        std::int16_t, std::int16_t)
{
    // The tip is not read at all, so this dab works on a brush without one.
    const int t = ColorEraserTolerance();
    const int fore = OptionsGetForeGray();
    const std::uint8_t back = OptionsGetBackGray();
    const int lo = std::max(fore - t, 0);
    const int hi = std::min(fore + t, 255);
    for (int y = 0; y < brush->height; ++y) {
        std::uint8_t* row = dst + static_cast<std::ptrdiff_t>(y) * stride;
        for (int x = 0; x < brush->width; ++x)
            if (row[x] >= lo && row[x] <= hi)
                row[x] = back;
    }
}

}  // namespace

const InkCallbackSet PaintInkGray{PrepareNoFlags, nullptr, PaintGrayDab, PaintGrayDab, nullptr, nullptr};
const InkCallbackSet PaintInkColor{PrepareNoFlags, nullptr, PaintColorDab, PaintColorDab, nullptr, nullptr};
const InkCallbackSet PaintInkBurn{PrepareNoFlags, nullptr, PaintBurnDab, PaintBurnDab, nullptr, nullptr};
const InkCallbackSet PaintInkAdd{PrepareNoFlags, nullptr, PaintAddDab, PaintAddDab, nullptr, nullptr};
// The one set here with a release callback, which frees the table and resets the markers so that a
// later prepare allocates afresh.
const InkCallbackSet ColorizeInk{ColorizePrepare, nullptr, ColorizeDab, ColorizeDab, nullptr, ColorizeRelease};
const InkCallbackSet ColorEraserInkGray{PrepareNoFlags, nullptr, ColorEraserGrayDab, ColorEraserGrayDab, nullptr,
                                        nullptr};
const InkCallbackSet ColorEraserInkColor{PrepareNoFlags, nullptr, ColorEraserColorDab, ColorEraserColorDab, nullptr,
                                         nullptr};
