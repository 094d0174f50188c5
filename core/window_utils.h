#pragma once
// The parts of the window utilities that need no window: where a centred
// window lands, the growth of the image store's spill files, and the
// do-nothing hooks other modules call. Moving, showing and timing windows
// belong to the user-interface layer.

#include <cstdint>

#include "platform/geometry.h"

// Where a window of rectangle `window` goes when centred on `main`: centres
// in integer halves, then pushed back onto a screen of the given size (left,
// then top, then right, then bottom), keeping its size.
Rect16 CenterRectOn(const Rect16& window, const Rect16& main, int screenWidth, int screenHeight);

// Grows a spill file so that the disk space up to offset is held for it:
// the space is reserved, then one byte is written at offset (the file's
// length becomes offset + 1, which the store counts on). Answers offset, or
// -1 when the position cannot be set or the space cannot be had (full disk,
// write error), so the store never believes in space it does not have.
std::int64_t SpillFileExtend(int fd, std::int64_t offset);

// Hooks that other modules call where nothing is to be done.
int DlgStubTrue();
void DlgStubNoop();
void ProgressStubNoop();
void PreviewStubNoop(int flag);
