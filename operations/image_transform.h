#pragma once
// Changes to an image's geometry: free rotation, resampling and canvas size
// through one routine (TransformImage) that rotates and scales a source
// rectangle about a centre into a destination rectangle; the right-angle
// turns and mirrors of the effect layer; cropping to the selection; and the
// journal record of a free transform with its replay at another size. Every
// change is one version of the image's undo chain; a failure steps it back.

#include <cstddef>
#include <cstdint>
#include <span>

#include "platform/geometry.h"
#include "platform/status.h"

struct ImageBuffer;
struct ImageRecord;

// Scale factors in 1/256; angles in tenths of a degree.
constexpr std::int32_t kTransformScaleOne = 256;
// The scale factors travel as 16-bit values in the journal.
constexpr std::int32_t kTransformScaleMax = 32767;

// Transform engine failures other than a cancel are shown with this message.
constexpr Status kTransformFailedMessage = -7043;
// A geometry the engine cannot make (an empty or oversized destination).
constexpr Status kTransformBadGeometry = -19;

// The journal record of a free transform: category "Transform",
// sub-operation "::Rotate/Resize/Tilt".
constexpr std::uint16_t kTransformJournalSubOperation = 3;
constexpr std::size_t kTransformPayloadBytes = 46;
// A new canvas, which changes the whole picture whatever is selected, adds
// one 16-bit word (1) behind those 46 bytes, so that its replay does not
// lift the selection instead; other transforms keep the 46.
constexpr std::size_t kTransformWholePayloadBytes = 48;

struct Rect32 {
    std::int32_t left = 0, top = 0, right = 0, bottom = 0;
    std::int32_t Width() const { return right - left; }
    std::int32_t Height() const { return bottom - top; }
};

// One free transform: the source rectangle of the image, its centre in
// pixels, the destination rectangle (its right and bottom are the new width
// and height) and the destination centre in eighths of a pixel.
struct TransformGeometry {
    Rect16 sourceRect;
    Point16 sourceCentre;
    Rect32 destinationRect;
    std::int32_t centreX = 0;
    std::int32_t centreY = 0;
    std::int32_t scaleX = kTransformScaleOne;
    std::int32_t scaleY = kTransformScaleOne;
    std::int16_t angle = 0;
    // The whole picture changes (a new canvas) even when a part of it is
    // selected or floats; otherwise a selection or a floating piece is what
    // turns.
    bool wholePicture = false;
};

// A transform with a selection or a floating piece is one undo step under this label.
constexpr int kTransformUndoLabel = 5161;

// The rectangle a transform works on: the floating piece's, the selection's
// bounds, or the whole image; *centre (may be null) gets its middle in image pixels.
Rect16 TransformPlaneRect(const ImageRecord& image, Point16* centre);

// The destination centre of a rectangle in eighths: 8 x centre - 4.
std::int32_t TransformCentreEighths(std::int32_t low, std::int32_t high);
// The geometry of a transform of the image's current plane (source = the
// rectangle TransformPlaneRect gives, destination = the given size at (0, 0),
// centres from the rectangles).
TransformGeometry TransformWholeImage(const ImageRecord& image, std::int32_t width, std::int32_t height,
                                      std::int32_t scaleX, std::int32_t scaleY, std::int16_t angle);
// A scale factor from an old to a new size: new x 256 / old, whole division,
// at least 1 (0 for an empty size).
std::int32_t TransformScale(std::int32_t newSize, std::int32_t oldSize);
// True when the geometry is a resample: no turn, and scales that are the
// destination's size over the source's (TransformScale). The source then
// fills the destination exactly, each side by the ratio of the sizes, not by
// the scale rounded to 1/256, whose rounding would leave the edges sampling
// beyond the picture; the centre plays no part.
bool TransformFillsDestination(const TransformGeometry& geometry);
// The resample to a new pixel size.
TransformGeometry TransformResampleGeometry(const ImageRecord& image, std::int32_t width, std::int32_t height);
// A new canvas size: the picture stays at the top-left corner, or is centred.
TransformGeometry TransformCanvasGeometry(const ImageRecord& image, std::int32_t width, std::int32_t height,
                                          bool centred);
// How a rotation by a free angle treats the canvas.
enum class RotateFit { kKeepCanvas, kShrinkToFit, kEnlargeCanvas };
// A rotation by angle about the image's centre. 0 and *out, or the engine's
// status when the rotated bounds cannot be had.
Status TransformRotateGeometry(const ImageRecord& image, std::int16_t angle, RotateFit fit, TransformGeometry* out);
// True when a transform of this geometry changes the whole picture (no
// selection or floating piece takes it, or it is a new canvas with no piece).
bool TransformTurnsWholePicture(const ImageRecord& image, const TransformGeometry& geometry);
// True when the geometry changes nothing (same size, scale 1, angle 0, centred as it was).
bool TransformIsIdentity(const ImageRecord& image, const TransformGeometry& geometry);
// Where the rotated and scaled source lands: 0 and *bounds, or the engine's status.
Status TransformBounds(const ImageRecord& image, const TransformGeometry& geometry, Rect16* bounds);

// The free transform into a new version: a floating piece is turned and
// scaled into a new piece about the source centre; a selection is lifted
// (the fill colour behind it) and comes back turned as a floating piece;
// without either, or for a whole-picture geometry, the whole image becomes
// the destination's size (a selection is then switched off, and a floating
// piece makes it do nothing). 0, or a status with the image unchanged.
Status TransformImage(ImageRecord* image, std::uint16_t code, const TransformGeometry& geometry,
                      std::uint32_t fillColour);

// TransformImage with the background colour of the plane, recorded in the
// image's journal. *sizeChanged tells whether the image's size changed.
Status RotateImageRegion(ImageRecord* image, std::uint16_t code, const TransformGeometry& geometry,
                         bool* sizeChanged);

// A recorded free transform replayed at the image's current size.
Status ReplayTransform(ImageRecord* image, std::int16_t code, std::span<const std::byte> payload);

// The journal payload of a transform recorded on an image of the given size.
void TransformPayloadWrite(const TransformGeometry& geometry, std::uint32_t fillColour, std::int32_t width,
                           std::int32_t height, std::span<std::byte, kTransformPayloadBytes> out);

// The geometry of a right-angle turn (1800, 900 or -900) of the current plane.
TransformGeometry TransformRightAngleGeometry(const ImageRecord& image, std::int16_t angle);
// Turns the current plane (the floating piece, the selection or the whole
// image) by a right angle (1800, 900 clockwise or -900) about its centre.
Status RotateImageRightAngle(ImageRecord* image, std::uint16_t code, std::int16_t angle, bool* sizeChanged);

// The image becomes its selection's bounding rectangle, in a new version;
// the selection goes and a floating piece is merged where it lies.
Status CropImage(ImageRecord* image, std::uint16_t code);

// The mirror and right-angle effects 23..27 on the whole image in a new
// version (25 and 27 exchange width and height); the selection's bounds follow.
Status RightAngleTransform(ImageRecord* image, std::uint16_t code, bool redraw, std::int16_t id);
// The same effects from one buffer into another: codes 23..27 mirror left to
// right, upside down, turn clockwise, by 180, counter-clockwise.
Status RightAngleTransformRegion(const ImageBuffer& target, const Rect16& targetRect, const ImageBuffer& source,
                                 const Rect16& sourceRect, std::uint16_t code, std::int16_t id);
// A rectangle of the old orientation in the new one; width and height are
// those of the image after the transform.
Rect16 RightAngleMapRect(const Rect16& old, std::int32_t width, std::int32_t height, std::int16_t id);
