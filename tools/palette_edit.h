#pragma once
// The arithmetic of the palette editors: brightness, contrast and a tint
// applied to every entry of a colour list; a straight blend between two
// entries; and the two-dimensional colour field, which shows two components
// of a colour model across and down while the third stays fixed.
//
// Colour lists hold 4 bytes per entry: red, green, blue and a spare byte that
// is never changed.

#include <cstdint>
#include <span>

constexpr int kPaletteEntryBytes = 4;

// Brightness, contrast and tint amount run -100..100, the tint's hue 0..360.
struct PaletteAdjustValues {
    int brightness = 0;
    int contrast = 0;
    int hue = 0;
    int amount = 0;
};

// The 256-level table of a brightness and a contrast: a positive contrast
// clips both ends by that many levels and stretches the rest, a negative one
// squeezes the levels into -c..255+c; the brightness is then added.
void PaletteAdjustTable(int brightness, int contrast, std::uint8_t table[256]);

// Out gets count entries of initial through the table, then pushed toward the
// tint's hue (a negative amount tints toward the opposite hue). The spare
// bytes are copied unchanged.
void PaletteAdjustCompute(const std::uint8_t* initial, std::uint8_t* out, int count, const PaletteAdjustValues& v);

// The hue opposite on the hue circle (hue + 180, or hue - 180 from 180 on).
int PaletteOppositeHue(int hue);

// Fills the entries strictly between the lower and the higher of start and
// end with a straight gradient from the colour given for the lower one toward
// the colour given for the higher one: with n = |end - start|, entry
// lower + k gets low + k (high - low) / (n + 1), truncated. The two end entries
// are left alone; indexes outside 0..count-1 do nothing.
void PaletteRemapBlend(std::uint8_t* entries, int count, int start, int end, const std::uint8_t startRgb[3],
                       const std::uint8_t endRgb[3]);

// ---- the colour field ---------------------------------------------------------------

enum class PaletteModel : int { kRgb = 0, kHsb = 1, kCmy = 2 };

// The largest value of a component (0 red/hue/cyan, 1, 2) in a model.
int PaletteComponentTop(PaletteModel model, int component);

// The two components shown across and down when `fixed` stays put: the other
// two in their order.
int PaletteFieldAcross(int fixed);
int PaletteFieldDown(int fixed);

// RGB of three values of a model (HSB in display units).
void PaletteModelToRgb(PaletteModel model, const int values[3], std::uint8_t rgb[3]);
void PaletteRgbToModel(PaletteModel model, const std::uint8_t rgb[3], int values[3]);

// A point of a field `extent` pixels long (the last pixel included) as a
// value from `from` (first pixel) to `to` (last pixel), rounded to the
// nearest; a point outside is taken at its end.
int PaletteFieldValueAt(int offset, int extent, int from, int to);
// The pixel that shows a value: the inverse of the above, rounded.
int PaletteFieldOffsetOf(int value, int extent, int from, int to);

// Fills width x height pixels (rows top-down, 4 bytes each: 255, red, green,
// blue) with the field of the model: the fixed component at its value, the
// across component from 0 at the left to its top at the right, the down
// component from its top at the top to 0 at the bottom. Each pixel's values
// are interpolated in floating point and truncated.
void PaletteFillField(std::span<std::uint8_t> pixels, int width, int height, PaletteModel model, int fixed,
                      const int values[3]);
