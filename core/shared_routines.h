#pragma once
// Small routines that modules of other folders call: the palette handling of
// the dialog procedure, the information probe of format code 1 and the
// channel code of the tone-table engine.

#include <cstdint>

#include "core/ui_state.h"

// The display palette as the dialog procedure sees it. On true-colour
// screens there is none and nothing is realised.
class DialogPaletteView {
public:
    virtual ~DialogPaletteView() = default;
    virtual bool hasDisplayPalette() = 0;
    // Selects the display palette into the window's drawing context as a
    // background palette, realises it, selects the previous one back and
    // realises that; answers whether the first realisation changed entries.
    virtual bool realizeInWindow(UiWindow window) = 0;
};

// Installs the view (not owned; nullptr removes it) and answers the one before.
DialogPaletteView* DlgSetPaletteView(DialogPaletteView* view);

// 1 when realising the display palette in the window changed entries; 0
// without a display palette, touching no window.
int DlgRealizePalette(UiWindow window);
// The palette changed: realise it again in the window unless the window
// itself changed it.
void DlgPaletteChanged(UiWindow window, UiWindow changer);

// The information probe of format code 1: reads nothing and answers 0 (no
// information), so probing never takes a file for format 1.
int OptionStubZero(const void* file, void* imageBuffer);

// The channel code the tone-table engine keeps for its strip drivers.
std::int16_t LutGetChannelMode();
void LutSetChannelMode(std::int16_t mode);
