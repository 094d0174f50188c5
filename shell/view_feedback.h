#pragma once
// The painting tools' feedback over an image view: inverted lines drawn
// straight onto the view's window (drawing one twice takes it off again), and
// what the view hides before it repaints a band and shows again after.

#include "platform/geometry.h"

struct ViewContext;

// An inverted line between two window points of the view, the end point
// excluded.
void ViewXorLine(ViewContext* view, Point16 from, Point16 to);

// Around a repaint of the view: false takes the feedback off the pixels about
// to be drawn, true puts it back over the new ones.
void ViewToolFeedback(ViewContext* view, bool show);
