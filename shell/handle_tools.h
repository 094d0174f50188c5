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

// The zoom tools taken as handle tools by their commands.
constexpr std::int16_t kHandleToolZoomIn = 18;
constexpr std::int16_t kHandleToolZoomOut = 27;
constexpr std::int16_t kHandleToolCrop = 29;
constexpr std::int16_t kHandleToolResize = 30;
constexpr std::int16_t kHandleToolRotate = 31;
constexpr std::int16_t kHandleToolFreeRotate = 257;
constexpr std::int16_t kHandleToolNothing = 258;
// A handle is hit within this many pixels of its corner on both axes.
constexpr int kHandleHitSlack = 5;
// The handle squares reach this far left and up of their corner (and one
// more right and down).
constexpr int kHandleHalf = 5;
// Image > Crop Tool: the crop tool takes over the pointer. Refreshing its
// state ends any other handle tool.
constexpr std::uint32_t kCmdCropTool = 33208;
// Image > Rotate > Straighten: the free-rotate tool takes over the pointer.
constexpr std::uint32_t kCmdStraighten = 33161;
// Image > Resize Tool (also the selection panels' button) and Image >
// Rotate > Rotate Tool: the resize and rotate tools with corner handles.
constexpr std::uint32_t kCmdResizeTool = 1127;
constexpr std::uint32_t kCmdRotateTool = 33162;
// The phases of the resize and rotate tools' hooks.
constexpr int kHandlePhaseEnd = 0;
constexpr int kHandlePhaseStart = 1;
constexpr int kHandlePhaseCanStart = 2;
// The mouse message without its Shift and Ctrl flags.
constexpr int kHandleMessageMask = 0x83FF;
// The view commands that set a handle-tool kind.
constexpr int kHandleCommandStraighten = 5167;
constexpr int kHandleCommandNothing = 5168;

std::int16_t HandleToolGetKind();
void HandleToolSetKind(std::int16_t kind);
// 5167 sets kind 257, 5168 kind 258, 8072..8077 kinds 64..69, any other
// command 0. Answers 0.
int HandleToolKindFromCommand(int command);

// The handle tools the commands arm (crop, straighten, resize, rotate) are
// the current tool as the palette's tools are. The kind armed of those
// four, 0 when none is (the zoom tools' kinds are not theirs).
std::int16_t HandleToolArmed();
// A handle tool's command: chosen while it is the one armed, it ends;
// otherwise whatever tool is current finishes (placing a piece the resize
// or rotate tool turned) and this one is armed.
void HandleToolChoose(ViewContext* view, std::int16_t kind);
// Ends the armed handle tool, if any: Esc, or a command about to act on the
// picture. The resize and rotate tools place their piece; the tool of the
// palette's option bar takes the pointer back.
void HandleToolDisarm(ViewContext* view);

// A mouse message of the view while a handle-tool kind is set: 1 when it
// was taken.
int HandleToolMouse(ViewContext* view, int message, int x, int y);
// Ends the handle tool, whichever it is: the crop tool's rectangle and
// handles go, the resize and rotate tools place what they turned or scaled,
// and the kind becomes 0.
void HandleToolEnd(ViewContext* view);
// The view is closing: a handle tool working in it ends there, placing what
// it turned or scaled, without drawing on the closing window, so that no
// later command reaches the view through the tool.
void HandleToolViewClosing(ViewContext* view);
// The resize tool (kind 30) scales the floating piece or the selection by a
// dragged corner (Shift keeps the proportions) and moves it by its body; the
// rotate tool (kind 31) turns it (or the whole image when nothing is
// selected) by a corner dragged around the centre. Each new drag first takes
// back the preview of the one before, so the piece is transformed once from
// what it was. Phase 1 starts the tool's active period (ending one that
// runs), phase 0 ends it and places the piece, phase 2 answers whether the
// tool can start (1; 0 with a beep when nothing is selected).
int ResizeToolHook(ViewContext* view, int phase);
int RotateToolHook(ViewContext* view, int phase);
bool HandleTransformToolActive();
// The direction from one point to another dx, dy apart (y down) in tenths
// of a degree, counter-clockwise with y up, in -3599..0.
int HandleAngle(int dx, int dy);
// The scale (1/256) that makes a piece `initial` pixels long (at least 1)
// `dragged` pixels long (the resize tool's rectangle, in image pixels):
// never below 10/256 either way, never past what a transform takes.
int HandleDragScale(int dragged, int initial);
// An accumulated angle brought back into -3599..3599.
int HandleWrapTenths(int tenths);
// The corners turned about the centre by tenths of a degree.
std::array<Point16, 4> HandleRotateCorners(const std::array<Point16, 4>& corners, Point16 centre, int tenths);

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
