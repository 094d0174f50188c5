#pragma once
// What the shape tools (rectangle, ellipse, line, polygons, curve) share when
// a shape is finished: the pen width and colours of its description, the
// option words' settings, and putting the shape into the image as one
// undoable change.

#include <cstdint>

#include "platform/geometry.h"
#include "platform/status.h"

struct ImageRecord;
struct ShapeDescription;
struct ViewContext;

// The cursor every shape tool sets while it follows the mouse.
constexpr int kShapeToolCursor = 21;

// Where each tool's settings sit in the option record's words (as the tools'
// panels write them).
namespace shape_bits {
// shapeOptions: ten bits per shape, width then fill then outline.
constexpr int kEllipseShift = 10;
constexpr int kPolygonShift = 20;
constexpr std::uint32_t kWidthMask = 0xFF;
constexpr int kFillBit = 8;
constexpr int kOutlineBit = 9;
// regPolyOptions: the same ten bits, then the side count.
constexpr int kSidesShift = 10;
constexpr std::uint32_t kSidesMask = 0xF;
// lineOptions and the curve's low twelve bits of curveRectOptions.
constexpr int kNibShift = 8;
constexpr std::uint32_t kNibMask = 0x7;
constexpr int kToggleBit = 11;  // the line's fan mode, the curve's continue mode
constexpr int kLinePatternBit = 12;
// The rectangle's part of curveRectOptions.
constexpr int kRectWidthShift = 12;
constexpr int kRectFillBit = 20;
constexpr int kRectOutlineBit = 21;
constexpr int kRectModeShift = 22;
constexpr std::uint32_t kRectModeMask = 0x7;
constexpr std::uint32_t kRectModePattern = 4;
}  // namespace shape_bits

// The pen width in 1/720 inch of a width in pixels at the image's
// resolution, rounded; an image without a resolution counts as 72 dpi.
std::int16_t ShapePenUnits(const ImageRecord* image, int widthPixels);
// The nib of a setting: 1..6 stand, anything else is the round nib.
std::int32_t ShapeNibOf(std::uint32_t nibSetting);
// Colours 1 and 2 and the gradient colour from the current colours: the RGB
// colours on an RGB image, the grey levels in all three bytes otherwise.
void ShapeSetColours(const ImageRecord* image, ShapeDescription& description);
// The image extent of points (each edge on a point); an empty rectangle for none.
Rect16 ShapePointsExtent(const Point16* points, int count);

// The box (OK) that says no pattern has been chosen, for the pattern line
// and the pattern-filled rectangle.
void ShapeShowNoPattern();

// Begins the undoable change of the view's image for a shape: a negative
// status when it could not be begun (nothing may be drawn then). A floating
// piece is put down into the picture first, in the same change, so that the
// shape lands on the picture as it is shown.
Status ShapeBeginChange(ViewContext* view);
// After something was drawn: marks the image modified and repaints the
// bounds grown by the width (null: the whole image) in its views.
void ShapeFinishChange(ViewContext* view, const Rect16* bounds, int widthPixels);
// The common apply: begins the change, rasterises the description into the
// view's image, marks it modified and repaints the bounds grown by the tool's
// width in pixels. A failed rasterisation steps the change back so the image
// stays as it was, and is reported. Answers the rasteriser's status (or the
// change's, when it could not be begun).
Status ShapeApply(ViewContext* view, const ShapeDescription& description, int widthPixels);
