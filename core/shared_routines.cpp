/*
 * Keeps one borrowed palette view and one channel code in file-local state; palette requests go
 * through the view and do nothing without one or without a display palette.
 */
#include "core/shared_routines.h"

#include <utility>

namespace {

struct State {
    DialogPaletteView* paletteView = nullptr;
    std::int16_t lutChannelMode = 0;
} state;

}  // namespace

DialogPaletteView* DlgSetPaletteView(DialogPaletteView* view) { return std::exchange(state.paletteView, view); }

int DlgRealizePalette(UiWindow window)
{
    if (!state.paletteView || !state.paletteView->hasDisplayPalette())
        return 0;
    return state.paletteView->realizeInWindow(window) ? 1 : 0;
}

void DlgPaletteChanged(UiWindow window, UiWindow changer)
{
    // Realising again in the window that made the change could start an endless round.
    if (window != changer)
        DlgRealizePalette(window);
}

int OptionStubZero(const void*, void*) { return 0; }

std::int16_t LutGetChannelMode() { return state.lutChannelMode; }
void LutSetChannelMode(std::int16_t mode) { state.lutChannelMode = mode; }
