/*
 * Converts pixel rows between grey, RGB and CMYK, by fixed weights or through the separation
 * functions; grey and CMYK meet by way of an RGB row built in the CMYK buffer itself.
 */
#include "store/pixel_rows.h"

#include "store/separation.h"

namespace {

// Luma weights of the grey converter, in 1/256.
constexpr unsigned kGreyRed = 77;
constexpr unsigned kGreyGreen = 150;
constexpr unsigned kGreyBlue = 29;

}  // namespace

void PixRgbToGray(std::uint8_t* grey, const std::uint8_t* rgb, std::size_t n)
{
    // The weights add up to 256, so white stays 255 and no sum needs clamping; pure red gives 77 *
    // 255 >> 8 = 76.
    for (std::size_t i = 0; i < n; ++i, rgb += 3)
        grey[i] = static_cast<std::uint8_t>((kGreyRed * rgb[0] + kGreyGreen * rgb[1] + kGreyBlue * rgb[2]) >> 8);
}

void PixGrayToRgb(std::uint8_t* rgb, const std::uint8_t* grey, std::size_t n)
{
    for (std::size_t i = n; i-- > 0;) {
        // Read before the writes: in a shared buffer pixel 0's grey byte is also its red byte.
        const std::uint8_t v = grey[i];
        rgb[3 * i] = v;
        rgb[3 * i + 1] = v;
        rgb[3 * i + 2] = v;
    }
}

void PixCmykToRgb(std::uint8_t* rgb, const std::uint8_t* cmyk, std::size_t n)
{
    SeparatePixelRun(n, 4, cmyk, 3, rgb, false);
}

void PixRgbToCmyk(std::uint8_t* cmyk, const std::uint8_t* rgb, std::size_t n)
{
    // For an empty row n - 1 would wrap round to a huge offset.
    if (n == 0)
        return;
    const std::size_t last = n - 1;
    SeparateRow(n, -3, rgb + 3 * last, -4, cmyk + 4 * last, false);
}

void PixCmykToGray(std::uint8_t* grey, std::uint8_t* cmyk, std::size_t n)
{
    PixCmykToRgb(cmyk, cmyk, n);
    PixRgbToGray(grey, cmyk, n);
}

void PixGrayToCmyk(std::uint8_t* cmyk, const std::uint8_t* grey, std::size_t n)
{
    PixGrayToRgb(cmyk, grey, n);
    PixRgbToCmyk(cmyk, cmyk, n);
}

void PixInvert(std::uint8_t* bytes, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = static_cast<std::uint8_t>(~bytes[i]);
}

void PixSwapRedBlue(std::uint8_t* rgb, std::size_t n)
{
    for (std::size_t i = 0; i < n; ++i, rgb += 3) {
        const std::uint8_t r = rgb[0];
        rgb[0] = rgb[2];
        rgb[2] = r;
    }
}
