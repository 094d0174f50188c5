#include "view/display_startup.h"

#include "view/display_blit.h"
#include "view/display_device.h"
#include "view/pattern_sample.h"

namespace {
bool g_started = false;
}

void DisplayStartup()
{
    DisplayPaletteInit();
    DisplayInit();
    DisplayBuildPalette(nullptr);
    g_started = true;
}

void DisplayShutdown()
{
    g_started = false;
    DisplayPaletteExit();
    DisplayExit();
    // The pattern samples are movable blocks, which go with the display.
    SampleBufferReset();
}

void DisplayRebuildWhileStarted(ViewContext* view)
{
    // A rebuild after shut-down would make a palette that nothing frees.
    if (g_started)
        DisplayForceRebuild(view);
}
