#pragma once
// Dialog units. Templates are laid out in units of the dialog font: a quarter
// of its average character width across, an eighth of its height down. The
// base is fixed rather than measured from whatever font the machine has, so
// every layout and control rectangle is the same everywhere.

#include <cstdint>

#include "platform/geometry.h"

// The average width and the height of the dialog font the templates were
// drawn with, at 96 dots per inch.
constexpr int kDialogBaseX = 6;
constexpr int kDialogBaseY = 13;

// What the dialog base-unit query answers by default (its low word). The
// user-item adjustment of the dialog framework happens only when it differs.
constexpr int kDefaultDialogBaseUnit = 8;

// a * b / c rounded half away from zero, as the classic MulDiv; 0 when c is 0.
int MulDivRound(int a, int b, int c);

int DialogUnitsToPixelsX(int units);
int DialogUnitsToPixelsY(int units);

// A template rectangle (x, y, width, height in dialog units) in pixels; each of
// the four numbers is converted on its own, as the system did for controls.
Rect16 MapDialogRect(int x, int y, int width, int height);

// The dialog base units the framework asks for (low word); tests set other values.
int GetDialogBaseUnits();
void SetDialogBaseUnitsForTests(int units);
