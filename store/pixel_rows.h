#pragma once
// Row converters between grey, RGB and CMYK rows, a byte inverter and a
// red/blue swapper. Rows are contiguous: grey 1 byte a pixel, RGB 3 (red,
// green, blue), CMYK 4 (cyan, magenta, yellow, black). Counts are pixels.
// The converters that grow a row (grey to RGB, RGB to CMYK) run back to front
// and the others front to back, so that output and input may be one buffer.

#include <cstddef>
#include <cstdint>

// grey = (77 red + 150 green + 29 blue) >> 8.
void PixRgbToGray(std::uint8_t* grey, const std::uint8_t* rgb, std::size_t n);
void PixGrayToRgb(std::uint8_t* rgb, const std::uint8_t* grey, std::size_t n);
// Through the separation tables.
void PixCmykToRgb(std::uint8_t* rgb, const std::uint8_t* cmyk, std::size_t n);
void PixRgbToCmyk(std::uint8_t* cmyk, const std::uint8_t* rgb, std::size_t n);
// Overwrites cmyk with the RGB row on the way.
void PixCmykToGray(std::uint8_t* grey, std::uint8_t* cmyk, std::size_t n);
// cmyk must hold 4 n bytes; grey may lie at its start.
void PixGrayToCmyk(std::uint8_t* cmyk, const std::uint8_t* grey, std::size_t n);
// Every byte b becomes 255 - b.
void PixInvert(std::uint8_t* bytes, std::size_t n);
// Swaps the first and third byte of each 3-byte pixel.
void PixSwapRedBlue(std::uint8_t* rgb, std::size_t n);
