#pragma once
// The placeholder of an image file without a preview, drawn for the file
// formats (their ports): a hatched rectangle fitted to the image's
// proportions, centred in rect, with the placeholder text across it; rect is
// changed to where it went.

#include "platform/geometry.h"
#include "platform/messages.h"

class CImageFileBase;
class Dc;

void DrawImageFilePlaceholder(CImageFileBase& file, Dc& dc, Rect16& rect);
void DrawImageFilePlaceholderOnWindow(CImageFileBase& file, Hwnd window, Rect16& rect);
