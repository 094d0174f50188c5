#pragma once
// Colour ramps for the colour editors and the adjustment dialogs: a smooth
// blend between two colours, in RGB or in hue, saturation and brightness,
// across or down a rectangle of a window, drawn through the display's row
// converters so that it dithers and uses the screen palette as images do.
// Also the replacement of the current indexed image's palette, with undo.

#include <cstdint>
#include <span>

#include "platform/window.h"
#include "platform/geometry.h"

struct ViewContext;

// Ramp pixels are 4 bytes: 255 (the mask byte), red, green, blue.
constexpr int kRampPixelBytes = 4;
// The display mode of ramp drawing: three colour channels behind a mask byte.
constexpr std::uint16_t kRampDisplayMode = 135;

// Fills width x height ramp pixels (rows top-down, 4 bytes each) with a ramp
// from the first to the second value of each channel, left to right or, with
// vertical, top to bottom. The end value itself is never reached: column x
// holds a + x (b - a) / width, truncated.
void GradFillRgbRamp(std::span<std::uint8_t> pixels, int width, int height, bool vertical, int r1, int r2, int g1,
                     int g2, int b1, int b2);
// The same in hue (degrees), saturation and brightness (percent); each column
// or row is converted to RGB from the running values, each truncated.
void GradFillHsbRamp(std::span<std::uint8_t> pixels, int width, int height, bool vertical, int h1, int h2, int s1,
                     int s2, int v1, int v2);

// Draw a ramp into the rectangle of the window. Nothing is drawn when the
// rectangle is empty or the pixel block cannot be had.
void GradBuildRgbRamp(Hwnd window, const Rect16& rect, int r1, int r2, int g1, int g2, int b1, int b2);
void GradBuildHsbRamp(Hwnd window, const Rect16& rect, int h1, int h2, int s1, int s2, int v1, int v2);
void GradBuildRgbRampVertical(Hwnd window, const Rect16& rect, int r1, int r2, int g1, int g2, int b1, int b2);
void GradBuildHsbRampVertical(Hwnd window, const Rect16& rect, int h1, int h2, int s1, int s2, int v1, int v2);

// Draws prepared ramp pixels (width x height) with their top-left at the
// rectangle's top-left.
void ColourRampBlit(Hwnd window, const Rect16& rect, const std::uint8_t* pixels, int width, int height);

// Replaces the palette of the current view's indexed image with the first
// colours of the list (4 bytes each: red, green, blue and an ignored byte).
// Entries beyond the list or the image's colour count keep their colours;
// the pixels are not touched. Answers 1, also when there is nothing to do
// (no view, not an indexed image, an empty list), or 0 when no undo version
// could be taken.
int GradApplyPalette(const std::uint8_t* colours, int count);

