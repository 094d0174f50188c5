#pragma once
// What the application core calls in the layers above it: the display's
// rebuild of its palette, which only 8-bit screens have. The program's wiring
// file (shell/app/wiring.cpp) fills these ports.

#include "platform/port.h"

struct ViewContext;

struct CorePorts {
    // Rebuilds the display palette for the view (null: for no view).
    Port<void(ViewContext* context)> paletteRebuild{"Core.paletteRebuild"};
};

// The one set of these ports in the process.
CorePorts& CoreLayer();
