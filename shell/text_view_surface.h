#pragma once
// What the text objects draw on and measure with in the running program: the
// view's window (text over the picture, the handles and the text tool's
// inverted frames), a display context of 96 dots per inch for fonts and
// layout, and the band painter.

#include "platform/geometry.h"

class PrintDevice;
struct ViewContext;

// Hands the text objects the program's display; called once at start-up.
void TextViewSurfaceStartup();
// Draws the text objects (and the selected object's handles) over a window
// rectangle of the view that was just painted from the image, drawing nothing
// outside it, so pixels painted earlier are not drawn over twice.
void TextViewSurfacePaint(ViewContext* view, const Rect16& windowRect);
// Draws the text objects of the printer view's image on the page of the
// print device, laid out as on the screen at the view's zoom, inside the
// placement (printer dots) only; no handles.
void TextViewSurfacePrint(ViewContext* printerView, PrintDevice& device, const Rect16& placement);
