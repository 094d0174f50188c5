/*
 * Converts packed region pixels in place between their stored channel layout and a three-byte
 * view, and blends written pixels into an image under a mask byte. The four public converters only
 * pick a view and go through one pair of dispatchers, which choose the steps from the channel
 * mask. Nothing records that a buffer is in a view, so the way back must be given the same mask
 * and pixel count as the way there. Both blends share one template, and no state is kept between
 * calls.
 */
#include "store/region_pixels.h"

#include "store/color_space.h"

#include <bit>

namespace {

enum class View { Hsb, LumaChroma };

// The deciding mask byte at or above which a hard blend takes the buffer.
constexpr int kHardThreshold = 128;

// Converts count 3-byte colour triples spaced step apart, in place.
void RgbToView(View view, std::uint8_t* p, std::ptrdiff_t step, std::size_t count)
{
    if (view == View::Hsb)
        RgbToHsb(count, step, p, p + 1, p + 2, step, p, p + 1, p + 2);
    else
        RgbToLumaChroma(count, step, p, p + 1, p + 2, step, p, p + 1, p + 2);
}

void ViewToRgb(View view, std::uint8_t* p, std::ptrdiff_t step, std::size_t count)
{
    if (view == View::Hsb)
        HsbToRgb(count, step, p, p + 1, p + 2, step, p, p + 1, p + 2);
    else
        LumaChromaToRgb(count, step, p, p + 1, p + 2, step, p, p + 1, p + 2);
}

// Grey byte v (behind an optional mask byte) becomes its view triple, back to front.
void GreyToView(View view, std::uint8_t* data, std::size_t count, bool has_mask)
{
    const std::size_t from = has_mask ? 2 : 1;
    const std::size_t to = has_mask ? 4 : 3;
    const std::size_t at = has_mask ? 1 : 0;
    // Each pixel grows, so the walk starts at the last one: without a mask, pixel 1 is read at
    // byte 1 and written to bytes 3 to 5, and going forward would overwrite greys not yet read.
    for (std::size_t i = count; i-- > 0;) {
        const std::uint8_t mask = data[i * from];
        // Read before any write, because pixel 0 lands on its own source and the HSB form puts a 0
        // there.
        const std::uint8_t v = data[i * from + at];
        std::uint8_t* out = data + i * to;
        if (has_mask)
            out[0] = mask;
        out[at] = view == View::Hsb ? 0 : v;
        out[at + 1] = 0;
        out[at + 2] = view == View::Hsb ? v : 0;
    }
}

// The view triple goes back to its grey byte (brightness or luma), front to back.
void ViewToGrey(View view, std::uint8_t* data, std::size_t count, bool has_mask)
{
    const std::size_t from = has_mask ? 4 : 3;
    const std::size_t to = has_mask ? 2 : 1;
    const std::size_t at = has_mask ? 1 : 0;
    const std::size_t keep = view == View::Hsb ? 2 : 0;
    // Pixels shrink here, so front to back is the safe order: with a mask, pixel 1 is read at
    // bytes 4 and 7 and written to bytes 2 and 3.
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t mask = data[i * from];
        const std::uint8_t v = data[i * from + at + keep];
        if (has_mask)
            data[i * to] = mask;
        data[i * to + at] = v;
    }
}

// After a CMYK mask the pixels lie 3 bytes apart, or 4 with the mask byte, although the code still
// names four channels; work done on the view must step by that.
void ToView(View view, std::uint8_t* data, std::uint8_t mask, std::size_t pixels)
{
    switch (mask) {
    case kChannelsGrey:
    case kChannelsGrey | kChannelMaskBit:
        GreyToView(view, data, pixels, mask & kChannelMaskBit);
        break;
    case kChannelsRgb:
        RgbToView(view, data, 3, pixels);
        break;
    case kChannelsRgb | kChannelMaskBit:
        RgbToView(view, data + 1, 4, pixels);
        break;
    case kChannelsCmyk:
        TmmRunCmykToRgb(pixels, 4, data, 3, data, false);
        RgbToView(view, data, 3, pixels);
        break;
    case kChannelsCmyk | kChannelMaskBit:
        TmmRunCmykToRgb(pixels, 5, data, 4, data, true);
        RgbToView(view, data + 1, 4, pixels);
        break;
    default:
        break;
    }
}

