#pragma once
// The pixel work of the region buffers: converting a buffer's pixels in place
// to and from the HSB and luma/chroma views, and blending written pixels into
// an image through its mask. The region buffers call these on each band; the
// colour tools and filters may call them directly.
//
// A region pixel holds one byte per bit of the requested channel mask, the
// mask byte (bit 7) first, then the channels in bit order.

#include <cstddef>
#include <cstdint>

// Channel-mask codes the converters know.
constexpr std::uint8_t kChannelsGrey = 0x01;
constexpr std::uint8_t kChannelsRgb = 0x07;
constexpr std::uint8_t kChannelsCmyk = 0x0F;
constexpr std::uint8_t kChannelMaskBit = 0x80;

// Weight of a mask byte in a blend, out of 256: 0 for 0, m + 1 otherwise, so
// that 255 weighs fully.
constexpr int MaskWeight(std::uint8_t m)
{
    return m == 0 ? 0 : m + 1;
}

// In-place view converters of count region pixels with the requested channel
// mask. To a view: grey (0x01, 0x81) grows to three bytes, (0, 0, v) for HSB
// and (v, 0, 0) for luma/chroma; RGB (0x07, 0x87) is converted; CMYK (0x0F,
// 0x8F) goes to RGB through the separation tables (shrinking by a byte) and
// then to the view. Back: the reverse, grey keeping brightness or luma. Other
// masks are left unchanged. data must hold the larger of the two pixel forms.
void TmmRegionToHsb(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels);
void TmmRegionFromHsb(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels);
void TmmRegionToLumaChroma(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels);
void TmmRegionFromLumaChroma(std::uint8_t* data, std::uint8_t requested_mask, std::size_t pixels);

// Blends count buffer pixels into image pixels that were read with the mask
// byte first (requested_mask | 0x80). With the mask bit requested the buffer's
// own mask byte decides and replaces the image's; without it the image's mask
// byte decides and stays. Soft: channel = (image (256 - w) + buffer w) >> 8.
// Hard: the buffer's channel where the deciding byte is 128 or more. Image
// pixels of other than 2, 4 or 5 bytes are left unchanged.
void CompositeThroughMaskSoft(std::uint8_t* image, const std::uint8_t* buffer,
                              std::uint8_t requested_mask, std::size_t count);
void CompositeThroughMaskHard(std::uint8_t* image, const std::uint8_t* buffer,
                              std::uint8_t requested_mask, std::size_t count);
