#include "view/display_hooks.h"

#include "shell/core/ui_state.h"
#include "shell/services/subsystem_hooks.h"
#include "view/display_blit.h"
#include "view/display_device.h"

void DisplayRegisterSubsystem()
{
    AppSubsystemHooks& hooks = AppSubsystems();
    hooks.displayStartup = [] {
        DisplayPaletteInit();
        DisplayInit();
        DisplayBuildPalette(nullptr);
        UiSetPaletteRebuild(&DisplayForceRebuild);
    };
    hooks.mainWindowReady = [](UiWindow mainWindow) { DisplaySetBitsTarget(mainWindow); };
    hooks.displayShutdown = [] {
        UiSetPaletteRebuild(nullptr);
        DisplayPaletteExit();
        DisplayExit();
    };
}
