#pragma once
// What a device context reports about its device. Screens are true colour
// here; the display code's 8-bit paths stay testable through a switch that
// makes the screen report 8 bits without changing how anything is drawn.
// Palettes have nothing to do on a true-colour surface.

class Dc;

constexpr int BITSPIXEL = 12;
constexpr int PLANES = 14;
constexpr int NUMCOLORS = 24;
constexpr int RASTERCAPS = 38;
constexpr int LOGPIXELSX = 88;
constexpr int LOGPIXELSY = 90;
constexpr int SIZEPALETTE = 104;

constexpr int RC_BITBLT = 0x0001;
constexpr int RC_PALETTE = 0x0100;
constexpr int RC_DI_BITMAP = 0x0080;
constexpr int RC_DIBTODEV = 0x0200;
constexpr int RC_STRETCHDIB = 0x2000;

// Surfaces are in logical pixels at this density.
constexpr int kLogicalDpi = 96;

// Answers for the context's device: a monochrome bitmap has 1 bit, every other
// surface the reported screen depth. Unknown indices answer 0.
int GetDeviceCaps(const Dc& dc, int index);

// The depth screens report: 32 (the default) or 8 (a palette device for the
// display code's tests). Other values are ignored.
void SetReportedScreenDepth(int bits);
int ReportedScreenDepth();

// Realising a palette changes no entries on a true-colour surface.
int RealizePalette(Dc& dc);

// Test entry: back to the start-up state.
void DeviceCapsReset();
