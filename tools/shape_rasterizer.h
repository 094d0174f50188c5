#pragma once
// The anti-aliased shape renderer of the shape tools. A tool that has finished
// a shape hands it over in a ShapeDescription; ShapeRasterize builds the
// outline as a list of points in 1/8 pixel (polylines, Bezier curves, rounded
// rectangles, ellipses), strokes it with a pen nib sampled at 8 x 8 per
// pixel, fills closed outlines with a solid colour or one of three gradients,
// and blends the stroke into the image channel by channel by its coverage.
// Paint goes through the image's selection mask, so a selection limits it.
//
// Single-threaded; one shape at a time.

#include <cstdint>

#include "platform/status.h"
#include "platform/geometry.h"

struct ImageRecord;

// Kinds of ShapeDescription::kind.
constexpr std::int32_t kShapeRectangle = 0;
constexpr std::int32_t kShapeEllipse = 1;
constexpr std::int32_t kShapeLine = 3;
constexpr std::int32_t kShapeCurve = 4;
constexpr std::int32_t kShapeRoundRect = 5;
constexpr std::int32_t kShapePolygon = 6;

// Nib shapes of ShapeDescription::nibShape; any other value is circular.
constexpr std::int32_t kNibCircle = 0;
constexpr std::int32_t kNibSquare = 1;
constexpr std::int32_t kNibDiamond = 2;
constexpr std::int32_t kNibHorizontalBar = 3;
constexpr std::int32_t kNibVerticalBar = 4;
constexpr std::int32_t kNibFallingDiagonal = 5;
constexpr std::int32_t kNibRisingDiagonal = 6;

// Gradient modes of a rectangle's description.
constexpr std::int32_t kShapeGradientNone = 0;
constexpr std::int32_t kShapeGradientTopToBottom = 1;
constexpr std::int32_t kShapeGradientLeftToRight = 2;
constexpr std::int32_t kShapeGradientBox = 3;

// Pen widths are in 1/720 inch.
constexpr int kShapePenUnitsPerInch = 720;
// The widest nib, in pixels.
constexpr int kShapeMaxNib = 21;
// The outline keeps at most this many points; later ones are dropped.
constexpr int kShapeMaxPoints = 16000;

// A shape as the tools hand it over. Colours are red, green, blue; on images
// other than RGB the tools put the grey value in all three bytes.
struct ShapeDescription {
    std::int32_t kind = kShapeRectangle;
    // In image pixels, every edge on the shape: the corners of a rectangle, the
    // bounding box of an ellipse, the extent of the points.
    Rect16 bounds;
    std::int32_t outline = 0;  // non-zero: stroke the outline with colour 1 and the pen
    std::int32_t fill = 0;     // non-zero: fill the inside with colour 2
    std::int16_t penWidth = 0;  // 1/720 inch
    std::uint8_t colour1[3] = {0, 0, 0};
    std::int32_t nibShape = kNibCircle;
    std::uint8_t colour2[3] = {0, 0, 0};
    // Lines, curves and polygons: the points in image pixels (not owned). A
    // curve's four points are start, end, first control point, second control point.
    std::int16_t pointCount = 0;
    const Point16* points = nullptr;
    // Rectangles only.
    std::int32_t gradientMode = kShapeGradientNone;
    std::uint8_t gradientColour[3] = {0, 0, 0};
    std::int16_t gradientParameter = 50;  // where on the ramp the middle colour lies, in percent
    // Rounded rectangles only: 0 a corner size in hundredths of an inch, else a
    // percentage of half the shorter side.
    std::int32_t cornerMode = 0;
    std::int16_t cornerSize = 0;
};

// Draws the shape into the image's main buffer, or with intoMask into its
// selection mask plane (one plane, colour byte 0). RGB images take all three
// colour bytes, CMYK images the colours separated into inks, other 8-bit
// images colour byte 0. The caller has begun an undoable change; on a failure
// it steps that change back, because part of the shape may be drawn.
// Answers 0; kStatusNoMemory when the working memory cannot be had (nothing is
// drawn); kStatusUnsupported for an image without 8-bit planes; or the first
// failure of the image store.
Status ShapeRasterize(ImageRecord* image, const ShapeDescription& description, int intoMask);

// ---- Building blocks of the renderer, open to tests ----

// The nib size in pixels for a pen width (1/720 inch, at least 1) at a
// resolution in dots per inch: min(21, pen x resolution / 720 + 1), at least 1.
int ShapeNibSize(int penWidth, int resolution);

// Builds the coverage masks of the nib: 64 masks of n x n bytes, the mask of
// sub-pixel phase (py, px) at (py x 8 + px) x n x n. masks holds 64 n n bytes.
void ShapeBuildNibMasks(int nibShape, int n, std::uint8_t* masks);

// The colour ramp of a gradient over n entries (n at most 32767), one channel:
// from the fill colour through the middle colour (their mean, at parameter
// percent) to close to the gradient colour.
void ShapeBuildRamp(std::uint8_t fill, std::uint8_t gradient, int n, int parameter, std::uint8_t* ramp);
