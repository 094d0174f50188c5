#pragma once
// Colours as the drawing layer takes them: 0x00BBGGRR, red in the low byte, the
// layout the program's option record and its files keep.

#include <cstdint>

using ColorRef = std::uint32_t;

// "No colour": an image list drawn with it keeps the destination under masked pixels.
constexpr ColorRef kClrNone = 0xFFFFFFFFu;

constexpr ColorRef Rgb(int r, int g, int b)
{
    return static_cast<ColorRef>((r & 0xFF) | ((g & 0xFF) << 8) | ((b & 0xFF) << 16));
}
constexpr int RedOf(ColorRef c) { return static_cast<int>(c & 0xFF); }
constexpr int GreenOf(ColorRef c) { return static_cast<int>((c >> 8) & 0xFF); }
constexpr int BlueOf(ColorRef c) { return static_cast<int>((c >> 16) & 0xFF); }
