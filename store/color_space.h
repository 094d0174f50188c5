#pragma once
// Pixel converters between RGB and the two other colour spaces the program
// hands to filters and colour tools: hue, saturation and brightness (HSB) and
// luma with two chroma bytes; the chroma gamut limiter; and the store's
// RGB <-> CMYK entry points over the separation tables.
//
// The planar converters take a count, a step (bytes between successive pixels
// of every channel) and one pointer per channel, so interleaved pixels are
// passed as pointers one byte apart with step 3 (or 4 behind a mask byte).
// Source and destination may be the same pixels.
//
// HSB: hue 0..251 with 42 steps a sixth of the circle (0 red, 42 yellow, 84
// green, 126 cyan, 168 blue, 210 magenta), saturation 0..255, brightness the
// largest of red, green and blue. Luma/chroma: Y is the BT.601 luma; the two
// opponent colour differences are stored with 128 added (128 neutral).

#include <cstddef>
#include <cstdint>

constexpr int kHueSixth = 42;
constexpr int kHueRange = 6 * kHueSixth;  // 252
constexpr std::uint8_t kChromaNeutral = 128;

void RgbToHsb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
              const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
              std::uint8_t* hue, std::uint8_t* saturation, std::uint8_t* brightness);

void HsbToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* hue,
              const std::uint8_t* saturation, const std::uint8_t* brightness,
              std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);

void RgbToLumaChroma(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                     const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
                     std::uint8_t* luma, std::uint8_t* chroma1, std::uint8_t* chroma2);

void LumaChromaToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* luma,
                     const std::uint8_t* chroma1, const std::uint8_t* chroma2,
                     std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green,
                     std::uint8_t* blue);

// Scales the chroma of each pixel in place by scale1 and scale2 (in 1/256) and
// pulls it back towards neutral so that no RGB component leaves 0..255. With a
// mask (same step), pixels whose mask byte is 0 are left alone.
void LimitChromaGamut(const std::uint8_t* mask, std::size_t count, std::ptrdiff_t step,
                      std::uint8_t* luma, std::uint8_t* chroma1, std::uint8_t* chroma2, int scale1,
                      int scale2);

// Fills 256 (luma, chroma1, chroma2) triples, 768 bytes: entry i has luma
// min(255, (divisor / 2 + 256 i) / divisor) (a divisor below 2 counts as 1) and
// the given chroma, limited to the gamut with both scales = scale.
void BuildChromaLimitTable(std::uint8_t* table, std::uint8_t chroma1, std::uint8_t chroma2,
                           int scale, int divisor);

// RGB <-> CMYK with one pointer per channel, through the separation tables.
void TmmRgbToCmyk(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* red,
                  const std::uint8_t* green, const std::uint8_t* blue, std::ptrdiff_t target_step,
                  std::uint8_t* cyan, std::uint8_t* magenta, std::uint8_t* yellow, std::uint8_t* black);
void TmmCmykToRgb(std::size_t count, std::ptrdiff_t source_step, const std::uint8_t* cyan,
                  const std::uint8_t* magenta, const std::uint8_t* yellow, const std::uint8_t* black,
                  std::ptrdiff_t target_step, std::uint8_t* red, std::uint8_t* green, std::uint8_t* blue);

// Interleaved runs through the separation tables; pixel sizes are the byte
// distances between pixels, and with has_mask a mask byte in front of each
// pixel is carried over. The RGB to CMYK run works from the last pixel back, so
// a run can grow in place from 3- (4-) to 4- (5-) byte pixels; the other runs
// front to back and may shrink in place.
void TmmRunRgbToCmyk(std::size_t count, int source_pixel_size, const std::uint8_t* source,
                     int target_pixel_size, std::uint8_t* target, bool has_mask);
void TmmRunCmykToRgb(std::size_t count, int source_pixel_size, const std::uint8_t* source,
                     int target_pixel_size, std::uint8_t* target, bool has_mask);