void FromView(View view, std::uint8_t* data, std::uint8_t mask, std::size_t pixels)
{
    switch (mask) {
    case kChannelsGrey:
    case kChannelsGrey | kChannelMaskBit:
        ViewToGrey(view, data, pixels, mask & kChannelMaskBit);
        break;
    case kChannelsRgb:
        ViewToRgb(view, data, 3, pixels);
        break;
    case kChannelsRgb | kChannelMaskBit:
        ViewToRgb(view, data + 1, 4, pixels);
        break;
    case kChannelsCmyk:
        // The view is undone while the pixels are still three bytes wide; only then do they widen
        // to four, so the buffer needs room for four bytes per pixel.
        ViewToRgb(view, data, 3, pixels);
        TmmRunRgbToCmyk(pixels, 3, data, 4, data, false);
        break;
    case kChannelsCmyk | kChannelMaskBit:
        ViewToRgb(view, data + 1, 4, pixels);
        TmmRunRgbToCmyk(pixels, 4, data, 5, data, true);
        break;
    default:
        break;
    }
}

template <bool Hard>
void Composite(std::uint8_t* image, const std::uint8_t* buffer, std::uint8_t requested_mask,
               std::size_t count)
{
    const bool buffer_has_mask = requested_mask & kChannelMaskBit;
    // The image always carries a mask byte, so 0x07 and 0x87 both give 4. Only the number of bits
    // counts, not which channels they name.
    const int image_size = std::popcount(static_cast<unsigned>(requested_mask | kChannelMaskBit));
    if (image_size != 2 && image_size != 4 && image_size != 5)
        return;
    const int channels = image_size - 1;
    // For 0x07 the buffer advances 3 bytes per pixel while the image advances 4.
    const int buffer_size = buffer_has_mask ? image_size : channels;
    const int first = buffer_has_mask ? 1 : 0;  // first channel byte in the buffer pixel
    for (std::size_t i = 0; i < count; ++i, image += image_size, buffer += buffer_size) {
        const std::uint8_t decider = buffer_has_mask ? buffer[0] : image[0];
        // The mask byte is replaced even where the decider leaves the channels alone, as with a
        // hard blend at 100.
        if (buffer_has_mask)
            image[0] = buffer[0];
        if constexpr (Hard) {
            if (decider >= kHardThreshold)
                for (int c = 0; c < channels; ++c)
                    image[1 + c] = buffer[first + c];
        } else {
            // With decider 128, w is 129: image 100 and buffer 200 give (100 * 127 + 200 * 129) >>
            // 8 = 150. The two weights sum to 256, so equal values stay unchanged and the result
            // fits a byte.
            const int w = MaskWeight(decider);
            for (int c = 0; c < channels; ++c)
                image[1 + c] = static_cast<std::uint8_t>((image[1 + c] * (256 - w) + buffer[first + c] * w) >> 8);
        }
    }
}

}  // namespace

void TmmRegionToHsb(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels)
{
    ToView(View::Hsb, data, requested_mask, pixels);
}

void TmmRegionFromHsb(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels)
{
    FromView(View::Hsb, data, requested_mask, pixels);
}

void TmmRegionToLumaChroma(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels)
{
    ToView(View::LumaChroma, data, requested_mask, pixels);
}

void TmmRegionFromLumaChroma(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels)
{
    FromView(View::LumaChroma, data, requested_mask, pixels);
}

void CompositeThroughMaskSoft(std::uint8_t* image, const std::uint8_t* buffer,
                              std::uint8_t requested_mask, std::size_t count)
{
    Composite<false>(image, buffer, requested_mask, count);
}

void CompositeThroughMaskHard(std::uint8_t* image, const std::uint8_t* buffer,
                              std::uint8_t requested_mask, std::size_t count)
{
    Composite<true>(image, buffer, requested_mask, count);
}
