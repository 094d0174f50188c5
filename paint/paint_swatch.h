#pragma once
// The current paint colours as a swatch: the background square behind at the
// top left, the foreground square over it at the bottom right, offset by half
// a cell, both outlined in black; and the colour state brought up to date
// after the current colours changed.

#include <cstdint>
#include <vector>

// Each pixel is a mask byte (255: shown) followed by red, green, blue.
constexpr int kSwatchPixelBytes = 4;

struct PaintSwatchImages {
    int cell = 0;  // side of each square in pixels
    std::vector<std::uint8_t> back;  // cell x cell pixels, drawn at the rectangle's top left
    std::vector<std::uint8_t> fore;  // cell x cell pixels, drawn half a cell right and down
};

// The two squares for a target rectangle of the width: 32-pixel cells when
// the rectangle is wider than 18 pixels, else 12-pixel ones.
PaintSwatchImages PaintSwatchBuild(int rectWidth, const std::uint8_t fore[3], const std::uint8_t back[3]);

// After the current colours changed: on a 32-bit current image (with a view
// open) the RGB forms of both colours come from their four-ink forms; then
// the colour model follows the foreground.
void PaintColorsRefresh();

// At start-up: the colour model is RGB and follows the option record's
// foreground.
void PaintColorsReset();
