#include "view/display_startup.h"

#include "core/ui_state.h"
#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/pattern_sample.h"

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
    // The pattern samples are movable blocks, which go with the display.
    SampleBufferReset();
}
