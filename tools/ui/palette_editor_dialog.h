#pragma once
// The colour array editor (template 700): a modal dialog that edits a list of
// up to 258 colours (4 bytes each: red, green, blue, spare) shown in a colour
// table of 6 rows by 43 columns, column by column. The user picks an entry
// (a click, or the arrows, Home and End while the table has the keyboard)
// and sets its colour with three sliders over colour ramps, in the RGB or the
// HSB model. It works on a copy: OK copies the edited colours into the
// caller's list and hands them to the current indexed image as its colour
// table (with undo); Cancel changes nothing.

#include <cstdint>

#include "platform/resource_table.h"

constexpr std::int16_t kColorArrayEditorTemplate = rid::dlg::kColourArrayEditor;
constexpr int kColorArrayMaxColours = 258;
constexpr int kColorArrayLabels[3] = {2051, 2052, 2053};
constexpr int kColorArrayEdits[3] = {2054, 2055, 2056};
constexpr int kColorArraySliders[3] = {2057, 2058, 2059};
constexpr int kColorArrayRamps[3] = {2060, 2061, 2062};
constexpr int kColorArrayIndex = 2063;
constexpr int kColorArraySwatch = 2064;
constexpr int kColorArrayModel = 2065;
constexpr int kColorArrayTable = 2066;
constexpr int kColorArrayRestore = 2067;

// 0 when the list is missing, count is not 1..258, memory is short or the
// user cancelled; otherwise what handing the colours to the image answered
// (1, or 0 when no undo version could be taken).
int ColorArrayEditor(std::uint8_t* colours, int count);

// The model kept from one run to the next: 0 RGB, 1 HSB.
int ColorArrayEditorModel();
