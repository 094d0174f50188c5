#pragma once
// The palette editor with the colour field (template 701): a modal dialog
// that edits a list of up to 258 colours shown in a colour table. The user
// picks an entry (a click, or the arrows, Home and End while the table has
// the keyboard) and sets its colour in a two-dimensional field of two
// components beside a slider of the third, or by number, in the RGB, HSB or
// CMY model. It works on a copy: OK copies the edited colours into the
// caller's list and hands them to the current indexed image as its colour
// table (with undo); Cancel changes nothing.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/resource_table.h"

constexpr std::int16_t kPaletteColourTemplate = rid::dlg::kPaletteColour;
constexpr int kPaletteColourField = 2052;
constexpr int kPaletteColourRamp = 2053;
constexpr int kPaletteColourSwatch = 2054;
constexpr int kPaletteColourTable = 2055;
constexpr int kPaletteColourSlider = 2056;
constexpr int kPaletteColourModel = 2057;
constexpr int kPaletteColourComponent = 2058;
constexpr int kPaletteColourLabels[3] = {2059, 2060, 2061};
constexpr int kPaletteColourEdits[3] = {2062, 2063, 2064};
constexpr int kPaletteColourSpins[3] = {2065, 2066, 2067};
constexpr int kPaletteColourRestore = 2068;

// 0 when the list is missing, count is not 1..258, memory is short or the
// user cancelled; otherwise what handing the colours to the image answered.
int PaletteColorDialog(std::uint8_t* colours, int count);

// The model kept from one run to the next: 0 RGB, 1 HSB, 2 CMY.
int PaletteColorDialogModel();

// The field's rectangle in the dialog's client area while the dialog is
// open (the pixels that show colours), empty otherwise.
Rect16 PaletteColorDialogField();
