#pragma once
// The colour forms the colour dialogs show and edit: red, green and blue
// bytes; hue in degrees (0..360) with saturation and brightness in percent
// (0..100), the "display" units of the number fields; and four ink bytes.
// The conversions go through the store's HSB and separation converters, so a
// colour chosen in a dialog matches what the filters compute from it.

#include <cstdint>

// The values the colour dialogs edit together.
struct SharedColorModel {
    std::uint8_t red = 0;
    std::uint8_t green = 0;
    std::uint8_t blue = 0;
    std::int16_t hue = 0;         // degrees 0..360
    std::int16_t saturation = 0;  // percent 0..100
    std::int16_t brightness = 0;  // percent 0..100
    std::uint8_t cyan = 0;
    std::uint8_t magenta = 0;
    std::uint8_t yellow = 0;
    std::uint8_t black = 0;
};

constexpr std::int16_t kHueDegrees = 360;
constexpr std::int16_t kPercentFull = 100;

// The one model that the colour picker and the colour editors share.
SharedColorModel& SharedColors();
void SharedColorsReset();

// Hue 0..360 and saturation and brightness 0..100 from R, G, B. A stored hue
// outside the hue circle shows as 0.
void ColorRgbToHsbDisplay(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::int16_t* hue,
                          std::int16_t* saturation, std::int16_t* brightness);
// R, G, B from hue, saturation and brightness in display units; values
// outside those ranges are taken at the nearest end.
void ColorHsbDisplayToRgb(int hue, int saturation, int brightness, std::uint8_t* r, std::uint8_t* g,
                          std::uint8_t* b);
// One colour through the separation tables; inks are cyan, magenta, yellow, black.
void ColorRgbToCmyk(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t inks[4]);
void ColorCmykToRgb(const std::uint8_t inks[4], std::uint8_t* r, std::uint8_t* g, std::uint8_t* b);
void ColorHsbToCmyk(int hue, int saturation, int brightness, std::uint8_t inks[4]);
void ColorCmykToHsb(const std::uint8_t inks[4], std::int16_t* hue, std::int16_t* saturation,
                    std::int16_t* brightness);
// Each byte becomes 255 minus itself (both directions).
void ColorRgbToCmy(const std::uint8_t in[3], std::uint8_t out[3]);
void ColorCmyToRgb(const std::uint8_t in[3], std::uint8_t out[3]);
