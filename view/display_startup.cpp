#include "view/display_startup.h"

#include "core/ui_state.h"
#include "platform/qt/message_loop.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_device.h"

void DisplayStartup()
{
    DisplayPaletteInit();
    DisplayInit();
    DisplayBuildPalette(nullptr);
    UiSetPaletteRebuild(&DisplayForceRebuild);
    // A long repaint yields to input waiting for any window but keys meant
    // for the main window.
    BandDrawHooks band;
    band.userInterrupt = [] { return InputPending(static_cast<Hwnd>(DisplayGetBitsTarget())); };
    BandSetHooks(band);
}

void DisplayShutdown()
{
    UiSetPaletteRebuild(nullptr);
    DisplayPaletteExit();
    DisplayExit();
}
