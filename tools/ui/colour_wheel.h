#pragma once
// The hue-and-saturation wheel of the colour dialogs: a disc of radius 60 in
// a 121 x 121 square, hue turning counter-clockwise from the right (90 up),
// saturation growing from the centre, drawn at one brightness; and a small
// exclusive-or ring as its marker, so that drawing the marker twice erases it.
//
// Two images of 4 bytes a pixel make a wheel: the shape image (byte 0 is 1 on
// the disc; then hue 0..251, saturation and brightness 0..255; off the disc
// 0, 0, 0, 255) and the colour image (the shape converted to red, green, blue
// in bytes 1..3, white off the disc).
//
// The colour picker keeps a wheel of its own; the wheel service below serves
// the dialogs that choose a hue and saturation.

#include <cstdint>
#include <span>

#include "dialogs/dialog.h"
#include "platform/memory_block.h"
#include "platform/status.h"
#include "platform/geometry.h"

struct ViewContext;

constexpr int kWheelSize = 121;
constexpr int kWheelCentre = 60;
constexpr int kWheelRadius = 60;
constexpr int kWheelPixelBytes = 4;
constexpr int kWheelRowBytes = kWheelSize * kWheelPixelBytes;  // 484
constexpr int kWheelBytes = kWheelRowBytes * kWheelSize;       // 58564
// Half the marker ring's box.
constexpr int kWheelMarkerHalf = 3;

// The two images of one wheel, in movable memory, locked while held.
struct WheelImages {
    BlockHandle shapeBlock = 0;
    BlockHandle colourBlock = 0;
    std::uint8_t* shape = nullptr;
    std::uint8_t* colour = nullptr;
};
// Allocates and builds the shape; kStatusNoMemory with nothing left held.
Status WheelImagesMake(WheelImages& wheel);
void WheelImagesFree(WheelImages& wheel);

// The angle in degrees, counter-clockwise from the right, of (dx, dy) with
// dy up, found without trigonometry (0 for the centre, 360 straight right).
int WheelAngle(int dx, int dy);
// The half-width of the disc on each row (Bresenham's circle of radius 60).
void WheelRowHalfWidths(std::span<int, kWheelSize> halfWidths);
// Fills a shape image of kWheelBytes.
void WheelBuildShape(std::span<std::uint8_t, kWheelBytes> shape);
// Puts the brightness (percent) into the shape's disc and converts it into
// the colour image.
void WheelApplyBrightness(std::span<std::uint8_t, kWheelBytes> shape, std::span<std::uint8_t, kWheelBytes> colour,
                          int brightness);
// The marker's centre relative to the wheel's top-left.
Point16 WheelMarkerCentre(int hue, int saturation);
// Whether (x, y), relative to the wheel's top-left, lies on the disc of a
// shape image.
bool WheelOnDisc(const std::uint8_t* shape, int x, int y);
// Draws a colour image with its top-left at window point (left, top).
void WheelDrawImage(ViewContext* context, const std::uint8_t* colour, int left, int top);
void WheelDrawMarker(ViewContext* context, int left, int top, int hue, int saturation);

// ---- the wheel service -----------------------------------------------------

// 0, or kStatusNoMemory with everything freed again.
Status ColorWheelInit();
void ColorWheelFree();
// Centres the wheel in the dialog item (at least 1 pixel in) and draws into
// the dialog's window.
void ColorWheelPlace(DialogHandle dialog, const Rect16& item);
void ColorWheelBuild(int brightness);
void ColorWheelDraw();
void ColorWheelDrawMarker(int hue, int saturation);
// 1 when the point (window coordinates) lies on the disc: the marker at the
// given hue and saturation is erased, hue and saturation become those of the
// wheel's pixel there and the marker is drawn at them. 0 and nothing changed
// otherwise.
int ColorWheelHitTest(Point16 point, std::int16_t* hue, std::int16_t* saturation);
// The service's wheel top-left in the window (tests).
Point16 ColorWheelOrigin();
// Back to no wheel (tests).
void ColorWheelReset();
