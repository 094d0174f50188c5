#pragma once
// The shape tools' controller: the image view hands it the mouse events of
// the rounded rectangle, regular polygon, polygon, line, curve, rectangle and
// ellipse tools. It keeps the one shape being drawn in the whole program,
// made at a press with the tool's kind and kept until the shape answers that
// it is finished, the tool changes or a press arrives in another view.

#include <cstdint>

struct ViewContext;

// The shape tools' kinds.
constexpr int kShapeToolFirstKind = 80;
constexpr int kRegPolyToolKind = 81;
constexpr int kPolygonToolKind = 82;
constexpr int kLineToolKind = 83;
constexpr int kCurveToolKind = 84;
constexpr int kRectangleToolKind = 85;
constexpr int kEllipseToolKind = 86;
constexpr int kShapeToolLastKind = 86;

// One mouse event in the view's window: message 512 move, 513 press, 514
// release, 515 double click (516..518 the same with the other button);
// modifiers 0x400 Shift, 0x1000 the other button. Answers 1.
int DrawShapeProcessMouse(ViewContext* view, int kind, int message, int modifiers, std::int16_t x,
                          std::int16_t y);
// A shape is being drawn.
bool ShapeToolIsActive();
// Ends the shape being drawn (a curve waiting is drawn into the image, an
// unfinished polygon dropped); 0 when there was none.
int ShapeToolCancel();
// The view is going away: a shape started in it is dropped without drawing
// on its window or into its image (a waiting curve is lost with the view).
void ShapeToolViewClosing(ViewContext* view);
// Around a repaint of the view: takes the shape's feedback off, or puts it
// back (the same inverted drawing does both).
void ShapeToolRedrawFeedback(ViewContext* view);
