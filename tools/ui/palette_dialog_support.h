#pragma once
// What the palette dialogs share: a drawing context on a dialog window for
// the display's row converters, drawing colour pixels and swatches through
// it, and the keys that move the chosen entry of their colour tables.

#include <cstdint>

#include "dialogs/dialog.h"
#include "platform/geometry.h"
#include "platform/window.h"
#include "tools/ui/colour_table.h"

struct ViewContext;

// A context drawing into the window, its frame the given rectangle, in the
// display mode of three colour channels behind a mask byte.
void PaletteDialogContext(ViewContext& context, Hwnd window, Rect16 frame);

// Draws width x height pixels of 4 bytes (a spare byte, red, green, blue)
// with their top-left at (x, y).
void PaletteDrawPixels(ViewContext* context, int x, int y, int width, int height, const std::uint8_t* pixels);

// Fills the rectangle with the colour inside a one-pixel black border.
// Nothing for a rectangle of 2 pixels or less across or down.
void PaletteDrawSwatch(ViewContext* context, Rect16 rect, const std::uint8_t rgb[3]);

// The rectangle shrunk by n pixels on each side.
Rect16 PaletteInset(Rect16 r, int n);

// The step a key heard by a palette dialog's key callback makes on its colour
// table (item tableId): the arrows a cell, Home the first entry, End the
// last, Shift or not. False for other keys, for a key held with Control and
// while the keyboard is on another control.
bool PaletteTableKeyStep(DialogHandle dialog, int tableId, int code, ColorTableStep* step);
