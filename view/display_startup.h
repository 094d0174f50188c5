#pragma once
// The display's start-up and shut-down with the application: the screen
// palette and the converters start before the image store and stop at
// shut-down.

struct ViewContext;

// Prepares the screen palette and the converters and builds the palette for
// no view.
void DisplayStartup();
// Frees the palette, the converters and the pattern samples.
void DisplayShutdown();
// The core's palette rebuild (the port `Core.paletteRebuild`): forces a
// rebuild for the view between start-up and shut-down, nothing otherwise.
void DisplayRebuildWhileStarted(ViewContext* view);
