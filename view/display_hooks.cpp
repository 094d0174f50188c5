/*
 * Connects the screen palette and the row converters to the application's start-up, main-window
 * and shut-down hooks. Registering only stores the callbacks; the palette work happens when the
 * application calls them.
 */
#include "view/display_hooks.h"

#include "core/ui_state.h"
#include "services/ports.h"
#include "platform/qt/message_loop.h"
#include "view/band_draw.h"
#include "view/display_blit.h"
#include "view/display_device.h"

void DisplayRegisterSubsystem()
{
    AppSubsystemPorts& hooks = AppSubsystems();
    hooks.displayStartup = [] {
        DisplayPaletteInit();
        DisplayInit();
        DisplayBuildPalette(nullptr);
        UiSetPaletteRebuild(&DisplayForceRebuild);
        // A long repaint yields to input waiting for any window but keys meant
        // for the main window.
        BandDrawHooks band;
        band.userInterrupt = [] { return InputPending(static_cast<Hwnd>(DisplayGetBitsTarget())); };
        BandSetHooks(band);
    };
    hooks.mainWindowReady = [](UiWindow mainWindow) { DisplaySetBitsTarget(mainWindow); };
    hooks.displayShutdown = [] {
        // Withdrawn first, so the shell no longer holds the rebuild function when the palette
        // block is freed.
        UiSetPaletteRebuild(nullptr);
        DisplayPaletteExit();
        DisplayExit();
    };
}
