#pragma once
// The program's own colour dialog: a hue-and-saturation wheel with a marker,
// a brightness scroll bar, a swatch of the colour and number fields for red,
// green, blue and for hue, saturation and brightness, all kept in step in
// the shared colour model. The painting shell opens it for its colour slots,
// the palette window from its swatch.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/resource_table.h"

constexpr std::int16_t kColorPickerTemplate = rid::dlg::kColorPicker;
// Controls of the template.
constexpr int kColorPickerWheel = 499;
constexpr int kColorPickerBrightnessBar = 500;
constexpr int kColorPickerSwatch = 501;
constexpr int kColorPickerRed = 502;
constexpr int kColorPickerGreen = 503;
constexpr int kColorPickerBlue = 504;
constexpr int kColorPickerHue = 505;
constexpr int kColorPickerSaturation = 506;
constexpr int kColorPickerBrightness = 507;

// Told the outcome: accepted 1 after OK (colour and inks written back), 0
// after Cancel (the caller's values as they were).
using ColorPickerCallback = void (*)(std::uint8_t* colour, std::uint8_t* inks, int accepted);

// Runs the picker modally over the owner (0 the main window, or a recorded
// dialog handle) on colour (red, green, blue) and inks (cyan, magenta,
// yellow, black); with inksFirst the colour is computed from the inks, else
// the inks from the colour. Answers 1, or 0 when the wheel images cannot be
// had (nothing opens).
int ColorPicker(std::uint8_t* colour, std::uint8_t* inks, int inksFirst, ColorPickerCallback callback,
                std::uint32_t owner);

// Where the picker's wheel lies in its dialog while it is open (tests).
Rect16 ColorPickerWheelRect();
// Frees the picker's wheel images (shut-down and tests).
void ColorPickerShutdown();
