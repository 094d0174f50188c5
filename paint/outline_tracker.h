#pragma once
// The outline trackers of the selection tools: a line, a box (rectangle or
// ellipse), a polygon clicked vertex by vertex, or a freehand lasso (also the
// wand's click). They follow the mouse in a view, draw the rubber band as
// inverted lines that a second drawing removes, scroll the view at its edge,
// and leave the outline's points in image coordinates, with their bounds, in
// the shared point list for the selection code.
//
// Points arrive in window coordinates of the view's client area. A window
// point w becomes the image point ((w + scroll) x den + num - 1) / num, and an
// image point i is drawn at i x num / den - scroll (num and den the view's
// zoom numerator and denominator).

#include <array>
#include <cstdint>
#include <functional>
#include <span>

#include "document/mouse_codes.h"
#include "platform/geometry.h"

struct ViewContext;

// The low ten bits of the message word are the event.
constexpr int kMouseCodeMask = 0x3FF;

// How far the view scrolls per step while the pointer is beyond its edge.
constexpr int kAutoScrollStep = 10;
// A box pointer may go this far beyond the image frame before it is held.
constexpr int kBoxFrameMargin = 24;
// A box dragged less than this (window pixels, both ways) is a click.
constexpr int kBoxClickDistance = 4;
// A freehand movement of at most this many window pixels is a click.
constexpr int kFreehandClickDistance = 3;

// The outline kinds the trackers tell apart.
constexpr std::int16_t kOutlineLine = 1;
constexpr std::int16_t kOutlineRectangle = 2;
constexpr std::int16_t kOutlinePolygon = 3;
constexpr std::int16_t kOutlineWandShared = 4;  // freehand, with the wand's settings
constexpr std::int16_t kOutlineWand = 13;
constexpr std::int16_t kOutlineEllipse = 14;
constexpr std::int16_t kOutlineLasso = 15;

// The settings words of a selection tool: for boxes the mode (0 free, 1 fixed
// ratio, 2 fixed size), the ratio's width and height parts and the fixed
// width and height; for outlines the constrain flag and the flag that keeps
// the column instead of the row.
using SelectionToolWords = std::array<std::int16_t, 9>;
constexpr int kBoxModeFixedRatio = 1;
constexpr int kBoxModeFixedSize = 2;

// The trackers draw and scroll through the painting engine's ports
// (paint/ports.h): Paint().trackerXorLine and the others.

// The tracker of the current tool kind for one mouse event. 1: the gesture
// ended without an outline (a click); -1: no point list (shown); else 0.
std::int16_t ToolTrackMouse(ViewContext* view, int message, int keyState, Point16 windowPoint);
// Draws the last finished outline again, which removes it from the view (or
// puts it back).
void ToolTrackDrawOutline(ViewContext* view);
// Whether a window point lies beyond an edge of the view past which the image
// goes on, and the scroll step towards it (true when it scrolled).
bool ToolPointNeedsScroll(const ViewContext* view, Point16 windowPoint);
bool AutoScrollAtEdge(ViewContext* view, Point16 windowPoint);

// Gives the gesture under way up (a polygon still open, say): what it drew is
// taken off its view, the point list is emptied and released.
void ToolTrackCancel();
// The view painted the area (window coordinates) afresh, which took off the
// lines of a polygon still being clicked out there: they are drawn again in
// it, where the view shows their corners now (after a zoom, say).
void ToolTrackRepaint(ViewContext* view, const Rect16& area);
// The view is going away: a gesture of its own ends without drawing.
void ToolTrackViewClosing(const ViewContext* view);

// The outline kind of the last finished outline (0 none).
std::int16_t TrackerOutlineType();
// Whether a gesture holds the point list now.
bool TrackerIsTracking();

// One inverted line in a view's window (window coordinates), through the
// trackers' overlay; drawing it again removes it. Other painting overlays
// (the clone source's crosshair) share it.
void TrackerXorLine(ViewContext* view, Point16 from, Point16 to);

// Coordinates of a view.
Point16 TrackerWindowToImage(const ViewContext* view, Point16 window);
Point16 TrackerImageToWindow(const ViewContext* view, Point16 image);

// Tests: idle (the ports are the test's to empty).
void TrackerResetForTests();
