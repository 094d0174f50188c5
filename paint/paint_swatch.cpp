/*
 * Builds the two outlined colour squares as mask-and-RGB pixel arrays, and brings the stored paint
 * colours and the colour model back into agreement. The build depends on its arguments alone. The
 * two colour functions end in ColorUpdateModelValues, so the model is recomputed after the colours
 * or the model kind have been set.
 */
#include "paint/paint_swatch.h"

#include <array>
#include <cstring>

#include "core/option_record.h"
#include "document/image_record.h"
#include "paint/colour_convert.h"
#include "paint/paint_colours.h"

namespace {

constexpr int kLargeCell = 32;
constexpr int kSmallCell = 12;
constexpr int kLargeFromWidth = 19;

// Pixels lie row by row: in a 12-pixel cell, x 3 and y 2 start at byte (2 * 12 + 3) * 4 = 108.
// Nothing checks x and y, so callers must keep both below cell.
void Put(std::vector<std::uint8_t>& image, int cell, int x, int y, std::uint8_t mask, const std::uint8_t rgb[3])
{
    std::uint8_t* p = image.data() + (static_cast<std::size_t>(y) * cell + x) * kSwatchPixelBytes;
    p[0] = mask;
    std::memcpy(p + 1, rgb, 3);
}

}  // namespace

PaintSwatchImages PaintSwatchBuild(int rectWidth, const std::uint8_t fore[3], const std::uint8_t back[3])
{
    static constexpr std::uint8_t kBlack[3] = {0, 0, 0};
    PaintSwatchImages out;
    const int s = rectWidth >= kLargeFromWidth ? kLargeCell : kSmallCell;
    const int half = s / 2;
    out.cell = s;
    const std::size_t bytes = static_cast<std::size_t>(s) * s * kSwatchPixelBytes;
    out.back.assign(bytes, 255);
    out.fore.assign(bytes, 255);
    // The background square: its bottom-right quarter lies under the
    // foreground square, so only the outline's visible part is drawn there.
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            // The order of the tests settles the corners. With s 12 and half 6, pixel (11, 3) is
            // outline, (3, 8) background and (11, 8) foreground.
            if (y == 0 || (y == s - 1 && x < half))
                Put(out.back, s, x, y, 0, kBlack);
            else if (x == 0 || (y < half && x == s - 1))
                Put(out.back, s, x, y, 255, kBlack);
            else if (y < half || x < half)
                Put(out.back, s, x, y, 255, back);
            else
                Put(out.back, s, x, y, 255, fore);
        }
    for (int y = 0; y < s; ++y)
        for (int x = 0; x < s; ++x) {
            if (y == 0 || y == s - 1)
                Put(out.fore, s, x, y, 0, kBlack);
            else if (x == 0 || x == s - 1)
                Put(out.fore, s, x, y, 255, kBlack);
            else
                Put(out.fore, s, x, y, 255, fore);
        }
    return out;
}

void PaintColorsRefresh()
{
    // The current image is asked for only when a view is open; otherwise just the model is
    // updated.
    const ImageRecord* image = ViewContextCount() > 0 ? GetCurrentImage() : nullptr;
    if (image && image->bitsPerPixel == 32) {
        std::array<std::uint8_t, 4> rgb{};
        ColorCmykToRgb(OptionsGetForeHsb(), &rgb[0], &rgb[1], &rgb[2]);
        OptionsSetForeColor(rgb);
        ColorCmykToRgb(OptionsGetBackHsb(), &rgb[0], &rgb[1], &rgb[2]);
        OptionsSetBackColor(rgb);
    }
    ColorUpdateModelValues();
}

void PaintColorsReset()
{
    ColorEditorSetGreyModel(false);
    ColorUpdateModelValues();
}
