#pragma once
// The image window core: the engine-side entry of an image view. It maps
// window points to image points by zoom and scroll, sets a view up for a
// newly bound image, repaints an image rectangle in every view of the image,
// scrolls a view, and turns the mouse events of a view into calls of the
// current tool.
//
// Its state (the axis lock, the painting button, pan and selection drags,
// the captured mouse) is process-wide: there is one user-interface thread and
// one mouse.

#include <cstdint>

#include "paint/outline_tracker.h"
#include "platform/status.h"
#include "platform/geometry.h"

struct ImageRecord;
struct ViewContext;

// What the tools see of the code: the event and bit 15.
constexpr int kMouseToolCodeMask = 0x83FF;
constexpr int kMouseFlagsMask = 0x1400;

// A repaint this wide or wider (or of the whole image) shows the progress gauge.
constexpr int kInvalidateProgressWidth = 81;
// The axis lock waits until the pointer has moved more than this.
constexpr int kAxisLockDeadZone = 5;

// The image point under a window point: (x + scroll) x den / num, truncated
// toward zero, in 32 bits.
Point16 ViewImagePoint(const ViewContext* view, int x, int y);

// Sets a view up for its newly bound image: zoom 1:1, extent the image size,
// scroll origin 0, no preview; the view becomes the current view context.
int ViewSetupZoom(ViewContext* view);

// Repaints an image rectangle (null: the whole image) in every view of the
// image: at once while a painting tool works, otherwise through the views'
// invalidation. The image-less form takes the current view's image and does
// nothing when there is none.
void ViewInvalidateImageRectOf(const ImageRecord* image, const Rect16* rect);
void ViewInvalidateImageRect(const Rect16* rect);
// Repaints every view whose pixels reach the screen through the colour
// separation tables (CMYK pictures, the print preview): the tables changed.
void ViewRepaintThroughSeparation();

// Moves the view's scroll origin by (dx, dy), scrolls the window's picture
// and repaints what it uncovers at once. Answers 1.
int ViewScrollBy(ViewContext* view, int dx, int dy);
// The scroll a point outside the client area asks for (10 pixels towards it
// while the image continues there); scrolls when it is not zero.
void ViewAutoScroll(ViewContext* view, Point16 windowPoint, int* dx, int* dy);

// The image window's mouse entry: the event code word (modifier bits
// included) at a window point. Nonzero when the event was taken (a press is
// then captured).
int ImageWindowProc(ViewContext* view, int code, int x, int y);

// The channel code an operation on the image's current plane works with:
// the mode's low byte when it is the mask (128) or the image has no floating
// piece, else the floating piece's natural code (143, 135 or 129 by depth).
std::uint16_t ViewSelectionPlaneMode(const ImageRecord* image, std::uint16_t mode);
// The foreground (which nonzero) or background colour for a mode, packed
// into 4 bytes (byte k channel k): the four-byte form for four channels, RGB
// for three, else the nearest palette index of an indexed image or the grey
// level, in each of the three bytes.
std::uint32_t ViewSelectionPlaneColor(const ImageRecord* image, std::uint16_t mode, int which);

// A painting tool handles an event: views repaint synchronously.
bool ViewPainting();
// A painting tool's button is down (a stroke is under way).
bool ViewPaintButtonDown();
// A tool holds the mouse between a press and its release.
bool ViewMouseCaptured();
// The window point of the last mouse event, when it was the view's.
bool ViewLastPoint(const ViewContext* view, Point16* point);
// Captured: by the view of the event the window core saw last.
void ViewSetMouseCaptured(bool captured);
// The view lost the mouse before its release came (the capture went
// elsewhere), or is closing: what the press began is ended (a stroke) or
// given up (a floating piece's drag, a selection outline, a shape), so that
// the next press finds the window core free.
void ViewMouseLost(ViewContext* view, bool closing);

// Tests: the process-wide state back to the start.
void ImageWindowResetForTests();
