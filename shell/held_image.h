#pragma once
// The held image: the program's one image for copy and paste. Cut and copy
// copy the selected rectangle of the current plane into it and put it on the
// system clipboard; paste turns it into a floating piece. The system
// clipboard is filled and read by the clipboard engine (document/clipboard.h),
// which reaches the held image through its copy-buffer hooks.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/status.h"

struct CopyBuffer;
struct ImageRecord;

// Cut, copy and the pastes (5042, 5043, 5044, 5052, 5059) on the image for
// the view's channel mode: 0, a negative status (shown; the image is left as
// it was), or 0 for other codes. A paste with nothing held does nothing.
Status ClipCommand(ImageRecord* image, std::uint16_t mode, int code);
// The same from the journal: sub-operation 1 copies, 2 pastes, 3 is the
// paste variant, 4 pastes into the selection; nothing shown, others answer 0.
Status ClipReplayOperation(ImageRecord* image, std::uint16_t mode, std::uint16_t subOperation);
// Where a piece of the held image's size goes when pasted: back at the place
// it was copied from while a view of the image shows any of that place,
// otherwise centred in the first view's visible area.
Rect16 ClipPastePosition(const ImageRecord* image);
// An image is held.
bool ClipHeldExists();
// Frees the held image.
void ClipReleaseHeld();
// The held image as the clipboard engine sees it.
CopyBuffer* ClipHeldBuffer();
