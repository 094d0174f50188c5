#pragma once
// The colour palette window: a modeless window (template 217) showing the
// 256 colours of the palette (tools/palette_colours.h) as a grid of 6 rows by
// 43 columns, filled column by column, with a swatch of the foreground
// colour. A left click takes a colour as the foreground, a right click as the
// background, Shift and a click puts the standard colour back; a double click
// edits the colours (modes 2 and 3) and a double click on the swatch opens the
// colour picker. It opens hidden or shown at start-up, is shown and hidden by
// the Colour Palette command and saves its place ("Settings"/"PalettePos") at
// shut-down.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/resource_table.h"
#include "platform/window.h"

class CFileSpec;
struct ViewContext;

constexpr std::int16_t kPalWindowTemplate = rid::dlg::kColourPalette;
constexpr int kPalWindowGridItem = 465;
constexpr int kPalWindowSwatchItem = 484;
// Labels: 469, 471 and 472 name the colour's components; 466, 474 and 475
// are disabled while an indexed image's table is shown.
constexpr int kPalWindowLabel1 = 469;
constexpr int kPalWindowLabel2 = 471;
constexpr int kPalWindowLabel3 = 472;
constexpr int kPalWindowControls[3] = {466, 474, 475};
constexpr int kPalWindowRows = 6;
constexpr int kPalWindowColumns = 43;
// The window's default place: this far from the main window's left and
// above the bottom of its client area (and above the row where minimised
// document windows lie).
constexpr int kPalWindowDefaultX = 2;
constexpr int kPalWindowDefaultBottomGap = 24;
// A shown window that overlaps the screen by no more than this is placed anew.
constexpr int kPalWindowMinOverlap = 4;

// Opens the window (once), hidden; its colours start as the standard palette.
void ColorPaletteWindow(bool show);
// Shows or hides the window at a point of the main window's client area
// (x 0 or less: the default place), kept on the screen.
void PalWindowShowAt(bool shown, Point16 clientPos);
// Saves "PalettePos" and closes the window (shut-down).
void PalWindowSavePos();
Hwnd PalWindowHandle();
// The window follows the view's image: the mode, its colours, the labels,
// the grid and the swatch. With an indexed image the current colours become
// their nearest entries of its table.
void PalWindowSyncImage(ViewContext* view);
// The view's indexed picture has a new table made by editing the one shown
// (its pixels keep their entries): the paint colours stay on their entries,
// in their new colours, here and through an Undo or Redo of the edit. Then
// as PalWindowSyncImage.
void PalWindowTableEdited(ViewContext* view);
// Redraws the swatch (the foreground changed elsewhere).
void PalWindowRefresh();
// The grid's rectangle and cell size in the window's client area (tests and
// the pointer).
Rect16 PalWindowGridRect();
int PalWindowCellSize();
// The swatch item's rectangle in the window's client area (empty while the
// window is not open).
Rect16 PalWindowSwatchRect();

// The palette file commands: write the shown colours, or read a file into
// them and hand them to the current indexed image as its colour table (with
// undo). True on success; a failure leaves everything as it was.
bool PalWindowSaveFile(const CFileSpec& path);
bool PalWindowLoadFile(const CFileSpec& path);

// A palette editor: edits count colours of 4 bytes in place; nonzero when
// they were changed (and handed to the current indexed image).
using PalWindowEditor = int (*)(std::uint8_t* colours, int count);
// Runs the editor on the shown 256 colours and, when it changed them, shows
// them (keeping them as the standard palette in that mode). True then.
bool PalWindowEdit(PalWindowEditor editor);
