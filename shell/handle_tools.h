#pragma once
// The handle tools act on a rectangle of the image that the user adjusts
// with 11 x 11 handles drawn inverted over the view. The crop tool (kind 29)
// drags a crop rectangle and crops the image to it when the user clicks
// inside it. While the module's handle-tool kind is not 0 the view's mouse
// routing sends the pointer here instead of to the current tool.

#include <array>
#include <cstdint>

#include "platform/geometry.h"

struct ViewContext;

constexpr std::int16_t kHandleToolCrop = 29;
constexpr std::int16_t kHandleToolFreeRotate = 257;
constexpr std::int16_t kHandleToolNothing = 258;
// A handle is hit within this many pixels of its corner on both axes.
constexpr int kHandleHitSlack = 5;
// The handle squares reach this far left and up of their corner (and one
// more right and down).
constexpr int kHandleHalf = 5;
// Image > Crop Tool: the crop tool takes over the pointer.
constexpr std::uint32_t kCmdCropTool = 33160;
// Image > Rotate > Straighten: the free-rotate tool takes over the pointer.
constexpr std::uint32_t kCmdStraighten = 33161;
// The view commands that set a handle-tool kind.
constexpr int kHandleCommandStraighten = 5167;
constexpr int kHandleCommandNothing = 5168;

std::int16_t HandleToolGetKind();
void HandleToolSetKind(std::int16_t kind);
// 5167 sets kind 257, 5168 kind 258, 8072..8077 kinds 64..69, any other
// command 0. Answers 0.
int HandleToolKindFromCommand(int command);

// A mouse message of the view while a handle-tool kind is set: 1 when it
// was taken.
int HandleToolMouse(ViewContext* view, int message, int x, int y);
// Ends the crop tool: its rectangle and handles go, the kind becomes 0.
void HandleToolEnd(ViewContext* view);
// Inverts the handles and outline again (the view calls it before and after
// it repaints a band, so they survive the repaint).
void HandleToolRedraw(ViewContext* view);

// The geometry, in window pixels unless said otherwise.
// Window to image rounds up, and clamps to 0..width and 0..height.
Point16 HandleWindowToImage(const ViewContext* view, Point16 window);
Point16 HandleImageToWindow(const ViewContext* view, Point16 image);
// Corners top-left, top-right, bottom-right, bottom-left of two points.
std::array<Point16, 4> HandleCornersFromPoints(Point16 a, Point16 b);
// The corner a point is on (c0..c3 in that order), -1 for none.
int HandleHitCorner(const std::array<Point16, 4>& corners, Point16 p);
// The point lies inside the four corners (each edge's cross product > 0).
bool HandleInside(const std::array<Point16, 4>& corners, Point16 p);

// The straightening angle in tenths of a degree of a line dx, dy image
// pixels long (both not 0): the line's deviation from the nearest axis,
// turned so that the line becomes level or upright.
int HandleFreeRotateAngle(int dx, int dy);

// Tests: the kind 0 and no rectangle.
void HandleToolsResetForTests();
