#include "view/display_startup.h"

#include "core/ui_state.h"
#include "view/display_blit.h"
#include "view/display_device.h"

void DisplayStartup()
{
    DisplayPaletteInit();
    DisplayInit();
    DisplayBuildPalette(nullptr);
    UiSetPaletteRebuild(&DisplayForceRebuild);
}

void DisplayShutdown()
{
    UiSetPaletteRebuild(nullptr);
    DisplayPaletteExit();
    DisplayExit();
}
