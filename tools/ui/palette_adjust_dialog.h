#pragma once
// The palette adjust dialog (template 703): brightness, contrast and a tint
// toward a hue applied to every entry of a colour list at once, shown live in
// a colour table; and the palette blend dialog (template 702): two entries
// picked on the colour table (the start with the left button or the keys,
// the end with the right button or Shift and the keys), their colours
// edited in RGB or in hue, saturation and brightness, and the entries
// between them filled with a straight gradient. Both work on a copy: OK copies the edited colours into
// the caller's list and hands them to the current indexed image as its
// colour table (with undo); Cancel changes nothing.

#include <cstdint>

#include "platform/resource_table.h"

constexpr std::int16_t kPaletteAdjustTemplate = rid::dlg::kPaletteAdjust;
constexpr int kPaletteAdjustBars[4] = {2054, 2057, 2060, 2063};
constexpr int kPaletteAdjustSliders[4] = {2055, 2058, 2061, 2064};
constexpr int kPaletteAdjustEdits[4] = {2056, 2059, 2062, 2065};
constexpr int kPaletteAdjustTable = 2066;
constexpr int kPaletteAdjustReset = 2067;

constexpr std::int16_t kPaletteBlendTemplate = rid::dlg::kPaletteBlend;
constexpr int kPaletteBlendModel = 2053;
constexpr int kPaletteBlendLabels[3] = {2054, 2055, 2056};
constexpr int kPaletteBlendIndex[2] = {2057, 2058};
constexpr int kPaletteBlendSwatch[2] = {2059, 2060};
// The edits of the start colour [0][k] and of the end colour [1][k].
constexpr int kPaletteBlendEdits[2][3] = {{2061, 2063, 2065}, {2062, 2064, 2066}};
constexpr int kPaletteBlendSpins[2][3] = {{2067, 2069, 2071}, {2068, 2070, 2072}};
constexpr int kPaletteBlendRestore[2] = {2073, 2074};
constexpr int kPaletteBlendTable = 2075;
constexpr int kPaletteBlendBlend = 2076;

// The most colours the colour table of the dialogs shows (6 x 43).
constexpr int kPaletteDialogMaxColours = 258;

// 0 when the list is missing, count is not 1..258, memory is short or the
// user cancelled; otherwise what handing the colours to the image answered.
int PaletteAdjustDialog(std::uint8_t* entries, int count);
int PaletteRemapDialog(std::uint8_t* entries, int count);

// The blend dialog's colour model, kept while the program runs: 0 RGB, 1 HSB.
int PaletteColourModel();
