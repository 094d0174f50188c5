#pragma once
// The parts of the window utilities that need no window: where a centred
// window lands and the do-nothing hooks other modules call. Moving, showing
// and timing windows belong to the user-interface layer. (The image store
// grows its spill files itself, store/spill_file.h.)

#include <cstdint>

#include "platform/geometry.h"

// Where a window of rectangle `window` goes when centred on `main`: centres
// in integer halves, then pushed back onto a screen of the given size (left,
// then top, then right, then bottom), keeping its size.
Rect16 CenterRectOn(const Rect16& window, const Rect16& main, int screenWidth, int screenHeight);

// Hooks that other modules call where nothing is to be done.
int DlgStubTrue();
void DlgStubNoop();
void ProgressStubNoop();
void PreviewStubNoop(int flag);
