#pragma once
// The held image: the program's one image for copy and paste. Cut and copy
// copy the selected rectangle of the current plane into it and put it on the
// system clipboard; paste turns it into a floating piece. The system
// clipboard is filled and read by the clipboard engine (document/clipboard.h),
// which reaches the held image through its copy-buffer hooks.

#include <cstdint>

#include "platform/status.h"

struct CopyBuffer;
struct ImageRecord;

// Cut, copy and the pastes (5042, 5043, 5044, 5052, 5059) on the image for
// the view's channel mode: 0, a negative status (shown), or 0 for codes that
// are not built.
Status ClipCommand(ImageRecord* image, std::uint16_t mode, int code);
// An image is held.
bool ClipHeldExists();
// Frees the held image.
void ClipReleaseHeld();
// The held image as the clipboard engine sees it.
CopyBuffer* ClipHeldBuffer();
